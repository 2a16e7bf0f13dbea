"""The Python Satellite class: construction, builders and properties, propulsion members and the
propulsion classes, states and the ephemeris cache.

The real check: satellites built by `from_tle` from Vallado's verification set
(tests/data/tle/SGP4-VER.TLE) and from the CelesTrak stations file of 2026-05-30
(tests/data/tle/stations_2026-05-30.tle) answer `get_state_at_epoch` and `cache_ephemeris` as
python-sgp4 2.27 (independent peer, AFSPC mode as the library's SGP4 runs) does, within 1e-6 km
and 1e-9 km/s: the same float64 algorithm, so only rounding separates the two.
"""

import json
import math
import re
from pathlib import Path

import pytest
from carried_vectors import carried_vector
from sgp4.api import WGS72, Satrec

from child_process import data_directory, run_json_child
from velunor.bodies import Constellation, ManeuverLimits, Satellite, Tank, TankConnection, Thruster
from velunor.elements import CartesianState, CartesianVector, Ephemeris, TLE
from velunor.enums import KeplerianType, PerformancePriority, ReferenceFrame, RelativeFrame, TimeSystem
from velunor.time import ModifiedJulianDate, TimeSpan

DATA = Path(__file__).resolve().parents[1] / "data"
ISS = (
    "1 25544U 98067A   26150.51748228  .00011776  00000+0  21767-3 0  9998",
    "2 25544  51.6337  27.5746 0007245 114.7080 245.4664 15.49496548569014",
)
# Inside the Earth-orientation fixture tables (tests/data/eop), for frame conversions.
FIXTURE_EPOCH = ModifiedJulianDate(57750, 0, TimeSystem.UTC)


def iss(name=None):
    return TLE(*ISS, name) if name is not None else TLE(*ISS)


def leo_state(epoch=FIXTURE_EPOCH, velocity=True):
    return CartesianState(epoch, ReferenceFrame.TEME, CartesianVector(6778.0, 0.0, 0.0),
                          CartesianVector(0.0, 5.0, 5.8) if velocity else None)


def seconds_after(epoch, seconds):
    return epoch + TimeSpan.from_seconds(seconds)


# ---- construction and the record's properties --------------------------------------------------

def test_new_satellite_defaults():
    s = Satellite()
    assert (s.id, s.name, s.norad_id, s.tle, s.cartesian_state, s.ephemeris) == ("", None, None, None, None, None)
    assert (s.dry_mass, s.mass, s.wet_mass) == (0.0, 1000.0, 1000.0)
    assert (s.drag_area, s.drag_coefficient, s.srp_area, s.srp_coefficient) == (10.0, 2.2, 10.0, 1.2)
    assert (s.tanks, s.thrusters, s.maneuver_limits, s.keplerian_state, s.geodetic_position) == ([], [], None, None,
                                                                                                  None)
    assert (s.ephemeris_epochs, s.ephemeris_positions, s.ephemeris_velocities) == (None, None, None)
    assert Satellite.__doc__.startswith("A spacecraft that can be propagated, analyzed, and used for event detection.")
    assert Satellite.__text_signature__ == "()"
    with pytest.raises(TypeError):
        Satellite(1)
    with pytest.raises(TypeError):
        Satellite(id="x")
    a, b = Satellite(), Satellite()
    assert a != b and a == a  # identity equality


@pytest.mark.parametrize("name,expected_id", [
    ("ISS (ZARYA)             ", "ISS (ZARYA)             "),
    (None, "25544"),
    ("   ", "25544"),
    ("\u3000\u00a0", "25544"),
])
def test_from_tle_identifier_and_name(name, expected_id):
    s = Satellite.from_tle(iss(name))
    assert s.id == expected_id
    assert s.name == name
    assert s.norad_id == 25544
    assert s.tle.line1 == iss().line1


def test_from_tle_kinds_and_builders():
    s = Satellite.from_tle(iss())
    assert s.mass == 1000.0 and s.cartesian_state is None
    assert s.keplerian_state.keplerian_type == KeplerianType.MeanKozaiGP
    with_state = s.with_cartesian_state(leo_state())
    assert (with_state.tle, with_state.norad_id) == (None, None)
    assert s.tle is not None  # the receiver is unchanged
    back = with_state.with_tle(iss())
    assert back.cartesian_state is None and back.tle is not None


