// A tracklet fit: one tracklet summarised at its mid epoch by fitted angles and their rates,
// optionally range and range rate, the observer's inertial state and, where the fit had the
// degrees of freedom, angular accelerations with their covariances and the observer's
// acceleration. Downstream stages read the fit instead of the raw observations. Values are stored
// as given.
#pragma once

#include <array>
#include <optional>
#include <utility>

#include "elements/cartesian.hpp"
#include "estimation/tracklet_kinds.hpp"
#include "time/modified_julian_date.hpp"

namespace velunor::estimation {

// Covariance of (angle [rad], rate [rad/s], acceleration [rad/s²]), row by row; symmetric. The
// acceleration row and column are zero for a linear fit.
using AngleCovariance = std::array<std::array<double, 3>, 3>;

struct TrackletFit {
    TrackletModality modality = TrackletModality::OpticalAngles;
    time::ModifiedJulianDate epoch{};
    double right_ascension = 0.0;       // rad
    double declination = 0.0;           // rad
    double right_ascension_rate = 0.0;  // dα/dt, without a cos δ factor [rad/s]
    double declination_rate = 0.0;      // rad/s
    // (range [km], range rate [km/s]); present for radar and RF tracklets.
    std::optional<std::pair<double, double>> range;
    elements::CartesianState observer_state{};
    std::optional<double> right_ascension_acceleration;  // rad/s²
    std::optional<double> declination_acceleration;      // rad/s²
    std::optional<AngleCovariance> right_ascension_covariance;
    std::optional<AngleCovariance> declination_covariance;
    std::optional<elements::CartesianVector> observer_acceleration;  // km/s²

    bool operator==(const TrackletFit&) const = default;
};

}  // namespace velunor::estimation
