/*
 * Turns observations and satellite element sets into audit samples, then reduces those samples to
 * median-based statistics and one summary per sensor. An audit computes ingest delays while it
 * still holds the raw records, converts the records to observations, builds a satellite cache over
 * their time span and takes residuals per satellite. The sample list that results is the input of
 * build_summaries, which groups it by sensor and calls the statistics function it is given. Work
 * on the pool writes to slots indexed by task, and results are merged and logged serially
 * afterwards, so output order does not depend on scheduling. Delays and observations are matched
 * by index, so the two lists must keep the same order.
 */
#include "schemas/audits/audit_sample.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <map>
#include <mutex>
#include <unordered_set>

#include "estimation/satellite/residuals.hpp"
#include "core/log.hpp"
#include "core/thread_pool.hpp"
#include "core/uuid.hpp"
#include "elements/topocentric_state/tamro_observation.hpp"
#include "eop/calendar.hpp"
#include "eop/time_conversions.hpp"

namespace velunor::schemas::audit_sample {

// Error text that ingest_delay, ingest_delays and build_summaries return when time::difference
// fails on two epochs that were already parsed.
const std::string_view kMixedSystemSubtractionText =
    "ModifiedJulianDate subtraction across time systems requires the EOP / leap-second tables to be loaded and to "
    "cover the epoch; use `difference` to recover from the missing-EOP case, or load the tables before subtracting "
    "mixed-system epochs";

namespace {

using estimation::Observation;
using estimation::ObservationResidual;
using time::ModifiedJulianDate;

// Zero days plus 60e9 nanoseconds: the ephemeris of a cached satellite is sampled once a minute.
constexpr time::TimeSpan kCacheStep{0, 60'000'000'000};

// Days as seconds, the product saturated to the 64-bit range, plus the nanoseconds.
double days_and_nanoseconds_seconds(std::int64_t days, std::int64_t nanoseconds) noexcept {
    // The multiplication is checked because signed overflow is undefined; a product out of range
    // is clamped to the limit with the sign of `days`. The sum is done in double, so it cannot
    // overflow an integer. One day and 500'000'000 ns give 86400 + 0.5 = 86400.5.
    std::int64_t day_seconds = 0;
    if (__builtin_mul_overflow(days, std::int64_t{86400}, &day_seconds)) {
        day_seconds = days < 0 ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
    }
    return static_cast<double>(day_seconds) + static_cast<double>(nanoseconds) / 1e9;
}

// Lets collect_samples avoid formatting a line per dropped observation when debug output is
// filtered out.
bool debug_enabled() noexcept { return log::passes(log::Level::Debug, log::max_level()); }

}  // namespace

double span_seconds(const time::TimeSpan& span) noexcept {
    return days_and_nanoseconds_seconds(span.days, span.nanoseconds);
}

// The two tests are independent, so the first epoch sets both ends. After a single epoch, or
// several equal ones, earliest equals latest, which build_satellite_cache treats as having no
// interval to cover.
void ObservationSpan::include(const ModifiedJulianDate& epoch) noexcept {
    if (!earliest || epoch < *earliest) earliest = epoch;
    if (!latest || *latest < epoch) latest = epoch;
}

// Widens the span without resetting it, so calls for several lists accumulate, as
// collect_fleet_samples relies on. An empty list changes nothing.
void ObservationSpan::include(std::span<const Observation> observations) noexcept {
    for (const Observation& o : observations) include(o.topocentric_state.epoch);
}

// ---- satellite cache and samples --------------------------------------------------------------

SatelliteCache build_satellite_cache(std::vector<bodies::TamroElsetRecord> elsets, const ObservationSpan& span) {
    // First occurrence of each satellite id, in input order.
    std::vector<std::size_t> kept;
    // Holds indices into `elsets` rather than copies; slot k of the arrays below belongs to
    // elsets[kept[k]].
    kept.reserve(elsets.size());
    {
        // The set's views point into the id strings of `elsets`. The inner scope ends their life
        // before those strings are moved into the cache further down.
        std::unordered_set<std::string_view> seen;
        seen.reserve(elsets.size());
        for (std::size_t i = 0; i < elsets.size(); ++i) {
            if (seen.insert(elsets[i].satellite_id).second) kept.push_back(i);
        }
    }
    const std::size_t total = kept.size();
    // An ephemeris needs a non-empty interval. With no observations, or with all of them at one
    // epoch, satellites are still built and cached, just without a precomputed ephemeris.
    const bool cache_ephemeris = span.earliest && span.latest && *span.earliest < *span.latest;

    // One slot per kept satellite. Each task writes to its own k alone, so no lock is needed, and
    // a slot left empty marks a failure whose text is in failures[k].
    std::vector<std::optional<bodies::Satellite>> built(total);
    std::vector<std::string> failures(total);
    core::parallel_for_each_task(total, [&](std::size_t k) {
        const bodies::TamroElsetRecord& record = elsets[kept[k]];
        auto satellite = bodies::satellite_from_tamro_elset(record);
        if (!satellite) {
            failures[k] = fmt::format("audit: skipping satellite {}; from_tamro_elset failed: {}", record.satellite_id,
                                      satellite.error());
            return;
        }
        if (cache_ephemeris) {
            // A satellite whose ephemeris cannot be built is left out of the cache altogether,
            // even though its element set was accepted. Its observations are later counted as
            // dropped by collect_samples.
            auto ephemeris = satellite->build_ephemeris(*span.earliest, *span.latest, kCacheStep,
                                                        core::ReferenceFrame::TEME);
            if (!ephemeris) {
                failures[k] = fmt::format("audit: skipping satellite {}; cache_ephemeris failed: {}",
                                          record.satellite_id, ephemeris.error().display());
                return;
            }
        }
        // Filled as the last step, so a task that returned early leaves the slot empty.
        built[k].emplace(std::move(*satellite));
    });

    // Failures are reported in input order, whatever order the pool finished them in.
    SatelliteCache cache;
    cache.reserve(total);
    for (std::size_t k = 0; k < total; ++k) {
        if (!built[k]) {
            VELUNOR_LOG(log::Level::Debug, kSampleTarget, "{}", failures[k]);
            continue;
        }
        // The ids were made unique above, so emplace does not meet an existing key and the cache
        // size equals the number built. Moving the id out is possible here because the pool has
        // finished and the failure texts that quote ids are already formatted.
        cache.emplace(std::move(elsets[kept[k]].satellite_id), std::move(*built[k]));
    }
    const std::size_t made = cache.size();
    if (made == total) {
        VELUNOR_LOG(log::Level::Info, kSampleTarget, "audit satellite cache: {}/{} satellites built", total, total);
    } else {
        VELUNOR_LOG(log::Level::Warn, kSampleTarget, "audit satellite cache: {}/{} satellites built, {} skipped", made,
                    total, total - made);
    }
    return cache;
}

// Splits observations by whether they name a satellite, computes residuals per satellite in
// parallel, and returns the retained correlated samples by ascending satellite id, followed by the
// uncorrelated ones in input order. Correlated observations without a cached satellite or without
// a residual are left out; uncorrelated ones are all kept.
std::vector<AuditSample> collect_samples(const SatelliteCache& cache, std::vector<Observation> observations,
                                         std::vector<std::optional<double>> ingest_delays) {
    const std::size_t n = observations.size();
    // Pads a short delay list with empty entries so that indexing by observation is valid. A
    // longer list is left as it is, since shrinking is not wanted and the surplus is not read.
    ingest_delays.resize(std::max(ingest_delays.size(), n));
    std::vector<std::size_t> correlated;
    std::vector<std::size_t> uncorrelated;
    for (std::size_t i = 0; i < n; ++i) {
        (observations[i].observed_satellite_id ? correlated : uncorrelated).push_back(i);
    }
    // Satellite ids ascending by their bytes; input order within one satellite.
    std::stable_sort(correlated.begin(), correlated.end(), [&](std::size_t a, std::size_t b) {
        return std::string_view(*observations[a].observed_satellite_id) <
               std::string_view(*observations[b].observed_satellite_id);
    });
    const std::size_t c = correlated.size();

    // The correlated observations laid out group by group, so that each group is one span.
    std::vector<Observation> ordered;
    ordered.reserve(c);
    // Moves the observations into sorted order, so from here on the correlated entries of
    // `observations` are moved-from. `correlated[k]` still gives the input index of `ordered[k]`,
    // which is what links a sample to its delay.
    for (std::size_t i : correlated) ordered.push_back(std::move(observations[i]));
    std::vector<std::pair<std::size_t, std::size_t>> groups;
    for (std::size_t k = 0; k < c;) {
        // Sorting made equal ids adjacent, so a group is a run of them, stored as a half-open
        // range. Ids A, A, B give (0, 2) and (2, 3).
        std::size_t end = k + 1;
        while (end < c && *ordered[end].observed_satellite_id == *ordered[k].observed_satellite_id) ++end;
        groups.emplace_back(k, end);
        k = end;
    }

    // Read once before the tasks start, so that all groups agree on whether drop lines are
    // collected.
    const bool debug = debug_enabled();
    std::vector<std::vector<AuditSample>> group_samples(groups.size());
    std::vector<std::vector<std::string>> group_drops(groups.size());
    core::parallel_for_each_task(groups.size(), [&](std::size_t g) {
        const auto [begin, end] = groups[g];
        // Stays valid through the loop below, which moves the sensor id out of each observation
        // but leaves the satellite id in place.
        const std::string& satellite_id = *ordered[begin].observed_satellite_id;
        const auto found = cache.find(satellite_id);
        // The group's sample list stays empty, so all its observations appear in the dropped count
        // of the warning below. No per-observation line is recorded for this case.
        if (found == cache.end()) return;
        auto residuals = bodies::satellite::get_residuals_per_observation(
            found->second, std::span<const Observation>(ordered.data() + begin, end - begin));
        std::vector<AuditSample>& samples = group_samples[g];
        samples.reserve(end - begin);
        for (std::size_t k = begin; k < end; ++k) {
            // Results are read by position: entry k - begin belongs to ordered[k].
            auto& residual = residuals[k - begin];
            Observation& observation = ordered[k];
            if (!residual) {
                if (debug) {
                    group_drops[g].push_back(fmt::format("audit: dropping observation {} on satellite {}: {}",
                                                         observation.id, satellite_id, residual.error()));
                }
                continue;
            }
            // Takes the delay through `correlated[k]`, because `ingest_delays` is still in input
            // order while k counts in sorted order. With input ids B, A the sorted position 0 is
            // input 1, so sample 0 gets delay 1.
            samples.push_back(AuditSample{ingest_delays[correlated[k]], std::move(*residual),
                                          std::move(observation.sensor.id), satellite_id,
                                          observation.topocentric_state.epoch});
        }
    });

    // Runs after the pool is done, so the drop lines come out by satellite id and then input
    // order.
    std::size_t retained = 0;
    for (std::size_t g = 0; g < groups.size(); ++g) {
        for (const std::string& line : group_drops[g]) VELUNOR_LOG(log::Level::Debug, kSampleTarget, "{}", line);
        retained += group_samples[g].size();
    }
    if (retained == c) {
        VELUNOR_LOG(log::Level::Info, kSampleTarget, "audit samples: {}/{} correlated observations retained", c, c);
    } else {
        VELUNOR_LOG(log::Level::Warn, kSampleTarget,
                    "audit samples: {}/{} correlated observations retained, {} dropped (uncached satellite or "
                    "residual failure)",
                    retained, c, c - retained);
    }

    std::vector<AuditSample> out;
    out.reserve(retained + uncorrelated.size());
    for (auto& samples : group_samples) {
        for (AuditSample& s : samples) out.push_back(std::move(s));
    }
    // These observations were not moved by the sort above and still sit at their input index,
    // which is also the index of their delay. Their residual and satellite id are empty, and the
    // statistics count them as uncorrelated on that basis.
    for (std::size_t i : uncorrelated) {
        Observation& observation = observations[i];
        out.push_back(AuditSample{ingest_delays[i], std::nullopt, std::move(observation.sensor.id), std::nullopt,
                                  observation.topocentric_state.epoch});
    }
    return out;
}

// The span has to be taken before the observations are moved into collect_samples. It covers
// uncorrelated observations as well, so the cached interval may be wider than the correlated ones
// need.
std::vector<AuditSample> summarize_residuals(std::vector<bodies::TamroElsetRecord> elsets,
                                             std::vector<Observation> observations,
                                             std::vector<std::optional<double>> ingest_delays) {
    ObservationSpan span;
    span.include(observations);
    const SatelliteCache cache = build_satellite_cache(std::move(elsets), span);
    return collect_samples(cache, std::move(observations), std::move(ingest_delays));
}

// ---- statistics -------------------------------------------------------------------------------

namespace {

// The quantities a statistics set can hold. All but IngestDelay are read from a sample's residual;
// IngestDelay comes from the sample itself and is special-cased wherever fields are looped over.
enum class Field : std::uint8_t { Time, Range, RangeRate, Angular, AngularRate, Tdoa, IngestDelay };

// The names are more than labels: `limit` appends "_bias" or "_noise" to them to find a sensor's
// expected values, and build_summaries compares with "ingest_delay". Renaming one here breaks
// those lookups without a compile error.
constexpr std::string_view field_name(Field field) noexcept {
    switch (field) {
        case Field::Time: return "time";
        case Field::Range: return "range";
        case Field::RangeRate: return "range_rate";
        case Field::Angular: return "angular";
        case Field::AngularRate: return "angular_rate";
        case Field::Tdoa: return "tdoa";
        case Field::IngestDelay: return "ingest_delay";
    }
    return "";
}

// Angular values are scaled by kRadToDeg, so their medians, and the limits they are compared with,
// are in degrees. The other residuals pass through unchanged, and a residual that was not measured
// gives none.
std::optional<double> residual_value(const ObservationResidual& r, Field field) noexcept {
    switch (field) {
        case Field::Time: return r.time;
        case Field::Range: return r.range;
        case Field::RangeRate: return r.range_rate;
        case Field::Angular: return r.angle ? std::optional<double>(*r.angle * kRadToDeg) : std::nullopt;
        case Field::AngularRate:
            return r.angular_rate ? std::optional<double>(*r.angular_rate * kRadToDeg) : std::nullopt;
        case Field::Tdoa: return r.tdoa;
        case Field::IngestDelay: return std::nullopt;
    }
    return std::nullopt;
}

// Median of `values` (non-empty) by selection in place: the element of rank n/2, averaged with the
// largest element below it for an even count.
double select_median(std::vector<double>& values) {
    // Reorders the caller's vector. For {4, 1, 3, 2}, m is 2 and selection puts 3 at index 2 with
    // 1 and 2 before it; the largest of those is 2, so the median is 2.5. For {5, 1, 3}, m is 1
    // and the result is 3.
    const std::size_t m = values.size() / 2;
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(m), values.end());
    const double upper = values[m];
    if (values.size() % 2 == 1) return upper;
    const double lower = *std::max_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(m));
    return (lower + upper) * 0.5;
}

// Collects one pool of values per requested field and reduces each to a median and a MAD. Entries
// come out in the order of `fields`, and a field without values still gets an entry, with both
// numbers empty.
AuditStatistics statistics_of(SampleRefs samples, std::span<const Field> fields) {
    AuditStatistics out;
    std::vector<std::vector<double>> pools(fields.size());
    for (std::size_t j = 0; j < fields.size(); ++j) {
        if (fields[j] != Field::IngestDelay) pools[j].reserve(samples.size());
    }
    for (const AuditSample* s : samples) {
        // Presence of a residual decides the count, and an uncorrelated sample adds nothing to the
        // residual pools. It can still contribute an ingest delay, which is why that pool is built
        // separately below.
        if (!s->residual) {
            ++out.uncorrelated_observation_count;
            continue;
        }
        ++out.correlated_observation_count;
        for (std::size_t j = 0; j < fields.size(); ++j) {
            if (fields[j] == Field::IngestDelay) continue;
            if (const auto v = residual_value(*s->residual, fields[j])) pools[j].push_back(*v);
        }
    }
    out.observed_satellite_count = observed_satellite_count(samples);
    out.statistics.reserve(fields.size());
    for (std::size_t j = 0; j < fields.size(); ++j) {
        if (fields[j] == Field::IngestDelay) pools[j] = ingest_delay_pool(samples);
        out.statistics.emplace_back(field_name(fields[j]), measurement_statistics(std::move(pools[j])));
    }
    return out;
}

// The order within each list becomes the order of the statistics and then of the fields in a
// summary.
constexpr Field kDoaFields[] = {Field::Tdoa, Field::IngestDelay};
constexpr Field kRadarFields[] = {Field::Range, Field::RangeRate, Field::Angular, Field::AngularRate,
                                  Field::IngestDelay};
constexpr Field kOpticalFields[] = {Field::Time, Field::Angular, Field::AngularRate, Field::IngestDelay};
constexpr Field kAntennaFields[] = {Field::Range,       Field::RangeRate, Field::Angular,
                                    Field::AngularRate, Field::Tdoa,      Field::IngestDelay};

}  // namespace

