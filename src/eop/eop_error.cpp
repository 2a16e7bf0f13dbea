/*
 * Turns an EopError into its two texts, the display message and the debug record, and builds the
 * DataFileUnavailable error. Both texts start with std::visit on the one stored variant, which
 * picks the lambda written for the record held. Neither visitor has a catch-all, so a record added
 * to the variant does not compile until both handle it. The name table has no such guard and must
 * be extended by hand in the same order. The fmt_ functions append to the caller's string without
 * clearing it, while display() and debug() start from an empty one.
 */
#include "eop/eop_error.hpp"

#include <array>

#include "core/debug_text.hpp"
#include "core/float_text.hpp"

namespace velunor::eop {
namespace {

// Merges several lambdas into one callable by inheriting from them all. The using line brings
// their call operators into a single overload set; without it a call would be ambiguous between
// the bases.
template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
// Lets `Overloaded{...}` take its type arguments from the lambdas in the braces, whose types have
// no names to write out.
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

// Indexed by the value of EopErrorKind, so the order must match the enum: slot 7 is
// DataFileUnavailable in both. A name too many fails to compile, but one too few leaves an empty
// view in the last slot.
constexpr std::array<std::string_view, 15> kVariantNames = {
    "FinalsIndexOutOfBounds",        "FinalsLineContainsMJDFloat",    "UnableToParseFinalsFloat",
    "UnableToParseFinalsInt",        "UnableToParseLeapSecondFloat",  "LeapSecondsEntryNotFound",
    "LeapSecondsNotLoaded",          "DataFileUnavailable",           "SpaceWeatherIndexOutOfBounds",
    "UnableToParseSpaceWeatherLine", "UnableToParseSpaceWeatherRow",  "UnableToParseSpaceWeatherDate",
    "UnableToParseSpaceWeatherFloat", "UnsupportedTimeSystemConversion", "InvalidISOFormat",
};

}  // namespace

// The index is not checked, so `kind` must be one of the declared enumerators, 0 to 14. The view
// points at a string literal and stays valid for the whole process.
std::string_view variant_name(EopErrorKind kind) noexcept { return kVariantNames[static_cast<std::size_t>(kind)]; }

// Only the text of the system error is kept, not its code, so a caller cannot later tell causes
// apart by number.
EopError EopError::data_file_unavailable(std::string_view filename, const std::filesystem::path& path,
                                         std::error_code os_error) {
    return data_file_unavailable(filename, path, os_error.message());
}

// The name and path are copied into the record, so the error may outlive the arguments. The
// message is moved in.
EopError EopError::data_file_unavailable(std::string_view filename, const std::filesystem::path& path,
                                         std::string message) {
    return EopError(DataFileUnavailable{std::string(filename), path.string(), std::move(message)});
}

// Text fields are inserted raw, without quotes or escapes, so a quoted file line appears exactly
// as it was stored.
void EopError::fmt_display(std::string& out) const {
    // The double-valued days go through the core float formatter, while the integer bounds below
    // use std::to_string and print without a fraction.
    const auto append_display_f64 = [](std::string& text, double value) { core::append_float_display(text, value); };
    std::visit(
        Overloaded{
            [&](const FinalsIndexOutOfBounds& e) {
                // With mjd 70000.5 and bounds 41684 and 60000 this reads "... cannot support
                // 70000.5. MJD must be between 41684 and 60000."
                out += "Stale or limited finals data cannot support ";
                append_display_f64(out, e.mjd);
                out += ". MJD must be between " + std::to_string(e.first_mjd) + " and " +
                       std::to_string(e.last_mjd) + ".";
            },
            [&](const FinalsLineContainsMJDFloat& e) {
                out += "Finals line " + e.line + " contains an unsupported fractional MJD value";
            },
            [&](const UnableToParseFinalsFloat& e) {
                out += "Unable to parse finals float " + e.float_name + " " + e.float_value + " in line " + e.line;
            },
            [&](const UnableToParseFinalsInt& e) {
                out += "Unable to parse finals int " + e.int_name + " " + e.int_value + " in line " + e.line;
            },
            [&](const UnableToParseLeapSecondFloat& e) {
                out += "Unable to parse leap second float " + e.float_name + " " + e.float_value + " in line " +
                       e.line;
            },
            [&](const LeapSecondsEntryNotFound& e) {
                // Only a minimum is printed because the record carries no upper bound.
                out += "Stale or limited leap seconds data cannot support ";
                append_display_f64(out, e.utc_mjd);
                out += ". Minimum MJD is ";
                append_display_f64(out, e.min_mjd);
                out += ".";
            },
            [&](const LeapSecondsNotLoaded&) { out += "Leap seconds data not loaded"; },
            [&](const DataFileUnavailable& e) {
                out += "Data file " + e.filename + " is not available at " + e.path + ": " + e.message +
                       ". Run velunor.data.load_data_files() first or configure "
                       "VELUNOR_ASSET_DIRECTORY/VELUNOR_DATA_DIR.";
            },
            [&](const SpaceWeatherIndexOutOfBounds& e) {
                out += "Stale or limited space weather data cannot support ";
                append_display_f64(out, e.mjd);
                out += ". MJD must be between " + std::to_string(e.first_mjd) + " and " +
                       std::to_string(e.last_mjd) + ".";
            },
            [&](const UnableToParseSpaceWeatherLine& e) { out += "Unable to parse space weather CSV line " + e.line; },
            [&](const UnableToParseSpaceWeatherRow& e) {
                // Unlike the other space weather parse errors, this one names the file and the
                // line number as well as the line's text.
                out += "Unable to parse " + e.path + " line " + std::to_string(e.line_number) + ": " + e.line;
            },
            [&](const UnableToParseSpaceWeatherDate& e) {
                out += "Unable to parse space weather date " + e.date + " in line " + e.line;
            },
            [&](const UnableToParseSpaceWeatherFloat& e) {
                out += "Unable to parse space weather float " + e.float_name + " " + e.float_value + " in line " +
                       e.line;
            },
            [&](const UnsupportedTimeSystemConversion& e) {
                out += "Unsupported time system conversion from ";
                out += time::name(e.from);
                out += " to ";
                out += time::name(e.to);
            },
            [&](const InvalidISOFormat& e) { out += "Invalid ISO 8601 format: " + e.input; },
        },
        value_);
}

std::string EopError::display() const {
    std::string out;
    fmt_display(out);
    return out;
}

// Writes the variant's name first and then the fields of the record held, in their declaration
// order. LeapSecondsNotLoaded has no fields, so its lambda is empty but must still exist for the
// visit to compile.
void EopError::fmt_debug(std::string& out, const core::DebugOptions& options) const {
    core::DebugStruct fields(out, variant_name(kind()), options);
    // Marks a time system's name as verbatim text, which keeps it apart from the string fields
    // passed as std::string_view.
    const auto name = [](time::TimeSystem system) { return core::debug_verbatim(time::name(system)); };
    std::visit(Overloaded{
                   [&](const FinalsIndexOutOfBounds& e) {
                       fields.field("mjd", e.mjd).field("first_mjd", e.first_mjd).field("last_mjd", e.last_mjd);
                   },
                   [&](const FinalsLineContainsMJDFloat& e) { fields.field("line", std::string_view(e.line)); },
                   [&](const UnableToParseFinalsFloat& e) {
                       fields.field("float_name", std::string_view(e.float_name))
                           .field("float_value", std::string_view(e.float_value))
                           .field("line", std::string_view(e.line));
                   },
                   [&](const UnableToParseFinalsInt& e) {
                       fields.field("int_name", std::string_view(e.int_name))
                           .field("int_value", std::string_view(e.int_value))
                           .field("line", std::string_view(e.line));
                   },
                   [&](const UnableToParseLeapSecondFloat& e) {
                       fields.field("float_name", std::string_view(e.float_name))
                           .field("float_value", std::string_view(e.float_value))
                           .field("line", std::string_view(e.line));
                   },
                   [&](const LeapSecondsEntryNotFound& e) {
                       fields.field("utc_mjd", e.utc_mjd).field("min_mjd", e.min_mjd);
                   },
                   [&](const LeapSecondsNotLoaded&) {},
                   [&](const DataFileUnavailable& e) {
                       fields.field("filename", std::string_view(e.filename))
                           .field("path", std::string_view(e.path))
                           .field("message", std::string_view(e.message));
                   },
                   [&](const SpaceWeatherIndexOutOfBounds& e) {
                       fields.field("mjd", e.mjd).field("first_mjd", e.first_mjd).field("last_mjd", e.last_mjd);
                   },
                   [&](const UnableToParseSpaceWeatherLine& e) { fields.field("line", std::string_view(e.line)); },
                   [&](const UnableToParseSpaceWeatherRow& e) {
                       fields.field("path", std::string_view(e.path))
                           .field("line_number", e.line_number)
                           .field("line", std::string_view(e.line));
                   },
                   [&](const UnableToParseSpaceWeatherDate& e) {
                       fields.field("date", std::string_view(e.date)).field("line", std::string_view(e.line));
                   },
                   [&](const UnableToParseSpaceWeatherFloat& e) {
                       fields.field("float_name", std::string_view(e.float_name))
                           .field("float_value", std::string_view(e.float_value))
                           .field("line", std::string_view(e.line));
                   },
                   [&](const UnsupportedTimeSystemConversion& e) {
                       fields.field("from", name(e.from)).field("to", name(e.to));
                   },
                   [&](const InvalidISOFormat& e) { fields.field("input", std::string_view(e.input)); },
               },
               value_);
    // Must come after the visit, since the visitor is what adds the fields to the record being
    // closed here.
    fields.finish();
}

// Uses default-constructed options; code that embeds the error in a larger record passes its own
// through write_debug_text.
std::string EopError::debug() const {
    std::string out;
    fmt_debug(out, core::DebugOptions{});
    return out;
}

}  // namespace velunor::eop
