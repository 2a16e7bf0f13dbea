/*
 * Locates, reads and checks the two finals tables and the leap-second table, and hands out the
 * process-wide copy of each. An accessor such as finals_1980_table() goes through load_once to the
 * cell of its table type, which calls the matching read function only when it has to load. The
 * read function feeds lines to a table builder, finishes it and rejects a file without rows. A
 * finals table is then compared with the leap-second table, so loading one can load the other
 * while the finals cell is locked. Reading the leap-second file must therefore never ask for a
 * finals table, or two threads could wait for each other.
 */
#include "eop/eop_tables.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <span>
#include <vector>

#include <fmt/format.h>

#include "core/float_text.hpp"
#include "core/log.hpp"
#include "data/data_directory.hpp"

namespace velunor::eop {
namespace {

constexpr std::size_t kFinalsBufferBytes = std::size_t{1} << 20;
constexpr std::size_t kLeapSecondBufferBytes = 8 * 1024;

using tables_detail::read_table_lines;

constexpr std::string_view kLogTarget = "velunor::eop";

// Each remembered failure stores the count it was made under and answers only while the count is
// unchanged: one stored at 3 is ignored once this reaches 4.
std::atomic<std::uint64_t> g_forget_count{0};

// Estimates the rows from the file size, with a floor of 1024: 3,700,000 bytes give 20,000, and
// 100,000 bytes would give 540 and so get 1024. An unknown size gives 4096.
std::size_t finals_reserve(std::optional<std::size_t> file_bytes) {
    return file_bytes ? std::max<std::size_t>(1024, *file_bytes / 185) : 4096;
}

// Feeds the lines of a finals file to its builder. A break in the day sequence is reported with the
// file and the line; the parse errors of a line quote the line already.
template <class Builder>
Status<EopError> read_finals_lines(const std::filesystem::path& path, std::string_view file_name,
                                   std::optional<Builder>& builder) {
    std::size_t line_number = 0;
    // The builder is created here because its reserve depends on the file size. This must run
    // before the first line arrives, and also for a file without lines, since the callers
    // dereference the builder after a success.
    const auto reserve = [&](std::optional<std::size_t> bytes) {
        builder.emplace(finals_reserve(bytes), file_name, path.string());
    };
    const auto add = [&](std::string_view line) -> Status<EopError> {
        ++line_number;
        auto status = builder->add_line(line);
        if (status) return status;
        const EopError& error = status.error();
        // The builder signals a broken sequence with the out-of-range record, whose own text would
        // speak of a lookup. A row for day 59002 after one for 59000 is reworded here to name both
        // days.
        if (const auto* gap = error.template get_if<FinalsIndexOutOfBounds>()) {
            return Err{tables_detail::content_error(
                file_name, path, line_number,
                fmt::format("day {} does not follow day {}: the rows must run day by day, without a day missing "
                            "or repeated",
                            core::float_display(gap->mjd), gap->last_mjd))};
        }
        // A column that does not read: the parser's words, at the file and line.
        if (error.template get_if<DataFileUnavailable>() == nullptr) {
            // An error that is already DataFileUnavailable skips this wrapping, which would
            // otherwise nest one such message inside another.
            return Err{tables_detail::content_error(file_name, path, line_number, error.display())};
        }
        return status;
    };
    return read_table_lines(path, file_name, kFinalsBufferBytes, reserve, add);
}

// A finals table read from a file: not empty, and its leap seconds (whole-second steps of UT1-UTC)
// those of the process's leap-second table, day for day, within the days both cover. Without a
// readable leap-second table the steps are only known to be whole seconds.
template <class Table>
Result<Table, EopError> checked_finals(Table table, const std::vector<finals_detail::Ut1LeapStep>& steps,
                                       const std::filesystem::path& path, std::string_view file_name) {
    // Tested before the comparison below, which relies on the first and last day of the table.
    if (table.rows.empty()) {
        return Err{EopError(DataFileUnavailable{std::string(file_name), path.string(),
                                                "the file holds no rows of Earth-orientation data", true})};
    }
    // When the leap-second table cannot be had, its error is dropped and the finals table is
    // accepted without the comparison.
    auto leap = leap_second_table();
    if (!leap) return table;
    const std::span<const LeapSecondRow> rows = (*leap)->rows;
    // The looked-up value is divided by 1e9 to give seconds: 37000000000 becomes 37.0. A day the
    // lookup rejects gives no value.
    const auto tai_minus_utc = [&](std::int64_t mjd) -> std::optional<double> {
        auto value = leap_seconds::lookup(rows, static_cast<double>(mjd));
        if (!value) return std::nullopt;
        return static_cast<double>(*value) / 1e9;
    };
    // The whole second TAI-UTC adds from the day before `mjd` to `mjd`, when the table knows both.
    const auto leap_at = [&](std::int64_t mjd) -> std::optional<int> {
        const auto before = tai_minus_utc(mjd - 1);
        const auto after = tai_minus_utc(mjd);
        // The first day that can be compared is 41318, because the day before it must be at least
        // 41317. No value means "cannot tell", which both loops below let pass.
        if (!before || !after || mjd - 1 < 41317) return std::nullopt;
        return static_cast<int>(std::lround(*after - *before));
    };
    // The first pass looks for leap seconds the finals file lacks. `next_step` only moves forward,
    // so it depends on the rows and the steps both being in ascending day order.
    std::size_t next_step = 0;
    for (const LeapSecondRow& row : rows) {
        const auto mjd = static_cast<std::int64_t>(row.start);
        // Skips rows that start within a day (41317.5 truncates to 41317 and differs) and days
        // outside the finals table. The first day is skipped too, as a step shows only against the
        // day before.
        if (static_cast<double>(mjd) != row.start || mjd <= table.first_mjd || mjd > table.last_mjd) continue;
        const auto added = leap_at(mjd);
        if (!added || *added == 0) continue;
        while (next_step < steps.size() && steps[next_step].mjd < mjd) ++next_step;
        // Only the presence of a step on that day is tested here; its size is left to the second
        // pass. With no step there is no line to point at, so the message names just the day.
        if (next_step == steps.size() || steps[next_step].mjd != mjd) {
            return Err{EopError(DataFileUnavailable{
                std::string(file_name), path.string(),
                fmt::format("UT1-UTC shows no leap second on MJD {}, where tai-utc.dat adds one: the two files do "
                            "not belong together",
                            mjd),
                true})};
        }
    }
    // The second pass goes the other way and catches steps that are wrong in size or should not
    // exist: a step of 1 s on a day where TAI-UTC stays at 36 gives `added` 0 and is refused with
    // its line number.
    for (const finals_detail::Ut1LeapStep& step : steps) {
        const auto added = leap_at(step.mjd);
        if (added && *added != step.seconds) {
            return Err{tables_detail::content_error(
                file_name, path, step.line_number,
                fmt::format("UT1-UTC steps by {} s on MJD {}, where tai-utc.dat adds {} s: a leap second that is "
                            "none, or the two files do not belong together",
                            step.seconds, step.mjd, *added))};
        }
    }
    return table;
}

// The table type alone selects the cell, so two files must not share one type. The path is passed
// as a function, which lets a filled cell answer without looking at the environment.
template <class Table, class Read>
Result<const Table*, EopError> load_from_data_file_path(std::string_view file_name, Read&& read) {
    return tables_detail::load_once<Table>(file_name, [&] { return data_file_path(file_name); }, read);
}

}  // namespace

namespace tables_detail {

// Called after the table is published but while its cell is still locked, so a reader may hold the
// table just before its instant is recorded.
void record_load_instant(std::string_view file_name) {
    data::record_table_loaded(file_name, std::chrono::system_clock::now());
}

void record_reload_instant(std::string_view file_name) {
    data::record_table_reloaded(file_name, std::chrono::system_clock::now());
}

// The acquire load pairs with the increment in forget_failed_loads().
std::uint64_t forget_count() noexcept { return g_forget_count.load(std::memory_order_acquire); }

void log_failed_load(std::string_view file_name, const EopError& error) {
    VELUNOR_LOG(log::Level::Warn, kLogTarget,
                "{} could not be loaded: {} (not read again until the file changes or data files are loaded again)",
                file_name, error.display());
}

EopError content_error(std::string_view file_name, const std::filesystem::path& path, std::size_t line_number,
                       std::string_view what) {
    return DataFileUnavailable{std::string(file_name), path.string(), fmt::format("line {}: {}", line_number, what),
                               true};
}

}  // namespace tables_detail

// Touches no cell and takes no lock, so it does not wait for a running load. Tables already loaded
// are unaffected, since a filled cell answers before its failure is considered.
void forget_failed_loads() noexcept { g_forget_count.fetch_add(1, std::memory_order_acq_rel); }

// The environment is read on each call, so a changed variable takes effect for a table not loaded
// yet. With an empty variable, "finals.1980" stays a bare relative path.
std::filesystem::path data_file_path(std::string_view file_name) {
    std::filesystem::path directory;
    if (const char* value = std::getenv("VELUNOR_ASSET_DIRECTORY")) {
        directory = value;
    } else if (const char* value = std::getenv("VELUNOR_DATA_DIR")) {
        directory = value;
    } else {
        directory = data::resolve_data_dir();
    }
    return directory / std::filesystem::path(file_name);
}

Result<Finals1980, EopError> read_finals_1980_file(const std::filesystem::path& path, std::string_view file_name) {
    std::optional<finals_1980::TableBuilder> builder;
    if (auto status = read_finals_lines(path, file_name, builder); !status) return Err{std::move(status).error()};
    // The steps are copied out first because finish() consumes the builder on the next line.
    const std::vector<finals_detail::Ut1LeapStep> steps = builder->leap_steps();
    return checked_finals(std::move(*builder).finish(), steps, path, file_name);
}

Result<Finals2000, EopError> read_finals_2000_file(const std::filesystem::path& path, std::string_view file_name) {
    std::optional<finals_2000::TableBuilder> builder;
    if (auto status = read_finals_lines(path, file_name, builder); !status) return Err{std::move(status).error()};
    const std::vector<finals_detail::Ut1LeapStep> steps = builder->leap_steps();
    return checked_finals(std::move(*builder).finish(), steps, path, file_name);
}

Result<LeapSecondTable, EopError> read_leap_second_file(const std::filesystem::path& path,
                                                        std::string_view file_name) {
    leap_seconds::TableBuilder builder(file_name, path.string());
    const auto reserve = [](std::optional<std::size_t>) {};  // the table grows as rows arrive
    // Builder errors are passed on as they are, without the line number the finals reader adds.
    const auto add = [&](std::string_view line) { return builder.add_line(line); };
    if (auto status = read_table_lines(path, file_name, kLeapSecondBufferBytes, reserve, add); !status) {
        return Err{std::move(status).error()};
    }
    auto table = std::move(builder).finish();
    // An error from finish() skips this test and is returned unchanged below.
    if (table && table->rows.empty()) {
        return Err{EopError(
            DataFileUnavailable{std::string(file_name), path.string(), "the file holds no rows of TAI-UTC", true})};
    }
    return table;
}

Result<const Finals1980*, EopError> finals_1980_table() {
    return load_from_data_file_path<Finals1980>(kFinals1980FileName, read_finals_1980_file);
}

Result<const Finals2000*, EopError> finals_2000_table() {
    return load_from_data_file_path<Finals2000>(kFinals2000FileName, read_finals_2000_file);
}

Result<const LeapSecondTable*, EopError> leap_second_table() {
    return load_from_data_file_path<LeapSecondTable>(kLeapSecondsFileName, read_leap_second_file);
}

// Does not wait for a load in progress: until that load has stored its table, the answer is null.
const LeapSecondTable* loaded_leap_second_table() noexcept {
    return tables_detail::process_cell<LeapSecondTable>().peek();
}

}  // namespace velunor::eop
