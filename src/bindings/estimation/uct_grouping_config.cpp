// UCTCandidateGroupingConfig and UCTLeftoverRecovery: the Python faces of the grouping policy and
// of the leftover-recovery settings. Immutable values: no setters, every getter returns a copy.
#include <cstdint>
#include <optional>

#include "bindings/elements/uct_classes.hpp"
#include "bindings/enums/admissible_region_sampling.hpp"
#include "bindings/enums/uct_pair_blocking.hpp"
#include "bindings/enums/uct_pair_scoring.hpp"
#include "bindings/enums/uct_span_assembly.hpp"
#include "bindings/estimation/uct_grouping_config_classes.hpp"
#include "bindings/glue/bind.hpp"
#include "bindings/time/time_classes.hpp"

namespace velunor::bindings {
namespace {
namespace estimation_uct_grouping_config_local {

using estimation::uct::ARBounds;
using estimation::uct::AdmissibleRegionSampling;
using estimation::uct::UCTCandidateGroupingConfig;
using estimation::uct::UCTLeftoverRecovery;
using estimation::uct::UCTPairBlocking;
using estimation::uct::UCTPairScoring;
using estimation::uct::UCTSpanAssembly;

// Fills in omitted arguments and leaves the ranges to make_leftover_recovery, whose error text
// comes back through the Result. max_extrapolation has no default and must be given. Only an
// omitted argument is replaced: an explicit gate_chi2=0.0 or max_pairs=0 is passed on as it is, so
// the limits named in the docs depend on the factory, not on this wrapper.
Result<UCTLeftoverRecovery, std::string> make_recovery(const time::TimeSpan& max_extrapolation,
                                                       Omittable<double> gate_chi2, Omittable<std::uint64_t> max_pairs) {
    // With only a max_extrapolation of 8 h given, both defaults apply, by the signature a gate of
    // 25.0 and 8 pairs. The recovery that accuracy_first describes has the same 8 h and 8 pairs
    // but a gate of 100.
    return estimation::uct::make_leftover_recovery(
        max_extrapolation, gate_chi2.value.value_or(UCTLeftoverRecovery::kDefaultGateChi2),
        max_pairs.value.value_or(UCTLeftoverRecovery::kDefaultMaxPairs));
}

using R = Bind<UCTLeftoverRecovery>;
// The signature string shows Python callers the defaults, whereas the values applied come from
// kDefaultGateChi2 and kDefaultMaxPairs. Nothing links the two, so a changed constant needs the
// same change in this string and in the class doc below. The names in the string follow the
// parameter order of make_recovery, so both must be reordered together.
const ClassItem kRecoveryItems[] = {
    R::constructor<&make_recovery, "(max_extrapolation, gate_chi2=25.0, max_pairs=8)">(),
    R::getter<&UCTLeftoverRecovery::max_extrapolation>(
        "max_extrapolation", R"doc(Maximum gap between a leftover's fit epoch and the nearest edge of a
span's observation window (TimeSpan; a new object holding a copy).)doc"),
    R::getter<&UCTLeftoverRecovery::gate_chi2>("gate_chi2", R"doc(Post-fit chi-squared acceptance gate on each recovery union
[dimensionless; > 0].)doc"),
    R::getter<&UCTLeftoverRecovery::max_pairs>("max_pairs", R"doc(Maximum hypothesis-pair seeds attempted per recovery union
[count; >= 1].)doc"),
    R::repr<static_cast<std::string (*)(const UCTLeftoverRecovery&)>(&estimation::uct::repr)>(),
};

// Two kinds of optional argument meet here. ambiguity_score_margin is an Omittable with a concrete
// default that this function puts in. The four std::optional ones default to None and are handed
// on still empty, so the meaning of None is settled further down: by the class doc it selects
// quasi_monte_carlo(256) for ar_sampling but switches the pass off for leftover_recovery.
Result<UCTCandidateGroupingConfig, std::string> make_config(const UCTPairScoring& pair_scoring,
                                                            const UCTSpanAssembly& assembly,
                                                            Omittable<double> ambiguity_score_margin,
                                                            std::optional<ARBounds> ar_bounds,
                                                            std::optional<AdmissibleRegionSampling> ar_sampling,
                                                            std::optional<UCTLeftoverRecovery> leftover_recovery,
                                                            std::optional<UCTPairBlocking> blocking) {
    // The optionals are by-value parameters that nothing reads afterwards, so moving them out
    // spares a copy; pair_scoring and assembly are const references and are passed as such. An
    // explicit margin of 0.0 is kept, since value_or acts only on an empty value.
    return estimation::uct::make_grouping_config(
        pair_scoring, assembly,
        ambiguity_score_margin.value.value_or(UCTCandidateGroupingConfig::kDefaultAmbiguityScoreMargin),
        std::move(ar_bounds), std::move(ar_sampling), std::move(leftover_recovery), std::move(blocking));
}

// The function called here is named as a check but also delivers the result: its success value is
// the new configuration, its error the text of the refusal. Both arguments are const references,
// so neither the configuration nor the scope is altered.
Result<UCTCandidateGroupingConfig, std::string> with_blocking(const UCTCandidateGroupingConfig& config,
                                                              const UCTPairBlocking& blocking) {
    // Example: with a MeasurementSpace scorer whose max_gap is 1800 s, a sky scope with a max_gap
    // of 900 s is refused. Otherwise pairs 900 to 1800 s apart would be withheld although they lie
    // within the scorer's own gate, and the only trace would be a higher cannot-judge count.
    return estimation::uct::check_blocking_covers_scorer(config, blocking);
}

using C = Bind<UCTCandidateGroupingConfig>;
// The three class methods take no arguments and return complete profiles, while the constructor
// demands a scorer and an assembly. default_config needs its longer C++ name because default is a
// keyword; Python sees it as `default`. The numbers quoted in the doc strings are typed by hand
// and not read from the profiles, so they have to be updated along with them.
const ClassItem kConfigItems[] = {
    C::constructor<&make_config,
                   "(pair_scoring, assembly, ambiguity_score_margin=0.05, ar_bounds=None, ar_sampling=None, "
                   "leftover_recovery=None, blocking=None)">(),
    C::class_method<&UCTCandidateGroupingConfig::default_config, "default($cls)">(
        R"doc(Returns the default grouping configuration: the latency-sensitive min-pair profile.

Particle Mahalanobis scoring at a chi-squared gate of 16 with contradiction splitting, no
blocking and no leftover recovery.)doc"),
    C::class_method<&UCTCandidateGroupingConfig::measurement_first, "measurement_first($cls)">(
        R"doc(Returns the measurement-first grouping configuration.

The affordable choice for day-scale, whole-catalog optical volume on a pool without low Earth
orbits: pairs are scored from measured angular evidence alone (no orbit-hypothesis clouds,
abstaining across sensors; max_angular_residual 0.003 rad, max_rate_residual 2.5e-05 rad/s,
max_gap and cross_night_tolerance 1800 s) and every merge is re-judged with a refreshed
studentized angular fit at five sigma. Arcs of one low-orbit object on successive passes lie
beyond the 30-minute continuation gap and are counted as cannot-judge.)doc"),
    C::class_method<&UCTCandidateGroupingConfig::accuracy_first, "accuracy_first($cls)">(
        R"doc(Returns the evidence-selected accuracy-first grouping configuration.

For a bounded panel where per-merge joint orbit fits are affordable: weighted particle
likelihoods (gate 16) over 256 quasi-Monte-Carlo samples, every accepted merge verified by a
bounded twelve-seed joint orbit fit at a gate of 100, and leftover recovery enabled
(max_extrapolation 8 h, gate_chi2 100, max_pairs 8).)doc"),
    C::method<&with_blocking, "with_blocking($self, blocking)">(
        R"doc(Returns this configuration with a pair-space blocking scope applied,
replacing its scope; the configuration it is called on is unchanged.

A sky scope must cover the gates of a MeasurementSpace or MeasurementThenParticle scorer
(max_gap, cross_night_tolerance and angular_slack at least the scorer's max_gap,
cross_night_tolerance and max_angular_residual); a narrower one raises ValueError, since the
pairs it withholds would be counted as cannot-judge without any error.

Args:
    blocking (UCTPairBlocking): the scope.)doc"),
    C::getter<&UCTCandidateGroupingConfig::pair_scoring>("pair_scoring", "Pair-compatibility strategy."),
    C::getter<&UCTCandidateGroupingConfig::assembly>("assembly", "Pair-graph assembly strategy."),
    C::getter<&UCTCandidateGroupingConfig::ambiguity_score_margin>(
        "ambiguity_score_margin", "Required score separation for ambiguity resolution [dimensionless; >= 0]."),
    C::getter<&UCTCandidateGroupingConfig::ar_bounds>("ar_bounds",
                                                      "Admissible-region bounds used by orbit-based scorers."),
    C::getter<&UCTCandidateGroupingConfig::ar_sampling>("ar_sampling",
                                                        "Admissible-region sampling used by orbit-based scorers."),
    C::getter<&UCTCandidateGroupingConfig::leftover_recovery>(
        "leftover_recovery", R"doc(Span-level second chance for ambiguity-ungrouped tracklets; ``None``
when the pass is disabled.)doc"),
    C::getter<&UCTCandidateGroupingConfig::blocking>("blocking",
                                                     "Conservative pair-space scope applied before scoring."),
    C::repr<static_cast<std::string (*)(const UCTCandidateGroupingConfig&)>(&estimation::uct::repr)>(),
};

}  // namespace estimation_uct_grouping_config_local
}  // namespace

// Builds the spec on the first call and returns that same object from then on. The reference stays
// usable because a local static lives until the program ends.
const ClassTypeSpec& ClassInfo<estimation_uct_grouping_config_local::UCTLeftoverRecovery>::spec() {
    static const ClassTypeSpec spec = Bind<estimation_uct_grouping_config_local::UCTLeftoverRecovery>::spec(
        R"doc(Configuration for the span-level leftover recovery pass.

A tracklet that span assembly left ungrouped on score ambiguity gets one second chance against
the finished multi-tracklet spans: it joins the span whose judged members agree with it best,
only when that span clears the ambiguity margin over the runner-up, no member contradicts it,
its fit epoch lies within max_extrapolation of the span's observation window and the union
survives a bounded joint batch fit. A leftover joins at most one span.

Args:
    max_extrapolation (TimeSpan): largest gap to a span's observation window [s, >= 0].
    gate_chi2 (float): post-fit chi-squared gate on each recovery union [> 0], default 25.0.
    max_pairs (int): hypothesis-pair seeds attempted per union [>= 1], default 8.)doc",
        estimation_uct_grouping_config_local::kRecoveryItems);
    return spec;
}

// The check order named in the doc decides which message a caller sees when several arguments are
// wrong: an invalid scorer together with a negative margin reports the scorer. That order is not
// set in this file, so the text has to follow make_grouping_config when it changes.
const ClassTypeSpec& ClassInfo<estimation_uct_grouping_config_local::UCTCandidateGroupingConfig>::spec() {
    // Both spec functions of this file pass a table of ClassItem, so kRecoveryItems would compile
    // here too; the type and its table have to be matched by hand.
    static const ClassTypeSpec spec = Bind<estimation_uct_grouping_config_local::UCTCandidateGroupingConfig>::spec(
        R"doc(Configuration for standalone candidate-span grouping.

The complete grouping policy: pair scoring, span assembly, the ambiguity margin, the
admissible-region bounds and sampling of the orbit-based scorers, the optional leftover
recovery pass and the pair-space blocking scope applied before scoring. Strategy parameters
are checked here (scorer, then assembly, then margin) and a given blocking scope must cover
the scorer's own gates; failures raise ValueError.

Args:
    pair_scoring (UCTPairScoring): pair-compatibility strategy.
    assembly (UCTSpanAssembly): pair-graph assembly strategy.
    ambiguity_score_margin (float): required score separation [>= 0], default 0.05.
    ar_bounds (ARBounds | None): admissible-region bounds; None gives perigee 150 km,
        apogee 50000 km, eccentricity 0.99, curvature_k_sigma 5.0.
    ar_sampling (AdmissibleRegionSampling | None): None gives quasi_monte_carlo(256).
    leftover_recovery (UCTLeftoverRecovery | None): None disables the pass.
    blocking (UCTPairBlocking | None): None gives the unrestricted scope.)doc",
        estimation_uct_grouping_config_local::kConfigItems);
    return spec;
}

}  // namespace velunor::bindings
