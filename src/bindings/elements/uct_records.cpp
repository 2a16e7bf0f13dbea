// ARBounds, AdmissibleRegion, Hypothesis, HypothesisCloud and UCTCandidateSpan: the plain UCT
// records of `velunor.elements`. Their getters return copies; nothing changes after construction.
#include <string>
#include <utility>
#include <vector>

#include "bindings/elements/elements_classes.hpp"
#include "bindings/elements/uct_classes.hpp"
#include "bindings/estimation/covariance_classes.hpp"
#include "bindings/glue/bind.hpp"
#include "bindings/glue/checked_values.hpp"
#include "bindings/time/time_classes.hpp"
#include "core/float_text.hpp"

namespace velunor::bindings {
namespace {
namespace elements_uct_records_local {

using estimation::uct::AdmissibleRegion;
using estimation::uct::ARBounds;
using estimation::uct::ARParticle;
using estimation::uct::Hypothesis;
using estimation::uct::HypothesisCloud;
using estimation::uct::UCTCandidateSpan;

// An omitted `curvature_k_sigma` keeps the default gate; None disables it.
Result<ARBounds, PythonError> make_bounds(double perigee_altitude_min, double apogee_altitude_max,
                                          double eccentricity_max, PyObject* curvature_k_sigma) {
    // A perigee floor below the surface admits orbits through the Earth; a ceiling is a positive
    // altitude not below the floor; an eccentricity bound lies within [0, 1] (1: any bound orbit).
    auto refuse = [](const std::string& text) -> Result<ARBounds, PythonError> {
        // Raises the Python exception first and then returns an empty marker, which only says that
        // an exception is already set. The Result carries this marker and not a text because
        // converting curvature_k_sigma below can fail with a Python exception of its own, and both
        // kinds of failure have to leave by the same route.
        raise_error(text);
        return Err{PythonError{}};
    };
    // The altitudes are checked one by one before they are compared. A NaN makes every <
    // comparison false, so without these checks it would pass the test of ceiling against floor.
    if (auto ok = check_value<ValueRule::NonNegative>("perigee_altitude_min", perigee_altitude_min); !ok) {
        return refuse(ok.error());
    }
    // Zero is allowed for the floor but not for the ceiling.
    if (auto ok = check_value<ValueRule::Positive>("apogee_altitude_max", apogee_altitude_max); !ok) {
        return refuse(ok.error());
    }
    // The comparison is strict, so a floor and a ceiling of 500 km each are accepted. A floor of
    // 500 with a ceiling of 400 is refused, and the message gives the ceiling first and then the
    // floor.
    if (apogee_altitude_max < perigee_altitude_min) {
        std::string text = "apogee_altitude_max must be >= perigee_altitude_min; got ";
        core::append_float_display(text, apogee_altitude_max);
        text += " < ";
        core::append_float_display(text, perigee_altitude_min);
        return refuse(text);
    }
    if (auto ok = check_value<ValueRule::Fraction>("eccentricity_max", eccentricity_max); !ok) {
        return refuse(ok.error());
    }
    // The default gate is filled in at once, so an omitted argument needs no branch: a null
    // pointer fails both tests below and leaves the gate as it is.
    ARBounds bounds{perigee_altitude_min, apogee_altitude_max, eccentricity_max, ARBounds::kDefaultCurvatureKSigma};
    // The argument arrives as a raw object because three cases must be told apart, and an optional
    // double could not separate an omitted argument from None. With the same three bounds, leaving
    // it out keeps the gate of 5 sigma, None removes the gate, and 3.0 sets it to 3 sigma.
    if (curvature_k_sigma == Py_None) {
        bounds.curvature_k_sigma.reset();
    } else if (curvature_k_sigma != nullptr) {
        double value = 0.0;
        // The binding does not convert a raw object, so the conversion and the naming of the
        // argument in its error are done by hand. After a failed extraction the value is not used.
        if (!FromPython<double>::extract(curvature_k_sigma, value)) {
            name_argument_error("curvature_k_sigma");
            return Err{PythonError{}};
        }
        // Zero is refused and is not another way to switch the gate off; None is the one spelling
        // for that.
        if (auto ok = check_value<ValueRule::Positive>("curvature_k_sigma", value); !ok) {
            raise_error(ok.error());
            return Err{PythonError{}};
        }
        bounds.curvature_k_sigma = value;
    }
    return bounds;
}

// Returns whatever defaults ARBounds declares. The numbers quoted in the documentation of
// default() are typed by hand and have to follow those declarations.
ARBounds default_bounds() { return ARBounds{}; }

// The curvature gate is not part of the text, so bounds that differ only in the gate print alike.
std::string repr_bounds(const ARBounds& b) {
    std::string out = "ARBounds(perigee_altitude_min=";
    core::append_float_display(out, b.perigee_altitude_min);
    out += ", apogee_altitude_max=";
    core::append_float_display(out, b.apogee_altitude_max);
    out += ", eccentricity_max=";
    core::append_float_display(out, b.eccentricity_max);
    out += ')';
    return out;
}

// Each particle is a range (>= 0), a range rate (finite) and a weight (>= 0).
Result<AdmissibleRegion, std::string> make_region(const time::ModifiedJulianDate& fit_epoch, const ARBounds& bounds,
                                                  std::vector<ARParticle> particles) {
    // Positions 0, 1 and 2 of a particle are range, range rate and weight. The first bad value
    // ends the call, with a message that names the quantity. An empty list passes and gives an
    // empty region, and as the weights are looked at singly, a list whose weights are all 0 passes
    // too.
    for (const ARParticle& particle : particles) {
        if (auto ok = check_value<ValueRule::NonNegative>("particle range", particle[0]); !ok) {
            return Err{std::move(ok).error()};
        }
        if (auto ok = check_value<ValueRule::Finite>("particle range rate", particle[1]); !ok) {
            return Err{std::move(ok).error()};
        }
        if (auto ok = check_value<ValueRule::NonNegative>("particle weight", particle[2]); !ok) {
            return Err{std::move(ok).error()};
        }
    }
    // The vector is moved in once the loop is done with it, so the particles keep the caller's
    // order and values.
    return AdmissibleRegion{fit_epoch, bounds, std::move(particles)};
}

// Prints the number of particles in place of the particles themselves, which keeps the text short
// for a large region; the bounds are left out.
std::string repr_region(const AdmissibleRegion& r) {
    return "AdmissibleRegion(fit_epoch=" + time::debug_text(r.fit_epoch) +
           ", n_particles=" + std::to_string(r.particles.size()) + ")";
}

// The weight is the only plain number among the arguments and the only one checked here; the other
// three are objects that are copied into the record as they stand. A weight of 0 is accepted.
Result<Hypothesis, std::string> make_hypothesis(const time::ModifiedJulianDate& epoch,
                                                const elements::CartesianState& state,
                                                const estimation::CovarianceMatrix& covariance, double weight) {
    if (auto ok = check_value<ValueRule::NonNegative>("weight", weight); !ok) return Err{std::move(ok).error()};
    return Hypothesis{epoch, state, covariance, weight};
}

// Each member is copied in iteration order; a failure discards the members copied before it.
HypothesisCloud make_cloud(const time::ModifiedJulianDate& epoch, std::vector<Hypothesis> hypotheses) {
    // The vector already belongs to this call, so moving it avoids copying each member and its
    // covariance a second time.
    return HypothesisCloud{epoch, std::move(hypotheses)};
}

// Epochs of different time systems that cannot be converted break the caller's promise to load
// the tables: the internal-failure exception, as epoch subtraction raises it.
time::TimeSpan span_duration(const UCTCandidateSpan& span) {
    // The return type is a plain TimeSpan, so Python gets a duration or an exception but not None,
    // unlike the duration of a Tracklet.
    auto duration = estimation::uct::candidate_span::duration(span);
    // As the value is read right after this test, internal_fault must not return.
    if (!duration) internal_fault(std::move(duration).error());
    return *duration;
}

// The =... default is what lets curvature_k_sigma be omitted and arrive in make_bounds as a null
// pointer. Writing =None in its place would merge the omitted case with the disabled gate.
const ClassItem kBoundsItems[] = {
    Bind<ARBounds>::constructor<&make_bounds,
                                "(perigee_altitude_min, apogee_altitude_max, eccentricity_max, "
                                "curvature_k_sigma=...)">(),
    Bind<ARBounds>::static_method<&default_bounds, "default()">(
        "Returns the default bounds: perigee 150 km, apogee 50000 km, eccentricity 0.99, curvature gate 5 sigma."),
    Bind<ARBounds>::repr<&repr_bounds>(),
};

// is_empty and the length are bound straight to member functions of the region; the constructor
// and the text form need the wrappers above.
const ClassItem kRegionItems[] = {
    Bind<AdmissibleRegion>::constructor<&make_region, "(fit_epoch, bounds, particles)">(),
    Bind<AdmissibleRegion>::method<&AdmissibleRegion::is_empty, "is_empty($self)">(
        "Returns True when the region holds no particles."),
    Bind<AdmissibleRegion>::len<&AdmissibleRegion::size>(),
    Bind<AdmissibleRegion>::repr<&repr_region>(),
};

// The cast picks the repr overload that takes a Hypothesis, since the bare name does not say which
// function is meant.
const ClassItem kHypothesisItems[] = {
    Bind<Hypothesis>::constructor<&make_hypothesis, "(epoch, state, covariance, weight)">(),
    Bind<Hypothesis>::getter<&Hypothesis::epoch>("epoch", "Reference epoch of the state and covariance."),
    Bind<Hypothesis>::getter<&Hypothesis::state>("state", "Candidate inertial state [km, km/s]."),
    Bind<Hypothesis>::getter<&Hypothesis::covariance>("covariance", "State covariance at the epoch (a deep copy)."),
    Bind<Hypothesis>::getter<&Hypothesis::weight>("weight", "Weight, finite and >= 0; not normalised."),
    Bind<Hypothesis>::repr<static_cast<std::string (*)(const Hypothesis&)>(&estimation::uct::repr)>(),
};

namespace cloud = estimation::uct::hypothesis_cloud;
// In the flat columns member i occupies the indices 3i to 3i+2, so the y value of member 2 is at
// index 7. A state without velocity still takes its three places, filled with NaN; leaving them
// out would shift the members after it and break the alignment with hypotheses.
const ClassItem kCloudItems[] = {
    Bind<HypothesisCloud>::constructor<&make_cloud, "(epoch, hypotheses)">(),
    Bind<HypothesisCloud>::getter<&HypothesisCloud::epoch>("epoch", "The common epoch of the cloud."),
    Bind<HypothesisCloud>::getter<&HypothesisCloud::hypotheses>(
        "hypotheses", "The members in stored order, as deep copies (covariances included)."),
    Bind<HypothesisCloud>::attribute<&cloud::weights>("weights", "Weight of each member, in stored order."),
    Bind<HypothesisCloud>::attribute<&cloud::epochs>("epochs", "Each member's own epoch, in stored order."),
    Bind<HypothesisCloud>::attribute<&cloud::positions>(
        "positions", "x, y, z of each member's position, flat: x0, y0, z0, x1, … [km]."),
    Bind<HypothesisCloud>::attribute<&cloud::velocities>(
        "velocities", "vx, vy, vz of each member's velocity, flat [km/s]; NaN for a state without velocity."),
    Bind<HypothesisCloud>::method<&HypothesisCloud::is_empty, "is_empty($self)">(
        "Returns True when the cloud has no members."),
    Bind<HypothesisCloud>::len<&HypothesisCloud::size>(),
    Bind<HypothesisCloud>::repr<&cloud::repr>(),
};

// The missing constructor entry is what keeps Python from building a span. The duration is worked
// out on each read by span_duration, so reading this attribute can raise.
const ClassItem kSpanItems[] = {
    Bind<UCTCandidateSpan>::attribute<&span_duration>(
        "duration",
        "end_epoch minus start_epoch, start_epoch first converted into the time system of end_epoch."),
    Bind<UCTCandidateSpan>::len<&UCTCandidateSpan::size>(),
    Bind<UCTCandidateSpan>::repr<&estimation::uct::candidate_span::repr>(),
};

}  // namespace elements_uct_records_local
}  // namespace

// Each of the five spec functions here builds its object on the first call and returns the same
// one later. This text states the limits of make_bounds in words, so a changed check has to be
// changed in both places.
const ClassTypeSpec& ClassInfo<elements_uct_records_local::ARBounds>::spec() {
    static const ClassTypeSpec spec = Bind<elements_uct_records_local::ARBounds>::spec(
        R"doc(Physical bounds of the admissible region of an angles-only tracklet fit.

The altitudes are counted above the WGS-84 equatorial radius 6378.137 km: with the default ceiling of 50000 km, apogee radii up to about 56378 km are admitted. An omitted `curvature_k_sigma` means 5.0 and None disables the curvature gate. The constructor refuses (ValueError naming the argument) a perigee floor that is not finite and >= 0, an apogee ceiling that is not finite and > 0 or lies below the floor, an eccentricity bound outside [0, 1] (1 admits every bound orbit) and a curvature gate that is not finite and > 0.

Args:
    perigee_altitude_min (float): smallest admissible perigee altitude [km].
    apogee_altitude_max (float): largest admissible apogee altitude [km].
    eccentricity_max (float): largest admissible eccentricity.
    curvature_k_sigma (float | None): k-sigma gate on the line-of-sight angular acceleration.)doc",
        elements_uct_records_local::kBoundsItems);
    return spec;
}

