// SGP4-XP core: the generated Kaula tables on their closed-form entries, the Sun/Moon series,
// the density table and the drag date model, the resonance terms of circular and equatorial
// orbits, the derivative routine's failure texts, the record storage, the cache budget parsing,
// the GOES 9 epoch state against its periodic terms evaluated here, and the driver's window
// (rewinds, backward requests and cache history never change a state).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "environment/atmosphere/jacchia.hpp"
#include "environment/atmosphere/jb2008_tables.hpp"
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
namespace test_propagation_xp {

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

// Values that are not finite never become a table index or a loop bound: a NaN temperature or
// altitude has no density, an infinite one takes the edge of the grid, and sdrag hands NaN rates
// (code 0) to the drivers' finiteness checks instead of reading outside the table or looping on.
TEST(XpDrag, NonFiniteInputsStayInsideTheTableAndLoops) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_TRUE(std::isnan(density_table_log10(nan, 400.0)));
    EXPECT_TRUE(std::isnan(density_table_log10(1000.0, nan)));
    EXPECT_EQ(density_table_log10(inf, 400.0), density_table_log10(2000.0, 400.0));
    EXPECT_EQ(density_table_log10(-inf, 400.0), density_table_log10(600.0, 400.0));
    EXPECT_EQ(density_table_log10(1000.0, -inf), density_table_log10(1000.0, 0.0));
    EXPECT_EQ(density_table_log10(1000.0, inf), -inf);  // extrapolated down the last grid interval
    // Dates: not a number, or beyond the model's million years, have no day of year.
    for (double ds : {nan, inf, 1e15}) EXPECT_TRUE(std::isnan(drag_date(ds).day)) << ds;

    const std::array<double, 3> sun{1, 0, 0};
    struct Case {
        double inclination, n, drag_coeff, epoch_ds50;
        const char* what;
    };
    for (const Case c : {Case{nan, 0.0655, 0.01, 26000, "NaN inclination"},
                         Case{0.9, 0.0655, inf, 26000, "infinite drag term"},
                         Case{0.9, 0.0655, nan, 26000, "NaN drag term"},
                         Case{0.9, 0.0655, 0.01, 1e15, "epoch far beyond the date model"},
                         Case{0.9, 0.0655, 0.01, -1e15, "epoch far before it"},
                         Case{0.9, 0.0655, 0.01, nan, "NaN epoch"}}) {
        const double kep[6] = {1.06, 0.001, c.inclination, 0, 0, 0};
        const DragRates d = sdrag(kep, c.n, c.drag_coeff, c.epoch_ds50, 0, sun);
        EXPECT_EQ(d.code, 0) << c.what;
        EXPECT_FALSE(std::isfinite(d.rates[0])) << c.what;
    }
}

elements::TLE xp_tle(const char* line1, const char* line2) {
    auto tle = elements::TLE::from_lines(line1, line2);
    EXPECT_TRUE(tle);
    return *tle;
}

constexpr const char* kIss1 = "1 25544U 98067A   26150.51748228  .00011776  00000+0  00000-0 4  9998";
constexpr const char* kIss2 = "2 25544  51.6337  27.5746 0007245 114.7080 245.4664 15.49496548569014";
// GOES 9, the published SGP4-XP set of the CCSDS OMM example (OMMExample5.txt) as type-4 lines:
// AGOM 0.001 and BTERM 0.0015 m²/kg.
constexpr const char* kGoes1 = "1 23581U 95025A   07064.44075725 -.00000113  10000-2  15000-2 4  9255";
constexpr const char* kGoes2 = "2 23581   3.0539  81.7939 0005013 249.2363 150.1602  1.00273272 43169";

