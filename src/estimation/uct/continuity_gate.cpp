/*
 * Turns fitted tracklets into compact keys and decides from two keys whether the pair may belong
 * together. Hypotheses condense into a pole cap through orbit_pole_cap, which blocking_key stores
 * beside the normalised sky position, observer position and rate band. continuity_gate translates
 * the configured scope into numeric thresholds, and continuity_gate_admits applies them, trying
 * the sky test first and the pole test second. Missing or unusable data mostly widens the gate,
 * while an epoch gap outside both stages' limits closes it. Nothing is shared between calls, so
 * the results depend on the arguments alone.
 */
#include "estimation/uct/continuity_gate.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <type_traits>
#include <variant>

#include "eop/epoch_numbers.hpp"

namespace velunor::estimation::uct {
namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kTwoPi = 2.0 * std::numbers::pi;

// Great-circle separation of two directions by the haversine form, exact for small angles.
double sky_separation(double ra_a, double dec_a, double ra_b, double dec_b) noexcept {
    const double s_dec = std::sin((dec_b - dec_a) * 0.5);
    // The squared half-angle sine repeats every 2π, so right ascensions need no unwrapping: 0.01
    // and 2π − 0.01 come out 0.02 apart on the equator.
    const double s_ra = std::sin((ra_b - ra_a) * 0.5);
    const double h = s_dec * s_dec + std::cos(dec_a) * std::cos(dec_b) * s_ra * s_ra;
    // Rounding can lift the root just above 1 for opposite directions, where asin would return
    // NaN.
    return 2.0 * std::asin(std::min(1.0, std::sqrt(h)));
}

// The angle an observer baseline d can shift the direction to a target at least `min_range` away.
double parallax_allowance(const std::array<double, 3>& a, const std::array<double, 3>& b, double min_range) noexcept {
    const double dx = b[0] - a[0];
    const double dy = b[1] - a[1];
    const double dz = b[2] - a[2];
    const double d = std::sqrt(dx * dx + dy * dy + dz * dz);
    if (d == 0.0 || !std::isfinite(d)) return 0.0;
    const double ratio = d / (2.0 * min_range);
    // Past this point asin has no real value; π makes the caller's window admit any direction.
    // Below it, a 1000 km baseline with a 1000 km minimum range gives 2·asin(0.5), or π/3.
    if (ratio >= 1.0) return kPi;
    return 2.0 * std::asin(ratio);
}

// The short-gap stage's lever arm, or none when the stage declines on time.
std::optional<double> lever_arm(const ContinuityGate& gate, double dt) noexcept {
    const double gap = std::abs(dt);
    if (gap <= gate.max_gap) return gap;
    if (gate.cross_night_tolerance > 0.0) {
        const double nights = std::round(dt / kSiderealDay);
        // Without this check a gap that rounds to zero nights could pass on the cross-night
        // tolerance although it exceeds max_gap.
        if (std::abs(nights) >= 1.0) {
            const double residual = std::abs(dt - nights * kSiderealDay);
            // The remainder is returned, not the full gap, so two sidereal days plus 30 s widens
            // the sky window by only 30 s of motion.
            if (residual <= gate.cross_night_tolerance) return residual;
        }
    }
    return std::nullopt;
}

// Whether the short-gap stage admits the pair; false sends it on to the long-gap stage.
bool short_gap_admits(const ContinuityGate& gate, const BlockingKey& a, const BlockingKey& b, double dt) noexcept {
    const auto arm = lever_arm(gate, dt);
    if (!arm) return false;
    // With the timing accepted, a key without usable sky data cannot rule the pair out.
    if (!(a.has_sky && b.has_sky)) return true;
    const std::uint64_t band = std::max(a.rate_band, b.rate_band);
    // Must precede the table lookup below, because the unbounded band's index is one past the last
    // entry.
    if (band >= kUnboundedRateBand) return true;
    // For band 1, a 30 s arm and a reach factor of 1, the motion term is about 0.058 rad, before
    // slack and parallax are added.
    const double window = gate.angular_slack + *arm * gate.reach_factor * kRateBandUpperBounds[band] +
                          parallax_allowance(a.observer_position, b.observer_position, gate.min_range);
    // No two directions are more than π apart. A NaN window is admitted here, since the comparison
    // below would turn it into a rejection.
    if (window >= kPi || !std::isfinite(window)) return true;
    return window >= sky_separation(a.right_ascension, a.declination, b.right_ascension, b.declination);
}

bool long_gap_admits(const PoleStage& pole, const BlockingKey& a, const BlockingKey& b, double dt) noexcept {
    const double gap = std::abs(dt);
    // NaN needs its own test because NaN > long_gap is false and would let the pair through.
    if (!std::isfinite(gap) || gap > pole.long_gap) return false;
    if (!a.orbit_pole || !b.orbit_pole) return true;
    // Radii of 0.1 and 0.05, a slack of 0.02 and a drift of 1e-7 rad/s over 86400 s allow about
    // 0.179 rad.
    const double allowance = a.orbit_pole->radius + b.orbit_pole->radius + pole.pole_slack + gap * pole.pole_drift_rate;
    if (allowance >= kPi) return true;
    const auto& na = a.orbit_pole->normal;
    const auto& nb = b.orbit_pole->normal;
    const double dot = na[0] * nb[0] + na[1] * nb[1] + na[2] * nb[2];
    // The sign of the dot product matters: one plane orbited in opposite senses has normals π
    // apart.
    return allowance >= std::acos(std::clamp(dot, -1.0, 1.0));
}

std::optional<std::array<double, 3>> unit_normal(const Hypothesis& hypothesis) noexcept {
    if (!hypothesis.state.velocity) return std::nullopt;
    const auto& r = hypothesis.state.position.inner;
    const auto& v = hypothesis.state.velocity->inner;
    const std::array<double, 3> h{r[1] * v[2] - r[2] * v[1], r[2] * v[0] - r[0] * v[2], r[0] * v[1] - r[1] * v[0]};
    const double norm = std::sqrt(h[0] * h[0] + h[1] * h[1] + h[2] * h[2]);
    // The cross product vanishes when position and velocity are parallel or either is zero,
    // leaving no plane to describe.
    if (norm == 0.0 || !std::isfinite(norm)) return std::nullopt;
    const std::array<double, 3> n{h[0] / norm, h[1] / norm, h[2] / norm};
    if (!std::isfinite(n[0]) || !std::isfinite(n[1]) || !std::isfinite(n[2])) return std::nullopt;
    return n;
}

}  // namespace

