// The horizon-access sweep of one target over one ground site.
//
// Synthetic targets (2016-12-23, MJD 57745, inside the Earth-orientation excerpts of tests/data/eop)
// are placed in the site's east-north-up frame at an elevation that is a closed-form function of
// time, then carried into TEME, so every crossing is known exactly. The real check runs in a fresh
// process on 2026-05-30 with the IERS finals and leap-second tables of that day: SGP4 sets of the
// CelesTrak station file over Canberra against skyfield's find_events (tests/data/access).
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "elements/ephemeris/access_requests.hpp"
#include "elements/ephemeris/ephemeris.hpp"
#include "elements/horizon_access.hpp"
#include "elements/horizon_state/local_horizon.hpp"
#include "objects/constellation/horizon_access.hpp"
#include "objects/site_access.hpp"
#include "elements/tle/tle.hpp"
#include "fresh_process.hpp"
#include "frames_fixtures.hpp"
#include "propagation/sgp4/sgp4.hpp"
#include "scratch_dir.hpp"
#include "eop/epoch_numbers.hpp"

namespace ve = velunor::elements;
namespace vt = velunor::time;
namespace ev = velunor::events;
using velunor::Err;
using velunor::Result;
using velunor::core::ReferenceFrame;

namespace {
namespace test_elements_horizon_access {

constexpr double kPi = std::numbers::pi;
constexpr double kDeg = kPi / 180.0;
constexpr std::int64_t kNs = 1'000'000'000;
constexpr std::int64_t kDay = 57745;

vt::ModifiedJulianDate at(double seconds, std::int64_t day = kDay) {
    return vt::ModifiedJulianDate::from_parts(day, std::llround(seconds * 1e9), vt::TimeSystem::UTC);
}
double seconds_of(const vt::ModifiedJulianDate& epoch, std::int64_t day = kDay) {
    return static_cast<double>(epoch.days - day) * 86400.0 + static_cast<double>(epoch.nanoseconds) * 1e-9;
}

const ve::GeodeticPosition& site() {
    static const ve::GeodeticPosition s{0.7, -1.9, 0.35, "site-1", std::string("Goldstone-ish")};
    return s;
}

// A target 1500 km from the site at azimuth 1.2 rad and elevation el(s), s seconds after 00:00.
struct SyntheticTarget {
    std::function<double(double)> elevation;

    Result<ve::CartesianState, std::string> operator()(const vt::ModifiedJulianDate& epoch) const {
        const ve::CartesianVector fixed = ve::geodetic::geodetic_to_earth_fixed(site());
        const ve::LocalHorizon axes = ve::local_horizon_at(fixed);
        const double el = elevation(seconds_of(epoch));
        const double az = 1.2;
        const ve::CartesianVector enu{{1500.0 * std::cos(el) * std::sin(az), 1500.0 * std::cos(el) * std::cos(az),
                                       1500.0 * std::sin(el)}};
        const ve::CartesianState itrf{epoch, fixed + axes.from_enu(enu), std::nullopt, std::nullopt,
                                      ReferenceFrame::ITRF};
        return ve::to_reference_frame(itrf, ReferenceFrame::TEME, velunor::frames::PerformancePriority::Balanced);
    }
};

std::vector<ve::CartesianState> grid(double start_s, double end_s, std::int64_t day = kDay) {
    const ve::CartesianState origin{at(start_s, day), ve::geodetic::geodetic_to_earth_fixed(site()),
                                    ve::CartesianVector{}, std::nullopt, ReferenceFrame::ITRF};
    auto observer = ve::ephemeris::earth_fixed_observer_over_range(origin, at(start_s, day), at(end_s, day));
    EXPECT_TRUE(observer.ok()) << observer.error();
    return observer->states;
}

ev::HorizonAccessReport empty_report(double threshold, vt::TimeSpan minimum) {
    ev::HorizonAccessReport report;
    report.start = at(0.0);
    report.end = at(86400.0);
    report.elevation_threshold = threshold;
    report.duration_threshold = minimum;
    return report;
}

Result<ev::HorizonAccessReport, std::string> run(const std::vector<ve::CartesianState>& samples,
                                                 const SyntheticTarget& target, double threshold,
                                                 vt::TimeSpan minimum = {}) {
    return ve::horizon_access::sweep(site(), "target-7", std::string("Seven"), samples,
                                     [&](const vt::ModifiedJulianDate& t) { return target(t); },
                                     empty_report(threshold, minimum));
}

class HorizonAccessSweep : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(velunor::testing::load_fixture_tables()); }
};

