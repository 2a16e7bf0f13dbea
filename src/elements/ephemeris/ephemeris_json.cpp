/*
 * Converts an ephemeris to JSON text and back. Writing goes down from the ephemeris object to its
 * knots, grid, radius bounds and timeline, appending to one shared string. Reading mirrors it: a
 * record reader hands each field to a callback as an index into a table of names, and the callback
 * fills a local object that is returned only once the required fields have been found. Each knot
 * is tested against the ones already read before it joins them. The grid and the radius bounds are
 * taken as stored, while the timeline's knot rate is not written and is derived again from its
 * tags.
 */
#include "elements/ephemeris/ephemeris_json.hpp"

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <utility>

#include "core/json_record.hpp"
#include "core/json_writer.hpp"
#include "core/value_checks.hpp"
#include "elements/cartesian_json.hpp"
#include "eop/calendar.hpp"
#include "time/epoch_json.hpp"

namespace velunor::elements {
namespace {

using core::JsonReader;
using core::JsonResult;
using core::JsonStatus;

// The record names and the two phrases below are handed to the reader to describe the shape it
// expects. They are message text and do not affect which keys are matched.
constexpr core::JsonRecordNames kEphemerisNames{"struct Ephemeris", "struct Ephemeris with 6 elements"};
constexpr core::JsonRecordNames kGridNames{"struct UniformGrid", "struct UniformGrid with 3 elements"};
constexpr core::JsonRecordNames kTimelineNames{"struct ContinuousTimelineRecord",
                                               "struct ContinuousTimelineRecord with 3 elements"};
constexpr std::string_view kSequence = "a sequence";
constexpr std::string_view kPair = "a tuple of size 2";

// Each enumerator is the index of its key in the array below, and the same number indexes the
// `seen` flags and selects the switch case on reading. Reordering one list without the other would
// file values under the wrong key. The enums are unscoped so that they index without a cast, which
// also means their enumerators share one scope and need distinct names.
enum EphemerisField : std::size_t { kSatelliteId, kNoradId, kStates, kGrid, kRadiusBounds, kTimeline };
constexpr std::array<std::string_view, 6> kEphemerisFields = {
    "satellite_id", "norad_id", "states", "uniform_grid", "cached_radius_bounds", "continuous_timeline"};

enum GridField : std::size_t { kStartEpoch, kStepSeconds, kIsUniform };
constexpr std::array<std::string_view, 3> kGridFields = {"start_epoch", "step_seconds", "is_uniform"};

enum TimelineField : std::size_t { kAnchor, kLeapSteps, kTags };
constexpr std::array<std::string_view, 3> kTimelineFields = {"anchor_utc", "leap_steps", "tags_seconds"};

// Writes straight to the string, so inside an array the caller has to call `separate()` before
// each pair. Both the radius bounds and the leap steps use this form, and read_pair is its
// counterpart.
void append_pair(std::string& out, double first, double second) {
    out.push_back('[');
    core::append_json_f64(out, first);
    out.push_back(',');
    core::append_json_f64(out, second);
    out.push_back(']');
}

// The step is optional in the grid and goes through the optional writer; the reader accepts null
// for it and also a missing key.
void write_grid(std::string& out, const UniformGrid& grid) {
    core::JsonCompound object = core::JsonCompound::object(out);
    core::write_json_key(object, kGridFields[kStartEpoch]);
    time::append_epoch_json(out, grid.start_epoch);
    core::write_json_optional_f64_field(object, kGridFields[kStepSeconds], grid.step_seconds);
    core::write_json_bool_field(object, kGridFields[kIsUniform], grid.is_uniform);
    object.end();
}

// Writes three of the timeline's values. `knots_per_second` is left out because it follows from
// the tags, and the reader recomputes it.
void write_timeline(std::string& out, const ContinuousTimeline& timeline) {
    core::JsonCompound object = core::JsonCompound::object(out);
    core::write_json_key(object, kTimelineFields[kAnchor]);
    time::append_epoch_json(out, timeline.anchor_utc);
    core::JsonCompound steps = core::begin_json_array_field(object, kTimelineFields[kLeapSteps]);
    for (const LeapStep& step : timeline.leap_steps) {
        steps.separate();
        // The order is time first, offset second; read_timeline_array fills LeapStep in that same
        // order, so the two must change together.
        append_pair(out, step.at_seconds, step.offset_seconds);
    }
    // The array is closed before the next key is begun, since both arrays and the object append to
    // the same string.
    steps.end();
    core::JsonCompound tags = core::begin_json_array_field(object, kTimelineFields[kTags]);
    for (const double tag : timeline.tags_seconds) core::write_json_f64_element(tags, tag);
    tags.end();
    object.end();
}

// [first, second]: exactly two numbers.
JsonResult<std::pair<double, double>> read_pair(JsonReader& reader) {
    if (auto entered = reader.enter_array(kPair); !entered) return Err(std::move(entered).error());
    std::array<double, 2> values{};
    for (std::size_t i = 0; i < values.size(); ++i) {
        auto more = reader.next_element();
        if (!more) return Err(std::move(more).error());
        // For `[7.5]` the pass at i = 0 stores 7.5 and the pass at i = 1 finds no element, so the
        // error carries the length 1.
        if (!*more) return Err(reader.invalid_length(i, kPair));
        auto value = reader.read_f64();
        if (!value) return Err(std::move(value).error());
        values[i] = *value;
    }
    // The loop stops after two values without looking for a third, so closing the array is what
    // confirms that the pair ends here.
    if (auto end = reader.end_array(); !end) return Err(std::move(end).error());
    return std::pair{values[0], values[1]};
}

// Where any stored knot may lie: 1e12 km (about 6,700 au) is past every spacecraft ever flown, so
// only a broken number is refused, whatever body the ephemeris follows.
constexpr double kKnotMaxDistanceKm = 1e12;
// No knot moves faster than light.
constexpr double kKnotMaxSpeedKmPerS = 299792.458;

// Why knot `index` cannot be interpolated with the knots before it: a position or velocity that
// is not finite or beyond the bounds above, or an epoch before the previous knot's (the
// interpolation would follow a wrong arc, silently).
std::optional<std::string> knot_fault(const std::vector<CartesianState>& states, const CartesianState& knot) {
    // The knot is not in the vector yet, so the current size is the index it will get. This holds
    // only while the check runs before the push.
    const std::size_t index = states.size();
    const std::string name = "states[" + std::to_string(index) + "]";
    if (auto ok = core::check_within(name + ".position norm", magnitude(knot.position), 0.0, kKnotMaxDistanceKm, "0",
                                     "1e12", " km");
        !ok) {
        return std::move(ok).error();
    }
    // Velocity is optional: a knot without one passes, and intervals that touch it are
    // interpolated linearly in position.
    if (knot.velocity) {
        if (auto ok = core::check_within(name + ".velocity norm", magnitude(*knot.velocity), 0.0, kKnotMaxSpeedKmPerS,
                                         "0", "299792.458", " km/s");
            !ok) {
            return std::move(ok).error();
        }
    }
    // Acceleration is only required to be finite, with no upper bound. One NaN component would
    // otherwise spread through the quintic interpolation into the states on both sides of the
    // knot.
    if (knot.acceleration) {
        for (const double a : knot.acceleration->inner) {
            if (auto ok = core::check_finite(name + ".acceleration", a); !ok) return std::move(ok).error();
        }
    }
    // The comparison is strict, so two knots at the same epoch are accepted and the order stays
    // non-decreasing. Checking against the last knot alone is enough because the earlier ones
    // passed the same test. A fault at index 3 names states[3] and states[2] with both epochs.
    if (index > 0 && knot.epoch < states.back().epoch) {
        return name + ".epoch must not be before states[" + std::to_string(index - 1) + "].epoch (" +
               time::to_iso(knot.epoch) + " < " + time::to_iso(states.back().epoch) + ")";
    }
    return std::nullopt;
}

// The knots, read straight into the vector, each checked as it arrives.
JsonStatus read_states(JsonReader& reader, std::vector<CartesianState>& states) {
    // Appends to the vector it is given and stops at the first bad knot. The knots read before it
    // stay in the vector, but read_json_ephemeris returns the error instead of the ephemeris that
    // holds them. An empty array succeeds with no knots.
    if (auto entered = reader.enter_array(kSequence); !entered) return entered;
    for (;;) {
        auto more = reader.next_element();
        if (!more) return Err(std::move(more).error());
        if (!*more) return Unit{};
        auto state = read_json_state(reader);
        if (!state) return Err(std::move(state).error());
        // The fault text is turned into an error by the reader, so a knot that parses but breaks a
        // rule fails the read the same way malformed JSON does.
        if (auto fault = knot_fault(states, *state)) return Err(reader.error(*fault));
        states.push_back(*state);
    }
}

JsonStatus read_tags(JsonReader& reader, std::vector<double>& tags) {
    if (auto entered = reader.enter_array(kSequence); !entered) return entered;
    for (;;) {
        auto more = reader.next_element();
        if (!more) return Err(std::move(more).error());
        if (!*more) return Unit{};
        auto tag = reader.read_f64();
        if (!tag) return Err(std::move(tag).error());
        tags.push_back(*tag);
    }
}

// Reads the value of one field into `e`; `field` is an index into kEphemerisFields. Each case must
// consume exactly one JSON value, or the reader would be out of step for the next key.
JsonStatus read_ephemeris_field(JsonReader& reader, std::size_t field, Ephemeris& e) {
    switch (static_cast<EphemerisField>(field)) {
        case kSatelliteId: {
            auto text = core::read_json_owned_string(reader);
            if (!text) return Err(std::move(text).error());
            e.satellite_id = std::move(*text);
            return Unit{};
        }
        case kNoradId: {
            auto id = core::read_json_i32(reader);
            if (!id) return Err(std::move(id).error());
            e.norad_id = *id;
            return Unit{};
        }
        case kStates: return read_states(reader, e.states);
        case kGrid: {
            auto grid = read_json_uniform_grid(reader);
            if (!grid) return Err(std::move(grid).error());
            e.uniform_grid = *grid;
            return Unit{};
        }
        case kRadiusBounds: {
            // Null has to be tried first, because read_pair accepts only an array.
            auto null = core::take_json_null(reader);
            if (!null) return Err(std::move(null).error());
            if (*null) {
                e.cached_radius_bounds.reset();
                return Unit{};
            }
            auto bounds = read_pair(reader);
            if (!bounds) return Err(std::move(bounds).error());
            e.cached_radius_bounds = *bounds;
            return Unit{};
        }
        case kTimeline: {
            auto timeline = read_json_continuous_timeline(reader);
            if (!timeline) return Err(std::move(timeline).error());
            // The inner reader handles null itself and returns an empty optional, so this
            // assignment covers both a present and an absent timeline.
            e.continuous_timeline = std::move(*timeline);
            return Unit{};
        }
    }
    return Unit{};
}

}  // namespace

void write_json(std::string& out, const Ephemeris& e) {
    core::JsonCompound object = core::JsonCompound::object(out);
    core::write_json_string_field(object, kEphemerisFields[kSatelliteId], e.satellite_id);
    core::write_json_i64_field(object, kEphemerisFields[kNoradId], e.norad_id);
    core::JsonCompound states = core::begin_json_array_field(object, kEphemerisFields[kStates]);
    for (const CartesianState& knot : e.states) {
        states.separate();
        write_json(out, knot);
    }
    // The knots go to the string through their own writer, so the states array must be ended here
    // before the object takes its next key.
    states.end();
    core::write_json_key(object, kEphemerisFields[kGrid]);
    write_grid(out, e.uniform_grid);
    core::write_json_key(object, kEphemerisFields[kRadiusBounds]);
    // The key is written even without bounds, with null as its value, which the reader turns back
    // into an empty optional.
    if (e.cached_radius_bounds) {
        append_pair(out, e.cached_radius_bounds->first, e.cached_radius_bounds->second);
    } else {
        core::append_json_null(out);
    }
    core::write_json_optional_field(object, kEphemerisFields[kTimeline], e.continuous_timeline, write_timeline);
    object.end();
}

JsonResult<Ephemeris> read_json_ephemeris(JsonReader& reader) {
    Ephemeris e;
    std::array<bool, kEphemerisFields.size()> seen{};
    auto read = core::read_json_record(reader, kEphemerisNames, kEphemerisFields, seen, 5,
                                       [&](std::size_t field) { return read_ephemeris_field(reader, field, e); });
    if (!read) return Err(std::move(read).error());
    // The radius bounds and the timeline are not in the list, so leaving them out gives empty
    // optionals, the same as null. The catalog number is required, so the default of 99999 does
    // not silently stand in for a missing one.
    if (auto required =
            core::require_json_fields(reader, kEphemerisFields, seen, {kSatelliteId, kNoradId, kStates, kGrid});
        !required) {
        return Err(std::move(required).error());
    }
    return e;
}

JsonResult<UniformGrid> read_json_uniform_grid(JsonReader& reader) {
    UniformGrid grid;
    std::array<bool, kGridFields.size()> seen{};
    auto read = core::read_json_record(reader, kGridNames, kGridFields, seen, 3, [&](std::size_t field) -> JsonStatus {
        switch (static_cast<GridField>(field)) {
            case kStartEpoch: {
                auto epoch = time::read_json_epoch(reader);
                if (!epoch) return Err(std::move(epoch).error());
                grid.start_epoch = *epoch;
                break;
            }
            case kStepSeconds: {
                auto null = core::take_json_null(reader);
                if (!null) return Err(std::move(null).error());
                // Null is a valid value here: the grid of a single knot has no step yet. Such a
                // grid can be stored and read, but constant-time lookup needs a positive step.
                if (*null) {
                    grid.step_seconds.reset();
                    break;
                }
                auto step = reader.read_f64();
                if (!step) return Err(std::move(step).error());
                grid.step_seconds = *step;
                break;
            }
            case kIsUniform: {
                auto uniform = reader.read_bool();
                if (!uniform) return Err(std::move(uniform).error());
                grid.is_uniform = *uniform;
                break;
            }
        }
        return Unit{};
    });
    if (!read) return Err(std::move(read).error());
    // The step may be missing, which leaves it empty just as null does. `is_uniform` must be given
    // because its default is true, and a silent default would claim a uniformity that nobody
    // stated.
    if (auto required = core::require_json_fields(reader, kGridFields, seen, {kStartEpoch, kIsUniform}); !required) {
        return Err(std::move(required).error());
    }
    return grid;
}

JsonResult<std::optional<ContinuousTimeline>> read_json_continuous_timeline(JsonReader& reader) {
    auto null = core::take_json_null(reader);
    if (!null) return Err(std::move(null).error());
    // A successful result holding an empty optional means "no timeline"; an error means the JSON
    // could not be read. Callers have to test the two levels separately.
    if (*null) return std::optional<ContinuousTimeline>{};
    ContinuousTimeline timeline;
    std::array<bool, kTimelineFields.size()> seen{};
    auto read =
        core::read_json_record(reader, kTimelineNames, kTimelineFields, seen, 3, [&](std::size_t field) -> JsonStatus {
            switch (static_cast<TimelineField>(field)) {
                case kAnchor: {
                    auto anchor = time::read_json_epoch(reader);
                    if (!anchor) return Err(std::move(anchor).error());
                    timeline.anchor_utc = *anchor;
                    return Unit{};
                }
                case kLeapSteps: {
                    auto steps = ephemeris::read_timeline_array(reader);
                    if (!steps) return Err(std::move(steps).error());
                    timeline.leap_steps = std::move(*steps);
                    return Unit{};
                }
                // read_tags appends, so the vector is emptied first and ends up with the tags of
                // this array alone.
                case kTags: timeline.tags_seconds.clear(); return read_tags(reader, timeline.tags_seconds);
            }
            return Unit{};
        });
    if (!read) return Err(std::move(read).error());
    if (auto required = core::require_json_fields(reader, kTimelineFields, seen, {kAnchor, kLeapSteps, kTags});
        !required) {
        return Err(std::move(required).error());
    }
    // Derived only after the whole record has been read and the tags are known to be present,
    // since it depends on the complete tag list.
    timeline.knots_per_second = ContinuousTimeline::knots_per_second_of(timeline.tags_seconds);
    return std::optional<ContinuousTimeline>{std::move(timeline)};
}

namespace ephemeris {

// Reads an array of pairs: `[[10, 1], [20, 2]]` gives one step at 10 s with offset 1 s and a
// second at 20 s with offset 2 s. An empty array gives an empty list, not an error. The order of
// the steps is kept as written.
JsonResult<std::vector<LeapStep>> read_timeline_array(JsonReader& reader) {
    if (auto entered = reader.enter_array(kSequence); !entered) return Err(std::move(entered).error());
    std::vector<LeapStep> steps;
    for (;;) {
        auto more = reader.next_element();
        if (!more) return Err(std::move(more).error());
        if (!*more) return steps;
        auto pair = read_pair(reader);
        if (!pair) return Err(std::move(pair).error());
        steps.push_back(LeapStep{pair->first, pair->second});
    }
}

}  // namespace ephemeris
}  // namespace velunor::elements
