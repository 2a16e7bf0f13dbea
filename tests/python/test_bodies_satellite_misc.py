"""velunor.bodies.Satellite: satellites from data-service element-set records and from histories of
element sets, orbit plot data and the next apsis and node.

Peers: python-sgp4 2.27 (`Satrec.sgp4init` on the elements of a Kozai record; the states of three
sets cut where consecutive arcs come closest; the roots of r·v and z of an eccentric set), pyerfa
(`gc2gd` on WGS-84 of the satellite's ITRF states) and the vector formulas of osculating elements
written here (mu 398600.4415 km^3/s^2).
"""

import math
import textwrap
from datetime import datetime, timezone
from pathlib import Path

import erfa
import numpy as np
import pytest
from sgp4.api import WGS72, Satrec

from child_process import data_directory, run_json_child
from velunor.bodies import Satellite
from velunor.elements import TLE, CartesianState, CartesianVector
from velunor.enums import KeplerianType, ReferenceFrame, TimeSystem
from velunor.time import ModifiedJulianDate, TimeSpan

DATA = Path(__file__).resolve().parents[1] / "data"
STATIONS = DATA / "tle" / "stations_2026-05-30.tle"
MU = 398600.4415


def station_sets():
    lines = [line.rstrip() for line in STATIONS.read_text().splitlines()]
    return {lines[k].strip(): (lines[k + 1], lines[k + 2]) for k in range(0, len(lines), 3)}


def vec(v):
    return np.array([v.x, v.y, v.z])


def seconds_between(later, earlier):
    return (later - earlier).in_seconds()


# ---- from_tamro_elset ----------------------------------------------------------------------------

KOZAI_A = (398600.8 / (15.49496548 * 2 * math.pi / 86400) ** 2) ** (1 / 3)


def payload(**changes):
    p = {
        "id": "elset-1", "satellite_id": "iss", "satellite_name": "ISS (ZARYA)",
        "epoch": "2026-05-30T12:25:10.469Z", "type": "SGP4 with Kozai mean motion",
        "semi_major_axis": KOZAI_A, "inclination": 51.6337, "raan": 27.5746, "eccentricity": 0.0007245,
        "argument_of_perigee": 114.7080, "mean_anomaly": 245.4664, "mean_motion_dot": 0.00011776,
        "mean_motion_dot_dot": 0.0, "b_star": 0.0001, "ballistic_coefficient": 0.02, "srp_coefficient": 0.015,
    }
    p.update(changes)
    return p


def test_from_tamro_elset_kozai_record():
    sat = Satellite.from_tamro_elset(payload())
    assert sat.id == "iss" and sat.name == "ISS (ZARYA)"
    assert sat.drag_coefficient == pytest.approx(0.0012741621, rel=1e-15)
    assert (sat.drag_area, sat.srp_area, sat.mass, sat.dry_mass, sat.srp_coefficient) == (1.0, 1.0, 1.0, 1.0, 0.015)
    tle = sat.tle
    assert tle.satellite_number == 99999 and sat.norad_id == 99999
    assert tle.force_terms.agom is None and tle.ephemeris_type == 0
    assert tle.keplerian_type == KeplerianType.MeanKozaiGP
    assert tle.keplerian_state.mu == 398600.8
    assert tle.semi_major_axis == KOZAI_A and tle.b_star == 0.0001
    assert (tle.name, tle.international_designator, tle.element_set_number, tle.revolution_number) == (
        "ISS (ZARYA)", "", 0, 0)
    assert len(tle.id) == 36 and tle.id != Satellite.from_tamro_elset(payload()).tle.id
    assert sat.cartesian_state is None


@pytest.mark.parametrize("changes", [{"satellite_name": None}, "absent"])
def test_from_tamro_elset_without_name(changes):
    p = payload(**changes) if changes != "absent" else {k: v for k, v in payload().items() if k != "satellite_name"}
    assert Satellite.from_tamro_elset(p).name is None


