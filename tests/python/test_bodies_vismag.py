"""The visual-magnitude normalisation functions of velunor.bodies against the closed forms."""

import inspect
import math

import pytest

from velunor.bodies import (
    normalize_vismag,
    normalize_vismag_to_phase,
    normalize_vismag_to_range,
    vismag_from_relative_flux,
)


@pytest.mark.parametrize("value, expected", [
    (normalize_vismag_to_range(10, 2000, 1000), 10 - 5 * math.log10(2)),
    (normalize_vismag_to_phase(10, math.pi / 2, 0), 10 + 2.5 * math.log10(0.5)),
    (vismag_from_relative_flux(5, 1, 100), 0.0),
    (normalize_vismag(7.5, 1000, 1000, 0.4, 0.4), 7.5),
    (normalize_vismag(10, 2000, 1000, math.pi / 2, 0),
     normalize_vismag_to_phase(normalize_vismag_to_range(10, 2000, 1000), math.pi / 2, 0)),
    (normalize_vismag_to_range(10, 0, 1000), math.inf),
    (normalize_vismag_to_phase(10, math.pi, 0), -math.inf),
])
def test_formulas(value, expected):
    assert value == pytest.approx(expected, abs=1e-12)
    assert type(value) is float


def test_non_positive_ratios_and_argument_errors():
    assert math.isnan(normalize_vismag_to_range(10, -1, 1000))
    assert normalize_vismag_to_range(vismag=10, obs_range=2000, std_range=1000) == pytest.approx(8.49485002168, abs=1e-9)
    with pytest.raises(TypeError, match="obs_range"):
        normalize_vismag(1.0, "x", "y", 0.0, 0.0)
    with pytest.raises(TypeError, match="target_flux"):
        vismag_from_relative_flux(1.0, 2.0, None)
    assert str(inspect.signature(normalize_vismag)) == "(vismag, obs_range, std_range, obs_phase, std_phase)"
    assert normalize_vismag.__doc__.startswith("Normalizes a visual magnitude to a standard range and phase angle.")
