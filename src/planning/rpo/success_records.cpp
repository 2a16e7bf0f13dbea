/*
 * Cleans the dispersion inputs, tells whether they disperse anything at all, and puts a verdict's
 * unmet parts into words.
 */
#include "planning/rpo/success_records.hpp"

#include <cmath>

namespace velunor::propagation::rpo {

RPODispersion RPODispersion::create(std::optional<RPONavigationSigmas> sigmas, double fraction) noexcept {
    // Taking std::abs alone would let NaN and infinity through: -0.02 becomes 0.02, NaN becomes 0.
    return {sigmas, std::isfinite(fraction) ? std::abs(fraction) : 0.0};
}

bool RPODispersion::is_deterministic() const noexcept {
    const bool quiet = !navigation_sigmas || (navigation_sigmas->radial == 0.0 && navigation_sigmas->in_track == 0.0 &&
                                              navigation_sigmas->cross_track == 0.0);
    return quiet && execution_fraction == 0.0;
}

std::string RPOEffectVerdict::summary() const {
    if (is_satisfied()) return "effect achieved";
    std::string out = "effect not achieved: ";
    bool first = true;
    // The separator goes in only once a part has been written, so unmet visits and deadline read
    // "not every waypoint was visited; completion falls after the deadline".
    const auto add = [&](bool met, const char* text) {
        if (met) return;
        if (!first) out += "; ";
        out += text;
        first = false;
    };
    add(window_satisfied, "no condition window of the required length");
    add(visits_satisfied, "not every waypoint was visited");
    add(deadline_satisfied, "completion falls after the deadline");
    add(success_floor_satisfied, "success probability below the floor");
    return out;
}

}  // namespace velunor::propagation::rpo
