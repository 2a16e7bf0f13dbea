#include "estimation/tle_catalog_fit.hpp"

#include <string_view>
#include <utility>
#include <vector>

#include "core/float_text.hpp"
#include "core/log.hpp"
#include "elements/observation.hpp"
#include "elements/sensor.hpp"
#include "elements/topocentric_state/simulated_observation.hpp"
#include "elements/topocentric_state/tamro_observation.hpp"
#include "estimation/batch_least_squares.hpp"
#include "objects/satellite/satellite.hpp"
#include "propagation/tle_state.hpp"

namespace velunor::estimation {
namespace {

// The catalog's records go out under the catalog's own target, wherever the fit is computed.
constexpr std::string_view kLogTarget = "velunor::catalogs::tle_catalog";
// Weighted RMS (in measurement sigmas) at or below which the observations are reproduced exactly:
// five single real sets end their solves at 7e-12 to 8e-11, any real misfit is many orders above.
constexpr double kExactFitWeightedRms = 1e-6;

// Angles, range and range rate weighted by the library's default noises; the default constraints.
bodies::Sensor fit_sensor() {
    bodies::Sensor sensor;
    sensor.id = kTleCatalogFitSensorId;
    sensor.angular_noise = elements::DEFAULT_ANGULAR_NOISE_RAD;
    sensor.range_noise = elements::DEFAULT_RANGE_NOISE_KM;
    sensor.range_rate_noise = elements::DEFAULT_RANGE_RATE_NOISE_KM_PER_S;
    return sensor;
}

// Whether the solve left a fit to return. The estimator's own verdict decides, with one case it
// cannot judge: observations reproduced to roundoff (the catalog of one entry, or entries that
// agree exactly) leave a weighted RMS near 1e-11, where its relative-change and gradient tests
// compare roundoff with roundoff and never pass, so the solve runs into its iteration limit on an
// exact fit. A weighted RMS below a millionth of the measurement noise counts as that exact fit.
// Anything else that did not converge (the limit reached while still moving, a stall short of a
// credible fit) is refused rather than returned as the catalog's best fit.
bool fit_settled(const BatchLeastSquares& fit) {
    if (fit.converged) return true;
    return fit.weighted_rms && *fit.weighted_rms <= kExactFitWeightedRms;
}

}  // namespace

void override_force_terms(elements::TLE& tle, std::optional<double> srp_coefficient,
                          std::optional<double> drag_coefficient) {
    if (!srp_coefficient && !drag_coefficient) return;
    elements::TLEForceTerms& terms = tle.force_terms;
    terms.agom = srp_coefficient ? *srp_coefficient : terms.agom.value_or(0.0);
    if (drag_coefficient) terms.b_term = *drag_coefficient;
}

Result<elements::TLE, std::string> fit_best_tle(const catalogs::TLECatalog& catalog,
                                                std::optional<double> srp_coefficient,
                                                std::optional<double> drag_coefficient) {
    const std::vector<std::string> keys = catalog.keys();
    if (keys.empty()) return Err{std::string("catalog is empty")};
    const std::size_t count = catalog.count();
    VELUNOR_LOG(log::Level::Info, kLogTarget, "Fitting best TLE from catalog with {} entr{}", count,
                count == 1 ? "y" : "ies");

    // The smallest key, not the earliest epoch, names the a-priori set.
    elements::TLE a_priori_set = catalog.entries.find(keys.front())->second;
    override_force_terms(a_priori_set, srp_coefficient, drag_coefficient);
    const bodies::Satellite a_priori = bodies::Satellite::from_tle(std::move(a_priori_set));

    const bodies::Sensor sensor = fit_sensor();
    std::vector<Observation> observations;
    observations.reserve(count);
    for (const auto& entry : catalog.entries) {
        auto state = propagation::tle_cartesian_state(entry.second);
        if (!state) return Err{state.error().display()};
        auto observation = elements::topocentric_state::synthetic_observation(sensor, *state);
        if (!observation) return Err{std::move(observation).error()};
        observations.push_back(std::move(observation).value());
    }

    BatchLeastSquares fit = BatchLeastSquares::create(BatchLeastSquares::share(std::move(observations)), a_priori);
    if (auto solved = fit.solve(false); !solved) return Err{std::move(solved).error()};
    if (!fit_settled(fit)) {
        const std::string_view reason =
            fit.termination_reason ? name(*fit.termination_reason) : std::string_view("none");
        return Err{fmt::format("best TLE fit did not converge (termination reason: {}, weighted RMS {})", reason,
                               fit.weighted_rms ? core::float_display(*fit.weighted_rms) : std::string("none"))};
    }
    if (!fit.current_estimate.tle) return Err{std::string("BLS did not produce a fitted TLE")};
    VELUNOR_LOG(log::Level::Info, kLogTarget, "Best TLE fit complete for catalog");
    return *fit.current_estimate.tle;
}

}  // namespace velunor::estimation
