// RegimePopulation, SparsePopulation, ConfusableCluster and SyntheticCorpusConfig: value records
// that describe a corpus before it is generated. Only a cluster's mean-anomaly offset is checked
// (finite); the configuration holds copies of the records it was given.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "bindings/bodies/sensor_constraints_class.hpp"
#include "bindings/bodies/synthetic_corpus_classes.hpp"
#include "bindings/enums/orbit_regime.hpp"
#include "bindings/glue/bind.hpp"
#include "bindings/glue/checked_values.hpp"
#include "bindings/time/time_classes.hpp"
#include "core/float_text.hpp"

namespace velunor::bindings {
namespace {
namespace bodies_synthetic_corpus_config_local {

using bodies::ConfusableCluster;
using bodies::RegimePopulation;
using bodies::SparsePopulation;
using bodies::SyntheticCorpusConfig;
using elements::OrbitRegime;

// ---- RegimePopulation --------------------------------------------------------------------

RegimePopulation make_population(OrbitRegime regime, std::uint64_t count) { return RegimePopulation{count, regime}; }

// The regime is printed first, as in the Python constructor, although the struct stores the count
// first. A count of 500 ends the text with ", 500)".
std::string population_repr(const RegimePopulation& p) {
    return "RegimePopulation(" + std::string(elements::name(p.regime)) + ", " + std::to_string(p.count) + ")";
}

// There are getters but no setters, so a population cannot be altered from Python once built; a
// different count needs a new record.
const ClassItem kPopulationItems[] = {
    Bind<RegimePopulation>::constructor<&make_population, "(regime, count)">(),
    Bind<RegimePopulation>::getter<&RegimePopulation::regime>("regime", "Orbit regime of these objects."),
    Bind<RegimePopulation>::getter<&RegimePopulation::count>("count", "Number of objects to synthesize."),
    Bind<RegimePopulation>::repr<&population_repr>(),
};

// ---- ConfusableCluster -------------------------------------------------------------------

// The offset is an angle that wraps: any finite value, of either sign.
Result<ConfusableCluster, std::string> make_cluster(OrbitRegime regime, std::uint64_t members,
                                                    double mean_anomaly_offset) {
    // The check runs before the record is built, so no cluster with a NaN or infinite offset can
    // come from this constructor. An offset of 7.0 rad passes and means the same separation as
    // about 0.717 rad, one turn less; a negative one places successive members the other way round
    // the orbit.
    if (auto ok = check_value<ValueRule::Finite>("mean_anomaly_offset", mean_anomaly_offset); !ok) {
        return Err{std::move(ok).error()};
    }
    // The braces follow the order of the struct's fields, not that of the parameters. Swapping
    // members and the offset would not compile, because brace initialisation refuses the narrowing
    // between an integer and a double.
    return ConfusableCluster{members, mean_anomaly_offset, regime};
}

// The arguments appear in constructor order, with the offset last because it is appended by a
// separate formatter.
std::string cluster_repr(const ConfusableCluster& c) {
    std::string out =
        "ConfusableCluster(" + std::string(elements::name(c.regime)) + ", " + std::to_string(c.members) + ", ";
    // A fixed six-decimal text would show an offset of 1e-7 rad as 0.000000, so the number goes
    // through the project's own float formatter, which appends to the string in place.
    core::append_float_display(out, c.mean_anomaly_offset);
    return out + ")";
}

// The constructor is bound to a function that returns a Result, and its error text reaches Python
// as the ValueError that the class documents.
const ClassItem kClusterItems[] = {
    Bind<ConfusableCluster>::constructor<&make_cluster, "(regime, members, mean_anomaly_offset)">(),
    Bind<ConfusableCluster>::getter<&ConfusableCluster::regime>("regime", "Orbit regime the members occupy."),
    Bind<ConfusableCluster>::getter<&ConfusableCluster::members>("members", "Number of objects in the cluster."),
    Bind<ConfusableCluster>::getter<&ConfusableCluster::mean_anomaly_offset>(
        "mean_anomaly_offset", "Mean-anomaly separation of successive members [rad]."),
    Bind<ConfusableCluster>::repr<&cluster_repr>(),
};

// ---- SparsePopulation --------------------------------------------------------------------

SparsePopulation make_sparse(OrbitRegime regime, std::uint64_t count, std::uint64_t appearances) {
    // Count and appearances have the same type, so exchanging them here would compile without
    // complaint and turn 5 objects over 20 epochs into 20 objects over 5. Keep the order equal to
    // that of the struct's fields.
    return SparsePopulation{count, appearances, regime};
}

// The two numbers are printed without names, count first and appearances second, the same order in
// which the constructor takes them.
std::string sparse_repr(const SparsePopulation& s) {
    return "SparsePopulation(" + std::string(elements::name(s.regime)) + ", " + std::to_string(s.count) + ", " +
           std::to_string(s.appearances) + ")";
}

// Like the other population records this one is read-only from Python. An appearances value larger
// than the grid is accepted here, since the grid is not known until a configuration is used.
const ClassItem kSparseItems[] = {
    Bind<SparsePopulation>::constructor<&make_sparse, "(regime, count, appearances)">(),
    Bind<SparsePopulation>::getter<&SparsePopulation::regime>("regime", "Orbit regime the objects occupy."),
    Bind<SparsePopulation>::getter<&SparsePopulation::count>("count", "Number of objects to synthesize."),
    Bind<SparsePopulation>::getter<&SparsePopulation::appearances>(
        "appearances", "Number of leading grid epochs at which each object may appear."),
    Bind<SparsePopulation>::repr<&sparse_repr>(),
};

// ---- SyntheticCorpusConfig ---------------------------------------------------------------

SyntheticCorpusConfig make_config(std::vector<RegimePopulation> population, time::ModifiedJulianDate start,
                                  time::TimeSpan duration, time::TimeSpan cadence, std::uint64_t seed) {
    // The configuration starts from its default member values, and only the five constructor
    // arguments are written over them. Constraints, sparse populations, clusters and the duplicate
    // period thus keep their defaults until they are set through the setter or the with_ methods.
    SyntheticCorpusConfig config;
    // The vector was taken by value, so moving it avoids a second copy and shares nothing with the
    // Python sequence; appending to that list later does not change the configuration.
    config.population = std::move(population);
    config.start = start;
    config.duration = duration;
    config.cadence = cadence;
    config.seed = seed;
    return config;
}

// The with_ methods copy the whole configuration and replace one field, so calls can be chained:
// with_sparse(a).with_clusters(b) keeps both, while with_sparse(a).with_sparse(b) keeps only b. An
// empty sequence clears the field.
SyntheticCorpusConfig with_sparse(const SyntheticCorpusConfig& config, std::vector<SparsePopulation> sparse) {
    SyntheticCorpusConfig copy = config;
    copy.sparse = std::move(sparse);
    return copy;
}

SyntheticCorpusConfig with_clusters(const SyntheticCorpusConfig& config, std::vector<ConfusableCluster> clusters) {
    SyntheticCorpusConfig copy = config;
    // The given list replaces the old one and is not appended to it; to add a cluster, the caller
    // has to pass the earlier ones again.
    copy.clusters = std::move(clusters);
    return copy;
}

// Zero is the Python spelling of no period, while the stored form is an empty optional. This keeps
// a zero from being stored as a divisor for the sorted positions. With every equal to 1 each
// position is divisible, so each observation is delivered twice.
SyntheticCorpusConfig with_duplicate_every(const SyntheticCorpusConfig& config, std::uint64_t every) {
    SyntheticCorpusConfig copy = config;
    if (every == 0) {
        // The reset is needed because the copy carries over the period of the source
        // configuration; without it, passing 0 would leave an earlier period in force.
        copy.duplicate_every.reset();
    } else {
        copy.duplicate_every = every;
    }
    return copy;
}

using C = Bind<SyntheticCorpusConfig>;
// Constraints is the one field with a setter, so a configuration can change in place through it,
// whereas the with_ methods leave it alone. Because reads give copies, changing an attribute of
// config.constraints has no effect on the configuration: read it into a variable, change that, and
// assign it back.
const ClassItem kConfigItems[] = {
    C::constructor<&make_config, "(population, start, duration, cadence, seed)">(),
    C::getter<&SyntheticCorpusConfig::seed>("seed", "Campaign seed of the observation noise and delivery order."),
    C::getter<&SyntheticCorpusConfig::constraints>("constraints"),
    C::setter<&SyntheticCorpusConfig::constraints>(
        "constraints", "Visibility constraints applied at every epoch (a SensorConstraints; read and set as copies)."),
    C::method<&with_sparse, "with_sparse($self, sparse)">(
        R"doc(Returns a copy whose sparse populations are the given ones, in order; earlier ones are dropped.

Args:
    sparse (Sequence[SparsePopulation]): the sparse populations.

Returns:
    SyntheticCorpusConfig: the new configuration; this one is unchanged.)doc"),
    C::method<&with_clusters, "with_clusters($self, clusters)">(
        R"doc(Returns a copy whose confusable clusters are the given ones, in order; earlier ones are dropped.

Args:
    clusters (Sequence[ConfusableCluster]): the clusters.

Returns:
    SyntheticCorpusConfig: the new configuration; this one is unchanged.)doc"),
    C::method<&with_duplicate_every, "with_duplicate_every($self, every)">(
        R"doc(Returns a copy that delivers every observation at a sorted position divisible by every twice.

Args:
    every (int): the duplicate period, 0 to 2**64 - 1; 0 removes the period.

Returns:
    SyntheticCorpusConfig: the new configuration; this one is unchanged.)doc"),
};

}  // namespace bodies_synthetic_corpus_config_local
}  // namespace

// Each of the four classes in this group has its own spec function with its own static, so they
// are built independently and in whatever order they are first asked for.
const ClassTypeSpec& ClassInfo<bodies_synthetic_corpus_config_local::RegimePopulation>::spec() {
    static const ClassTypeSpec spec = Bind<bodies_synthetic_corpus_config_local::RegimePopulation>::spec(
        R"doc(One orbit regime's share of a synthetic corpus's ordinary population.

Args:
    regime (OrbitRegime): the regime of the objects.
    count (int): number of objects, 0 to 2**64 - 1.)doc",
        bodies_synthetic_corpus_config_local::kPopulationItems);
    return spec;
}