def test_from_tamro_elset_other_theories():
    xp = Satellite.from_tamro_elset(payload(type="SGP4-XP with Brouwer mean motion")).tle
    assert (xp.ephemeris_type, xp.force_terms.b_term, xp.force_terms.agom) == (4, 0.02, 0.015)
    assert xp.keplerian_type == KeplerianType.MeanBrouwerXP and xp.keplerian_state.mu == MU
    brouwer = Satellite.from_tamro_elset(payload(type="SGP4 with Brouwer mean motion")).tle
    assert (brouwer.ephemeris_type, brouwer.keplerian_type) == (2, KeplerianType.MeanBrouwerGP)
    # Any other text, the Kozai name in lower case included, is an osculating set.
    osc = Satellite.from_tamro_elset(payload(type="sgp4 with kozai mean motion"))
    assert osc.tle is None and osc.cartesian_state.reference_frame == ReferenceFrame.TEME
    assert osc.drag_coefficient == 0.02 and osc.norad_id is None
    r = vec(osc.cartesian_state.position)
    assert np.linalg.norm(r) == pytest.approx(KOZAI_A, rel=1e-2)


@pytest.mark.parametrize("changes, message", [
    ({"type": "osculating", "eccentricity": 1.0}, "eccentricity must be in [0,1)"),
    ({"type": "osculating", "semi_major_axis": 0}, "semi-major axis must be positive"),
])
def test_from_tamro_elset_value_errors(changes, message):
    with pytest.raises(ValueError) as raised:
        Satellite.from_tamro_elset(payload(**changes))
    assert str(raised.value) == message


def test_from_tamro_elset_unreadable_epoch():
    with pytest.raises(ValueError) as raised:
        Satellite.from_tamro_elset(payload(epoch="yesterday"))
    with pytest.raises(ValueError) as direct:
        ModifiedJulianDate.from_iso("yesterday")
    assert str(raised.value) == str(direct.value)


KEYS = list(payload())


@pytest.mark.parametrize("key", [k for k in KEYS if k != "satellite_name"])
def test_from_tamro_elset_missing_keys(key):
    p = payload()
    del p[key]
    with pytest.raises(KeyError) as raised:
        Satellite.from_tamro_elset(p)
    assert raised.value.args == (key,)


def test_from_tamro_elset_first_failure_in_key_order():
    p = payload(epoch=5)
    del p["b_star"]
    with pytest.raises(TypeError):  # epoch comes before b_star
        Satellite.from_tamro_elset(p)


@pytest.mark.parametrize("key, value, message", [
    ("id", 1, "'int' object cannot be cast as 'str'"),
    ("satellite_name", 3.5, "'float' object cannot be cast as 'str'"),
    ("type", b"SGP4", "'bytes' object cannot be cast as 'str'"),
    ("inclination", "51.6", "must be real number, not str"),
    ("b_star", None, "must be real number, not NoneType"),
])
def test_from_tamro_elset_type_errors(key, value, message):
    with pytest.raises(TypeError) as raised:
        Satellite.from_tamro_elset(payload(**{key: value}))
    assert str(raised.value) == message


def test_from_tamro_elset_numbers_through_float():
    class Half:
        def __float__(self):
            return 0.5
    sat = Satellite.from_tamro_elset(payload(mean_anomaly=Half(), raan=27, type="x"))
    assert sat.cartesian_state is not None


class Record(dict):
    pass


def test_from_tamro_elset_payload_must_be_a_dict():
    assert Satellite.from_tamro_elset(Record(payload())).id == "iss"
    for bad in ([("id", "x")], "text", None):
        with pytest.raises(TypeError) as raised:
            Satellite.from_tamro_elset(bad)
        assert str(raised.value).startswith("argument 'payload': ")
    with pytest.raises(TypeError):
        Satellite.from_tamro_elset()


