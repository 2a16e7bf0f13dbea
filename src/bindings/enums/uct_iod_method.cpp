// The Python class `UCTIODMethod` of velunor.enums.
#include "bindings/enums/enum_class.hpp"
#include "bindings/enums/uct_iod_method.hpp"

namespace velunor::bindings {

// Describes the choice of initial orbit determination method to Python as a plain set of named
// values with a default. The traits hold the ten attributes and the policies, and spec hands them
// to enum_spec without extra methods. The class only names a method; running it is left to the
// pipeline that receives the value.
template <>
struct EnumInfo<estimation::uct::UCTIODMethod> {
    using E = estimation::uct::UCTIODMethod;
    static constexpr const char* name = "UCTIODMethod";
    static constexpr const char* doc =
        R"doc(Initial-orbit-determination dispatch for the UCT pipeline.

Explicit multi-tracklet methods still generate admissible-region particles during single-
tracklet hypothesis generation and run once correlation supplies three compatible tracklets.

Variants:
    Auto: dispatch on observation modality and available data; the default.
    Gauss: classical Gauss angles-only determination over three tracklets.
    Lambert: Lambert two-point boundary-value solve.
    HerrickGibbs: Herrick-Gibbs three-position velocity estimate.
    Laplace: Laplace single-epoch angles-only determination with angle rates.
    DoubleR: double-r iteration over three angles-only observations.
    Gooding: Gooding's robust three-observation angles-only method.
    MultiRevGauss: multi-revolution Gauss dispatch.
    KarimiMortari: Karimi-Mortari unified method for mixed-modality inputs.
    ARSeed: the best admissible-region particle warm-starts batch least squares.)doc";
    // Rows follow the order of the docstring, which makes a forgotten variant easy to spot. A new
    // method needs a row, a larger count and a docstring entry.
    static constexpr std::array<EnumAttribute<E>, 10> attributes{{
        {"Auto", E::Auto}, {"Gauss", E::Gauss}, {"Lambert", E::Lambert}, {"HerrickGibbs", E::HerrickGibbs},
        {"Laplace", E::Laplace}, {"DoubleR", E::DoubleR}, {"Gooding", E::Gooding},
        {"MultiRevGauss", E::MultiRevGauss}, {"KarimiMortari", E::KarimiMortari}, {"ARSeed", E::ARSeed},
    }};
    // No codes are published, which is why this docstring, unlike that of UCTObservability, shows
    // no numbers beside the variants.
    static constexpr EnumCode code = EnumCode::None;
    // Only equal or unequal is meaningful here: the methods are alternatives, and none ranks above
    // another.
    static constexpr EnumComparison comparison = EnumComparison::EqualityOnly;
    static constexpr EnumHash hash = EnumHash::None;
    static constexpr EnumRepr repr = EnumRepr::Dotted;
    // Compares as the record itself declares, in the record-level item list.
    static constexpr bool record_comparison = true;
    // Has to agree with default_doc and with the docstring entry that calls Auto the default,
    // since both are separate literals.
    static constexpr E default_value() { return E::Auto; }
    static constexpr const char* default_doc = "Returns UCTIODMethod.Auto, the default dispatch.";
};

const ClassTypeSpec& ClassInfo<estimation::uct::UCTIODMethod>::spec() {
    return enum_spec<estimation::uct::UCTIODMethod>();
}

}  // namespace velunor::bindings
