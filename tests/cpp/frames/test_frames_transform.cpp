// The per-epoch TEME transform, checked against the single-state conversions it stands in for, and
// the static RIC axes.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "frames/gcrs.hpp"
#include "frames/j2000.hpp"
#include "frames/teme.hpp"
#include "frames/transform.hpp"
#include "frames_fixtures.hpp"
#include "eop/time_conversions.hpp"

namespace velunor::frames::rotations {
namespace {
namespace test_frames_transform {

using core::ReferenceFrame;
using testing::load_fixture_tables;
using testing::vectors_near;
using time::ModifiedJulianDate;
using time::TimeSystem;

const Vector3 kR{-6045.0, -3490.0, 2500.0};
const Vector3 kV{-3.457, 6.618, 2.533};

TEST(TemeFrameTransform, TemeIsTheIdentityAndRicIsRefused) {
    // Neither needs any table; an epoch no table covers shows it.
    const ModifiedJulianDate epoch{10, 0, TimeSystem::TT};
    const auto identity = rotation_between(epoch, ReferenceFrame::TEME);
    ASSERT_TRUE(identity.ok());
    EXPECT_EQ(identity->kind, TransformKind::Identity);
    EXPECT_EQ(apply_rotation(*identity, kR, kV), std::make_pair(kR, kV));
    EXPECT_EQ(apply_rotation_position(*identity, kR), kR);

    const auto ric = rotation_between(epoch, ReferenceFrame::RIC);
    ASSERT_FALSE(ric.ok());
    EXPECT_EQ(ric.error().kind(), TEMEFrameTransformErrorKind::UnsupportedTarget);
    EXPECT_EQ(ric.error().display(), "TEMEFrameTransform does not support target frame RIC");
    EXPECT_EQ(ric.error().debug(), "UnsupportedTarget(RIC)");
}

TEST(TemeFrameTransform, ReproducesTheSingleStateConversions) {
    ASSERT_TRUE(load_fixture_tables());
    const ModifiedJulianDate epoch{57750, 30'000'000'000'000, TimeSystem::TT};
    const ModifiedJulianDate utc = time::to_system(epoch, TimeSystem::UTC).value();
    const double mjd_utc = time::day_count(utc);

    struct Case {
        ReferenceFrame target;
        TransformKind kind;
        PositionVelocity expected;
    };
    const Case cases[] = {
        {ReferenceFrame::ITRF, TransformKind::EarthFixed, teme::to_itrf(mjd_utc, kR, kV).value()},
        {ReferenceFrame::PEF, TransformKind::EarthFixed, teme::teme_to_pef(teme::itrf_eop_at(mjd_utc)->mjd_ut1, kR, kV)},
        {ReferenceFrame::J2000, TransformKind::Inertial, j2000::from_teme(epoch, kR, kV).value()},
        {ReferenceFrame::GCRS, TransformKind::TwoStage,
         gcrs::from_teme(epoch, kR, kV, PerformancePriority::Speed).value()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(core::variant_name(c.target));
        const auto transform = rotation_between(epoch, c.target);
        ASSERT_TRUE(transform.ok()) << transform.error().display();
        EXPECT_EQ(transform->kind, c.kind);
        const auto [r, v] = apply_rotation(*transform, kR, kV);
        EXPECT_TRUE(vectors_near(r, c.expected.position, 1e-9));
        EXPECT_TRUE(vectors_near(v, *c.expected.velocity, 1e-12));
        EXPECT_EQ(apply_rotation_position(*transform, kR), r);
        // The epoch in another time system builds the same transform.
        EXPECT_TRUE(testing::matrices_near(rotation_between(utc, c.target)->first, transform->first, 0.0));
    }

    // On the rotation axis with no velocity, the ITRF velocity is zero: ω × r vanishes there.
    const auto itrf = rotation_between(epoch, ReferenceFrame::ITRF).value();
    EXPECT_EQ(apply_rotation(itrf, {0.0, 0.0, 7000.0}, {0.0, 0.0, 0.0}).second, (Vector3{0.0, 0.0, 0.0}));
}

// Time conversions that fail show the error's debug text; a table that does not cover the epoch
// shows its display text. The steps run in order: UTC, then the finals.1980 lookup, the finals.2000
// lookup and TT (GCRS); UTC, TT, then finals.1980 (J2000); UTC, then finals.1980 (PEF).
TEST(TemeFrameTransform, MissingEarthOrientation) {
    ASSERT_TRUE(load_fixture_tables());
    const ModifiedJulianDate early_tt{30000, 0, TimeSystem::TT};   // before the first leap second
    const ModifiedJulianDate early_utc{30000, 0, TimeSystem::UTC};  // UTC, but no TT then
    const ModifiedJulianDate late{61000, 21'600'000'000'000, TimeSystem::UTC};
    const auto debug_of = [](const ModifiedJulianDate& epoch, TimeSystem system) {
        return time::to_system(epoch, system).error().debug();
    };
    const std::string finals_late = "Stale or limited finals data in finals.1980 cannot support 61000.25. MJD must "
                                    "be between 57731 and 57779, or exactly 57730 or 57780.";
    const std::string finals_early = "Stale or limited finals data in finals.1980 cannot support 30000. MJD must be "
                                     "between 57731 and 57779, or exactly 57730 or 57780.";
    struct Case {
        ModifiedJulianDate epoch;
        ReferenceFrame target;
        std::string text;
    };
    const Case cases[] = {
        {early_tt, ReferenceFrame::ITRF, debug_of(early_tt, TimeSystem::UTC)},
        {early_tt, ReferenceFrame::GCRS, debug_of(early_tt, TimeSystem::UTC)},
        {early_utc, ReferenceFrame::J2000, debug_of(early_utc, TimeSystem::TT)},
        {early_utc, ReferenceFrame::GCRS, finals_early},
        {early_tt, ReferenceFrame::PEF, debug_of(early_tt, TimeSystem::UTC)},
        {early_utc, ReferenceFrame::PEF, finals_early},
        {late, ReferenceFrame::ITRF, finals_late},
        {late, ReferenceFrame::J2000, finals_late},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(core::variant_name(c.target));
        const auto result = rotation_between(c.epoch, c.target);
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error().kind(), TEMEFrameTransformErrorKind::MissingEop);
        EXPECT_EQ(result.error().display(), "TEMEFrameTransform missing EOP data: " + c.text);
    }
    // The debug form names the variant and its fields.
    EXPECT_EQ(rotation_between(early_tt, ReferenceFrame::ITRF).error().display().rfind(
                  "TEMEFrameTransform missing EOP data: LeapSecondsEntryNotFound { utc_mjd: ", 0),
              0u);
}

TEST(RicAxes, CircularEquatorialOrbitIsTheIdentity) {
    const auto q = ric_rotation_from_state({7000.0, 0.0, 0.0}, Vector3{0.0, 7.5, 0.0});
    ASSERT_TRUE(q.ok()) << q.error();
    EXPECT_EQ(*q, kIdentity3);
}

TEST(RicAxes, EllipticOrbit) {
    const Vector3 r{-6045.0, -3490.0, 2500.0};
    const Vector3 v{-3.457, 6.618, 2.533};
    const Matrix3 q = ric_rotation_from_state(r, v).value();
    const double r_norm = std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]);
    // Orthonormal rows; r lies on R̂, r × v on Ĉ, and the in-track axis leads along the motion.
    EXPECT_TRUE(testing::matrices_near(multiply(q, transpose(q)), kIdentity3, 1e-15));
    EXPECT_TRUE(vectors_near(multiply(q, r), {r_norm, 0.0, 0.0}, 1e-11));
    const Vector3 h_ric = multiply(q, cross(r, v));
    EXPECT_NEAR(h_ric[0], 0.0, 1e-9);
    EXPECT_NEAR(h_ric[1], 0.0, 1e-9);
    EXPECT_GT(h_ric[2], 0.0);
    EXPECT_GT(multiply(q, v)[1], 0.0);
    EXPECT_NEAR(multiply(q, v)[2], 0.0, 1e-14);
    EXPECT_EQ(q[1], cross(q[2], q[0]));
}

TEST(RicAxes, SingularStates) {
    struct Case {
        Vector3 r;
        std::optional<Vector3> v;
        std::string text;
    };
    const Case cases[] = {
        {{7000.0, 0.0, 0.0}, std::nullopt, "reference state must carry a velocity to define RIC axes"},
        {{0.0, 0.0, 0.0}, Vector3{0.0, 7.5, 0.0},
         "reference state position magnitude 0.000e0 km is below singularity tolerance"},
        {{1.2345e-13, 0.0, 0.0}, Vector3{0.0, 7.5, 0.0},
         "reference state position magnitude 1.234e-13 km is below singularity tolerance"},
        {{7000.0, 0.0, 0.0}, Vector3{3.0, 0.0, 0.0},
         "reference state angular momentum magnitude 0.000e0 km²/s is below singularity tolerance (r and v are "
         "nearly parallel)"},
        {{7000.0, 0.0, 0.0}, Vector3{3.0, 1e-16, 0.0},
         "reference state angular momentum magnitude 7.000e-13 km²/s is below singularity tolerance (r and v are "
         "nearly parallel)"},
    };
    for (const Case& c : cases) {
        const auto result = ric_rotation_from_state(c.r, c.v);
        ASSERT_FALSE(result.ok()) << c.text;
        EXPECT_EQ(result.error(), c.text);
    }
    // The tests are strict: a magnitude of exactly 1e-12 passes.
    EXPECT_TRUE(ric_rotation_from_state({1e-12, 0.0, 0.0}, Vector3{0.0, 1.0, 0.0}).ok());
}

}  // namespace test_frames_transform
}  // namespace
}  // namespace velunor::frames::rotations
