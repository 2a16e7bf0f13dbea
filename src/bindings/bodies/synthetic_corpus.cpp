// SyntheticCorpus: the generated corpus, built only by its static `generate`; every getter
// computes a new Python value from the stored record.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bindings/bodies/ground_station_class.hpp"
#include "bindings/bodies/synthetic_corpus_classes.hpp"
#include "bindings/enums/orbit_regime.hpp"
#include "bindings/estimation/observation_class.hpp"
#include "bindings/glue/bind.hpp"

namespace velunor::bindings {
namespace {
namespace bodies_synthetic_corpus_local {

using bodies::SyntheticCorpus;
using estimation::Observation;

// The stations arrive as copies and the configuration is copied too; the generation then runs with
// the interpreter lock released, because propagation may wait on the locks of tables read on first
// use (Earth orientation, Sun and Moon, space weather), and no thread may wait on a library lock
// while holding the interpreter lock. It still runs on this thread alone.
Result<SyntheticCorpus, std::string> generate(const bodies::SyntheticCorpusConfig& config,
                                              std::vector<bodies::GroundStation> stations) {
    // The reference points into an object that Python code can still reach, and its constraints
    // have a setter. The copy must therefore be made before the lock is released; afterwards
    // another thread could change the configuration in the middle of the generation.
    const bodies::SyntheticCorpusConfig copy = config;
    // The lock is taken back when this object goes out of scope on return, so the corpus or the
    // error text is turned into Python objects with the lock held again.
    AllowThreads released;
    return bodies::generate_synthetic_corpus(copy, stations);
}

// The whole vector is copied on each read of the property, so a Python loop should fetch it once
// and keep the list instead of indexing the property on each pass.
std::vector<Observation> observations(const SyntheticCorpus& corpus) { return corpus.observations; }

// The labels are written into a fresh copy, so the stored observations stay unlabelled and the
// observations getter keeps hiding the truth after this one was read.
std::vector<Observation> labeled_observations(const SyntheticCorpus& corpus) {
    std::vector<Observation> labeled = corpus.observations;
    for (Observation& observation : labeled) {
        const auto truth = corpus.truth_by_observation.find(observation.id);
        // An observation whose identifier has no truth entry keeps the label it had instead of
        // failing the whole call.
        if (truth != corpus.truth_by_observation.end()) observation.observed_satellite_id = truth->second;
    }
    return labeled;
}

// Regime name → count, as a dict filled in ascending order of the name.
PyObject* counts_dict(const std::map<std::string, std::uint64_t>& counts) {
    PyRef mapping = PyRef::steal(PyDict_New());
    // A null return tells the caller that a Python exception is already set, here by the failed
    // dict allocation.
    if (!mapping) return nullptr;
    for (const auto& [name, count] : counts) {
        // PyDict_SetItem takes its own references to key and value and does not steal them, so the
        // PyRef owners must drop these at the end of each round or every entry would leak two
        // objects.
        PyRef key = PyRef::steal(IntoPython<std::string>::convert(name));
        PyRef value = PyRef::steal(IntoPython<std::uint64_t>::convert(count));
        // The null tests come first, so PyDict_SetItem does not receive a failed conversion. On
        // any failure the early return lets the PyRef free the half-filled dict while the
        // exception stays set.
        if (!key || !value || PyDict_SetItem(mapping.get(), key.get(), value.get()) != 0) return nullptr;
    }
    // Ownership of the dict passes to the caller; without the release the PyRef would free it on
    // return.
    return mapping.release();
}

// Two lookups are chained for each observation: its identifier gives the object, and the object
// gives the regime. Three observations of one object and two of another in the same regime count
// as 5. A regime without observations has no key at all, so Python callers should read it with
// dict.get.
PyObject* observation_count_by_regime(const SyntheticCorpus& corpus) {
    std::map<std::string, std::uint64_t> counts;
    for (const Observation& observation : corpus.observations) {
        const auto truth = corpus.truth_by_observation.find(observation.id);
        // An observation missing from either map is skipped, so the counts may add up to less than
        // the number of observations.
        if (truth == corpus.truth_by_observation.end()) continue;
        const auto regime = corpus.regime_by_object.find(truth->second);
        if (regime == corpus.regime_by_object.end()) continue;
        // The map's index operator starts a new name at zero, so the first observation of a regime
        // gives 1.
        ++counts[std::string(elements::name(regime->second))];
    }
    return counts_dict(counts);
}

// The count runs over the truth map and not over the observations, so a regime can appear here and
// be absent from observation_count_by_regime.
PyObject* object_count_by_regime(const SyntheticCorpus& corpus) {
    std::map<std::string, std::uint64_t> counts;
    for (const auto& [object, regime] : corpus.regime_by_object) ++counts[std::string(elements::name(regime))];
    return counts_dict(counts);
}

std::optional<std::string> get_truth_object(const SyntheticCorpus& corpus, std::string_view observation_id) {
    // The view is copied into a string to match the map's key type. An unknown identifier, the
    // empty string included, is an expected outcome and gives None instead of an exception.
    const auto truth = corpus.truth_by_observation.find(std::string(observation_id));
    if (truth == corpus.truth_by_observation.end()) return std::nullopt;
    return truth->second;
}

std::optional<elements::OrbitRegime> get_regime(const SyntheticCorpus& corpus, std::string_view satellite_id) {
    const auto regime = corpus.regime_by_object.find(std::string(satellite_id));
    if (regime == corpus.regime_by_object.end()) return std::nullopt;
    return regime->second;
}

using B = Bind<SyntheticCorpus>;
// Signatures with $self belong to methods called on a corpus; generate has none because it is
// static and is the table's only way to make one. The grid includes both ends: one day at a
// cadence of 60 s has 1440 steps and 1441 epochs, and at that cadence the limit of 10000000 epochs
// is reached after about 19 years.
const ClassItem kItems[] = {
    B::static_method<&generate, "generate(config, stations)">(
        R"doc(Synthesizes a corpus: the configured population observed from the given ground stations.

Every object is propagated over the grid start + k·cadence (k = 0 … floor(duration / cadence)); at each epoch every station that sees it under the configuration's constraints observes it with each of its sensors, with noise seeded by the campaign seed, the epoch, the sensor and the object. The observations are delivered in epoch order, then by sensor id, then in a seeded order, as obs-000000000, obs-000000001, …, without their object labels. The work runs on the calling thread alone, with the interpreter lock released (the inputs are copied first), so the result does not depend on other threads.

Args:
    config (SyntheticCorpusConfig): the configuration (not changed).
    stations (Sequence[GroundStation]): the observing sites, copied.

Returns:
    SyntheticCorpus: the corpus.

Raises:
    ValueError: a grid of more than 10000000 epochs, or the first failure of an element conversion, a propagation, a change of frame or a simulated observation.)doc"),
    B::getter<&observations>("observations", "Copies of the delivered observations, ascending by epoch, unlabelled."),
    B::getter<&labeled_observations>(
        "labeled_observations", "Copies of the observations, each labelled with the object that produced it."),
    B::getter<&observation_count_by_regime>(
        "observation_count_by_regime", "Regime name → number of observations of objects of that regime."),
    B::getter<&object_count_by_regime>("object_count_by_regime",
                                       "Regime name → number of synthesized objects, observed or not."),
    B::method<&get_truth_object, "get_truth_object($self, observation_id)">(
        R"doc(Returns the identifier of the object that produced an observation.

Args:
    observation_id (str): an observation identifier.

Returns:
    str | None: the object identifier, or None for an identifier not in this corpus.)doc"),
    B::method<&get_regime, "get_regime($self, satellite_id)">(
        R"doc(Returns the orbit regime of a synthesized object.

Args:
    satellite_id (str): an object identifier.

Returns:
    OrbitRegime | None: the regime, or None for an identifier not in this corpus.)doc"),
};

}  // namespace bodies_synthetic_corpus_local
}  // namespace

const ClassTypeSpec& ClassInfo<bodies_synthetic_corpus_local::SyntheticCorpus>::spec() {
    static const ClassTypeSpec spec = Bind<bodies_synthetic_corpus_local::SyntheticCorpus>::spec(
        R"doc(A synthetic corpus: unattributed observations plus the truth to score them.

Made only by SyntheticCorpus.generate. The observations carry no observed_satellite_id and opaque, epoch-ordered identifiers; get_truth_object and get_regime give the truth.)doc",
        bodies_synthetic_corpus_local::kItems);
    return spec;
}

}  // namespace velunor::bindings
