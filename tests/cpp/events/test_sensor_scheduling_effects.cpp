// Effect-based demand: validation texts, lowering, the same-target merge, the credit-and-residual
// pass over hand-built access windows, and the custody revisit model against an independent
// two-body propagation.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "elements/covariance_matrix.hpp"
#include "events/sensor_schedule/custody_revisit.hpp"
#include "events/sensor_schedule/greedy.hpp"
#include "events/sensor_schedule/look_substitution.hpp"
#include "events/sensor_schedule/sda_effect_request.hpp"
#include "events/sensor_schedule/sensor_scheduling_run.hpp"

namespace velunor::events::sensor_schedule {
namespace {
namespace test_sensor_scheduling_effects {

using E = SDAMissionEffect;
using T = SensorTaskType;
using time::ModifiedJulianDate;
using time::TimeSpan;
using time::TimeSystem;

// Places a test time on one UTC scale that starts at MJD 60000, so at(0) serves as the horizon
// start and window bounds can be read as seconds after it.
ModifiedJulianDate at(double seconds) {
    return time::add_span(ModifiedJulianDate{60000, 0, TimeSystem::UTC}, TimeSpan::from_seconds(seconds));
}
TimeSpan sec(double s) { return TimeSpan::from_seconds(s); }
T sample() { return T{T::Sample{}}; }
T dwell(double s) { return T{T::Dwell{sec(s), {}}}; }

// Allocates a new satellite on each call. Tests that need several requests on one target call it
// once and pass the same handle to each of them.
SatelliteHandle target(const std::string& id) {
    auto satellite = std::make_shared<bodies::Satellite>();
    satellite->id = id;
    return satellite;
}

// The default value and priority are both valid, so a row that passes just an effect can fail only
// on that effect's own parameters.
SDAEffectRequest effect_request(E effect, double value = 1.0, std::uint32_t priority = 1) {
    return SDAEffectRequest{std::move(effect), target("x"), value, priority};
}

// The rows pin the order of the checks as well as the texts: mission_value comes first, then
// priority, then the effect's parameters in field order. A value of -1e-7 with priority 0
// therefore reports mission_value, and Custody{0.0, -1.0} reports max_position_error. Negative
// zero passes, and so does a Characterization of -5 s, whose duration is not checked. Numbers are
// expected in plain decimal form, so -1e-7 prints as -0.0000001.
TEST(EffectRequest, ValidationReportsTheFirstFailureWithItsText) {
    struct Case {
        SDAEffectRequest request;
        const char* text;  // nullptr: valid
    };
    const double nan = std::nan("");
    const Case cases[] = {
        {effect_request(E{E::Identification{}}, -0.0), nullptr},
        {effect_request(E{E::Identification{}}, -1e-7, 0), "mission_value must be a finite value of at least 0, got -0.0000001"},
        {effect_request(E{E::Identification{}}, nan), "mission_value must be a finite value of at least 0, got NaN"},
        {effect_request(E{E::Identification{}}, 2.0, 0), "priority must be at least 1 (1 = highest), got 0"},
        {effect_request(E{E::Custody{0.0, -1.0}}), "Custody max_position_error must be a finite value greater than 0 km, got 0"},
        {effect_request(E{E::Custody{1.5, -0.25}}),
         "Custody maneuver_delta_v_bound must be a finite value of at least 0 km/s, got -0.25"},
        {effect_request(E{E::Custody{1.5, 0.0}}), nullptr},
        {effect_request(E{E::ThreatAssessment{sec(0), sec(-1)}}),
         "ThreatAssessment revisit_interval must be a strictly positive duration, got 0 s"},
        {effect_request(E{E::ThreatAssessment{sec(60), sec(-1.5)}}),
         "ThreatAssessment dwell_duration must be a strictly positive duration, got -1.5 s"},
        {effect_request(E{E::OutcomeAssessment{sec(-2), sec(0)}}),
         "OutcomeAssessment window must be a strictly positive duration, got -2 s"},
        {effect_request(E{E::OutcomeAssessment{sec(2), sec(0)}}),
         "OutcomeAssessment duration must be a strictly positive duration, got 0 s"},
        {effect_request(E{E::Discrimination{-std::numeric_limits<double>::infinity()}}),
         "Discrimination minimum_separation must be a finite value greater than 0 km, got -inf"},
        {effect_request(E{E::ChangeDetection{sec(-0.75)}}),
         "ChangeDetection revisit_interval must be a strictly positive duration, got -0.75 s"},
        {effect_request(E{E::Characterization{sec(-5)}}), nullptr},
    };
    for (const Case& c : cases) {
        auto valid = validate_effect_request(c.request);
        if (c.text == nullptr) {
            // The streamed text is evaluated only when the expectation fails, so error() is not
            // read from a valid result.
            EXPECT_TRUE(valid.ok()) << valid.error();
        } else {
            // This has to be an ASSERT because the next line reads error(), which is there to read
            // only after a failed validation. It also ends the test at the first row that is
            // wrongly accepted.
            ASSERT_FALSE(valid.ok()) << c.text;
            EXPECT_EQ(valid.error(), c.text);
        }
    }
}

// Characterization time is cut into dwells of at most 300 s with the remainder last: 601 s gives
// 300 + 300 + 1, 600 s gives two dwells with no empty third one, and 0 s gives no look at all. The
// order of the looks is part of the expectation, since whole vectors are compared: a threat
// assessment dwells before its repeated samples, and an outcome assessment searches before it
// dwells.
TEST(EffectRequest, LoweringMapsEachEffectToItsLooks) {
    struct Case {
        E effect;
        std::vector<T> looks;
    };
    const Case cases[] = {
        {E{E::Identification{}}, {sample()}},
        {E{E::Characterization{sec(601)}}, {dwell(300), dwell(300), dwell(1)}},
        {E{E::Characterization{sec(600)}}, {dwell(300), dwell(300)}},
        {E{E::Characterization{sec(0)}}, {}},
        {E{E::ThreatAssessment{sec(900), sec(120)}}, {dwell(120), T{T::Sample{sec(900)}}}},
        {E{E::OutcomeAssessment{sec(30), sec(45)}}, {T{T::TimeSearch{sec(30)}}, dwell(45)}},
        {E{E::Discrimination{0.5}}, {T{T::Resolve{0.5}}}},
        {E{E::ChangeDetection{sec(3600)}}, {T{T::Sample{sec(3600)}}}},
        // A custody target without covariance has no limit: a one-shot Sample.
        {E{E::Custody{1.0, 0.001}}, {sample()}},
    };
    for (const Case& c : cases) {
        // The weight 2.5 and priority 3 differ from the helper's defaults, so the checks below
        // show that both are carried over from the request.
        SDAEffectRequest request = effect_request(c.effect, 2.5, 3);
        auto lowered = deconstruct(request, at(0), at(86400));
        ASSERT_TRUE(lowered.ok());
        EXPECT_EQ(lowered->task_types, c.looks) << variant_name(c.effect);
        EXPECT_EQ(lowered->effect_weight, 2.5);
        EXPECT_EQ(lowered->priority, 3U);
        // The original effect stays attached to the lowered request, so the goal can still be
        // scored once it has been turned into looks.
        EXPECT_EQ(lowered->mission_effect, c.effect);
        EXPECT_EQ(lowered->satellite, request.satellite);
        // Lowering a single request leaves these three fields unset; the originating index, the
        // sensor allowlist and the merge record are not its concern.
        EXPECT_FALSE(lowered->request_index || lowered->allowed_sensors || lowered->absorbed_task_type);
    }
}

// The target has no covariance, which on an ordinary horizon would simply give a one-shot sample.
// The expected failure therefore shows that the horizon span is taken before the lack of
// covariance can settle the matter.
TEST(EffectRequest, CustodyAcrossTimeSystemsWithoutTablesFailsWithTheSubtractionText) {
    ModifiedJulianDate end = at(3600);
    // Only the label changes, not the numbers: the end is now a UT1 epoch while the start is UTC,
    // so their difference needs a conversion between the two systems.
    end.time_system = TimeSystem::UT1;
    std::vector<SDAEffectRequest> requests{effect_request(E{E::Custody{1.0, 0.001}})};
    auto lowered = lower_effect_requests(requests, at(0), end);
    ASSERT_FALSE(lowered.ok());
    EXPECT_EQ(lowered.error().display(), EpochSpanFailure{}.display());
    // Without a custody goal no epoch difference is taken.
    requests = {effect_request(E{E::Identification{}})};
    EXPECT_TRUE(lower_effect_requests(requests, at(0), end).ok());
}

// ---- same-target merge -------------------------------------------------------------------------

SensorTaskRequest lowered(const SatelliteHandle& satellite, T look, std::uint32_t priority, double weight,
                          std::uint32_t request_index,
                          std::optional<std::vector<std::string>> allowed = std::nullopt) {
    // Builds a request with one look, in the form that effect lowering produces. The mission
    // effect is Identification whatever the look is, which marks the demand as coming from an
    // effect; tests that score another goal, or want hand-built demand, overwrite or reset it
    // afterwards.
    SensorTaskRequest r;
    r.satellite = satellite;
    r.priority = priority;
    r.task_types = {std::move(look)};
    r.effect_weight = weight;
    r.mission_effect = E{E::Identification{}};
    r.request_index = request_index;
    r.allowed_sensors = std::move(allowed);
    return r;
}

// One request can host another when its look also does the other's job: a dwell covers a sample, a
// longer dwell covers a shorter one, and of two equal looks the earlier hosts. Two further
// conditions apply. The requests must come from different originating requests, and each sensor
// the host may use must be allowed to the donor too. A host limited to {a} fits a donor limited to
// {a, b}, but a host with {a, c} or with no allowlist could end up on a sensor the donor forbids.
TEST(SameTargetMerge, CoveredDemandMovesIntoTheHost) {
    using Allow = std::optional<std::vector<std::string>>;
    struct Case {
        const char* name;
        T first;
        T second;
        Allow first_allowed;
        Allow second_allowed;
        std::uint32_t second_index;  // request index of the second request
        int host;                    // -1: no merge
    };
    const Case cases[] = {
        {"dwell hosts a later sample", dwell(60), sample(), {}, {}, 1, 0},
        {"dwell hosts an earlier sample", sample(), dwell(60), {}, {}, 1, 1},
        {"longer dwell hosts", dwell(300), dwell(600), {}, {}, 1, 1},
        {"equal samples: the earlier hosts", sample(), sample(), {}, {}, 1, 0},
        {"one originating request never merges", dwell(60), sample(), {}, {}, 0, -1},
        {"host allowlist inside the donor's", dwell(60), sample(), Allow{{"a"}}, Allow{{"a", "b"}}, 1, 0},
        {"host allowlist outside the donor's", dwell(60), sample(), Allow{{"a", "c"}}, Allow{{"a", "b"}}, 1, -1},
        {"host without allowlist, donor with", dwell(60), sample(), std::nullopt, Allow{{"a", "b"}}, 1, -1},
        {"time search and sample never merge", T{T::TimeSearch{sec(30)}}, sample(), {}, {}, 1, -1},
        {"time searches of one window merge", T{T::TimeSearch{sec(30)}}, T{T::TimeSearch{sec(30)}}, {}, {}, 1, 0},
        {"time searches of other windows do not", T{T::TimeSearch{sec(30)}}, T{T::TimeSearch{sec(31)}}, {}, {}, 1, -1},
    };
    for (const Case& c : cases) {
        auto x = target("x");
        // The first request has priority 3 and weight 2, the second priority 1 and weight 1. A
        // merged host must therefore show the more urgent priority 1 and the summed weight 3,
        // whichever of the two it is.
        std::vector<SensorTaskRequest> list{lowered(x, c.first, 3, 2.0, 0, c.first_allowed),
                                            lowered(x, c.second, 1, 1.0, c.second_index, c.second_allowed)};
        merge_same_target(list);
        if (c.host < 0) {
            // A merge takes the look away from the donor, so two looks left in total means that
            // nothing was moved.
            EXPECT_EQ(list[0].task_types.size() + list[1].task_types.size(), 2U) << c.name;
            continue;
        }
        const std::size_t h = static_cast<std::size_t>(c.host);
        const SensorTaskRequest& host = list[h];
        const SensorTaskRequest& donor = list[1 - h];
        // The donor stays in the list with no looks instead of being erased, which keeps the list
        // positions valid. absorbed_by holds the host's position, and the requested count still
        // remembers the one look the donor asked for.
        EXPECT_TRUE(donor.task_types.empty()) << c.name;
        EXPECT_EQ(donor.absorbed_by, h) << c.name;
        EXPECT_EQ(donor.requested_task_type_count(), 1U) << c.name;
        EXPECT_EQ(host.task_effect_weight(), 3.0) << c.name;
        EXPECT_EQ(host.priority, 1U) << c.name;
    }
}

// Both samples share request index 1, as two occurrences of one cadence. The first can be met by
// the dwell, but the second may not start before 600 s. The dwell has no such limit and could run
// long before that, so absorbing the second sample would lose the revisit.
TEST(SameTargetMerge, CadenceRevisitsStayAndOccurrenceZeroMerges) {
    auto x = target("x");
    std::vector<SensorTaskRequest> list{lowered(x, dwell(60), 2, 1.0, 0), lowered(x, sample(), 2, 1.0, 1),
                                        lowered(x, sample(), 2, 1.0, 1)};
    list[1].occurrence_index = 0;
    list[2].occurrence_index = 1;
    list[2].earliest_start = at(600);
    merge_same_target(list);
    EXPECT_TRUE(list[1].task_types.empty());
    EXPECT_EQ(list[2].task_types.size(), 1U);
    EXPECT_FALSE(list[2].absorbed_by);
}

// ---- credit-and-residual -----------------------------------------------------------------------

struct Fixture {
    // The state keeps a pointer to this network member, so a Fixture must stay where it was built:
    // a copy would still point into the original object.
    bodies::SensorNetwork network;
    std::vector<SensorTaskRequest> requests;
    SchedulingState state;

