// The Python class `TrackletFormation` of velunor.enums.
#include <iterator>
#include <optional>
#include <utility>
#include <vector>

#include "bindings/enums/enum_class.hpp"
#include "bindings/enums/tracklet_formation.hpp"
#include "bindings/time/time_classes.hpp"

namespace velunor::bindings {

using estimation::TrackletFormation;

// Exposes the strategies for grouping observations into tracklets as one Python class built only
// through class methods. Each factory fills in defaults for omitted settings, packs the settings
// into the matching alternative and sends the result through checked(), so no strategy leaves
// these factories without a domain check. There is no attribute list, since every variant carries
// settings; a ready-made default comes from default_value() instead.
template <>
struct EnumInfo<TrackletFormation> {
    static constexpr const char* name = "TrackletFormation";
    static constexpr const char* doc =
        R"doc(Strategy for grouping raw observations into tracklets.

Variants, each built by its class method and printed as that call. The class methods refuse a
setting outside its domain (NaN included) with ValueError naming it:
    AdaptiveMotionContinuity: adaptive_motion_continuity(k_sigma_gate, max_gap); the default
        with k_sigma_gate 3.0 and max_gap 300 s.
    FixedThresholds: fixed_thresholds(max_gap, max_angular_jump).
    TwoPass: two_pass(coarse_gap, motion_k_sigma_gate=3.0).
    RegimeCascade: regime_cascade(rate_bands=None, k_sigma_gate=5.0, max_gap=None, fit_window=None).)doc";
    static constexpr EnumCode code = EnumCode::None;
    static constexpr EnumComparison comparison = EnumComparison::Standard;
    static constexpr EnumHash hash = EnumHash::None;
    // Native pairs with repr_of below, which prints a strategy through call_text as the
    // class-method call that builds it, settings included. A new variant therefore needs support
    // in call_text as well.
    static constexpr EnumRepr repr = EnumRepr::Native;
    static std::string repr_of(const TrackletFormation& value) { return call_text(value); }
    // The values come from default_strategy(), while default_doc and the class docstring repeat
    // 3.0 and 300 s as text, so all three must be kept in step.
    static TrackletFormation default_value() { return TrackletFormation::default_strategy(); }
    static constexpr const char* default_doc =
        "Returns adaptive_motion_continuity with k_sigma_gate 3.0 and max_gap 300 s, the balanced default.";
};

namespace {
namespace enums_tracklet_formation_local {

using F = TrackletFormation;
using time::TimeSpan;

// Every factory refuses a setting outside its domain (NaN included), naming it, with the text the
// tracklet-formation configuration uses: a stored NaN would make a value unequal to itself.
Result<F, std::string> checked(F strategy) {
    // One domain check serves all four factories because it looks at the finished strategy. It
    // runs after defaults are filled in, so the defaults are held to the same rules as the
    // caller's values.
    if (auto valid = estimation::check_domain(strategy); !valid) return Err{std::move(valid).error()};
    return strategy;
}

// Both settings are required here, although the default strategy uses this same variant; a caller
// who wants its values asks for the default instead.
Result<F, std::string> adaptive_motion_continuity(double k_sigma_gate, TimeSpan max_gap) {
    return checked(F{F::AdaptiveMotionContinuity{k_sigma_gate, max_gap}});
}
// The gap comes first and the jump, in radians, second. A jump given in degrees by mistake would
// still be a positive number, so the check cannot be relied on to notice it.
Result<F, std::string> fixed_thresholds(TimeSpan max_gap, double max_angular_jump) {
    return checked(F{F::FixedThresholds{max_gap, max_angular_jump}});
}
// An explicit None for the gate is a wrong type, not a request for the default.
Result<F, std::string> two_pass(TimeSpan coarse_gap, Omittable<double> motion_k_sigma_gate) {
    // An omitted gate leaves the wrapped optional empty and kDefaultKSigmaGate takes its place.
    // The signature text in spec() shows that default as 3.0, so the constant and the text must
    // change together.
    return checked(F{F::TwoPass{coarse_gap, motion_k_sigma_gate.value.value_or(F::kDefaultKSigmaGate)}});
}
// None stands for the default of the bands and spans, so callers can pass through their own
// optional settings; the gate has a numeric default and refuses None.
Result<F, std::string> regime_cascade(std::optional<std::vector<double>> rate_bands, Omittable<double> k_sigma_gate,
                                      std::optional<TimeSpan> max_gap, std::optional<TimeSpan> fit_window) {
    // Only a missing or None argument selects the default bands. An empty list counts as given, so
    // it is passed on to the domain check and is not replaced. The caller's vector is moved, while
    // the constant array has to be copied into a new one.
    std::vector<double> bands = rate_bands ? std::move(*rate_bands)
                                           : std::vector<double>(std::begin(F::kDefaultRateBands),
                                                                 std::end(F::kDefaultRateBands));
    // Each setting falls back on its own, so giving one does not disturb the others. With nothing
    // given, the documented result is bands of 40, 400, 4000 and 8000 arcseconds per second, a
    // gate of 5.0, a gap of 300 s and a fit window of 120 s.
    return checked(F{F::RegimeCascade{std::move(bands), k_sigma_gate.value.value_or(F::kDefaultCascadeKSigmaGate),
                                      max_gap.value_or(F::kDefaultMaxGap), fit_window.value_or(F::kDefaultFitWindow)}});
}

}  // namespace enums_tracklet_formation_local
}  // namespace

