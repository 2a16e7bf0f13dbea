/*
 * Measures how far an observation lies from a predicted state, channel by channel, as measured
 * minus expected. from_observation brings the predicted state and any second site into the
 * observation's frame, derives the expected range, angles and rates, and turns the measurement
 * into a pseudo-position. ric_closure splits that position's offset into radial, in-track and
 * cross-track parts; without a range or angle, a TDOA is turned into a distance by
 * tdoa_closure_distance instead. against_satellite converts the observation to TEME and propagates
 * a satellite before calling from_observation. A channel whose measured or expected value is
 * absent stays unset.
 */
#include "estimation/observation_residual.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

#include "objects/satellite/satellite.hpp"
#include "core/float_text.hpp"
#include "elements/topocentric_state/light_time.hpp"
#include "elements/topocentric_state/topocentric_state.hpp"
#include "eop/calendar.hpp"

namespace velunor::estimation {
namespace observation_residual {
namespace {

using elements::CartesianState;
using elements::CartesianVector;

constexpr double kSpeedOfLight = elements::SPEED_OF_LIGHT_KM_PER_S;
constexpr double kTwoPi = 2.0 * std::numbers::pi;

CartesianVector scaled(const CartesianVector& a, double s) noexcept {
    return {{a.inner[0] * s, a.inner[1] * s, a.inner[2] * s}};
}

CartesianVector pointing(double right_ascension, double declination) noexcept {
    const double c = std::cos(declination);
    return {{c * std::cos(right_ascension), c * std::sin(right_ascension), std::sin(declination)}};
}

// A state already in the requested frame is returned as it is, so it cannot fail here or pick up
// conversion rounding.
Result<CartesianState, std::string> in_frame(const CartesianState& state, core::ReferenceFrame frame) {
    if (state.reference_frame == frame) return state;
    return elements::to_reference_frame(state, frame, frames::PerformancePriority::Balanced);
}

}  // namespace

// Maps an angle into [-π, π), so that a right ascension residual stays small across the 0/2π seam.
// fmod keeps the sign of its first argument, hence the lift by a full turn: -4 becomes -0.858,
// then 5.425, and ends as 2.283.
double wrap_angle(double x) noexcept {
    double r = std::fmod(x + std::numbers::pi, kTwoPi);
    if (r < 0.0) r += kTwoPi;
    // A tiny negative remainder lifted by 2π can round to 2π itself; that is the start of the turn.
    if (r >= kTwoPi) r = 0.0;
    return r - std::numbers::pi;
}

// First-order distance from the expected position to the surface that matches the measured TDOA:
// the path error |dt|·c divided by the rate at which the path difference changes with position.
// That rate is the length of the difference between the two unit lines of sight, from 0 to 2. For
// dt = 1e-6 s and perpendicular lines, 0.2998 km / 1.414 gives 0.212 km. Zero is also the result
// where the rate is undefined or vanishes: the object at a site, or both sites seeing it in the
// same direction.
double tdoa_closure_distance(const CartesianVector& expected_position, const CartesianVector& observer_position,
                             const CartesianVector& second_position, double dt) noexcept {
    const CartesianVector d1 = expected_position - observer_position;
    const CartesianVector d2 = expected_position - second_position;
    const double n1 = elements::magnitude(d1);
    const double n2 = elements::magnitude(d2);
    if (n1 == 0.0 || n2 == 0.0) return 0.0;
    const double gradient = elements::magnitude(scaled(d1, 1.0 / n1) - scaled(d2, 1.0 / n2));
    if (gradient == 0.0) return 0.0;
    return std::abs(dt) * kSpeedOfLight / gradient;
}

Result<ObservationResidual, std::string> ric_closure(const CartesianState& observed, const CartesianState& expected) {
    auto delta = elements::relative_to(observed, expected, frames::RelativeFrame::Rotating);
    if (!delta) return Err{std::move(delta).error()};
    const double speed = elements::magnitude(*expected.velocity);
    // Speed and radius are divisors below, so zero or non-finite values are refused before any
    // field is filled.
    if (!std::isfinite(speed) || speed == 0.0) return Err{std::string("expected velocity magnitude must be positive")};
    const double radius = elements::magnitude(expected.position);
    if (!std::isfinite(radius) || radius == 0.0) {
        return Err{std::string("expected position magnitude must be positive")};
    }
    const CartesianVector& p = delta.value().position;
    const CartesianVector& w = *delta.value().velocity;
    const double r = p.inner[0], i = p.inner[1], c = p.inner[2];
    ObservationResidual out;
    out.epoch = observed.epoch;
    out.cross_line_of_sight = elements::magnitude(p);
    // The in-track offset as time, with the sign reversed: 15 km ahead at 7.5 km/s gives -2 s, an
    // object running early.
    out.time = -i / speed;
    out.radial = r;
    out.in_track = i;
    out.cross_track = c;
    out.velocity = elements::magnitude(w);
    out.radial_velocity = w.inner[0];
    out.in_track_velocity = w.inner[1];
    out.cross_track_velocity = w.inner[2];
    out.beta = -std::atan2(c, radius);
    out.height = -r - (c * c + i * i) / radius;
    return out;
}

Result<ObservationResidual, std::string> from_observation(const Observation& observation,
                                                          const CartesianState& expected_state) {
    const elements::TopocentricState& topo = observation.topocentric_state;
    const elements::TopocentricElements& obs = topo.elements;
    const CartesianState& origin = topo.origin_state;
    // Nothing in this function propagates a state, so the caller must supply the prediction at the
    // observation's epoch.
    if (origin.epoch != expected_state.epoch) {
        return Err{std::string("observation and expected state epochs must match")};
    }

    auto converted = in_frame(expected_state, topo.reference_frame);
    if (!converted) return Err{std::move(converted).error()};
    const CartesianState& expected = converted.value();

    // Expected minus observer: d_e points from the observer to the predicted object, and v_rel is
    // its velocity relative to the observer.
    auto relative = elements::relative_to(expected, origin, frames::RelativeFrame::Inertial);
    if (!relative) return Err{std::move(relative).error()};
    const CartesianVector d_e = relative.value().position;
    const CartesianVector v_rel = *relative.value().velocity;
    const CartesianVector v_e = *expected.velocity;
    const double rho_e = elements::magnitude(d_e);
    // This check comes before the zero test because NaN compares unequal to zero and would slip
    // past it into the divisions by rho_e.
    if (!std::isfinite(rho_e)) {
        return Err{"expected observation range is non-finite (" + core::float_display(rho_e) + ") at " +
                   time::to_iso(origin.epoch) + " (diverged prediction or bad ephemeris)"};
    }
    if (rho_e == 0.0) {
        return Err{"expected observation range is non-positive (" + core::float_display(rho_e) + " km) at " +
                   time::to_iso(origin.epoch) + " (bad geometry)"};
    }
    const CartesianVector u_geo = scaled(d_e, 1.0 / rho_e);

    // The second site: bistatic range and, with both velocities, bistatic range rate.
    const SignalMeasurement* signal = observation.signal_measurement ? &*observation.signal_measurement : nullptr;
    CartesianVector second_position{};
    double rho2 = 0.0;
    std::optional<double> rho2_dot;
    if (signal != nullptr) {
        auto second = in_frame(signal->second_origin_state, topo.reference_frame);
        if (!second) return Err{std::move(second).error()};
        second_position = second.value().position;
        const CartesianVector d2 = expected.position - second_position;
        rho2 = elements::magnitude(d2);
        // Testing the square also excludes distances so small that it underflows. Without a
        // second-site velocity rho2_dot stays empty, and the bistatic range rate and the FDOA
        // residual are then left unset.
        if (rho2 * rho2 > 0.0 && second.value().velocity) {
            rho2_dot = dot(v_e - *second.value().velocity, d2) / rho2;
        }
    }

    // Angular geometry, light-time retarded when the observation asks for it.
    const bool any_angle = obs.right_ascension || obs.declination || obs.right_ascension_rate || obs.declination_rate;
    elements::light_time::RetardedLineOfSight angular{};
    double ra_e = 0.0, dec_e = 0.0;
    CartesianVector u_exp = u_geo;
    CartesianVector aberration{};
    // The second condition makes the call even without an angle channel when the velocity is not
    // finite, so any error it returns ends the residual. If the block is skipped, the zeroed
    // geometry is harmless, since only the angle and angle-rate channels read it.
    if (any_angle || (observation.light_time_correction && !std::isfinite(dot(v_e, v_e)))) {
        auto geometry =
            elements::light_time::retarded_line_of_sight(observation.light_time_correction, d_e, v_rel, v_e);
        if (!geometry) return Err{std::move(geometry).error()};
        angular = geometry.value();
        if (observation.light_time_correction) {
            const CartesianVector& dp = angular.line_of_sight;
            ra_e = std::atan2(dp.inner[1], dp.inner[0]);
            dec_e = std::atan2(dp.inner[2], std::hypot(dp.inner[0], dp.inner[1]));
            u_exp = pointing(ra_e, dec_e);
            // The shift from the light-time direction to the geometric one. Adding it to the
            // observed direction below lets the pseudo-position be compared with the geometric
            // expected position: an observation that matches the prediction exactly gives u_obs +
            // u_geo - u_exp = u_geo, hence no offset.
            aberration = u_geo - u_exp;
        } else {
            ra_e = std::atan2(d_e.inner[1], d_e.inner[0]);
            dec_e = std::atan2(d_e.inner[2], std::hypot(d_e.inner[0], d_e.inner[1]));
        }
    }

    // The observed pseudo-position, offset q from the observer.
    const bool both_angles = obs.right_ascension && obs.declination;
    const CartesianVector u_obs = both_angles ? pointing(*obs.right_ascension, *obs.declination) : CartesianVector{};
    // Starting from the expected offset means that a lone angle without a range, which matches no
    // branch below, yields a closure with no position offset beyond rounding.
    CartesianVector q = d_e;
    // A bistatic range takes precedence over angles, and its whole mismatch is laid on the
    // observer's leg along the expected direction. With rho_e = 1000, rho2 = 1500 and a measured
    // 2510, the factor is 1.01 and the offset is 1010 km long.
    if (signal != nullptr && obs.range) {
        q = scaled(d_e, 1.0 + (*obs.range - (rho_e + rho2)) / rho_e);
    } else if (both_angles) {
        // Angles alone say nothing about distance, so the expected range is borrowed and the
        // offset reflects the pointing difference.
        const double range = obs.range ? *obs.range : rho_e;
        q = scaled(observation.light_time_correction ? u_obs + aberration : u_obs, range);
    } else if (obs.range) {
        q = scaled(u_geo, *obs.range);
    }

    ObservationResidual out;
    // The expected TDOA is the second site's path minus the observer's, over c: a path 299.792458
    // km longer gives 1 ms.
    const std::optional<double> tdoa_residual =
        signal != nullptr && signal->tdoa ? std::optional<double>(*signal->tdoa - (rho2 - rho_e) / kSpeedOfLight)
                                          : std::nullopt;
    if (obs.right_ascension || obs.range || obs.declination) {
        // The pseudo-state borrows the expected velocity, so the closure's velocity fields carry
        // no measured velocity.
        const CartesianState pseudo{origin.epoch, origin.position + q, v_e, std::nullopt, origin.reference_frame};
        auto closure = ric_closure(pseudo, expected);
        if (!closure) return Err{std::move(closure).error()};
        out = std::move(closure).value();
    } else {
        out.epoch = origin.epoch;
        if (tdoa_residual) {
            out.cross_line_of_sight = tdoa_closure_distance(expected.position, origin.position, second_position,
                                                            *tdoa_residual);
        }
    }

    // Channel residuals.
    if (obs.right_ascension) out.right_ascension = wrap_angle(*obs.right_ascension - ra_e);
    if (obs.declination) out.declination = *obs.declination - dec_e;
    if (obs.range) out.range = signal != nullptr ? *obs.range - (rho_e + rho2) : *obs.range - rho_e;
    // The relative velocity projected on the line of sight, positive while the range grows.
    const double rho_dot_e = dot(d_e, v_rel) / rho_e;
    if (obs.range_rate) {
        if (signal == nullptr) {
            out.range_rate = *obs.range_rate - rho_dot_e;
        } else if (rho2_dot) {
            // A bistatic rate is compared only with the sum of both legs, never with the
            // observer's leg alone.
            out.range_rate = *obs.range_rate - (rho_dot_e + *rho2_dot);
        }
    }
    if (obs.right_ascension_rate || obs.declination_rate) {
        const elements::LineOfSightRates rates =
            elements::topocentric_state::line_of_sight_rates(angular.line_of_sight, angular.line_of_sight_rate);
        if (obs.right_ascension_rate && rates.right_ascension_rate) {
            out.right_ascension_rate = *obs.right_ascension_rate - *rates.right_ascension_rate;
        }
        if (obs.declination_rate && rates.declination_rate) {
            out.declination_rate = *obs.declination_rate - *rates.declination_rate;
        }
    }
    out.tdoa = tdoa_residual;
    if (signal != nullptr && signal->fdoa && signal->transmission_frequency && rho2_dot) {
        // The second leg's rate minus the observer's, the same order as the TDOA. At 299,792,458
        // Hz each km/s of difference is worth 1000 Hz, so 0.01 km/s predicts 10 Hz.
        out.fdoa = *signal->fdoa - (*signal->transmission_frequency / kSpeedOfLight) * (*rho2_dot - rho_dot_e);
    }
    // u_exp is the light-time direction when the correction is on, so the separation is taken
    // between apparent directions. The clamp guards acos against rounding past 1.
    if (both_angles) out.angle = std::acos(std::clamp(dot(u_obs, u_exp), -1.0, 1.0));
    if (out.right_ascension_rate && out.declination_rate && obs.declination) {
        // A right ascension rate covers less sky away from the equator, so it is scaled by the
        // cosine of the measured declination: at 60 degrees, 2e-6 rad/s counts as 1e-6. That is
        // why the declination itself is required as well as both rates.
        const double scaled_ra_rate = std::cos(*obs.declination) * *out.right_ascension_rate;
        out.angular_rate = std::sqrt(*out.declination_rate * *out.declination_rate + scaled_ra_rate * scaled_ra_rate);
    }
    return out;
}

Result<ObservationResidual, std::string> against_satellite(const Observation& observation,
                                                          const bodies::Satellite& satellite) {
    auto teme = observation::to_teme(observation);
    if (!teme) return Err{std::move(teme).error()};
    const Observation& o = teme.value();
    // A copy: propagation keeps working state in the satellite it runs on.
    bodies::Satellite copy = satellite;
    // The state is requested at the converted observation's epoch and in TEME, so both sides reach
    // from_observation in a common frame.
    auto expected = copy.get_state_at_epoch(o.topocentric_state.epoch, core::ReferenceFrame::TEME);
    if (!expected) return Err{expected.error().display()};
    return from_observation(o, expected.value());
}

}  // namespace observation_residual
}  // namespace velunor::estimation
