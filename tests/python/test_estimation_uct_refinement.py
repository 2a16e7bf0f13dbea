"""UCTRefinementConfig from Python (defaults, check order and texts, conversions, copies, text
forms) and the read-only UCT result classes UCTCandidate, UCTCandidateReport and
UCTGenerationDiagnostics (module, no constructor, getters with their docs)."""

import sys

import pytest

import velunor.estimation as ve
from velunor.estimation import InnovationGateEscalation, UCTRefinementConfig

NAN = float("nan")
INF = float("inf")
DEFAULT_TEXT = ("UCTRefinementConfig(reject_bad_observations=False, max_iterations=50, "
                "innovation_gate_chi_squared=None, innovation_gate_escalation=None, estimate_drag=False, "
                "estimate_srp=False)")
GATE = "innovation_gate_chi_squared must be finite and positive; got "


def fields(config):
    return (config.reject_bad_observations, config.max_iterations, config.innovation_gate_chi_squared,
            config.innovation_gate_escalation, config.estimate_drag, config.estimate_srp)


def test_defaults_and_text_form():
    for config in (UCTRefinementConfig(),
                   UCTRefinementConfig(False, 50, None, None, False, False),
                   UCTRefinementConfig(innovation_gate_chi_squared=None, innovation_gate_escalation=None)):
        assert fields(config) == (False, 50, None, None, False, False)
        assert repr(config) == DEFAULT_TEXT
    assert UCTRefinementConfig.__module__ == "velunor.estimation"
    assert UCTRefinementConfig.__text_signature__ == (
        "(reject_bad_observations=False, max_iterations=..., innovation_gate_chi_squared=None, "
        "innovation_gate_escalation=None, estimate_drag=False, estimate_srp=False)")


@pytest.mark.parametrize("kwargs, text", [
    (dict(max_iterations=0), "max_iterations must be at least 1"),
    # The iteration check runs before the gate's.
    (dict(max_iterations=0, innovation_gate_chi_squared=0.0), "max_iterations must be at least 1"),
    (dict(innovation_gate_chi_squared=0.0), GATE + "0"),
    (dict(innovation_gate_chi_squared=-0.0), GATE + "-0"),
    (dict(innovation_gate_chi_squared=-2.5), GATE + "-2.5"),
    (dict(innovation_gate_chi_squared=INF), GATE + "inf"),
    (dict(innovation_gate_chi_squared=-INF), GATE + "-inf"),
    (dict(innovation_gate_chi_squared=NAN), GATE + "NaN"),
])
def test_refusals_in_check_order(kwargs, text):
    with pytest.raises(ValueError) as error:
        UCTRefinementConfig(**kwargs)
    assert str(error.value) == text


@pytest.mark.parametrize("gate, text", [
    (0.0000001, "0.0000001"),
    (sys.float_info.min * sys.float_info.epsilon, None),  # the smallest positive double passes
    (16.0, "16"),
    (9, "9"),
])
def test_accepted_gates(gate, text):
    config = UCTRefinementConfig(innovation_gate_chi_squared=gate)
    assert config.innovation_gate_chi_squared == gate
    assert type(config.innovation_gate_chi_squared) is float
    if text is not None:
        assert f"innovation_gate_chi_squared={text}," in repr(config)


def test_iteration_cap_of_one_and_every_field():
    ladder = InnovationGateEscalation(window=0, trigger_fraction=-1.0, inflation_factor=0.5, maximum_rungs=2)
    config = UCTRefinementConfig(True, 1, 25.0, ladder, True, True)
    assert fields(config)[:3] == (True, 1, 25.0)
    assert fields(config)[4:] == (True, True)
    assert repr(config) == (
        "UCTRefinementConfig(reject_bad_observations=True, max_iterations=1, innovation_gate_chi_squared=25, "
        "innovation_gate_escalation=InnovationGateEscalation(window=0, trigger_fraction=-1, inflation_factor=0.5, "
        "maximum_rungs=2), estimate_drag=True, estimate_srp=True)")


def test_escalation_without_gate_is_kept_and_copied():
    ladder = InnovationGateEscalation(window=12, trigger_fraction=0.5, inflation_factor=4.0, maximum_rungs=3)
    config = UCTRefinementConfig(innovation_gate_escalation=ladder)
    assert config.innovation_gate_chi_squared is None
    first, second = config.innovation_gate_escalation, config.innovation_gate_escalation
    assert first is not ladder and first is not second
    for got in (first, second):
        assert (got.window, got.trigger_fraction, got.inflation_factor, got.maximum_rungs) == (12, 0.5, 4.0, 3)
    assert "innovation_gate_escalation=InnovationGateEscalation(window=12, trigger_fraction=0.5, " \
           "inflation_factor=4, maximum_rungs=3)" in repr(config)


