"""UCTCandidateGroupingConfig and UCTLeftoverRecovery: construction texts, presets, with_blocking,
getters and text forms."""

import pytest

from velunor.elements import ARBounds
from velunor.enums import AdmissibleRegionSampling, UCTPairBlocking, UCTPairScoring, UCTSpanAssembly
from velunor.estimation import UCTCandidateGroupingConfig, UCTLeftoverRecovery
from velunor.time import TimeSpan

Config = UCTCandidateGroupingConfig
PS = UCTPairScoring
SA = UCTSpanAssembly
NAN = float("nan")
INF = float("inf")


def span(seconds):
    return TimeSpan.from_seconds(seconds)


def sky(gap=1800.0, night=1800.0, slack=0.003):
    return UCTPairBlocking.sky_rate_time_with(span(gap), span(night), 2.0, slack, 20000.0)


def measurement(gap=1800.0, night=1800.0, residual=0.003):
    return PS.measurement_space(residual, 2.5e-5, span(gap), span(night))


# ---- UCTLeftoverRecovery --------------------------------------------------------------------------

def test_leftover_recovery_defaults_getters_and_text():
    recovery = UCTLeftoverRecovery(span(28800))
    assert recovery.gate_chi2 == 25.0
    assert recovery.max_pairs == 8
    assert repr(recovery) == "UCTLeftoverRecovery(max_extrapolation=28800s, gate_chi2=25, max_pairs=8)"
    given = span(600)
    kept = UCTLeftoverRecovery(max_extrapolation=given, gate_chi2=100.0, max_pairs=3)
    got = kept.max_extrapolation
    assert got is not given and got is not kept.max_extrapolation
    assert repr(got) == "TimeSpan(days=0, nanoseconds=600000000000)"
    assert repr(kept) == "UCTLeftoverRecovery(max_extrapolation=600s, gate_chi2=100, max_pairs=3)"
    assert UCTLeftoverRecovery(span(0)).max_extrapolation.in_seconds() == 0.0
    assert "Configuration for the span-level leftover recovery pass." in UCTLeftoverRecovery.__doc__
    assert UCTLeftoverRecovery.max_extrapolation.__doc__.splitlines()[0] == (
        "Maximum gap between a leftover's fit epoch and the nearest edge of a")
    assert UCTLeftoverRecovery.gate_chi2.__doc__.splitlines()[0] == "Post-fit chi-squared acceptance gate on each recovery union"
    assert UCTLeftoverRecovery.max_pairs.__doc__.splitlines()[0] == "Maximum hypothesis-pair seeds attempted per recovery union"


@pytest.mark.parametrize("args, text", [
    ((span(-60), 0.0, 0), "max_extrapolation must be finite and non-negative; got -60 s"),
    ((span(60), 0.0, 0), "gate_chi2 must be finite and positive; got 0"),
    ((span(60), NAN), "gate_chi2 must be finite and positive; got NaN"),
    ((span(60), -INF), "gate_chi2 must be finite and positive; got -inf"),
    ((span(60), 25.0, 0), "max_pairs must be at least 1"),
])
def test_leftover_recovery_refusals(args, text):
    with pytest.raises(ValueError) as error:
        UCTLeftoverRecovery(*args)
    assert str(error.value) == text


@pytest.mark.parametrize("call, name", [
    (lambda: UCTLeftoverRecovery(60.0), "max_extrapolation"),
    (lambda: UCTLeftoverRecovery(span(60), "25"), "gate_chi2"),
    (lambda: UCTLeftoverRecovery(span(60), 25.0, 1.5), "max_pairs"),
])
def test_leftover_recovery_conversion_errors_name_the_argument(call, name):
    with pytest.raises(TypeError) as error:
        call()
    assert f"argument '{name}'" in str(error.value)


# ---- UCTCandidateGroupingConfig: construction -------------------------------------------------------

def test_two_arguments_give_the_defaults_and_none_means_default():
    for config in (Config(PS.default(), SA.default()),
                   Config(PS.default(), SA.default(), 0.05, None, None, None, None),
                   Config(pair_scoring=PS.default(), assembly=SA.default(), blocking=None)):
        assert config.ambiguity_score_margin == 0.05
        bounds = config.ar_bounds
        assert (bounds.perigee_altitude_min, bounds.apogee_altitude_max, bounds.eccentricity_max,
                bounds.curvature_k_sigma) == (150.0, 50000.0, 0.99, 5.0)
        assert config.ar_sampling == AdmissibleRegionSampling.quasi_monte_carlo(256)
        assert config.leftover_recovery is None
        assert config.blocking == UCTPairBlocking.none
        assert repr(config) == ("UCTCandidateGroupingConfig(pair_scoring='ParticleMahalanobis', "
                                "assembly='ContradictionSplit', ambiguity_score_margin=0.05)")


