// What the cache build and ephemeris generation share: the preparation of the numerical stages,
// the batch-integrator roster and the environment table of one-by-one propagation.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "objects/constellation/constellation.hpp"
#include "propagation/batch_integrator.hpp"
#include "propagation/batch_sgp4/batch_sgp4_set.hpp"
#include "propagation/batch_sgp4/xp_batch.hpp"
#include "propagation/integrator/epoch_context.hpp"

namespace velunor::bodies::constellation {

// Loads the Sun and Moon tables and builds the gravity tables before any worker needs them;
// failures are left to the propagators that read them.
void prepare_numerical_stage();

// The batch-integrator roster of the members named by `keys` (in that order): the first member
// that carries a Cartesian state and integrates with Gauss-Jackson 8 is the reference, and every
// such member whose settings equal the reference's (same_batch_settings) joins it with its state
// and physical properties, under the reference's settings. None without a candidate.
[[nodiscard]] std::optional<propagation::BatchIntegrator> integrator_batch(const MemberMap<Satellite>& satellites,
                                                                           const std::vector<std::string>& keys);

// Batch SGP4-XP of the entries on `device`. With an explicit GPU request, the members the GPU
// could not take (no adapter, an output frame it does not write) run on the CPU in the same call,
// with one INFO line, so a GPU request gives what a CPU request gives. Results in the batch's order.
[[nodiscard]] std::vector<propagation::BatchXPResult> propagate_xp(
    const std::vector<propagation::BatchSGP4Member>& entries, const time::ModifiedJulianDate& start,
    const time::ModifiedJulianDate& end, const time::TimeSpan& step, core::ReferenceFrame frame,
    gpu::DevicePreference device);

// The shared table of Earth rotations (and tabulated Sun and Moon where a member's force model
// reads them) for one-by-one propagation over [start, end]: spacing the smallest orbit-class step
// over the members (capped by their smallest base step, at least 1 s), starting four steps before
// the earliest Cartesian state or before `start`. None when the members carry no Cartesian state.
[[nodiscard]] std::shared_ptr<const propagation::integrator::EpochContextTable> shared_environment_table(
    const std::vector<Satellite*>& members, const time::ModifiedJulianDate& start,
    const time::ModifiedJulianDate& end);

}  // namespace velunor::bodies::constellation
