// The data directory and the register of when this process loaded each managed file's table.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string_view>

#include "data/managed_files.hpp"

namespace velunor::data {

// The eight managed reference files, by their exact names, in the managed-file table's order.
inline constexpr std::array<std::string_view, kManagedFiles.size()> kManagedFileNames = [] {
    std::array<std::string_view, kManagedFiles.size()> names{};
    for (std::size_t i = 0; i < kManagedFiles.size(); ++i) names[i] = kManagedFiles[i].file_name;
    return names;
}();

// The data directory, looked up afresh from the environment on every call; never creates it.
// First match wins: VELUNOR_ASSET_DIRECTORY, VELUNOR_DATA_DIR (values used unchanged, empty
// included), XDG_DATA_HOME/velunor, HOME/.local/share/velunor, then the relative ".velunor".
[[nodiscard]] std::filesystem::path resolve_data_dir();

// When this process built the table of `file_name` (exact, case-sensitive match of a managed
// name); none before the first successful load and for any other name.
[[nodiscard]] std::optional<std::chrono::system_clock::time_point> table_loaded_at(std::string_view file_name);

// Sets the file's cell if it is still empty. Returns true when this call set it; a cell that is
// already set keeps its first instant. Unknown names are ignored.
bool record_table_loaded(std::string_view file_name, std::chrono::system_clock::time_point when);

// Sets the file's cell to `when` whether or not it is set: the table was read again after its file
// changed on disk. Unknown names are ignored.
void record_table_reloaded(std::string_view file_name, std::chrono::system_clock::time_point when);

}  // namespace velunor::data
