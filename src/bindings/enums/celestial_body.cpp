// The Python class `CelestialBody` of velunor.enums.
#include "bindings/enums/celestial_body.hpp"
#include "bindings/enums/enum_class.hpp"

namespace velunor::bindings {

template <>
struct EnumInfo<bodies::CelestialBody> {
    using E = bodies::CelestialBody;
    static constexpr const char* name = "CelestialBody";
    static constexpr const char* doc =
        R"doc(A celestial body whose gravitational and positional models are available in this library.

equatorial_radius() gives the body's radius in km.

Variants:
    Earth: equatorial radius 6378.136 km, mu 398600.4415 km^3/s^2 (EGM2008).
    Sun: equatorial radius 695700.0 km, mu 132712440041.27942 km^3/s^2.
    Moon: equatorial radius 1737.4 km, mu 4902.80011845755 km^3/s^2.)doc";
    static constexpr std::array<EnumAttribute<E>, 3> attributes{{
        {"Earth", E::Earth}, {"Sun", E::Sun}, {"Moon", E::Moon},
    }};
    static constexpr EnumCode code = EnumCode::None;
    static constexpr EnumComparison comparison = EnumComparison::Standard;
    static constexpr EnumHash hash = EnumHash::None;
};

const ClassTypeSpec& ClassInfo<bodies::CelestialBody>::spec() {
    using B = Bind<bodies::CelestialBody>;
    return enum_spec<bodies::CelestialBody>({
        B::method<&bodies::equatorial_radius, "equatorial_radius($self)">(
            "Returns the equatorial radius of the body in km."),
    });
}

}  // namespace velunor::bindings
