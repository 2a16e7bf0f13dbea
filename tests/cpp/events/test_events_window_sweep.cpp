// The launch-window sweep's own checks and the order of its unioned intercepts.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "events/launch/window/window_sweep.hpp"

namespace velunor::events::launch {
namespace {
namespace test_events_window_sweep {

using time::ModifiedJulianDate;
using time::TimeSystem;

// Only the azimuth is set here; the other fields keep their defaults. Cases that expect acceptance
// with a 10 s horizon therefore also require those untouched defaults to pass validation.
WindowSweepConfig base() {
    WindowSweepConfig config;
    config.launch_azimuth = 1.0;
    return config;
}

TEST(WindowSweep, ValidationReportsTheFirstFailingCheck) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        WindowSweepConfig config;
        double horizon;
        const char* text;  // empty: accepted
    };
    std::vector<Case> cases;
    {
        // Four faults at once: no modes, a negative tolerance, a fraction above 1 and a zero
        // horizon. Expecting just the modes message pins that check ahead of the other three.
        WindowSweepConfig c = base();
        c.modes.clear();
        c.reach_tolerance = -1.0;
        c.divert_fraction = 2.0;
        cases.push_back({c, 0.0, "window sweep requires at least one intercept mode"});
    }
    cases.push_back({base(), 0.0, "invalid window-sweep configuration: max time-of-flight 0 s must be finite and > 0"});
    // NaN compares false with everything, so a bare "<= 0" test would let it through; the finite
    // check has to catch it.
    cases.push_back({base(), nan, "invalid window-sweep configuration: max time-of-flight NaN s must be finite and > 0"});
    {
        // Both tolerance and azimuth are bad, and the tolerance message must win, which fixes the
        // order of those two checks.
        WindowSweepConfig c = base();
        c.reach_tolerance = 0.0;
        c.launch_azimuth = inf;
        cases.push_back({c, 10.0, "invalid window-sweep configuration: reach tolerance 0 km must be finite and > 0"});
    }
    {
        WindowSweepConfig c = base();
        c.launch_azimuth = -inf;
        cases.push_back({c, 10.0, "invalid window-sweep configuration: launch azimuth -inf rad must be finite"});
    }
    {
        WindowSweepConfig c = base();
        c.launch_azimuth = 9.0;  // outside [0, 2π): left to the ascent's corridor check
        c.max_revs = 0;          // left to the screen
        c.divert_cone = -1.0;    // left to the divert
        cases.push_back({c, 10.0, ""});
    }
    {
        WindowSweepConfig c = base();
        c.divert_fraction = 1.5;
        cases.push_back({c, 10.0, "invalid window-sweep configuration: divert fraction 1.5 must be finite and within [0, 1]"});
    }
    {
        // Negative zero compares equal to zero, so it satisfies ">= 0" and is accepted despite its
        // sign bit.
        WindowSweepConfig c = base();
        c.divert_lookahead = -0.0;
        cases.push_back({c, 10.0, ""});
    }
    {
        // The smallest step below zero tried here is refused, and the message must spell it in
        // plain decimals, not as -1e-7.
        WindowSweepConfig c = base();
        c.divert_lookahead = -1e-7;
        cases.push_back(
            {c, 10.0, "invalid window-sweep configuration: divert look-ahead -0.0000001 s must be finite and >= 0"});
    }
    for (const Case& c : cases) {
        auto checked = validate_window_sweep(c.config, c.horizon);
        if (std::string(c.text).empty()) {
            EXPECT_TRUE(checked) << checked.error().display();
        } else {
            // An assertion rather than an expectation, because the next line reads the error,
            // which exists only when validation failed. A failure here ends the test, so later
            // cases do not run.
            ASSERT_FALSE(checked) << c.text;
            EXPECT_EQ(checked.error().display(), c.text);
        }
    }
}

// Fills just the fields the ordering test varies; the rest stay at their defaults and so cannot
// decide a comparison between rows.
WindowIntercept intercept(double dv, double t, std::string id, LaunchInterceptMode mode, std::int64_t days) {
    WindowIntercept w;
    w.intercept.target_id = std::move(id);
    w.intercept.mode = mode;
    w.intercept.min_delta_v = dv;
    w.intercept.time_to_intercept = t;
    w.launch_epoch = ModifiedJulianDate{days, 0, TimeSystem::UTC};
    return w;
}

// Later keys often point the other way, so a row also shows which key dominates: the first has
// time 9 and id "z" yet leads on delta-v alone. Byte 0xc3 is 195 unsigned but -61 as a signed
// char, which would put that id before "ab".
TEST(WindowSweep, InterceptOrderSeparatesEveryKey) {
    using M = LaunchInterceptMode;
    // Each row strictly precedes the next.
    const std::vector<WindowIntercept> ordered = {
        intercept(-0.0, 9.0, "z", M::CoOrbital, 9),
        intercept(0.0, 1.0, "a", M::DirectAscent, 1),  // -0 before +0
        intercept(0.0, 2.0, "a", M::DirectAscent, 1),
        intercept(0.0, 2.0, "ab", M::DirectAscent, 1),  // a shorter prefix first
        intercept(0.0, 2.0, "ab", M::CoOrbital, 1),     // DirectAscent before CoOrbital
        intercept(0.0, 2.0, "ab", M::CoOrbital, 2),     // then the earlier launch epoch
        intercept(0.0, 2.0, "\xc3\xa9", M::DirectAscent, 1),  // bytes compare unsigned
        intercept(1.0, 0.0, "a", M::DirectAscent, 0),
    };
    // Checking both directions rejects a comparator that calls two neighbours equivalent. Only
    // neighbours are compared, so a new row must be placed where it differs from both sides.
    for (std::size_t i = 0; i + 1 < ordered.size(); ++i) {
        EXPECT_TRUE(window_intercept_precedes(ordered[i], ordered[i + 1])) << i;
        EXPECT_FALSE(window_intercept_precedes(ordered[i + 1], ordered[i])) << i;
    }
    // An element must not precede itself; std::sort requires such a strict ordering.
    EXPECT_FALSE(window_intercept_precedes(ordered[2], ordered[2]));
}

}  // namespace test_events_window_sweep
}  // namespace
}  // namespace velunor::events::launch
