// The correction record's texts, equality and hash.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "planning/targeting/correction.hpp"

namespace {
namespace test_targeting_correction_record {

using velunor::propagation::targeting::CorrectionStage;
using velunor::propagation::targeting::ManeuverPlanCorrection;
using velunor::propagation::targeting::TargetDirection;

ManeuverPlanCorrection converged() {
    ManeuverPlanCorrection c;
    c.iterations = 1;
    c.truth_propagations = 1;
    // A 3-4-5 triangle: the miss is 0.005 km, which the text shows as 5.0 m.
    c.position_residual = {{0.003, -0.004, 0.0}};
    // 0.625 is exact in binary, so two decimals are a true tie, and the expected text rounds it to
    // the even digit, 0.62. The repr keeps all three decimals.
    c.residual_ratio = 0.625;
    // The first two values appear in the text as 12.3 m and 4.20 mm/s, converted from km and km/s;
    // the third is not printed.
    c.achievable_error = {0.0123, 4.2e-6, 0.01};
    return c;
}

TEST(TargetingCorrectionRecord, TextsNameTheStageCountMissAndFloor) {
    ManeuverPlanCorrection c = converged();
    EXPECT_EQ(display(c),
              "impulsive correction converged in 1 iteration to 5.0 m (0.62\u00d7 tolerance), against an achievable "
              "floor of 12.3 m and 4.20 mm/s");
    c.iterations = 3;
    c.truth_propagations = 5;
    c.stage = CorrectionStage::Finite;
    // Setting this optional axis is what adds the closing clause about a tolerance under the
    // floor.
    c.unachievable_axis = TargetDirection::CrossTrackRate;
    EXPECT_EQ(display(c),
              "finite-burn correction converged in 3 iterations to 5.0 m (0.62\u00d7 tolerance), against an "
              "achievable floor of 12.3 m and 4.20 mm/s; the cross-track velocity tolerance is under that floor and "
              "cannot be delivered");
    EXPECT_EQ(repr(c), "ManeuverPlanCorrection(stage='finite-burn', iterations=3, residual_ratio=0.625)");
}

TEST(TargetingCorrectionRecord, EqualityCoversEveryFieldAndTheHashFourOfThem) {
    const ManeuverPlanCorrection a = converged();
    ManeuverPlanCorrection b = converged();
    EXPECT_TRUE(a == b);
    b.fuel_consumed = 1.0;
    EXPECT_FALSE(a == b);
    // Unequal records may share a hash: fuel takes part in equality but not in the hash.
    EXPECT_EQ(hash(a), hash(b));
    b = converged();
    // A present zero vector is not the same as an absent residual.
    b.velocity_residual = velunor::elements::CartesianVector{};
    EXPECT_FALSE(a == b);
    b = converged();
    // Negative and positive zero compare equal although their bits differ, so the hash must treat
    // them alike.
    b.residual_ratio = -0.0;
    ManeuverPlanCorrection z = converged();
    z.residual_ratio = 0.0;
    EXPECT_TRUE(b == z);
    EXPECT_EQ(hash(b), hash(z));
    // NaN is unequal to itself, and so is a record that holds it.
    z.residual_ratio = std::numeric_limits<double>::quiet_NaN();
    EXPECT_FALSE(z == z);
}

}  // namespace test_targeting_correction_record
}  // namespace
