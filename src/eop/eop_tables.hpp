// The process-wide Earth-orientation tables: read from the data directory on first use, once per
// process, then shared read-only by every thread.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "core/deferred_records.hpp"
#include "core/host_lock.hpp"
#include "core/line_reader.hpp"
#include "core/posix_file.hpp"
#include "core/result.hpp"
#include "eop/finals_1980.hpp"
#include "eop/finals_2000.hpp"
#include "eop/leap_seconds.hpp"
#include "time/eop_error.hpp"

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
// freed, so the pointer stays valid). A failure is remembered for its file: until the file changes
// (it appears, disappears, or its size or times change), the data directory resolves elsewhere, or
// forget_failed_loads() runs, a call returns the same error after one stat of the file, without
// reading it again.
[[nodiscard]] Result<const Finals1980*, EopError> finals_1980_table();
[[nodiscard]] Result<const Finals2000*, EopError> finals_2000_table();
[[nodiscard]] Result<const LeapSecondTable*, EopError> leap_second_table();
// Makes every table whose load failed read its file again at its next use (velunor.data.
// load_data_files calls it before it preloads the tables).
void forget_failed_loads() noexcept;
// Reads every loaded table of this module whose file changed on disk since (a refresh replaced
// it) again and swaps the new table in; velunor.data.load_data_files calls it after its
// downloads. A file that cannot be read keeps its table in use; its failure is logged and the
// file stays pending (data_refresh_pending).
void reload_changed_tables();
// The process-wide leap-second table when it is already loaded, else null; never loads.
[[nodiscard]] const LeapSecondTable* loaded_leap_second_table() noexcept;

// UT1-UTC and the other finals 2000A values at a UTC day count, from the process-wide table
// (error columns left 0); the name the epoch conversions know it by.
[[nodiscard]] inline Result<Finals2000Fields, EopError> finals_2000_lookup(double mjd_utc) {
    return finals_2000::values_at(mjd_utc);
}

namespace tables_detail {

// Counts the calls of forget_failed_loads(); a failure remembered under an older count is stale.
[[nodiscard]] std::uint64_t forget_count() noexcept;

// The WARN record of a failed load, made once per remembered failure.
void log_failed_load(std::string_view file_name, const EopError& error);

}  // namespace tables_detail

// A load-once cell: a lock-free test of the filled cell, and a per-cell lock that serialises
// loads. Threads arriving during a load wait for it and use its table.
//
// A failed load is remembered with the path and version of the file it read (core::FileVersion).
// A later call that finds the same file at the same version returns the same error without
// reading; any change, or forget_failed_loads(), lets the next call load again. The remembered
// failure is consulted with a lock that is only tried, never waited for, so a lookup that fails
// on every call costs one stat and stays on the caller's thread without giving up the host lock.
//
// A load or a wait for one may take long, so it runs outside the host's lock (a Python caller
// gives up the interpreter lock meanwhile), and the records a load logs are forwarded only after
// the cell's lock is released: a loader that needed the interpreter lock while a caller held it
// and waited for the cell would never finish.
// The table lives as long as the cell; the process-wide cells are never destroyed.
template <class Table>
class TableCell {
public:
    constexpr TableCell() = default;
    TableCell(const TableCell&) = delete;
    TableCell& operator=(const TableCell&) = delete;

    // `path()` names the file and `load(path)` reads it into Result<Table, EopError>; `on_stored`
    // runs once, after the table is stored. `file_name` names the file in the record of a failure.
    template <class PathOf, class Load, class OnStored>
    Result<const Table*, EopError> get_or_load(std::string_view file_name, PathOf&& path_of, Load&& load,
                                               OnStored&& on_stored) {
        if (const Table* table = table_.load(std::memory_order_acquire)) return table;
        std::filesystem::path path = path_of();
        {
            std::unique_lock lock(mutex_, std::try_to_lock);
            if (lock.owns_lock()) {
                if (const Table* table = table_.load(std::memory_order_relaxed)) return table;
                if (failure_ && failure_->answers(path, core::file_version(path))) return Err{failure_->error};
            }
        }

        // Released in reverse order: the cell's lock, then the load's records, then the host lock.
        core::HostLockReleased outside_host;
        std::optional<EopError> failed;
        {
            log::DeferredRecords records;
            std::lock_guard lock(mutex_);
            if (const Table* table = table_.load(std::memory_order_relaxed)) return table;
            // The version before the read: a change during the read makes the next call read again.
            core::FileVersion version = core::file_version(path);
            if (failure_ && failure_->answers(path, version)) return Err{failure_->error};
            Result<Table, EopError> loaded = load(path);
            if (loaded) {
                failure_.reset();
                owned_ = std::make_unique<const Table>(std::move(loaded).value());
                loaded_path_ = std::move(path);
                loaded_version_ = version;
                table_.store(owned_.get(), std::memory_order_release);
                on_stored();
                return owned_.get();
            }
            failure_.emplace(Failure{std::move(path), version, tables_detail::forget_count(), loaded.error()});
            failed.emplace(std::move(loaded).error());
        }
        tables_detail::log_failed_load(file_name, *failed);
        return Err{std::move(*failed)};
    }

