// Options of the coverage and conjunction analyses.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/variant_text.hpp"

namespace velunor::events {

// The score of a candidate site in coverage mapping and sensor placement, all derived from the
// same access windows. UniqueSatellitesCovered is the default.
enum class CoverageMetric : std::uint8_t {
    UniqueSatellitesCovered,
    PassCount,
    TotalAccessTime,
    MultiSensorCoverage,
    UniqueThenAccessTime,
    TotalVisibilitiesThenAccessTime,
};
VELUNOR_VARIANT_TEXTS(CoverageMetric, "UniqueSatellitesCovered", "PassCount", "TotalAccessTime",
                      "MultiSensorCoverage", "UniqueThenAccessTime", "TotalVisibilitiesThenAccessTime")

// The region of the 2D probability-of-collision integral: a disk of radius HBR (the default), a
// square of half-side HBR, or a square of the disk's area.
enum class HBRShape : std::uint8_t { Circle, Square, SquareEquivalentArea };
VELUNOR_VARIANT_TEXTS(HBRShape, "Circle", "Square", "SquareEquivalentArea")

// How the Monte Carlo probability of collision carries each sample through the encounter:
// rectilinear relative motion (the default) or two-body propagation of both full states.
enum class PcSampleMotion : std::uint8_t { LinearRelative, TwoBody };
VELUNOR_VARIANT_TEXTS(PcSampleMotion, "LinearRelative", "TwoBody")

}  // namespace velunor::events
