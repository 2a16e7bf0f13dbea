/*
 * Turns a commanded burn into the burn as flown by adding seeded random errors to its size,
 * direction and epoch. The sigmas are checked when the dispersion record is made, and
 * disperse_burn uses them without checking again. Each burn derives its own random stream from its
 * inputs, with no state shared between calls.
 */
#include "events/launch/burn_execution.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "core/fnv1a.hpp"
#include "math/random.hpp"

namespace velunor::events::launch {
namespace {

// Changing this value changes the errors of every dispersed burn for a given seed.
constexpr std::uint64_t kBurnStreamState = 0x2fe01518e5bb5eba;

using Vec3 = std::array<double, 3>;

Vec3 cross(const Vec3& a, const Vec3& b) noexcept {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

double norm(const Vec3& a) noexcept { return std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]); }

Vec3 divided(const Vec3& a, double divisor) noexcept { return {a[0] / divisor, a[1] / divisor, a[2] / divisor}; }

bool valid_sigma(double sigma) noexcept { return std::isfinite(sigma) && sigma >= 0.0; }

}  // namespace

Result<BurnDispersion, std::string> make_burn_dispersion(double magnitude_sigma, double pointing_sigma,
                                                         double timing_sigma, std::uint64_t seed) {
    if (!valid_sigma(magnitude_sigma)) return Err(std::string("magnitude_sigma must be finite and non-negative"));
    if (!valid_sigma(pointing_sigma)) return Err(std::string("pointing_sigma must be finite and non-negative"));
    if (!valid_sigma(timing_sigma)) return Err(std::string("timing_sigma must be finite and non-negative"));
    return BurnDispersion{magnitude_sigma, pointing_sigma, timing_sigma, seed};
}

std::uint64_t burn_stream_seed(std::uint64_t seed, const time::ModifiedJulianDate& epoch,
                               std::string_view satellite_id) noexcept {
    std::uint64_t state = core::fnv1a_word(kBurnStreamState, seed);
    state = core::fnv1a_word(state, static_cast<std::uint64_t>(epoch.days));
    state = core::fnv1a_word(state, static_cast<std::uint64_t>(epoch.nanoseconds));
    return core::fnv1a_word(state, core::fnv1a(satellite_id));
}

propagation::Maneuver disperse_burn(const propagation::Maneuver& maneuver, std::string_view satellite_id,
                                    const std::optional<BurnDispersion>& dispersion) noexcept {
    if (!dispersion || (dispersion->magnitude_sigma == 0.0 && dispersion->pointing_sigma == 0.0 &&
                        dispersion->timing_sigma == 0.0)) {
        return maneuver;
    }
    // A local state that each draw advances. The draws below must keep their order, since n1
    // belongs to the magnitude, n2 and n3 to the pointing and n4 to the timing.
    std::uint64_t stream = burn_stream_seed(dispersion->seed, maneuver.epoch, satellite_id);
    // All four normals are drawn whichever sigmas are zero, so each error keeps its place in the
    // stream.
    const double n1 = math::standard_normal(stream);
    const double n2 = math::standard_normal(stream);
    const double n3 = math::standard_normal(stream);
    const double n4 = math::standard_normal(stream);

    propagation::Maneuver dispersed = maneuver;
    // The floor keeps a large negative draw from reversing or cancelling the burn: with sigma 0.5
    // and n1 = -3 the factor would be -0.5 and becomes 1e-12.
    dispersed.magnitude = maneuver.magnitude * std::max(1.0 + dispersion->magnitude_sigma * n1, 1e-12);

    const Vec3& given = maneuver.direction.inner;
    const double length = norm(given);
    if (length > 0.0 && std::isfinite(length)) {
        const Vec3 d = divided(given, length);
        // The helper axis must not be nearly parallel to d, or the cross product would shrink
        // towards zero. Below 0.9 on x the product with x is at least about 0.43 long; otherwise y
        // is used, with a length of at least 0.9.
        const Vec3 axis = std::abs(d[0]) < 0.9 ? Vec3{1.0, 0.0, 0.0} : Vec3{0.0, 1.0, 0.0};
        const Vec3 c1 = cross(d, axis);
        const Vec3 e1 = divided(c1, norm(c1));
        const Vec3 c2 = cross(d, e1);
        const Vec3 e2 = divided(c2, norm(c2));
        const double p1 = dispersion->pointing_sigma * n2;
        const double p2 = dispersion->pointing_sigma * n3;
        const Vec3 tilted{d[0] + p1 * e1[0] + p2 * e2[0], d[1] + p1 * e1[1] + p2 * e2[1],
                          d[2] + p1 * e1[2] + p2 * e2[2]};
        // The offsets are perpendicular to d, so the length before division is at least about 1.
        // An offset of 0.01 tilts the burn by atan(0.01).
        dispersed.direction.inner = divided(tilted, norm(tilted));
    }

    // TimeSpan::from_seconds rounds to the nanosecond, halves away from zero, and gives the zero span
    // for a NaN offset.
    dispersed.epoch = maneuver.epoch + time::TimeSpan::from_seconds(dispersion->timing_sigma * n4);
    return dispersed;
}

}  // namespace velunor::events::launch
