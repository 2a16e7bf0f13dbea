/*
 * Checks the settings of the expansion method and renders it as a name or as call text, each
 * function choosing its branch by the alternative the variant holds.
 */
#include "estimation/uct/expansion_method.hpp"

#include "core/value_checks.hpp"
#include "estimation/strategy_text.hpp"

namespace velunor::estimation::uct {

// Checks run in order and stop at the first failure, so with several bad settings only the
// earliest is reported.
Status<std::string> check_expansion_method(const UCTExpansionMethod& expansion) {
    if (const auto* gate = std::get_if<UCTExpansionMethod::MahalanobisGate>(&expansion.method)) {
        return core::check_positive("gate_chi2", gate->gate_chi2);
    }
    // The variant has two alternatives and the first was ruled out above, so this get finds the
    // second.
    const auto& respawn = std::get<UCTExpansionMethod::ARRespawn>(expansion.method);
    if (auto valid = core::check_positive("gate_chi2", respawn.gate_chi2); !valid) return valid;
    if (auto valid = core::check_positive("position_sigma", respawn.position_sigma, " km"); !valid) return valid;
    return core::check_positive("velocity_sigma", respawn.velocity_sigma, " km/s");
}

std::string variant_name(const UCTExpansionMethod& expansion) {
    // Relies on the order of the alternatives in the variant's declaration; swapping them there
    // would swap the names.
    return expansion.index() == 0 ? "MahalanobisGate" : "ARRespawn";
}

std::string call_text(const UCTExpansionMethod& expansion) {
    std::string out = "UCTExpansionMethod.";
    if (const auto* gate = std::get_if<UCTExpansionMethod::MahalanobisGate>(&expansion.method)) {
        out += "mahalanobis_gate(";
        append_float_argument(out, "gate_chi2", gate->gate_chi2);
    } else {
        // Arguments are appended in the order the fields are declared.
        const auto& respawn = std::get<UCTExpansionMethod::ARRespawn>(expansion.method);
        out += "ar_respawn(";
        append_float_argument(out, "gate_chi2", respawn.gate_chi2);
        out += ", ";
        append_float_argument(out, "position_sigma", respawn.position_sigma);
        out += ", ";
        append_float_argument(out, "velocity_sigma", respawn.velocity_sigma);
    }
    out += ')';
    return out;
}

}  // namespace velunor::estimation::uct