// el = 30° sin(2π s / 1000): up above 10° between asin(1/3) and π - asin(1/3) of each period.
const SyntheticTarget kWave{[](double s) { return 30.0 * kDeg * std::sin(2.0 * kPi * s / 1000.0); }};
const double kRise = std::asin(1.0 / 3.0) / (2.0 * kPi) * 1000.0;
const double kSet = 500.0 - kRise;

TEST_F(HorizonAccessSweep, RefinedEdgesLieWithinTheFinalBracketOfTheTrueCrossings) {
    auto report = run(grid(0.0, 2000.0), kWave, 10.0 * kDeg);
    ASSERT_TRUE(report.ok()) << report.error();
    ASSERT_EQ(report->accesses.size(), 2u);
    // 20 halvings of a 60 s bracket leave 57 µs; the edge is that bracket's midpoint.
    const double bracket = 60.0 / 1048576.0;
    for (std::size_t i = 0; i < 2; ++i) {
        const ev::HorizonAccess& a = report->accesses[i];
        EXPECT_NEAR(seconds_of(a.start.epoch), kRise + 1000.0 * static_cast<double>(i), bracket);
        EXPECT_NEAR(seconds_of(a.end.epoch), kSet + 1000.0 * static_cast<double>(i), bracket);
        // The elevation moves by 3.1e-3 rad/s at these crossings: 1.8e-7 rad over the bracket.
        for (const ve::HorizonState* h : {&a.start, &a.end}) {
            EXPECT_NEAR(h->elements.elevation, 10.0 * kDeg, 1.8e-7);
            EXPECT_NEAR(h->elements.azimuth, 1.2, 1e-9);
            ASSERT_TRUE(h->elements.range.has_value());
            EXPECT_NEAR(*h->elements.range, 1500.0, 1e-6);
            EXPECT_FALSE(h->elements.range_rate || h->elements.azimuth_rate || h->elements.elevation_rate);
            EXPECT_EQ(h->origin_state.reference_frame, ReferenceFrame::ITRF);
            EXPECT_EQ(h->origin_state.epoch, h->epoch);
            EXPECT_TRUE(velunor::testing::vectors_near(
                h->origin_state.position.inner, ve::geodetic::geodetic_to_earth_fixed(site()).inner, 1e-8));
        }
        EXPECT_EQ(a.target_id, "target-7");
        EXPECT_EQ(a.target_name, std::optional<std::string>("Seven"));
        EXPECT_EQ(a.observer_id, "site-1");
        EXPECT_EQ(a.observer_name, site().name);
    }
    // The report's other fields pass through.
    EXPECT_EQ(report->elevation_threshold, 10.0 * kDeg);
    EXPECT_EQ(report->start, at(0.0));
}

