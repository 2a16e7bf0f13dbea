/*
 * Builds the refinement settings record from raw arguments and renders a record as text. The
 * factory checks the iteration cap and then the gate, and copies the fields only once both have
 * passed, so a failure never hands out a half-filled record. The text form reads the record back
 * without checking it.
 */
#include "estimation/uct/refinement_config.hpp"

#include <cmath>

#include "core/float_text.hpp"

namespace velunor::estimation::uct {
namespace {

const char* flag(bool value) noexcept { return value ? "True" : "False"; }

}  // namespace

// The fields are public, so the two checks hold only for records built here; one filled in
// directly bypasses them. An absent gate skips the gate test.
Result<UCTRefinementConfig, std::string> make_refinement_config(
    bool reject_bad_observations, std::uint64_t max_iterations, std::optional<double> innovation_gate_chi_squared,
    std::optional<InnovationGateEscalation> innovation_gate_escalation, bool estimate_drag, bool estimate_srp) {
    if (max_iterations == 0) return Err{std::string(refinement_config::kMaxIterationsText)};
    if (innovation_gate_chi_squared) {
        const double gate = *innovation_gate_chi_squared;
        // Positive subnormals pass; zero of either sign, negatives, infinities and NaN do not.
        if (!(std::isfinite(gate) && gate > 0.0)) {
            return Err{std::string(refinement_config::kGatePrefix) + core::float_display(gate)};
        }
    }
    UCTRefinementConfig config;
    config.reject_bad_observations = reject_bad_observations;
    config.max_iterations = max_iterations;
    config.innovation_gate_chi_squared = innovation_gate_chi_squared;
    config.innovation_gate_escalation = innovation_gate_escalation;
    config.estimate_drag = estimate_drag;
    config.estimate_srp = estimate_srp;
    return config;
}

// Fields are written by hand in declaration order. A new field needs its own lines here and in the
// factory, whereas the defaulted equality picks it up by itself.
std::string repr(const UCTRefinementConfig& config) {
    std::string out = "UCTRefinementConfig(reject_bad_observations=";
    out += flag(config.reject_bad_observations);
    out += ", max_iterations=" + std::to_string(config.max_iterations);
    out += ", innovation_gate_chi_squared=";
    if (config.innovation_gate_chi_squared) {
        core::append_float_display(out, *config.innovation_gate_chi_squared);
    } else {
        out += "None";
    }
    out += ", innovation_gate_escalation=";
    out += config.innovation_gate_escalation ? estimation::repr(*config.innovation_gate_escalation) : "None";
    out += ", estimate_drag=";
    out += flag(config.estimate_drag);
    out += ", estimate_srp=";
    out += flag(config.estimate_srp);
    out += ")";
    return out;
}

}  // namespace velunor::estimation::uct
