// GCRS ↔ ITRF (and GCRS ↔ TEME) with the finals.2000 values, ITRF ↔ PEF, and the J2000 conversions.
// Reference values: pyerfa 2.0.1.5, built from the ERFA routines for the same Earth-orientation
// values this library looks up in tests/data/eop (at 57740.75 the values are this library's
// interpolation of the table, which the table tests cover):
//   Precision: c2tcio(c2ixys(X + dX, Y + dY, s06(X, Y)), era00(UT1), pom00(xp, yp, sp00(TT))) with
//              X, Y = xy06(TT); the velocity takes the analytic rate of the ERA rotation,
//              pom00 · dRz(ERA)/dt · RC2I, ERA rate 2π · 1.00273781191135448 / 86400 rad/s.
//   Speed:     the same with X, Y = fw2xy of pfw06 and nut00b (scaled by the IAU 2006 factors
//              1 + 0.4697e-6 − 2.7774e-6 t and 1 − 2.7774e-6 t); v' = M v − ω × r' with ω of
//              7.2921158553e-5 rad/s about the CIP, the third column of pom00(xp, yp, sp00(TT)) (polar
//              motion of the table, linear between its daily rows).
// Tolerances: 1 mm and 1 µm/s. Precision velocities take their rate matrix from a central
// difference over ±1 s (divided by the step actually taken), exact to ~1e-9 of the Earth-rotation
// part of the velocity (0.51 km/s here), far inside 1 µm/s.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "eop/eop_tables.hpp"
#include "eop/finals_2000.hpp"
#include "frames/cio.hpp"
#include "frames/gcrs.hpp"
#include "frames/j2000.hpp"
#include "frames/rotations.hpp"
#include "frames/teme.hpp"
#include "frames/transform.hpp"
#include "frames_fixtures.hpp"
#include "fresh_process.hpp"
#include "scratch_dir.hpp"
#include "eop/time_conversions.hpp"

