// Residuals of observations against one satellite and the fit statistics built on them. An
// observation list is prepared once (carried into TEME, ordered by epoch, its span noted) and can
// then be scored against many satellites; the satellite itself is never changed, every path that
// would update its caches running on a copy. Failures are the texts a Python caller sees.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "objects/satellite/satellite.hpp"
#include "core/result.hpp"
#include "estimation/measurement_weights.hpp"
#include "elements/observation.hpp"
#include "estimation/observation_residual.hpp"
#include "time/modified_julian_date.hpp"

namespace velunor::bodies {

// One observation list in TEME and ascending epoch order (days, nanoseconds, time-system code;
// nothing converted; equal epochs keep their input order). Read-only once built.
struct PreparedObservations {
    std::vector<estimation::Observation> observations;  // in TEME, sorted
    std::vector<std::size_t> input_index;               // input position of each sorted entry
    std::optional<time::ModifiedJulianDate> earliest_epoch;
    std::optional<time::ModifiedJulianDate> latest_epoch;
    std::size_t count = 0;
    bool in_input_order = true;

    // The TEME conversions run on the worker pool; a failure gives the text of the failing
    // observation that comes first in epoch order.
    [[nodiscard]] static Result<PreparedObservations, std::string> make(
        std::span<const estimation::Observation> observations);
};

namespace satellite {

// One residual per observation, in input order. States come from the satellite's covering cached
// ephemeris or its SGP4-XP/PPT3 propagator read-only, else from a copy (for a numerically
// integrated satellite with two or more observations, a copy holding a span ephemeris over the
// observations' epochs). The first state failure in epoch order is the error; otherwise the first
// residual failure in epoch order.
[[nodiscard]] Result<std::vector<estimation::ObservationResidual>, std::string> residuals_for_prepared(
    const Satellite& satellite, const PreparedObservations& prepared);

// PreparedObservations::make, then residuals_for_prepared.
[[nodiscard]] Result<std::vector<estimation::ObservationResidual>, std::string> get_residuals(
    const Satellite& satellite, std::span<const estimation::Observation> observations);

// Each observation scored on its own against one copy of the satellite, in input order; a failing
// observation's entry holds its text.
[[nodiscard]] std::vector<Result<estimation::ObservationResidual, std::string>> get_residuals_per_observation(
    const Satellite& satellite, std::span<const estimation::Observation> observations);

// Root mean square of the cross-line-of-sight closures [km] over the residuals that have one.
[[nodiscard]] Result<double, std::string> rms(const Satellite& satellite,
                                              std::span<const estimation::Observation> observations);

// Noise-weighted root mean square [number of σ]: each residual's present channels (right
// ascension wrapped into [−π, π)) paired by position with the observation's measurement weights.
// Σ w·c² over the measured channels of `weights` and how many entered, each weight paired with
// the residual component of its own channel; a channel the residual lacks is skipped.
[[nodiscard]] std::pair<double, std::size_t> weighted_square_sum(const estimation::ObservationResidual& residual,
                                                                 const estimation::MeasurementWeights& weights);

[[nodiscard]] Result<double, std::string> weighted_rms(const Satellite& satellite,
                                                       std::span<const estimation::Observation> observations);

}  // namespace satellite
}  // namespace velunor::bodies
