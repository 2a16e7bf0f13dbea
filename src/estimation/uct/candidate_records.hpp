// The records the UCT pipeline returns: one candidate orbit with the observations that explain it
// (UCTCandidate), the per-stage counters and wall times of a run (UCTGenerationDiagnostics), and
// the whole result of one generation call (UCTCandidateReport). Refinement creates candidates,
// expansion changes them, the catalog post-check completes them and the pipeline assembles the
// report. Copies are deep: a candidate owns its satellite, its id lists and its validity report.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "objects/satellite/satellite.hpp"
#include "estimation/uct_validity_report.hpp"
#include "time/modified_julian_date.hpp"

namespace velunor::estimation::uct {

struct UCTCandidate {
    // The fitted object with its Cartesian state and frame-tagged covariance; its id is the id of
    // the span it grew out of.
    bodies::Satellite satellite;
    // Ids the candidate explains and the fit kept; disjoint from `excluded_observation_ids`.
    std::vector<std::string> associated_observation_ids;
    // Ids the refinement estimator shed (batch outliers, unaccepted filter steps).
    std::vector<std::string> excluded_observation_ids;
    // Weighted residual χ² of the last fit over the kept observations; 0.0 when nothing was graded.
    double post_fit_chi_squared = 0.0;
    // The catalog object the post-check matched; none for a new object or without a catalog.
    std::optional<std::string> recovered_satellite_id;
    // The post-check's full assessment; none when that stage did not run.
    std::optional<events::UCTValidityReport> validity_report;
};

struct UCTGenerationDiagnostics {
    std::uint64_t tracklet_count = 0;
    std::uint64_t ar_particle_count = 0;
    std::uint64_t candidate_span_count = 0;
    std::uint64_t singleton_span_count = 0;
    std::uint64_t ungrouped_tracklet_count = 0;
    std::vector<std::uint64_t> candidate_span_size_distribution;
    time::TimeSpan catalog_prefilter_duration{};
    std::uint64_t catalog_prefilter_associated_count = 0;
    time::TimeSpan tracklet_formation_duration{};
    time::TimeSpan tracklet_fitting_duration{};
    time::TimeSpan hypothesis_generation_duration{};
    time::TimeSpan candidate_grouping_duration{};
    // Always the value of hypothesis_generation_duration (one measurement stored twice).
    time::TimeSpan iod_duration{};
    time::TimeSpan refinement_duration{};
    time::TimeSpan expansion_duration{};
    time::TimeSpan catalog_postcheck_duration{};
    std::uint64_t expansion_iteration_count = 0;

    bool operator==(const UCTGenerationDiagnostics&) const = default;
};

struct UCTCandidateReport {
    // Seeded-span order as refinement returned them, kept by expansion.
    std::vector<UCTCandidate> candidates;
    // Input ids no final candidate holds and the pre-filter did not claim, each once, in order of
    // first appearance.
    std::vector<std::string> unassociated_observation_ids;
    // (observation id, satellite id) per observation the catalog pre-filter claimed, batch order.
    std::vector<std::pair<std::string, std::string>> catalog_associated_observations;
    UCTGenerationDiagnostics diagnostics;

    [[nodiscard]] std::size_t size() const noexcept { return candidates.size(); }
};

namespace candidate_records {

// The deep copy: the satellite by its own copy (the immutable cached ephemeris shared), both id lists,
// the chi-squared, the recovered id and the validity report when present. Shares nothing mutable.
[[nodiscard]] UCTCandidate clone(const UCTCandidate& candidate);

// Moves the pipeline's results into a report; computes nothing.
[[nodiscard]] UCTCandidateReport assemble_report(std::vector<UCTCandidate> candidates,
                                                 std::vector<std::string> unassociated_observation_ids,
                                                 std::vector<std::pair<std::string, std::string>> catalog_pairs,
                                                 UCTGenerationDiagnostics diagnostics);

// Columns of a report, one pass over the candidates reading one field each (no satellite copied).
[[nodiscard]] std::vector<std::string> satellite_ids(const UCTCandidateReport& report);
[[nodiscard]] std::vector<double> post_fit_chi_squareds(const UCTCandidateReport& report);
[[nodiscard]] std::vector<std::optional<std::string>> recovered_satellite_ids(const UCTCandidateReport& report);

}  // namespace candidate_records

// "UCTCandidate(chi2=1.235, n_obs=2, n_excluded=0, recovered_satellite_id=None)"; a present id as
// Some("…") with the quoted-text escapes.
[[nodiscard]] std::string repr(const UCTCandidate& candidate);
// "UCTCandidateReport(candidates=3, unassociated=7)".
[[nodiscard]] std::string repr(const UCTCandidateReport& report);
// "UCTGenerationDiagnostics(tracklets=12, candidate_spans=4)".
[[nodiscard]] std::string repr(const UCTGenerationDiagnostics& diagnostics);

}  // namespace velunor::estimation::uct
