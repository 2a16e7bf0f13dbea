// The trial timelines of the local search read a timeline through a few changes without copying
// it: every read, lookup and repointing check must give what the same changes made to a copy give.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <vector>

#include "events/sensor_schedule/slot_rule.hpp"
#include "events/sensor_schedule/trial_timeline.hpp"

namespace velunor::events::sensor_schedule {
namespace {
namespace test_sensor_schedule_trial_timeline {

using time::ModifiedJulianDate;
using time::TimeSpan;
using time::TimeSystem;

ModifiedJulianDate at(double seconds) {
    return time::add_span(ModifiedJulianDate{60000, 0, TimeSystem::UTC}, TimeSpan::from_seconds(seconds));
}

UnitVector direction(std::mt19937_64& rng) {
    std::normal_distribution<double> normal;
    UnitVector v{normal(rng), normal(rng), normal(rng)};
    const double norm = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    for (double& x : v) x /= norm;
    return v;
}

// A look of 10 s from `start`, busy from a slew of up to 60 s before it.
TimelineEntry look(std::mt19937_64& rng, const ModifiedJulianDate& start) {
    std::uniform_real_distribution<double> slew(0.0, 60.0);
    return TimelineEntry{direction(rng), time::sub_span(start, TimeSpan::from_seconds(slew(rng))),
                         time::add_span(start, TimeSpan::from_seconds(10.0)), start, direction(rng)};
}

bool same(const TimelineEntry& a, const TimelineEntry& b) {
    return a.start == b.start && a.end == b.end && a.busy_from == b.busy_from && a.pointing == b.pointing &&
           a.start_pointing == b.start_pointing;
}

bool all_gaps_flyable(const Timeline& timeline, const std::optional<bodies::SensorSteeringConstraints>& steering) {
    for (std::size_t q = 1; q < timeline.size(); ++q) {
        if (!gap_flyable(timeline[q - 1], timeline[q], steering)) return false;
    }
    return true;
}

// Random timelines (looks 20-120 s apart, so that some gaps are too short for a 2 deg/s sensor,
// and some out of order), random looks taken out and put in (some at the start of a look already
// there): the view and the edited copy agree on every look, on lookups and on flyability.
TEST(SensorScheduleTrialTimeline, ReadsAsAnEditedCopy) {
    std::mt19937_64 rng(20261216);
    const std::optional<bodies::SensorSteeringConstraints> steering =
        bodies::SensorSteeringConstraints{2.0 * std::numbers::pi / 180.0, 5.0, 2.0};
    std::size_t flyable_trials = 0;
    std::size_t refused_trials = 0;
    std::size_t refused_for_old_gap = 0;
    for (int trial = 0; trial < 4000; ++trial) {
        const std::size_t size = std::uniform_int_distribution<std::size_t>(0, 8)(rng);
        Timeline base;
        double t = 0.0;
        for (std::size_t q = 0; q < size; ++q) {
            t += std::uniform_real_distribution<double>(trial % 7 == 0 ? -30.0 : 20.0, 120.0)(rng);
            base.push_back(look(rng, at(t)));
        }
        std::vector<std::uint8_t> short_gap(base.size(), 0);
        std::size_t short_gaps = 0;
        for (std::size_t q = 1; q < base.size(); ++q) {
            if (!gap_flyable(base[q - 1], base[q], steering)) {
                short_gap[q] = 1;
                ++short_gaps;
            }
        }

        TrialTimeline view(base);
        Timeline copy = base;
        const std::size_t removals = std::min<std::size_t>(base.size(), trial % 3);
        std::vector<std::size_t> positions(base.size());
        for (std::size_t q = 0; q < positions.size(); ++q) positions[q] = q;
        std::shuffle(positions.begin(), positions.end(), rng);
        positions.resize(removals);
        for (std::size_t q : positions) view.remove(q);
        std::sort(positions.rbegin(), positions.rend());
        for (std::size_t q : positions) copy.erase(copy.begin() + static_cast<std::ptrdiff_t>(q));

        const std::size_t additions = std::uniform_int_distribution<std::size_t>(0, TrialTimeline::kMaxAdded)(rng);
        for (std::size_t a = 0; a < additions; ++a) {
            ModifiedJulianDate start = at(std::uniform_real_distribution<double>(-50.0, t + 100.0)(rng));
            if (!base.empty() && a == 1) start = base[base.size() / 2].start;
            const TimelineEntry entry = look(rng, start);
            const std::size_t placed = view.insert(entry);
            const auto it = std::partition_point(copy.begin(), copy.end(),
                                                 [&](const TimelineEntry& e) { return e.start < entry.start; });
            EXPECT_EQ(placed, static_cast<std::size_t>(it - copy.begin()));
            copy.insert(it, entry);
        }

        ASSERT_EQ(view.size(), copy.size());
        for (std::size_t v = 0; v < copy.size(); ++v) ASSERT_TRUE(same(view[v], copy[v])) << "trial " << trial;
        Timeline written{look(rng, at(0.0))};
        view.write_to(written);
        ASSERT_EQ(written.size(), copy.size());
        for (std::size_t v = 0; v < copy.size(); ++v) ASSERT_TRUE(same(written[v], copy[v])) << "trial " << trial;
        for (int probe = 0; probe < 4; ++probe) {
            const ModifiedJulianDate from = at(std::uniform_real_distribution<double>(-60.0, t + 60.0)(rng));
            const ModifiedJulianDate to = time::add_span(from, TimeSpan::from_seconds(10.0));
            for (LookupMode mode : {LookupMode::Ordered, LookupMode::FullScan}) {
                EXPECT_EQ(slot_rule::latest_conflict_end(view, from, to, mode),
                          slot_rule::latest_conflict_end(std::span<const TimelineEntry>(copy), from, to, mode));
            }
        }
        const bool expected = all_gaps_flyable(copy, steering);
        EXPECT_EQ(trial_flyable(view, short_gap, short_gaps, steering), expected) << "trial " << trial;
        (expected ? flyable_trials : refused_trials) += 1;
        if (!expected && short_gaps > 0) ++refused_for_old_gap;
    }
    // The draws reach both answers, and timelines whose unchanged gaps are already too short.
    EXPECT_GT(flyable_trials, 500U);
    EXPECT_GT(refused_trials, 500U);
    EXPECT_GT(refused_for_old_gap, 100U);
}

// A sensor that repoints in no time: random timelines in order (10 s looks, some overlapping),
// random looks taken out and put in, and a walk of the slot rule recorded on the timeline and
// followed through the changes: it ends where a whole walk over the edited copy ends.
TEST(SensorScheduleTrialTimeline, AWalkFollowedThroughTheChangesEndsAsTheWholeWalk) {
    std::mt19937_64 rng(20261217);
    const TimeSpan look_length = TimeSpan::from_seconds(10.0);
    auto plain_look = [&](const ModifiedJulianDate& start) {
        return TimelineEntry{std::nullopt, start, time::add_span(start, look_length), start, std::nullopt};
    };
    auto same_slot = [](const std::optional<Slot>& x, const std::optional<Slot>& y) {
        return x.has_value() == y.has_value() && (!x || (x->start == y->start && x->end == y->end));
    };
    std::size_t compared = 0;
    std::size_t moved = 0;
    for (int trial = 0; trial < 3000; ++trial) {
        Timeline base;
        double t = 0.0;
        const std::size_t size = std::uniform_int_distribution<std::size_t>(2, 40)(rng);
        for (std::size_t q = 0; q < size; ++q) {
            t += std::uniform_real_distribution<double>(trial % 5 == 0 ? 0.0 : 4.0, 24.0)(rng);
            base.push_back(plain_look(at(t)));
        }
        TrialTimeline view(base);
        Timeline copy = base;
        std::vector<std::size_t> positions(base.size());
        for (std::size_t q = 0; q < positions.size(); ++q) positions[q] = q;
        std::shuffle(positions.begin(), positions.end(), rng);
        positions.resize(std::uniform_int_distribution<std::size_t>(1, TrialTimeline::kMaxRemoved)(rng));
        std::vector<slot_rule::ChangedLook> changes;
        for (std::size_t q : positions) {
            view.remove(q);
            changes.push_back({base[q].start, base[q].busy_from, base[q].end});
        }
        std::sort(positions.rbegin(), positions.rend());
        for (std::size_t q : positions) copy.erase(copy.begin() + static_cast<std::ptrdiff_t>(q));
        const std::size_t additions = std::uniform_int_distribution<std::size_t>(0, TrialTimeline::kMaxAdded)(rng);
        for (std::size_t a = 0; a < additions; ++a) {
            const TimelineEntry entry = plain_look(at(std::uniform_real_distribution<double>(-10.0, t + 10.0)(rng)));
            view.insert(entry);
            changes.push_back({entry.start, entry.busy_from, entry.end});
            copy.insert(std::partition_point(copy.begin(), copy.end(),
                                             [&](const TimelineEntry& e) { return e.start < entry.start; }),
                        entry);
        }
        // The walk is taken up only on timelines in order.
        if (!in_order_between(view, 0, view.size())) continue;

        const double opens = std::uniform_real_distribution<double>(-20.0, t)(rng);
        const SensorAccess window{"host", "", at(opens),
                                  at(opens + std::uniform_real_distribution<double>(20.0, t + 40.0)(rng))};
        const TimeSpan duration = TimeSpan::from_seconds(std::uniform_real_distribution<double>(3.0, 25.0)(rng));
        const Repointing none{Sightline{}, nullptr};
        std::vector<slot_rule::WalkStep> steps;
        const auto found = slot_rule::fit_in_window(window, window.start_epoch, std::span<const TimelineEntry>(base),
                                                    duration, TimeSpan{}, LookupMode::Ordered, none, 0, &steps);
        const auto expected = slot_rule::fit_in_window(window, window.start_epoch,
                                                       std::span<const TimelineEntry>(copy), duration, TimeSpan{},
                                                       LookupMode::Ordered, none);
        std::vector<ModifiedJulianDate> starts;
        for (const slot_rule::WalkStep& step : steps) starts.push_back(step.start);
        const auto followed = slot_rule::follow_plain_walk(window, starts, found, changes, view, duration, TimeSpan{},
                                                           LookupMode::Ordered);
        ASSERT_TRUE(same_slot(followed, expected)) << "trial " << trial;
        ++compared;
        if (!same_slot(found, expected)) ++moved;
    }
    // Most draws are compared, and the changes move the slot in many of them.
    EXPECT_GT(compared, 1500U);
    EXPECT_GT(moved, 300U);
}

}  // namespace test_sensor_schedule_trial_timeline
}  // namespace
}  // namespace velunor::events::sensor_schedule
