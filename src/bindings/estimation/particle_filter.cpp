// ParticleFilter: the Python face of the particle filter. Runs, forecasts and the two computed
// getters release the interpreter lock while the record is borrowed (exclusively for the methods,
// shared for the getters). A cloud too large to allocate raises MemoryError, every other failure
// ValueError with the core's text.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bindings/bodies/satellite/satellite_class.hpp"
#include "bindings/enums/resampling_strategy.hpp"
#include "bindings/estimation/covariance_classes.hpp"
#include "bindings/estimation/filter_settings_classes.hpp"
#include "bindings/estimation/observation_class.hpp"
#include "bindings/estimation/particle_filter_class.hpp"
#include "bindings/glue/bind.hpp"
#include "bindings/time/time_classes.hpp"

namespace velunor::bindings {

// Connects Python to a particle-filter record that holds the settings, the stored observations,
// the weights and epoch of the cloud, and the id lists. The constructor fills in the prior and the
// observations; solve, process_observation and advance_to_epoch pass the record to the core, and
// the getters read what those calls left in it. Setters are plain field writes that later core
// calls pick up. Conversion specialisations choose the Python exception type and let the strategy
// setter judge its own input; they stand before the item table, whose Bind entries rely on them.
template <>
struct ErrorConversion<estimation::ParticleFilterError> {
    static void raise_error(const estimation::ParticleFilterError& error) {
        raise(error.out_of_memory ? PyExc_MemoryError : PyExc_ValueError, error.text);
    }
};

namespace {
namespace estimation_particle_filter_local {

// The value of a `resampling_strategy` assignment as given: a ResamplingStrategy, a text, or
// anything else; the setter decides, so that its refusals carry their own texts unprefixed.
struct StrategyValue {
    // At most one of the two members is set. Both empty is a legal state, meaning an object of
    // some other type, and not a failed conversion.
    std::optional<estimation::ResamplingStrategy> strategy;
    std::optional<std::string> text;
};

// A refused strategy: ValueError for an unknown text, TypeError for another type.
struct StrategyRefusal {
    bool wrong_type = false;
    std::string text;
};

}  // namespace estimation_particle_filter_local
}  // namespace

// The specialisation belongs in velunor::bindings beside its template, while the type it serves
// lives in the local namespace. That is why the local namespace is closed above and opened again
// further down.
template <>
struct ErrorConversion<estimation_particle_filter_local::StrategyRefusal> {
    static void raise_error(const estimation_particle_filter_local::StrategyRefusal& error) {
        raise(error.wrong_type ? PyExc_TypeError : PyExc_ValueError, error.text);
    }
};

template <>
struct FromPython<estimation_particle_filter_local::StrategyValue> {
    // Returns true even for an object that is neither a strategy nor a str, leaving both members
    // empty. An assignment of 5 thus gets as far as set_strategy, which answers with its own
    // TypeError text. Returning false there would hand the refusal to the generic argument
    // conversion.
    static bool extract(PyObject* object, estimation_particle_filter_local::StrategyValue& out) {
        if (is_instance<estimation::ResamplingStrategy>(object)) {
            out.strategy = record_of<estimation::ResamplingStrategy>(object);
            return true;
        }
        if (PyUnicode_Check(object) != 0) {
            std::string text;
            // A Python str can hold lone surrogates, which have no UTF-8 form, so this conversion
            // can fail. The output is still untouched at that point.
            if (!str_to_utf8(object, text)) return false;
            out.text = std::move(text);
        }
        return true;
    }
};

template <>
struct TypeText<estimation_particle_filter_local::StrategyValue> {
    // Names the types a caller may pass, since StrategyValue has no Python class of its own.
    static void append(std::string& out) { out += "ResamplingStrategy | str"; }
};

namespace {
namespace estimation_particle_filter_local {

using estimation::Observation;
using estimation::ParticleFilterCore;
using estimation::ParticleFilterError;
namespace pf = estimation::particle_filter;

Result<ParticleFilterCore, std::string> make(std::vector<Observation> observations, const bodies::Satellite& a_priori) {
    // Refused at construction because the prior cloud is drawn around this state. An empty
    // observation list is accepted, since process_observation can be fed one by one; solve is the
    // call that needs stored observations.
    if (!a_priori.cartesian_state) {
        return Err(std::string("a_priori must have a cartesian_state to initialize the particle filter"));
    }
    ParticleFilterCore f;
    // The argument is only borrowed from its Python owner, who may change or drop it after the
    // constructor returns, so the filter keeps a satellite of its own.
    f.a_priori = a_priori.clone();
    // The list came in by value, so moving it avoids a second copy.
    f.observations = std::move(observations);
    return f;
}

// Works on the record itself, so its cloud, epoch and id lists then show this run to the getters.
// It starts from a fresh prior: a cloud built up by earlier process_observation calls is
// discarded, along with their ids.
Result<bodies::Satellite, ParticleFilterError> solve(ParticleFilterCore& f) {
    AllowThreads allow;
    return pf::solve(f);
}

Result<bool, ParticleFilterError> process_observation(ParticleFilterCore& f, const Observation& observation) {
    // Copied while the lock is still held. The reference leads into a Python object that other
    // threads can reach once the lock is released, whereas the copy belongs to this call alone;
    // the guard must therefore stay below this line.
    const Observation copy = observation;
    AllowThreads allow;
    return pf::process_observation(f, copy);
}

// The epoch arrives by value, so unlike the observation above it needs no copy before the lock is
// released. Unit stands for success without a value.
Result<Unit, ParticleFilterError> advance_to_epoch(ParticleFilterCore& f, time::ModifiedJulianDate epoch) {
    AllowThreads allow;
    return pf::forecast(f, epoch);
}

// Stores the model without looking at its dimension, so a wrong one is reported by the next
// forecast and not by this call.
void set_process_noise(ParticleFilterCore& f, const estimation::ProcessNoise& noise) { f.process_noise = noise; }
// An empty optional switches the gate off. That differs from 0.0, which is stored as a threshold.
void set_gate(ParticleFilterCore& f, std::optional<double> gate) { f.innovation_gate_chi_squared = gate; }
// Acts on standard deviations, so a scale of 2 multiplies the noise covariance by 4.
void set_scale(ParticleFilterCore& f, double scale) { f.measurement_noise_scale = scale; }

std::uint64_t get_num_particles(const ParticleFilterCore& f) { return f.num_particles; }
// Values below 2 are raised without an error: 0 and 1 both become 2, while 2 and 500 are kept. The
// getter then shows the stored value, not the assigned one. A cloud already drawn keeps its size
// until the next initialisation.
void set_num_particles(ParticleFilterCore& f, std::uint64_t value) { f.num_particles = value < 2 ? 2 : value; }
std::string get_strategy(const ParticleFilterCore& f) {
    // Any value other than Multinomial reads as "Systematic", so a further enumerator would need a
    // branch here as well as in set_strategy. Both texts returned here are accepted back by that
    // setter.
    return f.resampling_strategy == estimation::ResamplingStrategy::Multinomial ? "Multinomial" : "Systematic";
}
// Takes the enum value first and the text second. The record is written only on the paths that
// succeed, so a refused assignment leaves the previous strategy in place.
Result<Unit, StrategyRefusal> set_strategy(ParticleFilterCore& f, StrategyValue value) {
    if (value.strategy) {
        f.resampling_strategy = *value.strategy;
        return Unit{};
    }
    if (!value.text) {
        return Err(StrategyRefusal{true, "resampling strategy must be a ResamplingStrategy or one of the strings "
                                         "\"Systematic\" / \"Multinomial\""});
    }
    std::string text = *value.text;
    // Lowers ASCII letters only, independent of the locale: 'S' is 83, and 83 - 65 + 97 gives 115,
    // which is 's'. Bytes of multi-byte UTF-8 characters lie outside A to Z and pass unchanged.
    // Spaces are not trimmed, so " systematic" is refused.
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    if (text == "systematic") {
        f.resampling_strategy = estimation::ResamplingStrategy::Systematic;
    } else if (text == "multinomial") {
        f.resampling_strategy = estimation::ResamplingStrategy::Multinomial;
    } else {
        // The message quotes the lowered text, so an assignment of "Foo" is reported as 'foo'.
        return Err(StrategyRefusal{false, "unknown resampling strategy '" + text +
                                              "'; expected 'Systematic' or 'Multinomial'"});
    }
    return Unit{};
}
std::uint64_t get_seed(const ParticleFilterCore& f) { return f.seed; }
// Replaces the base seed and restarts nothing. For a repeatable run, assign it and then call
// solve, which resets the draw counter.
void set_seed(ParticleFilterCore& f, std::uint64_t value) { f.seed = value; }

// Computed anew on each read, so code that needs several of its values should keep the result.
// Before the first forecast this getter raises, whereas epoch and effective_sample_size give None.
Result<bodies::Satellite, std::string> current_estimate(const ParticleFilterCore& f) {
    AllowThreads allow;
    return pf::current_estimate(f);
}

// Shares the behaviour of current_estimate: worked out on each read with the lock released, and an
// error instead of None while there is no cloud.
Result<estimation::CovarianceMatrix, std::string> covariance(const ParticleFilterCore& f) {
    AllowThreads allow;
    return pf::covariance(f);
}

std::optional<time::ModifiedJulianDate> epoch(const ParticleFilterCore& f) { return f.epoch; }

std::optional<double> effective_sample_size(const ParticleFilterCore& f) {
    // No weights means no cloud, and the sum of squares would be zero. With four particles, equal
    // weights of 0.25 give 1 / (4 * 0.0625) = 4, while weights 1, 0, 0, 0 give 1: the value runs
    // from one particle carrying everything up to the full count.
    if (f.weights.empty()) return std::nullopt;
    return pf::effective_sample_size(f.weights);
}

// Returned by value, as is the list below, so changing the list in Python does not alter the
// filter's record.
std::vector<std::string> accepted_ids(const ParticleFilterCore& f) { return f.accepted_observation_ids; }
std::vector<std::string> rejected_ids(const ParticleFilterCore& f) { return f.rejected_observation_ids; }

// One text for both the getter and the setter entry, so the two cannot drift apart.
constexpr const char* kStrategyDoc = "How resampling draws its indices: \"Systematic\" or \"Multinomial\".";

using B = Bind<ParticleFilterCore>;
// A getter and a setter entry under the same name describe one Python property, so their names
// have to match exactly. The signature texts are written by hand and must follow the C++
// parameters.
const ClassItem kItems[] = {
    B::constructor<&make, "(observations, a_priori)">(),
    B::method<&solve, "solve($self)">(R"doc(Runs the filter from a fresh prior cloud over every stored observation.

The observations are processed in epoch order (converted to TEME); the cloud, weights, epoch, random-draw counter and
id lists are reset first, so equal settings give bit-identical results.

Returns:
    Satellite: the a priori carrying the weighted-mean TEME state at the last observation epoch and the weighted
    covariance.

Raises:
    ValueError: "no observations to process", or the first failing step's message.
    MemoryError: when the prior cloud cannot be allocated.)doc"),
    B::method<&process_observation, "process_observation($self, observation)">(
        R"doc(Forecasts the cloud to one observation's epoch and assimilates it.

Draws the prior cloud first when there is none. Observations must come in time order: one earlier than the cloud's epoch is refused (one at the same epoch is taken); solve sorts the stored observations instead. The observation is not stored.

Args:
    observation (Observation): the observation (a TEME copy is processed).

Returns:
    bool: True when the observation was assimilated; False when the innovation gate rejected it, or when the cloud, spread for an innovation far outside its own predicted spread, still could not explain it.

Raises:
    ValueError: when the observation is earlier than the cloud's epoch (the message names both epochs), or the forecast or the update fails; the cloud, weights and epoch stay as they were.
    MemoryError: when the prior cloud cannot be allocated.)doc"),
    B::method<&advance_to_epoch, "advance_to_epoch($self, epoch)">(
        R"doc(Forecasts the cloud to an epoch, drawing the prior cloud first when there is none.

Args:
    epoch (ModifiedJulianDate): the target epoch.

Raises:
    ValueError: when the forecast fails; the cloud, weights and epoch stay as they were.
    MemoryError: when the prior cloud cannot be allocated.)doc"),
    B::method<&set_process_noise, "set_process_noise($self, process_noise)">(
        R"doc(Replaces the process-noise model; its dimension (6) is checked at the next forecast.

Args:
    process_noise (ProcessNoise): the new model (copied).)doc"),
    B::method<&set_gate, "set_innovation_gate_chi_squared($self, gate)">(
        R"doc(Sets the chi-square gate on the weighted-mean innovation.

Args:
    gate (float | None): the threshold; None accepts every observation.)doc"),
    B::method<&set_scale, "set_measurement_noise_scale($self, scale)">(
        R"doc(Sets the standard-deviation multiplier of the measurement noise.

Args:
    scale (float): the multiplier; the noise covariance is scaled by its square.)doc"),
    B::getter<&get_num_particles>("num_particles", "Size of the prior cloud drawn at the next initialisation."),
    B::setter<&set_num_particles>("num_particles", "Size of the prior cloud drawn at the next initialisation."),
    B::getter<&get_strategy>("resampling_strategy", kStrategyDoc),
    B::setter<&set_strategy>("resampling_strategy", kStrategyDoc),
    B::getter<&get_seed>("seed", "Base seed of every random draw step."),
    B::setter<&set_seed>("seed", "Base seed of every random draw step."),
    B::getter<&current_estimate>(
        "current_estimate",
        R"doc(The a priori carrying the weighted-mean TEME state at the cloud epoch and the weighted covariance.

Raises:
    ValueError: "filter has not processed any observation" before the first forecast.)doc"),
    B::getter<&covariance>(
        "covariance",
        R"doc(The weighted covariance of the cloud over [x, y, z, vx, vy, vz] (km, km/s), tagged Inertial(TEME).

Raises:
    ValueError: "filter has not processed any observation" before the first forecast.)doc"),
    B::getter<&epoch>("epoch", "Epoch of the cloud, or None before the first forecast."),
    B::getter<&effective_sample_size>("effective_sample_size",
                                      "1 / sum of the squared weights, or None before the first forecast."),
    B::getter<&accepted_ids>("accepted_observation_ids", "Ids of the observations the filter assimilated, in order."),
    B::getter<&rejected_ids>("rejected_observation_ids",
                             "Ids of the observations the gate rejected or the cloud could not explain, in order."),
};

}  // namespace estimation_particle_filter_local
}  // namespace

// The static is initialised once, on the first call, even when several threads arrive together. It
// takes its entries from the local item table, so a new method or property is added there and not
// here.
const ClassTypeSpec& ClassInfo<estimation::ParticleFilterCore>::spec() {
    static const ClassTypeSpec spec = Bind<estimation::ParticleFilterCore>::spec(
        R"doc(Sequential bootstrap particle filter for orbit determination.

A cloud of weighted Cartesian TEME particles [x, y, z, vx, vy, vz] (km, km/s) is forecast to each observation with
process noise, reweighted by the Gaussian likelihood (tempered to keep the effective sample size at N/2 or above)
and resampled from a regularised kernel density when the effective sample size falls below N/2. A cloud whose
weighted-mean innovation lies beyond the 99.9 % chi-square point of its own predicted spread (a cloud too narrow for
its residual, whose particles would all be equally likely) is first spread about its weighted mean until the
innovation lies at one predicted sigma; when the spread cloud still cannot explain the observation, the observation
is rejected and listed in ``rejected_observation_ids``: the filter no longer follows its observations. Every random
draw comes from streams of ``seed``, so results are reproducible bit for bit on any number of threads.

Args:
    observations (list[Observation]): the observations ``solve`` processes.
    a_priori (Satellite): the seed of the prior cloud and the template of every estimate; must carry a Cartesian
        state.)doc",
        estimation_particle_filter_local::kItems);
    return spec;
}

}  // namespace velunor::bindings
