// The settings and diagnostics properties that ExtendedKalmanFilter and UnscentedKalmanFilter
// share, as item groups their class tables include. `Filter` is the bound record of a filter
// class whose member `core` is its KalmanFilterCore; when the record has a
// `clear_cached_result()` member (the unscented filter's result cache), every assignment calls it
// first, whether or not the value changes. Assignment order: deletion refused, the filter taken
// exclusively, the value converted (argument `value`), the value checked (a refusal, a ValueError
// naming the property, leaves the cache and the field as they were), the cache emptied, the field
// written.
//
//   const ClassItem kOwnItems[] = {...};
//   const std::vector<ClassItem> kItems = join_class_items({FilterSettingsItems<F>::shared(),
//                                                          FilterSettingsItems<F>::unscented_only(), kOwnItems});
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "bindings/estimation/filter_settings_classes.hpp"
#include "bindings/glue/bind.hpp"
#include "bindings/glue/checked_values.hpp"
#include "bindings/time/time_classes.hpp"
#include "estimation/kalman/filter_core.hpp"

namespace velunor::bindings {

// The adaptive process-noise bounds of both Kalman filters, in argument order: the scales finite
// and > 0, the exponent of each step finite and >= 0.
[[nodiscard]] inline Status<std::string> check_adaptive_parameters(double scale_min, double scale_max, double ewma) {
    if (auto ok = check_value<ValueRule::Positive>("scale_min", scale_min); !ok) return ok;
    if (auto ok = check_value<ValueRule::Positive>("scale_max", scale_max); !ok) return ok;
    // The scale is clamped to [scale_min, scale_max]; an inverted pair would pin it at scale_max.
    if (scale_min > scale_max) {
        return Err{"scale_min " + core::float_display(scale_min) + " must not exceed scale_max " +
                   core::float_display(scale_max)};
    }
    return check_value<ValueRule::NonNegative>("ewma", ewma);
}

// The groups laid end to end, for one class table.
[[nodiscard]] std::vector<ClassItem> join_class_items(std::initializer_list<std::span<const ClassItem>> groups);

// The property docs (one text for both classes unless the class is named).
namespace filter_settings_docs {
extern const char* const kEstimateDrag;
extern const char* const kEstimateSrp;
extern const char* const kInnovationGateChiSquared;
extern const char* const kInnovationGateEscalation;
extern const char* const kConsistencyWindow;
extern const char* const kAdaptiveProcessNoise;
extern const char* const kProcessNoiseScale;
extern const char* const kEscalationRungCountExtended;
extern const char* const kEscalationRungCountUnscented;
extern const char* const kAcceptedObservationIds;
extern const char* const kRejectedObservationIds;
extern const char* const kRecentRejectionFraction;
extern const char* const kRecentNormalizedNisMean;
extern const char* const kSmoothingLag;
extern const char* const kSkipFailedUpdates;
extern const char* const kRobustHuberThreshold;
extern const char* const kMeasurementNoiseScale;
}  // namespace filter_settings_docs

template <class Filter>
struct FilterSettingsItems {
    using B = Bind<Filter>;
    using Core = estimation::KalmanFilterCore;
    static constexpr bool kHasCache = requires(Filter& f) { f.clear_cached_result(); };

    static void touch(Filter& f) {
        if constexpr (kHasCache) f.clear_cached_result();
    }

    // ---- getters ----
    static bool get_estimate_drag(const Filter& f) { return f.core.estimate_drag; }
    static bool get_estimate_srp(const Filter& f) { return f.core.estimate_srp; }
    static std::optional<double> get_gate(const Filter& f) { return f.core.innovation_gate_chi_squared; }
    static std::optional<estimation::InnovationGateEscalation> get_escalation(const Filter& f) {
        return f.core.innovation_gate_escalation;
    }
    static std::uint64_t get_consistency_window(const Filter& f) { return f.core.consistency_window; }
    static bool get_adaptive(const Filter& f) { return f.core.adaptive_process_noise; }
    static double get_process_noise_scale(const Filter& f) { return f.core.process_noise_scale; }
    static std::uint64_t get_rung_count(const Filter& f) { return f.core.escalation_rung_count; }
    static std::vector<std::string> get_accepted_ids(const Filter& f) {
        return estimation::kalman_common::accepted_observation_ids(f.core);
    }
    static std::vector<std::string> get_rejected_ids(const Filter& f) {
        return estimation::kalman_common::rejected_observation_ids(f.core);
    }
    static std::optional<double> get_rejection_fraction(const Filter& f) {
        return estimation::kalman_common::recent_rejection_fraction(f.core);
    }
    static std::optional<double> get_nis_mean(const Filter& f) {
        return estimation::kalman_common::recent_normalized_nis_mean(f.core);
    }
    static time::TimeSpan get_smoothing_lag(const Filter& f) { return f.core.smoothing_lag; }
    static bool get_skip_failed_updates(const Filter& f) { return f.core.skip_failed_updates; }
    static std::optional<double> get_huber(const Filter& f) { return f.core.robust_huber_threshold; }
    static double get_measurement_noise_scale(const Filter& f) { return f.core.measurement_noise_scale; }

