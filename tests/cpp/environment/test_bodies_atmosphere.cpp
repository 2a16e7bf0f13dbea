// The atmosphere density models: NRLMSISE-00 against the 17 published evaluations of its C release
// (every printed value to its 7 printed digits), its space-weather inputs against the CelesTrak
// rows they must come from (the published definitions: previous day's F10.7, the day's F10.7A and
// Ap, each 3-hour ap from its own day), the exponential and Harris-Priester models against their
// tables, and the shared routines against hand-computed values.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "fresh_process.hpp"
#include "scratch_dir.hpp"
#include "environment/atmosphere/atmosphere_model.hpp"
#include "environment/atmosphere/harris_priester_tables.hpp"
#include "environment/atmosphere/jacchia.hpp"
#include "environment/atmosphere/nrlmsise/nrlmsise00_density.hpp"
#include "environment/atmosphere/nrlmsise/nrlmsise00_model.hpp"
#include "eop/solar_indices.hpp"
#include "eop/space_weather.hpp"

namespace velunor::bodies::atmosphere {
namespace {
namespace test_bodies_atmosphere {

namespace fs = std::filesystem;

// ---- NRLMSISE-00: the published evaluations ----------------------------------------------------

std::string printed(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%E", value);
    return text;
}

TEST(Nrlmsise00Model, ReproducesThe17PublishedCasesToTheirPrintedDigits) {
    std::ifstream file(fs::path(VELUNOR_TEST_DATA_DIR "atmosphere") / "nrlmsise00_test_cases.txt");
    ASSERT_TRUE(file) << "missing fixture";
    std::string line;
    int cases = 0;
    while (std::getline(file, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        int number = 0;
        int switch9 = 0;
        nrlmsise::ModelInput in;
        fields >> number >> in.doy >> in.sec >> in.alt >> in.g_lat >> in.g_long >> in.lst >> in.f107a >> in.f107 >>
            in.ap >> switch9;
        std::array<std::string, 11> expected;
        for (auto& value : expected) fields >> value;
        ASSERT_TRUE(fields) << line;
        nrlmsise::Switches switches = nrlmsise::kPublishedSwitches;
        if (switch9 == -1) {
            switches = nrlmsise::kApHistorySwitches;
            in.ap_a.fill(100.0);  // the driver's history for these cases
        }
        const nrlmsise::ModelOutput out = nrlmsise::gtd7(in, switches);
        const std::array<double, 11> got = {out.d[0], out.d[1], out.d[2], out.d[3], out.d[4], out.d[5],
                                            out.d[6], out.d[7], out.d[8], out.t[0], out.t[1]};
        for (std::size_t k = 0; k < got.size(); ++k) {
            if (k == 8 && (number == 4 || number == 17)) {
                // The C release prints about 2e-42 for anomalous O at 100 km (the Fortran 0).
                EXPECT_LT(std::fabs(got[k]), 1e-40) << "case " << number;
                continue;
            }
            EXPECT_EQ(printed(got[k]), expected[k]) << "case " << number << " column " << k;
        }
        ++cases;
    }
    EXPECT_EQ(cases, 17);
}

// gtd7d adds the anomalous oxygen mass to gtd7's total; switch 0 = 1 gives SI units.
TEST(Nrlmsise00Model, Gtd7dAddsAnomalousOxygenAndSwitch0GivesSiUnits) {
    nrlmsise::ModelInput in;
    in.alt = 600.0;
    const auto plain = nrlmsise::gtd7(in, nrlmsise::kPublishedSwitches);
    const auto drag = nrlmsise::gtd7d(in, nrlmsise::kPublishedSwitches);
    EXPECT_GT(plain.d[8], 0.0);
    EXPECT_NEAR(drag.d[5], plain.d[5] + 1.66e-24 * 16.0 * plain.d[8], 1e-15 * drag.d[5]);
    nrlmsise::Switches si = nrlmsise::kPublishedSwitches;
    si[0] = 1;
    const auto metric = nrlmsise::gtd7d(in, si);
    EXPECT_NEAR(metric.d[5], drag.d[5] * 1000.0, 1e-14 * metric.d[5]);
    EXPECT_NEAR(metric.d[2], drag.d[2] * 1e6, 1e-14 * metric.d[2]);
}

// ---- NRLMSISE-00 space-weather inputs ---------------------------------------------------------

// The CelesTrak excerpt (tests/data/eop/space-weather.csv: observed days 2026-03-06 .. 2026-05-16,
// daily predictions to 2026-06-30, then monthly predictions).
const eop::SpaceWeatherTable& celestrak_table() {
    static const eop::SpaceWeatherTable table =
        eop::read_space_weather_file(fs::path(VELUNOR_TEST_DATA_DIR "eop") / "space-weather.csv").value();
    return table;
}
Result<const eop::SpaceWeatherTable*, eop::EopError> celestrak_source() { return &celestrak_table(); }

AtmosphereTables celestrak_tables() {
    AtmosphereTables tables;
    tables.space_weather = &celestrak_source;
    return tables;
}

double mjd(int year, int month, int day, double hour) {
    return static_cast<double>(eop::space_weather::mjd_from_ymd(year, month, day)) + hour / 24.0;
}

// Rows used below (AP1..AP8, AP_AVG, F10.7_OBS, F10.7_OBS_CENTER81):
//   2026-03-06  4  9  6  4  7  4  4 15   7  142.8 130.3
//   2026-03-07 27 18 15  7  6 15 22 27  17  135.4 129.6
//   2026-03-08 32 22 27 12 22 27 15  9  21  134.5 129.1
//   2026-03-09  6  5  3  5  6  7  7  9   6  128.4 128.6
TEST(NrlmsiseInputs, FollowThePublishedDefinitionsWithoutBlendingAcrossDays) {
    // 2026-03-09 01:00 UTC: slot 0 of 03-09.
    const double t = mjd(2026, 3, 9, 1.0);
    const auto window = NrlmsiseApWindow::build(t, celestrak_tables());
    ASSERT_TRUE(window.has_value());
    const NrlmsiseSpaceWeather inputs = window->inputs_at(t);
    EXPECT_EQ(inputs.f107, 134.5);   // F10.7 of the previous day (03-08), observed
    EXPECT_EQ(inputs.f107a, 128.6);  // F10.7A of the day (03-09), observed
    EXPECT_EQ(inputs.ap, 6.0);       // Ap of the day
    const std::array<double, 7> expected_ap = {
        6.0,                                               // daily Ap
        6.0,                                               // 00-03 h of 03-09
        9.0,                                               // 21-24 h of 03-08
        15.0,                                              // 18-21 h of 03-08
        27.0,                                              // 15-18 h of 03-08
        (22.0 + 12 + 27 + 22 + 32 + 27 + 22 + 15) / 8.0,   // 03-08 12-15 h back to 03-07 15-18 h
        (6.0 + 7 + 15 + 18 + 27 + 15 + 4 + 4) / 8.0,       // 03-07 12-15 h back to 03-06 15-18 h
    };
    EXPECT_EQ(inputs.ap_a, expected_ap);
    // The direct lookups give the same where every row exists.
    EXPECT_EQ(nrlmsise_inputs_at(t, celestrak_tables()), inputs);
    // The inputs are those of the whole slot: 02:59 gives the same as 00:00.
    EXPECT_EQ(nrlmsise_inputs_at(mjd(2026, 3, 9, 0.0), celestrak_tables()), inputs);
    EXPECT_EQ(nrlmsise_inputs_at(mjd(2026, 3, 9, 2.99), celestrak_tables()), inputs);
}

TEST(NrlmsiseInputs, LateInTheDayTheCurrentApIsTheDaysOwnLastSlot) {
    // 23:00 of 03-07: ap8 of 03-07 (27), not a blend toward 03-08's ap8 (9).
    const double t = mjd(2026, 3, 7, 23.0);
    const auto inputs = nrlmsise_inputs_at(t, celestrak_tables());
    ASSERT_TRUE(inputs.has_value());
    EXPECT_EQ(inputs->ap_a[1], 27.0);
    EXPECT_EQ(inputs->ap_a[2], 22.0);  // 20:00, ap7 of 03-07
    EXPECT_EQ(inputs->f107, 142.8);    // 03-06
    EXPECT_EQ(inputs->f107a, 129.6);   // 03-07
    EXPECT_EQ(inputs->ap_a[5], (7.0 + 15 + 18 + 27 + 15 + 4 + 4 + 7) / 8.0);  // 03-07 09-12 h .. 03-06 12-15 h
    // 48 to 57 hours back reach 03-05, which the table lacks: those four slots count the day's
    // Ap (17), and the window, which needs every row, is not built.
    EXPECT_EQ(inputs->ap_a[6], (4.0 + 6 + 9 + 4 + 17 + 17 + 17 + 17) / 8.0);
    EXPECT_FALSE(NrlmsiseApWindow::build(t, celestrak_tables()).has_value());
}

TEST(NrlmsiseInputs, FirstAndLastDaysOfTheTable) {
    // First day: no previous day, so no window; the direct inputs take the day's own flux.
    const double first = mjd(2026, 3, 6, 12.0);
    EXPECT_FALSE(NrlmsiseApWindow::build(first, celestrak_tables()).has_value());
    const auto inputs = nrlmsise_inputs_at(first, celestrak_tables());
    ASSERT_TRUE(inputs.has_value());
    EXPECT_EQ(inputs->f107, 142.8);
    // The last daily row (2026-06-30, followed only by monthly rows): the window needs no later day.
    const double last = mjd(2026, 6, 30, 22.5);
    const auto window = NrlmsiseApWindow::build(last, celestrak_tables());
    ASSERT_TRUE(window.has_value());
    EXPECT_EQ(window->slot, 7);
    EXPECT_EQ(window->day, eop::space_weather::mjd_from_ymd(2026, 6, 30));
    // Outside the table: nothing.
    EXPECT_FALSE(nrlmsise_inputs_at(mjd(2020, 1, 1, 0.0), celestrak_tables()).has_value());
    EXPECT_FALSE(NrlmsiseApWindow::build(std::nan(""), celestrak_tables()).has_value());
}

// The monthly predictions (2026-08-01: F10.7_OBS 119.8, F10.7_OBS_CENTER81 120.7, F10.7_ADJ 123.4,
// F10.7_ADJ_CENTER81 124.1; 2026-09-01: 119.1, 120.2, 121.3, 122.3) give no Ap: NRLMSISE-00 runs on
// their interpolated flux and holds the daily Ap of the last daily row (2026-06-30, AP_AVG 5).
TEST(NrlmsiseInputs, MonthlyPredictionsGiveTheirFluxWithTheHeldAp) {
    const auto held = held_ap(celestrak_table());
    ASSERT_TRUE(held.has_value());
    EXPECT_EQ(held->ap, 5.0);
    EXPECT_EQ(held->day, eop::space_weather::mjd_from_ymd(2026, 6, 30));
    const double t = mjd(2026, 8, 15, 12.0);
    const auto window = NrlmsiseApWindow::build(t, celestrak_tables());
    ASSERT_TRUE(window.has_value());
    const NrlmsiseSpaceWeather inputs = window->inputs_at(t);
    EXPECT_NEAR(inputs.f107, 119.8 + 13.0 / 31 * (119.1 - 119.8), 1e-12);   // 2026-08-14
    EXPECT_NEAR(inputs.f107a, 120.7 + 14.0 / 31 * (120.2 - 120.7), 1e-12);  // 2026-08-15
    EXPECT_EQ(inputs.ap, 5.0);
    EXPECT_EQ(inputs.ap_a, (std::array<double, 7>{5, 5, 5, 5, 5, 5, 5}));
    EXPECT_EQ(nrlmsise_inputs_at(t, celestrak_tables()), inputs);
    EXPECT_EQ(nrlmsise_inputs_refusal(t, celestrak_tables()), std::nullopt);

    // The Jacchia 1970 temperature of the simple models: the adjusted flux and Kp of the held Ap.
    AtmosphereContext context;
    context.mjd_utc = t;
    context.use_space_weather = true;
    const double f107 = 123.4 + 14.0 / 31 * (121.3 - 123.4);
    const double f107a = 124.1 + 14.0 / 31 * (122.3 - 124.1);
    const double kp = ap_to_kp(5.0);
    EXPECT_NEAR(exospheric_temperature(context, celestrak_tables()),
                379.0 + 3.24 * f107a + 1.3 * (f107 - f107a) + 28.0 * kp + 0.03 * std::exp(kp), 1e-9);
}

// The density at 2026-08-15 12:00 UTC, 30° N 60° W (local solar time 8 h), against nrlmsise00 0.1.2
// (PyPI; the NRL C release, gtd7d with switch 9 = -1) given the same inputs: F10.7 119.50645161290322,
// F10.7A 120.4741935483871 and every ap 5. The peer's own rounding of the flux inputs is the same.
TEST(Nrlmsise00Density, MonthlyPredictionSectionAgreesWithThePeer) {
    AtmosphereContext context;
    context.mjd_utc = mjd(2026, 8, 15, 12.0);
    context.latitude = 30.0;
    context.longitude = -60.0;
    context.use_space_weather = true;
    const std::pair<double, double> cases[] = {
        {250.0, 5.096098960517783e-11}, {400.0, 1.8744015606554966e-12}, {550.0, 1.2864423638216591e-13}};
    for (const auto& [altitude, expected] : cases) {
        context.altitude = altitude;
        EXPECT_NEAR(nrlmsise00_density(context, celestrak_tables()), expected, 1e-9 * expected) << altitude;
    }
}

// Past the file's last row the inputs are refused with the file, the date and the reason; before
// its first row the reference inputs stay, as without the file.
TEST(NrlmsiseInputs, PastTheLastRowTheInputsAreRefused) {
    const double past = mjd(2041, 10, 2, 6.0);
    EXPECT_FALSE(nrlmsise_inputs_at(past, celestrak_tables()).has_value());
    const std::string path = (fs::path(VELUNOR_TEST_DATA_DIR "eop") / "space-weather.csv").string();
    EXPECT_EQ(nrlmsise_inputs_refusal(past, celestrak_tables()),
              "space-weather.csv at " + path +
                  " gives no NRLMSISE-00 inputs for 2041-10-02 (MJD 66794.25): Stale or limited space weather data "
                  "cannot support 66794. MJD must be between 61105 and 66793.");
    EXPECT_EQ(nrlmsise_inputs_refusal(mjd(2020, 1, 1, 0.0), celestrak_tables()), std::nullopt);
    EXPECT_EQ(nrlmsise_inputs_refusal(mjd(2041, 10, 1, 23.0), celestrak_tables()), std::nullopt);
}

// The models that read the day's row (Harris-Priester, Jacchia-Roberts 1971, the temperature of the
// simple models) past the file's last row fall to their defaults, the density of no file at all:
// the refusal names the model, the file, the date and the reason; inside the table and before its
// first row there is none.
TEST(SpaceWeatherRefusal, PastTheLastRowEveryReadingModelIsRefused) {
    const std::string path = (fs::path(VELUNOR_TEST_DATA_DIR "eop") / "space-weather.csv").string();
    AtmosphereContext context;
    context.altitude = 400.0;
    context.mjd_utc = mjd(2041, 10, 2, 6.0);
    context.use_space_weather = true;
    // The silent fallback the refusal stands in front of: the quiet temperature, as without weather.
    EXPECT_EQ(exospheric_temperature(context, celestrak_tables()), kReferenceExosphericTemperature);
    for (const char* model : {"Harris-Priester", "Jacchia-Roberts 1971", "exponential drag temperature"}) {
        EXPECT_EQ(space_weather_refusal(model, *context.mjd_utc, celestrak_tables()),
                  "space-weather.csv at " + path + " gives no " + model +
                      " inputs for 2041-10-02 (MJD 66794.25): Stale or limited space weather data cannot support "
                      "66794. MJD must be between 61105 and 66793.")
            << model;
        EXPECT_EQ(space_weather_refusal(model, mjd(2020, 1, 1, 0.0), celestrak_tables()), std::nullopt);
        EXPECT_EQ(space_weather_refusal(model, mjd(2041, 10, 1, 23.0), celestrak_tables()), std::nullopt);
        EXPECT_EQ(space_weather_refusal(model, mjd(2026, 8, 15, 12.0), celestrak_tables()), std::nullopt);
    }
}

TEST(NrlmsiseInputs, WindowCoversOneSlotOfOneDay) {
    const auto window = NrlmsiseApWindow::build(mjd(2026, 3, 9, 1.0), celestrak_tables());
    ASSERT_TRUE(window.has_value());
    EXPECT_EQ(window->slot, 0);
    EXPECT_TRUE(window->covers(mjd(2026, 3, 9, 0.0)));
    EXPECT_TRUE(window->covers(mjd(2026, 3, 9, 2.999)));
    EXPECT_FALSE(window->covers(mjd(2026, 3, 9, 3.0)));
    EXPECT_FALSE(window->covers(mjd(2026, 3, 10, 1.0)));
    const auto next = NrlmsiseApWindow::build(mjd(2026, 3, 9, 3.0), celestrak_tables());
    ASSERT_TRUE(next.has_value());
    EXPECT_EQ(next->slot, 1);
    EXPECT_EQ(next->inputs_at(mjd(2026, 3, 9, 3.0)).ap_a[1], 5.0);  // ap2 of 03-09
    EXPECT_EQ(next->inputs_at(mjd(2026, 3, 9, 3.0)).ap_a[2], 6.0);  // ap1 of 03-09
}

// ---- NRLMSISE-00 density ------------------------------------------------------------------------

double model_density(const nrlmsise::ModelInput& in) {
    return nrlmsise::gtd7d(in, nrlmsise::kApHistorySwitches).d[5] * 1000.0;
}

TEST(Nrlmsise00Density, QuietDefaultsWithoutDateOrSpaceWeather) {
    AtmosphereContext context;
    context.altitude = 400.0;
    context.latitude = 30.0;
    context.longitude = 45.0;
    nrlmsise::ModelInput in;  // day 172, 43200 s, fluxes 150, every ap 4
    in.alt = 400.0;
    in.g_lat = 30.0;
    in.g_long = 45.0;
    in.lst = 45.0 / 15.0 + 12.0;
    EXPECT_EQ(nrlmsise00_density(context), model_density(in));
    EXPECT_EQ(nrlmsise00_model().density(context), model_density(in));
}

TEST(Nrlmsise00Density, DatedEvaluationUsesTheDatesInputs) {
    AtmosphereContext context;
    context.altitude = 350.0;
    context.latitude = -20.0;
    context.longitude = -60.0;
    context.mjd_utc = mjd(2026, 3, 9, 1.0);
    context.use_space_weather = true;
    nrlmsise::ModelInput in;
    in.doy = 68.0;  // 2026-03-09
    in.sec = 3600.0;
    in.alt = 350.0;
    in.g_lat = -20.0;
    in.g_long = -60.0;
    in.lst = 21.0;  // 01:00 UT at 60° W
    // The MJD carries the time of day to about a microsecond, hence the 1e-10 below.
    const NrlmsiseSpaceWeather weather = *nrlmsise_inputs_at(*context.mjd_utc, celestrak_tables());
    in.f107 = weather.f107;
    in.f107a = weather.f107a;
    in.ap = weather.ap;
    in.ap_a = weather.ap_a;
    EXPECT_NEAR(nrlmsise00_density(context, celestrak_tables()), model_density(in), 1e-10 * model_density(in));
    // Precomputed inputs take precedence over the table.
    NrlmsiseSpaceWeather storm;
    storm.ap_a.fill(150.0);
    storm.ap = 150.0;
    context.nrlmsise_inputs = storm;
    in.ap = 150.0;
    in.ap_a = storm.ap_a;
    in.f107 = in.f107a = 150.0;
    EXPECT_NEAR(nrlmsise00_density(context, celestrak_tables()), model_density(in), 1e-10 * model_density(in));
    // Without use_space_weather the quiet inputs stay, date or not.
    context.use_space_weather = false;
    nrlmsise::ModelInput quiet = in;
    quiet.f107 = quiet.f107a = 150.0;
    quiet.ap = 4.0;
    quiet.ap_a.fill(4.0);
    EXPECT_NEAR(nrlmsise00_density(context, celestrak_tables()), model_density(quiet), 1e-10 * model_density(quiet));
}

TEST(Nrlmsise00Density, RangeAndLowerAtmosphere) {
    AtmosphereContext context;
    context.altitude = 1500.0;
    EXPECT_EQ(nrlmsise00_density(context), 0.0);
    context.altitude = 1499.9;
    EXPECT_GT(nrlmsise00_density(context), 0.0);
    // Below 72.5 km: the lower-atmosphere branch, He, N2, O2 and Ar only.
    context.altitude = 30.0;
    nrlmsise::ModelInput in;
    in.alt = 30.0;
    const auto out = nrlmsise::gtd7(in, nrlmsise::kApHistorySwitches);
    EXPECT_EQ(out.d[1], 0.0);
    const double expected = 1.66e-24 * (4.0 * out.d[0] + 28.0 * out.d[2] + 32.0 * out.d[3] + 40.0 * out.d[4]) * 1000.0;
    EXPECT_NEAR(nrlmsise00_density(context), expected, 1e-14 * expected);
}

// ---- exponential and Harris-Priester -------------------------------------------------------------

TEST(ExponentialDensity, TableValuesBandsAndRange) {
    struct Case {
        double altitude;
        double expected;
    };
    const Case cases[] = {
        {-1.0, 1.225},
        {0.0, 1.225},
        {400.0, 3.725e-12},
        {999.9, 5.245e-15 * std::exp(-99.9 / 181.05)},  // the 900 km band
        {1000.0, 0.0},
        {1e6, 0.0},
        {455.0, 1.585e-12 * std::exp(-5.0 / 60.828)},
    };
    for (const Case& c : cases) {
        AtmosphereContext context;
        context.altitude = c.altitude;
        EXPECT_DOUBLE_EQ(exponential_density(context), c.expected) << c.altitude;
    }
}

TEST(ExponentialDensity, SpaceWeatherScalesByTheTemperatureFactor) {
    AtmosphereContext context;
    context.altitude = 400.0;
    context.mjd_utc = mjd(2026, 3, 8, 10.0);
    context.use_space_weather = true;
    // 2026-03-08: ap4 = 12 (09-12 h), Kp 2.667; F10.7 adjusted 132.6, centred 127.2.
    const double kp = 2.667;
    const double t = 379.0 + 3.24 * 127.2 + 1.3 * (132.6 - 127.2) + 28.0 * kp + 0.03 * std::exp(kp);
    EXPECT_NEAR(exospheric_temperature(context, celestrak_tables()), t, 1e-9);
    EXPECT_NEAR(exponential_density(context, celestrak_tables()), 3.725e-12 * temperature_density_factor(400.0, t),
                1e-24);
}

TEST(HarrisPriesterDensity, AltitudeOnlyContextWeightsTheEnvelopesAtLocalNoon) {
    using harris_priester_tables::kRows;
    // Local solar time 12 h: b = (cos(-π/6) + 1)/2, and with n = 4 the weight b².
    const double b = (std::cos(-std::numbers::pi / 6.0) + 1.0) / 2.0;
    struct Case {
        double altitude;
        std::size_t row;
    };
    for (const Case c : {Case{100.0, 0}, Case{0.0, 0}, Case{-5.0, 0}, Case{200.0, 9}, Case{1000.0, 49}}) {
        AtmosphereContext context;
        context.altitude = c.altitude;
        const double lo = kRows[c.row].minimum[3];
        const double hi = kRows[c.row].maximum[3];
        EXPECT_NEAR(harris_priester_density(context), lo + (hi - lo) * b * b, 1e-12 * hi) << c.altitude;
    }
    // The published 150 sfu entries.
    EXPECT_EQ(kRows[0].minimum[3], 5.4789e-07);
    EXPECT_EQ(kRows[9].maximum[3], 3.529e-10);
    EXPECT_EQ(kRows[49].minimum[6], 1.028e-14);
    AtmosphereContext above;
    above.altitude = 1000.001;
    EXPECT_EQ(harris_priester_density(above), 0.0);
}

TEST(HarrisPriesterDensity, InterpolatesExponentiallyInHeightAndFollowsTheSunBulge) {
    using harris_priester_tables::kRows;
    AtmosphereContext context;
    context.altitude = 405.0;  // between the 400 and 420 km rows (indices 24 and 25)
    ASSERT_EQ(kRows[24].height_km, 400.0);
    ASSERT_EQ(kRows[25].height_km, 420.0);
    const auto between = [](double a, double b) { return std::exp(std::log(a) + 0.25 * (std::log(b) - std::log(a))); };
    const double lo = between(kRows[24].minimum[3], kRows[25].minimum[3]);
    const double hi = between(kRows[24].maximum[3], kRows[25].maximum[3]);
    // The satellite on the bulge apex (the Sun direction turned 30° east) gets the maximum,
    // opposite it the minimum.
    context.sun_position = std::array{1.0, 0.0, 0.0};
    context.position =
        std::array{std::cos(std::numbers::pi / 6.0) * 6778.0, std::sin(std::numbers::pi / 6.0) * 6778.0, 0.0};
    EXPECT_NEAR(harris_priester_density(context), hi, 1e-12 * hi);
    context.position = std::array{-(*context.position)[0], -(*context.position)[1], 0.0};
    EXPECT_NEAR(harris_priester_density(context), lo, 1e-12 * lo);
    // A polar orbit: n = 6; 90° from the apex, c = √½.
    context.position = std::array{0.0, 0.0, 6778.0};
    context.inclination = std::numbers::pi / 2.0;
    EXPECT_NEAR(harris_priester_density(context), lo + (hi - lo) * std::pow(std::sqrt(0.5), 6.0), 1e-12 * hi);
}

// A space-weather table of one real row (2026-03-08) with its 81-day flux raised to 300 sfu: the
// effective flux is clamped to the 225 sfu column.
const eop::SpaceWeatherTable& high_flux_table() {
    static const eop::SpaceWeatherTable table = [] {
        eop::SpaceWeatherTable t = celestrak_table();
        for (auto& row : t.rows) row.fields.f107a = 300.0;
        return t;
    }();
    return table;
}
Result<const eop::SpaceWeatherTable*, eop::EopError> high_flux_source() { return &high_flux_table(); }

TEST(HarrisPriesterDensity, EffectiveFluxIsClampedTo225) {
    using harris_priester_tables::kRows;
    AtmosphereTables tables;
    tables.space_weather = &high_flux_source;
    AtmosphereContext context;
    context.altitude = 400.0;
    context.mjd_utc = mjd(2026, 3, 8, 10.0);
    context.use_space_weather = true;
    context.sun_position = std::array{1.0, 0.0, 0.0};
    context.position = std::array{0.0, 0.0, 6778.0};
    const double lo = kRows[24].minimum[6];
    const double hi = kRows[24].maximum[6];
    EXPECT_NEAR(harris_priester_density(context, tables), lo + (hi - lo) * 0.25, 1e-12 * hi);
}

// ---- shared routines and the registry ------------------------------------------------------------

TEST(AtmosphereShared, ApToKp) {
    EXPECT_EQ(ap_to_kp(3.0), 0.667);
    EXPECT_EQ(ap_to_kp(450.0), 9.0);
    EXPECT_EQ(ap_to_kp(400.0), 9.0);
    EXPECT_EQ(ap_to_kp(-5.0), 0.0);
    EXPECT_EQ(ap_to_kp(0.0), 0.0);
    EXPECT_DOUBLE_EQ(ap_to_kp(1.0), 0.333 / 2.0);
    EXPECT_DOUBLE_EQ(ap_to_kp(350.0), 8.667 + 0.333 / 2.0);
    EXPECT_TRUE(std::isnan(ap_to_kp(std::nan(""))));
}

TEST(AtmosphereShared, TemperatureDensityFactor) {
    EXPECT_EQ(temperature_density_factor(400.0, kReferenceExosphericTemperature), 1.0);
    EXPECT_EQ(temperature_density_factor(120.0, 1500.0), 1.0);
    EXPECT_EQ(temperature_density_factor(400.0, -1.0), 1.0);
    // 400 km: M = 28 − 12·200/300 = 20.
    const double expected = std::exp((1.0 / 893.08 - 1.0 / 1000.0) * 280.0 * 1000.0 * 20.0 * 9.80665 / 8314.32);
    EXPECT_DOUBLE_EQ(temperature_density_factor(400.0, 1000.0), expected);
    EXPECT_EQ(exospheric_temperature(AtmosphereContext{}), 893.08);
}

TEST(AtmosphereShared, RegistryRecords) {
    EXPECT_EQ(&exponential_model(), &exponential_model());
    EXPECT_EQ(model_for(DragModel::Ballistic), nullptr);
    EXPECT_EQ(model_for(DragModel::Exponential)->name, "Exponential");
    EXPECT_EQ(model_for(DragModel::HarrisPriester)->name, "HarrisPriester");
    EXPECT_EQ(model_for(DragModel::NRLMSISE00)->name, "NRLMSISE00");
    EXPECT_EQ(model_for(DragModel::NRLMSISE00), &nrlmsise00_model());
}

}  // namespace test_bodies_atmosphere
}  // namespace
}  // namespace velunor::bodies::atmosphere

namespace velunor::bodies::atmosphere {
namespace {
namespace test_bodies_atmosphere {

// ---- Jacchia models ------------------------------------------------------------------------------

// Against the peer pyatmos 1.2.7 (JB2008_subfunc.JB2008, a translation of the reference Fortran)
// at 45 explicit input sets (tests/data/atmosphere/jb2008_pyatmos_reference.txt). Tolerance 1e-4
// relative: this model's arctangent polynomial, step ratios, gravity radius 6356.776 km and exact
// π move it by about 1e-5 from the peer.
TEST(Jb2008Density, AgreesWithPyatmosAtExplicitInputs) {
    std::ifstream file(fs::path(VELUNOR_TEST_DATA_DIR "atmosphere") / "jb2008_pyatmos_reference.txt");
    ASSERT_TRUE(file) << "missing fixture";
    std::string line;
    int cases = 0;
    double worst = 0.0;
    while (std::getline(file, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        double h = 0.0, lat = 0.0, expected = 0.0;
        Jb2008Inputs in;
        fields >> h >> lat >> in.local_solar_time >> in.day_of_year >> in.mjd >> in.f10 >> in.f81c >> in.s10 >>
            in.s81c >> in.m10 >> in.m81c >> in.y10 >> in.y81c >> in.dtc >> expected;
        ASSERT_TRUE(fields) << line;
        const double got = jb2008_density(h, lat, in);
        EXPECT_NEAR(got / expected - 1.0, 0.0, 1e-4) << line;
        worst = std::max(worst, std::fabs(got / expected - 1.0));
        ++cases;
    }
    EXPECT_EQ(cases, 45);
    RecordProperty("largest_relative_difference", std::to_string(worst));
}

TEST(Jb2008Density, RangeAndQuietDefaults) {
    for (const double h : {89.9, 2500.1, -5.0}) {
        AtmosphereContext context;
        context.altitude = h;
        EXPECT_EQ(jacchia_bowman_2008_density(context), 0.0) << h;
        EXPECT_EQ(jacchia_roberts_71_density(context), 0.0) << h;
    }
    AtmosphereContext context;
    context.altitude = 400.0;
    context.latitude = 20.0;
    context.longitude = 30.0;
    Jb2008Inputs quiet;  // indices 70, dTc 0, day 172, seasonal MJD 36204
    quiet.local_solar_time = 30.0 / 15.0 + 12.0;
    EXPECT_EQ(jacchia_bowman_2008_density(context), jb2008_density(400.0, 20.0, quiet));
    EXPECT_EQ(model_for(DragModel::JacchiaBowman2008)->name, "JacchiaBowman2008");
    EXPECT_EQ(model_for(DragModel::JacchiaRoberts71)->name, "JacchiaRoberts71");
}

// The SOLFSMY and DTC excerpts of tests/data/eop (1997-001 .. 1997-200).
const eop::SolarIndexTable& solfsmy_fixture() {
    static const eop::SolarIndexTable table =
        eop::read_solfsmy_file(fs::path(VELUNOR_TEST_DATA_DIR "eop") / "SOLFSMY.TXT").value();
    return table;
}
const eop::DtcTable& dtc_fixture() {
    static const eop::DtcTable table =
        eop::read_dtc_file(fs::path(VELUNOR_TEST_DATA_DIR "eop") / "DTCFILE.TXT").value();
    return table;
}
Result<const eop::SolarIndexTable*, eop::EopError> solfsmy_source() { return &solfsmy_fixture(); }
Result<const eop::DtcTable*, eop::EopError> dtc_source() { return &dtc_fixture(); }

TEST(Jb2008Density, DatedIndicesComeFromTheirLaggedDays) {
    AtmosphereTables tables;
    tables.solar_indices = &solfsmy_source;
    tables.dtc = &dtc_source;
    AtmosphereContext context;
    context.altitude = 500.0;
    context.latitude = -35.0;
    context.mjd_utc = 50500.75;  // 1997-02-19 18:00 UTC
    context.use_space_weather = true;
    Jb2008Inputs in;
    const auto d1 = eop::solar_indices::lookup(solfsmy_fixture(), 50499.75).value();
    const auto d2 = eop::solar_indices::lookup(solfsmy_fixture(), 50498.75).value();
    const auto d5 = eop::solar_indices::lookup(solfsmy_fixture(), 50495.75).value();
    in.f10 = d1.f10;
    in.f81c = d1.f81c;
    in.s10 = d1.s10;
    in.s81c = d1.s81c;
    in.m10 = d2.m10;
    in.m81c = d2.m81c;
    in.y10 = d5.y10;
    in.y81c = d5.y81c;
    in.dtc = eop::solar_indices::dtc_at(dtc_fixture(), 50500.75).value();
    in.mjd = 50500.75;  // no epoch: day 172 and local time longitude/15 + 12 stay
    EXPECT_GT(in.dtc, 0.0);
    EXPECT_EQ(jacchia_bowman_2008_density(context, tables), jb2008_density(500.0, -35.0, in));
    // Before the tables every index falls back to 70 and dTc to 0 (after them the last day holds).
    context.mjd_utc = 40000.0;
    Jb2008Inputs quiet;
    quiet.mjd = 40000.0;
    EXPECT_EQ(jacchia_bowman_2008_density(context, tables), jb2008_density(500.0, -35.0, quiet));
}

// A SOLFSMY.TXT cut short (its last 20 bytes missing) fails to load, and the density falls back
// to the default indices. The failure is remembered, not met again by reading the file at every
// evaluation, and both the failure and the fall-back are reported once.
std::string damaged_solar_indices_are_reported_once() {
    const auto& recorder = velunor::testing::install_log_recorder();
    const velunor::testing::ScratchDir dir;
    const fs::path eop = VELUNOR_TEST_DATA_DIR "eop";
    const std::string text = velunor::testing::read_file(eop / "SOLFSMY.TXT");
    dir.write("SOLFSMY.TXT", text.substr(0, text.size() - 20));
    dir.write("DTCFILE.TXT", velunor::testing::read_file(eop / "DTCFILE.TXT"));
    ::setenv("VELUNOR_ASSET_DIRECTORY", dir.path().c_str(), 1);

    AtmosphereContext context;
    context.altitude = 500.0;
    context.latitude = -35.0;
    context.use_space_weather = true;
    for (int k = 0; k < 40; ++k) {
        context.mjd_utc = 50500.0 + 0.25 * k;
        Jb2008Inputs quiet;
        quiet.mjd = *context.mjd_utc;
        if (jacchia_bowman_2008_density(context) != jb2008_density(500.0, -35.0, quiet)) {
            return std::string("the density does not use the default indices");
        }
    }
    const auto table = eop::solfsmy_table();
    if (table.ok()) return std::string("the cut file loaded");
    const std::string error = table.error().display();
    std::vector<std::string> warnings;
    for (const std::string& record : recorder.records()) {
        if (record.starts_with("WARN ")) warnings.push_back(record);
    }
    return velunor::testing::compare_records(
        warnings, {"WARN velunor::eop: SOLFSMY.TXT could not be loaded: " + error +
                       " (not read again until the file changes or data files are loaded again)",
                   "WARN velunor::bodies::atmosphere: atmosphere models use default solar indices: " + error});
}

TEST(Jb2008Density, DamagedSolarIndicesAreReportedOnce) {
    EXPECT_IN_FRESH_PROCESS(damaged_solar_indices_are_reported_once);
}

TEST(Jb2008Density, TemperatureCorrectionIsContinuousAcrossItsBands) {
    for (const double lst : {3.0, 14.5}) {
        for (const double lat : {-1.0, 0.4}) {
            for (const double h : {200.0, 240.0, 300.0, 600.0}) {
                const double below = jb2008_dtc_correction(160.0, lst, lat, h);
                const double above = jb2008_dtc_correction(160.0, lst, lat, h + 1e-9);
                EXPECT_NEAR(below, above, 1e-6) << h;
            }
            EXPECT_EQ(jb2008_dtc_correction(160.0, lst, lat, 119.9), 0.0);
            EXPECT_EQ(jb2008_dtc_correction(160.0, lst, lat, 800.1), 0.0);
            EXPECT_NEAR(jb2008_dtc_correction(160.0, lst, lat, 120.0), 0.0, 1e-12);
        }
    }
}

// Jacchia-Roberts 1971 with its quiet inputs, composed by hand from the species profile: the
// Jacchia 1971 temperature, the seasonal-latitudinal term (0 at the equator) and the semiannual
// term, which this model keeps above 2000 km, times the high-altitude factor with F̄ = 150.
TEST(JacchiaRoberts71Density, QuietDefaultsComposeTheJacchia1971Terms) {
    const double pi = std::numbers::pi;
    const double h = 2100.0;
    const double delta = 23.45 * pi / 180.0 * std::sin(2.0 * pi * (172.0 - 81.0) / 365.0);
    const double s = std::pow(std::fabs(std::sin(std::fabs(delta) / 2.0)), 2.2);
    const double c = std::pow(std::fabs(std::cos(std::fabs(delta) / 2.0)), 2.2);
    const double tau = -0.64577182 + 0.10471976 * std::sin(0.75049158);  // local noon
    const double tinf = (379.0 + 3.24 * 150.0) * (1.0 + 0.3 * (s + (c - s) * std::pow(std::cos(tau / 2.0), 3.0))) +
                        28.0 + 0.03 * std::exp(1.0);
    const SpeciesProfile profile = jb2008_species_profile(h, tinf);
    const double ty = 172.0 / 365.25;
    const double semiannual =
        (5.876e-7 * std::pow(h, 2.331) + 0.06328) * std::exp(-0.002868 * h) *
        (0.02835 + 0.3817 * (1.0 + 0.4671 * std::sin(2.0 * pi * (ty + 0.0873))) * std::sin(4.0 * pi * (ty + 0.4077))) *
        std::numbers::ln10;
    const double w = 0.22 - 0.002 * 150.0 + 0.00115 * h - 2.11e-6 * 150.0 * h;
    const double masses[6] = {28.0134, 31.9988, 15.9994, 39.948, 4.0026, 1.00797};
    double sum = 0.0;
    for (int i = 0; i < 6; ++i) sum += masses[i] * std::exp(profile.log_density[i] + semiannual);
    const double expected = w * sum / 6.02257e26;
    AtmosphereContext context;
    context.altitude = h;
    EXPECT_NEAR(jacchia_roberts_71_density(context), expected, 1e-12 * expected);
    EXPECT_NE(semiannual, 0.0);
}

TEST(Jb2008SpeciesProfile, NinetyKilometresHoldsTheBoundaryDensity) {
    // At 90 km the profile is the boundary: 3.46e-6 kg/m³ split by the sea-level fractions.
    const SpeciesProfile p = jb2008_species_profile(90.0, 1000.0);
    const double masses[6] = {28.0134, 31.9988, 15.9994, 39.948, 4.0026, 1.00797};
    double sum = 0.0;
    for (int i = 0; i < 6; ++i) sum += masses[i] * std::exp(p.log_density[i]);
    EXPECT_NEAR(sum / 6.02257e26, 3.46e-6, 2e-3 * 3.46e-6);
    EXPECT_NEAR(p.log_density[5], p.log_density[4] - 25.0, 1e-12);
    // Temperature rises toward T∞ with height.
    EXPECT_LT(jb2008_species_profile(300.0, 1000.0).temperature, jb2008_species_profile(800.0, 1000.0).temperature);
    EXPECT_NEAR(jb2008_species_profile(2000.0, 1000.0).temperature, 1000.0, 1.0);
}

}  // namespace test_bodies_atmosphere
}  // namespace
}  // namespace velunor::bodies::atmosphere
