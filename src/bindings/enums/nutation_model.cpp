// The Python class `NutationModel` of velunor.enums.
#include "bindings/enums/enum_class.hpp"
#include "bindings/enums/nutation_model.hpp"

namespace velunor::bindings {

// Presents the nutation model choice to Python as an enum with a single variant, described by
// constants that spec() passes to enum_spec.
template <>
struct EnumInfo<frames::NutationModel> {
    using E = frames::NutationModel;
    static constexpr const char* name = "NutationModel";
    static constexpr const char* doc =
        R"doc(IAU nutation model used in the Earth orientation / precession-nutation computation.

The only variant is the truncated IAU 2000B series; the full IAU 2000A series is chosen through
PerformancePriority.Precision instead.

Variants:
    IAU2000B: IAU 2000B series of 77 luni-solar terms and one planetary term.)doc";
    // Three opening braces are needed even for one entry: the outer pair is for std::array, the
    // next for the array inside it, and the innermost for the entry. A second variant needs the
    // extent raised to 2.
    static constexpr std::array<EnumAttribute<E>, 1> attributes{{{"IAU2000B", E::IAU2000B}}};
    static constexpr EnumCode code = EnumCode::None;
    static constexpr EnumComparison comparison = EnumComparison::Standard;
    static constexpr EnumHash hash = EnumHash::None;
};

const ClassTypeSpec& ClassInfo<frames::NutationModel>::spec() { return enum_spec<frames::NutationModel>(); }

}  // namespace velunor::bindings
