// Measurement evaluation of a batch fit: the observations in epoch order and in TEME, the stacked
// measurement vector with its weights, the preparation of trial satellites over the observation
// span, the predicted vector of a trial and its weighted cost.
#include <algorithm>
#include <cmath>

#include "core/thread_pool.hpp"
#include "estimation/batch_least_squares.hpp"
#include "estimation/measurement_partials.hpp"
#include "estimation/measurement_weights.hpp"
#include "estimation/observation_residual.hpp"
#include "propagation/integrator/integrator.hpp"

namespace velunor::estimation {

using time::ModifiedJulianDate;
namespace bls = batch_least_squares;

// Converts the chosen observations to TEME in parallel, each into its own slot, and then collects
// them in the order of the indices, so the result does not depend on thread timing. The first
// failure in that order is returned and no partial list is given out. Each index must be a valid
// position in the observation list; a repeated index gives a repeated observation.
Result<std::vector<Observation>, std::string> BatchLeastSquares::normalize_selected(
    std::span<const std::size_t> indices) const {
    const std::vector<Observation>& list = *observations;
    std::vector<std::optional<Result<Observation, std::string>>> converted(indices.size());
    core::parallel_for(indices.size(),
                       [&](std::size_t k) { converted[k].emplace(observation::to_teme(list[indices[k]])); });
    std::vector<Observation> result;
    result.reserve(indices.size());
    for (auto& c : converted) {
        if (!*c) return Err{std::move(*c).error()};
        result.push_back(std::move(*c).value());
    }
    return result;
}

// Converts once and keeps the result. The order in epoch_order becomes the order of the
// measurement, weight, size and offset vectors and of the Jacobian rows. A failure leaves the
// cache empty, so a later call tries again.
Status<std::string> BatchLeastSquares::ensure_normalized_observations() {
    if (normalized_observations) return Unit{};
    auto list = normalize_selected(epoch_order);
    if (!list) return Err{std::move(list).error()};
    normalized_observations = std::move(list).value();
    return Unit{};
}

// Builds the stacked measurements, weights, sizes and offsets in one pass; if one of the four is
// missing, all are rebuilt so that they describe the same layout. Offsets are running sums of the
// sizes: sizes 2, 3, 0, 1 give offsets 0, 2, 5, 5 and six rows in total.
Status<std::string> BatchLeastSquares::ensure_measurement_cache() {
    if (cached_measurements && cached_weights && cached_measurement_sizes && cached_measurement_offsets) return Unit{};
    if (auto built = ensure_normalized_observations(); !built) return built;
    if (!normalized_observations) return Err{bls::missing_normalized_observations()};
    std::vector<double> y;
    std::vector<double> w;
    std::vector<std::size_t> sizes;
    std::vector<std::size_t> offsets;
    sizes.reserve(normalized_observations->size());
    offsets.reserve(normalized_observations->size());
    std::size_t s = 0;
    for (const Observation& o : *normalized_observations) {
        const MeasurementWeights mw = observation::measurement_weights(o);
        offsets.push_back(s);
        sizes.push_back(mw.count);
        // Just the first mw.count entries are copied, because the arrays can be longer than the
        // number of values this observation has.
        y.insert(y.end(), mw.values.begin(), mw.values.begin() + static_cast<std::ptrdiff_t>(mw.count));
        w.insert(w.end(), mw.weights.begin(), mw.weights.begin() + static_cast<std::ptrdiff_t>(mw.count));
        s += mw.count;
    }
    cached_measurements = std::move(y);
    cached_weights = std::move(w);
    cached_measurement_sizes = std::move(sizes);
    cached_measurement_offsets = std::move(offsets);
    return Unit{};
}

// Writes the predictions for the given satellite into cached_predicted_measurements, replacing
// whatever estimate or trial was there before. The work is done on a copy, so the argument stays
// unchanged. After an error the vector can hold a mixture of old and new rows.
Status<std::string> BatchLeastSquares::predict_measurements(const bodies::Satellite& satellite) {
    if (auto built = ensure_normalized_observations(); !built) return built;
    if (auto built = ensure_measurement_cache(); !built) return built;
    const auto span = bls::observation_epoch_span(*observations);
    if (!cached_measurements) return Err{std::string("missing measurement vector")};
    if (!cached_measurement_sizes) return Err{std::string("missing measurement sizes")};
    const std::size_t m = cached_measurements->size();
    if (!cached_predicted_measurements || cached_predicted_measurements->size() != m) {
        cached_predicted_measurements = std::vector<double>(m, 0.0);
    }
    if (!normalized_observations) return Err{bls::missing_normalized_observations()};
    if (!cached_measurement_offsets) return Err{std::string("missing measurement offsets")};

    const std::vector<Observation>& obs = *normalized_observations;
    const std::vector<double>& y = *cached_measurements;
    const std::vector<std::size_t>& sizes = *cached_measurement_sizes;
    const std::vector<std::size_t>& offsets = *cached_measurement_offsets;
    std::vector<double>& h = *cached_predicted_measurements;

    bodies::Satellite copy = satellite;
    if (span) {
        if (auto prepared = bls::ensure_ephemeris_span(copy, output_type, span->first, span->second); !prepared) {
            return prepared;
        }
    }
    // Each observation writes to its own part of h, found through its offset, so separate ranges
    // can run at the same time when each has its own satellite.
    auto predict_range = [&](bodies::Satellite& sat, std::size_t begin, std::size_t end) -> Status<std::string> {
        for (std::size_t k = begin; k < end; ++k) {
            auto done = bls::predict_observation(obs[k], sat, std::span(y).subspan(offsets[k], sizes[k]),
                                                 std::span(h).subspan(offsets[k], sizes[k]));
            if (!done) return done;
        }
        return Unit{};
    };
    // With an ephemeris the observations are predicted in one pass on a single copy. Otherwise the
    // propagator is primed first and then copied for each chunk.
    if (copy.ephemeris) return predict_range(copy, 0, obs.size());
    bls::prime_analytic_propagator(copy, obs);
    return bls::run_chunks(obs.size(), [&](std::size_t begin, std::size_t end) {
        bodies::Satellite own = copy;
        return predict_range(own, begin, end);
    });
}

// Returns the sum of w·r² over all rows, neither halved nor divided by the number of rows:
// residuals of 0.2 and 0.1 with weights 25 and 100 give 1 + 1 = 2. As a side effect the cached
// predictions become those of this trial.
Result<double, std::string> BatchLeastSquares::trial_cost(bodies::Satellite& satellite) {
    if (auto span = bls::observation_epoch_span(*observations)) {
        // Prepared on the caller's satellite and not just on the copy inside predict_measurements,
        // so the caller keeps the ephemeris after the call.
        if (auto prepared = bls::ensure_ephemeris_span(satellite, output_type, span->first, span->second); !prepared) {
            return Err{std::move(prepared).error()};
        }
    }
    if (auto predicted = predict_measurements(satellite); !predicted) return Err{std::move(predicted).error()};
    if (!cached_measurements) return Err{std::string("missing measurements")};
    if (!cached_predicted_measurements) return Err{std::string("missing predicted")};
    if (!cached_weights) return Err{std::string("missing weights")};
    if (!cached_measurement_sizes) return Err{std::string("missing sizes")};
    if (!normalized_observations) return Err{bls::missing_normalized_observations()};
    const std::vector<double>& y = *cached_measurements;
    const std::vector<double>& h = *cached_predicted_measurements;
    const std::vector<double>& w = *cached_weights;
    std::vector<double> r(y.size());
    for (std::size_t i = 0; i < r.size(); ++i) r[i] = y[i] - h[i];
    // Must come before the squares are summed: a right ascension residual that is off by a whole
    // turn would otherwise dominate the cost.
    bls::wrap_right_ascension_rows(r, *cached_measurement_sizes, *normalized_observations);
    double cost = 0.0;
    for (std::size_t i = 0; i < r.size(); ++i) cost += w[i] * r[i] * r[i];
    return cost;
}

namespace batch_least_squares {

// Splits n items into consecutive ranges of equal length, the last one possibly shorter, with at
// most one range per thread. Ten items on four threads give a chunk of 3 and the ranges 0–3, 3–6,
// 6–9 and 9–10, end excluded. The body can run on several threads at once, so it may write only to
// data of its own range. If several ranges fail, the error of the first range is returned.
Status<std::string> run_chunks(std::size_t n, core::FunctionRef<Status<std::string>(std::size_t, std::size_t)> body) {
    if (n == 0) return Unit{};
    const std::size_t threads = std::max<std::size_t>(core::thread_count(), 1);
    const std::size_t chunk = std::max<std::size_t>((n + threads - 1) / threads, 1);
    const std::size_t chunks = (n + chunk - 1) / chunk;
    if (chunks == 1) return body(0, n);
    std::vector<std::optional<Status<std::string>>> outcomes(chunks);
    core::parallel_for(chunks, [&](std::size_t c) { outcomes[c].emplace(body(c * chunk, std::min(n, (c + 1) * chunk))); });
    for (auto& outcome : outcomes) {
        if (!*outcome) return std::move(*outcome);
    }
    return Unit{};
}

// Success does not mean that an ephemeris exists. Types other than Osculating, a satellite without
// a velocity and an unusable step all return success without building one, so callers must still
// check for it, as predict_measurements does.
Status<std::string> ensure_ephemeris_span(bodies::Satellite& satellite, elements::KeplerianType output_type,
                                          const ModifiedJulianDate& earliest, const ModifiedJulianDate& latest) {
    if (output_type != elements::KeplerianType::Osculating) return Unit{};
    // An ephemeris that already covers the span is kept, which makes repeated calls for the same
    // satellite cheap.
    if (bodies::ephemeris_covers(satellite.ephemeris.get(), earliest, latest)) return Unit{};
    if (!satellite.cartesian_state || !satellite.cartesian_state->velocity) return Unit{};
    const double step =
        propagation::integrator::cap_step_for_orbit(satellite.cartesian_state->position.inner,
                                                    satellite.cartesian_state->velocity->inner,
                                                    std::fabs(satellite.integrator.settings.step_size));
    // Rejects NaN, infinity and zero before the step is turned into an integer count of
    // nanoseconds.
    if (!(std::isfinite(step) && step > 0.0)) return Unit{};
    const std::int64_t nanoseconds = time::round_to_nanoseconds(step * 1e9);
    // Splits the step into whole days and a remainder from zero up to one day: 90000 s gives 1 day
    // and 3600 s in nanoseconds. Integer % takes the sign of the dividend, so a negative remainder
    // has to borrow a day.
    std::int64_t days = nanoseconds / time::kNanosPerDay;
    std::int64_t rest = nanoseconds % time::kNanosPerDay;
    if (rest < 0) {
        rest += time::kNanosPerDay;
        --days;
    }
    auto built = satellite.build_ephemeris(earliest, latest, time::TimeSpan{days, rest}, core::ReferenceFrame::TEME);
    if (!built) return Err{error_display_text(built.error())};
    return Unit{};
}

// Runs the propagator once to the observation time farthest from its epoch, before or after, and
// drops the returned state. Callers do this before they copy the satellite for their chunks.
// Epochs that cannot be converted are skipped.
void prime_analytic_propagator(bodies::Satellite& satellite, std::span<const Observation> observations) {
    if (!satellite.sgp4_propagator || observations.empty()) return;
    propagation::SGP4& sgp4 = *satellite.sgp4_propagator;
    std::optional<double> farthest;
    for (const Observation& o : observations) {
        auto minutes = sgp4.minutes_since_epoch(o.topocentric_state.epoch);
        if (!minutes) continue;
        const double value = minutes.value();
        // The signed value is kept while the size is compared: of -300 and 200 minutes, -300 is
        // chosen. A NaN seen first stays, because no comparison with it is true; a later one is
        // passed over.
        if (!farthest || std::fabs(value) > std::fabs(*farthest)) farthest = value;
    }
    // A NaN counts as "not zero" and is handed on; the propagator refuses it and nothing is kept.
    if (farthest && *farthest != 0.0) (void)sgp4.propagate_minutes(*farthest);
}

// Predicts one observation into out. The measured values are needed for the expected row count and
// as the reference for the right ascension, not for the prediction itself.
Status<std::string> predict_observation(const Observation& observation, bodies::Satellite& satellite,
                                        std::span<const double> measured, std::span<double> out) {
    auto state = satellite.get_state_at_epoch(observation.topocentric_state.epoch, core::ReferenceFrame::TEME);
    if (!state) return Err{error_display_text(state.error())};
    auto predicted = measurement_partials(observation, state.value(), false);
    if (!predicted) return Err{std::move(predicted).error()};
    const MeasurementPrediction& p = predicted.value();
    // Both lengths are checked before the copy, so a mismatch leaves out untouched.
    if (p.count != measured.size()) return Err{std::string("observation residual vector length mismatch")};
    if (out.size() != measured.size()) return Err{std::string("predicted output buffer length mismatch")};
    std::copy_n(p.values.begin(), p.count, out.begin());
    if (p.count > 0 && observation.topocentric_state.elements.right_ascension) {
        // The result may lie outside one turn on purpose. With 6.28 measured and 0.01 predicted,
        // the difference of 6.27 wraps to about -0.0132 and out[0] becomes about 6.2932, next to
        // the measured value.
        out[0] = measured[0] - observation_residual::wrap_angle(measured[0] - out[0]);
    }
    return Unit{};
}

// Works on any stacked vector in observation order: trial_cost passes residuals, evaluate_analytic
// passes differences of two predictions. The loop ends with the shortest of the three inputs.
void wrap_right_ascension_rows(std::span<double> residual, std::span<const std::size_t> sizes,
                               std::span<const Observation> observations) noexcept {
    std::size_t s = 0;
    for (std::size_t k = 0; k < sizes.size() && k < observations.size() && s < residual.size(); ++k) {
        if (sizes[k] > 0 && observations[k].topocentric_state.elements.right_ascension) {
            residual[s] = observation_residual::wrap_angle(residual[s]);
        }
        // Advances for every observation, including those without a right ascension; otherwise the
        // following rows would be matched to the wrong observation.
        s += sizes[k];
    }
}

}  // namespace batch_least_squares
}  // namespace velunor::estimation
