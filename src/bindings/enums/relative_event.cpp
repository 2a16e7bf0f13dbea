// The Python class `RelativeEvent` of velunor.enums.
#include "bindings/enums/enum_class.hpp"
#include "bindings/enums/relative_event.hpp"

namespace velunor::bindings {

// Describes the two closed-form events of chief-relative motion to Python, with the same
// equality-only, index-hash options as ManeuverObjective.
template <>
struct EnumInfo<propagation::targeting::RelativeEvent> {
    using E = propagation::targeting::RelativeEvent;
    static constexpr const char* name = "RelativeEvent";
    static constexpr const char* doc =
        R"doc(Closed-form event of chief-relative motion.

Variants:
    TANGENT: "relative tangent": an extremum of the relative-motion ellipse.
    NODE: "relative node": a crossing of the chief's orbit plane.)doc";
    // Python sees TANGENT and NODE where C++ has Tangent and Node, so code that uses both sides
    // must go by these pairs.
    static constexpr std::array<EnumAttribute<E>, 2> attributes{{{"TANGENT", E::Tangent}, {"NODE", E::Node}}};
    static constexpr EnumCode code = EnumCode::None;
    static constexpr EnumComparison comparison = EnumComparison::EqualityOnly;
    static constexpr EnumHash hash = EnumHash::Index;
    // An optional member, declared only where get_name is turned off; RelativeFrame, for example,
    // leaves it out.
    static constexpr bool has_get_name = false;
};

const ClassTypeSpec& ClassInfo<propagation::targeting::RelativeEvent>::spec() {
    return enum_spec<propagation::targeting::RelativeEvent>();
}

}  // namespace velunor::bindings