const ClassTypeSpec& ClassInfo<TrackletFormation>::spec() {
    using B = Bind<enums_tracklet_formation_local::F>;
    // The class argument appears as $cls in the signature texts only; the C++ factories take no
    // parameter for it.
    return enum_spec<enums_tracklet_formation_local::F>({
        B::class_method<&enums_tracklet_formation_local::adaptive_motion_continuity,
                        "adaptive_motion_continuity($cls, k_sigma_gate, max_gap)">(
            R"doc(Greedy per-sensor extension driven by a running angular-rate fit.

Args:
    k_sigma_gate (float): motion-continuity gate [dimensionless, >= 0].
    max_gap (TimeSpan): largest time gap inside one tracklet [s, > 0].)doc"),
        B::class_method<&enums_tracklet_formation_local::fixed_thresholds,
                        "fixed_thresholds($cls, max_gap, max_angular_jump)">(
            R"doc(Two fixed thresholds on time gap and great-circle angular jump.

Args:
    max_gap (TimeSpan): largest time gap inside one tracklet [s, > 0].
    max_angular_jump (float): largest great-circle jump between neighbours [rad, > 0].)doc"),
        B::class_method<&enums_tracklet_formation_local::two_pass,
                        "two_pass($cls, coarse_gap, motion_k_sigma_gate=3.0)">(
            R"doc(A coarse time-gap split, then a motion-continuity split within each bucket.

Args:
    coarse_gap (TimeSpan): time gap that separates the coarse buckets [s, > 0].
    motion_k_sigma_gate (float): motion-continuity gate inside a bucket [dimensionless, >= 0];
        3.0 when omitted.)doc"),
        B::class_method<&enums_tracklet_formation_local::regime_cascade,
                        "regime_cascade($cls, rate_bands=None, k_sigma_gate=..., max_gap=None, fit_window=None)">(
            R"doc(Frame-batched multi-object tracker with a banded slow-to-fast cascade.

Args:
    rate_bands (list[float] | None): ascending angular-rate bands [rad/s, each > 0]; None gives
        40, 400, 4000 and 8000 arcseconds per second.
    k_sigma_gate (float): motion gate [dimensionless, > 0]; 5.0 when omitted.
    max_gap (TimeSpan | None): hard maximum birth-pair gap and open-track idle time [s, > 0];
        None gives 300 s.
    fit_window (TimeSpan | None): rolling window of observations that informs the motion fit; a
        fitted track needs its newest fitted observation within it [s, > 0]; None gives 120 s.)doc"),
    });
}

}  // namespace velunor::bindings
