// OrbitDeterminationReport: the grading rule and its log lines at and around every threshold, the
// mean-anomaly bins at the wrap, the line-of-sight diversity against the angle between two lines
// of sight (for two unit vectors at angle θ the scatter matrix has eigenvalues 1 ± cos θ, so the
// diversity is θ itself), the residual trend against hand-computed correlations, the measurement
// kinds, and the report of a one-observation fit of the ISS set of the CelesTrak stations file of
// 2026-05-30.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "objects/satellite/satellite.hpp"
#include "core/float_text.hpp"
#include "elements/keplerian.hpp"
#include "elements/tle/tle.hpp"
#include "estimation/orbit_determination_report.hpp"

namespace velunor::estimation {
namespace {
namespace test_orbit_determination_report {

using elements::CartesianVector;
using time::ModifiedJulianDate;
using time::TimeSystem;
using Q = OrbitDeterminationQuality;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Radians in one degree. The bin and vector cases below are written in degrees and multiplied by
// this, because the bin function takes radians.
constexpr double kDegree = 0.017453292519943295;

// Sets just the six inputs that the grading cases vary; sensor count, weighted RMS, convergence
// and sigmas keep their defaults. The four doubles sit next to each other or around an integer, so
// swapped arguments would still compile.
OrbitDeterminationReport report(std::optional<double> rms, double periods, double coverage, double geometry,
                                std::uint64_t phenomenologies, double trend) {
    OrbitDeterminationReport r;
    r.rms = rms;
    r.periods = periods;
    r.coverage = coverage;
    r.geometry = geometry;
    r.number_of_phenomenologies = phenomenologies;
    r.residual_trend_r_squared = trend;
    return r;
}

// One grading input with its expected grade and the exact text and order of the criterion lines.
// An empty list means the "Solved" line stands alone.
struct GradeCase {
    const char* what;
    OrbitDeterminationReport report;
    Q grade;
    std::vector<std::string> lines;  // after the "Solved ..." line
};

TEST(OrbitDeterminationReport, GradesAndFailedCriteria) {
    // Thresholds are strict except for the kind count: RMS 1.0 is still Medium and coverage 0.5 is
    // not yet strong, so it is listed as below 0.5. One strong measure is enough for High when RMS
    // and trend pass. A trend failure is reported alone, even when the other measures are weak.
    // Values are rounded for print after the comparison: 0.5001 fails but shows as 0.500, and 0.25
    // periods shows as 0.2 because the tie goes to the even digit.
    const GradeCase cases[] = {
        {"rms 0.5 and strong periods", report(0.5, 3.5, 0.1, 10.0, 1, 0.05), Q::High, {}},
        {"rms just above 0.5",
         report(0.5001, 3.5, 0.1, 10.0, 1, 0.05),
         Q::Medium,
         {"0.500 km RMS exceeds 0.5 km threshold", "0.100 observed orbit ratio is below 0.5 threshold",
          "10.0 degree observation diversity below 45.0 threshold", "1 sensor types below 3 threshold"}},
        {"rms 1.0 is not Low by rms",
         report(1.0, 3.5, 0.6, 50.0, 3, 0.0),
         Q::Medium,
         {"1.000 km RMS exceeds 0.5 km threshold"}},
        {"rms above 1.0",
         report(1.25, 3.5, 0.6, 50.0, 3, 0.0),
         Q::Low,
         {"1.250 km RMS exceeds 1.0 km threshold"}},
        {"trend above 0.1",
         report(0.2, 0.5, 0.1, 10.0, 1, 0.1234),
         Q::Low,
         {"0.123 residual trend R-squared exceeds 0.1 threshold"}},
        {"coverage exactly 0.5 is Medium through coverage above 0.25",
         report(0.1, 0.5, 0.5, 10.0, 1, 0.0),
         Q::Medium,
         {"0.500 observed orbit ratio is below 0.5 threshold", "0.5 observed periods is below 3.0 threshold",
          "10.0 degree observation diversity below 45.0 threshold", "1 sensor types below 3 threshold"}},
        {"three kinds alone are strong", report(0.1, 0.0, 0.0, 0.0, 3, 0.0), Q::High, {}},
        {"without rms at best Medium",
         report(std::nullopt, 5.0, 0.9, 80.0, 3, 0.0),
         Q::Medium,
         {}},
        {"nothing strong or moderate",
         report(0.1, 0.25, 0.125, 12.5, 1, 0.0),
         Q::Low,
         {"0.125 observed orbit ratio is below 0.25 threshold", "0.2 observed periods is below 1.0 threshold",
          "12.5 degree observation diversity below 30.0 threshold", "1 sensor types below 2 threshold"}},
        {"NaN periods give no below line",
         report(0.1, kNaN, 0.125, 31.0, 1, 0.0),
         Q::Medium,
         {"0.125 observed orbit ratio is below 0.5 threshold", "31.0 degree observation diversity below 45.0 threshold",
          "1 sensor types below 3 threshold"}},
    };
    for (const GradeCase& c : cases) {
        EXPECT_EQ(OrbitDeterminationReport::quality(c.report), c.grade) << c.what;
        const auto lines = od_report::quality_lines(c.report, "SAT-1");
        // Stops the test before lines[0] and begin() + 1 are formed on an empty vector.
        ASSERT_FALSE(lines.empty()) << c.what;
        // A missing RMS must print as N/A. A present one goes through the fixed three-decimal
        // formatter, so 1.25 is expected as 1.250.
        const std::string rms_text = c.report.rms ? core::float_debug_fixed(*c.report.rms, 3) : "N/A";
        EXPECT_EQ(lines[0], "Solved " + variant_name(c.grade) + " quality state with " + rms_text +
                                " km RMS for satellite SAT-1")
            << c.what;
        EXPECT_EQ(std::vector<std::string>(lines.begin() + 1, lines.end()), c.lines) << c.what;
    }
}

TEST(OrbitDeterminationReport, MeanAnomalyBins) {
    // Bins are 15 degrees wide, 24 to a turn, and angles are reduced to one turn first: 736 - 720
    // = 16 falls in bin 1, -345 + 360 = 15 also in bin 1, and -0.0001 becomes 359.9999 in bin 23.
    const struct {
        double degrees;
        std::size_t bin;
    } cases[] = {
        {0.0, 0}, {14.999, 0}, {15.0001, 1}, {359.99, 23}, {-0.0001, 23}, {736.0, 1}, {-345.0, 1},
    };
    for (const auto& c : cases) EXPECT_EQ(od_report::mean_anomaly_bin(c.degrees * kDegree), c.bin) << c.degrees;
    // A negative remainder too small to survive the +360 shift lands on 360 exactly: bin 24 wraps to 0.
    EXPECT_EQ(od_report::mean_anomaly_bin(-1e-17), 0u);
    // NaN has a defined bin as well. Converting a NaN to an integer is undefined in C++, so this
    // result must not be left to the cast.
    EXPECT_EQ(od_report::mean_anomaly_bin(kNaN), 0u);
}

TEST(OrbitDeterminationReport, LineOfSightDiversityIsTheAngleOfTwoLines) {
    // At 60 degrees the eigenvalues are 1.5 and 0.5, with a third of 0 because two vectors span
    // just a plane; the smallest eigenvalue therefore cannot carry the angle. The angles stay
    // below 90 because flipping a vector leaves the scatter matrix unchanged, which makes 120
    // degrees indistinguishable from 60.
    for (double angle : {5.0, 30.0, 60.0, 89.0}) {
        const CartesianVector pair[] = {{{1.0, 0.0, 0.0}},
                                        {{std::cos(angle * kDegree), 0.0, std::sin(angle * kDegree)}}};
        EXPECT_NEAR(od_report::line_of_sight_geometry(pair), angle, 1e-9) << angle;
    }
    // Here the scatter matrix is the identity, three equal eigenvalues, which must give the full
    // 90 degrees.
    const CartesianVector orthogonal[] = {{{1.0, 0.0, 0.0}}, {{0.0, 1.0, 0.0}}, {{0.0, 0.0, 1.0}}};
    EXPECT_NEAR(od_report::line_of_sight_geometry(orthogonal), 90.0, 1e-12);
    // Opposite directions count as the same line, since v and -v have the same outer product. The
    // matrix has one non-zero eigenvalue, 3, and the result must be exactly 0, not a small
    // rounding remainder or NaN.
    const CartesianVector parallel[] = {{{0.0, 1.0, 0.0}}, {{0.0, -1.0, 0.0}}, {{0.0, 1.0, 0.0}}};
    EXPECT_EQ(od_report::line_of_sight_geometry(parallel), 0.0);
    const CartesianVector single[] = {{{0.0, 1.0, 0.0}}};
    EXPECT_EQ(od_report::line_of_sight_geometry(single), 0.0);
}

// Seconds are counted from the start of the given day and stored as integer nanoseconds. With no
// range and no closure the residual has no component to contribute.
ObservationResidual residual(std::int64_t days, double seconds, std::optional<double> range,
                             std::optional<double> closure = std::nullopt) {
    ObservationResidual r;
    r.epoch = ModifiedJulianDate::from_parts(days, static_cast<std::int64_t>(seconds * 1e9), TimeSystem::UTC);
    r.range = range;
    r.cross_line_of_sight = closure;
    return r;
}

TEST(OrbitDeterminationReport, ResidualTrend) {
    // R-squared is Sxy² / (Stt · Syy), so the alternating case gives 1 / (5 · 1) = 0.2. Measured
    // from midnight, the second case has the points (-10, 1), (0, 2), (10, 3), an exact line that
    // comes out as 1 only if the day number enters the time. Identical values or epochs make the
    // denominator 0, and the expected answer is then 0, not NaN.
    const struct {
        const char* what;
        std::vector<ObservationResidual> residuals;
        double r_squared;
    } cases[] = {
        // y = 0, 1, 0, 1 at t = 0, 1, 2, 3 s: Sxy = 1, Syy = 1, Stt = 5.
        {"alternating",
         {residual(60000, 0, 0.0), residual(60000, 1, 1.0), residual(60000, 2, 0.0), residual(60000, 3, 1.0)},
         0.2},
        // A line across midnight, out of time order, the closure standing in for a missing range.
        {"line over a day boundary",
         {residual(60001, 10, 3.0), residual(60000, 86390, std::nullopt, 1.0), residual(60001, 0, 2.0)},
         1.0},
        {"identical components", {residual(60000, 0, 0.7), residual(60000, 50, 0.7), residual(60000, 90, 0.7)}, 0.0},
        {"identical epochs", {residual(60000, 5, 0.1), residual(60000, 5, 0.9)}, 0.0},
        {"one component", {residual(60000, 0, 0.1), residual(60000, 9, std::nullopt)}, 0.0},
        {"none", {}, 0.0},
    };
    for (const auto& c : cases) {
        const auto r2 = od_report::residual_trend_r_squared(c.residuals);
        ASSERT_TRUE(r2) << c.what;
        EXPECT_NEAR(*r2, c.r_squared, 1e-12) << c.what;
    }
    // The third entry contributes its closure of 2.0, so the mean square is (0 + 1 + 4) / 3.
    const std::vector<ObservationResidual> mixed = {residual(60000, 0, 0.0), residual(60000, 4, 1.0),
                                                    residual(60000, 8, std::nullopt, 2.0)};
    EXPECT_NEAR(*od_report::dominant_rms(mixed), std::sqrt(5.0 / 3.0), 1e-15);
    // With nothing to average the result is empty, not 0. A zero would read as a perfect fit,
    // whereas a missing RMS holds the grade at Medium or lower.
    const std::vector<ObservationResidual> none = {residual(60000, 0, std::nullopt)};
    EXPECT_EQ(od_report::dominant_rms(none), std::nullopt);
}

// The TDOA flag attaches a signal measurement and leaves the topocentric elements as given, so one
// observation can carry both a TDOA and a range.
Observation observation(const char* sensor, elements::TopocentricElements measured, bool tdoa = false) {
    Observation o;
    o.sensor.id = sensor;
    o.topocentric_state.elements = measured;
    if (tdoa) o.signal_measurement = SignalMeasurement{{}, 1e-6, std::nullopt, std::nullopt};
    return o;
}

TEST(OrbitDeterminationReport, SensorsAndMeasurementKinds) {
    // These aggregates are filled by position: range is the first slot and the angle pair is the
    // third and fourth. Reordering the struct's fields would silently change what the cases test.
    const elements::TopocentricElements range{1000.0, std::nullopt, 0.1, 0.2, std::nullopt, std::nullopt};
    const elements::TopocentricElements angles{std::nullopt, std::nullopt, 0.1, 0.2, std::nullopt, std::nullopt};
    const elements::TopocentricElements lone_angle{std::nullopt, 1.0, 0.1, std::nullopt, std::nullopt, std::nullopt};
    // Each observation counts towards at most one kind, with TDOA taking precedence over range and
    // range over angles. Sensors are told apart by case-sensitive id, so "a" and "A" are two. An
    // observation of no kind still counts its sensor: the lone-angle case has two sensors but one
    // kind.
    const struct {
        const char* what;
        std::vector<Observation> observations;
        std::uint64_t sensors;
        std::uint64_t kinds;
    } cases[] = {
        {"TDOA with range counts as TDOA", {observation("a", range, true)}, 1, 1},
        {"range with angles counts as range", {observation("a", range), observation("a", range)}, 1, 1},
        {"every kind", {observation("a", range, true), observation("b", range), observation("A", angles)}, 3, 3},
        {"a lone angle counts for nothing", {observation("a", lone_angle), observation("b", angles)}, 2, 1},
        {"empty", {}, 0, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(od_report::count_sensors(c.observations), c.sensors) << c.what;
        EXPECT_EQ(od_report::count_phenomenologies(c.observations), c.kinds) << c.what;
    }
}

// Element lines are read by column, so the runs of spaces are significant, and the last digit of
// each line is its checksum. An edit to any field has to keep both right.
constexpr const char* kIssLine1 = "1 25544U 98067A   26150.51748228  .00011776  00000+0  21767-3 0  9998";
constexpr const char* kIssLine2 = "2 25544  51.6337  27.5746 0007245 114.7080 245.4664 15.49496548569014";

// Diagonal 6×6 covariance with position in the first three rows and velocity in the last three.
// The result of create is dereferenced unchecked, so the variances passed in must be ones it
// accepts.
CovarianceMatrix ric_covariance(double position_variance, double velocity_variance) {
    DenseMatrix m = DenseMatrix::zero(6, 6);
    for (std::size_t i = 0; i < 3; ++i) {
        m(i, i) = position_variance;
        m(i + 3, i + 3) = velocity_variance;
    }
    return *CovarianceMatrix::create(std::move(m), CovarianceType::relative());
}

TEST(OrbitDeterminationReport, OneObservationFit) {
    bodies::Satellite iss = bodies::Satellite::from_tle(*elements::TLE::from_lines(kIssLine1, kIssLine2));
    // Noon on the element set's own epoch day, about 25 minutes before its epoch fraction of
    // .51748228, which keeps propagation short.
    const ModifiedJulianDate epoch{61190, 43'200'000'000'000, TimeSystem::UTC};
    elements::TopocentricElements range_only;
    range_only.range = 1000.0;
    Observation o = observation("radar", range_only);
    o.topocentric_state.epoch = epoch;
    o.topocentric_state.origin_state.epoch = epoch;
    o.topocentric_state.origin_state.position = {{6378.0, 0.0, 0.0}};
    const std::vector<Observation> observations{o};
    // The residual carries the observation's epoch, 43200 s being the same noon.
    const std::vector<ObservationResidual> active{residual(61190, 43200, 0.3)};

    const auto made = od_report::summarise(observations, active, iss, ric_covariance(4.0, 1e-6), 1.5, true);
    ASSERT_TRUE(made) << made.error();
    // One observation fills one of the 24 mean-anomaly bins. Its time span, line-of-sight
    // diversity and trend are all 0, since each needs at least two points.
    EXPECT_EQ(made->coverage, 1.0 / 24.0);
    EXPECT_EQ(made->periods, 0.0);
    EXPECT_EQ(made->geometry, 0.0);
    EXPECT_EQ(made->residual_trend_r_squared, 0.0);
    EXPECT_EQ(made->rms, 0.3);
    EXPECT_EQ(made->weighted_rms, 1.5);
    EXPECT_TRUE(made->converged);
    EXPECT_EQ(made->number_of_sensors, 1u);
    EXPECT_EQ(made->number_of_phenomenologies, 1u);
    // The sigma is the root of the summed variances of the three axes: sqrt(3 · 4) for position
    // here and sqrt(3 · 1e-6) for velocity below.
    EXPECT_NEAR(made->position_sigma, std::sqrt(12.0), 1e-15);
    EXPECT_NEAR(made->velocity_sigma, std::sqrt(3e-6), 1e-15);

    // The same observation one orbital period later adds no bin, and the window is one period.
    const bodies::Satellite copy = iss;
    const double period_days = *copy.period() / 86400.0;
    Observation later = o;
    // The period is about 5576 s, so noon plus one period stays within the same day; 8.64e13 is
    // the number of nanoseconds in a day.
    later.topocentric_state.epoch = ModifiedJulianDate::from_parts(
        epoch.days, epoch.nanoseconds + static_cast<std::int64_t>(period_days * 8.64e13), TimeSystem::UTC);
    // The observer's state must move to the new epoch together with the measurement, or the two
    // would describe different instants.
    later.topocentric_state.origin_state.epoch = later.topocentric_state.epoch;
    const std::vector<Observation> two{o, later};
    const auto spanned = od_report::summarise(two, active, iss, ric_covariance(4.0, 1e-6), 1.5, true);
    ASSERT_TRUE(spanned) << spanned.error();
    EXPECT_NEAR(spanned->periods, 1.0, 2e-3);  // osculating mean motion against the set's mean motion
    // Two bins are allowed because the satellite does not return to exactly the same mean anomaly,
    // and a small shift can cross a bin edge.
    EXPECT_LE(spanned->coverage, 2.0 / 24.0);

    EXPECT_EQ(od_report::summarise({}, active, iss, ric_covariance(4.0, 1e-6), 1.5, true).error(), "no observations");
    // A 3×3 matrix is a valid covariance to create but has no velocity block, so the failure
    // appears later, when sigmas are requested.
    const auto small = CovarianceMatrix::create(DenseMatrix::zero(3, 3), CovarianceType::relative());
    const auto refused = od_report::summarise(observations, active, iss, *small, 1.5, true);
    ASSERT_FALSE(refused);
    // The summary must pass on the covariance's own error text, so the expectation is taken from
    // that call and follows changes in its wording.
    EXPECT_EQ(refused.error(), small->position_sigma().error().display());
}

}  // namespace test_orbit_determination_report
}  // namespace
}  // namespace velunor::estimation