def test_tle_setter():
    s = Satellite().with_cartesian_state(leo_state())
    s.tle = iss()
    assert s.tle is not None and s.cartesian_state is None
    s.cartesian_state = leo_state()
    s.tle = None
    assert (s.tle, s.cartesian_state) == (None, None)
    with pytest.raises(AttributeError, match="^can't delete attribute$"):
        del s.tle
    with pytest.raises(TypeError, match="^argument 'tle': "):
        s.tle = "not a TLE"


def test_cartesian_state_setter_keeps_the_element_set():
    s = Satellite.from_tle(iss())
    s.cartesian_state = leo_state()
    assert s.tle is not None
    assert s.keplerian_state.keplerian_type == KeplerianType.MeanKozaiGP  # still the TLE's elements
    s.cartesian_state = None
    assert s.tle is not None and s.cartesian_state is None
    with pytest.raises(TypeError, match="^argument 'state': "):
        s.cartesian_state = 5


def test_norad_id_override():
    s = Satellite.from_tle(iss())
    s.norad_id = 0
    assert s.norad_id == 0
    s.norad_id = None
    assert s.norad_id == 25544
    assert Satellite().norad_id is None
    for value, text in [(4294967296, "norad_id must be at most 4294967295, got 4294967296"),
                        (-1, "norad_id must be a non-negative integer, got -1")]:
        with pytest.raises(ValueError) as raised:
            s.norad_id = value
        assert str(raised.value) == text
        assert s.norad_id == 25544
    s.norad_id = 4294967295
    assert s.norad_id == 4294967295


def test_setters_store_usable_values():
    s = Satellite()
    s.drag_area = 0
    s.srp_area = 0.0
    s.drag_coefficient = -0.5  # a negative coefficient is left to the caller (estimators produce one)
    s.srp_coefficient = 0
    s.mass = 1e-3
    s.dry_mass = 0
    s.id = ""
    s.name = "n"
    assert (s.drag_area, s.srp_area, s.drag_coefficient, s.srp_coefficient, s.mass, s.dry_mass, s.id, s.name) == (
        0.0, 0.0, -0.5, 0.0, 1e-3, 0.0, "", "n")
    s.name = None
    assert s.name is None
    for attribute, parameter in [("drag_area", "area"), ("srp_area", "area"), ("drag_coefficient", "coefficient"),
                                 ("srp_coefficient", "coefficient"), ("mass", "mass"), ("dry_mass", "mass"),
                                 ("id", "id")]:
        with pytest.raises(TypeError, match=f"^argument '{parameter}': "):
            setattr(s, attribute, object())
        with pytest.raises(AttributeError, match="^can't delete attribute$"):
            delattr(s, attribute)
    with pytest.raises(AttributeError):
        s.wet_mass = 1.0


@pytest.mark.parametrize("attribute, value, text", [
    ("mass", -5, "mass must be finite and > 0 kg; got -5"),
    ("mass", 0.0, "mass must be finite and > 0 kg; got 0"),
    ("mass", math.nan, "mass must be finite and > 0 kg; got NaN"),
    ("mass", math.inf, "mass must be finite and > 0 kg; got inf"),
    ("dry_mass", -1.0, "dry_mass must be finite and >= 0 kg; got -1"),
    ("dry_mass", math.nan, "dry_mass must be finite and >= 0 kg; got NaN"),
    ("drag_area", -3, "drag_area must be finite and >= 0 m²; got -3"),
    ("drag_area", math.nan, "drag_area must be finite and >= 0 m²; got NaN"),
    ("srp_area", -0.5, "srp_area must be finite and >= 0 m²; got -0.5"),
    ("srp_area", math.inf, "srp_area must be finite and >= 0 m²; got inf"),
    ("drag_coefficient", math.nan, "drag_coefficient must be finite; got NaN"),
    ("drag_coefficient", -math.inf, "drag_coefficient must be finite; got -inf"),
    ("srp_coefficient", math.nan, "srp_coefficient must be finite; got NaN"),
])
def test_physical_setters_refuse_what_would_change_the_forces(attribute, value, text):
    s = Satellite()
    before = getattr(s, attribute)
    with pytest.raises(ValueError) as caught:
        setattr(s, attribute, value)
    assert str(caught.value) == text
    assert getattr(s, attribute) == before


