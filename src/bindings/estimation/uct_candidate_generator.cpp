// UCTCandidateGenerator: the Python entry point of the uncorrelated-track pipeline. An immutable
// value holding every setting of the pipeline; each builder returns a new generator with one
// setting replaced, and `generate` copies its observations, releases the interpreter lock and runs
// the pipeline over the copies.
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>

#include "bindings/bodies/constellation/constellation_class.hpp"
#include "bindings/elements/uct_classes.hpp"
#include "bindings/enums/admissible_region_sampling.hpp"
#include "bindings/enums/uct_expansion_method.hpp"
#include "bindings/enums/uct_iod_method.hpp"
#include "bindings/enums/uct_refinement_method.hpp"
#include "bindings/estimation/observation_class.hpp"
#include "bindings/estimation/tracklet_formation_classes.hpp"
#include "bindings/estimation/uct_candidate_generator_class.hpp"
#include "bindings/estimation/uct_grouping_config_classes.hpp"
#include "bindings/estimation/uct_pipeline_classes.hpp"
#include "bindings/glue/bind.hpp"
#include "bindings/glue/checked_values.hpp"
#include "bindings/glue/held_copies.hpp"
#include "estimation/uct/pipeline.hpp"

namespace velunor::bindings {
namespace {
namespace estimation_uct_candidate_generator_local {

using estimation::Observation;
using estimation::TrackletFormationConfig;
using estimation::uct::AdmissibleRegionSampling;
using estimation::uct::ARBounds;
using estimation::uct::GroupingFailure;
using estimation::uct::UCTCandidateGroupingConfig;
using estimation::uct::UCTCandidateReport;
using estimation::uct::UCTExpansionMethod;
using estimation::uct::UCTGeneratorSettings;
using estimation::uct::UCTIODMethod;
using estimation::uct::UCTRefinementConfig;
using estimation::uct::UCTRefinementMethod;

// Starts the chain: the constructor takes no arguments, so a new generator holds the defaults of
// UCTGeneratorSettings, and the with_ functions below are how Python departs from them. Each one
// goes through replaced and yields a fresh record, which generate finally hands to the pipeline.
UCTGeneratorSettings make() { return UCTGeneratorSettings{}; }

// Every builder copies the whole record and replaces one field. The a-priori catalog is shared
// between the copies: it is an immutable copy made when it was attached, so no generator can see
// another's change.
template <auto Field, class V>
UCTGeneratorSettings replaced(const UCTGeneratorSettings& settings, V value) {
    // The receiver is a const reference and the change is made on this copy, so a generator that
    // is already in use elsewhere keeps its settings. The price is one copy of the record per
    // builder call, in which the catalog counts as a pointer and not as a constellation.
    UCTGeneratorSettings out = settings;
    // Field is a pointer to member fixed at compile time, so naming a member that does not exist,
    // or passing a value that cannot be assigned to it, fails to build. The value was taken by
    // copy or move and is moved on here.
    out.*Field = std::move(value);
    return out;
}

// The Python configuration object can still be changed through its setters, so a copy is stored:
// editing it after this call has no effect on the generator. No check is repeated here, because
// that class validates every construction and change itself.
UCTGeneratorSettings with_tracklet_formation_config(const UCTGeneratorSettings& settings,
                                                    const TrackletFormationConfig& tracklet_formation) {
    return replaced<&UCTGeneratorSettings::tracklet_formation>(settings, tracklet_formation);
}

// Writes the generator's own sampling and leaves the one inside candidate_grouping alone; a caller
// who wants both stages to sample alike has to set both.
UCTGeneratorSettings with_ar_sampling(const UCTGeneratorSettings& settings,
                                      const AdmissibleRegionSampling& ar_sampling) {
    return replaced<&UCTGeneratorSettings::ar_sampling>(settings, ar_sampling);
}

// The curvature gate is written as present at its default whatever the receiver held. Each bound
// must be finite, as an ARBounds' own.
Result<UCTGeneratorSettings, std::string> with_ar_bounds(const UCTGeneratorSettings& settings,
                                                         double perigee_altitude_min, double apogee_altitude_max,
                                                         double eccentricity_max) {
    // The braces build all three results before the loop starts, in the order written, and the
    // loop reports the first that failed. For (nan, inf, 0.5) two checks fail, and the error names
    // perigee_altitude_min. The element is copied into ok because the members of an
    // initializer_list are const and their error could not be moved out.
    for (auto ok : {check_value<ValueRule::Finite>("perigee_altitude_min", perigee_altitude_min),
                    check_value<ValueRule::Finite>("apogee_altitude_max", apogee_altitude_max),
                    check_value<ValueRule::Finite>("eccentricity_max", eccentricity_max)}) {
        if (!ok) return Err{std::move(ok).error()};
    }
    // Starts from a fresh ARBounds and not from settings.ar_bounds, so nothing of the earlier
    // bounds survives. Only finiteness has been tested by now: the relation between the two
    // altitudes and the range of the eccentricity are left to the caller.
    ARBounds bounds;
    bounds.perigee_altitude_min = perigee_altitude_min;
    bounds.apogee_altitude_max = apogee_altitude_max;
    bounds.eccentricity_max = eccentricity_max;
    // Set explicitly, so a receiver whose gate was absent or had another width ends up with the
    // default gate as well. Calling this builder again with the same three numbers is therefore
    // not always a no-op.
    bounds.curvature_k_sigma = ARBounds::kDefaultCurvatureKSigma;
    return replaced<&UCTGeneratorSettings::ar_bounds>(settings, bounds);
}

// Replaces the grouping policy as a whole, including the bounds and sampling it carries for its
// own orbit hypotheses. The generator's ar_bounds and ar_sampling are separate fields and keep
// their values.
UCTGeneratorSettings with_candidate_grouping_config(const UCTGeneratorSettings& settings,
                                                    const UCTCandidateGroupingConfig& candidate_grouping) {
    return replaced<&UCTGeneratorSettings::candidate_grouping>(settings, candidate_grouping);
}

// Chooses how a candidate span gets its first orbit; the refinement that follows is set
// separately, so changing one does not reset the other.
UCTGeneratorSettings with_iod_method(const UCTGeneratorSettings& settings, const UCTIODMethod& iod_method) {
    return replaced<&UCTGeneratorSettings::iod_method>(settings, iod_method);
}

// Selects the estimator only. Its settings live in refinement_config, and they are kept when the
// estimator changes.
UCTGeneratorSettings with_refinement(const UCTGeneratorSettings& settings, const UCTRefinementMethod& refinement) {
    return replaced<&UCTGeneratorSettings::refinement>(settings, refinement);
}

// The counterpart of with_refinement. The two write different fields, so they can be called in
// either order with the same result; if one builder is called twice, the later value wins.
UCTGeneratorSettings with_refinement_config(const UCTGeneratorSettings& settings,
                                            const UCTRefinementConfig& refinement_config) {
    return replaced<&UCTGeneratorSettings::refinement_config>(settings, refinement_config);
}

// Sets the gate that decides which unassigned observations join a candidate. How many passes are
// made is a separate setting, max_expansion_iterations.
UCTGeneratorSettings with_expansion(const UCTGeneratorSettings& settings, const UCTExpansionMethod& expansion) {
    return replaced<&UCTGeneratorSettings::expansion>(settings, expansion);
}

// The constellation is copied whole, under the shared borrow of the call, so later changes to the
// Python object never reach the generator; None (or no argument) clears the catalog.
UCTGeneratorSettings with_a_priori_satellites(const UCTGeneratorSettings& settings,
                                              const bodies::Constellation* a_priori_satellites) {
    // Starts out empty, and that is the value stored when no constellation is given. The pointee
    // is const, which is what makes it sound for many generators to share one catalog.
    std::shared_ptr<const bodies::Constellation> catalog;
    // The clone happens here, during the call, while the argument is still borrowed; holding on to
    // the raw pointer would tie the generator to a Python object that can change or go away.
    if (a_priori_satellites != nullptr)
        catalog = std::make_shared<const bodies::Constellation>(a_priori_satellites->clone());
    // The field is written in both cases. Skipping the write for a null argument would leave the
    // receiver's old catalog in the copy, and None could no longer clear it.
    return replaced<&UCTGeneratorSettings::a_priori_satellites>(settings, std::move(catalog));
}

// Takes the number without a range check, so 0 is stored just like 5. Negative values cannot be
// represented in the unsigned parameter.
UCTGeneratorSettings with_max_expansion_iterations(const UCTGeneratorSettings& settings,
                                                   std::uint64_t max_expansion_iterations) {
    return replaced<&UCTGeneratorSettings::max_expansion_iterations>(settings, max_expansion_iterations);
}

// The settings stay under the call's shared borrow and the source observations under theirs while
// the pipeline runs without the interpreter lock over the private copies.
Result<UCTCandidateReport, GroupingFailure> generate(const UCTGeneratorSettings& settings,
                                                     const HeldCopies<Observation>& observations) {
    // Declared first so that the lock is given up for the whole run and taken back when this scope
    // ends. The return value is built before the destructor runs, which means the report is made
    // without the lock: nothing in this function, or in the pipeline below it, may touch a Python
    // object. Converting the report for Python belongs after the return.
    AllowThreads released;
    // Works on observations.values, the C++ copies, and not on the Python objects they came from.
    // The settings are read through a reference without being copied again, which relies on their
    // staying unchanged for the length of the call. A grouping failure travels back in the Result.
    return estimation::uct::pipeline::generate(settings, observations.values);
}

// Shows the iteration cap alone, for example UCTCandidateGenerator(max_expansion_iterations=5) for
// the default. Generators that differ in other settings print the same text, so it is no basis for
// comparing them.
std::string repr(const UCTGeneratorSettings& settings) {
    return "UCTCandidateGenerator(max_expansion_iterations=" + std::to_string(settings.max_expansion_iterations) + ")";
}

using G = Bind<UCTGeneratorSettings>;
// No getter or setter is listed, so from Python the settings are written through builders and not
// read back. Since a builder returns a new object, its result must be kept: calling
// g.with_iod_method(m) and then g.generate(obs) runs with the old method, while
// g.with_iod_method(m).generate(obs) uses the new one. The =None in the catalog entry reaches C++
// as a null pointer.
const ClassItem kItems[] = {
    G::constructor<&make, "()">(),
    G::method<&with_tracklet_formation_config, "with_tracklet_formation_config($self, tracklet_formation)">(
        R"doc(Returns a new generator with the tracklet formation replaced.

Args:
    tracklet_formation (TrackletFormationConfig): how the batch is cut into tracklets (strategy,
        minimum observations per tracklet, longest span), copied.

Returns:
    UCTCandidateGenerator: a new generator; this one is unchanged.)doc"),
    G::method<&with_ar_sampling, "with_ar_sampling($self, ar_sampling)">(
        R"doc(Returns a new generator with the admissible-region sampling of the hypothesis stage replaced.

The grouping configuration's own sampling is left as it is.

Args:
    ar_sampling (AdmissibleRegionSampling): how admissible-region particles are drawn.

Returns:
    UCTCandidateGenerator: a new generator; this one is unchanged.)doc"),
    G::method<&with_ar_bounds, "with_ar_bounds($self, perigee_altitude_min, apogee_altitude_max, eccentricity_max)">(
        R"doc(Returns a new generator with the admissible-region bounds of the hypothesis stage replaced.

The new bounds carry the curvature gate at 5 sigma. Each value must be finite (ValueError naming it
otherwise) and is stored as given; meaningful bounds have altitudes of at least 0, the apogee at
least the perigee and an eccentricity below 1.
The grouping configuration's own bounds are left as they are.

Args:
    perigee_altitude_min (float): lowest perigee altitude above the WGS-84 equatorial radius [km].
    apogee_altitude_max (float): highest apogee altitude above the WGS-84 equatorial radius [km].
    eccentricity_max (float): highest eccentricity.

Returns:
    UCTCandidateGenerator: a new generator; this one is unchanged.)doc"),
    G::method<&with_candidate_grouping_config, "with_candidate_grouping_config($self, candidate_grouping)">(
        R"doc(Returns a new generator with the candidate-span grouping policy replaced.

The generator's own admissible-region bounds and sampling are left as they are.

Args:
    candidate_grouping (UCTCandidateGroupingConfig): pair scoring, span assembly, ambiguity margin
        and the grouping's orbit-hypothesis settings, copied.

Returns:
    UCTCandidateGenerator: a new generator; this one is unchanged.)doc"),
    G::method<&with_iod_method, "with_iod_method($self, iod_method)">(
        R"doc(Returns a new generator with the initial-orbit method that seeds each candidate span replaced.

Args:
    iod_method (UCTIODMethod): the method; Auto lets the pipeline choose.

Returns:
    UCTCandidateGenerator: a new generator; this one is unchanged.)doc"),
    G::method<&with_refinement, "with_refinement($self, refinement)">(
        R"doc(Returns a new generator with the estimator that refines each seed replaced.

Args:
    refinement (UCTRefinementMethod): BLS, UKF or EKF.

Returns:
    UCTCandidateGenerator: a new generator; this one is unchanged.)doc"),
    G::method<&with_refinement_config, "with_refinement_config($self, refinement_config)">(
        R"doc(Returns a new generator with the refinement estimator's settings replaced.

Args:
    refinement_config (UCTRefinementConfig): the estimator settings, copied.

Returns:
    UCTCandidateGenerator: a new generator; this one is unchanged.)doc"),
    G::method<&with_expansion, "with_expansion($self, expansion)">(
        R"doc(Returns a new generator with the expansion gate replaced.

Args:
    expansion (UCTExpansionMethod): how still-unassigned observations are gated against each
        refined candidate.

Returns:
    UCTCandidateGenerator: a new generator; this one is unchanged.)doc"),
    G::method<&with_a_priori_satellites, "with_a_priori_satellites($self, a_priori_satellites=None)">(
        R"doc(Returns a new generator with the a-priori catalog attached or cleared.

With a catalog the pipeline takes out the observations a catalog object explains before forming
tracklets, and assesses every candidate against the catalog; without one both stages are skipped.
The constellation is copied whole: later changes to it never reach the generator. Every further
builder shares that immutable copy, so attaching the catalog costs one copy.

Args:
    a_priori_satellites (Constellation | None): the catalog; None (the default) clears it.

Returns:
    UCTCandidateGenerator: a new generator; this one is unchanged.

Raises:
    RuntimeError: "Already mutably borrowed" when another thread is changing a Constellation passed here at that moment (this call reads it); give each thread its own Constellation, or guard a shared one with a lock.)doc"),
    G::method<&with_max_expansion_iterations, "with_max_expansion_iterations($self, max_expansion_iterations)">(
        R"doc(Returns a new generator with the expansion iteration cap replaced.

The value is stored unchecked; a meaningful cap is at least 1.

Args:
    max_expansion_iterations (int): expansion passes per candidate [count, 0 to 2**64 - 1].

Returns:
    UCTCandidateGenerator: a new generator; this one is unchanged.)doc"),
    G::method<&generate, "generate($self, observations)">(
        R"doc(Runs the pipeline over one batch of observations.

The observations are copied in input order (neither filtered, sorted nor de-duplicated: repeated
ids are the pipeline's first-seen grouping to resolve) and the run goes on without the interpreter
lock; the observation objects stay borrowed until the call returns, so changing one of them from
another thread meanwhile fails. The run itself never fails for the content of the batch: what a
stage cannot do only thins the report.

Args:
    observations (Sequence[Observation]): the batch; an empty one gives an empty report.

Returns:
    UCTCandidateReport: the candidates, the observations nothing explained, the catalog matches and
    the per-stage diagnostics.)doc"),
    G::repr<&repr>(),
};

}  // namespace estimation_uct_candidate_generator_local
}  // namespace

// Specialises for UCTGeneratorSettings, the plain record that Python sees as
// UCTCandidateGenerator; there is no separate generator type in C++. The static spec is
// initialised once, on first use. The defaults listed in the text are not derived from the record,
// so a change to its member values has to be repeated here.
const ClassTypeSpec& ClassInfo<estimation_uct_candidate_generator_local::UCTGeneratorSettings>::spec() {
    static const ClassTypeSpec spec = Bind<estimation_uct_candidate_generator_local::UCTGeneratorSettings>::spec(
        R"doc(The uncorrelated-track candidate generator: observations no catalog entry explains in,
candidate orbits with per-stage diagnostics out.

An immutable value holding every setting of the pipeline (tracklet formation, admissible-region
sampling and bounds, candidate grouping, initial-orbit method, refinement estimator and its
settings, expansion gate and iteration cap, a-priori catalog); each ``with_*`` builder returns a
new generator with one setting replaced. The defaults: regime-cascade tracklet formation with at
least 3 observations over at most 300 s, quasi-Monte-Carlo sampling of 256 particles, the default
admissible-region bounds and grouping configuration, Auto initial orbits, BLS refinement with the
default UCTRefinementConfig, the Mahalanobis expansion gate at chi-squared 9 with at most 5
iterations, and no catalog.)doc",
        estimation_uct_candidate_generator_local::kItems);
    return spec;
}

}  // namespace velunor::bindings