// Gives the median and the median absolute deviation from it, unscaled. For {1, 2, 3, 4, 100} the
// median is 3, the deviations are {2, 1, 0, 1, 97} and the MAD is 1, so the outlier has little
// effect.
MeasurementStatistics measurement_statistics(std::vector<double> values) {
    // NaN has to go before the selection, because it breaks the strict ordering nth_element
    // requires. An input with no finite value returns the default result.
    std::erase_if(values, [](double v) { return !std::isfinite(v); });
    if (values.empty()) return {};
    const double m = select_median(values);
    for (double& v : values) v = std::abs(v - m);
    return {m, select_median(values)};
}

std::vector<double> ingest_delay_pool(SampleRefs samples) {
    std::vector<double> pool;
    pool.reserve(samples.size());
    for (const AuditSample* s : samples) {
        if (s->ingest_delay) pool.push_back(*s->ingest_delay);
    }
    return pool;
}

// Counts distinct ids through views into the samples, so nothing is copied. Uncorrelated samples
// have no id and do not count.
std::uint64_t observed_satellite_count(SampleRefs samples) {
    std::unordered_set<std::string_view> ids;
    for (const AuditSample* s : samples) {
        if (s->satellite_id) ids.insert(*s->satellite_id);
    }
    return ids.size();
}

