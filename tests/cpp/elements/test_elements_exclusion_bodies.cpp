// The Sun and Moon of the access search's exclusion gates: the series against the tabulated bodies,
// the choice between them, the widening of a gate by the series' error, and a sweep without the
// tables looking them up once. The table checks run in processes of their own with the data
// directory tests/data/sun_moon (DE441 Sun and Moon every 8 days, 2015-05-29..2017-02-03 TDB).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/host_lock.hpp"
#include "elements/ephemeris/access_grid.hpp"
#include "elements/ephemeris/access_windows.hpp"
#include "elements/ephemeris/exclusion_bodies.hpp"
#include "elements/sun_moon.hpp"
#include "eop/eop_tables.hpp"
#include "fresh_process.hpp"

namespace velunor::elements::ephemeris {
namespace {
namespace test_elements_exclusion_bodies {

using time::ModifiedJulianDate;
using time::TimeSystem;

const std::filesystem::path kSunMoonData = VELUNOR_TEST_DATA_DIR "sun_moon";

double separation_km(const CartesianVector& a, const CartesianVector& b) {
    const CartesianVector d = a - b;
    return std::sqrt(dot(d, d));
}

// At every record of a table: the table's body is the gate's body, exact; the series stays within
// its stated bound of it, and a poorer series would not (the single-term lunar series of the Speed
// preset is 14,979 km off at one of these records; the solar series 18,586 km at worst, so half
// the bound is a real test of it); past the records the series takes over with its bound.
struct BodyCase {
    const char* name;
    bodies::CelestialTable& (*table)();
    std::optional<ExclusionBody> (*gate)(const ModifiedJulianDate&);
    std::optional<CartesianVector> (*series)(const ModifiedJulianDate&);
    double bound_km;
    double poorer_than_km;  // the worst distance of the series must exceed this
};

std::optional<CartesianVector> speed_moon(const ModifiedJulianDate& t) {
    return bodies::Moon::get_position_at_epoch(t, frames::PerformancePriority::Speed);
}

std::string series_within_their_bounds_of_the_tables() {
    ::setenv("VELUNOR_ASSET_DIRECTORY", kSunMoonData.c_str(), 1);
    const BodyCase cases[] = {
        {"moon", bodies::moon_table, exclusion_moon_at, almanac_moon_position, kAlmanacMoonErrorKm, 0.0},
        {"sun", bodies::sun_table, exclusion_sun_at, bodies::analytic_sun_position, kAnalyticSunErrorKm,
         0.5 * kAnalyticSunErrorKm},
    };
    for (const BodyCase& c : cases) {
        const Ephemeris* table = bodies::celestial_table(c.table());
        if (table == nullptr || table->states.size() != 78) return fmt::format("{} table not loaded", c.name);
        double worst = 0.0, worst_speed_moon = 0.0;
        for (const CartesianState& record : table->states) {
            const auto gate = c.gate(record.epoch);
            if (!gate) return fmt::format("no gate {} inside the table", c.name);
            if (gate->error_km != 0.0 || !(separation_km(gate->position, record.position) < 1e-6)) {
                return fmt::format("the {} table not used", c.name);
            }
            const auto series = c.series(record.epoch);
            const auto speed = speed_moon(record.epoch);
            if (!series || !speed) return "no series position";
            worst = std::max(worst, separation_km(*series, record.position));
            worst_speed_moon = std::max(worst_speed_moon, separation_km(*speed, record.position));
        }
        if (!(worst < c.bound_km && worst > c.poorer_than_km)) return fmt::format("{} series {} km off", c.name, worst);
        if (!(worst_speed_moon > 4.0 * kAlmanacMoonErrorKm)) return "the Speed Moon is as good as the bound";
        const ModifiedJulianDate after{57800, 0, TimeSystem::UTC};  // 2017-02-16, past the last record
        const auto outside = c.gate(after);
        if (!outside || outside->error_km != c.bound_km || outside->position != *c.series(after)) {
            return fmt::format("not the {} series with its bound past the table", c.name);
        }
    }
    return "";
}

TEST(ExclusionBodies, SeriesWithinTheirBoundsOfTheTables) {
    EXPECT_IN_FRESH_PROCESS(series_within_their_bounds_of_the_tables);
}

// Every lookup of a table that is not loaded gives the host's lock up before it takes the table's
// lock, so host-lock hooks that only count (the sweep runs on one thread) count the lookups.
std::atomic<int> g_lookups{0};
const core::HostLockHooks kCountingHooks{[](core::HostLockToken&) noexcept {
                                             g_lookups.fetch_add(1);
                                             return true;
                                         },
                                         [](const core::HostLockToken&) noexcept {}};

// A sweep of six hours (361 samples, and the refinement of every edge) under declared Sun and Moon
// gates, in a data directory without sun.441 and moon.441 (tests/data/eop): each missing table is
// looked up once for the sweep; margins evaluated one by one, each looking the tables up itself,
// give the same bits.
std::string sweep_without_tables_looks_them_up_once() {
    ::setenv("VELUNOR_ASSET_DIRECTORY", VELUNOR_TEST_DATA_DIR "eop", 1);
    if (!eop::leap_second_table() || !eop::finals_1980_table()) return "no Earth-orientation tables";
    if (bodies::celestial_table(bodies::moon_table()) || bodies::celestial_table(bodies::sun_table())) {
        return "a Sun or Moon table loaded from tests/data/eop";
    }
    const auto at = [](double seconds) {
        return ModifiedJulianDate::from_parts(57745, std::llround(seconds * 1e9), TimeSystem::UTC);
    };
    // A fixed observer on the x axis and a target circling the equator every 30 minutes.
    std::vector<CartesianState> fixed, circling;
    for (int k = 0; k <= 720; ++k) {
        const double t = 30.0 * k, w = 2.0 * std::numbers::pi / 1800.0, r = 7000.0;
        CartesianState s;
        s.epoch = at(t);
        s.position = CartesianVector{{6378.0, 0.0, 0.0}};
        s.velocity = CartesianVector{{0.0, 0.0, 0.0}};
        if (k % 2 == 0) fixed.push_back(s);
        s.position = CartesianVector{{r * std::cos(w * t), r * std::sin(w * t), 0.0}};
        s.velocity = CartesianVector{{-r * w * std::sin(w * t), r * w * std::cos(w * t), 0.0}};
        circling.push_back(s);
    }
    const auto observer = Ephemeris::from_states("obs", std::move(fixed));
    const auto target = Ephemeris::from_states("sat", std::move(circling));
    if (!observer || !target) return "no ephemerides";
    const auto grid = SensorAccessGrid::build_owned(*observer, at(0.0), at(21600.0), std::nullopt, false);
    if (!grid || grid->sample_count() != 361) return "no grid of 361 samples";
    const auto bore = AccessBore::zenith();
    const auto bores = fill_bores(*grid, bore);
    bodies::SensorConstraints constraints;
    constraints.minimum_earth_angle = std::numbers::pi / 2.0 + 0.2;
    constraints.minimum_sun_angle = 0.5;
    constraints.minimum_moon_angle = 0.5;
    // Once without counting, so that whatever else loads on first use is loaded.
    const auto first = sensor_access_over_grid(*observer, *grid, bores, *target, constraints, bore);

    core::install_host_lock_hooks(&kCountingHooks);
    const auto report = sensor_access_over_grid(*observer, *grid, bores, *target, constraints, bore);
    const int sweep_lookups = g_lookups.exchange(0);
    if (report.accesses.size() < 5 || report.accesses != first.accesses) return "not the same windows twice";
    if (sweep_lookups != 2) return fmt::format("{} lookups in one sweep, not one per missing table", sweep_lookups);

    // The Moon gate wide enough to bind at every sample, so that every margin is the Moon's.
    constraints.minimum_moon_angle = 3.0;
    AccessSampleContext looked_up{&*grid, std::nullopt, &*target, bores, nullptr, &constraints,
                                  exclusion_tables(constraints)};
    AccessSampleContext each{&*grid, std::nullopt, &*target, bores, nullptr, &constraints, std::nullopt};
    g_lookups = 0;
    for (std::size_t i = 0; i < grid->sample_count(); ++i) {
        const double a = access_margin_at_sample(looked_up, i), b = access_margin_at_sample(each, i);
        if (!std::isfinite(a) || std::bit_cast<std::uint64_t>(a) != std::bit_cast<std::uint64_t>(b)) {
            return fmt::format("margin {} against {} at sample {}", a, b, i);
        }
    }
    if (g_lookups != 2 * 361) return fmt::format("{} lookups by 361 margins of their own", g_lookups.load());
    return "";
}

TEST(ExclusionBodies, SweepWithoutTablesLooksThemUpOnce) {
    EXPECT_IN_FRESH_PROCESS(sweep_without_tables_looks_them_up_once);
}

TEST(ExclusionBodies, GateWidenedByTheAngleTheErrorSubtends) {
    const CartesianVector observer{{6378.137, 0.0, 0.0}};
    const ExclusionBody moon{{{6378.137 + 360000.0, 0.0, 0.0}}, 2500.0};
    const ExclusionBody sun{{{6378.137 + 1.5e8, 0.0, 0.0}}, 32000.0};
    struct Case {
        double gate;
        ExclusionBody body;
        double expected;
    };
    const Case cases[] = {
        {0.5, moon, 0.5 + std::asin(2500.0 / 360000.0)},
        {0.5, sun, 0.5 + std::asin(32000.0 / 1.5e8)},
        {0.5, {moon.position, 0.0}, 0.5},                                    // a table: no widening
        {0.0, moon, 0.0},                                                    // no gate declared: none made
        {3.14, moon, std::numbers::pi},                                      // capped at a half-turn
        {0.5, {{{6378.137 + 2000.0, 0.0, 0.0}}, 2500.0}, std::numbers::pi},  // the error reaches the observer
    };
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(widened_gate(c.gate, c.body, observer), c.expected) << c.gate;
}

}  // namespace test_elements_exclusion_bodies
}  // namespace
}  // namespace velunor::elements::ephemeris
