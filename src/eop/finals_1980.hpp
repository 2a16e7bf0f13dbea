// The IERS finals table with IAU-1980 nutation corrections (file "finals.1980").
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.hpp"
#include "eop/finals_common.hpp"
#include "time/eop_error.hpp"

namespace velunor::eop {

// IAU 1980 Earth-orientation values at one epoch.
struct Finals1980Fields {
    double ut1_utc = 0.0;              // nanoseconds
    double ut1_utc_error = 0.0;        // seconds
    double polar_x = 0.0;              // radians
    double polar_x_error = 0.0;        // arcseconds
    double polar_y = 0.0;              // radians
    double polar_y_error = 0.0;        // arcseconds
    double delta_psi = 0.0;            // radians
    double delta_psi_error = 0.0;      // milliarcseconds
    double delta_epsilon = 0.0;        // radians
    double delta_epsilon_error = 0.0;  // milliarcseconds
    bool operator==(const Finals1980Fields&) const = default;
};

// One row per day; the row of day d is rows[d - first_mjd]. Empty: first = last = 0.
// The IERS predictions carry polar motion and UT1−UTC about nine months further than the nutation
// corrections; those rows are kept with zero dPsi/dEps, and last_offsets_mjd marks the last row
// whose corrections were read (the frames then take the IAU 2006/2000A model's pole instead:
// IERS assumes zero offsets against that model, not against the 1980 theory).
struct Finals1980 {
    std::vector<FinalsRow> rows;
    std::int64_t first_mjd = 0;
    std::int64_t last_mjd = 0;
    std::int64_t last_offsets_mjd = std::numeric_limits<std::int64_t>::max();
    // The name of the file the rows were read from, which a lookup outside them names.
    std::string file_name = "finals.1980";
};

// The stencil of the last lookup_cached call, reused while the day stays the same.
struct FinalsStencilCache {
    std::int64_t day_key = std::numeric_limits<std::int64_t>::min();
    std::int64_t first_mjd = 0;
    std::array<std::int64_t, 4> indices{};
    std::array<double, 4> nodes{};
};

namespace finals_1980 {

[[nodiscard]] Result<double, EopError> parse_column(std::string_view line, std::size_t begin, std::size_t end,
                                                    std::string_view column_name);
[[nodiscard]] Result<ParsedFinalsLine, EopError> parse_line(std::string_view line);

// Whether a line reaches the nutation columns once trimmed. Shorter lines are prediction rows
// with polar motion and UT1 only (kept, with zero corrections) or blank-padded future days.
[[nodiscard]] bool is_table_line(std::string_view line) noexcept;

// Line-by-line reader: a line that reaches the nutation columns and does not parse fails the whole
// table; a shorter line is kept, with zero dPsi/dEps, when its polar motion and UT1 columns parse,
// and skipped otherwise. A row that is not the day after the row before fails the table
// (FinalsIndexOutOfBounds whose mjd is that row's day, as in finals.2000).
class TableBuilder {
public:
    // `file_name` and `path` name the text in the refusal of a row outside the physical bounds
    // (DataFileUnavailable with the line number).
    explicit TableBuilder(std::size_t reserve_rows = 0, std::string_view file_name = "finals.1980",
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
    [[nodiscard]] Finals1980 finish() && { return std::move(table_); }

private:
    std::string file_name_;
    std::string path_;
    std::size_t line_number_ = 0;
    finals_detail::RowSequence sequence_;
    Finals1980 table_;
};

[[nodiscard]] Result<Finals1980, EopError> parse_text(std::string_view text);

// The stored row on a whole day inside the table, otherwise the 4-point interpolation, which
// needs floor(mjd) - 1 and ceil(mjd) + 1 inside the table. Error columns are 0 after
// interpolation unless asked for.
[[nodiscard]] Result<Finals1980Fields, EopError> lookup(const Finals1980& table, double mjd_utc,
                                                        bool include_errors = false);

// The values-only lookup that reuses the caller's stencil while the day stays the same.
[[nodiscard]] Result<Finals1980Fields, EopError> lookup_cached(const Finals1980& table, double mjd_utc,
                                                               FinalsStencilCache& cache);
// The same on the process-wide table, loaded on first use.
[[nodiscard]] Result<Finals1980Fields, EopError> lookup_cached(double mjd_utc, FinalsStencilCache& cache);

[[nodiscard]] Finals1980Fields to_fields(const FinalsRow& row) noexcept;

}  // namespace finals_1980
}  // namespace velunor::eop