def test_given_values_are_copied_and_getters_return_new_objects():
    bounds = ARBounds(200.0, 40000.0, 0.5, None)
    recovery = UCTLeftoverRecovery(span(3600), 30.0, 4)
    config = Config(PS.gmm(3, 2.5), SA.fit_check_split(4.0), 0.125, bounds, AdmissibleRegionSampling.grid(4, 5),
                    recovery, UCTPairBlocking.same_sensor)
    assert config.pair_scoring == PS.gmm(3, 2.5)
    assert config.assembly == SA.fit_check_split(4.0)
    assert config.ambiguity_score_margin == 0.125
    assert config.ar_bounds is not bounds and config.ar_bounds is not config.ar_bounds
    assert config.ar_bounds.curvature_k_sigma is None and config.ar_bounds.apogee_altitude_max == 40000.0
    assert config.ar_sampling == AdmissibleRegionSampling.grid(4, 5)
    got = config.leftover_recovery
    assert got is not recovery and repr(got) == repr(recovery)
    assert config.blocking == UCTPairBlocking.same_sensor
    assert repr(config) == ("UCTCandidateGroupingConfig(pair_scoring='GMM', assembly='FitCheckSplit', "
                            "ambiguity_score_margin=0.125)")


GATE = "gate_chi2 must be finite and positive; got {}"


# A scorer's or an assembly's own settings are refused already by its factory, with the text the
# configuration gives; both are built inside the check, so either refusal is the one seen.
@pytest.mark.parametrize("scoring, assembly, margin, text", [
    (lambda: PS.particle_mahalanobis(0.0), lambda: SA.default(), 0.05, GATE.format("0")),
    (lambda: PS.weighted_particle_mahalanobis(NAN), lambda: SA.default(), 0.05, GATE.format("NaN")),
    (lambda: PS.joint_fit_chi_squared(INF, 4), lambda: SA.default(), 0.05, GATE.format("inf")),
    (lambda: PS.joint_fit_chi_squared(9.0, 0), lambda: SA.default(), 0.05, "max_pairs must be at least 1"),
    (lambda: PS.gmm(0, -1.0), lambda: SA.default(), 0.05, "n_components must be at least 1"),
    (lambda: PS.gmm(2, 0.0), lambda: SA.default(), 0.05, "gate_distance must be finite and positive; got 0"),
    (lambda: PS.boundary_value_iod(0.5, 0), lambda: SA.default(), 0.05, "max_pairs must be at least 1"),
    (lambda: PS.element_range_overlap(10.0, 0.01, 0.01, 1.5), lambda: SA.default(), 0.05,
     "min_overlap_fraction must be finite and in 0..=1; got 1.5"),
    (lambda: PS.element_range_overlap(-1e-7, 0.0, 0.0, 0.5), lambda: SA.default(), 0.05,
     "semi_major_axis_tolerance must be finite and non-negative; got -0.0000001"),
    (lambda: measurement(gap=0.0), lambda: SA.default(), 0.05, "max_gap must be finite and positive; got 0"),
    (lambda: measurement(night=-60.0), lambda: SA.default(), 0.05,
     "cross_night_tolerance must be finite and non-negative; got -60"),
    (lambda: PS.measurement_space(0.0, 2.5e-5, span(60), span(0)), lambda: SA.default(), 0.05,
     "max_angular_residual must be finite and positive; got 0"),
    (lambda: PS.measurement_then_particle(0.003, 2.5e-5, span(60), span(0), 16.0), lambda: SA.default(), 0.05,
     None),
    # Scorer before assembly before margin.
    (lambda: PS.particle_mahalanobis(-1.0), lambda: SA.fit_check_split(0.0), -1.0, GATE.format("-1")),
    (lambda: PS.default(), lambda: SA.fit_check_split(0.0), -1.0, "k_sigma must be finite and positive; got 0"),
    (lambda: PS.default(), lambda: SA.joint_fit_verify(0.0, 0), 0.05, GATE.format("0")),
    (lambda: PS.default(), lambda: SA.joint_fit_verify(100.0, 0), 0.05, "max_pairs must be at least 1"),
    (lambda: PS.default(), lambda: SA.time_ordered_verify(span(0), 1, 25.0, 4), 0.05,
     "score_decay must be finite and positive; got 0 s"),
    (lambda: PS.default(), lambda: SA.time_ordered_verify(span(-1.5), 1, 25.0, 4), 0.05,
     "score_decay must be finite and positive; got -1.5 s"),
    (lambda: PS.default(), lambda: SA.time_ordered_verify(span(600), 0, 25.0, 4), 0.05,
     "max_same_sensor_degree must be at least 1"),
    (lambda: PS.default(), lambda: SA.default(), -0.01,
     "ambiguity_score_margin must be finite and non-negative; got -0.01"),
    (lambda: PS.default(), lambda: SA.default(), NAN,
     "ambiguity_score_margin must be finite and non-negative; got NaN"),
    (lambda: PS.default(), lambda: SA.default(), INF,
     "ambiguity_score_margin must be finite and non-negative; got inf"),
    (lambda: PS.default(), lambda: SA.default(), 0.0, None),
    (lambda: PS.default(), lambda: SA.default(), -0.0, None),
    (lambda: PS.particle_mahalanobis(5e-324), lambda: SA.default(), 0.05, None),
    (lambda: PS.element_range_overlap(0.0, 0.0, 0.0, 1.0), lambda: SA.default(), 0.05, None),
])
def test_parameter_checks(scoring, assembly, margin, text):
    if text is None:
        assert Config(scoring(), assembly(), margin).ambiguity_score_margin == margin
        return
    with pytest.raises(ValueError) as error:
        Config(scoring(), assembly(), margin)
    assert str(error.value) == text


