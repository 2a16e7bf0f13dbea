// The doc strings of the mean-motion functions of `velunor.elements` (their text signatures are
// added in front).
#pragma once

namespace velunor::bindings::mean_motion_docs {

// Holds the Python help text of the conversions between mean motion and semi-major axis and
// between the Kozai and Brouwer mean motions. The module's item table passes each string beside
// its function and signature, so the argument names have to be kept equal in both places by hand.
inline constexpr const char* kMeanMotionFromAxisDoc = R"doc(Returns the mean motion of a semi-major axis.

A NaN argument gives NaN in the result.

Args:
    sma_km (float): the semi-major axis [km].
    mu (float): the gravitational parameter [km³/s²].

Returns:
    float: √(mu/a³)·86400/2π [rev/day].

Raises:
    ValueError: if the semi-major axis is not positive.)doc";

// Undoes the conversion above: one revolution per day with mu = 398600.4418 gives about 42241 km.
// Zero raises but NaN passes through, so the exception does not catch a missing number.
inline constexpr const char* kAxisFromMeanMotionDoc = R"doc(Returns the semi-major axis of a mean motion.

A NaN argument gives NaN in the result.

Args:
    mean_motion_rev_day (float): the mean motion [rev/day].
    mu (float): the gravitational parameter [km³/s²].

Returns:
    float: ∛(mu/n²) [km], with n in rad/s.

Raises:
    ValueError: if the mean motion is not positive.)doc";

// Promises no ValueError, unlike the two axis conversions; a caller has to test the result for a
// finite value.
inline constexpr const char* kKozaiToBrouwerDoc = R"doc(Returns the Brouwer mean motion of a Kozai mean motion.

The SGP4 recovery of the original mean motion, with the WGS-72 constants. Inputs are not checked: values outside their ranges give NaN or an infinite result.

Args:
    eccentricity (float): the eccentricity.
    inclination (float): the inclination [rad].
    mean_motion_kozai (float): the Kozai mean motion [rev/day].

Returns:
    float: the Brouwer mean motion [rev/day].)doc";

// The step count is stated to users, so it has to change together with the solver.
inline constexpr const char* kBrouwerToKozaiDoc = R"doc(Returns the Kozai mean motion of a Brouwer mean motion.

The inverse of kozai_to_brouwer, found by seven Newton steps. Inputs are not checked: values outside their ranges give NaN or an infinite result.

Args:
    eccentricity (float): the eccentricity.
    inclination (float): the inclination [rad].
    mean_motion_brouwer (float): the Brouwer mean motion [rev/day].

Returns:
    float: the Kozai mean motion [rev/day].)doc";

}  // namespace velunor::bindings::mean_motion_docs