// The Raises section matches the single check in make_cluster and needs updating if a rule is
// added there.
const ClassTypeSpec& ClassInfo<bodies_synthetic_corpus_config_local::ConfusableCluster>::spec() {
    static const ClassTypeSpec spec = Bind<bodies_synthetic_corpus_config_local::ConfusableCluster>::spec(
        R"doc(Co-moving objects of a synthetic corpus that share one orbit and trail one another in mean anomaly.

Args:
    regime (OrbitRegime): the regime of the members.
    members (int): number of objects, 0 to 2**64 - 1.
    mean_anomaly_offset (float): separation in mean anomaly between successive members [rad]; any finite value.

Raises:
    ValueError: mean_anomaly_offset is NaN or infinite.)doc",
        bodies_synthetic_corpus_config_local::kClusterItems);
    return spec;
}

const ClassTypeSpec& ClassInfo<bodies_synthetic_corpus_config_local::SparsePopulation>::spec() {
    static const ClassTypeSpec spec = Bind<bodies_synthetic_corpus_config_local::SparsePopulation>::spec(
        R"doc(Objects of a synthetic corpus that may appear only at the leading epochs of its grid.

Args:
    regime (OrbitRegime): the regime of the objects.
    count (int): number of objects, 0 to 2**64 - 1.
    appearances (int): number of leading grid epochs at which each object may appear, 0 to 2**64 - 1.)doc",
        bodies_synthetic_corpus_config_local::kSparseItems);
    return spec;
}