def test_from_tamro_elset_kozai_states_equal_python_sgp4init():
    sat = Satellite.from_tamro_elset(payload(b_star=0.21767e-3))
    epoch = datetime(2026, 5, 30, 12, 25, 10, 469000, tzinfo=timezone.utc)
    peer = Satrec()
    deg = math.pi / 180
    peer.sgp4init(WGS72, "i", 99999, (epoch - datetime(1949, 12, 31, tzinfo=timezone.utc)).total_seconds() / 86400,
                  0.21767e-3, 0.0, 0.0, 0.0007245, 114.7080 * deg, 51.6337 * deg, 245.4664 * deg,
                  math.sqrt(398600.8 / KOZAI_A ** 3) * 60, 27.5746 * deg)
    start = ModifiedJulianDate.from_iso("2026-05-30T12:25:10.469Z")
    for minutes in (0.0, 90.0, 720.0, -300.0):
        state = sat.get_state_at_epoch(start + TimeSpan.from_seconds(minutes * 60.0))
        error, r, v = peer.sgp4_tsince(minutes)
        assert error == 0
        assert np.allclose(vec(state.position), r, atol=1e-7, rtol=0)
        assert np.allclose(vec(state.velocity), v, atol=1e-10, rtol=0)


# ---- from_tles -----------------------------------------------------------------------------------

def tles(*names):
    sets = station_sets()
    return [TLE(*sets[n]) for n in names]


def test_from_tles_failures():
    start = ModifiedJulianDate.from_iso("2026-05-29T00:00:00Z")
    end = start + TimeSpan.from_seconds(3600.0)
    minute = TimeSpan.from_seconds(60.0)
    with pytest.raises(ValueError, match="^There is insufficient data for propagation$"):
        Satellite.from_tles("x", [], start, end, minute)
    with pytest.raises(TypeError) as raised:
        Satellite.from_tles("x", "CORAL", start, end, minute)
    assert str(raised.value) == "argument 'tles': Can't extract `str` to `Vec`"
    with pytest.raises(TypeError) as raised:
        Satellite.from_tles("x", [1], start, end, minute)
    assert str(raised.value).startswith("argument 'tles': ")
    with pytest.raises(ValueError, match="^Integrator step size 0 is not valid$"):
        Satellite.from_tles("x", tles("CORAL", "GXIBA-1"), start, end, TimeSpan.from_seconds(0.0))


def test_from_tles_single_relevant_set():
    # A window wholly before both sets: only the first is propagated, the result carries the freshest.
    coral, gxiba = tles("CORAL", "GXIBA-1")
    start = coral.epoch - TimeSpan.from_seconds(7200.0)
    end = coral.epoch - TimeSpan.from_seconds(3600.0)
    sat = Satellite.from_tles("history", [gxiba, coral], start, end, TimeSpan.from_seconds(600.0))
    assert sat.id == "history" and sat.tle.norad_id == gxiba.norad_id
    eph = sat.ephemeris
    assert eph.satellite_id == "history"
    epochs = sat.ephemeris_epochs
    assert len(epochs) == 7 and epochs[0] == start and epochs[-1] == end
    peer = Satrec.twoline2rv(coral.line1, coral.line2)
    positions = sat.ephemeris_positions
    for k, epoch in enumerate(epochs):
        error, r, _ = peer.sgp4_tsince(seconds_between(epoch, coral.epoch) / 60.0)
        assert np.allclose(positions[3 * k:3 * k + 3], r, atol=1e-5, rtol=0)