AuditStatistics doa_statistics(SampleRefs samples) { return statistics_of(samples, kDoaFields); }
AuditStatistics radar_statistics(SampleRefs samples) { return statistics_of(samples, kRadarFields); }
AuditStatistics optical_statistics(SampleRefs samples) { return statistics_of(samples, kOpticalFields); }
AuditStatistics antenna_statistics(SampleRefs samples) { return statistics_of(samples, kAntennaFields); }

// ---- ingest delay -----------------------------------------------------------------------------

namespace {

// The delay of one record, and the WARN text of an unparsable creation epoch.
struct DelayOutcome {
    std::optional<double> delay;
    std::string warning;
    bool failed = false;
};

// Does no logging itself, because it also runs on pool threads; the callers log and report in a
// fixed order. The creation epoch is the first operand of the difference and the observation epoch
// the second, the same order as last and first in build_summaries.
DelayOutcome delay_of(const std::optional<std::string>& creation_epoch, const std::string& epoch) {
    DelayOutcome out;
    if (!creation_epoch) return out;
    auto created = time::from_iso(*creation_epoch);
    if (!created) {
        out.warning = fmt::format("ingest_delay: failed to parse creation_epoch '{}': {}", *creation_epoch,
                                  created.error().display());
        return out;
    }
    auto observed = time::from_iso(epoch);
    // An unreadable observation epoch yields an empty delay with neither a warning nor a failure,
    // unlike an unreadable creation epoch, which carries a warning text.
    if (!observed) return out;
    auto span = time::difference(*created, *observed);
    if (!span) {
        // The one outcome that becomes an error for the caller; the other cases without a delay
        // return an empty value.
        out.failed = true;
        return out;
    }
    out.delay = days_and_nanoseconds_seconds(span->days, span->nanoseconds);
    return out;
}

}  // namespace

