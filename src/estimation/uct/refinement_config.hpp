// The estimator settings of UCT span refinement: which fields each estimator reads is fixed by the
// refinement (the batch solver reads the iteration cap and outlier rejection, the sequential
// filters the innovation gate and its escalation, all three the drag and SRP flags). The defaults
// are the plain composition, so a default record changes nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/result.hpp"
#include "estimation/innovation_gate_escalation.hpp"

namespace velunor::estimation::uct {

struct UCTRefinementConfig {
    // Far above the batch solver's own 20: a span seeded from one rough admissible-region
    // hypothesis needs many passes to converge.
    static constexpr std::uint64_t kDefaultMaxIterations = 50;

    // Iterative outlier rejection on the batch solver's post-fit residuals (BLS).
    bool reject_bad_observations = false;
    // Gauss-Newton iteration cap of the batch solver (BLS), at least 1.
    std::uint64_t max_iterations = kDefaultMaxIterations;
    // Innovation-gate χ² of the sequential filters (EKF, UKF), finite and positive; none: ungated.
    std::optional<double> innovation_gate_chi_squared;
    // Gate-rejection escalation of the sequential filters; none: a bare gate (not the filters'
    // own default ladder). Only acts together with a gate.
    std::optional<InnovationGateEscalation> innovation_gate_escalation;
    // Estimate the drag / SRP coefficient alongside the state (every method).
    bool estimate_drag = false;
    bool estimate_srp = false;

    bool operator==(const UCTRefinementConfig&) const = default;
};

namespace refinement_config {

inline constexpr const char* kMaxIterationsText = "max_iterations must be at least 1";
inline constexpr const char* kGatePrefix = "innovation_gate_chi_squared must be finite and positive; got ";

}  // namespace refinement_config

// The record, or the first failing check's text, in this order: "max_iterations must be at least
// 1", "innovation_gate_chi_squared must be finite and positive; got {}" (the value in the display
// float form). Positive subnormal gates pass; an escalation without a gate is stored as given.
[[nodiscard]] Result<UCTRefinementConfig, std::string> make_refinement_config(
    bool reject_bad_observations, std::uint64_t max_iterations, std::optional<double> innovation_gate_chi_squared,
    std::optional<InnovationGateEscalation> innovation_gate_escalation, bool estimate_drag, bool estimate_srp);

// "UCTRefinementConfig(reject_bad_observations=False, max_iterations=50,
// innovation_gate_chi_squared=None, innovation_gate_escalation=None, estimate_drag=False,
// estimate_srp=False)"; a present escalation in its own text form.
[[nodiscard]] std::string repr(const UCTRefinementConfig& config);

}  // namespace velunor::estimation::uct
