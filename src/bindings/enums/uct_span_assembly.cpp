// The Python class `UCTSpanAssembly` of velunor.enums.
#include "bindings/enums/enum_class.hpp"
#include "bindings/enums/uct_span_assembly.hpp"
#include "bindings/time/time_classes.hpp"
#include "estimation/uct/grouping_config.hpp"

namespace velunor::bindings {

using estimation::uct::UCTSpanAssembly;

// Describes the span assembly strategies to the enum machinery and builds their Python class. The
// trait supplies the name, docstring, default and the two variants that carry no settings, and
// enum_spec combines it with three class methods for the variants that do. Each of these factories
// builds its variant straight from the Python arguments and passes it through one shared check, so
// a setting outside its domain comes back as an error and no strategy object is returned.
template <>
struct EnumInfo<UCTSpanAssembly> {
    using E = UCTSpanAssembly;
    static constexpr const char* name = "UCTSpanAssembly";
    static constexpr const char* doc =
        R"doc(Strategy for assembling pair verdicts into disjoint candidate spans.

Variants (a factory refuses a setting outside its domain, NaN included, with ValueError naming it):
    chaining ("Chaining"): plain chaining of compatible pairs.
    contradiction_split ("ContradictionSplit"): contradiction-sensitive splitting; the default.
    FitCheckSplit: fit_check_split(k_sigma), chaining with refreshed angular fits.
    JointFitVerify: joint_fit_verify(gate_chi2, max_pairs), every merge verified by a joint fit.
    TimeOrderedVerify: time_ordered_verify(score_decay, max_same_sensor_degree, gate_chi2,
        max_pairs), JointFitVerify in time-coherent merge order.)doc";
    // Only variants without settings can be fixed class attributes; the other three need arguments
    // and are reached through the class methods in spec(). The size is written out, so a third
    // entry needs it raised to 3, and a size larger than the list would leave value-initialised
    // entries at the end.
    static constexpr std::array<EnumAttribute<E>, 2> attributes{
        {{"chaining", E::chaining()}, {"contradiction_split", E::contradiction_split()}}};
    static constexpr EnumCode code = EnumCode::None;
    static constexpr EnumComparison comparison = EnumComparison::Standard;
    static constexpr EnumHash hash = EnumHash::None;
    // The default is stated in three places: this value, default_doc and the class docstring.
    // Changing it here means changing both texts as well, since nothing ties them together.
    static constexpr E default_value() { return E::contradiction_split(); }
    static constexpr const char* default_doc = "Returns contradiction_split, the evidence-selected assembly strategy.";
};

namespace {
namespace enums_uct_span_assembly_local {

using A = UCTSpanAssembly;

// Every factory refuses a setting outside its domain (NaN included), naming it, with the text the
// grouping configuration uses.
Result<A, std::string> checked(A assembly) {
    // The check's result lives only as long as this if statement, so its error text is moved out
    // into the returned Err. The wording is passed on unaltered, and a passing assembly is
    // returned exactly as it was built, with no setting adjusted.
    if (auto valid = estimation::uct::check_span_assembly(assembly); !valid) return Err{std::move(valid).error()};
    return assembly;
}

// The inner braces build the variant and the outer A wraps it in the common strategy type, which
// lets one check serve all three factories.
Result<A, std::string> fit_check_split(double k_sigma) { return checked(A{A::FitCheckSplit{k_sigma}}); }
Result<A, std::string> joint_fit_verify(double gate_chi2, std::uint64_t max_pairs) {
    return checked(A{A::JointFitVerify{gate_chi2, max_pairs}});
}
Result<A, std::string> time_ordered_verify(time::TimeSpan score_decay, std::uint64_t max_same_sensor_degree,
                                           double gate_chi2, std::uint64_t max_pairs) {
    // The settings are filled in by position, so this order has to follow the member order of
    // TimeOrderedVerify. The two counts share a type, so the compiler would not notice if they
    // were exchanged.
    return checked(A{A::TimeOrderedVerify{score_decay, max_same_sensor_degree, gate_chi2, max_pairs}});
}

}  // namespace enums_uct_span_assembly_local
}  // namespace

const ClassTypeSpec& ClassInfo<UCTSpanAssembly>::spec() {
    using B = Bind<enums_uct_span_assembly_local::A>;
    // Each signature text repeats the parameter names and order of the C++ function bound beside
    // it. They are separate strings, so a parameter that is renamed, added or moved has to be
    // changed in the function, the signature and the Args section together.
    return enum_spec<enums_uct_span_assembly_local::A>({
        B::class_method<&enums_uct_span_assembly_local::fit_check_split, "fit_check_split($cls, k_sigma)">(
            R"doc(Contradiction-aware chaining with refreshed angular fits: every proposed merge re-estimates
sidereal-frame angular position, rate and acceleration over the combined observations and
normalises each row's residual by the variance its own evidence justifies; unions whose
row-weighted studentised residual exceeds k_sigma (> 0) are refused, and a final worst-member
eviction pass enforces the same bound on the emitted spans.

Args:
    k_sigma (float): bound on the row-weighted studentised residual [> 0].)doc"),
        B::class_method<&enums_uct_span_assembly_local::joint_fit_verify,
                        "joint_fit_verify($cls, gate_chi2, max_pairs)">(
            R"doc(Contradiction-aware chaining in which every accepted merge must also survive a joint batch
fit over both components' observations; unverifiable merges fail closed. gate_chi2 (> 0) is
the post-fit chi-squared gate, max_pairs [count, >= 1] caps the seeds that produce a fit.

Args:
    gate_chi2 (float): post-fit chi-squared gate on each merge [> 0].
    max_pairs (int): cap on the hypothesis-pair seeds that produce a fit, per merge [>= 1].)doc"),
        B::class_method<&enums_uct_span_assembly_local::time_ordered_verify,
                        "time_ordered_verify($cls, score_decay, max_same_sensor_degree, gate_chi2, max_pairs)">(
            R"doc(joint_fit_verify with a time-coherent merge order: each compatible edge's score is multiplied
by exp(-abs(dt) / score_decay) over the gap dt between the two fit epochs (this reorders the
merges and discards no edge), and each tracklet accepts at most max_same_sensor_degree
same-sensor merge edges toward earlier tracklets and as many toward later ones.

Args:
    score_decay (TimeSpan): merge-priority decay time constant [s, > 0].
    max_same_sensor_degree (int): same-sensor merge edges per tracklet per direction [>= 1].
    gate_chi2 (float): post-fit chi-squared gate on each merge [> 0].
    max_pairs (int): cap on the hypothesis-pair seeds that produce a fit, per merge [>= 1].)doc"),
    });
}

}  // namespace velunor::bindings
