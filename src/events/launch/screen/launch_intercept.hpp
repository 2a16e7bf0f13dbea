// The records of the at-risk launch screen: one flagged target (`LaunchIntercept`) and the result
// of one screen (`LaunchInterceptReport`), whose records are kept most-threatened first.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "elements/cartesian.hpp"
#include "objects/launch/launch_kinds.hpp"
#include "time/modified_julian_date.hpp"

namespace velunor::events::launch {

struct LaunchIntercept {
    std::string target_id;
    LaunchInterceptMode mode = LaunchInterceptMode::DirectAscent;
    double min_delta_v = 0.0;        // km/s
    double time_to_intercept = 0.0;  // s from liftoff
    time::ModifiedJulianDate intercept_epoch;
    double delta_v_slack = 0.0;      // km/s, the mode's budget − min_delta_v
    std::optional<elements::CartesianVector> intercept_velocity;  // km/s TEME; set on screen results
    std::optional<double> pc;        // from the probability-of-collision refinement only

    bool operator==(const LaunchIntercept&) const = default;
};

// The most-threatened-first order: min_delta_v, then time_to_intercept (both by the IEEE 754
// total order), then target_id as unsigned bytes. True when a strictly precedes b.
[[nodiscard]] bool intercept_precedes(const LaunchIntercept& a, const LaunchIntercept& b) noexcept;

struct LaunchInterceptReport {
    std::vector<LaunchIntercept> intercepts;  // in intercept order
    time::ModifiedJulianDate launch_epoch;
    double max_time_of_flight = 0.0;  // s
    double budget = 0.0;              // km/s, the vehicle's ideal total
    double reach_tolerance = 0.0;     // km

    // Drops the current records, takes `records` and sorts them stably in intercept order.
    void replace_intercepts(std::vector<LaunchIntercept> records);

    bool operator==(const LaunchInterceptReport&) const = default;
};

// "LaunchIntercept(target_id='ISS', mode='DirectAscent', min_delta_v=7.5)".
[[nodiscard]] std::string repr(const LaunchIntercept& intercept);
// "LaunchInterceptReport(intercepts=3, budget=9.25)".
[[nodiscard]] std::string repr(const LaunchInterceptReport& report);

}  // namespace velunor::events::launch
