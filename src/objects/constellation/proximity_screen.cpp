// The proximity screens: a member list against one external satellite, and pairwise or across two
// lists. Candidate pairs come from the radius filter (or the sorted sweep); the many-against-many
// screens also pass over pairs already farther apart than the threshold at the window's start,
// since the two-satellite check only reports pairs that stay within it over the whole window.
// Every evaluated pair is answered by bodies::satellite::get_proximity_report.
#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "core/log.hpp"
#include "core/interrupt.hpp"
#include "core/thread_pool.hpp"
#include "objects/constellation/screens.hpp"
#include "objects/constellation/screens_pairs.hpp"
#include "objects/satellite/pair_search.hpp"
#include "objects/satellite/pair_separation.hpp"

namespace velunor::bodies::constellation {
namespace {

using log::Level;
using time::ModifiedJulianDate;

using PairPick = std::pair<std::uint32_t, std::uint32_t>;

// The events of one evaluated pair, or its failure text.
struct PairOutcome {
    // Empty both when the check found nothing and when the pair was passed over for its distance
    // at the start; neither case counts as skipped.
    std::vector<events::ProximityEvent> events;
    // Set only when the check returned an error, whose display text it holds; the collecting loops
    // test it before they touch the events.
    std::optional<std::string> failure;
};

events::ProximityReport empty_proximity_report(const ModifiedJulianDate& start, const ModifiedJulianDate& end,
                                               double threshold) {
    events::ProximityReport report;
    report.start = start;
    report.end = end;
    report.distance_threshold = threshold;
    return report;
}

// Turns the check's error into a stored value, so a pool task can leave it in its own slot and one
// failing pair does not end the screen.
PairOutcome evaluate_proximity_pair(const Satellite& a, const Satellite& b, const ModifiedJulianDate& start,
                                    const ModifiedJulianDate& end, double threshold) {
    auto answer = satellite::get_proximity_report(a, b, start, end, threshold);
    if (!answer) return PairOutcome{{}, answer.error().display()};
    return PairOutcome{std::move(answer->events), std::nullopt};
}

// The candidate pairs, one task per primary, concatenated in primary order.
template <class Accept>
std::vector<PairPick> candidate_pairs(std::span<const RadiusBound> primaries, std::span<const RadiusBound> partners,
                                      bool sweep, double threshold, Accept accept) {
    // Built once, before the tasks start, and shared by all of them. The sweep orders partners by
    // r_min, which means something only for a bounded entry, so callers ask for it only when every
    // bound is known.
    const detail::PartnerFinder finder(partners, threshold, sweep);
    // One slot per primary: tasks write without a lock, and the order of the result does not
    // depend on which task ends first.
    std::vector<std::vector<std::uint32_t>> chosen(primaries.size());
    core::parallel_for(primaries.size(), [&](std::size_t i) {
        finder.find(primaries[i], [&](std::uint32_t j) { return accept(i, j); }, chosen[i]);
    });
    // Flattening {1, 2}, {2}, {} gives (0,1), (0,2), (1,2). Indices are kept in 32 bits, so both
    // lists must be short enough for that.
    std::vector<PairPick> pairs;
    for (std::size_t i = 0; i < chosen.size(); ++i) {
        for (std::uint32_t j : chosen[i]) pairs.emplace_back(static_cast<std::uint32_t>(i), j);
    }
    return pairs;
}

// Takes each member's state at the window's start once, so that a member found in many pairs is
// not looked up again for each of them. An empty entry means the state is unknown, and
// evaluate_pairs then keeps the member's pairs. Every member must point to a satellite.
std::vector<std::optional<elements::CartesianState>> start_states(std::span<const ScreenMember> members,
                                                                  const ModifiedJulianDate& start) {
    std::vector<std::optional<elements::CartesianState>> states(members.size());
    core::parallel_for(members.size(), [&](std::size_t i) {
        const Satellite& member = *members[i].satellite;
        states[i] = satellite::cached_teme_state(member.ephemeris.get(),
                                                 member.integrator.settings.performance_priority, start);
    });
    return states;
}

// Evaluates the pairs on the pool and collects their events in pair order.
void evaluate_pairs(std::span<const ScreenMember> a, std::span<const ScreenMember> b, std::span<const PairPick> pairs,
                    const ModifiedJulianDate& start, const ModifiedJulianDate& end, double threshold,
                    std::size_t left_out, events::ProximityReport& report) {
    // The logged time includes the start states below but not the radius filter, which ran before
    // this call.
    const auto clock = std::chrono::steady_clock::now();
    const auto states_a = start_states(a, start);
    const auto states_b = start_states(b, start);
    std::vector<PairOutcome> outcomes(pairs.size());
    core::parallel_for(pairs.size(), [&](std::size_t k) {
        // Asked before every pair, so an interrupt does not have to wait for the whole list.
        core::throw_if_interrupted();
        const auto [i, j] = pairs[k];
        const auto& sa = states_a[i];
        const auto& sb = states_b[j];
        // Strictly greater: with a threshold of 50 km, a pair at exactly 50 km is still evaluated
        // and one at 50.1 km is dropped. A missing state or a NaN distance also leads to
        // evaluation. The early return leaves the default outcome, with no events and no failure.
        if (sa && sb && elements::distance(sa->position, sb->position) > threshold) return;
        outcomes[k] = evaluate_proximity_pair(*a[i].satellite, *b[j].satellite, start, end, threshold);
    });
    std::size_t skipped = 0;
    // Collected on the calling thread after the pool is done, so events follow pair order whatever
    // the number of threads.
    for (PairOutcome& outcome : outcomes) {
        if (outcome.failure) {
            ++skipped;
            VELUNOR_LOG(Level::Debug, kScreenLogTarget, "Skipped a proximity pair because {}", *outcome.failure);
            continue;
        }
        for (events::ProximityEvent& event : outcome.events) report.events.push_back(std::move(event));
    }
    VELUNOR_LOG(Level::Info, kScreenLogTarget, "Generated {} proximity events in {:.3f}s", report.events.size(),
                detail::elapsed_seconds(clock));
    // Two failed pairs with a left_out of 1 log 3. Pairs dropped by their start distance are in
    // neither number.
    if (const std::size_t total = skipped + left_out; total != 0) {
        VELUNOR_LOG(Level::Info, kScreenLogTarget, "Skipped {} pairs in proximity screening", total);
    }
}

}  // namespace

events::ProximityReport pairwise_proximity(std::span<const ScreenMember> members, const ModifiedJulianDate& start,
                                           const ModifiedJulianDate& end, double distance_threshold,
                                           std::size_t left_out) {
    events::ProximityReport report = empty_proximity_report(start, end, distance_threshold);
    const std::vector<RadiusBound> bounds = detail::bounds_of(members, start, end);
    // Keeps one of (i, j) and (j, i) and drops a member against itself: three members can give
    // (0,1), (0,2) and (1,2) at most.
    const auto later = [](std::size_t i, std::uint32_t j) { return j > i; };
    // A single member whose cached arc does not cover the window is unbounded and turns the sweep
    // off for the whole list.
    const std::vector<PairPick> pairs =
        candidate_pairs(bounds, bounds, detail::all_bounded(bounds), distance_threshold, later);
    VELUNOR_LOG(Level::Info, kScreenLogTarget, "{} of {} pairwise pairs passed radius filter", pairs.size(),
                detail::unordered_pairs(members.size()));
    evaluate_pairs(members, members, pairs, start, end, distance_threshold, left_out, report);
    return report;
}

// Both lists must be sorted by key, since pair_by_key runs a binary search over the secondaries.
// Members A and B present in both lists can be evaluated twice, as (A, B) and as (B, A), because
// only equal keys are excluded.
events::ProximityReport cross_proximity(std::span<const ScreenMember> primaries,
                                        std::span<const ScreenMember> secondaries, const ModifiedJulianDate& start,
                                        const ModifiedJulianDate& end, double distance_threshold,
                                        std::size_t left_out) {
    events::ProximityReport report = empty_proximity_report(start, end, distance_threshold);
    const std::vector<RadiusBound> bounds_a = detail::bounds_of(primaries, start, end);
    const std::vector<RadiusBound> bounds_b = detail::bounds_of(secondaries, start, end);
    const bool sweep = detail::all_bounded(bounds_a) && detail::all_bounded(bounds_b);
    const auto other_key = [&](std::size_t i, std::uint32_t j) { return primaries[i].key != secondaries[j].key; };
    const std::vector<PairPick> pairs = candidate_pairs(bounds_a, bounds_b, sweep, distance_threshold, other_key);

    // Pairs under one key are rejected by other_key, not by radius, so they are taken out of the
    // logged radius count. With 3 primaries, 4 secondaries, 2 shared keys and 7 candidates, 12 - 7
    // = 5 pairs are missing and 3 of them are put down to the radius filter.
    const std::size_t shared = pair_by_key(primaries, secondaries).size();
    // Widened before the multiplication, so the product is formed in 64 bits even where
    // std::size_t is narrower.
    const std::uint64_t total =
        static_cast<std::uint64_t>(primaries.size()) * static_cast<std::uint64_t>(secondaries.size());
    // The comparison keeps the unsigned subtraction from wrapping below zero; the log line below
    // guards its own in the same way.
    const std::uint64_t unpaired = total > pairs.size() ? total - pairs.size() : 0;
    VELUNOR_LOG(Level::Info, kScreenLogTarget, "{} total candidate pairs", total);
    VELUNOR_LOG(Level::Info, kScreenLogTarget, "{} pairs filtered by radius bounds",
                unpaired > shared ? unpaired - shared : 0);
    VELUNOR_LOG(Level::Info, kScreenLogTarget, "{} pairs passed initial filter", pairs.size());
    evaluate_pairs(primaries, secondaries, pairs, start, end, distance_threshold, left_out, report);
    return report;
}

// Unlike the many-against-many screens, this one has no start-distance test: every member that
// passes the radius filter is evaluated. It may replace the external satellite's cached ephemeris,
// and that change outlasts the call.
Result<events::ProximityReport, CoreError> proximity_vs_one(std::span<const ScreenMember> members, Satellite& external,
                                                            const ModifiedJulianDate& start,
                                                            const ModifiedJulianDate& end, double distance_threshold,
                                                            std::optional<std::string_view> teme_warning_id) {
    VELUNOR_LOG(Level::Info, kScreenLogTarget, "Screening {} satellites against satellite {} for proximity events",
                members.size(), external.id);
    // Comes before the arc is prepared, so a rejected request leaves the external satellite as it
    // was.
    if (auto checked = satellite::search_prologue(distance_threshold, start, end); !checked) {
        return Err{std::move(checked).error()};
    }
    // Must come before the external bound is taken: without a covering arc that bound is unknown
    // and the radius filter would let every member through. A failure here ends the call, while a
    // member's failure only skips that member.
    if (auto prepared = ensure_teme_window_arc(external, start, end); !prepared) {
        return Err{std::move(prepared).error()};
    }
    if (teme_warning_id) {
        VELUNOR_LOG(Level::Warn, kScreenLogTarget,
                    "Constellation {} ephemeris cache covers the vs-one screening window but is not in TEME; results "
                    "are frame-independent (each served state is converted to TEME), but the direct-array fast path "
                    "is bypassed for the non-TEME members in favor of slower per-epoch propagation. Re-cache the "
                    "constellation in ReferenceFrame::TEME to restore the fast path.",
                    *teme_warning_id);
    }
    // Taken once outside the loop, because computing a bound walks all states of the arc.
    const RadiusBound external_bound = screen_radius_bound(external, start, end);
    std::vector<const Satellite*> candidates;
    for (const ScreenMember& member : members) {
        // Matched by satellite id, not by the key the member is stored under. Such a member is not
        // counted as skipped, though it remains in the logged list size.
        if (member.satellite->id == external.id) continue;
        // A member between 6800 and 6900 km against an external between 7000 and 7100 km is
        // dropped at a threshold of 50 km (7000 > 6950) and kept at 100 km (7000 > 7000 is false).
        if (shells_may_meet(screen_radius_bound(*member.satellite, start, end), external_bound, distance_threshold)) {
            candidates.push_back(member.satellite);
        }
    }
    VELUNOR_LOG(Level::Info, kScreenLogTarget, "{} of {} satellites passed radius filter against {}",
                candidates.size(), members.size(), external.id);

    const auto clock = std::chrono::steady_clock::now();
    std::vector<PairOutcome> outcomes(candidates.size());
    // All tasks read the same external satellite, so its arc has to be final before this point.
    core::parallel_for(candidates.size(), [&](std::size_t i) {
        core::throw_if_interrupted();
        outcomes[i] = evaluate_proximity_pair(*candidates[i], external, start, end, distance_threshold);
    });
    events::ProximityReport report = empty_proximity_report(start, end, distance_threshold);
    std::size_t skipped = 0;
    for (PairOutcome& outcome : outcomes) {
        if (outcome.failure) {
            ++skipped;
            VELUNOR_LOG(Level::Debug, kScreenLogTarget, "Skipped a proximity candidate because {}", *outcome.failure);
            continue;
        }
        for (events::ProximityEvent& event : outcome.events) report.events.push_back(std::move(event));
    }
    VELUNOR_LOG(Level::Info, kScreenLogTarget, "Generated {} proximity events from {} satellites in {:.3f}s",
                report.events.size(), candidates.size(), detail::elapsed_seconds(clock));
    // Counts failed checks only; members dropped by id or radius are not in it.
    if (skipped != 0) {
        VELUNOR_LOG(Level::Info, kScreenLogTarget, "Skipped {} satellites in proximity screening", skipped);
    }
    return report;
}

}  // namespace velunor::bodies::constellation
