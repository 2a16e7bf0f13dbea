/*
 * Reads and writes a launch scenario report as JSON. There are two readers with the same rules:
 * one pulls values from the text through a JsonReader, the other takes them from an already parsed
 * JsonContent tree. Both let a shared record reader match keys or array positions to a field
 * index, switch on that index to fill one local report, and then check that the required fields
 * were seen. The name tables, the field enum and the check on burn amounts are common to both. The
 * writer emits only the object form, with keys in the order of the enum.
 */
#include "objects/launch/launch_scenario_report.hpp"

#include <array>
#include <cmath>
#include <cstddef>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "core/json_record.hpp"
#include "core/json_writer.hpp"
#include "core/value_checks.hpp"
#include "time/epoch_json.hpp"

namespace velunor::events::launch {
namespace {

using core::JsonContent;
using core::JsonReader;
using core::JsonResult;
using core::JsonStatus;
using core::JsonValueKind;
using time::ModifiedJulianDate;

constexpr core::JsonRecordNames kNames{"struct LaunchScenarioReport",
                                       "struct LaunchScenarioReport with 13 elements"};
// Each enumerator is the index of its key in kFields and, for the first 13, its position in the
// array form. Inserting one in the middle would change the meaning of existing array input, where
// position 3, counted from 0, is tail_end_epoch.
enum Field : std::size_t {
    kKind,
    kLaunchEpoch,
    kInjectionEpoch,
    kTailEndEpoch,
    kInterceptEpoch,
    kDepartureDeltaV,
    kClosingSpeed,
    kTransferBurnEpochs,
    kSettleEpoch,
    kStaged,
    kDepartureBurnDuration,
    kPropellantConsumed,
    kEndgame,
    kPlaneWedge,
    kPlaneChangeDeltaV,
};
// The array form holds the first 13; the last two are optional new-launch members of the object
// form, written only when present.
constexpr std::size_t kArrayFields = 13;
// Indexed by Field, so the order must match the enum; reading, writing and the error texts all
// take their keys from here.
constexpr std::array<std::string_view, 15> kFields = {
    "kind",
    "launch_epoch",
    "injection_epoch",
    "tail_end_epoch",
    "intercept_epoch",
    "departure_delta_v",
    "closing_speed",
    "transfer_burn_epochs",
    "settle_epoch",
    "staged",
    "departure_burn_duration",
    "propellant_consumed",
    "endgame",
    "plane_wedge",
    "plane_change_delta_v",
};
// The members that may not be left out. For the other eight, which are optionals in the report, an
// absent key is accepted just as null is. The order here decides which missing field is named
// first.
constexpr std::array<std::size_t, 7> kRequired = {
    kKind, kLaunchEpoch, kTailEndEpoch, kTransferBurnEpochs, kDepartureBurnDuration, kPropellantConsumed, kEndgame};

constexpr std::array<std::string_view, 3> kKindNames = {name(LaunchScenarioKind::CoOrbital),
                                                        name(LaunchScenarioKind::HighVelocity),
                                                        name(LaunchScenarioKind::NewLaunch)};
// Runs parallel to kKindNames: the readers find a name's index there and take the value at the
// same index here, so "HighVelocity" must be index 1 in both. The endgame tables are paired in the
// same way.
constexpr std::array<LaunchScenarioKind, 3> kKinds = {LaunchScenarioKind::CoOrbital, LaunchScenarioKind::HighVelocity,
                                                      LaunchScenarioKind::NewLaunch};
constexpr std::array<std::string_view, 2> kEndgameNames = {name(InterceptEndgame::KineticHit),
                                                           name(InterceptEndgame::Rendezvous)};
constexpr std::array<InterceptEndgame, 2> kEndgames = {InterceptEndgame::KineticHit, InterceptEndgame::Rendezvous};

// ---- text -----------------------------------------------------------------------------------------

JsonStatus read_epoch_into(JsonReader& reader, ModifiedJulianDate& out) {
    auto epoch = time::read_json_epoch(reader);
    if (!epoch) return Err(std::move(epoch).error());
    out = *epoch;
    return Unit{};
}

JsonStatus read_optional_epoch(JsonReader& reader, std::optional<ModifiedJulianDate>& out) {
    // Three outcomes: a reader error is passed on, a null empties the optional, and any other
    // value is left for the epoch reader below.
    auto null = core::take_json_null(reader);
    if (!null) return Err(std::move(null).error());
    if (*null) {
        out.reset();
        return Unit{};
    }
    ModifiedJulianDate epoch;
    if (auto read = read_epoch_into(reader, epoch); !read) return read;
    out = epoch;
    return Unit{};
}

JsonStatus read_f64_into(JsonReader& reader, double& out) {
    auto value = reader.read_f64();
    if (!value) return Err(std::move(value).error());
    out = *value;
    return Unit{};
}

// The burn's duration [s] and the propellant it used [kg] are amounts: finite and not negative. A
// report the library makes always has them so; null (which once read as NaN) or a negative amount
// is refused, naming the field.
std::optional<std::string> report_burn_amount_fault(std::size_t field, double value) {
    // The NaN test comes after this check and only replaces its text, so -5 for
    // propellant_consumed keeps the check's own message while a null gets one that says so.
    auto ok = core::check_non_negative(kFields[field], value, field == kDepartureBurnDuration ? " s" : " kg");
    if (ok) return std::nullopt;
    // JSON has no NaN: a NaN here was a null.
    if (std::isnan(value)) return std::string(kFields[field]) + " must not be null";
    return std::move(ok).error();
}

// null reads as NaN, to be refused by the caller with the field's name.
JsonStatus read_f64_or_null(JsonReader& reader, double& out) {
    // Taking null here, before read_f64 can meet it, keeps the field's name in the error: the NaN
    // marker travels on to report_burn_amount_fault, which knows the name.
    auto null = core::take_json_null(reader);
    if (!null) return Err(std::move(null).error());
    if (*null) {
        out = std::numeric_limits<double>::quiet_NaN();
        return Unit{};
    }
    return read_f64_into(reader, out);
}

JsonStatus report_burn_fault(const JsonReader& reader, std::size_t field, double value) {
    if (auto fault = report_burn_amount_fault(field, value)) return Err(reader.error(*fault));
    return Unit{};
}

JsonStatus read_optional_f64(JsonReader& reader, std::optional<double>& out) {
    auto null = core::take_json_null(reader);
    if (!null) return Err(std::move(null).error());
    if (*null) {
        out.reset();
        return Unit{};
    }
    double value = 0.0;
    if (auto read = read_f64_into(reader, value); !read) return read;
    out = value;
    return Unit{};
}

// Called back by the record reader with the index of the member it has reached. The case must
// consume that member's value completely, because the reader goes on from where it stops.
JsonStatus read_field(JsonReader& reader, std::size_t field, LaunchScenarioReport& r) {
    switch (static_cast<Field>(field)) {
        case kKind: {
            auto index = core::read_json_unit_variant(reader, kKindNames);
            if (!index) return Err(std::move(index).error());
            r.kind = kKinds[*index];
            return Unit{};
        }
        case kLaunchEpoch: return read_epoch_into(reader, r.launch_epoch);
        case kInjectionEpoch: return read_optional_epoch(reader, r.injection_epoch);
        case kTailEndEpoch: return read_epoch_into(reader, r.tail_end_epoch);
        case kInterceptEpoch: return read_optional_epoch(reader, r.intercept_epoch);
        case kDepartureDeltaV: return read_optional_f64(reader, r.departure_delta_v);
        case kClosingSpeed: return read_optional_f64(reader, r.closing_speed);
        case kTransferBurnEpochs: {
            if (auto entered = reader.enter_array("a sequence"); !entered) return entered;
            r.transfer_burn_epochs.clear();
            // Leaves only by returning: on a reader error, on a bad epoch, or when no element is
            // left. Epochs keep the order of the text and are neither sorted nor compared.
            for (;;) {
                auto more = reader.next_element();
                if (!more) return Err(std::move(more).error());
                if (!*more) return Unit{};
                ModifiedJulianDate epoch;
                if (auto read = read_epoch_into(reader, epoch); !read) return read;
                r.transfer_burn_epochs.push_back(epoch);
            }
        }
        case kSettleEpoch: return read_optional_epoch(reader, r.settle_epoch);
        case kStaged: {
            // Three states are kept apart: null empties the optional, which differs from a stated
            // false.
            auto null = core::take_json_null(reader);
            if (!null) return Err(std::move(null).error());
            if (*null) {
                r.staged.reset();
                return Unit{};
            }
            auto value = reader.read_bool();
            if (!value) return Err(std::move(value).error());
            r.staged = *value;
            return Unit{};
        }
        case kDepartureBurnDuration: {
            // The amount is stored before it is checked. A refused one stays in `r`, but
            // read_json_launch_report then returns the error and not the report.
            if (auto read = read_f64_or_null(reader, r.departure_burn_duration); !read) return read;
            return report_burn_fault(reader, field, r.departure_burn_duration);
        }
        case kPropellantConsumed: {
            if (auto read = read_f64_or_null(reader, r.propellant_consumed); !read) return read;
            return report_burn_fault(reader, field, r.propellant_consumed);
        }
        case kEndgame: {
            auto index = core::read_json_unit_variant(reader, kEndgameNames);
            if (!index) return Err(std::move(index).error());
            r.endgame = kEndgames[*index];
            return Unit{};
        }
        case kPlaneWedge: return read_optional_f64(reader, r.plane_wedge);
        case kPlaneChangeDeltaV: return read_optional_f64(reader, r.plane_change_delta_v);
    }
    return Unit{};
}

// ---- buffered content -----------------------------------------------------------------------------

JsonResult<std::optional<ModifiedJulianDate>> buffered_optional_epoch(const JsonContent& value) {
    if (value.kind == JsonValueKind::Null) return std::optional<ModifiedJulianDate>{};
    auto epoch = time::read_buffered_epoch(value);
    if (!epoch) return Err(std::move(epoch).error());
    return std::optional<ModifiedJulianDate>{*epoch};
}

JsonResult<std::optional<double>> buffered_optional_f64(const JsonContent& value) {
    if (value.kind == JsonValueKind::Null) return std::optional<double>{};
    auto number = core::content_f64(value);
    if (!number) return Err(std::move(number).error());
    return std::optional<double>{*number};
}

JsonResult<double> buffered_f64_or_null(const JsonContent& value) {
    // Same NaN marker as in read_f64_or_null, so both paths end in the same message for null.
    if (value.kind == JsonValueKind::Null) return std::numeric_limits<double>::quiet_NaN();
    return core::content_f64(value);
}

// Lets the one-line cases of read_buffered_field either store a value or pass its error on. With T
// an optional, a null arrives as a successful empty value and is stored, which is distinct from a
// failed result.
template <class T>
JsonStatus assign(JsonResult<T> value, T& out) {
    if (!value) return Err(std::move(value).error());
    out = std::move(*value);
    return Unit{};
}

// A buffered value has no reader at hand to build the error, so the shared text is wrapped in one
// without a position.
JsonStatus report_buffered_burn_fault(std::size_t field, double value) {
    if (auto fault = report_burn_amount_fault(field, value)) return Err(core::JsonError::without_position(*fault));
    return Unit{};
}

// Mirrors read_field case by case; a member or rule changed in one has to change in the other, or
// the same JSON could be accepted on one path and refused on the other.
JsonStatus read_buffered_field(std::size_t field, const JsonContent& value, LaunchScenarioReport& r) {
    switch (static_cast<Field>(field)) {
        case kKind: {
            auto index = core::content_unit_variant(value, kKindNames);
            if (!index) return Err(std::move(index).error());
            r.kind = kKinds[*index];
            return Unit{};
        }
        case kLaunchEpoch: return assign(time::read_buffered_epoch(value), r.launch_epoch);
        case kInjectionEpoch: return assign(buffered_optional_epoch(value), r.injection_epoch);
        case kTailEndEpoch: return assign(time::read_buffered_epoch(value), r.tail_end_epoch);
        case kInterceptEpoch: return assign(buffered_optional_epoch(value), r.intercept_epoch);
        case kDepartureDeltaV: return assign(buffered_optional_f64(value), r.departure_delta_v);
        case kClosingSpeed: return assign(buffered_optional_f64(value), r.closing_speed);
        case kTransferBurnEpochs: {
            // The kind is tested before `elements` is walked, so that another kind is refused and
            // not read as a list without entries.
            if (value.kind != JsonValueKind::Array) return Err(core::content_invalid_type(value, "a sequence"));
            r.transfer_burn_epochs.clear();
            for (const JsonContent& element : value.elements) {
                auto epoch = time::read_buffered_epoch(element);
                if (!epoch) return Err(std::move(epoch).error());
                r.transfer_burn_epochs.push_back(*epoch);
            }
            return Unit{};
        }
        case kSettleEpoch: return assign(buffered_optional_epoch(value), r.settle_epoch);
        case kStaged: {
            if (value.kind == JsonValueKind::Null) {
                r.staged.reset();
                return Unit{};
            }
            auto flag = core::content_bool(value);
            if (!flag) return Err(std::move(flag).error());
            r.staged = *flag;
            return Unit{};
        }
        case kDepartureBurnDuration: {
            if (auto read = assign(buffered_f64_or_null(value), r.departure_burn_duration); !read) return read;
            return report_buffered_burn_fault(field, r.departure_burn_duration);
        }
        case kPropellantConsumed: {
            if (auto read = assign(buffered_f64_or_null(value), r.propellant_consumed); !read) return read;
            return report_buffered_burn_fault(field, r.propellant_consumed);
        }
        case kEndgame: {
            auto index = core::content_unit_variant(value, kEndgameNames);
            if (!index) return Err(std::move(index).error());
            r.endgame = kEndgames[*index];
            return Unit{};
        }
        case kPlaneWedge: return assign(buffered_optional_f64(value), r.plane_wedge);
        case kPlaneChangeDeltaV: return assign(buffered_optional_f64(value), r.plane_change_delta_v);
    }
    return Unit{};
}

}  // namespace

void write_json(std::string& out, const LaunchScenarioReport& r) {
    // `object` and the append calls write to the same string, so a key must be followed at once by
    // its value. Where no field helper is used, the key is written first and the value appended
    // directly.
    core::JsonCompound object = core::JsonCompound::object(out);
    core::write_json_string_field(object, kFields[kKind], name(r.kind));
    core::write_json_key(object, kFields[kLaunchEpoch]);
    time::append_epoch_json(out, r.launch_epoch);
    time::write_json_optional_epoch_field(object, kFields[kInjectionEpoch], r.injection_epoch);
    core::write_json_key(object, kFields[kTailEndEpoch]);
    time::append_epoch_json(out, r.tail_end_epoch);
    time::write_json_optional_epoch_field(object, kFields[kInterceptEpoch], r.intercept_epoch);
    core::write_json_optional_f64_field(object, kFields[kDepartureDeltaV], r.departure_delta_v);
    core::write_json_optional_f64_field(object, kFields[kClosingSpeed], r.closing_speed);
    // The nested array has to be ended before the next key is written, or that key would land
    // inside it. With no burns the loop adds nothing and the array stays empty.
    core::JsonCompound burns = core::begin_json_array_field(object, kFields[kTransferBurnEpochs]);
    for (const ModifiedJulianDate& epoch : r.transfer_burn_epochs) {
        burns.separate();
        time::append_epoch_json(out, epoch);
    }
    burns.end();
    time::write_json_optional_epoch_field(object, kFields[kSettleEpoch], r.settle_epoch);
    core::write_json_key(object, kFields[kStaged]);
    if (r.staged) {
        core::append_json_bool(out, *r.staged);
    } else {
        core::append_json_null(out);
    }
    core::write_json_f64_field(object, kFields[kDepartureBurnDuration], r.departure_burn_duration);
    core::write_json_f64_field(object, kFields[kPropellantConsumed], r.propellant_consumed);
    core::write_json_string_field(object, kFields[kEndgame], name(r.endgame));
    // Both readers take an absent key and a null alike here, so leaving an empty member out loses
    // nothing. A report without these two has 13 keys, one with both has 15.
    if (r.plane_wedge) core::write_json_optional_f64_field(object, kFields[kPlaneWedge], r.plane_wedge);
    if (r.plane_change_delta_v) {
        core::write_json_optional_f64_field(object, kFields[kPlaneChangeDeltaV], r.plane_change_delta_v);
    }
    object.end();
}

JsonResult<LaunchScenarioReport> read_json_launch_report(JsonReader& reader) {
    LaunchScenarioReport report;
    std::array<bool, kFields.size()> seen{};
    auto read_one = [&](std::size_t field) { return read_field(reader, field, report); };
    // Only peeks, so the record reader still sees the value from its start. Anything that is not
    // an array takes the object branch, which leaves it to the record reader to deal with a wrong
    // kind.
    auto kind = reader.peek_value();
    if (!kind) return Err(std::move(kind).error());
    if (*kind == JsonValueKind::Array) {
        // Exactly the first 13 members, so a longer array still ends with "trailing characters".
        std::array<std::string_view, kArrayFields> names{};
        // The full `seen` has 15 slots; this one matches the 13 names handed over, and copying it
        // back leaves the two new-launch entries false.
        std::array<bool, kArrayFields> array_seen{};
        for (std::size_t i = 0; i < kArrayFields; ++i) names[i] = kFields[i];
        auto read = core::read_json_record(reader, kNames, names, array_seen, kArrayFields, read_one);
        if (!read) return Err(std::move(read).error());
        for (std::size_t i = 0; i < kArrayFields; ++i) seen[i] = array_seen[i];
    } else {
        auto read = core::read_json_record(reader, kNames, kFields, seen, kArrayFields, read_one);
        if (!read) return Err(std::move(read).error());
    }
    // Runs for both forms. The first absent field in kRequired order is named: an object holding
    // only a valid kind is refused for launch_epoch.
    for (const std::size_t field : kRequired) {
        if (!seen[field]) return Err(reader.missing_field(kFields[field]));
    }
    return report;
}

JsonResult<LaunchScenarioReport> read_buffered_launch_report(const JsonContent& content) {
    LaunchScenarioReport report;
    std::array<bool, kFields.size()> seen{};
    // A view into the static kFields, so the list is cut to the 13 array members without the copy
    // the text reader makes; other kinds get all 15 names.
    const std::span<const std::string_view> fields =
        content.kind == JsonValueKind::Array ? std::span<const std::string_view>(kFields).first(kArrayFields)
                                             : std::span<const std::string_view>(kFields);
    auto read = core::read_content_record(content, kNames.struct_name, kNames.array_expectation, fields, seen,
                                          [&](std::size_t field, const JsonContent& value) {
                                              return read_buffered_field(field, value, report);
                                          });
    if (!read) return Err(std::move(read).error());
    for (const std::size_t field : kRequired) {
        if (!seen[field]) return Err(core::content_missing_field(kFields[field]));
    }
    return report;
}

// Text goes down the reader path, not the buffered one, and may hold either the array or the
// object form.
JsonResult<LaunchScenarioReport> launch_report_from_json_text(std::string_view text) {
    return core::read_json_document(text, [](JsonReader& reader) { return read_json_launch_report(reader); });
}

}  // namespace velunor::events::launch
