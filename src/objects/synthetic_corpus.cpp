/*
 * Generates simulated observations of an artificial satellite population, together with the truth
 * of which object each one shows. The configuration is first expanded into an epoch grid and an
 * object list, each checked against its limit before memory is reserved. Every object is then
 * propagated along the grid and observed by the sensors of each station whose constraints pass,
 * which fills one list of pending records. That list is sorted by time, sensor and a seeded hash,
 * and only then are observation ids handed out, so an id reflects delivery order and not the
 * object. The object's identity is left to the truth map.
 */
#include "objects/synthetic_corpus.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <numbers>
#include <utility>

#include "core/fnv1a.hpp"
#include "elements/topocentric_state/simulated_observation.hpp"
#include "eop/epoch_numbers.hpp"
#include "objects/satellite/satellite.hpp"

namespace velunor::bodies {
namespace {

using core::ReferenceFrame;
using elements::CartesianState;
using elements::CartesianVector;
using elements::KeplerianElements;
using elements::OrbitRegime;
using time::ModifiedJulianDate;

// Node and mean-anomaly sequence (π(3 − √5)) and argument-of-perigee sequence of the population.
constexpr double kGoldenAngle = 2.399963229728653;
constexpr double kPerigeeStep = 1.7279977551801;
constexpr double kTwoPi = 6.283185307179586;
// Gravitational parameter of the element conversion: that of the default Earth gravity model.
constexpr double kMu = 398600.4415;
// Angle indices of the three groups: populations count from 0, cluster c uses 1000 + c, and sparse
// group s starts at 2000 + 100 s. The ranges stay apart only up to 1000 objects per population
// entry, 1000 clusters and 100 objects per sparse group. Past that, indices repeat, and equal
// indices in one regime give equal elements.
constexpr std::uint64_t kClusterIndexBase = 1000;
constexpr std::uint64_t kSparseIndexBase = 2000;
constexpr std::uint64_t kSparseIndexStep = 100;
// Start of the delivery-order hash; fixed so that every run orders alike.
constexpr std::uint64_t kCampaignHashInitial = core::kFnv1aOffsetBasis;

// The part of an orbit shared by all objects of a regime, in kilometres and radians.
struct RegimeShape {
    double semi_major_axis;
    double eccentricity;
    double inclination;
};

// LEO about 51.6°, MEO 55°, GEO 0.05°, HEO (Molniya-like) 63.4°.
constexpr RegimeShape regime_shape(OrbitRegime regime) noexcept {
    switch (regime) {
        case OrbitRegime::LEO: return {6878.0, 0.001, 0.9011};
        case OrbitRegime::MEO: return {26560.0, 0.001, 0.9599};
        case OrbitRegime::GEO: return {42164.0, 0.0001, 0.0009};
        case OrbitRegime::HEO: return {60000.0, 0.6, 1.1072};
    }
    // Reached only for a value outside the four enumerators, which then gets the LEO shape.
    return {6878.0, 0.001, 0.9011};
}

// A pure function of regime and index, so a corpus can be rebuilt exactly. The angles are
// multiples of fixed steps wrapped to one turn: index 0 gives three zeros, while index 3 gives a
// node of 7.1999 - 6.2832 = 0.9167 rad, a perigee argument of 5.1840 rad and a mean anomaly of
// 1.8334 rad.
KeplerianElements elements_for(OrbitRegime regime, std::uint64_t angle_index) noexcept {
    const RegimeShape shape = regime_shape(regime);
    const double x = static_cast<double>(angle_index);
    return {shape.semi_major_axis,
            shape.eccentricity,
            shape.inclination,
            std::fmod(x * kGoldenAngle, kTwoPi),
            std::fmod(x * kPerigeeStep, kTwoPi),
            std::fmod(2.0 * (x * kGoldenAngle), kTwoPi)};
}

// `value` in decimal, zero-padded to at least `width` digits.
std::string padded(std::uint64_t value, int width) {
    // A 64-bit value has at most 20 digits and the widths used here are 4 and 9, so 32 bytes never
    // truncate and the returned length is valid. With width 4, 12 becomes "0012" and 12345 keeps
    // its five digits.
    char buffer[32];
    const int length = std::snprintf(buffer, sizeof buffer, "%0*llu", width, static_cast<unsigned long long>(value));
    return std::string(buffer, static_cast<std::size_t>(length));
}

// An observation with the keys that decide its place in the delivery. object_id travels beside it
// because the delivered observation has its satellite id cleared.
struct PendingObservation {
    estimation::Observation observation;
    std::string sensor_id;
    std::int64_t epoch_days = 0;
    std::int64_t epoch_nanoseconds = 0;
    std::uint64_t order_key = 0;
    std::string object_id;
};

// An object's state at each of its epochs, fed to every station in turn.
Status<std::string> observe_object(const SyntheticObjectSpec& spec, std::span<const ModifiedJulianDate> grid,
                                   std::uint64_t campaign_hash, const SyntheticCorpusConfig& config,
                                   std::span<const GroundStation> stations,
                                   std::span<const CartesianVector> station_positions,
                                   std::vector<PendingObservation>& pending) {
    auto initial = elements::to_cartesian(spec.elements, config.start, ReferenceFrame::TEME, kMu);
    if (!initial) return Err{std::move(initial).error()};
    Satellite satellite;
    satellite.id = spec.identifier;
    satellite.set_cartesian_state(std::move(initial).value());
    // Taken from the satellite so that the stations are lifted to TEME with the same priority
    // setting as its integrator.
    const frames::PerformancePriority priority = satellite.integrator.settings.performance_priority;

    std::size_t epoch_count = grid.size();
    // The limit counts grid epochs from the start, not successful observations: a limit of 3
    // allows the first three epochs even if no station sees the object then. Comparing before the
    // cast keeps the cast value below grid.size().
    if (spec.appearance_limit && *spec.appearance_limit < epoch_count) {
        epoch_count = static_cast<std::size_t>(*spec.appearance_limit);
    }
    const std::uint64_t object_hash = core::fnv1a(spec.identifier);
    // A missing Sun or Moon table of a declared gate is looked up once for all the epochs.
    const auto tables = elements::ephemeris::exclusion_tables(config.constraints);
    for (std::size_t e = 0; e < epoch_count; ++e) {
        const ModifiedJulianDate& epoch = grid[e];
        auto state = satellite.get_state_at_epoch(epoch, ReferenceFrame::TEME);
        if (!state) return Err{"propagating '" + spec.identifier + "': " + state.error().display()};
        // Seed, days and nanoseconds are the same for all sensors at this epoch, so that part of
        // the hash is computed once and extended per sensor below.
        const std::uint64_t epoch_hash = core::fnv1a_word(
            core::fnv1a_word(campaign_hash, static_cast<std::uint64_t>(epoch.days)),
            static_cast<std::uint64_t>(epoch.nanoseconds));
        for (std::size_t s = 0; s < stations.size(); ++s) {
            const CartesianState fixed{epoch, station_positions[s], CartesianVector{}, std::nullopt,
                                       ReferenceFrame::ITRF};
            auto observer = elements::to_reference_frame(fixed, ReferenceFrame::TEME, priority);
            if (!observer) return Err{std::move(observer).error()};
            // The gate is decided per station, so a refusal skips all of its sensors at this epoch
            // and is not an error.
            if (!elements::topocentric_state::passes_sensor_constraints(*observer, *state, config.constraints,
                                                                        tables)) {
                continue;
            }
            for (const Sensor& sensor : stations[s].sensors) {
                auto simulated = elements::topocentric_state::simulated_observation(
                    sensor, *observer, *state, epoch, ReferenceFrame::TEME, config.seed, spec.identifier);
                if (!simulated) return Err{std::move(simulated).error()};
                // Sensor and object complete the key. Among records of one epoch and one sensor it
                // orders the objects by hash, so delivery does not simply follow the object list.
                const std::uint64_t order_key =
                    core::fnv1a_word(core::fnv1a_word(epoch_hash, core::fnv1a(sensor.id)), object_hash);
                pending.push_back(PendingObservation{std::move(simulated).value(), sensor.id, epoch.days,
                                                     epoch.nanoseconds, order_key, spec.identifier});
            }
        }
    }
    return Unit{};
}

}  // namespace

SensorConstraints default_corpus_constraints() noexcept {
    SensorConstraints constraints;
    // 100 degrees, about 1.7453 rad; the other constraints keep their defaults.
    constraints.minimum_earth_angle = 100.0 * std::numbers::pi / 180.0;
    return constraints;
}

Result<std::vector<ModifiedJulianDate>, std::string> corpus_epoch_grid(const SyntheticCorpusConfig& config) {
    const double cadence_s = time::in_seconds(config.cadence);
    const double duration_s = time::in_seconds(config.duration);
    std::vector<ModifiedJulianDate> grid;
    // The negated comparison also catches NaN. Such spans give an empty grid rather than an error,
    // and the corpus then lists its objects without observations.
    if (!(cadence_s > 0.0) || std::isinf(cadence_s) || duration_s < 0.0 || std::isinf(duration_s)) return grid;
    // The number of whole cadences in the duration, counted on the spans' exact nanoseconds: the
    // same quotient in doubles of seconds loses the last epoch where rounding the nanoseconds to
    // seconds pushes the cadence up (60 s reads as 60.00000000000001 s, so 600 / 60 would floor to
    // 9). 2^64 and above saturate.
    const auto total_ns = [](const time::TimeSpan& span) {
        // The cast comes before the multiplication, so the product is formed in 128 bits and a
        // large day count cannot overflow it.
        return static_cast<__int128>(span.days) * 86'400'000'000'000 + span.nanoseconds;
    };
    const __int128 duration_ns = total_ns(config.duration);
    const __int128 cadence_ns = total_ns(config.cadence);
    if (cadence_ns <= 0 || duration_ns < 0) return grid;  // spans given as non-canonical pairs
    const auto quotient = static_cast<unsigned __int128>(duration_ns / cadence_ns);
    const std::uint64_t n = quotient > std::numeric_limits<std::uint64_t>::max()
                                ? std::numeric_limits<std::uint64_t>::max()
                                : static_cast<std::uint64_t>(quotient);
    // n counts steps and the grid has n + 1 epochs, hence >= here: 600 s at 60 s gives n = 10 and
    // 11 epochs.
    if (n >= kMaxCorpusGridEpochs) {
        // For a saturated n, n + 1 would wrap to 0, so that text is written out.
        const std::string epochs =
            n == std::numeric_limits<std::uint64_t>::max() ? "18446744073709551616" : std::to_string(n + 1);
        return Err{"synthetic corpus grid of " + epochs + " epochs exceeds the limit of " +
                   std::to_string(kMaxCorpusGridEpochs) + " epochs"};
    }
    grid.reserve(static_cast<std::size_t>(n) + 1);
    for (std::uint64_t k = 0; k <= n; ++k) {
        // Each epoch is computed from the start and k, not from the previous epoch, so rounding
        // errors do not build up along the grid.
        const double seconds = cadence_s * static_cast<double>(k);
        grid.push_back(config.start + time::TimeSpan::from_seconds(seconds));
    }
    return grid;
}

Result<std::vector<SyntheticObjectSpec>, std::string> corpus_objects(const SyntheticCorpusConfig& config) {
    // Summed in 128 bits: no list of counts can wrap the total under the limit.
    unsigned __int128 total = 0;
    for (const RegimePopulation& entry : config.population) total += entry.count;
    for (const ConfusableCluster& cluster : config.clusters) total += cluster.members;
    for (const SparsePopulation& entry : config.sparse) total += entry.count;
    if (total > kMaxCorpusObjects) {
        std::string count;
        // std::to_string has no 128-bit overload, so digits are peeled off the low end and put in
        // front: 1203 yields 3, 0, 2, 1. The total is above the limit here and so not zero, which
        // guarantees at least one digit.
        for (unsigned __int128 rest = total; rest != 0; rest /= 10) {
            count.insert(count.begin(), static_cast<char>('0' + static_cast<int>(rest % 10)));
        }
        return Err{"synthetic corpus of " + count + " objects exceeds the limit of " +
                   std::to_string(kMaxCorpusObjects) + " objects"};
    }
    std::vector<SyntheticObjectSpec> objects;
    objects.reserve(static_cast<std::size_t>(total));
    // Numbering restarts at 0 in each entry and the identifier holds only regime and number, so
    // identifiers are distinct only while a regime appears in a single entry.
    for (const RegimePopulation& entry : config.population) {
        const std::string prefix = std::string(elements::name(entry.regime)) + "-";
        for (std::uint64_t j = 0; j < entry.count; ++j) {
            objects.push_back({std::nullopt, prefix + padded(j, 4), elements_for(entry.regime, j), entry.regime});
        }
    }
    for (std::size_t c = 0; c < config.clusters.size(); ++c) {
        const ConfusableCluster& cluster = config.clusters[c];
        const std::string prefix = std::string(elements::name(cluster.regime)) + "-CLUSTER" + std::to_string(c) + "-";
        const KeplerianElements base = elements_for(cluster.regime, kClusterIndexBase + c);
        for (std::uint64_t j = 0; j < cluster.members; ++j) {
            KeplerianElements member = base;
            // Members share one orbit and differ only in position along it. With an offset of 0.01
            // rad, member 0 is the base itself and member 3 lies 0.03 rad from it.
            member.mean_anomaly =
                std::fmod(base.mean_anomaly + static_cast<double>(j) * cluster.mean_anomaly_offset, kTwoPi);
            objects.push_back({std::nullopt, prefix + padded(j, 4), member, cluster.regime});
        }
    }
    for (std::size_t s = 0; s < config.sparse.size(); ++s) {
        const SparsePopulation& entry = config.sparse[s];
        const std::string prefix = std::string(elements::name(entry.regime)) + "-SPARSE" + std::to_string(s) + "-";
        for (std::uint64_t j = 0; j < entry.count; ++j) {
            // Member 5 of sparse group 1 gets index 100 + 5 + 2000 = 2105. The entry's appearances
            // become the object's epoch limit.
            const std::uint64_t index = kSparseIndexStep * static_cast<std::uint64_t>(s) + j + kSparseIndexBase;
            objects.push_back({entry.appearances, prefix + padded(j, 4), elements_for(entry.regime, index),
                               entry.regime});
        }
    }
    return objects;
}

Result<SyntheticCorpus, std::string> generate_synthetic_corpus(const SyntheticCorpusConfig& config,
                                                              std::span<const GroundStation> stations) {
    auto grid = corpus_epoch_grid(config);
    if (!grid) return Err{std::move(grid).error()};
    auto objects = corpus_objects(config);
    if (!objects) return Err{std::move(objects).error()};
    // Only the seed enters here, so another seed can reorder records that share an epoch and a
    // sensor, but not the order of epochs or sensors.
    const std::uint64_t campaign_hash = core::fnv1a_word(kCampaignHashInitial, config.seed);

    std::vector<CartesianVector> station_positions;
    station_positions.reserve(stations.size());
    for (const GroundStation& station : stations) {
        // Earth-fixed positions do not depend on time, so they are converted once and indexed in
        // parallel with stations.
        station_positions.push_back(elements::geodetic::geodetic_to_earth_fixed(station.position));
    }

    SyntheticCorpus corpus;
    std::vector<PendingObservation> pending;
    for (const SyntheticObjectSpec& spec : *objects) {
        // Recorded before the grid test, so objects that are never observed still have a regime
        // entry. For a repeated identifier the last one wins.
        corpus.regime_by_object.insert_or_assign(spec.identifier, spec.regime);
        if (grid->empty()) continue;
        auto observed = observe_object(spec, *grid, campaign_hash, config, stations, station_positions, pending);
        if (!observed) return Err{std::move(observed).error()};
    }

    // One sort of positions rather than of the records, which carry whole observations; records
    // equal in every key (a shared sensor or object identifier) keep generation order.
    std::vector<std::size_t> order(pending.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    // Time comes first, then the sensor id, then the hash. The final comparison of positions makes
    // the order total, so std::sort gives one result although it is not stable.
    std::sort(order.begin(), order.end(), [&pending](std::size_t left, std::size_t right) {
        const PendingObservation& a = pending[left];
        const PendingObservation& b = pending[right];
        if (a.epoch_days != b.epoch_days) return a.epoch_days < b.epoch_days;
        if (a.epoch_nanoseconds != b.epoch_nanoseconds) return a.epoch_nanoseconds < b.epoch_nanoseconds;
        if (const int bytes = a.sensor_id.compare(b.sensor_id); bytes != 0) return bytes < 0;
        if (a.order_key != b.order_key) return a.order_key < b.order_key;
        return left < right;
    });

    // Zero means no duplicates, just as an unset value does, and this test keeps the modulo below
    // from dividing by zero.
    const bool duplicates = config.duplicate_every && *config.duplicate_every != 0;
    std::uint64_t counter = 0;
    // Takes the observation by value, so the caller chooses between copy and move. The id must be
    // set before the truth map uses it, and push_back comes last because it moves the observation
    // away.
    auto deliver = [&](estimation::Observation observation, const std::string& object_id) {
        observation.id = "obs-" + padded(counter++, 9);
        observation.observed_satellite_id.reset();
        corpus.truth_by_observation.insert_or_assign(observation.id, object_id);
        corpus.observations.push_back(std::move(observation));
    };
    corpus.observations.reserve(pending.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        PendingObservation& record = pending[order[i]];
        // The duplicate is copied out first because the next line moves the record. i counts
        // sorted records, not deliveries: with a setting of 3, records 0, 3 and 6 are doubled, so
        // seven records give ten observations. Both deliveries get their own id and the same
        // truth.
        if (duplicates && i % *config.duplicate_every == 0) deliver(record.observation, record.object_id);
        deliver(std::move(record.observation), record.object_id);
    }
    return corpus;
}

}  // namespace velunor::bodies
