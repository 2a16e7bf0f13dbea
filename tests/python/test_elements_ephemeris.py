"""velunor.elements: the Ephemeris class.

States sit on 2016-12-23 (MJD 57745), inside the Earth-orientation excerpts of tests/data/eop, so
the constructor's frame conversion has its tables. The trajectories are straight lines with their
exact velocities, which the cubic Hermite rule reproduces exactly.
"""

import copy
import math

import pytest

from velunor.elements import CartesianState, CartesianVector, Ephemeris
from velunor.enums import PerformancePriority, ReferenceFrame, TimeSystem
from velunor.time import ModifiedJulianDate

TEME, J2000, ITRF = ReferenceFrame.TEME, ReferenceFrame.J2000, ReferenceFrame.ITRF
NS = 1_000_000_000
DAY = 57745
R0 = (7000.0, -300.0, 1200.0)  # km
V = (2.0, -6.5, 1.0)  # km/s


def epoch(seconds, system=TimeSystem.UTC, day=DAY):
    return ModifiedJulianDate(day, round(seconds * NS), system)


def line_state(seconds, frame=TEME, velocity=True, acceleration=False):
    """The straight line R0 + V t at t seconds after 00:00 UTC of the day."""
    position = CartesianVector(*(r + v * seconds for r, v in zip(R0, V, strict=True)))
    state = CartesianState(epoch(seconds), frame, position, CartesianVector(*V) if velocity else None)
    return state.with_acceleration(CartesianVector(0.0, 0.0, 0.0)) if acceleration else state


def ephemeris_of(times, **kwargs):
    eph = Ephemeris("sat", line_state(times[0], **kwargs))
    for t in times[1:]:
        eph.add_state(line_state(t, **kwargs))
    return eph


def close(a, b, tolerance):
    return all(abs(x - y) <= tolerance for x, y in zip(a, b, strict=True))


def uses_grid(eph, inner_seconds):
    """Whether a lookup runs on the uniform grid: the grid interpolates at an inner knot's own epoch
    (dropping the knot's acceleration), the binary search returns the stored knot with it."""
    return eph.get_state_at_epoch(epoch(inner_seconds)).acceleration is None


# ---- the Python surface -----------------------------------------------------------------------

@pytest.mark.parametrize("member, signature, first_line", [
    (Ephemeris, "(satellite_id, state, norad_id=None)",
     "A time-ordered collection of Cartesian states for a single object."),
    (Ephemeris.from_teme_states, "(satellite_id, states, norad_id=None)",
     "Builds an ephemeris directly from a vector of TEME states."),
    (Ephemeris.add_state, "($self, state)", "Appends a state to the ephemeris."),
    (Ephemeris.push_teme_state, "($self, state)", "Appends a state without validation."),
    (Ephemeris.finalize_uniform_grid, "($self)", "Recomputes the uniform-step grid metadata."),
    (Ephemeris.get_state_at_epoch, "($self, epoch)", "Interpolates the state at the given epoch."),
    (Ephemeris.get_states, "($self)", "Returns the tabulated states in chronological order."),
    (Ephemeris.get_epoch_range, "($self)", "Returns the epoch range covered by this ephemeris."),
    (Ephemeris.covers_epoch, "($self, epoch)", None),
    (Ephemeris.covers_range, "($self, start, end)", None),
    (Ephemeris.radius_bounds, "($self)", "Returns the minimum and maximum geocentric radius across all stored"),
    (Ephemeris.__copy__, "($self)", "Returns a shallow copy that shares this ephemeris's state table."),
    (Ephemeris.__deepcopy__, "($self, _memo)", "Returns an independent deep copy of this ephemeris."),
])
def test_signatures_and_docs(member, signature, first_line):
    assert member.__text_signature__ == signature
    if first_line is not None:
        assert member.__doc__.splitlines()[0] == first_line


@pytest.mark.parametrize("name, first_line", [
    ("satellite_id", "Identifier of the satellite."),
    ("norad_id", "NORAD catalog number (defaults to 99 999 when not set)."),
    ("number_of_states", "Number of states stored in this ephemeris."),
    ("epochs", "Knot epochs in chronological order [one per stored state]."),
    ("epochs_days", "Knot epoch day-values [days], one per stored state."),
    ("positions", "Flattened knot positions [km; TEME], row-major with stride 3."),
    ("velocities", "Flattened knot velocities [km/s; TEME], row-major with stride 3."),
])
def test_getter_docs_and_read_only(name, first_line):
    assert getattr(Ephemeris, name).__doc__.splitlines()[0] == first_line
    with pytest.raises(AttributeError):
        setattr(Ephemeris("s", line_state(0)), name, None)


def test_no_repr_comparison_or_hash_of_its_own():
    a = Ephemeris("s", line_state(0))
    assert repr(a).startswith("<velunor.elements.Ephemeris object at ")
    assert a != Ephemeris("s", line_state(0)) and a == a
    assert hash(a) == object.__hash__(a)


# ---- construction -------------------------------------------------------------------------------

