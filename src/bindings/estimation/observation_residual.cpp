// ObservationResidual: observed minus expected for one observation. Read-only; the getters come
// from the record's field list. Built directly from Python only with its closure fields; the
// channel fields start absent. Every closure value is checked where it enters: the signed
// components finite, the magnitudes >= 0 and the beta angle within [-pi/2, pi/2].
#include <initializer_list>
#include <optional>
#include <string>

#include "bindings/estimation/observation_residual_class.hpp"
#include "bindings/glue/bind.hpp"
#include "bindings/glue/checked_values.hpp"
#include "bindings/time/time_classes.hpp"

namespace velunor::bindings {
namespace {
namespace estimation_observation_residual_local {

using estimation::ObservationResidual;

// Builds a residual from closure values given in Python and declares its class. The checks all
// come before the record is filled, so a refused call never yields a partly filled one. The
// parameter list, the list of checks and the constructor's signature text follow the same order
// and have to stay in step. The epoch is the one argument taken without a check here.
Result<ObservationResidual, std::string> make(time::ModifiedJulianDate epoch, std::optional<double> cross_line_of_sight,
                                              double time, double radial, double in_track, double cross_track,
                                              double velocity, double radial_velocity, double in_track_velocity,
                                              double cross_track_velocity, double beta, double height) {
    // Argument order: the first refused value names itself.
    for (auto ok : {check_value<ValueRule::NonNegative>("cross_line_of_sight", cross_line_of_sight),
                    check_value<ValueRule::Finite>("time", time), check_value<ValueRule::Finite>("radial", radial),
                    check_value<ValueRule::Finite>("in_track", in_track),
                    check_value<ValueRule::Finite>("cross_track", cross_track),
                    check_value<ValueRule::NonNegative>("velocity", velocity),
                    check_value<ValueRule::Finite>("radial_velocity", radial_velocity),
                    check_value<ValueRule::Finite>("in_track_velocity", in_track_velocity),
                    check_value<ValueRule::Finite>("cross_track_velocity", cross_track_velocity),
                    check_value<ValueRule::HalfPi>("beta", beta), check_value<ValueRule::Finite>("height", height)}) {
        // The braced list is evaluated left to right before the loop starts, so all eleven checks
        // have run by now and the loop only picks the first failure. With time = NaN and velocity
        // = -1, the error names time, which stands second, and not velocity, which stands sixth.
        // The loop variable is a copy because the list's elements are const; that copy is what
        // allows the text to be moved out.
        if (!ok) return Err{std::move(ok).error()};
    }
    // Fields not assigned below keep the record's own defaults, so a new closure field needs a
    // line here as well as a check above.
    ObservationResidual r;
    r.epoch = epoch;
    // Stays optional: None is stored as absent, which is not the same as a closure of 0 km.
    r.cross_line_of_sight = cross_line_of_sight;
    r.time = time;
    r.radial = radial;
    r.in_track = in_track;
    r.cross_track = cross_track;
    r.velocity = velocity;
    r.radial_velocity = radial_velocity;
    r.in_track_velocity = in_track_velocity;
    r.cross_track_velocity = cross_track_velocity;
    // Known to be in range by now: 1.5 gets here, while 1.6 was refused above, pi/2 being about
    // 1.5708.
    r.beta = beta;
    r.height = height;
    return r;
}

using B = Bind<ObservationResidual>;
// The names in this text must follow the parameter order of make. Ten neighbouring parameters are
// plain doubles, so a swapped pair would still compile and put values under the wrong names.
const ClassItem kItems[] = {
    B::constructor<&make,
                   "(epoch, cross_line_of_sight, time, radial, in_track, cross_track, velocity, radial_velocity, "
                   "in_track_velocity, cross_track_velocity, beta, height)">(),
};

}  // namespace estimation_observation_residual_local
}  // namespace

// Built on the first call and shared by later ones; callers get a reference to the same static
// object.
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
    height (float): height residual [km].

Raises:
    ValueError: naming the first argument that is not finite, a negative cross_line_of_sight or velocity, or a beta outside [-pi/2, pi/2].)doc",
        estimation_observation_residual_local::kItems);
    return spec;
}

}  // namespace velunor::bindings
