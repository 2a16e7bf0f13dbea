// The property docs of the filter settings and diagnostics, and the joining of item groups.
#include "bindings/estimation/filter_settings_items.hpp"

namespace velunor::bindings {

// Returns a vector that owns copies of the items, so the spans and the list holding them need to
// live only for the call. Order follows the groups and nothing is deduplicated: shared() with 18
// items and unscented_only() with 8 put a class's own items from index 26 on.
std::vector<ClassItem> join_class_items(std::initializer_list<std::span<const ClassItem>> groups) {
    std::vector<ClassItem> items;
    for (const auto& group : groups) items.insert(items.end(), group.begin(), group.end());
    return items;
}

namespace filter_settings_docs {

// A const pointer at namespace scope has internal linkage by default; the extern declarations in
// the included header give these external linkage. A new text needs its declaration there too, or
// other files cannot link to it.
const char* const kEstimateDrag = "Whether the drag B-term is part of the estimated state.";
const char* const kEstimateSrp = "Whether the SRP A/m term is part of the estimated state.";
const char* const kInnovationGateChiSquared = R"doc(Normalized innovation-squared rejection gate.

An observation whose chi-square exceeds the gate is rejected without touching the state. ``None`` disables gating; 0 rejects every observation. A value that is not finite and >= 0 is refused with a ValueError naming the property.)doc";
// The numbers compound within an episode: a factor of 16 over 4 rungs multiplies the covariance by
// up to 16 × 16 × 16 × 16 = 65536.
const char* const kInnovationGateEscalation = R"doc(Bounded gate-rejection escalation, or ``None``.

On by default and engaged only while ``innovation_gate_chi_squared`` is set: when more than ``trigger_fraction`` of the trailing ``window`` processed observations were rejected, the covariance is inflated by ``inflation_factor`` per rung, at most ``maximum_rungs`` rungs per episode. Assigning re-clamps the fields into their domains (window and rungs at least 1, trigger fraction in (0, 1] with 0.8 for a non-positive one, inflation factor at least 1) and clears the pending evidence window.)doc";
const char* const kConsistencyWindow = R"doc(Length of the always-on consistency window in processed observations, at least 1.

Clamped on assignment. It feeds ``recent_rejection_fraction`` and ``recent_normalized_nis_mean`` and holds accepted and rejected observations alike, unlike the accepted-only adaptive window.)doc";
const char* const kAdaptiveProcessNoise = R"doc(Covariance-matching adaptive process noise.

Enabling pins the measurement-noise scale to 1; toggling resets ``process_noise_scale`` to 1 and clears the adaptive window.)doc";
// Bound to a getter only; Python changes it indirectly, through the adaptive_process_noise switch.
const char* const kProcessNoiseScale = R"doc(Current adaptive multiplier on the nominal discrete Q.

1.0 while adaptation is off or has not filled its first averaging window.)doc";
const char* const kEscalationRungCountExtended = R"doc(Escalation rungs fired since construction or the last ``solve``.

0 on a healthy arc.)doc";
// shared() picks this text when the filter record has clear_cached_result(), and the extended one
// otherwise, so giving another filter a result cache also switches its text.
const char* const kEscalationRungCountUnscented = R"doc(Escalation rungs fired since construction, the last ``solve`` or the last reseed.

0 on a healthy arc.)doc";
const char* const kAcceptedObservationIds = "Observation identifiers accepted by the innovation gate.";
const char* const kRejectedObservationIds = "Observation identifiers rejected by the innovation gate.";
const char* const kRecentRejectionFraction = R"doc(Fraction of the consistency window the gate rejected.

``None`` before any observation is processed.)doc";
const char* const kRecentNormalizedNisMean = R"doc(Mean NIS / m over the consistency window.

``None`` until a finite sample exists. Rejected observations count too; near 1 on a consistent arc, it is the recommended maneuver-detection statistic.)doc";
const char* const kSmoothingLag = R"doc(Fixed-lag smoothing lag, default 120 h.

A positive lag makes ``current_estimate`` the smoothed orbit; zero gives a pure forward filter.)doc";
const char* const kSkipFailedUpdates = R"doc(Opt-in skip-and-flag for update-stage failures, default False.

A failed update is flagged (``accepted`` False, ``reason`` set), the prior state carries forward and the arc continues; a predict-stage failure still raises.)doc";
// The threshold is on the square root, so 3 corresponds to an NIS of 9. Zero is refused, unlike
// for the gate; turning the weighting off takes None.
const char* const kRobustHuberThreshold = R"doc(Huber threshold on the standardized innovation (square root of the NIS).

``None`` disables robust weighting; the reported innovation and NIS stay unweighted. A value must be finite and > 0, else it is refused with a ValueError naming the property.)doc";
// The scale acts on standard deviations: 2.0 doubles them and multiplies R by 4.
const char* const kMeasurementNoiseScale = R"doc(Multiplies the measurement-noise standard deviations (R by its square).

1.0 uses the sensor noise as is. A value must be finite and > 0, else it is refused with a ValueError naming the property.)doc";

}  // namespace filter_settings_docs
}  // namespace velunor::bindings
