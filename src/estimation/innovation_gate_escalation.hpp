// InnovationGateEscalation: the settings of a chi-square-gated filter's bounded self-recovery.
// When more than `trigger_fraction` of the trailing `window` processed observations were rejected
// by the gate, the filter multiplies its covariance by `inflation_factor` (one rung), clears its
// evidence window, and fires at most `maximum_rungs` rungs per episode. The filters carry out the
// mechanism; this is the record. The documented ranges (window ≥ 1, fraction in [0, 1], factor
// ≥ 1, rungs ≥ 1) are not enforced.
#pragma once

#include <cstdint>
#include <string>

namespace velunor::estimation {

struct InnovationGateEscalation {
    static constexpr std::uint64_t kMinUsefulWindow = 4;
    static constexpr std::uint64_t kDefaultWindow = 40;

    std::uint64_t window = kDefaultWindow;  // observations
    double trigger_fraction = 0.8;
    double inflation_factor = 16.0;
    std::uint64_t maximum_rungs = 4;

    // The defaults with a window of a quarter of the arc, kept within [4, 40]: n ≤ 19 gives 4,
    // n = 100 gives 25, n ≥ 160 gives 40.
    [[nodiscard]] static constexpr InnovationGateEscalation for_short_arc(std::uint64_t n_observations) noexcept {
        const std::uint64_t quarter = n_observations > 19 ? n_observations / 4 : kMinUsefulWindow;
        InnovationGateEscalation settings;
        settings.window = quarter < kDefaultWindow ? quarter : kDefaultWindow;
        return settings;
    }

    bool operator==(const InnovationGateEscalation&) const = default;
};

// "InnovationGateEscalation(window=40, trigger_fraction=0.8, inflation_factor=16, maximum_rungs=4)"
[[nodiscard]] std::string repr(const InnovationGateEscalation& settings);

}  // namespace velunor::estimation
