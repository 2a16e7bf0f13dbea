/*
 * Estimates the velocity at the middle of three position fixes as a weighted sum of the three
 * positions, with weights built from the signed time gaps and a gravity term for each radius. The
 * member solve is the guarded way in: it checks the coordinates, brings the fixes into one frame,
 * limits the angles between neighbours and then hands over to the free function. That function
 * repeats the checks it depends on, because it can also be called directly with bare positions.
 * Nothing is sorted, so the second fix given is the one that receives the velocity.
 */
#include "estimation/iod/herrick_gibbs.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>

#include "core/float_text.hpp"
#include "core/value_checks.hpp"
#include "elements/iod_common.hpp"

namespace velunor::estimation {
namespace {

using elements::CartesianState;
using elements::CartesianVector;

// The guarded solve uses this limit to skip its angle test, while the core uses it to fail.
constexpr double kMinimumRadius = 1e-10;  // km

[[nodiscard]] CartesianVector cross_product(const CartesianVector& a, const CartesianVector& b) noexcept {
    return {{a.y() * b.z() - a.z() * b.y(), a.z() * b.x() - a.x() * b.z(), a.x() * b.y() - a.y() * b.x()}};
}

// Rounding can push the cosine of two parallel vectors just past 1, where acos gives NaN. A NaN
// angle would compare false against the bound and slip through, hence the clamp. Both radii must
// be non-zero.
[[nodiscard]] double separation(const CartesianVector& a, double ra, const CartesianVector& b, double rb) noexcept {
    return std::acos(std::clamp(elements::dot(a, b) / (ra * rb), -1.0, 1.0));
}

// Every coordinate of the three positions finite, the first one that is not named as
// "{prefix}{index}{suffix}.{axis}" ("states[1].position.x must be finite; got nan").
Status<std::string> check_finite_positions(const std::array<const CartesianVector*, 3>& positions,
                                           std::string_view prefix, std::string_view suffix, std::size_t first) {
    static constexpr std::array<std::string_view, 3> kAxes{"x", "y", "z"};
    for (std::size_t i = 0; i < positions.size(); ++i) {
        for (std::size_t axis = 0; axis < 3; ++axis) {
            const double value = positions[i]->inner[axis];
            if (std::isfinite(value)) continue;
            // The name is built only on failure. With prefix "r", an empty suffix and first = 1, a
            // bad y in the second position is named "r2.y".
            std::string name(prefix);
            name += std::to_string(i + first);
            name += suffix;
            name += '.';
            name += kAxes[axis];
            return core::check_finite(name, value);
        }
    }
    return Unit{};
}

}  // namespace

Result<CartesianState, std::string> HerrickGibbsIOD::solve() const {
    // Done before any frame conversion, so the message names the coordinate as the caller supplied
    // it.
    if (auto finite = check_finite_positions({&states[0].position, &states[1].position, &states[2].position},
                                             "states[", "].position", 0);
        !finite) {
        return Err{std::move(finite).error()};
    }
    // The formula needs one inertial frame: a fix in another frame would come out as a TEME
    // velocity built from positions that are not TEME.
    std::array<CartesianVector, 3> positions;
    for (std::size_t i = 0; i < states.size(); ++i) {
        if (states[i].reference_frame == core::ReferenceFrame::TEME) {
            positions[i] = states[i].position;
            continue;
        }
        auto teme = elements::to_reference_frame(states[i], core::ReferenceFrame::TEME,
                                                 frames::PerformancePriority::Balanced);
        if (!teme) return Err{std::move(teme).error()};
        positions[i] = teme->position;
    }
    const double r1 = elements::magnitude(positions[0]);
    const double r2 = elements::magnitude(positions[1]);
    const double r3 = elements::magnitude(positions[2]);
    if (r1 >= kMinimumRadius && r2 >= kMinimumRadius && r3 >= kMinimumRadius) {
        const double theta12 = separation(positions[0], r1, positions[1], r2);
        const double theta23 = separation(positions[1], r2, positions[2], r3);
        // Only neighbouring fixes are compared: gaps of 4° and 4° pass although the outer fixes
        // lie 8° apart.
        if (theta12 > iod::kHerrickGibbsSeparationBound || theta23 > iod::kHerrickGibbsSeparationBound) {
            std::string message = "inter-observation separation exceeds the Herrick-Gibbs small-angle validity bound (";
            core::append_float_display(message, iod::kHerrickGibbsSeparationBound);
            message += " rad): separation12 = ";
            core::append_float_display(message, theta12);
            message += " rad, separation23 = ";
            core::append_float_display(message, theta23);
            message += " rad";
            return Err{std::move(message)};
        }
    }
    return iod::herrick_gibbs(positions[0], positions[1], positions[2], states[0].epoch, states[1].epoch,
                              states[2].epoch, mu);
}

namespace iod {

Result<CartesianState, std::string> herrick_gibbs(const CartesianVector& p1, const CartesianVector& p2,
                                                  const CartesianVector& p3, const time::ModifiedJulianDate& t1,
                                                  const time::ModifiedJulianDate& t2,
                                                  const time::ModifiedJulianDate& t3, double mu) {
    if (!(mu > 0.0)) return Err{std::string("gravitational parameter must be positive")};
    if (auto finite = check_finite_positions({&p1, &p2, &p3}, "r", "", 1); !finite) return Err{std::move(finite).error()};
    const double r1 = elements::magnitude(p1);
    const double r2 = elements::magnitude(p2);
    const double r3 = elements::magnitude(p3);
    if (!(r1 >= kMinimumRadius) || !(r2 >= kMinimumRadius) || !(r3 >= kMinimumRadius)) {
        return Err{std::string("position vectors must be non-zero")};
    }
    // Dividing by the radii leaves the sine of the angle between p1 and p2 times the sine of p3's
    // elevation from their plane. With 30° and 20° that is 0.5 × 0.342 = 0.171, which is rejected.
    const double coplanarity = elements::dot(p3, cross_product(p1, p2)) / (r1 * r2 * r3);
    if (std::abs(coplanarity) > 0.1) {
        std::string message = "position vectors are not sufficiently coplanar (test = ";
        core::append_float_display(message, coplanarity);
        message += ')';
        return Err{std::move(message)};
    }
    // The later-numbered epoch comes first, so the gaps are negative when the fixes run backwards
    // in time; the weights below rely on that sign.
    auto dt21 = seconds_between(t2, t1);
    if (!dt21) return Err{std::move(dt21).error()};
    auto dt32 = seconds_between(t3, t2);
    if (!dt32) return Err{std::move(dt32).error()};
    auto dt31 = seconds_between(t3, t1);
    if (!dt31) return Err{std::move(dt31).error()};
    // Each gap is a divisor in two of the three weights.
    if (std::abs(*dt21) < 1e-6 || std::abs(*dt32) < 1e-6 || std::abs(*dt31) < 1e-6) {
        return Err{std::string("observation epochs must be distinct")};
    }
    // Without the mu terms the weights sum to zero, so an offset common to all positions cancels.
    // For equal gaps h, k2 vanishes and the rest is the central difference (p3 − p1)/(2h) plus the
    // gravity correction; h = 60 s gives leading weights of ∓1/120.
    const double k1 = -*dt32 * (1.0 / (*dt21 * *dt31) + mu / (12.0 * r1 * r1 * r1));
    const double k2 = (*dt32 - *dt21) * (1.0 / (*dt21 * *dt32) + mu / (12.0 * r2 * r2 * r2));
    const double k3 = *dt21 * (1.0 / (*dt32 * *dt31) + mu / (12.0 * r3 * r3 * r3));
    CartesianVector v2;
    for (std::size_t i = 0; i < 3; ++i) v2.inner[i] = k1 * p1.inner[i] + k2 * p2.inner[i] + k3 * p3.inner[i];
    // Infinite or NaN coordinates pass the tests above; their estimate is no velocity.
    if (!std::isfinite(v2.x()) || !std::isfinite(v2.y()) || !std::isfinite(v2.z())) {
        return Err{std::string("Herrick-Gibbs velocity estimate is not finite")};
    }
    // The middle position is returned unchanged. TEME is only a label here, as no conversion takes
    // place, so callers must pass TEME positions.
    return CartesianState{t2, p2, v2, std::nullopt, core::ReferenceFrame::TEME};
}

}  // namespace iod
}  // namespace velunor::estimation
