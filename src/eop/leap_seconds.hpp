// The TAI-UTC table read from "tai-utc.dat".
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "eop/eop_error.hpp"

namespace velunor::eop {

struct LeapSecondRow {
    double start = 0.0;      // UTC MJD from which the row applies
    double offset = 0.0;     // TAI-UTC at the reference day, seconds
    double reference = 0.0;  // MJD0 of the drift term
    double drift = 0.0;      // seconds per day
    bool operator==(const LeapSecondRow&) const = default;
};

// Rows in file order; lookups rely on the file listing them by ascending start.
struct LeapSecondTable {
    std::vector<LeapSecondRow> rows;
};

namespace leap_seconds {

// Trims `field` and reads it as a decimal float; the error quotes the field as passed.
[[nodiscard]] Result<double, EopError> parse_float(std::string_view line, std::string_view field,
                                                   std::string_view field_name);

// One row of the published table, e.g.
//  1972 JAN  1 =JD 2441317.5  TAI-UTC=  10.0       S + (MJD - 41317.) X 0.0      S
[[nodiscard]] Result<LeapSecondRow, EopError> parse_line(std::string_view line);

// Accumulates rows line by line: blank lines and lines that do not parse are skipped silently.
class TableBuilder {
public:
    void add_line(std::string_view line);
    [[nodiscard]] LeapSecondTable finish() && { return std::move(table_); }

private:
    LeapSecondTable table_;
};

// A whole file's text; never fails (an unusable file gives an empty table).
[[nodiscard]] LeapSecondTable parse_text(std::string_view text);

// TAI-UTC in whole nanoseconds at UTC day count `mjd`, from the last row whose start <= mjd.
// Allocation-free; one binary search.
[[nodiscard]] Result<std::int64_t, EopError> lookup(std::span<const LeapSecondRow> rows, double mjd);

}  // namespace leap_seconds
}  // namespace velunor::eop