Result<std::optional<double>, std::string> ingest_delay(const std::optional<std::string>& creation_epoch,
                                                        const std::string& epoch) {
    DelayOutcome outcome = delay_of(creation_epoch, epoch);
    if (!outcome.warning.empty()) VELUNOR_LOG(log::Level::Warn, kAuditTarget, "{}", outcome.warning);
    if (outcome.failed) return Err{std::string(kMixedSystemSubtractionText)};
    return outcome.delay;
}

template <class Record>
Result<std::vector<std::optional<double>>, std::string> ingest_delays(std::span<const Record> records) {
    // Parsing runs in parallel into one outcome per record; the serial loop below then logs in
    // record order and stops at the first failure. Warnings of records after that failure are
    // therefore not logged.
    std::vector<DelayOutcome> outcomes(records.size());
    core::parallel_for(records.size(), [&](std::size_t i) {
        outcomes[i] = delay_of(records[i].creation_epoch, records[i].epoch);
    });
    std::vector<std::optional<double>> delays;
    delays.reserve(records.size());
    for (DelayOutcome& o : outcomes) {
        if (!o.warning.empty()) VELUNOR_LOG(log::Level::Warn, kAuditTarget, "{}", o.warning);
        if (o.failed) return Err{std::string(kMixedSystemSubtractionText)};
        delays.push_back(o.delay);
    }
    return delays;
}

