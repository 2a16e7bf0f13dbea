/*
 * Compares observations with the states a satellite is expected to have at their epochs, and
 * condenses the differences into plain or weighted root mean squares. Observations are first
 * sorted by epoch and converted to TEME in parallel; a state source is then chosen for the whole
 * span, residuals are formed in epoch order, and the results are put back in input order. The
 * caller's satellite is never changed: whatever needs the mutable dispatcher runs on a copy. A
 * separate per-observation route keeps failures apart instead of failing the whole call.
 */
#include "estimation/satellite/residuals.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <limits>
#include <numbers>
#include <numeric>
#include <utility>

#include "core/thread_pool.hpp"
#include "elements/ephemeris/ephemeris.hpp"
#include "estimation/measurement_weights.hpp"

namespace velunor::bodies {
namespace {

using core::ReferenceFrame;
using elements::CartesianState;
using estimation::Observation;
using estimation::ObservationResidual;
using time::ModifiedJulianDate;

const ModifiedJulianDate& epoch_of(const Observation& observation) noexcept {
    return observation.topocentric_state.epoch;
}

}  // namespace

Result<PreparedObservations, std::string> PreparedObservations::make(std::span<const Observation> observations) {
    const std::size_t n = observations.size();
    PreparedObservations prepared;
    prepared.count = n;
    prepared.input_index.resize(n);
    std::iota(prepared.input_index.begin(), prepared.input_index.end(), std::size_t{0});
    if (n != 1) {
        // Indices are sorted rather than observations, which keeps the way back to input order.
        // Epochs 30, 10, 20 give input_index {1, 2, 0}; the stable sort leaves observations of
        // equal epoch in input order.
        std::stable_sort(prepared.input_index.begin(), prepared.input_index.end(), [&](std::size_t a, std::size_t b) {
            return epoch_of(observations[a]) < epoch_of(observations[b]);
        });
    }
    for (std::size_t i = 0; i < n; ++i) {
        if (prepared.input_index[i] != i) prepared.in_input_order = false;
    }
    // An empty set leaves both epochs unset, so code that dereferences them must rule out a count
    // of zero first.
    if (n > 0) {
        prepared.earliest_epoch = epoch_of(observations[prepared.input_index.front()]);
        prepared.latest_epoch = epoch_of(observations[prepared.input_index.back()]);
    }

    // Each slot is written by one task; a failure lowers `first_failure`, and tasks past it stop,
    // so the failure reported is the one first in epoch order whatever the number of workers.
    std::vector<std::optional<Observation>> converted(n);
    std::vector<std::string> failures(n);
    std::atomic<std::size_t> first_failure{std::numeric_limits<std::size_t>::max()};
    core::parallel_for(n, [&](std::size_t i) {
        if (i > first_failure.load(std::memory_order_relaxed)) return;
        auto teme = estimation::observation::to_teme(observations[prepared.input_index[i]]);
        if (teme) {
            converted[i] = std::move(teme).value();
            return;
        }
        failures[i] = std::move(teme).error();
        std::size_t current = first_failure.load(std::memory_order_relaxed);
        // A failed exchange reloads `current`, so the loop ends once this index is stored or a
        // lower one is already there. With failures at 7 and 3 the result is 3 in either order: if
        // 3 came first, 7 < 3 is false and nothing is written.
        while (i < current && !first_failure.compare_exchange_weak(current, i, std::memory_order_relaxed)) {
        }
    });
    // The initial marker is the largest size_t, which is never below n, so this test is true only
    // after a real failure. Reading the slots here relies on parallel_for returning after its
    // tasks have finished.
    if (const std::size_t failed = first_failure.load(); failed < n) return Err{std::move(failures[failed])};

    prepared.observations.reserve(n);
    for (auto& observation : converted) prepared.observations.push_back(std::move(*observation));
    return prepared;
}

namespace satellite {
namespace {

// Where the expected states of a prepared set come from: the satellite itself read-only, or a
// working copy asked through the mutable dispatcher.
struct StateSource {
    // When set, this borrows the caller's satellite, which must outlive the source. When null,
    // `copy` must be filled, since state_at dereferences it without a check.
    const Satellite* read_only = nullptr;
    std::optional<Satellite> copy;

