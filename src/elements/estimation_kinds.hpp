// Outcomes and modes that the estimators and observation readers report or accept.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/variant_text.hpp"

namespace velunor::estimation {

// Why a batch least-squares solve stopped.
enum class BLSTerminationReason : std::uint8_t { Converged, DampingExhausted, IterationLimit, Stalled };
VELUNOR_VARIANT_TEXTS(BLSTerminationReason, "Converged", "DampingExhausted", "IterationLimit", "Stalled")

// Operating mode of the self-relaxing sequential estimator.
enum class EstimationFilterMode : std::uint8_t { Nominal, Recovering, Failing };
VELUNOR_VARIANT_TEXTS(EstimationFilterMode, "Nominal", "Recovering", "Failing")

// Declared from best to worst; the reported code runs the other way (High 2 ... Low 0).
enum class OrbitDeterminationQuality : std::uint8_t { High, Medium, Low };
VELUNOR_VARIANT_TEXTS(OrbitDeterminationQuality, "High", "Medium", "Low")

// Declared from strongest to weakest; the reported code grows with confidence.
enum class AssociationConfidence : std::uint8_t { High, Medium, Low };
VELUNOR_VARIANT_TEXTS(AssociationConfidence, "High", "Medium", "Low")

// The code of a quality or confidence: 2 for the best, 0 for the worst.
[[nodiscard]] constexpr std::int64_t quality_code(OrbitDeterminationQuality quality) noexcept {
    return 2 - static_cast<std::int64_t>(quality);
}
[[nodiscard]] constexpr std::int64_t confidence_code(AssociationConfidence confidence) noexcept {
    return 2 - static_cast<std::int64_t>(confidence);
}

// Particle-filter resampling; Systematic is the filter's default.
enum class ResamplingStrategy : std::uint8_t { Systematic, Multinomial };
VELUNOR_VARIANT_TEXTS(ResamplingStrategy, "Systematic", "Multinomial")

// The sensor modality of a Tamro observation payload.
enum class TamroObservationType : std::uint8_t { Optical, Radar, Doa, Rf };
VELUNOR_VARIANT_TEXTS(TamroObservationType, "Optical", "Radar", "Doa", "Rf")

// The lower-case text the payloads carry for a modality.
[[nodiscard]] constexpr std::string_view payload_text(TamroObservationType type) noexcept {
    constexpr std::string_view kTexts[] = {"optical", "radar", "doa", "rf"};
    return core::indexed_text(kTexts, type);
}

}  // namespace velunor::estimation
