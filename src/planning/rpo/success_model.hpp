// The success model: how likely a planned relative trajectory, flown as planned, still keeps
// every gate of every requirement once navigation uncertainty at a reference epoch and the
// execution error of each burn disperse the chaser. Each gate's margin is linearised about the
// nominal trajectory; a 6x6 relative-state covariance (static RIC convention) is carried along
// the plan by the Clohessy-Wiltshire transition; margins become sigmas, z-scores and
// probabilities, and the near-binding margins of all requirements compose into one probability.
//
// A requirement is sampled over its nominal span, its required duration is placed where the
// worst folded margin is largest (the plan commits to that sub-window), and each gate is scored
// at no more than ten epochs of the placement: its eighth points and its nominal worst sample.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/result.hpp"
#include "elements/cartesian.hpp"
#include "elements/ephemeris/ephemeris.hpp"
#include "planning/rpo/condition_windows.hpp"
#include "planning/rpo/illumination.hpp"
#include "planning/rpo/relative_trajectory.hpp"
#include "planning/rpo/success_error.hpp"
#include "planning/rpo/success_records.hpp"
#include "planning/targeting/clohessy_wiltshire.hpp"
#include "time/modified_julian_date.hpp"

namespace velunor::propagation::rpo {

using Matrix6 = targeting::Matrix6;

// The dispersion sources of one plan, the chief's arc (for lighting) and the sampling step.
// Immutable: with_burns returns a new model.
struct RPOSuccessModel {
    std::shared_ptr<const elements::Ephemeris> chief;
    RPODispersion dispersion;
    std::vector<RelativeBurn> burns;  // as given; the walk sorts them
    time::ModifiedJulianDate reference_epoch{};
    double mean_motion = 0.0;  // rad/s
    time::TimeSpan step{};

    // A copy whose burns are exactly `burns`, replacing any it carried.
    [[nodiscard]] RPOSuccessModel with_burns(std::vector<RelativeBurn> burns) const;

    // The relative-state covariance at `epoch`, rows and columns radial, in-track, cross-track
    // position then velocity [km^2, km^2/s, km^2/s^2].
    [[nodiscard]] Result<Matrix6, SuccessError> get_covariance_at(const time::ModifiedJulianDate& epoch) const;

    // Every requirement scored against the trajectory; requirements that cannot be sampled fail
    // closed inside the result. Errors: more than kMaximumRequirementSamples samples for one
    // requirement, or an epoch difference across time systems without conversion tables.
    [[nodiscard]] Result<RPOSuccess, SuccessError> evaluate(const RelativeTrajectory& trajectory,
                                                            const RPOConstraints& constraints,
                                                            std::span<const RPORequirement> requirements) const;

    // The sub-window the requirement is committed to; none when it cannot be sampled. Errors as
    // for evaluate.
    [[nodiscard]] Result<std::optional<RPOWindow>, SuccessError> get_placement(
        const RelativeTrajectory& trajectory, const RPOConstraints& constraints,
        const RPORequirement& requirement) const;
};

namespace success {

// The covariance walk of one evaluation: the dispersion sources with the burns reduced to
// (epoch, |dv|), stably sorted by stored epoch, and the frame maps of a circular chief.
class CovarianceWalk {
public:
    CovarianceWalk(const RPODispersion& dispersion, std::span<const RelativeBurn> burns,
                   const time::ModifiedJulianDate& reference_epoch, double mean_motion);

    // Psi(dt) = M Phi(n dt) N: the Clohessy-Wiltshire transition acting on static-convention
    // states.
    [[nodiscard]] Matrix6 transition(double elapsed) const noexcept;
    // E[dx(a) dx(b)^T]. Epoch differences across time systems without tables throw
    // time::EpochSubtractionError.
    [[nodiscard]] Matrix6 covariance_at(const time::ModifiedJulianDate& a, const time::ModifiedJulianDate& b) const;