TEST(XpState, ConstructionClasses) {
    auto iss = XpState::create(xp_tle(kIss1, kIss2), kFixtureTables);
    ASSERT_TRUE(iss);
    EXPECT_EQ(iss->force_context.resonance_type, 0u);
    EXPECT_TRUE(iss->force_context.tesseral_table.empty());
    EXPECT_EQ(iss->force_context.ls_mode, 0);
    EXPECT_FALSE(iss->force_context.drag_on);
    EXPECT_FALSE(iss->force_context.rp_on);
    // No pressure, no drag: only the second copy of the elements (27..33) is non-zero past value 19.
    for (int k = 20; k < 41; ++k) {
        if (k >= 27 && k <= 33) continue;
        EXPECT_EQ(iss->epoch_companion[k], 0.0) << k;
    }
    for (const auto& t : iss->tables) EXPECT_EQ(t->hi - t->lo + 1, 1);

    auto geo = XpState::create(xp_tle(kGoes1, kGoes2), kFixtureTables);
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

// A drag or radiation-pressure term that is not finite is refused where it enters the theory; a
// finite one so large that the rates overflow ends the integration in an error, not in a read
// outside the density table.
TEST(XpState, NonFiniteForceTermsAreRefusedAndOverflowingOnesFail) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double b_term;
        std::optional<double> agom;
    };
    for (const Case c : {Case{inf, std::nullopt}, Case{-inf, std::nullopt}, Case{nan, std::nullopt},
                         Case{0.01, inf}, Case{0.01, nan}}) {
        auto tle = xp_tle(kIss1, kIss2);
        tle.force_terms.b_term = c.b_term;
        tle.force_terms.agom = c.agom;
        auto refused = XpState::create(tle, kFixtureTables);
        ASSERT_FALSE(refused) << c.b_term << " " << c.agom.value_or(0.0);
        EXPECT_EQ(refused.error().display(), "failed to initialize");
    }
    for (const Case c : {Case{1e300, std::nullopt}, Case{0.01, 1e300}}) {
        auto tle = xp_tle(kIss1, kIss2);
        tle.force_terms.b_term = c.b_term;
        tle.force_terms.agom = c.agom;
        auto state = XpState::create(tle, kFixtureTables);
        ASSERT_TRUE(state);
        EXPECT_FALSE(xp_state_at_minutes(*state, 600.0)) << c.b_term << " " << c.agom.value_or(0.0);
    }
}

