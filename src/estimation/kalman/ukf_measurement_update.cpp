/*
 * Turns one observation into a correction of the predicted state. The sigma points are drawn in
 * equinoctial elements, converted one by one to Cartesian states and passed through the
 * measurement model, and unscented_update combines the predictions with the measured values and
 * weights. The channel count of the observation fixes the length of each vector, and the first
 * point that fails ends the whole update.
 */
#include "estimation/kalman/ukf_measurement_update.hpp"

#include "estimation/kalman/equinoctial_state.hpp"
#include "estimation/kalman/filter_core.hpp"
#include "estimation/kalman/ukf_text.hpp"
#include "estimation/measurement_partials.hpp"
#include "estimation/measurement_weights.hpp"

namespace velunor::estimation::unscented_kalman_filter {

Result<UnscentedUpdate, std::string> measurement_update(const UpdateModel& model, const StateVector& x,
                                                        const StateMatrix& p, const time::ModifiedJulianDate& epoch,
                                                        const Observation& observation) {
    auto set = sigma_points(x, p, model.sigma_parameters);
    if (!set) return Err("update at MJD " + mjd_text(epoch) + ": " + set.error());

    const MeasurementWeights measured = observation::measurement_weights(observation);
    const auto m = static_cast<Eigen::Index>(measured.count);
    MeasurementVector values(m);
    MeasurementVector weights(m);
    for (Eigen::Index j = 0; j < m; ++j) {
        values[j] = measured.values[static_cast<std::size_t>(j)];
        weights[j] = measured.weights[static_cast<std::size_t>(j)];
    }

    std::array<MeasurementVector, kMaxSigmaPoints> predictions;
    for (std::size_t i = 0; i < set->count; ++i) {
        auto cartesian = kalman_common::equinoctial_to_cartesian_vector(set->points[i], epoch, kalman_common::kMu);
        if (!cartesian) return Err(std::move(cartesian).error());
        auto predicted = measurement_partials(observation, kalman_common::cartesian_state_from_vector(*cartesian, epoch), false);
        if (!predicted) return Err(std::move(predicted).error());
        // The copy below reads m values, so a model that yields another number of channels has to
        // be refused first.
        if (static_cast<Eigen::Index>(predicted->count) != m) {
            return Err(std::string("observation residual vector length mismatch"));
        }
        // Only the first set->count slots are sized and filled; the array itself always has the
        // maximum capacity.
        predictions[i] = MeasurementVector(m);
        for (Eigen::Index j = 0; j < m; ++j) predictions[i][j] = predicted->values[static_cast<std::size_t>(j)];
    }

    UnscentedUpdateSettings settings;
    settings.noise_scale = model.adaptive_process_noise ? 1.0 : model.measurement_noise_scale;
    settings.gate = model.innovation_gate_chi_squared;
    settings.huber_threshold = model.robust_huber_threshold;
    // The m > 0 test comes first so that channels[0] is read only when the observation has a
    // channel.
    settings.right_ascension_first = m > 0 && measured.channels[0] == MeasurementChannel::RightAscension;
    return unscented_update(*set, predictions, x, p, values, weights, settings, epoch);
}

}  // namespace velunor::estimation::unscented_kalman_filter