    [[nodiscard]] const std::vector<std::pair<time::ModifiedJulianDate, double>>& burns() const noexcept {
        return burns_;
    }
    [[nodiscard]] double mean_motion() const noexcept { return n_; }

private:
    std::optional<std::array<double, 3>> variances_;  // sigma^2 per position axis
    double fraction_ = 0.0;
    std::vector<std::pair<time::ModifiedJulianDate, double>> burns_;
    time::ModifiedJulianDate reference_{};
    double n_ = 0.0;
};

// The enabled gates of a constraint set, ascending by code.
struct GateList {
    std::array<SuccessGate, 7> codes{};
    std::size_t count = 0;
    [[nodiscard]] std::span<const SuccessGate> view() const noexcept { return {codes.data(), count}; }
    [[nodiscard]] bool empty() const noexcept { return count == 0; }
};

[[nodiscard]] GateList enabled_gates(const RPOConstraints& constraints, bool has_waypoint) noexcept;

// The signed margin of one gate (>= 0 holds); NaN where it cannot be evaluated.
[[nodiscard]] double gate_margin(SuccessGate gate, const RPOConstraints& constraints,
                                 const InspectionWaypoint* waypoint, const elements::CartesianState& state,
                                 const std::optional<RPOIllumination>& illumination) noexcept;

// d margin / d state (position then velocity, static RIC); zero where it cannot be formed.
[[nodiscard]] std::array<double, 6> margin_gradient(SuccessGate gate, const elements::Ephemeris& chief,
                                                    const InspectionWaypoint* waypoint,
                                                    const elements::CartesianState& state,
                                                    const time::ModifiedJulianDate& epoch);

struct RequirementSample {
    elements::CartesianState state;  // RIC, static convention
    time::ModifiedJulianDate epoch{};
    std::array<double, 7> margins{};  // in gate-list order
    std::size_t count = 0;
};

// One gate's standing at one sample, with what the composition needs.
struct GateMarginRecord {
    std::string requirement;
    time::ModifiedJulianDate epoch{};
    SuccessGate gate = SuccessGate::MinimumRange;
    double margin = 0.0;
    double sigma = 0.0;
    double z_score = 0.0;
    double probability = 0.0;
    std::array<double, 6> gradient{};
    bool binding = false;

    [[nodiscard]] RPOGateMargin public_fields() const;
};

[[nodiscard]] double normal_cdf(double z) noexcept;
// P(X <= h, Y <= k) for standard normals of correlation r.
[[nodiscard]] double bivariate_normal_cdf(double h, double k, double r) noexcept;

// The record of `gate` (position `index` of the gate list) at `sample` under covariance `p`.
[[nodiscard]] GateMarginRecord score_margin(SuccessGate gate, std::size_t index, const elements::Ephemeris& chief,
                                            const RPORequirement& requirement, const RequirementSample& sample,
                                            const Matrix6& p);

[[nodiscard]] double margin_correlation(const CovarianceWalk& walk, const GateMarginRecord& a,
                                        const GateMarginRecord& b);
// The records kept as mutually independent (correlation with every earlier kept one <= 0.9).
[[nodiscard]] std::vector<const GateMarginRecord*> independent_margins(const CovarianceWalk& walk,
                                                                       std::span<const GateMarginRecord> records);
[[nodiscard]] double compose_probability(const CovarianceWalk& walk,
                                         std::span<const GateMarginRecord* const> representatives);

// The samples of a requirement span at `step`; none when the span or step is degenerate, the
// trajectory has fewer than two boundaries, a state is missing or a margin is NaN. Refuses
// (TooManySamples) a span needing more than kMaximumRequirementSamples samples. Epoch
// differences across time systems without tables throw time::EpochSubtractionError.
[[nodiscard]] Result<std::optional<std::vector<RequirementSample>>, SuccessError> sample_requirement(
    const time::TimeSpan& step, const elements::Ephemeris& chief, const RelativeTrajectory& trajectory,
    const RPOConstraints& constraints, const RPORequirement& requirement, const GateList& gates);

// (first, last) sample index of the committed placement; `samples` must be non-empty.
[[nodiscard]] std::pair<std::size_t, std::size_t> place_requirement(std::span<const RequirementSample> samples,
                                                                    const time::TimeSpan& required_duration);

// The kept records of one requirement; one failing record when the samples are none or empty.
[[nodiscard]] std::vector<GateMarginRecord> score_requirement(const CovarianceWalk& walk,
                                                              const elements::Ephemeris& chief,
                                                              const RPORequirement& requirement, const GateList& gates,
                                                              const std::vector<RequirementSample>* samples);

// Sorts stably ascending by z-score. A NaN z-score stays where it is and nothing moves past it:
// the runs between NaNs are sorted on their own.
void sort_by_z_score(std::vector<GateMarginRecord>& records);

// The composed probability and the binding records, ascending by z-score.
[[nodiscard]] RPOSuccess compose_success(const CovarianceWalk& walk, std::vector<GateMarginRecord> records);

}  // namespace success
}  // namespace velunor::propagation::rpo
