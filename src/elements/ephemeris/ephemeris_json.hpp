// The JSON form of an Ephemeris, written as the `ephemeris` member of a truth-object document:
//
//   {"satellite_id":"ISS","norad_id":25544,"states":[<CartesianState>,...],
//    "uniform_grid":{"start_epoch":<epoch>,"step_seconds":60.0,"is_uniform":true},
//    "cached_radius_bounds":[6778.1,6790.4],
//    "continuous_timeline":{"anchor_utc":<epoch>,"leap_steps":[[at,offset],...],"tags_seconds":[...]}}
//
// Everything is stored and read back as written: the knots, the grid, the radius bounds and the
// timeline (null when absent). Reading recomputes only the timeline's knots_per_second and runs no
// finalization, so a restored grid is the written one even where it disagrees with the knots.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/json_reader.hpp"
#include "elements/ephemeris/ephemeris.hpp"

namespace velunor::elements {

// Appends the compact object.
void write_json(std::string& out, const Ephemeris& ephemeris);

// One ephemeris at the reader's position: an object (satellite_id, norad_id, states and
// uniform_grid required, tested in that order; cached_radius_bounds and continuous_timeline absent
// or null for none) or an array of five or six values in member order.
[[nodiscard]] core::JsonResult<Ephemeris> read_json_ephemeris(core::JsonReader& reader);

// The grid member: an object (start_epoch and is_uniform required, step_seconds absent or null for
// none) or the array [start_epoch, step_seconds|null, is_uniform].
[[nodiscard]] core::JsonResult<UniformGrid> read_json_uniform_grid(core::JsonReader& reader);

// The timeline member: null for none, else an object or array of anchor_utc, leap_steps and
// tags_seconds, all required; knots_per_second is recomputed from the tags.
[[nodiscard]] core::JsonResult<std::optional<ContinuousTimeline>> read_json_continuous_timeline(
    core::JsonReader& reader);

namespace ephemeris {
// The leap steps of a timeline: an array of [at_seconds, offset_seconds] pairs.
[[nodiscard]] core::JsonResult<std::vector<LeapStep>> read_timeline_array(core::JsonReader& reader);
}  // namespace ephemeris

}  // namespace velunor::elements
