// The vectors a frame conversion takes and returns: a position (km) with an optional velocity
// (km/s), singly or as a batch at one epoch. A result carries a velocity exactly when its input did.
#pragma once

#include <optional>
#include <span>
#include <vector>

#include "frames/matrix3.hpp"

namespace velunor::frames {

struct PositionVelocity {
    Vector3 position{};
    std::optional<Vector3> velocity;
    bool operator==(const PositionVelocity&) const = default;
};

// Outputs of a batch conversion, in input order; `velocities` is present exactly when velocities
// were given (then as long as `positions`, possibly empty).
struct BatchResult {
    std::vector<Vector3> positions;
    std::optional<std::vector<Vector3>> velocities;
    bool operator==(const BatchResult&) const = default;
};

// Borrowed batch inputs: the positions and, when velocities are converted too, as many velocities.
using Vectors = std::span<const Vector3>;
using OptionalVectors = std::optional<std::span<const Vector3>>;

}  // namespace velunor::frames
