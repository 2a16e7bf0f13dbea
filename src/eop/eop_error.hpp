// EopError: every failure of the Earth-orientation, leap-second and space-weather tables and of the
// epoch conversions that lean on them. Its display text is the message Python users see.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <utility>
#include <variant>

#include "core/debug_text.hpp"
#include "time/time_system.hpp"

namespace velunor::eop {

// A day outside the finals table. The day asked for may be fractional, while the bounds are whole
// days. The finals reader in eop_tables.cpp also receives this record from a table builder when a
// row breaks the day sequence; there `mjd` is the row's day and `last_mjd` the day before it in
// the file.
struct FinalsIndexOutOfBounds {
    double mjd = 0.0;
    std::int64_t first_mjd = 0;
    std::int64_t last_mjd = 0;
    // Every record needs an equality operator, because comparing two EopError values compares
    // their variants, and that requires one for each alternative. Doubles compare by value, so a
    // record holding NaN is not equal to its own copy.
    bool operator==(const FinalsIndexOutOfBounds&) const = default;
};
// Keeps the whole line, since the message quotes it.
struct FinalsLineContainsMJDFloat {
    std::string line;
    bool operator==(const FinalsLineContainsMJDFloat&) const = default;
};
// Carries the column's name, the text that did not parse and the full line, so the message can be
// built without going back to the file.
struct UnableToParseFinalsFloat {
    std::string float_name;
    std::string float_value;
    std::string line;
    bool operator==(const UnableToParseFinalsFloat&) const = default;
};
struct UnableToParseFinalsInt {
    std::string int_name;
    std::string int_value;
    std::string line;
    bool operator==(const UnableToParseFinalsInt&) const = default;
};
// Same shape as the finals float record but a separate type, because the type held decides both
// the kind and the wording.
struct UnableToParseLeapSecondFloat {
    std::string float_name;
    std::string float_value;
    std::string line;
    bool operator==(const UnableToParseLeapSecondFloat&) const = default;
};
// A UTC day with no leap-second entry; `min_mjd` is the earliest day the message offers instead.
struct LeapSecondsEntryNotFound {
    double utc_mjd = 0.0;
    double min_mjd = 0.0;
    bool operator==(const LeapSecondsEntryNotFound&) const = default;
};
// Has no fields, so two of these always compare equal.
struct LeapSecondsNotLoaded {
    bool operator==(const LeapSecondsNotLoaded&) const = default;
};
// The path is stored as a string and the cause as ready-made text. Content errors found while
// reading a table, such as a broken day sequence, use this record too, with "line N: " at the
// start of the message.
struct DataFileUnavailable {
    std::string filename;
    std::string path;
    std::string message;
    bool operator==(const DataFileUnavailable&) const = default;
};
// The bounds are whole days, printed in the message as the range that can be asked for.
struct SpaceWeatherIndexOutOfBounds {
    double mjd = 0.0;
    std::int64_t first_mjd = 0;
    std::int64_t last_mjd = 0;
    bool operator==(const SpaceWeatherIndexOutOfBounds&) const = default;
};
struct UnableToParseSpaceWeatherLine {
    std::string line;
    bool operator==(const UnableToParseSpaceWeatherLine&) const = default;
};
// The variant of the line error for callers that know the file and the position in it.
struct UnableToParseSpaceWeatherRow {
    std::string path;
    std::size_t line_number = 0;
    std::string line;
    bool operator==(const UnableToParseSpaceWeatherRow&) const = default;
};
struct UnableToParseSpaceWeatherDate {
    std::string date;
    std::string line;
    bool operator==(const UnableToParseSpaceWeatherDate&) const = default;
};
struct UnableToParseSpaceWeatherFloat {
    std::string float_name;
    std::string float_value;
    std::string line;
    bool operator==(const UnableToParseSpaceWeatherFloat&) const = default;
};
// The direction matters: `from` is the system converted out of and `to` the one asked for, and
// swapping them makes an unequal error.
struct UnsupportedTimeSystemConversion {
    time::TimeSystem from = time::TimeSystem::UTC;
    time::TimeSystem to = time::TimeSystem::UTC;
    bool operator==(const UnsupportedTimeSystemConversion&) const = default;
};
struct InvalidISOFormat {
    std::string input;
    bool operator==(const InvalidISOFormat&) const = default;
};

// Variant codes follow the declaration order; never reorder.
enum class EopErrorKind : std::uint8_t {
    // The codes run from 0 to 14 and double as the index of the same-named type in
    // EopError::Variant and as the slot in the name table of eop_error.cpp. A new failure
    // therefore goes at the end of all three.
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

// A closed set of failures held by value in one variant. The kind is not stored separately but
// read from the variant's index, so the two cannot disagree as long as the enum and the variant
// list the same names in the same order.
class EopError {
public:
    using Variant = std::variant<FinalsIndexOutOfBounds, FinalsLineContainsMJDFloat, UnableToParseFinalsFloat,
                                 UnableToParseFinalsInt, UnableToParseLeapSecondFloat, LeapSecondsEntryNotFound,
                                 LeapSecondsNotLoaded, DataFileUnavailable, SpaceWeatherIndexOutOfBounds,
                                 UnableToParseSpaceWeatherLine, UnableToParseSpaceWeatherRow,
                                 UnableToParseSpaceWeatherDate, UnableToParseSpaceWeatherFloat,
                                 UnsupportedTimeSystemConversion, InvalidISOFormat>;

