// The output records of the sequential filters: a filter state at an epoch with its covariance,
// the diagnostics of one predict/update cycle, and a whole run. The vectors and matrices are
// Eigen matrices of fixed capacity (a filter state has at most eight entries, an observation at
// most eight channels), so a step record owns no heap memory beyond its texts. This header
// carries Eigen: include it only from the filters' sources and bindings.
#pragma once

#include <cstddef>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <Eigen/Core>

#include "elements/covariance_type.hpp"
#include "time/modified_julian_date.hpp"

namespace velunor::estimation {

// n ≤ 8 state entries ([a, af, ag, chi, psi, L], then drag, then SRP) and m ≤ 8 channels.
inline constexpr Eigen::Index kMaxFilterDimension = 8;

using FilterVector = Eigen::Matrix<double, Eigen::Dynamic, 1, Eigen::ColMajor, kMaxFilterDimension, 1>;
using FilterMatrix =
    Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::ColMajor, kMaxFilterDimension, kMaxFilterDimension>;

// A filter state: the state vector in the producing filter's coordinates (equinoctial for the
// Kalman filters), its n × n covariance in the same order, and the basis that tags the covariance
// when it is handed out as a CovarianceMatrix (every producer sets Equinoctial).
struct FilterState {
    time::ModifiedJulianDate epoch{};
    FilterVector state_vector;
    FilterMatrix covariance;
    CovarianceType covariance_type = CovarianceType::equinoctial();
};

// One processed observation. Three kinds: an accepted update; a gate-rejected one (accepted false,
// no reason, post-fit equal to pre-fit, the unapplied gain kept); a skipped one (accepted false,
// the update's failure as reason, empty innovation, 0 × 0 matrices, NaN chi-square).
struct FilterStepResult {
    std::string observation_id;
    FilterState pre_fit_state;
    FilterState post_fit_state;
    FilterVector innovation;             // z − h(x), m entries in channel order
    FilterMatrix innovation_covariance;  // S, m × m
    FilterMatrix kalman_gain;            // n × m
    // The unscented time update's cross covariance for the smoother; zero for the extended filter.
    FilterMatrix smoother_cross_covariance;  // n × n
    std::optional<std::string> reason;
    double innovation_chi_squared = std::numeric_limits<double>::quiet_NaN();  // νᵀ S⁻¹ ν
    bool accepted = false;

    // The record of a tolerated failed update: the predicted state as both states, empty
    // innovation, 0 × 0 innovation covariance and gain, an n × n zero cross covariance.
    [[nodiscard]] static FilterStepResult skipped(std::string observation_id, const FilterState& predicted,
                                                  std::string reason);
};

struct FilterResult {
    std::vector<FilterStepResult> steps;  // processing order
    FilterState final_state;
};

namespace filter_result {

// The columns of a run, one pass over the steps, no step copied: post-fit epochs as day numbers
// in each step's own time system (days + nanoseconds / 8.64e13), chi-squares (NaN kept), the
// acceptance flags, and the post-fit state vectors laid end to end.
[[nodiscard]] std::vector<double> epochs_days(const FilterResult& result);
[[nodiscard]] std::vector<double> innovation_chi_squareds(const FilterResult& result);
[[nodiscard]] std::vector<bool> accepted(const FilterResult& result);
[[nodiscard]] std::vector<double> post_fit_states_flat(const FilterResult& result);

}  // namespace filter_result

// A matrix as rows of values ((i, 0), (i, 1), …): no rows give no lists, no columns empty lists.
[[nodiscard]] std::vector<std::vector<double>> matrix_rows(const FilterMatrix& matrix);

}  // namespace velunor::estimation