@pytest.mark.parametrize("call, name", [
    (lambda: Config(UCTSpanAssembly.default(), SA.default()), "pair_scoring"),
    (lambda: Config(PS.default(), PS.default()), "assembly"),
    (lambda: Config(PS.default(), SA.default(), "0.05"), "ambiguity_score_margin"),
    (lambda: Config(PS.default(), SA.default(), None), "ambiguity_score_margin"),
    (lambda: Config(PS.default(), SA.default(), 0.05, 1.0), "ar_bounds"),
    (lambda: Config(PS.default(), SA.default(), 0.05, None, 256), "ar_sampling"),
    (lambda: Config(PS.default(), SA.default(), 0.05, None, None, span(1)), "leftover_recovery"),
    (lambda: Config(PS.default(), SA.default(), blocking="none"), "blocking"),
    (lambda: Config.default().with_blocking(None), "blocking"),
    (lambda: Config.default().with_blocking(PS.default()), "blocking"),
])
def test_conversion_errors_name_the_argument(call, name):
    with pytest.raises(TypeError) as error:
        call()
    assert f"argument '{name}'" in str(error.value)


def test_missing_required_arguments_raise_type_error():
    with pytest.raises(TypeError):
        Config(PS.default())
    with pytest.raises(TypeError):
        Config.default().with_blocking()


# ---- presets ---------------------------------------------------------------------------------------

def test_presets():
    default = Config.default()
    assert default.pair_scoring == PS.particle_mahalanobis(16.0)
    assert default.assembly == SA.contradiction_split
    assert default.leftover_recovery is None

    measurement_first = Config.measurement_first()
    assert measurement_first.pair_scoring == measurement()
    assert measurement_first.assembly == SA.fit_check_split(5.0)
    assert measurement_first.leftover_recovery is None

    accuracy = Config.accuracy_first()
    assert accuracy.pair_scoring == PS.weighted_particle_mahalanobis(16.0)
    assert accuracy.assembly == SA.joint_fit_verify(100.0, 12)
    recovery = accuracy.leftover_recovery
    assert repr(recovery.max_extrapolation) == "TimeSpan(days=0, nanoseconds=28800000000000)"
    assert (recovery.gate_chi2, recovery.max_pairs) == (100.0, 8)

    texts = []
    for preset in (default, measurement_first, accuracy):
        assert preset.ambiguity_score_margin == 0.05
        assert preset.ar_sampling == AdmissibleRegionSampling.quasi_monte_carlo(256)
        b = preset.ar_bounds
        assert (b.perigee_altitude_min, b.apogee_altitude_max, b.eccentricity_max, b.curvature_k_sigma) == \
            (150.0, 50000.0, 0.99, 5.0)
        assert preset.blocking == UCTPairBlocking.none
        texts.append(repr(preset))
    assert texts == [
        "UCTCandidateGroupingConfig(pair_scoring='ParticleMahalanobis', assembly='ContradictionSplit', "
        "ambiguity_score_margin=0.05)",
        "UCTCandidateGroupingConfig(pair_scoring='MeasurementSpace', assembly='FitCheckSplit', "
        "ambiguity_score_margin=0.05)",
        "UCTCandidateGroupingConfig(pair_scoring='WeightedParticleMahalanobis', assembly='JointFitVerify', "
        "ambiguity_score_margin=0.05)",
    ]
    assert Config.default() is not Config.default()
    assert Config.default() != Config.default()