// The defaults in the text come from the member values of SyntheticCorpusConfig, which make_config
// leaves untouched, so a changed default must be changed here as well. The Earth angle is measured
// from the direction to the Earth's centre: the horizon lies at 90 degrees, so a minimum of 100
// degrees means 10 degrees of elevation.
const ClassTypeSpec& ClassInfo<bodies_synthetic_corpus_config_local::SyntheticCorpusConfig>::spec() {
    static const ClassTypeSpec spec = Bind<bodies_synthetic_corpus_config_local::SyntheticCorpusConfig>::spec(
        R"doc(What a synthetic corpus holds and how it is observed.

A new configuration has no clusters, no sparse populations, no duplicate period, and constraints that gate nothing but a 10 degree elevation mask (minimum_earth_angle 100 degrees). Nothing is validated: a cadence that is not a positive finite span, or a negative duration, gives an empty epoch grid at generation.

Args:
    population (Sequence[RegimePopulation]): the ordinary objects, in order.
    start (ModifiedJulianDate): first epoch of the grid.
    duration (TimeSpan): length of the window.
    cadence (TimeSpan): spacing of the epochs.
    seed (int): campaign seed, 0 to 2**64 - 1.)doc",
        bodies_synthetic_corpus_config_local::kConfigItems);
    return spec;
}

}  // namespace velunor::bindings
