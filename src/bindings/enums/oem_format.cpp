// The Python class `OEMFormat` of velunor.enums.
#include "bindings/enums/enum_class.hpp"
#include "bindings/enums/oem_format.hpp"

namespace velunor::bindings {

// Gives Python the choice of file encoding for an ephemeris message, as two named variants with
// integer codes.
template <>
struct EnumInfo<schemas::OEMFormat> {
    using E = schemas::OEMFormat;
    static constexpr const char* name = "OEMFormat";
    static constexpr const char* doc =
        R"doc(Wire encoding selector for writing a CCSDS Orbit Ephemeris Message to a file.

Variants (get_value gives the code):
    KVN (0): CCSDS keyword-value notation.
    XML (1): CCSDS NDM/XML.)doc";
    static constexpr std::array<EnumAttribute<E>, 2> attributes{{{"KVN", E::KVN}, {"XML", E::XML}}};
    // The doc text promises KVN 0 and XML 1, which is also their order in the attribute list. Put
    // a new format after XML, so that list, codes and text stay in step.
    static constexpr EnumCode code = EnumCode::Index;
    static constexpr EnumComparison comparison = EnumComparison::Standard;
    static constexpr EnumHash hash = EnumHash::None;
};

const ClassTypeSpec& ClassInfo<schemas::OEMFormat>::spec() { return enum_spec<schemas::OEMFormat>(); }

}  // namespace velunor::bindings
