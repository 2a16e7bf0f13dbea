// UCTCandidate, UCTCandidateReport and UCTGenerationDiagnostics: the read-only Python faces of the
// UCT pipeline's results. Python cannot construct them; every getter returns a new object or list
// holding a copy, and the report's columns read one field per candidate without copying satellites.
#include <optional>
#include <string>
#include <vector>

#include "bindings/bodies/satellite/satellite_class.hpp"
#include "bindings/estimation/uct_pipeline_classes.hpp"
#include "bindings/events/uct_validity_report_class.hpp"
#include "bindings/glue/bind.hpp"
#include "bindings/time/time_classes.hpp"

namespace velunor::bindings {
namespace {
namespace estimation_uct_candidate_records_local {

using estimation::uct::UCTCandidate;
using estimation::uct::UCTCandidateReport;
using estimation::uct::UCTGenerationDiagnostics;
namespace records = estimation::uct::candidate_records;

// Builds the value behind the Python `candidates` attribute: a fresh vector on each access, in the
// report's own order, so index i here matches index i of the columnar lists. The price is the
// whole list every time: a Python loop that writes report.candidates[i] for each of 100 candidates
// makes 100 x 100 = 10,000 clones, so callers do better to fetch the list once or to use a
// columnar attribute.
std::vector<UCTCandidate> report_candidates(const UCTCandidateReport& report) {
    std::vector<UCTCandidate> out;
    // Sizing the vector up front means push_back never reallocates and never moves clones already
    // made; an empty report reserves nothing and gives an empty list.
    out.reserve(report.candidates.size());
    // The report keeps its own candidates and hands out clones, so the Python objects do not
    // depend on how long the report lives.
    for (const UCTCandidate& c : report.candidates) out.push_back(records::clone(c));
    return out;
}

using C = Bind<UCTCandidate>;
// The strings are the public Python names and nothing ties them to the C++ members, so renaming a
// member must leave its string alone. Some values need reading together: a post_fit_chi_squared of
// 0.0 can mean that no observation was kept, which an empty associated_observation_ids shows, and
// a recovered_satellite_id of None points to a new object only when validity_report is present,
// since both are None without a post-check. The cast on repr picks one function from an overload
// set, as a template argument has to name a single one.
const ClassItem kCandidateItems[] = {
    C::getter<&UCTCandidate::satellite>("satellite", R"doc(The fitted object, with its Cartesian state and covariance.

A new Satellite holding a deep copy on every access.)doc"),
    C::getter<&UCTCandidate::associated_observation_ids>(
        "associated_observation_ids", "Ids of the observations the candidate explains and the fit kept."),
    C::getter<&UCTCandidate::excluded_observation_ids>("excluded_observation_ids",
                                                       R"doc(Ids the refinement estimator excluded from the fit.

The batch solver's rejected outliers or the steps the sequential filters did not accept;
empty when nothing was shed.)doc"),
    C::getter<&UCTCandidate::post_fit_chi_squared>(
        "post_fit_chi_squared", R"doc(Post-fit weighted residual chi-squared over the kept observations.

Dimensionless, at least 0; exactly 0.0 when the candidate kept no observation.)doc"),
    C::getter<&UCTCandidate::recovered_satellite_id>(
        "recovered_satellite_id", R"doc(Id of the catalog object the catalog post-check matched, or ``None``.

``None`` for a new object or when no catalog was supplied.)doc"),
    C::getter<&UCTCandidate::validity_report>(
        "validity_report", R"doc(The catalog post-check's full assessment of the candidate, or ``None``.

A new UCTValidityReport holding a copy on every access; ``None`` when the post-check did not run.)doc"),
    C::repr<static_cast<std::string (*)(const UCTCandidate&)>(&estimation::uct::repr)>(),
};

using R = Bind<UCTCandidateReport>;
// The candidate list and the columns are computed by functions over the whole report; the other
// values are read from one member. A column has one entry per candidate, None included, so columns
// can be zipped: if only the first of two candidates matched a catalog object X,
// recovered_satellite_ids is [X, None]. Dropping the None entries would shift later ones onto the
// wrong candidate. len() comes from size(), and as the table defines no truth value, Python treats
// a report without candidates as false even when it lists unassociated observations.
const ClassItem kReportItems[] = {
    R::attribute<&report_candidates>("candidates", R"doc(The candidate orbits, in the order the pipeline emitted them.

A new list of new UCTCandidate objects, each a deep copy.)doc"),
    R::getter<&UCTCandidateReport::unassociated_observation_ids>(
        "unassociated_observation_ids", R"doc(Ids of the observations no candidate associated with and the
catalog pre-filter did not claim, in order of first appearance.)doc"),
    R::getter<&UCTCandidateReport::catalog_associated_observations>(
        "catalog_associated_observations", R"doc((observation id, satellite id) pairs the catalog pre-filter
matched; empty without a catalog.)doc"),
    R::getter<&UCTCandidateReport::diagnostics>("diagnostics",
                                                "Per-stage counters and wall times of the run (a copy)."),
    R::attribute<&records::satellite_ids>("satellite_ids", "The id of each candidate's satellite, in candidate order."),
    R::attribute<&records::post_fit_chi_squareds>("post_fit_chi_squareds",
                                                  "Each candidate's post_fit_chi_squared, in candidate order."),
    R::attribute<&records::recovered_satellite_ids>(
        "recovered_satellite_ids", "Each candidate's recovered_satellite_id (or None), in candidate order."),
    R::len<&UCTCandidateReport::size>(),
    R::repr<static_cast<std::string (*)(const UCTCandidateReport&)>(&estimation::uct::repr)>(),
};

using D = Bind<UCTGenerationDiagnostics>;
// Some of these values overlap, so a plain sum misleads. iod_duration repeats
// hypothesis_generation_duration: if that stage took 2 s, adding up every duration counts 4 s for
// it. singleton_span_count is a part of candidate_span_count: spans of 3, 1 and 1 tracklets give a
// distribution of [3, 1, 1], a candidate_span_count of 3 and a singleton_span_count of 2. A new
// counter in the record stays invisible to Python until it gets an entry here.
const ClassItem kDiagnosticsItems[] = {
    D::getter<&UCTGenerationDiagnostics::tracklet_count>("tracklet_count", "Tracklets the formation stage produced."),
    D::getter<&UCTGenerationDiagnostics::ar_particle_count>(
        "ar_particle_count", "Admissible-region particles summed over the spans seeded from hypothesis clouds."),
    D::getter<&UCTGenerationDiagnostics::candidate_span_count>("candidate_span_count",
                                                               "Candidate spans produced by grouping."),
    D::getter<&UCTGenerationDiagnostics::singleton_span_count>("singleton_span_count",
                                                               "Candidate spans of one tracklet."),
    D::getter<&UCTGenerationDiagnostics::ungrouped_tracklet_count>("ungrouped_tracklet_count",
                                                                   "Tracklets the grouping left explicitly ungrouped."),
    D::getter<&UCTGenerationDiagnostics::candidate_span_size_distribution>(
        "candidate_span_size_distribution", "Member-tracklet count of each candidate span, in grouping order."),
    D::getter<&UCTGenerationDiagnostics::catalog_prefilter_duration>(
        "catalog_prefilter_duration", "Wall time of the catalog pre-filter; zero without a catalog."),
    D::getter<&UCTGenerationDiagnostics::catalog_prefilter_associated_count>(
        "catalog_prefilter_associated_count", "Input observations the catalog pre-filter peeled off."),
    D::getter<&UCTGenerationDiagnostics::tracklet_formation_duration>("tracklet_formation_duration",
                                                                      "Wall time of tracklet formation."),
    D::getter<&UCTGenerationDiagnostics::tracklet_fitting_duration>("tracklet_fitting_duration",
                                                                    "Wall time of tracklet fitting."),
    D::getter<&UCTGenerationDiagnostics::hypothesis_generation_duration>(
        "hypothesis_generation_duration", "Wall time of the merged hypothesis-generation and initial-orbit stage."),
    D::getter<&UCTGenerationDiagnostics::candidate_grouping_duration>("candidate_grouping_duration",
                                                                      "Wall time of candidate-span grouping."),
    D::getter<&UCTGenerationDiagnostics::iod_duration>(
        "iod_duration", "The same measurement as hypothesis_generation_duration, stored a second time."),
    D::getter<&UCTGenerationDiagnostics::refinement_duration>("refinement_duration", "Wall time of refinement."),
    D::getter<&UCTGenerationDiagnostics::expansion_duration>("expansion_duration", "Wall time of expansion."),
    D::getter<&UCTGenerationDiagnostics::catalog_postcheck_duration>(
        "catalog_postcheck_duration", "Wall time of the catalog post-check; zero without a catalog."),
    D::getter<&UCTGenerationDiagnostics::expansion_iteration_count>("expansion_iteration_count",
                                                                    "Expansion iterations summed over all candidates."),
    D::repr<static_cast<std::string (*)(const UCTGenerationDiagnostics&)>(&estimation::uct::repr)>(),
};

}  // namespace estimation_uct_candidate_records_local
}  // namespace

// Defined outside the local namespace because ClassInfo belongs to velunor::bindings. The Python
// class name is not given here: it comes from VELUNOR_CLASS_INFO in uct_pipeline_classes.hpp,
// while this function supplies the class doc and the items.
const ClassTypeSpec& ClassInfo<estimation_uct_candidate_records_local::UCTCandidate>::spec() {
    // Built on the first call and kept until the program ends, so later calls return the same
    // object. C++ runs the initializer of a local static once even when several threads arrive
    // together.
    static const ClassTypeSpec spec = Bind<estimation_uct_candidate_records_local::UCTCandidate>::spec(
        R"doc(One uncorrelated-track candidate produced by UCTCandidateGenerator.generate.

The fitted satellite, the observation ids it explains and those the refinement estimator
excluded (disjoint lists), the post-fit chi-squared, and the catalog post-check's match.
Created by the library only; read-only.)doc",
        estimation_uct_candidate_records_local::kCandidateItems);
    return spec;
}

