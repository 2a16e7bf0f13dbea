// The process-wide Earth-orientation tables: read from the data directory on first use, once per
// process, then shared read-only by every thread.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string_view>
#include <utility>

#include "core/deferred_records.hpp"
#include "core/host_lock.hpp"
#include "core/line_reader.hpp"
#include "core/result.hpp"
#include "eop/eop_error.hpp"
#include "eop/finals_1980.hpp"
#include "eop/finals_2000.hpp"
#include "eop/leap_seconds.hpp"

namespace velunor::eop {

inline constexpr std::string_view kFinals1980FileName = "finals.1980";
inline constexpr std::string_view kFinals2000FileName = "finals.2000";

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
//
// A load or a wait for one may take long, so it runs outside the host's lock (a Python caller
// gives up the interpreter lock meanwhile), and the records a load logs are forwarded only after
// the cell's lock is released: a loader that needed the interpreter lock while a caller held it
// and waited for the cell would never finish.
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
        // Released in reverse order: the cell's lock, then the records, then the host lock.
        core::HostLockReleased outside_host;
        log::DeferredRecords records;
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

namespace tables_detail {

// Reads a table file through the shared line reader, as a reference data file (a regular file of
// bounded size; a leading byte-order mark skipped): a file that cannot be read, or a line that is
// not UTF-8, is DataFileUnavailable naming the file.
template <class Reserve, class OnLine>
Status<EopError> read_table_lines(const std::filesystem::path& path, std::string_view file_name,
                                  std::size_t buffer_bytes, Reserve&& reserve, OnLine&& on_line) {
    return core::read_lines(
        path, buffer_bytes, reserve, on_line,
        [&](const core::FileReadError& error) {
            return EopError::data_file_unavailable(file_name, path, error.message());
        },
        core::kDataFileReading);
}

// A content error of a table file at a line, as DataFileUnavailable naming the file and the line.
[[nodiscard]] EopError content_error(std::string_view file_name, const std::filesystem::path& path,
                                     std::size_t line_number, std::string_view what);

// The process-wide cell of one table type. Cells are created on first use and deliberately never
// destroyed: threads that are still running while the process exits (background refreshes,
// worker pools) may read a table after static destructors have run.
template <class Table>
TableCell<Table>& process_cell() {
    static TableCell<Table>* const cell = std::make_unique<TableCell<Table>>().release();
    return *cell;
}

// The one place a successful load records its instant in the data directory's register.
void record_load_instant(std::string_view file_name);

// The process-wide table of one type: on first use, `read(path(), file_name)` loads it and the
// instant of the successful load is recorded. The path is only worked out when a load runs.
template <class Table, class Path, class Read>
Result<const Table*, EopError> load_once(std::string_view file_name, Path&& path, Read&& read) {
    return process_cell<Table>().get_or_load([&] { return read(path(), file_name); },
                                             [&] { record_load_instant(file_name); });
}

}  // namespace tables_detail
}  // namespace velunor::eop
