// The Python class `UCTIODMethod` of velunor.enums.
#include "bindings/enums/enum_class.hpp"
#include "bindings/enums/uct_iod_method.hpp"

namespace velunor::bindings {

template <>
struct EnumInfo<estimation::uct::UCTIODMethod> {
    using E = estimation::uct::UCTIODMethod;
    static constexpr const char* name = "UCTIODMethod";
    static constexpr const char* doc =
        "Initial-orbit-determination dispatch for the UCT pipeline.\n"
        "\n"
        "Explicit multi-tracklet methods still generate admissible-region particles during single-\n"
        "tracklet hypothesis generation and run once correlation supplies three compatible tracklets.\n"
        "\n"
        "Variants:\n"
        "    Auto: dispatch on observation modality and available data; the default.\n"
        "    Gauss: classical Gauss angles-only determination over three tracklets.\n"
        "    Lambert: Lambert two-point boundary-value solve.\n"
        "    HerrickGibbs: Herrick-Gibbs three-position velocity estimate.\n"
        "    Laplace: Laplace single-epoch angles-only determination with angle rates.\n"
        "    DoubleR: double-r iteration over three angles-only observations.\n"
        "    Gooding: Gooding's robust three-observation angles-only method.\n"
        "    MultiRevGauss: multi-revolution Gauss dispatch.\n"
        "    KarimiMortari: Karimi-Mortari unified method for mixed-modality inputs.\n"
        "    ARSeed: the best admissible-region particle warm-starts batch least squares.";
    static constexpr std::array<EnumAttribute<E>, 10> attributes{{
        {"Auto", E::Auto}, {"Gauss", E::Gauss}, {"Lambert", E::Lambert}, {"HerrickGibbs", E::HerrickGibbs},
        {"Laplace", E::Laplace}, {"DoubleR", E::DoubleR}, {"Gooding", E::Gooding},
        {"MultiRevGauss", E::MultiRevGauss}, {"KarimiMortari", E::KarimiMortari}, {"ARSeed", E::ARSeed},
    }};
    static constexpr EnumCode code = EnumCode::None;
    static constexpr EnumComparison comparison = EnumComparison::EqualityOnly;
    static constexpr EnumHash hash = EnumHash::None;
    static constexpr EnumRepr repr = EnumRepr::Dotted;
    // Compares as the record itself declares, in the record-level item list.
    static constexpr bool record_comparison = true;
    static constexpr E default_value() { return E::Auto; }
    static constexpr const char* default_doc = "Returns UCTIODMethod.Auto, the default dispatch.";
};

const ClassTypeSpec& ClassInfo<estimation::uct::UCTIODMethod>::spec() {
    return enum_spec<estimation::uct::UCTIODMethod>();
}

}  // namespace velunor::bindings
