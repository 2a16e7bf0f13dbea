"""velunor.propagation.ChiefArc: the chief of a targeting session propagated once over its epochs.

The ISS states are checked against python-sgp4 (WGS-72) and the triads rebuilt from those states."""

import math

import numpy as np
import pytest
from sgp4.api import WGS72, Satrec

from velunor.bodies import Satellite
from velunor.elements import TLE, CartesianVector
from velunor.enums import ReferenceFrame, TimeSystem
from velunor.propagation import ChiefArc
from velunor.time import ModifiedJulianDate

ISS = ("1 25544U 98067A   26150.51748228  .00011776  00000+0  21767-3 0  9998",
       "2 25544  51.6337  27.5746 0007245 114.7080 245.4664 15.49496548569014")
NS = 1_000_000_000


def utc(day, seconds, system=TimeSystem.UTC):
    return ModifiedJulianDate(day, seconds * NS, system)


def iss():
    return Satellite.from_tle(TLE(*ISS))


def test_states_match_sgp4_and_triads_come_from_them():
    epochs = [utc(61190, 50_000), utc(61190, 43_200), utc(61190, 46_000), utc(61190, 43_200)]
    arc = ChiefArc.build(iss(), epochs)
    assert arc.propagation_count == 3
    assert arc.epochs == sorted(set(epochs), key=lambda e: (e.days, e.nanoseconds))
    assert repr(arc) == "ChiefArc(epochs=3, propagation_count=3)"
    satrec = Satrec.twoline2rv(*ISS, WGS72)
    for epoch in arc.epochs:
        error, r, v = satrec.sgp4(epoch.days + 2400000.5, epoch.nanoseconds / 8.64e13)
        assert error == 0
        state = arc.get_state_at_epoch(epoch)
        assert state.reference_frame == ReferenceFrame.TEME
        got_r = np.array([state.position.x, state.position.y, state.position.z])
        got_v = np.array([state.velocity.x, state.velocity.y, state.velocity.z])
        assert np.max(np.abs(got_r - r)) < 1e-5
        assert np.max(np.abs(got_v - v)) < 1e-8
        radial = got_r / np.linalg.norm(got_r)
        normal = np.cross(got_r, got_v) / np.linalg.norm(np.cross(got_r, got_v))
        along = np.cross(normal, radial)
        out = arc.to_inertial(epoch, CartesianVector(0.3, -2.0, 0.7))
        expected = 0.3 * radial - 2.0 * along + 0.7 * normal
        assert np.allclose([out.x, out.y, out.z], expected, rtol=0, atol=1e-14)


def test_lookups_are_exact_on_the_stored_fields():
    t0 = utc(61190, 43_200)
    t0_tai = utc(61190, 43_200, TimeSystem.TAI)
    arc = ChiefArc.build(iss(), [t0])
    assert arc.get_state_at_epoch(t0_tai) is None
    assert arc.to_inertial(ModifiedJulianDate(61190, 43_200 * NS + 1, TimeSystem.UTC), CartesianVector(1, 0, 0)) \
        is None
    both = ChiefArc.build(iss(), [t0_tai, t0])
    assert both.propagation_count == 2
    assert both.get_state_at_epoch(t0_tai) is not None


def test_the_chief_passed_in_is_unchanged():
    chief = iss()
    arc = ChiefArc.build(chief, [utc(61190, 50_000), utc(61190, 43_200)])
    assert arc.propagation_count == 2
    assert chief.ephemeris is None and chief.cartesian_state is None
    assert chief.tle.epoch == TLE(*ISS).epoch


def test_failures():
    with pytest.raises(RuntimeError) as failed:
        ChiefArc.build(Satellite(), [utc(61190, 0)])
    assert str(failed.value).startswith("the chief could not be propagated across the targeting session: ")
    empty = ChiefArc.build(Satellite(), [])
    assert empty.propagation_count == 0 and empty.epochs == []
    with pytest.raises(TypeError, match="epochs"):
        ChiefArc.build(iss(), "2026-01-01")
    with pytest.raises(TypeError, match="cannot create"):
        ChiefArc()
