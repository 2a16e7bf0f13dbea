"""CompressedEphemeris: the Python surface, the fit against numpy's Chebyshev least squares on the
same abscissae (1e-7 km), and a one-day 60-s arc of the ISS (SGP4, tests/data/tle) in one-hour
segments of degree 12 against python-sgp4 between the knots (1 m).
"""

import math
import pathlib

import numpy as np
import pytest
from numpy.polynomial import chebyshev
from sgp4.api import WGS72, Satrec

from velunor.elements import CartesianState, CartesianVector, CompressedEphemeris, Ephemeris, TLE
from velunor.enums import ReferenceFrame, TimeSystem
from velunor.propagation import SGP4
from velunor.time import ModifiedJulianDate, TimeSpan

NS = 1_000_000_000
TLE_FILE = pathlib.Path(__file__).resolve().parents[1] / "data" / "tle" / "stations_2026-05-30.tle"
HOUR = TimeSpan.from_seconds(3600.0)


def iss():
    lines = [line.rstrip() for line in TLE_FILE.read_text().splitlines()]
    return lines[1], lines[2]


def sgp4_arc(seconds):
    tle = TLE(*iss())
    return tle, SGP4(tle).get_states_at_epochs([tle.epoch + TimeSpan.from_seconds(s) for s in seconds])


def line_state(t, velocity=True, day=57745):
    """Straight-line motion: x = 7000 + 2 t km."""
    return CartesianState(ModifiedJulianDate(day, 0, TimeSystem.UTC) + TimeSpan.from_seconds(t), ReferenceFrame.TEME,
                          CartesianVector(7000.0 + 2.0 * t, 1.0, -1.0),
                          CartesianVector(2.0, 0.0, 0.0) if velocity else None)


def line_arc(times, without_velocity=()):
    return Ephemeris.from_teme_states("line", [line_state(t, i not in without_velocity) for i, t in enumerate(times)])


def test_surface():
    assert CompressedEphemeris.compress.__text_signature__ == "(source, segment_span, degree)"
    assert CompressedEphemeris.get_state_at_epoch.__text_signature__ == "($self, epoch)"
    with pytest.raises(TypeError, match="cannot create 'velunor.elements.CompressedEphemeris' instances"):
        CompressedEphemeris()
    compressed = CompressedEphemeris.compress(line_arc(range(0, 7261, 60)), HOUR, 1)
    assert repr(compressed.segment_span) == repr(HOUR) == "TimeSpan(days=0, nanoseconds=3600000000000)"
    assert compressed.degree == 1
    assert compressed.segment_count == 3
    assert compressed.reference_frame == ReferenceFrame.TEME
    start, end = compressed.epoch_range
    assert start == ModifiedJulianDate(57745, 0, TimeSystem.UTC)
    assert end == ModifiedJulianDate(57745, 7260 * NS, TimeSystem.UTC)
    state = compressed.get_state_at_epoch(end)
    assert state.epoch == end and state.acceleration is None
    assert state.position.x == pytest.approx(7000.0 + 2.0 * 7260.0, abs=1e-9)
    assert compressed.get_state_at_epoch(end + TimeSpan.from_seconds(1.0)) is None
    assert compressed.get_state_at_epoch(start - TimeSpan.from_seconds(1.0)) is None


def test_independent_of_later_changes_to_the_source():
    source = line_arc(range(0, 601, 60))
    compressed = CompressedEphemeris.compress(source, HOUR, 1)
    source.add_state(line_state(660.0))
    assert compressed.epoch_range[1] == ModifiedJulianDate(57745, 600 * NS, TimeSystem.UTC)