@pytest.mark.parametrize("kwargs, error, name", [
    (dict(max_iterations=-1), ValueError, None),
    (dict(max_iterations=1.5), TypeError, "max_iterations"),
    (dict(max_iterations="50"), TypeError, "max_iterations"),
    (dict(reject_bad_observations=1), TypeError, "reject_bad_observations"),
    (dict(estimate_drag=None), TypeError, "estimate_drag"),
    (dict(estimate_srp="yes"), TypeError, "estimate_srp"),
    (dict(innovation_gate_chi_squared="9"), TypeError, "innovation_gate_chi_squared"),
    (dict(innovation_gate_escalation=25.0), TypeError, "innovation_gate_escalation"),
])
def test_conversion_errors(kwargs, error, name):
    with pytest.raises(error) as info:
        UCTRefinementConfig(**kwargs)
    if name is not None:
        assert f"argument '{name}'" in str(info.value)


def test_conversion_error_comes_before_the_checks():
    # A negative cap fails its conversion; the zero gate after it is never checked.
    with pytest.raises(ValueError, match="^max_iterations must be a non-negative integer, got -1$"):
        UCTRefinementConfig(max_iterations=-1, innovation_gate_chi_squared=0.0)
    with pytest.raises(TypeError):
        UCTRefinementConfig(max_iterations=0, innovation_gate_chi_squared="0")


def test_immutable_without_equality():
    config = UCTRefinementConfig()
    with pytest.raises(AttributeError):
        config.max_iterations = 3
    assert config != UCTRefinementConfig()
    assert config == config


@pytest.mark.parametrize("member, line", [
    (None, "Estimator settings for UCT span refinement."),
    ("reject_bad_observations", "Iterative outlier rejection on the batch solver's post-fit residuals."),
    ("max_iterations", "Gauss-Newton iteration cap for the batch solver [count; >= 1]."),
    ("innovation_gate_chi_squared", "Innovation-gate χ² for the sequential filters, or ``None`` when ungated."),
    ("innovation_gate_escalation", "Gate-rejection escalation, or ``None`` for bare-gate behavior."),
    ("estimate_drag", "Whether the drag coefficient is estimated alongside the state."),
    ("estimate_srp", "Whether the SRP coefficient is estimated alongside the state."),
])
def test_first_doc_lines(member, line):
    target = UCTRefinementConfig if member is None else getattr(UCTRefinementConfig, member)
    assert target.__doc__.splitlines()[0] == line


# ---- Result classes ----------------------------------------------------------------------------

RESULT_GETTERS = {
    "UCTCandidate": ["satellite", "associated_observation_ids", "excluded_observation_ids",
                     "post_fit_chi_squared", "recovered_satellite_id"],
    "UCTCandidateReport": ["candidates", "unassociated_observation_ids", "catalog_associated_observations",
                           "diagnostics", "satellite_ids", "post_fit_chi_squareds", "recovered_satellite_ids"],
    "UCTGenerationDiagnostics": [
        "tracklet_count", "ar_particle_count", "candidate_span_count", "singleton_span_count",
        "ungrouped_tracklet_count", "candidate_span_size_distribution", "catalog_prefilter_duration",
        "catalog_prefilter_associated_count", "tracklet_formation_duration", "tracklet_fitting_duration",
        "hypothesis_generation_duration", "candidate_grouping_duration", "iod_duration", "refinement_duration",
        "expansion_duration", "catalog_postcheck_duration", "expansion_iteration_count"],
}


@pytest.mark.parametrize("name", sorted(RESULT_GETTERS))
def test_result_classes_are_library_made_and_read_only(name):
    cls = getattr(ve, name)
    assert cls.__module__ == "velunor.uct"
    assert cls.__name__ == name
    with pytest.raises(TypeError, match=f"cannot create 'velunor.uct.{name}' instances"):
        cls()
    for getter in RESULT_GETTERS[name]:
        descriptor = cls.__dict__[getter]
        assert descriptor.__doc__, getter
    assert cls.__doc__


def test_report_has_len_and_diagnostics_doc_names_durations():
    assert hasattr(ve.UCTCandidateReport, "__len__")
    assert ve.UCTGenerationDiagnostics.iod_duration.__doc__.startswith(
        "The same measurement as hypothesis_generation_duration")
