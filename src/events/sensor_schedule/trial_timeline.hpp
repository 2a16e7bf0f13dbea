// A trial timeline of the local search: the current timeline of a sensor with a few looks taken
// out and a few put in, read through the current one without copying it, and the check that its
// gaps hold the repointing, made on the gaps the change made alone.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "events/sensor_schedule/feasibility.hpp"
#include "events/sensor_schedule/slot_rule.hpp"

namespace velunor::events::sensor_schedule {

// Whether the pair of looks `previous`, `next` leaves the sensor the time to repoint between them.
inline bool gap_flyable(const TimelineEntry& previous, const TimelineEntry& next,
                        const std::optional<bodies::SensorSteeringConstraints>& steering) {
    // Without steering constraints repointing takes no time; room for a half turn is room for any
    // turn: no angle to work out.
    if (!steering) return !(previous.end > next.start);
    if (slot_rule::holds_any_turn(previous.end, next.start, steering)) return true;
    const auto gap = slew_gap(angle_between(previous.pointing, next.start_pointing), steering);
    return !(time::add_span(previous.end, gap) > next.start);
}

// A timeline of the current placements with at most two looks taken out and three put in, read
// through its base without copying it: what a trial changes, and the positions of the rest.
class TrialTimeline {
public:
    static constexpr std::size_t kMaxRemoved = 2;
    static constexpr std::size_t kMaxAdded = 3;

    TrialTimeline() = default;
    explicit TrialTimeline(std::span<const TimelineEntry> base) : base_(base) {}

    [[nodiscard]] std::size_t size() const { return base_.size() - removed_count_ + added_count_; }
    [[nodiscard]] std::size_t base_size() const { return base_.size(); }

    const TimelineEntry& operator[](std::size_t v) const {
        std::size_t before = 0;  // looks put in before position v
        for (std::size_t a = 0; a < added_count_; ++a) {
            if (added_at_[a] == v) return added_[a];
            if (added_at_[a] < v) ++before;
        }
        return base_[base_position(v - before)];
    }

    // The base position of the look at v, or none for a look put in.
    [[nodiscard]] std::optional<std::size_t> base_index(std::size_t v) const {
        std::size_t before = 0;
        for (std::size_t a = 0; a < added_count_; ++a) {
            if (added_at_[a] == v) return std::nullopt;
            if (added_at_[a] < v) ++before;
        }
        return base_position(v - before);
    }

    // Takes out the look at base position q (before anything is put in).
    void remove(std::size_t q) {
        std::size_t at = removed_count_;
        while (at > 0 && removed_[at - 1] > q) {
            removed_[at] = removed_[at - 1];
            --at;
        }
        removed_[at] = q;
        ++removed_count_;
    }

    // Puts a look in before the first look that does not start earlier, as an insertion into a
    // copy would; returns its position.
    std::size_t insert(const TimelineEntry& entry) {
        const std::size_t at =
            slot_rule::partition_index(*this, [&](const TimelineEntry& e) { return e.start < entry.start; });
        std::size_t slot = added_count_;
        for (std::size_t a = 0; a < added_count_; ++a) {
            if (added_at_[a] >= at) ++added_at_[a];
        }
        while (slot > 0 && added_at_[slot - 1] > at) {
            added_[slot] = std::move(added_[slot - 1]);
            added_at_[slot] = added_at_[slot - 1];
            --slot;
        }
        added_[slot] = entry;
        added_at_[slot] = at;
        ++added_count_;
        return at;
    }

    // The earliest start of a look taken out or put in: the looks starting before it are the
    // base's first looks, in the same positions. None while nothing has changed.
    [[nodiscard]] std::optional<time::ModifiedJulianDate> earliest_change() const {
        std::optional<time::ModifiedJulianDate> earliest;
        for (std::size_t r = 0; r < removed_count_; ++r) {
            if (!earliest || base_[removed_[r]].start < *earliest) earliest = base_[removed_[r]].start;
        }
        for (std::size_t a = 0; a < added_count_; ++a) {
            if (!earliest || added_[a].start < *earliest) earliest = added_[a].start;
        }
        return earliest;
    }

    // Writes the looks out in order into `out` (its storage reused).
    void write_to(Timeline& out) const {
        out.clear();
        std::size_t a = 0;
        std::size_t r = 0;
        for (std::size_t q = 0;; ++q) {
            while (a < added_count_ && added_at_[a] == out.size()) out.push_back(added_[a++]);
            if (q == base_.size()) break;
            if (r < removed_count_ && removed_[r] == q) {
                ++r;
                continue;
            }
            out.push_back(base_[q]);
        }
    }