@pytest.mark.parametrize("call, text", [
    (lambda s: s.with_dry_mass(-2.0), "kg must be finite and >= 0 kg; got -2"),
    (lambda s: s.with_dry_mass(math.nan), "kg must be finite and >= 0 kg; got NaN"),
    (lambda s: Tank("hydrazine", -2.5), "mass must be finite and >= 0 kg; got -2.5"),
    (lambda s: Tank("hydrazine", math.nan), "mass must be finite and >= 0 kg; got NaN"),
])
def test_mass_builders_refuse_negative_and_non_finite_masses(call, text):
    s = Satellite()
    with pytest.raises(ValueError) as caught:
        call(s)
    assert str(caught.value) == text
    assert s.dry_mass == 0.0


def test_with_id_and_with_name_copy():
    s = Satellite.from_tle(iss("ISS")).with_cartesian_state(leo_state())
    s.drag_area = 3.0
    renamed = s.with_id("other")
    assert s.id == "ISS" and renamed.id == "other"
    assert (renamed.name, renamed.drag_area, renamed.cartesian_state.position.x) == ("ISS", 3.0, 6778.0)
    assert s.with_name(None).name is None
    assert s.with_name("x").name == "x"
    with pytest.raises(TypeError):
        s.with_name()


def test_keplerian_state_of_a_cartesian_satellite():
    s = Satellite().with_cartesian_state(leo_state())
    k = s.keplerian_state
    assert k.mu == 398600.4415 and k.keplerian_type == KeplerianType.Osculating
    assert k.epoch == FIXTURE_EPOCH
    assert k.keplerian_elements.semi_major_axis == pytest.approx(
        1.0 / (2.0 / 6778.0 - (5.0 ** 2 + 5.8 ** 2) / 398600.4415), rel=1e-12)
    with pytest.raises(ValueError, match="^state is missing velocity$"):
        Satellite().with_cartesian_state(leo_state(velocity=False)).keplerian_state


def test_geodetic_position():
    s = Satellite.from_tle(iss())
    s.cartesian_state = leo_state()
    first, second = s.geodetic_position, s.geodetic_position
    assert (first.latitude, first.longitude, first.altitude) == (second.latitude, second.longitude, second.altitude)
    assert first.id != second.id
    assert first.altitude == pytest.approx(6778.0 - 6378.137, abs=1e-6)  # on the equator: above the equator radius


# ---- propulsion, masses and limits --------------------------------------------------------------

def test_tanks_thrusters_and_masses():
    s = Satellite()
    s.dry_mass = 50
    s.add_tank(Tank("hydrazine", 30.0))
    assert (s.wet_mass, s.mass) == (80.0, 1000.0)
    copy = s.with_tank(Tank("xenon", 5.0))
    assert len(s.tanks) == 1 and len(copy.tanks) == 2
    tank = s.tanks[0]
    assert (tank.id, tank.mass) == ("hydrazine", 30.0)
    empty = Satellite().with_dry_mass(7.0).with_tank(Tank("t", 0.0))
    assert empty.wet_mass == 7.0
    thruster = Thruster("main", 400.0, 300.0).with_connection(TankConnection("hydrazine", 1.0))
    s.add_thruster(thruster)
    assert s.with_thruster(thruster).thrusters[1].connections[0].tank_id == "hydrazine"
    assert len(s.thrusters) == 1
    limits = ManeuverLimits(0.1, 60.0, 600.0)
    assert s.with_maneuver_limits(limits).maneuver_limits == limits
    assert s.maneuver_limits is None
    with pytest.raises(TypeError, match="^argument 'maneuver_limits': "):
        s.with_maneuver_limits(None)
    with pytest.raises(TypeError, match="^argument 'tank': "):
        s.add_tank("tank")


