// ARBounds, AdmissibleRegion and UCTCandidateSpan: the plain UCT records of `velunor.elements`.
// Their getters come from the records' field lists and return copies; nothing changes after
// construction.
#include <string>
#include <utility>
#include <vector>

#include "bindings/elements/uct_classes.hpp"
#include "bindings/glue/bind.hpp"
#include "bindings/time/time_classes.hpp"
#include "core/float_text.hpp"

namespace velunor::bindings {
namespace {

using estimation::uct::AdmissibleRegion;
using estimation::uct::ARBounds;
using estimation::uct::ARParticle;
using estimation::uct::UCTCandidateSpan;

// An omitted `curvature_k_sigma` keeps the default gate; None disables it.
Result<ARBounds, PythonError> make_bounds(double perigee_altitude_min, double apogee_altitude_max,
                                          double eccentricity_max, PyObject* curvature_k_sigma) {
    ARBounds bounds{perigee_altitude_min, apogee_altitude_max, eccentricity_max, ARBounds::kDefaultCurvatureKSigma};
    if (curvature_k_sigma == Py_None) {
        bounds.curvature_k_sigma.reset();
    } else if (curvature_k_sigma != nullptr) {
        double value = 0.0;
        if (!FromPython<double>::extract(curvature_k_sigma, value)) {
            name_argument_error("curvature_k_sigma");
            return Err{PythonError{}};
        }
        bounds.curvature_k_sigma = value;
    }
    return bounds;
}

ARBounds default_bounds() { return ARBounds{}; }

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

AdmissibleRegion make_region(const time::ModifiedJulianDate& fit_epoch, const ARBounds& bounds,
                             std::vector<ARParticle> particles) {
    return AdmissibleRegion{fit_epoch, bounds, std::move(particles)};
}

std::string repr_region(const AdmissibleRegion& r) {
    return "AdmissibleRegion(fit_epoch=" + time::debug_text(r.fit_epoch) +
           ", n_particles=" + std::to_string(r.particles.size()) + ")";
}

// Epochs of different time systems that cannot be converted break the caller's promise to load
// the tables: the internal-failure exception, as epoch subtraction raises it.
time::TimeSpan span_duration(const UCTCandidateSpan& span) {
    auto duration = estimation::uct::candidate_span::duration(span);
    if (!duration) internal_fault(std::move(duration).error());
    return *duration;
}

const ClassItem kBoundsItems[] = {
    Bind<ARBounds>::constructor<&make_bounds,
                                "(perigee_altitude_min, apogee_altitude_max, eccentricity_max, "
                                "curvature_k_sigma=...)">(),
    Bind<ARBounds>::static_method<&default_bounds, "default()">(
        "Returns the default bounds: perigee 150 km, apogee 50000 km, eccentricity 0.99, curvature gate 5 sigma."),
    Bind<ARBounds>::repr<&repr_bounds>(),
};

const ClassItem kRegionItems[] = {
    Bind<AdmissibleRegion>::constructor<&make_region, "(fit_epoch, bounds, particles)">(),
    Bind<AdmissibleRegion>::method<&AdmissibleRegion::is_empty, "is_empty($self)">(
        "Returns True when the region holds no particles."),
    Bind<AdmissibleRegion>::len<&AdmissibleRegion::size>(),
    Bind<AdmissibleRegion>::repr<&repr_region>(),
};

const ClassItem kSpanItems[] = {
    Bind<UCTCandidateSpan>::attribute<&span_duration>(
        "duration",
        "end_epoch minus start_epoch, start_epoch first converted into the time system of end_epoch."),
    Bind<UCTCandidateSpan>::len<&UCTCandidateSpan::size>(),
    Bind<UCTCandidateSpan>::repr<&estimation::uct::candidate_span::repr>(),
};

}  // namespace

const ClassTypeSpec& ClassInfo<ARBounds>::spec() {
    static const ClassTypeSpec spec = Bind<ARBounds>::spec(
        R"doc(Physical bounds of the admissible region of an angles-only tracklet fit.

The altitudes are counted above the WGS-84 equatorial radius 6378.137 km: with the default ceiling of 50000 km, apogee radii up to about 56378 km are admitted. An omitted `curvature_k_sigma` means 5.0 and None disables the curvature gate. Values are stored as given; the sampler judges them.

Args:
    perigee_altitude_min (float): smallest admissible perigee altitude [km].
    apogee_altitude_max (float): largest admissible apogee altitude [km].
    eccentricity_max (float): largest admissible eccentricity.
    curvature_k_sigma (float | None): k-sigma gate on the line-of-sight angular acceleration.)doc",
        kBoundsItems);
    return spec;
}

const ClassTypeSpec& ClassInfo<AdmissibleRegion>::spec() {
    static const ClassTypeSpec spec = Bind<AdmissibleRegion>::spec(
        R"doc(The sampled admissible region of a tracklet fit: weighted (range, range-rate) particles at the fit epoch.

Every value is copied unchanged; weights are not normalised and particles are not checked against the bounds.

Args:
    fit_epoch (ModifiedJulianDate): epoch of the parent tracklet fit.
    bounds (ARBounds): the bounds that decided which raw samples were kept.
    particles (Sequence[tuple[float, float, float]]): (range [km], range rate [km/s], weight) tuples.)doc",
        kRegionItems);
    return spec;
}

const ClassTypeSpec& ClassInfo<UCTCandidateSpan>::spec() {
    static const ClassTypeSpec spec = Bind<UCTCandidateSpan>::spec(
        R"doc(A group of tracklets hypothesised to describe one uncorrelated object.

The id is "uct-" followed by the 64-bit FNV-1a hash of the sorted member tracklet ids, so the same member set always gives the same id. Spans are made by candidate grouping; Python code cannot construct them.)doc",
        kSpanItems);
    return spec;
}

}  // namespace velunor::bindings