    // ---- setters ----
    static void set_estimate_drag(Filter& f, bool value) {
        touch(f);
        estimation::kalman_common::set_estimated_parameters(f.core, value, f.core.estimate_srp);
    }
    static void set_estimate_srp(Filter& f, bool value) {
        touch(f);
        estimation::kalman_common::set_estimated_parameters(f.core, f.core.estimate_drag, value);
    }
    // A gate of 0 rejects every observation; None disables gating.
    static Status<std::string> set_gate(Filter& f, std::optional<double> value) {
        if (auto ok = check_value<ValueRule::NonNegative>("innovation_gate_chi_squared", value); !ok) return ok;
        touch(f);
        f.core.innovation_gate_chi_squared = value;
        return Unit{};
    }
    static void set_escalation(Filter& f, std::optional<estimation::InnovationGateEscalation> value) {
        touch(f);
        estimation::kalman_common::set_innovation_gate_escalation(f.core, value);
    }
    static void set_consistency_window(Filter& f, std::uint64_t value) {
        touch(f);
        estimation::kalman_common::set_consistency_window(f.core, value);
    }
    static void set_adaptive(Filter& f, bool value) {
        touch(f);
        estimation::kalman_common::set_adaptive_process_noise(f.core, value);
    }
    static void set_smoothing_lag(Filter& f, time::TimeSpan value) {
        touch(f);
        f.core.smoothing_lag = value;
    }
    static void set_skip_failed_updates(Filter& f, bool value) {
        touch(f);
        f.core.skip_failed_updates = value;
    }
    static Status<std::string> set_huber(Filter& f, std::optional<double> value) {
        if (auto ok = check_value<ValueRule::Positive>("robust_huber_threshold", value); !ok) return ok;
        touch(f);
        f.core.robust_huber_threshold = value;
        return Unit{};
    }
    static Status<std::string> set_measurement_noise_scale(Filter& f, double value) {
        if (auto ok = check_value<ValueRule::Positive>("measurement_noise_scale", value); !ok) return ok;
        touch(f);
        f.core.measurement_noise_scale = value;
        return Unit{};
    }

    // Both classes: the settings of the core and the diagnostics read from its history.
    static std::span<const ClassItem> shared() {
        namespace d = filter_settings_docs;
        static const std::array items = {
            B::template getter<&get_estimate_drag>("estimate_drag", d::kEstimateDrag),
            B::template setter<&set_estimate_drag>("estimate_drag", d::kEstimateDrag),
            B::template getter<&get_estimate_srp>("estimate_srp", d::kEstimateSrp),
            B::template setter<&set_estimate_srp>("estimate_srp", d::kEstimateSrp),
            B::template getter<&get_gate>("innovation_gate_chi_squared", d::kInnovationGateChiSquared),
            B::template setter<&set_gate>("innovation_gate_chi_squared", d::kInnovationGateChiSquared),
            B::template getter<&get_escalation>("innovation_gate_escalation", d::kInnovationGateEscalation),
            B::template setter<&set_escalation>("innovation_gate_escalation", d::kInnovationGateEscalation),
            B::template getter<&get_consistency_window>("consistency_window", d::kConsistencyWindow),
            B::template setter<&set_consistency_window>("consistency_window", d::kConsistencyWindow),
            B::template getter<&get_adaptive>("adaptive_process_noise", d::kAdaptiveProcessNoise),
            B::template setter<&set_adaptive>("adaptive_process_noise", d::kAdaptiveProcessNoise),
            B::template getter<&get_process_noise_scale>("process_noise_scale", d::kProcessNoiseScale),
            B::template getter<&get_rung_count>("escalation_rung_count", kHasCache ? d::kEscalationRungCountUnscented
                                                                                   : d::kEscalationRungCountExtended),
            B::template getter<&get_accepted_ids>("accepted_observation_ids", d::kAcceptedObservationIds),
            B::template getter<&get_rejected_ids>("rejected_observation_ids", d::kRejectedObservationIds),
            B::template getter<&get_rejection_fraction>("recent_rejection_fraction", d::kRecentRejectionFraction),
            B::template getter<&get_nis_mean>("recent_normalized_nis_mean", d::kRecentNormalizedNisMean),
        };
        return items;
    }

    // The unscented filter's own settings, which live in the core as well.
    static std::span<const ClassItem> unscented_only() {
        namespace d = filter_settings_docs;
        static const std::array items = {
            B::template getter<&get_smoothing_lag>("smoothing_lag", d::kSmoothingLag),
            B::template setter<&set_smoothing_lag>("smoothing_lag", d::kSmoothingLag),
            B::template getter<&get_skip_failed_updates>("skip_failed_updates", d::kSkipFailedUpdates),
            B::template setter<&set_skip_failed_updates>("skip_failed_updates", d::kSkipFailedUpdates),
            B::template getter<&get_huber>("robust_huber_threshold", d::kRobustHuberThreshold),
            B::template setter<&set_huber>("robust_huber_threshold", d::kRobustHuberThreshold),
            B::template getter<&get_measurement_noise_scale>("measurement_noise_scale", d::kMeasurementNoiseScale),
            B::template setter<&set_measurement_noise_scale>("measurement_noise_scale", d::kMeasurementNoiseScale),
        };
        return items;
    }
};

}  // namespace velunor::bindings
