// UCTTrackletGrouper and UCTScreeningReport. The grouper's changing methods take the grouper
// exclusively before converting their arguments, copy the arguments, and run the pool with the
// interpreter lock released; readers keep the lock and take a shared borrow.
#include <optional>
#include <string>
#include <vector>

#include "bindings/elements/tracklet_classes.hpp"
#include "bindings/elements/uct_classes.hpp"
#include "bindings/estimation/uct_grouping_config_classes.hpp"
#include "bindings/estimation/uct_grouping_report_classes.hpp"
#include "bindings/estimation/uct_tracklet_grouper_classes.hpp"
#include "bindings/glue/bind.hpp"
#include "bindings/glue/errors.hpp"

namespace velunor::bindings {
namespace {
namespace estimation_uct_tracklet_grouper_local {

using estimation::Tracklet;
using estimation::uct::GroupingFailure;
using estimation::uct::UCTCandidateGroupingConfig;
using estimation::uct::UCTCandidateSpan;
using estimation::uct::UCTScreeningReport;
using estimation::uct::UCTTrackletGrouper;
using Screened = Result<UCTScreeningReport, GroupingFailure>;

// Building a grouper has no error path here, so this returns a plain object, while the three
// methods that change the pool return a Result that can carry a GroupingFailure.
UCTTrackletGrouper make(const UCTCandidateGroupingConfig& config) { return UCTTrackletGrouper(config); }

// The vector is taken by value so that it belongs to this call alone. Once the interpreter lock is
// released, another Python thread may edit the caller's list, and the pool must not see that.
Screened seed(UCTTrackletGrouper& grouper, std::vector<Tracklet> tracklets) {
    // The guard needs a name: an unnamed temporary would end with its own statement and take the
    // lock back before the work began. As a local it lives until the return value is built, so the
    // whole call below runs without the lock, and no Python object may be touched in that time.
    AllowThreads released;
    return grouper.seed(std::move(tracklets));
}

Screened screen(UCTTrackletGrouper& grouper, Tracklet incoming) {
    AllowThreads released;
    // Moving is fine because the parameter is this call's own copy. With three tracklets held, at
    // most three new pairs are scored here, whereas a fresh seed of all four would have six to
    // consider.
    return grouper.screen(std::move(incoming));
}

Screened drop_tracklets(UCTTrackletGrouper& grouper, std::vector<std::string> ids) {
    AllowThreads released;
    // The ids are lent rather than moved, and stay alive in this frame until the pool is done with
    // them. For a pool holding A, B, A, dropping A and Z leaves only B: both copies of A go, and Z
    // is ignored.
    return grouper.drop_tracklets(ids);
}

// The answer holds only for the moment of the call. Another thread may change the pool before a
// following screen, so the accepted flag of that screen's report is what settles whether the
// tracklet was taken.
bool holds_tracklet_id(const UCTTrackletGrouper& grouper, std::string id) { return grouper.holds_tracklet_id(id); }

// The result is all or nothing. If a span names A, B and C and B has since been dropped, the
// caller gets None, not a shortened list of A and C that could pass for the full span.
std::optional<std::vector<Tracklet>> get_span_members(const UCTTrackletGrouper& grouper, const UCTCandidateSpan& span) {
    return grouper.get_span_members(span);
}

// Returned by value, so editing the Python list leaves the pool as it was. Every read copies the
// whole pool; use len() or is_empty when only the count matters.
std::vector<Tracklet> tracklets(const UCTTrackletGrouper& grouper) { return grouper.tracklets(); }
bool is_empty(const UCTTrackletGrouper& grouper) { return grouper.is_empty(); }
std::size_t size(const UCTTrackletGrouper& grouper) { return grouper.size(); }

// This is not the opposite of accepted. A tracklet that cannot be fitted joins the pool without
// touching a span, so its report has accepted True and is_noop True together.
bool is_noop(const UCTScreeningReport& report) { return report.is_noop(); }

using G = Bind<UCTTrackletGrouper>;
// In each signature string the name before the parenthesis is the one Python sees, so renaming a
// C++ function does not rename the method. Getter entries are read without a call, as in
// grouper.is_empty, while method entries need one.
const ClassItem kGrouperItems[] = {
    G::constructor<&make, "(config)">(),
    G::method<&seed, "seed($self, tracklets)">(
        R"doc(Cold-starts the pool from a batch of tracklets.

Replaces the whole pool (every fit, hypothesis cloud and pair verdict is derived again) and re-assembles the spans; the span-id lists compare against the grouping the previous pool emitted. Re-seeding is how a caller slides the pool's window: the grouper never ages tracklets out by itself.

Args:
    tracklets (Sequence[Tracklet]): the new pool, in the order it is held.

Returns:
    UCTScreeningReport: the grouping of the new pool; accepted is True.)doc"),
    G::method<&screen, "screen($self, incoming)">(
        R"doc(Folds one newly-closed tracklet into the pool and re-derives the spans.

Only the incoming tracklet's evidence is derived and only its pairs against the held tracklets are scored. A tracklet whose id the pool already holds is refused as a redelivery: nothing changes and accepted is False. A tracklet that cannot be fitted is held and reported ungrouped.

Args:
    incoming (Tracklet): the arriving tracklet.

Returns:
    UCTScreeningReport: the grouping of the whole pool after the call.)doc"),
    G::method<&drop_tracklets, "drop_tracklets($self, ids)">(
        R"doc(Retires arcs from the pool by id and re-derives the spans.

Every held occurrence of every named id leaves the pool; no evidence is derived and no pair is scored again. Ids the pool does not hold are ignored; when none is held nothing changes and accepted is False.

Args:
    ids (Sequence[str]): the tracklet ids to retire.

Returns:
    UCTScreeningReport: the grouping of the surviving pool.)doc"),
    G::method<&holds_tracklet_id, "holds_tracklet_id($self, id)">(
        R"doc(Returns whether the pool already holds an arc under this id, so ``screen``
would refuse it as a redelivery.

Args:
    id (str): a tracklet id.

Returns:
    bool: whether at least one held tracklet bears the id.)doc"),
    G::method<&get_span_members, "get_span_members($self, span)">(
        R"doc(Resolves one span's members against the pool, failing closed.

Args:
    span (UCTCandidateSpan): a span of this grouper's reports.

Returns:
    list[Tracklet] | None: copies of the held members in the span's order, or None as soon as one member is not held (a stale span, or one from another pool).)doc"),
    G::getter<&tracklets>("tracklets", "Copies of the held tracklets, in the order they accumulated."),
    G::getter<&is_empty>("is_empty", "Whether the pool currently holds no tracklets."),
    G::len<&size>(),
};

using S = Bind<UCTScreeningReport>;
// There is no constructor entry, so Python code receives these reports from seed, screen and
// drop_tracklets instead of building them.
const ClassItem kScreeningItems[] = {
    S::getter<&UCTScreeningReport::report>("report",
                                           R"doc(Complete current grouping of the whole pool, identical in shape to a
batch grouping report.)doc"),
    S::getter<&UCTScreeningReport::superseded_span_ids>("superseded_span_ids",
                                                        "Ids of spans retired by this call, sorted ascending."),
    S::getter<&UCTScreeningReport::new_span_ids>("new_span_ids", "Ids of spans minted by this call, sorted ascending."),
    S::getter<&UCTScreeningReport::accepted>("accepted",
                                             R"doc(Whether the call changed the pool's membership; ``False`` only for a
redelivered tracklet or a drop that named no held id.)doc"),
    S::method<&is_noop, "is_noop($self)">(R"doc(Returns whether this call changed the pool's spans at all.

Returns:
    bool: True when no span was retired and none minted.)doc"),
};

}  // namespace estimation_uct_tracklet_grouper_local
}  // namespace

const ClassTypeSpec& ClassInfo<estimation_uct_tracklet_grouper_local::UCTTrackletGrouper>::spec() {
    // A function-local static is built on the first call, once even if threads race, and then
    // lives to the end of the program, so the returned reference stays valid and is the same for
    // every caller.
    static const ClassTypeSpec spec = Bind<estimation_uct_tracklet_grouper_local::UCTTrackletGrouper>::spec(
        R"doc(Incremental candidate-span grouper that folds one newly-closed tracklet into
a live pool without re-grouping the whole window.

The grouper keeps every held tracklet's evidence (fit, motion model, hypothesis cloud) and its decided pair verdicts across calls; after any sequence of seed, screen and drop_tracklets its report equals one Tracklet.get_candidate_grouping_report over the held tracklets with the same configuration (durations apart). len() is the number of held tracklets, duplicates counted.

Args:
    config (UCTCandidateGroupingConfig): the grouping policy, copied and never changed.)doc",
        estimation_uct_tracklet_grouper_local::kGrouperItems);
    return spec;
}

const ClassTypeSpec& ClassInfo<estimation_uct_tracklet_grouper_local::UCTScreeningReport>::spec() {
    // Kept as a static for the same reason as the grouper's spec: the function returns a
    // reference, which must outlive the call.
    static const ClassTypeSpec spec = Bind<estimation_uct_tracklet_grouper_local::UCTScreeningReport>::spec(
        R"doc(Result of one change to a live grouper pool — folding a newly-closed tracklet
in, a cold start or a retirement: the complete grouping after the call, and the span ids it retired and minted.)doc",
        estimation_uct_tracklet_grouper_local::kScreeningItems);
    return spec;
}

}  // namespace velunor::bindings
