#include "eop/table_text.hpp"
#include "eop/finals_1980.hpp"

#include <atomic>
#include <limits>
#include <cmath>

#include <fmt/format.h>

#include "core/log.hpp"
#include "core/text_parse.hpp"
#include "eop/eop_tables.hpp"
#include "eop/table_bounds.hpp"

namespace velunor::eop::finals_1980 {

Result<double, EopError> parse_column(std::string_view line, std::size_t begin, std::size_t end,
                                      std::string_view column_name) {
    return finals_detail::parse_column(line, begin, end, column_name);
}

Result<ParsedFinalsLine, EopError> parse_line(std::string_view line) {
    return finals_detail::parse_line(line, /*nutation_required=*/true);
}

bool is_table_line(std::string_view line) noexcept { return core::trim_whitespace(line).size() >= 134; }

namespace {

constexpr const char* kLogTarget = "velunor::eop";

// Past the last offsets the rows hold zeros; the first lookup there in the process-wide table says
// so, once per table the process loads (an atomic exchange, no lock held while logging). Tables
// built elsewhere, such as the one-line tables of the download check, say nothing.
void note_zero_offsets(const Finals1980& table, double mjd_utc) {
    if (!(mjd_utc > static_cast<double>(table.last_offsets_mjd))) return;
    if (tables_detail::process_cell<Finals1980>().peek() != &table) return;
    static std::atomic<const Finals1980*> told{nullptr};
    if (told.exchange(&table, std::memory_order_relaxed) == &table) return;
    if (table.last_offsets_mjd == std::numeric_limits<std::int64_t>::min()) {
        VELUNOR_LOG(log::Level::Info, kLogTarget,
                    "finals.1980 has no dPsi/dEps at all; the IAU 2006/2000A pole stands in for them (polar motion "
                    "and UT1-UTC run to MJD {})",
                    table.last_mjd);
        return;
    }
    VELUNOR_LOG(log::Level::Info, kLogTarget,
                "finals.1980 has no dPsi/dEps after MJD {}; the IAU 2006/2000A pole stands in for them from there on "
                "(polar motion and UT1-UTC run to MJD {})",
                table.last_offsets_mjd, table.last_mjd);
}

}  // namespace

Status<EopError> TableBuilder::add_line(std::string_view line) {
    ++line_number_;
    const bool with_offsets = is_table_line(line);
    auto parsed = with_offsets ? parse_line(line) : finals_detail::parse_line(line, /*nutation_required=*/false);
    if (!parsed) {
        // Short lines that do not carry polar motion and UT1 (future days, headers) are skipped.
        if (!with_offsets) return Unit{};
        return Err{std::move(parsed).error()};
    }
    auto fault = bounds::finals_row_fault(line, *parsed, /*iau1980=*/true, with_offsets);
    if (!fault) fault = sequence_.next(line, *parsed, with_offsets, line_number_);
    if (fault) {
        return Err{EopError(DataFileUnavailable{file_name_, path_, fmt::format("line {}: {}", line_number_, *fault), true})};
    }
    if (table_.rows.empty()) {
        table_.first_mjd = parsed->mjd;
    } else if (parsed->mjd != table_.last_mjd + 1) {
        // The row of a day is found by its offset from the first day: a missing or repeated line
        // would shift every later day onto another day's values.
        return Err{EopError(
            FinalsIndexOutOfBounds{static_cast<double>(parsed->mjd), table_.first_mjd, table_.last_mjd, file_name_})};
    }
    table_.last_mjd = parsed->mjd;
    if (with_offsets) table_.last_offsets_mjd = parsed->mjd;
    table_.rows.push_back(parsed->values);
    return Unit{};
}

Result<Finals1980, EopError> parse_text(std::string_view text) { return parse_text_with(text, TableBuilder{}); }

Finals1980Fields to_fields(const FinalsRow& r) noexcept {
    return {r[0], r[1], r[2], r[3], r[4], r[5], r[6], r[7], r[8], r[9]};
}

Result<Finals1980Fields, EopError> lookup(const Finals1980& table, double mjd_utc, bool include_errors) {
    auto row = finals_detail::lookup(table.rows, table.first_mjd, table.last_mjd, mjd_utc, include_errors,
                                      table.file_name);
    if (!row) return Err{std::move(row).error()};
    note_zero_offsets(table, mjd_utc);
    return to_fields(*row);
}

Result<Finals1980Fields, EopError> lookup_cached(const Finals1980& table, double mjd_utc, FinalsStencilCache& cache) {
    const std::int64_t lower = finals_detail::saturating_i64(std::floor(mjd_utc));
    const std::int64_t upper = finals_detail::saturating_i64(std::ceil(mjd_utc));
    const bool exact_day = lower == upper && table.first_mjd <= lower && lower <= table.last_mjd;
    if (exact_day || lower <= table.first_mjd || upper >= table.last_mjd) {
        // Whole days return the stored row (errors included); out-of-range days fail the same way.
        return lookup(table, mjd_utc, /*include_errors=*/true);
    }
    // The key includes the table's first day so that a cache handed a different table rebuilds.
    if (lower != cache.day_key || cache.first_mjd != table.first_mjd) {
        const std::int64_t base = lower - 1 - table.first_mjd;
        if (base < 0 || static_cast<std::uint64_t>(base) + 3 >= table.rows.size()) {
            return Err{EopError(FinalsIndexOutOfBounds{mjd_utc, table.first_mjd, table.last_mjd, table.file_name})};
        }
        for (std::size_t k = 0; k < 4; ++k) {
            cache.indices[k] = base + static_cast<std::int64_t>(k);
            cache.nodes[k] = static_cast<double>(cache.indices[k]);
        }
        cache.first_mjd = table.first_mjd;
        cache.day_key = lower;
    }
    const std::array<double, 4> w =
        finals_detail::stencil_weights(mjd_utc - static_cast<double>(cache.first_mjd), cache.nodes);
    std::array<const FinalsRow*, 4> stencil{};
    for (std::size_t k = 0; k < 4; ++k) stencil[k] = &table.rows[static_cast<std::size_t>(cache.indices[k])];
    note_zero_offsets(table, mjd_utc);
    FinalsRow values{};
    for (std::size_t column = 0; column < values.size(); column += 2) {
        values[column] = finals_detail::interpolate_column(stencil, column, w);
    }
    return to_fields(values);
}

Result<Finals1980Fields, EopError> lookup_cached(double mjd_utc, FinalsStencilCache& cache) {
    auto table = finals_1980_table();
    if (!table) return Err{std::move(table).error()};
    return lookup_cached(**table, mjd_utc, cache);
}

}  // namespace velunor::eop::finals_1980