TEST_F(HorizonAccessSweep, MinimumDurationDropsShortWindowsAndKeepsLaterOnes) {
    const double duration = kSet - kRise;  // 391.8 s
    for (const auto& [minimum, expected] : std::vector<std::pair<double, std::size_t>>{
             {duration - 0.01, 2u}, {duration + 0.01, 0u}, {-5.0, 2u}}) {
        auto report = run(grid(0.0, 2000.0), kWave, 10.0 * kDeg, vt::TimeSpan::from_seconds(minimum));
        ASSERT_TRUE(report.ok()) << report.error();
        EXPECT_EQ(report->accesses.size(), expected) << minimum;
    }
    // A short first window is dropped and the next rise opens its own.
    const SyntheticTarget uneven{[](double s) { return s < 500.0 ? 30.0 * kDeg * std::sin(2.0 * kPi * s / 300.0 + 0.3)
                                                                 : 30.0 * kDeg * std::sin(2.0 * kPi * s / 1000.0); }};
    auto report = run(grid(0.0, 2000.0), uneven, 10.0 * kDeg, vt::TimeSpan::from_seconds(200.0));
    ASSERT_TRUE(report.ok()) << report.error();
    ASSERT_EQ(report->accesses.size(), 1u);
    EXPECT_NEAR(seconds_of(report->accesses[0].start.epoch), kRise + 1000.0, 1e-4);
}

TEST_F(HorizonAccessSweep, WindowsOpenAtTheFirstSampleAndCloseAtTheLast) {
    // el = 30° cos(2π s / 1000): up at 0, sets, rises again and is still up at 1000 s.
    const SyntheticTarget wave{[](double s) { return 30.0 * kDeg * std::cos(2.0 * kPi * s / 1000.0); }};
    auto report = run(grid(0.0, 1000.0), wave, 10.0 * kDeg);
    ASSERT_TRUE(report.ok()) << report.error();
    ASSERT_EQ(report->accesses.size(), 2u);
    EXPECT_EQ(report->accesses[0].start.epoch, at(0.0));
    EXPECT_NEAR(report->accesses[0].start.elements.elevation, 30.0 * kDeg, 1e-9);
    EXPECT_NEAR(seconds_of(report->accesses[0].end.epoch), 250.0 - kRise, 1e-4);
    EXPECT_NEAR(seconds_of(report->accesses[1].start.epoch), 750.0 + kRise, 1e-4);
    EXPECT_EQ(report->accesses[1].end.epoch, at(1000.0));
}

TEST_F(HorizonAccessSweep, DurationsAreMeasuredExactlyAtTheThreshold) {
    const SyntheticTarget high{[](double) { return 45.0 * kDeg; }};
    const auto two_minutes = grid(0.0, 120.0);
    ASSERT_EQ(two_minutes.size(), 3u);
    struct Case {
        std::vector<ve::CartesianState> samples;
        vt::TimeSpan minimum;
        std::size_t windows;
    };
    const std::vector<Case> cases = {
        {two_minutes, vt::TimeSpan{0, 120 * kNs}, 1u},      // exactly the minimum: admitted
        {two_minutes, vt::TimeSpan{0, 120 * kNs + 1}, 0u},  // a nanosecond more: dropped
        {grid(30.0, 30.0), vt::TimeSpan{}, 1u},             // one sample, zero minimum
        {grid(30.0, 30.0), vt::TimeSpan{0, 1}, 0u},
    };
    for (const Case& c : cases) {
        auto report = run(c.samples, high, 10.0 * kDeg, c.minimum);
        ASSERT_TRUE(report.ok()) << report.error();
        ASSERT_EQ(report->accesses.size(), c.windows);
        if (c.windows == 1) {
            EXPECT_EQ(report->accesses[0].start.epoch, c.samples.front().epoch);
            EXPECT_EQ(report->accesses[0].end.epoch, c.samples.back().epoch);
        }
    }
    // The threshold itself counts as up: a gate at the lowest possible elevation admits everything.
    auto all = run(grid(0.0, 300.0), kWave, -kPi / 2.0);
    ASSERT_TRUE(all.ok());
    ASSERT_EQ(all->accesses.size(), 1u);
}

