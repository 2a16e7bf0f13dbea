/*
 * Turns fixed-column text lines into rows of ten doubles, checks the rows for continuity, and
 * reads values back at any instant the table covers. A line goes through parse_line, which
 * converts units and fixes the column order that the lookups rely on. RowSequence::next compares
 * each row with what it remembers of the rows before, so rows must reach it in file order. Both
 * lookups call position to find an exact row or a four-row stencil with weights, and a fractional
 * day then goes through interpolate. Failures come back as values, not exceptions.
 */
#include "eop/finals_common.hpp"

#include <cmath>
#include <string>

#include <fmt/format.h>

#include "core/text_parse.hpp"
#include "eop/table_bounds.hpp"

namespace velunor::eop::finals_detail {
namespace {

// A byte range within a line, counted from 0 with end one past the last byte: UT1-UTC at 58 to 68
// is followed directly by its error at 68 to 78.
struct Column {
    std::string_view name;
    std::size_t begin;
    std::size_t end;
};

// Order of the required columns is the order in which a bad line reports its first failure.
constexpr std::array<Column, 6> kCommonColumns = {{
    {"UT1-UTC", 58, 68},
    {"UT1-UTC error", 68, 78},
    {"Polar X", 18, 27},
    {"Polar X error", 27, 36},
    {"Polar Y", 37, 46},
    {"Polar Y error", 46, 55},
}};
// parse_line copies these by index into values 6 to 9, so the order here is also the storage
// order. The names reach an error only when the offsets are required.
constexpr std::array<Column, 4> kNutationColumns = {{
    {"Delta Psi", 97, 106},
    {"Delta Psi error", 106, 115},
    {"Delta Epsilon", 116, 125},
    {"Delta Epsilon error", 125, 134},
}};

// If the line is too short to hold the column, the quoted field is empty, but the whole line is
// still in the error.
EopError float_error(std::string_view line, std::size_t begin, std::size_t end, std::string_view name) {
    const auto field = core::byte_range(line, begin, end);
    return UnableToParseFinalsFloat{std::string(name), std::string(field.value_or(std::string_view{})),
                                    std::string(line)};
}

}  // namespace

// The remembered day and UT1-UTC advance only when the row passes every check.
std::optional<std::string> RowSequence::next(std::string_view line, const ParsedFinalsLine& row, bool with_offsets,
                                              std::size_t line_number) {
    if (auto fault = bounds::finals_row_length_fault(core::trim_whitespace(line).size())) return fault;
    if (with_offsets && offsets_ended_after_) {
        return fmt::format("the row holds celestial-pole offsets, but the rows after MJD {} went without them: a "
                           "row between was cut",
                           *offsets_ended_after_);
    }
    // Set once and never cleared. With offsets on 60000 and none on 60001, this becomes 60000, and
    // a row for 60002 that has offsets again is refused.
    if (!with_offsets && !offsets_ended_after_ && previous_mjd_) offsets_ended_after_ = previous_mjd_;
    // parse_line stored nanoseconds, while the step check works in seconds.
    const double ut1_seconds = row.values[0] / 1e9;
    // The step limit is for one day's change, so the first row and a row after a gap skip the
    // check.
    if (previous_mjd_ && row.mjd == *previous_mjd_ + 1) {
        int leap = 0;
        if (auto fault = bounds::ut1_step_fault(*previous_mjd_, previous_ut1_seconds_, row.mjd, ut1_seconds, leap)) {
            return fault;
        }
        // The recorded day is the first one that shows the new value, not the day before the step.
        if (leap != 0) leap_steps_.push_back(Ut1LeapStep{row.mjd, leap, line_number});
    }
    previous_mjd_ = row.mjd;
    previous_ut1_seconds_ = ut1_seconds;
    return std::nullopt;
}

// Converting a NaN or out-of-range double to an integer is undefined in C++, so those cases are
// settled before the cast.
std::int64_t saturating_i64(double value) noexcept {
    if (std::isnan(value)) return 0;
    // The bound is 2^63 because INT64_MAX has no exact double. The lower bound -2^63 is exact, so
    // that value itself can still be cast.
    if (value >= 9223372036854775808.0) return INT64_MAX;
    if (value < -9223372036854775808.0) return INT64_MIN;
    return static_cast<std::int64_t>(value);
}

Result<double, EopError> parse_column(std::string_view line, std::size_t begin, std::size_t end,
                                      std::string_view name) {
    if (const auto value = core::parse_column(line, begin, end)) return *value;
    return Err{float_error(line, begin, end, name)};
}

// Stops at the first column that fails, starting with the day. The day is read twice: "41684.00"
// gives 41684.0 from bytes 7 to 15 and the integer 41684 from bytes 7 to 12, while "41684.50" is
// refused as fractional.
Result<ParsedFinalsLine, EopError> parse_line(std::string_view line, bool nutation_required) {
    auto mjd_float = parse_column(line, 7, 15, "MJD");
    if (!mjd_float) return Err{std::move(mjd_float).error()};

    const auto mjd_field = core::byte_range(line, 7, 12);
    const auto mjd = mjd_field ? core::parse_i64(core::trim_whitespace(*mjd_field)) : std::nullopt;
    if (!mjd) {
        return Err{EopError(UnableToParseFinalsInt{"MJD", std::string(mjd_field.value_or(std::string_view{})),
                                                   std::string(line)})};
    }
    if (std::isnan(*mjd_float) || *mjd_float != std::trunc(*mjd_float)) {
        return Err{EopError(FinalsLineContainsMJDFloat{std::string(line)})};
    }

    std::array<double, 6> common{};
    for (std::size_t i = 0; i < kCommonColumns.size(); ++i) {
        const Column& column = kCommonColumns[i];
        auto value = parse_column(line, column.begin, column.end, column.name);
        if (!value) return Err{std::move(value).error()};
        common[i] = *value;
    }
    std::array<double, 4> nutation{};
    for (std::size_t i = 0; i < kNutationColumns.size(); ++i) {
        const Column& column = kNutationColumns[i];
        if (nutation_required) {
            auto value = parse_column(line, column.begin, column.end, column.name);
            if (!value) return Err{std::move(value).error()};
            nutation[i] = *value;
        } else {
            // A 0 here does not show whether the column was filled; the finals.2000 reader judges
            // that from the trimmed line length.
            nutation[i] = core::parse_optional_column(line, column.begin, column.end);
        }
    }

    ParsedFinalsLine parsed;
    parsed.mjd = *mjd;
    // Even positions hold values and odd ones their errors, which lookup uses to skip errors;
    // position 0 must stay UT1-UTC, since interpolate treats it specially. A UT1-UTC of 0.1 s is
    // stored as 1e8.
    parsed.values = {
        common[0] * 1e9,                               // UT1-UTC: s -> ns
        common[1],                                     // s
        common[2] * kArcsecondToRadians,               // polar x
        common[3],                                     // arcsec
        common[4] * kArcsecondToRadians,               // polar y
        common[5],                                     // arcsec
        (nutation[0] * 0.001) * kArcsecondToRadians,   // dPsi or dX: mas -> rad
        nutation[1],                                   // mas
        (nutation[2] * 0.001) * kArcsecondToRadians,   // dEps or dY
        nutation[3],                                   // mas
    };
    return parsed;
}

namespace {

// The bodies of stencil_weights, interpolate_column and locate, forced inline so that a lookup runs
// as one function with its weights in registers: a UT1 conversion is little more than this chain.
[[gnu::always_inline]] inline std::array<double, 4> weights_at(double x,
                                                               const std::array<double, 4>& nodes) noexcept {
    std::array<double, 4> weights{};
    for (std::size_t k = 0; k < 4; ++k) {
        // On a node the formula below would divide by zero and end in NaN, so that node takes the
        // full weight.
        if (x == nodes[k]) {
            weights[k] = 1.0;
            return weights;
        }
    }
    // Barycentric form of the cubic Lagrange basis on four equally spaced nodes.
    weights = {(-1.0 / 6.0) / (x - nodes[0]), 0.5 / (x - nodes[1]), -0.5 / (x - nodes[2]),
               (1.0 / 6.0) / (x - nodes[3])};
    // Makes the weights add up to 1. For nodes 0, 1, 2, 3 and x = 1.5 the raw terms are about
    // -0.111, 1, 1, -0.111 with sum 1.778, giving -0.0625, 0.5625, 0.5625, -0.0625.
    const double sum = weights[0] + weights[1] + weights[2] + weights[3];
    for (double& w : weights) w /= sum;
    return weights;
}

[[gnu::always_inline]] inline double interpolate(const std::array<const FinalsRow*, 4>& stencil, std::size_t column,
                                                 const std::array<double, 4>& weights) noexcept {
    std::array<double, 4> values{};
    for (std::size_t k = 0; k < 4; ++k) values[k] = (*stencil[k])[column];
    if (column == 0) {
        // Day-to-day UT1-UTC changes are milliseconds; a change beyond half a second is a leap
        // second, removed so every value is in the leap-second regime of the epoch's UTC day.
        constexpr double kSecond = 1e9;
        const auto whole_seconds = [](double step) {
            return std::fabs(step) > 0.5 * kSecond ? std::round(step / kSecond) : 0.0;
        };
        // The steps must be measured before any value is shifted. For -0.4, -0.4, 0.6, 0.6 s only
        // `after` is 1, so the last two values drop to -0.4 and the cubic sees no jump.
        const double before = whole_seconds(values[1] - values[0]);
        const double after = whole_seconds(values[2] - values[1]);
        const double later = whole_seconds(values[3] - values[2]);
        values[0] += before * kSecond;
        values[2] -= after * kSecond;
        // The fourth row lies two days past the reference row, so both steps between them come
        // off.
        values[3] -= (after + later) * kSecond;
    }
    return weights[0] * values[0] + weights[1] * values[1] + weights[2] * values[2] + weights[3] * values[3];
}

// With days 100 to 110, every whole day is found, but a fractional day only between 101 and 109:
// 100.5 would need a row for day 99.
[[gnu::always_inline]] inline std::optional<TablePosition> position(std::span<const FinalsRow> rows,
                                                                    std::int64_t first_mjd, std::int64_t last_mjd,
                                                                    double mjd) noexcept {
    // A row is addressed by its offset from the first day; a table whose days have gaps (the
    // finals.1980 reader does not test continuity) must still never be read past its end.
    const auto row_index = [&](std::int64_t day) -> std::optional<std::size_t> {
        if (day < first_mjd) return std::nullopt;
        // Unsigned subtraction cannot overflow, and the test above ensures the difference is not
        // negative.
        const auto offset = static_cast<std::uint64_t>(day) - static_cast<std::uint64_t>(first_mjd);
        if (offset >= rows.size()) return std::nullopt;
        return static_cast<std::size_t>(offset);
    };

    std::int64_t lower = 0;
    std::int64_t upper = 0;
    if (std::fabs(mjd) < 0x1p52) {
        // Below 2^52 the truncation is exact and floor and ceil are at most one day from it: the
        // values of std::floor and std::ceil on a shorter dependency chain.
        const auto whole = static_cast<std::int64_t>(mjd);
        const double truncated = static_cast<double>(whole);
        // The cast truncates toward zero, so a negative fraction needs the correction downward:
        // -0.5 truncates to 0 and gives lower -1, upper 0. For 41684.25 only upper moves, to
        // 41685.
        lower = whole - static_cast<std::int64_t>(mjd < truncated);
        upper = whole + static_cast<std::int64_t>(mjd > truncated);
    } else {
        // NaN and infinities also come here: NaN becomes day 0, and infinities saturate to the
        // ends of the integer range.
        lower = saturating_i64(std::floor(mjd));
        upper = saturating_i64(std::ceil(mjd));
    }
    if (lower == upper && first_mjd <= lower && lower <= last_mjd) {
        const auto index = row_index(lower);
        if (!index) return std::nullopt;
        return TablePosition{*index, true, {}};
    }
    // A fractional day needs a full day of data on each side of its stencil.
    if (lower <= first_mjd || upper >= last_mjd) return std::nullopt;

    // Only fractional days get this far, with lower - 1 and lower + 2 inside the day range.
    // Checking both ends against the row count covers the two rows between them.
    const auto first_index = row_index(lower - 1);
    const auto last_index = row_index(lower + 2);
    if (!first_index || !last_index) return std::nullopt;

    const double x = mjd - static_cast<double>(first_mjd);
    // Nodes and x share the origin first_mjd: 5.25 days into the table gives x = 5.25 and nodes 4,
    // 5, 6, 7.
    const std::array<double, 4> nodes = {
        static_cast<double>(lower - 1 - first_mjd), static_cast<double>(lower - first_mjd),
        static_cast<double>(lower + 1 - first_mjd), static_cast<double>(lower + 2 - first_mjd)};
    return TablePosition{*first_index, false, weights_at(x, nodes)};
}

// Requires a position that is not exact, since three rows after the index are taken unchecked. The
// pointers refer into the table and last only as long as its rows.
std::array<const FinalsRow*, 4> stencil_rows(std::span<const FinalsRow> rows, const TablePosition& at) noexcept {
    return {&rows[at.index], &rows[at.index + 1], &rows[at.index + 2], &rows[at.index + 3]};
}

EopError out_of_bounds(double mjd, std::int64_t first_mjd, std::int64_t last_mjd, std::string_view file_name) {
    return FinalsIndexOutOfBounds{mjd, first_mjd, last_mjd, std::string(file_name)};
}

}  // namespace

std::array<double, 4> stencil_weights(double x, const std::array<double, 4>& nodes) noexcept {
    return weights_at(x, nodes);
}

double interpolate_column(const std::array<const FinalsRow*, 4>& stencil, std::size_t column,
                          const std::array<double, 4>& weights) noexcept {
    return interpolate(stencil, column, weights);
}

std::optional<TablePosition> locate(std::span<const FinalsRow> rows, std::int64_t first_mjd, std::int64_t last_mjd,
                                   double mjd) noexcept {
    return position(rows, first_mjd, last_mjd, mjd);
}

Result<FinalsRow, EopError> lookup(std::span<const FinalsRow> rows, std::int64_t first_mjd, std::int64_t last_mjd,
                                   double mjd, bool include_errors, std::string_view file_name) {
    const auto at = position(rows, first_mjd, last_mjd, mjd);
    if (!at) return Err{out_of_bounds(mjd, first_mjd, last_mjd, file_name)};
    // An exact day returns the stored row whole, error columns included, whatever include_errors
    // says.
    if (at->exact) return rows[at->index];

    const std::array<const FinalsRow*, 4> stencil = stencil_rows(rows, *at);
    FinalsRow result{};
    for (std::size_t column = 0; column < result.size(); ++column) {
        const bool is_error = column % 2 == 1;
        // Skipped error columns stay 0 from the initialisation of result.
        if (is_error && !include_errors) continue;
        result[column] = interpolate(stencil, column, at->weights);
    }
    return result;
}

// The column is not range-checked and must be below 10.
Result<double, EopError> lookup_column(std::span<const FinalsRow> rows, std::int64_t first_mjd, std::int64_t last_mjd,
                                       double mjd, std::size_t column, std::string_view file_name) {
    const auto at = position(rows, first_mjd, last_mjd, mjd);
    if (!at) return Err{out_of_bounds(mjd, first_mjd, last_mjd, file_name)};
    if (at->exact) return rows[at->index][column];
    return interpolate(stencil_rows(rows, *at), column, at->weights);
}

}  // namespace velunor::eop::finals_detail
