// The Python class `RelativeFrame` of velunor.enums.
#include "bindings/enums/enum_class.hpp"
#include "bindings/enums/relative_frame.hpp"

namespace velunor::bindings {

// Describes to Python how a relative state is expressed, rotating or inertial, through constants
// that spec() passes on.
template <>
struct EnumInfo<frames::RelativeFrame> {
    using E = frames::RelativeFrame;
    static constexpr const char* name = "RelativeFrame";
    static constexpr const char* doc =
        R"doc(Describes whether a relative state is expressed in a rotating or inertial frame.

Variants:
    Rotating: RIC frame co-rotating with the reference orbit.
    Inertial: position and velocity differences in the inertial frame.)doc";
    // The two are not interchangeable even for the same pair of objects: at an orbital rate of
    // 0.0011 rad/s and a separation of 1 km, their velocities can differ by about 1.1 m/s.
    static constexpr std::array<EnumAttribute<E>, 2> attributes{{{"Rotating", E::Rotating}, {"Inertial", E::Inertial}}};
    static constexpr EnumCode code = EnumCode::None;
    static constexpr EnumComparison comparison = EnumComparison::Standard;
    static constexpr EnumHash hash = EnumHash::None;
};

const ClassTypeSpec& ClassInfo<frames::RelativeFrame>::spec() { return enum_spec<frames::RelativeFrame>(); }

}  // namespace velunor::bindings