def test_constructor_converts_to_teme():
    j2000 = line_state(100.0, frame=J2000)
    eph = Ephemeris("sat-1", j2000)
    (stored,) = eph.get_states()
    expected = j2000.to_reference_frame(TEME, PerformancePriority.Precision)
    assert stored.reference_frame == TEME
    assert list(stored.position) == list(expected.position)
    assert list(stored.velocity) == list(expected.velocity)
    assert eph.satellite_id == "sat-1" and eph.norad_id == 99999 and eph.number_of_states == 1
    assert eph.radius_bounds() == (math.dist(expected.position, (0, 0, 0)),) * 2


def test_constructor_keeps_a_state_whose_conversion_fails():
    # MJD 50000 lies outside the Earth-orientation tables: the state is stored as given.
    state = CartesianState(ModifiedJulianDate(50000, 0, TimeSystem.UTC), J2000, CartesianVector(*R0), None)
    (stored,) = Ephemeris("s", state, 25544).get_states()
    assert stored.reference_frame == J2000 and list(stored.position) == list(R0)


@pytest.mark.parametrize("norad_id, expected", [(None, 99999), (25544, 25544), (-1, -1), (2**31 - 1, 2**31 - 1)])
def test_norad_id(norad_id, expected):
    assert Ephemeris("s", line_state(0), norad_id).norad_id == expected
    assert Ephemeris.from_teme_states("s", [line_state(0)], norad_id=norad_id).norad_id == expected


def test_argument_errors():
    with pytest.raises(TypeError, match="state"):
        Ephemeris("s", (1.0, 2.0, 3.0))
    with pytest.raises(TypeError, match="satellite_id"):
        Ephemeris(5, line_state(0))
    with pytest.raises(ValueError, match="^norad_id must be at most 2147483647, got 2147483648$"):
        Ephemeris("s", line_state(0), 2**31)
    with pytest.raises(TypeError, match="epoch"):
        Ephemeris("s", line_state(0)).get_state_at_epoch(57745.0)


def test_from_teme_states_stores_the_list_unchanged():
    states = [line_state(120.0), line_state(0.0, frame=ITRF), line_state(60.0)]
    eph = Ephemeris.from_teme_states("sat", states)
    assert [s.reference_frame for s in eph.get_states()] == [TEME, ITRF, TEME]
    assert eph.epochs == [s.epoch for s in states]
    radii = [math.dist(s.position, (0, 0, 0)) for s in states]
    assert eph.radius_bounds() == (min(radii), max(radii))
    with pytest.raises(ValueError, match="^cannot build an ephemeris from an empty state list$"):
        Ephemeris.from_teme_states("sat", [])


# ---- columns ------------------------------------------------------------------------------------

def test_columns():
    states = [line_state(0.0), line_state(60.0, velocity=False), line_state(120.0)]
    eph = Ephemeris.from_teme_states("sat", states)
    assert eph.positions == [c for s in states for c in s.position]
    velocities = eph.velocities
    assert velocities[:3] == list(V) and velocities[6:] == list(V)
    assert all(math.isnan(v) for v in velocities[3:6])
    tai = CartesianState(ModifiedJulianDate(DAY, 43_200 * NS, TimeSystem.TAI), TEME, CartesianVector(*R0), None)
    assert Ephemeris.from_teme_states("s", [tai]).epochs_days == [DAY + 0.5]
    assert eph.epochs_days == [DAY, DAY + 60 / 86400, DAY + 120 / 86400]


# ---- add_state ----------------------------------------------------------------------------------

def test_add_state_inserts_in_epoch_order_and_replaces_equal_epochs():
    eph = ephemeris_of([60.0, 120.0])
    eph.add_state(line_state(0.0))
    assert eph.epochs == [epoch(0), epoch(60), epoch(120)]
    replacement = CartesianState(epoch(60), TEME, CartesianVector(1.0, 2.0, 3.0), None)
    eph.add_state(replacement)
    assert eph.number_of_states == 3
    assert list(eph.get_states()[1].position) == [1.0, 2.0, 3.0]
    # Same days and nanoseconds in TAI: a greater key, placed after the UTC state, not replacing it.
    eph.add_state(CartesianState(epoch(60, TimeSystem.TAI), TEME, CartesianVector(4.0, 5.0, 6.0), None))
    assert eph.number_of_states == 4
    assert [e.time_system for e in eph.epochs] == [TimeSystem.UTC, TimeSystem.UTC, TimeSystem.TAI, TimeSystem.UTC]


def test_add_state_keeps_the_grid_current():
    eph = ephemeris_of([0.0, 60.0, 120.0, 180.0], acceleration=True)
    assert uses_grid(eph, 60.0)
    # Earlier than every stored state: inserted at index 0, the grid starts there and stays usable.
    eph.add_state(line_state(-60.0, acceleration=True))
    assert eph.epochs[0] == epoch(-60.0) and uses_grid(eph, 60.0)
    state = eph.get_state_at_epoch(epoch(-15.0))
    assert close(state.position, line_state(-15.0).position, 1e-9) and state.epoch == epoch(-15.0)
    # 60.00002 s after the last state breaks the grid; an in-step append does not restore it.
    eph.add_state(line_state(240.00002, acceleration=True))
    assert not uses_grid(eph, 60.0)
    eph.add_state(line_state(300.00002, acceleration=True))
    assert not uses_grid(eph, 60.0)
    eph.finalize_uniform_grid()
    assert not uses_grid(eph, 60.0)