// The template is defined in this source file, so other translation units can link just the record
// types instantiated here. Another type used from outside needs its own line.
template Result<std::vector<std::optional<double>>, std::string> ingest_delays(
    std::span<const TamroOpticalObservation>);
template Result<std::vector<std::optional<double>>, std::string> ingest_delays(std::span<const TamroRadarObservation>);
template Result<std::vector<std::optional<double>>, std::string> ingest_delays(std::span<const TamroDoaObservation>);

// ---- summaries --------------------------------------------------------------------------------

namespace {

// The key is the field name plus the suffix, such as "range" and "_bias" giving "range_bias". A
// null map and a missing key both mean that no limit is known.
std::optional<double> limit(const std::unordered_map<std::string, double>* limits, std::string_view field,
                            std::string_view suffix) {
    if (limits == nullptr) return std::nullopt;
    std::string key;
    key.reserve(field.size() + suffix.size());
    key.append(field).append(suffix);
    const auto found = limits->find(key);
    if (found == limits->end()) return std::nullopt;
    return found->second;
}

// "degraded" when the bias leaves |B| + k·N or the robust sigma exceeds ratio·N; comparisons
// with NaN are false.
bool field_degraded(std::optional<double> bias, std::optional<double> sigma,
                    const std::unordered_map<std::string, double>* limits, std::string_view field) {
    if (!bias && !sigma) return false;
    const auto expected_bias = limit(limits, field, "_bias");
    const auto expected_noise = limit(limits, field, "_noise");
    // Both tests scale with the expected noise, so without it nothing can be judged. A missing
    // expected bias disables just the first test, and the sigma test still runs.
    if (!expected_noise) return false;
    // Signs are dropped on both sides. With an expected bias of -2 and a noise of 1, a measured
    // bias of 4 is degraded when 4 > 2 + k. Equality does not count as degraded.
    if (bias && expected_bias && std::abs(*bias) > std::abs(*expected_bias) + kStatusBiasMarginK * *expected_noise) {
        return true;
    }
    return sigma && *sigma > kStatusNoiseRatio * *expected_noise;
}

}  // namespace