@pytest.mark.parametrize("value,text", [
    (Tank("hydrazine", 2.5), "Tank(id='hydrazine', mass=2.5)"),
    (TankConnection("t", 0.25), "TankConnection(tank_id='t', fraction=0.25)"),
    (Thruster("main", 400, 300), "Thruster(id='main', thrust=400, isp=300, connections=0)"),
    (ManeuverLimits(1, 2, 3).with_max_burn_duration(5),
     "ManeuverLimits(max_delta_v_per_burn=1, max_burn_duration=5, minimum_burn_spacing=3)"),
    (ManeuverLimits.unlimited(), "ManeuverLimits(max_delta_v_per_burn=inf, max_burn_duration=inf, minimum_burn_spacing=0)"),
    (ManeuverLimits(0.5, -0.0, 5e7), "ManeuverLimits(max_delta_v_per_burn=0.5, max_burn_duration=-0, minimum_burn_spacing=50000000)"),
])
def test_propulsion_reprs(value, text):
    assert repr(value) == text


def test_thruster_quantities_and_connections():
    assert Thruster("t", 9.80665, 1.0).mass_flow_rate() == 1.0
    assert Thruster("t", 1.0, 300.0).exhaust_velocity() == 300.0 * 0.00980665
    assert Thruster("t", 1000.0, 300.0).acceleration(1000.0) == 0.001
    assert math.isinf(Thruster("t", 1.0, 300.0).acceleration(0.0))
    bare = Thruster("main", 400, 300)
    one = bare.with_connection(TankConnection("a", 0.7)).with_connection(TankConnection("a", 1.0))
    assert repr(bare).endswith("connections=0)") and repr(one).endswith("connections=2)")
    assert [c.fraction for c in one.connections] == [0.7, 1.0]
    with pytest.raises(TypeError, match="^argument 'id': "):
        Thruster(1, 2, 3)


def test_maneuver_limits_equality_and_hash():
    unlimited = ManeuverLimits.unlimited()
    assert unlimited == ManeuverLimits(float("inf"), float("inf"), 0.0)
    assert hash(unlimited) == hash(ManeuverLimits(float("inf"), float("inf"), 0.0))
    assert ManeuverLimits(1, 2, -0.0) == ManeuverLimits(1, 2, 0.0)
    assert hash(ManeuverLimits(1, 2, -0.0)) == hash(ManeuverLimits(1, 2, 0.0))
    with pytest.raises(ValueError, match=r"^max_delta_v_per_burn must be >= 0 \(float\('inf'\) allowed\); got NaN$"):
        ManeuverLimits(float("nan"), 1, 1)
    assert (unlimited == "x", unlimited != "x") == (False, True)
    with pytest.raises(TypeError):
        unlimited < unlimited
    base = ManeuverLimits(1, 2, 3)
    assert base.with_max_delta_v_per_burn(9).max_delta_v_per_burn == 9 and base.max_delta_v_per_burn == 1
    assert base.with_minimum_burn_spacing(0).minimum_burn_spacing == 0


# ---- states against python-sgp4 ---------------------------------------------------------------

def verification_sets():
    lines = [line.rstrip("\r\n") for line in (DATA / "tle" / "SGP4-VER.TLE").read_text().splitlines()]
    sets = []
    for first, second in zip(lines, lines[1:]):
        if first.startswith("1 ") and second.startswith("2 "):
            start, stop, step = (float(x) for x in second[69:].split())
            sets.append((first[:69], second[:69], None, start, stop, step))
    return sets


def station_sets():
    lines = [line.rstrip("\r\n") for line in (DATA / "tle" / "stations_2026-05-30.tle").read_text().splitlines()]
    return [(lines[i + 1], lines[i + 2], lines[i], -1440.0, 1440.0, 97.0) for i in range(0, len(lines) - 2, 3)]


def afspc_peer(line1, line2):
    read = Satrec.twoline2rv(line1, line2, WGS72)
    peer = Satrec()
    peer.sgp4init(WGS72, "a", read.satnum, read.jdsatepoch - 2433281.5 + read.jdsatepochF, read.bstar,
                  read.ndot, read.nddot, read.ecco, read.argpo, read.inclo, read.mo, read.no_kozai, read.nodeo)
    return peer


def assert_state_matches(state, r, v):
    assert state.reference_frame == ReferenceFrame.TEME
    for got, want in zip((state.position.x, state.position.y, state.position.z), r):
        assert got == pytest.approx(want, abs=1e-6)
    for got, want in zip((state.velocity.x, state.velocity.y, state.velocity.z), v):
        assert got == pytest.approx(want, abs=1e-9)


