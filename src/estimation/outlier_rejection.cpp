/*
 * Screens a batch least-squares fit for outlying observations and solves again until the set of
 * rejected ones settles. `screen_observations` scores the residuals with `robust_scores`, turns
 * the scores into flags with `next_flags` and zeroes the weights of flagged observations, and
 * `run_rejection_cycles` alternates that with the solver loop. All state lives in the
 * `BatchLeastSquares` passed in. Its estimate, flags, weights and normal matrix describe one
 * solution together, so they are saved and restored as a set.
 */
#include "estimation/outlier_rejection.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>

#include "core/float_text.hpp"
#include "core/log.hpp"
#include "estimation/batch_least_squares.hpp"

namespace velunor::estimation::outlier_rejection {
namespace {

namespace bls = batch_least_squares;

// The screened channels, in screening order.
constexpr std::optional<double> ObservationResidual::* kScreened[] = {
    &ObservationResidual::right_ascension,      &ObservationResidual::declination,
    &ObservationResidual::range,                &ObservationResidual::range_rate,
    &ObservationResidual::right_ascension_rate, &ObservationResidual::declination_rate,
    &ObservationResidual::tdoa,                 &ObservationResidual::fdoa,
    &ObservationResidual::cross_line_of_sight,
};

// The solution the cycles fall back to: the lowest weighted RMS seen.
struct BestSolution {
    double weighted_rms = std::numeric_limits<double>::max();
    bodies::Satellite estimate;
    std::vector<bool> rejected;
    std::optional<std::vector<double>> weights;
    std::optional<FitMatrix> normal_matrix;