// Handles each sensor in one of two ways. A sensor with limits is audited over its latest window
// and may be marked degraded; one without limits is audited over its whole history, provided that
// history is long enough. Summaries come out in ascending sensor id order.
Result<std::vector<AuditSummary>, std::string> build_summaries(std::span<const AuditSample> samples,
                                                               std::span<const std::string> extra_sensor_ids,
                                                               std::string_view sensor_type,
                                                               const time::TimeSpan& latest_span,
                                                               const time::TimeSpan& full_span,
                                                               const ExpectedLimits& limits,
                                                               StatisticsFunction statistics) {
    const double full_seconds = span_seconds(full_span);
    if (span_seconds(latest_span) > full_seconds) return Err{std::string(kSpanOrderText)};

    // The keys are views into `samples` and `extra_sensor_ids`, and the groups hold pointers to
    // the samples, so both inputs must outlive the loop. The ordered map fixes the order of the
    // output.
    std::map<std::string_view, std::vector<const AuditSample*>> groups;
    for (const std::string& id : extra_sensor_ids) groups.try_emplace(id);
    for (const AuditSample& s : samples) groups[s.sensor_id].push_back(&s);

    std::vector<AuditSummary> out;
    std::vector<const AuditSample*> audited;
    for (const auto& [sensor_id, group] : groups) {
        // An id that came in through `extra_sensor_ids` may have no samples; the calls to front()
        // below need at least one.
        if (group.empty()) continue;
        ModifiedJulianDate last = group.front()->epoch;
        ModifiedJulianDate first = last;
        for (const AuditSample* s : group) {
            last = std::max(last, s->epoch);
            first = std::min(first, s->epoch);
        }
        const auto listed = limits.find(std::string(sensor_id));
        const std::unordered_map<std::string, double>* sensor_limits =
            listed != limits.end() ? &listed->second : nullptr;
        // The vector is reused across sensors, so it has to be emptied before the window loop
        // appends to it.
        audited.clear();
        if (sensor_limits != nullptr) {
            // The window is counted back from the sensor's own newest sample, not from the current
            // time, and a sample exactly at its start is included.
            const ModifiedJulianDate start = time::sub_span(last, latest_span);
            for (const AuditSample* s : group) {
                if (!(s->epoch < start)) audited.push_back(s);
            }
        } else {
            auto history = time::difference(last, first);
            if (!history) return Err{std::string(kMixedSystemSubtractionText)};
            // A history shorter than the full span is skipped, not an error; one of equal length
            // is accepted. With a full span of 30 days and 29.5 days of history, 2592000 > 2548800
            // and the sensor gets no summary.
            if (full_seconds > days_and_nanoseconds_seconds(history->days, history->nanoseconds)) continue;
            audited = group;
        }
        AuditStatistics stats = statistics(audited);
        // Samples can exist without any usable number, for example uncorrelated ones without
        // delays. Such a sensor gets no summary, even though its counts are not zero.
        const bool any_value = std::any_of(stats.statistics.begin(), stats.statistics.end(),
                                           [](const auto& entry) { return entry.second.median || entry.second.mad; });
        if (!any_value) continue;

        AuditSummary summary;
        summary.id = core::random_uuid();
        summary.sensor_id = std::string(sensor_id);
        summary.sensor_type = sensor_type;
        summary.trend = sensor_limits != nullptr;
        summary.uncorrelated_observation_count = stats.uncorrelated_observation_count;
        summary.correlated_observation_count = stats.correlated_observation_count;
        summary.observed_satellite_count = stats.observed_satellite_count;
        // Taken from the audited samples, not the whole group, so in trend mode it is the start of
        // the data in the window and can be later than `first`.
        for (const AuditSample* s : audited) {
            if (!summary.first_epoch || s->epoch < *summary.first_epoch) summary.first_epoch = s->epoch;
        }
        summary.last_epoch = last;
        summary.fields.reserve(stats.statistics.size());
        for (const auto& [field, measured] : stats.statistics) {
            // The median serves as the bias, and the MAD times kMadToSigma as the noise, an
            // estimate of the standard deviation that outliers barely move.
            FieldSummary f{field, measured.median,
                           measured.mad ? std::optional<double>(kMadToSigma * *measured.mad) : std::nullopt,
                           std::nullopt};
            // An ingest delay has no degraded state, so its flag stays empty. Other fields get a
            // definite value, false when the sensor has no limits, and one degraded field marks
            // the whole summary.
            if (field != "ingest_delay") {
                f.degraded = summary.trend && field_degraded(f.bias, f.noise, sensor_limits, field);
                summary.degraded = summary.degraded || *f.degraded;
            }
            summary.fields.push_back(f);
        }
        out.push_back(std::move(summary));
    }
    return out;
}

