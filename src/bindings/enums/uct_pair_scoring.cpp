// The Python class `UCTPairScoring` of velunor.enums.
#include "bindings/enums/enum_class.hpp"
#include "bindings/enums/uct_pair_scoring.hpp"
#include "bindings/time/time_classes.hpp"
#include "estimation/uct/grouping_config.hpp"

namespace velunor::bindings {

using estimation::uct::UCTPairScoring;

// Exposes the pair-scoring strategies to Python, each as a value built by its own class method. A
// factory packs its arguments into the matching variant and sends it through checked, which
// returns the value or the text of the refusal. The getters work in the other direction: they
// report the reach and angular floor of a finished value, so that a blocking scope can be compared
// with it. The traits add the texts, the policies and the default.
template <>
struct EnumInfo<UCTPairScoring> {
    static constexpr const char* name = "UCTPairScoring";
    static constexpr const char* doc =
        R"doc(Pair-scoring strategy for candidate-span grouping.

Each strategy returns a compatible, incompatible or cannot-judge verdict for a pair of tracklets;
missing evidence is an abstention, never an implicit rejection. Values are built by the class
methods, which refuse a setting outside its domain (NaN included) with ValueError naming it.

Variants: MeasurementSpace, ElementRangeOverlap, BoundaryValueIOD, ParticleMahalanobis (the
default, gate_chi2 16.0), WeightedParticleMahalanobis, GMM, JointFitChiSquared,
MeasurementThenParticle.)doc";
    // There is neither a code nor an attribute table, because each variant needs settings before
    // it is a usable value.
    static constexpr EnumCode code = EnumCode::None;
    static constexpr EnumComparison comparison = EnumComparison::Standard;
    static constexpr EnumHash hash = EnumHash::None;
    // Does not pass through checked, so default_strategy has to yield a valid value. The 16.0
    // quoted in default_doc and in the class docstring is a copy that must follow it.
    static UCTPairScoring default_value() { return UCTPairScoring::default_strategy(); }
    static constexpr const char* default_doc =
        "Returns particle_mahalanobis(gate_chi2=16.0), the evidence-selected default.";
};

namespace {
namespace enums_uct_pair_scoring_local {

using P = UCTPairScoring;
using time::TimeSpan;

// Every factory refuses a setting outside its domain (NaN included), naming it, with the text the
// grouping configuration uses.
Result<P, std::string> checked(P scoring) {
    // One check serves all eight factories, so a new strategy needs its domain rules in
    // check_pair_scoring, not here. The error text is moved from a local result that is not read
    // afterwards.
    if (auto valid = estimation::uct::check_pair_scoring(scoring); !valid) return Err{std::move(valid).error()};
    return scoring;
}

// The two residuals are five-sigma envelopes, not one-sigma values: 0.005 rad stands for a model
// error of 0.001 rad per sigma. The gap must be above zero, while a tolerance of zero is within
// the domain.
Result<P, std::string> measurement_space(double max_angular_residual, double max_rate_residual, TimeSpan max_gap,
                                         TimeSpan cross_night_tolerance) {
    // Fields are filled by position, and neighbours share a type. Exchanging the two TimeSpan
    // arguments compiles, and the check can only notice it when the tolerance was zero, because
    // that then lands in max_gap.
    return checked(P{P::MeasurementSpace{max_angular_residual, max_rate_residual, max_gap, cross_night_tolerance}});
}

// Zero is allowed for the three tolerances and simply leaves an interval unpadded. The last
// argument is a fraction, so 80 percent overlap is passed as 0.8.
Result<P, std::string> element_range_overlap(double semi_major_axis_tolerance, double eccentricity_tolerance,
                                             double inclination_tolerance, double min_overlap_fraction) {
    // With four doubles in a row, only some mix-ups leave the domain: 50 km in the place of the
    // fraction is refused for exceeding 1, but exchanging the eccentricity and inclination
    // paddings goes through.
    return checked(P{P::ElementRangeOverlap{semi_major_axis_tolerance, eccentricity_tolerance, inclination_tolerance,
                                            min_overlap_fraction}});
}
// max_pairs bounds the work, because hypothesis pairs grow with the product of the two clouds: 200
// hypotheses on each side make 40000 pairs, of which a cap of 500 tries at most 500. The unsigned
// type rules out negative values but not zero, so the lower limit of 1 rests on the check.
Result<P, std::string> boundary_value_iod(double max_velocity_residual, std::uint64_t max_pairs) {
    return checked(P{P::BoundaryValueIOD{max_velocity_residual, max_pairs}});
}
// The gate applies to the squared distance, so 16.0 admits a Mahalanobis distance of up to about
// 4. Called with 16.0, this gives the documented default strategy.
Result<P, std::string> particle_mahalanobis(double gate_chi2) { return checked(P{P::ParticleMahalanobis{gate_chi2}}); }
// Takes the same single setting as particle_mahalanobis but builds a different variant, and the
// variant alone tells the scorer to use the hypothesis weights. The two are therefore not
// interchangeable, even with equal gates.
Result<P, std::string> weighted_particle_mahalanobis(double gate_chi2) {
    return checked(P{P::WeightedParticleMahalanobis{gate_chi2}});
}
// gate_distance is a Bhattacharyya distance, not a chi-squared value, so a gate tuned for the
// particle strategies cannot be carried over.
Result<P, std::string> gmm(std::uint64_t n_components, double gate_distance) {
    return checked(P{P::GMM{n_components, gate_distance}});
}
// Here the cap limits the pairs that seed a batch fit, and the gate judges the residuals after
// that fit. It shares its parameter name with the particle gates but measures a different
// quantity.
Result<P, std::string> joint_fit_chi_squared(double gate_chi2, std::uint64_t max_pairs) {
    return checked(P{P::JointFitChiSquared{gate_chi2, max_pairs}});
}
// The first four parameters repeat measurement_space in the same order and with the same units;
// gate_chi2 belongs to the particle stage alone. A cross-sensor pair makes the first stage abstain
// and is judged by gate_chi2, whereas a same-sensor pair already found incompatible is not given a
// second chance there.
Result<P, std::string> measurement_then_particle(double max_angular_residual, double max_rate_residual,
                                                 TimeSpan max_gap, TimeSpan cross_night_tolerance, double gate_chi2) {
    return checked(P{P::MeasurementThenParticle{max_angular_residual, max_rate_residual, max_gap,
                                                cross_night_tolerance, gate_chi2}});
}

}  // namespace enums_uct_pair_scoring_local
}  // namespace