// The statement that particles are not compared with the bounds holds because make_region looks at
// the particles alone and stores the bounds beside them.
const ClassTypeSpec& ClassInfo<elements_uct_records_local::AdmissibleRegion>::spec() {
    static const ClassTypeSpec spec = Bind<elements_uct_records_local::AdmissibleRegion>::spec(
        R"doc(The sampled admissible region of a tracklet fit: weighted (range, range-rate) particles at the fit epoch.

Every value is copied unchanged; weights are not normalised and particles are not checked against the bounds. A particle whose range or weight is not finite and >= 0, or whose range rate is not finite, is refused (ValueError naming it).

Args:
    fit_epoch (ModifiedJulianDate): epoch of the parent tracklet fit.
    bounds (ARBounds): the bounds that decided which raw samples were kept.
    particles (Sequence[tuple[float, float, float]]): (range [km], range rate [km/s], weight) tuples.)doc",
        elements_uct_records_local::kRegionItems);
    return spec;
}

// make_hypothesis does not compare the reference epoch with the epoch of the state, so code that
// reads both has to allow for a difference.
const ClassTypeSpec& ClassInfo<elements_uct_records_local::Hypothesis>::spec() {
    static const ClassTypeSpec spec = Bind<elements_uct_records_local::Hypothesis>::spec(
        R"doc(One candidate orbit of a tracklet: an inertial state with its covariance and a weight at a reference epoch.

Each value is copied; the weight must be finite and >= 0 (ValueError naming it otherwise), and the epoch need not equal the state's.

Args:
    epoch (ModifiedJulianDate): reference epoch of the state and covariance.
    state (CartesianState): candidate inertial state; its velocity may be absent.
    covariance (CovarianceMatrix): state covariance at the epoch.
    weight (float): weight of the hypothesis, finite and >= 0.)doc",
        elements_uct_records_local::kHypothesisItems);
    return spec;
}