// ---- audit cores ------------------------------------------------------------------------------

namespace {

// Every payload through its builder on the pool, in record order. With several failures the
// text of the first failing record is kept: records after a known failure are skipped, records
// before it always run.
template <class Payload, class Builder>
Result<std::vector<Observation>, std::string> convert_all(std::vector<Payload> payloads, Builder build) {
    const std::size_t n = payloads.size();
    std::vector<std::optional<Observation>> slots(n);
    // The lowest failing index seen so far; n stands for no failure.
    std::atomic<std::size_t> first_failure{n};
    std::mutex failure_mutex;
    std::string failure_text;
    core::parallel_for(n, [&](std::size_t i) {
        // Relaxed order is enough: a stale, higher value merely lets a record be converted
        // needlessly. The index only decreases, so a record before the first failure is not
        // skipped.
        if (i > first_failure.load(std::memory_order_relaxed)) return;
        auto observation = build(std::move(payloads[i]));
        if (observation) {
            slots[i].emplace(std::move(*observation));
            return;
        }
        const std::lock_guard lock(failure_mutex);
        // Tested again under the lock, because another thread may have recorded a lower index
        // meanwhile. If 7 fails, then 3, then 5, the text of 7 is replaced by that of 3 and 5 is
        // ignored.
        if (i < first_failure.load(std::memory_order_relaxed)) {
            first_failure.store(i, std::memory_order_relaxed);
            failure_text = std::move(observation.error());
        }
    });
    if (first_failure.load() < n) return Err{std::move(failure_text)};
    std::vector<Observation> out;
    out.reserve(n);
    // With no failure recorded, no record was skipped and each slot is filled, so the dereference
    // is valid.
    for (auto& slot : slots) out.push_back(std::move(*slot));
    return out;
}

template <class Payload>
Result<std::vector<AuditSample>, std::string> audit_kind(std::vector<bodies::TamroElsetRecord> elsets,
                                                         std::vector<Payload> records) {
    // Must come before the records are moved into observations_from, as it reads their epoch
    // strings. It also means a delay error is reported ahead of a conversion error. Conversion
    // keeps one observation per record in order, so delay i still belongs to observation i.
    auto delays = ingest_delays(std::span<const Payload>(records));
    if (!delays) return Err{std::move(delays.error())};
    auto observations = observations_from(std::move(records));
    if (!observations) return Err{std::move(observations.error())};
    return summarize_residuals(std::move(elsets), std::move(*observations), std::move(*delays));
}

}  // namespace

Result<std::vector<Observation>, std::string> observations_from(std::vector<TamroOpticalObservation> payloads) {
    return convert_all(std::move(payloads), [](TamroOpticalObservation r) {
        return elements::topocentric_state::from_tamro_optical_observation(std::move(r));
    });
}

