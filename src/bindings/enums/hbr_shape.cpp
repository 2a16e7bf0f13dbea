// The Python class `HBRShape` of velunor.enums.
#include "bindings/enums/enum_class.hpp"
#include "bindings/enums/hbr_shape.hpp"

namespace velunor::bindings {

template <>
struct EnumInfo<events::HBRShape> {
    using E = events::HBRShape;
    static constexpr const char* name = "HBRShape";
    static constexpr const char* doc =
        "Hard-body region shape for the 2D probability-of-collision integral. Circle is the default.\n"
        "\n"
        "Variants:\n"
        "    Circle: disk of radius HBR.\n"
        "    Square: axis-aligned square of half-side HBR.\n"
        "    SquareEquivalentArea: axis-aligned square of the disk's area (half-side sqrt(pi)/2 * HBR).";
    static constexpr std::array<EnumAttribute<E>, 3> attributes{{
        {"Circle", E::Circle}, {"Square", E::Square}, {"SquareEquivalentArea", E::SquareEquivalentArea},
    }};
    static constexpr EnumCode code = EnumCode::None;
    static constexpr EnumComparison comparison = EnumComparison::Standard;
    static constexpr EnumHash hash = EnumHash::None;
};

const ClassTypeSpec& ClassInfo<events::HBRShape>::spec() { return enum_spec<events::HBRShape>(); }

}  // namespace velunor::bindings
