// The Sun and Moon models: the analytic series at J2000.0, radiation pressure with the conical
// shadow, the third-body attraction, and the process-wide tables (in processes of their own, with
// the data directory tests/data/sun_moon: DE441 Sun and Moon every 8 days from 2015-05-29 to
// 2017-02-03 TDB, the finals.1980 lines of MJD 57165..57795 and the real tai-utc.dat).
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "environment/acceleration_functions.hpp"
#include "elements/sun_moon.hpp"
#include "core/thread_pool.hpp"
#include "core/thread_pool_hooks.hpp"
#include "data/data_directory.hpp"
#include "eop/eop_tables.hpp"
#include "eop/finals_1980.hpp"
#include "fresh_process.hpp"
#include "scratch_dir.hpp"
#include "eop/time_conversions.hpp"

namespace velunor::bodies {
namespace {
namespace test_bodies_sun_moon {

using elements::CartesianVector;
using frames::PerformancePriority;
using time::ModifiedJulianDate;
using time::TimeSystem;

constexpr ModifiedJulianDate kJ2000Tt{51544, 43'200'000'000'000, TimeSystem::TT};

double norm(const CartesianVector& v) { return std::sqrt(elements::dot(v, v)); }

// ---- analytic series ---------------------------------------------------------------------------

TEST(AnalyticSeries, ValuesAtJ2000) {
    // The published values of the series at d = 0, to their printed 0.01 km (R and r to their digits).
    for (const PerformancePriority priority : {PerformancePriority::Balanced, PerformancePriority::Speed}) {
        const auto sun = Sun::get_position_at_epoch(kJ2000Tt, priority);
        ASSERT_TRUE(sun);
        EXPECT_NEAR(sun->x(), 26493040.54, 0.01);
        EXPECT_NEAR(sun->y(), -132755458.47, 0.01);
        EXPECT_NEAR(sun->z(), -57555734.02, 0.01);
        EXPECT_NEAR(norm(*sun) / kAstronomicalUnitKm, 0.9833060708959096, 1e-15);
        const auto moon = Moon::get_position_at_epoch(kJ2000Tt, priority);
        ASSERT_TRUE(moon);
        EXPECT_NEAR(moon->x(), -292316.68, 0.01);
        EXPECT_NEAR(moon->y(), -262245.29, 0.01);
        EXPECT_NEAR(moon->z(), -74814.66, 0.01);
        EXPECT_NEAR(norm(*moon), 399773.518, 0.001);
    }
    EXPECT_EQ(Sun::get_position_at_epoch(kJ2000Tt, PerformancePriority::Balanced),
              Sun::get_position_at_epoch(kJ2000Tt, PerformancePriority::Speed));
    EXPECT_EQ(Moon::get_position_at_epoch(kJ2000Tt, PerformancePriority::Balanced),
              Moon::get_position_at_epoch(kJ2000Tt, PerformancePriority::Speed));
    // The same instant in TAI (TT - 32.184 s) gives the same position.
    const ModifiedJulianDate tai{51544, 43'200'000'000'000 - 32'184'000'000, TimeSystem::TAI};
    EXPECT_EQ(*analytic_sun_position(tai), *analytic_sun_position(kJ2000Tt));
}

TEST(AnalyticSeries, SunSeriesFollowsTheSunWithinItsAccuracy) {
    // Against the DE441 geocentric Sun of 2016-12-09 0h TDB (tests/data/sun_moon/sun.441):
    // the series claims about 0.01 degrees in direction; ICRF and the mean equator of date differ
    // by 0.24 degrees of precession after 17 years, so 0.3 degrees bounds both.
    const CartesianVector de441{{-3.2865509192516543E+07, -1.3177639264013822E+08, -5.7126203659457520E+07}};
    const auto series = analytic_sun_position(ModifiedJulianDate{57731, 0, TimeSystem::TDB});
    ASSERT_TRUE(series);
    EXPECT_LT(elements::angle_to(*series, de441), 0.3 * 0.017453292519943295);
    EXPECT_NEAR(norm(*series) / norm(de441), 1.0, 2e-4);
}

// ---- radiation pressure ------------------------------------------------------------------------

const CartesianVector kSun{{kAstronomicalUnitKm, 0.0, 0.0}};

TEST(SolarRadiationPressure, FullValueAwayFromTheSun) {
    const CartesianVector satellite{{0.0, 7000.0, 0.0}};
    const auto a = Sun::get_srp_acceleration(satellite, kSun, 1.5, 0.02, true);
    const CartesianVector u = satellite - kSun;
    const double g = norm(u);
    const double expected = std::pow(kAstronomicalUnitKm / g, 2) * 1.5 * 4.5e-6 * 0.02 * 1e-3;  // km/s^2
    EXPECT_NEAR(norm(a), expected, 1e-15 * expected);
    EXPECT_NEAR(elements::angle_to(a, u), 0.0, 1e-12);
    // Linear in cr and in the area-to-mass ratio; inverse square in the Sun distance.
    const auto doubled_cr = Sun::get_srp_acceleration(satellite, kSun, 3.0, 0.02, true);
    const auto doubled_amr = Sun::get_srp_acceleration(satellite, kSun, 1.5, 0.04, true);
    EXPECT_NEAR(doubled_cr.x(), 2.0 * a.x(), 1e-15 * std::abs(a.x()));
    EXPECT_NEAR(doubled_amr.y(), 2.0 * a.y(), 1e-15 * std::abs(a.y()));
    const CartesianVector far_sun{{2.0 * kAstronomicalUnitKm, 0.0, 0.0}};
    const auto far = Sun::get_srp_acceleration({}, far_sun, 1.5, 0.02, false);
    const auto near = Sun::get_srp_acceleration({}, kSun, 1.5, 0.02, false);
    EXPECT_NEAR(norm(far), norm(near) / 4.0, 1e-15 * norm(near));
}

TEST(SolarRadiationPressure, ShadowUmbraPenumbraAndDegenerateGeometry) {
    const CartesianVector behind{{-7000.0, 0.0, 0.0}};
    const auto unshadowed = Sun::get_srp_acceleration(behind, kSun, 1.2, 0.01, false);
    EXPECT_GT(norm(unshadowed), 0.0);
    EXPECT_EQ(Sun::get_srp_acceleration(behind, kSun, 1.2, 0.01, true), CartesianVector{});
    // A zero Sun vector skips the shadow test.
    EXPECT_EQ(Sun::get_srp_acceleration(behind, CartesianVector{}, 1.2, 0.01, true),
              Sun::get_srp_acceleration(behind, CartesianVector{}, 1.2, 0.01, false));
    // At the Sun, within its radius, inside the Earth: zero.
    EXPECT_EQ(Sun::get_srp_acceleration(kSun, kSun, 1.2, 0.01, false), CartesianVector{});
    const CartesianVector near_sun{{kAstronomicalUnitKm - 1000.0, 0.0, 0.0}};
    EXPECT_EQ(Sun::get_srp_acceleration(near_sun, kSun, 1.2, 0.01, true), CartesianVector{});
    EXPECT_EQ(Sun::get_srp_acceleration(CartesianVector{{0.0, 6000.0, 0.0}}, kSun, 1.2, 0.01, true),
              CartesianVector{});

    // Crossing the shadow's edge 7000 km behind the Earth: the lit fraction rises from 0 in the
    // umbra through the penumbra (about 2 x 0.00465 rad x 7000 km = 65 km wide) to 1, never falling.
    double previous = 0.0;
    int partial = 0;
    for (double y = 6200.0; y <= 6600.0; y += 1.0) {
        const CartesianVector satellite{{-7000.0, y, 0.0}};
        const double full = norm(Sun::get_srp_acceleration(satellite, kSun, 1.2, 0.01, false));
        const double lit = norm(Sun::get_srp_acceleration(satellite, kSun, 1.2, 0.01, true)) / full;
        ASSERT_GE(lit, previous - 1e-12) << y;
        ASSERT_LE(lit, 1.0 + 1e-12) << y;
        if (lit > 0.0 && lit < 1.0) ++partial;
        previous = lit;
    }
    EXPECT_EQ(norm(Sun::get_srp_acceleration(CartesianVector{{-7000.0, 6200.0, 0.0}}, kSun, 1.2, 0.01, true)), 0.0);
    EXPECT_EQ(previous, 1.0);
    EXPECT_GT(partial, 30);
    EXPECT_LT(partial, 100);
}

// ---- third body --------------------------------------------------------------------------------

TEST(ThirdBody, EachBodyWithItsGravitationalParameter) {
    const frames::Vector3 r{7000.0, 100.0, -200.0}, s{-300000.0, 200000.0, 50000.0};
    EXPECT_EQ(get_third_body_acceleration(CelestialBody::Moon, r, s), acceleration_third_body(r, s, 4902.80011845755));
    EXPECT_EQ(get_third_body_acceleration(CelestialBody::Sun, r, s),
              acceleration_third_body(r, s, 132712440041.27942));
    EXPECT_EQ(get_third_body_acceleration(CelestialBody::Earth, r, s), acceleration_third_body(r, s, 398600.4415));
    EXPECT_EQ(get_third_body_acceleration(CelestialBody::Sun, {0.0, 0.0, 0.0}, s), (frames::Vector3{0.0, 0.0, 0.0}));
    EXPECT_EQ(get_third_body_acceleration(CelestialBody::Moon, s, s), (frames::Vector3{0.0, 0.0, 0.0}));
}

// ---- tables ------------------------------------------------------------------------------------

const std::filesystem::path kSunMoonData = VELUNOR_TEST_DATA_DIR "sun_moon";

// 2016-06-01 12:00 UTC, inside both tables.
constexpr ModifiedJulianDate kInside{57540, 43'200'000'000'000, TimeSystem::UTC};

std::string missing_file_then_preload() {
    testing::ScratchDir dir;
    for (const char* name : {"finals.1980", "tai-utc.dat", "moon.441"}) {
        std::filesystem::copy_file(kSunMoonData / name, dir.path() / name);
    }
    ::setenv("VELUNOR_ASSET_DIRECTORY", dir.path().c_str(), 1);
    if (Sun::get_state_at_epoch(kInside)) return "a state without sun.441";
    if (Sun::get_position_at_epoch(kInside, PerformancePriority::Precision)) return "a position without sun.441";
    if (!Sun::get_position_at_epoch(kInside, PerformancePriority::Speed)) return "no analytic position";
    if (!Moon::get_state_at_epoch(kInside)) return "no Moon state";
    const auto failed = preload_celestial_table(sun_table());
    if (failed.ok()) return "preload of a missing file succeeded";
    if (failed.error().display() != "I/O error while reading ephemeris: No such file or directory") {
        return "preload error: " + failed.error().display();
    }
    // The file arrives; the lazy accessor keeps to its verdict for this path until a preload.
    std::filesystem::copy_file(kSunMoonData / "sun.441", dir.path() / "sun.441");
    if (celestial_table(sun_table()) != nullptr) return "the failed path was read again";
    if (data::table_loaded_at("sun.441")) return "load instant without a table";
    const auto preloaded = preload_celestial_table(sun_table());
    if (!preloaded.ok()) return "preload: " + preloaded.error().display();
    if (celestial_table(sun_table()) == nullptr) return "no table after the preload";
    if (!data::table_loaded_at("sun.441")) return "no load instant";
    if (!Sun::get_state_at_epoch(kInside)) return "no Sun state after the preload";
    return "";
}

TEST(CelestialTables, MissingFileThenPreload) { EXPECT_IN_FRESH_PROCESS(missing_file_then_preload); }

std::string nothing_outside_the_records() {
    ::setenv("VELUNOR_ASSET_DIRECTORY", kSunMoonData.c_str(), 1);
    // Concurrent first calls load the table once and all get it.
    std::vector<const elements::Ephemeris*> seen(8, nullptr);
    {
        std::vector<std::jthread> threads;
        for (auto& slot : seen) threads.emplace_back([&slot] { slot = celestial_table(sun_table()); });
    }
    const elements::Ephemeris* sun = celestial_table(sun_table());
    for (const auto* table : seen) {
        if (table != sun) return "concurrent first calls saw different tables";
    }
    const elements::Ephemeris* moon = celestial_table(moon_table());
    if (sun == nullptr || moon == nullptr) return "tables not loaded";
    if (sun->states.size() != 78 || moon->states.size() != 78) return "not 78 records";
    // The 2015-06-30 and 2016-12-31 leap seconds both fall inside the tables.
    if (sun->continuous_timeline->leap_steps.size() != 2) return "not two leap steps";
    const ModifiedJulianDate first = sun->states.front().epoch, last = sun->states.back().epoch;
    const ModifiedJulianDate before{first.days, first.nanoseconds - 1, TimeSystem::UTC};
    const ModifiedJulianDate after{last.days, last.nanoseconds + 1, TimeSystem::UTC};
    const ModifiedJulianDate years_later{last.days + 3000, 0, TimeSystem::UTC};
    for (const ModifiedJulianDate& t : {before, after, years_later}) {
        if (Sun::get_position_at_epoch(t, PerformancePriority::Precision)) return "Sun position outside";
        if (Moon::get_position_at_epoch(t, PerformancePriority::Precision)) return "Moon position outside";
        if (Sun::get_state_at_epoch(t) || Moon::get_state_at_epoch(t)) return "state outside";
        if (!Sun::get_position_at_epoch(t, PerformancePriority::Balanced)) return "no series outside";
    }
    // The plain ephemeris lookup keeps clamping to the end knots.
    if (sun->position_at_epoch(years_later) != sun->states.back().position) return "plain lookup not clamped";
    // The ends themselves are inside; every record's epoch answers with the record.
    if (Sun::get_state_at_epoch(first) != sun->states.front()) return "first record";
    if (Moon::get_state_at_epoch(last) != moon->states.back()) return "last record";
    for (const auto& knot : moon->states) {
        if (Moon::get_position_at_epoch(knot.epoch, PerformancePriority::Precision) != knot.position) {
            return "Moon position at a record epoch";
        }
    }
    // A TT query is converted to UTC and answered with its own epoch.
    const auto tt = *time::to_system(kInside, TimeSystem::TT);
    const auto state = Sun::get_state_at_epoch(tt);
    if (!state || state->epoch != kInside) return "TT query";
    return "";
}

TEST(CelestialTables, NothingOutsideTheRecordsAtPrecision) { EXPECT_IN_FRESH_PROCESS(nothing_outside_the_records); }

// Tables that begin before the Earth-orientation file (the demo's snapshot, MJD 61000..61300) load
// from their first covered record, say so once, and serve the epochs the finals cover.
std::string tables_longer_than_the_finals() {
    const std::filesystem::path data = VELUNOR_TEST_DATA_DIR "finals_window";
    ::setenv("VELUNOR_ASSET_DIRECTORY", data.c_str(), 1);
    const auto& recorder = testing::install_log_recorder();
    if (!preload_celestial_table(sun_table())) return "Sun table refused";
    const elements::Ephemeris* moon = celestial_table(moon_table());
    const elements::Ephemeris* sun = celestial_table(sun_table());
    if (sun == nullptr || moon == nullptr) return "tables not loaded";
    // 60 records from 2025-11-11: the first covered one is 2025-11-23 (the interpolation of the
    // finals needs the day before and after), the last 2026-01-09.
    for (const elements::Ephemeris* table : {sun, moon}) {
        if (table->states.size() != 48) return "not 48 records: " + std::to_string(table->states.size());
        if (table->states.front().epoch.days != 61001 || table->states.back().epoch.days != 61048) return "span";
    }
    std::vector<std::string> info;
    for (const std::string& line : recorder.records()) {
        if (line.rfind("INFO ", 0) == 0) info.push_back(line);
    }
    const std::string target = "velunor::elements::ephemeris";
    const std::vector<std::string> expected = {
        "INFO " + target + ": " + (data / "sun.441").string() +
            ": records 13 to 60 of 60 loaded, those the Earth-orientation table covers (MJD 61001 to 61048 UTC)",
        "INFO " + target + ": " + (data / "moon.441").string() +
            ": records 13 to 60 of 60 loaded, those the Earth-orientation table covers (MJD 61001 to 61048 UTC)"};
    if (auto differ = testing::compare_records(info, expected); !differ.empty()) return differ;
    // An epoch the finals cover works; one they do not cover keeps the finals' own refusal.
    const ModifiedJulianDate covered{61020, 0, TimeSystem::UTC}, uncovered{60995, 0, TimeSystem::UTC};
    if (!Sun::get_position_at_epoch(covered, PerformancePriority::Precision)) return "no Sun at a covered epoch";
    if (!Moon::get_state_at_epoch(covered)) return "no Moon at a covered epoch";
    if (Sun::get_position_at_epoch(uncovered, PerformancePriority::Precision)) return "Sun at an uncovered epoch";
    const auto finals = eop::finals_1980_table();
    if (!finals) return "no finals";
    const auto refused = eop::finals_1980::lookup(**finals, 60995.0);
    if (refused) return "uncovered epoch looked up";
    if (refused.error().display() != "Stale or limited finals data in finals.1980 cannot support 60995. MJD must be "
                                        "between 61001 and 61299, or exactly 61000 or 61300.") {
        return "text: " + refused.error().display();
    }
    return "";
}

TEST(CelestialTables, TablesLongerThanTheFinalsLoadTheCoveredRecords) {
    EXPECT_IN_FRESH_PROCESS(tables_longer_than_the_finals);
}

// The first use of a table from inside a parallel loop: the loading worker holds the table's lock
// while the rows are converted on the pool, and must not take up another iteration (which would
// ask for the same lock) while it waits for them. The pool's hook hands every thread that waits
// outside isolation such an iteration, so a lock held across a loop that is not isolated hangs
// every time; a watchdog turns the hang into a failure.
std::string first_use_inside_a_parallel_loop() {
    ::setenv("VELUNOR_ASSET_DIRECTORY", kSunMoonData.c_str(), 1);
    std::thread([] {
        std::this_thread::sleep_for(std::chrono::seconds(30));
        testing::exit_with("hung: a thread waiting for its loop took up an iteration that needs its lock");
    }).detach();
    core::pool_detail::set_outer_work_hook(+[] {
        static_cast<void>(celestial_table(moon_table()));
        static_cast<void>(celestial_table(sun_table()));
    });
    std::vector<const elements::Ephemeris*> seen(512, nullptr);
    core::parallel_for(seen.size(), [&](std::size_t i) { seen[i] = celestial_table(i % 2 ? sun_table() : moon_table()); });
    core::pool_detail::set_outer_work_hook(nullptr);
    for (std::size_t i = 0; i < seen.size(); ++i) {
        if (seen[i] == nullptr || seen[i] != seen[i % 2]) return "iterations saw different or no tables";
    }
    return "";
}

TEST(CelestialTables, FirstUseInsideAParallelLoop) { EXPECT_IN_FRESH_PROCESS(first_use_inside_a_parallel_loop); }

}  // namespace test_bodies_sun_moon
}  // namespace
}  // namespace velunor::bodies
