"""Satellite.to_tle: the element set of a requested theory.

The real check: the ISS set of the CelesTrak stations file of 2026-05-30 read as a Brouwer-type
set (its ephemeris-type column set to 2, so the library propagates its elements as Brouwer mean
elements), converted to a Kozai set by the fit; python-sgp4 2.27 propagating the fitted set must
stay within 1 km of the library's propagation of the Brouwer set over the 7-day arc of the fit.
"""

import math
import re
from pathlib import Path

import numpy as np
import pytest
from sgp4.api import Satrec

from velunor.bodies import Satellite
from velunor.elements import CartesianState, CartesianVector, TLE
from velunor.enums import Classification, KeplerianType, ReferenceFrame, TimeSystem
from velunor.time import ModifiedJulianDate, TimeSpan

DATA = Path(__file__).resolve().parents[1] / "data"
TEME = ReferenceFrame.TEME


def iss_lines():
    lines = (DATA / "tle" / "stations_2026-05-30.tle").read_text().splitlines()
    i = next(k for k, line in enumerate(lines) if line.strip() == "ISS (ZARYA)")
    return lines[i + 1], lines[i + 2]


def brouwer_iss():
    line1, line2 = iss_lines()
    return Satellite.from_tle(TLE(line1[:62] + "2" + line1[63:], line2))


def test_kozai_fit_of_a_brouwer_set_follows_it_over_the_arc():
    satellite = brouwer_iss()
    assert satellite.tle.keplerian_state.keplerian_type == KeplerianType.MeanBrouwerGP
    fitted = satellite.to_tle(KeplerianType.MeanKozaiGP)
    assert fitted.keplerian_state.keplerian_type == KeplerianType.MeanKozaiGP
    assert fitted.keplerian_state.epoch == satellite.tle.keplerian_state.epoch
    peer = Satrec.twoline2rv(fitted.line1, fitted.line2)
    end = satellite.tle.keplerian_state.epoch
    worst = 0.0
    for k in range(0, 361, 4):
        seconds = 1680.0 * k - 604800.0
        epoch = end + TimeSpan.from_seconds(seconds) if seconds >= 0 else end - TimeSpan.from_seconds(-seconds)
        ours = satellite.get_state_at_epoch(epoch, TEME).position
        error, r, _ = peer.sgp4(peer.jdsatepoch, peer.jdsatepochF + seconds / 86400.0)
        assert error == 0
        worst = max(worst, math.dist(r, (ours.x, ours.y, ours.z)))
    assert worst < 1.0, worst


def test_a_set_of_the_requested_theory_is_returned_as_it_is():
    line1, line2 = iss_lines()
    satellite = Satellite.from_tle(TLE(line1, line2))
    same = satellite.to_tle(KeplerianType.MeanKozaiGP)
    carried = satellite.tle
    assert (same.id, same.line1, same.line2) == (carried.id, carried.line1, carried.line2)
    assert same.line2 == line2
    satellite.norad_id = 12345
    assert satellite.to_tle(KeplerianType.MeanKozaiGP).satellite_number == 12345


def test_osculating_set_of_a_state_only_satellite():
    epoch = ModifiedJulianDate(61190, 0, TimeSystem.UTC)
    state = CartesianState(epoch, TEME, CartesianVector(6878.0, 0.0, 0.0), CartesianVector(0.0, 5.5, 5.0))
    satellite = Satellite().with_cartesian_state(state)
    osculating = satellite.to_tle(KeplerianType.Osculating)
    assert osculating.satellite_number == 99999 and osculating.ephemeris_type == 6
    assert osculating.classification == Classification.Unclassified and osculating.element_set_number == 0
    assert osculating.keplerian_state.keplerian_type == KeplerianType.Osculating
    assert osculating.keplerian_state.epoch == epoch
    assert osculating.b_term == pytest.approx(2.2 * 10.0 / 1000.0, rel=1e-15)
    k = osculating.keplerian_state.keplerian_elements
    assert k.semi_major_axis == pytest.approx(1.0 / (2.0 / 6878.0 - (5.5 ** 2 + 5.0 ** 2) / 398600.4415), rel=1e-12)


def test_errors():
    with pytest.raises(ValueError, match="^satellite has no state to fit TLE from$"):
        Satellite().to_tle(KeplerianType.MeanKozaiGP)
    with pytest.raises(TypeError, match=re.escape("'keplerian_type'")):
        brouwer_iss().to_tle("MeanKozaiGP")


def test_advanced_state_bundle_of_an_element_set_satellite():
    from velunor.elements import AdvancedStateBundle

    line1, line2 = iss_lines()
    satellite = Satellite.from_tle(TLE(line1, line2))
    bundle = satellite.to_advanced_state_bundle()
    assert isinstance(bundle, AdvancedStateBundle)
    epoch = satellite.tle.keplerian_state.epoch
    # Without a Cartesian state the source is the element set's own state at its epoch, in TEME.
    assert bundle.epoch == epoch and bundle.reference_frame == TEME
    state = bundle.cartesian_state
    expected = satellite.get_state_at_epoch(epoch, TEME)
    assert (state.position.x, state.velocity.z) == (expected.position.x, expected.velocity.z)
    r = np.array([state.position.x, state.position.y, state.position.z])
    v = np.array([state.velocity.x, state.velocity.y, state.velocity.z])
    a = 1.0 / (2.0 / np.linalg.norm(r) - v @ v / 398600.4415)
    osculating = bundle.osculating_keplerian
    assert osculating.keplerian_type == KeplerianType.Osculating and osculating.mu == 398600.4415
    assert osculating.keplerian_elements.semi_major_axis == pytest.approx(a, rel=1e-12)
    # The Kozai set is the carried one; the SGP4-XP set is fitted to the 7-day arc and follows the
    # carried set's state at the epoch.
    assert bundle.mean_kozai_gp.line2 == line2
    xp = bundle.mean_brouwer_xp
    assert xp.keplerian_state.keplerian_type == KeplerianType.MeanBrouwerXP
    assert xp.keplerian_state.epoch == epoch
    fitted = Satellite.from_tle(xp).get_state_at_epoch(epoch, TEME).position
    assert math.dist((fitted.x, fitted.y, fitted.z), r) < 1.0
    assert bundle.drag_coefficient == satellite.drag_coefficient
    assert bundle.srp_coefficient == satellite.srp_coefficient
    # Every attribute is a copy.
    copy = bundle.mean_kozai_gp
    copy.id = "changed"
    assert bundle.mean_kozai_gp.id != "changed"


def test_advanced_state_bundle_errors():
    from velunor.elements import AdvancedStateBundle

    with pytest.raises(ValueError, match="^satellite has no state to build advanced state bundle from$"):
        Satellite().to_advanced_state_bundle()
    with pytest.raises(TypeError):
        Satellite().to_advanced_state_bundle(1)
    with pytest.raises(TypeError):
        AdvancedStateBundle()

