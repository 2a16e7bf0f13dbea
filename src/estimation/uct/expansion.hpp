// Expansion of refined UCT candidates: each candidate predicts its state at the epoch of every
// observation of the unassigned pool that it does not hold yet, keeps those whose residual passes
// a chi-squared gate against their sensor's noise, is refitted by batch least squares on the grown
// set, and repeats with the refitted orbit until nothing more passes, a refit fails or the
// iteration limit is reached. Expansion never fails: every failure narrows or ends it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/result.hpp"
#include "elements/cartesian.hpp"
#include "elements/observation.hpp"
#include "estimation/observation_association.hpp"
#include "estimation/observation_residual.hpp"
#include "estimation/uct/candidate_records.hpp"

namespace velunor::estimation::uct {

// Observation id → the observation, borrowed from the caller's list (every observation that
// survived the catalog pre-filter); the observations must outlive the index.
using ObservationIndex = std::unordered_map<std::string, const Observation*>;

// An observation-to-candidate association with the score of its grading (smaller is closer).
struct GradedAssociation {
    ObservationAssociation association;
    double score = 0.0;
};

// A candidate after expansion with the number of iterations the expansion started (at least 1).
struct ExpansionOutcome {
    UCTCandidate candidate;
    std::uint64_t iteration_count = 0;
};

namespace expansion {

// The refit settings shared by expansion and claim resolution.
inline constexpr std::uint64_t kRefitMaxIterations = 10;

// The index over a list of observations; a repeated id keeps its first observation.
[[nodiscard]] ObservationIndex index_observations(std::span<const Observation> observations);

// The association of one observation with a candidate whose predicted TEME state is `predicted`:
// the observation is carried into TEME when held in another frame, its residual formed and graded
// against the process-wide association thresholds. None when the grading finds no association;
// the error of a failed frame conversion or residual.
[[nodiscard]] Result<std::optional<GradedAssociation>, std::string> grade_observation_against_candidate(
    const Observation& observation, const std::string& satellite_id, const elements::CartesianState& predicted);

// Σ (component / sensor noise)² over range, range rate, angle, angular rate, TDOA and FDOA, each
// term only where the residual has the component and the sensor a noise greater than 0; none when
// no term applies.
[[nodiscard]] std::optional<double> association_chi_squared(const Observation& observation,
                                                            const ObservationResidual& residual) noexcept;

// A converged batch least-squares fit: the estimate and its χ², the squared weighted RMS (0 when
// none is reported).
struct ConvergedFit {
    bodies::Satellite satellite;
    double chi_squared = 0.0;
};

// The largest ballistic coefficient C_D·A/m a fit may deliver [m²/kg]: intact satellites and rocket
// bodies lie between about 0.005 and 0.1, and only thin debris reaches 1. A drag estimate beyond it
// is a fit absorbing something else (an along-track error it cannot tell from drag), and integrating
// with it walks a low orbit down in very small steps.
inline constexpr double kMaxBallisticCoefficient = 1.0;  // m²/kg

// Whether the satellite's drag coefficient · drag area / mass is finite and within
// kMaxBallisticCoefficient.
[[nodiscard]] bool physical_drag(const bodies::Satellite& satellite) noexcept;

// Whether the observations span at least one revolution of the satellite's orbit. Drag moves a low
// orbit along its track by an amount that grows with the square of time; over less than a
// revolution that drift cannot be told from a slightly different semi-major axis, so drag is not
// observable there. False when the satellite has no bound Cartesian state.
[[nodiscard]] bool drag_observable(std::span<const Observation> observations, const bodies::Satellite& satellite);

// Batch least squares on the observations from `seed`, kRefitMaxIterations at most. A seed that
// carries an SGP4 mean element set (a joined candidate, see merge_same_object) is refitted as such
// with its B* term (None when that ends unphysical); any other seed gives osculating output with the
// seed's force model. None when the solve fails or does not end Converged.
[[nodiscard]] std::optional<ConvergedFit> converged_refit(std::vector<Observation> observations,
                                                          const bodies::Satellite& seed);

// Batch least squares of an SGP4 mean element set with its B* term on the observations from `seed`
// (osculating or mean), at most kMeanRefitMaxIterations. Over a day of a low orbit's passes this
// holds the orbit to the noise of a radar where an osculating orbit without drag drifts by
// kilometres. None when the observations do not span a revolution (drag not observable), the solve
// fails, does not end Converged, or ends with an unphysical drag term.
inline constexpr std::uint64_t kMeanRefitMaxIterations = 20;
[[nodiscard]] std::optional<ConvergedFit> converged_mean_refit(std::vector<Observation> observations,
                                                               const bodies::Satellite& seed);

// Batch least-squares refit of the candidate on its held observations (looked up in the index,
// ids the index lacks dropped) followed by the new ones not already held, from the candidate's
// satellite by converged_refit, or by converged_mean_refit when `mean_elements` is set. None when
// the fit list is empty or the fit fails.
[[nodiscard]] std::optional<UCTCandidate> refit_with_observations(const UCTCandidate& candidate,
                                                                  std::vector<Observation> new_observations,
                                                                  const ObservationIndex& index,
                                                                  bool mean_elements = false);

// The gate over observations with their predicted states (parallel slices, same length): copies of
// those whose association exists and whose statistic is at most `gate_chi2`, in the given order.
// The work is split into `split_count` consecutive slices run on the global pool (0: one per
// worker); the result does not depend on the split.
[[nodiscard]] std::vector<Observation> gate_observations(
    std::span<const Observation* const> observations,
    std::span<const std::optional<elements::CartesianState>> predicted, const std::string& satellite_id,
    double gate_chi2, std::size_t split_count = 0);

// The expansion loop of one candidate against the pool (batch order); a limit of 0 acts as 1.
// `split_count` is handed to gate_observations. Never fails.
[[nodiscard]] ExpansionOutcome expand_candidate(UCTCandidate candidate, std::span<const Observation> pool,
                                                const ObservationIndex& index, double gate_chi2,
                                                std::uint64_t max_expansion_iterations, std::size_t split_count = 0);

}  // namespace expansion
}  // namespace velunor::estimation::uct