    [[nodiscard]] const Table* peek() const noexcept { return table_.load(std::memory_order_acquire); }

    // Reads the file again when a table is stored and its file (the same path) has changed since
    // that table was read, e.g. replaced by a refresh. A new table replaces the stored one
    // atomically: a reader sees the old table or the new one, never a mix, and the old table stays
    // valid (it is kept, never freed) for readers that still hold it. Returns true when the table
    // was replaced; false when there is nothing to do (no table, another file, the file unchanged
    // or gone); a failed read keeps the stored table and returns the error. `on_replaced` runs
    // after the new table is stored.
    template <class Load, class OnReplaced>
    Result<bool, EopError> reload_if_changed(const std::filesystem::path& path, Load&& load, OnReplaced&& on_replaced) {
        if (table_.load(std::memory_order_acquire) == nullptr) return false;
        core::HostLockReleased outside_host;
        log::DeferredRecords records;
        std::lock_guard lock(mutex_);
        if (!owned_ || path != loaded_path_) return false;
        core::FileVersion version = core::file_version(path);
        if (version.stat_error != 0 || version == loaded_version_) return false;
        Result<Table, EopError> loaded = load(path);
        if (!loaded) return Err{std::move(loaded).error()};
        retired_.push_back(std::move(owned_));
        owned_ = std::make_unique<const Table>(std::move(loaded).value());
        loaded_version_ = version;
        table_.store(owned_.get(), std::memory_order_release);
        on_replaced();
        return true;
    }

private:
    struct Failure {
        std::filesystem::path path;
        core::FileVersion version;
        std::uint64_t forget_count = 0;
        EopError error;

        [[nodiscard]] bool answers(const std::filesystem::path& other, const core::FileVersion& now) const {
            return forget_count == tables_detail::forget_count() && version == now && path == other;
        }
    };

    std::atomic<const Table*> table_{nullptr};
    std::mutex mutex_;
    std::unique_ptr<const Table> owned_;  // the stored table; under the lock
    std::optional<Failure> failure_;      // the last failed load; under the lock
    std::filesystem::path loaded_path_;   // where the stored table was read from; under the lock
    core::FileVersion loaded_version_;    // that file's version before the read; under the lock
    // Tables replaced by a reload. Readers may still hold them (a pointer from before the reload),
    // and nothing tells when they let go, so they live as long as the cell: one table per refresh
    // that a long-running process takes in.
    std::vector<std::unique_ptr<const Table>> retired_;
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
            // Text that is not UTF-8 is a damaged file; a file that cannot be opened or read is not there.
            return EopError(DataFileUnavailable{std::string(file_name), path.string(), error.message(),
                                                error.kind == core::FileReadError::Kind::InvalidUtf8});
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

// The one place a reload records its instant in the data directory's register (replacing the
// instant of the table it replaces).
void record_reload_instant(std::string_view file_name);

// Reads the process-wide table of one type again when its file changed since it was read (see
// TableCell::reload_if_changed); the new table's instant is recorded.
template <class Table, class Path, class Read>
Result<bool, EopError> reload_if_changed(std::string_view file_name, Path&& path, Read&& read) {
    return process_cell<Table>().reload_if_changed(
        path(), [&](const std::filesystem::path& file) { return read(file, file_name); },
        [&] { record_reload_instant(file_name); });
}

// The process-wide table of one type: on first use, `read(path(), file_name)` loads it and the
// instant of the successful load is recorded. The path is only worked out when a load runs.
template <class Table, class Path, class Read>
Result<const Table*, EopError> load_once(std::string_view file_name, Path&& path, Read&& read) {
    return process_cell<Table>().get_or_load(
        file_name, path, [&](const std::filesystem::path& file) { return read(file, file_name); },
        [&] { record_load_instant(file_name); });
}

}  // namespace tables_detail
}  // namespace velunor::eop
