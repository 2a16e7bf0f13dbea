// The close-approach screens: within one member list, across two, and of a list against one
// external satellite. A pair whose two members carry TEME window arrays on one grid starting at
// one epoch is screened from the arrays (the two-satellite grid screening, on arrays taken once
// per member); every other pair goes to the two-satellite search, so each pair's answer equals
// bodies::satellite::get_close_approach. Within one member list, the members on one grid are
// screened together by the time sieve (close_approach_sieve.hpp), which answers each of their
// pairs as the grid screening does.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <iterator>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/interrupt.hpp"
#include "core/log.hpp"
#include "core/thread_pool.hpp"
#include "eop/time_conversions.hpp"
#include "objects/constellation/close_approach_sieve.hpp"
#include "objects/constellation/screens.hpp"
#include "objects/constellation/screens_pairs.hpp"
#include "objects/satellite/pair_search.hpp"
#include "objects/satellite/pair_separation.hpp"
#include "propagation/sgp4/sgp4.hpp"

namespace velunor::bodies::constellation {
namespace {

using detail::MemberView;
using time::ModifiedJulianDate;
using log::Level;

using PairAnswer = Result<std::optional<events::CloseApproach>, CoreError>;

// The outcome of one primary's partners: how many pairs were evaluated and how many of them failed,
// the approaches found and the failure texts, each in partner order. The texts are only ever
// logged, one record each at DEBUG: they are kept only when the screen's DEBUG records are, since
// a set that SGP4 cannot carry to the window's start fails its pairs with most of the catalog.
struct PrimaryOutcome {
    std::size_t evaluated = 0;
    std::size_t failed = 0;
    std::vector<std::pair<std::uint32_t, events::CloseApproach>> records;  // by partner index
    std::vector<std::string> failures;
};

// Whether the screen's failure texts are kept for its DEBUG records.
bool failure_texts_logged() { return log::enabled(Level::Debug, kScreenLogTarget); }

void record_failure(PrimaryOutcome& outcome, bool keep_text, const std::string& text) {
    ++outcome.evaluated;
    ++outcome.failed;
    if (keep_text) outcome.failures.push_back(text);
}

// The members' views with their window arrays; their segment balls are attached apart.
std::vector<MemberView> views_of(std::span<const ScreenMember> members, std::span<const RadiusBound> bounds,
                                 const ModifiedJulianDate& start, const ModifiedJulianDate& end) {
    std::vector<MemberView> views(members.size());
    core::parallel_for(members.size(), [&](std::size_t i) {
        views[i].satellite = members[i].satellite;
        views[i].bound = bounds[i];
        views[i].arrays = detail::teme_window_arrays(*members[i].satellite, start, end);
    });
    return views;
}

// Attaches the segment balls of the views with arrays that `wanted` names. The balls only rule
// out steps of the pairs screened from their arrays one by one: a pair without them reads every
// step and finds the same approach.
template <class Wanted>
void attach_segment_balls(std::span<MemberView> views, Wanted wanted) {
    core::parallel_for(views.size(), [&](std::size_t i) {
        if (!views[i].arrays || !wanted(i)) return;
        const elements::UniformWindowArrays& arrays = *views[i].arrays;
        views[i].balls = satellite::segment_balls(arrays.positions, arrays.velocities, arrays.step_seconds);
    });
}

// Whether two window arrays pair sample by sample on one grid: steps within 1 ms, two samples
// each and the same first epoch (grids offset from each other are answered by interpolation).
bool same_grid(const elements::UniformWindowArrays& a, const elements::UniformWindowArrays& b) noexcept {
    return std::abs(a.step_seconds - b.step_seconds) <= satellite::kGridStepTolerance && a.positions.size() >= 2 &&
           b.positions.size() >= 2 && a.first_epoch == b.first_epoch;
}

// Within one list, the members whose pairs are screened one by one from their arrays: those
// outside the sieve's group, and the group's own members only where some member outside it
// shares their grid (the sieve answers the pairs within the group from the samples alone).
std::vector<bool> screened_from_arrays(std::span<const MemberView> views, const detail::GridGroup& group) {
    std::vector<bool> wanted(views.size(), true);
    if (group.members.empty()) return wanted;
    const elements::UniformWindowArrays& reference = *views[group.members.front()].arrays;
    for (std::size_t i = 0; i < views.size(); ++i) {
        if (!group.in_group[i] && views[i].arrays && same_grid(*views[i].arrays, reference)) return wanted;
    }
    for (const std::uint32_t i : group.members) wanted[i] = false;
    return wanted;
}

// The close approach of primary `a` and secondary `b`, answered as the two-satellite search
// answers it.
PairAnswer evaluate(const MemberView& a, const MemberView& b, const ModifiedJulianDate& start,
                    const ModifiedJulianDate& end, double threshold) {
    if (a.arrays && b.arrays && same_grid(*a.arrays, *b.arrays)) {
        const satellite::GridSampleSet sa{a.satellite->id, a.arrays->positions, a.arrays->velocities, &a.balls};
        const satellite::GridSampleSet sb{b.satellite->id, b.arrays->positions, b.arrays->velocities, &b.balls};
        return satellite::grid_close_approach(sa, sb, a.arrays->step_seconds, a.arrays->first_epoch, threshold);
    }
    return satellite::search_close_approach(*a.satellite, *b.satellite, start, end, threshold);
}


using StateAnswer = Result<elements::CartesianState, CoreError>;

// The TEME states of an SGP4 member without a covering cache on the propagated search's usual
// sample grid (the window on the range-rate step of the member alone), from the start up to and
// including the first sample whose state fails. A set that SGP4 cannot carry through the window
// fails each of its pairs' searches somewhere on that grid, after propagating up to there; these
// states are taken once and shared by all of its pairs. SGP4 answers from the element set alone,
// so a state taken here equals the one a pair's own copy of the member would give.
// The partners' caches are read at the same epochs: where a partner's cache has the knots, grid
// and timeline of a reference cache, its lookup at each of these epochs lands where the
// reference's does, so the lookups are taken once here, against the reference.
// Between two grid epochs before the failing one, the pair's search refines a minimum where the
// range rate turns; every state it asks for there fails only where SGP4 fails between those
// epochs. `open` lists the intervals where SGP4 is not shown to answer throughout (sgp4_carries).
struct SampledStates {
    std::vector<ModifiedJulianDate> epochs;  // ascending
    std::vector<StateAnswer> answers;
    const elements::Ephemeris* reference = nullptr;    // none when no lookups are shared
    std::vector<elements::EphemerisLookup> lookups;    // the reference's, one per epoch
    double step_seconds = 0.0;                         // the grid's step
    bool propagated_only = false;  // the member has no cache: every state off the grid is SGP4's
    std::vector<std::uint32_t> open;  // ascending k of the intervals (epochs[k - 1], epochs[k])