    // Implicit from any variant record, so `return Err{EopError{LeapSecondsNotLoaded{}}}` and
    // `Err{EopError(InvalidISOFormat{text})}` read naturally.
    template <class V, std::enable_if_t<std::is_constructible_v<Variant, V&&> &&
                                            !std::is_same_v<std::remove_cvref_t<V>, EopError>,
                                        int> = 0>
    EopError(V&& variant) : value_(std::forward<V>(variant)) {}

    // DataFileUnavailable from a file name, its path and the operating-system error.
    [[nodiscard]] static EopError data_file_unavailable(std::string_view filename, const std::filesystem::path& path,
                                                        std::error_code os_error);
    // For causes that have no system error code; the text is used as given.
    [[nodiscard]] static EopError data_file_unavailable(std::string_view filename, const std::filesystem::path& path,
                                                        std::string message);

    // A plain cast of the index: an error holding LeapSecondsNotLoaded has index 6, which is
    // EopErrorKind::LeapSecondsNotLoaded.
    [[nodiscard]] EopErrorKind kind() const noexcept { return static_cast<EopErrorKind>(value_.index()); }
    [[nodiscard]] const Variant& value() const noexcept { return value_; }
    template <class V>
    [[nodiscard]] const V* get_if() const noexcept {
        // Null when another record is held. Otherwise the pointer leads into this error and is
        // good only while the error lives and is not assigned to.
        return std::get_if<V>(&value_);
    }

    // The display text (the message Python users see).
    void fmt_display(std::string& out) const;
    [[nodiscard]] std::string display() const;
    // Callable only on an expiring error, as in `std::move(error).to_message()`; the text is the
    // same as display().
    [[nodiscard]] std::string to_message() && { return display(); }
    // "VariantName { field: value, ... }" with floats always fractional and texts quoted.
    void fmt_debug(std::string& out, const core::DebugOptions& options) const;
    [[nodiscard]] std::string debug() const;

    // Equal means the same kind of record with equal fields; two kinds with identical field values
    // still differ.
    friend bool operator==(const EopError&, const EopError&) = default;
    // The debug-text protocol of core/debug_text.hpp, so records and messages can embed the error.
    friend void write_debug_text(std::string& out, const EopError& error, const core::DebugOptions& options) {
        error.fmt_debug(out, options);
    }

private:
    Variant value_;
};

// A free function, so a kind can be named without an error at hand.
[[nodiscard]] std::string_view variant_name(EopErrorKind kind) noexcept;

}  // namespace velunor::eop
