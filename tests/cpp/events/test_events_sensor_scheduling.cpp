// Slot feasibility, look placement and the greedy solve over hand-built access windows, and the
// cadence lowering of the scheduling run.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "events/sensor_schedule/feasibility.hpp"
#include "events/sensor_schedule/greedy.hpp"
#include "events/sensor_schedule/scheduling_state.hpp"
#include "events/sensor_schedule/sensor_scheduling_run.hpp"
#include "events/sensor_schedule/slot_rule.hpp"
#include "events/sensor_schedule/trial_timeline.hpp"
#include "frames_fixtures.hpp"

namespace velunor::events::sensor_schedule {
namespace {
namespace test_events_sensor_scheduling {

using time::ModifiedJulianDate;
using time::TimeSpan;
using time::TimeSystem;

ModifiedJulianDate at(double seconds) {
    return time::add_span(ModifiedJulianDate{60000, 0, TimeSystem::UTC}, TimeSpan::from_seconds(seconds));
}

SensorAccess window(double from, double to) { return SensorAccess{"host", "", at(from), at(to)}; }

SensorTaskType sample() { return SensorTaskType{SensorTaskType::Sample{}}; }
SensorTaskType dwell(double seconds) { return SensorTaskType{SensorTaskType::Dwell{TimeSpan::from_seconds(seconds), {}}}; }

// A network of one-sensor ground stations and a state over it; windows are added per pair.
struct Fixture {
    bodies::SensorNetwork network;
    std::vector<SensorTaskRequest> requests;
    SchedulingState state;

    explicit Fixture(std::vector<std::string> sensor_ids,
                     std::optional<bodies::SensorSteeringConstraints> steering = std::nullopt) {
        for (auto& id : sensor_ids) {
            bodies::GroundStation station;
            bodies::Sensor sensor;
            sensor.id = id;
            sensor.steering_constraints = steering;
            station.sensors.push_back(sensor);
            network.ground_stations.push_back(station);
        }
        state.network = &network;
        state.horizon_start = at(0);
        state.horizon_end = at(86400);
    }
    SatelliteHandle target(const std::string& id) {
        auto satellite = std::make_shared<bodies::Satellite>();
        satellite->id = id;
        return satellite;
    }
    void windows(const std::string& sensor, const std::string& target, std::vector<SensorAccess> list,
                 std::optional<UnitVector> pointing = std::nullopt) {
        auto key = pack_pair(state.intern_id(sensor), state.intern_id(target));
        state.access[key] = std::move(list);
        if (pointing) {
            state.lines_of_sight[key] = *pointing;
            state.slant_ranges[key] = 1000.0;
        }
    }
    SensorTaskRequest& request(const SatelliteHandle& target, std::uint32_t priority, std::vector<SensorTaskType> types,
                               double weight = 1.0) {
        SensorTaskRequest r;
        r.satellite = target;
        r.priority = priority;
        r.task_types = std::move(types);
        r.effect_weight = weight;
        r.request_index = static_cast<std::uint32_t>(requests.size());
        requests.push_back(std::move(r));
        return requests.back();
    }
    SensorSchedule solve() {
        state.requests = requests;
        return std::move(schedule_greedy(state)->schedule);
    }
};

TEST(SlotFeasibility, FirstFitHonoursEarliestStartNeighboursAndWindowEnds) {
    std::vector<SensorAccess> windows{window(0, 100), window(200, 400)};
    Timelines timelines;
    commit_timeline_entry(timelines, "s", at(210), at(230), TimeSpan{}, std::nullopt);
    commit_timeline_entry(timelines, "s", at(240), at(260), TimeSpan{}, std::nullopt);
    auto timeline = timeline_of(timelines, "s");
    const TimeSpan ten = TimeSpan::from_seconds(10);
    struct Case {
        std::optional<double> earliest;
        std::vector<SensorAccess> windows;
        std::optional<double> start;  // none: the text below
        std::string_view text;
        std::optional<double> interval_end = std::nullopt;  // a cadence revisit's next anchor
    };
    const Case cases[] = {
        {50.0, windows, 50.0, {}},
        {95.0, windows, 200.0, {}},       // the first window has no room left after 95 s
        {205.0, windows, 230.0, {}},      // exactly fills [230, 240) between two looks
        {100.0, {window(0, 100)}, std::nullopt, kNoAccessWindow},  // window ends at the anchor
        {95.0, {window(0, 100)}, std::nullopt, kNoSlot},
        // Within a cadence interval [earliest, interval end]: the look must end by its end.
        {50.0, windows, 50.0, {}, 60.0},                        // ends exactly at the next anchor
        {95.0, windows, std::nullopt, kNoSlot, 200.0},          // the room at 200 s is past it
        {95.0, windows, 200.0, {}, 210.0},
        {205.0, windows, std::nullopt, kNoSlot, 235.0},         // the window is in the interval, taken
        {120.0, windows, std::nullopt, kNoAccessWindow, 180.0},  // the target is out of view all along
        {50.0, windows, std::nullopt, kNoSlot, 55.0},           // too short for the look
    };
    for (const Case& c : cases) {
        CandidateRow row{std::nullopt, ten, at(*c.earliest), c.windows, {},
                         c.interval_end ? std::optional(at(*c.interval_end)) : std::nullopt};
        SlotOutcome outcome = find_feasible_slot(row, timeline, 0.0, std::nullopt, LookupMode::Ordered);
        if (c.start) {
            ASSERT_TRUE(std::holds_alternative<Slot>(outcome)) << *c.earliest;
            EXPECT_EQ(std::get<Slot>(outcome).start, at(*c.start)) << *c.earliest;
            EXPECT_EQ(std::get<Slot>(outcome).end, at(*c.start + 10)) << *c.earliest;
        } else {
            ASSERT_TRUE(std::holds_alternative<std::string_view>(outcome)) << *c.earliest;
            EXPECT_EQ(std::get<std::string_view>(outcome), c.text) << *c.earliest;
        }
    }
}

TEST(SlotFeasibility, NegativeSettleAdmitsOneLookAndGapsSaturateWithoutHanging) {
    bodies::SensorSteeringConstraints steering{1.0, -1.0, 0.0};
    std::vector<SensorAccess> windows{window(0, 1000)};
    Timelines timelines;
    CandidateRow row{std::nullopt, TimeSpan::from_seconds(10), std::nullopt, windows, {}};
    auto first = find_feasible_slot(row, timeline_of(timelines, "s"), 0.0, steering, LookupMode::Ordered);
    ASSERT_TRUE(std::holds_alternative<Slot>(first));
    const Slot slot = std::get<Slot>(first);
    commit_timeline_entry(timelines, "s", slot.start, slot.end, slew_gap(0.0, steering), std::nullopt);
    auto second = find_feasible_slot(row, timeline_of(timelines, "s"), 0.0, steering, LookupMode::Ordered);
    ASSERT_TRUE(std::holds_alternative<std::string_view>(second));
    EXPECT_EQ(std::get<std::string_view>(second), kNoSlot);
}

// An observer satellite at rest at the origin (inertial axes, so no Earth orientation is read)
// watches target "a" fixed on +x and target "b" moving along +y at 20 km/s from (1000, 0, 0) km:
// the line of sight to b turns by atan(0.02 t) from +x. The pair's fixed pointing, the one at its
// first window, is +x for both.
struct MovingSight {
    bodies::SensorNetwork network;
    SchedulingState state;
    bodies::SensorSteeringConstraints steering{std::acos(-1.0) / 180.0, 0.0, 0.0};  // 1 deg/s

