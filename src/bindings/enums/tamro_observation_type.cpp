// The Python class `TamroObservationType` of velunor.enums.
#include "bindings/enums/enum_class.hpp"
#include "bindings/enums/tamro_observation_type.hpp"

namespace velunor::bindings {

// Binds the four sensor modalities as a Python enum whose value is a text and not a number:
// get_value goes through the same payload_text function that the traits struct points to.
template <>
struct EnumInfo<estimation::TamroObservationType> {
    using E = estimation::TamroObservationType;
    static constexpr const char* name = "TamroObservationType";
    static constexpr const char* doc =
        R"doc(Sensor modality of a Tamro observation. get_value gives the lowercase text the payloads carry.

Variants:
    Optical: "optical": passive optical right ascension and declination.
    Radar: "radar": active radar range and/or range-rate.
    Doa: "doa": direction-of-arrival RF azimuth and elevation.
    Rf: "rf": single-sensor passive RF line-of-sight range-rate.)doc";
    static constexpr std::array<EnumAttribute<E>, 4> attributes{{
        {"Optical", E::Optical}, {"Radar", E::Radar}, {"Doa", E::Doa}, {"Rf", E::Rf},
    }};
    // Native goes together with code_of below, which supplies the value; the enums here that use
    // Index have no such member.
    static constexpr EnumCode code = EnumCode::Native;
    static constexpr auto code_of = &estimation::payload_text;
    // The four texts are repeated by hand here and in the class docstring, so a change in
    // payload_text must be copied to both.
    static constexpr const char* get_value_doc =
        "Returns the lowercase payload text of this modality: optical, radar, doa or rf.";
    static constexpr EnumComparison comparison = EnumComparison::Standard;
    static constexpr EnumHash hash = EnumHash::None;
    static constexpr const char* get_name_doc =
        "Returns the name of this modality: Optical, Radar, Doa or Rf.";
};

const ClassTypeSpec& ClassInfo<estimation::TamroObservationType>::spec() {
    return enum_spec<estimation::TamroObservationType>();
}

}  // namespace velunor::bindings