def minutes_since(epoch, tle):
    return (epoch - tle.epoch).in_seconds() / 60.0


@pytest.mark.parametrize("line1,line2,name,start,stop,step", verification_sets() + station_sets(),
                         ids=lambda v: str(v)[:7])
def test_from_tle_states_and_cache_agree_with_python_sgp4(line1, line2, name, start, stop, step):
    tle = TLE(line1, line2, name) if name else TLE(line1, line2)
    satellite = Satellite.from_tle(tle)
    peer = afspc_peer(line1, line2)
    start_epoch = tle.epoch + TimeSpan.from_seconds(start * 60.0)
    end_epoch = tle.epoch + TimeSpan.from_seconds(stop * 60.0)
    step_span = TimeSpan.from_seconds(step * 60.0)
    if peer.sgp4(peer.jdsatepoch, peer.jdsatepochF)[0] != 0:
        # The set cannot be initialised (33334): no propagator, so no state.
        with pytest.raises(ValueError, match=f"^Satellite {satellite.id} has neither a TLE nor a Cartesian state$"):
            satellite.get_state_at_epoch(start_epoch)
        return

    # cache_ephemeris over the set's own window: every grid state as the peer gives it, or the
    # first failing epoch's error when the peer fails somewhere in the window.
    grid, epoch = [], start_epoch
    while epoch < end_epoch:
        grid.append(epoch)
        epoch = epoch + step_span
    grid.append(end_epoch)
    outcomes = [peer.sgp4_tsince(minutes_since(e, tle)) for e in grid]
    failing = next((i for i, (code, _, _) in enumerate(outcomes) if code != 0), None)
    if failing is not None:
        with pytest.raises(ValueError, match=f"^Satellite {satellite.id} SGP4 propagation .* when propagated to "):
            satellite.cache_ephemeris(start_epoch, end_epoch, step_span)
        assert satellite.ephemeris is None
        grid, outcomes = grid[:failing], outcomes[:failing]
    else:
        ephemeris = satellite.cache_ephemeris(start_epoch, end_epoch, step_span)
        states = ephemeris.get_states()
        assert [s.epoch for s in states] == grid
        assert ephemeris.satellite_id == satellite.id and ephemeris.norad_id == tle.norad_id
        for state, (_, r, v) in zip(states, outcomes):
            assert_state_matches(state, r, v)

    # get_state_at_epoch on a fresh satellite at the grid epochs before any failure.
    fresh = Satellite.from_tle(tle)
    for epoch, (_, r, v) in zip(grid, outcomes):
        assert_state_matches(fresh.get_state_at_epoch(epoch), r, v)


# ---- states, frames and relative states -------------------------------------------------------

def teme_arc(seconds=(0.0, 300.0, 600.0)):
    """A cached arc of TEME states inside the Earth-orientation fixture tables (numerical
    propagation with the default force model needs Sun and Moon tables the tests do not load)."""
    states = [leo_state(seconds_after(FIXTURE_EPOCH, t)) for t in seconds]
    ephemeris = Ephemeris("arc", states[0])
    for state in states[1:]:
        ephemeris.add_state(state)
    return ephemeris


def test_state_in_another_frame_and_errors():
    s = Satellite().with_ephemeris(teme_arc())
    teme = s.get_state_at_epoch(seconds_after(FIXTURE_EPOCH, 300.0))
    j2000 = s.get_state_at_epoch(seconds_after(FIXTURE_EPOCH, 300.0), ReferenceFrame.J2000)
    expected = teme.to_reference_frame(ReferenceFrame.J2000, PerformancePriority.Balanced)
    assert j2000.reference_frame == ReferenceFrame.J2000
    assert (j2000.position.x, j2000.position.y, j2000.position.z) == pytest.approx(
        (expected.position.x, expected.position.y, expected.position.z), abs=1e-9)
    with pytest.raises(ValueError, match="^State conversion failed because "):
        s.get_state_at_epoch(seconds_after(FIXTURE_EPOCH, 300.0), ReferenceFrame.RIC)
    with pytest.raises(ValueError, match="^Satellite lost has neither a TLE nor a Cartesian state$"):
        Satellite().with_id("lost").get_state_at_epoch(FIXTURE_EPOCH)
    with pytest.raises(ValueError, match="^Propagation requires a velocity state$"):
        Satellite().with_cartesian_state(leo_state(velocity=False)).get_state_at_epoch(seconds_after(FIXTURE_EPOCH, 60))
    with pytest.raises(TypeError, match="^argument 'epoch': "):
        s.get_state_at_epoch("now")
    with pytest.raises(TypeError, match="^argument 'reference_frame': "):
        s.get_state_at_epoch(FIXTURE_EPOCH, "TEME")


