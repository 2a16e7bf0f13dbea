// The planner's refusals: the texts an operator reads and which of them reject the request.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "planning/rpo/planner_error.hpp"

namespace {
namespace test_rpo_planner_error {

using velunor::propagation::rpo::MissingCartesianState;
using velunor::propagation::rpo::NoFeasiblePlan;
using velunor::propagation::rpo::NoHorizon;
using velunor::propagation::rpo::NoReachableFamily;
using velunor::propagation::rpo::PhasingUnsatisfied;
using velunor::propagation::rpo::PropagationFailed;
using velunor::propagation::rpo::RelativeOrbitFamily;
using velunor::propagation::rpo::RPOPlanError;
using velunor::propagation::rpo::RPOPlanErrorKind;
using velunor::propagation::rpo::Targeting;
using velunor::propagation::targeting::MissingVelocity;

TEST(RpoPlanError, TextsAndKinds) {
    // Shared by the three horizon cases, which differ only in how the number is printed: 0.0
    // becomes "0", -3600.0 becomes "-3600", and a NaN is spelled "NaN".
    const std::string horizon_tail =
        " s from the earliest start; a profile's deadline must be after the epoch planning may begin";
    // Each row builds the error from one concrete alternative, and kind() must report that same
    // alternative. The input flag marks errors that reject the request itself; it is false for a
    // search that found nothing feasible, a propagation failure and a targeting failure.
    struct Case {
        RPOPlanError error;
        RPOPlanErrorKind kind;
        std::string text;
        bool input;
    } cases[] = {
        {MissingCartesianState{"the chaser"}, RPOPlanErrorKind::MissingCartesianState,
         "the chaser carries no Cartesian state to plan from", true},
        {NoHorizon{0.0}, RPOPlanErrorKind::NoHorizon, "the deadline leaves no horizon: 0" + horizon_tail, true},
        {NoHorizon{-3600.0}, RPOPlanErrorKind::NoHorizon, "the deadline leaves no horizon: -3600" + horizon_tail, true},
        {NoHorizon{std::nan("")}, RPOPlanErrorKind::NoHorizon, "the deadline leaves no horizon: NaN" + horizon_tail,
         true},
        {NoReachableFamily{}, RPOPlanErrorKind::NoReachableFamily,
         "no relative-orbit family is reachable: both crossing permissions are withdrawn, and every natural "
         "geometry crosses or occupies one axis or the other",
         true},
        {PhasingUnsatisfied{}, RPOPlanErrorKind::PhasingUnsatisfied,
         "no far-field composition satisfies the phasing constraints continuously from Lambert departure through "
         "the drift-coast handoff",
         true},
        {NoFeasiblePlan{{{RelativeOrbitFamily::FMC, "too slow"}, {RelativeOrbitFamily::Drift, "too far"}}},
         RPOPlanErrorKind::NoFeasiblePlan, "no feasible plan: FMC: too slow; Drift: too far", false},
        {PropagationFailed{"the target arc does not cover its start"}, RPOPlanErrorKind::PropagationFailed,
         "propagation failed: the target arc does not cover its start", false},
        {Targeting{MissingVelocity{}}, RPOPlanErrorKind::Targeting,
         "the relative-dynamics layer requires a state carrying a velocity", false},
    };
    // Texts are compared whole, so separators count too: rejected families are joined with "; " in
    // the order given, and each has its reason after a colon. PropagationFailed puts a prefix
    // before its detail, while Targeting shows the inner error's text unchanged.
    for (const Case& c : cases) {
        EXPECT_EQ(c.error.kind(), c.kind) << c.text;
        EXPECT_EQ(c.error.display(), c.text);
        EXPECT_EQ(c.error.is_input_error(), c.input) << c.text;
    }
    // A core error always arrives here as PropagationFailed, even one about a missing velocity,
    // which as a targeting error has its own kind above. The expected text is built from
    // core.display(), so rewording the core message does not break this check.
    const auto core = velunor::core::CoreError::velocity_required();
    const RPOPlanError wrapped = RPOPlanError::from_core_error(core);
    EXPECT_EQ(wrapped.kind(), RPOPlanErrorKind::PropagationFailed);
    EXPECT_EQ(wrapped.display(), "propagation failed: " + core.display());
}

}  // namespace test_rpo_planner_error
}  // namespace