// GOES 9 (deep space, so no lunar-solar periodic terms): the epoch state is the mean elements plus
// the radiation-pressure periodic terms plus the J2 short-period terms. Both sets of terms are
// evaluated here again from their formulas, written directly (vector products for the Sun
// geometry, the multiple angles straight from the angles), with the element-set numbers as printed
// and only the Sun series taken from the library (checked above against the Astronomical Almanac).
TEST(XpState, Goes9EpochStateIsMeanElementsPlusPeriodicTerms) {
    constexpr double kXkeRef = 0.07436685995417885;
    constexpr double kRe = 6378.1363;
    constexpr double kJ2Ref = 0.00108262668355315;
    constexpr double kDegree = 0.017453292519943295;
    constexpr double kTau = 6.283185307179586;
    auto state = XpState::create(xp_tle(kGoes1, kGoes2), kFixtureTables);
    ASSERT_TRUE(state);
    // 2007 day 64.44075725 = MJD 54164.44075725 = 20883.44075725 days after 1950 January 0.0.
    const double ds50 = 20883.44075725;
    ASSERT_NEAR(state->force_context.epoch_ds50, ds50, 1e-9);
    ASSERT_EQ(state->force_context.ls_mode, 3);
    const auto epoch = xp_state_at_minutes(*state, 0.0);
    ASSERT_TRUE(epoch);

    const auto wrap = [&](double x) { return x - kTau * std::floor(x / kTau); };
    const auto kepler = [](double e, double m) {
        double E = m;
        for (int k = 0; k < 50; ++k) E -= (E - e * std::sin(E) - m) / (1.0 - e * std::cos(E));
        return E;
    };
    // Mean elements of the set (a from the mean motion with the theory's xke), equinoctial form.
    const double n0 = 1.00273272 * kTau / 1440.0;
    const double e0 = 0.0005013, i0 = 3.0539 * kDegree, node0 = 81.7939 * kDegree;
    const double w0 = 249.2363 * kDegree, m0 = 150.1602 * kDegree;
    const double a0 = std::cbrt(std::pow(kXkeRef / n0, 2.0));
    const double y[6] = {n0,
                         std::tan(i0 / 2) * std::sin(node0),
                         std::tan(i0 / 2) * std::cos(node0),
                         e0 * std::cos(w0 + node0),
                         e0 * std::sin(w0 + node0),
                         m0 + w0 + node0};

    // Radiation-pressure periodic terms (AGOM 0.001 m²/kg) at the mean elements.
    const LsData ls = sun_moon_series(ds50, kRe);
    const double F = 0.001 * 4.5e-6 * 3600.0 / (6378136.3 * ls[9]);
    const double lam = ls[10], eps = ls[11];
    const double sun[3] = {std::cos(lam), std::cos(eps) * std::sin(lam), std::sin(eps) * std::sin(lam)};
    const double ci = std::cos(i0), si = std::sin(i0), cO = std::cos(node0), sO = std::sin(node0);
    const double cw = std::cos(w0), sw = std::sin(w0);
    const double P[3] = {cw * cO - sw * ci * sO, cw * sO + sw * ci * cO, sw * si};
    const double Q[3] = {-sw * cO - cw * ci * sO, -sw * sO + cw * ci * cO, cw * si};
    const double W[3] = {sO * si, -cO * si, ci};
    const auto dot = [](const double* u, const double* v) { return u[0] * v[0] + u[1] * v[1] + u[2] * v[2]; };
    const double h0 = dot(P, sun), h1 = dot(Q, sun), h2 = -sw * dot(W, sun), h3 = -cw * dot(W, sun);
    const double beta = std::sqrt(1 - e0 * e0);
    const double E = kepler(e0, m0);
    const double Dm = std::sin(E) * (1 - e0 * e0 / 2) - e0 / 4 * std::sin(2 * E);
    const double Fm = e0 / 4 * std::cos(2 * E) - std::cos(E);
    const double G = a0 * n0 * n0, H = F / (G * beta), J = e0 / 2 * std::sin(E);
    const double I1 = (Dm * h2 + beta * h3 * Fm) * H, I2 = (Dm * h3 - beta * h2 * Fm) * H;
    const double K =
        beta / G * F * (h0 * (J - std::sin(2 * E) / 4) + (std::cos(2 * E) / 4 - e0 * std::cos(E)) * h1 / beta);
    const double Ec = beta / G * F * (h1 * (std::sin(2 * E) / 4 - J) + std::cos(2 * E) * h0 / 4);
    const double T = si / (1 + ci) * e0 * I1 + K;
    const double rp[6] = {
        3 / (n0 * a0) * F * (h0 * std::cos(E) + beta * h1 * std::sin(E)),                   // n
        (sO * I2 + cO * I1) / (1 + ci),                                                     // chi
        (cO * I2 - sO * I1) / (1 + ci),                                                     // psi
        -(Ec * std::cos(node0 + w0) + T * std::sin(node0 + w0)),                            // af
        T * std::cos(node0 + w0) - Ec * std::sin(node0 + w0),                               // ag
        I1 * si / (1 + ci) + (h0 * Dm + beta * h1 * Fm) * 5 / G * F + e0 * K / (1 + beta),  // L
    };

    // Osculating state from mean elements plus `shift`: the J2 short-period terms (times `j2`, 1 or
    // 0) added to the Keplerian elements of the shifted set.
    const auto osculating = [&](const double* shift, double j2) {
        double z[6];
        for (int k = 0; k < 6; ++k) z[k] = y[k] + shift[k];
        const double n = z[0], a = std::cbrt(std::pow(kXkeRef / n, 2.0));
        const double e = std::hypot(z[3], z[4]), i = 2 * std::atan(std::hypot(z[1], z[2]));
        const double node = wrap(std::atan2(z[1], z[2])), lp = std::atan2(z[4], z[3]);
        const double w = wrap(lp - node), m = wrap(z[5] - lp);
        const double eta = std::sqrt(1 - e * e), p = a * eta * eta;
        const double Ek = kepler(e, m);
        const double nu =
            wrap(2 * std::atan2(std::sqrt(1 + e) * std::sin(Ek / 2), std::sqrt(1 - e) * std::cos(Ek / 2)));
        const double c = std::cos(i), s = std::sin(i), th = c * c, u = w + nu;
        const double k1 = j2 * kJ2Ref / 4 / p, k2 = k1 / p;
        const double Hh = 1 / (1 + eta), phi = nu - m + e * std::sin(nu);
        const double r0 = p / (1 + e * std::cos(nu)), ar = a / r0;
        const double Qq = 3 * std::cos(2 * u) + e * (std::cos(2 * w + 3 * nu) + 3 * std::cos(2 * w + nu));
        const double dr =
            k1 * ((1 - th) * std::cos(2 * u) - (Hh * e * std::cos(nu) + 1 + 2 / (ar * eta)) * (3 * th - 1));
        const double di = s * c * k2 * Qq;
        const double du = k2 * (std::sin(nu) * (3 * th - 1) * (1 - eta) * (Hh * e + std::cos(nu)) +
                                (1 - 7 * th) * std::sin(2 * u) / 2 +
                                e * ((2 - 5 * th) * std::sin(2 * w + nu) - th * std::sin(2 * w + 3 * nu)) -
                                3 * (1 - 5 * th) * phi);
        const double nk = kXkeRef / std::pow(a, 1.5);
        const double drdot =
            eta * (-2 * (1 - th) * k1 * std::sin(2 * u) * ar * ar * nk +
                   std::sin(nu) * nk * e * (ar * ar * Hh + 1 / (eta * (1 - e * e))) * (3 * th - 1) * k1);
        const double drudot = eta * (s * s * ar * nk * a * k2 * Qq - dr * ar * ar * nk);
        const double dnode =
            -k2 * c * (6 * phi - 3 * std::sin(2 * u) - e * (3 * std::sin(2 * w + nu) + std::sin(2 * w + 3 * nu)));
        const double r = r0 + dr, uu = u + du, nn = node + dnode, ii = i + di;
        const double rdot = n * e * a * std::sin(nu) / eta + drdot;
        const double rudot = n * eta * a * a / r0 + drudot;
        const double Cu = std::cos(uu), Su = std::sin(uu), CO = std::cos(nn), SO = std::sin(nn);
        const double Ci = std::cos(ii), Si = std::sin(ii);
        const double rh[3] = {CO * Cu - SO * Ci * Su, SO * Cu + CO * Ci * Su, Si * Su};
        const double vh[3] = {-CO * Su - SO * Ci * Cu, Ci * CO * Cu - SO * Su, Si * Cu};
        XpKmState out;
        for (int k = 0; k < 3; ++k) {
            out.position[k] = r * rh[k] * kRe;
            out.velocity[k] = (rdot * rh[k] + rudot * vh[k]) * kRe / 60.0;
        }
        return out;
    };
    const double none[6] = {};
    const XpKmState expected = osculating(rp, 1.0);
    const XpKmState without_pressure = osculating(none, 1.0);
    const XpKmState without_j2 = osculating(rp, 0.0);
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(epoch->position[k], expected.position[k], 1e-6) << k;
        EXPECT_NEAR(epoch->velocity[k], expected.velocity[k], 1e-10) << k;
    }
    // The check sees both sets of terms: the pressure terms move the epoch position by 3.4 m, the J2
    // terms by 1.3 km (the state agrees to about 1e-10 km).
    double by_pressure = 0.0, by_j2 = 0.0;
    for (int k = 0; k < 3; ++k) {
        by_pressure = std::max(by_pressure, std::fabs(expected.position[k] - without_pressure.position[k]));
        by_j2 = std::max(by_j2, std::fabs(expected.position[k] - without_j2.position[k]));
    }
    EXPECT_GT(by_pressure, 1e-4);
    EXPECT_GT(by_j2, 1e-1);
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

}  // namespace test_propagation_xp
}  // namespace
}  // namespace velunor::propagation::xp
