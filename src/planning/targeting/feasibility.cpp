/*
 * Checks a burn plan against the chaser's limits on delta-v per burn, burn duration and burn
 * spacing. evaluate() puts the burns in time order, derives each duration from the thruster and
 * the falling mass, and then collects every violation instead of stopping at the first. Durations
 * have to be known before spacing is judged, because a burn takes up time on both sides of its
 * epoch. The other functions turn the resulting verdict and its violations into numbers, hashes
 * and text.
 */
#include "planning/targeting/feasibility.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

#include "core/float_text.hpp"
#include "core/sip_hash.hpp"
#include "planning/targeting/epoch_seconds.hpp"

namespace velunor::propagation::targeting {
namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();

double norm(const elements::CartesianVector& v) noexcept {
    return std::sqrt(v.inner[0] * v.inner[0] + v.inner[1] * v.inner[1] + v.inner[2] * v.inner[2]);
}

void append_fixed(std::string& out, double value, int digits) { core::append_float_debug_fixed(out, value, digits); }

// Both positive and finite: a thruster that can actually deliver a burn.
bool usable(double value) noexcept { return value > 0.0 && std::isfinite(value); }

}  // namespace

// Spacing is a minimum and the other limits are maxima, so the subtraction is reversed to keep the
// overage positive: a spacing of 520 s against a 600 s minimum gives 80.
double ManeuverLimitViolation::overage() const noexcept {
    return kind == Kind::BurnSpacing ? limit - quantity : quantity - limit;
}

std::string_view ManeuverLimitViolation::kind_text() const noexcept {
    switch (kind) {
        case Kind::DeltaVPerBurn: return "DeltaVPerBurn";
        case Kind::BurnDuration: return "BurnDuration";
        case Kind::BurnSpacing: return "BurnSpacing";
    }
    return "DeltaVPerBurn";
}

// Burn numbers are zero-based positions in the plan's own list, not in time order. Delta-v is
// stored in km/s and printed in m/s, so 0.0125 reads 12.500; durations and gaps are already in
// seconds.
std::string ManeuverLimitViolation::to_string() const {
    std::string out;
    switch (kind) {
        case Kind::DeltaVPerBurn:
            out = "burn " + std::to_string(index) + " commands ";
            append_fixed(out, quantity * 1000.0, 3);
            out += " m/s, ";
            append_fixed(out, (quantity - limit) * 1000.0, 3);
            out += " m/s over the ";
            append_fixed(out, limit * 1000.0, 3);
            out += " m/s per-burn limit; add a burn so the solve can spread the \u0394v";
            break;
        case Kind::BurnDuration:
            out = "burn " + std::to_string(index) + " runs ";
            append_fixed(out, quantity, 1);
            out += " s, ";
            append_fixed(out, quantity - limit, 1);
            out += " s over the ";
            append_fixed(out, limit, 1);
            out += " s duration limit; add a burn, or fly this \u0394v on a higher-thrust engine";
            break;
        case Kind::BurnSpacing:
            out = "burns " + std::to_string(index) + " and " + std::to_string(later_index) + " are ";
            append_fixed(out, quantity, 1);
            out += " s apart end-to-start, ";
            append_fixed(out, limit - quantity, 1);
            out += " s short of the ";
            append_fixed(out, limit, 1);
            out += " s minimum; move one of them";
            break;
    }
    return out;
}

std::int64_t hash(const ManeuverLimitViolation& violation) noexcept {
    core::SipHasher13 hasher;
    hasher.write_u64(static_cast<std::uint64_t>(violation.kind));
    hasher.write_u64(violation.index);
    // later_index has a meaning only for spacing; the other kinds store 0 there, so it is left out
    // of their hash.
    if (violation.kind == ManeuverLimitViolation::Kind::BurnSpacing) hasher.write_u64(violation.later_index);
    hasher.write_f64(violation.quantity);
    hasher.write_f64(violation.limit);
    return hasher.finish_signed();
}

std::string repr(const ManeuverLimitViolation& violation) {
    std::string out = "ManeuverLimitViolation('";
    out += violation.kind_text();
    out += "', overage=";
    core::append_float_display(out, violation.overage());
    out += ')';
    return out;
}

double ManeuverPlanFeasibility::delta_v_overage() const noexcept {
    // Negative zero is the neutral start of a floating-point sum. With no delta-v violation the
    // result is -0.0, which still compares equal to zero.
    double total = -0.0;
    for (const auto& violation : violations) {
        if (violation.kind == ManeuverLimitViolation::Kind::DeltaVPerBurn) total += violation.quantity - violation.limit;
    }
    return total;
}

// Returns positions into `epochs` and leaves the list itself alone: epochs at 30, 10 and 20 s give
// the order 1, 2, 0. The sort is stable, so burns at the same epoch keep their plan order and the
// result is repeatable.
std::vector<std::size_t> chronological_burn_order(std::span<const time::ModifiedJulianDate> epochs) {
    std::vector<std::size_t> order(epochs.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&epochs](std::size_t a, std::size_t b) { return epochs[a] < epochs[b]; });
    return order;
}

