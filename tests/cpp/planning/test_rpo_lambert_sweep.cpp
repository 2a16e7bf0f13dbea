// The Lambert sweep onto a drift orbit. tests/data/rpo/lambert_sweep_reference.txt is written by
// scripts/gen_rpo_lambert_sweep_reference.py: python-sgp4 arcs of two real geostationary
// satellites and the grid minimum of the same sweep solved by lamberthub's izzo2015. Here the best
// leg must be that candidate with the peer's impulses, and must close on its aim point when flown
// under two-body gravity; Earth-fixed arcs sweep as their TEME states do; the refusals say what
// is wrong in the far field's terms.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "elements/ephemeris/ephemeris.hpp"
#include "frames/model_fidelity.hpp"
#include "frames_fixtures.hpp"
#include "planning/rpo/lambert_sweep.hpp"

namespace {
namespace test_rpo_lambert_sweep {

using velunor::core::ReferenceFrame;
using velunor::elements::CartesianState;
using velunor::elements::CartesianVector;
using velunor::elements::Ephemeris;
using velunor::propagation::rpo::DriftOrbit;
using velunor::propagation::rpo::FarFieldErrorKind;
using velunor::propagation::rpo::LambertLeg;
using velunor::propagation::rpo::sweep_lambert_legs;
using velunor::time::ModifiedJulianDate;
using velunor::time::TimeSpan;
using velunor::time::TimeSystem;
namespace lambert_sweep = velunor::propagation::rpo::lambert_sweep;

constexpr double kMu = 398600.4418;

ModifiedJulianDate at(std::int64_t day, double seconds, TimeSystem system = TimeSystem::UTC) {
    return velunor::time::add_span(ModifiedJulianDate{day, 0, system}, TimeSpan::from_seconds(seconds));
}

struct Reference {
    std::int64_t day = 0;
    double da = 0, gap = 0, n = 0, mu = 0, deadline = 0, dep_step = 0, tof_step = 0;
    std::vector<CartesianState> chaser, target;
    double best_dep = 0, best_tof = 0, best_total = 0, runner_up = 0;
    CartesianVector dv1{}, dv2{};
    std::uint64_t examined = 0;
};

Reference read_reference() {
    std::ifstream in(VELUNOR_TEST_DATA_DIR "rpo/lambert_sweep_reference.txt");
    Reference ref;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream row(line);
        std::string tag;
        row >> tag;
        if (tag == "param") {
            row >> ref.day >> ref.da >> ref.gap >> ref.n >> ref.mu >> ref.deadline >> ref.dep_step >> ref.tof_step;
        } else if (tag == "C" || tag == "T") {
            double t = 0, v[6]{};
            row >> t;
            for (double& x : v) row >> x;
            const CartesianState state{at(ref.day, t),
                                       {v[0], v[1], v[2]},
                                       CartesianVector{v[3], v[4], v[5]},
                                       std::nullopt,
                                       ReferenceFrame::TEME};
            (tag == "C" ? ref.chaser : ref.target).push_back(state);
        } else if (tag == "best") {
            row >> ref.best_dep >> ref.best_tof >> ref.dv1.inner[0] >> ref.dv1.inner[1] >> ref.dv1.inner[2] >>
                ref.dv2.inner[0] >> ref.dv2.inner[1] >> ref.dv2.inner[2] >> ref.best_total;
        } else if (tag == "runner_up") {
            row >> ref.runner_up;
        } else if (tag == "examined") {
            row >> ref.examined;
        }
    }
    return ref;
}

Ephemeris arc(const std::vector<CartesianState>& states) { return *Ephemeris::from_states("arc", states); }

struct Sweep {
    Ephemeris chaser, target;
    DriftOrbit drift;
    ModifiedJulianDate earliest, deadline;
    TimeSpan dep_step, tof_step;
    double n;
    [[nodiscard]] auto run() const {
        return sweep_lambert_legs(chaser, target, drift, earliest, deadline, dep_step, tof_step, n, kMu);
    }
};

Sweep reference_sweep(const Reference& ref) {
    return Sweep{arc(ref.chaser),
                 arc(ref.target),
                 DriftOrbit{ref.da, ref.gap},
                 at(ref.day, 0.0),
                 at(ref.day, ref.deadline),
                 TimeSpan::from_seconds(ref.dep_step),
                 TimeSpan::from_seconds(ref.tof_step),
                 ref.n};
}

// Two-body flight of (r, v) over `seconds` by classical Runge-Kutta at 1 s steps.
CartesianVector fly_two_body(CartesianVector r, CartesianVector v, double seconds) {
    const auto accel = [](const CartesianVector& p) {
        const double d = magnitude(p);
        const double k = -kMu / (d * d * d);
        return CartesianVector{p.x() * k, p.y() * k, p.z() * k};
    };
    const auto step = [](const CartesianVector& a, const CartesianVector& b, double h) {
        return CartesianVector{a.x() + b.x() * h, a.y() + b.y() * h, a.z() + b.z() * h};
    };
    const int count = static_cast<int>(std::ceil(seconds));
    const double h = seconds / count;
    for (int i = 0; i < count; ++i) {
        const CartesianVector k1r = v, k1v = accel(r);
        const CartesianVector k2r = step(v, k1v, h / 2), k2v = accel(step(r, k1r, h / 2));
        const CartesianVector k3r = step(v, k2v, h / 2), k3v = accel(step(r, k2r, h / 2));
        const CartesianVector k4r = step(v, k3v, h), k4v = accel(step(r, k3r, h));
        for (int c = 0; c < 3; ++c) {
            r.inner[c] += h / 6 * (k1r.inner[c] + 2 * k2r.inner[c] + 2 * k3r.inner[c] + k4r.inner[c]);
            v.inner[c] += h / 6 * (k1v.inner[c] + 2 * k2v.inner[c] + 2 * k3v.inner[c] + k4v.inner[c]);
        }
    }
    return r;
}

TEST(RpoLambertSweep, BestLegIsThePeersGridMinimumAndCloses) {
    const Reference ref = read_reference();
    ASSERT_EQ(ref.chaser.size(), ref.target.size());
    ASSERT_GT(ref.runner_up - ref.best_total, 1e-4) << "the peer's minimum must be clear of its runner-up";
    const auto leg = reference_sweep(ref).run();
    ASSERT_TRUE(leg.ok()) << leg.error().display();
    EXPECT_EQ(leg->departure_epoch, at(ref.day, ref.best_dep));
    EXPECT_EQ(leg->arrival_epoch, at(ref.day, ref.best_dep + ref.best_tof));
    EXPECT_EQ(leg->time_of_flight(), TimeSpan::from_seconds(ref.best_tof));
    for (int c = 0; c < 3; ++c) {
        EXPECT_NEAR(leg->departure_delta_v.inner[c], ref.dv1.inner[c], 1e-8) << c;
        EXPECT_NEAR(leg->arrival_delta_v.inner[c], ref.dv2.inner[c], 1e-8) << c;
    }
    EXPECT_NEAR(leg->total_delta_v(), ref.best_total, 2e-8);

    // The aim point and arrival velocity are the drift orbit's state at the arrival.
    const auto target_state = arc(ref.target).get_state_at_epoch(leg->arrival_epoch);
    const auto drift_state = DriftOrbit{ref.da, ref.gap}.arrival_state(*target_state, kMu);
    EXPECT_EQ(leg->aim_point, drift_state->position);
    EXPECT_EQ(leg->arrival_velocity, *drift_state->velocity);

    // Flown under two-body gravity the departure impulse lands on the aim point.
    const auto start = arc(ref.chaser).get_state_at_epoch(leg->departure_epoch);
    const CartesianVector arrived =
        fly_two_body(start->position, *start->velocity + leg->departure_delta_v, ref.best_tof);
    EXPECT_LT(magnitude(arrived - leg->aim_point), 1e-4);

    const auto burns = leg->trial_burns();
    EXPECT_EQ(burns[0].epoch, leg->departure_epoch);
    EXPECT_EQ(burns[0].delta_v, leg->departure_delta_v);
    EXPECT_EQ(burns[1].epoch, leg->arrival_epoch);
    EXPECT_EQ(burns[1].delta_v, leg->arrival_delta_v);
    EXPECT_FALSE(burns[0].thruster.has_value());
}

// More time adds candidates without moving the old ones, so the best leg never gets worse.
TEST(RpoLambertSweep, WideningTheDeadlineNeverCostsMore) {
    const Reference ref = read_reference();
    Sweep sweep = reference_sweep(ref);
    const double wide = reference_sweep(ref).run()->total_delta_v();
    for (const double hours : {10.0, 12.0, 13.0}) {
        sweep.deadline = at(ref.day, hours * 3600.0);
        const auto narrow = sweep.run();
        ASSERT_TRUE(narrow.ok()) << narrow.error().display();
        EXPECT_GE(narrow->total_delta_v(), wide) << hours;
        EXPECT_LE(narrow->arrival_epoch, sweep.deadline);
    }
}

// Candidates outside either arc are dropped, not answered with the arc's end state. A chaser arc
// without velocities lets every candidate inside the arcs reach the drift orbit and then fail, so
// the reached count shows which candidates were looked at.
TEST(RpoLambertSweep, CandidatesOutsideEitherArcAreDropped) {
    const Reference ref = read_reference();
    const double remaining = ref.deadline - 80.0 / (1.5 * ref.n * 50.0);
    const auto count = [&](double first_departure, double last_arrival) {
        std::uint64_t pairs = 0;
        for (double dep = 0.0; dep <= remaining; dep += ref.dep_step) {
            for (double tof = ref.tof_step; dep + tof <= remaining; tof += ref.tof_step) {
                if (dep >= first_departure && dep + tof <= last_arrival) ++pairs;
            }
        }
        return pairs;
    };
    std::vector<CartesianState> still = ref.chaser;
    for (CartesianState& state : still) state.velocity.reset();
    struct Case {
        std::size_t chaser_from, target_to;  // knots kept, every 300 s
        double first_departure, last_arrival;
    };
    for (const Case& c : {Case{12, ref.target.size(), 3600.0, 1e9}, Case{0, 25, 0.0, 7200.0}}) {
        Sweep sweep = reference_sweep(ref);
        sweep.chaser = arc({still.begin() + static_cast<std::ptrdiff_t>(c.chaser_from), still.end()});
        sweep.target = arc({ref.target.begin(), ref.target.begin() + static_cast<std::ptrdiff_t>(c.target_to)});
        const auto none = sweep.run();
        ASSERT_FALSE(none.ok());
        EXPECT_EQ(none.error().display(), "no Lambert leg into the drift orbit fits before the deadline: " +
                                              std::to_string(count(c.first_departure, c.last_arrival)) + " of " +
                                              std::to_string(ref.examined) + " candidates reached it");
    }

    // With velocities, the cheapest leg from the shortened chaser arc departs inside it.
    Sweep sweep = reference_sweep(ref);
    sweep.chaser = arc({ref.chaser.begin() + 12, ref.chaser.end()});
    const auto leg = sweep.run();
    ASSERT_TRUE(leg.ok()) << leg.error().display();
    EXPECT_GE(leg->departure_epoch, at(ref.day, 3600.0));
    EXPECT_GT(leg->total_delta_v(), ref.best_total);
}

// Arcs of Earth-fixed states sweep in TEME: the leg matches the TEME arcs' leg, instead of a
// transfer between positions of two frames.
TEST(RpoLambertSweep, EarthFixedArcsSweepInTeme) {
    ASSERT_TRUE(velunor::testing::load_fixture_tables());
    // A shortened copy of the reference geometry moved into the fixture tables' span.
    const Reference ref = read_reference();
    std::vector<CartesianState> chaser, target, chaser_itrf, target_itrf;
    for (std::size_t k = 0; k < ref.chaser.size(); ++k) {
        for (auto [from, teme, itrf] :
             {std::tuple{&ref.chaser, &chaser, &chaser_itrf}, std::tuple{&ref.target, &target, &target_itrf}}) {
            CartesianState state = (*from)[k];
            state.epoch.days = 57750;
            teme->push_back(state);
            auto rotated = velunor::elements::to_reference_frame(state, ReferenceFrame::ITRF,
                                                                 velunor::frames::PerformancePriority::Precision);
            ASSERT_TRUE(rotated.ok()) << rotated.error();
            itrf->push_back(*rotated);
        }
    }
    Sweep sweep = reference_sweep(ref);
    sweep.earliest.days = sweep.deadline.days = 57750;
    sweep.chaser = arc(chaser);
    sweep.target = arc(target);
    const auto teme_leg = sweep.run();
    ASSERT_TRUE(teme_leg.ok()) << teme_leg.error().display();
    sweep.chaser = arc(chaser_itrf);
    sweep.target = arc(target_itrf);
    const auto itrf_leg = sweep.run();
    ASSERT_TRUE(itrf_leg.ok()) << itrf_leg.error().display();
    EXPECT_EQ(itrf_leg->departure_epoch, teme_leg->departure_epoch);
    EXPECT_EQ(itrf_leg->arrival_epoch, teme_leg->arrival_epoch);
    EXPECT_LT(magnitude(itrf_leg->aim_point - teme_leg->aim_point), 1e-6);
    EXPECT_LT(magnitude(itrf_leg->departure_delta_v - teme_leg->departure_delta_v), 1e-9);
    EXPECT_LT(magnitude(itrf_leg->arrival_delta_v - teme_leg->arrival_delta_v), 1e-9);

    // A target arc that cannot be rotated (RIC) drops every candidate: none reaches the drift orbit.
    std::vector<CartesianState> relative = target;
    for (CartesianState& state : relative) state.reference_frame = ReferenceFrame::RIC;
    sweep.target = arc(relative);
    const auto none = sweep.run();
    ASSERT_FALSE(none.ok());
    EXPECT_EQ(none.error().display(), "no Lambert leg into the drift orbit fits before the deadline: 0 of " +
                                          std::to_string(ref.examined) + " candidates reached it");
    EXPECT_FALSE(none.error().is_input_error());
}

TEST(RpoLambertSweep, Refusals) {
    const Reference ref = read_reference();
    const Sweep base = reference_sweep(ref);
    struct Case {
        const char* name;
        void (*change)(Sweep&);
        FarFieldErrorKind kind;
        std::string text;
        bool input;
    };
    const std::vector<Case> cases{
        {"deadline at the earliest departure", [](Sweep& s) { s.deadline = s.earliest; }, FarFieldErrorKind::Targeting,
         "the arrival epoch must be strictly after the initial epoch; span is 0.000000e0 s", true},
        {"deadline an hour before it",
         [](Sweep& s) { s.deadline = velunor::time::sub_span(s.earliest, TimeSpan::from_seconds(3600.0)); },
         FarFieldErrorKind::Targeting,
         "the arrival epoch must be strictly after the initial epoch; span is -3.600000e3 s", true},
        {"zero departure step", [](Sweep& s) { s.dep_step = TimeSpan{}; }, FarFieldErrorKind::Targeting,
         "the burn schedule is empty; at least one burn epoch is required", true},
        {"negative flight step", [](Sweep& s) { s.tof_step = TimeSpan::from_seconds(-60.0); },
         FarFieldErrorKind::Targeting, "the burn schedule is empty; at least one burn epoch is required", true},
        {"no drift", [](Sweep& s) { s.n = 0.0; }, FarFieldErrorKind::Targeting,
         "the arrival epoch must be strictly after the initial epoch; span is 0.000000e0 s", true},
        {"receding drift", [](Sweep& s) { s.drift = DriftOrbit{10.0, -150.0}; }, FarFieldErrorKind::DriftRecedes,
         "the drift orbit never closes its gap: an offset of 10 km drifts away from a gap of -150 km", true},
        {"coast beyond the deadline",
         [](Sweep& s) {
             s.drift = DriftOrbit{10.0, 150.0};
             s.n = 0.001;
             s.deadline = velunor::time::add_span(s.earliest, TimeSpan::from_seconds(3600.0));
         },
         FarFieldErrorKind::CoastBeyondDeadline, "the drift coast alone needs 10000 s and the deadline leaves 3600 s",
         false},
        {"grid too fine",
         [](Sweep& s) {
             s.dep_step = TimeSpan::from_seconds(1.0);
             s.tof_step = TimeSpan::from_seconds(1.0);
         },
         FarFieldErrorKind::SweepGridTooLarge, "", true},
        {"no flight fits", [](Sweep& s) { s.tof_step = TimeSpan::from_seconds(40000.0); }, FarFieldErrorKind::NoLegFits,
         "no Lambert leg into the drift orbit fits before the deadline: 0 of 0 candidates reached it", false},
    };
    for (const Case& c : cases) {
        Sweep sweep = base;
        c.change(sweep);
        const auto leg = sweep.run();
        ASSERT_FALSE(leg.ok()) << c.name;
        EXPECT_EQ(leg.error().kind(), c.kind) << c.name;
        EXPECT_EQ(leg.error().is_input_error(), c.input) << c.name;
        if (c.kind == FarFieldErrorKind::SweepGridTooLarge) {
            const double remaining = ref.deadline - 80.0 / (1.5 * ref.n * 50.0);
            const auto grid = lambert_sweep::grid_candidates(static_cast<__int128>(std::llround(remaining * 1e9)),
                                                             1'000'000'000, 1'000'000'000);
            EXPECT_GT(grid, 600'000'000u);
            EXPECT_EQ(leg.error().display(), "the sweep grid holds " + std::to_string(grid) +
                                                 " candidates, more than the 1000000 allowed; use longer steps");
        } else {
            EXPECT_EQ(leg.error().display(), c.text) << c.name;
        }
    }
}

TEST(RpoLambertSweep, MixedTimeSystemsWithoutTablesAreRefused) {
    const Reference ref = read_reference();
    Sweep sweep = reference_sweep(ref);
    // No table relates UT1 to TT a thousand years from now.
    sweep.earliest = ModifiedJulianDate{430000, 0, TimeSystem::UT1};
    sweep.deadline = ModifiedJulianDate{430001, 0, TimeSystem::TT};
    const auto leg = sweep.run();
    ASSERT_FALSE(leg.ok());
    EXPECT_EQ(leg.error().kind(), FarFieldErrorKind::EpochDifference);
    EXPECT_EQ(leg.error().display().rfind("ModifiedJulianDate subtraction across time systems requires the EOP / "
                                          "leap-second tables to be loaded and to cover the epoch",
                                          0),
              0u)
        << leg.error().display();
}

// The grid count is exact: the closed form against counting every pair.
TEST(RpoLambertSweep, GridCountMatchesEnumeration) {
    for (const auto& [remaining, d, t] :
         std::vector<std::tuple<std::int64_t, std::int64_t, std::int64_t>>{{35'780, 600, 600},
                                                                           {100, 7, 3},
                                                                           {100, 3, 7},
                                                                           {99, 100, 1},
                                                                           {5, 1, 6},
                                                                           {6, 1, 6},
                                                                           {1'000, 1, 1},
                                                                           {12'345, 17, 4},
                                                                           {1, 1, 1}}) {
        std::uint64_t brute = 0;
        for (std::int64_t dep = 0; dep <= remaining; dep += d) {
            for (std::int64_t tof = t; dep + tof <= remaining; tof += t) ++brute;
        }
        EXPECT_EQ(lambert_sweep::grid_candidates(remaining, d, t), brute) << remaining << " " << d << " " << t;
    }
    // A grid of 1 ns steps over a century saturates instead of wrapping.
    const __int128 century = static_cast<__int128>(36'525) * 86'400'000'000'000;
    EXPECT_EQ(lambert_sweep::grid_candidates(century, 1, 1), std::numeric_limits<std::uint64_t>::max());
}

}  // namespace test_rpo_lambert_sweep
}  // namespace
