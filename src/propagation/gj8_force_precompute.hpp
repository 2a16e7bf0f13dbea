// The per-epoch records of the GPU Gauss-Jackson run: everything the force model needs that
// depends on time only (Earth rotation, Sun and Moon, day numbers, space-weather inputs), computed
// on the processor once per force epoch with the same services as the processor integrator, and
// uploaded as 48 floats per epoch.
#pragma once

#include <cstddef>
#include <vector>

#include "core/core_error.hpp"
#include "core/result.hpp"
#include "environment/force_model_options.hpp"
#include "propagation/integrator/epoch_context.hpp"
#include "time/modified_julian_date.hpp"

namespace velunor::gpu::gj8_force_precompute {

inline constexpr std::size_t kEpochDataStride = 48;

struct ContextFlags {
    bool sun = false;   // the Sun's position is needed
    bool moon = false;  // the Moon's position is needed
    bodies::EphemerisSource source = bodies::EphemerisSource::Analytical;
    bool nrlmsise = false;  // the NRLMSISE-00 space-weather inputs are needed
};

// Appends the 48 floats of one epoch: floats 0-17 the TEME → Earth-fixed rotation row by row as
// (hi, lo) pairs, 18-23 and 24-29 the Sun and Moon positions (km, TEME) as pairs or zeros when not
// needed, 30 the days since J2000.0 in TT, 31-32 the UTC day of year and seconds of day (172 and
// 43200 when the epoch has no UTC form), 33-41 the NRLMSISE-00 inputs F10.7A, F10.7 and the seven
// ap values (those of the epoch's 3-hour UTC slot when `nrlmsise` is set and the space weather has
// them, as the processor's drag uses; else the defaults 150, 150 and seven times 4), 42-47 zeros. Fails with the processor integrator's error when the rotation or a needed
// body position is unavailable at the epoch.
[[nodiscard]] Result<bool, CoreError> append_epoch_record(std::vector<float>& out, const time::ModifiedJulianDate& epoch,
                                                          const ContextFlags& flags,
                                                          propagation::integrator::IntegrationWorkspace& workspace);

// The records of all epochs, built in parallel chunks of 256 epochs (each with its own workspace)
// and joined in epoch order; the first failure in epoch order when any epoch fails. With
// `nrlmsise`, a space-weather file that is present but damaged fails them first (EOPUnavailable
// naming the file and line).
[[nodiscard]] Result<std::vector<float>, CoreError> build_epoch_records(
    const std::vector<time::ModifiedJulianDate>& epochs, const ContextFlags& flags);

}  // namespace velunor::gpu::gj8_force_precompute
