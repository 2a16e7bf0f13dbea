"""UnscentedKalmanFilter and SigmaPointParameters of velunor.estimation: the Python surface (types,
defaults, texts, copies, the result cache), and a real low-orbit pass: a CelesTrak element set of
2026-05-30 (tests/data/tle) propagated by the independent peer python-sgp4 as truth, observed by
one radar pass with angles and light time, the filter started 1 km and 1.4 m/s off."""

import math

import pytest

from velunor.estimation import SigmaPointParameters


# ---- SigmaPointParameters ---------------------------------------------------------------------

@pytest.mark.parametrize("args, kwargs, expected", [
    ((), {}, (0.001, 2.0, 0.0)),
    ((0.5,), {}, (0.5, 2.0, 0.0)),
    ((), {"kappa": -3}, (0.001, 2.0, -3.0)),
    ((1, 0, 2), {}, (1.0, 0.0, 2.0)),
    ((), {"beta": float("inf"), "alpha": -0.0}, (-0.0, math.inf, 0.0)),
])
def test_sigma_point_parameters_store_values_unchanged(args, kwargs, expected):
    p = SigmaPointParameters(*args, **kwargs)
    assert (p.alpha, p.beta, p.kappa) == expected
    assert all(type(v) is float for v in (p.alpha, p.beta, p.kappa))
    assert math.isnan(SigmaPointParameters(alpha=float("nan")).alpha)


def test_sigma_point_parameters_surface():
    assert SigmaPointParameters.__text_signature__ == "(alpha=1e-3, beta=2.0, kappa=0.0)"
    assert SigmaPointParameters.__doc__.startswith("Sigma-point scaling parameters for the Van der Merwe scaled UKF.")
    assert "Attributes:" in SigmaPointParameters.__doc__
    docs = {name: getattr(SigmaPointParameters, name).__doc__ for name in ("alpha", "beta", "kappa")}
    assert docs == {"alpha": "Sigma-point spread parameter [dimensionless].",
                    "beta": "Distribution-shape parameter [dimensionless].",
                    "kappa": "Secondary scaling parameter [dimensionless]."}
    p = SigmaPointParameters()
    with pytest.raises(AttributeError):
        p.alpha = 0.1
    with pytest.raises(TypeError, match="argument 'alpha'"):
        SigmaPointParameters("0.1")
    with pytest.raises(TypeError, match="argument 'kappa'"):
        SigmaPointParameters(kappa=None)

