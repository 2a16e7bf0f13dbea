// Synthetic observation corpora: a deterministic population of objects on reproducible orbits
// per orbit regime, observed over an epoch grid by the sensors of a set of ground sites, and
// delivered without object labels under opaque, epoch-ordered identifiers, with the truth kept
// beside them. Only the observation noise and the order within one (epoch, sensor) group depend
// on the campaign seed, so one configuration always gives one corpus.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "objects/ground_station.hpp"
#include "elements/sensor.hpp"
#include "elements/sensor_constraints.hpp"
#include "core/result.hpp"
#include "elements/geodetic.hpp"
#include "elements/keplerian.hpp"
#include "elements/orbit_regime.hpp"
#include "elements/observation.hpp"
#include "time/modified_julian_date.hpp"

namespace velunor::bodies {

// One regime's share of the ordinary population.
struct RegimePopulation {
    std::uint64_t count = 0;
    elements::OrbitRegime regime = elements::OrbitRegime::LEO;
};

// Objects that may appear only at the leading `appearances` epochs of the grid: too few sightings
// to form a track, so their correct fate downstream is to stay orphans.
struct SparsePopulation {
    std::uint64_t count = 0;
    std::uint64_t appearances = 0;
    elements::OrbitRegime regime = elements::OrbitRegime::LEO;
};

// Co-moving objects on one orbit, trailing one another by `mean_anomaly_offset` [rad].
struct ConfusableCluster {
    std::uint64_t members = 0;
    double mean_anomaly_offset = 0.0;
    elements::OrbitRegime regime = elements::OrbitRegime::LEO;
};

// A 10° elevation mask for a ground site (π/2 + 10° from the Earth's centre) and nothing else: the
// permissive default would let a low orbit be seen from everywhere at once, through the Earth.
[[nodiscard]] SensorConstraints default_corpus_constraints() noexcept;

// What to synthesize and how to observe it. Nothing is validated here: a cadence that is not a
// positive finite number of seconds, or a negative or infinite duration, gives an empty grid.
struct SyntheticCorpusConfig {
    std::vector<RegimePopulation> population;
    std::vector<ConfusableCluster> clusters;
    std::vector<SparsePopulation> sparse;
    SensorConstraints constraints = default_corpus_constraints();
    time::ModifiedJulianDate start{};
    time::TimeSpan duration{};
    time::TimeSpan cadence{};
    std::uint64_t seed = 0;
    std::optional<std::uint64_t> duplicate_every;  // absent: no duplicates (0 is never stored)
};

// Unattributed observations plus their truth.
struct SyntheticCorpus {
    std::vector<estimation::Observation> observations;               // ascending by epoch, obs-NNNNNNNNN
    std::map<std::string, std::string> truth_by_observation;         // observation id → object id
    std::map<std::string, elements::OrbitRegime> regime_by_object;   // object id → regime
};

// The largest epoch grid generation builds; a longer one is refused before it is allocated.
inline constexpr std::uint64_t kMaxCorpusGridEpochs = 10'000'000;
// The most objects one configuration may synthesize; more are refused before any is built.
inline constexpr std::uint64_t kMaxCorpusObjects = 10'000'000;

// One synthesized object before propagation.
struct SyntheticObjectSpec {
    std::optional<std::uint64_t> appearance_limit;
    std::string identifier;
    elements::KeplerianElements elements;
    elements::OrbitRegime regime = elements::OrbitRegime::LEO;
};

// The epoch grid start + k·cadence, k = 0 … floor(duration / cadence), each epoch from its own
// product; empty for a cadence that is not positive and finite or a duration that is negative or
// infinite. A grid of more than kMaxCorpusGridEpochs epochs is refused.
[[nodiscard]] Result<std::vector<time::ModifiedJulianDate>, std::string> corpus_epoch_grid(
    const SyntheticCorpusConfig& config);

// The objects of a configuration in generation order: ordinary population, clusters, sparse.
// More than kMaxCorpusObjects objects in all are refused.
[[nodiscard]] Result<std::vector<SyntheticObjectSpec>, std::string> corpus_objects(const SyntheticCorpusConfig& config);

// Propagates every object over the grid, lets every station that sees it (by `config.constraints`;
// of a station only its geodetic position and hosted sensors are read) observe it with each of its
// sensors, and delivers the observations in (epoch, sensor, seeded
// hash) order. The first failure ends the generation with its text.
[[nodiscard]] Result<SyntheticCorpus, std::string> generate_synthetic_corpus(const SyntheticCorpusConfig& config,
                                                                            std::span<const GroundStation> stations);

}  // namespace velunor::bodies
