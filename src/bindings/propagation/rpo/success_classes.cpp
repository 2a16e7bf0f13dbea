// RPONavigationSigmas, RPODispersion and RPOEffectVerdict: the dispersion sources of the success
// model and the verdict on a plan's effect, in `velunor.propagation`.
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "bindings/glue/bind.hpp"
#include "bindings/propagation/rpo/planner_classes.hpp"
#include "bindings/propagation/rpo/rpo_classes.hpp"
#include "core/sip_hash.hpp"

namespace velunor::bindings {
namespace {
namespace propagation_rpo_success_classes_local {

using propagation::rpo::RPODispersion;
using propagation::rpo::RPOEffectVerdict;
using propagation::rpo::RPONavigationSigmas;

// A sigma is usable when finite and not below zero (negative zero is zero).
bool valid_sigma(double sigma) { return std::isfinite(sigma) && sigma >= 0.0; }

// Checks the three values together and quotes all of them in argument order, so (0.1, -0.2, 0.1)
// is refused with a message showing the good values beside the bad one. Nothing is built until all
// three pass.
Result<RPONavigationSigmas, std::string> make_sigmas(double radial, double in_track, double cross_track) {
    if (!valid_sigma(radial) || !valid_sigma(in_track) || !valid_sigma(cross_track)) {
        std::string text = "navigation sigmas must be finite and non-negative, got ";
        core::append_float_display(text, radial);
        text += ", ";
        core::append_float_display(text, in_track);
        text += ", ";
        core::append_float_display(text, cross_track);
        text += " km";
        return Err{std::move(text)};
    }
    // The braces fill the fields by position, and all three are doubles, so a changed field order
    // would swap axes without a compile error.
    return RPONavigationSigmas{radial, in_track, cross_track};
}

// One check is enough because the same value goes to all three axes. The message is worded for a
// single sigma, which is why this does not simply call make_sigmas.
Result<RPONavigationSigmas, std::string> isotropic(double sigma) {
    if (!valid_sigma(sigma)) {
        std::string text = "a navigation sigma must be finite and non-negative, got ";
        core::append_float_display(text, sigma);
        text += " km";
        return Err{std::move(text)};
    }
    return RPONavigationSigmas{sigma, sigma, sigma};
}

// Squares each axis in the order radial, in-track, cross-track: sigmas of 0.5, 2 and 3 km give
// 0.25, 4 and 9 km^2. These are the same squares initial_covariance puts on its diagonal, so the
// two have to change together.
std::tuple<double, double, double> variances(const RPONavigationSigmas& s) {
    return {s.radial * s.radial, s.in_track * s.in_track, s.cross_track * s.cross_track};
}
// The comparison is exact on purpose of meaning, not a tolerance: a sigma of 1e-12 already makes
// the set inexact, while -0.0 compares equal to 0.0 and counts as zero.
bool is_exact(const RPONavigationSigmas& s) { return s.radial == 0.0 && s.in_track == 0.0 && s.cross_track == 0.0; }
// Two sets that are equal here must also hash equally in sigmas_hash, so a change to either rule
// needs a matching change to the other.
bool sigmas_equal(const RPONavigationSigmas& a, const RPONavigationSigmas& b) { return a == b; }

// SipHash-1-3 (zero keys) of the three bit patterns, 8 little-endian bytes each, zeros of either
// sign fed as +0 so that equal sets hash equally.
std::int64_t sigmas_hash(const RPONavigationSigmas& s) {
    // The hasher starts fresh on each call, and the write order is part of the result: sigmas (1,
    // 2, 3) and (3, 2, 1) feed different byte sequences. Reordering the writes would change the
    // hash of existing values.
    core::SipHasher13 hasher;
    hasher.write_f64(s.radial);
    hasher.write_f64(s.in_track);
    hasher.write_f64(s.cross_track);
    return hasher.finish_signed();
}

// The labels and their order follow the constructor's parameters; the unit, km, is not printed.
std::string sigmas_repr(const RPONavigationSigmas& s) {
    std::string out = "RPONavigationSigmas(radial=";
    core::append_float_display(out, s.radial);
    out += ", in_track=";
    core::append_float_display(out, s.in_track);
    out += ", cross_track=";
    core::append_float_display(out, s.cross_track);
    out += ")";
    return out;
}

// A fraction that is not finite is refused: storing it as zero would turn garbage into a
// deterministic dispersion and a success probability of one. A finite negative keeps its size.
Result<RPODispersion, std::string> make_dispersion(std::optional<RPONavigationSigmas> navigation_sigmas,
                                                   double execution_fraction) {
    // This test stops NaN and both infinities before create is reached. The sign is deliberately
    // not tested, so a finite negative goes through.
    if (!std::isfinite(execution_fraction)) {
        std::string text = "execution_fraction must be finite, got ";
        core::append_float_display(text, execution_fraction);
        return Err{std::move(text)};
    }
    // An empty optional is passed on as it is, so a dispersion can carry an execution error with
    // no navigation sigmas at all.
    return RPODispersion::create(navigation_sigmas, execution_fraction);
}

// A profile's fraction passed its own acceptance rule, so it is finite and not negative.
RPODispersion dispersion_from_profile(const RPOProfileRecord& profile) {
    // Uses the same create call as the constructor but returns a plain value, because this path
    // has no check that could fail.
    return RPODispersion::create(profile.navigation_sigmas, profile.execution_error_fraction);
}

// An empty optional means no sigmas were given. That is a different stored state from three zero
// sigmas, although both give an all-zero initial covariance.
std::optional<RPONavigationSigmas> navigation_sigmas(const RPODispersion& d) { return d.navigation_sigmas; }
double execution_fraction(const RPODispersion& d) { return d.execution_fraction; }
bool is_deterministic(const RPODispersion& d) { return d.is_deterministic(); }

// Starts from a zero matrix and fills only the three position variances. Sigmas of 0.1, 0.2 and
// 0.05 km give 0.01, 0.04 and 0.0025 km^2 at [0][0], [1][1] and [2][2]. Rows and columns 3 to 5
// belong to velocity and stay zero, so navigation error enters through position alone.
std::vector<std::vector<double>> initial_covariance(const RPODispersion& d) {
    std::vector<std::vector<double>> rows(6, std::vector<double>(6, 0.0));
    // The optional must be tested before it is dereferenced; without sigmas the zero matrix is
    // returned unchanged.
    if (d.navigation_sigmas) {
        const auto& s = *d.navigation_sigmas;
        rows[0][0] = s.radial * s.radial;
        rows[1][1] = s.in_track * s.in_track;
        rows[2][2] = s.cross_track * s.cross_track;
    }
    return rows;
}

// q I with q = (|dv| fraction)^2 / 3: the execution error spread evenly over the three axes.
std::vector<std::vector<double>> burn_covariance(const RPODispersion& d, double delta_v_magnitude) {
    // The absolute value makes a negative magnitude act like a positive one. For a burn of 0.03
    // km/s and a fraction of 0.1 the spread is 0.003 km/s.
    const double spread = std::abs(delta_v_magnitude) * d.execution_fraction;
    // Dividing by three keeps the sum of the three axis variances equal to the squared spread:
    // 0.003 squared is 9e-6, so each axis gets 3e-6 km^2/s^2. Without it the burn would count
    // three times over.
    const double q = spread * spread / 3.0;
    std::vector<std::vector<double>> rows(3, std::vector<double>(3, 0.0));
    // Only the diagonal is set, so the errors on the three axes are uncorrelated. The burn's
    // direction plays no part, as only its magnitude is passed in.
    for (std::size_t i = 0; i < 3; ++i) rows[i][i] = q;
    return rows;
}

// Prints the fraction and the deterministic flag but not the sigmas, so two dispersions that
// differ only in non-zero sigmas print alike and still compare unequal.
std::string dispersion_repr(const RPODispersion& d) {
    std::string out = "RPODispersion(execution_fraction=";
    core::append_float_display(out, d.execution_fraction);
    out += ", deterministic=";
    out += rpo_text::boolean(d.is_deterministic());
    out += ")";
    return out;
}

bool dispersion_equal(const RPODispersion& a, const RPODispersion& b) { return a == b; }

// Accepts every combination of the four flags and stores them by position. They share one type, so
// the compiler would not notice two swapped flags; the order here has to follow the fields of
// RPOEffectVerdict.
RPOEffectVerdict make_verdict(bool window_satisfied, bool visits_satisfied, bool deadline_satisfied,
                              bool success_floor_satisfied) {
    return RPOEffectVerdict{window_satisfied, visits_satisfied, deadline_satisfied, success_floor_satisfied};
}
bool window_satisfied(const RPOEffectVerdict& v) { return v.window_satisfied; }
bool visits_satisfied(const RPOEffectVerdict& v) { return v.visits_satisfied; }
bool deadline_satisfied(const RPOEffectVerdict& v) { return v.deadline_satisfied; }
bool floor_satisfied(const RPOEffectVerdict& v) { return v.success_floor_satisfied; }
// The overall answer is asked of the verdict on each read instead of being stored beside the
// flags.
bool satisfied(const RPOEffectVerdict& v) { return v.is_satisfied(); }
std::string verdict_str(const RPOEffectVerdict& v) { return v.summary(); }
// Wraps the same summary text that str returns, so the two forms cannot disagree about the
// verdict.
std::string verdict_repr(const RPOEffectVerdict& v) { return "RPOEffectVerdict('" + v.summary() + "')"; }
bool verdict_equal(const RPOEffectVerdict& a, const RPOEffectVerdict& b) { return a == b; }

using S = Bind<RPONavigationSigmas>;
// The hash entry belongs with the comparison entry: a Python type that defines its own equality
// does not inherit the default identity hash. The functions are template arguments, so each one is
// bound at compile time.
const ClassItem kSigmaItems[] = {
    S::constructor<&make_sigmas, "(radial, in_track, cross_track)">(),
    S::static_method<&isotropic, "isotropic(sigma)">(
        R"doc(The same one-sigma uncertainty on all three axes.

Args:
    sigma (float): [km], finite and non-negative.

Raises:
    ValueError: the sigma is negative, infinite or NaN.)doc"),
    S::getter<&RPONavigationSigmas::radial>("radial", "One-sigma radial position uncertainty [km]."),
    S::getter<&RPONavigationSigmas::in_track>("in_track", "One-sigma in-track position uncertainty [km]."),
    S::getter<&RPONavigationSigmas::cross_track>("cross_track", "One-sigma cross-track position uncertainty [km]."),
    S::getter<&variances>("variances", "The three squares (radial, in-track, cross-track) [km^2]."),
    S::getter<&is_exact>("is_exact", "Whether all three sigmas are zero: navigation contributes nothing."),
    S::repr<&sigmas_repr>(),
    S::richcompare<&sigmas_equal>(),
    S::hash<&sigmas_hash>(),
};

using D = Bind<RPODispersion>;
// The two covariances are methods and not properties, and each call builds a new matrix. The
// signature strings carry the parameter names, so they have to follow the bound functions'
// parameters.
const ClassItem kDispersionItems[] = {
    D::constructor<&make_dispersion, "(navigation_sigmas, execution_fraction)">(),
    D::static_method<&dispersion_from_profile, "from_profile(profile)">(
        R"doc(The dispersion of a profile: its navigation sigmas and execution error fraction.

Args:
    profile (RPOProfile): the operator's profile.)doc"),
    D::getter<&navigation_sigmas>("navigation_sigmas", "The navigation sigmas, or None."),
    D::getter<&execution_fraction>("execution_fraction",
                                   "The fraction of every commanded delta-v delivered wrongly (one sigma, >= 0)."),
    D::getter<&is_deterministic>(
        "is_deterministic",
        "Whether nothing disperses: no sigmas or all three exactly 0, and a fraction of exactly 0."),
    D::method<&initial_covariance, "get_initial_covariance($self)">(
        "The 6 x 6 relative-state covariance at the reference epoch, row by row: diag(radial^2, in_track^2, "
        "cross_track^2, 0, 0, 0) [km^2, static RIC]; all zeros without sigmas."),
    D::method<&burn_covariance, "get_burn_covariance($self, delta_v_magnitude)">(
        R"doc(The 3 x 3 velocity covariance one burn adds, row by row: q times the identity, q = (|delta_v_magnitude| x fraction)^2 / 3 [km^2/s^2, RIC].

A NaN magnitude gives NaN variances.

Args:
    delta_v_magnitude (float): [km/s]; its absolute value is used.)doc"),
    D::repr<&dispersion_repr>(),
    D::richcompare<&dispersion_equal>(),
};

using V = Bind<RPOEffectVerdict>;
// The Python property names carry an is_ or are_ prefix that the constructor's parameters lack:
// the value passed as window_satisfied is read back as is_window_satisfied.
const ClassItem kVerdictItems[] = {
    V::constructor<&make_verdict,
                   "(window_satisfied, visits_satisfied, deadline_satisfied, success_floor_satisfied)">(),
    V::getter<&window_satisfied>("is_window_satisfied", "Whether a condition window of the required length was achieved."),
    V::getter<&visits_satisfied>("are_visits_satisfied",
                                 "Whether every inspection waypoint was visited for its dwell."),
    V::getter<&deadline_satisfied>("is_deadline_satisfied", "Whether every requirement completed by the deadline."),
    V::getter<&floor_satisfied>("is_success_floor_satisfied",
                                "Whether the success probability cleared the profile's floor."),
    V::getter<&satisfied>("is_satisfied", "Whether all four requirements were met."),
    V::str<&verdict_str>(),
    V::repr<&verdict_repr>(),
    V::richcompare<&verdict_equal>(),
};

}  // namespace propagation_rpo_success_classes_local
}  // namespace

const ClassTypeSpec& ClassInfo<propagation_rpo_success_classes_local::RPONavigationSigmas>::spec() {
    // The spec is built once, on the first call, and later calls return the same object.
    static const ClassTypeSpec spec = Bind<propagation_rpo_success_classes_local::RPONavigationSigmas>::spec(
        R"doc(One-sigma navigation uncertainty of the chaser's position relative to the target, in the chief's RIC axes.

Target ephemeris error folds in here: it is the relative state that matters.

Args:
    radial (float): [km].
    in_track (float): [km].
    cross_track (float): [km].

Raises:
    ValueError: a sigma is negative, infinite or NaN.)doc",
        propagation_rpo_success_classes_local::kSigmaItems);
    return spec;
}

const ClassTypeSpec& ClassInfo<propagation_rpo_success_classes_local::RPODispersion>::spec() {
    // The dispersion table must be paired with the RPODispersion binder; each class has its own
    // table, and its entries take that class as their first argument.
    static const ClassTypeSpec spec = Bind<propagation_rpo_success_classes_local::RPODispersion>::spec(
        R"doc(The dispersion sources of a plan: navigation uncertainty at the reference epoch and the execution error of every burn.

Args:
    navigation_sigmas (RPONavigationSigmas or None): the navigation uncertainty.
    execution_fraction (float): one-sigma fraction of each commanded delta-v delivered wrongly; a negative value keeps its absolute value.

Raises:
    ValueError: the fraction is infinite or NaN.)doc",
        propagation_rpo_success_classes_local::kDispersionItems);
    return spec;
}

const ClassTypeSpec& ClassInfo<propagation_rpo_success_classes_local::RPOEffectVerdict>::spec() {
    // The description lists the flags in the constructor's order, so a change to make_verdict has
    // to reach this text and the signature string too.
    static const ClassTypeSpec spec = Bind<propagation_rpo_success_classes_local::RPOEffectVerdict>::spec(
        R"doc(Which of an effect's four requirements a plan met; its str is the verdict's text.

Args:
    window_satisfied (bool): a condition window of the required length was achieved.
    visits_satisfied (bool): every waypoint was visited for its dwell.
    deadline_satisfied (bool): every requirement completed by the deadline.
    success_floor_satisfied (bool): the success probability cleared the floor.)doc",
        propagation_rpo_success_classes_local::kVerdictItems);
    return spec;
}

}  // namespace velunor::bindings