    // Copies rather than refers, since later cycles overwrite all of these members in the fit.
    void take(const BatchLeastSquares& fit, double wrms) {
        weighted_rms = wrms;
        estimate = fit.current_estimate;
        rejected = fit.rejected;
        weights = fit.cached_weights;
        normal_matrix = fit.normal_matrix;
    }
    // Moves the saved members out, so it can run only once per object; both callers return
    // straight afterwards. The fit is marked as stalled even if the restored solution had
    // converged by itself, because the rejection did not settle.
    void restore(BatchLeastSquares& fit) {
        fit.current_estimate = std::move(estimate);
        fit.rejected = std::move(rejected);
        fit.cached_weights = std::move(weights);
        fit.normal_matrix = std::move(normal_matrix);
        fit.weighted_rms = weighted_rms;
        fit.converged = false;
        fit.termination_reason = BLSTerminationReason::Stalled;
    }
};

std::string fixed6(double value) { return core::float_debug_fixed(value, 6); }

}  // namespace

double median(std::span<double> values) noexcept {
    const std::size_t n = values.size();
    if (n == 0) return std::numeric_limits<double>::quiet_NaN();
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>(n / 2);
    // Reorders the caller's values, which must be free of NaN because NaN has no place in the
    // ordering. For 4, 1, 3, 2 the element selected is 3, the largest one before it is 2, and the
    // median is 2.5.
    std::nth_element(values.begin(), middle, values.end());
    if (n % 2 == 1) return *middle;
    // The lower middle value is the largest of the values ordered before the selected one.
    const double lower = *std::max_element(values.begin(), middle);
    return (lower + *middle) / 2.0;
}

std::vector<double> robust_scores(std::span<const ObservationResidual> residuals) {
    std::vector<double> scores(residuals.size(), 0.0);
    // `carriers[k]` is the residual index that `values[k]` came from, since a channel may be
    // absent from some residuals.
    std::vector<std::size_t> carriers;
    std::vector<double> values, scratch;
    carriers.reserve(residuals.size());
    values.reserve(residuals.size());
    scratch.reserve(residuals.size());
    for (const auto channel : kScreened) {
        carriers.clear();
        values.clear();
        for (std::size_t i = 0; i < residuals.size(); ++i) {
            if (const std::optional<double>& v = residuals[i].*channel) {
                carriers.push_back(i);
                values.push_back(*v);
            }
        }
        if (values.size() < 2) continue;
        // `median` reorders its input, so it works on a copy; `values` must stay aligned with
        // `carriers`.
        scratch.assign(values.begin(), values.end());
        const double m = median(scratch);
        for (std::size_t k = 0; k < values.size(); ++k) scratch[k] = std::abs(values[k] - m);
        // The spread is the scaled median of the distances from the median, which one wild value
        // hardly moves. For 1, 2, 3, 4, 100 the median is 3 and the median distance is 1, so the
        // last value scores 97 / `kMadScale`.
        const double sigma = kMadScale * median(scratch);
        // When more than half of the values are equal the spread is zero and the division below
        // would break down, so the channel adds nothing to the scores.
        if (!(sigma > 0.0)) continue;
        for (std::size_t k = 0; k < values.size(); ++k) {
            double& score = scores[carriers[k]];
            // The worst channel sets the score, so one bad channel is enough to reject an
            // observation. A residual with no usable channel keeps 0.
            score = std::max(score, std::abs(values[k] - m) / sigma);
        }
    }
    return scores;
}

std::vector<bool> next_flags(std::span<const double> scores, const std::vector<bool>& previous) {
    std::vector<bool> flags(scores.size(), false);
    for (std::size_t i = 0; i < scores.size(); ++i) {
        const bool was = i < previous.size() && previous[i];
        // The threshold depends on the previous flag. If the retention threshold is the lower one,
        // a score between the two leaves the observation as it was, which damps flipping from
        // cycle to cycle. An index beyond `previous` counts as not rejected.
        flags[i] = was ? scores[i] >= kRetentionThreshold : scores[i] > kRejectionThreshold;
    }
    return flags;
}

Status<std::string> screen_observations(BatchLeastSquares& fit) {
    if (!fit.original_weights) {
        if (!fit.cached_weights) return Err{std::string("missing original weights")};
        // The copy has to be taken before any row is zeroed, or a rejected observation could not
        // get its weight back later.
        fit.original_weights = fit.cached_weights;
    }
    // Every observation starts the screening at full weight.
    if (fit.cached_weights) {
        std::copy(fit.original_weights->begin(), fit.original_weights->end(), fit.cached_weights->begin());
    }

    auto residuals = fit.residuals();
    if (!residuals) return Err{std::move(residuals).error()};
    // Earlier rejected residuals are not filtered out here, so an observation can return once its
    // score has dropped.
    const std::vector<double> scores = robust_scores(*residuals);
    fit.rejected = next_flags(scores, fit.rejected);

    if (!fit.cached_measurement_sizes) return Err{std::string("missing cached measurement sizes")};
    if (!fit.cached_measurement_offsets) return Err{std::string("missing cached measurement offsets")};
    if (!fit.cached_weights) return Err{std::string("missing cached weights")};
    const std::vector<std::size_t>& sizes = *fit.cached_measurement_sizes;
    const std::vector<std::size_t>& offsets = *fit.cached_measurement_offsets;
    std::vector<double>& weights = *fit.cached_weights;
    // Position in the fit's epoch order of every observation index.
    std::vector<std::size_t> position(fit.rejected.size(), std::numeric_limits<std::size_t>::max());
    // Sizes and offsets go by place in the epoch order, flags by observation index, so the order
    // is inverted. An order of 2, 0, 1 gives the positions 1, 2, 0. An index missing from the
    // order keeps the largest value and is skipped by the bounds test below.
    for (std::size_t k = 0; k < fit.epoch_order.size(); ++k) {
        if (fit.epoch_order[k] < position.size()) position[fit.epoch_order[k]] = k;
    }
    std::size_t flagged = 0;
    for (std::size_t i = 0; i < fit.rejected.size(); ++i) {
        if (!fit.rejected[i]) continue;
        ++flagged;
        const std::size_t k = position[i];
        if (k >= sizes.size() || k >= offsets.size()) continue;
        // One observation may own several rows: offset 4 with size 2 clears rows 4 and 5.
        const std::size_t end = std::min(offsets[k] + sizes[k], weights.size());
        for (std::size_t row = offsets[k]; row < end; ++row) weights[row] = 0.0;
    }
    if (flagged > 0) {
        VELUNOR_LOG(log::Level::Debug, bls::kLogTarget, "bls iter={}: rejected {}/{} observations",
                    fit.iteration_count, flagged, residuals->size());
    }
    return Unit{};
}

Status<std::string> run_rejection_cycles(BatchLeastSquares& fit) {
    BestSolution best;
    // Without a weighted RMS the starting solution ranks as the worst possible, so any solve with
    // a smaller one replaces it.
    best.take(fit, fit.weighted_rms.value_or(std::numeric_limits<double>::max()));
    std::vector<std::vector<bool>> history;
    std::size_t cycle = 0;
    while (true) {
        history.push_back(fit.rejected);
        if (auto screened = screen_observations(fit); !screened) return screened;
        // Unchanged flags mean the current solution already belongs to them, so no further solve
        // is needed. The latest solution stays here, even if an earlier one had a lower weighted
        // RMS.
        if (fit.rejected == history.back()) return Unit{};
        // Flags that went from A to B and back to A could circle without end, so any earlier set
        // counts as a repeat, not just the last.
        if (std::find(history.begin(), history.end(), fit.rejected) != history.end()) {
            VELUNOR_LOG(log::Level::Debug, bls::kLogTarget,
                        "bls: rejection oscillation detected at cycle {}; restoring best solution (wrms={})", cycle,
                        fixed6(best.weighted_rms));
            best.restore(fit);
            return Unit{};
        }
        ++cycle;
        // Allows at most `kMaxScreenings` − 1 new solves.
        if (cycle > kMaxScreenings - 1) {
            VELUNOR_LOG(log::Level::Debug, bls::kLogTarget,
                        "bls: max rejection cycles ({}) reached; restoring best solution (wrms={})", kMaxScreenings,
                        fixed6(best.weighted_rms));
            best.restore(fit);
            return Unit{};
        }
        // Cleared so that the checks after the loop cannot mistake the previous solve's outcome
        // for the new one.
        fit.converged = false;
        fit.termination_reason.reset();
        fit.weighted_rms.reset();
        auto resolved = bls::run_iteration_loop(fit, bls::kInitialLambda, bls::LoopKind::RejectResolve);
        if (!resolved) return resolved;
        if (!fit.converged && !fit.termination_reason) fit.termination_reason = BLSTerminationReason::IterationLimit;
        // Strictly lower, so a tie keeps the earlier solution.
        if (fit.weighted_rms && *fit.weighted_rms < best.weighted_rms) best.take(fit, *fit.weighted_rms);
    }
}

}  // namespace velunor::estimation::outlier_rejection
