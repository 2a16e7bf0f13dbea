// The expansion loop of UCT candidates. `check_expansion_method` holds the domain of the settings,
// which the Python factories apply before they store one.
#pragma once

#include <cstddef>
#include <string>
#include <variant>

#include "core/result.hpp"

namespace velunor::estimation::uct {

// The expansion loop that gates still-unassigned observations against each refined candidate.
struct UCTExpansionMethod {
    // Chi-squared gating of every unassigned observation, folding survivors in and re-refining.
    struct MahalanobisGate {
        double gate_chi2;
        friend bool operator==(const MahalanobisGate&, const MahalanobisGate&) = default;
    };
    // When the gate stalls, a fresh admissible-region cloud around the candidate is correlated
    // against orphan tracklets; the sigmas size that cloud [km, km/s].
    struct ARRespawn {
        double gate_chi2;
        double position_sigma;
        double velocity_sigma;
        friend bool operator==(const ARRespawn&, const ARRespawn&) = default;
    };

    std::variant<MahalanobisGate, ARRespawn> method;

    // The three-sigma Mahalanobis gate.
    [[nodiscard]] static constexpr UCTExpansionMethod default_method() noexcept { return {MahalanobisGate{9.0}}; }

    [[nodiscard]] constexpr std::size_t index() const noexcept { return method.index(); }

    friend constexpr bool operator==(const UCTExpansionMethod&, const UCTExpansionMethod&) = default;
};

// The first setting outside its domain, named: gate_chi2 finite and > 0, position_sigma finite
// and > 0 km, velocity_sigma finite and > 0 km/s ("gate_chi2 must be finite and > 0; got NaN").
[[nodiscard]] Status<std::string> check_expansion_method(const UCTExpansionMethod& expansion);

// "MahalanobisGate", "ARRespawn".
[[nodiscard]] std::string variant_name(const UCTExpansionMethod& expansion);

// "UCTExpansionMethod.ar_respawn(gate_chi2=9, position_sigma=1.5, velocity_sigma=0.001)".
[[nodiscard]] std::string call_text(const UCTExpansionMethod& expansion);

}  // namespace velunor::estimation::uct
