"""velunor.elements: the Kozai/Brouwer mean-motion conversions and mean motion ↔ semi-major axis.

The Brouwer mean motion is checked against python-sgp4 2.27 (the `sgp4init` of its Python
implementation, with the WGS-72 constants, recovers the same mean motion in rad/min as
`no_unkozai`); the two differ only by the rounding of the unit conversions, a few parts in 1e15.
"""

import math

import pytest
from sgp4.api import WGS72
from sgp4.model import Satrec

from velunor.elements import (TLE, brouwer_to_kozai, kozai_to_brouwer, mean_motion_from_semi_major_axis,
                              semi_major_axis_from_mean_motion)

MU = 398600.4418
REV_PER_DAY_TO_RAD_PER_MIN = 2 * math.pi / 1440


def sgp4_brouwer(eccentricity, inclination, kozai):
    satrec = Satrec()
    satrec.sgp4init(WGS72, "i", 1, 0.0, 0.0, 0.0, 0.0, eccentricity, 0.0, inclination, 0.0,
                    kozai * REV_PER_DAY_TO_RAD_PER_MIN, 0.0)
    return satrec.no_unkozai / REV_PER_DAY_TO_RAD_PER_MIN


def test_check_values():
    assert kozai_to_brouwer(0.001, 0.9, 15.5) == 15.49823472729777
    assert brouwer_to_kozai(0.001, 0.9, 15.49823472729777) == pytest.approx(15.5, rel=5e-16)
    assert kozai_to_brouwer(0.7, 1.1, 2.0) == 2.0000980448459313
    assert brouwer_to_kozai(0.7, 1.1, 2.0000980448459313) == pytest.approx(2.0, rel=5e-16)


@pytest.mark.parametrize("eccentricity, inclination, kozai", [
    (0.0007245, 0.9012, 15.49496548),   # ISS
    (0.0002, 0.001, 1.00271),           # GEO
    (0.72, 1.1065, 2.00563),            # Molniya
    (0.0, 1.7, 14.2),                   # sun-synchronous, retrograde
    (0.1859667, 0.598, 10.82419157),    # Vanguard 1
])
def test_against_sgp4_and_back(eccentricity, inclination, kozai):
    brouwer = kozai_to_brouwer(eccentricity, inclination, kozai)
    assert brouwer == pytest.approx(sgp4_brouwer(eccentricity, inclination, kozai), rel=1e-14)
    assert brouwer != kozai
    assert brouwer_to_kozai(eccentricity, inclination, brouwer) == pytest.approx(kozai, rel=1e-15)


def test_critical_inclination_leaves_the_mean_motion():
    critical = math.acos(1 / math.sqrt(3))
    assert kozai_to_brouwer(0.01, critical, 14.0) == pytest.approx(14.0, rel=1e-15)
    assert brouwer_to_kozai(0.01, critical, 14.0) == pytest.approx(14.0, rel=1e-15)


def test_unbound_eccentricity_gives_no_finite_value():
    assert not math.isfinite(kozai_to_brouwer(1.0, 0.5, 14.0))
    assert not math.isfinite(brouwer_to_kozai(1.0, 0.5, 14.0))
    assert math.isnan(kozai_to_brouwer(1.5, 0.5, 14.0))


def test_semi_major_axis_and_mean_motion():
    n = mean_motion_from_semi_major_axis(6778.0, MU)
    assert n == pytest.approx(math.sqrt(MU / 6778.0**3) * 86400 / (2 * math.pi), rel=1e-15)
    assert semi_major_axis_from_mean_motion(n, MU) == pytest.approx(6778.0, rel=1e-15)
    assert math.isnan(mean_motion_from_semi_major_axis(6778.0, -MU))
    assert semi_major_axis_from_mean_motion(n, -MU) < 0
    assert math.isnan(mean_motion_from_semi_major_axis(math.nan, MU))
    assert math.isnan(semi_major_axis_from_mean_motion(math.nan, MU))
    # keywords work as positions do
    assert mean_motion_from_semi_major_axis(mu=MU, sma_km=6778.0) == n


def test_semi_major_axis_is_that_of_the_element_set():
    tle = TLE("1 25544U 98067A   26150.51748228  .00011776  00000+0  21767-3 0  9998",
              "2 25544  51.6337  27.5746 0007245 114.7080 245.4664 15.49496548569014")
    mu = tle.keplerian_state.mu
    assert semi_major_axis_from_mean_motion(15.49496548, mu) == tle.semi_major_axis


@pytest.mark.parametrize("call, error, text", [
    (lambda: mean_motion_from_semi_major_axis(0.0, MU), ValueError, "Semi-major axis must be positive"),
    (lambda: mean_motion_from_semi_major_axis(-1.0, MU), ValueError, "Semi-major axis must be positive"),
    (lambda: semi_major_axis_from_mean_motion(0.0, MU), ValueError, "Mean motion must be positive"),
    (lambda: semi_major_axis_from_mean_motion(-15.5, MU), ValueError, "Mean motion must be positive"),
    (lambda: kozai_to_brouwer("0", 0.9, 15.5), TypeError, "argument 'eccentricity': must be real number, not str"),
    (lambda: kozai_to_brouwer(0.1, None, 15.5), TypeError, "argument 'inclination': must be real number, not NoneType"),
    (lambda: kozai_to_brouwer(0.1, 0.9, "x"), TypeError, "argument 'mean_motion_kozai': must be real number, not str"),
    (lambda: brouwer_to_kozai(0.1, 0.9, "x"), TypeError, "argument 'mean_motion_brouwer': must be real number, not str"),
    (lambda: mean_motion_from_semi_major_axis("x", MU), TypeError, "argument 'sma_km': must be real number, not str"),
    (lambda: semi_major_axis_from_mean_motion(15.5, "x"), TypeError, "argument 'mu': must be real number, not str"),
    (lambda: semi_major_axis_from_mean_motion("x", MU), TypeError,
     "argument 'mean_motion_rev_day': must be real number, not str"),
    (lambda: kozai_to_brouwer(0.1, 0.9), TypeError, None),
])
def test_errors(call, error, text):
    with pytest.raises(error) as caught:
        call()
    if text is not None:
        assert str(caught.value) == text


@pytest.mark.parametrize("function, signature", [
    (kozai_to_brouwer, "(eccentricity, inclination, mean_motion_kozai)"),
    (brouwer_to_kozai, "(eccentricity, inclination, mean_motion_brouwer)"),
    (mean_motion_from_semi_major_axis, "(sma_km, mu)"),
    (semi_major_axis_from_mean_motion, "(mean_motion_rev_day, mu)"),
])
def test_signatures(function, signature):
    assert function.__text_signature__ == signature
