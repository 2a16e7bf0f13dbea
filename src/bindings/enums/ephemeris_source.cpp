// The Python class `EphemerisSource` of velunor.enums.
#include "bindings/enums/enum_class.hpp"
#include "bindings/enums/ephemeris_source.hpp"

namespace velunor::bindings {

// Publishes the choice between the analytical series and tabulated Horizons data as a Python class
// with integer codes; selecting a source here loads no table.
template <>
struct EnumInfo<bodies::EphemerisSource> {
    using E = bodies::EphemerisSource;
    static constexpr const char* name = "EphemerisSource";
    static constexpr const char* doc =
        R"doc(Source algorithm used to compute a planetary or lunar ephemeris.

Variants (get_value gives the code):
    Analytical (0): internal low-precision analytical series.
    Horizons (1): tabulated ephemeris data in the Horizons vector-table form.)doc";
    static constexpr std::array<EnumAttribute<E>, 2> attributes{{
        {"Analytical", E::Analytical}, {"Horizons", E::Horizons},
    }};
    // The code is the native enumerator's value, so EphemerisSource.Horizons.get_value() gives 1
    // as long as Horizons stays second in the native declaration with no explicit value. The doc
    // text repeats these codes by hand.
    static constexpr EnumCode code = EnumCode::Index;
    static constexpr EnumComparison comparison = EnumComparison::Standard;
    static constexpr EnumHash hash = EnumHash::None;
};

const ClassTypeSpec& ClassInfo<bodies::EphemerisSource>::spec() { return enum_spec<bodies::EphemerisSource>(); }

}  // namespace velunor::bindings
