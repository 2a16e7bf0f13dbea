// Keyword values of the CCSDS navigation data messages. Their texts are the tokens the messages
// carry, so the writers print these values with variant_name unchanged.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/variant_text.hpp"

namespace velunor::schemas {

// The encoding an OEM is written in; reading detects it from the content.
enum class OEMFormat : std::uint8_t { KVN, XML };
VELUNOR_VARIANT_TEXTS(OEMFormat, "KVN", "XML")

// INTERPOLATION of an OEM segment.
enum class InterpolationMethod : std::uint8_t { Linear, Lagrange, Hermite };
VELUNOR_VARIANT_TEXTS(InterpolationMethod, "LINEAR", "LAGRANGE", "HERMITE")

// MEAN_ELEMENT_THEORY of an OMM: BSTAR belongs to SGP4, BTERM and AGOM to SGP4-XP.
enum class MeanElementTheory : std::uint8_t { SGP4, SGP4XP };
VELUNOR_VARIANT_TEXTS(MeanElementTheory, "SGP4", "SGP4-XP")

// MANEUVERABLE of a CDM object.
enum class CDMManeuverable : std::uint8_t { Yes, No, NotApplicable };
VELUNOR_VARIANT_TEXTS(CDMManeuverable, "YES", "NO", "N/A")

// COVARIANCE_METHOD of a CDM object.
enum class CDMCovarianceMethod : std::uint8_t { Calculated, Default };
VELUNOR_VARIANT_TEXTS(CDMCovarianceMethod, "CALCULATED", "DEFAULT")

}  // namespace velunor::schemas