// The cloud's epoch is stored without a look at the members. Code that needs each member's own
// time should read the epochs column and not the single epoch.
const ClassTypeSpec& ClassInfo<elements_uct_records_local::HypothesisCloud>::spec() {
    static const ClassTypeSpec spec = Bind<elements_uct_records_local::HypothesisCloud>::spec(
        R"doc(The weighted hypotheses of one tracklet at a common epoch.

The members are deep-copied in iteration order; their epochs need not equal the cloud's. The column getters `weights`, `epochs`, `positions` and `velocities` read the members in place, without copying any covariance, and stay index-aligned with `hypotheses`: `positions` reshaped to n rows of 3 gives one row per member.

Args:
    epoch (ModifiedJulianDate): the common epoch.
    hypotheses (Sequence[Hypothesis]): the members.)doc",
        elements_uct_records_local::kCloudItems);
    return spec;
}

// Sorting before hashing makes the id independent of order: members given as B, A and as A, B
// share one id. A Tracklet's id, by contrast, changes with the order of its observations.
const ClassTypeSpec& ClassInfo<elements_uct_records_local::UCTCandidateSpan>::spec() {
    static const ClassTypeSpec spec = Bind<elements_uct_records_local::UCTCandidateSpan>::spec(
        R"doc(A group of tracklets hypothesised to describe one uncorrelated object.

The id is "uct-" followed by the 64-bit FNV-1a hash of the sorted member tracklet ids, so the same member set always gives the same id. Spans are made by candidate grouping; Python code cannot construct them.)doc",
        elements_uct_records_local::kSpanItems);
    return spec;
}

}  // namespace velunor::bindings
