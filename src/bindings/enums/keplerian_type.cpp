// The Python class `KeplerianType` of velunor.enums.
#include "bindings/enums/enum_class.hpp"
#include "bindings/enums/keplerian_type.hpp"

namespace velunor::bindings {

// Exposes the orbit element type to Python, with the two-line element ephemeris type as each
// variant's integer. Names, texts and options are constants in EnumInfo, while the number comes
// from a function of the elements library. spec() ties them together through enum_spec.
template <>
struct EnumInfo<elements::KeplerianType> {
    using E = elements::KeplerianType;
    static constexpr const char* name = "KeplerianType";
    static constexpr const char* doc =
        R"doc(Orbit element type describing the averaging theory or osculating convention.

get_value gives the two-line element set ephemeris-type number.

Variants:
    MeanKozaiGP: (0) SGP4/SDP4 mean elements with Kozai mean motion, WGS72 mu.
    MeanBrouwerGP: (2) Brouwer general-perturbation mean elements, WGS72 mu.
    MeanKozaiPPT3: (3) PPT3 mean elements (Kozai mean motion, lunisolar and resonance terms),
        WGS72 mu.
    MeanBrouwerXP: (4) Brouwer extended-perturbation (XP) mean elements, EGM96 mu.
    Osculating: (6) osculating Keplerian elements, EGM96 mu.)doc";
    static constexpr std::array<EnumAttribute<E>, 5> attributes{{
        {"MeanKozaiGP", E::MeanKozaiGP}, {"MeanBrouwerGP", E::MeanBrouwerGP}, {"MeanKozaiPPT3", E::MeanKozaiPPT3},
        {"MeanBrouwerXP", E::MeanBrouwerXP}, {"Osculating", E::Osculating},
    }};
    static constexpr EnumCode code = EnumCode::Native;
    // A function is needed because the documented codes have gaps: MeanBrouwerXP is at index 3 of
    // the list but has code 4, and Osculating is at index 4 with code 6. Deduction by auto also
    // needs the function to have no overloads.
    static constexpr auto code_of = &elements::tle_ephemeris_type;
    static constexpr const char* get_value_doc =
        "Returns the two-line element set ephemeris-type number: 0, 2, 3, 4 or 6.";
    static constexpr EnumComparison comparison = EnumComparison::Standard;
    static constexpr EnumHash hash = EnumHash::None;
};

const ClassTypeSpec& ClassInfo<elements::KeplerianType>::spec() { return enum_spec<elements::KeplerianType>(); }

}  // namespace velunor::bindings
