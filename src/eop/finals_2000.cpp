#include "eop/table_text.hpp"
#include "eop/finals_2000.hpp"

#include <atomic>
#include <limits>

#include <fmt/format.h>

#include "core/log.hpp"
#include "core/text_parse.hpp"
#include "eop/eop_tables.hpp"
#include "eop/table_bounds.hpp"

namespace velunor::eop::finals_2000 {

Result<double, EopError> parse_column(std::string_view line, std::size_t begin, std::size_t end,
                                      std::string_view column_name) {
    return finals_detail::parse_column(line, begin, end, column_name);
}

namespace {

constexpr const char* kLogTarget = "velunor::eop";

// Past the last offsets the rows hold zeros; the first lookup there in the process-wide table says
// so, once per table the process loads (an atomic exchange, no lock held while logging). Tables
// built elsewhere, such as the one-line tables of the download check, say nothing.
void note_zero_offsets(const Finals2000& table, double mjd_utc) {
    if (!(mjd_utc > static_cast<double>(table.last_offsets_mjd))) return;
    if (tables_detail::process_cell<Finals2000>().peek() != &table) return;
    static std::atomic<const Finals2000*> told{nullptr};
    if (told.exchange(&table, std::memory_order_relaxed) == &table) return;
    if (table.last_offsets_mjd == std::numeric_limits<std::int64_t>::min()) {
        VELUNOR_LOG(log::Level::Info, kLogTarget,
                    "finals.2000 has no dX/dY at all; zero celestial-pole offsets are used (polar motion and UT1-UTC run to "
                    "MJD {})",
                    table.last_mjd);
        return;
    }
    VELUNOR_LOG(log::Level::Info, kLogTarget,
                "finals.2000 has no dX/dY after MJD {}; zero celestial-pole offsets are used from there on "
                "(polar motion and UT1-UTC run to MJD {})",
                table.last_offsets_mjd, table.last_mjd);
}

}  // namespace

Result<ParsedFinalsLine, EopError> parse_line(std::string_view line) {
    return finals_detail::parse_line(line, /*nutation_required=*/false);
}

std::optional<ParsedFinalsLine> table_row(std::string_view line) {
    if (line.size() < 78) return std::nullopt;
    auto parsed = parse_line(line);
    // Future days at the end of the published file have empty columns: skipping them is normal.
    if (!parsed) return std::nullopt;
    return *parsed;
}

Status<EopError> TableBuilder::add_line(std::string_view line) {
    ++line_number_;
    const auto parsed = table_row(line);
    if (!parsed) return Unit{};
    auto fault = bounds::finals_row_fault(line, *parsed, /*iau1980=*/false, /*offsets_read=*/true);
    if (!fault) {
        fault = sequence_.next(line, *parsed, core::trim_whitespace(line).size() >= 134, line_number_);
    }
    if (fault) {
        return Err{EopError(DataFileUnavailable{file_name_, path_, fmt::format("line {}: {}", line_number_, *fault), true})};
    }
    if (table_.rows.empty()) {
        table_.first_mjd = parsed->mjd;
    } else {
        const auto count = static_cast<std::int64_t>(table_.rows.size());
        if (parsed->mjd != table_.first_mjd + count) {
            return Err{EopError(FinalsIndexOutOfBounds{static_cast<double>(parsed->mjd), table_.first_mjd,
                                                       table_.first_mjd + count - 1, file_name_})};
        }
    }
    // The offsets end about a year before polar motion and UT1 in the published file.
    if (core::trim_whitespace(line).size() >= 134) table_.last_offsets_mjd = parsed->mjd;
    table_.rows.push_back(parsed->values);
    return Unit{};
}

Finals2000 TableBuilder::finish() && {
    table_.last_mjd = table_.first_mjd + static_cast<std::int64_t>(table_.rows.size()) - 1;
    return std::move(table_);
}

Result<Finals2000, EopError> parse_text(std::string_view text) { return parse_text_with(text, TableBuilder{}); }

Finals2000Fields to_fields(const FinalsRow& r) noexcept {
    return {r[0], r[1], r[2], r[3], r[4], r[5], r[6], r[7], r[8], r[9]};
}

Result<Finals2000Fields, EopError> lookup(const Finals2000& table, double mjd_utc, bool include_errors) {
    auto row = finals_detail::lookup(table.rows, table.first_mjd, table.last_mjd, mjd_utc, include_errors,
                                      table.file_name);
    if (!row) return Err{std::move(row).error()};
    note_zero_offsets(table, mjd_utc);
    return to_fields(*row);
}

Result<double, EopError> ut1_utc_at(const Finals2000& table, double mjd_utc) {
    return finals_detail::lookup_column(table.rows, table.first_mjd, table.last_mjd, mjd_utc, /*column=*/0,
                                        table.file_name);
}

Result<Finals2000Fields, EopError> values_at(double mjd_utc) {
    auto table = finals_2000_table();
    if (!table) return Err{std::move(table).error()};
    return lookup(**table, mjd_utc, /*include_errors=*/false);
}

}  // namespace velunor::eop::finals_2000
