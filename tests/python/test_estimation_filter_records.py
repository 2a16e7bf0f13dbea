"""FilterState, FilterStepResult and FilterResult of velunor.estimation: the read-only output
records of the sequential filters."""

import pytest

from velunor.estimation import FilterResult, FilterState, FilterStepResult

RECORDS = (FilterState, FilterStepResult, FilterResult)


@pytest.mark.parametrize("cls", RECORDS)
def test_python_cannot_construct_them(cls):
    with pytest.raises(TypeError):
        cls()


@pytest.mark.parametrize("cls, members", [
    (FilterState, ("epoch", "state_vector", "covariance")),
    (FilterStepResult, ("observation_id", "pre_fit_state", "post_fit_state", "innovation",
                        "innovation_covariance", "kalman_gain", "innovation_chi_squared", "accepted",
                        "reason")),
    (FilterResult, ("steps", "final_state", "epochs_days", "innovation_chi_squareds", "accepted",
                    "post_fit_states_flat", "__len__")),
])
def test_members(cls, members):
    for name in members:
        assert hasattr(cls, name), name
    assert not hasattr(cls, "smoother_cross_covariance")


@pytest.mark.parametrize("cls, name, first_sentence", [
    (FilterState, "epoch", "Epoch of this filter state."),
    (FilterState, "state_vector", "State vector components in the producing filter's coordinates."),
    (FilterStepResult, "observation_id", "Identifier of the processed observation."),
    (FilterStepResult, "pre_fit_state", "Predicted state and covariance before applying the measurement update."),
    (FilterStepResult, "innovation", "Measurement innovation ``z − h(x)`` in observation units."),
    (FilterStepResult, "innovation_covariance", "Innovation covariance matrix ``S`` in measurement units squared."),
    (FilterStepResult, "kalman_gain", "Kalman gain matrix used for the accepted update."),
    (FilterStepResult, "innovation_chi_squared", "Normalized innovation squared ``innovationᵀ S⁻¹ innovation``."),
    (FilterStepResult, "accepted", "``True`` when the innovation gate accepted this observation."),
    (FilterStepResult, "reason", "Why an update-stage numerical failure was skipped-and-flagged, or ``None``."),
    (FilterResult, "steps", "Per-observation diagnostics, one entry per processed observation."),
    (FilterResult, "final_state", "Filter state after the last measurement update."),
])
def test_getter_docs(cls, name, first_sentence):
    assert getattr(cls, name).__doc__.startswith(first_sentence)


@pytest.mark.parametrize("name, first_sentence", [
    ("epochs_days", "Per-step post-fit epoch day-values [days], one per processed observation."),
    ("innovation_chi_squareds", "Per-step normalized innovation squared, one per processed observation."),
    ("accepted", "Per-step acceptance flags, one per processed observation."),
    ("post_fit_states_flat", "Per-step post-fit state vectors, flattened row-major."),
])
def test_columnar_method_docs_begin_with_their_signature(name, first_sentence):
    method = getattr(FilterResult, name)
    assert method.__text_signature__ == "($self)"
    assert method.__doc__.startswith(first_sentence)