    [[nodiscard]] std::span<const std::size_t> removed() const { return {removed_.data(), removed_count_}; }
    [[nodiscard]] std::span<const std::size_t> added_at() const { return {added_at_.data(), added_count_}; }

    // The position the base look q (not taken out) has here.
    [[nodiscard]] std::size_t position_of_base(std::size_t q) const {
        std::size_t v = q;
        for (std::size_t r = 0; r < removed_count_; ++r) {
            if (removed_[r] < q) --v;
        }
        for (std::size_t a = 0; a < added_count_; ++a) {
            if (added_at_[a] <= v) ++v;
        }
        return v;
    }

private:
    // The base position of the j-th look that was not taken out.
    [[nodiscard]] std::size_t base_position(std::size_t j) const {
        for (std::size_t r = 0; r < removed_count_; ++r) {
            if (removed_[r] <= j) ++j;
        }
        return j;
    }

    std::span<const TimelineEntry> base_;
    std::array<std::size_t, kMaxRemoved> removed_{};
    std::size_t removed_count_ = 0;
    std::array<TimelineEntry, kMaxAdded> added_{};
    std::array<std::size_t, kMaxAdded> added_at_{};
    std::size_t added_count_ = 0;
};

// Whether the looks first..last - 1 of a timeline come in order (see in_order).
template <class Tl>
bool in_order_between(const Tl& timeline, std::size_t first, std::size_t last) {
    for (std::size_t q = first + 1; q < last; ++q) {
        const TimelineEntry& a = timeline[q - 1];
        const TimelineEntry& b = timeline[q];
        if (b.start < a.start || b.busy_from < a.busy_from || b.end < a.end) return false;
    }
    return true;
}

// Every gap of the trial timeline holds its repointing: the gaps the change made are checked, and
// of the others, which the base timeline has already, none may be short. `short_gap[q]` marks the
// base gap before the look q that is too short for the sensor, `short_gaps` counts them.
[[nodiscard]] inline bool trial_flyable(const TrialTimeline& local, std::span<const std::uint8_t> short_gap,
                                        std::size_t short_gaps,
                                        const std::optional<bodies::SensorSteeringConstraints>& steering) {
    // Positions v whose gap (v - 1, v) may be new: around every look put in, and where a look
    // was taken out.
    std::array<std::size_t, 2 * TrialTimeline::kMaxAdded + TrialTimeline::kMaxRemoved> probes{};
    std::size_t probe_count = 0;
    for (std::size_t a : local.added_at()) {
        probes[probe_count++] = a;
        probes[probe_count++] = a + 1;
    }
    // The base gaps the move takes away (by the base position of their later look).
    std::array<std::size_t, 2 * TrialTimeline::kMaxRemoved + TrialTimeline::kMaxAdded> gone{};
    std::size_t gone_count = 0;
    const std::size_t base_size = local.base_size();
    for (std::size_t r : local.removed()) {
        gone[gone_count++] = r;
        gone[gone_count++] = r + 1;
        std::size_t next = r + 1;
        while (next < base_size &&
               std::find(local.removed().begin(), local.removed().end(), next) != local.removed().end()) {
            ++next;
        }
        if (next < base_size) probes[probe_count++] = local.position_of_base(next);
    }
    const std::size_t size = local.size();
    for (std::size_t p = 0; p < probe_count; ++p) {
        const std::size_t v = probes[p];
        if (v == 0 || v >= size) continue;
        const auto earlier = local.base_index(v - 1);
        const auto later = local.base_index(v);
        if (earlier && later && *earlier + 1 == *later) continue;  // a gap of the current timeline
        if (!gap_flyable(local[v - 1], local[v], steering)) return false;
        // A look put in splits the base gap it sits in.
        if (!later && earlier) gone[gone_count++] = *earlier + 1;
    }
    if (short_gaps == 0) return true;
    std::size_t short_gone = 0;
    for (std::size_t g = 0; g < gone_count; ++g) {
        const std::size_t q = gone[g];
        const bool again = std::find(gone.begin(), gone.begin() + static_cast<std::ptrdiff_t>(g), q) !=
                           gone.begin() + static_cast<std::ptrdiff_t>(g);
        if (!again && q > 0 && q < base_size && short_gap[q] != 0) ++short_gone;
    }
    return short_gone == short_gaps;
}

}  // namespace velunor::events::sensor_schedule
