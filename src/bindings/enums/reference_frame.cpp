// The Python class `ReferenceFrame` of velunor.enums.
#include "bindings/enums/enum_class.hpp"
#include "bindings/enums/reference_frame.hpp"

namespace velunor::bindings {

// Publishes the Cartesian frames to Python, each with a stable integer code that scripts can read
// through get_value. The constants below hold the names, text and options, and spec() passes them
// on.
template <>
struct EnumInfo<core::ReferenceFrame> {
    using E = core::ReferenceFrame;
    static constexpr const char* name = "ReferenceFrame";
    static constexpr const char* doc =
        R"doc(Cartesian reference frame for position and velocity vectors.

Variants (get_value gives the code):
    TEME (0): True Equator, Mean Equinox; the native SGP4 output frame.
    ITRF (1): International Terrestrial Reference Frame; Earth-fixed with polar motion.
    PEF (2): Pseudo-Earth-Fixed; Earth-fixed without polar motion.
    J2000 (3): J2000 mean-equatorial inertial frame.
    GCRS (4): Geocentric Celestial Reference System.
    RIC (5): radial, in-track, cross-track local frame of a reference orbit.

The inertial frames are TEME, J2000 and GCRS.)doc";
    // Names appear in the order of the documented codes, from TEME at 0 to RIC at 5. Add a new
    // frame after RIC: one placed before J2000, say, would break the match with J2000 (3), GCRS
    // (4) and RIC (5) in the text.
    static constexpr std::array<EnumAttribute<E>, 6> attributes{{
        {"TEME", E::TEME}, {"ITRF", E::ITRF}, {"PEF", E::PEF}, {"J2000", E::J2000}, {"GCRS", E::GCRS}, {"RIC", E::RIC},
    }};
    static constexpr EnumCode code = EnumCode::Index;
    static constexpr EnumComparison comparison = EnumComparison::Standard;
    static constexpr EnumHash hash = EnumHash::None;
};

const ClassTypeSpec& ClassInfo<core::ReferenceFrame>::spec() { return enum_spec<core::ReferenceFrame>(); }

}  // namespace velunor::bindings