    static std::shared_ptr<const elements::Ephemeris> line(double x, double vy) {
        std::vector<elements::CartesianState> knots;
        for (double t = 0.0; t <= 1000.0; t += 100.0) {
            knots.push_back({at(t), elements::CartesianVector{{x, vy * t, 0.0}},
                             elements::CartesianVector{{0.0, vy, 0.0}}, std::nullopt, core::ReferenceFrame::TEME});
        }
        return std::make_shared<const elements::Ephemeris>(*elements::Ephemeris::from_states("", std::move(knots)));
    }

    MovingSight() {
        bodies::Satellite observer;
        observer.id = "obs";
        bodies::Sensor sensor;
        sensor.id = "s";
        sensor.steering_constraints = steering;
        observer.sensors.push_back(sensor);
        network.observer_satellites.push_back(observer);
        state.network = &network;
        for (const char* target : {"a", "b"}) {
            auto key = pack_pair(state.intern_id("s"), state.intern_id(target));
            state.access[key] = {window(0, 1000)};
            state.lines_of_sight[key] = UnitVector{1, 0, 0};
        }
        state.target_ephemerides.emplace("obs", line(0.0, 0.0));
        state.target_ephemerides.emplace("a", line(1000.0, 0.0));
        state.target_ephemerides.emplace("b", line(1000.0, 20.0));
        state.locate_sensor_hosts();
    }
    // Degrees the line of sight to b has turned from +x at t.
    static double turned(double t) { return std::atan(0.02 * t) * 180.0 / std::acos(-1.0); }
};

// The walk of the slot rule through a window of looks at a, recorded step by step, on a sensor
// that repoints (the line of sight to b turning away from the looks) and on one that repoints in no
// time (where only overlaps conflict, the looks packed closer than a look lasts): taken up at any
// step it ends where the whole walk ends, and on the timeline with one look taken out, taken up at
// its first step that reaches that look's predecessor, it ends where a whole walk over the edited
// copy ends.
TEST(SlotFeasibility, AWalkTakenUpAtARecordedStepEndsAsTheWholeWalk) {
    MovingSight f;
    auto same = [](const std::optional<Slot>& x, const std::optional<Slot>& y) {
        return x.has_value() == y.has_value() && (!x || (x->start == y->start && x->end == y->end));
    };
    struct Case {
        std::optional<bodies::SensorSteeringConstraints> steering;
        std::vector<double> spacings;
        double opens;  // the window's first second
    };
    const std::vector<Case> cases{{f.steering, {17.0, 23.0, 31.0, 45.0}, 0.0}, {std::nullopt, {13.0, 17.0}, 20.0}};
    for (const Case& c : cases) {
        std::size_t moved = 0;
        for (double spacing : c.spacings) {
            Timelines timelines;
            for (double t = 20.0; t < 950.0; t += spacing) {
                commit_sighted_entry(timelines, Sightline{&f.state, "s", "a"}, c.steering, at(t), at(t + 10.0));
            }
            const Timeline base(timeline_of(timelines, "s").begin(), timeline_of(timelines, "s").end());
            const SensorAccess w = window(c.opens, 1000);
            const Repointing repointing{Sightline{&f.state, "s", "b"}, &c.steering};
            const TimeSpan duration = TimeSpan::from_seconds(10.0);
            std::vector<slot_rule::WalkStep> steps;
            const auto whole =
                slot_rule::fit_in_window(w, w.start_epoch, std::span<const TimelineEntry>(base), duration,
                                         TimeSpan{}, LookupMode::Ordered, repointing, 0, &steps);
            ASSERT_GT(steps.size(), 10U);
            for (const slot_rule::WalkStep& step : steps) {
                EXPECT_TRUE(same(slot_rule::fit_in_window(w, step.start, std::span<const TimelineEntry>(base),
                                                          duration, TimeSpan{}, LookupMode::Ordered, repointing,
                                                          step.creeping),
                                 whole));
            }
            for (std::size_t q = 1; q < base.size(); ++q) {
                TrialTimeline trial(base);
                trial.remove(q);
                Timeline copy = base;
                copy.erase(copy.begin() + static_cast<std::ptrdiff_t>(q));
                const auto expected = slot_rule::fit_in_window(w, w.start_epoch, std::span<const TimelineEntry>(copy),
                                                               duration, TimeSpan{}, LookupMode::Ordered, repointing);
                const auto from = std::find_if(steps.begin(), steps.end(), [&](const slot_rule::WalkStep& step) {
                    return step.reach > base[q - 1].start;
                });
                const auto taken_up = from == steps.end()
                                          ? whole
                                          : slot_rule::fit_in_window(w, from->start, trial, duration, TimeSpan{},
                                                                     LookupMode::Ordered, repointing, from->creeping);
                EXPECT_TRUE(same(taken_up, expected))
                    << "look " << q << " taken out, steering " << c.steering.has_value();
                if (!same(expected, whole)) ++moved;
            }
        }
        // Taking a look out moves the slot for some of them.
        EXPECT_GT(moved, 0U);
    }
}

// With repointing: random looks at a taken out of the timeline and put in, and the walk for b
// recorded on the timeline followed through those changes: it ends where a whole walk over the
// edited copy ends.
TEST(SlotFeasibility, AWalkWithRepointingFollowedThroughChangesEndsAsTheWholeWalk) {
    MovingSight f;
    const std::optional<bodies::SensorSteeringConstraints> steering = f.steering;
    const Sightline to_a{&f.state, "s", "a"};
    const Repointing repointing{Sightline{&f.state, "s", "b"}, &steering};
    auto same = [](const std::optional<Slot>& x, const std::optional<Slot>& y) {
        return x.has_value() == y.has_value() && (!x || (x->start == y->start && x->end == y->end));
    };
    std::mt19937_64 rng(61190);
    std::size_t compared = 0;
    std::size_t moved = 0;
    for (int draw = 0; draw < 2000; ++draw) {
        const double spacing = std::uniform_real_distribution<double>(15.0, 45.0)(rng);
        Timelines timelines;
        for (double t = 20.0; t < 950.0; t += spacing) {
            commit_sighted_entry(timelines, to_a, steering, at(t), at(t + 10.0));
        }
        const Timeline base(timeline_of(timelines, "s").begin(), timeline_of(timelines, "s").end());
        TrialTimeline trial(base);
        Timeline copy = base;
        std::vector<slot_rule::ChangedLook> changes;
        std::vector<std::size_t> positions(base.size());
        for (std::size_t q = 0; q < positions.size(); ++q) positions[q] = q;
        std::shuffle(positions.begin(), positions.end(), rng);
        // Looks taken out near where the walk ends, where they can move its slot.
        const std::size_t near = std::uniform_int_distribution<std::size_t>(0, 8)(rng);
        std::sort(positions.begin(), positions.end(), [&](std::size_t x, std::size_t y) {
            return (x > near ? x - near : near - x) < (y > near ? y - near : near - y);
        });
        positions.resize(std::uniform_int_distribution<std::size_t>(1, TrialTimeline::kMaxRemoved)(rng));
        for (std::size_t q : positions) {
            trial.remove(q);
            changes.push_back({base[q].start, base[q].busy_from, base[q].end});
        }
        std::sort(positions.rbegin(), positions.rend());
        for (std::size_t q : positions) copy.erase(copy.begin() + static_cast<std::ptrdiff_t>(q));
        const std::size_t additions = std::uniform_int_distribution<std::size_t>(0, 2)(rng);
        for (std::size_t a = 0; a < additions; ++a) {
            const double t = std::uniform_real_distribution<double>(0.0, 400.0)(rng);
            const TimelineEntry entry = sighted_entry(copy, to_a, steering, at(t), at(t + 10.0));
            trial.insert(entry);
            changes.push_back({entry.start, entry.busy_from, entry.end});
            insert_by_start(copy, entry);
        }
        if (!in_order_between(trial, 0, trial.size())) continue;
        const SensorAccess w = window(std::uniform_real_distribution<double>(0.0, 60.0)(rng), 1000);
        const TimeSpan duration = TimeSpan::from_seconds(10.0);
        std::vector<slot_rule::WalkStep> steps;
        const auto found = slot_rule::fit_in_window(w, w.start_epoch, std::span<const TimelineEntry>(base), duration,
                                                    TimeSpan{}, LookupMode::Ordered, repointing, 0, &steps);
        slot_rule::mark_reads(std::span(steps), std::span<const TimelineEntry>(base), duration);
        const auto expected = slot_rule::fit_in_window(w, w.start_epoch, std::span<const TimelineEntry>(copy), duration,
                                                       TimeSpan{}, LookupMode::Ordered, repointing);
        const auto followed = slot_rule::follow_walk(w, steps, std::span<const TimelineEntry>(base), found, changes,
                                                     trial, duration, TimeSpan{}, LookupMode::Ordered, repointing);
        ASSERT_TRUE(same(followed, expected)) << "draw " << draw;
        ++compared;
        if (!same(found, expected)) ++moved;
    }
    // Most draws are compared, and the changes move the slot in many of them.
    EXPECT_GT(compared, 1000U);
    EXPECT_GT(moved, 40U);
}

// A walk for b creeps behind a look of a (the line of sight to b turning away from it) through
// sixteen starts. With a memo of those starts filled on that timeline, walks over timelines with a
// look of a put in where one creeping try ends, or a nanosecond before (where the try meets it and
// the creeping behind the first look stops), end where walks that work every start out end.
TEST(SlotFeasibility, CreepingStartsTakenFromTheMemoEndAsWorkedOut) {
    MovingSight f;
    const std::optional<bodies::SensorSteeringConstraints> steering = f.steering;
    const Sightline to_a{&f.state, "s", "a"};
    slot_rule::CreepMemo memo(4);
    const Repointing plain{Sightline{&f.state, "s", "b"}, &steering};
    const Repointing remembered{Sightline{&f.state, "s", "b"}, &steering, &memo};
    const SensorAccess w = window(0, 1000);
    const TimeSpan duration = TimeSpan::from_seconds(10.0);
    auto walk = [&](const Timeline& timeline, const Repointing& repointing, std::vector<slot_rule::WalkStep>* steps) {
        return slot_rule::fit_in_window(w, w.start_epoch, std::span<const TimelineEntry>(timeline), duration,
                                        TimeSpan{}, LookupMode::Ordered, repointing, 0, steps);
    };
    auto same = [](const std::optional<Slot>& x, const std::optional<Slot>& y) {
        return x.has_value() == y.has_value() && (!x || (x->start == y->start && x->end == y->end));
    };
    Timeline base;
    base.push_back(sighted_entry(base, to_a, steering, at(20), at(30)));
    std::vector<slot_rule::WalkStep> steps;
    const auto whole = walk(base, plain, &steps);
    ASSERT_TRUE(same(walk(base, remembered, nullptr), whole));
    std::size_t creeping = 0;
    std::size_t moved = 0;
    for (const slot_rule::WalkStep& step : steps) {
        if (step.creeping == 0) continue;
        ++creeping;
        const ModifiedJulianDate end = time::add_span(step.start, duration);
        for (const ModifiedJulianDate& from : {end, time::sub_span(end, TimeSpan{0, 1})}) {
            Timeline timeline = base;
            insert_by_start(timeline, sighted_entry(timeline, to_a, steering, from, time::add_span(from, duration)));
            const auto expected = walk(timeline, plain, nullptr);
            EXPECT_TRUE(same(walk(timeline, remembered, nullptr), expected))
                << "creeping step " << step.creeping << (from == end ? ", look at its end" : ", look before its end");
            if (!same(expected, whole)) ++moved;
        }
    }
    // The walk creeps up to the bracket, and the looks put in move its slot.
    EXPECT_GE(creeping, static_cast<std::size_t>(slot_rule::kCreepingTries));
    EXPECT_GT(moved, 0U);
}

// Walks for b over timelines of looks at a, a first group (behind whose last look the line of sight
// to b creeps, turning nearly as fast as the sensor, until the walk brackets its start; or, from a
// later opening, does not) and a second group far after: a walk checks nothing ending past its
// slot, or where it ends on a start it bracketed, past the latest end it says that bracket checked;
// so taking out any look whose predecessor starts by then at the earliest leaves its slot as it was.
TEST(SlotFeasibility, AWalkChecksPastItsSlotOnlyUpToTheEndOfTheBracketThatEndedIt) {
    MovingSight f;
    const std::optional<bodies::SensorSteeringConstraints> steering = f.steering;
    const Sightline to_a{&f.state, "s", "a"};
    auto same = [](const std::optional<Slot>& x, const std::optional<Slot>& y) {
        return x.has_value() == y.has_value() && (!x || (x->start == y->start && x->end == y->end));
    };
    const TimeSpan duration = TimeSpan::from_seconds(10.0);
    std::size_t bracketed_walks = 0;
    std::size_t overshooting = 0;  // walks with a try ending past the slot
    std::size_t plain_walks = 0;
    std::size_t compared = 0;
    for (double first : {-10.0, -9.0, 20.0}) {
        for (std::size_t first_group : {1U, 2U}) {
            for (double opens : {0.0, 0.37, 9.0, 150.0, 400.0}) {
                Timeline base;
                for (std::size_t n = 0; n < first_group; ++n) {
                    const double t = first + 25.0 * static_cast<double>(n);
                    base.push_back(sighted_entry(base, to_a, steering, at(t), at(t + 10.0)));
                }
                for (double t = 600.0; t < 950.0; t += 35.0) {
                    base.push_back(sighted_entry(base, to_a, steering, at(t), at(t + 10.0)));
                }
                const SensorAccess w = window(opens, 1000);
                std::optional<ModifiedJulianDate> bracket_end;
                const Repointing repointing{Sightline{&f.state, "s", "b"}, &steering, nullptr, &bracket_end};
                std::vector<slot_rule::WalkStep> steps;
                const auto found = slot_rule::fit_in_window(w, w.start_epoch, std::span<const TimelineEntry>(base),
                                                            duration, TimeSpan{}, LookupMode::Ordered, repointing, 0,
                                                            &steps);
                ASSERT_TRUE(found);
                (bracket_end ? bracketed_walks : plain_walks) += 1;
                const ModifiedJulianDate reach = std::max(found->end, bracket_end.value_or(found->end));
                if (found->end < reach) ++overshooting;
                for (const slot_rule::WalkStep& step : steps) {
                    EXPECT_FALSE(reach < step.reach) << "first look at " << first << ", opening at " << opens;
                }
                for (std::size_t q = 1; q < base.size(); ++q) {
                    if (base[q - 1].start < reach) continue;
                    TrialTimeline trial(base);
                    trial.remove(q);
                    EXPECT_TRUE(same(slot_rule::fit_in_window(w, w.start_epoch, trial, duration, TimeSpan{},
                                                              LookupMode::Ordered,
                                                              Repointing{repointing.sight, &steering}),
                                     found))
                        << "first look at " << first << ", look " << q << " taken out";
                    ++compared;
                }
            }
        }
    }
    // Both kinds of walk come up, and some bracketing ones try starts past their slots.
    EXPECT_GT(bracketed_walks, 0U);
    EXPECT_GT(overshooting, 0U);
    EXPECT_GT(plain_walks, 0U);
    EXPECT_GT(compared, 50U);
}

TEST(SlotFeasibility, RepointingIsTimedOnTheLineOfSightAtEachNeighbouringLook) {
    MovingSight f;
    Timelines timelines;
    commit_sighted_entry(timelines, Sightline{&f.state, "s", "a"}, f.steering, at(20), at(30));
    CandidateRow row{UnitVector{1, 0, 0}, TimeSpan::from_seconds(10), std::nullopt, f.state.access.begin()->second,
                     Sightline{&f.state, "s", "b"}};
    SlotOutcome outcome = find_feasible_slot(row, timeline_of(timelines, "s"), 0.0, f.steering, LookupMode::Ordered);
    ASSERT_TRUE(std::holds_alternative<Slot>(outcome));
    const double start = *span_seconds(at(0), std::get<Slot>(outcome).start);
    // [0, 10) would leave 10 s to slew back the 11.3 deg to a by 20 s; so the look goes after a,
    // once the line of sight it turns to (still moving away) is reached: the root of
    // t - 30 = turned(t) at 1 deg/s, found here by bisection.
    double lo = 30.0, hi = 200.0;
    for (int k = 0; k < 100; ++k) ((0.5 * (lo + hi) - 30.0 < MovingSight::turned(0.5 * (lo + hi))) ? lo : hi) =
        0.5 * (lo + hi);
    // Within 10 ms: past sixteen steps of creeping up on the fixed point the start moves on by
    // milliseconds.
    EXPECT_NEAR(start, lo, 1e-2);
    EXPECT_GE(start - 30.0, MovingSight::turned(start) - 1e-6);
    // Committed, the look is busy from the end of a: its whole gap is the slew.
    const ModifiedJulianDate busy = commit_sighted_entry(timelines, row.sight, f.steering, at(start), at(start + 10));
    EXPECT_NEAR(*span_seconds(at(0), busy), 30.0, 1e-2);
    // A look of a between the two must now also leave room to slew on to b.
    CandidateRow again{UnitVector{1, 0, 0}, TimeSpan::from_seconds(10), at(30), f.state.access.begin()->second,
                       Sightline{&f.state, "s", "a"}};
    outcome = find_feasible_slot(again, timeline_of(timelines, "s"), 0.0, f.steering, LookupMode::Ordered);
    ASSERT_TRUE(std::holds_alternative<Slot>(outcome));
    const double after = *span_seconds(at(0), std::get<Slot>(outcome).start);
    EXPECT_GE(after, start + 10.0 + MovingSight::turned(start + 10.0) - 1e-6);
}

// A gate of the sensor that closes for a moment inside an access window (a stretch shorter than
// the checks the window was found on): a look may not start or end inside it.
TEST(SlotFeasibility, ALookHoldsItsSensorsGatesAtItsStartAndEnd) {
    struct Case {
        double from, to;                      // the window [s]
        double closed_from, closed_to;        // the gate's closed stretch [s]
        std::optional<double> earliest;       // the slot rule's anchor
        std::optional<double> start;          // the look's start, none: no slot
    };
    const Case cases[] = {
        {0, 100, 8.0, 10.0, std::nullopt, 0.0},     // closed inside the look only: it stays at 0
        {0, 100, 9.0, 11.0, std::nullopt, 1.0},     // closed at its end: moved to end as it opens
        {0, 100, 19.0, 21.0, 20.0, 21.0},           // closed at its start
        {0, 100, 9.0, 11.0, 5.0, 5.0},              // from 5 s on it ends at 15 s, clear of it
        {0, 12, 1.0, 11.5, std::nullopt, std::nullopt},  // no room on either side of it: refused
    };
    for (bool steered : {false, true}) {
        for (std::size_t k = 0; k < std::size(cases); ++k) {
            const Case& c = cases[k];
            Fixture f({"s"}, steered ? std::optional(bodies::SensorSteeringConstraints{2.0, 5.0, 10.0})
                                     : std::nullopt);
            f.windows("s", "t", {window(c.from, c.to)}, UnitVector{1, 0, 0});
            const auto key = pack_pair(f.state.intern_id("s"), f.state.intern_id("t"));
            const double closed_from = c.closed_from;
            const double closed_to = c.closed_to;
            f.state.gate_margins[key] = std::make_shared<const GateMargin>([=](const ModifiedJulianDate& t) {
                const double s = *span_seconds(at(0), t);
                return (s > closed_from && s < closed_to) ? -1.0 : 1.0;
            });
            CandidateRow row{std::nullopt, TimeSpan::from_seconds(10),
                             c.earliest ? std::optional(at(*c.earliest)) : std::nullopt, f.state.access[key],
                             Sightline{&f.state, "s", "t"}, std::nullopt};
            const auto steering = f.network.ground_stations[0].sensors[0].steering_constraints;
            SlotOutcome outcome = find_feasible_slot(row, {}, 0.0, steering, LookupMode::Ordered);
            const std::string label = "case " + std::to_string(k) + (steered ? " steered" : " plain");
            if (!c.start) {
                ASSERT_TRUE(std::holds_alternative<std::string_view>(outcome)) << label;
                EXPECT_EQ(std::get<std::string_view>(outcome), kNoSlot) << label;
            } else {
                ASSERT_TRUE(std::holds_alternative<Slot>(outcome)) << label;
                const Slot& slot = std::get<Slot>(outcome);
                const double start = *span_seconds(at(0), slot.start);
                const double end = *span_seconds(at(0), slot.end);
                // Within the 1 ms the opening is found to, never inside the closed stretch.
                EXPECT_NEAR(start, *c.start, 1.5e-3) << label;
                for (double edge : {start, end}) EXPECT_FALSE(edge > closed_from && edge < closed_to) << label;
            }
            // The solve commits the look where the slot rule put it, or leaves it unscheduled.
            f.request(f.target("t"), 5, {sample()});
            SensorSchedule schedule = f.solve();
            if (!c.start || c.earliest) continue;
            ASSERT_EQ(schedule.scheduled_tasks.size(), 1U) << label;
            const double start = *span_seconds(at(0), schedule.scheduled_tasks[0].start);
            EXPECT_NEAR(start, *c.start, 1.5e-3) << label;
        }
    }
    // Refused by the solve with the reason it gives a window without room.
    Fixture f({"s"});
    f.windows("s", "t", {window(0, 12)}, UnitVector{1, 0, 0});
    f.state.gate_margins[pack_pair(f.state.intern_id("s"), f.state.intern_id("t"))] =
        std::make_shared<const GateMargin>([](const ModifiedJulianDate& t) {
            const double s = *span_seconds(at(0), t);
            return (s > 1.0 && s < 11.5) ? -1.0 : 1.0;
        });
    f.request(f.target("t"), 5, {sample()});
    SensorSchedule schedule = f.solve();
    EXPECT_TRUE(schedule.scheduled_tasks.empty());
    ASSERT_EQ(schedule.unscheduled_tasks.size(), 1U);
    EXPECT_EQ(schedule.unscheduled_tasks[0].reason, kNoSlot);
}

TEST(SlotFeasibility, RemovingOneOfTwoEqualBusyFromEntriesKeepsTheOther) {
    Timelines timelines;
    commit_timeline_entry(timelines, "s", at(10), at(20), TimeSpan{}, std::nullopt);
    commit_timeline_entry(timelines, "s", at(10), at(30), TimeSpan{}, std::nullopt);
    remove_timeline_entry(timelines["s"], at(10), at(30));
    ASSERT_EQ(timelines["s"].size(), 1U);
    EXPECT_EQ(timelines["s"][0].end, at(20));
}

TEST(GreedyScheduler, SoftBandGoesByWeightThenPriorityThenRequestOrder) {
    Fixture f({"s"});
    auto a = f.target("a");
    auto b = f.target("b");
    f.windows("s", "a", {window(0, 15)});
    f.windows("s", "b", {window(0, 15)});
    f.request(a, 5, {sample()}, 1.0);
    f.request(b, 5, {sample()}, 2.0);
    SensorSchedule schedule = f.solve();
    ASSERT_EQ(schedule.scheduled_tasks.size(), 1U);
    EXPECT_EQ(schedule.scheduled_tasks[0].task.target->id, "b");
    ASSERT_EQ(schedule.unscheduled_tasks.size(), 1U);
    EXPECT_EQ(schedule.unscheduled_tasks[0].reason, kNoSlot);

    f.requests[1].effect_weight = 1.0;
    f.requests[1].priority = 4;
    schedule = f.solve();
    EXPECT_EQ(schedule.scheduled_tasks[0].task.target->id, "b");  // smaller priority number
    f.requests[1].priority = 5;
    schedule = f.solve();
    EXPECT_EQ(schedule.scheduled_tasks[0].task.target->id, "a");  // earlier request
}

TEST(GreedyScheduler, HardBandSearchFindsTheAssignmentTheGreedyOrderBlocks) {
    // Task "a" fits either sensor, task "b" only sensor 0; both need the whole window. Placing "a"
    // first on the lower sensor would leave "b" nowhere.
    for (std::size_t sensors : {2U, 9U}) {
        std::vector<std::string> ids;
        for (std::size_t i = 0; i < sensors; ++i) ids.push_back("s" + std::to_string(i));
        Fixture f(ids);
        auto a = f.target("a");
        auto b = f.target("b");
        f.windows("s0", "a", {window(0, 10)});
        f.windows("s1", "a", {window(0, 10)});
        f.windows("s0", "b", {window(0, 10)});
        f.request(a, 1, {sample()});
        f.request(b, 1, {sample()});
        SensorSchedule schedule = f.solve();
        ASSERT_EQ(schedule.scheduled_tasks.size(), 2U) << sensors;
        EXPECT_TRUE(schedule.unscheduled_tasks.empty());
        EXPECT_EQ(schedule.scheduled_tasks[0].sensor.id, "s0");
        EXPECT_EQ(schedule.scheduled_tasks[0].task.target->id, "b");
        EXPECT_EQ(schedule.scheduled_tasks[1].sensor.id, "s1");
        EXPECT_EQ(schedule.sensor_ids.size(), sensors);
    }
}

TEST(GreedyScheduler, HardFallbackPlacesTheEarlierDeadlineAndReportsTheOther) {
    Fixture f({"s"});
    auto a = f.target("a");
    auto b = f.target("b");
    f.windows("s", "a", {window(0, 70)});  // latest start 10 s
    f.windows("s", "b", {window(0, 20)});  // latest start 0 s
    f.request(a, 1, {dwell(60)});
    f.request(b, 1, {dwell(20)});
    SensorSchedule schedule = f.solve();
    ASSERT_EQ(schedule.scheduled_tasks.size(), 1U);
    EXPECT_EQ(schedule.scheduled_tasks[0].task.target->id, "b");
    ASSERT_EQ(schedule.unscheduled_tasks.size(), 1U);
    EXPECT_EQ(schedule.unscheduled_tasks[0].task.target->id, "a");
    EXPECT_EQ(schedule.unscheduled_tasks[0].reason, kNoSlot);
    ASSERT_EQ(schedule.achieved_effects.size(), 2U);
    EXPECT_EQ(schedule.achieved_effects[0].achieved_quality, 0.0);
    EXPECT_FALSE(schedule.achieved_effects[0].satisfied);
    EXPECT_EQ(schedule.achieved_effects[1].achieved_quality, 1.0);
    EXPECT_TRUE(schedule.achieved_effects[1].satisfied);
    ASSERT_EQ(schedule.achieved_effects[1].credit_kinds.size(), 1U);
    EXPECT_EQ(schedule.achieved_effects[1].credit_kinds[0], CreditKind::Dedicated);
}

TEST(GreedyScheduler, ReasonsFollowThePrecedenceOfTheTexts) {
    Fixture f({"s0", "s1"});
    auto t = f.target("t");
    f.windows("s0", "t", {window(0, 5)});  // too short: the slot text outranks "no window" on s1
    f.request(t, 5, {sample()});
    f.request(t, 5, {sample()}).allowed_sensors = std::vector<std::string>{"elsewhere"};
    f.request(t, 5, {dwell(-1)});
    f.request(t, 5, {SensorTaskType{SensorTaskType::GridSearch{}}});
    f.request(t, 5, {dwell(-1)}).allowed_sensors = std::vector<std::string>{"s1"};
    SensorSchedule schedule = f.solve();
    ASSERT_EQ(schedule.unscheduled_tasks.size(), 5U);
    // An admitted sensor's own text replaces the allowlist text, whatever its rank.
    EXPECT_EQ(schedule.unscheduled_tasks[4].reason, "Dwell duration must be non-negative");
    EXPECT_EQ(schedule.unscheduled_tasks[0].reason, kNoSlot);
    EXPECT_EQ(schedule.unscheduled_tasks[1].reason, kNotInAllowlist);
    EXPECT_EQ(schedule.unscheduled_tasks[2].reason, "Dwell duration must be non-negative");
    EXPECT_EQ(schedule.unscheduled_tasks[3].reason,
              "GridSearch requires a covariance on the target to size the angular raster");
}

TEST(GreedyScheduler, SlewGapSeparatesLooksByTheAngleBetweenPointings) {
    bodies::SensorSteeringConstraints steering{0.1, 2.0, 3.0};  // rad/s, s, s
    Fixture f({"s"}, steering);
    auto a = f.target("a");
    auto b = f.target("b");
    f.windows("s", "a", {window(0, 1000)}, UnitVector{1, 0, 0});
    f.windows("s", "b", {window(0, 1000)}, UnitVector{0, 1, 0});
    f.request(a, 5, {sample()}, 2.0);
    f.request(b, 5, {sample()}, 1.0);
    SensorSchedule schedule = f.solve();
    ASSERT_EQ(schedule.scheduled_tasks.size(), 2U);
    EXPECT_EQ(schedule.scheduled_tasks[0].start, at(0));
    // The first look pays settle and setup before it (busy from -5 s); the second pays
    // pi/2 / 0.1 + 5 s after the first ends at 10 s.
    const double gap = (std::acos(0.0) / 0.1) + 5.0;
    EXPECT_EQ(schedule.scheduled_tasks[1].start, time::add_span(at(10), TimeSpan::from_seconds(gap)));
}

TEST(LocalSearch, MovesABlockingLookToPlaceALighterTask) {
    for (std::uint32_t cap : {0U, 2U}) {
        Fixture f({"s0", "s1"});
        auto a = f.target("a");
        auto b = f.target("b");
        f.windows("s0", "a", {window(0, 10)});
        f.windows("s1", "a", {window(0, 10)});
        f.windows("s0", "b", {window(0, 10)});
        f.request(a, 5, {sample()}, 2.0);
        f.request(b, 5, {sample()}, 1.0);
        f.state.options.local_search_pass_cap = cap;
        SensorSchedule schedule = f.solve();
        if (cap == 0) {
            ASSERT_EQ(schedule.scheduled_tasks.size(), 1U);
            EXPECT_EQ(schedule.scheduled_tasks[0].sensor.id, "s0");
            ASSERT_EQ(schedule.unscheduled_tasks.size(), 1U);
            continue;
        }
        ASSERT_EQ(schedule.scheduled_tasks.size(), 2U);
        EXPECT_TRUE(schedule.unscheduled_tasks.empty());
        EXPECT_EQ(schedule.scheduled_tasks[0].sensor.id, "s0");
        EXPECT_EQ(schedule.scheduled_tasks[0].task.target->id, "b");
        EXPECT_EQ(schedule.scheduled_tasks[1].sensor.id, "s1");
        EXPECT_EQ(schedule.scheduled_tasks[1].task.target->id, "a");
        EXPECT_TRUE(schedule.achieved_effects[0].satisfied);
        EXPECT_TRUE(schedule.achieved_effects[1].satisfied);
    }
}

TEST(LocalSearch, CadenceRevisitsKeepTheirOwnOccurrenceAfterAnImprovingPass) {
    // Occurrence 0 lands on s1 at 0 s, occurrence 1 on s0 at its 3600 s anchor, so the scheduled
    // list (grouped by sensor) holds the revisit first. A lighter task then needs s1 at 0 s.
    Fixture f({"s0", "s1"});
    auto t = f.target("t");
    auto u = f.target("u");
    f.windows("s0", "t", {window(3600, 3700)});
    f.windows("s1", "t", {window(0, 100)});
    f.windows("s1", "u", {window(0, 12)});
    SensorTaskType revisit{SensorTaskType::Sample{TimeSpan::from_seconds(3600)}};
    f.request(t, 5, {revisit}, 2.0).occurrence_index = 0;
    SensorTaskRequest& second = f.request(t, 5, {revisit}, 2.0);
    second.occurrence_index = 1;
    second.earliest_start = at(3600);
    second.request_index = 0;
    f.requests[0].request_index = 0;
    f.request(u, 5, {sample()}, 1.0);
    SensorSchedule schedule = f.solve();
    ASSERT_EQ(schedule.scheduled_tasks.size(), 3U);
    EXPECT_TRUE(schedule.unscheduled_tasks.empty());
    for (const ScheduledSensorTask& look : schedule.scheduled_tasks) {
        if (look.task.earliest_start) {
            EXPECT_GE(look.start, *look.task.earliest_start);
        }
        if (look.sensor.id == "s0") {
            EXPECT_EQ(look.task.occurrence_index, 1U);
        }
    }
    for (const AchievedEffect& effect : schedule.achieved_effects) {
        EXPECT_TRUE(effect.satisfied);
        ASSERT_EQ(effect.contributing_tasks.size(), 1U);
        EXPECT_EQ(effect.contributing_tasks[0].task.occurrence_index, effect.request.occurrence_index);
    }
}

TEST(LocalSearch, RequestsOfOneTargetWithTheirOwnEarliestStartsAreMovedByTheirOwn) {
    // a1, a1' (the same look at another weight) and a2 (from 40 s on) take [0, 10), [10, 20) and
    // [40, 50); b, lighter, can only look in [40, 50). The search moves a2 out of b's way, to its
    // first slot from 40 s on, after b: a2's walk is not that of the looks without an earliest start.
    Fixture f({"s0"});
    auto a = f.target("a");
    auto b = f.target("b");
    f.windows("s0", "a", {window(0, 100)});
    f.windows("s0", "b", {window(40, 50)});
    f.request(a, 5, {sample()}, 3.0);
    f.request(a, 5, {sample()}, 2.5);
    f.request(a, 5, {sample()}, 3.0).earliest_start = at(40);
    f.request(b, 5, {sample()}, 1.0);
    SensorSchedule schedule = f.solve();
    ASSERT_EQ(schedule.scheduled_tasks.size(), 4U);
    std::vector<std::pair<std::string, ModifiedJulianDate>> looks;
    for (const ScheduledSensorTask& look : schedule.scheduled_tasks) {
        looks.emplace_back(look.task.target->id + (look.task.earliest_start ? "2" : ""), look.start);
    }
    const std::vector<std::pair<std::string, ModifiedJulianDate>> expected{
        {"a", at(0)}, {"a", at(10)}, {"b", at(40)}, {"a2", at(50)}};
    EXPECT_EQ(looks, expected);
}

TEST(LocalSearch, WorkBudgetStopsTheSearchAndKeepsTheMovesFoundBeforeIt) {
    // Three sensor pairs; on each, the heavier task a_k takes s_2k, where the lighter b_k alone can
    // look, and local search moves a_k to s_2k+1. A budget too small for all three moves keeps
    // those it found, says the search was cut short, and leaves every sensor's looks disjoint.
    auto solve = [](std::optional<std::uint64_t> budget) {
        Fixture f({"s0", "s1", "s2", "s3", "s4", "s5"});
        for (int k = 0; k < 3; ++k) {
            auto a = f.target("a" + std::to_string(k));
            auto b = f.target("b" + std::to_string(k));
            const std::string first = "s" + std::to_string(2 * k);
            const std::string second = "s" + std::to_string((2 * k) + 1);
            f.windows(first, a->id, {window(0, 10)});
            f.windows(second, a->id, {window(0, 10)});
            f.windows(first, b->id, {window(0, 10)});
            f.request(a, 5, {sample()}, 2.0);
            f.request(b, 5, {sample()}, 1.0);
        }
        f.state.local_search_budget = budget;
        return f.solve();
    };
    const SensorSchedule full = solve(std::nullopt);
    EXPECT_EQ(full.scheduled_tasks.size(), 6U);
    EXPECT_FALSE(full.search_truncated);
    std::vector<std::size_t> placed_by_budget;
    for (std::uint64_t budget = 0; budget < 400; ++budget) {
        const SensorSchedule cut = solve(budget);
        placed_by_budget.push_back(cut.scheduled_tasks.size());
        if (cut.scheduled_tasks.size() < 6U) {
            EXPECT_TRUE(cut.search_truncated) << budget;
        }
        for (std::size_t n = 1; n < cut.scheduled_tasks.size(); ++n) {
            const auto& before = cut.scheduled_tasks[n - 1];
            const auto& after = cut.scheduled_tasks[n];
            if (before.sensor.id == after.sensor.id) {
                EXPECT_LE(before.end, after.start) << budget;
            }
        }
    }
    EXPECT_EQ(placed_by_budget.front(), 3U);
    EXPECT_TRUE(std::is_sorted(placed_by_budget.begin(), placed_by_budget.end()));
    // Some budget ends the search between moves, and a large enough one finds all three.
    EXPECT_TRUE(std::any_of(placed_by_budget.begin(), placed_by_budget.end(),
                            [](std::size_t placed) { return placed == 4U || placed == 5U; }));
    EXPECT_EQ(placed_by_budget.back(), 6U);
}

TEST(LocalSearch, APairTakesTheCandidatesSlotOfASingleMoveOnlyWhereThatWalkStoppedBeforeTheOtherLook) {
    // c, the lightest look, fits nowhere on s0, and no single look taken out makes way for it; the
    // search then takes out two looks of s0, a and b. With a taken out alone c took a slot (and a
    // found no other place). In the first cases b comes after a with g between them, starting 1 s,
    // 1 ns or no time after that slot ends: with b out as well c takes that slot again, a goes where
    // b was and b to its second window. In the last, b comes before a: c's walk with a out was
    // pushed past b to a's place, and with b out too c takes b's place, b and a going on after it.
    struct Look {
        std::string id;
        double weight;
        std::vector<SensorAccess> windows;
    };
    struct Case {
        std::string_view name;
        std::vector<Look> looks;  // c last
        std::vector<std::pair<std::string, std::int64_t>> expected;  // starts in ns from at(0)
    };
    auto ns = [](const ModifiedJulianDate& t) {
        return ((t.days - 60000) * 86'400'000'000'000LL) + t.nanoseconds;
    };
    constexpr std::int64_t s = 1'000'000'000;
    auto after_a = [](const ModifiedJulianDate& c_from) {
        return std::vector<Look>{{"a", 5.0, {window(20, 30), window(60, 70)}},
                                 {"g", 5.0, {window(30, 40)}},
                                 {"b", 4.0, {window(60, 70), window(100, 110)}},
                                 {"c", 1.0, {SensorAccess{"host", "", c_from, at(30)}}}};
    };
    const Case cases[] = {
        {"g 1 s after c's slot", after_a(at(19)), {{"c", 19 * s}, {"g", 30 * s}, {"a", 60 * s}, {"b", 100 * s}}},
        {"g 1 ns after c's slot",
         after_a(time::sub_span(at(20), TimeSpan{0, 1})),
         {{"c", (20 * s) - 1}, {"g", 30 * s}, {"a", 60 * s}, {"b", 100 * s}}},
        {"g where c's slot ends", after_a(at(20)), {{"c", 20 * s}, {"g", 30 * s}, {"a", 60 * s}, {"b", 100 * s}}},
        {"b before a",
         {{"g", 6.0, {window(15, 25)}},
          {"b", 5.0, {window(40, 60)}},
          {"a", 3.0, {window(40, 65)}},
          {"c", 1.0, {window(35, 60)}}},
         {{"g", 15 * s}, {"c", 35 * s}, {"b", 45 * s}, {"a", 55 * s}}},
    };
    for (const Case& c : cases) {
        Fixture f({"s0"});
        for (const Look& look : c.looks) {
            auto target = f.target(look.id);
            f.windows("s0", look.id, look.windows);
            f.request(target, 5, {sample()}, look.weight);
        }
        const SensorSchedule schedule = f.solve();
        std::vector<std::pair<std::string, std::int64_t>> looks;
        for (const ScheduledSensorTask& look : schedule.scheduled_tasks) {
            looks.emplace_back(look.task.target->id, ns(look.start));
        }
        EXPECT_EQ(looks, c.expected) << c.name;
        EXPECT_TRUE(schedule.unscheduled_tasks.empty()) << c.name;
    }
}

TEST(LocalSearch, APairMovesALookWithAnEarliestStartIntoTheRoomTheOtherLeaves) {
    // h [80, 90), j [105, 115) and g [120, 130) hold s1; i, from its earliest start on, finds j in
    // its way there and takes [200, 210) on s0; c fits only in [100, 110) on s1. No single move
    // places c (j, taken out, finds i where it could go). Taking out i and j, c takes [100, 110),
    // i the rest of the room j left up to g, from its earliest start on, and j the place of i.
    // Around the end of h (where the room is i's plain one or not) and around the latest start
    // that fits (i then ends exactly where g starts), the pair is tried as the room allows. With
    // the decoy d, which fits only in [103, 113) on s1 and is tried before c, the pair (i, j) fails
    // for d (i has no room left after it) and c's pass starts from the answers d's pass wrote into
    // the row of j's room: i is still tried with j.
    auto ns = [](const ModifiedJulianDate& t) {
        return ((t.days - 60000) * 86'400'000'000'000LL) + t.nanoseconds;
    };
    constexpr std::int64_t s = 1'000'000'000;
    using Starts = std::vector<std::pair<std::string, std::int64_t>>;  // in ns from at(0), s0 first
    struct Case {
        std::string_view name;
        ModifiedJulianDate from;
        Starts expected;
    };
    const Starts moved{{"j", 200 * s}, {"h", 80 * s}, {"c", 100 * s}, {"i", 110 * s}, {"g", 120 * s}};
    const Starts kept{{"i", 200 * s}, {"h", 80 * s}, {"j", 105 * s}, {"g", 120 * s}};
    const Case cases[] = {
        {"from the end of h", at(90), moved},
        {"from 1 ns after the end of h", time::add_span(at(90), TimeSpan{0, 1}), moved},
        {"from the latest start that fits", at(110), moved},
        {"from 1 ns past it", time::add_span(at(110), TimeSpan{0, 1}), kept},
    };
    struct Look {
        std::string id;
        std::vector<SensorAccess> on_s0;
        std::vector<SensorAccess> on_s1;
    };
    const Look looks[] = {{"h", {}, {window(80, 90)}},
                          {"g", {}, {window(120, 130)}},
                          {"j", {window(200, 210)}, {window(105, 115)}},
                          {"i", {window(200, 210)}, {window(110, 120)}},
                          {"d", {}, {window(103, 113)}},
                          {"c", {}, {window(100, 110)}}};  // heaviest first
    for (const Case& c : cases) {
        for (const bool decoy : {false, true}) {
            Fixture f({"s0", "s1"});
            double weight = 6.0;
            std::size_t requested = 0;
            for (const Look& look : looks) {
                if (look.id == "d" && !decoy) continue;
                ++requested;
                auto target = f.target(look.id);
                if (!look.on_s0.empty()) f.windows("s0", look.id, look.on_s0);
                f.windows("s1", look.id, look.on_s1);
                SensorTaskRequest& request = f.request(target, 5, {sample()}, weight);
                if (look.id == "i") request.earliest_start = c.from;
                weight -= 1.0;
            }
            const SensorSchedule schedule = f.solve();
            Starts placed;
            for (const ScheduledSensorTask& look : schedule.scheduled_tasks) {
                placed.emplace_back(look.task.target->id, ns(look.start));
            }
            EXPECT_EQ(placed, c.expected) << c.name << (decoy ? ", decoy" : "");
            EXPECT_EQ(schedule.unscheduled_tasks.size(), requested - c.expected.size()) << c.name;
        }
    }
}

TEST(SchedulingRun, CadenceLoweringCountsAnchorsAndCapsOccurrences) {
    auto satellite = std::make_shared<bodies::Satellite>();
    struct Case {
        double horizon_seconds;
        double revisit_seconds;
        std::size_t count;
        bool truncated;
    };
    const Case cases[] = {{86400, 3600, 24, false}, {86400, 7000, 13, false}, {0, 3600, 1, false},
                          {100 * 86400.0, 60, 100'000, true}};
    for (const Case& c : cases) {
        SensorTaskRequest request;
        request.satellite = satellite;
        request.priority = 1;
        request.task_types = {SensorTaskType{SensorTaskType::Sample{TimeSpan::from_seconds(c.revisit_seconds)}},
                              SensorTaskType{SensorTaskType::GridSearch{}}};
        std::vector<SensorTaskRequest> input{request};
        auto lowered = lower_cadences(input, at(0), at(c.horizon_seconds), 1);
        ASSERT_TRUE(lowered.ok());
        ASSERT_EQ(lowered->size(), c.count + 1) << c.revisit_seconds;
        for (std::size_t i = 0; i < c.count; ++i) {
            const SensorTaskRequest& occurrence = (*lowered)[i];
            EXPECT_EQ(occurrence.occurrence_index, i);
            EXPECT_EQ(occurrence.cadence_truncated, c.truncated);
            EXPECT_EQ(occurrence.priority, i == 0 ? 1U : 2U);
            if (i > 0) {
                // The interval in seconds is days x 86400 + nanoseconds / 1e9, then times i.
                const double revisit = static_cast<double>(TimeSpan::from_seconds(c.revisit_seconds).nanoseconds) / 1e9;
                EXPECT_EQ(occurrence.earliest_start, at(revisit * static_cast<double>(i)));
            }
        }
        const SensorTaskRequest& grid = lowered->back();
        EXPECT_FALSE(grid.occurrence_index.has_value());
        EXPECT_EQ(grid.request_index, 0U);
    }
}

TEST(SchedulingRun, MixedTimeSystemCadenceWithoutTablesFailsWithTheSubtractionText) {
    SensorTaskRequest request;
    request.satellite = std::make_shared<bodies::Satellite>();
    request.task_types = {SensorTaskType{SensorTaskType::Sample{TimeSpan::from_seconds(60)}}};
    std::vector<SensorTaskRequest> input{request};
    ModifiedJulianDate end = at(3600);
    end.time_system = TimeSystem::UT1;
    auto lowered = lower_cadences(input, at(0), end, 1);
    ASSERT_FALSE(lowered.ok());
    EXPECT_EQ(lowered.error(), EpochSpanFailure{}.display());
}

// The lines of sight a run keeps per thread are the ones worked out afresh, bit for bit: a ground
// site watching a TEME arc at 60,000 epochs (many times what the run's tables first hold, so that
// they grow), asked twice in one run, once in another run and again in the first.
TEST(SchedulingLinesOfSight, KeptForARunAsWorkedOut) {
    ASSERT_TRUE(velunor::testing::load_fixture_tables());
    const ModifiedJulianDate base{57750, 0, TimeSystem::UTC};  // inside the fixture's tables
    const auto epoch = [&](double seconds) { return time::add_span(base, TimeSpan::from_seconds(seconds)); };
    // A circular orbit of 7,000 km radius, one knot a minute over a day.
    const double rate = 2.0 * std::acos(-1.0) / 5800.0;
    std::vector<elements::CartesianState> knots;
    for (double t = 0.0; t <= 86'400.0; t += 60.0) {
        const double a = rate * t;
        knots.push_back({epoch(t), elements::CartesianVector{{7000.0 * std::cos(a), 7000.0 * std::sin(a), 0.0}},
                         elements::CartesianVector{{-7000.0 * rate * std::sin(a), 7000.0 * rate * std::cos(a), 0.0}},
                         std::nullopt, core::ReferenceFrame::TEME});
    }
    const auto arc = elements::Ephemeris::from_states("t", std::move(knots));
    ASSERT_TRUE(arc.has_value());
    const SensorHost host{std::array<double, 3>{6378.0, 0.0, 0.0}, nullptr};
    const SchedulingState::ResolvedSight fresh{&host, &*arc, std::nullopt, 0};  // no generation: nothing kept
    SchedulingState::ResolvedSight first = fresh;
    first.rotation_generation = SchedulingState::next_rotation_generation();
    SchedulingState::ResolvedSight second = fresh;
    second.rotation_generation = SchedulingState::next_rotation_generation();
    std::vector<UnitVector> expected;
    for (int k = 0; k < 60'000; ++k) {
        const auto direction = SchedulingState::line_of_sight_at(fresh, epoch(1.25 * k + 0.001));
        ASSERT_TRUE(direction.has_value());
        expected.push_back(*direction);
    }
    for (const auto* sight : {&first, &first, &second, &first}) {
        for (int k = 0; k < 60'000; ++k) {
            const auto direction = SchedulingState::line_of_sight_at(*sight, epoch(1.25 * k + 0.001));
            ASSERT_TRUE(direction.has_value());
            ASSERT_EQ(std::memcmp(direction->data(), expected[k].data(), sizeof(UnitVector)), 0)
                << "run " << sight->rotation_generation << " epoch " << k;
        }
    }
}

}  // namespace test_events_sensor_scheduling
}  // namespace
}  // namespace velunor::events::sensor_schedule