    static constexpr std::size_t kAbsent = static_cast<std::size_t>(-1);

    // The index of epoch t, kAbsent when it is none of the epochs. A search asks for the epochs in
    // order and refines between the last two it asked for: `hint` is the one after the last found,
    // and the two epochs before it are tried first.
    [[nodiscard]] std::size_t index(const ModifiedJulianDate& t, std::size_t hint) const noexcept {
        const std::size_t n = epochs.size();
        if (hint < n && epochs[hint] == t) return hint;
        if (hint > 0 && hint <= n) {
            const std::size_t last = hint - 1;
            if (epochs[last] < t) {
                if (hint == n || t < epochs[hint]) return kAbsent;
            } else if (epochs[last] == t) {
                return last;
            } else if (last > 0 && epochs[last - 1] < t) {
                return kAbsent;
            }
        }
        const auto found = std::lower_bound(epochs.begin(), epochs.end(), t);
        if (found == epochs.end() || !(*found == t)) return kAbsent;
        return static_cast<std::size_t>(found - epochs.begin());
    }
};

// The reference's lookups at the states' epochs; none shared when a lookup fails.
void share_lookups(SampledStates& states, const elements::Ephemeris* reference) {
    if (reference == nullptr) return;
    try {
        states.lookups.reserve(states.epochs.size());
        for (const ModifiedJulianDate& t : states.epochs) states.lookups.push_back(reference->lookup(t));
    } catch (const time::EpochSubtractionError&) {
        states.lookups.clear();
        return;
    }
    states.reference = reference;
}

// The intervals between the member's grid epochs before the failing one where SGP4 is not shown to
// answer at every epoch (all of them unless the member has no cache, a near-Earth SGP4 record and
// UTC epochs, which SGP4 measures from its own UTC epoch without conversion).
void find_open_intervals(SampledStates& states, const Satellite& member) {
    const std::size_t failing = states.epochs.size() - 1;
    const propagation::Satrec* satrec = member.sgp4_propagator->satrec();
    const ModifiedJulianDate* epoch = member.sgp4_propagator->epoch_utc();
    states.propagated_only = member.ephemeris == nullptr || member.ephemeris->states.empty();
    const bool provable = states.propagated_only && satrec != nullptr && epoch != nullptr &&
                          states.epochs.front().time_system == time::TimeSystem::UTC;
    // The epochs asked for between two grid epochs lie between them up to rounding of the offset,
    // far below this slack (0.06 ms).
    constexpr double kMinuteSlack = 1e-6;
    double previous = provable ? propagation::minutes_between(*epoch, states.epochs.front()) : 0.0;
    for (std::size_t k = 1; k < failing; ++k) {
        bool carried = false;
        if (provable) {
            const double minutes = propagation::minutes_between(*epoch, states.epochs[k]);
            carried = satellite::sgp4_carries(*satrec, previous - kMinuteSlack, minutes + kMinuteSlack);
            previous = minutes;
        }
        if (!carried) states.open.push_back(static_cast<std::uint32_t>(k));
    }
}

// The member's grid states when it fails on the grid after a state at start; none when its states
// do not come from SGP4 alone or it is carried through the window.
std::shared_ptr<const SampledStates> failing_grid_states(const Satellite& member, const ModifiedJulianDate& start,
                                                         const ModifiedJulianDate& end, double window,
                                                         const elements::Ephemeris* reference) {
    if (!member.sgp4_propagator || member.sgp4_propagator->satrec() == nullptr) return nullptr;
    Satellite copy = member.clone();
    auto first = copy.teme_state_at_epoch(start);
    if (!first) return nullptr;
    const satellite::ScanStep step = satellite::range_rate_scan_step(
        window, satellite::base_scan_step(std::nullopt, std::nullopt), satellite::osculating_period(*first),
        std::nullopt);
    auto states = std::make_shared<SampledStates>();
    satellite::SampleSequence samples(start, end, step.span);
    while (const auto t = samples.next()) {
        core::poll_interrupt();
        StateAnswer answer = copy.teme_state_at_epoch(*t);
        const bool failed = !answer;
        states->epochs.push_back(*t);
        states->answers.push_back(std::move(answer));
        if (failed) {
            share_lookups(*states, reference);
            states->step_seconds = step.seconds;
            find_open_intervals(*states, member);
            return states;
        }
    }
    return nullptr;
}

// The first states the propagated search of a pair asks for: each member's state at the window's
// start, on a fresh copy of the member. A member without a cache covering the window sends every
// pair it belongs to into that search; a set that SGP4 cannot carry to the window's start fails
// there, and with it every such pair, with the error of the first member asked (the primary, then
// the partner) whose state at start fails. Those pairs are answered from these outcomes, taken once
// per member, instead of copying and propagating both satellites for each pair.
class StartFailures {
public:
    StartFailures() = default;

