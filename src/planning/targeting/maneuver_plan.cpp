/*
 * Sums, hashes and prints a burn plan. The total is recomputed from the impulses on each call, and
 * the printed text uses that same sum, so neither can go stale when the impulses change.
 */
#include "planning/targeting/maneuver_plan.hpp"

#include <cmath>

#include "core/float_text.hpp"
#include "core/sip_hash.hpp"

namespace velunor::propagation::targeting {

double ManeuverPlan::total_delta_v() const noexcept {
    double total = -0.0;
    for (const auto& dv : delta_vs) {
        const auto& v = dv.inner;
        total += std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    }
    return total;
}

// The attached feasibility and correction records stay out of the hash although operator==
// compares them: equal plans still hash alike, but plans differing only in those records collide.
std::int64_t hash(const ManeuverPlan& plan) noexcept {
    core::SipHasher13 hasher;
    hasher.write_u64(plan.burn_epochs.size());
    for (const auto& epoch : plan.burn_epochs) {
        hasher.write_i64(epoch.days);
        hasher.write_i64(epoch.nanoseconds);
    }
    for (const auto& dv : plan.delta_vs) {
        for (const double component : dv.inner) hasher.write_f64(component);
    }
    hasher.write_text(plan.dynamics_model);
    const unsigned char determined = plan.is_determined ? 1 : 0;
    hasher.write_bytes(&determined, 1);
    return hasher.finish_signed();
}

std::string repr(const ManeuverPlan& plan) {
    std::string out = "ManeuverPlan(burn_count=";
    out += std::to_string(plan.burn_count());
    out += ", total_delta_v=";
    core::append_float_display(out, plan.total_delta_v());
    out += ", dynamics_model='";
    out += plan.dynamics_model;
    out += "')";
    return out;
}

}  // namespace velunor::propagation::targeting
