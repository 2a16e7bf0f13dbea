// Sensor audit core: robust statistics per measurement field, the per-sensor trend / baseline
// windows and status rule, the ingest delay, and the failure reported when several records of a
// call cannot be converted.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "frames_fixtures.hpp"
#include "schemas/audits/audit_sample.hpp"
#include "eop/calendar.hpp"

namespace velunor::schemas::audit_sample {
namespace {
namespace test_schemas_audit_sample {

using time::ModifiedJulianDate;
using time::TimeSpan;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Non-finite values are dropped first; the median and the median absolute deviation (MAD) are then
// taken from what is left. With nothing left both are empty rather than zero.
TEST(AuditStatistics, MedianAndMadOfFinitePool) {
    struct Case {
        std::vector<double> pool;
        std::optional<double> median;
        std::optional<double> mad;
    };
    // For 1, 2, 3, 10 the median is (2 + 3) / 2 = 2.5. The deviations 1.5, 0.5, 0.5, 7.5 sort to
    // 0.5, 0.5, 1.5, 7.5, whose middle pair averages 1.0. The next row has the same values
    // shuffled, so the input need not be sorted. In the row with NaN and infinities only 7 and 5
    // remain, giving 6 and 1.
    const Case cases[] = {
        {{}, std::nullopt, std::nullopt},
        {{4.5}, 4.5, 0.0},
        {{1.0, 2.0, 3.0, 10.0}, 2.5, 1.0},
        {{10.0, 3.0, 1.0, 2.0}, 2.5, 1.0},
        {{-3.0, 1.0, 2.0}, 1.0, 1.0},
        {{kNaN, 7.0, kInf, -kInf, 5.0}, 6.0, 1.0},
        {{kNaN, kInf}, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        const MeasurementStatistics s = measurement_statistics(c.pool);
        EXPECT_EQ(s.median, c.median) << c.pool.size();
        EXPECT_EQ(s.mad, c.mad) << c.pool.size();
    }
}

// The day stays at 60000 and the whole offset goes into the nanoseconds, so 86400 s is not carried
// into day 60001. The cast cuts off any fraction of a nanosecond.
ModifiedJulianDate at_seconds(double seconds) {
    return ModifiedJulianDate{60000, static_cast<std::int64_t>(seconds * 1e9), time::TimeSystem::UTC};
}

// A sample that was matched to a satellite: it has both a residual and a satellite id.
AuditSample correlated(std::string sensor, std::string satellite, double seconds) {
    AuditSample s;
    // A fresh residual has time 0, which counts as a measurement, while its range, angle and the
    // other parts start out absent and are skipped. Tests that leave time unset therefore still
    // feed a 0 into the time statistics.
    s.residual.emplace();
    s.sensor_id = std::move(sensor);
    s.satellite_id = std::move(satellite);
    s.epoch = at_seconds(seconds);
    return s;
}

// A sample without residual or satellite id; the only thing it can add to the statistics is its
// ingest delay.
AuditSample uncorrelated(std::string sensor, double seconds, std::optional<double> delay) {
    AuditSample s;
    s.sensor_id = std::move(sensor);
    s.epoch = at_seconds(seconds);
    s.ingest_delay = delay;
    return s;
}

// The pointers refer to elements of the caller's vector, so they last only while that vector lives
// and does not grow. Call this after the last push_back.
std::vector<const AuditSample*> refs(const std::vector<AuditSample>& samples) {
    std::vector<const AuditSample*> out;
    for (const AuditSample& s : samples) out.push_back(&s);
    return out;
}

TEST(AuditStatistics, FieldsCountsAndUnits) {
    std::vector<AuditSample> samples;
    samples.push_back(correlated("S", "a", 0));
    samples.back().residual->angle = 0.01;
    samples.back().residual->range = 2.0;
    samples.back().residual->time = 3.0;
    samples.push_back(correlated("S", "a", 1));
    samples.back().residual->range = 4.0;  // no range rate, no angle
    samples.back().residual->time = 5.0;
    samples.push_back(correlated("S", "b", 2));
    samples.back().residual->tdoa = 1e-6;
    samples.back().ingest_delay = 7.0;
    samples.push_back(uncorrelated("S", 3, 9.0));
    const auto r = refs(samples);

    // The entries have a fixed order and are present even without data: no sample has a range
    // rate, yet its entry exists with an empty median. The range pool is 2 and 4, giving 3.0, and
    // the delays 7 and 9 give 8.0.
    const AuditStatistics radar = radar_statistics(r);
    ASSERT_EQ(radar.statistics.size(), 5u);
    EXPECT_EQ(radar.statistics[0].first, "range");
    EXPECT_EQ(radar.statistics[0].second.median, 3.0);
    EXPECT_EQ(radar.statistics[1].first, "range_rate");
    EXPECT_FALSE(radar.statistics[1].second.median);
    EXPECT_EQ(radar.statistics[2].first, "angular");
    // The only angle is 0.01 rad, reported in degrees: 0.01 × 180 / π ≈ 0.573.
    EXPECT_EQ(radar.statistics[2].second.median, 0.5729577951308232);
    EXPECT_EQ(radar.statistics[4].first, "ingest_delay");
    EXPECT_EQ(radar.statistics[4].second.median, 8.0);  // the uncorrelated sample's delay counts
    EXPECT_EQ(radar.correlated_observation_count, 3u);
    EXPECT_EQ(radar.uncorrelated_observation_count, 1u);
    // Satellites are counted once each: three correlated samples name only "a" and "b".
    EXPECT_EQ(radar.observed_satellite_count, 2u);
    // The samples do have epochs, but the statistics function leaves this field empty.
    EXPECT_FALSE(radar.last_epoch);

    const AuditStatistics optical = optical_statistics(r);
    ASSERT_EQ(optical.statistics.size(), 4u);
    EXPECT_EQ(optical.statistics[0].first, "time");
    EXPECT_EQ(optical.statistics[0].second.median, 3.0);  // 3, 5 and the third sample's 0

    const AuditStatistics doa = doa_statistics(r);
    ASSERT_EQ(doa.statistics.size(), 2u);
    // The third sample's value is the whole pool, and it is reported without a change of unit.
    EXPECT_EQ(doa.statistics[0].second.median, 1e-6);

    const AuditStatistics antenna = antenna_statistics(r);
    std::vector<std::string_view> names;
    for (const auto& entry : antenna.statistics) names.push_back(entry.first);
    // Compares the complete list, so adding, dropping or moving a field fails here. Other tests
    // read the fields by index and depend on such an order.
    EXPECT_EQ(names, (std::vector<std::string_view>{"range", "range_rate", "angular", "angular_rate", "tdoa",
                                                    "ingest_delay"}));
}

const TimeSpan kHour{0, 3'600'000'000'000};
const TimeSpan kDay{1, 0};

std::vector<std::string> sensor_ids(const std::vector<AuditSummary>& summaries) {
    std::vector<std::string> out;
    for (const AuditSummary& s : summaries) out.push_back(s.sensor_id);
    return out;
}

TEST(AuditSummaries, SpanOrderIsCheckedFirst) {
    // The latest span is one nanosecond longer than the full span. There are no samples at all, so
    // the error cannot depend on the data.
    const auto failed = build_summaries({}, {}, "telescope", TimeSpan{0, 1'000'000'001}, TimeSpan{0, 1'000'000'000},
                                        {}, &optical_statistics);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "latest_span must be <= full_span");
    // Equal spans are allowed, and an empty input gives an empty success rather than an error.
    EXPECT_TRUE(build_summaries({}, {}, "telescope", kHour, kHour, {}, &optical_statistics));
}

TEST(AuditSummaries, SensorsInByteOrderAndBaselineHistory) {
    std::vector<AuditSample> samples;
    // Sensors arrive as b, ab, a and must come out as a, ab, b. The two samples of each are
    // exactly 3600 s apart, which is just enough history for a full span of one hour.
    for (const char* sensor : {"b", "ab", "a"}) {
        samples.push_back(uncorrelated(sensor, 0, 1.0));
        samples.push_back(uncorrelated(sensor, 3600, 2.0));
    }
    // One nanosecond short of an hour of history: omitted from the baseline audit.
    samples.push_back(uncorrelated("c", 0, 1.0));
    samples.push_back(uncorrelated("c", 3600 - 1e-9, 1.0));
    // Samples without any value: omitted.
    samples.push_back(uncorrelated("d", 0, std::nullopt));
    // Two hours of history would be enough, so "d" is left out only because none of its samples
    // holds a residual or a delay.
    samples.push_back(uncorrelated("d", 7200, std::nullopt));
    // A sensor named only in this list, with no samples, gets no summary.
    const std::vector<std::string> extra{"z"};
    // The limits are empty, so these sensors get the baseline audit and not the trend audit.
    const auto built = build_summaries(samples, extra, "telescope", kHour, kHour, {}, &optical_statistics);
    ASSERT_TRUE(built);
    EXPECT_EQ(sensor_ids(*built), (std::vector<std::string>{"a", "ab", "b"}));
    const AuditSummary& a = built->front();
    EXPECT_FALSE(a.trend);
    EXPECT_EQ(a.first_epoch, at_seconds(0));
    EXPECT_EQ(a.last_epoch, at_seconds(3600));
    EXPECT_EQ(a.uncorrelated_observation_count, 2u);
    ASSERT_EQ(a.fields.size(), 4u);
    // Without residuals the time field is still listed, but its bias is empty.
    EXPECT_FALSE(a.fields[0].bias);
    EXPECT_EQ(a.fields[0].degraded, false);
    EXPECT_EQ(a.fields[3].field, "ingest_delay");
    // The delays are 1 and 2: the median is 1.5, both deviations are 0.5, and the noise is that
    // MAD times kMadToSigma.
    EXPECT_EQ(a.fields[3].bias, 1.5);
    EXPECT_EQ(a.fields[3].noise, 0.5 * kMadToSigma);
    EXPECT_FALSE(a.fields[3].degraded);
    // Ids must differ between summaries; beyond that only their length is fixed, not their
    // content.
    EXPECT_NE(built->at(0).id, built->at(1).id);
    EXPECT_EQ(a.id.size(), 36u);
}

TEST(AuditSummaries, TrendWindowStartsAtLatestMinusSpan) {
    std::vector<AuditSample> samples{uncorrelated("T", 0, 100.0), uncorrelated("T", 86400 - 3600, 1.0),
                                     uncorrelated("T", 86400, 3.0)};
    // Being listed is what selects the trend audit. The sensor's own limits may be empty, as here.
    const ExpectedLimits limits{{"T", {}}};
    // The window runs back from the sensor's latest sample: 86400 - 3600 = 82800 s, the epoch of
    // the middle sample. The delay of 100 at time 0 falls outside, which leaves 1 and 3 with a
    // median of 2.0; with all three the median would be 3.
    const auto built = build_summaries(samples, {}, "telescope", kHour, kDay, limits, &optical_statistics);
    ASSERT_TRUE(built);
    ASSERT_EQ(built->size(), 1u);
    const AuditSummary& t = built->front();
    EXPECT_TRUE(t.trend);
    EXPECT_EQ(t.first_epoch, at_seconds(86400 - 3600));  // the window start itself is inside
    EXPECT_EQ(t.last_epoch, at_seconds(86400));
    EXPECT_EQ(t.uncorrelated_observation_count, 2u);
    EXPECT_EQ(t.fields.back().bias, 2.0);

    // A negative window leaves a listed sensor nothing to audit.
    const auto none = build_summaries(samples, {}, "telescope", TimeSpan{0, -1}, kDay, limits, &optical_statistics);
    // The window would start one nanosecond after the latest sample, so nothing falls inside. The
    // sensor is skipped and the call still succeeds.
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
}

// One listed telescope whose angular residuals give the bias and (MAD-scaled) noise wanted.
AuditSummary angular_summary(std::vector<double> angles_deg, std::unordered_map<std::string, double> limits) {
    std::vector<AuditSample> samples;
    for (std::size_t i = 0; i < angles_deg.size(); ++i) {
        // Samples lie one second apart, so for the short lists used here they fit well inside the
        // one-day window.
        samples.push_back(correlated("T", "sat", static_cast<double>(i)));
        // Converts degrees to radians, which the statistics turn back into degrees. The first
        // status row sits exactly on its bound, so this trip there and back must not end above
        // 1.0.
        samples.back().residual->angle = angles_deg[i] / kRadToDeg;
    }
    // Listing "T" makes this a trend audit even when a row gives only one of the two limits.
    const ExpectedLimits expected{{"T", std::move(limits)}};
    auto built = build_summaries(samples, {}, "telescope", kDay, kDay, expected, &optical_statistics);
    EXPECT_TRUE(built);
    EXPECT_EQ(built->size(), 1u);
    return built->front();
}

// With B the expected bias and N the expected noise, a field is degraded when |bias| > |B| + 2N or
// when its noise > 2N. Both comparisons are strict. A missing N switches off both bounds, and a
// missing B only the first.
TEST(AuditSummaries, StatusRule) {
    struct Case {
        std::vector<double> angles;  // deg; median is the bias
        std::unordered_map<std::string, double> limits;
        bool degraded;
    };
    // These limits allow a bias of up to 0.5 + 2 × 0.25 = 1.0 degrees and a noise of up to 0.5.
    const std::unordered_map<std::string, double> both{{"angular_bias", 0.5}, {"angular_noise", 0.25}};
    // Three equal angles have a MAD of 0, so those rows test the bias bound alone. The angles 0,
    // 1, 2 have median 1.0, which is still within the bias bound, and MAD 1.0, which becomes a
    // noise of about 1.48 and breaks the noise bound.
    const Case cases[] = {
        {{1.0, 1.0, 1.0}, both, false},                                // 1.0 is not above 0.5 + 2 × 0.25
        {{-1.5, -1.5, -1.5}, both, true},                              // |bias| above the margin
        {{1.0, 1.0, 1.0}, {{"angular_bias", -0.5}, {"angular_noise", 0.25}}, false},  // |B| counts
        {{0.0, 1.0, 2.0}, both, true},                                 // sigma 1.48 > 2 × 0.25
        {{-1.5, -1.5, -1.5}, {{"angular_bias", 0.0}}, false},          // no expected noise
        {{0.0, 1.0, 2.0}, {{"angular_noise", 0.25}}, true},            // noise bound alone
        {{-1.5, -1.5, -1.5}, {{"angular_noise", 0.25}}, false},        // no bias bound without B
        {{-1.5, -1.5, -1.5}, {{"angular_bias", kNaN}, {"angular_noise", 0.25}}, false},  // NaN never fires
    };
    for (const Case& c : cases) {
        const AuditSummary s = angular_summary(c.angles, c.limits);
        // Angular is the second optical field, after time; the index is checked before the verdict
        // is read from it.
        ASSERT_EQ(s.fields[1].field, "angular");
        EXPECT_EQ(s.fields[1].degraded, c.degraded) << c.angles.front() << " " << c.angles.back();
        // The summary is degraded when a field is. The time field stays quiet in these rows, so
        // the angular verdict decides.
        EXPECT_EQ(s.degraded, c.degraded);
        EXPECT_EQ(s.fields[0].degraded, false);  // time residuals are all zero
    }
    // Without limits (baseline) nothing is degraded.
    std::vector<AuditSample> samples{correlated("T", "s", 0), correlated("T", "s", 86400)};
    samples[0].residual->angle = 1.0;
    // The samples span exactly one day, the least history that a full span of kDay accepts. With
    // less, the list would be empty and front() below would have no element to return.
    const auto baseline = build_summaries(samples, {}, "telescope", kDay, kDay, {}, &optical_statistics);
    ASSERT_TRUE(baseline);
    EXPECT_FALSE(baseline->front().degraded);
}

// The delay is creation time minus observation time, in seconds. It may be negative and is not
// clamped.
TEST(AuditIngestDelay, CreationMinusObservation) {
    struct Case {
        std::optional<std::string> creation;
        std::string epoch;
        std::optional<double> delay;
    };
    // The third row crosses midnight: from 23:59:59 to 00:00:01 is 2 s, so the day part must enter
    // the difference. A missing creation time, or text that cannot be parsed on either side, gives
    // no delay instead of an error. The last row shows that a TAI suffix is accepted.
    const Case cases[] = {
        {"2024-01-01T00:00:10Z", "2024-01-01T00:00:00Z", 10.0},
        {"2024-01-01T00:00:00Z", "2024-01-01T00:00:10Z", -10.0},
        {"2024-01-02T00:00:01Z", "2024-01-01T23:59:59Z", 2.0},
        {std::nullopt, "2024-01-01T00:00:00Z", std::nullopt},
        {"yesterday", "2024-01-01T00:00:00Z", std::nullopt},
        {"2024-01-01T00:00:10Z", "not a date", std::nullopt},
        {"2024-01-01T00:00:10 TAI", "2024-01-01T00:00:10 TAI", 0.0},
    };
    for (const Case& c : cases) {
        const auto delay = ingest_delay(c.creation, c.epoch);
        // There are two layers: the outer result says whether the call succeeded, and the inner
        // optional whether there is a delay. This checks the outer one, so that unreadable dates
        // are shown to succeed with an empty delay.
        ASSERT_TRUE(delay) << c.epoch;
        EXPECT_EQ(*delay, c.delay) << c.creation.value_or("-") << " " << c.epoch;
    }
}

// A complete telescope record apart from the epoch, which each caller chooses. satellite_id is
// left unset, so the observation is uncorrelated unless the caller sets it.
TamroOpticalObservation optical_record(std::string epoch) {
    TamroOpticalObservation r;
    r.id = "obs";
    r.telescope_id = "T";
    r.epoch = std::move(epoch);
    r.right_ascension = 10.0;
    r.declination = 20.0;
    r.angular_noise = 0.001;
    r.sensor_latitude = 30.0;
    r.sensor_longitude = -100.0;
    r.sensor_altitude = 1.0;
    return r;
}

TEST(AuditCore, FirstFailingRecordInRecordOrderIsReported) {
    ASSERT_TRUE(velunor::testing::load_fixture_tables());
    // Many failing records spread over the pool: the text is always the one of the first.
    std::vector<TamroOpticalObservation> records;
    // The message repeats the rejected text, and the index in it tells which record was reported.
    // Records 13, 110, 207 and so on use a different wording.
    for (int i = 0; i < 4000; ++i) {
        records.push_back(optical_record(i % 97 == 13 ? "bad epoch " + std::to_string(i) : "not parsed " + std::to_string(i)));
    }
    // Repeated because records may be converted in a varying order; a report that depended on
    // which failure came first could pass once by chance.
    for (int run = 0; run < 3; ++run) {
        const auto result = audit_optical({}, records);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), "Invalid ISO 8601 format: not parsed 0");
    }
    // With records 0 and 1 made readable, the first failure moves to record 2. This rules out a
    // report that is tied to the start of the list.
    records[0].epoch = "2016-12-23T00:00:00Z";
    records[1].epoch = "2016-12-23T00:00:01Z";
    const auto second = audit_optical({}, records);
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error(), "Invalid ISO 8601 format: not parsed 2");
}

