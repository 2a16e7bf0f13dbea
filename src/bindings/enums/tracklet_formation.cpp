// The Python class `TrackletFormation` of velunor.enums.
#include "bindings/enums/enums.hpp"

namespace velunor::bindings {

using estimation::TrackletFormation;

template <>
struct EnumInfo<TrackletFormation> {
    static constexpr const char* name = "TrackletFormation";
    static constexpr const char* doc =
        "Strategy for grouping raw observations into tracklets.\n\n"
        "Variants, each built by its class method and printed as that call (settings are stored as\n"
        "given; the tracklet-formation configuration checks them):\n"
        "    AdaptiveMotionContinuity: adaptive_motion_continuity(k_sigma_gate, max_gap); the default\n"
        "        with k_sigma_gate 3.0 and max_gap 300 s.\n"
        "    FixedThresholds: fixed_thresholds(max_gap, max_angular_jump).\n"
        "    TwoPass: two_pass(coarse_gap, motion_k_sigma_gate=3.0).\n"
        "    RegimeCascade: regime_cascade(rate_bands=None, k_sigma_gate=5.0, max_gap=None, fit_window=None).";
    static constexpr EnumCode code = EnumCode::None;
    static constexpr EnumComparison comparison = EnumComparison::Standard;
    static constexpr EnumHash hash = EnumHash::None;
    static constexpr EnumRepr repr = EnumRepr::Native;
    static std::string repr_of(const TrackletFormation& value) { return call_text(value); }
    static TrackletFormation default_value() { return TrackletFormation::default_strategy(); }
    static constexpr const char* default_doc =
        "Returns adaptive_motion_continuity with k_sigma_gate 3.0 and max_gap 300 s, the balanced default.";
};

const ClassTypeSpec& ClassInfo<TrackletFormation>::spec() { return enum_spec<TrackletFormation>(); }

}  // namespace velunor::bindings
