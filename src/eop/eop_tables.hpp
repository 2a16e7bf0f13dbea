// The process-wide Earth-orientation tables: read from the data directory on first use, once per
// process, then shared read-only by every thread.
#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string_view>

#include "core/result.hpp"
#include "eop/eop_error.hpp"
#include "eop/finals_1980.hpp"
#include "eop/finals_2000.hpp"
#include "eop/leap_seconds.hpp"

namespace velunor::eop {

inline constexpr std::string_view kFinals1980FileName = "finals.1980";
inline constexpr std::string_view kFinals2000FileName = "finals.2000";
inline constexpr std::string_view kLeapSecondsFileName = "tai-utc.dat";

// The file inside the data directory: VELUNOR_ASSET_DIRECTORY, else VELUNOR_DATA_DIR (an empty
// value counts as set: the current directory), else data::resolve_data_dir().
[[nodiscard]] std::filesystem::path data_file_path(std::string_view file_name);

// Read a table file now, line by line, without touching the process-wide cells. `file_name` is
// the name reported in DataFileUnavailable.
[[nodiscard]] Result<Finals1980, EopError> read_finals_1980_file(const std::filesystem::path& path,
                                                                 std::string_view file_name = kFinals1980FileName);
[[nodiscard]] Result<Finals2000, EopError> read_finals_2000_file(const std::filesystem::path& path,
                                                                 std::string_view file_name = kFinals2000FileName);
[[nodiscard]] Result<LeapSecondTable, EopError> read_leap_second_file(
    const std::filesystem::path& path, std::string_view file_name = kLeapSecondsFileName);

// The process-wide tables. A success is final for the process (the table is never replaced or
// freed, so the pointer stays valid); a failure is not remembered and the next call loads again.
[[nodiscard]] Result<const Finals1980*, EopError> finals_1980_table();
[[nodiscard]] Result<const Finals2000*, EopError> finals_2000_table();
[[nodiscard]] Result<const LeapSecondTable*, EopError> leap_second_table();
// The process-wide leap-second table when it is already loaded, else null; never loads.
[[nodiscard]] const LeapSecondTable* loaded_leap_second_table() noexcept;

// UT1-UTC and the other finals 2000A values at a UTC day count, from the process-wide table
// (error columns left 0); the name the epoch conversions know it by.
[[nodiscard]] inline Result<Finals2000Fields, EopError> finals_2000_lookup(double mjd_utc) {
    return finals_2000::values_at(mjd_utc);
}

// A load-once cell: a lock-free test of the filled cell, and a per-cell lock that serialises
// loads. Threads arriving during a load wait for it and use its table, or load again if it failed.
// The table lives as long as the cell; the process-wide cells are never destroyed.
template <class Table>
class TableCell {
public:
    constexpr TableCell() = default;
    TableCell(const TableCell&) = delete;
    TableCell& operator=(const TableCell&) = delete;

    // `load` returns Result<Table, EopError>; `on_stored` runs once, after the table is stored.
    template <class Load, class OnStored>
    Result<const Table*, EopError> get_or_load(Load&& load, OnStored&& on_stored) {
        if (const Table* table = table_.load(std::memory_order_acquire)) return table;
        std::lock_guard lock(mutex_);
        if (const Table* table = table_.load(std::memory_order_relaxed)) return table;
        Result<Table, EopError> loaded = load();
        if (!loaded) return Err{std::move(loaded).error()};
        owned_ = std::make_unique<const Table>(std::move(loaded).value());
        table_.store(owned_.get(), std::memory_order_release);
        on_stored();
        return owned_.get();
    }

    [[nodiscard]] const Table* peek() const noexcept { return table_.load(std::memory_order_acquire); }

private:
    std::atomic<const Table*> table_{nullptr};
    std::mutex mutex_;
    std::unique_ptr<const Table> owned_;  // written once, under the lock
};

}  // namespace velunor::eop