// An element set that can be built as it stands; tests change single fields to spoil it. Its epoch
// is shortly before the observations used below.
bodies::TamroElsetRecord kozai_record(std::string satellite_id) {
    bodies::TamroElsetRecord r;
    // Must come before the next line, which moves satellite_id away and leaves it unspecified.
    r.id = "elset-" + satellite_id;
    r.satellite_id = std::move(satellite_id);
    r.epoch = "2016-12-23T00:00:00Z";
    r.type = "SGP4 with Kozai mean motion";
    r.semi_major_axis = 6796.336852835398;
    r.inclination = 51.6337;
    r.raan = 27.5746;
    r.eccentricity = 0.0007245;
    r.argument_of_perigee = 114.7080;
    r.mean_anomaly = 245.4664;
    r.b_star = 0.0001;
    return r;
}

TEST(AuditCore, SamplesBySatelliteIdThenUncorrelatedInInputOrder) {
    ASSERT_TRUE(velunor::testing::load_fixture_tables());
    struct Row {
        const char* id;
        std::optional<std::string> satellite;
        const char* epoch;
    };
    // "o3" names a satellite without an element set and is dropped entirely, not counted as
    // uncorrelated. "o4" has an empty but present id that does have an element set, so it is
    // correlated. "o5" is earlier than "o0" but comes later in the input.
    const Row rows[] = {
        {"o0", "b", "2016-12-23T00:10:00Z"},  {"o1", std::nullopt, "2016-12-23T00:20:00Z"},
        {"o2", "a", "2016-12-23T00:30:00Z"},  {"o3", "missing", "2016-12-23T00:40:00Z"},
        {"o4", "", "2016-12-23T00:50:00Z"},   {"o5", "b", "2016-12-23T00:05:00Z"},
        {"o6", std::nullopt, "2016-12-23T01:00:00Z"},
    };
    std::vector<TamroOpticalObservation> records;
    for (const Row& row : rows) {
        TamroOpticalObservation r = optical_record(row.epoch);
        r.id = row.id;
        // Carries the row id into the sensor id, which is how the output order is read back below.
        r.telescope_id = std::string("T-") + row.id;
        r.satellite_id = row.satellite;
        records.push_back(std::move(r));
    }
    // A later duplicate of "a" that could not be built is never tried.
    bodies::TamroElsetRecord broken = kozai_record("a");
    // The first element set of a satellite is the one used. If this second "a" were built, its
    // eccentricity of 2.0 would make the call fail.
    broken.type = "osculating";
    broken.eccentricity = 2.0;
    // The element sets are passed as b, a and the empty id, so the sorted output cannot simply be
    // their input order.
    const auto samples = audit_optical({kozai_record("b"), kozai_record("a"), broken, kozai_record("")}, records);
    ASSERT_TRUE(samples);
    std::vector<std::string> order;
    for (const AuditSample& s : *samples) {
        order.push_back(s.sensor_id + "/" + s.satellite_id.value_or("-"));
        // A residual and a satellite id go together: a sample has both or neither.
        EXPECT_EQ(s.residual.has_value(), s.satellite_id.has_value());
    }
    // The empty id sorts first, then "a", then "b", then the uncorrelated samples. "o0" stays
    // before "o5" although its epoch is later, so ties keep the input order and are not sorted by
    // time. A bare slash marks the empty id, "/-" an absent one.
    EXPECT_EQ(order, (std::vector<std::string>{"T-o4/", "T-o2/a", "T-o0/b", "T-o5/b", "T-o1/-", "T-o6/-"}));
    EXPECT_EQ(samples->at(2).epoch, *time::from_iso("2016-12-23T00:10:00Z"));
}

}  // namespace test_schemas_audit_sample
}  // namespace
}  // namespace velunor::schemas::audit_sample