def test_relative_states():
    tle = iss()
    a = Satellite.from_tle(tle)
    b = Satellite.from_tle(TLE(ISS[0], ISS[1][:8] + "51.6437" + ISS[1][15:]))  # 0.01° more inclination
    epoch = seconds_after(tle.epoch, 600.0)
    relative = b.relative_to(a, epoch, RelativeFrame.Rotating)
    assert relative.reference_frame == ReferenceFrame.RIC
    same = b.get_relative_state_at_epoch(a, epoch)
    assert (same.position.x, same.position.y, same.position.z) == (
        relative.position.x, relative.position.y, relative.position.z)
    assert abs(relative.position.z) > 0.1  # cross-track from the inclination change
    # An origin whose cache covers the epoch with states without velocity: None.
    bare = a.get_state_at_epoch(epoch)
    cached_origin = a.with_ephemeris(Ephemeris("o", CartesianState(epoch, ReferenceFrame.TEME, bare.position, None)))
    cached_b = b.with_ephemeris(Ephemeris("b", b.get_state_at_epoch(epoch)))
    assert cached_b.relative_to(cached_origin, epoch, RelativeFrame.Inertial) is None
    with pytest.raises(ValueError, match="^Propagation requires a velocity state$"):
        b.relative_to(Satellite().with_cartesian_state(leo_state(velocity=False)), epoch, RelativeFrame.Rotating)
    with pytest.raises(TypeError, match="^argument 'origin': "):
        b.relative_to(None, epoch, RelativeFrame.Rotating)


# ---- the ephemeris cache ----------------------------------------------------------------------

def test_cache_is_shared_by_reference_and_copied_out():
    s = Satellite.from_tle(iss())
    start = seconds_after(iss().epoch, 0.0)
    end = seconds_after(start, 3600.0)
    copy = s.cache_ephemeris(start, end, TimeSpan.from_seconds(60.0))
    assert copy.number_of_states == 61
    copy.add_state(s.get_state_at_epoch(seconds_after(end, 60.0)))  # a deep copy: the cache is unchanged
    assert len(s.ephemeris_epochs) == 61
    assert len(s.ephemeris_positions) == 183 and len(s.ephemeris_velocities) == 183
    assert s.ephemeris_epochs[-1] == end
    shared = s.ephemeris
    assert shared is not s.ephemeris  # a new object on every read
    clone = s.clear_ephemeris_cache()
    assert clone.ephemeris is None and s.ephemeris is not None
    # A covering cache is served whole, even for a narrower window and an invalid step.
    again = s.cache_ephemeris(seconds_after(start, 600.0), seconds_after(start, 1200.0), TimeSpan(0, 0))
    assert again.number_of_states == 61
    s.ephemeris = None
    assert s.ephemeris is None
    with pytest.raises(AttributeError, match="^can't delete attribute$"):
        del s.ephemeris
    with pytest.raises(TypeError, match="^argument 'ephemeris': "):
        s.ephemeris = 1


def test_with_ephemeris_is_copy_on_write_and_answers_first():
    state = leo_state()
    ephemeris = Ephemeris("given", CartesianState(state.epoch, ReferenceFrame.TEME, state.position, None))
    s = Satellite().with_ephemeris(ephemeris)
    ephemeris.add_state(CartesianState(seconds_after(state.epoch, 60.0), ReferenceFrame.TEME, state.position, None))
    assert len(s.ephemeris_epochs) == 1
    velocities = s.ephemeris_velocities
    assert len(velocities) == 3 and all(math.isnan(v) for v in velocities)
    assert s.get_state_at_epoch(state.epoch).position.x == 6778.0
    s.ephemeris = ephemeris
    assert len(s.ephemeris_epochs) == 2


