"""FilterState, FilterStepResult and FilterResult of velunor.estimation: the read-only output
records of the sequential filters."""

import math

import pytest
from carried_vectors import carried_vector

from velunor.bodies import Satellite, Sensor
from velunor.elements import CartesianState, CartesianVector, TopocentricElements, TopocentricState
from velunor.enums import CovarianceType, ReferenceFrame, TimeSystem
from velunor.estimation import (ExtendedKalmanFilter, FilterResult, FilterState, FilterStepResult, Observation,
                                UnscentedKalmanFilter)
from velunor.time import ModifiedJulianDate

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


# ---- records of a run -------------------------------------------------------------------------------

TEME = ReferenceFrame.TEME
HALF_DAY_TT = ModifiedJulianDate(60000, 43_200_000_000_000, TimeSystem.TT)
SAT_R = (6778.137, 120.0, -35.0)


def run_at_one_epoch(cls, observer_positions, **settings):
    """A filter whose observations share the a-priori epoch (no propagation), one per observer."""
    satellite = Satellite().with_cartesian_state(
        CartesianState(HALF_DAY_TT, TEME, CartesianVector(*SAT_R), CartesianVector(-0.12, 4.9, 5.85)))
    observations = []
    for i, position in enumerate(observer_positions):
        origin = CartesianState(HALF_DAY_TT, TEME, carried_vector(*position), CartesianVector(0.0, 0.0, 0.0))
        o = Observation(Sensor(1e-5), TopocentricState(HALF_DAY_TT, TopocentricElements(0.3, 0.2), TEME, origin))
        o.id = f"o{i}"
        observations.append(o)
    f = cls(observations, satellite)
    for name, value in settings.items():
        setattr(f, name, value)
    return f, f.solve()


@pytest.mark.parametrize("cls", [ExtendedKalmanFilter, UnscentedKalmanFilter])
def test_epoch_days_stay_in_the_steps_time_system(cls):
    _, result = run_at_one_epoch(cls, [(5000.0, 3000.0, 2500.0)])
    assert result.epochs_days() == [60000.5]
    assert result.final_state.epoch.time_system == TimeSystem.TT
    assert result.final_state.covariance.covariance_type == CovarianceType.Equinoctial


def test_a_skipped_step_reads_as_a_numerical_failure():
    # The second observer's position is not finite: its prediction fails, and the step is skipped.
    nowhere = (math.nan, math.nan, math.nan)
    f, result = run_at_one_epoch(UnscentedKalmanFilter, [(5000.0, 3000.0, 2500.0), nowhere, (5000.0, 3000.0, 2500.0)],
                                 skip_failed_updates=True)
    skipped = result.steps[1]
    assert skipped.accepted is False
    assert skipped.reason == "satellite too close to observer or state not finite"
    assert skipped.innovation == [] and skipped.innovation_covariance == [] and skipped.kalman_gain == []
    assert math.isnan(skipped.innovation_chi_squared)
    assert skipped.post_fit_state.state_vector == skipped.pre_fit_state.state_vector
    assert math.isnan(result.innovation_chi_squareds()[1]) and result.accepted()[1] is False
    assert f.rejected_observation_ids == ["o1"] and len(result) == 3
    # A gate-rejected step keeps its full innovation and no reason.
    _, gated = run_at_one_epoch(UnscentedKalmanFilter, [(5000.0, 3000.0, 2500.0)], innovation_gate_chi_squared=0.0)
    assert gated.steps[0].accepted is False and gated.steps[0].reason is None and len(gated.steps[0].innovation) == 2