namespace velunor::frames {
namespace {
namespace test_frames_gcrs {

using testing::load_fixture_tables;
using testing::vectors_near;
using time::ModifiedJulianDate;
using time::TimeSystem;

constexpr std::int64_t kQuarterDay = 21'600'000'000'000;
constexpr double kMillimetre = 1e-6;
constexpr double kMicrometrePerSecond = 1e-9;

const Vector3 kR{-6045.0, -3490.0, 2500.0};
const Vector3 kV{-3.457, 6.618, 2.533};

class FramesGcrs : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(load_fixture_tables()); }
};

struct ErfaCase {
    ModifiedJulianDate epoch;
    PerformancePriority priority;
    Vector3 itrf_r, itrf_v;
};

TEST_F(FramesGcrs, MatchesErfa) {
    const ModifiedJulianDate whole{57740, 0, TimeSystem::UTC};
    const ModifiedJulianDate evening{57740, 3 * kQuarterDay, TimeSystem::UTC};
    const ErfaCase cases[] = {
        {whole, PerformancePriority::Precision, {-3820.0774362881, 5846.1604196649, 2490.2894868481},
         {6.8422332105653, 4.1015055469184, 2.5270340437554}},
        {whole, PerformancePriority::Speed, {-3820.0774362569, 5846.1604216675, 2490.2894821946},
         {6.8422332521686, 4.1015055760175, 2.5270340405999}},
        {evening, PerformancePriority::Precision, {-5894.9599400728, -3744.3418459244, 2490.2763793998},
         {-4.0128936401214, 6.8945732518277, 2.5270435588508}},
        {evening, PerformancePriority::Speed, {-5894.9599424315, -3744.3418456271, 2490.2763742632},
         {-4.0128936690027, 6.8945732940329, 2.5270435545310}},
    };
    for (const ErfaCase& c : cases) {
        SCOPED_TRACE(std::string(name(c.priority)) + " at " + std::to_string(time::day_count(c.epoch)));
        const auto itrf = gcrs::to_itrf(c.epoch, kR, kV, c.priority);
        ASSERT_TRUE(itrf.ok()) << itrf.error();
        EXPECT_TRUE(vectors_near(itrf->position, c.itrf_r, kMillimetre));
        const double velocity_tolerance =
            c.priority == PerformancePriority::Precision ? kMicrometrePerSecond : kMicrometrePerSecond;
        EXPECT_TRUE(vectors_near(*itrf->velocity, c.itrf_v, velocity_tolerance));
        const auto gcrs = gcrs::from_itrf(c.epoch, c.itrf_r, c.itrf_v, c.priority);
        ASSERT_TRUE(gcrs.ok()) << gcrs.error();
        EXPECT_TRUE(vectors_near(gcrs->position, kR, kMillimetre));
        EXPECT_TRUE(vectors_near(*gcrs->velocity, kV, velocity_tolerance));
        // The same epoch in another time system gives the same numbers.
        const ModifiedJulianDate tai = time::to_system(c.epoch, TimeSystem::TAI).value();
        EXPECT_TRUE(vectors_near(gcrs::to_itrf(tai, kR, kV, c.priority)->position, itrf->position, 1e-9));
    }
    // Balanced takes the Speed model.
    EXPECT_EQ(gcrs::to_itrf(whole, kR, kV, PerformancePriority::Balanced).value(),
              gcrs::to_itrf(whole, kR, kV, PerformancePriority::Speed).value());
}

TEST_F(FramesGcrs, EarthOrientationAndMatrix) {
    const ModifiedJulianDate epoch{57740, kQuarterDay, TimeSystem::UTC};
    const auto o = gcrs::earth_orientation_at(epoch);
    ASSERT_TRUE(o.ok()) << o.error();
    const auto fields = eop::finals_2000::values_at(57740.25).value();
    EXPECT_EQ(o->ut1_mjd, 57740.25 + fields.ut1_utc / 8.64e13);
    EXPECT_EQ(o->tt_mjd, time::day_count(time::to_system(epoch, TimeSystem::TT).value()));
    EXPECT_EQ((Vector3{o->polar_x, o->polar_y, o->dx}), (Vector3{fields.polar_x, fields.polar_y, fields.dx}));
    EXPECT_EQ(o->dy, fields.dy);
    EXPECT_EQ(gcrs::earth_orientation_at_utc(epoch).value(), *o);

    for (const PerformancePriority p : {PerformancePriority::Precision, PerformancePriority::Speed}) {
        const auto m = gcrs::gcrs_to_itrs_matrix(epoch, p);
        ASSERT_TRUE(m.ok());
        EXPECT_EQ(*m, cio::gcrs_to_itrs_matrix(o->tt_mjd, o->ut1_mjd, o->polar_x, o->polar_y, o->dx, o->dy,
                                               gcrs::model_code(p)));
        // Position alone uses this matrix; with a velocity Precision takes the rate matrix, whose
        // position agrees within rounding.
        const auto alone = gcrs::to_itrf(epoch, kR, std::nullopt, p);
        EXPECT_EQ(alone->position, multiply(*m, kR));
        EXPECT_FALSE(alone->velocity.has_value());
        EXPECT_TRUE(vectors_near(gcrs::to_itrf(epoch, kR, kV, p)->position, alone->position, 1e-9));
    }
}

TEST_F(FramesGcrs, RoundTripsAndTheRotationAxis) {
    const ModifiedJulianDate epoch{57745, 7 * 3'600'000'000'000, TimeSystem::UTC};
    for (const PerformancePriority p :
         {PerformancePriority::Precision, PerformancePriority::Balanced, PerformancePriority::Speed}) {
        SCOPED_TRACE(name(p));
        const auto itrf = gcrs::to_itrf(epoch, kR, kV, p);
        const auto back = gcrs::from_itrf(epoch, itrf->position, itrf->velocity, p);
        EXPECT_TRUE(vectors_near(back->position, kR, 1e-9));
        // Balanced and Speed undo ω × r exactly in theory; Precision's central-difference rate
        // matrix inverts to 1e-12 of the 0.5 km/s rotation speed.
        EXPECT_TRUE(vectors_near(*back->velocity, kV, p == PerformancePriority::Precision ? 1e-12 : 1e-14));
    }
    // A point on the rotation axis (the CIP, which polar motion tilts off the ITRS z axis) at rest
    // in ITRF is at rest in GCRS: no ω × r term. Off that axis, on the ITRS z axis, it is not.
    const auto o = gcrs::earth_orientation_at(epoch).value();
    const Matrix3 w = cio::polar_motion_matrix(o.polar_x, o.polar_y, cio::tio_locator_sp00(o.tt_mjd));
    const Vector3 on_pole{6500.0 * w[0][2], 6500.0 * w[1][2], 6500.0 * w[2][2]};
    const auto axis = gcrs::from_itrf(epoch, on_pole, Vector3{0.0, 0.0, 0.0}, PerformancePriority::Speed);
    EXPECT_TRUE(vectors_near(*axis->velocity, Vector3{0.0, 0.0, 0.0}, 1e-15));
    const auto z = gcrs::from_itrf(epoch, {0.0, 0.0, 6500.0}, Vector3{0.0, 0.0, 0.0}, PerformancePriority::Speed);
    EXPECT_GT(std::hypot((*z->velocity)[0], (*z->velocity)[1]), 1e-7);

    const auto pef = itrf::to_pef(epoch, kR, kV);
    ASSERT_TRUE(pef.ok());
    // The pole of the TEME–PEF–ITRF chain: finals.1980.
    const auto fields = teme::itrf_eop_at(time::day_count(epoch)).value();
    EXPECT_EQ(pef->position, multiply(teme::itrf_to_pef_matrix(fields.polar_x, fields.polar_y), kR));
    const auto itrf = itrf::from_pef(epoch, pef->position, pef->velocity);
    EXPECT_TRUE(vectors_near(itrf->position, kR, 1e-11));
    EXPECT_TRUE(vectors_near(*itrf->velocity, kV, 1e-14));
    EXPECT_FALSE(itrf::to_pef(epoch, kR, std::nullopt)->velocity.has_value());
}

TEST_F(FramesGcrs, TemeThroughItrf) {
    const ModifiedJulianDate epoch{57750, 5 * 3'600'000'000'000, TimeSystem::UTC};
    const double mjd_utc = time::day_count(epoch);
    for (const PerformancePriority p : {PerformancePriority::Precision, PerformancePriority::Speed}) {
        SCOPED_TRACE(name(p));
        const auto teme = gcrs::to_teme(epoch, kR, kV, p);
        ASSERT_TRUE(teme.ok()) << teme.error();
        const auto itrf = gcrs::to_itrf(epoch, kR, kV, p).value();
        EXPECT_EQ(*teme, teme::from_itrf(mjd_utc, itrf.position, itrf.velocity).value());
        const auto back = gcrs::from_teme(epoch, teme->position, teme->velocity, p);
        ASSERT_TRUE(back.ok()) << back.error();
        EXPECT_TRUE(vectors_near(back->position, kR, 1e-9));
        EXPECT_TRUE(vectors_near(*back->velocity, kV, 1e-12));
    }
}

TEST_F(FramesGcrs, Batches) {
    const ModifiedJulianDate epoch{57760, kQuarterDay, TimeSystem::TT};
    const std::vector<Vector3> r{kR, {0.0, 0.0, 7000.0}, {42164.0, 10.0, -5.0}};
    const std::vector<Vector3> v{kV, {7.5, 0.0, 0.0}, {0.0, 3.07, 0.001}};
    for (const PerformancePriority p : {PerformancePriority::Precision, PerformancePriority::Speed}) {
        SCOPED_TRACE(name(p));
        const auto to = gcrs::to_itrf_batch(epoch, r, std::span<const Vector3>(v), p);
        const auto from = gcrs::from_itrf_batch(epoch, r, std::span<const Vector3>(v), p);
        const auto to_positions = gcrs::to_itrf_batch(epoch, r, std::nullopt, p);
        const auto j_to = j2000::to_itrf_batch(epoch, r, std::span<const Vector3>(v), p);
        const auto j_from = j2000::from_itrf_batch(epoch, r, std::span<const Vector3>(v), p);
        ASSERT_TRUE(to.ok() && from.ok() && to_positions.ok() && j_to.ok() && j_from.ok());
        EXPECT_FALSE(to_positions->velocities.has_value());
        for (std::size_t i = 0; i < r.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ((PositionVelocity{to->positions[i], (*to->velocities)[i]}),
                      gcrs::to_itrf(epoch, r[i], v[i], p).value());
            EXPECT_EQ((PositionVelocity{from->positions[i], (*from->velocities)[i]}),
                      gcrs::from_itrf(epoch, r[i], v[i], p).value());
            EXPECT_EQ(to_positions->positions[i], gcrs::to_itrf(epoch, r[i], std::nullopt, p)->position);
            EXPECT_EQ((PositionVelocity{j_to->positions[i], (*j_to->velocities)[i]}),
                      j2000::to_itrf(epoch, r[i], v[i], p).value());
            EXPECT_EQ((PositionVelocity{j_from->positions[i], (*j_from->velocities)[i]}),
                      j2000::from_itrf(epoch, r[i], v[i], p).value());
        }
    }

    const std::vector<Vector3> none;
    const std::span<const Vector3> no_velocities(none);
    for (const auto& empty : {gcrs::to_itrf_batch(epoch, none, no_velocities, PerformancePriority::Speed),
                              j2000::from_itrf_batch(epoch, none, no_velocities, PerformancePriority::Precision)}) {
        ASSERT_TRUE(empty.ok());
        EXPECT_TRUE(empty->positions.empty());
        ASSERT_TRUE(empty->velocities.has_value());
        EXPECT_TRUE(empty->velocities->empty());
    }
    const auto empty_positions = gcrs::from_itrf_batch(epoch, none, std::nullopt, PerformancePriority::Speed);
    ASSERT_TRUE(empty_positions.ok());
    EXPECT_TRUE(empty_positions->positions.empty());
    EXPECT_FALSE(empty_positions->velocities.has_value());
}

TEST(FramesGcrsTexts, CountMismatchesComeFirst) {
    // No table is consulted before the count test: an epoch no table covers still gives it.
    const ModifiedJulianDate epoch{10, 0, TimeSystem::TT};
    const std::vector<Vector3> r{kR, kR};
    const std::vector<Vector3> v{kV};
    const std::span<const Vector3> vs(v);
    const std::string to = "to_itrf_batch: velocities slice length must match positions slice length";
    const std::string from = "from_itrf_batch: velocities slice length must match positions slice length";
    EXPECT_EQ(gcrs::to_itrf_batch(epoch, r, vs, PerformancePriority::Speed).error(), to);
    EXPECT_EQ(gcrs::from_itrf_batch(epoch, r, vs, PerformancePriority::Speed).error(), from);
    EXPECT_EQ(j2000::to_itrf_batch(epoch, r, vs, PerformancePriority::Precision).error(), to);
    EXPECT_EQ(j2000::from_itrf_batch(epoch, r, vs, PerformancePriority::Precision).error(), from);
}

TEST_F(FramesGcrs, FailureTexts) {
    // 06:00 UTC on MJD 61000, past the table: the day count keeps its fraction.
    const ModifiedJulianDate late{61000, kQuarterDay, TimeSystem::UTC};
    const std::string lookup =
        "IERS Finals 2000A EOP lookup failed at MJD UTC 61000.25: Stale or limited finals data in finals.2000 "
        "cannot support 61000.25. MJD must be between 57731 and 57779, or exactly 57730 or 57780.";
    EXPECT_EQ(gcrs::to_itrf(late, kR, kV, PerformancePriority::Speed).error(), lookup);
    EXPECT_EQ(gcrs::from_teme(late, kR, kV, PerformancePriority::Speed).error(),
              "Stale or limited finals data in finals.1980 cannot support 61000.25. MJD must be between 57731 and "
              "57779, or exactly 57730 or 57780.");
    EXPECT_EQ(gcrs::to_teme(late, kR, kV, PerformancePriority::Speed).error(), lookup);
    EXPECT_EQ(gcrs::to_itrf_batch(late, std::vector<Vector3>{kR}, std::nullopt, PerformancePriority::Speed).error(),
              lookup);
    EXPECT_EQ(j2000::from_itrf(late, kR, kV, PerformancePriority::Precision).error(), lookup);
    // J2000–TEME and ITRF–PEF (the pole of the TEME chain) look up finals.1980.
    const std::string lookup_1980 =
        "IERS Finals 1980 EOP lookup failed at MJD UTC 61000.25: Stale or limited finals data in finals.1980 "
        "cannot support 61000.25. MJD must be between 57731 and 57779, or exactly 57730 or 57780.";
    EXPECT_EQ(itrf::to_pef(late, kR, kV).error(), lookup_1980);
    EXPECT_EQ(j2000::to_teme(late, kR, kV).error(), lookup_1980);
    // A whole day prints without a fraction.
    EXPECT_EQ(gcrs::earth_orientation_at({61001, 0, TimeSystem::UTC}).error(),
              "IERS Finals 2000A EOP lookup failed at MJD UTC 61001: Stale or limited finals data in finals.2000 "
              "cannot support 61001. MJD must be between 57731 and 57779, or exactly 57730 or 57780.");

    // An epoch in TT before the first leap-second entry has no UTC.
    const ModifiedJulianDate early{30000, 0, TimeSystem::TT};
    const std::string utc =
        "UTC conversion failed: " + time::to_system(early, TimeSystem::UTC).error().display();
    EXPECT_EQ(gcrs::to_itrf(early, kR, kV, PerformancePriority::Speed).error(), utc);
    EXPECT_EQ(gcrs::to_teme(early, kR, kV, PerformancePriority::Speed).error(), utc);
    EXPECT_EQ(itrf::from_pef(early, kR, kV).error(), utc);
    EXPECT_EQ(j2000::from_teme(early, kR, kV).error(), utc);
    EXPECT_EQ(j2000::to_itrf_batch(early, std::vector<Vector3>{kR}, std::nullopt, PerformancePriority::Speed).error(),
              utc);
}

TEST(FramesJ2000, FrameBias) {
    const Vector3 r{7000.0, -1200.0, 300.0};
    const PositionVelocity j = j2000::from_gcrs(r, kV);
    EXPECT_EQ(j.position, multiply(rotations::kFrameBias, r));
    EXPECT_EQ(*j.velocity, multiply(rotations::kFrameBias, kV));
    const Vector3 moved{j.position[0] - r[0], j.position[1] - r[1], j.position[2] - r[2]};
    EXPECT_LT(std::sqrt(moved[0] * moved[0] + moved[1] * moved[1] + moved[2] * moved[2]), 1e-3);
    const PositionVelocity back = j2000::to_gcrs(j.position, j.velocity);
    EXPECT_TRUE(vectors_near(back.position, r, 1e-11));
    EXPECT_TRUE(vectors_near(*back.velocity, kV, 1e-15));
    EXPECT_FALSE(j2000::to_gcrs(r, std::nullopt).velocity.has_value());
    EXPECT_FALSE(j2000::from_gcrs(r, std::nullopt).velocity.has_value());
}

TEST_F(FramesGcrs, J2000ThroughGcrsAndTeme) {
    const ModifiedJulianDate epoch{57755, 11 * 3'600'000'000'000, TimeSystem::UTC};
    for (const PerformancePriority p : {PerformancePriority::Precision, PerformancePriority::Speed}) {
        const PositionVelocity gcrs = j2000::to_gcrs(kR, kV);
        EXPECT_EQ(j2000::to_itrf(epoch, kR, kV, p).value(),
                  gcrs::to_itrf(epoch, gcrs.position, gcrs.velocity, p).value());
        const auto from = gcrs::from_itrf(epoch, kR, kV, p).value();
        EXPECT_EQ(j2000::from_itrf(epoch, kR, kV, p).value(), j2000::from_gcrs(from.position, from.velocity));
        EXPECT_FALSE(j2000::from_itrf(epoch, kR, std::nullopt, p)->velocity.has_value());
    }

    // TEME: the chain with the finals.1980 corrections at MJD UTC and TT, which starts from the
    // GCRS, entered from J2000 through the frame bias.
    const auto fields = eop::finals_1980::lookup(*eop::finals_1980_table().value(), time::day_count(epoch)).value();
    const double mjd_tt = time::day_count(time::to_system(epoch, TimeSystem::TT).value());
    const Matrix3 m = multiply(rotations::j2000_to_teme_matrix(mjd_tt, fields.delta_epsilon, fields.delta_psi),
                               transpose(j2000::frame_bias_matrix));
    EXPECT_EQ(j2000::j2000_to_teme_matrix_at(epoch).value(), m);
    const auto teme = j2000::to_teme(epoch, kR, kV);
    ASSERT_TRUE(teme.ok()) << teme.error();
    EXPECT_EQ(teme->position, multiply(m, kR));
    EXPECT_EQ(*teme->velocity, multiply(m, kV));
    const auto back = j2000::from_teme(epoch, teme->position, teme->velocity);
    EXPECT_TRUE(vectors_near(back->position, kR, 1e-11));
    EXPECT_TRUE(vectors_near(*back->velocity, kV, 1e-14));
    EXPECT_FALSE(j2000::to_teme(epoch, kR, std::nullopt)->velocity.has_value());
}

// A data directory holding the leap seconds and only one of the finals tables, in a process of its
// own (a table stays loaded once read). "" when every text is as expected, else the differences.
std::string with_one_finals_table(const char* present, const std::function<std::string()>& check) {
    testing::ScratchDir dir;
    for (const char* name : {"tai-utc.dat", present}) {
        std::filesystem::copy_file(std::filesystem::path(VELUNOR_TEST_DATA_DIR "eop") / name, dir.path() / name);
    }
    ::setenv("VELUNOR_ASSET_DIRECTORY", dir.path().c_str(), 1);
    return check();
}

std::string expect_text(const std::string& what, const std::string& actual, const std::string& expected) {
    return actual == expected ? "" : what + ":\n  actual:   " + actual + "\n  expected: " + expected + "\n";
}

TEST(FramesMissingTables, OnlyFinals2000) {
    EXPECT_IN_FRESH_PROCESS([] {
        return with_one_finals_table("finals.2000", [] {
            const ModifiedJulianDate epoch{57740, 0, TimeSystem::UTC};
            if (!gcrs::to_itrf(epoch, kR, kV, PerformancePriority::Speed).ok()) return std::string("to_itrf failed");
            const std::string missing = eop::finals_1980_table().error().display();
            if (missing.rfind("Data file finals.1980 is not available at ", 0) != 0) return "unexpected: " + missing;
            return expect_text("GCRS to TEME", gcrs::to_teme(epoch, kR, kV, PerformancePriority::Speed).error(),
                               missing) +
                   expect_text("GCRS from TEME", gcrs::from_teme(epoch, kR, kV, PerformancePriority::Speed).error(),
                               missing) +
                   expect_text("J2000 to TEME", j2000::to_teme(epoch, kR, kV).error(),
                               "IERS Finals 1980 EOP lookup failed at MJD UTC 57740: " + missing) +
                   expect_text("ITRF to PEF", itrf::to_pef(epoch, kR, kV).error(),
                               "IERS Finals 1980 EOP lookup failed at MJD UTC 57740: " + missing) +
                   expect_text("transform to GCRS",
                               rotations::rotation_between(epoch, core::ReferenceFrame::GCRS).error().display(),
                               "TEMEFrameTransform missing EOP data: " + missing);
        });
    });
}

TEST(FramesMissingTables, OnlyFinals1980) {
    EXPECT_IN_FRESH_PROCESS([] {
        return with_one_finals_table("finals.1980", [] {
            const ModifiedJulianDate epoch{57740, 0, TimeSystem::UTC};
            if (!j2000::to_teme(epoch, kR, kV).ok()) return std::string("J2000 to TEME failed");
            if (!j2000::from_teme(epoch, kR, std::nullopt).ok()) return std::string("J2000 from TEME failed");
            if (!rotations::rotation_between(epoch, core::ReferenceFrame::J2000).ok()) {
                return std::string("transform to J2000 failed");
            }
            if (!itrf::to_pef(epoch, kR, kV).ok()) return std::string("ITRF to PEF failed");
            const std::string missing = eop::finals_2000_table().error().display();
            const std::string lookup = "IERS Finals 2000A EOP lookup failed at MJD UTC 57740: " + missing;
            return expect_text("J2000 to ITRF", j2000::to_itrf(epoch, kR, kV, PerformancePriority::Speed).error(),
                               lookup) +
                   expect_text("J2000 from ITRF",
                               j2000::from_itrf(epoch, kR, kV, PerformancePriority::Precision).error(), lookup);
        });
    });
}

}  // namespace test_frames_gcrs
}  // namespace
}  // namespace velunor::frames