TEST_F(HorizonAccessSweep, PassesBetweenTwoSamplesAndEmptyGridsGiveNothing) {
    const SyntheticTarget blink{[](double s) { return std::abs(s - 90.0) < 20.0 ? 40.0 * kDeg : -5.0 * kDeg; }};
    auto report = run(grid(0.0, 600.0), blink, 10.0 * kDeg);
    ASSERT_TRUE(report.ok()) << report.error();
    EXPECT_TRUE(report->accesses.empty());

    ev::HorizonAccessReport prefilled = empty_report(0.0, {});
    prefilled.accesses.push_back(ev::HorizonAccess{"x", std::nullopt, "y", std::nullopt, {}, {}});
    auto unchanged = ve::horizon_access::sweep(
        site(), "t", std::nullopt, {}, [&](const vt::ModifiedJulianDate& t) { return kWave(t); }, prefilled);
    ASSERT_TRUE(unchanged.ok());
    EXPECT_EQ(*unchanged, prefilled);
}

TEST_F(HorizonAccessSweep, AFailureAtAnySampleOrRefinementEpochFailsTheWholeSweep) {
    const auto samples = grid(0.0, 2000.0);
    // Failing only between samples: the first refinement ends the sweep, no window survives.
    auto off_grid = ve::horizon_access::sweep(
        site(), "t", std::nullopt, samples,
        [&](const vt::ModifiedJulianDate& t) -> Result<ve::CartesianState, std::string> {
            if (t.nanoseconds % (60 * kNs) != 0) return Err{std::string("no state between samples")};
            return kWave(t);
        },
        empty_report(10.0 * kDeg, {}));
    ASSERT_FALSE(off_grid.ok());
    EXPECT_EQ(off_grid.error(), "no state between samples");
    // Failing at a late sample after a complete window was found.
    auto late = ve::horizon_access::sweep(
        site(), "t", std::nullopt, samples,
        [&](const vt::ModifiedJulianDate& t) -> Result<ve::CartesianState, std::string> {
            if (seconds_of(t) >= 1800.0) return Err{std::string("decayed")};
            return kWave(t);
        },
        empty_report(10.0 * kDeg, {}));
    ASSERT_FALSE(late.ok());
    EXPECT_EQ(late.error(), "decayed");
}

TEST_F(HorizonAccessSweep, TemeLookAtASiteTarget) {
    // from_teme_states against from_cartesian on the same geometry, and its epoch check.
    const vt::ModifiedJulianDate t = at(3600.0);
    auto target = kWave(t);
    ASSERT_TRUE(target.ok());
    auto look = ve::geodetic::horizon_state_of_target(site(), *target, t);
    ASSERT_TRUE(look.ok()) << look.error();
    auto observer = ve::geodetic::state_at_epoch(site(), t, ReferenceFrame::ITRF);
    auto reference = ve::horizon_state::from_cartesian(*observer, *target);
    ASSERT_TRUE(reference.ok());
    EXPECT_NEAR(look->elements.elevation, reference->elements.elevation, 1e-12);
    EXPECT_NEAR(look->elements.azimuth, reference->elements.azimuth, 1e-12);
    EXPECT_NEAR(*look->elements.range, *reference->elements.range, 1e-9);
    auto teme_observer = ve::geodetic::state_at_epoch(site(), t, ReferenceFrame::TEME);
    auto mismatch = ve::horizon_state::from_teme_states(*target, *teme_observer, at(3601.0));
    ASSERT_FALSE(mismatch.ok());
    EXPECT_EQ(mismatch.error(), "topocentric epoch must match origin_state epoch");
}

