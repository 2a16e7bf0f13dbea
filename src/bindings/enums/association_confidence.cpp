// The Python class `AssociationConfidence` of velunor.enums.
#include "bindings/enums/association_confidence.hpp"
#include "bindings/enums/enum_class.hpp"

namespace velunor::bindings {

// Describes the association confidence levels to Python: a table of named values, plus a code and
// a name accessor with their own help texts. The integer comes from a library function, and spec()
// needs no additional methods.
template <>
struct EnumInfo<estimation::AssociationConfidence> {
    using E = estimation::AssociationConfidence;
    static constexpr const char* name = "AssociationConfidence";
    static constexpr const char* doc =
        R"doc(Confidence level for an observation-to-object association. get_value grows with confidence (High
2, Low 0).

Variants:
    High: strong match across several metrics; reliable.
    Medium: partial or ambiguous match; review before acting on it.
    Low: weak or speculative match.)doc";
    // High stands first here although its code is 2, so a position in this table must not be taken
    // for the confidence code.
    static constexpr std::array<EnumAttribute<E>, 3> attributes{{
        {"High", E::High}, {"Medium", E::Medium}, {"Low", E::Low},
    }};
    // Native pairs with code_of below, which leaves the numbering to estimation::confidence_code.
    // The numbers repeated in get_value_doc and the class doc must change along with that
    // function.
    static constexpr EnumCode code = EnumCode::Native;
    static constexpr auto code_of = &estimation::confidence_code;
    static constexpr const char* get_value_doc =
        "Returns the integer code for this confidence level: 2 High, 1 Medium, 0 Low.";
    static constexpr EnumComparison comparison = EnumComparison::Standard;
    static constexpr EnumHash hash = EnumHash::None;
    static constexpr const char* get_name_doc =
        "Returns the name of this confidence level: High, Medium or Low.";
};

const ClassTypeSpec& ClassInfo<estimation::AssociationConfidence>::spec() {
    return enum_spec<estimation::AssociationConfidence>();
}

}  // namespace velunor::bindings
