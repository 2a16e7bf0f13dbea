// The first-fit slot rule written once for any timeline that can be read by position: a
// contiguous timeline, or a view of one with a few looks taken out and a few put in (the trial
// timelines of the local search, which are never copied). A timeline here has `size()` and
// `operator[](std::size_t)` returning the entry at that position.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <vector>

#include "core/interrupt.hpp"
#include "elements/ephemeris/ephemeris.hpp"
#include "events/sensor_schedule/feasibility.hpp"

namespace velunor::events::sensor_schedule::slot_rule {

// The first position whose entry fails `pred`, by the same halving std::partition_point does, so
// that a timeline that is not in order gives the position a contiguous copy of it would.
template <class Tl, class Pred>
[[nodiscard]] std::size_t partition_index(const Tl& timeline, Pred pred) {
    std::size_t first = 0;
    std::size_t length = timeline.size();
    while (length > 0) {
        const std::size_t half = length >> 1;
        const std::size_t middle = first + half;
        if (pred(timeline[middle])) {
            first = middle + 1;
            length = length - half - 1;
        } else {
            length = half;
        }
    }
    return first;
}

template <class Tl>
[[nodiscard]] std::optional<time::ModifiedJulianDate> latest_conflict_end(const Tl& timeline,
                                                                          const time::ModifiedJulianDate& busy_from,
                                                                          const time::ModifiedJulianDate& end,
                                                                          LookupMode mode) {
    std::optional<time::ModifiedJulianDate> latest;
    const std::size_t size = timeline.size();
    if (mode == LookupMode::FullScan) {
        for (std::size_t q = 0; q < size; ++q) {
            const TimelineEntry& entry = timeline[q];
            if (!(entry.busy_from < end)) break;
            if (entry.end > busy_from && (!latest || entry.end > *latest)) latest = entry.end;
        }
        return latest;
    }
    const std::size_t split =
        partition_index(timeline, [&](const TimelineEntry& entry) { return entry.busy_from < end; });
    if (split == 0) return std::nullopt;
    const TimelineEntry& last = timeline[split - 1];
    time::ModifiedJulianDate latest_end = last.end;
    for (std::size_t q = split - 1; q > 0;) {
        --q;
        const TimelineEntry& entry = timeline[q];
        if (entry.busy_from != last.busy_from) break;
        latest_end = std::max(latest_end, entry.end);
    }
    if (latest_end > busy_from) return latest_end;
    return std::nullopt;
}

// Whether the time from `from` to `to` holds a half turn of the sensor with its settle and setup,
// and so any repointing: no angle (nor line of sight) needs working out. Most gaps of a sparse
// timeline pass here.
inline bool holds_any_turn(const time::ModifiedJulianDate& from, const time::ModifiedJulianDate& to,
                           const std::optional<bodies::SensorSteeringConstraints>& steering) {
    // Without steering constraints repointing takes no time: two looks that do not overlap are
    // always far enough apart.
    if (!steering) return true;
    if (from.time_system != to.time_system || !(steering->slew_rate > 0.0) || !(steering->settle_time >= 0.0) ||
        !(steering->setup_time >= 0.0)) {
        return false;
    }
    const double room = static_cast<double>(to.days - from.days) * 86'400.0 +
                        static_cast<double>(to.nanoseconds - from.nanoseconds) * 1e-9;
    const double half_turn = std::acos(-1.0) / steering->slew_rate + steering->settle_time + steering->setup_time;
    return room > half_turn + 1e-6;
}

// A later start to try, and whether it comes from the slew onto a line of sight that is still
// turning (the start then creeps towards the repointing it needs).
struct Repoint {
    std::optional<time::ModifiedJulianDate> later;
    bool slewing_in = false;
};

template <class Tl>
Repoint check_repointing(const Tl& timeline, const Sightline& sight,
                         const std::optional<bodies::SensorSteeringConstraints>& steering,
                         const time::ModifiedJulianDate& start, const time::ModifiedJulianDate& end,
                         std::size_t* split_out = nullptr) {
    const std::size_t split = partition_index(timeline, [&](const TimelineEntry& entry) { return entry.start < end; });
    if (split_out != nullptr) *split_out = split;
    // A committed look still running at the start: try again once the latest such look is over.
    std::optional<time::ModifiedJulianDate> running;
    for (std::size_t q = split; q > 0;) {
        --q;
        const TimelineEntry& entry = timeline[q];
        if (!(entry.end > start)) break;
        if (!running || entry.end > *running) running = entry.end;
    }
    if (running) return {running, false};
    if (split > 0) {
        const TimelineEntry& before = timeline[split - 1];
        if (!holds_any_turn(before.end, start, steering)) {
            time::ModifiedJulianDate ready =
                time::add_span(before.end, slew_gap(angle_between(before.pointing, sight.at(start)), steering));
            if (ready > start) return {ready, true};
        }
    }
    if (split < timeline.size()) {
        const TimelineEntry& after = timeline[split];
        // The look after cannot be reached in time from here: this look goes after it instead.
        if (!holds_any_turn(end, after.start, steering)) {
            time::ModifiedJulianDate ready =
                time::add_span(end, slew_gap(angle_between(sight.at(end), after.start_pointing), steering));
            if (ready > after.start) return {after.end, false};
        }
    }
    return {};
}

// Tries before the start moves on by a growing step: a line of sight that turns nearly as fast as
// the sensor slews would otherwise creep towards the repointing it needs in ever smaller steps.
inline constexpr int kCreepingTries = 16;

// The starts a walk creeps through behind one look, kept for the walks that come after. Behind a
// look B (the last starting before the look tried ends, not running at its start) a start s that
// leaves too little time for the slew from B moves on to the end of that slew, a function of B's
// end and pointing, the line of sight and s alone. A chain holds such starts in turn, the first
// being where the slew from B first sent a walk; a walk whose look after B still starts no earlier
// than its try ends takes the next start from the chain without working it out. The chains sit in
// a table of fixed size, each row keeping the last chain whose key hashed to it, key and all.
class CreepMemo {
public:
    static constexpr std::size_t kLength = kCreepingTries + 2;
    struct Chain {
        std::array<std::uint64_t, 14> key{};
        std::array<time::ModifiedJulianDate, kLength> starts{};
        std::size_t count = 0;  // 0: an empty row
    };