TEST_F(HorizonAccessSweep, SatelliteReportsCheckTheRangeAndPassOnTheSatellitesFailure) {
    velunor::bodies::Satellite nothing;
    nothing.id = "no-orbit";
    auto reversed = ve::geodetic::horizon_access_report(site(), nothing, at(60.0), at(0.0), 0.0, {});
    ASSERT_FALSE(reversed.ok());
    EXPECT_EQ(reversed.error(), "start epoch must be <= end epoch");
    // No propagator and no cached ephemeris: no table, and the first sample fails the report.
    auto failed = ve::geodetic::horizon_access_report(site(), nothing, at(0.0), at(600.0), 0.0, {});
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error(), velunor::CoreError::missing_satellite_state("no-orbit").display());
    // A report over a single epoch is accepted as far as the satellite allows.
    auto single = ve::geodetic::horizon_access_report(site(), nothing, at(0.0), at(0.0), 0.0, {});
    ASSERT_FALSE(single.ok());

    auto sensor = ve::ephemeris::sensor_access_to_satellite(
        ve::SweepObserver{ve::CartesianState{}, ve::HorizonElements{}}, nothing, at(0.0), at(60.0), {}, nullptr);
    ASSERT_FALSE(sensor.ok());
    EXPECT_EQ(sensor.error(),
              "satellite 'no-orbit' has no cached ephemeris; call cache_ephemeris(start, end, ...) first");
}

// A site built in C++ is a plain record: the access entries refuse one off the globe (a NaN site used
// to find no pass at all), a NaN elevation and a negative minimum duration, before any propagation.
TEST_F(HorizonAccessSweep, AccessEntriesRefuseSitesAndThresholdsThatFindNothing) {
    velunor::bodies::Satellite nothing;
    nothing.id = "no-orbit";
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const ve::GeodeticPosition nan_site{nan, 0.1, 0.0, "nan-site", std::nullopt};
    const ve::GeodeticPosition far_site{10.0, 0.1, 0.0, "far-site", std::nullopt};
    const ve::GeodeticPosition high_site{0.1, 0.1, std::numeric_limits<double>::infinity(), "high", std::nullopt};
    const vt::TimeSpan back = vt::TimeSpan::from_seconds(-30.0);
    struct Case {
        ve::GeodeticPosition site;
        double elevation;
        vt::TimeSpan minimum;
        std::string text;
    };
    const Case cases[] = {
        {nan_site, 0.1, {}, "latitude must be finite and within [-pi/2, pi/2] rad; got NaN"},
        {far_site, 0.1, {}, "latitude must be finite and within [-pi/2, pi/2] rad; got 10"},
        {high_site, 0.1, {}, "altitude must be finite; got inf"},
        {site(), nan, {}, "min_elevation must be finite and within [-pi/2, pi/2] rad; got NaN"},
        {site(), 0.1, back, "min_duration must be >= 0 s; got -30 s"},
    };
    for (const Case& c : cases) {
        auto one = ve::geodetic::horizon_access_report(c.site, nothing, at(0.0), at(600.0), c.elevation, c.minimum);
        ASSERT_FALSE(one.ok()) << c.text;
        EXPECT_EQ(one.error(), c.text);
        // In a list the refused site is named by its place.
        const ve::GeodeticPosition sites[] = {site(), c.site};
        const bool site_refused = c.text.rfind("min_", 0) != 0;
        const std::string listed = site_refused ? "observers[1]: " + c.text : c.text;
        auto many = ve::geodetic::horizon_access_report(sites, nothing, at(0.0), at(600.0), c.elevation, c.minimum);
        ASSERT_FALSE(many.ok()) << c.text;
        EXPECT_EQ(many.error(), listed);
        velunor::bodies::Constellation constellation;
        auto members = velunor::bodies::constellation::horizon_access_report(constellation, sites, at(0.0), at(600.0),
                                                                             c.elevation, c.minimum);
        ASSERT_FALSE(members.ok()) << c.text;
        EXPECT_EQ(members.error(), listed);
    }
    // The bounds themselves pass: the call goes on to the satellite, which has no orbit.
    const ve::GeodeticPosition pole{kPi / 2.0, 6.0, -0.4, "pole", std::nullopt};
    auto bounds = ve::geodetic::horizon_access_report(pole, nothing, at(0.0), at(600.0), -kPi / 2.0, {});
    ASSERT_FALSE(bounds.ok());
    EXPECT_EQ(bounds.error(), velunor::CoreError::missing_satellite_state("no-orbit").display());
}

