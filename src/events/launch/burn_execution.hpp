// Seeded execution errors of a commanded burn: the dispersion record the scenario configurations and
// a satellite's dispersed separation carry, and the dispersion of one maneuver. The random stream of
// a dispersed burn depends only on the seed, the burn epoch and the satellite identifier, so a burn
// receives the same errors whatever was dispersed before it and on whatever thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "core/record_fields.hpp"
#include "core/result.hpp"
#include "propagation/maneuver.hpp"
#include "time/modified_julian_date.hpp"

namespace velunor::events::launch {

struct BurnDispersion {
    double magnitude_sigma = 0.0;  // 1-sigma relative error of the delta-v magnitude
    double pointing_sigma = 0.0;   // rad, 1-sigma tilt along each of two axes perpendicular to the burn
    double timing_sigma = 0.0;     // s, 1-sigma error of the burn epoch
    std::uint64_t seed = 0;        // seed of the per-burn streams

    bool operator==(const BurnDispersion&) const = default;
};

// The record with its sigmas checked in the order magnitude, pointing, timing: the first that is NaN,
// infinite or below zero fails with "<name> must be finite and non-negative" (−0.0 passes).
[[nodiscard]] Result<BurnDispersion, std::string> make_burn_dispersion(double magnitude_sigma, double pointing_sigma,
                                                                       double timing_sigma, std::uint64_t seed);

// The state a burn's stream starts from: FNV-1a 64 continued from 0x2fe01518e5bb5eba over the
// little-endian bytes of the seed, the epoch's days and nanoseconds (as stored, in its own time
// system) and the FNV-1a digest of the identifier's bytes.
[[nodiscard]] std::uint64_t burn_stream_seed(std::uint64_t seed, const time::ModifiedJulianDate& epoch,
                                             std::string_view satellite_id) noexcept;

// The maneuver as executed with the dispersion's errors. Unchanged, bit for bit, without a dispersion
// or when its three sigmas all compare equal to zero. Otherwise four normals n1..n4 are drawn from the
// burn's stream: magnitude × max(1 + magnitude_sigma·n1, 1e-12); the unit direction tilted by
// pointing_sigma·n2 and pointing_sigma·n3 along two perpendicular axes and renormalised; the epoch
// moved by timing_sigma·n4 seconds, rounded to the nanosecond. The frame is kept. A direction of zero
// or non-finite length has no tilt to apply and is kept as given; its magnitude and epoch are still
// dispersed.
[[nodiscard]] propagation::Maneuver disperse_burn(const propagation::Maneuver& maneuver, std::string_view satellite_id,
                                                  const std::optional<BurnDispersion>& dispersion) noexcept;

}  // namespace velunor::events::launch

template <>
struct velunor::core::RecordFields<velunor::events::launch::BurnDispersion> {
    using R = velunor::events::launch::BurnDispersion;
    static constexpr std::string_view name = "BurnDispersion";
    static constexpr std::tuple fields{
        field("magnitude_sigma", &R::magnitude_sigma, "1-sigma relative error of the delta-v magnitude (fraction)."),
        field("pointing_sigma", &R::pointing_sigma,
              "1-sigma pointing error [rad] along each of two axes perpendicular to the burn direction."),
        field("timing_sigma", &R::timing_sigma, "1-sigma error of the burn epoch [s]."),
        field("seed", &R::seed, "Seed of the per-burn random streams."),
    };
};