    Fixture() {
        bodies::GroundStation station;
        bodies::Sensor sensor;
        sensor.id = "s";
        station.sensors.push_back(sensor);
        network.ground_stations.push_back(station);
        state.network = &network;
        state.horizon_start = at(0);
        state.horizon_end = at(86400);
    }
    // Access windows are looked up by a packed pair of interned ids, sensor first and target
    // second, so both names are interned before the key is formed. The assignment replaces the
    // list, so a second call for the same target leaves only the later window.
    void windows(const std::string& target_id, double from, double to) {
        auto key = pack_pair(state.intern_id("s"), state.intern_id(target_id));
        state.access[key] = {SensorAccess{"s", target_id, at(from), at(to)}};
    }
};

TEST(CreditAndResidual, CoveredSoftDemandFreesTimeOnlyWhenTheObjectiveRises) {
    // One sensor. A dwell on x (weight 5) and a sample on x (weight 3) from different effects fill
    // x's window [0, 70]; a sample on y fits into [0, y_end] only if the sensor is free there. The
    // dwell covers the x sample.
    for (double y_end : {70.0, 5.0}) {
        Fixture f;
        auto x = target("x");
        auto y = target("y");
        f.windows("x", 0, 70);
        f.windows("y", 0, y_end);
        // The three request indices differ, which lets the dwell on x stand in for the sample on
        // x. The list is not passed through merge_same_target, so the overlap is still there for
        // the second pass to find.
        f.requests = {lowered(x, dwell(60), 2, 5.0, 0), lowered(x, sample(), 3, 3.0, 1),
                      lowered(y, sample(), 2, 1.0, 2)};
        f.state.requests = f.requests;
        std::vector<SensorTaskRequest> edited;
        auto result = credit_and_residual(f.state, edited);
        ASSERT_TRUE(result.ok());
        const SensorSchedule& schedule = *result;
        std::vector<std::string> placed;
        for (const ScheduledSensorTask& look : schedule.scheduled_tasks) placed.push_back(look.task.target->id);
        ASSERT_EQ(schedule.achieved_effects.size(), 3U);
        // Reports follow the order of the requests, so position 1 is the sample on x, the demand
        // that the dwell covers.
        const AchievedEffect& covered = schedule.achieved_effects[1];
        if (y_end == 70.0) {
            // Pruning the x sample lets the y sample in: objective 9 > 8.
            EXPECT_EQ(placed, (std::vector<std::string>{"x", "y"}));
            ASSERT_EQ(schedule.unscheduled_tasks.size(), 1U);
            // The pruned sample is listed as unscheduled with its own reason, yet it still earns
            // credit through the dwell. That is how the objective reaches 5 + 3 + 1 = 9 with just
            // two looks placed.
            EXPECT_EQ(schedule.unscheduled_tasks[0].reason, kDemandAlreadyCovered);
            EXPECT_EQ(schedule.unscheduled_tasks[0].task.target->id, "x");
            EXPECT_EQ(covered.credit_kinds, std::vector<CreditKind>{CreditKind::Contributing});
            EXPECT_EQ(achieved_effect_objective(schedule.achieved_effects), 9.0);
        } else {
            // The y sample never fits: the second solve gains nothing and the first schedule stands.
            EXPECT_EQ(placed, (std::vector<std::string>{"x", "x"}));
            ASSERT_EQ(schedule.unscheduled_tasks.size(), 1U);
            EXPECT_EQ(schedule.unscheduled_tasks[0].task.target->id, "y");
            // Here the sample on x keeps its own look, so its credit is dedicated. Pruning it
            // would again give 5 + 3 = 8, and an equal objective is not enough to replace the
            // first schedule.
            EXPECT_EQ(covered.credit_kinds, std::vector<CreditKind>{CreditKind::Dedicated});
        }
    }
}

TEST(CreditAndResidual, MergeWhoseHostWasNotCommittedIsUndone) {
    // The dwell host cannot be placed (no window long enough); its absorbed sample gets its own look.
    Fixture f;
    auto x = target("x");
    // The 30 s window is too short for the 60 s dwell but has room for a sample, so only the
    // absorbed demand can be met.
    f.windows("x", 0, 30);
    f.requests = {lowered(x, dwell(60), 1, 1.0, 0), lowered(x, sample(), 1, 2.0, 1)};
    merge_same_target(f.requests);
    // Guards the setup: if the merge had not happened, the sample would be scheduled anyway and
    // the checks below would show nothing about undoing it.
    ASSERT_TRUE(f.requests[1].task_types.empty());
    f.state.requests = f.requests;
    std::vector<SensorTaskRequest> edited;
    auto result = credit_and_residual(f.state, edited);
    ASSERT_TRUE(result.ok());
    ASSERT_EQ(result->scheduled_tasks.size(), 1U);
    EXPECT_EQ(result->scheduled_tasks[0].task.task_type, sample());
    // The restored look carries its own weight of 2.0, and the next check requires the host to
    // have given that weight back. Without both, the absorbed weight could be lost or counted
    // twice.
    EXPECT_EQ(result->scheduled_tasks[0].task.effect_weight, 2.0);
    EXPECT_EQ(result->achieved_effects[0].request.absorbed_effect_weight, 0.0);
    EXPECT_EQ(result->achieved_effects[1].credit_kinds, std::vector<CreditKind>{CreditKind::Dedicated});
}

// Characterization is scored by dwell time over the time asked for, so 150 s of 300 s gives 0.5,
// while a request for 0 s is already complete at 1.0. A sample adds no dwell time and scores 0.0.
// Every row expects satisfied to be true, the rows with zero quality included, so that flag does
// not follow from the quality.
TEST(AchievedEffect, GoalModelsScoreTheCreditedLooks) {
    // One sensor; x visible over [1000, 2000]. Each row is one effect with its one look.
    struct Case {
        E effect;
        T look;
        double quality;
    };
    const Case cases[] = {
        // sigma0 1 km growing 0.001 km/s, first look 1000 s after the start: error 2 km of 4.
        {E{E::Custody{4.0, 0.0}}, sample(), 0.5},
        {E{E::Custody{0.0, 0.0}}, sample(), 0.0},
        {E{E::Characterization{sec(300)}}, dwell(150), 0.5},
        {E{E::Characterization{sec(0)}}, dwell(150), 1.0},
        {E{E::Characterization{sec(300)}}, sample(), 0.0},
    };
    for (const Case& c : cases) {
        Fixture f;
        f.windows("x", 1000, 2000);
        CustodyProbes probes{};
        // The eight probes are spread evenly from the start to the end of the fixture's 86400 s
        // horizon, one every 86400 / 7 s. A different horizon in the fixture would change the
        // growth rate that the custody rows rely on.
        for (std::size_t k = 0; k < 8; ++k) probes[k] = 1.0 + 0.001 * (static_cast<double>(k) * 86400.0 / 7.0);
        f.state.custody_probes.emplace("x", probes);
        f.requests = {lowered(target("x"), c.look, 1, 1.0, 0)};
        // Replaces the helper's Identification so that the row's own goal is scored. It must come
        // before the requests are handed to the state.
        f.requests[0].mission_effect = c.effect;
        f.state.requests = f.requests;
        auto solve = schedule_greedy(f.state);
        ASSERT_TRUE(solve.ok());
        ASSERT_EQ(solve->schedule.scheduled_tasks.size(), 1U);
        const AchievedEffect& report = solve->schedule.achieved_effects[0];
        EXPECT_NEAR(report.achieved_quality, c.quality, 1e-12) << variant_name(c.effect);
        EXPECT_TRUE(report.satisfied) << variant_name(c.effect);
    }
}

TEST(AchievedEffect, SubstituteLooksCreditOtherEffectsOnTheTarget) {
    // A committed 120 s dwell from one effect credits a Sample and a shorter dwell of two other
    // effects (different originating requests), never a longer dwell or a TimeSearch; a look of the
    // same originating request is no substitute. Hand-built demand takes no substitute.
    Fixture f;
    // The window is exactly as long as the 120 s dwell, so no second look fits and the other
    // requests can gain credit only by substitution.
    f.windows("x", 0, 120);
    auto x = target("x");
    f.requests = {lowered(x, dwell(120), 1, 1.0, 0), lowered(x, sample(), 2, 1.0, 1), lowered(x, dwell(60), 2, 1.0, 2),
                  lowered(x, dwell(121), 2, 1.0, 3), lowered(x, T{T::TimeSearch{sec(5)}}, 2, 1.0, 4),
                  lowered(x, sample(), 2, 1.0, 0), lowered(x, sample(), 2, 1.0, 5)};
    // Without a mission effect the last sample counts as hand-built demand. It differs from the
    // credited sample at position 1 in this respect, its originating request aside.
    f.requests.back().mission_effect.reset();
    f.state.requests = f.requests;
    auto solve = schedule_greedy(f.state);
    ASSERT_TRUE(solve.ok());
    ASSERT_EQ(solve->schedule.scheduled_tasks.size(), 1U);
    std::vector<std::vector<CreditKind>> kinds;
    for (const AchievedEffect& report : solve->schedule.achieved_effects) kinds.push_back(report.credit_kinds);
    using K = CreditKind;
    // In list order: the dwell's own request, the sample and the 60 s dwell it covers, then four
    // without credit, namely the 121 s dwell, the time search, the sample from the dwell's own
    // request and the hand-built sample.
    EXPECT_EQ(kinds, (std::vector<std::vector<K>>{{K::Dedicated}, {K::Contributing}, {K::Contributing}, {}, {}, {}, {}}));
}

// ---- custody revisit model ---------------------------------------------------------------------

constexpr double kMu = 398600.4415;
using State6 = std::array<double, 6>;

// The state holds position in km, then velocity in km/s. Its derivative is the velocity followed
// by the pull towards the centre, -mu / r^3 times the position, so the position must not be zero.
State6 derivative(const State6& s) {
    const double r = std::sqrt(s[0] * s[0] + s[1] * s[1] + s[2] * s[2]);
    const double k = -kMu / (r * r * r);
    return {s[3], s[4], s[5], k * s[0], k * s[1], k * s[2]};
}

// Classical fourth-order Runge-Kutta on the two-body problem, steps of at most 1 s.
State6 propagate(State6 s, double seconds) {
    // The step count comes from the absolute time, while the step itself keeps the sign, so a
    // negative time runs backwards. A time of 1028.57 s takes 1029 steps of slightly under 1 s and
    // lands exactly on the end.
    const int steps = static_cast<int>(std::ceil(std::fabs(seconds)));
    // With no steps, the division below would be zero by zero.
    if (steps == 0) return s;
    const double h = seconds / steps;
    for (int i = 0; i < steps; ++i) {
        // Returns a shifted copy and leaves s alone, because all four slopes must be taken from
        // the same starting state.
        auto add = [](const State6& a, const State6& b, double f) {
            State6 out;
            for (int j = 0; j < 6; ++j) out[j] = a[j] + f * b[j];
            return out;
        };
        State6 k1 = derivative(s);
        State6 k2 = derivative(add(s, k1, h / 2));
        State6 k3 = derivative(add(s, k2, h / 2));
        State6 k4 = derivative(add(s, k3, h));
        for (int j = 0; j < 6; ++j) s[j] += h / 6 * (k1[j] + 2 * k2[j] + 2 * k3[j] + k4[j]);
    }
    return s;
}

// sqrt(trace of the position block) of Phi P0 Phi^T, Phi by central differences.
double probe_sigma(const State6& s0, const std::array<double, 6>& sigmas, double seconds) {
    std::array<std::array<double, 6>, 6> phi{};
    for (int j = 0; j < 6; ++j) {
        // Positions are nudged by 1 m and velocities by 1 mm/s, since the two have different units
        // and scales. Much larger steps would bring in the curvature of the motion, and much
        // smaller ones would drown the difference in rounding.
        const double h = j < 3 ? 1e-3 : 1e-6;
        State6 plus = s0;
        State6 minus = s0;
        plus[j] += h;
        minus[j] -= h;
        State6 a = propagate(plus, seconds);
        State6 b = propagate(minus, seconds);
        for (int i = 0; i < 6; ++i) phi[i][j] = (a[i] - b[i]) / (2 * h);
    }
    // The initial covariance is diagonal, so the trace reduces to the sum of (phi[i][j] *
    // sigma[j])^2 over the three position rows. All six columns count, because velocity
    // uncertainty turns into position error with time. At time zero phi is the identity, and the
    // sigmas used below give sqrt(0.09 + 0.04 + 0.01), about 0.374 km.
    double trace = 0.0;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 6; ++j) trace += phi[i][j] * phi[i][j] * sigmas[j] * sigmas[j];
    }
    return std::sqrt(trace);
}

// The expected values come from the numerical propagation above rather than from the code being
// tested, so an error in the model cannot cancel itself out. The comparisons are relative at 1e-4,
// which leaves room for the finite differences.
TEST(CustodyRevisit, ProbesGrowthAndIntervalMatchAnIndependentTwoBodyModel) {
    const State6 s0{7000.0, 0.0, 0.0, 0.0, 7.6, 1.1};
    const std::array<double, 6> sigmas{0.3, 0.2, 0.1, 2e-4, 3e-4, 1e-4};
    bodies::Satellite satellite;
    satellite.id = "x";
    elements::CartesianState state;
    state.epoch = at(0);
    state.position = elements::CartesianVector{{s0[0], s0[1], s0[2]}};
    state.velocity = elements::CartesianVector{{s0[3], s0[4], s0[5]}};
    satellite.cartesian_state = state;
    auto covariance = estimation::CovarianceMatrix::from_sigmas(sigmas, estimation::CovarianceType{0});
    ASSERT_TRUE(covariance.ok());
    satellite.covariance = *covariance;

    const double horizon = 7200.0;
    auto probes = compute_custody_probes(satellite, at(0), at(horizon));
    ASSERT_TRUE(probes.ok());
    std::array<double, 8> expected{};
    // The growth rate is the steepest average rise from the first probe to a later one, not the
    // slope between neighbours. Starting from zero means that shrinking uncertainty never gives a
    // negative rate.
    double rate = 0.0;
    for (std::size_t k = 0; k < 8; ++k) {
        expected[k] = probe_sigma(s0, sigmas, static_cast<double>(k) / 7.0 * horizon);
        // A probe can be absent, so its presence is asserted before it is dereferenced.
        ASSERT_TRUE((*probes)[k].has_value());
        EXPECT_NEAR(*(*probes)[k], expected[k], 1e-4 * expected[k]) << k;
        if (k > 0) rate = std::max(rate, (expected[k] - expected[0]) / (k * horizon / 7.0));
    }
    auto growth = custody_growth_model(satellite, at(0), at(horizon));
    ASSERT_TRUE(growth.ok() && growth->has_value());
    EXPECT_NEAR((*growth)->sigma0, expected[0], 1e-4 * expected[0]);
    EXPECT_NEAR((*growth)->rate, rate, 1e-4 * rate);

    // Kepler mean motion and eccentricity of the state, computed here.
    const double r = 7000.0;
    const double v2 = s0[3] * s0[3] + s0[4] * s0[4] + s0[5] * s0[5];
    // The vis-viva relation gives a semi-major axis of about 7258 km. From it follow a mean motion
    // near 0.00102 rad/s and an eccentricity near 0.036.
    const double a = 1.0 / (2.0 / r - v2 / kMu);
    const double n = std::sqrt(kMu / (a * a * a));
    const double e = std::fabs(1.0 - r / a);  // at perigee or apogee: the velocity is horizontal here
    const double s = std::sqrt((1 + e) / (1 - e));
    const double sigma0 = expected[0];
    struct Case {
        double budget;
        double delta_v;
        double seconds;
    };
    const double dv = 2e-5;
    // Solves 3 * sigma0 = 3 * dv * s^2 * t + 4 * dv * s / n for t, the time at which the offset
    // from a manoeuvre of dv reaches three sigma. With sigma0 near 0.374 km and dv = 2e-5 km/s,
    // this comes to roughly 16,160 s.
    const double escape = (3 * sigma0 - 4 * dv * s / n) / (3 * dv * s * s);
    const double budget = 6.0;
    // The time for sigma to grow linearly from sigma0 to the budget, cut to 80 percent so that the
    // revisit comes before the budget is used up.
    const double growth_limit = 0.8 * (budget - sigma0) / rate;
    const Case cases[] = {
        {1e6, dv, escape},                   // the escape bound binds
        {budget, 0.0, growth_limit},         // no manoeuvre: the growth bound alone
        {budget, dv, std::min(escape, growth_limit)},
        {sigma0 * 0.5, dv, 60.0},            // the budget is already spent: the 60 s floor
    };
    // If the escape time were below 60 s, the floor would take its place and the first row would
    // no longer test the escape bound.
    ASSERT_GT(escape, 60.0);
    for (const Case& c : cases) {
        auto interval = custody_revisit_interval(satellite, at(0), at(horizon), c.budget, c.delta_v, *probes);
        // Success and presence are separate: the call can succeed and still hold no interval, so
        // both are checked before the double dereference.
        ASSERT_TRUE(interval.ok() && interval->has_value());
        EXPECT_NEAR(seconds_of(**interval), c.seconds, 1e-4 * c.seconds) << c.budget << " " << c.delta_v;
    }
}

// The satellite has no state and no covariance; the probes passed in supply the uncertainty. They
// are flat at 1 km, so the growth rate is zero, and with no delta-v neither limit exists. The
// result is a success without an interval.
TEST(CustodyRevisit, NoGrowthAndNoManoeuvreLeaveAOneShotSample) {
    bodies::Satellite satellite;
    satellite.id = "x";
    CustodyProbes flat{};
    for (auto& p : flat) p = 1.0;
    auto interval = custody_revisit_interval(satellite, at(0), at(3600), 5.0, 0.0, flat);
    ASSERT_TRUE(interval.ok());
    EXPECT_FALSE(interval->has_value());
    // A zero-length horizon drops the growth limit; the escape limit alone remains (n = 0 here).
    auto escape = custody_revisit_interval(satellite, at(0), at(0), 5.0, 1e-3, flat);
    ASSERT_TRUE(escape.ok() && escape->has_value());
    // With no mean motion the 4 * dv * s / n term drops out and s is 1, which leaves 3 * 1 km / (3
    // * 0.001 km/s) = 1000 s.
    EXPECT_NEAR(seconds_of(**escape), 3.0 / 3e-3, 1e-9);
}

}  // namespace test_sensor_scheduling_effects
}  // namespace
}  // namespace velunor::events::sensor_schedule
