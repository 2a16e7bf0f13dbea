// A satellite's orbit as a two-line element set of a requested theory: the set it carries when it
// is of that theory, an osculating set straight from its current state, or a mean set (SGP4 Kozai
// or Brouwer, SGP4-XP, PPT3) fitted by batch least squares to geocentric observations of its own
// trajectory over the seven days that end at its current state; and the bundle of the current
// state with its osculating elements and two fitted mean sets.
#pragma once

#include <string>

#include "objects/satellite/satellite.hpp"
#include "core/result.hpp"
#include "elements/advanced_state_bundle.hpp"
#include "environment/keplerian_type.hpp"
#include "elements/tle/tle.hpp"

namespace velunor::bodies::satellite {

// The arc of a fit: 361 samples every 28 minutes over the 7 days ending at the source epoch.
inline constexpr int kFitSamples = 361;
inline constexpr std::int64_t kFitStepSeconds = 1680;

// The element set of `type`. The satellite is mutable: a fit stores the 7-day TEME ephemeris as
// its cached ephemeris (unless a covering one is there) and refreshes its state caches. Texts:
// "satellite has no state to fit TLE from", "satellite {property} must be finite to compute a
// TLE, got {value}" (mass, drag or radiation-pressure area or coefficient, where the set reads
// them: an osculating set always, a fit when the satellite has no analytic propagator),
// "invalid range for synthetic observation", "BLS did not produce a fitted TLE", and those of the
// state, ephemeris, conversion and fit.
[[nodiscard]] Result<elements::TLE, std::string> to_tle(Satellite& satellite, elements::KeplerianType type);

// The current state with its osculating elements and a MeanKozaiGP and a MeanBrouwerXP set, both
// fitted to the same 7-day arc (the first fit caches it, the second reuses it). Any failure fails the
// whole bundle; "satellite has no state to build advanced state bundle from" without an orbit.
[[nodiscard]] Result<elements::AdvancedStateBundle, std::string> to_advanced_state_bundle(Satellite& satellite);

}  // namespace velunor::bodies::satellite
