// UCTCandidateGroupingReport, UCTGroupingStageDurations and UCTVerificationTally: the read-only
// results of one candidate-grouping pass. Made by the library only; every getter hands out new
// objects built from copies.
#include <string>
#include <vector>

#include "bindings/elements/tracklet_classes.hpp"
#include "bindings/elements/uct_classes.hpp"
#include "bindings/estimation/uct_grouping_report_classes.hpp"
#include "bindings/glue/bind.hpp"
#include "bindings/time/time_classes.hpp"

namespace velunor::bindings {
namespace {
namespace estimation_uct_grouping_report_local {

using estimation::uct::UCTCandidateGroupingReport;
using estimation::uct::UCTGroupingStageDurations;
using estimation::uct::UCTVerificationTally;
namespace report = estimation::uct::grouping_report;

// The report knows what it left out only by tracklet id, so the observation ids have to be looked
// up in the tracklets the caller passes. An ungrouped id without a matching tracklet in that list
// therefore adds nothing. Example: with t2 ungrouped and t1 and t2 passed, only the observation
// ids of t2 come back. The vector is taken by value, so it belongs to this call.
std::vector<std::string> ungrouped_observation_ids(const UCTCandidateGroupingReport& r,
                                                   std::vector<estimation::Tracklet> tracklets) {
    return report::get_ungrouped_observation_ids(r, tracklets);
}

// Useful as a cross-check on a pass: spans of 3 and 2 members plus 1 ungrouped id give 6, which
// has to equal the number of tracklets put in, repeats included.
std::uint64_t accounted_count(const UCTCandidateGroupingReport& r) { return report::get_accounted_tracklet_count(r); }

// A total beyond the largest Python size cannot be a length: OverflowError, without a message.
Py_ssize_t tally_length(const UCTVerificationTally& t) {
    const std::uint64_t total = t.total();
    // The limit is converted to the unsigned type, not the total to the signed one: with a 64-bit
    // Py_ssize_t, a total of 2^63 cast first would come out negative and slip under the limit.
    if (total > static_cast<std::uint64_t>(PY_SSIZE_T_MAX)) {
        // The exception has to be set before -1 goes back: the interpreter reads -1 from a length
        // function as failure and expects a pending exception to raise.
        PyErr_SetNone(PyExc_OverflowError);
        return -1;
    }
    // The check above bounds the total by PY_SSIZE_T_MAX, so the cast keeps the value and cannot
    // yield a negative length.
    return static_cast<Py_ssize_t>(total);
}

bool tally_is_empty(const UCTVerificationTally& t) { return t.is_empty(); }
// Example of how the figures of one tally relate: 5 verified, 1 unhypothesizable, 0 empty_region,
// 2 unverifiable and 1 contradicted give 4 refused, a length of 9 and an evidence-starved fraction
// of (1 + 0 + 2) / 4 = 0.75.
std::uint64_t tally_refused(const UCTVerificationTally& t) { return t.refused(); }
// Empty when nothing was refused, where the fraction would be 0 / 0. That does not mean an idle
// tally: 5 verified merges without a refusal give None here while is_empty is False.
std::optional<double> tally_starved(const UCTVerificationTally& t) { return t.evidence_starved_fraction(); }
// A named wrapper fixes the overload of repr through its parameter type, so the item table can
// take its address without a cast.
std::string tally_repr(const UCTVerificationTally& t) { return estimation::uct::repr(t); }
std::string stages_repr(const UCTGroupingStageDurations& s) { return estimation::uct::repr(s); }

using R = Bind<UCTCandidateGroupingReport>;
// The three verdict counts cover each pair of valid tracklets once: 4 valid tracklets make 4 x 3 /
// 2 = 6 pairs, say 3 compatible, 1 incompatible and 2 not judged. A blocking scope leaves that
// total alone and moves the withheld pairs to cannot_judge_pair_count. The tally has a length but
// no truth value of its own, so `if report.verification` fails both for None and for a tally that
// judged nothing; `is None` tells them apart.
const ClassItem kReportItems[] = {
    R::getter<&UCTCandidateGroupingReport::spans>("spans", "Deterministically ordered candidate spans."),
    R::getter<&UCTCandidateGroupingReport::ungrouped_tracklet_ids>(
        "ungrouped_tracklet_ids", "Tracklet ids that could not be assigned without guessing."),
    R::getter<&UCTCandidateGroupingReport::compatible_pair_count>("compatible_pair_count",
                                                                  "Number of compatible pair verdicts."),
    R::getter<&UCTCandidateGroupingReport::incompatible_pair_count>("incompatible_pair_count",
                                                                    "Number of incompatible pair verdicts."),
    R::getter<&UCTCandidateGroupingReport::cannot_judge_pair_count>(
        "cannot_judge_pair_count",
        R"doc(Number of pairs for which the scorer abstained.

Pairs that the blocking scope withheld are counted here too.)doc"),
    R::getter<&UCTCandidateGroupingReport::verification>(
        "verification",
        R"doc(Per-cause tally of merge verification.

Present whenever the assembly verifies merges (JointFitVerify, TimeOrderedVerify), also when it judged none; None otherwise.)doc"),
    R::getter<&UCTCandidateGroupingReport::duration>(
        "duration", "Complete wall time of the pass, from its start to report construction."),
    R::getter<&UCTCandidateGroupingReport::stages>("stages", "Per-stage breakdown of the duration."),
    R::method<&accounted_count, "get_accounted_tracklet_count($self)">(
        R"doc(Returns the number of input occurrences represented by the report.

The members of every span plus the ungrouped ids: every input occurrence is accounted exactly once.)doc"),
    R::method<&ungrouped_observation_ids, "get_ungrouped_observation_ids($self, tracklets)">(
        R"doc(Returns the observation ids grouping left outside every span.

The observation ids of every given tracklet whose id is ungrouped, sorted by bytes without repeats; the other tracklets contribute nothing, so the whole grouping input may be passed.

Args:
    tracklets (Sequence[Tracklet]): the tracklets to look through.

Returns:
    list[str]: the observation ids.)doc"),
    R::len<&UCTCandidateGroupingReport::size>(),
};

using S = Bind<UCTGroupingStageDurations>;
// Only the first three stages may be added up. With evidence 2 s, scoring 1 s, assembly 5 s and
// verification 4 s the stages cover 8 s, not 12 s, because the 4 s already lie within the 5 s of
// assembly.
const ClassItem kStageItems[] = {
    S::getter<&UCTGroupingStageDurations::evidence>(
        "evidence", "Per-tracklet evidence [s]: fits, motion models, hypothesis clouds and their spreads."),
    S::getter<&UCTGroupingStageDurations::scoring>("scoring", "Pair enumeration and scoring [s]."),
    S::getter<&UCTGroupingStageDurations::assembly>("assembly",
                                                   "The assembly tail [s], per-merge verification included."),
    S::getter<&UCTGroupingStageDurations::verification>(
        "verification", "Time inside per-merge joint-fit verification [s]; part of assembly."),
    S::repr<&stages_repr>(),
};

using T = Bind<UCTVerificationTally>;
// is_empty is a property, while the two derived figures are methods and need parentheses in
// Python: a bare tally.get_refused is a method object, which is true whatever the count.
const ClassItem kTallyItems[] = {
    T::getter<&UCTVerificationTally::verified>("verified", "Merges whose joint fit converged and cleared the gate."),
    T::getter<&UCTVerificationTally::unhypothesizable>("unhypothesizable",
                                                       "Merges refused because an endpoint had no orbit hypotheses."),
    T::getter<&UCTVerificationTally::empty_region>(
        "empty_region", "Merges refused because an endpoint's admissible region was empty."),
    T::getter<&UCTVerificationTally::unverifiable>("unverifiable",
                                                   "Merges refused because no seed produced a credible joint fit."),
    T::getter<&UCTVerificationTally::contradicted>("contradicted",
                                                   "Merges refused because a converged joint fit exceeded the gate."),
    T::getter<&tally_is_empty>("is_empty", "True when no merge was judged."),
    T::method<&tally_refused, "get_refused($self)">(
        R"doc(Returns the number of merges refused, for any cause.

unhypothesizable + empty_region + unverifiable + contradicted.)doc"),
    T::method<&tally_starved, "get_evidence_starved_fraction($self)">(
        R"doc(Returns the share of refusals for want of evidence.

(unhypothesizable + empty_region + unverifiable) / refused, in 0..1; None when nothing was refused.)doc"),
    T::len<&tally_length>(),
    T::repr<&tally_repr>(),
};

}  // namespace estimation_uct_grouping_report_local
}  // namespace

// The spec is made on the first call and shared by later ones. The table has methods but no
// constructor entry, in line with the doc, which names the grouping pass as the source of reports.
const ClassTypeSpec& ClassInfo<estimation_uct_grouping_report_local::UCTCandidateGroupingReport>::spec() {
    static const ClassTypeSpec spec = Bind<estimation_uct_grouping_report_local::UCTCandidateGroupingReport>::spec(
        R"doc(Result of grouping tracklets into candidate spans.

Every input tracklet occurrence is accounted for exactly once, in a span or among the ungrouped ids; every pair of valid tracklets is counted once among the three verdict counts. Made by Tracklet.get_candidate_grouping_report; len() is the number of spans.)doc",
        estimation_uct_grouping_report_local::kReportItems);
    return spec;
}

const ClassTypeSpec& ClassInfo<estimation_uct_grouping_report_local::UCTGroupingStageDurations>::spec() {
    static const ClassTypeSpec spec = Bind<estimation_uct_grouping_report_local::UCTGroupingStageDurations>::spec(
        R"doc(Wall time spent in each stage of one grouping pass.

evidence, scoring and assembly are disjoint, so they sum to at most the report's duration; verification is the part of assembly spent verifying merges.)doc",
        estimation_uct_grouping_report_local::kStageItems);
    return spec;
}

// The table passed must be the one built from the same type, since the three tables of this file
// share one element type. The alias R is local too and stands for other classes in other binding
// files.
const ClassTypeSpec& ClassInfo<estimation_uct_grouping_report_local::UCTVerificationTally>::spec() {
    static const ClassTypeSpec spec = Bind<estimation_uct_grouping_report_local::UCTVerificationTally>::spec(
        R"doc(Per-cause tally of merge-verification outcomes under a verified span assembly.

The five counts partition every merge the assembly sent to verification; len() is their sum. Only contradicted is evidence of two different objects: the other refusals say the evidence to judge was never obtained.)doc",
        estimation_uct_grouping_report_local::kTallyItems);
    return spec;
}

}  // namespace velunor::bindings
