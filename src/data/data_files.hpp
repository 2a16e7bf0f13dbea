// The operations behind the functions of `velunor.data`: moving the data directory, filling it
// (one download thread per selected managed file, then the table preload), ensuring one file,
// and telling a long-running process that a table in memory is older than its file on disk.
#pragma once

#include <filesystem>
#include <string_view>

#include "core/result.hpp"
#include "data/data_file_error.hpp"
#include "data/data_refresh_mode.hpp"

namespace velunor::data {

// Creates the directory with its missing parents, then sets VELUNOR_ASSET_DIRECTORY and
// VELUNOR_DATA_DIR to it; a directory that cannot be created changes nothing.
[[nodiscard]] Status<DataFileError> set_data_dir(const std::filesystem::path& path);

// Whether a managed file on disk is newer than the table this process loaded from it.
[[nodiscard]] bool refresh_pending();

}  // namespace velunor::data