@pytest.mark.parametrize("source, span, degree, text", [
    (Ephemeris("one", line_state(0.0)), HOUR, 1,
     "compression needs at least 2 source knots to span a time interval but got 1"),
    (line_arc([0.0, 60.0]), TimeSpan(0, 0), 1, "segment span must be strictly positive but got 0 s"),
    (line_arc([0.0, 60.0]), TimeSpan(-1, 0), 1, "segment span must be strictly positive but got -86400 s"),
    (line_arc([0.0, 60.0, 120.0, 180.0, 300.0, 240.0]), HOUR, 1,
     "source knot 5 is out of chronological order; compression requires non-decreasing knot epochs"),
    (line_arc(range(0, 7201, 60), without_velocity=(100,)), HOUR, 1,
     "source knot 100 has no velocity; all six Cartesian components are required for compression"),
    (line_arc([0.0, 60.0, 3700.0, 7200.0]), HOUR, 2,
     "segment 0 could not be fitted: Chebyshev fit of degree 2 needs at least 3 samples but only 2 were supplied"),
    # A nanosecond span over a day of 60-s knots (8.64e13 segments) stops at its first empty segment.
    (line_arc(range(0, 86401, 60)), TimeSpan(0, 1), 0,
     "segment 1 could not be fitted: Chebyshev fit of degree 0 needs at least 1 samples but only 0 were supplied"),
])
def test_compression_errors(source, span, degree, text):
    with pytest.raises(ValueError) as raised:
        CompressedEphemeris.compress(source, span, degree)
    assert str(raised.value) == text


@pytest.mark.parametrize("call, text", [
    (lambda: CompressedEphemeris.compress(3, HOUR, 1), "argument 'source': 'int' object cannot be cast as 'Ephemeris'"),
    (lambda: CompressedEphemeris.compress(line_arc([0.0, 60.0]), 3600, 1),
     "argument 'segment_span': 'int' object cannot be cast as 'TimeSpan'"),
    (lambda: CompressedEphemeris.compress(line_arc([0.0, 60.0]), HOUR, "1"),
     "argument 'degree': 'str' object cannot be interpreted as an integer"),
    (lambda: CompressedEphemeris.compress(line_arc([0.0, 60.0]), HOUR, 1).get_state_at_epoch(0.0),
     "argument 'epoch': 'float' object cannot be cast as 'ModifiedJulianDate'"),
])
def test_argument_errors(call, text):
    with pytest.raises(TypeError) as raised:
        call()
    assert str(raised.value) == text


def test_fits_agree_with_numpy_chebfit():
    # A real arc with irregular knots: 90 minutes at 37-s steps, in 20-minute segments of degree 8.
    seconds = np.arange(0.0, 5400.0, 37.0)
    _, ephemeris = sgp4_arc(seconds)
    span, degree = 1200.0, 8
    compressed = CompressedEphemeris.compress(ephemeris, TimeSpan.from_seconds(span), degree)
    values = np.column_stack([np.array(ephemeris.positions).reshape(-1, 3),
                              np.array(ephemeris.velocities).reshape(-1, 3)])
    epoch0 = ephemeris.epochs[0]
    last = seconds[-1]
    count = math.ceil(last / span)
    assert compressed.segment_count == count
    for b in range(count):
        a, e = span * b, min(span * (b + 1), last)
        inside = (seconds >= a) & (seconds <= e)
        tau = (seconds[inside] - (a + e) / 2) / ((e - a) / 2)
        coefficients = chebyshev.chebfit(tau, values[inside], degree)
        # Both series evaluated inside the segment, at and between the knots (the seam itself
        # belongs to the next segment).
        for t in np.linspace(a, e, 17)[:-1] if b + 1 < count else np.linspace(a, e, 17):
            want = chebyshev.chebval((t - (a + e) / 2) / ((e - a) / 2), coefficients)
            got = compressed.get_state_at_epoch(epoch0 + TimeSpan.from_seconds(t))
            assert np.max(np.abs(np.array([*got.position, *got.velocity]) - want)) < 1e-7


def test_one_day_leo_arc_within_a_metre_of_python_sgp4():
    line1, line2 = iss()
    tle, ephemeris = sgp4_arc([60.0 * k for k in range(1441)])
    compressed = CompressedEphemeris.compress(ephemeris, HOUR, 12)
    assert compressed.segment_count == 24
    peer = Satrec.twoline2rv(line1, line2, WGS72)
    worst = 0.0
    for k in range(2880):  # every 30 s: on and halfway between the knots
        t = 30.0 * k + (7.5 if k % 2 else 0.0)
        state = compressed.get_state_at_epoch(tle.epoch + TimeSpan.from_seconds(t))
        error, r, _ = peer.sgp4_tsince(t / 60.0)
        assert error == 0
        worst = max(worst, float(np.max(np.abs(np.array(list(state.position)) - r))))
    assert worst < 1e-3  # km