    // A table of 2^rows_log2 rows.
    explicit CreepMemo(unsigned rows_log2) : rows_(std::size_t{1} << rows_log2) {}

    // The chain that starts at `first` behind `before` for this sight and steering: the one kept,
    // or a new one holding `first` alone (in the row of the one it replaces).
    Chain& chain(const TimelineEntry& before, const Sightline& sight, const void* steering,
                 const time::ModifiedJulianDate& first) {
        std::array<std::uint64_t, 14> key{};
        key[0] = reinterpret_cast<std::uintptr_t>(sight.state);
        key[1] = reinterpret_cast<std::uintptr_t>(sight.sensor_id.data());
        key[2] = sight.sensor_id.size();
        key[3] = reinterpret_cast<std::uintptr_t>(sight.target_id.data());
        key[4] = sight.target_id.size();
        key[5] = reinterpret_cast<std::uintptr_t>(steering);
        key[6] = static_cast<std::uint64_t>(before.end.days);
        key[7] = static_cast<std::uint64_t>(before.end.nanoseconds);
        key[8] = static_cast<std::uint64_t>(first.days);
        key[9] = static_cast<std::uint64_t>(first.nanoseconds);
        key[10] = (static_cast<std::uint64_t>(before.end.time_system) << 8U) |
                  (static_cast<std::uint64_t>(first.time_system) << 1U) |
                  static_cast<std::uint64_t>(before.pointing.has_value());
        if (before.pointing) std::memcpy(&key[11], before.pointing->data(), sizeof(UnitVector));
        std::uint64_t hash = 0x9e3779b97f4a7c15ULL;
        for (std::uint64_t word : key) {
            hash = (hash ^ word) * 0xff51afd7ed558ccdULL;
            hash ^= hash >> 32U;
        }
        Chain& row = rows_[hash & (rows_.size() - 1)];
        if (row.count == 0 || row.key != key) {
            row.key = key;
            row.starts[0] = first;
            row.count = 1;
        }
        return row;
    }

private:
    static_assert(sizeof(UnitVector) == 3 * sizeof(std::uint64_t));
    std::vector<Chain> rows_;
};

// One step of the walk of the slot rule through a window: the start it tried, how long the line of
// sight had been creeping (with repointing), and the latest end of a look it checked against the
// timeline (without repointing, the end of the look it tried). A step reads the timeline only around looks that end by then, so on another timeline
// with the same looks up to there it does the same.
struct WalkStep {
    // A position of the walked timeline that no look has.
    static constexpr std::uint32_t kNoLook = static_cast<std::uint32_t>(-1);

