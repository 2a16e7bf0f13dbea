// Readers of one data-frame cell of a database query: a number, a text or an epoch, or the message
// text of why the cell cannot be one. They keep no state, take no lock and never throw, so the row
// converters may call them from pool workers on the same frame at once.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "schemas/arrow_frame.hpp"
#include "time/modified_julian_date.hpp"

namespace velunor::schemas::database {

using arrow::CellValue;
using arrow::Column;

// "failed to read column {}: index {} is out of bounds for sequence of length {}".
[[nodiscard]] std::string out_of_bounds_text(std::string_view name, std::size_t row, std::size_t length);

// The cell at `row`, or the out-of-bounds text (a guard: callers stay below the frame's height).
// Inline: the row converters read every cell of a frame through it.
[[nodiscard]] inline Result<CellValue, std::string> read_cell(const Column& column, std::size_t row,
                                                              std::string_view name) {
    if (row < column.length()) [[likely]] return column.cell(row);
    return Err{out_of_bounds_text(name, row, column.length())};
}

// The number a cell stands for: booleans 1/0, integers and floats by value, texts that read as an
// integer or a decimal number (no blanks around it; "inf", "infinity", "nan" in any case). Null,
// temporal cells (date, datetime, duration, time: a count without its unit is no number) and every
// other kind give none.
[[nodiscard]] std::optional<double> cell_to_f64(const CellValue& value);

// "{} must not be null" / "{} must be numeric" with the column name.
[[nodiscard]] Result<double, std::string> required_f64(const CellValue& value, std::string_view name);
// Absent column or null cell: none; otherwise as required_f64 with "{} must be numeric or null".
[[nodiscard]] Result<std::optional<double>, std::string> optional_f64(const Column* column, std::size_t row,
                                                                      std::string_view name);

// A text cell copied exactly; any other kind as its display text; null: "{} must not be null".
[[nodiscard]] Result<std::string, std::string> required_string(const CellValue& value, std::string_view name);
[[nodiscard]] Result<std::optional<std::string>, std::string> optional_string(const Column* column, std::size_t row,
                                                                              std::string_view name);

// ISO text, trimmed of Unicode white space, with a trailing zero UTC offset ("+00:00", "+0000",
// "+00") rewritten to "Z", read by time::from_iso.
[[nodiscard]] Result<time::ModifiedJulianDate, std::string> parse_epoch_text(std::string_view text);

// A datetime cell as UTC time since 1970 (its time zone ignored), a text cell through
// parse_epoch_text, any other kind through its display text. Null: "epoch must not be null".
[[nodiscard]] Result<time::ModifiedJulianDate, std::string> cell_to_epoch(const CellValue& value);

}  // namespace velunor::schemas::database
