// DriftOrbit, LambertLeg, Handoff and ReAimedLeg: the far field's records, in
// `velunor.propagation`.
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "bindings/elements/elements_classes.hpp"
#include "bindings/propagation/propagation_classes.hpp"
#include "bindings/propagation/rpo/far_field_functions.hpp"
#include "bindings/time/time_classes.hpp"
#include "core/value_checks.hpp"
#include "eop/time_conversions.hpp"

namespace velunor::bindings {
namespace {
namespace propagation_rpo_far_field_local {

using propagation::rpo::DriftOrbit;
using propagation::rpo::FarFieldError;
using propagation::rpo::Handoff;
using propagation::rpo::LambertLeg;
using propagation::rpo::ReAimedLeg;

// Both numbers finite and non-zero (a zero of either sign is refused).
Result<DriftOrbit, std::string> make_drift(double semi_major_axis_offset, double in_track_gap) {
    // The finiteness test is needed beside the zero test, since NaN compares unequal to 0.0 and
    // would otherwise pass.
    auto usable = [](double v) { return std::isfinite(v) && v != 0.0; };
    if (!usable(semi_major_axis_offset) || !usable(in_track_gap)) {
        // The message shows both numbers even when only one is bad, so an offset of 0 with a gap
        // of 5 reports the pair.
        std::string text = "a drift orbit needs a finite non-zero offset and gap, got ";
        core::append_float_display(text, semi_major_axis_offset);
        text += " and ";
        core::append_float_display(text, in_track_gap);
        text += " km";
        return Err{std::move(text)};
    }
    // Signs are kept, because they carry direction: a positive offset drifts aft and a positive
    // gap lies ahead. Both fields are doubles, so exchanging them would compile unnoticed.
    return DriftOrbit{semi_major_axis_offset, in_track_gap};
}

// These small free functions exist to be named as template arguments in the class tables below,
// which is how each attribute reaches its C++ value.
double offset(const DriftOrbit& d) { return d.semi_major_axis_offset; }
double gap(const DriftOrbit& d) { return d.in_track_gap; }
double drift_rate(const DriftOrbit& d, double mean_motion) { return d.drift_rate(mean_motion); }
// There are three outcomes: an error for a non-finite mean motion, an empty optional when the gap
// never closes, and a duration otherwise. With an offset of 10 km and 0.001 rad/s, a gap of 15 km
// closes at 0.015 km/s in 1000 s, while a gap of -15 km only grows and gives the empty optional.
Result<std::optional<time::TimeSpan>, std::string> gap_closure(const DriftOrbit& d, double mean_motion) {
    // A NaN or infinite mean motion has no closure time to report, not "never".
    if (auto ok = core::check_finite("mean_motion", mean_motion); !ok) return Err{std::move(ok).error()};
    // A mean motion of zero passes the check above, and its zero rate is reported as no closure,
    // not as an error.
    return d.gap_closure_duration(mean_motion);
}
// The failure stays a FarFieldError here, unlike the string errors made in this file, and is
// passed on unchanged.
Result<elements::CartesianState, FarFieldError> arrival_state(const DriftOrbit& d,
                                                               const elements::CartesianState& target_state,
                                                               double mu) {
    return d.arrival_state(target_state, mu);
}
std::string drift_repr(const DriftOrbit& d) {
    std::string out = "DriftOrbit(semi_major_axis_offset=";
    core::append_float_display(out, d.semi_major_axis_offset);
    out += ", in_track_gap=";
    core::append_float_display(out, d.in_track_gap);
    out += ")";
    return out;
}
bool drift_equal(const DriftOrbit& a, const DriftOrbit& b) { return a == b; }

// The leg getters return by value, so the caller receives its own copy and cannot change the leg
// through it.
time::ModifiedJulianDate leg_departure(const LambertLeg& l) { return l.departure_epoch; }
time::ModifiedJulianDate leg_arrival(const LambertLeg& l) { return l.arrival_epoch; }
elements::CartesianVector leg_departure_dv(const LambertLeg& l) { return l.departure_delta_v; }
elements::CartesianVector leg_arrival_dv(const LambertLeg& l) { return l.arrival_delta_v; }
elements::CartesianVector leg_aim(const LambertLeg& l) { return l.aim_point; }
elements::CartesianVector leg_arrival_velocity(const LambertLeg& l) { return l.arrival_velocity; }
// The later epoch goes first, which makes a forward flight positive; swapping the arguments would
// flip the sign. The subtraction can fail, so the getter returns a Result.
Result<time::TimeSpan, std::string> leg_time_of_flight(const LambertLeg& l) {
    return rpo_text::epoch_span(l.arrival_epoch, l.departure_epoch);
}
// This is the sum of the two magnitudes, not the magnitude of the vector sum. Opposite impulses of
// 0.003 km/s each total 0.006, not zero.
double leg_total(const LambertLeg& l) { return l.total_delta_v(); }
std::vector<propagation::targeting::TrialBurn> leg_burns(const LambertLeg& l) {
    // The burns are held in a local so that begin and end come from the same object; calling
    // trial_burns() once for each could pair iterators of two different temporaries.
    const auto burns = l.trial_burns();
    return {burns.begin(), burns.end()};
}
// Unlike the other text forms here, this one can fail, because it needs the time of flight. It
// reuses the getter above, so the printed span and the attribute agree.
Result<std::string, std::string> leg_repr(const LambertLeg& l) {
    auto span = leg_time_of_flight(l);
    // This test must come before the dereference below, which is valid only when the span exists.
    if (!span) return Err{std::move(span).error()};
    std::string out = "LambertLeg(time_of_flight=";
    core::append_float_display(out, rpo_text::span_seconds(*span));
    out += " s, total_delta_v=";
    core::append_float_display(out, l.total_delta_v());
    out += ")";
    return out;
}
bool leg_equal(const LambertLeg& a, const LambertLeg& b) { return a == b; }

// Validation belongs to Handoff::make, and its error is forwarded as it is. The target comes
// first: both arguments have the same type, so a swap would compile and describe the target
// relative to the chaser.
Result<Handoff, FarFieldError> make_handoff(const elements::CartesianState& target_state,
                                            const elements::CartesianState& chaser_state) {
    return Handoff::make(target_state, chaser_state);
}
time::ModifiedJulianDate handoff_epoch(const Handoff& h) { return h.epoch; }
elements::CartesianState handoff_state(const Handoff& h) { return h.relative_state; }
double handoff_ratio(const Handoff& h) { return h.separation_ratio; }
// The bound is inclusive, so a ratio equal to maximum_ratio counts as inside. Zero and positive
// infinity are accepted bounds, while a negative or NaN one is refused before the comparison.
Result<bool, std::string> within(const Handoff& h, double maximum_ratio) {
    // A NaN bound would answer "outside" for every hand-off; +inf means no bound.
    if (auto ok = core::check_non_negative_or_infinite("maximum_ratio", maximum_ratio); !ok) {
        return Err{std::move(ok).error()};
    }
    return h.is_within_envelope(maximum_ratio);
}
// Only the ratio is printed, so two hand-offs with different relative states can show the same
// text. Use equality, not the text, to tell them apart.
std::string handoff_repr(const Handoff& h) {
    std::string out = "Handoff(separation_ratio=";
    core::append_float_display(out, h.separation_ratio);
    out += ")";
    return out;
}
bool handoff_equal(const Handoff& a, const Handoff& b) { return a == b; }

LambertLeg reaimed_leg(const ReAimedLeg& r) { return r.leg; }
// The whole history is copied on each read, so editing the returned list leaves the record as it
// was.
std::vector<double> reaimed_misses(const ReAimedLeg& r) { return r.misses; }
// Misses of 4.0, 0.5 and 0.02 km mean three flights, hence two iterations and a final miss of
// 0.02. An empty history gives 0 iterations and an infinite final miss.
std::uint64_t reaimed_iterations(const ReAimedLeg& r) { return r.iterations(); }
double reaimed_final(const ReAimedLeg& r) { return r.final_miss(); }
std::string reaimed_repr(const ReAimedLeg& r) {
    std::string out = "ReAimedLeg(iterations=" + std::to_string(r.iterations()) + ", final_miss=";
    core::append_float_display(out, r.final_miss());
    out += ")";
    return out;
}
bool reaimed_equal(const ReAimedLeg& a, const ReAimedLeg& b) { return a == b; }

using D = Bind<DriftOrbit>;
// Each entry pairs a Python-visible name with one of the functions above. The signature strings
// are plain text, so parameter names and their order must be kept in step with the C++ functions
// by hand.
const ClassItem kDriftItems[] = {
    D::constructor<&make_drift, "(semi_major_axis_offset, in_track_gap)">(),
    D::getter<&offset>("semi_major_axis_offset", "The drift orbit's semi-major axis above the target's [km]."),
    D::getter<&gap>("in_track_gap", "The in-track gap at arrival [km]; positive ahead of the target."),
    D::method<&drift_rate, "get_drift_rate($self, mean_motion)">(
        R"doc(The in-track drift rate -1.5 n da [km/s]. A NaN mean motion gives NaN.

Args:
    mean_motion (float): the target's mean motion n [rad/s].)doc"),
    D::method<&gap_closure, "get_gap_closure_duration($self, mean_motion)">(
        R"doc(How long the drift takes to close the gap, or None when the rate is zero or the drift runs away from the gap.

Args:
    mean_motion (float): the target's mean motion n [rad/s].

Raises:
    ValueError: mean_motion is not finite.)doc"),
    D::method<&arrival_state, "arrival_state($self, target_state, mu)">(
        R"doc(The chaser on the drift orbit at the target state's epoch, in its frame.

Args:
    target_state (CartesianState): the target's inertial state with velocity [km, km/s].
    mu (float): gravitational parameter [km^3/s^2].

Raises:
    ValueError: the target state has no velocity or is degenerate, or the drift radius is not positive.)doc"),
    D::repr<&drift_repr>(),
    D::richcompare<&drift_equal>(),
};

using L = Bind<LambertLeg>;
// There is no constructor entry, as legs come out of the solver functions. Reading time_of_flight
// can report an error, because its function returns a Result, unlike the other getters here.
const ClassItem kLegItems[] = {
    L::getter<&leg_departure>("departure_epoch", "When the first impulse is applied."),
    L::getter<&leg_arrival>("arrival_epoch", "When the second impulse is applied."),
    L::getter<&leg_departure_dv>("departure_delta_v", "The departure impulse [km/s, TEME]."),
    L::getter<&leg_arrival_dv>("arrival_delta_v", "The arrival impulse [km/s, TEME]."),
    L::getter<&leg_aim>("aim_point", "The position the transfer was solved against [km]."),
    L::getter<&leg_arrival_velocity>("arrival_velocity", "The velocity the drift orbit wants at arrival [km/s]."),
    L::getter<&leg_time_of_flight>("time_of_flight", "arrival_epoch - departure_epoch as a TimeSpan."),
    L::getter<&leg_total>("total_delta_v", "|departure_delta_v| + |arrival_delta_v| [km/s]."),
    L::method<&leg_burns, "get_trial_burns($self)">(
        "The two impulsive burns in the order flown, for `Satellite.trial_flight`."),
    L::repr<&leg_repr>(),
    L::richcompare<&leg_equal>(),
};

using H = Bind<Handoff>;
// The constructor goes through make_handoff, so Python code gets the same checks as any caller of
// Handoff::make.
const ClassItem kHandoffItems[] = {
    H::constructor<&make_handoff, "(target_state, chaser_state)">(),
    H::getter<&handoff_epoch>("epoch", "The target state's epoch, when control passes to the near field."),
    H::getter<&handoff_state>("relative_state",
                              "The chaser relative to the target [km, km/s; RIC, static convention]."),
    H::getter<&handoff_ratio>("separation_ratio", "The relative range over the target's radius."),
    H::method<&within, "is_within_envelope($self, maximum_ratio)">(
        R"doc(Whether the separation ratio is at most `maximum_ratio`; a NaN separation ratio is outside.

Args:
    maximum_ratio (float): the bound, e.g. DEFAULT_HANDOFF_SEPARATION_RATIO; float('inf') for none.

Raises:
    ValueError: maximum_ratio is NaN or negative.)doc"),
    H::repr<&handoff_repr>(),
    H::richcompare<&handoff_equal>(),
};

using R = Bind<ReAimedLeg>;
// This table has no constructor either. The iteration count and final miss are computed from the
// record on each read, through its own methods.
const ClassItem kReaimedItems[] = {
    R::getter<&reaimed_leg>("leg", "The corrected leg."),
    R::getter<&reaimed_misses>("misses", "The arrival miss after each flight [km], the uncorrected leg's first."),
    R::getter<&reaimed_iterations>("iterations", "The re-solves made: one less than the misses (0 for none)."),
    R::getter<&reaimed_final>("final_miss", "The last miss [km]; inf for none."),
    R::repr<&reaimed_repr>(),
    R::richcompare<&reaimed_equal>(),
};

}  // namespace propagation_rpo_far_field_local
}  // namespace

// The spec is a function-local static: it is built on the first call, once even with several
// threads, and later calls return the same object. The type is named through the local namespace,
// whose using declarations refer to the real planning types.
const ClassTypeSpec& ClassInfo<propagation_rpo_far_field_local::DriftOrbit>::spec() {
    static const ClassTypeSpec spec = Bind<propagation_rpo_far_field_local::DriftOrbit>::spec(
        R"doc(A circular orbit a little above or below the target's, drifting in-track until its arrival gap closes.

Args:
    semi_major_axis_offset (float): [km]; positive is higher and slower, drifting aft.
    in_track_gap (float): [km] at arrival; positive ahead of the target.

Raises:
    ValueError: either number is zero, infinite or NaN.)doc",
        propagation_rpo_far_field_local::kDriftItems);
    return spec;
}

// The item table has static storage, so it outlives any use of the spec built from it.
const ClassTypeSpec& ClassInfo<propagation_rpo_far_field_local::LambertLeg>::spec() {
    static const ClassTypeSpec spec = Bind<propagation_rpo_far_field_local::LambertLeg>::spec(
        R"doc(A two-impulse far-field transfer onto a drift orbit, both impulses in TEME. Made by `sweep_lambert_legs` and `reaim_leg`.)doc",
        propagation_rpo_far_field_local::kLegItems);
    return spec;
}

// The errors listed in this text come from Handoff::make, so a change to its checks needs a
// matching change here.
const ClassTypeSpec& ClassInfo<propagation_rpo_far_field_local::Handoff>::spec() {
    static const ClassTypeSpec spec = Bind<propagation_rpo_far_field_local::Handoff>::spec(
        R"doc(The hand-over from the far field to the near field: the chaser's state relative to the target and the separation ratio rho / r.

Args:
    target_state (CartesianState): the target's inertial state with velocity.
    chaser_state (CartesianState): the chaser's, same epoch and frame.

Raises:
    ValueError: the states differ in epoch or frame, lack a velocity, or the target is at the origin.)doc",
        propagation_rpo_far_field_local::kHandoffItems);
    return spec;
}

// It returns a reference to the static, which stays valid for callers that keep it while the
// program runs.
const ClassTypeSpec& ClassInfo<propagation_rpo_far_field_local::ReAimedLeg>::spec() {
    static const ClassTypeSpec spec = Bind<propagation_rpo_far_field_local::ReAimedLeg>::spec(
        R"doc(A Lambert leg corrected against truth, with the arrival miss of every flight. Made by `reaim_leg`.)doc",
        propagation_rpo_far_field_local::kReaimedItems);
    return spec;
}

}  // namespace velunor::bindings
