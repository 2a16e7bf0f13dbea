// The Python class `PcSampleMotion` of velunor.enums.
#include "bindings/enums/enum_class.hpp"
#include "bindings/enums/pc_sample_motion.hpp"

namespace velunor::bindings {

// Lets Python choose how the Monte Carlo collision estimator moves its samples, through two
// variants described by constants and published by spec().
template <>
struct EnumInfo<events::PcSampleMotion> {
    using E = events::PcSampleMotion;
    static constexpr const char* name = "PcSampleMotion";
    // The default is stated only in this text; no member below records it, so keep the wording in
    // step with the estimator. To see the TwoBody limit, take a 10 km sigma at r = 7000 km: (30
    // km)**2 / 14000 km is about 0.064 km, or 64 m, which is more than a 20 m combined radius.
    static constexpr const char* doc =
        R"doc(Relative-motion model used by the Monte Carlo probability-of-collision estimator to carry each
sampled state pair through the encounter. LinearRelative is the default.

Variants:
    LinearRelative: rectilinear relative motion at the mean relative velocity; closed-form miss
        distance.
    TwoBody: two-body propagation of each sampled six-dimensional state across the encounter
        window. Applies while a 3-sigma position draw at TCA stays within the combined hard-body
        radius of the curved orbit ((3 sigma)**2 / 2r); with km-scale along-track sigmas it does
        not (the estimate is biased low) and the run logs a warning.)doc";
    static constexpr std::array<EnumAttribute<E>, 2> attributes{{
        {"LinearRelative", E::LinearRelative}, {"TwoBody", E::TwoBody},
    }};
    static constexpr EnumCode code = EnumCode::None;
    static constexpr EnumComparison comparison = EnumComparison::Standard;
    static constexpr EnumHash hash = EnumHash::None;
};

const ClassTypeSpec& ClassInfo<events::PcSampleMotion>::spec() { return enum_spec<events::PcSampleMotion>(); }

}  // namespace velunor::bindings
