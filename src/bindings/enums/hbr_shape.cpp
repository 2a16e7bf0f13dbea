// The Python class `HBRShape` of velunor.enums.
#include "bindings/enums/enum_class.hpp"
#include "bindings/enums/hbr_shape.hpp"

namespace velunor::bindings {

// Publishes the hard-body region shapes for the 2D collision integral as a Python class; the
// integral itself is not computed here.
template <>
struct EnumInfo<events::HBRShape> {
    using E = events::HBRShape;
    static constexpr const char* name = "HBRShape";
    // With HBR = 10 m, Circle covers about 314 m^2. Square has sides of 20 m and covers 400 m^2,
    // while SquareEquivalentArea has a half-side of about 8.86 m and covers the same 314 m^2 as
    // the disk.
    static constexpr const char* doc =
        R"doc(Hard-body region shape for the 2D probability-of-collision integral. Circle is the default.

Variants:
    Circle: disk of radius HBR.
    Square: axis-aligned square of half-side HBR.
    SquareEquivalentArea: axis-aligned square of the disk's area (half-side sqrt(pi)/2 * HBR).)doc";
    static constexpr std::array<EnumAttribute<E>, 3> attributes{{
        {"Circle", E::Circle}, {"Square", E::Square}, {"SquareEquivalentArea", E::SquareEquivalentArea},
    }};
    static constexpr EnumCode code = EnumCode::None;
    static constexpr EnumComparison comparison = EnumComparison::Standard;
    static constexpr EnumHash hash = EnumHash::None;
};

const ClassTypeSpec& ClassInfo<events::HBRShape>::spec() { return enum_spec<events::HBRShape>(); }

}  // namespace velunor::bindings
