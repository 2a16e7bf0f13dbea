// TEME, PEF and ITRF. The worked example is that of Vallado, Crawford, Hujsak and Kelso,
// "Revisiting Spacetrack Report #3", AIAA 2006-6753 (2006): epoch 2004-04-06 07:51:28.386009 UTC,
// xp = −0.140682″, yp = 0.333309″, UT1−UTC = −0.4399619 s. The paper's EOP values are fed to the
// kernels directly (the fixture tables do not cover 2004).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "eop/eop_tables.hpp"
#include "frames/teme.hpp"
#include "frames_fixtures.hpp"

namespace velunor::frames::teme {
namespace {
namespace test_frames_teme {

using testing::load_fixture_tables;
using testing::vectors_near;

constexpr double kArcsecond = 4.848136811095359e-6;
constexpr double kSecondsOfDay = 7 * 3600 + 51 * 60 + 28.386009;
constexpr double kMjdUt1 = 53101.0 + (kSecondsOfDay - 0.4399619) / 86400.0;
constexpr double kPolarX = -0.140682 * kArcsecond;
constexpr double kPolarY = 0.333309 * kArcsecond;

// The paper's states (km, km/s).
constexpr Vector3 kItrfR{-1033.4793830, 7901.2952754, 6380.3565958};
constexpr Vector3 kItrfV{-3.225636520, -2.872451450, 5.531924446};
constexpr Vector3 kPefR{-1033.4750313, 7901.3055856, 6380.3445328};
constexpr Vector3 kPefV{-3.225632747, -2.872442511, 5.531931288};
constexpr Vector3 kTemeR{5094.18016210, 6127.64465950, 6380.34453270};
constexpr Vector3 kTemeV{-4.746131487, 0.785818041, 5.531931288};

// Tolerances against the paper: 1e-5 km for positions. The paper prints 0.1 mm, but its PEF
// position matches (to 0.05 mm) the IAU 1982 GMST of a Julian date formed as one double (2.45e6
// days, 40 µs apart), 0.218 mas from the same expression on the two-part date that erfa.gmst82
// (pyerfa 2.0.1.5) and this library evaluate: the paper's PEF and ITRF positions lie 8.4 mm from
// ours at this radius (ours 3.5 µas from erfa.gmst82 on the exact UT1 the paper gives). 1e-7 km/s for velocities (the paper's ω carries the
// length-of-day correction of that day, 1.5563 ms; the constant 7.2921158553e-5 rad/s used here
// differs by 7e-12 rad/s, 6e-8 km/s at this radius).
constexpr double kPaperPosition = 1e-5;
constexpr double kPaperVelocity = 1e-7;

TEST(TemeSiderealTime, Iau1982) {
    // At J2000.0 (T = 0) the angle is 67310.54841 s of time.
    EXPECT_EQ(gmst(51544.5), 4.894961212823059);
    // erfa.gmst82(2400000.5, mjd) of pyerfa 2.0.1.5: the same expression on the same two-part date,
    // so the same double up to the last bits of the angle (1e-15 rad, 0.2 µas).
    EXPECT_NEAR(gmst(kMjdUt1), 5.459562586634206, 1e-15);
    EXPECT_NEAR(gmst(60000.123456), 3.476133679891994, 1e-15);
    for (const double mjd : {-1.0e5, 0.0, 51544.25, 1.0e5}) {
        const double theta = gmst(mjd);
        EXPECT_TRUE(theta >= 0.0 && theta < 6.283185307179586) << mjd;
    }
}

TEST(TemeVallado2006, ItrfToTeme) {
    const std::vector<Vector3> r{kItrfR};
    const std::vector<Vector3> v{kItrfV};
    const auto batch = from_itrf_batch(kMjdUt1, r, std::span<const Vector3>(v), kPolarX, kPolarY);
    ASSERT_TRUE(batch.ok());
    EXPECT_TRUE(vectors_near(batch->positions[0], kTemeR, kPaperPosition));
    EXPECT_TRUE(vectors_near((*batch->velocities)[0], kTemeV, kPaperVelocity));

    const ITRFToTEMERotation rotation{itrf_to_pef_matrix(kPolarX, kPolarY), transpose(teme_to_pef_matrix(kMjdUt1))};
    const auto [rt, vt] = rotation.apply_with_velocity(kItrfR, kItrfV);
    EXPECT_TRUE(vectors_near(rt, kTemeR, kPaperPosition));
    EXPECT_TRUE(vectors_near(vt, kTemeV, kPaperVelocity));
    EXPECT_EQ(rotation.apply(kItrfR), rt);
}

TEST(TemeVallado2006, TemeToPefAndItrf) {
    const PositionVelocity pef = teme_to_pef(kMjdUt1, kTemeR, kTemeV);
    EXPECT_TRUE(vectors_near(pef.position, kPefR, kPaperPosition));
    EXPECT_TRUE(vectors_near(*pef.velocity, kPefV, kPaperVelocity));

    const std::vector<Vector3> r{kTemeR};
    const std::vector<Vector3> v{kTemeV};
    const auto itrf = to_itrf_batch(kMjdUt1, r, std::span<const Vector3>(v), kPolarX, kPolarY);
    ASSERT_TRUE(itrf.ok());
    EXPECT_TRUE(vectors_near(itrf->positions[0], kItrfR, kPaperPosition));
    EXPECT_TRUE(vectors_near((*itrf->velocities)[0], kItrfV, kPaperVelocity));
    // The fused matrix equals polar motion after the sidereal rotation.
    const Matrix3 fused = teme_to_itrf_matrix(kMjdUt1, kPolarX, kPolarY);
    EXPECT_TRUE(testing::matrices_near(
        fused, multiply(transpose(itrf_to_pef_matrix(kPolarX, kPolarY)), teme_to_pef_matrix(kMjdUt1)), 1e-15));
    EXPECT_TRUE(vectors_near(multiply(fused, kTemeR), kItrfR, kPaperPosition));
}

TEST(TemePef, RoundTripsAndRotationRate) {
    const Vector3 r{-6045.0, -3490.0, 2500.0};
    const Vector3 v{-3.457, 6.618, 2.533};
    const PositionVelocity pef = teme_to_pef(kMjdUt1, r, v);
    const PositionVelocity back = pef_to_teme(kMjdUt1, pef.position, pef.velocity);
    EXPECT_TRUE(vectors_near(back.position, r, 1e-11));
    EXPECT_TRUE(vectors_near(*back.velocity, v, 1e-14));
    EXPECT_FALSE(teme_to_pef(kMjdUt1, r, std::nullopt).velocity.has_value());
    EXPECT_EQ(teme_to_pef(kMjdUt1, r, std::nullopt).position, pef.position);

    // At rest in PEF: the TEME velocity is ω × r_teme.
    const PositionVelocity moving = pef_to_teme(kMjdUt1, r, Vector3{0.0, 0.0, 0.0});
    EXPECT_EQ(*moving.velocity, earth_rate_cross(moving.position));
    // On the z axis the position is unchanged and the velocity keeps its z component.
    const PositionVelocity polar = teme_to_pef(kMjdUt1, {0.0, 0.0, 7000.0}, Vector3{1.0, 2.0, 3.0});
    EXPECT_EQ(polar.position, (Vector3{0.0, 0.0, 7000.0}));
    EXPECT_EQ((*polar.velocity)[2], 3.0);
}

TEST(TemeBatches, MatchTheSingleStateConversions) {
    const std::vector<Vector3> r{{-6045.0, -3490.0, 2500.0}, {0.0, 0.0, 7000.0}, {42164.0, 10.0, -5.0}};
    const std::vector<Vector3> v{{-3.457, 6.618, 2.533}, {7.5, 0.0, 0.0}, {0.0, 3.07, 0.001}};
    const auto to_pef = to_pef_batch(kMjdUt1, r, std::span<const Vector3>(v));
    const auto from_pef = from_pef_batch(kMjdUt1, r, std::span<const Vector3>(v));
    const auto to_itrf = to_itrf_batch(kMjdUt1, r, std::span<const Vector3>(v), kPolarX, kPolarY);
    const auto from_itrf = from_itrf_batch(kMjdUt1, r, std::span<const Vector3>(v), kPolarX, kPolarY);
    ASSERT_TRUE(to_pef.ok() && from_pef.ok() && to_itrf.ok() && from_itrf.ok());
    const ITRFToTEMERotation rotation{itrf_to_pef_matrix(kPolarX, kPolarY), transpose(teme_to_pef_matrix(kMjdUt1))};
    const Matrix3 w = itrf_to_pef_matrix(kPolarX, kPolarY);
    for (std::size_t i = 0; i < r.size(); ++i) {
        SCOPED_TRACE(i);
        // The PEF kernels are the single-state conversions, bit for bit.
        EXPECT_EQ((PositionVelocity{to_pef->positions[i], (*to_pef->velocities)[i]}), teme_to_pef(kMjdUt1, r[i], v[i]));
        EXPECT_EQ((PositionVelocity{from_pef->positions[i], (*from_pef->velocities)[i]}),
                  pef_to_teme(kMjdUt1, r[i], v[i]));
        // The ITRF kernels apply one fused matrix: equal to the two-step path within rounding.
        const PositionVelocity pef = teme_to_pef(kMjdUt1, r[i], v[i]);
        EXPECT_TRUE(vectors_near(to_itrf->positions[i], multiply_transposed(w, pef.position), 1e-10));
        EXPECT_TRUE(vectors_near((*to_itrf->velocities)[i], multiply_transposed(w, *pef.velocity), 1e-13));
        const auto [rt, vt] = rotation.apply_with_velocity(r[i], v[i]);
        EXPECT_TRUE(vectors_near(from_itrf->positions[i], rt, 1e-10));
        EXPECT_TRUE(vectors_near((*from_itrf->velocities)[i], vt, 1e-13));
    }
    // Without polar motion, TEME to ITRF is TEME to PEF.
    const auto no_polar = to_itrf_batch(kMjdUt1, r, std::span<const Vector3>(v), 0.0, 0.0);
    EXPECT_EQ(*no_polar, *to_pef);
}

TEST(TemeBatches, VelocityCountsAndEmptyBatches) {
    const std::vector<Vector3> r{{7000.0, 0.0, 0.0}, {0.0, 7000.0, 0.0}};
    const std::vector<Vector3> one{{0.0, 7.5, 0.0}};
    const std::span<const Vector3> v(one);
    struct Case {
        std::string text;
        Result<BatchResult, std::string> result;
    };
    const Case cases[] = {
        {"to_pef_batch: velocities slice length must match positions slice length", to_pef_batch(kMjdUt1, r, v)},
        {"from_pef_batch: velocities slice length must match positions slice length",
         from_pef_batch(kMjdUt1, r, v)},
        {"to_itrf_batch: velocities slice length must match positions slice length",
         to_itrf_batch(kMjdUt1, r, v, kPolarX, kPolarY)},
        {"from_itrf_batch: velocities slice length must match positions slice length",
         from_itrf_batch(kMjdUt1, r, v, kPolarX, kPolarY)},
    };
    for (const Case& c : cases) {
        ASSERT_FALSE(c.result.ok()) << c.text;
        EXPECT_EQ(c.result.error(), c.text);
    }

    const std::vector<Vector3> none;
    const auto empty_with = to_itrf_batch(kMjdUt1, none, std::span<const Vector3>(none), kPolarX, kPolarY);
    ASSERT_TRUE(empty_with.ok());
    EXPECT_TRUE(empty_with->positions.empty());
    ASSERT_TRUE(empty_with->velocities.has_value());
    EXPECT_TRUE(empty_with->velocities->empty());
    const auto empty_without = from_pef_batch(kMjdUt1, none, std::nullopt);
    ASSERT_TRUE(empty_without.ok());
    EXPECT_TRUE(empty_without->positions.empty());
    EXPECT_FALSE(empty_without->velocities.has_value());
    const auto positions_only = to_pef_batch(kMjdUt1, r, std::nullopt);
    ASSERT_TRUE(positions_only.ok());
    EXPECT_EQ(positions_only->positions.size(), 2u);
    EXPECT_FALSE(positions_only->velocities.has_value());
}

// The single-state conversions look up finals.1980 at MJD UTC themselves.
TEST(TemeItrf, SingleStatesUseTheFinals1980Table) {
    ASSERT_TRUE(load_fixture_tables());
    const double mjd_utc = 57745.3125;
    const auto eop = itrf_eop_at(mjd_utc);
    ASSERT_TRUE(eop.ok()) << eop.error().display();
    const auto fields = eop::finals_1980::lookup(*eop::finals_1980_table().value(), mjd_utc);
    EXPECT_EQ(*eop, (ItrfEop{mjd_utc + fields->ut1_utc / 8.64e13, fields->polar_x, fields->polar_y}));

    const Vector3 r{-6045.0, -3490.0, 2500.0};
    const Vector3 v{-3.457, 6.618, 2.533};
    const auto itrf = to_itrf(mjd_utc, r, v);
    ASSERT_TRUE(itrf.ok());
    const std::vector<Vector3> rs{r};
    const std::vector<Vector3> vs{v};
    const auto batch = to_itrf_batch(eop->mjd_ut1, rs, std::span<const Vector3>(vs), eop->polar_x, eop->polar_y);
    EXPECT_TRUE(vectors_near(itrf->position, batch->positions[0], 1e-10));
    EXPECT_TRUE(vectors_near(*itrf->velocity, (*batch->velocities)[0], 1e-13));
    EXPECT_FALSE(to_itrf(mjd_utc, r, std::nullopt)->velocity.has_value());

    // Back again, and through the prepared rotation: the same numbers bit for bit.
    const auto teme = from_itrf(mjd_utc, itrf->position, itrf->velocity);
    ASSERT_TRUE(teme.ok());
    EXPECT_TRUE(vectors_near(teme->position, r, 1e-11));
    EXPECT_TRUE(vectors_near(*teme->velocity, v, 1e-14));
    const auto rotation = teme_to_itrf_rotation(mjd_utc);
    ASSERT_TRUE(rotation.ok());
    const auto [rt, vt] = rotation->apply_with_velocity(itrf->position, *itrf->velocity);
    EXPECT_EQ(rt, teme->position);
    EXPECT_EQ(vt, *teme->velocity);
    EXPECT_EQ(rotation->apply(itrf->position), teme->position);

    // A sweep through the caller's stencil gives what the plain lookup gives.
    eop::FinalsStencilCache cache;
    for (const double t : {57745.0, 57745.25, 57745.3125, 57746.5}) {
        const auto cached = teme_to_itrf_cached(t, r, v, cache);
        ASSERT_TRUE(cached.ok()) << t;
        EXPECT_EQ(*cached, to_itrf(t, r, v).value()) << t;
    }
}

TEST(TemeItrf, EpochsOutsideTheTableFail) {
    ASSERT_TRUE(load_fixture_tables());
    const double past_end = static_cast<double>(eop::finals_1980_table().value()->last_mjd) + 1.0;
    const Vector3 r{7000.0, 0.0, 0.0};
    EXPECT_EQ(to_itrf(past_end, r, std::nullopt).error().kind(), eop::EopErrorKind::FinalsIndexOutOfBounds);
    EXPECT_EQ(from_itrf(past_end, r, std::nullopt).error().kind(), eop::EopErrorKind::FinalsIndexOutOfBounds);
    EXPECT_EQ(teme_to_itrf_rotation(past_end).error().kind(), eop::EopErrorKind::FinalsIndexOutOfBounds);
    eop::FinalsStencilCache cache;
    EXPECT_EQ(teme_to_itrf_cached(past_end, r, std::nullopt, cache).error().kind(),
              eop::EopErrorKind::FinalsIndexOutOfBounds);
}

}  // namespace test_frames_teme
}  // namespace
}  // namespace velunor::frames::teme
