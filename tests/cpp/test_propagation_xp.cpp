// SGP4-XP core: the generated Kaula tables on their closed-form entries, the Sun/Moon series,
// the density table and the drag date model, the resonance terms of circular and equatorial
// orbits, the derivative routine's failure texts, the record storage, the cache budget parsing
// and the driver's window (rewinds, backward requests and cache history never change a state).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "bodies/atmosphere/jacchia.hpp"
#include "bodies/atmosphere/jb2008_tables.hpp"
#include "config/xp_cache_budget.hpp"
#include "elements/tle/tle.hpp"
#include "propagation/xp/core.hpp"
#include "propagation/xp/derivs.hpp"
#include "propagation/xp/drag.hpp"
#include "propagation/xp/forces_runtime.hpp"
#include "propagation/xp/resonance_tables.hpp"
#include "propagation/xp/state.hpp"
#include "propagation/xp/sun_moon_series.hpp"
#include "propagation/xp/xp_constants.hpp"
#include "test_time_fixtures.hpp"

namespace velunor::propagation::xp {
namespace {

using testing::kFixtureTables;

// Kaula F(l,m,p)(i) and G(l,p,q)(e): closed forms and series coefficients from Kaula (1966).
TEST(XpResonanceTables, KaulaFunctionsMatchClosedForms) {
    for (double i : {0.0, 0.4, 1.2}) {
        auto table = resonance_ecc_table(0.0, 1);
        resonance_inc_table(i, table);
        const double c = std::cos(i), s = std::sin(i);
        EXPECT_NEAR(table[inclination_position(2, 2, 0)], 0.75 * (1 + c) * (1 + c), 1e-14);
        EXPECT_NEAR(table[inclination_position(2, 2, 1)], 1.5 * s * s, 1e-14);
        EXPECT_NEAR(table[inclination_position(2, 2, 2)], 0.75 * (1 - c) * (1 - c), 1e-14);
        EXPECT_NEAR(table[inclination_position(4, 4, 0)], 6.5625 * std::pow(1 + c, 4), 1e-12);
        EXPECT_NEAR(table[inclination_position(4, 2, 0)], -3.28125 * s * s * (1 + c) * (1 + c), 1e-13);
        auto t2 = resonance_ecc_table(0.0, 2);
        resonance_inc_table(i, t2);
        EXPECT_NEAR(t2[inclination_position(3, 2, 0)], 1.875 * s * (1 + c) * (1 + c), 1e-13);
        EXPECT_NEAR(t2[inclination_derivative_position(3, 2, 0)],
                    1.875 * c * (1 + c) * (1 + c) - 3.75 * s * s * (1 + c), 1e-13);
    }
    // i = 0: F(2,2,0) = 3, F(2,2,1) = 0, F(4,4,0) = 105.
    auto t = resonance_ecc_table(0.0, 1);
    resonance_inc_table(0.0, t);
    EXPECT_DOUBLE_EQ(t[inclination_position(2, 2, 0)], 3.0);
    EXPECT_DOUBLE_EQ(t[inclination_position(2, 2, 1)], 0.0);
    EXPECT_DOUBLE_EQ(t[inclination_position(4, 4, 0)], 105.0);
    EXPECT_EQ(resonance_table_class(t), 1u);

    const double e = 0.1;
    const double e2 = e * e;
    auto g = resonance_ecc_table(e, 1);
    // G(2,0,0) = 1 − 5/2 e² + 13/16 e⁴ − 35/288 e⁶ + O(e⁸)
    EXPECT_NEAR(g[eccentricity_position(2, 0, 0)], 1 - 2.5 * e2 + 0.8125 * e2 * e2 - 0.121527777777778 * e2 * e2 * e2,
                1e-9);
    // Class 1 holds G(3,1,0) and G(3,0,0). At e = 0.05 the first four terms leave < 1e-9.
    const double f = 0.05, f2 = f * f;
    auto g3 = resonance_ecc_table(f, 1);
    // dG(3,1,0)/de = 4e + 14.9375e³ + 34.6145833e⁵ + 64.7728407e⁷ + ...
    EXPECT_NEAR(g3[eccentricity_derivative_position(3, 1, 0)],
                4 * f + 14.9375 * f * f2 + 34.6145833333333 * f * f2 * f2 + 64.7728407118056 * f * f2 * f2 * f2, 1e-9);
    // G(3,0,0) = 1 − 6e² + 6.609375e⁴ − 1.953125e⁶ + ...
    EXPECT_NEAR(g3[eccentricity_position(3, 0, 0)], 1 - 6 * f2 + 6.609375 * f2 * f2 - 1.953125 * f2 * f2 * f2, 1e-9);
    // e = 0: constant terms only.
    auto g0 = resonance_ecc_table(0.0, 1);
    EXPECT_DOUBLE_EQ(g0[eccentricity_position(3, 0, 0)], 1.0);
    EXPECT_DOUBLE_EQ(g0[eccentricity_derivative_position(3, 1, 0)], 0.0);
    // A class outside 1..4 leaves everything but element 0 zero.
    auto g5 = resonance_ecc_table(0.3, 5);
    EXPECT_EQ(resonance_table_class(g5), 5u);
    for (std::size_t k = 1; k < g5.size(); ++k) ASSERT_EQ(g5[k], 0.0);
}

// Circular and equatorial resonant orbits get finite rates, continuous with the textbook terms
// at the thresholds (e 1e-7, i 0.0001°).
TEST(XpResonance, FiniteAndContinuousForCircularEquatorialOrbits) {
    const double a = 6.6107;
    auto rates = [&](double e, double i, const std::vector<double>& table) {
        return tesral(Kep{a, e, i, 1.0, 0.5, 2.0}, 0.3, 1, table);
    };
    auto table0 = resonance_ecc_table(0.0, 1);
    resonance_inc_table(0.0, table0);
    const KepRates zero = rates(0.0, 0.0, table0);
    for (double r : zero) EXPECT_TRUE(std::isfinite(r));
    EXPECT_NE(zero[0], 0.0);

    // Just above and just below the thresholds (same table): the two forms agree.
    auto table = resonance_ecc_table(1e-7, 1);
    resonance_inc_table(2e-6, table);
    const KepRates above = rates(1.0000001e-7, 1.7453293e-6, table);
    const KepRates below = rates(0.9999999e-7, 1.7453292e-6, table);
    // (Both forms agree to rounding; ė and di/dt of the textbook form lose digits to cancellation
    // in β·k − j near e = 0, so the tolerance is relative to the largest rate.)
    double largest = 0.0;
    for (double r : above) largest = std::max(largest, std::fabs(r));
    for (int k = 0; k < 6; ++k) EXPECT_NEAR(above[k], below[k], 1e-6 * largest) << k;
    // The outputs that must not depend on where the limit form starts: ṅ.
    EXPECT_NEAR(zero[0], rates(1e-9, 1e-9, table0)[0], 1e-12 * std::fabs(zero[0]));
    // Other classes and an empty table give zeros.
    EXPECT_EQ(tesral(Kep{a, 0.1, 0.1, 1, 1, 1}, 0.0, 0, table0), KepRates{});
    EXPECT_EQ(tesral(Kep{a, 0.1, 0.1, 1, 1, 1}, 0.0, 1, {}), KepRates{});
}

TEST(XpSunMoon, UnitVectorsAndDistances) {
    for (double t : {-5000.0, 18263.5, 27000.25}) {
        const LsData ls = sun_moon_series(t, kEarthRadiusKm);
        EXPECT_NEAR(std::hypot(ls[1], ls[2], ls[3]), 1.0, 1e-14);
        EXPECT_NEAR(std::hypot(ls[5], ls[6], ls[7]), 1.0, 1e-14);
        EXPECT_NEAR(ls[9], std::pow(ls[8] * kEarthRadiusKm / 149597870.0, 2), 1e-12);
        EXPECT_GT(ls[4], 55.0);  // Moon between 55 and 64 Earth radii
        EXPECT_LT(ls[4], 64.0);
        EXPECT_NEAR(ls[11], 0.40909, 2e-4);  // obliquity
    }
    // 2000 January 1.5: the Sun's apparent longitude 280.37°, distance 0.98333 AU (Astronomical
    // Almanac 2000); the series gives the geometric longitude (aberration and nutation ~0.01°).
    const LsData j2000 = sun_moon_series(18263.5, kEarthRadiusKm);
    EXPECT_NEAR(std::fmod(j2000[10], kTwoPi) * 180.0 / kPi, 280.37, 0.02);
    EXPECT_NEAR(std::sqrt(j2000[9]), 0.98333, 1e-4);
}

TEST(XpDrag, DensityTableAndDates) {
    // Telling values of the static density table (log10 g/cm³).
    struct Case {
        double h, t, v;
    };
    for (const Case c : {Case{10, 1000, -3.3835}, Case{85, 600, -8.0851}, Case{90, 2000, -8.461},
                         Case{110, 600, -10.014}, Case{200, 1000, -12.524}, Case{400, 600, -15.662},
                         Case{400, 1300, -14.088}, Case{1000, 2000, -15.813}, Case{2500, 1000, -19.347}}) {
        EXPECT_NEAR(density_table_log10(c.t, c.h), c.v, 0.01) << c.h << " km " << c.t << " K";
    }
    // From 90 km the table is the static Jacchia profile of the atmosphere models (species number
    // densities times molecular weights), to the table's four decimals.
    for (double t : {600.0, 950.0, 1650.0, 2000.0}) {
        for (double h : {90.0, 96.0, 145.0, 330.0, 780.0, 1350.0, 2500.0}) {
            const auto profile = bodies::atmosphere::jb2008_species_profile(h, t);
            double kg_per_m3 = 0.0;
            for (std::size_t k = 0; k < 6; ++k) {
                kg_per_m3 += bodies::atmosphere::jb2008_tables::kMolecularWeights[k] * std::exp(profile.log_density[k]);
            }
            EXPECT_NEAR(density_table_log10(t, h), std::log10(kg_per_m3 / 6.02257e26 / 1000.0), 5.1e-5)
                << h << " km " << t << " K";
        }
    }
    EXPECT_EQ(density_table_log10(1000, 5.0), 0.0);  // below 10 km
    EXPECT_EQ(density_table_log10(2500, 400), density_table_log10(2000, 400));
    EXPECT_EQ(density_table_log10(100, 400), density_table_log10(600, 400));

    const DragDate d2022 = drag_date(26637.0);
    EXPECT_EQ(d2022.year, 2022);
    EXPECT_DOUBLE_EQ(d2022.day, 339.0);
    EXPECT_EQ(d2022.year_length, 365.0);
    const DragDate d2000 = drag_date(18628.0);
    EXPECT_EQ(d2000.year, 2000);
    EXPECT_DOUBLE_EQ(d2000.day, 366.0);
    EXPECT_EQ(d2000.year_length, 366.0);
    EXPECT_EQ(drag_date(100.0).year, 1956);

    const std::array<double, 3> sun{1, 0, 0};
    const double kep[6] = {1.06, 0.001, 0.9, 0, 0, 0};
    EXPECT_EQ(sdrag(std::span<const double>(kep, 5), 0.06, 0.01, 26000, 0, sun).code, 98);
    EXPECT_EQ(sdrag(kep, 0.0, 0.01, 26000, 0, sun).code, 9);
    const double near_parabolic[6] = {1.06, 1 - 1e-13, 0.9, 0, 0, 0};
    EXPECT_EQ(sdrag(near_parabolic, 0.06, 0.01, 26000, 0, sun).code, 10);
    const DragRates ok = sdrag(kep, 0.0655, 0.01, 26000, 0, sun);
    EXPECT_EQ(ok.code, 0);
    EXPECT_GT(ok.rates[0], 0.0);  // drag raises the mean motion
    // A perigee far above the atmosphere: density 1e-20 kg/m³ against ~1e-12 at 380 km.
    const double high[6] = {1.9, 0.001, 0.9, 0, 0, 0};
    EXPECT_LT(std::fabs(sdrag(high, kXke / std::pow(1.9, 1.5), 0.01, 26000, 0, sun).rates[0]), 1e-6 * ok.rates[0]);
}

TEST(XpDerivs, FailureTextsAndConversions) {
    XpForceContext ctx;
    ctx.epoch_ds50 = 26000;
    auto hyperbolic = Derivs(1.5, XpElements{0.06, 0, 0, 1.2, 0, 0}, ctx, xp_force_routines());
    ASSERT_FALSE(hyperbolic);
    EXPECT_EQ(hyperbolic.error(),
              "Derivs: corrected eccentricity hyperbolic (t=1.500000000, e=1.200000000000000, n=0.060000000000000)");
    auto negative = Derivs(0.0, XpElements{0.0, 0, 0, 0.1, 0, 0}, ctx, xp_force_routines());
    ASSERT_FALSE(negative);
    EXPECT_EQ(negative.error(),
              "Derivs: corrected mean-motion negative (t=0.000000000, e=0.100000000000000, n=0.000000000000000)");
    EXPECT_TRUE(Derivs(0.0, XpElements{0.06, 0, 0, 1.0, 0, 0}, ctx, xp_force_routines()));  // e = 1 passes

    const Kep k = state_to_kep(XpElements{0.06, 0.0, 0.0, 0.0, 0.0, 1.0}, kXke);
    EXPECT_EQ(k[2], 0.0);
    EXPECT_EQ(k[4], 0.0);
    EXPECT_EQ(k[1], 0.0);
    EXPECT_TRUE(std::isnan(state_to_kep(std::span<const double>(), kXke)[0]));
    EXPECT_EQ(equinoctial_to_kep(std::span<const double>(), kXke), Kep{});
}

TEST(XpStorage, GrowthRetrievalSeedAndPack) {
    XpIntegData t;
    XpRow row{};
    row[0] = 1.0;
    ASSERT_TRUE(saveintegdata(row, 1, t));
    EXPECT_EQ(t.lo, 1);
    EXPECT_EQ(t.hi, 501);
    EXPECT_EQ(t.rows, 501u);
    EXPECT_EQ(t.offset, -1);
    EXPECT_EQ((*retrieveintegdata(2, t))[0], 0.0);
    row[0] = 502.0;
    ASSERT_TRUE(saveintegdata(row, 502, t));
    EXPECT_EQ(t.hi, 1003);
    EXPECT_EQ((*retrieveintegdata(1, t))[0], 1.0);
    EXPECT_EQ((*retrieveintegdata(502, t))[0], 502.0);
    EXPECT_EQ(retrieveintegdata(0, t).error(), "retrieveintegdata row out of range");
    EXPECT_EQ(retrieveintegdata(2000, t).error(), "retrieveintegdata row out of range");

    XpIntegData src;
    for (int r = 1; r <= 20; ++r) {
        row[0] = r;
        ASSERT_TRUE(saveintegdata(row, r, src));
    }
    XpIntegData dst;
    packintegdata_slot(16, dst, 20, src);
    EXPECT_EQ(dst.lo, 1);
    EXPECT_EQ(dst.hi, 16);
    EXPECT_EQ((*retrieveintegdata(1, dst))[0], 5.0);
    EXPECT_EQ((*retrieveintegdata(16, dst))[0], 20.0);
    auto seeded = seedintegdata(dst, row);
    ASSERT_TRUE(seeded);
    EXPECT_EQ(seeded->count, 16);
    packintegdata_slot(0, dst, 20, src);
    EXPECT_TRUE(dst.empty());
    const double seed[3] = {7, 8, 9};
    auto fresh = seedintegdata(XpIntegData{}, seed);
    ASSERT_TRUE(fresh);
    EXPECT_EQ(fresh->count, 1);
    EXPECT_EQ((*retrieveintegdata(1, fresh->table))[2], 9.0);
    EXPECT_EQ((*retrieveintegdata(1, fresh->table))[3], 0.0);
}

TEST(XpBudget, ParsingAndMemoryDerivation) {
    EXPECT_EQ(config::parse_xp_budget_text(" 4096 \n"), 4096u);
    EXPECT_EQ(config::parse_xp_budget_text("+12"), 12u);
    for (const char* bad : {"0", "-5", "12MB", "", "+", "18446744073709551616", "1 2"}) {
        EXPECT_FALSE(config::parse_xp_budget_text(bad)) << bad;
    }
    EXPECT_EQ(config::meminfo_total_bytes("MemFree: 1 kB\nMemTotal:       16 kB\n"), 16384u);
    EXPECT_FALSE(config::meminfo_total_bytes("MemFree: 1 kB\n"));
    constexpr std::uint64_t GiB = 1ULL << 30;
    EXPECT_EQ(config::memory_budget(64 * GiB, std::nullopt, 8), 2 * GiB);
    EXPECT_EQ(config::memory_budget(64 * GiB, 8 * GiB, 8), 256ULL << 20);
    EXPECT_EQ(config::memory_budget(1 * GiB, std::nullopt, 8), 128ULL << 20);   // raised to 128 MiB
    EXPECT_EQ(config::memory_budget(1024 * GiB, std::nullopt, 1), 4 * GiB);    // lowered to 4 GiB
    EXPECT_EQ(config::memory_budget(std::nullopt, std::nullopt, 8), 512ULL << 20);
}

elements::TLE xp_tle(const char* line1, const char* line2) {
    auto tle = elements::TLE::from_lines(line1, line2);
    EXPECT_TRUE(tle);
    return *tle;
}

constexpr const char* kIss1 = "1 25544U 98067A   26150.51748228  .00011776  00000+0  00000-0 4  9998";
constexpr const char* kIss2 = "2 25544  51.6337  27.5746 0007245 114.7080 245.4664 15.49496548569014";

TEST(XpState, ConstructionClasses) {
    auto iss = XpState::create(xp_tle(kIss1, kIss2), kFixtureTables);
    ASSERT_TRUE(iss);
    EXPECT_EQ(iss->force_context.resonance_type, 0u);
    EXPECT_TRUE(iss->force_context.tesseral_table.empty());
    EXPECT_EQ(iss->force_context.ls_mode, 0);
    EXPECT_FALSE(iss->force_context.drag_on);
    EXPECT_FALSE(iss->force_context.rp_on);
    for (int k = 20; k < 41; ++k) EXPECT_EQ(iss->epoch_companion[k], k >= 27 && k <= 33 ? iss->epoch_companion[k] : 0.0);
    for (const auto& t : iss->tables) EXPECT_EQ(t->hi - t->lo + 1, 1);

    auto geo = XpState::create(xp_tle("1 23581U 95025A   07064.44075725 -.00000113  10000-2  15000-2 4  9255",
                                      "2 23581   3.0539  81.7939 0005013 249.2363 150.1602  1.00273272 43169"),
                               kFixtureTables);
    ASSERT_TRUE(geo);
    EXPECT_EQ(geo->force_context.resonance_type, 1u);
    EXPECT_EQ(geo->force_context.tesseral_table.size(), kTesseralTableLength);
    EXPECT_EQ(geo->force_context.ls_mode, 3);
    EXPECT_TRUE(geo->force_context.drag_on);
    EXPECT_TRUE(geo->force_context.rp_on);
    // Mean motion not a positive number (a ≤ 0 gives NaN; an infinite a gives 0): refused.
    for (double a : {-7000.0, 0.0, std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()}) {
        auto bad = xp_tle(kIss1, kIss2);
        bad.keplerian_state.keplerian_elements.semi_major_axis = a;
        auto refused = XpState::create(bad, kFixtureTables);
        ASSERT_FALSE(refused) << a;
        EXPECT_EQ(refused.error().display(), "failed to initialize");
    }
    EXPECT_EQ(resonance_class(0.0035003818), 0u);
    EXPECT_EQ(resonance_class(0.004), 1u);
    EXPECT_EQ(resonance_class(0.006), 4u);
    EXPECT_EQ(resonance_class(0.0087), 2u);
    EXPECT_EQ(resonance_class(0.013), 3u);
    EXPECT_EQ(resonance_class(0.06), 0u);
}

// The state at t never depends on what was asked before: rewinds, backward requests and chunked
// advances integrate the same records.
TEST(XpState, StatesIndependentOfCacheHistory) {
    auto base = XpState::create(xp_tle(kIss1, kIss2), kFixtureTables);
    ASSERT_TRUE(base);
    const double times[] = {1000.0, 100000.0, 500.0, -10.0, 0.0, 250.5, 100000.0, -3000.0, 777.7};
    XpState walker = *base;
    for (double t : times) {
        auto a = xp_state_at_minutes(walker, t);
        XpState fresh = *base;
        auto b = xp_state_at_minutes(fresh, t);
        ASSERT_TRUE(a && b) << t;
        EXPECT_EQ(a->position, b->position) << t;
        EXPECT_EQ(a->velocity, b->velocity) << t;
    }
    // A copy keeps its own window: the walker's requests did not move the base's tables.
    EXPECT_EQ(base->tables[0]->hi, 1);
    // The forward window after the run to 100000 ends at or just past it.
    XpState w = *base;
    ASSERT_TRUE(xp_state_at_minutes(w, 100000.0));
    const double* last = integdata_row(w.tables[0]->hi, *w.tables[0]);
    EXPECT_GE(last[12], 100000.0);
    EXPECT_LT(last[12], 100000.0 + 4 * kPi / last[0] + 1e-9);
    EXPECT_EQ(w.tables[1]->hi, 1);  // backward untouched
}

}  // namespace
}  // namespace velunor::propagation::xp