def test_from_tles_equals_python_sgp4_arcs_cut_where_they_come_closest():
    # CORAL, GXIBA-1 and HMU-SAT2 stand in for one object's history; the window [E1 - 2 h, E1 + 2 h]
    # at 60 s puts every arc on one lattice, so each grid state is a propagated state of one set.
    sets = tles("HMU-SAT2", "CORAL", "GXIBA-1")
    ordered = sorted(sets, key=lambda t: (t.epoch.days, t.epoch.nanoseconds))
    e1 = ordered[1].epoch
    start, end = e1 - TimeSpan.from_seconds(7200.0), e1 + TimeSpan.from_seconds(7200.0)
    sat = Satellite.from_tles("history", sets, start, end, TimeSpan.from_seconds(60.0))
    assert sat.id == "history" and sat.tle.norad_id == ordered[2].norad_id
    peers = [Satrec.twoline2rv(t.line1, t.line2) for t in ordered]

    def position(index, t):
        error, r, _ = peers[index].sgp4_tsince((seconds_between(e1, ordered[index].epoch) + t) / 60.0)
        assert error == 0
        return np.array(r)

    grid = list(range(-7200, 7201, 60))
    c01 = min((t for t in grid if t <= 0), key=lambda t: np.linalg.norm(position(0, t) - position(1, t)))
    folded = lambda t: 0 if t <= c01 else 1
    c12 = min((t for t in grid if t >= 0), key=lambda t: np.linalg.norm(position(folded(t), t) - position(2, t)))
    positions = np.array(sat.ephemeris_positions).reshape(-1, 3)
    assert len(positions) == len(grid)
    assert sat.ephemeris.norad_id == ordered[2].norad_id
    for k, t in enumerate(grid):
        index = folded(t) if t <= c12 else 2
        assert np.allclose(positions[k], position(index, t), atol=1e-5, rtol=0), (t, index)


# ---- get_plot_data -------------------------------------------------------------------------------

def run_child(tmp_path, code, *args):
    """Runs `code` in a Python process whose data directory holds the Earth-orientation rows of the
    2026-05-30 sets; returns its JSON output."""
    return run_json_child(code, data_directory(tmp_path), *args)


PLOT_CHILD = textwrap.dedent("""
    import json, sys
    from velunor.bodies import Satellite
    from velunor.elements import TLE
    from velunor.enums import ReferenceFrame
    from velunor.time import TimeSpan
    sat = Satellite.from_tle(TLE(sys.argv[1], sys.argv[2]))
    start = sat.tle.epoch
    end = start + TimeSpan.from_seconds(5400.0)
    d = sat.get_plot_data(start, end, TimeSpan.from_seconds(60.0))
    odd = Satellite.from_tle(TLE(sys.argv[1], sys.argv[2])).get_plot_data(start, end, TimeSpan.from_seconds(70.0))
    itrf, teme = [], []
    for k in range(91):
        t = start + TimeSpan.from_seconds(60.0 * k)
        p = sat.get_state_at_epoch(t, ReferenceFrame.ITRF).position
        itrf.append([p.x, p.y, p.z])
        s = sat.get_state_at_epoch(t)
        teme.append([s.position.x, s.position.y, s.position.z, s.velocity.x, s.velocity.y, s.velocity.z])
    columns = ["epochs", "latitudes", "longitudes", "altitudes", "semi_major_axes", "eccentricities",
               "inclinations", "ascending_nodes", "radii", "apogee_radii", "perigee_radii"]
    print(json.dumps({"id": d.satellite_id, "odd": len(odd.epochs), "odd_last": odd.epochs[-1],
                      "cached": sat.ephemeris is not None, "itrf": itrf, "teme": teme,
                      **{c: getattr(d, c) for c in columns}}))
""")


def osculating(r, v):
    """a, e, i, node of a state by the vector formulas (h = r x v, node vector K x h, e vector)."""
    h = np.cross(r, v)
    rn, v2 = np.linalg.norm(r), v @ v
    a = 1.0 / (2.0 / rn - v2 / MU)
    e_vec = ((v2 - MU / rn) * r - (r @ v) * v) / MU
    inclination = math.acos(h[2] / np.linalg.norm(h))
    node = math.atan2(h[0], -h[1]) % (2.0 * math.pi)
    return a, np.linalg.norm(e_vec), inclination, node


