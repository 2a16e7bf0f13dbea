// The Python class `OrbitDeterminationQuality` of velunor.enums.
#include "bindings/enums/enum_class.hpp"
#include "bindings/enums/orbit_determination_quality.hpp"

namespace velunor::bindings {

// Exposes the quality grade of an orbit solution to Python, with an integer that rises with
// quality. The constants carry names and help texts, while estimation::quality_code supplies the
// number.
template <>
struct EnumInfo<estimation::OrbitDeterminationQuality> {
    using E = estimation::OrbitDeterminationQuality;
    static constexpr const char* name = "OrbitDeterminationQuality";
    static constexpr const char* doc =
        R"doc(Quality classification for an orbit determination solution. get_value grows with quality (High
2, Low 0).

Variants:
    High: well-determined orbit, low position uncertainty, many observations.
    Medium: moderately constrained orbit, acceptable for routine tasking.
    Low: poorly constrained orbit, large uncertainty.)doc";
    // Listed best first, which is the reverse of the codes: High is at index 0 but has code 2, and
    // Low is at index 2 with code 0. List position therefore cannot serve as the code.
    static constexpr std::array<EnumAttribute<E>, 3> attributes{{
        {"High", E::High}, {"Medium", E::Medium}, {"Low", E::Low},
    }};
    static constexpr EnumCode code = EnumCode::Native;
    static constexpr auto code_of = &estimation::quality_code;
    static constexpr const char* get_value_doc =
        "Returns the integer code for this quality level: 2 High, 1 Medium, 0 Low.";
    static constexpr EnumComparison comparison = EnumComparison::Standard;
    static constexpr EnumHash hash = EnumHash::None;
    // An optional text: KeplerianType, for one, declares get_value_doc but no get_name_doc.
    static constexpr const char* get_name_doc =
        "Returns the name of this quality level: High, Medium or Low.";
};

const ClassTypeSpec& ClassInfo<estimation::OrbitDeterminationQuality>::spec() {
    return enum_spec<estimation::OrbitDeterminationQuality>();
}

}  // namespace velunor::bindings
