#include "data/data_directory.hpp"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <limits>

namespace velunor::data {
namespace {

// One atomic word per cell: readers never see a torn value and a race to set is won by exactly one
// loader. Cells are zero-initialised before any code runs, so zero must mean empty; an instant is
// stored as its tick count XOR kBias, which is zero only for an instant 292 billion years ago.
constexpr std::int64_t kBias = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kEmpty = 0;

constinit std::array<std::atomic<std::int64_t>, kManagedFileNames.size()> g_load_instants{};

std::optional<std::size_t> cell_index(std::string_view file_name) {
    for (std::size_t i = 0; i < kManagedFileNames.size(); ++i) {
        if (kManagedFileNames[i] == file_name) return i;
    }
    return std::nullopt;
}

}  // namespace

std::filesystem::path resolve_data_dir() {
    if (const char* value = std::getenv("VELUNOR_ASSET_DIRECTORY")) return std::filesystem::path(value);
    if (const char* value = std::getenv("VELUNOR_DATA_DIR")) return std::filesystem::path(value);
    // The XDG base-directory rules treat an empty or relative XDG_DATA_HOME as unset.
    if (const char* value = std::getenv("XDG_DATA_HOME"); value && value[0] == '/') {
        return std::filesystem::path(value) / "velunor";
    }
    if (const char* value = std::getenv("HOME")) {
        return std::filesystem::path(value) / ".local" / "share" / "velunor";
    }
    return std::filesystem::path(".velunor");
}

std::optional<std::chrono::system_clock::time_point> table_loaded_at(std::string_view file_name) {
    const auto index = cell_index(file_name);
    if (!index) return std::nullopt;
    const std::int64_t stored = g_load_instants[*index].load(std::memory_order_acquire);
    if (stored == kEmpty) return std::nullopt;
    return std::chrono::system_clock::time_point(std::chrono::system_clock::duration(stored ^ kBias));
}

bool record_table_loaded(std::string_view file_name, std::chrono::system_clock::time_point when) {
    const auto index = cell_index(file_name);
    if (!index) return false;
    std::int64_t expected = kEmpty;
    return g_load_instants[*index].compare_exchange_strong(
        expected, static_cast<std::int64_t>(when.time_since_epoch().count()) ^ kBias, std::memory_order_acq_rel);
}

void record_table_reloaded(std::string_view file_name, std::chrono::system_clock::time_point when) {
    const auto index = cell_index(file_name);
    if (!index) return;
    g_load_instants[*index].store(static_cast<std::int64_t>(when.time_since_epoch().count()) ^ kBias,
                                  std::memory_order_release);
}

}  // namespace velunor::data
