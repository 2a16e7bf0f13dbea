// The step every angles-only initial-orbit core ends with: the middle state is moved by damped
// least squares until the two-body flight of it reproduces the three observed lines of sight (and
// the measured slant ranges, where a caller has them), and the result is accepted only when it
// does. The closed forms and range iterations give a start; three sightings fix the six elements
// exactly, so a start that the iteration cannot carry onto them is a failure, never an orbit.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "elements/cartesian.hpp"
#include "estimation/iod/angles_only.hpp"

namespace velunor::estimation::iod {

// rad: the largest angle an accepted state may leave between a predicted and an observed line of
// sight (0.2″). The fit is exactly determined, so a converged iteration reaches about 1e-12 rad;
// anything above this bound means no orbit through the sightings was found from the start given.
inline constexpr double kSightingTolerance = 1e-6;

// The relative slant-range miss an accepted state may leave where ranges are measured. Angles and
// ranges then over-determine the orbit, so the remainder carries the measurement noise; 1e-3
// (1 km at 1000 km, 0.06° of angle) accepts radar-grade noise and refuses a wrong orbit.
inline constexpr double kRangedTolerance = 1e-3;

// km: the lowest periapsis radius of an accepted initial orbit, below the Earth's polar radius by
// the margin an initial orbit of a low object needs; an unbound state is refused as well.
inline constexpr double kPeriapsisFloor = 6300.0;

// The largest angle [rad] between the observed lines of sight and those of the two-body flight of
// (r2, v2), a state at the middle record's epoch; nothing when a flight fails or the object falls
// behind an observer (an angle of π then).
[[nodiscard]] Result<double, std::string> largest_sighting_miss(const std::array<AnglesOnlyObservation, 3>& obs,
                                                                const Vector3& r2, const Vector3& v2, double mu);

// Levenberg-Marquardt on the middle state from (r2, v2) over the six line-of-sight residuals (plus
// the relative range misses of `ranges` where present); where that leaves the sightings unmet, a
// second pass from (r2, v2) with flights solved to round-off and the full difference of the lines
// of sight as residual, and the better of the two is judged. Accepted is a state within the
// tolerances above (the angle one widened to the largest angular noise the sightings state) whose
// orbit is bound with its periapsis above kPeriapsisFloor. The failure texts start with `method`:
// "<method> IOD found no orbit through the observed lines of sight: " with by how much the
// sightings are missed, or "<method> IOD found no bound orbit above the Earth through the sightings
// (the best state has specific energy <E> km²/s² and periapsis radius <rp> km)".
//
// `SeedOnly` is the form the range iterations take their Gauss seed through, unchanged from the
// form they were tuned with: the first pass alone against the fixed tolerances, its flights and
// misses by the plain Kepler solve, and no test of the orbit's energy or periapsis (the callers
// apply their own plausibility test and fit their own answer fully).
enum class FitScope { Full, SeedOnly };
[[nodiscard]] Result<elements::CartesianState, std::string> fit_sightings(
    const std::array<AnglesOnlyObservation, 3>& obs, const Vector3& r2, const Vector3& v2, double mu,
    std::string_view method, const std::array<std::optional<double>, 3>& ranges = {},
    FitScope scope = FitScope::Full);

}  // namespace velunor::estimation::iod