Result<std::vector<Observation>, std::string> observations_from(std::vector<TamroRadarObservation> payloads) {
    return convert_all(std::move(payloads), [](TamroRadarObservation r) {
        return elements::topocentric_state::from_tamro_radar_observation(std::move(r));
    });
}

Result<std::vector<Observation>, std::string> observations_from(std::vector<TamroDoaObservation> payloads) {
    return convert_all(std::move(payloads), [](TamroDoaObservation r) {
        return elements::topocentric_state::from_tamro_doa_observation(std::move(r));
    });
}

Result<std::vector<Observation>, std::string> observations_from(std::vector<TamroRfObservation> payloads) {
    return convert_all(std::move(payloads), [](TamroRfObservation r) {
        return elements::topocentric_state::from_tamro_rf_observation(std::move(r));
    });
}

Result<std::vector<AuditSample>, std::string> audit_optical(std::vector<bodies::TamroElsetRecord> elsets,
                                                            std::vector<TamroOpticalObservation> records) {
    return audit_kind(std::move(elsets), std::move(records));
}

Result<std::vector<AuditSample>, std::string> audit_radar(std::vector<bodies::TamroElsetRecord> elsets,
                                                          std::vector<TamroRadarObservation> records) {
    return audit_kind(std::move(elsets), std::move(records));
}

Result<std::vector<AuditSample>, std::string> audit_doa(std::vector<bodies::TamroElsetRecord> elsets,
                                                        std::vector<TamroDoaObservation> records) {
    return audit_kind(std::move(elsets), std::move(records));
}

// Audits three record kinds against a single satellite cache. All delays are computed first, while
// the records are intact, then all conversions run; the first error in that sequence ends the
// call, so a DOA delay error is returned before an optical conversion error.
Result<FleetSamples, std::string> collect_fleet_samples(std::vector<TamroOpticalObservation> optical,
                                                        std::vector<TamroRadarObservation> radar,
                                                        std::vector<TamroDoaObservation> doa,
                                                        std::vector<bodies::TamroElsetRecord> elsets) {
    auto optical_delays = ingest_delays(std::span<const TamroOpticalObservation>(optical));
    if (!optical_delays) return Err{std::move(optical_delays.error())};
    auto radar_delays = ingest_delays(std::span<const TamroRadarObservation>(radar));
    if (!radar_delays) return Err{std::move(radar_delays.error())};
    auto doa_delays = ingest_delays(std::span<const TamroDoaObservation>(doa));
    if (!doa_delays) return Err{std::move(doa_delays.error())};

    auto optical_observations = observations_from(std::move(optical));
    if (!optical_observations) return Err{std::move(optical_observations.error())};
    auto radar_observations = observations_from(std::move(radar));
    if (!radar_observations) return Err{std::move(radar_observations.error())};
    auto doa_observations = observations_from(std::move(doa));
    if (!doa_observations) return Err{std::move(doa_observations.error())};

    // Covers all three kinds, so each satellite is built once with an ephemeris that serves both
    // groups.
    ObservationSpan span;
    span.include(*optical_observations);
    span.include(*radar_observations);
    span.include(*doa_observations);
    const SatelliteCache cache = build_satellite_cache(std::move(elsets), span);

    // The antenna group: radar observations, then DOA observations, each with its own delay.
    std::vector<Observation> antenna = std::move(*radar_observations);
    antenna.reserve(antenna.size() + doa_observations->size());
    for (Observation& o : *doa_observations) antenna.push_back(std::move(o));
    // Joined in the same order as the observations, radar then DOA. With 2 radar records, DOA
    // record 0 is entry 2 in both lists.
    std::vector<std::optional<double>> antenna_delays = std::move(*radar_delays);
    antenna_delays.insert(antenna_delays.end(), doa_delays->begin(), doa_delays->end());

    FleetSamples out;
    // The tasks share the cache read-only, move from separate inputs and write different members
    // of `out`, so they need no lock. collect_samples starts pool tasks of its own, so these calls
    // nest.
    core::parallel_for_each_task(2, [&](std::size_t which) {
        if (which == 0) {
            out.telescope = collect_samples(cache, std::move(*optical_observations), std::move(*optical_delays));
        } else {
            out.antenna = collect_samples(cache, std::move(antenna), std::move(antenna_delays));
        }
    });
    return out;
}

}  // namespace velunor::schemas::audit_sample
