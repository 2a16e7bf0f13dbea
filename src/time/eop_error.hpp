// EopError: every failure of the Earth-orientation, leap-second and space-weather tables and of the
// epoch conversions that lean on them. Its display text is the message Python users see.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "core/debug_text.hpp"
#include "core/error_family.hpp"
#include "time/time_system.hpp"

namespace velunor::eop {

// A date that the finals table cannot serve. The bounds are the first and last rows of the table,
// not the dates that can be looked up; append_display works out the narrower range for fractional
// days from them.
struct FinalsIndexOutOfBounds {
    // Spelled exactly like the struct and its enumerator in EopErrorKind. Each record repeats this
    // pattern, so a rename has to touch all three places.
    static constexpr std::string_view kind_name = "FinalsIndexOutOfBounds";
    double mjd = 0.0;
    std::int64_t first_mjd = 0;
    std::int64_t last_mjd = 0;
    // The name of the file the table was read from ("finals.1980", "finals.2000"); empty when unknown.
    std::string file_name;
    void append_display(std::string& out) const;
    void debug_fields(core::DebugStruct& fields) const;
    // Compares every member, the file name included. The date is compared as a double, so a record
    // holding NaN is not equal even to its own copy.
    bool operator==(const FinalsIndexOutOfBounds&) const = default;
};
// A finals line whose date has a fraction where a whole day is required. The whole line is kept as
// text, and the offending value is not singled out.
struct FinalsLineContainsMJDFloat {
    static constexpr std::string_view kind_name = "FinalsLineContainsMJDFloat";
    std::string line;
    void append_display(std::string& out) const;
    void debug_fields(core::DebugStruct& fields) const;
    bool operator==(const FinalsLineContainsMJDFloat&) const = default;
};
// A finals column that should hold a float and does not. The value stays text because no number
// could be made of it, and the line is kept beside it so the user can find the spot.
struct UnableToParseFinalsFloat {
    static constexpr std::string_view kind_name = "UnableToParseFinalsFloat";
    std::string float_name;
    std::string float_value;
    std::string line;
    void append_display(std::string& out) const;
    void debug_fields(core::DebugStruct& fields) const;
    bool operator==(const UnableToParseFinalsFloat&) const = default;
};
// The integer counterpart of UnableToParseFinalsFloat. Its member names differ, and so do the
// field names in the debug text.
struct UnableToParseFinalsInt {
    static constexpr std::string_view kind_name = "UnableToParseFinalsInt";
    std::string int_name;
    std::string int_value;
    std::string line;
    void append_display(std::string& out) const;
    void debug_fields(core::DebugStruct& fields) const;
    bool operator==(const UnableToParseFinalsInt&) const = default;
};
// The same three texts for a leap-second table; the display wording is what tells it from a finals
// failure.
struct UnableToParseLeapSecondFloat {
    static constexpr std::string_view kind_name = "UnableToParseLeapSecondFloat";
    std::string float_name;
    std::string float_value;
    std::string line;
    void append_display(std::string& out) const;
    void debug_fields(core::DebugStruct& fields) const;
    bool operator==(const UnableToParseLeapSecondFloat&) const = default;
};
// A UTC date for which the leap-second table has no entry. There is a lower bound only, and the
// message names no latest date.
struct LeapSecondsEntryNotFound {
    static constexpr std::string_view kind_name = "LeapSecondsEntryNotFound";
    double utc_mjd = 0.0;
    double min_mjd = 0.0;
    void append_display(std::string& out) const;
    void debug_fields(core::DebugStruct& fields) const;
    bool operator==(const LeapSecondsEntryNotFound&) const = default;
};
// Carries no data, so two of these compare equal and the kind itself is the whole message.
struct LeapSecondsNotLoaded {
    static constexpr std::string_view kind_name = "LeapSecondsNotLoaded";
    void append_display(std::string& out) const;
    bool operator==(const LeapSecondsNotLoaded&) const = default;
};
// A data file that could not be used, either because it could not be obtained or because its
// content was refused. EopError::data_file_unavailable fills the first three members by position,
// so a new member belongs after them, with a default.
struct DataFileUnavailable {
    static constexpr std::string_view kind_name = "DataFileUnavailable";
    std::string filename;
    std::string path;
    std::string message;
    // The file is there but its content is refused (a bad line, no rows, not UTF-8): loading the
    // data files again does not cure it, replacing the file does.
    bool damaged = false;
    void append_display(std::string& out) const;
    void debug_fields(core::DebugStruct& fields) const;
    bool operator==(const DataFileUnavailable&) const = default;
};
// A date without usable space-weather rows. It covers both a date outside first_mjd to last_mjd
// and one inside them that falls in a gap; append_display tells the two apart by comparing mjd
// with the bounds, so they must be those of the table that was searched.
struct SpaceWeatherIndexOutOfBounds {
    static constexpr std::string_view kind_name = "SpaceWeatherIndexOutOfBounds";
    double mjd = 0.0;
    std::int64_t first_mjd = 0;
    std::int64_t last_mjd = 0;
    void append_display(std::string& out) const;
    void debug_fields(core::DebugStruct& fields) const;
    bool operator==(const SpaceWeatherIndexOutOfBounds&) const = default;
};
// Holds the text of the line alone. UnableToParseSpaceWeatherRow is the variant for a reader that
// also knows the file and the position.
struct UnableToParseSpaceWeatherLine {
    static constexpr std::string_view kind_name = "UnableToParseSpaceWeatherLine";
    std::string line;
    void append_display(std::string& out) const;
    void debug_fields(core::DebugStruct& fields) const;
    bool operator==(const UnableToParseSpaceWeatherLine&) const = default;
};
struct UnableToParseSpaceWeatherRow {
    static constexpr std::string_view kind_name = "UnableToParseSpaceWeatherRow";
    std::string path;
    // Printed as given, with nothing added, so whoever fills it decides whether counting starts at
    // 0 or 1.
    std::size_t line_number = 0;
    std::string line;
    void append_display(std::string& out) const;
    void debug_fields(core::DebugStruct& fields) const;
    bool operator==(const UnableToParseSpaceWeatherRow&) const = default;
};
// The date text is held apart from the line it came from, so the message can show both.
struct UnableToParseSpaceWeatherDate {
    static constexpr std::string_view kind_name = "UnableToParseSpaceWeatherDate";
    std::string date;
    std::string line;
    void append_display(std::string& out) const;
    void debug_fields(core::DebugStruct& fields) const;
    bool operator==(const UnableToParseSpaceWeatherDate&) const = default;
};
// Has the layout of the finals and leap-second float records, which lets all of them share one
// message helper.
struct UnableToParseSpaceWeatherFloat {
    static constexpr std::string_view kind_name = "UnableToParseSpaceWeatherFloat";
    std::string float_name;
    std::string float_value;
    std::string line;
    void append_display(std::string& out) const;
    void debug_fields(core::DebugStruct& fields) const;
    bool operator==(const UnableToParseSpaceWeatherFloat&) const = default;
};
// Direction matters: from is the system the epoch was in, to the one asked for. The UTC defaults
// are only initial values, and a record left at them would report a conversion from UTC to UTC.
struct UnsupportedTimeSystemConversion {
    static constexpr std::string_view kind_name = "UnsupportedTimeSystemConversion";
    time::TimeSystem from = time::TimeSystem::UTC;
    time::TimeSystem to = time::TimeSystem::UTC;
    void append_display(std::string& out) const;
    void debug_fields(core::DebugStruct& fields) const;
    bool operator==(const UnsupportedTimeSystemConversion&) const = default;
};
// A text that could not be read as an ISO 8601 date. The input is kept whole, since the message
// repeats it.
struct InvalidISOFormat {
    static constexpr std::string_view kind_name = "InvalidISOFormat";
    std::string input;
    std::string reason;  // the field out of its range, e.g. "month 13 is outside 1 to 12"; may be empty
    void append_display(std::string& out) const;
    void debug_fields(core::DebugStruct& fields) const;
    bool operator==(const InvalidISOFormat&) const = default;
};

// Variant codes follow the declaration order; never reorder.
enum class EopErrorKind : std::uint8_t {
    // The later codes count up from this one, so InvalidISOFormat is 14. Inserting a kind in the
    // middle would shift every code after it.
    FinalsIndexOutOfBounds = 0,
    FinalsLineContainsMJDFloat,
    UnableToParseFinalsFloat,
    UnableToParseFinalsInt,
    UnableToParseLeapSecondFloat,
    LeapSecondsEntryNotFound,
    LeapSecondsNotLoaded,
    DataFileUnavailable,
    SpaceWeatherIndexOutOfBounds,
    UnableToParseSpaceWeatherLine,
    UnableToParseSpaceWeatherRow,
    UnableToParseSpaceWeatherDate,
    UnableToParseSpaceWeatherFloat,
    UnsupportedTimeSystemConversion,
    InvalidISOFormat,
};

// One error value holding any of the records above. The record types stand in the order of the
// enumerators, LeapSecondsNotLoaded being at position 6 in both, so a new kind has to enter both
// lists at the same place.
class EopError
    : public core::ErrorFamily<EopErrorKind, FinalsIndexOutOfBounds, FinalsLineContainsMJDFloat,
                               UnableToParseFinalsFloat, UnableToParseFinalsInt, UnableToParseLeapSecondFloat,
                               LeapSecondsEntryNotFound, LeapSecondsNotLoaded, DataFileUnavailable,
                               SpaceWeatherIndexOutOfBounds, UnableToParseSpaceWeatherLine,
                               UnableToParseSpaceWeatherRow, UnableToParseSpaceWeatherDate,
                               UnableToParseSpaceWeatherFloat, UnsupportedTimeSystemConversion, InvalidISOFormat> {
public:
    // Implicit from any record, so `return Err{EopError{LeapSecondsNotLoaded{}}}` and
    // `Err{EopError(InvalidISOFormat{text})}` read naturally.
    using ErrorFamily::ErrorFamily;

    // DataFileUnavailable from a file name, its path and the operating-system error.
    [[nodiscard]] static EopError data_file_unavailable(std::string_view filename, const std::filesystem::path& path,
                                                        std::error_code os_error);
    // For a failure whose description is already text. Both overloads leave damaged at false.
    [[nodiscard]] static EopError data_file_unavailable(std::string_view filename, const std::filesystem::path& path,
                                                        std::string message);

    // The display text (the message Python users see).
    void fmt_display(std::string& out) const { append_display(out); }
    // Callable only on an expiring error, such as a temporary or std::move(error); a named error
    // uses display() or fmt_display instead.
    [[nodiscard]] std::string to_message() && { return display(); }
    // "VariantName { field: value, ... }" with floats always fractional and texts quoted.
    void fmt_debug(std::string& out, const core::DebugOptions& options) const { append_debug(out, options); }
};

// Forwards to the lookup by kind that EopError provides, which is a function, unlike the kind_name
// constant inside each record. Being constexpr, it can serve in constant expressions.
[[nodiscard]] constexpr std::string_view variant_name(EopErrorKind kind) noexcept { return EopError::kind_name(kind); }

}  // namespace velunor::eop
