// The strategy that groups raw observations into tracklets, with its settings. Its Python
// factories refuse a setting outside its domain (`check_domain`), and the tracklet-formation
// configuration that receives a strategy checks it again, for the C++ callers that build one
// directly.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/result.hpp"
#include "time/modified_julian_date.hpp"

namespace velunor::estimation {

struct TrackletFormation {
    // Greedy per-sensor extension driven by a running angular-rate fit.
    struct AdaptiveMotionContinuity {
        double k_sigma_gate;
        time::TimeSpan max_gap;
        friend bool operator==(const AdaptiveMotionContinuity&, const AdaptiveMotionContinuity&) = default;
    };
    // Fixed thresholds on the time gap and the great-circle angular jump [rad].
    struct FixedThresholds {
        time::TimeSpan max_gap;
        double max_angular_jump;
        friend bool operator==(const FixedThresholds&, const FixedThresholds&) = default;
    };
    // A coarse time-gap split, then a motion-continuity split inside each bucket.
    struct TwoPass {
        time::TimeSpan coarse_gap;
        double motion_k_sigma_gate;
        friend bool operator==(const TwoPass&, const TwoPass&) = default;
    };
    // Frame-batched multi-object tracking over ascending angular-rate bands [rad/s].
    struct RegimeCascade {
        std::vector<double> rate_bands;
        double k_sigma_gate;
        time::TimeSpan max_gap;
        time::TimeSpan fit_window;
        friend bool operator==(const RegimeCascade&, const RegimeCascade&) = default;
    };

    std::variant<AdaptiveMotionContinuity, FixedThresholds, TwoPass, RegimeCascade> strategy;

    // 40, 400, 4000 and 8000 arcseconds per second, in rad/s.
    static constexpr double kDefaultRateBands[] = {0.00019392547244381436, 0.0019392547244381437,
                                                   0.019392547244381435, 0.03878509448876287};
    static constexpr double kDefaultKSigmaGate = 3.0;
    static constexpr double kDefaultCascadeKSigmaGate = 5.0;
    static constexpr time::TimeSpan kDefaultMaxGap{0, 300'000'000'000};
    static constexpr time::TimeSpan kDefaultFitWindow{0, 120'000'000'000};

    // Adaptive motion continuity with a 3-sigma gate and a 300 s gap: the balanced default.
    [[nodiscard]] static TrackletFormation default_strategy() {
        return {AdaptiveMotionContinuity{kDefaultKSigmaGate, kDefaultMaxGap}};
    }

    [[nodiscard]] std::size_t index() const noexcept { return strategy.index(); }

    // Fields by IEEE equality (NaN never equal), spans by their stored parts.
    friend bool operator==(const TrackletFormation&, const TrackletFormation&) = default;
};

// The text of the first setting outside its domain, in the stored order: gates finite and >= 0
// ("k_sigma_gate must be finite and non-negative; got NaN"), spans, jumps and the cascade's gate
// finite and > 0, the rate bands present, each > 0 and strictly increasing.
[[nodiscard]] Status<std::string> check_domain(const TrackletFormation& strategy);

// "AdaptiveMotionContinuity", "FixedThresholds", "TwoPass", "RegimeCascade".
[[nodiscard]] std::string variant_name(const TrackletFormation& formation);

// The strategy as the Python call that builds it, also used inside the texts of the records that
// hold one: "TrackletFormation.adaptive_motion_continuity(k_sigma_gate=3, max_gap=TimeSpan.from_seconds(300))".
[[nodiscard]] std::string call_text(const TrackletFormation& formation);

}  // namespace velunor::estimation
