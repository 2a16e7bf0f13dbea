"""AssociationConfig, ObservationAssociation and CollectionAssociationReport: the Python surface."""

import math
import re

import pytest

from velunor.enums import AssociationConfidence, TimeSystem
from velunor.estimation import (AssociationConfig, CollectionAssociationReport, ObservationAssociation,
                                ObservationResidual)
from velunor.time import ModifiedJulianDate

BUILTIN = {"high_range": 5.0, "medium_range": 50.0, "low_range": 500.0, "high_range_rate": 1e-4,
           "medium_range_rate": 1e-3, "low_range_rate": 1e-2, "high_angle_rate": 1e-8, "medium_angle_rate": 1e-7,
           "low_angle_rate": 1e-6, "high_fdoa": 0.5, "medium_fdoa": 5.0, "low_fdoa": 50.0}


def test_default_and_constructed_thresholds():
    builtin = AssociationConfig.default()
    assert {name: getattr(builtin, name) for name in BUILTIN} == BUILTIN
    c = AssociationConfig((1.0, 2.0, 3.0), (0.1, 0.2, 0.3), (1e-9, 1e-8, 1e-7), fdoa=(4.0, 5, 6.0))
    assert (c.high_range, c.medium_range, c.low_range, c.high_range_rate, c.low_angle_rate, c.high_fdoa,
            c.medium_fdoa) == (1.0, 2.0, 3.0, 0.1, 1e-7, 4.0, 5.0)
    c.low_range = 0.5  # the nesting is not checked
    assert c.low_range == 0.5 and c.high_range == 1.0
    c.high_fdoa = math.inf  # accepts any residual
    assert c.high_fdoa == math.inf
    assert AssociationConfig.__text_signature__ == "(range, range_rate, angle_rate, fdoa)"
    assert AssociationConfig.default().high_range == 5.0  # a fresh object each time


@pytest.mark.parametrize("args, error, text", [
    (([1.0, 2.0, 3.0], (1, 2, 3), (1, 2, 3), (1, 2, 3)), TypeError, "argument 'range'"),
    (((1.0, 2.0), (1, 2, 3), (1, 2, 3), (1, 2, 3)), ValueError,
     "expected tuple of length 3, but got tuple of length 2"),
    (((1, 2, 3), (1, 2, "x"), (1, 2, 3), (1, 2, 3)), TypeError, "range_rate"),
    (((1, 2, 3), (1, 2, 3), (1, 2, 3)), TypeError, "fdoa"),
])
def test_constructor_refusals(args, error, text):
    with pytest.raises(error, match=re.escape(text)):
        AssociationConfig(*args)


def test_setter_refusals():
    c = AssociationConfig.default()
    with pytest.raises(TypeError, match="argument 'value'"):
        c.high_range = "far"
    assert c.high_range == 5.0
    with pytest.raises(AttributeError, match="^can't delete attribute$"):
        del c.high_fdoa


def test_observation_association():
    residual = ObservationResidual(ModifiedJulianDate(57745, 0, TimeSystem.UTC), 1.25, *([0.0] * 10))
    a = ObservationAssociation("obs", satellite_id="sat", residual=residual, confidence=AssociationConfidence.Medium)
    assert (a.observation_id, a.satellite_id, a.confidence) == ("obs", "sat", AssociationConfidence.Medium)
    assert a.residual.cross_line_of_sight == 1.25
    assert ObservationAssociation.__text_signature__ == "(observation_id, satellite_id, residual, confidence)"
    with pytest.raises(AttributeError):
        a.satellite_id = "other"
    for args, name in [((1, "s", residual, AssociationConfidence.High), "observation_id"),
                       (("o", "s", 1, AssociationConfidence.High), "residual"),
                       (("o", "s", residual, 0), "confidence")]:
        with pytest.raises(TypeError, match=re.escape(f"argument '{name}'")):
            ObservationAssociation(*args)


def test_collection_report_is_not_constructible():
    assert CollectionAssociationReport.__doc__ == (
        "Result of associating a single `ObservationCollection` against a\nconstellation.")
    with pytest.raises(TypeError):
        CollectionAssociationReport()
