"""OrbitDeterminationReport of velunor.estimation: the record made from given values and its grade."""

import math
import re

import pytest

from velunor.enums import OrbitDeterminationQuality
from velunor.estimation import OrbitDeterminationReport

FIELDS = ["coverage", "periods", "number_of_sensors", "number_of_phenomenologies", "position_sigma",
          "velocity_sigma", "geometry", "rms", "weighted_rms", "converged", "residual_trend_r_squared"]
VALUES = [0.5, 3.5, 2, 1, 0.25, 1e-4, 20.0, 0.5, 1.2, True, 0.05]


def make(**changes):
    values = dict(zip(FIELDS, VALUES))
    values.update(changes)
    return OrbitDeterminationReport(**values)


def test_values_are_stored_as_given_and_read_in_order():
    report = OrbitDeterminationReport(*VALUES)
    assert [getattr(report, name) for name in FIELDS] == VALUES
    assert OrbitDeterminationReport.__text_signature__ == "(" + ", ".join(FIELDS) + ")"
    names = [n for n in vars(OrbitDeterminationReport) if not n.startswith("_")]
    assert names == FIELDS + ["quality"]
    unvalidated = make(coverage=-3.0, periods=math.inf, rms=-1.0, weighted_rms=None, residual_trend_r_squared=7.0)
    assert (unvalidated.coverage, unvalidated.periods, unvalidated.rms, unvalidated.weighted_rms) == (
        -3.0, math.inf, -1.0, None)


@pytest.mark.parametrize("changes, grade", [
    ({}, OrbitDeterminationQuality.High),
    (dict(rms=0.5001), OrbitDeterminationQuality.Medium),
    (dict(rms=None), OrbitDeterminationQuality.Medium),
    (dict(rms=1.0, periods=0.0, coverage=0.26), OrbitDeterminationQuality.Medium),
    (dict(rms=1.0001), OrbitDeterminationQuality.Low),
    (dict(residual_trend_r_squared=0.10001), OrbitDeterminationQuality.Low),
    (dict(periods=0.9, coverage=0.25, geometry=30.0, number_of_phenomenologies=1), OrbitDeterminationQuality.Low),
    (dict(periods=0.0, coverage=0.0, geometry=0.0, number_of_phenomenologies=3), OrbitDeterminationQuality.High),
])
def test_quality(changes, grade):
    quality = make(**changes).quality
    assert quality == grade
    assert quality.get_value() == {"Low": 0, "Medium": 1, "High": 2}[str(quality)]


@pytest.mark.parametrize("name, value, error", [
    ("coverage", "0.5", TypeError),
    ("number_of_sensors", 1.5, TypeError),
    ("rms", "x", TypeError),
    ("converged", 1, TypeError),
])
def test_wrong_types_name_the_argument(name, value, error):
    with pytest.raises(error, match=re.escape(f"'{name}'")):
        make(**{name: value})


def test_every_argument_is_required_and_attributes_are_read_only():
    with pytest.raises(OverflowError):
        make(number_of_phenomenologies=-1)
    with pytest.raises(TypeError):
        OrbitDeterminationReport(*VALUES[:-1])
    report = make()
    with pytest.raises(AttributeError):
        report.coverage = 0.1