    time::ModifiedJulianDate start;
    time::ModifiedJulianDate reach;
    // With repointing, the positions on the walked timeline of the first and the last look the
    // step read (kNoLook: the timeline had no such look), the looks still running at the step
    // aside. Positions rather than epochs keep a recorded walk small.
    std::uint32_t reads_from = kNoLook;
    std::uint32_t reads_to = kNoLook;
    int creeping = 0;
};

// Writes a step of a walk down; kept out of line, since most walks record nothing and the slot
// rule's loops stay as tight as they were without recording.
[[gnu::noinline]] inline void record_step(std::vector<WalkStep>& record, const time::ModifiedJulianDate& start,
                                          const time::ModifiedJulianDate& reach, int creeping) {
    record.push_back({start, reach, WalkStep::kNoLook, WalkStep::kNoLook, creeping});
}

// Whether the slot rule checks repointing (and so walks in steps) for this sight.
inline bool walks_with_repointing(const Repointing& repointing) {
    return repointing.sight.follows() && repointing.steering != nullptr && repointing.steering->has_value();
}

// A walk that knows no other walk to join.
struct NoJoin {
    std::optional<std::optional<Slot>> operator()(const time::ModifiedJulianDate&, int) const { return std::nullopt; }
};

// A join that knows no walk and counts the steps taken: the work of a slot search, which grows
// with the looks it walks past.
struct CountSteps {
    std::uint64_t* steps = nullptr;
    std::optional<std::optional<Slot>> operator()(const time::ModifiedJulianDate&, int) const {
        ++*steps;
        return std::nullopt;
    }
};

// The slot of a window from `start` on (with repointing, from a walk step already `creeping`), with
// `record` every step written there, and ended where `join` knows how a walk from a step goes on.
// Without repointing a step tries a start against the looks busy before its end, and moves on to
// the end of the latest one it meets.
template <class Tl, class Join = NoJoin>
std::optional<Slot> fit_in_window(const SensorAccess& window, time::ModifiedJulianDate start, const Tl& timeline,
                                  const time::TimeSpan& duration, const time::TimeSpan& gap, LookupMode mode,
                                  const Repointing& repointing, int from_creeping = 0,
                                  std::vector<WalkStep>* record = nullptr, const Join& join = {}) {
    using time::ModifiedJulianDate;
    using time::TimeSpan;
    // A sensor without steering constraints repoints in no time: only overlaps conflict, and the
    // plain conflict test (busy from the start) says so without looking at any line of sight.
    if (walks_with_repointing(repointing)) {
        auto reached = [&](const ModifiedJulianDate& end) {
            if (record != nullptr && end > record->back().reach) record->back().reach = end;
        };
        // The chain of starts the walk creeps along (none: it is not creeping behind a look), the
        // position of the start it is at, and the position of the look after the one it creeps
        // behind.
        CreepMemo::Chain* chain = nullptr;
        std::size_t link = 0;
        std::size_t behind = 0;
        for (int creeping = from_creeping;;) {
            ModifiedJulianDate end = time::add_span(start, duration);
            if (record != nullptr) [[unlikely]] record_step(*record, start, end, creeping);
            if (auto known = join(start, creeping)) return *known;
            if (end > window.end_epoch) return std::nullopt;
            Repoint check;
            if (chain != nullptr && link + 1 < chain->count && chain->starts[link] == start &&
                (behind == timeline.size() || !(timeline[behind].start < end))) {
                // Still behind the same look, at a start the chain holds: the slew from that look
                // sends the start where it sent it before.
                check = {chain->starts[++link], true};
            } else {
                std::size_t split = 0;
                check = check_repointing(timeline, repointing.sight, *repointing.steering, start, end, &split);
                if (!check.slewing_in || repointing.creeps == nullptr) {
                    chain = nullptr;
                } else if (chain != nullptr && split == behind && link + 1 == chain->count &&
                           chain->starts[link] == start && chain->count < CreepMemo::kLength) {
                    chain->starts[chain->count++] = *check.later;
                    ++link;
                } else {
                    chain = &repointing.creeps->chain(timeline[split - 1], repointing.sight, repointing.steering,
                                                      *check.later);
                    link = 0;
                    behind = split;
                }
            }
            if (!check.later) {
                // Repointed in time: the look still has to hold its sensor's gates at both ends.
                auto closed = gate_conflict(window, repointing.sight, start, duration);
                if (!closed) return Slot{start, end};
                check = {closed, false};
                chain = nullptr;
            }
            ModifiedJulianDate next = *check.later;
            creeping = check.slewing_in ? creeping + 1 : 0;
            if (creeping > kCreepingTries) {
                // The line of sight turns nearly as fast as the sensor slews: bracket the first
                // start that passes by steps doubling from 1 ms, then halve the bracket to 1 ms.
                ModifiedJulianDate failed = start;
                ModifiedJulianDate passed = std::max(next, time::add_span(start, TimeSpan{0, 1'000'000}));
                bool other = false;
                for (double step = 1e-3;; step *= 2.0) {
                    if (time::add_span(passed, duration) > window.end_epoch) return std::nullopt;
                    reached(time::add_span(passed, duration));
                    Repoint again = check_repointing(timeline, repointing.sight, *repointing.steering, passed,
                                                     time::add_span(passed, duration));
                    if (!again.later) break;
                    if (!again.slewing_in) {
                        // Another look is in the way: carry on from where that conflict sends us.
                        next = *again.later;
                        other = true;
                        break;
                    }
                    failed = passed;
                    passed = std::max(*again.later, time::add_span(passed, TimeSpan::from_seconds(step)));
                }
                if (!other) {
                    // The try that passed ends past every other try of the bracket.
                    const ModifiedJulianDate tried = time::add_span(passed, duration);
                    while (elements::ephemeris::seconds_between(failed, passed) > 1e-3) {
                        ModifiedJulianDate middle = time::add_span(
                            failed, TimeSpan::from_seconds(0.5 * elements::ephemeris::seconds_between(failed, passed)));
                        reached(time::add_span(middle, duration));
                        Repoint probe = check_repointing(timeline, repointing.sight, *repointing.steering, middle,
                                                         time::add_span(middle, duration));
                        (probe.later ? failed : passed) = middle;
                    }
                    if (auto closed = gate_conflict(window, repointing.sight, passed, duration)) {
                        next = *closed;
                    } else {
                        if (repointing.bracket_end != nullptr) *repointing.bracket_end = tried;
                        return Slot{passed, time::add_span(passed, duration)};
                    }
                }
                creeping = 0;
            }
            // A saturated shift cannot move forward any more; nothing later fits.
            if (!(next > start)) return std::nullopt;
            start = next;
        }
    }
    for (;;) {
        ModifiedJulianDate end = time::add_span(start, duration);
        // A step here reads the looks busy before its end: its reach is that end.
        if (record != nullptr) [[unlikely]] record_step(*record, start, end, 0);
        if (auto known = join(start, 0)) return *known;
        if (end > window.end_epoch) return std::nullopt;
        auto conflict = latest_conflict_end(timeline, time::sub_span(start, gap), end, mode);
        ModifiedJulianDate next;
        if (conflict) {
            next = time::add_span(*conflict, gap);
        } else if (auto closed = gate_conflict(window, repointing.sight, start, duration)) {
            next = *closed;
        } else {
            return Slot{start, end};
        }
        // A saturated shift cannot move forward any more; nothing later fits.
        if (!(next > start)) return std::nullopt;
        start = next;
    }
}

// A look taken out of a timeline or put in: when it starts, and its busy interval.
struct ChangedLook {
    time::ModifiedJulianDate start;
    time::ModifiedJulianDate busy_from;
    time::ModifiedJulianDate end;
};

// The slot of a window on a timeline in order that differs from another in order by the looks
// whose busy intervals are `changes` (taken out or put in), both without repointing, given the
// walk through the window on the other timeline (the `starts` of its steps, which ended with
// `found`). A step at start s ending at e = s + duration meets the latest end of the looks busy
// before e, which a changed look alters only when it is busy before e and ends after s (less the
// gap). The recorded walk is followed while its steps meet no change; a step that meets one is
// taken on this timeline, and the walk follows the record again from the first step it shares
// with it.
template <class Tl>
std::optional<Slot> follow_plain_walk(const SensorAccess& window, std::span<const time::ModifiedJulianDate> starts,
                                      const std::optional<Slot>& found, std::span<const ChangedLook> changes,
                                      const Tl& timeline, const time::TimeSpan& duration, const time::TimeSpan& gap,
                                      LookupMode mode, const Sightline& sight = {}) {
    using time::ModifiedJulianDate;
    // The first recorded step from `from` on that meets a change (the starts and ends of the steps
    // rise, so for each change that is the first step ending after the change is busy, if it
    // starts before the change ends).
    auto first_met = [&](std::size_t from) {
        std::size_t first = starts.size();
        for (const ChangedLook& change : changes) {
            const auto met = std::partition_point(
                starts.begin() + static_cast<std::ptrdiff_t>(from), starts.end(),
                [&](const ModifiedJulianDate& x) { return !(time::add_span(x, duration) > change.busy_from); });
            if (met != starts.end() && time::sub_span(*met, gap) < change.end) {
                first = std::min(first, static_cast<std::size_t>(met - starts.begin()));
            }
        }
        return first;
    };
    for (std::size_t at = first_met(0);;) {
        if (at == starts.size()) return found;
        // Steps on this timeline until one starts where a recorded step starts.
        for (ModifiedJulianDate start = starts[at];;) {
            const ModifiedJulianDate end = time::add_span(start, duration);
            if (end > window.end_epoch) return std::nullopt;
            const auto conflict = latest_conflict_end(timeline, time::sub_span(start, gap), end, mode);
            ModifiedJulianDate next;
            if (conflict) {
                next = time::add_span(*conflict, gap);
            } else if (auto closed = gate_conflict(window, sight, start, duration)) {
                next = *closed;
            } else {
                return Slot{start, end};
            }
            // A saturated shift cannot move forward any more; nothing later fits.
            if (!(next > start)) return std::nullopt;
            start = next;
            const auto known = std::lower_bound(starts.begin(), starts.end(), start);
            if (known != starts.end() && *known == start) {
                at = first_met(static_cast<std::size_t>(known - starts.begin()));
                break;
            }
        }
    }
}

// Marks on each recorded step of a walk with repointing which looks of its timeline (in order) it
// read: a check at start s ending at e reads the looks still running at s, the last look starting
// before e and the first starting from e on, so a step whose checks reach `reach` reads from the
// first look running at its start (or the last starting before its first end) to the first
// starting from its reach on. Each reach is raised to the latest of the steps before it, so that
// the reach and both bounds of the looks read rise step by step (a step then counts as reading a
// little more than it did, never less).
template <class Tl>
void mark_reads(std::span<WalkStep> steps, const Tl& timeline, const time::TimeSpan& duration) {
    const std::size_t size = timeline.size();
    // Positions that only move forward from one step to the next: the first look still running at
    // the start, the first starting from the first end on, the first starting from the reach on.
    std::size_t running = 0;
    std::size_t before = 0;
    std::size_t to = 0;
    for (std::size_t k = 0; k < steps.size(); ++k) {
        WalkStep& step = steps[k];
        if (k > 0 && step.reach < steps[k - 1].reach) step.reach = steps[k - 1].reach;
        const time::ModifiedJulianDate first_end = time::add_span(step.start, duration);
        auto advance = [&](std::size_t& at, auto passed) {
            if (k == 0) {
                at = partition_index(timeline, passed);
                return;
            }
            while (at < size && passed(timeline[at])) ++at;
        };
        advance(running, [&](const TimelineEntry& e) { return !(e.end > step.start); });
        advance(before, [&](const TimelineEntry& e) { return e.start < first_end; });
        advance(to, [&](const TimelineEntry& e) { return e.start < step.reach; });
        // Without a look starting before its first end, none runs at its start either.
        step.reads_from = before > 0 ? static_cast<std::uint32_t>(std::min(running, before - 1)) : WalkStep::kNoLook;
        step.reads_to = to < size ? static_cast<std::uint32_t>(to) : WalkStep::kNoLook;
    }
}

// The slot of a window with repointing on a timeline in order that differs from another in order
// by the looks `changes` (taken out or put in), given the walk through the window on the other
// timeline `base` (`steps`, marked by mark_reads on it, which ended with `found`), followed from
// step `from`.
// A recorded step meets a change that starts among the looks it read, or that is busy over its
// checks; steps that meet none go as they went, a step that meets one is taken on this timeline,
// and the walk follows the record again from the first step it shares with it. The marks rise
// step by step, so the steps a change meets are a run found by halving.
template <class Tl, class Base>
std::optional<Slot> follow_walk(const SensorAccess& window, std::span<const WalkStep> steps, const Base& base,
                                const std::optional<Slot>& found, std::span<const ChangedLook> changes,
                                const Tl& timeline, const time::TimeSpan& duration, const time::TimeSpan& gap,
                                LookupMode mode, const Repointing& repointing, std::size_t from = 0) {
    const auto first = steps.begin() + static_cast<std::ptrdiff_t>(from);
    std::size_t at = steps.size();
    for (const ChangedLook& change : changes) {
        // Among the looks read: the first step reading up to the change's start, if it reads
        // from no later than that.
        const auto among = std::partition_point(first, steps.end(), [&](const WalkStep& x) {
            return x.reads_to != WalkStep::kNoLook && base[x.reads_to].start < change.start;
        });
        if (among != steps.end() &&
            (among->reads_from == WalkStep::kNoLook || !(change.start < base[among->reads_from].start))) {
            at = std::min(at, static_cast<std::size_t>(among - steps.begin()));
        }
        // Busy over the checks: the first step reaching past the change's start, if it starts
        // before the change ends.
        const auto busy =
            std::partition_point(first, steps.end(), [&](const WalkStep& x) { return !(change.start < x.reach); });
        if (busy != steps.end() && change.end > busy->start) {
            at = std::min(at, static_cast<std::size_t>(busy - steps.begin()));
        }
    }
    if (at == steps.size()) return found;
    bool taken = false;
    auto join = [&](const time::ModifiedJulianDate& start, int creeping) -> std::optional<std::optional<Slot>> {
        // The step that met a change is taken here.
        if (!taken) {
            taken = true;
            return std::nullopt;
        }
        const auto known =
            std::partition_point(steps.begin(), steps.end(), [&](const WalkStep& x) { return x.start < start; });
        if (known == steps.end() || known->start != start || known->creeping != creeping) return std::nullopt;
        return follow_walk(window, steps, base, found, changes, timeline, duration, gap, mode, repointing,
                           static_cast<std::size_t>(known - steps.begin()));
    };
    return fit_in_window(window, steps[at].start, timeline, duration, gap, mode, repointing, steps[at].creeping,
                         nullptr, join);
}

template <class Tl, class Join = NoJoin>
std::optional<Slot> earliest_slot_from(std::span<const SensorAccess> windows, const Tl& timeline,
                                       const time::TimeSpan& duration, const time::TimeSpan& gap,
                                       const time::ModifiedJulianDate& anchor, LookupMode mode,
                                       const Repointing& repointing,
                                       const std::optional<time::ModifiedJulianDate>& before = std::nullopt,
                                       const Join& join = {}) {
    for (const SensorAccess& window : windows) {
        core::poll_interrupt();
        if (!(anchor < window.end_epoch)) continue;
        // A window opening at or after `before` holds no look that must start before it.
        if (before && !(window.start_epoch < *before)) continue;
        time::ModifiedJulianDate start = std::max(window.start_epoch, anchor);
        if (auto slot = fit_in_window(window, start, timeline, duration, gap, mode, repointing, 0, nullptr, join)) {
            return slot;
        }
    }
    return std::nullopt;
}

template <class Tl, class Join = NoJoin>
SlotOutcome earliest_slot_in_windows(std::span<const SensorAccess> windows, const Tl& timeline,
                                     const time::TimeSpan& duration, const time::TimeSpan& gap, LookupMode mode,
                                     const Repointing& repointing, const Join& join = {}) {
    if (windows.empty()) return kNoAccessWindow;
    for (const SensorAccess& window : windows) {
        if (auto slot = fit_in_window(window, window.start_epoch, timeline, duration, gap, mode, repointing, 0,
                                      nullptr, join)) {
            return *slot;
        }
    }
    return kNoSlot;
}

// `join` sees every step of the walks (CountSteps counts them).
template <class Tl, class Join = NoJoin>
SlotOutcome find_feasible_slot(const CandidateRow& row, const Tl& timeline, double angle,
                               const std::optional<bodies::SensorSteeringConstraints>& steering, LookupMode mode,
                               const Join& join = {}) {
    if (is_failure(row.duration)) return failure_text(row.duration);
    const time::TimeSpan& duration = std::get<time::TimeSpan>(row.duration);
    time::TimeSpan gap = slew_gap(angle, steering);
    const Repointing repointing{row.sight, &steering};
    if (!row.earliest_start && !row.interval_end) {
        return earliest_slot_in_windows(row.windows, timeline, duration, gap, mode, repointing, join);
    }
    // Within a cadence interval: the first fit from its anchor is the earliest start and so the
    // earliest end, so when it ends past the interval no slot of the interval exists.
    std::optional<Slot> slot;
    if (row.earliest_start) {
        slot = earliest_slot_from(row.windows, timeline, duration, gap, *row.earliest_start, mode, repointing,
                                  row.interval_end, join);
    } else if (SlotOutcome first =
                   earliest_slot_in_windows(row.windows, timeline, duration, gap, mode, repointing, join);
               std::holds_alternative<Slot>(first)) {
        slot = std::get<Slot>(first);
    }
    if (slot && ends_in_interval(slot->start, slot->end, row.interval_end)) return *slot;
    // Windows that reach into the interval mean the target was there to see and the sensor had no
    // room; none means it was not in view during the interval.
    bool reaches_in = std::any_of(row.windows.begin(), row.windows.end(), [&](const SensorAccess& w) {
        return (!row.earliest_start || w.end_epoch > *row.earliest_start) &&
               (!row.interval_end || w.start_epoch < *row.interval_end);
    });
    return reaches_in ? kNoSlot : kNoAccessWindow;
}

}  // namespace velunor::events::sensor_schedule::slot_rule
