// The records the planner hands back: a plan (the geometry's insertion, the burns that reach and
// fly it, the far-field hand-off) and its report (what the plan achieves and the evidence for it).
// Plain values; the derived quantities (longest window, total delta-v, burn count) are computed
// when read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "elements/cartesian.hpp"
#include "events/targeting/trial_flight.hpp"
#include "planning/rpo/condition_windows.hpp"
#include "planning/rpo/drift_orbit.hpp"
#include "planning/rpo/inspection.hpp"
#include "planning/rpo/relative_orbit_family.hpp"
#include "planning/rpo/relative_trajectory.hpp"
#include "planning/rpo/success_records.hpp"
#include "planning/targeting/correction.hpp"
#include "planning/targeting/maneuver_plan.hpp"
#include "time/modified_julian_date.hpp"

namespace velunor::propagation::rpo {

struct RPOReport {
    RelativeOrbitFamily family = RelativeOrbitFamily::NMC;
    bool is_proximity_operations = false;  // the proximity-operations gate set governed
    std::vector<RPOWindow> windows;        // ascending by start
    std::vector<WaypointVisit> visits;     // in the order taken
    std::vector<std::uint64_t> visit_order;  // indices into the profile's waypoints, aligned with visits
    std::vector<RPOGateMargin> gate_margins;  // ascending by z-score
    double success_probability = 0.0;
    std::optional<time::ModifiedJulianDate> effect_completion;
    RPOEffectVerdict verdict;
    std::optional<targeting::ManeuverPlanCorrection> correction;  // set by truth verification
    std::optional<time::TimeSpan> truth_agreement;                // set by truth verification
    // Set by truth verification when the flown plan contradicts the report (what the flight showed)
    // or when the verification could not be completed ("{stage} stopped: {cause}").
    std::optional<std::string> truth_disagreement;

    // The verdict's four requirements met and, when the plan was verified, its flight completed
    // without a contradiction.
    [[nodiscard]] bool is_satisfied() const noexcept { return verdict.is_satisfied() && !truth_disagreement; }

    // The longest window; of equally long ones the last. None for no windows.
    [[nodiscard]] static std::optional<RPOWindow> longest_window(std::span<const RPOWindow> windows);
    [[nodiscard]] std::optional<RPOWindow> longest_window() const { return longest_window(windows); }
    bool operator==(const RPOReport&) const = default;
};

struct RPOPlan {
    elements::CartesianState insertion_state{};   // RIC, static convention
    RPOReport report;
    std::optional<Handoff> handoff;               // absent without a far field
    std::optional<targeting::ManeuverPlan> transfer;  // absent when the chaser starts inserted
    std::vector<RelativeBurn> family_burns;       // the geometry's own impulses, RIC
    std::vector<RelativeBurn> hop_burns;          // waypoint hops, RIC
    std::vector<targeting::TrialBurn> far_field_burns;  // Lambert departure then arrival, inertial
    RelativeOrbitFamily family = RelativeOrbitFamily::NMC;

    // The sum of every impulse magnitude [km/s], accumulated as (family + hops) + (transfer + far
    // field), each in list order; 0 for a plan without burns.
    [[nodiscard]] double total_delta_v() const noexcept;
    // Far-field burns + transfer burn epochs + family impulses + hop impulses.
    [[nodiscard]] std::size_t burn_count() const noexcept;
};

}  // namespace velunor::propagation::rpo