def test_get_plot_data_agrees_with_pyerfa_and_the_vector_formulas(tmp_path):
    iss = station_sets()["ISS (ZARYA)"]
    out = run_child(tmp_path, PLOT_CHILD, *iss)
    assert out["id"] == "25544" and out["cached"]
    assert len(out["epochs"]) == 91 and out["epochs"][0] == "2026-05-30T12:25:10.468992312Z"
    # A step that does not divide the window: the last lattice point before end (5390 s).
    assert out["odd"] == 78 and out["odd_last"] == "2026-05-30T13:55:00.468992312Z"
    for k in range(91):
        longitude, latitude, height = erfa.gc2gd(1, np.array(out["itrf"][k]) * 1000.0)
        assert abs(out["latitudes"][k] - latitude) < 1e-7
        assert abs(out["longitudes"][k] - longitude) < 1e-7
        assert abs(out["altitudes"][k] - height / 1000.0) < 1e-3
        r, v = np.array(out["teme"][k][:3]), np.array(out["teme"][k][3:])
        a, e, inclination, node = osculating(r, v)
        assert out["semi_major_axes"][k] == pytest.approx(a, abs=1e-6)
        assert out["eccentricities"][k] == pytest.approx(e, abs=1e-9)
        assert out["inclinations"][k] == pytest.approx(inclination, abs=1e-9)
        assert out["ascending_nodes"][k] == pytest.approx(node, abs=1e-9)
        assert out["radii"][k] == pytest.approx(np.linalg.norm(r), abs=1e-9)
        assert out["apogee_radii"][k] == pytest.approx(a * (1 + e), abs=1e-6)
        assert out["perigee_radii"][k] == pytest.approx(a * (1 - e), abs=1e-6)


def test_get_plot_data_failures():
    start = ModifiedJulianDate(61190, 0, TimeSystem.UTC)
    end = start + TimeSpan.from_seconds(600.0)
    minute = TimeSpan.from_seconds(60.0)
    bare = Satellite()
    bare.id = "nobody"
    with pytest.raises(ValueError, match="^Satellite nobody has neither a TLE nor a Cartesian state$"):
        bare.get_plot_data(start, end, minute)
    with pytest.raises(TypeError, match="^argument 'step': "):
        bare.get_plot_data(start, end, 60.0)
    with pytest.raises(TypeError, match="^argument 'start': "):
        bare.get_plot_data(None, end, minute)


# ---- orbital events ------------------------------------------------------------------------------

HEO = DATA / "satellite" / "heo_2026-05-30.tle"


def heo_sets():
    lines = [line.rstrip() for line in HEO.read_text().splitlines()]
    return [(lines[k + 1], lines[k + 2]) for k in range(0, len(lines), 3)]


def roots(line1, line2):
    """The first apogee, perigee, ascending and descending node after the set's epoch [s after it]:
    a 10-s scan of python-sgp4 states and bisection of r·v and z to 1e-7 s."""
    peer = Satrec.twoline2rv(line1, line2)

    def functions(t):
        error, r, v = peer.sgp4_tsince(t / 60.0)
        assert error == 0
        return float(np.dot(r, v)), r[2]

    def bisect(index, a, b):
        fa = functions(a)[index]
        while b - a > 1e-7:
            m = 0.5 * (a + b)
            fm = functions(m)[index]
            if (fm > 0) == (fa > 0):
                a, fa = m, fm
            else:
                b = m
        return 0.5 * (a + b)

    found, t, (rv, z) = {}, 0.0, functions(0.0)
    while len(found) < 4:
        rv2, z2 = functions(t + 10.0)
        for name, index, hit in (("apogee", 0, rv > 0 >= rv2), ("perigee", 0, rv < 0 <= rv2),
                                 ("ascending", 1, z < 0 <= z2), ("descending", 1, z > 0 >= z2)):
            if hit and name not in found:
                found[name] = bisect(index, t, t + 10.0)
        t, rv, z = t + 10.0, rv2, z2
    return found