    // Whether members[i] has no cache covering the window, and its failure at start when it has none.
    // The partners' caches are read against `partners`' first covering cache.
    static StartFailures uncached(std::span<const MemberView> members, std::span<const MemberView> partners,
                                  const ModifiedJulianDate& start, const ModifiedJulianDate& end, double threshold) {
        StartFailures out;
        out.uncached_.assign(members.size(), false);
        out.failure_.assign(members.size(), std::nullopt);
        // Searches that stop before any state query (threshold, order or length of the window)
        // are left to the search itself.
        if (!satellite::search_prologue(threshold, start, end) || !satellite::seconds_between(start, end)) {
            return out;
        }
        for (std::size_t i = 0; i < members.size(); ++i) {
            out.uncached_[i] = !satellite::cache_covers(members[i].satellite->ephemeris.get(), start, end);
        }
        out.grid_states_.assign(members.size(), nullptr);
        const double window = *satellite::seconds_between(start, end);
        const elements::Ephemeris* reference = nullptr;
        for (const MemberView& partner : partners) {
            const elements::Ephemeris* cache = partner.satellite->ephemeris.get();
            if (satellite::cache_covers(cache, start, end)) {
                reference = cache;
                break;
            }
        }
        core::parallel_for(members.size(), [&](std::size_t i) {
            if (!out.uncached_[i]) return;
            out.failure_[i] = failure_at(*members[i].satellite, start);
            if (!out.failure_[i]) {
                out.grid_states_[i] = failing_grid_states(*members[i].satellite, start, end, window, reference);
            }
        });
        const bool shared = std::any_of(out.grid_states_.begin(), out.grid_states_.end(),
                                        [](const auto& states) { return states && states->reference != nullptr; });
        if (shared) {
            out.shares_lookups_.assign(partners.size(), 0);
            core::parallel_for(partners.size(), [&](std::size_t j) {
                const elements::Ephemeris* cache = partners[j].satellite->ephemeris.get();
                out.shares_lookups_[j] = cache != nullptr && (cache == reference || cache->same_lookups(*reference));
            });
        }
        out.usable_ = true;
        return out;
    }

    [[nodiscard]] bool any_failure() const noexcept {
        return std::any_of(failure_.begin(), failure_.end(), [](const auto& f) { return f.has_value(); });
    }

    // Takes the start states of the members that have a covering cache as well: a failing member's
    // partner is asked first whenever it is the primary.
    void complete(std::span<const MemberView> members, const ModifiedJulianDate& start) {
        if (!usable_) return;
        core::parallel_for(members.size(), [&](std::size_t i) {
            if (!uncached_[i]) failure_[i] = failure_at(*members[i].satellite, start);
        });
        complete_ = true;
    }

    // The error text of the pair (a of `as`, b of `bs`) when its search fails at start; none when
    // the pair is searched as usual.
    static const std::string* pair_failure(const StartFailures& as, std::size_t a, const StartFailures& bs,
                                           std::size_t b) noexcept {
        if (!as.complete_ || !bs.complete_ || !(as.uncached_[a] || bs.uncached_[b])) return nullptr;
        if (as.failure_[a]) return &*as.failure_[a];
        if (bs.failure_[b]) return &*bs.failure_[b];
        return nullptr;
    }

    // The shared grid states of member i, when it fails on the grid within the window.
    [[nodiscard]] const SampledStates* grid_states(std::size_t i) const noexcept {
        return usable_ ? grid_states_[i].get() : nullptr;
    }

    // Whether partner j's cache has the lookups of the reference that the grid states' are of.
    [[nodiscard]] bool shares_lookups(std::size_t j) const noexcept {
        return j < shares_lookups_.size() && shares_lookups_[j] != 0;
    }

private:
    static std::optional<std::string> failure_at(const Satellite& member, const ModifiedJulianDate& start) {
        Satellite copy = member.clone();
        auto state = copy.teme_state_at_epoch(start);
        if (state) return std::nullopt;
        return state.error().display();
    }

    std::vector<bool> uncached_;
    std::vector<std::optional<std::string>> failure_;
    std::vector<std::shared_ptr<const SampledStates>> grid_states_;
    std::vector<char> shares_lookups_;  // by partner, written concurrently
    bool usable_ = false;
    bool complete_ = false;
};

// The start outcomes of the two sides of a screen (one side twice within one list), completed
// only when some member without a covering cache fails at start.
void complete_start_failures(StartFailures& a, std::span<const MemberView> views_a, StartFailures* b,
                             std::span<const MemberView> views_b, const ModifiedJulianDate& start) {
    if (!a.any_failure() && !(b != nullptr && b->any_failure())) return;
    a.complete(views_a, start);
    if (b != nullptr) b->complete(views_b, start);
}

// The states one member of a pair gives its propagated search: its own shared grid states where
// the search samples them; else, while the epoch lies within its cache, the cached state exactly as
// the member's state query reads it (the cache answers first and a TEME state is returned as
// stored), its lookup taken from the partner's shared ones at the partner's grid epochs when its
// cache has the reference's lookups; everything else from a private copy, made on the first such
// query, as the two-satellite search asks.
class PairStates {
public:
    // `shares` tells whether the member's cache has the lookups of the partner's reference.
    PairStates(const Satellite& source, const SampledStates* own, const SampledStates* partner, bool shares,
               const ModifiedJulianDate& start, const ModifiedJulianDate& end)
        : source_(source), own_(own) {
        const elements::Ephemeris* cache = source.ephemeris.get();
        if (own_ != nullptr || !satellite::cache_covers(cache, start, end)) return;
        cache_ = cache;
        if (partner != nullptr && partner->reference != nullptr && shares) partner_ = partner;
    }

