// The Sun and Moon of the access search's exclusion gates: the series against the tabulated bodies,
// the choice between them, and the widening of a gate by the series' error. The table checks run
// in processes of their own with the data directory tests/data/sun_moon (DE441 Sun and Moon every
// 8 days, 2015-05-29..2017-02-03 TDB).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <numbers>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "elements/ephemeris/exclusion_bodies.hpp"
#include "elements/sun_moon.hpp"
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