def test_next_events_of_an_eccentric_set_equal_python_sgp4_roots():
    line1, line2 = heo_sets()[0]  # ARKTIKA-M 1, e = 0.73
    sat = Satellite.from_tle(TLE(line1, line2))
    t0 = sat.tle.epoch
    peer = roots(line1, line2)
    expected = {
        "get_next_apogee_epoch": peer["apogee"], "get_next_perigee_epoch": peer["perigee"],
        "get_next_tangent_epoch": min(peer["apogee"], peer["perigee"]),
        "get_next_ascending_node_epoch": peer["ascending"], "get_next_descending_node_epoch": peer["descending"],
        "get_next_node_epoch": min(peer["ascending"], peer["descending"]),
    }
    for method, seconds in expected.items():
        found = getattr(sat, method)()
        assert found.time_system == TimeSystem.UTC
        assert abs(seconds_between(found, t0) - seconds) < 1e-3, method


def iss_with_state(velocity, time_system=TimeSystem.TT):
    """The ISS set with a Cartesian state beside it: the search starts from the state (its epoch and
    size), the dispatcher answers with SGP4."""
    sat = Satellite.from_tle(TLE(*station_sets()["ISS (ZARYA)"]))
    epoch = sat.tle.epoch + TimeSpan.from_seconds(600.0)
    sat.cartesian_state = CartesianState(ModifiedJulianDate(epoch.days, epoch.nanoseconds, time_system),
                                         ReferenceFrame.TEME, CartesianVector(6778.0, 0.0, 0.0),
                                         CartesianVector(*velocity))
    return sat


def test_next_events_start_from_the_cartesian_state_and_keep_its_time_system():
    sat = iss_with_state((0.0, 4.8, 6.0))
    state_epoch = sat.cartesian_state.epoch
    node = sat.get_next_node_epoch()
    assert node.time_system == TimeSystem.TT
    after = seconds_between(node, state_epoch)
    assert 0 < after < 2 * sat.period
    # The node is where the set's own z changes sign.
    before = sat.get_state_at_epoch(node - TimeSpan.from_seconds(1.0)).position.z
    later = sat.get_state_at_epoch(node + TimeSpan.from_seconds(1.0)).position.z
    assert before * later < 0
    assert sat.apoapsis == sat.tle.semi_major_axis * (1 + sat.tle.eccentricity)


def test_next_event_failures():
    bare = Satellite()
    bare.id = "nobody"
    for method in ("get_next_apogee_epoch", "get_next_node_epoch"):
        with pytest.raises(ValueError, match="^Satellite nobody has neither a TLE nor a Cartesian state$"):
            getattr(bare, method)()
        with pytest.raises(TypeError):
            getattr(bare, method)(1)
    # A hyperbolic source state gives a zero step: no event within the 72 samples.
    hyperbolic = iss_with_state((0.0, 12.0, 0.0), TimeSystem.UTC)
    with pytest.raises(ValueError) as raised:
        hyperbolic.get_next_apogee_epoch()
    assert str(raised.value) == "Maneuver is invalid because no orbital event found within 2 orbits"
    assert bare.apoapsis is None and bare.periapsis is None and bare.period is None


def test_orbit_size_getters():
    line1, line2 = heo_sets()[0]
    sat = Satellite.from_tle(TLE(line1, line2))
    tle = sat.tle
    assert sat.apoapsis == tle.semi_major_axis * (1 + tle.eccentricity)
    assert sat.periapsis == tle.semi_major_axis * (1 - tle.eccentricity)
    assert sat.period == pytest.approx(86400 / 2.00628608, rel=1e-3)
    assert Satellite().period is None and Satellite().apoapsis is None
