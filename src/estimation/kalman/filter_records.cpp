/*
 * Builds the record of an observation whose update failed, and turns a finished run or a matrix
 * into plain vectors. The column functions walk the steps in processing order, so index i of the
 * epochs, chi-squares and flags means the same step. The flat state vector has no such index: a
 * step adds as many entries as its state holds.
 */
#include "estimation/kalman/filter_records.hpp"

#include <utility>

namespace velunor::estimation {

FilterStepResult FilterStepResult::skipped(std::string observation_id, const FilterState& predicted,
                                           std::string reason) {
    FilterStepResult step;
    step.observation_id = std::move(observation_id);
    step.pre_fit_state = predicted;
    step.post_fit_state = predicted;
    step.innovation.resize(0);
    step.innovation_covariance.resize(0, 0);
    step.kalman_gain.resize(0, 0);
    // Sized from the prediction, so a six-entry state gets a 6 × 6 zero block that still fits the
    // state, unlike the empty gain.
    const Eigen::Index n = predicted.state_vector.size();
    step.smoother_cross_covariance = FilterMatrix::Zero(n, n);
    step.reason = std::move(reason);
    // accepted and innovation_chi_squared keep their defaults, false and NaN.
    return step;
}

namespace filter_result {

std::vector<double> epochs_days(const FilterResult& result) {
    std::vector<double> out;
    out.reserve(result.steps.size());
    for (const FilterStepResult& step : result.steps) {
        const time::ModifiedJulianDate& t = step.post_fit_state.epoch;
        // Both parts become double before the division, so the day fraction survives: 60000 days
        // and 43200000000000 ns give 60000.5. Near that value a double resolves about 0.6 µs, so
        // single nanoseconds are lost.
        out.push_back(static_cast<double>(t.days) + static_cast<double>(t.nanoseconds) / 86400000000000.0);
    }
    return out;
}

std::vector<double> innovation_chi_squareds(const FilterResult& result) {
    std::vector<double> out;
    out.reserve(result.steps.size());
    for (const FilterStepResult& step : result.steps) out.push_back(step.innovation_chi_squared);
    return out;
}

std::vector<bool> accepted(const FilterResult& result) {
    std::vector<bool> out;
    out.reserve(result.steps.size());
    for (const FilterStepResult& step : result.steps) out.push_back(step.accepted);
    return out;
}

std::vector<double> post_fit_states_flat(const FilterResult& result) {
    std::size_t total = 0;
    for (const FilterStepResult& step : result.steps) {
        total += static_cast<std::size_t>(step.post_fit_state.state_vector.size());
    }
    std::vector<double> out;
    out.reserve(total);
    for (const FilterStepResult& step : result.steps) {
        const FilterVector& x = step.post_fit_state.state_vector;
        // size() counts the entries in use, not the fixed capacity of eight, so no unused storage
        // is copied.
        out.insert(out.end(), x.data(), x.data() + x.size());
    }
    return out;
}

}  // namespace filter_result

std::vector<std::vector<double>> matrix_rows(const FilterMatrix& matrix) {
    std::vector<std::vector<double>> rows(static_cast<std::size_t>(matrix.rows()));
    for (Eigen::Index i = 0; i < matrix.rows(); ++i) {
        auto& row = rows[static_cast<std::size_t>(i)];
        row.reserve(static_cast<std::size_t>(matrix.cols()));
        // Storage is column-major, so the row is gathered by index rather than copied as a block.
        for (Eigen::Index j = 0; j < matrix.cols(); ++j) row.push_back(matrix(i, j));
    }
    return rows;
}

}  // namespace velunor::estimation
