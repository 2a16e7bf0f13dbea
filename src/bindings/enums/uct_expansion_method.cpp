// The Python class `UCTExpansionMethod` of velunor.enums.
#include "bindings/enums/enum_class.hpp"
#include "bindings/enums/uct_expansion_method.hpp"

namespace velunor::bindings {

using estimation::uct::UCTExpansionMethod;

// Exposes a strategy whose values carry settings, so Python builds them through class methods
// instead of reading fixed attributes. A call goes to a factory, which assembles the variant and
// passes it through checked; either the value or an error text comes back. The traits supply the
// texts, the policies, the printed form and the default, and spec joins them with the two
// factories.
template <>
struct EnumInfo<UCTExpansionMethod> {
    static constexpr const char* name = "UCTExpansionMethod";
    static constexpr const char* doc =
        R"doc(Strategy for the expansion loop that gates unassigned observations against each refined UCT
candidate.

Variants, each built by its class method, which refuses a setting outside its domain (NaN
included) with ValueError naming it:
    MahalanobisGate: mahalanobis_gate(gate_chi2); the default with the three-sigma gate 9.0.
    ARRespawn: ar_respawn(gate_chi2, position_sigma, velocity_sigma).)doc";
    // No integer code is offered: a code could tell the two variants apart but not carry their
    // settings.
    static constexpr EnumCode code = EnumCode::None;
    static constexpr EnumComparison comparison = EnumComparison::Standard;
    static constexpr EnumHash hash = EnumHash::None;
    static constexpr EnumRepr repr = EnumRepr::Native;
    // The printed form is the text of a call, so the settings stay visible; a bare variant name
    // would make gates of 9.0 and 16.0 look alike.
    static std::string repr_of(const UCTExpansionMethod& value) { return call_text(value); }
    // Bypasses checked, so default_method itself has to yield a valid value. The figure 9.0, three
    // sigma squared, is repeated in default_doc and the class docstring and must change with it.
    static constexpr UCTExpansionMethod default_value() { return UCTExpansionMethod::default_method(); }
    static constexpr const char* default_doc = "Returns mahalanobis_gate(gate_chi2=9.0), the three-sigma gate.";
};

namespace {
namespace enums_uct_expansion_method_local {

using M = UCTExpansionMethod;

// Both factories refuse a setting outside its domain (NaN included), naming it: a stored NaN
// would make a value unequal to itself.
Result<M, std::string> checked(M method) {
    // The message is moved out of the local result, which is not used again. The method is built
    // first and checked as a whole, so both variants share one set of domain rules.
    if (auto valid = estimation::uct::check_expansion_method(method); !valid) return Err{std::move(valid).error()};
    return method;
}

Result<M, std::string> mahalanobis_gate(double gate_chi2) { return checked(M{M::MahalanobisGate{gate_chi2}}); }
Result<M, std::string> ar_respawn(double gate_chi2, double position_sigma, double velocity_sigma) {
    // The braces fill the fields by position, and all three are doubles. Swapping position_sigma
    // [km] with velocity_sigma [km/s] would compile, and the check would still pass if both are
    // positive.
    return checked(M{M::ARRespawn{gate_chi2, position_sigma, velocity_sigma}});
}

}  // namespace enums_uct_expansion_method_local
}  // namespace

const ClassTypeSpec& ClassInfo<UCTExpansionMethod>::spec() {
    using B = Bind<enums_uct_expansion_method_local::M>;
    return enum_spec<enums_uct_expansion_method_local::M>({
        B::class_method<&enums_uct_expansion_method_local::mahalanobis_gate, "mahalanobis_gate($cls, gate_chi2)">(
            R"doc(Propagates each refined candidate to every unassigned observation's epoch, gates by
chi-squared (gate_chi2, dimensionless, > 0; smaller is more conservative), folds the
survivors in, re-refines and iterates.

Args:
    gate_chi2 (float): chi-squared gate on each observation [> 0].)doc"),
        B::class_method<&enums_uct_expansion_method_local::ar_respawn,
                        "ar_respawn($cls, gate_chi2, position_sigma, velocity_sigma)">(
            R"doc(When the Mahalanobis pass stalls, regenerates an admissible-region cloud around the
candidate's state, sized by position_sigma [km, > 0] and velocity_sigma [km/s, > 0], and
re-runs correlation against orphan tracklets; gate_chi2 gates the pass that follows.

Args:
    gate_chi2 (float): chi-squared gate of the pass that follows [> 0].
    position_sigma (float): position spread of the regenerated cloud [km, > 0].
    velocity_sigma (float): velocity spread of the regenerated cloud [km/s, > 0].)doc"),
    });
}

}  // namespace velunor::bindings
