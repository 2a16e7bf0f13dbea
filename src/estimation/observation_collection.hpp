// Observations taken by one sensor at one epoch from one observer position, with the mean
// boresight of their lines of sight and the field of view that covers them, so that a catalogued
// object can be tested for being in view before any residual is formed.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "elements/cartesian.hpp"
#include "elements/observation.hpp"
#include "time/modified_julian_date.hpp"

namespace velunor::bodies {
struct Satellite;
}

namespace velunor::estimation {

// Invariant: at least one observation; all share the topocentric epoch (days, nanoseconds and
// time system), the sensor identifier and the observer position exactly. The boresight and the
// field of view are both present when some observation has a line of sight (right ascension and
// declination) and both absent otherwise: range-only, RF and direction-of-arrival collections set
// no field-of-view limit.
struct ObservationCollection {
    std::string id;  // a fresh version-4 UUID
    std::vector<Observation> observations;
    time::ModifiedJulianDate epoch{};
    elements::CartesianVector sensor_position{};                   // km, as stored in the observations
    std::optional<elements::CartesianVector> sensor_direction{};  // unit mean boresight
    std::optional<double> field_of_view{};                        // rad, full angle

    bool operator==(const ObservationCollection&) const = default;
};

namespace observation_collection {

// Texts: "observations list cannot be empty", "all observations in a collection must share an
// epoch", "... a sensor", "... an observer position" (a NaN component never matches).
[[nodiscard]] Result<ObservationCollection, std::string> make(std::vector<Observation> observations);

// Groups by (epoch, sensor identifier) in ascending key order (days, nanoseconds, time-system
// code, then the identifier bytewise), and splits each group into one collection per distinct
// observer position, in order of first appearance. An observation whose observer position is not
// finite belongs to no collection; it is left out with a WARN record naming it.
[[nodiscard]] std::vector<ObservationCollection> get_list(std::vector<Observation> observations);

// Whether a target at `position` (km, in the frame of the collection's observer) lies within the
// field of view: its angle from the boresight, seen from the sensor, is at most half the field of
// view or one degree, whichever is larger. A target at the sensor is not visible. A collection
// without a line of sight has no field-of-view limit: every target is visible.
[[nodiscard]] bool is_in_view(const ObservationCollection& collection,
                              const elements::CartesianVector& position) noexcept;

// Whether the satellite, at the collection epoch in TEME (read-only state; the satellite is not
// changed), is in view; false when its state cannot be had (true whenever it can, for a collection
// without a line of sight).
[[nodiscard]] bool get_visibility(const ObservationCollection& collection, const bodies::Satellite& satellite);

}  // namespace observation_collection
}  // namespace velunor::estimation