std::uint64_t rate_band(double max_apparent_rate) noexcept {
    // Bounds ascend, so the first match is the tightest: 0.001 rad/s fails band 0 and lands in
    // band 1. NaN fails every comparison and reaches the fallback.
    for (std::uint64_t band = 0; band < kRateBandUpperBounds.size(); ++band) {
        if (max_apparent_rate <= kRateBandUpperBounds[band]) return band;
    }
    return kUnboundedRateBand;
}

BlockingKey blocking_key(const TrackletFit& fit, double max_apparent_rate,
                         const std::optional<OrbitPoleCap>& orbit_pole, std::uint64_t index,
                         double time_offset) noexcept {
    BlockingKey key;
    key.orbit_pole = orbit_pole;
    key.epoch = fit.epoch;
    key.index = index;
    key.time_offset = time_offset;
    if (std::isfinite(fit.right_ascension)) {
        double ra = std::fmod(fit.right_ascension, kTwoPi);
        // fmod keeps the sign of its input, so −0.5 stays −0.5 until this shift makes it about
        // 5.783.
        if (ra < 0.0) ra += kTwoPi;
        key.right_ascension = ra < kTwoPi ? ra : 0.0;
    }
    if (std::isfinite(fit.declination)) key.declination = std::clamp(fit.declination, -kPi / 2.0, kPi / 2.0);
    const auto& position = fit.observer_state.position.inner;
    if (std::isfinite(position[0]) && std::isfinite(position[1]) && std::isfinite(position[2])) {
        key.observer_position = position;
    }
    key.rate_band = rate_band(max_apparent_rate);
    // Tests the raw inputs, because the zeros left in the key for non-finite angles look like real
    // directions.
    key.has_sky = std::isfinite(time_offset) && std::isfinite(fit.right_ascension) && std::isfinite(fit.declination) &&
                  std::isfinite(max_apparent_rate) && max_apparent_rate >= 0.0;
    return key;
}

