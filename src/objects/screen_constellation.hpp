// The constellation close-approach screens on the GPU: the members' cached TEME knots packed
// knot-major in single precision, the device screen with a 1 km margin on the threshold, each
// candidate refined on the CPU in double precision against the cached ephemerides, the closest
// record of each pair kept, and that record moved to the minimum of the members' propagated
// separation (time and distance), as the CPU screens report it. A screen declines (none) whenever
// the GPU cannot answer exactly what the CPU screen answers: the caller then screens on the CPU.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "gpu/device_preference.hpp"
#include "objects/constellation/screens.hpp"

namespace velunor::gpu::screen {

// What a GPU screen found: the records, and the pairs skipped because the members' propagators
// failed where the pair was refined (each logged at DEBUG level, as the CPU screens log theirs).
struct GpuScreenAnswer {
    std::vector<events::CloseApproach> close_approaches;
    std::size_t skipped = 0;
};

// Every unordered pair of `members` (sorted by key): the closest approach of each pair within the
// threshold, primaries and partners in member order. None unless the device preference is GPU, or
// Auto with at least the configured work (pairs x knots); a GPU exists; there are two members;
// every member's cached arc is TEME on one uniform grid whose window knots share count, step and
// first epoch; the knots fit the device's buffers; and no tile pair overflows the device's cap.
[[nodiscard]] std::optional<GpuScreenAnswer> try_screen_intra(
    std::span<const bodies::constellation::ScreenMember> members, const time::ModifiedJulianDate& start,
    const time::ModifiedJulianDate& end, double distance_threshold, DevicePreference device);

// Every member (sorted by key, the external's own id left out) against the external satellite,
// whose cached arc must already cover the window in TEME: the closest approach of each member
// within the threshold, in member order. None on the same terms as try_screen_intra (the work is
// candidates x knots), and also when a member's knots are not simultaneous with the external's.
[[nodiscard]] std::optional<GpuScreenAnswer> try_screen_vs_one(
    std::span<const bodies::constellation::ScreenMember> members, const bodies::Satellite& external,
    const time::ModifiedJulianDate& start, const time::ModifiedJulianDate& end, double distance_threshold,
    DevicePreference device);

}  // namespace velunor::gpu::screen
