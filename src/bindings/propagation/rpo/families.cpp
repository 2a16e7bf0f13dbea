// The family parameter classes (FMCParameters, NMCParameters, DriftParameters, PerchParameters),
// the solved insertion and the crossing rejection, in `velunor.propagation`.
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "bindings/elements/elements_classes.hpp"
#include "bindings/enums/relative_orbit_family.hpp"
#include "bindings/glue/checked_values.hpp"
#include "bindings/propagation/rpo/family_functions.hpp"
#include "bindings/time/time_classes.hpp"

namespace velunor::bindings {
namespace {
namespace propagation_rpo_families_local {

using propagation::rpo::DriftParameters;
using propagation::rpo::FamilyInsertion;
using propagation::rpo::FamilyRejection;
using propagation::rpo::FMCParameters;
using propagation::rpo::NMCParameters;
using propagation::rpo::PerchParameters;
using propagation::targeting::ClohessyWiltshireModel;
using propagation::targeting::TargetingError;

// The largest leg count an arc accepts: every leg past the first is an impulse held in memory,
// so an unbounded count would exhaust it at insert or get_vertices.
constexpr std::uint64_t kMaximumArcLegs = 1'000'000;

// Puts the separator between values only, so {1.5, 2.0} with ", " gives two numbers and one comma,
// and an empty list leaves the string untouched. It appends to the caller's text and does not
// clear it.
void append_floats(std::string& out, std::initializer_list<double> values, const char* separator) {
    bool first = true;
    for (double v : values) {
        if (!first) out += separator;
        first = false;
        core::append_float_display(out, v);
    }
}

// ---- FMC ----

Result<FMCParameters, std::string> make_fmc(double range, double arc_span, double plane_angle,
                                            std::uint64_t leg_count) {
    // The isfinite tests are needed beside the comparisons because an infinite range is also > 0.
    // NaN fails both.
    const bool positive = std::isfinite(range) && range > 0.0 && std::isfinite(arc_span) && arc_span > 0.0;
    // The plane angle may be zero or negative, since it only tilts the arc. leg_count is unsigned,
    // so < 1 means exactly 0, which would make fmc_vertices divide by zero.
    if (!positive || !std::isfinite(plane_angle) || leg_count < 1) {
        std::string text = "a forced-motion arc needs a positive range and arc span, a finite plane angle, and at least "
                           "one leg, got ";
        core::append_float_display(text, range);
        text += " km, ";
        core::append_float_display(text, arc_span);
        text += " rad, ";
        core::append_float_display(text, plane_angle);
        text += " rad, " + std::to_string(leg_count) + " legs";
        return Err{std::move(text)};
    }
    // Checked apart from the rest so that the message can name the cap. 1,000,000 legs pass and
    // 1,000,001 are refused, before anything is allocated for them.
    if (leg_count > kMaximumArcLegs) {
        return Err{"a forced-motion arc has at most " + std::to_string(kMaximumArcLegs) + " legs, got " +
                   std::to_string(leg_count)};
    }
    // The duration is deliberately not among the fields set: until with_duration stores one,
    // get_duration falls back to the time derived from the model's mean motion.
    FMCParameters p;
    p.range = range;
    p.arc_span = arc_span;
    p.plane_angle = plane_angle;
    p.leg_count = leg_count;
    return p;
}

double fmc_range(const FMCParameters& p) { return p.range; }
double fmc_arc_span(const FMCParameters& p) { return p.arc_span; }
double fmc_plane_angle(const FMCParameters& p) { return p.plane_angle; }
std::uint64_t fmc_leg_count(const FMCParameters& p) { return p.leg_count; }
// The vertices are the ends of the legs, hence one more than the legs: 4 legs join 5 vertices. The
// cap in make_fmc keeps the addition far from overflow.
std::uint64_t fmc_vertex_count(const FMCParameters& p) { return p.leg_count + 1; }
// The model supplies only its mean motion. The same arc can therefore last for different times
// with different chiefs unless a duration has been stored.
time::TimeSpan fmc_duration(const FMCParameters& p, const ClohessyWiltshireModel& model) {
    return p.resolved_duration(model.mean_motion);
}
// The vertices the arc's legs join, in traversal order: angle arc_span j / legs in the plane tilted
// by plane_angle towards cross-track.
std::vector<elements::CartesianVector> fmc_vertices(const FMCParameters& p) {
    // Converted once so that the division below is done in floating point. The cap of 1,000,000 is
    // far below 2^53, so the conversion is exact.
    const double legs = static_cast<double>(p.leg_count);
    const double cos_a = std::cos(p.plane_angle);
    const double sin_a = std::sin(p.plane_angle);
    std::vector<elements::CartesianVector> out;
    out.reserve(p.leg_count + 1);
    // The bound is inclusive, so both ends of the arc are produced. With two legs, a range of 1, a
    // span of pi and no tilt, the vertices are (1, 0, 0), (0, 1, 0) and (-1, 0, 0), up to
    // rounding. A span of 2 pi ends where it began, and that closing vertex is still listed.
    for (std::uint64_t j = 0; j <= p.leg_count; ++j) {
        const double theta = (p.arc_span * static_cast<double>(j)) / legs;
        // The tilt turns the arc about the radial axis, so the first vertex is (range, 0, 0)
        // whatever the plane angle. Since cos_a and sin_a share out the same sine term, each
        // vertex keeps the distance p.range from the origin, up to rounding.
        out.push_back({{p.range * std::cos(theta), p.range * std::sin(theta) * cos_a,
                        p.range * std::sin(theta) * sin_a}});
    }
    return out;
}
// A zero or negative span does not raise: the copy keeps the duration it had, stored or not. So
// this method can replace a stored duration but cannot clear one; for that, build a new object.
FMCParameters fmc_with_duration(const FMCParameters& p, const time::TimeSpan& duration) {
    FMCParameters copy = p;
    if (rpo_text::span_seconds(duration) > 0.0) copy.duration = duration;
    return copy;
}
// Hands the solving to the parameter class and passes its result or TargetingError through
// unchanged. The epoch only places the insertion in time; the model enters through its mean motion
// alone.
Result<FamilyInsertion, TargetingError> fmc_insert(const FMCParameters& p, const ClohessyWiltshireModel& model,
                                                   const time::ModifiedJulianDate& epoch) {
    return p.insert(model.mean_motion, epoch);
}
// Leaves out the plane angle and any stored duration, so two arcs that differ only in these print
// the same text. Do not use it to tell objects apart.
std::string fmc_repr(const FMCParameters& p) {
    std::string out = "FMCParameters(range=";
    core::append_float_display(out, p.range);
    out += ", arc_span=";
    core::append_float_display(out, p.arc_span);
    out += ", leg_count=" + std::to_string(p.leg_count) + ")";
    return out;
}
bool fmc_equal(const FMCParameters& a, const FMCParameters& b) { return a == b; }

// ---- NMC ----

Result<NMCParameters, std::string> make_nmc(double in_track_semi_major_axis) {
    // The negated comparison refuses zero and negative values, isfinite refuses NaN and the
    // infinities. The other methods rely on a > 0, for instance when the r-bar test compares an
    // offset with it.
    if (!std::isfinite(in_track_semi_major_axis) || !(in_track_semi_major_axis > 0.0)) {
        std::string text = "in_track_semi_major_axis must be finite and strictly positive, got ";
        core::append_float_display(text, in_track_semi_major_axis);
        return Err{std::move(text)};
    }
    // Only the semi-axis is set; phases, cross-track motion, centre offset and revolutions keep
    // the struct's defaults until a builder below replaces them.
    NMCParameters p;
    p.in_track_semi_major_axis = in_track_semi_major_axis;
    return p;
}

double nmc_a(const NMCParameters& p) { return p.in_track_semi_major_axis; }
// Worked out from a on each read and not stored, so the 2 x 1 shape of the ellipse cannot get out
// of step: a = 2 km gives 1 km.
double nmc_semi_minor(const NMCParameters& p) { return p.in_track_semi_major_axis * 0.5; }
double nmc_phase(const NMCParameters& p) { return p.in_plane_phase; }
double nmc_b(const NMCParameters& p) { return p.cross_track_amplitude; }
double nmc_psi(const NMCParameters& p) { return p.cross_track_phase; }
double nmc_center(const NMCParameters& p) { return p.in_track_center_offset; }
double nmc_revolutions(const NMCParameters& p) { return p.revolutions; }

// max(x, 0) that reads a NaN as 0.
double clamp_positive(double x) { return x > 0.0 ? x : 0.0; }

// The least sqrt(radial^2 + cross-track^2) over a relative period: the smaller semi-axis of the
// ellipse traced in the radial / cross-track plane.
double nmc_minimum_rc(const NMCParameters& p) {
    const double a = p.in_track_semi_major_axis;
    const double b = p.cross_track_amplitude;
    // With a radial amplitude a / 2 and a cross-track amplitude b, the squared distance is a
    // constant big_p + q plus two waves of amplitude big_p and q at twice the orbital angle. big_p
    // is (a / 2)^2 / 2 = a^2 / 8 and q is b^2 / 2.
    const double big_p = a * a * 0.125;
    const double q = b * (b * 0.5);
    // The law of cosines for the sum of the two waves: d is the square of their joint amplitude.
    // The phases count double because squaring a cosine doubles its angle, so only their
    // difference modulo pi matters.
    const double d = big_p * big_p + q * q + (2.0 * big_p) * q * std::cos(2.0 * (p.cross_track_phase - p.in_plane_phase));
    // The minimum is the constant part less the joint amplitude. For a = 2 and b = 1 in
    // quadrature, big_p = q = 0.5 and d = 0, giving 1 km; with equal phases d = 1 and the result
    // is 0. Both clamps are needed because rounding can leave a tiny negative number where the
    // exact value is 0, and sqrt would turn that into NaN.
    return std::sqrt(clamp_positive(big_p + q - std::sqrt(clamp_positive(d))));
}
bool nmc_reaches_r_bar(const NMCParameters& p) {
    // Touching counts as reaching: with a = 2, an offset of 2 gives true and 2.5 gives false.
    // Writing the test as a negated > also makes a NaN offset count as reaching.
    return !(std::abs(p.in_track_center_offset) > p.in_track_semi_major_axis);
}
// The builders store what they are given once it is a value of its kind: a phase or an offset is
// any finite number (a phase wraps), an amplitude is finite and >= 0.
Result<NMCParameters, std::string> nmc_with_phase(const NMCParameters& p, double in_plane_phase) {
    // The check comes before the copy, and p is const, so a refused value leaves the caller's
    // object as it was. The phase is stored without being reduced to one turn.
    if (auto ok = check_value<ValueRule::Finite>("in_plane_phase", in_plane_phase); !ok) {
        return Err{std::move(ok).error()};
    }
    NMCParameters copy = p;
    copy.in_plane_phase = in_plane_phase;
    return copy;
}
Result<NMCParameters, std::string> nmc_with_cross_track(const NMCParameters& p, double cross_track_amplitude,
                                                        double cross_track_phase) {
    // The amplitude is tested first, so when both arguments are bad the error names the amplitude.
    // Neither value is stored unless both pass.
    if (auto ok = check_value<ValueRule::NonNegative>("cross_track_amplitude", cross_track_amplitude); !ok) {
        return Err{std::move(ok).error()};
    }
    if (auto ok = check_value<ValueRule::Finite>("cross_track_phase", cross_track_phase); !ok) {
        return Err{std::move(ok).error()};
    }
    NMCParameters copy = p;
    copy.cross_track_amplitude = cross_track_amplitude;
    copy.cross_track_phase = cross_track_phase;
    return copy;
}
Result<NMCParameters, std::string> nmc_with_quadrature(const NMCParameters& p, double cross_track_amplitude) {
    if (auto ok = check_value<ValueRule::NonNegative>("cross_track_amplitude", cross_track_amplitude); !ok) {
        return Err{std::move(ok).error()};
    }
    NMCParameters copy = p;
    copy.cross_track_amplitude = cross_track_amplitude;
    // The quarter turn, pi / 2, is added to the in-plane phase held at this moment: 0.3 gives
    // about 1.8708. The sum is stored as a plain number, so a later with_in_plane_phase does not
    // carry it along; set the in-plane phase first. In quadrature the least radial / cross-track
    // separation becomes the smaller of a / 2 and b.
    copy.cross_track_phase = p.in_plane_phase + 1.5707963267948966;
    return copy;
}
Result<NMCParameters, std::string> nmc_with_center(const NMCParameters& p, double in_track_center_offset) {
    if (auto ok = check_value<ValueRule::Finite>("in_track_center_offset", in_track_center_offset); !ok) {
        return Err{std::move(ok).error()};
    }
    NMCParameters copy = p;
    copy.in_track_center_offset = in_track_center_offset;
    return copy;
}
// Unlike the phase, amplitude and offset builders, this one never fails: a zero, negative,
// infinite or NaN count gives back an unchanged copy. Fractions are accepted, so 0.5 stores half a
// relative period.
NMCParameters nmc_with_revolutions(const NMCParameters& p, double revolutions) {
    NMCParameters copy = p;
    if (std::isfinite(revolutions) && revolutions > 0.0) copy.revolutions = revolutions;
    return copy;
}
Result<FamilyInsertion, TargetingError> nmc_insert(const NMCParameters& p, const ClohessyWiltshireModel& model,
                                                   const time::ModifiedJulianDate& epoch) {
    return p.insert(model.mean_motion, epoch);
}
// Shows the two sizes only; phases, centre offset and revolutions are not printed, so equal text
// does not mean equal parameters.
std::string nmc_repr(const NMCParameters& p) {
    std::string out = "NMCParameters(in_track_semi_major_axis=";
    core::append_float_display(out, p.in_track_semi_major_axis);
    out += ", cross_track_amplitude=";
    core::append_float_display(out, p.cross_track_amplitude);
    out += ")";
    return out;
}
bool nmc_equal(const NMCParameters& a, const NMCParameters& b) { return a == b; }

// ---- Drift ----

bool usable_offset(double x) { return std::isfinite(x) && x != 0.0; }
// Stricter than usable_offset, which accepts either sign: an offset may lie on either side of the
// target, while a lead or a lead-like distance must be positive.
bool usable_lead(double x) { return std::isfinite(x) && x > 0.0; }

Result<DriftParameters, std::string> make_drift(double radial_offset, double cross_track_amplitude,
                                                double insertion_lead) {
    // A cross-track amplitude of 0 is accepted and makes the drift co-elliptic. It needs its own
    // isfinite test because NaN would slip past the < 0.0 comparison.
    if (!usable_offset(radial_offset) || !std::isfinite(cross_track_amplitude) || cross_track_amplitude < 0.0 ||
        !usable_lead(insertion_lead)) {
        std::string text = "a drift needs a finite non-zero radial offset, a non-negative cross-track amplitude, and a "
                           "strictly positive insertion lead, got ";
        append_floats(text, {radial_offset, cross_track_amplitude, insertion_lead}, ", ");
        text += " km";
        return Err{std::move(text)};
    }
    // The values are matched by position: radial offset, cross-track amplitude, lead, radial
    // oscillation. All four are doubles, so reordering the struct's fields would swap them here,
    // and in co_elliptic, without a compile error. The oscillation starts at 0 and is changed
    // through with_radial_oscillation.
    return DriftParameters{radial_offset, cross_track_amplitude, insertion_lead, 0.0};
}
Result<DriftParameters, std::string> co_elliptic(double radial_offset, double insertion_lead) {
    // The same limits as make_drift with the amplitude left out, since it is fixed at 0. The
    // separate message therefore lists only the two values the caller gave.
    if (!usable_offset(radial_offset) || !usable_lead(insertion_lead)) {
        std::string text = "a co-elliptic corridor needs a finite non-zero radial offset and a strictly positive "
                           "insertion lead, got ";
        append_floats(text, {radial_offset, insertion_lead}, ", ");
        text += " km";
        return Err{std::move(text)};
    }
    return DriftParameters{radial_offset, 0.0, insertion_lead, 0.0};
}
double drift_x0(const DriftParameters& p) { return p.radial_offset; }
double drift_b(const DriftParameters& p) { return p.cross_track_amplitude; }
double drift_lead(const DriftParameters& p) { return p.insertion_lead; }
double drift_oscillation(const DriftParameters& p) { return p.radial_oscillation; }
double drift_cpa(const DriftParameters& p) { return p.cpa_range(); }
// Because a zero offset is refused at construction, false here means below the target and never
// level with it.
bool drift_above(const DriftParameters& p) { return p.radial_offset > 0.0; }
// An exact comparison with no tolerance: an amplitude of 1e-12 km is not co-elliptic. The radial
// oscillation plays no part in the answer.
bool drift_co_elliptic(const DriftParameters& p) { return p.cross_track_amplitude == 0.0; }
// Equality counts as crossing: x0 = -2 with A = 2 gives true, x0 = 2 with A = 1.5 gives false. A
// freshly built drift has A = 0 and a non-zero x0, so it answers false until an oscillation is
// stored.
bool drift_crosses_v_bar(const DriftParameters& p) { return !(std::abs(p.radial_offset) > p.radial_oscillation); }
// By the documented formula, n = 0.001 rad/s and x0 = 2 km give -0.003 km/s: above the target the
// drift runs backward along the track, below it forward. A lead of 30 km then takes 10000 s to
// close.
double drift_rate(const DriftParameters& p, const ClohessyWiltshireModel& model) {
    return p.drift_rate(model.mean_motion);
}
double drift_tca(const DriftParameters& p, const ClohessyWiltshireModel& model) {
    return p.time_to_closest_approach(model.mean_motion);
}
DriftParameters drift_with_oscillation(const DriftParameters& p, double radial_oscillation) {
    DriftParameters copy = p;
    // Zero is let through so that a copy can drop an oscillation stored earlier. Any other value
    // must be finite and positive; otherwise the copy keeps the old oscillation and no error is
    // raised.
    if (radial_oscillation == 0.0 || (std::isfinite(radial_oscillation) && radial_oscillation > 0.0)) {
        copy.radial_oscillation = radial_oscillation;
    }
    return copy;
}
Result<FamilyInsertion, TargetingError> drift_insert(const DriftParameters& p, const ClohessyWiltshireModel& model,
                                                     const time::ModifiedJulianDate& epoch) {
    return p.insert(model.mean_motion, epoch);
}
// Prints the derived closest approach in place of the amplitude and lead, which are not shown.
std::string drift_repr(const DriftParameters& p) {
    std::string out = "DriftParameters(radial_offset=";
    core::append_float_display(out, p.radial_offset);
    out += ", cpa_range=";
    core::append_float_display(out, p.cpa_range());
    out += ")";
    return out;
}
bool drift_equal(const DriftParameters& a, const DriftParameters& b) { return a == b; }

// ---- Perch ----

Result<PerchParameters, std::string> make_perch(double in_track_offset, const time::TimeSpan& hold_duration) {
    // Taken in seconds once, both for the test and for the message, so the error shows the very
    // number that was judged.
    const double hold = rpo_text::span_seconds(hold_duration);
    // The offset may have either sign, as the hold can be ahead or behind, but not 0. The hold
    // must be strictly positive, so a zero span is refused too, here with an error where
    // fmc_with_duration would ignore it.
    if (!usable_offset(in_track_offset) || !(hold > 0.0)) {
        std::string text = "a perch needs a finite non-zero in-track offset and a strictly positive hold, got offset ";
        core::append_float_display(text, in_track_offset);
        text += " km and ";
        core::append_float_display(text, hold);
        text += " s";
        return Err{std::move(text)};
    }
    // The hold comes first in the struct, the reverse of this function's argument order.
    return PerchParameters{hold_duration, in_track_offset};
}
double perch_offset(const PerchParameters& p) { return p.in_track_offset; }
time::TimeSpan perch_hold(const PerchParameters& p) { return p.hold_duration; }
// Zero is refused by make_perch, so false means ahead of the target.
bool perch_behind(const PerchParameters& p) { return p.in_track_offset < 0.0; }
Result<FamilyInsertion, TargetingError> perch_insert(const PerchParameters& p, const ClohessyWiltshireModel& model,
                                                     const time::ModifiedJulianDate& epoch) {
    return p.insert(model.mean_motion, epoch);
}
std::string perch_repr(const PerchParameters& p) {
    std::string out = "PerchParameters(in_track_offset=";
    core::append_float_display(out, p.in_track_offset);
    out += ", hold_duration=";
    core::append_float_display(out, rpo_text::span_seconds(p.hold_duration));
    out += " s)";
    return out;
}
bool perch_equal(const PerchParameters& a, const PerchParameters& b) { return a == b; }

// ---- results ----

propagation::rpo::RelativeOrbitFamily insertion_family(const FamilyInsertion& i) { return i.family; }
// Returns a copy, so a trajectory held by Python does not depend on the insertion object it came
// from.
propagation::rpo::ClosedFormTrajectory insertion_trajectory(const FamilyInsertion& i) { return i.trajectory; }
elements::CartesianState insertion_state(const FamilyInsertion& i) { return i.insertion_state(); }
// Prints the family's name and the number of segments and not the segments themselves, which keeps
// the text short even for an arc of many legs.
std::string insertion_repr(const FamilyInsertion& i) {
    return "FamilyInsertion(family=" + std::string(name(i.family)) +
           ", segments=" + std::to_string(i.trajectory.segment_count()) + ")";
}

propagation::rpo::RelativeOrbitFamily rejection_family(const FamilyRejection& r) { return r.family; }
// The two flags are read separately, one for each axis, so test both when deciding which axis
// ruled the family out.
bool rejection_v_bar(const FamilyRejection& r) { return r.violates_v_bar; }
bool rejection_r_bar(const FamilyRejection& r) { return r.violates_r_bar; }
std::string rejection_str(const FamilyRejection& r) { return r.display(); }
// Wraps the same display text that str() gives, so the two forms carry the same reason.
std::string rejection_repr(const FamilyRejection& r) { return "FamilyRejection('" + r.display() + "')"; }
bool rejection_equal(const FamilyRejection& a, const FamilyRejection& b) { return a == b; }

// Shared by the insert methods of all four parameter classes. Keep the wording true for each of
// them, and put anything that holds for one family alone in that class's own doc.
constexpr const char* kInsertDoc = R"doc(Solves the insertion against the model at `epoch`.

Args:
    model (ClohessyWiltshireModel): the chief's relative dynamics.
    epoch (ModifiedJulianDate): the insertion epoch.

Raises:
    ValueError: the geometry cannot be flown (a leg or span of no positive time, a singular leg).)doc";

using RJ = Bind<FamilyRejection>;
// Read-only results: the table has getters, text and equality but no constructor, so no item here
// lets Python code build a rejection.
const ClassItem kRejectionItems[] = {
    RJ::getter<&rejection_family>("family", "The family excluded."),
    RJ::getter<&rejection_v_bar>("violates_v_bar", "Whether its geometry crosses or occupies the forbidden v-bar."),
    RJ::getter<&rejection_r_bar>("violates_r_bar", "Whether its geometry crosses or occupies the forbidden r-bar."),
    RJ::str<&rejection_str>(),
    RJ::repr<&rejection_repr>(),
    RJ::richcompare<&rejection_equal>(),
};

using I = Bind<FamilyInsertion>;
// Again no constructor, because an insertion comes from a family's insert. No equality item is
// listed either, so compare the family or the trajectory's contents when two insertions must be
// matched.
const ClassItem kInsertionItems[] = {
    I::getter<&insertion_family>("family", "The relative-orbit family."),
    I::getter<&insertion_trajectory>("trajectory", "The closed-form trajectory that flies the geometry, a copy."),
    I::getter<&insertion_state>("insertion_state",
                                "The state the chaser must reach to enter the geometry [km, km/s; RIC, static]."),
    I::repr<&insertion_repr>(),
};

using NM = Bind<NMCParameters>;
// The constructor takes only the semi-axis; everything else goes through the with_ methods. Each
// returns a new object, so calls can be chained but the result must be kept: calling one and
// dropping what it returns changes nothing.
const ClassItem kNmcItems[] = {
    NM::constructor<&make_nmc, "(in_track_semi_major_axis)">(),
    NM::getter<&nmc_a>("in_track_semi_major_axis", "The in-track semi-major axis a [km]."),
    NM::getter<&nmc_semi_minor>("radial_semi_minor_axis", "The radial semi-minor axis a / 2 [km]."),
    NM::getter<&nmc_phase>("in_plane_phase", "The in-plane phase phi [rad]."),
    NM::getter<&nmc_b>("cross_track_amplitude", "The cross-track amplitude b [km]."),
    NM::getter<&nmc_psi>("cross_track_phase", "The cross-track phase psi [rad]."),
    NM::getter<&nmc_center>("in_track_center_offset", "The in-track offset of the ellipse's centre y_c [km]."),
    NM::getter<&nmc_revolutions>("revolutions", "How many relative periods are flown."),
    NM::getter<&nmc_minimum_rc>("minimum_rc_separation",
                                "The least radial / cross-track separation over a relative period [km]."),
    NM::getter<&nmc_reaches_r_bar>("reaches_the_r_bar", "Whether the ellipse reaches the r-bar (|y_c| <= a)."),
    NM::method<&nmc_with_phase, "with_in_plane_phase($self, in_plane_phase)">(
        R"doc(A copy with the in-plane phase replaced, as given [rad].

Args:
    in_plane_phase (float): the in-plane phase phi [rad], any finite value.

Raises:
    ValueError: the phase is NaN or infinite.)doc"),
    NM::method<&nmc_with_cross_track, "with_cross_track($self, cross_track_amplitude, cross_track_phase)">(
        R"doc(A copy with the cross-track amplitude [km] and phase [rad] replaced, as given.

Args:
    cross_track_amplitude (float): the cross-track amplitude b [km], finite and >= 0.
    cross_track_phase (float): the cross-track phase psi [rad], any finite value.

Raises:
    ValueError: the amplitude is negative or not finite, or the phase is not finite.)doc"),
    NM::method<&nmc_with_quadrature, "with_cross_track_in_quadrature($self, cross_track_amplitude)">(
        R"doc(A copy with the cross-track amplitude replaced [km] and its phase a quarter turn ahead of the in-plane phase: a safety ellipse.

Args:
    cross_track_amplitude (float): the cross-track amplitude b [km], finite and >= 0.

Raises:
    ValueError: the amplitude is negative or not finite.)doc"),
    NM::method<&nmc_with_center, "with_in_track_center_offset($self, in_track_center_offset)">(
        R"doc(A copy with the ellipse's centre moved in-track [km]; beyond a it slides clear of the r-bar.

Args:
    in_track_center_offset (float): the in-track offset of the ellipse's centre y_c [km], any finite value.

Raises:
    ValueError: the offset is NaN or infinite.)doc"),
    NM::method<&nmc_with_revolutions, "with_revolutions($self, revolutions)">(
        R"doc(A copy flying `revolutions` relative periods; a value that is not finite and positive is ignored.

Args:
    revolutions (float): how many relative periods are flown.)doc"),
    NM::method<&nmc_insert, "insert($self, model, epoch)">(kInsertDoc),
    NM::repr<&nmc_repr>(),
    NM::richcompare<&nmc_equal>(),
};

using PE = Bind<PerchParameters>;
// There are no with_ methods for a perch: both values are fixed at construction, and another hold
// means another object.
const ClassItem kPerchItems[] = {
    PE::constructor<&make_perch, "(in_track_offset, hold_duration)">(),
    PE::getter<&perch_offset>("in_track_offset", "The hold's in-track offset d [km], positive ahead of the target."),
    PE::getter<&perch_hold>("hold_duration", "How long the hold lasts."),
    PE::getter<&perch_behind>("is_behind", "Whether the hold is behind the target (d < 0)."),
    PE::method<&perch_insert, "insert($self, model, epoch)">(kInsertDoc),
    PE::repr<&perch_repr>(),
    PE::richcompare<&perch_equal>(),
};

using DR = Bind<DriftParameters>;
// Drift rate and time to closest approach are methods and not getters because they need the
// chief's mean motion, which the parameters do not hold. The remaining values follow from the
// parameters alone.
const ClassItem kDriftItems[] = {
    DR::constructor<&make_drift, "(radial_offset, cross_track_amplitude, insertion_lead)">(),
    DR::static_method<&co_elliptic, "co_elliptic(radial_offset, insertion_lead)">(
        R"doc(A co-elliptic corridor: a drift with no cross-track amplitude and no radial oscillation.

Args:
    radial_offset (float): x0 [km], finite and non-zero.
    insertion_lead (float): L [km], finite and positive.

Raises:
    ValueError: either value is out of range.)doc"),
    DR::getter<&drift_x0>("radial_offset", "The drift's centre line x0 [km]."),
    DR::getter<&drift_b>("cross_track_amplitude", "The cross-track amplitude B [km]."),
    DR::getter<&drift_lead>("insertion_lead", "The in-track lead at insertion L [km]."),
    DR::getter<&drift_oscillation>("radial_oscillation", "The in-plane oscillation A [km]."),
    DR::getter<&drift_cpa>("cpa_range", "The closest approach to the target [km]."),
    DR::getter<&drift_above>("is_above_the_target", "Whether x0 > 0."),
    DR::getter<&drift_co_elliptic>("is_co_elliptic", "Whether the cross-track amplitude is exactly 0."),
    DR::getter<&drift_crosses_v_bar>("crosses_the_v_bar", "Whether the oscillation reaches the v-bar (|x0| <= A)."),
    DR::method<&drift_rate, "get_drift_rate($self, model)">(R"doc(The in-track drift rate -1.5 n x0 [km/s].

Args:
    model (ClohessyWiltshireModel): the chief's relative dynamics.)doc"),
    DR::method<&drift_tca, "get_time_to_closest_approach($self, model)">(
        R"doc(L / |drift rate| [s], unchecked.

Args:
    model (ClohessyWiltshireModel): the chief's relative dynamics.)doc"),
    DR::method<&drift_with_oscillation, "with_radial_oscillation($self, radial_oscillation)">(
        R"doc(A copy with the oscillation A replaced [km]; a negative, infinite or NaN value is ignored.

Args:
    radial_oscillation (float): the in-plane oscillation A [km].)doc"),
    DR::method<&drift_insert, "insert($self, model, epoch)">(kInsertDoc),
    DR::repr<&drift_repr>(),
    DR::richcompare<&drift_equal>(),
};

using FM = Bind<FMCParameters>;
// get_vertices needs no model because the vertices are pure geometry, while get_duration and
// insert do. Each call to get_vertices builds the whole list again, up to 1,000,001 entries at the
// cap, so keep the result when it is used more than once.
const ClassItem kFmcItems[] = {
    FM::constructor<&make_fmc, "(range, arc_span, plane_angle, leg_count)">(),
    FM::getter<&fmc_range>("range", "The constant range R [km]."),
    FM::getter<&fmc_arc_span>("arc_span", "The angle swept [rad]."),
    FM::getter<&fmc_plane_angle>("plane_angle", "The tilt of the arc's plane towards cross-track [rad]."),
    FM::getter<&fmc_leg_count>("leg_count", "The number of legs."),
    FM::getter<&fmc_vertex_count>("vertex_count", "leg_count + 1."),
    FM::method<&fmc_duration, "get_duration($self, model)">(
        R"doc(The stored duration, else the natural one, arc_span / n.

Args:
    model (ClohessyWiltshireModel): the chief's relative dynamics.)doc"),
    FM::method<&fmc_vertices, "get_vertices($self)">("The leg_count + 1 vertices [km, RIC] in traversal order."),
    FM::method<&fmc_with_duration, "with_duration($self, duration)">(
        R"doc(A copy flying the arc over `duration`; a span that is not positive is ignored.

Args:
    duration (TimeSpan): how long the arc is flown.)doc"),
    FM::method<&fmc_insert, "insert($self, model, epoch)">(kInsertDoc),
    FM::repr<&fmc_repr>(),
    FM::richcompare<&fmc_equal>(),
};

}  // namespace propagation_rpo_families_local
}  // namespace

const ClassTypeSpec& ClassInfo<propagation_rpo_families_local::FamilyRejection>::spec() {
    // Built once on the first call and kept until the program ends, as are the specs below, so
    // callers may hold on to the reference. The item table has static storage too, so it also
    // outlives any one call.
    static const ClassTypeSpec spec = Bind<propagation_rpo_families_local::FamilyRejection>::spec(
        "Why a family's insertion was excluded: the prohibited axes its geometry crosses or occupies. Its str is the "
        "reason.",
        propagation_rpo_families_local::kRejectionItems);
    return spec;
}

const ClassTypeSpec& ClassInfo<propagation_rpo_families_local::FamilyInsertion>::spec() {
    static const ClassTypeSpec spec = Bind<propagation_rpo_families_local::FamilyInsertion>::spec(
        "A solved insertion: the family and the closed-form trajectory that flies it from the insertion epoch. Made "
        "by the family parameters' `insert`.",
        propagation_rpo_families_local::kInsertionItems);
    return spec;
}

const ClassTypeSpec& ClassInfo<propagation_rpo_families_local::NMCParameters>::spec() {
    // The Args section covers the constructor only, which is why it names just a; the limits on
    // phases, amplitude and offset are given with the methods that set them.
    static const ClassTypeSpec spec = Bind<propagation_rpo_families_local::NMCParameters>::spec(
        R"doc(A natural-motion circumnavigation: the drift-free 2 x 1 ellipse, optionally tilted cross-track and slid in-track.

Args:
    in_track_semi_major_axis (float): a [km], finite and positive.

Raises:
    ValueError: the semi-axis is not finite and positive.)doc",
        propagation_rpo_families_local::kNmcItems);
    return spec;
}

const ClassTypeSpec& ClassInfo<propagation_rpo_families_local::PerchParameters>::spec() {
    // The limits stated here are the tests in make_perch; a change to either must be made in both.
    static const ClassTypeSpec spec = Bind<propagation_rpo_families_local::PerchParameters>::spec(
        R"doc(A hold on the v-bar at the Clohessy-Wiltshire equilibrium (0, d, 0).

Args:
    in_track_offset (float): d [km], finite and non-zero; positive ahead of the target.
    hold_duration (TimeSpan): how long to hold, strictly positive.

Raises:
    ValueError: the offset is zero or not finite, or the hold is not positive.)doc",
        propagation_rpo_families_local::kPerchItems);
    return spec;
}

const ClassTypeSpec& ClassInfo<propagation_rpo_families_local::DriftParameters>::spec() {
    // The radial oscillation is absent from Args because the constructor always sets it to 0.
    static const ClassTypeSpec spec = Bind<propagation_rpo_families_local::DriftParameters>::spec(
        R"doc(An energy-mismatched drift past the target at a chosen closest approach.

Args:
    radial_offset (float): x0 [km], finite and non-zero.
    cross_track_amplitude (float): B [km], finite and non-negative.
    insertion_lead (float): L [km], finite and positive.

Raises:
    ValueError: a value is out of range.)doc",
        propagation_rpo_families_local::kDriftItems);
    return spec;
}

const ClassTypeSpec& ClassInfo<propagation_rpo_families_local::FMCParameters>::spec() {
    // The leg cap is written out as a number in this text, so it does not follow kMaximumArcLegs:
    // change both together. The error message in make_fmc does use the constant.
    static const ClassTypeSpec spec = Bind<propagation_rpo_families_local::FMCParameters>::spec(
        R"doc(A forced-motion circumnavigation: legs at constant range joined by impulses at the vertices.

Args:
    range (float): R [km], finite and positive.
    arc_span (float): the angle swept [rad], finite and positive.
    plane_angle (float): the tilt towards cross-track [rad], finite.
    leg_count (int): at least 1 and at most 1000000.

Raises:
    ValueError: a value is out of range.)doc",
        propagation_rpo_families_local::kFmcItems);
    return spec;
}

}  // namespace velunor::bindings
