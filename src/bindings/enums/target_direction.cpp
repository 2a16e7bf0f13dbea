// The Python class `TargetDirection` of velunor.enums.
#include "bindings/enums/enum_class.hpp"
#include "bindings/enums/target_direction.hpp"

namespace velunor::bindings {

// Gives Python the six target axes of the relative-motion frame, three positions followed by their
// three rates, as an enum that supports equality and hashing and leaves out the name getter.
template <>
struct EnumInfo<propagation::targeting::TargetDirection> {
    using E = propagation::targeting::TargetDirection;
    static constexpr const char* name = "TargetDirection";
    static constexpr const char* doc =
        R"doc(Target axis in the chief's radial, in-track, cross-track frame, in equation order.

Variants:
    RADIAL: "radial position".
    IN_TRACK: "in-track position" (phasing).
    CROSS_TRACK: "cross-track position".
    RADIAL_RATE: "radial velocity".
    IN_TRACK_RATE: "in-track velocity".
    CROSS_TRACK_RATE: "cross-track velocity".)doc";
    // Python names are upper case with underscores, unlike the C++ enumerators, so the pairs must
    // be matched by eye. The order follows the equations, as the docstring says.
    static constexpr std::array<EnumAttribute<E>, 6> attributes{{
        {"RADIAL", E::Radial}, {"IN_TRACK", E::InTrack}, {"CROSS_TRACK", E::CrossTrack},
        {"RADIAL_RATE", E::RadialRate}, {"IN_TRACK_RATE", E::InTrackRate}, {"CROSS_TRACK_RATE", E::CrossTrackRate},
    }};
    static constexpr EnumCode code = EnumCode::None;
    static constexpr EnumComparison comparison = EnumComparison::EqualityOnly;
    // Python needs equal objects to have equal hashes, so this setting and the comparison above
    // must be changed together.
    static constexpr EnumHash hash = EnumHash::Index;
    static constexpr bool has_get_name = false;
};

const ClassTypeSpec& ClassInfo<propagation::targeting::TargetDirection>::spec() {
    return enum_spec<propagation::targeting::TargetDirection>();
}

}  // namespace velunor::bindings
