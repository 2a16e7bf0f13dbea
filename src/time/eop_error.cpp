/*
 * Turns each error record into text in two ways. The append_display functions write the sentence a
 * Python user reads, and the debug_fields functions hand the record's members to a DebugStruct in
 * declaration order. Display functions append to the caller's string without clearing it, so text
 * already in it stays in front. Two helpers hold the wording that several records share, and the
 * data_file_unavailable factories build the one record that needs a path and a system message
 * converted first.
 */
#include "time/eop_error.hpp"

#include "core/debug_text.hpp"
#include "core/float_text.hpp"

namespace velunor::eop {
namespace {

// "<what> data cannot support <mjd>. MJD must be between <first> and <last>."
void append_out_of_bounds(std::string& out, std::string_view what, double mjd, std::int64_t first_mjd,
                          std::int64_t last_mjd) {
    // The opening words match those of the finals and leap-second range messages, so stale data
    // reads the same whichever table ran out.
    out += "Stale or limited ";
    out += what;
    out += " data cannot support ";
    // The date may carry a fraction of a day and goes through the float formatter; the bounds are
    // whole days and print as plain integers.
    core::append_float_display(out, mjd);
    out += ". MJD must be between " + std::to_string(first_mjd) + " and " + std::to_string(last_mjd) + ".";
}

// "Unable to parse <what> <name> <value> in line <line>"
void append_unparsed_field(std::string& out, std::string_view what, const std::string& name, const std::string& value,
                           const std::string& line) {
    // The value is pasted as it stood in the data, without quotes, so an empty one shows only as
    // two spaces in a row. With what "finals int", name "day" and value "x7" the text starts
    // "Unable to parse finals int day x7 in line".
    out += "Unable to parse ";
    out += what;
    out += " " + name + " " + value + " in line " + line;
}

// Gives the debug output a DebugVerbatim instead of the string_view used for text members, so a
// time system is not handled as quoted text.
core::DebugVerbatim verbatim_name(time::TimeSystem system) { return core::debug_verbatim(time::name(system)); }

}  // namespace

// Only the text of the system error is kept; its number and category are dropped. The call below
// picks the string overload because message() returns a std::string.
EopError EopError::data_file_unavailable(std::string_view filename, const std::filesystem::path& path,
                                         std::error_code os_error) {
    return data_file_unavailable(filename, path, os_error.message());
}

// Fills the record by position, so the order filename, path, message must match the struct. The
// damaged flag is not given and stays false, which selects the "is not available" wording; a
// caller reporting refused content has to set the flag on the record itself.
EopError EopError::data_file_unavailable(std::string_view filename, const std::filesystem::path& path,
                                         std::string message) {
    return DataFileUnavailable{std::string(filename), path.string(), std::move(message)};
}

// ---- display texts ---------------------------------------------------------------------------

void FinalsIndexOutOfBounds::append_display(std::string& out) const {
    // Whole days read their own row; a fraction of a day interpolates over the rows a day before
    // and two days after it, so it needs a day of data beyond either end.
    out += "Stale or limited finals data";
    // A table of unknown origin leaves the name out, and the sentence still reads on without it.
    if (!file_name.empty()) out += " in " + file_name;
    out += " cannot support ";
    core::append_float_display(out, mjd);
    // Rows 60000 to 60010 give "between 60001 and 60009, or exactly 60000 or 60010": 60008.5 needs
    // rows 60007 to 60010, while the two end days read their own row. A span of 2 is the smallest
    // for which first + 1 does not pass last - 1.
    if (last_mjd - first_mjd >= 2) {
        out += ". MJD must be between " + std::to_string(first_mjd + 1) + " and " + std::to_string(last_mjd - 1) +
               ", or exactly " + std::to_string(first_mjd) + " or " + std::to_string(last_mjd) + ".";
    } else {
        // With one or two rows no fraction can be interpolated. Rows 60000 and 60001 would turn
        // the range above into "between 60001 and 60000", so whole days alone are offered.
        out += ". MJD must be a whole day from " + std::to_string(first_mjd) + " to " + std::to_string(last_mjd) + ".";
    }
}
void FinalsLineContainsMJDFloat::append_display(std::string& out) const {
    out += "Finals line " + line + " contains an unsupported fractional MJD value";
}
void UnableToParseFinalsFloat::append_display(std::string& out) const {
    append_unparsed_field(out, "finals float", float_name, float_value, line);
}
void UnableToParseFinalsInt::append_display(std::string& out) const {
    append_unparsed_field(out, "finals int", int_name, int_value, line);
}
void UnableToParseLeapSecondFloat::append_display(std::string& out) const {
    append_unparsed_field(out, "leap second float", float_name, float_value, line);
}
void LeapSecondsEntryNotFound::append_display(std::string& out) const {
    out += "Stale or limited leap seconds data cannot support ";
    // Both values are doubles here, unlike the integer bounds of the other range errors;
    // std::to_string would print them with six fixed decimals.
    core::append_float_display(out, utc_mjd);
    out += ". Minimum MJD is ";
    core::append_float_display(out, min_mjd);
    out += ".";
}
// With no members to show, this record has a fixed text and no debug_fields.
void LeapSecondsNotLoaded::append_display(std::string& out) const { out += "Leap seconds data not loaded"; }
void DataFileUnavailable::append_display(std::string& out) const {
    // The two cases need different remedies: a damaged file has to be replaced or fetched with
    // force_update=True, a missing one only loaded. The return keeps the second sentence from
    // being appended to the first.
    if (damaged) {
        out += "Data file " + filename + " at " + path + " is damaged: " + message +
               ". Replace it, or download it again with velunor.data.load_data_files(force_update=True).";
        return;
    }
    out += "Data file " + filename + " is not available at " + path + ": " + message +
           ". Run velunor.data.load_data_files() first or configure VELUNOR_ASSET_DIRECTORY/VELUNOR_DATA_DIR.";
}
void SpaceWeatherIndexOutOfBounds::append_display(std::string& out) const {
    // Inside the span a lookup fails only in a gap of the rows (the monthly predictions at the end
    // of the Celestrak file are a month apart): the span is no bound the date breaks.
    if (mjd >= static_cast<double>(first_mjd) && mjd <= static_cast<double>(last_mjd)) {
        // With rows from 60000 to 60100, a failed lookup at 60050.25 lands here, since quoting the
        // range would tell the user that the date is fine. Both end days count as inside.
        out += "Space weather data has no row near ";
        core::append_float_display(out, mjd);
        out += ": it falls in a gap of the rows, which run from MJD " + std::to_string(first_mjd) + " to " +
               std::to_string(last_mjd) + " but not close enough around this date to serve it.";
        return;
    }
    // Reached for a date before the first or after the last row, and for NaN, which fails both
    // comparisons above.
    append_out_of_bounds(out, "space weather", mjd, first_mjd, last_mjd);
}
void UnableToParseSpaceWeatherLine::append_display(std::string& out) const {
    out += "Unable to parse space weather CSV line " + line;
}
void UnableToParseSpaceWeatherRow::append_display(std::string& out) const {
    out += "Unable to parse " + path + " line " + std::to_string(line_number) + ": " + line;
}
void UnableToParseSpaceWeatherDate::append_display(std::string& out) const {
    out += "Unable to parse space weather date " + date + " in line " + line;
}
void UnableToParseSpaceWeatherFloat::append_display(std::string& out) const {
    append_unparsed_field(out, "space weather float", float_name, float_value, line);
}
void UnsupportedTimeSystemConversion::append_display(std::string& out) const {
    out += "Unsupported time system conversion from ";
    out += time::name(from);
    out += " to ";
    out += time::name(to);
}
void InvalidISOFormat::append_display(std::string& out) const {
    out += "Invalid ISO 8601 format: " + input;
    // An input of "2024-13-01" with the reason "month 13 is outside 1 to 12" ends in that reason
    // in brackets; without a reason no empty brackets appear.
    if (!reason.empty()) out += " (" + reason + ")";
}

// ---- debug fields ----------------------------------------------------------------------------

void FinalsIndexOutOfBounds::debug_fields(core::DebugStruct& fields) const {
    // The file name is listed even when empty, unlike in the display text, so the debug form has
    // the same four fields for every record of this kind.
    fields.field("mjd", mjd)
        .field("first_mjd", first_mjd)
        .field("last_mjd", last_mjd)
        .field("file_name", std::string_view(file_name));
}
void FinalsLineContainsMJDFloat::debug_fields(core::DebugStruct& fields) const {
    fields.field("line", std::string_view(line));
}
void UnableToParseFinalsFloat::debug_fields(core::DebugStruct& fields) const {
    fields.field("float_name", std::string_view(float_name))
        .field("float_value", std::string_view(float_value))
        .field("line", std::string_view(line));
}
void UnableToParseFinalsInt::debug_fields(core::DebugStruct& fields) const {
    fields.field("int_name", std::string_view(int_name))
        .field("int_value", std::string_view(int_value))
        .field("line", std::string_view(line));
}
void UnableToParseLeapSecondFloat::debug_fields(core::DebugStruct& fields) const {
    fields.field("float_name", std::string_view(float_name))
        .field("float_value", std::string_view(float_value))
        .field("line", std::string_view(line));
}
void LeapSecondsEntryNotFound::debug_fields(core::DebugStruct& fields) const {
    fields.field("utc_mjd", utc_mjd).field("min_mjd", min_mjd);
}
void DataFileUnavailable::debug_fields(core::DebugStruct& fields) const {
    // The damaged flag is not among the fields, so two records that differ only in it pass the
    // same fields here, although operator== tells them apart.
    fields.field("filename", std::string_view(filename))
        .field("path", std::string_view(path))
        .field("message", std::string_view(message));
}
void SpaceWeatherIndexOutOfBounds::debug_fields(core::DebugStruct& fields) const {
    fields.field("mjd", mjd).field("first_mjd", first_mjd).field("last_mjd", last_mjd);
}
void UnableToParseSpaceWeatherLine::debug_fields(core::DebugStruct& fields) const {
    fields.field("line", std::string_view(line));
}
void UnableToParseSpaceWeatherRow::debug_fields(core::DebugStruct& fields) const {
    fields.field("path", std::string_view(path))
        .field("line_number", line_number)
        .field("line", std::string_view(line));
}
void UnableToParseSpaceWeatherDate::debug_fields(core::DebugStruct& fields) const {
    fields.field("date", std::string_view(date)).field("line", std::string_view(line));
}
void UnableToParseSpaceWeatherFloat::debug_fields(core::DebugStruct& fields) const {
    fields.field("float_name", std::string_view(float_name))
        .field("float_value", std::string_view(float_value))
        .field("line", std::string_view(line));
}
void UnsupportedTimeSystemConversion::debug_fields(core::DebugStruct& fields) const {
    fields.field("from", verbatim_name(from)).field("to", verbatim_name(to));
}
void InvalidISOFormat::debug_fields(core::DebugStruct& fields) const {
    fields.field("input", std::string_view(input));
    // An empty reason is left out altogether, so this record shows either one field or two.
    if (!reason.empty()) fields.field("reason", std::string_view(reason));
}

}  // namespace velunor::eop