TEST(PrecomputedStates, LooksUpByTheDayNumberWhateverTheTimeSystem) {
    ve::PrecomputedStates table;
    ve::CartesianState s;
    s.position = ve::CartesianVector{{1.0, 2.0, 3.0}};
    table.insert(vt::ModifiedJulianDate{60000, 21'600 * kNs, vt::TimeSystem::UTC}, s);
    const ve::CartesianState* found = table.find(vt::ModifiedJulianDate{60000, 21'600 * kNs, vt::TimeSystem::TAI});
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->position, s.position);
    EXPECT_EQ(table.find(vt::ModifiedJulianDate{60000, 21'600 * kNs + 1000, vt::TimeSystem::UTC}), nullptr);
}

// ---- real sets against skyfield ----------------------------------------------------------------

constexpr std::int64_t kRealDay = 61190;  // 2026-05-30 UTC

struct SkyfieldWindow {
    std::string name;
    double threshold_deg;
    double start;  // find_events
    double end;
    double start_refined;  // skyfield's altitude solved to 1e-6 s
    double end_refined;
};

std::vector<SkyfieldWindow> skyfield_windows() {
    std::ifstream in(VELUNOR_TEST_DATA_DIR "access/horizon_skyfield.txt");
    std::vector<SkyfieldWindow> out;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string> parts;
        std::stringstream fields(line);
        for (std::string part; std::getline(fields, part, '|');) {
            const std::size_t first = part.find_first_not_of(' ');
            parts.push_back(part.substr(first, part.find_last_not_of(' ') + 1 - first));
        }
        out.push_back({parts[0], std::stod(parts[1]), std::stod(parts[2]), std::stod(parts[3]), std::stod(parts[4]),
                       std::stod(parts[5])});
    }
    return out;
}

std::string check_against_skyfield() {
    velunor::testing::ScratchDir dir;
    std::filesystem::copy_file(VELUNOR_TEST_DATA_DIR "ephemeris/finals.1980", dir.path() / "finals.1980");
    std::filesystem::copy_file(VELUNOR_TEST_DATA_DIR "eop/tai-utc.dat", dir.path() / "tai-utc.dat");
    ::setenv("VELUNOR_ASSET_DIRECTORY", dir.path().c_str(), 1);

    std::vector<std::string> lines;
    std::ifstream in(VELUNOR_TEST_DATA_DIR "tle/stations_2026-05-30.tle");
    for (std::string line; std::getline(in, line);) {
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
        lines.push_back(line);
    }
    const ve::GeodeticPosition canberra{-35.40 * kDeg, 148.98 * kDeg, 0.69, "canberra", std::nullopt};
    const ve::CartesianState origin{at(0.0, kRealDay), ve::geodetic::geodetic_to_earth_fixed(canberra),
                                    ve::CartesianVector{}, std::nullopt, ReferenceFrame::ITRF};
    auto observer = ve::ephemeris::earth_fixed_observer_over_range(origin, at(0.0, kRealDay), at(86400.0, kRealDay));
    if (!observer) return observer.error();

    const std::vector<SkyfieldWindow> expected = skyfield_windows();
    if (expected.size() < 20) return "fixture not read";
    std::string failures;
    std::vector<std::pair<std::string, double>> cases;
    for (const SkyfieldWindow& w : expected) {
        if (cases.empty() || cases.back() != std::pair{w.name, w.threshold_deg}) {
            cases.emplace_back(w.name, w.threshold_deg);
        }
    }
    for (const auto& [name, threshold_deg] : cases) {
        std::size_t i = 0;
        while (i < lines.size() && lines[i] != name) ++i;
        if (i + 2 >= lines.size()) return "set not found: " + name;
        auto tle = ve::TLE::from_lines(lines[i + 1], lines[i + 2]);
        if (!tle) return "bad set " + name;
        auto sgp4 = velunor::propagation::SGP4::create(*tle);
        if (!sgp4) return "no propagator for " + name;
        ev::HorizonAccessReport empty;
        empty.elevation_threshold = threshold_deg * kDeg;
        auto report = ve::horizon_access::sweep(
            canberra, name, std::nullopt, observer->states,
            [&](const vt::ModifiedJulianDate& t) -> Result<ve::CartesianState, std::string> {
                auto state = sgp4->get_state_at_epoch(t);
                if (!state) return Err{state.error().display()};
                return std::move(*state);
            },
            empty);
        if (!report) return report.error();
        std::vector<SkyfieldWindow> mine;
        for (const SkyfieldWindow& w : expected) {
            if (w.name == name && w.threshold_deg == threshold_deg) mine.push_back(w);
        }
        if (report->accesses.size() != mine.size()) {
            failures += name + ": " + std::to_string(report->accesses.size()) + " windows, skyfield " +
                        std::to_string(mine.size()) + "\n";
            continue;
        }
        for (std::size_t k = 0; k < mine.size(); ++k) {
            const ev::HorizonAccess& a = report->accesses[k];
            const double start = seconds_of(a.start.epoch, kRealDay);
            const double end = seconds_of(a.end.epoch, kRealDay);
            // find_events places its edges to about a second. Against skyfield's altitude solved
            // tightly the edges differ only by what the two Earth models do differently: UT1 from
            // skyfield's built-in table, no polar motion in skyfield (about 1e-4 degrees of elevation
            // together), which is under 10 ms even where a grazing pass rises at 0.02 degrees/s.
            if (std::abs(start - mine[k].start) > 1.0 || std::abs(end - mine[k].end) > 1.0 ||
                std::abs(start - mine[k].start_refined) > 0.02 || std::abs(end - mine[k].end_refined) > 0.02) {
                failures += name + " window " + std::to_string(k) + ": " + std::to_string(start) + ".." +
                            std::to_string(end) + " vs " + std::to_string(mine[k].start_refined) + ".." +
                            std::to_string(mine[k].end_refined) + "\n";
            }
            // Refined edges sit at the threshold within the elevation change over the final bracket
            // (57 µs at under 1e-2 rad/s); edges on the range ends are plain samples.
            for (const ve::HorizonState* h : {&a.start, &a.end}) {
                const double s = seconds_of(h->epoch, kRealDay);
                if (s > 0.0 && s < 86400.0 && std::abs(h->elements.elevation - threshold_deg * kDeg) > 6e-7) {
                    failures += name + " edge elevation " + std::to_string(h->elements.elevation) + "\n";
                }
            }
        }
    }
    return failures;
}

TEST(HorizonAccessRealSets, MatchSkyfieldPassesOverCanberra) { EXPECT_IN_FRESH_PROCESS(check_against_skyfield); }

// The report of a satellite on the ISS set: the same windows, edge for edge, whether its states
// come from the precomputed table (SGP4 propagator), from a cached ephemeris covering the day, or
// from a private copy sample by sample (a cached ephemeris that does not cover the day, beside the
// propagator the copy falls back on).
std::string check_satellite_modes() {
    velunor::testing::ScratchDir dir;
    std::filesystem::copy_file(VELUNOR_TEST_DATA_DIR "ephemeris/finals.1980", dir.path() / "finals.1980");
    std::filesystem::copy_file(VELUNOR_TEST_DATA_DIR "eop/tai-utc.dat", dir.path() / "tai-utc.dat");
    ::setenv("VELUNOR_ASSET_DIRECTORY", dir.path().c_str(), 1);
    std::vector<std::string> lines;
    std::ifstream in(VELUNOR_TEST_DATA_DIR "tle/stations_2026-05-30.tle");
    for (std::string line; std::getline(in, line);) {
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
        lines.push_back(line);
    }
    std::size_t i = 0;
    while (i < lines.size() && lines[i] != "ISS (ZARYA)") ++i;
    auto tle = ve::TLE::from_lines(lines[i + 1], lines[i + 2], lines[i]);
    if (!tle) return "bad set";
    const velunor::bodies::Satellite iss = velunor::bodies::Satellite::from_tle(*tle);
    const ve::GeodeticPosition canberra{-35.40 * kDeg, 148.98 * kDeg, 0.69, "canberra", std::string("Canberra")};
    const vt::ModifiedJulianDate start = at(0.0, kRealDay), end = at(86400.0, kRealDay);
    const vt::TimeSpan minimum = vt::TimeSpan::from_seconds(120.0);

    auto table = ve::geodetic::horizon_access_report(canberra, iss, start, end, 10.0 * kDeg, minimum);
    if (!table) return table.error();
    std::string failures;
    std::vector<SkyfieldWindow> expected;
    for (const SkyfieldWindow& w : skyfield_windows()) {
        if (w.name == "ISS (ZARYA)" && w.threshold_deg == 10.0) expected.push_back(w);
    }
    if (table->accesses.size() != expected.size()) return "window count " + std::to_string(table->accesses.size());
    for (std::size_t k = 0; k < expected.size(); ++k) {
        const ev::HorizonAccess& a = table->accesses[k];
        if (std::abs(seconds_of(a.start.epoch, kRealDay) - expected[k].start_refined) > 0.02) failures += "start\n";
        if (a.target_id != "ISS (ZARYA)" || a.target_name != std::optional<std::string>("ISS (ZARYA)") ||
            a.observer_id != "canberra" || a.observer_name != std::optional<std::string>("Canberra")) {
            failures += "names\n";
        }
    }
    if (table->start != start || table->end != end || table->elevation_threshold != 10.0 * kDeg ||
        table->duration_threshold != minimum) {
        failures += "report fields\n";
    }

    // A cached ephemeris of SGP4 states every `step` seconds over [start, start + span].
    const auto cache_of = [&](double step, double span) -> std::shared_ptr<const ve::Ephemeris> {
        velunor::propagation::SGP4 sgp4 = *iss.sgp4_propagator;
        std::vector<ve::CartesianState> states;
        for (double s = 0.0; s <= span; s += step) states.push_back(*sgp4.get_state_at_epoch(at(s, kRealDay)));
        return std::make_shared<const ve::Ephemeris>(*ve::Ephemeris::from_states("ISS (ZARYA)", std::move(states)));
    };
    velunor::bodies::Satellite cached = iss;
    cached.ephemeris = cache_of(30.0, 86400.0);
    auto from_cache = ve::geodetic::horizon_access_report(canberra, cached, start, end, 10.0 * kDeg, minimum);
    if (!from_cache) return from_cache.error();
    velunor::bodies::Satellite partial = iss;
    partial.ephemeris = cache_of(60.0, 3600.0);
    auto copied = ve::geodetic::horizon_access_report(canberra, partial, start, end, 10.0 * kDeg, minimum);
    if (!copied) return copied.error();
    if (!(*copied == *table)) failures += "copy mode differs from the table\n";
    // Interpolating a 30-second cache moves an edge by well under a millisecond.
    if (from_cache->accesses.size() != table->accesses.size()) return failures + "cache window count";
    for (std::size_t k = 0; k < table->accesses.size(); ++k) {
        const double ds = seconds_of(from_cache->accesses[k].start.epoch, kRealDay) -
                          seconds_of(table->accesses[k].start.epoch, kRealDay);
        const double de = seconds_of(from_cache->accesses[k].end.epoch, kRealDay) -
                          seconds_of(table->accesses[k].end.epoch, kRealDay);
        if (std::abs(ds) > 1e-3 || std::abs(de) > 1e-3) failures += "cache edges " + std::to_string(ds) + "\n";
    }
    return failures;
}

TEST(HorizonAccessRealSets, SatelliteReportsAgreeInEveryMode) { EXPECT_IN_FRESH_PROCESS(check_satellite_modes); }

}  // namespace test_elements_horizon_access
}  // namespace
