// Re-aim of a far-field Lambert leg against the chaser's own force model. The leg is a two-body
// solution, so flown through truth it misses the drift orbit's arrival point; a fixed point
// corrects it: fly the leg, displace the aim point by the miss, re-solve Lambert, fly again. Each
// step costs one truth flight and nothing else. A step that does not shrink the miss means the
// perturbation no longer behaves as the fixed point assumes, and is reported rather than iterated.
#pragma once

#include <cstdint>
#include <vector>

#include "objects/satellite/satellite.hpp"
#include "core/result.hpp"
#include "elements/cartesian.hpp"
#include "planning/rpo/lambert_sweep.hpp"
#include "planning/targeting/targeting_error.hpp"

namespace velunor::propagation::rpo {

// The planner's budget and tolerance for a re-aim.
inline constexpr std::uint64_t kDefaultReaimIterations = 6;
inline constexpr double kDefaultReaimTolerance = 0.001;  // km

struct ReAimedLeg {
    std::vector<double> misses;  // km, arrival miss after each flight, the uncorrected leg's first
    LambertLeg leg;              // the last leg flown

    // Re-solves made: one less than the flights (0 for none).
    [[nodiscard]] std::uint64_t iterations() const noexcept { return misses.empty() ? 0 : misses.size() - 1; }
    // The last miss; +inf for none.
    [[nodiscard]] double final_miss() const noexcept;

    bool operator==(const ReAimedLeg&) const = default;
};

// Flies `leg` through `chaser`'s force model (on copies; the satellite is only read) and re-aims it
// until the arrival lands within `tolerance` km of `desired_arrival` (TEME, km), with at most
// `max_iterations` re-solves (so max_iterations + 1 flights). Failures: TrialPropagationFailed
// (a flight or the departure-state query failed, with its text), CorrectorStalled (a miss not
// strictly below the one before; iterations so far, both misses over the tolerance),
// IterationLimitReached (budget spent while still shrinking), UnreachableDirections with no
// direction (a departure state without velocity, or a displaced geometry Lambert cannot solve).
[[nodiscard]] Result<ReAimedLeg, targeting::TargetingError> reaim_leg(const bodies::Satellite& chaser,
                                                                      const LambertLeg& leg,
                                                                      const elements::CartesianVector& desired_arrival,
                                                                      double mu, std::uint64_t max_iterations,
                                                                      double tolerance);

}  // namespace velunor::propagation::rpo
