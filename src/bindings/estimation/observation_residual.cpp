// ObservationResidual: observed minus expected for one observation. Read-only; the getters come
// from the record's field list. Built directly from Python only with its closure fields; the
// channel fields start absent.
#include <optional>

#include "bindings/estimation/observation_residual_class.hpp"
#include "bindings/glue/bind.hpp"
#include "bindings/time/time_classes.hpp"

namespace velunor::bindings {
namespace {
namespace estimation_observation_residual_local {

using estimation::ObservationResidual;

ObservationResidual make(time::ModifiedJulianDate epoch, std::optional<double> cross_line_of_sight, double time,
                         double radial, double in_track, double cross_track, double velocity, double radial_velocity,
                         double in_track_velocity, double cross_track_velocity, double beta, double height) {
    ObservationResidual r;
    r.epoch = epoch;
    r.cross_line_of_sight = cross_line_of_sight;
    r.time = time;
    r.radial = radial;
    r.in_track = in_track;
    r.cross_track = cross_track;
    r.velocity = velocity;
    r.radial_velocity = radial_velocity;
    r.in_track_velocity = in_track_velocity;
    r.cross_track_velocity = cross_track_velocity;
    r.beta = beta;
    r.height = height;
    return r;
}

using B = Bind<ObservationResidual>;
const ClassItem kItems[] = {
    B::constructor<&make,
                   "(epoch, cross_line_of_sight, time, radial, in_track, cross_track, velocity, radial_velocity, "
                   "in_track_velocity, cross_track_velocity, beta, height)">(),
};

}  // namespace estimation_observation_residual_local
}  // namespace

const ClassTypeSpec& ClassInfo<estimation_observation_residual_local::ObservationResidual>::spec() {
    static const ClassTypeSpec spec = Bind<estimation_observation_residual_local::ObservationResidual>::spec(
        R"doc(Observed minus expected for one observation against an expected satellite state.

Two views: the difference of every measured channel (right ascension wrapped into [-pi, pi), declination, range, range rate, their rates, TDOA, FDOA, the great-circle angle and the cos(declination)-scaled angular-rate magnitude), and the closure of an observed pseudo-position on the expected position in the expected state's radial, in-track and cross-track axes.

Args:
    epoch (ModifiedJulianDate): epoch of the comparison.
    cross_line_of_sight (float | None): magnitude of the closure vector [km].
    time (float): along-track time offset [s].
    radial (float): radial closure [km].
    in_track (float): in-track closure [km].
    cross_track (float): cross-track closure [km].
    velocity (float): relative velocity magnitude [km/s].
    radial_velocity (float): radial relative velocity [km/s].
    in_track_velocity (float): in-track relative velocity [km/s].
    cross_track_velocity (float): cross-track relative velocity [km/s].
    beta (float): cross-track beta angle [rad].
    height (float): height residual [km].)doc",
        estimation_observation_residual_local::kItems);
    return spec;
}

}  // namespace velunor::bindings
