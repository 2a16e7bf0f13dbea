// Scoring of one planner candidate: the effect decomposed into requirements (the first condition
// window long enough for the governing gate set, then every waypoint visit in the order taken),
// every impulse that disperses the plan (transfer, the geometry's own, the waypoint hops), one
// success model, the composed probability, the epoch the effect completes and the four-part
// verdict. Family evaluation keeps a candidate only when every verdict flag holds; the planner
// assembles the plan record from this score.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "core/result.hpp"
#include "elements/cartesian.hpp"
#include "elements/ephemeris/ephemeris.hpp"
#include "planning/rpo/condition_windows.hpp"
#include "planning/rpo/relative_trajectory.hpp"
#include "planning/rpo/success_error.hpp"
#include "planning/rpo/success_model.hpp"
#include "planning/rpo/success_records.hpp"
#include "planning/targeting/maneuver_plan.hpp"
#include "events/targeting/trial_flight.hpp"
#include "time/modified_julian_date.hpp"

namespace velunor::propagation::rpo::success {

// What scoring reads of the planner's settings.
struct CandidateSettings {
    std::optional<RPONavigationSigmas> navigation_sigmas;
    std::size_t waypoint_count = 0;  // waypoints of the profile
    double execution_error_fraction = 0.0;
    double minimum_success_probability = 0.0;
    time::TimeSpan scan_step{};
};

// The two impulses of a composed far field (inertial delta-v, km/s).
struct FarFieldImpulses {
    time::ModifiedJulianDate departure_epoch{};
    elements::CartesianVector departure_delta_v{};
    time::ModifiedJulianDate arrival_epoch{};
    elements::CartesianVector arrival_delta_v{};
};

// What scoring reads of the planner's near-field context.
struct CandidateContext {
    std::shared_ptr<const elements::Ephemeris> target_arc;
    time::ModifiedJulianDate deadline{};
    time::ModifiedJulianDate near_field_start{};  // where the navigation sigmas hold
    double mean_motion = 0.0;                     // rad/s
    std::optional<FarFieldImpulses> far_field;
};

// One achieved waypoint visit: the waypoint (its dwell is the required duration, its tolerance
// sphere a gate) and the span spent inside it.
struct CandidateVisit {
    InspectionWaypoint waypoint;
    time::ModifiedJulianDate start_epoch{};
    time::ModifiedJulianDate end_epoch{};
};

// The transfer, the geometry's impulses and the hops, as scoring reads them.
struct CandidateBurns {
    const targeting::ManeuverPlan* transfer = nullptr;  // none when the chaser starts inserted
    std::span<const RelativeBurn> family;
    std::span<const RelativeBurn> hops;
};

struct CandidateScore {
    std::vector<RPOGateMargin> gate_margins;  // binding records, ascending by z-score
    double success_probability = 1.0;
    std::optional<time::ModifiedJulianDate> effect_completion;
    RPOEffectVerdict verdict;
    std::vector<targeting::TrialBurn> far_field_burns;  // departure then arrival, impulsive
};

// The requirements of the effect: "condition window" for the first window at least
// `minimum_duration` long, then "visit 1", "visit 2", ... for the visits.
[[nodiscard]] std::vector<RPORequirement> candidate_requirements(const RPOConstraints& constraints,
                                                                 std::span<const RPOWindow> windows,
                                                                 std::span<const CandidateVisit> visits);

// Never refuses a candidate it cannot sample (it scores 0); errors only as
// RPOSuccessModel::evaluate reports them.
[[nodiscard]] Result<CandidateScore, SuccessError> score_candidate(
    const CandidateSettings& settings, const ClosedFormTrajectory& trajectory, const CandidateBurns& burns,
    std::span<const RPOWindow> windows, std::span<const CandidateVisit> visits, const RPOConstraints& constraints,
    const CandidateContext& context);

}  // namespace velunor::propagation::rpo::success
