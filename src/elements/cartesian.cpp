/*
 * Moves a Cartesian state between reference frames, derives an orbital period and a relative
 * state, and provides the vector arithmetic these rest on. A conversion looks up its source and
 * target pair in a fixed table of functions that share one signature and runs the one it finds;
 * routes are never chained, so a pair without a row is an error. The small adapters before the
 * table fit each frame library call to that signature, turning the epoch into UTC or UT1 where the
 * call wants a day count and turning Earth-orientation errors into text. Failures travel back as
 * strings in the result. Nothing here keeps state between calls.
 */
#include "elements/cartesian.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "eop/time_conversions.hpp"
#include "frames/frame_messages.hpp"
#include "frames/gcrs.hpp"
#include "frames/j2000.hpp"
#include "frames/matrix3.hpp"
#include "frames/state_vectors.hpp"
#include "frames/teme.hpp"
#include "frames/transform.hpp"
#include "time/eop_error.hpp"

namespace velunor::elements {

namespace {

using core::ReferenceFrame;
using frames::PerformancePriority;
using frames::PositionVelocity;
using frames::Vector3;
using time::ModifiedJulianDate;
using time::TimeSystem;

// WGS-84 equatorial radius [km], the radius of the cylindrical shadow.
constexpr double kWgs84EquatorialRadius = 6378.137;

[[nodiscard]] double norm(const std::array<double, 3>& v) noexcept {
    return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}

// Strips the wrapper for the frame functions, which take plain arrays. A missing velocity stays
// missing instead of becoming zero, so a position-only state can go through a route.
[[nodiscard]] std::optional<Vector3> inner_of(const std::optional<CartesianVector>& vector) {
    return vector ? std::optional<Vector3>(vector->inner) : std::nullopt;
}

// ---- routes ------------------------------------------------------------------------------------

using RouteResult = Result<PositionVelocity, std::string>;
using RouteFn = RouteResult (*)(const ModifiedJulianDate&, const Vector3&, const std::optional<Vector3>&,
                                PerformancePriority);

// The epoch as an MJD day count in UTC, for the TEME/PEF/ITRF operations that take one.
[[nodiscard]] Result<double, std::string> utc_day_count(const ModifiedJulianDate& epoch) {
    // The epoch may be in another time system, so it is converted before the day count is taken;
    // reading the count straight from a non-UTC epoch would shift the Earth rotation by the offset
    // between the two scales.
    auto converted = time::to_system(epoch, TimeSystem::UTC);
    if (!converted) return Err{frames::with_error("UTC conversion failed: ", converted.error())};
    return time::day_count(*converted);
}

// Flattens the structured Earth-orientation error to its display text, so that these routes fail
// with the same error type as the rest of the table.
[[nodiscard]] RouteResult from_eop(Result<PositionVelocity, eop::EopError> result) {
    if (!result) return Err{result.error().display()};
    return std::move(result).value();
}

// The priority is left unnamed because the TEME to ITRF call has no use for it; it stays in the
// parameter list so that the function matches RouteFn.
RouteResult teme_to_itrf(const ModifiedJulianDate& epoch, const Vector3& r, const std::optional<Vector3>& v,
                         PerformancePriority) {
    auto mjd_utc = utc_day_count(epoch);
    if (!mjd_utc) return Err{std::move(mjd_utc).error()};
    return from_eop(frames::teme::to_itrf(*mjd_utc, r, v));
}
RouteResult itrf_to_teme(const ModifiedJulianDate& epoch, const Vector3& r, const std::optional<Vector3>& v,
                         PerformancePriority) {
    auto mjd_utc = utc_day_count(epoch);
    if (!mjd_utc) return Err{std::move(mjd_utc).error()};
    return from_eop(frames::teme::from_itrf(*mjd_utc, r, v));
}
// TEME ↔ PEF at the finals.1980 UT1, that of TEME ↔ ITRF, so that the road through PEF and the
// direct one agree.
[[nodiscard]] Result<double, std::string> teme_ut1(const ModifiedJulianDate& epoch) {
    auto mjd_utc = utc_day_count(epoch);
    if (!mjd_utc) return Err{std::move(mjd_utc).error()};
    // The lookup is keyed by UTC and returns the matching UT1 day count, so the UTC conversion has
    // to come first. Either step can fail, and both failures arrive as text.
    auto eop = frames::teme::itrf_eop_at(*mjd_utc);
    if (!eop) return Err{eop.error().display()};
    return eop->mjd_ut1;
}
RouteResult teme_to_pef(const ModifiedJulianDate& epoch, const Vector3& r, const std::optional<Vector3>& v,
                        PerformancePriority) {
    auto mjd_ut1 = teme_ut1(epoch);
    if (!mjd_ut1) return Err{std::move(mjd_ut1).error()};
    return frames::teme::teme_to_pef(*mjd_ut1, r, v);
}
RouteResult pef_to_teme(const ModifiedJulianDate& epoch, const Vector3& r, const std::optional<Vector3>& v,
                        PerformancePriority) {
    auto mjd_ut1 = teme_ut1(epoch);
    if (!mjd_ut1) return Err{std::move(mjd_ut1).error()};
    return frames::teme::pef_to_teme(*mjd_ut1, r, v);
}
// Unlike the PEF and ITRF adapters above, this one hands over the epoch whole, with its time
// system, and does no UTC conversion of its own.
RouteResult teme_to_j2000(const ModifiedJulianDate& epoch, const Vector3& r, const std::optional<Vector3>& v,
                          PerformancePriority) {
    return frames::j2000::from_teme(epoch, r, v);
}
RouteResult j2000_to_teme(const ModifiedJulianDate& epoch, const Vector3& r, const std::optional<Vector3>& v,
                          PerformancePriority) {
    return frames::j2000::to_teme(epoch, r, v);
}
// The priority matters only on the routes between TEME and GCRS, ITRF and J2000, and ITRF and
// GCRS, in both directions; the other adapters ignore it.
RouteResult teme_to_gcrs(const ModifiedJulianDate& epoch, const Vector3& r, const std::optional<Vector3>& v,
                         PerformancePriority priority) {
    return frames::gcrs::from_teme(epoch, r, v, priority);
}
RouteResult gcrs_to_teme(const ModifiedJulianDate& epoch, const Vector3& r, const std::optional<Vector3>& v,
                         PerformancePriority priority) {
    return frames::gcrs::to_teme(epoch, r, v, priority);
}
RouteResult itrf_to_pef(const ModifiedJulianDate& epoch, const Vector3& r, const std::optional<Vector3>& v,
                        PerformancePriority) {
    return frames::itrf::to_pef(epoch, r, v);
}
RouteResult pef_to_itrf(const ModifiedJulianDate& epoch, const Vector3& r, const std::optional<Vector3>& v,
                        PerformancePriority) {
    return frames::itrf::from_pef(epoch, r, v);
}
RouteResult itrf_to_j2000(const ModifiedJulianDate& epoch, const Vector3& r, const std::optional<Vector3>& v,
                          PerformancePriority priority) {
    return frames::j2000::from_itrf(epoch, r, v, priority);
}
RouteResult j2000_to_itrf(const ModifiedJulianDate& epoch, const Vector3& r, const std::optional<Vector3>& v,
                          PerformancePriority priority) {
    return frames::j2000::to_itrf(epoch, r, v, priority);
}
RouteResult itrf_to_gcrs(const ModifiedJulianDate& epoch, const Vector3& r, const std::optional<Vector3>& v,
                         PerformancePriority priority) {
    return frames::gcrs::from_itrf(epoch, r, v, priority);
}
RouteResult gcrs_to_itrf(const ModifiedJulianDate& epoch, const Vector3& r, const std::optional<Vector3>& v,
                         PerformancePriority priority) {
    return frames::gcrs::to_itrf(epoch, r, v, priority);
}
// Neither epoch nor priority is used: the rotation between J2000 and GCRS does not depend on time.
RouteResult j2000_to_gcrs(const ModifiedJulianDate&, const Vector3& r, const std::optional<Vector3>& v,
                          PerformancePriority) {
    return frames::j2000::to_gcrs(r, v);
}
RouteResult gcrs_to_j2000(const ModifiedJulianDate&, const Vector3& r, const std::optional<Vector3>& v,
                          PerformancePriority) {
    return frames::j2000::from_gcrs(r, v);
}

// One direction of one conversion. The reverse needs its own row, because the lookup does not swap
// source and target.
struct Route {
    ReferenceFrame source;
    ReferenceFrame target;
    RouteFn convert;
};

// Every supported pair of different frames; PEF has no direct road to the inertial frames other
// than TEME, and RIC none at all.
constexpr Route kRoutes[] = {
    {ReferenceFrame::TEME, ReferenceFrame::ITRF, &teme_to_itrf},
    {ReferenceFrame::TEME, ReferenceFrame::PEF, &teme_to_pef},
    {ReferenceFrame::TEME, ReferenceFrame::J2000, &teme_to_j2000},
    {ReferenceFrame::TEME, ReferenceFrame::GCRS, &teme_to_gcrs},
    {ReferenceFrame::ITRF, ReferenceFrame::TEME, &itrf_to_teme},
    {ReferenceFrame::ITRF, ReferenceFrame::PEF, &itrf_to_pef},
    {ReferenceFrame::ITRF, ReferenceFrame::J2000, &itrf_to_j2000},
    {ReferenceFrame::ITRF, ReferenceFrame::GCRS, &itrf_to_gcrs},
    {ReferenceFrame::PEF, ReferenceFrame::TEME, &pef_to_teme},
    {ReferenceFrame::PEF, ReferenceFrame::ITRF, &pef_to_itrf},
    {ReferenceFrame::J2000, ReferenceFrame::TEME, &j2000_to_teme},
    {ReferenceFrame::J2000, ReferenceFrame::ITRF, &j2000_to_itrf},
    {ReferenceFrame::J2000, ReferenceFrame::GCRS, &j2000_to_gcrs},
    {ReferenceFrame::GCRS, ReferenceFrame::TEME, &gcrs_to_teme},
    {ReferenceFrame::GCRS, ReferenceFrame::ITRF, &gcrs_to_itrf},
    {ReferenceFrame::GCRS, ReferenceFrame::J2000, &gcrs_to_j2000},
};

// Linear scan over the table, null when no row matches. Equal frames have no row either, so the
// caller must deal with that case first. PEF to GCRS, for example, gives null, and a caller has to
// go through TEME or ITRF in two conversions.
[[nodiscard]] RouteFn find_route(ReferenceFrame source, ReferenceFrame target) noexcept {
    for (const Route& route : kRoutes) {
        if (route.source == source && route.target == target) return route.convert;
    }
    return nullptr;
}

}  // namespace

// ---- vectors -----------------------------------------------------------------------------------

double magnitude(const CartesianVector& a) noexcept { return norm(a.inner); }

double distance(const CartesianVector& a, const CartesianVector& b) noexcept { return norm((a - b).inner); }

double angle_to(const CartesianVector& a, const CartesianVector& b) noexcept {
    // A zero vector makes c NaN (0/0); clamp passes NaN through and acos keeps it.
    const double c = dot(a, b) / (magnitude(a) * magnitude(b));
    // For parallel vectors rounding can leave c just above 1, such as 1.0000000000000002, where
    // acos would return NaN. The clamp turns that into an angle of 0, and results lie in 0..π.
    return std::acos(std::clamp(c, -1.0, 1.0));
}

std::optional<double> component(const CartesianVector& a, std::int64_t index) noexcept {
    // Negative indices count from the end: -1 reads element 2 and -3 reads element 0. The range
    // test comes before the cast, so no negative value is turned into a huge unsigned index.
    if (index < -3 || index > 2) return std::nullopt;
    return a.inner[static_cast<std::size_t>(index < 0 ? index + 3 : index)];
}

// Both vectors must be in km from the Earth's centre and in the same frame. With the Sun along +x,
// a position of (-7000, 3000, 0) has m = -7000 and lies 3000 km off the axis, inside the shadow;
// with y = 6500 it is outside.
bool in_earth_shadow(const CartesianVector& position, const CartesianVector& sun_position) noexcept {
    const double s = dot(sun_position, sun_position);
    const double length = std::sqrt(s);
    // Guards the division below: a zero, infinite or NaN Sun vector has no usable direction, and
    // the answer is then "not in shadow".
    if (!std::isfinite(length) || s == 0.0) return false;
    const CartesianVector unit{{sun_position.inner[0] / length, sun_position.inner[1] / length,
                                sun_position.inner[2] / length}};
    const double m = dot(position, unit);
    // m is the signed distance along the Sun direction. Without this exit the cylinder would also
    // run sunward, and objects between the Earth and the Sun would count as shadowed.
    if (m >= 0.0) return false;
    const CartesianVector on_axis{{m * unit.inner[0], m * unit.inner[1], m * unit.inner[2]}};
    const CartesianVector off_axis = position - on_axis;
    // The comparison is strict, so a point exactly on the cylinder's surface is lit.
    return magnitude(off_axis) < kWgs84EquatorialRadius;
}

// ---- states ------------------------------------------------------------------------------------

Result<double, std::string> get_period(const CartesianState& state, double mu) {
    if (!state.velocity) return Err{std::string("state is missing velocity")};
    const double r = magnitude(state.position);
    const double v = magnitude(*state.velocity);
    // Specific orbital energy, kinetic minus potential. mu must match the state's units, km³/s²
    // for km and km/s.
    const double energy = v * v * 0.5 - mu / r;
    // Zero energy is a parabola and would divide by zero in the next step; positive energy is a
    // hyperbola, whose negative semi-major axis has no period.
    if (energy >= 0.0) return Err{std::string("non-elliptic orbit")};
    // For a circular orbit at r = 7000 km with mu = 398600.4418, v is about 7.546 km/s and the
    // energy about -28.47, so a comes back as 7000 km and the period as roughly 5829 s.
    const double a = -mu / (2.0 * energy);
    return kTwoPi * std::sqrt(a * a * a / mu);
}

Result<CartesianState, std::string> relative_to(const CartesianState& state, const CartesianState& origin,
                                                frames::RelativeFrame frame) {
    // Epochs and frames must match because the vectors are subtracted component by component and
    // nothing is converted here. The velocity checks must precede the dereferences below.
    if (state.epoch != origin.epoch) return Err{std::string("Relative state requires matching epochs")};
    if (state.reference_frame != origin.reference_frame) {
        return Err{std::string("Relative state requires matching reference frames")};
    }
    if (!state.velocity) return Err{std::string("Relative state requires velocity in secondary state")};
    if (!origin.velocity) return Err{std::string("Relative state requires velocity in origin state")};
    // The difference is secondary minus origin, so the result points from the origin to the state.
    CartesianVector dr = state.position - origin.position;
    CartesianVector dv = *state.velocity - *origin.velocity;
    if (frame == frames::RelativeFrame::Rotating) {
        // The axes are built from the origin's state, not the secondary's, and a failure to build
        // them is passed on.
        auto axes = frames::rotations::ric_rotation_from_state(origin.position.inner, origin.velocity->inner);
        if (!axes) return Err{std::move(axes).error()};
        dr.inner = frames::multiply(*axes, dr.inner);
        dv.inner = frames::multiply(*axes, dv.inner);
    }
    // The result carries no acceleration, even if both inputs had one. As RIC has no row in the
    // route table, it cannot be converted to another frame afterwards.
    return CartesianState{state.epoch, dr, dv, std::nullopt, ReferenceFrame::RIC};
}

Result<CartesianState, std::string> to_reference_frame(const CartesianState& state, ReferenceFrame target,
                                                       PerformancePriority priority) {
    // Returns the state whole, acceleration included. It must come before the lookup, which would
    // report equal frames as unsupported; it also lets RIC to RIC succeed.
    if (state.reference_frame == target) return state;
    const RouteFn convert = find_route(state.reference_frame, target);
    if (convert == nullptr) {
        std::string text = "Unsupported reference frame transformation from ";
        text += core::variant_name(state.reference_frame);
        text += " to ";
        text += core::variant_name(target);
        return Err{std::move(text)};
    }
    auto converted = convert(state.epoch, state.position.inner, inner_of(state.velocity), priority);
    if (!converted) return Err{std::move(converted).error()};
    std::optional<CartesianVector> velocity;
    if (converted->velocity) velocity = CartesianVector{*converted->velocity};
    // The routes carry only position and velocity, so an acceleration is dropped rather than left
    // in the old frame's axes. The epoch keeps its original time system, even when a route worked
    // in UTC.
    return CartesianState{state.epoch, CartesianVector{converted->position}, velocity, std::nullopt, target};
}

CartesianState with_acceleration(const CartesianState& state, const CartesianVector& acceleration) {
    // Works on a copy, leaving the argument as it was. The acceleration is stored as given, so it
    // must already be in the state's frame; after a frame change, it has to be attached again.
    CartesianState copy = state;
    copy.acceleration = acceleration;
    return copy;
}

void write_debug_text(std::string& out, const CartesianVector& vector, const core::DebugOptions& options) {
    core::write_record_debug_text(out, vector, options);
}

void write_debug_text(std::string& out, const CartesianState& state, const core::DebugOptions& options) {
    core::write_record_debug_text(out, state, options);
}

}  // namespace velunor::elements
