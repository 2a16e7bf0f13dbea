/*
 * Gathers evidence per sensor that innovations keep leaning to one side, and answers queries about
 * it. An update standardizes the step's innovations, ages the sensor's sums, adds the new samples
 * and stores the largest sum as the score. The two queries read that stored score, so it stands as
 * of the sensor's last update and does not fade in between.
 */
#include "estimation/kalman/maneuver_monitor.hpp"

#include <algorithm>
#include <cmath>

#include "estimation/kalman/equinoctial_state.hpp"
#include "estimation/measurement_weights.hpp"

namespace velunor::estimation::kalman_common {
namespace {

// t − earlier in seconds, or 0 when the time tables cannot relate the two epochs: the monitor
// then neither decays nor down-weights, which is the cautious reading of missing evidence.
double elapsed_seconds(const time::ModifiedJulianDate& t, const time::ModifiedJulianDate& earlier) {
    auto dt = seconds_between(t, earlier);
    return dt ? *dt : 0.0;
}

}  // namespace

void update_maneuver_monitor(ManeuverMonitor& monitor, const Observation& observation, const FilterStepResult& step) {
    const auto m = static_cast<std::size_t>(step.innovation.size());
    if (m == 0) return;
    const MeasurementWeights present = observation::measurement_weights(observation);
    // The smallest of the sizes bounds the loop, so an index is valid in the innovation, the
    // channel list and the covariance diagonal alike.
    const std::size_t c = std::min({m, present.count, static_cast<std::size_t>(step.innovation_covariance.rows()),
                                    static_cast<std::size_t>(step.innovation_covariance.cols())});
    if (c == 0) return;

    std::array<std::optional<double>, kMaxMeasurementChannels> z{};
    bool any = false;
    for (std::size_t i = 0; i < c; ++i) {
        const auto ii = static_cast<Eigen::Index>(i);
        const double variance = step.innovation_covariance(ii, ii);
        // Written as a negation so that a NaN variance is skipped along with zero and negative
        // ones.
        if (!(variance > 0.0)) continue;
        const double sigma = std::sqrt(variance);
        if (!std::isfinite(sigma)) continue;
        const double value = step.innovation(ii) / sigma;
        if (!std::isfinite(value)) continue;
        // Stored by channel code, not by position in the innovation, so a channel keeps its own
        // history when the sensor's set of measured channels changes.
        z[static_cast<std::size_t>(present.channels[i])] = value;
        any = true;
    }

    const time::ModifiedJulianDate& t = observation.topocentric_state.epoch;
    auto found = monitor.find(observation.sensor.id);
    if (found == monitor.end()) {
        if (!any) return;
        SensorManeuverMonitor fresh;
        // Starting at t makes the elapsed time below zero, so a new record goes through the same
        // path with a decay of 1.
        fresh.last_epoch = t;
        found = monitor.emplace(observation.sensor.id, fresh).first;
    }
    SensorManeuverMonitor& record = found->second;

    // A negative difference is raised to zero; otherwise the exponential would exceed 1 and
    // enlarge the old sums.
    const double dt = std::max(elapsed_seconds(t, record.last_epoch), 0.0);
    // After 1800 s the sums keep exp(−0.5), about 0.61 of their size; from 3600 s on they drop to
    // 0 rather than to exp(−1).
    const double decay = dt < kManeuverDecayTime ? std::exp(-dt / kManeuverDecayTime) : 0.0;
    record.last_epoch = t;
    // Channels without a sample in this step decay too: last_epoch is shared and has already moved
    // on, so their elapsed time would otherwise be lost.
    for (std::size_t k = 0; k < kMaxMeasurementChannels; ++k) {
        record.positive_sums[k] *= decay;
        record.negative_sums[k] *= decay;
    }

    for (std::size_t k = 0; k < kMaxMeasurementChannels; ++k) {
        if (!z[k]) continue;
        double weight = 1.0;
        // Closely spaced samples count for less: 3 s after the channel's previous one the weight
        // is 0.5, at the same epoch 0. A channel's first sample has full weight.
        if (record.channel_epochs[k]) {
            const double spacing = std::max(elapsed_seconds(t, *record.channel_epochs[k]), 0.0);
            weight = std::min(spacing / kManeuverFullWeightSpacing, 1.0);
        }
        record.channel_epochs[k] = t;
        // The slack makes deviations within one sigma lower the sums, and the floor at 0 stops
        // quiet periods from building up credit. At full weight z = 2.5 adds 1.5 to the positive
        // sum, so eight such samples from zero reach 12 if nothing decays.
        record.positive_sums[k] = std::max(record.positive_sums[k] + (*z[k] - kManeuverSlack) * weight, 0.0);
        record.negative_sums[k] = std::max(record.negative_sums[k] + (-*z[k] - kManeuverSlack) * weight, 0.0);
    }

    double score = 0.0;
    for (std::size_t k = 0; k < kMaxMeasurementChannels; ++k) {
        // NaN sums are passed over: a comparison with NaN is false.
        if (record.positive_sums[k] > score) score = record.positive_sums[k];
        if (record.negative_sums[k] > score) score = record.negative_sums[k];
    }
    record.score = score;
}

bool maneuver_detected(const ManeuverMonitor& monitor, std::string_view sensor_id) {
    const auto found = monitor.find(sensor_id);
    return found != monitor.end() && found->second.score >= kManeuverDetectionThreshold;
}

std::optional<double> maneuver_detection_score(const ManeuverMonitor& monitor, std::string_view sensor_id) {
    const auto found = monitor.find(sensor_id);
    // No record is reported as none, which keeps it distinct from a known sensor whose score is 0.
    if (found == monitor.end()) return std::nullopt;
    return found->second.score;
}

}  // namespace velunor::estimation::kalman_common