// The item tables share the element type ClassItem, so the compiler would not notice another
// class's table in this place; type, doc and table have to be paired by hand.
const ClassTypeSpec& ClassInfo<estimation_uct_candidate_records_local::UCTCandidateReport>::spec() {
    static const ClassTypeSpec spec = Bind<estimation_uct_candidate_records_local::UCTCandidateReport>::spec(
        R"doc(The result of one UCTCandidateGenerator.generate call.

The candidates, the observation ids nothing explained, the observations the catalog
pre-filter matched, and the per-stage diagnostics; len() is the number of candidates. The
columnar getters read one field per candidate without copying satellites. Created by the
library only; read-only.)doc",
        estimation_uct_candidate_records_local::kReportItems);
    return spec;
}

// The int counts and TimeSpan durations promised in the doc follow from the type of the member
// each getter reads, so changing a member's C++ type changes what Python callers receive.
const ClassTypeSpec& ClassInfo<estimation_uct_candidate_records_local::UCTGenerationDiagnostics>::spec() {
    static const ClassTypeSpec spec = Bind<estimation_uct_candidate_records_local::UCTGenerationDiagnostics>::spec(
        R"doc(Per-stage counters and wall times of one UCT generation run.

Counts are ints; durations are new TimeSpan objects (elapsed monotonic time). Created by the
library only; read-only.)doc",
        estimation_uct_candidate_records_local::kDiagnosticsItems);
    return spec;
}

}  // namespace velunor::bindings
