// The Python class `OrbitRegime` of velunor.enums.
#include "bindings/enums/enum_class.hpp"
#include "bindings/enums/orbit_regime.hpp"

namespace velunor::bindings {

// Exposes orbit regimes to Python as ordered, hashable values, and adds a static method that
// classifies a semi-major axis.
template <>
struct EnumInfo<elements::OrbitRegime> {
    using E = elements::OrbitRegime;
    static constexpr const char* name = "OrbitRegime";
    static constexpr const char* doc =
        R"doc(Orbital regime an object belongs to, used to stratify synthesis and reporting.

Regimes are ordered LEO < MEO < GEO < HEO and can be dictionary keys.

Variants:
    LEO: semi-major axis below 8000 km, and every value that is not a positive finite number.
    MEO: 8000 km up to 35000 km.
    GEO: 35000 km up to 50000 km.
    HEO: 50000 km and above.)doc";
    // Keep this in the documented order LEO < MEO < GEO < HEO, which also runs from small to large
    // semi-major axis.
    static constexpr std::array<EnumAttribute<E>, 4> attributes{{
        {"LEO", E::LEO}, {"MEO", E::MEO}, {"GEO", E::GEO}, {"HEO", E::HEO},
    }};
    static constexpr EnumCode code = EnumCode::None;
    static constexpr EnumComparison comparison = EnumComparison::Ordered;
    // The doc text promises use as dictionary keys, so a hash has to be chosen here.
    static constexpr EnumHash hash = EnumHash::NameDigest;
};

const ClassTypeSpec& ClassInfo<elements::OrbitRegime>::spec() {
    using B = Bind<elements::OrbitRegime>;
    // By the documented limits each lower bound belongs to the higher regime: 8000 km is MEO,
    // 42164 km is GEO and 50000 km is HEO. NaN, zero and negative values give LEO instead of an
    // error.
    return enum_spec<elements::OrbitRegime>({
        B::static_method<&elements::regime_from_semi_major_axis, "from_semi_major_axis(semi_major_axis)">(
            R"doc(Returns the regime of a semi-major axis in km: LEO below 8000, MEO below 35000, GEO below
50000, HEO above. A value that is not a positive finite number gives LEO.

Args:
    semi_major_axis (float): the semi-major axis [km].)doc"),
    });
}

}  // namespace velunor::bindings
