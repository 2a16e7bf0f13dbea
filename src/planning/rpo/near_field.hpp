// Near-field correction and verification of a returned plan against truth: the far-field leg is
// re-aimed against the chaser's own force model and the hand-off re-derived from the flight, the
// transfer into the insertion state is corrected, and the whole plan is flown to measure how far
// the window edges move. The flight is then held against the report: the same number of windows,
// no gate failing inside a claimed window, every claimed visit inside its tolerance sphere, and the
// keep-out range never entered from the near-field start to the plan's end (a closest-approach
// search, not samples). A contradiction is written into the report (`truth_disagreement`, no truth
// agreement) and logged. Nothing fails: a stage that cannot complete leaves the plan as far as it
// got (its correction or truth agreement absent) and logs one warning naming the family, the stage
// and the cause. A stop that leaves the plan unflown (the far-field refresh, the transfer's
// targeting problem, the verification flight) is also written into `truth_disagreement` as
// "{stage} stopped: {cause}", so the plan is reported unverified rather than satisfied on its
// seed's word; a failed correction alone is not, as the seed transfer is then flown and judged.
#pragma once

#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "elements/cartesian.hpp"
#include "elements/ephemeris/ephemeris.hpp"
#include "events/targeting/trial_flight.hpp"
#include "objects/satellite/satellite.hpp"
#include "planning/rpo/planning_records.hpp"
#include "planning/rpo/relative_trajectory.hpp"
#include "planning/rpo/rpo_plan.hpp"
#include "time/modified_julian_date.hpp"

namespace velunor::propagation::rpo::planner {

// RIC impulses turned inertial on the target's RIC axes at each burn epoch (impulsive, epochs
// kept); none when a look-up or an axis construction fails.
[[nodiscard]] std::optional<std::vector<targeting::TrialBurn>> inertial_burns(std::span<const RelativeBurn> burns,
                                                                              const elements::Ephemeris& target_arc);

// The later of start + 8 arc steps and `wanted`.
[[nodiscard]] time::ModifiedJulianDate arc_end(const time::TimeSpan& arc_step, const time::ModifiedJulianDate& start,
                                               const time::ModifiedJulianDate& wanted);

// Corrects and flies `plan` in place (a plan without a transfer is left as it is). The satellites
// are only read; every flight runs on a copy.
void correct_and_verify(const PlanningSettings& settings, const bodies::Satellite& chaser,
                        const bodies::Satellite& target, RPOPlan& plan, const NearFieldContext& context);

}  // namespace velunor::propagation::rpo::planner