# ---- blocking coverage ---------------------------------------------------------------------------

GAP = ("blocking max_gap {} s is narrower than the {} scorer's continuation gap {} s; the pairs between them "
       "would be withheld as cannot-judge")
NIGHT = ("blocking cross_night_tolerance {} s is narrower than the {} scorer's {} s; the folded pairs between "
         "them would be withheld as cannot-judge")
SLACK = ("blocking angular_slack {} rad is narrower than the {} scorer's model-error floor {} rad; pairs inside "
         "the scorer's own floor would be withheld as cannot-judge")


@pytest.mark.parametrize("scoring, scope, text", [
    (measurement(gap=3600.0), UCTPairBlocking.sky_rate_time(), GAP.format("1800", "MeasurementSpace", "3600")),
    (measurement(), sky(gap=1200.0), GAP.format("1200", "MeasurementSpace", "1800")),
    (measurement(), sky(night=900.5), NIGHT.format("900.5", "MeasurementSpace", "1800")),
    (measurement(), sky(slack=0.0025), SLACK.format("0.0025", "MeasurementSpace", "0.003")),
    (PS.measurement_then_particle(0.004, 2.5e-5, span(1800), span(1800), 16.0),
     UCTPairBlocking.sky_rate_time_or_orbit_pole(), SLACK.format("0.003", "MeasurementThenParticle", "0.004")),
    # Gap first, then night, then slack.
    (measurement(gap=3600.0, night=3600.0, residual=0.01), sky(), GAP.format("1800", "MeasurementSpace", "3600")),
    (measurement(night=3600.0, residual=0.01), sky(), NIGHT.format("1800", "MeasurementSpace", "3600")),
])
def test_coverage_refusals_from_constructor_and_with_blocking(scoring, scope, text):
    with pytest.raises(ValueError) as error:
        Config(scoring, SA.default(), blocking=scope)
    assert str(error.value) == text
    receiver = Config(scoring, SA.default())
    with pytest.raises(ValueError) as error:
        receiver.with_blocking(scope)
    assert str(error.value) == text
    assert receiver.blocking == UCTPairBlocking.none


def test_with_blocking_returns_a_new_configuration_and_leaves_the_receiver():
    receiver = Config.measurement_first()
    covered = receiver.with_blocking(sky())
    assert covered is not receiver
    assert covered.blocking == sky()
    assert receiver.blocking == UCTPairBlocking.none
    assert covered.pair_scoring == receiver.pair_scoring and covered.assembly == receiver.assembly
    # Replacing a scope, and the narrower scope refused on a configuration that has a scope.
    assert covered.with_blocking(UCTPairBlocking.same_sensor).blocking == UCTPairBlocking.same_sensor
    with pytest.raises(ValueError, match="^blocking max_gap 1200 s"):
        covered.with_blocking(sky(gap=1200.0))
    assert covered.blocking == sky()
    # Scorers without gates accept every scope; gate-less scopes pass any scorer.
    for scope in (UCTPairBlocking.none, UCTPairBlocking.same_sensor, sky(1.0, 0.0, 0.0),
                  UCTPairBlocking.sky_rate_time_or_orbit_pole()):
        assert Config.default().with_blocking(scope).blocking == scope
        assert Config.accuracy_first().with_blocking(scope).leftover_recovery is not None
    assert Config(measurement(gap=1e7), SA.default(), blocking=UCTPairBlocking.none).blocking == UCTPairBlocking.none


def test_signatures_and_docs():
    assert Config.default.__text_signature__ == "($cls)"
    assert Config.with_blocking.__text_signature__ == "($self, blocking)"
    assert Config.accuracy_first.__doc__.splitlines()[0].endswith(
        "Returns the evidence-selected accuracy-first grouping configuration.")
    first_lines = {
        "pair_scoring": "Pair-compatibility strategy.",
        "assembly": "Pair-graph assembly strategy.",
        "ambiguity_score_margin": "Required score separation for ambiguity resolution [dimensionless; >= 0].",
        "ar_bounds": "Admissible-region bounds used by orbit-based scorers.",
        "ar_sampling": "Admissible-region sampling used by orbit-based scorers.",
        "leftover_recovery": "Span-level second chance for ambiguity-ungrouped tracklets; ``None``",
        "blocking": "Conservative pair-space scope applied before scoring.",
    }
    for name, line in first_lines.items():
        assert getattr(Config, name).__doc__.splitlines()[0] == line
    assert "Configuration for standalone candidate-span grouping." in Config.__doc__
    assert "Returns this configuration with a pair-space blocking scope applied," in Config.with_blocking.__doc__
