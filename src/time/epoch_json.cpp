/*
 * Writes epochs as JSON and reads them back, either straight from a JsonReader or from content
 * that was buffered earlier. Both readers gather the three values in a Parts, note which fields
 * were present, and build the epoch through from_parts only once all are there. Field positions
 * tie everything together: the same index picks a name, a seen flag and an element of the array
 * form. Errors travel back as results, and the first one ends the read.
 */
#include "time/epoch_json.hpp"

#include <array>
#include <cstdint>

namespace velunor::time {
namespace {

using core::JsonResult;

constexpr std::string_view kStructName = "struct RawModifiedJulianDate";
constexpr std::string_view kArrayExpectation = "struct RawModifiedJulianDate with 3 elements";
constexpr std::string_view kSystemExpectation = "enum TimeSystem";
// The member names in field order, as the record's field list gives them.
constexpr std::array<std::string_view, 3> kFieldNames = [] {
    // The array has room for exactly three names. A fourth field in the record would index past
    // its end during constant evaluation and stop the build; a missing one would leave an empty
    // name for the assertion below to catch.
    std::array<std::string_view, 3> names{};
    std::size_t i = 0;
    core::for_each_field<ModifiedJulianDate>([&](const auto& each) { names[i++] = each.name; });
    return names;
}();
static_assert(kFieldNames[0] == "days" && kFieldNames[1] == "nanoseconds" && kFieldNames[2] == "time_system",
              "the reader's field indices follow the record's field order");
// The order matters as well as the spelling: read_buffered_epoch uses a position in this list as
// an index into kAllTimeSystems, so "UT1" at 3 must match kAllTimeSystems[3].
constexpr std::array<std::string_view, 6> kSystemNames = {"UTC", "TAI", "TT", "UT1", "TDB", "GPS"};
// Compares the first and last entries only; the four between them have to be kept in step by hand.
static_assert(name(kAllTimeSystems[0]) == kSystemNames[0] && name(kAllTimeSystems[5]) == kSystemNames[5],
              "a time system's variant index is its position in the name list");

// Unscoped so that a value can index seen and kFieldNames directly.
enum Field : std::size_t { kDays = 0, kNanoseconds = 1, kTimeSystem = 2 };

// The three values as read, before normalisation.
struct Parts {
    // Presence needs its own flags because 0 and UTC, the initial values below, are also valid
    // input.
    std::array<bool, 3> seen{};
    std::int64_t days = 0;
    std::int64_t nanoseconds = 0;
    TimeSystem system = TimeSystem::UTC;