// The `initial_mass` is the mass before the earliest burn. A null thruster means the burns are
// treated as instantaneous. Violations come out grouped: delta-v and duration in plan order, then
// spacing in time order.
ManeuverPlanFeasibility ManeuverPlanFeasibility::evaluate(
    std::span<const time::ModifiedJulianDate> burn_epochs, std::span<const elements::CartesianVector> impulses,
    const bodies::ManeuverLimits& limits, const bodies::Thruster* thruster, double initial_mass) {
    using Kind = ManeuverLimitViolation::Kind;
    const std::size_t n = burn_epochs.size();
    // A burn without a matching impulse counts as zero delta-v, which avoids reading past the
    // shorter list; it still takes part in the spacing check.
    const auto impulse_norm = [&impulses](std::size_t i) { return i < impulses.size() ? norm(impulses[i]) : 0.0; };
    const std::vector<std::size_t> order = chronological_burn_order(burn_epochs);

    ManeuverPlanFeasibility verdict;
    verdict.burn_durations.assign(n, 0.0);
    if (thruster != nullptr) {
        // An engine without positive, finite thrust and isp cannot fly any burn: its durations would
        // come out zero or negative and pass every limit, so they are +inf like an empty vehicle's.
        const bool engine_works = usable(thruster->thrust) && usable(thruster->isp);
        // The two g0 constants serve different units: impulses are in km/s, so the exhaust
        // velocity must be too, while the mass flow needs metres to match the thrust.
        const double exhaust_velocity = thruster->isp * bodies::kG0KilometresPerSecond2;
        const double mass_flow = thruster->thrust / (thruster->isp * bodies::kG0MetresPerSecond2);
        double mass = initial_mass;
        for (std::size_t k = 0; k < n; ++k) {
            if (!engine_works || !(mass > 0.0)) {
                // Once the mass is used up or is NaN, neither this burn nor any later one can be
                // flown, so all the remaining ones in time order are marked.
                for (std::size_t rest = k; rest < n; ++rest) verdict.burn_durations[order[rest]] = kInfinity;
                break;
            }
            const std::size_t i = order[k];
            // The rocket equation: g is the share of mass left after the burn. For 1000 kg, isp
            // 300 s, 100 N and 0.01 km/s, the exhaust velocity is about 2.94 km/s, so roughly 3.4
            // kg is burnt in about 100 s.
            const double g = std::exp(-impulse_norm(i) / exhaust_velocity);
            const double duration = (mass - mass * g) / mass_flow;
            verdict.burn_durations[i] = duration;
            // Each burn starts with the mass the previous one left, which is why the loop must
            // follow time order; equal impulses get shorter as the vehicle lightens.
            mass -= mass_flow * duration;
        }
    }

    for (std::size_t i = 0; i < n; ++i) {
        const double delta_v = impulse_norm(i);
        // Written as a negated >= so that a NaN on either side counts as a violation, while a
        // value equal to the limit passes. The two checks below follow the same pattern.
        if (!(limits.max_delta_v_per_burn >= delta_v)) {
            verdict.violations.push_back({Kind::DeltaVPerBurn, i, 0, delta_v, limits.max_delta_v_per_burn});
        }
    }
    for (std::size_t i = 0; i < n; ++i) {
        const double duration = verdict.burn_durations[i];
        if (!(limits.max_burn_duration >= duration)) {
            verdict.violations.push_back({Kind::BurnDuration, i, 0, duration, limits.max_burn_duration});
        }
    }
    // Only neighbours in time are compared, so n burns give n - 1 gaps and a single burn gives
    // none. Two burns 600 s apart lasting 100 s and 60 s leave 600 - 80 = 520 s. Overlapping burns
    // give a negative spacing.
    for (std::size_t k = 1; k < n; ++k) {
        const std::size_t earlier = order[k - 1];
        const std::size_t later = order[k];
        const double gap = seconds_between(burn_epochs[later], burn_epochs[earlier]);
        // A burn of duration d commanded at t occupies [t − d/2, t + d/2].
        const double spacing = gap - 0.5 * (verdict.burn_durations[earlier] + verdict.burn_durations[later]);
        if (!(spacing >= limits.minimum_burn_spacing)) {
            verdict.violations.push_back({Kind::BurnSpacing, earlier, later, spacing, limits.minimum_burn_spacing});
        }
    }
    return verdict;
}

// The violations enter only by their number, so verdicts with the same durations and the same
// count share a hash even when the violations differ.
std::int64_t hash(const ManeuverPlanFeasibility& verdict) noexcept {
    core::SipHasher13 hasher;
    const unsigned char feasible = verdict.is_feasible() ? 1 : 0;
    hasher.write_bytes(&feasible, 1);
    hasher.write_u64(verdict.burn_durations.size());
    for (const double duration : verdict.burn_durations) hasher.write_f64(duration);
    hasher.write_u64(verdict.violations.size());
    return hasher.finish_signed();
}

// Violations are joined in the order evaluate() stored them, with a separator before each one but
// the first.
std::string display(const ManeuverPlanFeasibility& verdict) {
    if (verdict.is_feasible()) return "feasible";
    std::string out = "infeasible: ";
    for (std::size_t i = 0; i < verdict.violations.size(); ++i) {
        if (i > 0) out += "; ";
        out += verdict.violations[i].to_string();
    }
    return out;
}

std::string repr(const ManeuverPlanFeasibility& verdict) {
    return std::string("ManeuverPlanFeasibility(is_feasible=") + (verdict.is_feasible() ? "True" : "False") +
           ", violations=" + std::to_string(verdict.violations.size()) + ")";
}

}  // namespace velunor::propagation::targeting
