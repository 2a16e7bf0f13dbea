// Line format and interpolation shared by the finals.1980 and finals.2000 tables.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>
#include <utility>

#include "core/result.hpp"
#include "core/text_parse.hpp"
#include "time/eop_error.hpp"

namespace velunor::eop {



// One day's ten stored values, in the order of Finals1980Fields / Finals2000Fields:
// UT1-UTC (ns), its error (s), polar x (rad), its error (arcsec), polar y (rad), its error
// (arcsec), then the two celestial-pole offsets (rad) each followed by its error (mas).
using FinalsRow = std::array<double, 10>;

inline constexpr double kArcsecondToRadians = 4.848136811095359e-6;

struct ParsedFinalsLine {
    std::int64_t mjd = 0;
    FinalsRow values{};
};

namespace finals_detail {

// One required column: trimmed, then read as a decimal float. The error quotes the untrimmed
// column text.
[[nodiscard]] Result<double, EopError> parse_column(std::string_view line, std::size_t begin, std::size_t end,
                                                    std::string_view name);

// Parses the columns both layouts share and, with `nutation_required`, the finals.1980 offsets;
// otherwise the offsets are optional (read as 0 when absent or unreadable).
[[nodiscard]] Result<ParsedFinalsLine, EopError> parse_line(std::string_view line, bool nutation_required);

// Where a day count falls in a table: the row of an exact day, or the first of the four rows
// floor(t) - 1 .. floor(t) + 2 of the cubic stencil with the weights at t.
struct TablePosition {
    std::size_t index = 0;
    bool exact = false;
    std::array<double, 4> weights{};
};

// None when the day lies outside the table, or a fractional day lacks a full day of data on each
// side of its stencil.
[[nodiscard]] std::optional<TablePosition> locate(std::span<const FinalsRow> rows, std::int64_t first_mjd,
                                                  std::int64_t last_mjd, double mjd) noexcept;

// Exact-day row or 4-point Lagrange interpolation over days floor(t) - 1 .. floor(t) + 2. A day
// outside the table is refused naming `file_name`, the file the rows were read from.
[[nodiscard]] Result<FinalsRow, EopError> lookup(std::span<const FinalsRow> rows, std::int64_t first_mjd,
                                                 std::int64_t last_mjd, double mjd, bool include_errors,
                                                 std::string_view file_name);

// One column of `lookup`, the others left alone: the same value bit for bit and the same errors.
[[nodiscard]] Result<double, EopError> lookup_column(std::span<const FinalsRow> rows, std::int64_t first_mjd,
                                                     std::int64_t last_mjd, double mjd, std::size_t column,
                                                     std::string_view file_name);

// A whole second in UT1-UTC from the day before `mjd` to `mjd` (a leap second), found at a line.
struct Ut1LeapStep {
    std::int64_t mjd = 0;
    int seconds = 0;
    std::size_t line_number = 0;
};

// The checks a row must pass against the rows before it, shared by both finals layouts: the row is
// not cut inside its celestial-pole offsets, the offsets do not resume once a row went without
// them (a row cut before them), and UT1-UTC changes from the day before by a few milliseconds, or
// by a whole second besides at a leap second (collected for a comparison with the leap-second
// table).
class RowSequence {
public:
    // What is wrong with the row read from `line` (the line's number in the text), or none.
    [[nodiscard]] std::optional<std::string> next(std::string_view line, const ParsedFinalsLine& row,
                                                  bool with_offsets, std::size_t line_number);
    [[nodiscard]] const std::vector<Ut1LeapStep>& leap_steps() const noexcept { return leap_steps_; }

private:
    std::optional<std::int64_t> previous_mjd_;
    double previous_ut1_seconds_ = 0.0;
    std::optional<std::int64_t> offsets_ended_after_;  // the last day with offsets before a row without
    std::vector<Ut1LeapStep> leap_steps_;
};

// Saturating double -> int64 for already-integral values (NaN gives 0).
[[nodiscard]] std::int64_t saturating_i64(double value) noexcept;

// One column interpolated over the four stencil rows. UT1-UTC (column 0) steps by a whole second
// at every leap second; the steps are taken out relative to the second stencil row (the UTC day
// of the epoch) before interpolating, since a cubic through a 1 s step overshoots by ~60 ms.
[[nodiscard]] double interpolate_column(const std::array<const FinalsRow*, 4>& stencil, std::size_t column,
                                        const std::array<double, 4>& weights) noexcept;

// Barycentric weights of the cubic stencil at x over nodes d[0..3].
[[nodiscard]] std::array<double, 4> stencil_weights(double x, const std::array<double, 4>& nodes) noexcept;

}  // namespace finals_detail
}  // namespace velunor::eop