def test_add_state_radius_bounds():
    eph = ephemeris_of([0.0, 60.0])
    radii = [math.dist(line_state(t).position, (0, 0, 0)) for t in (0.0, 60.0, -600.0)]
    assert eph.radius_bounds() == (min(radii[:2]), max(radii[:2]))
    eph.add_state(line_state(-600.0))
    assert eph.radius_bounds() == (min(radii), max(radii))


# ---- push_teme_state and finalize_uniform_grid ---------------------------------------------------

def test_push_teme_state_defers_the_grid():
    eph = ephemeris_of([0.0, 60.0, 120.0], acceleration=True)
    far = CartesianState(epoch(150.0), ITRF, CartesianVector(40000.0, 0.0, 0.0), CartesianVector(*V))
    eph.push_teme_state(far.with_acceleration(CartesianVector(0.0, 0.0, 0.0)))
    assert eph.get_states()[-1].reference_frame == ITRF  # stored as given
    radii = [math.dist(s.position, (0, 0, 0)) for s in eph.get_states()]
    assert eph.radius_bounds() == (min(radii), max(radii))
    assert uses_grid(eph, 60.0)  # the grid still describes the states before the push
    eph.finalize_uniform_grid()
    assert not uses_grid(eph, 60.0)
    # A push out of order is stored where it is put.
    eph.push_teme_state(line_state(30.0))
    assert eph.epochs[-1] == epoch(30.0)


# ---- lookups and coverage ---------------------------------------------------------------------

def test_get_state_at_epoch():
    eph = ephemeris_of([0.0, 60.0, 120.0])
    middle = eph.get_state_at_epoch(epoch(90.0))
    assert middle.epoch == epoch(90.0)
    assert close(middle.position, line_state(90.0).position, 1e-9)
    assert close(middle.velocity, V, 1e-12)
    # A day after the last state: the last state as stored, not None.
    late = eph.get_state_at_epoch(epoch(0.0, day=DAY + 1))
    assert late.epoch == epoch(120.0) and list(late.position) == list(eph.get_states()[-1].position)
    assert eph.get_state_at_epoch(epoch(-5.0)).epoch == epoch(0.0)


def test_coverage():
    eph = ephemeris_of([0.0, 60.0, 120.0])
    assert eph.get_epoch_range() == (epoch(0.0), epoch(120.0))
    assert eph.covers_epoch(epoch(0.0)) and eph.covers_epoch(epoch(120.0)) and eph.covers_epoch(epoch(61.0))
    assert not eph.covers_epoch(epoch(-1e-9)) and not eph.covers_epoch(epoch(120.000000001))
    # The key order: 120 s in TAI sorts after 120 s in UTC, outside the coverage.
    assert not eph.covers_epoch(epoch(120.0, TimeSystem.TAI))
    assert eph.covers_range(epoch(0.0), epoch(120.0))
    assert eph.covers_range(epoch(100.0), epoch(20.0))  # start after end, both inside
    assert not eph.covers_range(epoch(-1.0), epoch(20.0))
    assert not eph.covers_range(epoch(10.0), epoch(121.0))


def test_get_states_returns_copies():
    eph = ephemeris_of([0.0, 60.0])
    states = eph.get_states()
    states.clear()
    assert eph.number_of_states == 2


# ---- sharing ------------------------------------------------------------------------------------

@pytest.mark.parametrize("mutate", [
    lambda e: e.add_state(line_state(180.0)),
    lambda e: e.push_teme_state(line_state(180.0)),
    lambda e: e.finalize_uniform_grid(),
])
def test_shallow_copies_share_until_changed(mutate):
    original = ephemeris_of([0.0, 60.0, 120.0])
    original.push_teme_state(line_state(100.0))  # out of step; finalization changes the grid
    shallow = copy.copy(original)
    assert type(shallow) is Ephemeris and shallow is not original
    before = (shallow.epochs, shallow.positions, uses_grid(shallow, 60.0))
    mutate(original)
    assert (shallow.epochs, shallow.positions, uses_grid(shallow, 60.0)) == before
    # And the other way round: changing the copy leaves the original alone.
    second = copy.copy(original)
    second.add_state(line_state(600.0))
    assert original.number_of_states == second.number_of_states - 1


def test_deep_copy_shares_nothing():
    original = ephemeris_of([0.0, 60.0])
    deep = copy.deepcopy(original)
    assert deep.epochs == original.epochs and deep.positions == original.positions
    assert deep.satellite_id == original.satellite_id and deep.norad_id == original.norad_id
    deep.add_state(line_state(120.0))
    original.add_state(line_state(-60.0))
    assert deep.epochs == [epoch(0.0), epoch(60.0), epoch(120.0)]
    assert original.epochs == [epoch(-60.0), epoch(0.0), epoch(60.0)]