    // Reports the lowest missing index: if only nanoseconds was seen the answer is kDays, although
    // the time system is missing too.
    [[nodiscard]] std::optional<Field> first_missing() const {
        for (std::size_t i = 0; i < seen.size(); ++i) {
            if (!seen[i]) return static_cast<Field>(i);
        }
        return std::nullopt;
    }
    // A document never yields a non-canonical epoch.
    [[nodiscard]] ModifiedJulianDate epoch() const { return ModifiedJulianDate::from_parts(days, nanoseconds, system); }
};

JsonResult<TimeSystem> read_time_system(core::JsonReader& reader) {
    auto kind = reader.peek_value();
    if (!kind) return Err(std::move(kind).error());
    if (*kind == core::JsonValueKind::String) {
        auto text = reader.read_string();
        if (!text) return Err(std::move(text).error());
        if (const auto system = time_system_from_name(*text)) return *system;
        // The error carries the list of accepted names, so the message can show what would have
        // been valid.
        return Err(reader.unknown_variant(*text, kSystemNames));
    }
    if (*kind != core::JsonValueKind::Object) return Err(reader.invalid_type(kSystemExpectation));
    // The externally tagged form of a unit variant: {"UTC":null}.
    if (auto entered = reader.enter_object(kSystemExpectation); !entered) return Err(std::move(entered).error());
    auto key = reader.next_key();
    if (!key) return Err(std::move(key).error());
    // An empty object names no system and is reported with length 0.
    if (!*key) return Err(reader.invalid_length(0, "a map with a single key naming the time system"));
    const auto system = time_system_from_name(**key);
    if (!system) return Err(reader.unknown_variant(**key, kSystemNames));
    // The tag may carry nothing but null, so {"UTC":1} fails here.
    if (auto unit = reader.read_null(); !unit) return Err(std::move(unit).error());
    // Asking for another key confirms that the object ends. {"UTC":null,"TAI":null} yields a
    // second key and is refused with length 2.
    auto end = reader.next_key();
    if (!end) return Err(std::move(end).error());
    if (*end) return Err(reader.invalid_length(2, "a map with a single key naming the time system"));
    return *system;
}

core::JsonStatus read_field(core::JsonReader& reader, Field field, Parts& parts) {
    if (field == kTimeSystem) {
        auto system = read_time_system(reader);
        if (!system) return Err(std::move(system).error());
        parts.system = *system;
    } else {
        // Any signed 64-bit integer is taken. Nanoseconds get no range check here because
        // from_parts brings the pair into canonical form.
        auto value = reader.read_i64();
        if (!value) return Err(std::move(value).error());
        (field == kDays ? parts.days : parts.nanoseconds) = *value;
    }
    // Set only after the value was read and stored, so a failed read does not count as present.
    parts.seen[field] = true;
    return Unit{};
}

}  // namespace

// {"days":...,"nanoseconds":...,"time_system":"UTC"}, from the record's field list.
void append_epoch_json(std::string& out, const ModifiedJulianDate& epoch) { core::append_json_value(out, epoch); }

std::string epoch_to_json(const ModifiedJulianDate& epoch) {
    std::string out;
    append_epoch_json(out, epoch);
    return out;
}

void write_json_optional_epoch_field(core::JsonCompound& c, std::string_view key,
                                     const std::optional<ModifiedJulianDate>& epoch) {
    // Passing append_epoch_json as the writer gives an optional epoch the same form as a plain
    // one.
    core::write_json_optional_field(c, key, epoch, append_epoch_json);
}

JsonResult<ModifiedJulianDate> read_json_epoch(core::JsonReader& reader) {
    auto kind = reader.peek_value();
    if (!kind) return Err(std::move(kind).error());
    Parts parts;
    if (*kind == core::JsonValueKind::Array) {
        if (auto entered = reader.enter_array(kStructName); !entered) return Err(std::move(entered).error());
        // In the array form the position decides the field, as in [60000,0,"UTC"].
        for (std::size_t index = 0; index < 3; ++index) {
            auto more = reader.next_element();
            if (!more) return Err(std::move(more).error());
            // The index equals the number of elements already read, so [60000,0] is reported with
            // length 2.
            if (!*more) return Err(reader.invalid_length(index, kArrayExpectation));
            if (auto read = read_field(reader, static_cast<Field>(index), parts); !read) return Err(std::move(read).error());
        }
        if (auto end = reader.end_array(); !end) return Err(std::move(end).error());
        // No check for missing fields is needed, since each of the three passes has set its flag.
        return parts.epoch();
    }
    if (*kind != core::JsonValueKind::Object) return Err(reader.invalid_type(kStructName));
    // The callback stores by field index, not by order of arrival.
    auto members = core::read_object_fields(reader, kStructName, kFieldNames, parts.seen, [&](std::size_t index) {
        return read_field(reader, static_cast<Field>(index), parts);
    });
    if (!members) return Err(std::move(members).error());
    if (const auto missing = parts.first_missing()) return Err(reader.missing_field(kFieldNames[*missing]));
    return parts.epoch();
}

JsonResult<ModifiedJulianDate> read_buffered_epoch(const core::JsonContent& content) {
    Parts parts;
    // Unlike read_field, the callback only stores values; the seen flags are handed to
    // read_content_record, and first_missing reads them afterwards.
    auto read = core::read_content_record(
        content, kStructName, kArrayExpectation, kFieldNames, parts.seen,
        [&](std::size_t index, const core::JsonContent& value) -> core::JsonStatus {
            if (index == kTimeSystem) {
                auto system = core::content_variant(value, kSystemExpectation, kSystemNames);
                if (!system) return Err(std::move(system).error());
                // The variant comes back as a position in kSystemNames, so "TT" gives 2 and
                // selects kAllTimeSystems[2].
                parts.system = kAllTimeSystems[*system];
                return Unit{};
            }
            auto number = core::content_i64(value);
            if (!number) return Err(std::move(number).error());
            (index == kDays ? parts.days : parts.nanoseconds) = *number;
            return Unit{};
        });
    if (!read) return Err(std::move(read).error());
    if (const auto missing = parts.first_missing()) return Err(core::content_missing_field(kFieldNames[*missing]));
    return parts.epoch();
}

JsonResult<ModifiedJulianDate> epoch_from_json_text(std::string_view text) {
    return core::read_json_document(text, [](core::JsonReader& reader) { return read_json_epoch(reader); });
}

}  // namespace velunor::time
