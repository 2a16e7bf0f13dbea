// The TAI-UTC table read from "tai-utc.dat".
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "time/eop_error.hpp"

namespace velunor::eop {

inline constexpr std::string_view kLeapSecondsFileName = "tai-utc.dat";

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
// The row must be whole: a line cut anywhere before the unit letter S that ends it does not parse.
[[nodiscard]] Result<LeapSecondRow, EopError> parse_line(std::string_view line);

// Accumulates the rows of a file line by line and refuses a damaged one, with DataFileUnavailable
// naming the file and the line: blank lines are skipped; every other line must be a whole row;
// each row must start after the row before; its values must be finite; from 1972 on every row
// must give whole seconds without drift, exactly one second more than the row before (a leap
// second never goes backwards or jumps); and the last row must give whole seconds without
// drift, as every table since the leap seconds of 1972 does (a table that ends in a drifting row
// was cut short, and extrapolating its drift gives tens of seconds of error). A text without rows
// is an empty table.
class TableBuilder {
public:
    // `file_name` and `path` name the text in errors.
    TableBuilder(std::string_view file_name, std::string path);
    [[nodiscard]] Status<EopError> add_line(std::string_view line);
    [[nodiscard]] Result<LeapSecondTable, EopError> finish() &&;

private:
    [[nodiscard]] EopError refusal(std::size_t line_number, std::string message) const;

    std::string file_name_;
    std::string path_;
    std::size_t line_number_ = 0;
    std::size_t last_row_line_ = 0;
    LeapSecondTable table_;
};

// A whole file's text by the rules of TableBuilder (the path in errors is "<in-memory text>").
[[nodiscard]] Result<LeapSecondTable, EopError> parse_text(std::string_view text);

// TAI-UTC in whole nanoseconds at UTC day count `mjd`, from the last row whose start <= mjd.
// Allocation-free; one binary search.
[[nodiscard]] Result<std::int64_t, EopError> lookup(std::span<const LeapSecondRow> rows, double mjd);

// Whether a time conversion failed on this table: tai-utc.dat missing or damaged, not loaded, or
// not reaching back to the epoch. Any other failure is one of the Earth-orientation tables'.
[[nodiscard]] bool is_table_failure(const EopError& error) noexcept;

}  // namespace leap_seconds
}  // namespace velunor::eop