@pytest.mark.parametrize("start,end,step,text", [
    (600.0, 0.0, -180.0, "Integrator step size -180 is not valid"),
    (0.0, 600.0, -1.0, "Integrator step size -1 is not valid"),
    (0.0, 600.0, -2.5, "Integrator step size -2.5 is not valid"),
    (0.0, 600.0, 0.0, "Integrator step size 0 is not valid"),
])
def test_cache_ephemeris_step_errors(start, end, step, text):
    s = Satellite.from_tle(iss())
    epoch = iss().epoch
    with pytest.raises(ValueError, match=f"^{text}$"):
        s.cache_ephemeris(seconds_after(epoch, start), seconds_after(epoch, end), TimeSpan.from_seconds(step))
    assert s.ephemeris is None


def test_cache_ephemeris_with_start_after_end_caches_the_end_alone():
    # A single satellite caches the end alone, as its doc says; a constellation refuses the
    # inverted window (it would record it as the cache's window).
    epoch = iss().epoch
    start, end = seconds_after(epoch, 600.0), seconds_after(epoch, 0.0)
    s = Satellite.from_tle(iss())
    cached = s.cache_ephemeris(start, end, TimeSpan.from_seconds(180.0))
    assert cached.epochs == [end] and s.ephemeris_epochs == [end]
    assert "end alone" in Satellite.cache_ephemeris.__doc__
    c = Constellation()
    c.add_satellite("iss", Satellite.from_tle(iss()))
    with pytest.raises(ValueError, match="^start epoch must be <= end epoch$"):
        c.cache_ephemeris(start, end, TimeSpan.from_seconds(180.0))


def test_cache_ephemeris_tiny_step_is_an_error_not_a_crash():
    s = Satellite.from_tle(iss())
    epoch = iss().epoch
    with pytest.raises(ValueError, match=" states does not fit in memory$"):
        s.cache_ephemeris(epoch, seconds_after(epoch, 86400.0 * 365), TimeSpan(0, 1))
    assert s.ephemeris is None


def test_cache_ephemeris_in_another_frame_is_rebuilt_from_the_old_arc():
    # A satellite whose only source is its TEME cache: the GCRS rebuild takes every grid epoch from
    # the old arc, converted; the TEME request then rebuilds again from the GCRS arc.
    s = Satellite().with_ephemeris(teme_arc())
    gcrs = s.cache_ephemeris(FIXTURE_EPOCH, seconds_after(FIXTURE_EPOCH, 600.0), TimeSpan.from_seconds(60.0),
                             ReferenceFrame.GCRS)
    assert gcrs.number_of_states == 11
    assert all(state.reference_frame == ReferenceFrame.GCRS for state in gcrs.get_states())
    direct = leo_state(seconds_after(FIXTURE_EPOCH, 300.0)).to_reference_frame(ReferenceFrame.GCRS,
                                                                          PerformancePriority.Balanced)
    assert gcrs.get_states()[5].position.x == pytest.approx(direct.position.x, abs=1e-9)
    teme = s.cache_ephemeris(FIXTURE_EPOCH, seconds_after(FIXTURE_EPOCH, 600.0), TimeSpan.from_seconds(60.0))
    assert teme.get_states()[0].reference_frame == ReferenceFrame.TEME
    assert teme.get_states()[5].position.x == pytest.approx(6778.0, abs=1e-6)
    for args, name in [(("a", FIXTURE_EPOCH, TimeSpan(0, 1)), "start"), ((FIXTURE_EPOCH, 1, TimeSpan(0, 1)), "end"),
                       ((FIXTURE_EPOCH, FIXTURE_EPOCH, 60.0), "step")]:
        with pytest.raises(TypeError, match=f"^argument '{name}': "):
            s.cache_ephemeris(*args)
    with pytest.raises(TypeError, match="^argument 'reference_frame': "):
        s.cache_ephemeris(FIXTURE_EPOCH, FIXTURE_EPOCH, TimeSpan(0, 1), 3)


