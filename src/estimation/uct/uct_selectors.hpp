// Method selectors and verdicts of the uncorrelated-track pipeline.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/variant_text.hpp"

namespace velunor::estimation::uct {

// The initial-orbit-determination dispatch; Auto (the default) decides by modality and data.
enum class UCTIODMethod : std::uint8_t {
    Auto,
    Gauss,
    Lambert,
    HerrickGibbs,
    Laplace,
    DoubleR,
    Gooding,
    MultiRevGauss,
    KarimiMortari,
    ARSeed,
};
VELUNOR_VARIANT_TEXTS(UCTIODMethod, "Auto", "Gauss", "Lambert", "HerrickGibbs", "Laplace", "DoubleR", "Gooding",
                      "MultiRevGauss", "KarimiMortari", "ARSeed")

// The estimator that refines each candidate after IOD; BLS is the default.
enum class UCTRefinementMethod : std::uint8_t { BLS, UKF, EKF };
VELUNOR_VARIANT_TEXTS(UCTRefinementMethod, "BLS", "UKF", "EKF")

// Physical validity of an uncorrelated track.
enum class UCTValidity : std::uint8_t { LikelyReal, PossibleCrossTag, PossibleManeuver, Inconclusive };
VELUNOR_VARIANT_TEXTS(UCTValidity, "LikelyReal", "PossibleCrossTag", "PossibleManeuver", "Inconclusive")

// Observability of an uncorrelated track against a sensor pass.
enum class UCTObservability : std::uint8_t { Confirmed, Possible, Unavailable };
VELUNOR_VARIANT_TEXTS(UCTObservability, "Confirmed", "Possible", "Unavailable")

}  // namespace velunor::estimation::uct