    Result<CartesianState, CoreError> state_at(const ModifiedJulianDate& epoch) {
        if (read_only) return read_only->state_at_epoch(epoch, ReferenceFrame::TEME);
        return copy->get_state_at_epoch(epoch, ReferenceFrame::TEME);
    }
};

// Picks one source for the whole span and needs a non-empty prepared set, because both epochs are
// dereferenced at once.
Result<StateSource, std::string> choose_source(const Satellite& satellite, const PreparedObservations& prepared) {
    const ModifiedJulianDate& first = *prepared.earliest_epoch;
    const ModifiedJulianDate& last = *prepared.latest_epoch;
    StateSource source;
    const bool runs_xp = satellite.sgp4_propagator && satellite.sgp4_propagator->satrec() == nullptr;
    // The PPT3 propagator counts only when there is no SGP4 propagator, and an SGP4 propagator
    // counts only when it holds no satrec.
    const bool read_only_propagator = runs_xp || (!satellite.sgp4_propagator && satellite.ppt3_propagator);
    // A cached ephemeris that misses part of the span rules out the read-only route even if the
    // propagator would allow it; such a satellite is handled through a copy below.
    if (ephemeris_covers(satellite.ephemeris.get(), first, last) || (!satellite.ephemeris && read_only_propagator)) {
        source.read_only = &satellite;
        return source;
    }
    // With at least two observations and a step on offer, the copy builds its ephemeris over the
    // full span before any state is asked for. A single observation goes straight to the plain
    // clone.
    if (prepared.count >= 2) {
        if (const auto step = satellite.integrated_cache_step(first, last)) {
            Satellite copy = satellite.copy_for_span(first, last);
            auto built = copy.build_ephemeris(first, last, *step, ReferenceFrame::TEME);
            if (!built) return Err{built.error().display()};
            source.copy = std::move(copy);
            return source;
        }
    }
    source.copy = satellite.clone();
    return source;
}

// x wrapped into [−π, π) as ((x + π) mod 2π, made non-negative) − π.
double wrapped(double x) noexcept {
    constexpr double kTwoPi = 2.0 * std::numbers::pi;
    double m = std::fmod(x + std::numbers::pi, kTwoPi);
    // fmod keeps the sign of its first argument, so a negative remainder is shifted up by one
    // turn: x = -6.2 gives -3.058, then 3.225, and finally 0.083.
    if (m < 0.0) m += kTwoPi;
    return m - std::numbers::pi;
}

}  // namespace

// All or nothing: one failed state or residual fails the call. States are requested in epoch
// order, while the returned residuals follow the input order.
Result<std::vector<ObservationResidual>, std::string> residuals_for_prepared(const Satellite& satellite,
                                                                             const PreparedObservations& prepared) {
    if (prepared.count == 0) return std::vector<ObservationResidual>{};
    auto source = choose_source(satellite, prepared);
    if (!source) return Err{std::move(source).error()};

    std::vector<ObservationResidual> sorted;
    sorted.reserve(prepared.count);
    std::optional<std::string> residual_failure;
    for (const Observation& observation : prepared.observations) {
        auto expected = source->state_at(epoch_of(observation));
        if (!expected) return Err{expected.error().display()};
        // After a residual failure the states are still asked for: a later state failure is the
        // error that wins.
        if (residual_failure) continue;
        auto residual = estimation::observation_residual::from_observation(observation, *expected);
        if (!residual) {
            residual_failure = std::move(residual).error();
            continue;
        }
        sorted.push_back(std::move(residual).value());
    }
    if (residual_failure) return Err{std::move(*residual_failure)};
    if (prepared.in_input_order) return sorted;

    std::vector<std::optional<ObservationResidual>> slots(prepared.count);
    // Undoes the sort: the residual at sorted position i belongs to input position input_index[i].
    // For input_index {1, 2, 0} the first sorted residual goes to slot 1, the second to slot 2 and
    // the third to slot 0.
    for (std::size_t i = 0; i < sorted.size() && i < prepared.input_index.size(); ++i) {
        slots[prepared.input_index[i]] = std::move(sorted[i]);
    }
    std::vector<ObservationResidual> residuals;
    residuals.reserve(prepared.count);
    for (auto& slot : slots) {
        if (!slot) return Err{std::string("missing residual after unsort")};
        residuals.push_back(std::move(*slot));
    }
    return residuals;
}

Result<std::vector<ObservationResidual>, std::string> get_residuals(const Satellite& satellite,
                                                                    std::span<const Observation> observations) {
    auto prepared = PreparedObservations::make(observations);
    if (!prepared) return Err{std::move(prepared).error()};
    return residuals_for_prepared(satellite, *prepared);
}

// Gives one entry per observation in input order, so a failed conversion or state costs only its
// own entry. One clone serves all the requests, in the order given, without the sorting or the
// choice of source used for prepared sets.
std::vector<Result<ObservationResidual, std::string>> get_residuals_per_observation(
    const Satellite& satellite, std::span<const Observation> observations) {
    Satellite copy = satellite.clone();
    std::vector<Result<ObservationResidual, std::string>> entries;
    entries.reserve(observations.size());
    for (const Observation& observation : observations) {
        auto teme = estimation::observation::to_teme(observation);
        if (!teme) {
            entries.emplace_back(Err{std::move(teme).error()});
            continue;
        }
        auto expected = copy.get_state_at_epoch(epoch_of(*teme), ReferenceFrame::TEME);
        if (!expected) {
            entries.emplace_back(Err{expected.error().display()});
            continue;
        }
        entries.push_back(estimation::observation_residual::from_observation(*teme, *expected));
    }
    return entries;
}

Result<double, std::string> rms(const Satellite& satellite, std::span<const Observation> observations) {
    if (observations.empty()) return Err{std::string("no observations provided")};
    auto residuals = get_residuals(satellite, observations);
    if (!residuals) return Err{std::move(residuals).error()};
    if (residuals->empty()) return Err{std::string("observations did not produce residuals")};
    double sum = 0.0;
    std::size_t k = 0;
    for (const ObservationResidual& residual : *residuals) {
        // Observations without this closure are left out of the mean as well as the sum: closures
        // 3, none and 4 give sqrt(25 / 2) = 3.54, not sqrt(25 / 3).
        if (!residual.cross_line_of_sight) continue;
        sum += *residual.cross_line_of_sight * *residual.cross_line_of_sight;
        ++k;
    }
    if (k == 0) return Err{std::string("no observation constrained position (no cross-line-of-sight closure)")};
    return std::sqrt(sum / static_cast<double>(k));
}

// Returns the sum and the number of channels used instead of a mean, so that a caller can pool
// several observations before dividing.
std::pair<double, std::size_t> weighted_square_sum(const ObservationResidual& r,
                                                   const estimation::MeasurementWeights& weights) {
    // Each weight goes with the residual of its own channel: a channel the residual lacks (a
    // bistatic range rate, an angle rate at the pole) drops its weight instead of shifting the
    // later weights onto other channels.
    const auto component = [&](estimation::MeasurementChannel channel) -> std::optional<double> {
        using estimation::MeasurementChannel;
        switch (channel) {
            case MeasurementChannel::RightAscension:
                // A right ascension difference taken across the zero direction can be nearly a
                // full turn; wrapping makes 6.28 count as -0.0032 instead of dominating the sum.
                return r.right_ascension ? std::optional<double>(wrapped(*r.right_ascension)) : std::nullopt;
            case MeasurementChannel::Declination: return r.declination;
            case MeasurementChannel::Range: return r.range;
            case MeasurementChannel::RangeRate: return r.range_rate;
            case MeasurementChannel::RightAscensionRate: return r.right_ascension_rate;
            case MeasurementChannel::DeclinationRate: return r.declination_rate;
            case MeasurementChannel::Tdoa: return r.tdoa;
            case MeasurementChannel::Fdoa: return r.fdoa;
        }
        return std::nullopt;
    };
    double sum = 0.0;
    std::size_t count = 0;
    for (std::size_t k = 0; k < weights.count; ++k) {
        const std::optional<double> c = component(weights.channels[k]);
        if (!c) continue;
        sum += weights.weights[k] * *c * *c;
        ++count;
    }
    return {sum, count};
}

Result<double, std::string> weighted_rms(const Satellite& satellite, std::span<const Observation> observations) {
    if (observations.empty()) return Err{std::string("no observations provided")};
    auto residuals = get_residuals(satellite, observations);
    if (!residuals) return Err{std::move(residuals).error()};
    // The loop below pairs residuals and observations by index, which needs equal sizes as well as
    // the input order restored earlier.
    if (residuals->size() != observations.size()) {
        return Err{std::string("residual count does not match observation count")};
    }
    double sum = 0.0;
    std::size_t count = 0;
    for (std::size_t i = 0; i < observations.size(); ++i) {
        // Channels are pooled over all observations, so one with more measured channels counts for
        // more: sums of 6 over three channels and 2 over one give sqrt(8 / 4) = 1.41.
        const auto [weighted, channels] = weighted_square_sum(
            (*residuals)[i], estimation::observation::measurement_weights(observations[i]));
        sum += weighted;
        count += channels;
    }
    // Without a single usable channel the mean would be 0 / 0, so this case is reported as an
    // error.
    if (count == 0) return Err{std::string("no weighted measurements available")};
    return std::sqrt(sum / static_cast<double>(count));
}

}  // namespace satellite
}  // namespace velunor::bodies
