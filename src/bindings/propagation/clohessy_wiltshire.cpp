// ClohessyWiltshireModel: the chief's mean motion and the closed-form relative dynamics, in
// `velunor.propagation`.
#include <cmath>
#include <limits>
#include <vector>

#include "bindings/elements/elements_classes.hpp"
#include "bindings/glue/bind.hpp"
#include "bindings/propagation/targeting_classes.hpp"
#include "bindings/time/time_classes.hpp"

namespace velunor::bindings {
namespace {
namespace propagation_clohessy_wiltshire_local {

using propagation::targeting::ClohessyWiltshireModel;

// Exposes the closed-form relative motion about a circular orbit, whose single parameter is the
// mean motion n. Models come from n itself, from a semi-major axis or from a chief state, and the
// methods then evaluate formulas in n times the elapsed seconds. Most adapters forward to the
// core; the matrix is reshaped into lists, and the frame rate is formed here. The model is only
// read by these calls, so they can be made in any order.
std::string model_name(const ClohessyWiltshireModel&) { return std::string(ClohessyWiltshireModel::kName); }
// The period divides by n, which the factories keep finite and positive. For n = 0.001 rad/s it is
// about 6283 s.
double relative_period(const ClohessyWiltshireModel& m) { return m.relative_period(); }
// At zero elapsed time the matrix is the identity. After half a relative period the first entry, 4
// - 3 cos(n t), has grown to 7: a purely radial offset at rest in the rotating frame becomes seven
// times as large.
std::vector<std::vector<double>> transition_matrix(const ClohessyWiltshireModel& m, double elapsed) {
    const auto phi = m.state_transition_matrix(elapsed);
    std::vector<std::vector<double>> rows;
    rows.reserve(6);
    // Each row is copied into its own vector, so the returned lists do not depend on the local
    // matrix.
    for (const auto& row : phi) rows.emplace_back(row.begin(), row.end());
    return rows;
}
// Solving for an in-plane burn divides by this value, so its zeros matter. It is 0 at zero elapsed
// time and again after a full period, where cos is 1 and sin is 0. After half a period it is 16 /
// n^2, or 1.6e7 s^2 for n = 0.001 rad/s.
double in_plane_determinant(const ClohessyWiltshireModel& m, double elapsed) {
    return m.in_plane_determinant(elapsed);
}
// Zero at every multiple of half a period, when a cross-track burn cannot move the cross-track
// position at arrival. At a quarter period it peaks at 1 / n, or 1000 s for n = 0.001 rad/s.
double cross_track_term(const ClohessyWiltshireModel& m, double elapsed) { return m.cross_track_term(elapsed); }
elements::CartesianVector frame_angular_velocity(const ClohessyWiltshireModel& m, double elapsed) {
    // The rate is the same at every epoch, but a NaN epoch offset must not come back as a number.
    if (std::isnan(elapsed)) {
        // All three components become NaN, including the two that are otherwise constant zeros, so
        // a caller reading just one of them still sees the bad input.
        const double nan = std::numeric_limits<double>::quiet_NaN();
        return {{nan, nan, nan}};
    }
    // The frame turns about the cross-track axis, the third component. An infinite offset is not
    // NaN and so gets this ordinary rate as well.
    return {{0.0, 0.0, m.mean_motion}};
}
// Must agree with model_hash: models that compare equal need equal hashes to work as Python
// dictionary keys.
bool equal(const ClohessyWiltshireModel& a, const ClohessyWiltshireModel& b) { return a == b; }
std::int64_t model_hash(const ClohessyWiltshireModel& m) { return propagation::targeting::hash(m); }
std::string model_repr(const ClohessyWiltshireModel& m) { return propagation::targeting::repr(m); }

using B = Bind<ClohessyWiltshireModel>;
// The constructor is bound to create rather than to a plain C++ constructor, so a refused mean
// motion is reported as an error. The mean_motion getter reads the field directly, while the name
// and the period need the small adapters above.
const ClassItem kItems[] = {
    B::constructor<&ClohessyWiltshireModel::create, "(mean_motion)">(),
    B::static_method<&ClohessyWiltshireModel::from_semi_major_axis, "from_semi_major_axis(semi_major_axis, mu)">(
        R"doc(Creates the model of a circular chief orbit of the given semi-major axis: n = sqrt(mu / a^3).

Args:
    semi_major_axis (float): [km]; not positive gives a NaN mean motion, refused.
    mu (float): gravitational parameter [km^3/s^2].

Raises:
    ValueError: the mean motion is not finite and positive.)doc"),
    B::static_method<&ClohessyWiltshireModel::from_chief_state, "from_chief_state(chief_state, mu)">(
        R"doc(Creates the model from a chief's inertial state: the mean motion of its osculating semi-major axis.

An eccentric chief gives the model of the orbit with the same semi-major axis.

Args:
    chief_state (CartesianState): the chief's inertial state with velocity [km, km/s].
    mu (float): gravitational parameter [km^3/s^2].

Raises:
    ValueError: the state has no velocity, or its orbit is not elliptic (the message carries -2 energy / mu).)doc"),
    B::getter<&model_name>("name", "The dynamics-model name recorded on plans: \"Clohessy-Wiltshire\"."),
    B::getter<&ClohessyWiltshireModel::mean_motion>("mean_motion", "The chief's mean motion n [rad/s]."),
    B::getter<&relative_period>("relative_period", "The relative period 2 pi / n [s], the chief's orbital period."),
    B::method<&transition_matrix, "get_state_transition_matrix($self, elapsed)">(
        R"doc(The 6 x 6 state transition matrix over `elapsed` seconds, row by row.

It acts on [x, y, z, xdot, ydot, zdot] with the velocity seen in the rotating frame; a negative `elapsed` propagates backwards.

A NaN elapsed gives NaN in the result.

Args:
    elapsed (float): [s].)doc"),
    B::method<&in_plane_determinant, "get_in_plane_determinant($self, elapsed)">(
        R"doc(The determinant of the in-plane position-versus-delta-v block [s^2]: (8 - 8 cos t - 3 t sin t) / n^2, t = n elapsed.

A NaN elapsed gives NaN in the result.

Args:
    elapsed (float): [s].)doc"),
    B::method<&cross_track_term, "get_cross_track_term($self, elapsed)">(
        R"doc(The cross-track position-versus-delta-v entry sin(n elapsed) / n [s].

A NaN elapsed gives NaN in the result.

Args:
    elapsed (float): [s].)doc"),
    B::method<&frame_angular_velocity, "get_frame_angular_velocity($self, elapsed)">(
        R"doc(The angular velocity of the RIC frame, (0, 0, n) [rad/s], the same at every epoch.

A NaN elapsed gives NaN in the result.

Args:
    elapsed (float): [s]; only its NaN-ness matters.)doc"),
    B::repr<&model_repr>(),
    B::richcompare<&equal>(),
    B::hash<&model_hash>(),
};

}  // namespace propagation_clohessy_wiltshire_local
}  // namespace

// The static spec is initialised once even when threads race to the first call, as C++ guarantees
// for local statics.
const ClassTypeSpec& ClassInfo<propagation_clohessy_wiltshire_local::ClohessyWiltshireModel>::spec() {
    static const ClassTypeSpec spec = Bind<propagation_clohessy_wiltshire_local::ClohessyWiltshireModel>::spec(
        R"doc(Clohessy-Wiltshire relative dynamics of a chaser about a chief on a circular orbit.

Linearised two-body motion in the chief's RIC axes, closed form in n t: no J2, drag, radiation pressure or third body.

Args:
    mean_motion (float): the chief's mean motion [rad/s], finite and positive.

Raises:
    ValueError: the mean motion is zero, negative, infinite or NaN.)doc",
        propagation_clohessy_wiltshire_local::kItems);
    return spec;
}

}  // namespace velunor::bindings
