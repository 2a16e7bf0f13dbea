// The IERS finals table with IAU-2000A celestial-pole offsets (file "finals.2000").
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.hpp"
#include "eop/finals_common.hpp"
#include "time/eop_error.hpp"

namespace velunor::eop {

// IAU 2000A Earth-orientation values at one epoch.
struct Finals2000Fields {
    double ut1_utc = 0.0;        // nanoseconds
    double ut1_utc_error = 0.0;  // seconds
    double polar_x = 0.0;        // radians
    double polar_x_error = 0.0;  // arcseconds
    double polar_y = 0.0;        // radians
    double polar_y_error = 0.0;  // arcseconds
    double dx = 0.0;             // radians
    double dx_error = 0.0;       // milliarcseconds
    double dy = 0.0;             // radians
    double dy_error = 0.0;       // milliarcseconds
    bool operator==(const Finals2000Fields&) const = default;
};

// Consecutive days from first_mjd; last_mjd = first_mjd + rows - 1 (empty: 0 and -1).
// Rows past the last celestial-pole offsets hold dX = dY = 0 (what IERS assumes past its series);
// last_offsets_mjd marks the last row whose offsets were read.
struct Finals2000 {
    std::vector<FinalsRow> rows;
    std::int64_t first_mjd = 0;
    std::int64_t last_mjd = -1;
    std::int64_t last_offsets_mjd = std::numeric_limits<std::int64_t>::max();
    // The name of the file the rows were read from, which a lookup outside them names.
    std::string file_name = "finals.2000";
};

namespace finals_2000 {

[[nodiscard]] Result<double, EopError> parse_column(std::string_view line, std::size_t begin, std::size_t end,
                                                    std::string_view column_name);
[[nodiscard]] Result<ParsedFinalsLine, EopError> parse_line(std::string_view line);

// The row the table takes from a line, or none for a line it skips: shorter than 78 bytes, or
// without readable UT1 and polar-motion columns (the future days at the end of the published file).
[[nodiscard]] std::optional<ParsedFinalsLine> table_row(std::string_view line);

// Line-by-line reader: lines shorter than 78 bytes and lines that do not parse are skipped; a
// parsed row that is not the next consecutive day fails the table.
class TableBuilder {
public:
    // `file_name` and `path` name the text in the refusal of a row outside the physical bounds
    // (DataFileUnavailable with the line number).
    explicit TableBuilder(std::size_t reserve_rows = 0, std::string_view file_name = "finals.2000",
                          std::string path = "<in-memory text>")
        : file_name_(file_name), path_(std::move(path)) {
        table_.file_name = file_name_;
        table_.rows.reserve(reserve_rows);
        table_.last_offsets_mjd = std::numeric_limits<std::int64_t>::min();
    }
    [[nodiscard]] Status<EopError> add_line(std::string_view line);
    // The leap seconds the rows read so far show in UT1-UTC.
    [[nodiscard]] const std::vector<finals_detail::Ut1LeapStep>& leap_steps() const noexcept {
        return sequence_.leap_steps();
    }
    [[nodiscard]] Finals2000 finish() &&;

private:
    std::string file_name_;
    std::string path_;
    std::size_t line_number_ = 0;
    finals_detail::RowSequence sequence_;
    Finals2000 table_;
};

[[nodiscard]] Result<Finals2000, EopError> parse_text(std::string_view text);

// Same rules as finals_1980::lookup.
[[nodiscard]] Result<Finals2000Fields, EopError> lookup(const Finals2000& table, double mjd_utc,
                                                        bool include_errors = false);

// UT1-UTC (nanoseconds) alone: bit for bit `lookup(table, mjd_utc).ut1_utc`, with the same errors,
// without interpolating the other columns. The UTC <-> UT1 conversions need nothing else.
[[nodiscard]] Result<double, EopError> ut1_utc_at(const Finals2000& table, double mjd_utc);

// The values-only lookup on the process-wide table, loaded on first use.
[[nodiscard]] Result<Finals2000Fields, EopError> values_at(double mjd_utc);

[[nodiscard]] Finals2000Fields to_fields(const FinalsRow& row) noexcept;

}  // namespace finals_2000
}  // namespace velunor::eop