std::optional<ContinuityGate> continuity_gate(const UCTPairBlocking& blocking) noexcept {
    const auto sky_gate = [](const UCTPairBlocking::SkyRateTime& sky) {
        ContinuityGate gate;
        gate.max_gap = time::in_seconds(sky.max_gap);
        gate.cross_night_tolerance = time::in_seconds(sky.cross_night_tolerance);
        gate.reach_factor = sky.reach_factor;
        gate.angular_slack = sky.angular_slack;
        gate.min_range = sky.min_range;
        return gate;
    };
    return std::visit(
        [&](const auto& scope) -> std::optional<ContinuityGate> {
            using S = std::decay_t<decltype(scope)>;
            // The branch is chosen at compile time, as each scope type has different members;
            // scope.sky need not exist in the others.
            if constexpr (std::is_same_v<S, UCTPairBlocking::SkyRateTime>) {
                return sky_gate(scope);
            } else if constexpr (std::is_same_v<S, UCTPairBlocking::SkyRateTimeOrOrbitPole>) {
                ContinuityGate gate = sky_gate(scope.sky);
                // The three values are positional and all doubles, so their order must follow
                // PoleStage's declaration.
                gate.pole = PoleStage{time::in_seconds(scope.long_gap), scope.pole_slack, scope.pole_drift_rate};
                return gate;
            } else {
                return std::nullopt;
            }
        },
        blocking.scope);
}

Result<bool, GroupingFailure> continuity_gate_admits(const ContinuityGate& gate, const BlockingKey& a,
                                                     const BlockingKey& b) {
    // The sign of the difference has no effect: both stages use magnitudes, and rounding to whole
    // nights is symmetric about zero.
    auto dt = grouping_seconds_between(b.epoch, a.epoch);
    if (!dt) return Err{std::move(dt).error()};
    if (short_gap_admits(gate, a, b, *dt)) return true;
    // A pair refused on sky position, not only on time, still gets the pole test when that stage
    // is configured.
    if (!gate.pole) return false;
    return long_gap_admits(*gate.pole, a, b, *dt);
}

std::optional<OrbitPoleCap> orbit_pole_cap(std::span<const Hypothesis> hypotheses) noexcept {
    std::array<double, 3> sum{};
    bool any = false;
    for (const Hypothesis& hypothesis : hypotheses) {
        const auto n = unit_normal(hypothesis);
        if (!n) continue;
        any = true;
        for (int k = 0; k < 3; ++k) sum[k] += (*n)[k];
    }
    if (!any) return std::nullopt;
    const double length = std::sqrt(sum[0] * sum[0] + sum[1] * sum[1] + sum[2] * sum[2]);
    // Exactly opposite normals sum to zero and have no mean direction to centre a cap on.
    if (length == 0.0 || !std::isfinite(length)) return std::nullopt;
    OrbitPoleCap cap;
    cap.normal = {sum[0] / length, sum[1] / length, sum[2] / length};
    // The second pass recomputes the normals instead of keeping them: the cap allocates nothing.
    double radius = 0.0;
    for (const Hypothesis& hypothesis : hypotheses) {
        const auto n = unit_normal(hypothesis);
        if (!n) continue;
        const double dot = cap.normal[0] * (*n)[0] + cap.normal[1] * (*n)[1] + cap.normal[2] * (*n)[2];
        // Two normals 0.2 rad apart put the mean midway and give a radius of 0.1. The clamp keeps
        // rounding in the dot product from making acos return NaN.
        radius = std::max(radius, std::acos(std::clamp(dot, -1.0, 1.0)));
    }
    if (!std::isfinite(radius)) return std::nullopt;
    cap.radius = radius;
    return cap;
}

}  // namespace velunor::estimation::uct