// The getters only report; enforcing the match with a blocking scope is the task of the grouping
// configuration. For example, a strategy with a max_gap of 3600 s loses pairs under a scope that
// stops at 1800 s, and an angular floor of 0.004 rad is too wide for the calibrated sky slack of
// 0.003 rad.
const ClassTypeSpec& ClassInfo<UCTPairScoring>::spec() {
    using B = Bind<enums_uct_pair_scoring_local::P>;
    // Each signature text lists the parameters in the order of the C++ factory it describes, and
    // the Args section repeats names and limits. Renaming or reordering a parameter therefore
    // means changing the function, the signature and the docstring together.
    return enum_spec<enums_uct_pair_scoring_local::P>({
        B::class_method<&enums_uct_pair_scoring_local::measurement_space,
                        "measurement_space($cls, max_angular_residual, max_rate_residual, max_gap, "
                        "cross_night_tolerance)">(
            R"doc(Continues the same-sensor great-circle or quadratic motion fit without an orbit solve.
Residuals are normalised by both tracklets' robust fit scatter, prediction leverage,
sensor-noise floors and fitted-rate uncertainty; cross-night comparisons fold by a whole
sidereal day.

Args:
    max_angular_residual (float): five-sigma angular model-error envelope [rad, > 0].
    max_rate_residual (float): five-sigma angular-rate model-error envelope [rad/s, > 0].
    max_gap (TimeSpan): largest direct continuation gap [s, > 0].
    cross_night_tolerance (TimeSpan): folded sidereal-day timing tolerance [s, >= 0].)doc"),
        B::class_method<&enums_uct_pair_scoring_local::element_range_overlap,
                        "element_range_overlap($cls, semi_major_axis_tolerance, eccentricity_tolerance, "
                        "inclination_tolerance, min_overlap_fraction)">(
            R"doc(Compares admissible-region clouds in osculating element-range space. The tolerances pad the
intervals (semi-major axis km, eccentricity, inclination rad; each >= 0); min_overlap_fraction
(0..1) is the minimum normalised overlap.

Args:
    semi_major_axis_tolerance (float): padding of the semi-major-axis interval [km, >= 0].
    eccentricity_tolerance (float): padding of the eccentricity interval [>= 0].
    inclination_tolerance (float): padding of the inclination interval [rad, >= 0].
    min_overlap_fraction (float): minimum normalised overlap [0..1].)doc"),
        B::class_method<&enums_uct_pair_scoring_local::boundary_value_iod,
                        "boundary_value_iod($cls, max_velocity_residual, max_pairs)">(
            R"doc(Scores Lambert boundary-value transfers by endpoint velocity residual: max_velocity_residual
[km/s, > 0] is the RMS gate, max_pairs [count, >= 1] caps the hypothesis pairs tried.

Args:
    max_velocity_residual (float): RMS endpoint velocity gate [km/s, > 0].
    max_pairs (int): cap on the hypothesis pairs tried [>= 1].)doc"),
        B::class_method<&enums_uct_pair_scoring_local::particle_mahalanobis, "particle_mahalanobis($cls, gate_chi2)">(
            R"doc(Scores propagated particles by combined-covariance Mahalanobis distance against the
chi-squared gate gate_chi2 (> 0).

Args:
    gate_chi2 (float): chi-squared gate [> 0].)doc"),
        B::class_method<&enums_uct_pair_scoring_local::weighted_particle_mahalanobis,
                        "weighted_particle_mahalanobis($cls, gate_chi2)">(
            R"doc(Marginalises the particle-pair Mahalanobis likelihoods with normalised hypothesis weights;
gate_chi2 (> 0) is the effective gate. Clouds with no positive finite weight abstain.

Args:
    gate_chi2 (float): effective chi-squared gate [> 0].)doc"),
        B::class_method<&enums_uct_pair_scoring_local::gmm, "gmm($cls, n_components, gate_distance)">(
            R"doc(Scores propagated clouds with a Gaussian-mixture distance: n_components [count, >= 1] per
cloud, gate_distance (> 0) the Bhattacharyya-distance gate.

Args:
    n_components (int): mixture components per cloud [>= 1].
    gate_distance (float): Bhattacharyya-distance gate [> 0].)doc"),
        B::class_method<&enums_uct_pair_scoring_local::joint_fit_chi_squared,
                        "joint_fit_chi_squared($cls, gate_chi2, max_pairs)">(
            R"doc(Scores the union of both tracklets with a joint batch fit: gate_chi2 (> 0) is the post-fit
gate, max_pairs [count, >= 1] caps the seeded hypothesis pairs.

Args:
    gate_chi2 (float): post-fit chi-squared gate [> 0].
    max_pairs (int): cap on the seeded hypothesis pairs [>= 1].)doc"),
        B::class_method<&enums_uct_pair_scoring_local::measurement_then_particle,
                        "measurement_then_particle($cls, max_angular_residual, max_rate_residual, max_gap, "
                        "cross_night_tolerance, gate_chi2)">(
            R"doc(The measurement stage first for same-sensor pairs, whose decided verdicts stand (fail
closed); its abstentions (cross-sensor pairs, same-sensor gaps between max_gap and the
sidereal fold, degenerate motion models) go to the particle stage.

Args:
    max_angular_residual (float): five-sigma angular model-error envelope [rad, > 0].
    max_rate_residual (float): five-sigma angular-rate model-error envelope [rad/s, > 0].
    max_gap (TimeSpan): largest direct continuation gap [s, > 0].
    cross_night_tolerance (TimeSpan): folded sidereal-day timing tolerance [s, >= 0].
    gate_chi2 (float): chi-squared gate of the particle fallback [> 0].)doc"),
        B::getter<&enums_uct_pair_scoring_local::P::continuation_gap>(
            "continuation_gap",
            R"doc(The largest direct epoch separation the strategy's own time gate admits, as a new TimeSpan,
or None when it declares no time gate (the orbit-hypothesis strategies compare propagated
states at any separation). A blocking scope narrower than this withholds pairs the strategy
would have judged compatible, so the grouping configuration checks the two together.)doc"),
        B::getter<&enums_uct_pair_scoring_local::P::cross_night_tolerance>(
            "cross_night_tolerance",
            "The same reach on the axis folded by whole sidereal days, as a new TimeSpan, or None."),
        B::getter<&enums_uct_pair_scoring_local::P::angular_model_floor>(
            "angular_model_floor",
            R"doc(The great-circle model-error floor [rad] admitted before any measured scatter counts (the
max_angular_residual of the measurement strategies), or None. A blocking scope's angular
slack must be at least this wide.)doc"),
    });
}

}  // namespace velunor::bindings
