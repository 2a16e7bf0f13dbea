// Hypotheses and hypothesis clouds: candidate orbits of one tracklet. A hypothesis is an inertial
// state with its covariance and a weight at a reference epoch; a cloud is the weighted ensemble of
// a tracklet's hypotheses at a common epoch (one member on the classical initial-orbit path,
// typically 256 on the admissible-region path). Nothing is checked: weights may be negative or
// NaN, and epochs need not agree.
#pragma once

#include <string>
#include <vector>

#include "elements/cartesian.hpp"
#include "elements/covariance_matrix.hpp"
#include "time/modified_julian_date.hpp"

namespace velunor::estimation::uct {

struct Hypothesis {
    time::ModifiedJulianDate epoch{};
    elements::CartesianState state{};  // velocity may be absent
    CovarianceMatrix covariance{};     // at `epoch`, copied whole
    double weight = 0.0;               // non-negative by convention, not normalised

    bool operator==(const Hypothesis&) const = default;
};

struct HypothesisCloud {
    time::ModifiedJulianDate epoch{};
    std::vector<Hypothesis> hypotheses;

    [[nodiscard]] bool is_empty() const noexcept { return hypotheses.empty(); }
    [[nodiscard]] std::size_t size() const noexcept { return hypotheses.size(); }

    bool operator==(const HypothesisCloud&) const = default;
};

namespace hypothesis_cloud {

// Column reads of the members in place, index-aligned with `hypotheses`: entry i, or entries 3i
// to 3i + 2, belong to member i. No covariance is copied.
[[nodiscard]] std::vector<double> weights(const HypothesisCloud& cloud);
[[nodiscard]] std::vector<time::ModifiedJulianDate> epochs(const HypothesisCloud& cloud);
// x, y, z of each member's position [km].
[[nodiscard]] std::vector<double> positions(const HypothesisCloud& cloud);
// vx, vy, vz of each member's velocity [km/s]; three NaNs for a state without velocity.
[[nodiscard]] std::vector<double> velocities(const HypothesisCloud& cloud);

// "HypothesisCloud(epoch=ModifiedJulianDate { … }, n_hypotheses=2)".
[[nodiscard]] std::string repr(const HypothesisCloud& cloud);

}  // namespace hypothesis_cloud

// "Hypothesis(epoch=ModifiedJulianDate { … }, weight=0.5000)".
[[nodiscard]] std::string repr(const Hypothesis& hypothesis);

}  // namespace velunor::estimation::uct
