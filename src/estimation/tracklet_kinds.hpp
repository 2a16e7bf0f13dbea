// Fieldless kinds of tracklet formation: the modality of a tracklet and why an observation was
// left out of every tracklet.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/variant_text.hpp"

namespace velunor::estimation {

// The measurement modality shared by every observation of a tracklet.
enum class TrackletModality : std::uint8_t { OpticalAngles, Radar, Bistatic, AngleRates, RangeOnly, DopplerOnly };
VELUNOR_VARIANT_TEXTS(TrackletModality, "OpticalAngles", "Radar", "Bistatic", "AngleRates", "RangeOnly",
                      "DopplerOnly")

enum class TrackletOrphanReason : std::uint8_t {
    UnsupportedMeasurement,
    ConflictingDelivery,
    ArcBelowMinimum,
    Unsegmented,
};
VELUNOR_VARIANT_TEXTS(TrackletOrphanReason, "UnsupportedMeasurement", "ConflictingDelivery", "ArcBelowMinimum",
                      "Unsegmented")

// The first two reasons are terminal; the last two may resolve once neighbouring observations
// arrive, so the caller may offer the observation again.
[[nodiscard]] constexpr bool is_retryable(TrackletOrphanReason reason) noexcept {
    return reason == TrackletOrphanReason::ArcBelowMinimum || reason == TrackletOrphanReason::Unsegmented;
}

}  // namespace velunor::estimation