# A satellite whose integration cannot go on, in a child process whose data directory holds the
# Earth orientation, leap seconds and Sun and Moon tables of 2026-05-20..2026-06-10 that its force
# model reads. Each case first caches the state itself (a one-state window), then asks for a day in
# the given frame.
DIVERGING_CHILD = """
    import json, sys
    from velunor.bodies import Satellite
    from velunor.elements import CartesianState, CartesianVector
    from velunor.enums import ReferenceFrame, TimeSystem
    from velunor.time import ModifiedJulianDate, TimeSpan
    epoch = ModifiedJulianDate(61190, 0, TimeSystem.UTC)
    end = epoch + TimeSpan.from_seconds(86400.0)
    step = TimeSpan.from_seconds(60.0)

    def failure(call):
        try:
            call()
        except ValueError as error:
            return str(error)
        return None

    found = {}
    for name, position, velocity, frame in json.loads(sys.argv[1]):
        frame = getattr(ReferenceFrame, frame)
        state = CartesianState(epoch, ReferenceFrame.TEME, CartesianVector(*position), CartesianVector(*velocity))
        s = Satellite().with_cartesian_state(state)
        s.cache_ephemeris(epoch, epoch, step)
        found[name] = {"cache": failure(lambda: s.cache_ephemeris(epoch, end, step, frame)),
                       "state": failure(lambda: s.get_state_at_epoch(end, frame)),
                       "positions": s.ephemeris_positions}
    print(json.dumps(found))
"""

# A start below the surface is refused at once as decayed (the field inside the Earth would send
# the steps to infinity); a start above it whose forces leave the finite numbers (at 1e300 km/s
# the drag squares the speed past the largest double) fails as non-finite as soon as the step
# control cannot recover, instead of integrating NaN for a day.
DECAYED_START = (r"^integrator started at a decayed state: geodetic altitude {} km at 2026-05-30T00:00:00\.000000000Z "
                 r"is below the Earth's surface \(the reference ellipsoid\)$")
NON_FINITE = (r"^integrator produced a non-finite state at 2026-05-30T00:00:00\.\d+Z: position \[.*\] km, "
              r"velocity \[.*\] km/s$")
DIVERGING_CASES = [
    ("inside the Earth", [100.0, 0.0, 0.0], [0.0, 1.0, 0.0], "TEME", DECAYED_START.format("-6278\\.135")),
    ("inside the Earth, cached in GCRS", [100.0, 0.0, 0.0], [0.0, 1.0, 0.0], "GCRS",
     DECAYED_START.format("-6278\\.135")),
    ("at the centre", [0.0, 0.0, 0.0], [0.0, 1.0, 0.0], "TEME", DECAYED_START.format("-6378\\.135")),
    ("too fast for the drag", [7000.0, 0.0, 0.0], [0.0, 1e300, 0.0], "TEME", NON_FINITE),
]


def test_a_diverging_integration_is_refused_and_the_previous_cache_stays(tmp_path):
    fit_data = DATA / "uct" / "fit_data"
    directory = data_directory(tmp_path, [fit_data / name for name in ("finals.1980", "finals.2000", "tai-utc.dat",
                                                                        "sun.441", "moon.441")])
    found = run_json_child(DIVERGING_CHILD, directory, json.dumps([case[:4] for case in DIVERGING_CASES]))
    for name, position, _, _, text in DIVERGING_CASES:
        assert re.match(text, found[name]["cache"] or ""), (name, found[name]["cache"])
        assert re.match(text, found[name]["state"] or ""), (name, found[name]["state"])
        assert found[name]["positions"] == position, name  # the one-state cache, not a NaN arc


def test_a_rebuild_never_copies_a_non_finite_state_of_the_old_arc():
    # An orbitless satellite answers from its arc, one of whose states is NaN: a rebuild in
    # another frame takes every epoch from it, and must refuse rather than store the NaN.
    arc = Ephemeris("arc", leo_state())
    arc.add_state(CartesianState(seconds_after(FIXTURE_EPOCH, 120.0), ReferenceFrame.TEME,
                                 carried_vector(math.nan, 0.0, 0.0), CartesianVector(0.0, 5.0, 5.8)))
    s = Satellite().with_ephemeris(arc)
    with pytest.raises(ValueError, match=r"^integrator produced a non-finite state at 2016-12-28T00:0\d:00"):
        s.cache_ephemeris(FIXTURE_EPOCH, seconds_after(FIXTURE_EPOCH, 120.0), TimeSpan.from_seconds(60.0),
                          ReferenceFrame.GCRS)
    assert len(s.ephemeris_epochs) == 2 and s.ephemeris_epochs[0] == FIXTURE_EPOCH
