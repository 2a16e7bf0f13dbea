/*
 * Keeps a set of tracklets grouped while members come and go, by holding per-tracklet lists that
 * share one index space and a sorted cache of decided pair verdicts that refer to those indices.
 * Seeding, screening and dropping each bring the lists, the id maps and the excluded set into line
 * first, then pass the verdicts and a matching valid order to one shared step that assembles the
 * spans. That step reads the member state, so the new state must be installed before it runs. It
 * replaces the stored report only after assembly succeeds, and on failure its callers put the
 * earlier lists, maps and verdicts back.
 */
#include "estimation/uct/grouper_pool.hpp"

#include <algorithm>
#include <chrono>
#include <compare>
#include <iterator>
#include <unordered_set>
#include <utility>
#include <variant>

#include "core/thread_pool.hpp"
#include "estimation/uct/pair_blocking_index.hpp"
#include "estimation/uct/pair_scoring_dispatch.hpp"
#include "estimation/uct/span_assembly_core.hpp"

namespace velunor::estimation::uct {
namespace {

using grouping::PassClock;
using grouping::stage_span;

constexpr std::string_view kNoEntryForKey = "no entry found for key";

double seconds_since(PassClock::time_point start) {
    return std::chrono::duration<double>(PassClock::now() - start).count();
}

// The verdict order of the cache: compare_pair_keys over the current valid order.
struct PairKeyLess {
    // The comparator views the tracklets and the order without owning them, so both must outlive
    // it and the tracklet vector must not reallocate while it is in use.
    std::span<const Tracklet> tracklets;
    const ValidOrder* order;
    bool same_sensor_keyed;
    bool operator()(const ScoredPair& a, const ScoredPair& b) const noexcept {
        // A negative comparison means `a` comes first. The sort in `seed` and the sort and merge
        // in `screen` all use this one ordering, which is what lets a cached list be merged
        // instead of sorted again.
        return compare_pair_keys(tracklets, *order, same_sensor_keyed, {a.first, a.second}, {b.first, b.second}) < 0;
    }
};

bool same_sensor_only(const UCTCandidateGroupingConfig& config) noexcept {
    return std::holds_alternative<UCTPairScoring::MeasurementSpace>(config.pair_scoring.strategy) ||
           std::holds_alternative<UCTPairBlocking::SameSensor>(config.blocking.scope);
}

// The span ids of `a` that `b` lacks, ascending by bytes.
std::vector<std::string> span_id_difference(const UCTCandidateGroupingReport& a, const UCTCandidateGroupingReport& b) {
    // The set holds views into the ids of `b`, which stay in place for the whole call, so no
    // string is copied for the lookup.
    std::unordered_set<std::string_view> held;
    held.reserve(b.spans.size());
    for (const auto& span : b.spans) held.insert(span.id);
    std::vector<std::string> out;
    for (const auto& span : a.spans) {
        if (!held.contains(span.id)) out.push_back(span.id);
    }
    std::sort(out.begin(), out.end(),
              [](const std::string& x, const std::string& y) { return compare_id_bytes(x, y) < 0; });
    // `unique` removes only neighbouring repeats, so it has to follow the sort. With ids s3, s1,
    // s3, s2 in `a` and s2 in `b`, the result is s1, s3.
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

// Moves the surviving entries of a pool-aligned list out, in order; the retired ones stay behind
// so that `restore_survivors` can put the list back as it was. A list the pool does not maintain
// (empty) stays empty.
template <class T>
std::vector<T> take_survivors(std::vector<T>& list, const std::vector<char>& retired) {
    std::vector<T> out;
    if (list.empty()) return out;
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (!retired[i]) out.push_back(std::move(list[i]));
    }
    return out;
}

// Walks the list in the same order in which `take_survivors` emptied it, so each survivor returns
// to its old slot. With flags 0, 1, 0 the two survivors go back to slots 0 and 2, while slot 1
// still holds its retired entry.
template <class T>
void restore_survivors(std::vector<T>& list, std::vector<T>& survivors, const std::vector<char>& retired) {
    std::size_t next = 0;
    for (std::size_t i = 0; i < list.size() && next < survivors.size(); ++i) {
        if (!retired[i]) list[i] = std::move(survivors[next++]);
    }
}

// Applies `f(to, from)` to every per-tracklet list of two pool states, the optional ones where
// `from` maintains them (made present in `to`).
template <class F>
void for_each_list(std::vector<Tracklet>& to_tracklets, GroupingEvidence& to, std::vector<Tracklet>& from_tracklets,
                   GroupingEvidence& from, F&& f) {
    // Arrival, rollback, compaction and restore all go through this function. A new per-tracklet
    // list has to be added here, or it would fall out of step with the pool indices.
    f(to_tracklets, from_tracklets);
    f(to.fits, from.fits);
    f(to.keys, from.keys);
    f(to.fit_check_scatters, from.fit_check_scatters);
    f(to.orbit_poles, from.orbit_poles);
    const auto optional_list = [&](auto& a, auto& b) {
        // A list absent from `from` leaves `to` as it is. When both arguments are the same
        // evidence, as in the rollback of `screen`, only the lists that are present are visited.
        if (!b) return;
        if (!a) a.emplace();
        f(*a, *b);
    };
    optional_list(to.motion_models, from.motion_models);
    optional_list(to.clouds, from.clouds);
    optional_list(to.spreads, from.spreads);
}

}  // namespace

UCTTrackletGrouper::UCTTrackletGrouper(UCTCandidateGroupingConfig config) : config_(std::move(config)) {
    const EvidenceSelection selection = evidence_selection(config_);
    if (selection.motion_models) evidence_.motion_models.emplace();
    if (selection.clouds) evidence_.clouds.emplace();
    // Spreads are kept only alongside clouds, so selecting spreads alone creates no list.
    if (selection.clouds && selection.spreads) evidence_.spreads.emplace();
}

bool UCTTrackletGrouper::holds_tracklet_id(std::string_view id) const {
    return id_counts_.find(id) != id_counts_.end();
}

Result<bool, GroupingFailure> UCTTrackletGrouper::is_excluded(std::size_t index) const {
    const auto found = id_counts_.find(std::string_view(tracklets_[index].id));
    if (found == id_counts_.end()) return Err{GroupingFailure::invariant(kNoEntryForKey)};
    // Every copy of a repeated id is excluded, not just the later ones: with ids A, B, A, indices
    // 0 and 2 are both out and only B can be valid.
    if (found->second > 1) return true;
    // An index past the end of the fits list counts as having no fit, so it is excluded instead of
    // being read out of range.
    return !(index < evidence_.fits.size() && evidence_.fits[index].has_value());
}

Result<BlockingKey, GroupingFailure> UCTTrackletGrouper::motion_blocking_key(std::size_t index) const {
    return pair_blocking::blocking_key(evidence_, index, 0, std::nullopt);
}

Result<ValidOrder, GroupingFailure> UCTTrackletGrouper::rebuild_exclusion_and_order() {
    ExcludedSet excluded;
    excluded.flags.assign(tracklets_.size(), 0);
    for (std::size_t i = 0; i < tracklets_.size(); ++i) {
        auto out = is_excluded(i);
        if (!out) return Err{std::move(out).error()};
        if (*out) excluded.insert(i);
    }
    // The new set is installed before the valid order is computed, because the predicate on the
    // next line reads it from the evidence.
    evidence_.excluded = std::move(excluded);
    return valid_order(tracklets_, evidence_.fits, [&](std::size_t i) { return evidence_.excluded.contains(i); });
}

void UCTTrackletGrouper::rebuild_id_index() {
    id_index_.clear();
    // Assignment overwrites, so a repeated id maps to its last position. The map holds positions,
    // so it must be rebuilt whenever compaction moves tracklets.
    for (std::size_t i = 0; i < tracklets_.size(); ++i) id_index_[tracklets_[i].id] = i;
}

UCTScreeningReport UCTTrackletGrouper::unchanged(PassClock::time_point start) const {
    UCTScreeningReport out;
    out.report = report_;
    // Stage times belong to the pass that produced the report, so the copy clears them. Both id
    // lists stay empty, which makes the result a no-op.
    out.report.stages = {};
    out.report.duration = stage_span(seconds_since(start));
    out.accepted = false;
    return out;
}

UCTTrackletGrouper::PoolState UCTTrackletGrouper::take_state() {
    PoolState state{std::move(tracklets_), std::move(evidence_), std::move(verdicts_), std::move(id_counts_),
                    std::move(id_index_)};
    // Moved-from containers are valid but their contents are unspecified, so each is reset
    // explicitly before the caller fills it again. The report is not part of the state, because it
    // changes only on success.
    tracklets_.clear();
    evidence_ = GroupingEvidence{};
    verdicts_.clear();
    id_counts_.clear();
    id_index_.clear();
    return state;
}

void UCTTrackletGrouper::put_state(PoolState state) {
    tracklets_ = std::move(state.tracklets);
    evidence_ = std::move(state.evidence);
    verdicts_ = std::move(state.verdicts);
    id_counts_ = std::move(state.id_counts);
    id_index_ = std::move(state.id_index);
}

Result<UCTScreeningReport, GroupingFailure> UCTTrackletGrouper::rederive(std::span<const ScoredPair> verdicts,
                                                                         const ValidOrder& order,
                                                                         PassClock::time_point start,
                                                                         time::TimeSpan evidence_duration,
                                                                         time::TimeSpan scoring_duration) {
    // Live verdicts: both members valid (by construction every cached verdict is).
    PairScoringResult live;
    live.pairs.reserve(verdicts.size());
    for (const ScoredPair& pair : verdicts) {
        // Exclusion is tested against the current set, so it must have been rebuilt for the same
        // pool indices that the verdicts use.
        if (evidence_.excluded.contains(pair.first) || evidence_.excluded.contains(pair.second)) continue;
        live.pairs.push_back(pair);
        if (pair.verdict == PairVerdict::Kind::Compatible) {
            ++live.compatible_pair_count;
        } else {
            ++live.incompatible_pair_count;
        }
    }
    // Every valid pair without a decided verdict (withheld or abstained) is cannot-judge, as in
    // the batch count.
    const std::uint64_t valid = order.indices.size();
    // With 5 valid tracklets there are 10 pairs; if 3 are compatible and 2 incompatible, the
    // remaining 5 are cannot-judge. The subtraction is unsigned, so each valid pair may appear at
    // most once in `verdicts`. The guard gives zero pairs for an empty or single-member order.
    const std::uint64_t all_pairs = valid < 2 ? 0 : valid * (valid - 1) / 2;
    live.cannot_judge_pair_count = all_pairs - live.compatible_pair_count - live.incompatible_pair_count;

    ExcludedSet excluded = evidence_.excluded;
    auto report = grouping::assemble_spans(tracklets_, evidence_, live, excluded, order, config_, start,
                                           evidence_duration, scoring_duration);
    if (!report) return Err{std::move(report).error()};

    UCTScreeningReport out;
    // Both differences need the previous report, so they are taken before `report_` is
    // overwritten.
    out.superseded_span_ids = span_id_difference(report_, *report);
    out.new_span_ids = span_id_difference(*report, report_);
    out.accepted = true;
    report_ = *report;
    out.report = std::move(*report);
    return out;
}

Result<UCTScreeningReport, GroupingFailure> UCTTrackletGrouper::seed(std::vector<Tracklet> tracklets) {
    const auto start = PassClock::now();
    std::vector<Tracklet> pool = std::move(tracklets);
    const TrackletIdCounts counts = count_tracklet_ids(pool);

    const auto evidence_start = PassClock::now();
    // Evidence and scores are built on local values, so a failure in either returns before any
    // member has been touched.
    auto evidence = build_grouping_evidence(pool, config_, counts, std::nullopt, true);
    if (!evidence) return Err{std::move(evidence).error()};
    const auto evidence_duration = stage_span(seconds_since(evidence_start));

    const auto scoring_start = PassClock::now();
    const ValidOrder order =
        valid_order(pool, evidence->fits, [&](std::size_t i) { return evidence->excluded.contains(i); });
    auto scored = block_and_score_pairs(pool, *evidence, config_, order.indices);
    if (!scored) return Err{std::move(scored).error()};
    // The sort puts the cache in the order that later merges in `screen` depend on.
    std::stable_sort(scored->pairs.begin(), scored->pairs.end(),
                     PairKeyLess{pool, &order, same_sensor_keying(config_)});
    const auto scoring_duration = stage_span(seconds_since(scoring_start));

    PoolState previous = take_state();
    // Moving the pool keeps every position, so the indices in the order and in the verdicts remain
    // correct for the member vector.
    tracklets_ = std::move(pool);
    evidence_ = std::move(*evidence);
    verdicts_ = std::move(scored->pairs);
    for (const auto& [id, count] : counts) id_counts_.emplace(id, count);
    rebuild_id_index();
    auto out = rederive(verdicts_, order, start, evidence_duration, scoring_duration);
    // Only `rederive` can fail after the swap, and it leaves the report alone when it does, so
    // restoring the saved state brings back the whole earlier pool.
    if (!out) put_state(std::move(previous));
    return out;
}

Result<std::vector<ScoredPair>, GroupingFailure> UCTTrackletGrouper::score_arrival(std::size_t n) const {
    std::vector<ScoredPair> fresh;
    auto n_excluded = is_excluded(n);
    if (!n_excluded) return Err{std::move(n_excluded).error()};
    // An excluded arrival, such as one without a fit, still joins the pool but contributes no
    // verdicts.
    if (*n_excluded) return fresh;

    const bool sensor_only = same_sensor_only(config_);
    const std::optional<ContinuityGate> gate = continuity_gate(config_.blocking);
    std::optional<BlockingKey> n_key;
    if (gate) {
        auto key = motion_blocking_key(n);
        if (!key) return Err{std::move(key).error()};
        n_key = std::move(*key);
    }
    // The eligible pairs, each ordered with the earlier member in valid order first.
    std::vector<std::pair<std::size_t, std::size_t>> eligible;
    // The arrival sits at the last index, so the indices below n are exactly the tracklets held
    // before it.
    for (std::size_t j = 0; j < n; ++j) {
        auto j_excluded = is_excluded(j);
        if (!j_excluded) return Err{std::move(j_excluded).error()};
        if (*j_excluded) continue;
        // Cheap rejections come first: exclusion, then sensor, then the gate, so a pair that fails
        // early needs no blocking key or ordering.
        if (sensor_only && tracklets_[j].sensor_id != tracklets_[n].sensor_id) continue;
        if (gate) {
            auto j_key = motion_blocking_key(j);
            if (!j_key) return Err{std::move(j_key).error()};
            auto admits = continuity_gate_admits(*gate, *j_key, *n_key);
            if (!admits) return Err{std::move(admits).error()};
            if (!*admits) continue;
        }
        auto order = compare_valid_indices(tracklets_, evidence_.fits, j, n);
        if (!order) return Err{std::move(order).error()};
        // The pair is stored in valid order, not index order: if the arrival sorts before held
        // index 2 and n is 7, the pair is (7, 2). A tie keeps the held tracklet first.
        eligible.push_back(*order != std::strong_ordering::greater ? std::pair{j, n} : std::pair{n, j});
    }

    // Scored on the pool, one slot per pair, read back in pool order: the verdicts and the first
    // failure do not depend on the number of threads.
    std::vector<std::optional<Result<PairVerdict, GroupingFailure>>> verdicts(eligible.size());
    const auto score = [&](std::size_t k) {
        verdicts[k].emplace(score_pair(eligible[k].first, eligible[k].second, tracklets_, evidence_, config_));
    };
    if (eligible.size() > 1) {
        core::parallel_for(eligible.size(), score);
    } else {
        for (std::size_t k = 0; k < eligible.size(); ++k) score(k);
    }
    for (std::size_t k = 0; k < eligible.size(); ++k) {
        auto& verdict = *verdicts[k];
        if (!verdict) return Err{std::move(verdict).error()};
        // Undecided verdicts are not cached. They still count, because `rederive` derives the
        // cannot-judge total from the pairs that have no verdict.
        if (!verdict->is_decided()) continue;
        fresh.push_back({verdict->kind, verdict->score, eligible[k].first, eligible[k].second});
    }
    return fresh;
}

Result<UCTScreeningReport, GroupingFailure> UCTTrackletGrouper::screen(Tracklet incoming) {
    const auto start = PassClock::now();
    // A second copy of a held id would exclude the held tracklet as well and so invalidate its
    // cached verdicts. Refusing it here keeps the exclusion of held tracklets unchanged.
    if (holds_tracklet_id(incoming.id)) return unchanged(start);

    // Evidence of the one arc, by the batch builder over a one-element list: every entry is derived
    // independently of the others, so it equals the entry a batch over the whole pool derives.
    const auto evidence_start = PassClock::now();
    const TrackletIdCounts one_count{{incoming.id, 1}};
    auto one = build_grouping_evidence(std::span<const Tracklet>(&incoming, 1), config_, one_count, std::nullopt, true);
    if (!one) return Err{std::move(one).error()};

    const std::size_t n = tracklets_.size();
    // Rebuilding the exclusion replaces the whole set, so a copy is kept for the rollback.
    const ExcludedSet previous_excluded = evidence_.excluded;
    // The id is copied because `incoming` is moved into the pool on the next line, while the maps
    // and the rollback still need it.
    const std::string incoming_id = incoming.id;
    tracklets_.push_back(std::move(incoming));
    id_counts_.emplace(incoming_id, 1);
    id_index_[incoming_id] = n;
    for_each_list(tracklets_, evidence_, tracklets_, *one, [](auto& pool, auto& arrival) {
        // The tracklet lists are passed as the same object on both sides, and the address test
        // skips them because the arrival was already appended. An empty arrival list is one that
        // this configuration does not fill.
        if (&pool != &arrival && !arrival.empty()) pool.push_back(std::move(arrival.front()));
    });
    const auto evidence_duration = stage_span(seconds_since(evidence_start));

    // A failure past this point takes the arc out again: the pool is left as it was.
    const auto roll_back = [&] {
        for_each_list(tracklets_, evidence_, tracklets_, evidence_, [n](auto& list, auto&) {
            // Only lists that actually grew are cut back to n entries; an unmaintained list is
            // shorter and stays as it is.
            if (list.size() > n) list.resize(n);
        });
        id_counts_.erase(incoming_id);
        id_index_.erase(incoming_id);
        evidence_.excluded = previous_excluded;
    };

    // The arrival is a new id, so it changes no held arc's exclusion: the order of the grown pool
    // can be built before scoring.
    const auto scoring_start = PassClock::now();
    auto order = rebuild_exclusion_and_order();
    if (!order) {
        roll_back();
        return Err{std::move(order).error()};
    }
    auto fresh = score_arrival(n);
    if (!fresh) {
        roll_back();
        return Err{std::move(fresh).error()};
    }
    const PairKeyLess less{tracklets_, &*order, same_sensor_keying(config_)};
    std::sort(fresh->begin(), fresh->end(), less);
    std::vector<ScoredPair> merged;
    merged.reserve(verdicts_.size() + fresh->size());
    // `merge` needs both inputs sorted by the same comparator. The cached verdicts are not sorted
    // again, so this relies on held tracklets keeping their relative order when the arrival is
    // inserted.
    std::merge(verdicts_.begin(), verdicts_.end(), fresh->begin(), fresh->end(), std::back_inserter(merged), less);
    const auto scoring_duration = stage_span(seconds_since(scoring_start));

    auto out = rederive(merged, *order, start, evidence_duration, scoring_duration);
    if (!out) {
        roll_back();
        return out;
    }
    // The cache is replaced only after assembly succeeds, which is why the rollback has no
    // verdicts to restore.
    verdicts_ = std::move(merged);
    return out;
}

Result<UCTScreeningReport, GroupingFailure> UCTTrackletGrouper::drop_tracklets(std::span<const std::string> ids) {
    const auto start = PassClock::now();
    std::unordered_set<std::string_view> named;
    if (!tracklets_.empty()) {
        for (const std::string& id : ids) {
            // The set drops repeated names and ids that are not held, so every name in it has an
            // entry in the counts. Its views point at the caller's strings, not at the pool's, and
            // so survive the moves below.
            if (holds_tracklet_id(id)) named.insert(id);
        }
    }
    if (named.empty()) return unchanged(start);

    const auto evidence_start = PassClock::now();
    const std::size_t n = tracklets_.size();

    // Every list the pool maintains is checked against the pool before any is touched.
    const EvidenceSelection selection = evidence_selection(config_);
    bool aligned = true;
    const auto check = [&](const auto& list, bool maintained) {
        // Compaction indexes `retired` by list position, so a longer list would read past its end
        // and a shorter one would lose its match with the tracklets.
        if (maintained && list.size() != n) aligned = false;
    };
    check(evidence_.fits, true);
    check(evidence_.keys, true);
    check(evidence_.fit_check_scatters, selection.fit_check_scatters);
    check(evidence_.orbit_poles, selection.orbit_poles && evidence_.clouds.has_value());
    if (evidence_.motion_models) check(*evidence_.motion_models, true);
    if (evidence_.clouds) check(*evidence_.clouds, true);
    if (evidence_.spreads) check(*evidence_.spreads, true);
    if (!aligned) return Err{GroupingFailure::invariant(kCacheAlignment)};

    std::vector<char> retired(n, 0);
    std::vector<std::size_t> renumber(n, 0);
    std::size_t next = 0;
    for (std::size_t i = 0; i < n; ++i) {
        // All copies of a named id go together. No remaining tracklet changes its id count, so
        // none becomes valid without having been scored.
        retired[i] = named.contains(tracklets_[i].id) ? 1 : 0;
        // With flags 0, 1, 0, 0 the new positions are 0, 1 and 2 for old indices 0, 2 and 3, so a
        // verdict on (2, 3) becomes (1, 2). The zero left in a retired slot is never read, because
        // pairs with a retired member are skipped.
        if (!retired[i]) renumber[i] = next++;
    }

    // The surviving verdicts keep their order, renumbered to the compacted pool.
    std::vector<ScoredPair> kept;
    kept.reserve(verdicts_.size());
    for (const ScoredPair& pair : verdicts_) {
        if (retired[pair.first] || retired[pair.second]) continue;
        kept.push_back({pair.verdict, pair.score, renumber[pair.first], renumber[pair.second]});
    }

    PoolState previous = take_state();
    for_each_list(tracklets_, evidence_, previous.tracklets, previous.evidence,
                  [&](auto& to, auto& from) { to = take_survivors(from, retired); });
    verdicts_ = std::move(kept);
    // The counts are copied, not moved, so that the saved state stays complete for a restore.
    id_counts_ = previous.id_counts;
    for (const auto& id : named) id_counts_.erase(id_counts_.find(id));
    rebuild_id_index();
    const auto evidence_duration = stage_span(seconds_since(evidence_start));

    auto order = rebuild_exclusion_and_order();
    // No pair is scored during a drop, so the scoring time passed on is zero.
    auto out = order ? rederive(verdicts_, *order, start, evidence_duration, time::TimeSpan{})
                     : Result<UCTScreeningReport, GroupingFailure>(Err{std::move(order).error()});
    if (!out) {
        // The survivors were moved out of the saved lists and live in the members now. They must
        // return to their slots before `put_state` overwrites those members.
        for_each_list(tracklets_, evidence_, previous.tracklets, previous.evidence,
                      [&](auto& survivors, auto& full) { restore_survivors(full, survivors, retired); });
        put_state(std::move(previous));
    }
    return out;
}

std::optional<std::vector<Tracklet>> UCTTrackletGrouper::get_span_members(const UCTCandidateSpan& span) const {
    std::vector<Tracklet> members;
    members.reserve(span.tracklet_ids.size());
    for (const std::string& id : span.tracklet_ids) {
        const auto found = id_index_.find(std::string_view(id));
        if (found == id_index_.end()) return std::nullopt;
        // Members are copied, so the result stays usable after later changes to the pool.
        members.push_back(tracklets_[found->second]);
    }
    return members;
}

}  // namespace velunor::estimation::uct