    StateAnswer operator()(const ModifiedJulianDate& t) {
        if (own_ != nullptr) {
            if (const std::size_t k = own_->index(t, own_next_); k != SampledStates::kAbsent) {
                own_next_ = k + 1;
                return own_->answers[k];
            }
        } else if (cache_ != nullptr && ephemeris_covers(cache_, t, t)) {
            std::optional<elements::CartesianState> state;
            try {
                const std::size_t k =
                    partner_ != nullptr ? partner_->index(t, partner_next_) : SampledStates::kAbsent;
                if (k != SampledStates::kAbsent) {
                    partner_next_ = k + 1;
                    state = cache_->state_of(partner_->lookups[k], t);
                } else {
                    state = cache_->get_state_at_epoch(t);
                }
            } catch (const time::EpochSubtractionError& error) {
                return Err{CoreError::eop_unavailable(error.what())};
            }
            if (state && state->reference_frame == core::ReferenceFrame::TEME) return std::move(*state);
        }
        if (!copy_) copy_.emplace(source_.clone());
        return copy_->teme_state_at_epoch(t);
    }

private:
    const Satellite& source_;
    const SampledStates* own_;
    const SampledStates* partner_ = nullptr;
    const elements::Ephemeris* cache_ = nullptr;
    std::size_t own_next_ = 0;
    std::size_t partner_next_ = 0;
    std::optional<Satellite> copy_;
};

// Whether a cache answers every state query within the window from its knots: it covers the
// window and every knot is a TEME state with a velocity, its epoch in the window's time system (no
// lookup converts between time systems, and no query falls back to propagation).
bool answers_throughout(const elements::Ephemeris* cache, const ModifiedJulianDate& start,
                        const ModifiedJulianDate& end) {
    if (!satellite::cache_covers(cache, start, end) || !time::canonical_pair(start, end)) return false;
    return std::all_of(cache->states.begin(), cache->states.end(), [&](const elements::CartesianState& knot) {
        return knot.velocity && knot.reference_frame == core::ReferenceFrame::TEME &&
               time::canonical_pair(knot.epoch, start);
    });
}

// The answer of the propagated search of a pair of a member failing on its grid and a partner whose
// cache answers throughout, when the search samples that grid; none otherwise. The search scans
// the grid up to the failing epoch, refining each minimum where the range rate turns, and ends with
// the first failed query. The member's grid states before the failing one hold, the partner's
// queries all answer, and where SGP4 answers throughout an interval so do the member's refinement
// queries there: only the refinements of the open intervals may fail first, and they run as the
// search runs them, in order. Otherwise the pair fails with the member's failure at the failing
// epoch, which the search meets first whichever member it asks first there.
std::optional<PairAnswer> failing_pair_answer(const MemberView& a, const SampledStates* states_a,
                                              satellite::TemeStateQuery state_a, const MemberView& b,
                                              const SampledStates* states_b, satellite::TemeStateQuery state_b,
                                              const ModifiedJulianDate& start, const ModifiedJulianDate& end,
                                              double threshold) {
    if ((states_a == nullptr) == (states_b == nullptr)) return std::nullopt;
    const SampledStates& failing = states_a != nullptr ? *states_a : *states_b;
    const Satellite& partner = states_a != nullptr ? *b.satellite : *a.satellite;
    if (!failing.propagated_only || start.time_system != time::TimeSystem::UTC ||
        !answers_throughout(partner.ephemeris.get(), start, end) || !satellite::search_prologue(threshold, start, end)) {
        return std::nullopt;
    }
    const auto window = satellite::seconds_between(start, end);
    if (!window) return std::nullopt;
    // The search's step, from the caches' spacings and both states at start (which answer).
    auto a0 = state_a(start);
    auto b0 = state_b(start);
    if (!a0 || !b0) return std::nullopt;
    const satellite::ScanStep step = satellite::range_rate_scan_step(
        *window,
        satellite::base_scan_step(satellite::cached_spacing(a.satellite->ephemeris.get(), start, end),
                                  satellite::cached_spacing(b.satellite->ephemeris.get(), start, end)),
        satellite::osculating_period(*a0), satellite::osculating_period(*b0));
    if (!(step.seconds == failing.step_seconds)) return std::nullopt;

    const auto sample = [&](const ModifiedJulianDate& t) -> Result<satellite::PairSample, CoreError> {
        auto sa = state_a(t);
        if (!sa) return Err{std::move(sa).error()};
        auto sb = state_b(t);
        if (!sb) return Err{std::move(sb).error()};
        return satellite::pair_sample(*sa, *sb);
    };
    std::size_t last_index = SampledStates::kAbsent;
    satellite::PairSample last{};
    const auto grid_sample = [&](std::size_t k) -> Result<satellite::PairSample, CoreError> {
        if (k == last_index) return last;
        return sample(failing.epochs[k]);
    };
    for (const std::uint32_t k : failing.open) {
        auto lower = grid_sample(k - 1);
        if (!lower) return PairAnswer{Err{std::move(lower).error()}};
        auto upper = grid_sample(k);
        if (!upper) return PairAnswer{Err{std::move(upper).error()}};
        last_index = k;
        last = *upper;
        // Without a range rate the search brackets sampled minima instead: left to it.
        if (!lower->range_rate || !upper->range_rate) return std::nullopt;
        if (!(*lower->range_rate < 0.0 && *upper->range_rate >= 0.0)) continue;
        auto length = satellite::seconds_between(failing.epochs[k - 1], failing.epochs[k]);
        if (!length) return PairAnswer{Err{std::move(length).error()}};
        auto refined = satellite::bracket_refinement(sample, failing.epochs[k - 1], *length, *lower, *upper,
                                                     satellite::Extremum::Minimum);
        if (!refined) return PairAnswer{Err{std::move(refined).error()}};
    }
    return PairAnswer{Err{failing.answers.back().error()}};
}

// The propagated search of a pair in which a member's grid states are shared.
PairAnswer evaluate_sampled(const MemberView& a, const SampledStates* states_a, bool a_shares, const MemberView& b,
                            const SampledStates* states_b, bool b_shares, const ModifiedJulianDate& start,
                            const ModifiedJulianDate& end, double threshold) {
    PairStates query_a(*a.satellite, states_a, states_b, a_shares, start, end);
    PairStates query_b(*b.satellite, states_b, states_a, b_shares, start, end);
    const auto state_a = [&](const ModifiedJulianDate& t) { return query_a(t); };
    const auto state_b = [&](const ModifiedJulianDate& t) { return query_b(t); };
    if (auto answer = failing_pair_answer(a, states_a, state_a, b, states_b, state_b, start, end, threshold)) {
        return std::move(*answer);
    }
    return satellite::close_approach(satellite::pair_member(*a.satellite), state_a, satellite::pair_member(*b.satellite),
                                     state_b, start, end, threshold);
}

void record(PrimaryOutcome& outcome, bool keep_text, std::uint32_t partner, PairAnswer answer) {
    if (!answer) {
        record_failure(outcome, keep_text, keep_text ? answer.error().display() : std::string{});
        return;
    }
    ++outcome.evaluated;
    if (*answer) outcome.records.emplace_back(partner, std::move(**answer));
}

// Each reported approach moved to the minimum of the members' propagated separation, with the
// distance measured there, as the two-satellite search reports it: the screen found it on caches
// and grids that only interpolate the propagators. A pair the propagators put beyond the threshold
// is dropped; one whose states fail there is skipped as a failed pair. Costs only where a pair is
// reported.
template <class PartnerOf>
void refine_records(PrimaryOutcome& outcome, bool keep_text, const Satellite& primary, PartnerOf&& partner_of,
                    const ModifiedJulianDate& start, const ModifiedJulianDate& end, double threshold) {
    std::size_t kept = 0;
    for (std::size_t k = 0; k < outcome.records.size(); ++k) {
        auto refined = satellite::refine_on_propagators(primary, partner_of(outcome.records[k].first),
                                                        outcome.records[k].second, start, end);
        if (!refined) {
            ++outcome.failed;
            if (keep_text) outcome.failures.push_back(refined.error().display());
            continue;
        }
        if (!(refined->distance <= threshold)) continue;
        outcome.records[k].second = *std::move(refined);
        if (kept != k) outcome.records[kept] = std::move(outcome.records[k]);
        ++kept;
    }
    outcome.records.resize(kept);
}

void refine_outcomes(std::vector<PrimaryOutcome>& outcomes, std::span<const MemberView> primaries,
                     std::span<const MemberView> partners, const ModifiedJulianDate& start,
                     const ModifiedJulianDate& end, double threshold) {
    const bool keep_text = failure_texts_logged();
    core::parallel_for(outcomes.size(), [&](std::size_t i) {
        refine_records(
            outcomes[i], keep_text, *primaries[i].satellite,
            [&](std::uint32_t j) -> const Satellite& { return *partners[j].satellite; }, start, end, threshold);
    });
}

// Within one list, the members on the sieve's grid: how many of each one's pairs with later
// members the radius filter keeps (the sieve answers those), and the members off the grid in
// ascending order, the only partners a member on the grid is screened with here.
struct SievedPairs {
    const detail::GridGroup* group = nullptr;
    std::span<const std::uint64_t> counts;
    std::span<const std::uint32_t> outside;
};

// Pairs per task of the screening below: a member whose partners all need the propagated search
// (a set that fails within the window pairs with most of the catalog) is spread over the pool
// instead of holding one worker to the end.
constexpr std::size_t kScreenPairsPerTask = 16;

// Screens every primary's partners on the pool: the partners are chosen per primary, then
// screened in tasks of at most kScreenPairsPerTask pairs of one primary, whose outcomes are joined
// in partner order. Pairs that `sieved` names (both members on the sieve's grid) are only counted
// here: the sieve answers them.
template <class Accept, class Sieved>
std::vector<PrimaryOutcome> screen(std::span<const MemberView> primaries, std::span<const MemberView> partners,
                                   std::span<const RadiusBound> partner_bounds, bool sweep, Accept accept,
                                   Sieved sieved, const SievedPairs& grid, const StartFailures& primary_starts,
                                   const StartFailures& partner_starts, const ModifiedJulianDate& start,
                                   const ModifiedJulianDate& end, double threshold) {
    const detail::PartnerFinder finder(partner_bounds, threshold, sweep);
    const bool keep_texts = failure_texts_logged();
    std::vector<PrimaryOutcome> outcomes(primaries.size());
    std::vector<std::vector<std::uint32_t>> chosen(primaries.size());
    core::parallel_for(primaries.size(), [&](std::size_t i) {
        PrimaryOutcome& outcome = outcomes[i];
        if (grid.group != nullptr && grid.group->in_group[i]) {
            // The pairs with members on the grid were counted while choosing the sieve; the members
            // off the grid, in ascending order, are the rest.
            outcome.evaluated += grid.counts[i];
            for (const std::uint32_t j : grid.outside) {
                if (accept(i, j) && shells_may_meet(primaries[i].bound, partner_bounds[j], threshold)) {
                    chosen[i].push_back(j);
                }
            }
        } else {
            finder.find(primaries[i].bound, [&](std::uint32_t j) { return accept(i, j) && !sieved(i, j); },
                        chosen[i]);
            outcome.evaluated +=
                finder.count(primaries[i].bound, [&](std::uint32_t j) { return accept(i, j) && sieved(i, j); });
        }
    });

    struct Task {
        std::uint32_t primary;
        std::uint32_t first;
        std::uint32_t last;
    };
    std::vector<Task> tasks;
    for (std::size_t i = 0; i < chosen.size(); ++i) {
        for (std::size_t first = 0; first < chosen[i].size(); first += kScreenPairsPerTask) {
            tasks.push_back({static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(first),
                             static_cast<std::uint32_t>(std::min(chosen[i].size(), first + kScreenPairsPerTask))});
        }
    }
    std::vector<PrimaryOutcome> pieces(tasks.size());
    core::parallel_for(tasks.size(), [&](std::size_t t) {
        const std::size_t i = tasks[t].primary;
        PrimaryOutcome& outcome = pieces[t];
        for (std::uint32_t at = tasks[t].first; at < tasks[t].last; ++at) {
            const std::uint32_t j = chosen[i][at];
            core::throw_if_interrupted();
            if (const std::string* failed = StartFailures::pair_failure(primary_starts, i, partner_starts, j)) {
                record_failure(outcome, keep_texts, *failed);
                continue;
            }
            const SampledStates* states_i = primary_starts.grid_states(i);
            const SampledStates* states_j = partner_starts.grid_states(j);
            if (states_i != nullptr || states_j != nullptr) {
                record(outcome, keep_texts, j,
                       evaluate_sampled(primaries[i], states_i, partner_starts.shares_lookups(i), partners[j],
                                        states_j, primary_starts.shares_lookups(j), start, end, threshold));
                continue;
            }
            record(outcome, keep_texts, j, evaluate(primaries[i], partners[j], start, end, threshold));
        }
    });
    for (std::size_t t = 0; t < tasks.size(); ++t) {
        PrimaryOutcome& outcome = outcomes[tasks[t].primary];
        PrimaryOutcome& piece = pieces[t];
        outcome.evaluated += piece.evaluated;
        outcome.failed += piece.failed;
        std::move(piece.records.begin(), piece.records.end(), std::back_inserter(outcome.records));
        std::move(piece.failures.begin(), piece.failures.end(), std::back_inserter(outcome.failures));
    }
    return outcomes;
}

// Counts of later members whose value passes a bound, kept as a Fenwick tree over the members'
// values in ascending order.
class LaterValueCounts {
public:
    explicit LaterValueCounts(std::vector<double> values) : sorted_(std::move(values)), tree_(sorted_.size() + 1, 0) {
        std::sort(sorted_.begin(), sorted_.end());
    }
    void insert(double value) {
        const auto at = static_cast<std::size_t>(std::lower_bound(sorted_.begin(), sorted_.end(), value) - sorted_.begin());
        for (std::size_t k = at + 1; k < tree_.size(); k += k & (~k + 1)) ++tree_[k];
        ++inserted_;
    }
    // Inserted values below `limit`, and above it.
    [[nodiscard]] std::uint64_t below(double limit) const noexcept {
        return prefix(static_cast<std::size_t>(std::lower_bound(sorted_.begin(), sorted_.end(), limit) - sorted_.begin()));
    }
    [[nodiscard]] std::uint64_t above(double limit) const noexcept {
        return inserted_ -
               prefix(static_cast<std::size_t>(std::upper_bound(sorted_.begin(), sorted_.end(), limit) - sorted_.begin()));
    }

private:
    [[nodiscard]] std::uint64_t prefix(std::size_t count) const noexcept {
        std::uint64_t sum = 0;
        for (std::size_t k = count; k > 0; k -= k & (~k + 1)) sum += tree_[k];
        return sum;
    }
    std::vector<double> sorted_;
    std::vector<std::uint64_t> tree_;
    std::uint64_t inserted_ = 0;
};

// Per member of the group, its pairs with later members of the group that the radius filter keeps.
// With finite, ordered bounds and threshold, the later members of the group are counted but for
// the two ways shells miss (this member's below the other's by more than the threshold, or above),
// which exclude each other: member by member from the last, each counted against those after it.
std::vector<std::uint64_t> pairs_within_bands(const detail::GridGroup& group, std::span<const RadiusBound> bounds,
                                              double threshold) {
    std::vector<std::uint64_t> counts(bounds.size(), 0);
    if (group.members.size() < 2) return counts;
    const bool ordered = threshold >= 0.0 && std::isfinite(threshold) &&
                         std::all_of(group.members.begin(), group.members.end(), [&](std::uint32_t i) {
                             const RadiusBound& b = bounds[i];
                             return b.bounded && std::isfinite(b.r_min) && std::isfinite(b.r_max) &&
                                    b.r_min <= b.r_max && std::isfinite(b.r_max + threshold);
                         });
    if (ordered) {
        std::vector<double> reach_max, low;
        for (const std::uint32_t i : group.members) {
            reach_max.push_back(bounds[i].r_max + threshold);
            low.push_back(bounds[i].r_min);
        }
        LaterValueCounts later_reach(std::move(reach_max)), later_low(std::move(low));
        std::uint64_t later = 0;
        for (std::size_t at = group.members.size(); at-- > 0;) {
            const RadiusBound& b = bounds[group.members[at]];
            // Missed: b.r_min > other.r_max + threshold, or other.r_min > b.r_max + threshold.
            counts[group.members[at]] = later - later_reach.below(b.r_min) - later_low.above(b.r_max + threshold);
            later_reach.insert(b.r_max + threshold);
            later_low.insert(b.r_min);
            ++later;
        }
        return counts;
    }
    const detail::PartnerFinder finder(bounds, threshold, detail::all_bounded(bounds));
    core::parallel_for(bounds.size(), [&](std::size_t i) {
        if (!group.in_group[i]) return;
        counts[i] = finder.count(bounds[i], [&](std::uint32_t j) { return j > i && group.in_group[j]; });
    });
    return counts;
}

struct Collected {
    std::size_t evaluated = 0;
    std::size_t skipped = 0;
};

// Appends the outcomes' approaches in primary order and logs each failure at DEBUG.
Collected collect(std::vector<PrimaryOutcome>& outcomes, std::vector<events::CloseApproach>& out,
                  std::string_view failure_text) {
    Collected counts;
    std::size_t found = 0;
    for (const PrimaryOutcome& outcome : outcomes) {
        counts.evaluated += outcome.evaluated;
        counts.skipped += outcome.failed;
        found += outcome.records.size();
    }
    out.reserve(out.size() + found);
    for (PrimaryOutcome& outcome : outcomes) {
        for (auto& [partner, approach] : outcome.records) out.push_back(std::move(approach));
        for (const std::string& failure : outcome.failures) {
            VELUNOR_LOG(Level::Debug, kScreenLogTarget, "{}{}", failure_text, failure);
        }
    }
    return counts;
}

events::CloseApproachReport empty_report(const ModifiedJulianDate& start, const ModifiedJulianDate& end,
                                         double threshold) {
    events::CloseApproachReport report;
    report.start = start;
    report.end = end;
    report.distance_threshold = threshold;
    return report;
}

}  // namespace

events::CloseApproachReport intra_close_approaches(std::span<const ScreenMember> members,
                                                   const ModifiedJulianDate& start, const ModifiedJulianDate& end,
                                                   double distance_threshold, std::size_t left_out) {
    events::CloseApproachReport report = empty_report(start, end, distance_threshold);
    if (members.size() < 2) {
        if (left_out != 0) {
            VELUNOR_LOG(Level::Info, kScreenLogTarget, "Skipped {} pairs in close approach screening", left_out);
        }
        return report;
    }
    const std::vector<RadiusBound> bounds = detail::bounds_of(members, start, end);
    std::vector<MemberView> views = views_of(members, bounds, start, end);
    // The members on one grid are screened together by the time sieve; the pairs of any other
    // member are screened one by one.
    detail::GridGroup group = detail::grid_group(views);
    std::vector<std::uint64_t> grouped_counts = pairs_within_bands(group, bounds, distance_threshold);
    std::uint64_t within_bands = 0;
    for (const std::uint64_t c : grouped_counts) within_bands += c;
    if (!detail::sieve_pays(within_bands, group.members.size())) {
        group = detail::GridGroup{{}, std::vector<bool>(views.size(), false)};
    }
    std::vector<std::uint32_t> outside;
    for (std::size_t i = 0; i < views.size(); ++i) {
        if (!group.in_group[i]) outside.push_back(static_cast<std::uint32_t>(i));
    }
    const std::vector<bool> with_balls = screened_from_arrays(views, group);
    attach_segment_balls(views, [&](std::size_t i) { return with_balls[i]; });
    const SievedPairs grid{group.members.empty() ? nullptr : &group, grouped_counts, outside};
    detail::SieveResult sieved = detail::sieve_close_approaches(views, group, bounds, distance_threshold);
    const auto later = [](std::size_t i, std::uint32_t j) { return j > i; };
    const auto both_grouped = [&](std::size_t i, std::uint32_t j) { return group.in_group[i] && group.in_group[j]; };
    StartFailures starts = StartFailures::uncached(views, views, start, end, distance_threshold);
    complete_start_failures(starts, views, nullptr, {}, start);
    std::vector<PrimaryOutcome> outcomes = screen(views, views, bounds, detail::all_bounded(bounds), later,
                                                  both_grouped, grid, starts, starts, start, end,
                                                  distance_threshold);
    std::uint64_t grouped_pairs = 0;
    for (std::size_t i = 0; i < outcomes.size(); ++i) {
        if (group.in_group[i]) grouped_pairs += outcomes[i].evaluated;
    }
    for (detail::SieveApproach& found : sieved.approaches) {
        outcomes[found.primary].records.emplace_back(found.partner, std::move(found.approach));
    }
    refine_outcomes(outcomes, views, views, start, end, distance_threshold);
    core::parallel_for(outcomes.size(), [&](std::size_t i) {
        std::sort(outcomes[i].records.begin(), outcomes[i].records.end(),
                  [](const auto& a, const auto& b) { return a.first < b.first; });
    });

    const Collected counts = collect(outcomes, report.close_approaches, "Skipped a close approach pair because ");
    VELUNOR_LOG(Level::Info, kScreenLogTarget, "{} of {} pairs passed radius filter", counts.evaluated,
                detail::unordered_pairs(members.size()));
    if (!group.members.empty()) {
        const std::size_t steps = views[group.members.front()].arrays->positions.size() - 1;
        VELUNOR_LOG(Level::Info, kScreenLogTarget,
                    "Close approach stages: {} members on one grid of {} steps, {} of their {} pairs within the "
                    "radius bands ({} pair-steps); {} pair-steps met in the time sieve, {} passed the hull bounds "
                    "to the minimisation; {} approaches",
                    group.members.size(), steps, grouped_pairs, detail::unordered_pairs(group.members.size()),
                    grouped_pairs * steps, sieved.counts.steps_met, sieved.counts.steps_minimised,
                    sieved.counts.approaches);
    }
    VELUNOR_LOG(Level::Info, kScreenLogTarget, "{} close approaches found", report.close_approaches.size());
    if (const std::size_t skipped = counts.skipped + left_out; skipped != 0) {
        VELUNOR_LOG(Level::Info, kScreenLogTarget, "Skipped {} pairs in close approach screening", skipped);
    }
    return report;
}

events::CloseApproachReport cross_close_approaches(std::span<const ScreenMember> primaries,
                                                   std::span<const ScreenMember> secondaries,
                                                   const ModifiedJulianDate& start, const ModifiedJulianDate& end,
                                                   double distance_threshold, std::size_t left_out) {
    events::CloseApproachReport report = empty_report(start, end, distance_threshold);
    const std::vector<RadiusBound> bounds_a = detail::bounds_of(primaries, start, end);
    const std::vector<RadiusBound> bounds_b = detail::bounds_of(secondaries, start, end);
    std::vector<MemberView> views_a = views_of(primaries, bounds_a, start, end);
    std::vector<MemberView> views_b = views_of(secondaries, bounds_b, start, end);
    attach_segment_balls(views_a, [](std::size_t) { return true; });
    attach_segment_balls(views_b, [](std::size_t) { return true; });
    const bool sweep = detail::all_bounded(bounds_a) && detail::all_bounded(bounds_b);
    const auto other_key = [&](std::size_t i, std::uint32_t j) { return primaries[i].key != secondaries[j].key; };
    const auto none = [](std::size_t, std::uint32_t) { return false; };
    StartFailures starts_a = StartFailures::uncached(views_a, views_b, start, end, distance_threshold);
    StartFailures starts_b = StartFailures::uncached(views_b, views_a, start, end, distance_threshold);
    complete_start_failures(starts_a, views_a, &starts_b, views_b, start);
    std::vector<PrimaryOutcome> outcomes = screen(views_a, views_b, bounds_b, sweep, other_key, none, SievedPairs{}, starts_a,
                                                  starts_b, start, end, distance_threshold);
    refine_outcomes(outcomes, views_a, views_b, start, end, distance_threshold);

    const Collected counts =
        collect(outcomes, report.close_approaches, "Skipped a cross constellation close approach pair because ");
    VELUNOR_LOG(Level::Info, kScreenLogTarget, "{} of {} cross-constellation pairs passed radius filter",
                counts.evaluated,
                static_cast<std::uint64_t>(primaries.size()) * static_cast<std::uint64_t>(secondaries.size()));
    VELUNOR_LOG(Level::Info, kScreenLogTarget, "{} cross-constellation close approaches found",
                report.close_approaches.size());
    if (const std::size_t skipped = counts.skipped + left_out; skipped != 0) {
        VELUNOR_LOG(Level::Info, kScreenLogTarget, "Skipped {} cross constellation pairs in close approach screening",
                    skipped);
    }
    return report;
}

Result<events::CloseApproachReport, CoreError> close_approaches_vs_one(
    std::span<const ScreenMember> members, Satellite& external, const ModifiedJulianDate& start,
    const ModifiedJulianDate& end, double distance_threshold, std::optional<std::string_view> teme_warning_id) {
    VELUNOR_LOG(Level::Info, kScreenLogTarget, "Screening {} satellites against satellite {} for close approaches",
                members.size(), external.id);
    if (auto checked = satellite::search_prologue(distance_threshold, start, end); !checked) {
        return Err{std::move(checked).error()};
    }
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

    std::vector<ScreenMember> screened;
    for (const ScreenMember& member : members) {
        if (member.satellite->id != external.id) screened.push_back(member);
    }
    const RadiusBound external_bound = screen_radius_bound(external, start, end);
    std::vector<MemberView> candidates;
    for (const ScreenMember& member : screened) {
        const RadiusBound bound = screen_radius_bound(*member.satellite, start, end);
        if (shells_may_meet(bound, external_bound, distance_threshold)) {
            candidates.push_back({member.satellite, bound, {}, {}});
        }
    }
    VELUNOR_LOG(Level::Info, kScreenLogTarget, "Screening {} satellites against {}", screened.size(), external.id);
    VELUNOR_LOG(Level::Info, kScreenLogTarget, "{} satellites passed radius filter against {}", candidates.size(),
                external.id);

    const auto clock = std::chrono::steady_clock::now();
    MemberView external_view{&external, external_bound, detail::teme_window_arrays(external, start, end), {}};
    std::vector<PairAnswer> answers(candidates.size(), PairAnswer{std::optional<events::CloseApproach>{}});
    core::parallel_for(candidates.size(), [&](std::size_t i) {
        core::throw_if_interrupted();
        MemberView& candidate = candidates[i];
        if (external_view.arrays) candidate.arrays = detail::teme_window_arrays(*candidate.satellite, start, end);
        answers[i] = evaluate(candidate, external_view, start, end, distance_threshold);
        candidate.arrays.reset();
        if (!answers[i] || !*answers[i]) return;
        auto refined = satellite::refine_on_propagators(*candidate.satellite, external, **answers[i], start, end);
        if (!refined) {
            answers[i] = PairAnswer{Err{std::move(refined).error()}};
        } else if (!(refined->distance <= distance_threshold)) {
            answers[i] = PairAnswer{std::optional<events::CloseApproach>{}};
        } else {
            answers[i] = PairAnswer{std::optional{*std::move(refined)}};
        }
    });

    events::CloseApproachReport report = empty_report(start, end, distance_threshold);
    std::size_t skipped = 0;
    for (PairAnswer& answer : answers) {
        if (!answer) {
            ++skipped;
            VELUNOR_LOG(Level::Debug, kScreenLogTarget, "Skipped a close approach candidate because {}",
                        answer.error().display());
        } else if (*answer) {
            report.close_approaches.push_back(std::move(**answer));
        }
    }
    VELUNOR_LOG(Level::Info, kScreenLogTarget, "{} close approaches found for {} in {:.3f}s",
                report.close_approaches.size(), external.id, detail::elapsed_seconds(clock));
    if (skipped != 0) {
        VELUNOR_LOG(Level::Info, kScreenLogTarget, "Skipped {} satellites in close approach screening", skipped);
    }
    return report;
}

}  // namespace velunor::bodies::constellation
