"""Satellite sensors and covariance, and the satellite at one epoch: body angles and the covariance
carried to an epoch.

Real checks:
- body angles of the lines of sight between stations of the CelesTrak file of 2026-05-30
  (tests/data/tle/stations_2026-05-30.tle) against numpy geometry on python-sgp4 2.27 states (the
  independent peer, AFSPC mode) and the library's own tabulated Sun and Moon (DE421 excerpt of
  tests/data/body_angles), in an interpreter of its own since the tables load once per process;
- the Speed covariance against Φ·P·Φᵀ with Φ integrated here from the two-body variational
  equations (scipy, DOP853), to 1e-6 of the sigmas.
"""

import json
import math
import shutil
from pathlib import Path

import numpy as np
import pytest
from scipy.integrate import solve_ivp
from sgp4.api import WGS72, Satrec

from child_process import run_json_child
from velunor.bodies import Satellite, Sensor
from velunor.elements import CartesianState, CartesianVector, TLE
from velunor.enums import CovarianceType, PerformancePriority, ReferenceFrame, TimeSystem
from velunor.estimation import CovarianceMatrix
from velunor.time import ModifiedJulianDate, TimeSpan

DATA = Path(__file__).resolve().parents[1] / "data"
TEME = CovarianceType.Inertial(ReferenceFrame.TEME)
MU = 398600.4415
# Inside the Earth-orientation fixture tables (tests/data/eop).
EPOCH = ModifiedJulianDate(57750, 0, TimeSystem.UTC)
ISS = (
    "1 25544U 98067A   26150.51748228  .00011776  00000+0  21767-3 0  9998",
    "2 25544  51.6337  27.5746 0007245 114.7080 245.4664 15.49496548569014",
)
CSS = (
    "1 48274U 21035A   26150.44047304  .00029586  00000+0  35725-3 0  9990",
    "2 48274  41.4693  69.9411 0010598 308.7458  51.2433 15.60022969290393",
)


def leo(epoch=EPOCH, r=(7000.0, 100.0, 50.0), v=(0.1, 7.4, 1.0)):
    return CartesianState(epoch, ReferenceFrame.TEME, CartesianVector(*r), CartesianVector(*v))


def sample_rows(n=6):
    sigma = [0.1, 0.2, 0.15, 1e-4, 2e-4, 1.5e-4, 0.3][:n]
    p = np.diag(np.square(sigma))
    p[0, 1] = p[1, 0] = 0.3 * sigma[0] * sigma[1]
    if n >= 6:
        p[1, 4] = p[4, 1] = -0.2 * sigma[1] * sigma[4]
    return p.tolist()


def covariance(n=6, kind=TEME):
    return CovarianceMatrix.from_matrix(sample_rows(n), kind)


def same(a, b):
    return (a.matrix, a.covariance_type) == (b.matrix, b.covariance_type)


# ---- sensors and the attached covariance ---------------------------------------------------------

def test_surface():
    assert Satellite.add_sensor.__text_signature__ == "($self, sensor)"
    assert Satellite.with_covariance.__text_signature__ == "($self, covariance)"
    assert Satellite.covariance_at_epoch.__text_signature__ == "($self, target_epoch, priority=None)"
    assert Satellite.get_body_angles_at_epoch.__text_signature__ == "($self, other, epoch)"
    s = Satellite()
    assert (s.sensors, s.covariance) == ([], None)
    with pytest.raises(AttributeError):
        s.covariance = covariance()
    with pytest.raises(AttributeError):
        del s.covariance
    with pytest.raises(AttributeError):
        s.sensors = []


def test_add_sensor_appends_copies_in_place():
    s = Satellite()
    sensor = Sensor(1e-5)
    sensor.id = "radar-1"
    sensor.range_noise = 0.01
    assert s.add_sensor(sensor) is None
    s.add_sensor(sensor)
    sensor.id = "changed"
    hosted = s.sensors
    assert [h.id for h in hosted] == ["radar-1", "radar-1"]
    assert (hosted[0].angular_noise, hosted[0].range_noise) == (1e-5, 0.01)
    hosted[0].id = "also changed"
    hosted.append(Sensor())
    assert [h.id for h in s.sensors] == ["radar-1", "radar-1"]
    with pytest.raises(TypeError, match="^argument 'sensor': "):
        s.add_sensor("radar-1")
    with pytest.raises(TypeError):
        s.add_sensor()


def test_with_covariance_returns_a_copy_and_keeps_the_receiver():
    sensor = Sensor()
    sensor.id = "eo"
    s = Satellite().with_cartesian_state(leo())
    s.add_sensor(sensor)
    small = CovarianceMatrix.from_matrix([[1.0, 0.0, 0.0], [0.0, 1.0, 0.0], [0.0, 0.0, 1.0]], TEME)
    with_small = s.with_covariance(small)  # not validated here
    assert s.covariance is None
    assert with_small is not s and same(with_small.covariance, small)
    full = with_small.with_covariance(covariance=covariance())
    assert same(full.covariance, covariance()) and same(with_small.covariance, small)
    # Everything else is a full copy; copies and orbit builders keep the covariance.
    assert [x.id for x in full.sensors] == ["eo"] and repr(full.cartesian_state) == repr(s.cartesian_state)
    assert same(full.with_id("b").covariance, covariance())
    assert same(full.with_tle(TLE(*ISS)).covariance, covariance())
    assert same(full.with_tle(TLE(*ISS)).with_cartesian_state(leo()).covariance, covariance())
    # The getter hands out a copy.
    got = full.covariance
    assert got is not full.covariance and same(got, full.covariance)
    with pytest.raises(TypeError, match="^argument 'covariance': "):
        s.with_covariance(sample_rows())
    with pytest.raises(TypeError):
        s.with_covariance()


# ---- covariance at an epoch ---------------------------------------------------------------------

def two_body_stm(r0, v0, seconds):
    """Φ(t, t0) of two-body motion from the variational equations, integrated with tight tolerances."""
    def rates(_, y):
        r, v, phi = y[:3], y[3:6], y[6:].reshape(6, 6)
        rn = np.linalg.norm(r)
        gradient = MU / rn ** 5 * (3.0 * np.outer(r, r) - rn ** 2 * np.eye(3))
        a = np.zeros((6, 6))
        a[:3, 3:] = np.eye(3)
        a[3:, :3] = gradient
        return np.concatenate([v, -MU * r / rn ** 3, (a @ phi).ravel()])

    y0 = np.concatenate([r0, v0, np.eye(6).ravel()])
    solution = solve_ivp(rates, (0.0, seconds), y0, method="DOP853", rtol=1e-13, atol=1e-15)
    assert solution.success
    return solution.y[6:, -1].reshape(6, 6)


def assert_within_sigmas(actual, expected, relative):
    actual, expected = np.array(actual), np.array(expected)
    scale = np.sqrt(np.outer(np.diag(expected), np.diag(expected)))
    assert np.max(np.abs(actual - expected) / scale) < relative


@pytest.mark.parametrize("seconds, r, v", [
    (1800.0, (7000.0, 100.0, 50.0), (0.1, 7.4, 1.0)),
    (-5400.0, (7000.0, 100.0, 50.0), (0.1, 7.4, 1.0)),
    (43200.0, (-26000.0, 3000.0, 1200.0), (-0.5, -3.6, 1.9)),  # a wider orbit over half a day
])
def test_speed_matches_the_two_body_transition_matrix(seconds, r, v):
    s = Satellite().with_cartesian_state(leo(r=r, v=v)).with_covariance(covariance())
    target = EPOCH + TimeSpan.from_seconds(seconds)
    out = s.covariance_at_epoch(target, PerformancePriority.Speed)
    assert out.covariance_type == TEME and out.dimension == 6
    phi = two_body_stm(np.array(r), np.array(v), seconds)
    p0 = np.array(sample_rows())
    assert_within_sigmas(out.matrix, phi @ p0 @ phi.T, 1e-6)
    # The receiver keeps its covariance and state.
    assert same(s.covariance, covariance()) and list(s.cartesian_state.position) == list(r)


@pytest.mark.parametrize("make, message", [
    (lambda: Satellite(), "Satellite  has no covariance attached; use with_covariance() to set one"),
    (lambda: Satellite.from_tle(TLE(*ISS)),
     "Satellite 25544 has no covariance attached; use with_covariance() to set one"),
    (lambda: Satellite.from_tle(TLE(*ISS)).with_covariance(covariance()),
     "Satellite 25544 has no cartesian_state; covariance propagation needs a known reference state at the source "
     "epoch \u2014 call with_cartesian_state() first"),
    (lambda: Satellite().with_cartesian_state(leo()).with_covariance(
        CovarianceMatrix.from_matrix([[1.0, 0.0, 0.0], [0.0, 1.0, 0.0], [0.0, 0.0, 1.0]], TEME)),
     "covariance propagation requires at least a 6x6 matrix, got 3x3"),
])
def test_covariance_at_epoch_failures(make, message):
    s = make()
    with pytest.raises(ValueError) as raised:
        s.covariance_at_epoch(EPOCH + TimeSpan.from_seconds(60.0), PerformancePriority.Speed)
    assert str(raised.value) == message


def test_tle_satellite_with_a_state_passes_both_checks():
    s = Satellite.from_tle(TLE(*ISS)).with_covariance(covariance()).with_cartesian_state(leo())
    assert s.covariance_at_epoch(EPOCH + TimeSpan.from_seconds(60.0), PerformancePriority.Speed).dimension == 6


@pytest.mark.parametrize("call, argument", [
    (lambda s: s.covariance_at_epoch(57750.0), "target_epoch"),
    (lambda s: s.covariance_at_epoch(EPOCH, "Speed"), "priority"),
    (lambda s: s.get_body_angles_at_epoch(leo(), EPOCH), "other"),
    (lambda s: s.get_body_angles_at_epoch(s, 57750.0), "epoch"),
])
def test_wrong_arguments_name_the_parameter(call, argument):
    s = Satellite().with_cartesian_state(leo()).with_covariance(covariance())
    with pytest.raises(TypeError, match=f"^argument '{argument}': "):
        call(s)


def test_missing_arguments():
    s = Satellite()
    with pytest.raises(TypeError):
        s.covariance_at_epoch()
    with pytest.raises(TypeError):
        s.get_body_angles_at_epoch(s)


# ---- body angles without the tables (the shared data directory holds none) -------------------------

def test_without_tables_degenerate_geometry_is_none_and_sound_geometry_fails_on_the_sun():
    a = Satellite().with_cartesian_state(leo())
    b = Satellite().with_cartesian_state(leo(r=(7100.0, 0.0, 0.0)))
    assert a.get_body_angles_at_epoch(a, EPOCH) is None
    assert a.get_body_angles_at_epoch(Satellite(), EPOCH) is None
    assert Satellite().get_body_angles_at_epoch(other=a, epoch=EPOCH) is None
    with pytest.raises(ValueError) as raised:
        a.get_body_angles_at_epoch(b, EPOCH)
    assert str(raised.value) == "failed to compute sun position"


# ---- body angles with the tables, in an interpreter of its own -----------------------------------

def data_directory(tmp_path, tables):
    for source in (DATA / "ephemeris" / "finals.1980", DATA / "eop" / "tai-utc.dat"):
        shutil.copy(source, tmp_path / source.name)
    for name in tables:
        shutil.copy(DATA / "body_angles" / name, tmp_path / name)
    return tmp_path


def run_child(directory, code, payload):
    return run_json_child(code, directory, stdin=json.dumps(payload), timeout=300)


def station_sets():
    lines = [line.rstrip("\r\n") for line in (DATA / "tle" / "stations_2026-05-30.tle").read_text().splitlines()]
    return [(lines[i + 1], lines[i + 2]) for i in range(0, len(lines) - 2, 3)]


def afspc_peer(line1, line2):
    read = Satrec.twoline2rv(line1, line2, WGS72)
    peer = Satrec()
    peer.sgp4init(WGS72, "a", read.satnum, read.jdsatepoch - 2433281.5 + read.jdsatepochF, read.bstar,
                  read.ndot, read.nddot, read.ecco, read.argpo, read.inclo, read.mo, read.no_kozai, read.nodeo)
    return peer


ANGLES_CHILD = """
    import json, sys
    from velunor.bodies import Moon, Satellite, Sun
    from velunor.elements import TLE
    from velunor.enums import PerformancePriority, TimeSystem
    from velunor.time import ModifiedJulianDate

    request = json.load(sys.stdin)
    out = []
    for (a1, a2), (b1, b2), (days, nanos) in request:
        a, b = TLE(a1, a2), TLE(b1, b2)
        epoch = ModifiedJulianDate(days, nanos, TimeSystem.UTC)
        angles = Satellite.from_tle(a).get_body_angles_at_epoch(Satellite.from_tle(b), epoch)
        sun = Sun.get_position_at_epoch(epoch, PerformancePriority.Precision)
        moon = Moon.get_position_at_epoch(epoch, PerformancePriority.Precision)
        out.append({
            "angles": [angles.earth_angle, angles.sun_angle, angles.moon_angle],
            "sun": list(sun), "moon": list(moon),
            "minutes": [(epoch - t.epoch).in_seconds() / 60.0 for t in (a, b)],
        })
    print(json.dumps(out))
"""


def angle(a, b):
    return math.acos(max(-1.0, min(1.0, np.dot(a, b) / (np.linalg.norm(a) * np.linalg.norm(b)))))


def test_body_angles_of_station_pairs_against_sgp4_geometry(tmp_path):
    # Stations on distinct element sets (the ISS modules share the station's).
    sets = list({line2[8:63]: (line1, line2) for line1, line2 in station_sets()}.values())
    pairs = [(sets[0], sets[1]), (sets[1], sets[0])] + [(sets[i], sets[i + 1]) for i in range(2, len(sets) - 1, 3)]
    # 2026-05-29 06:00, 2026-05-30 12:25:10 (about the ISS set's epoch), 2026-06-01 18:30 UTC.
    epochs = [(61189, 21_600_000_000_000), (61190, 44_710_000_000_000), (61192, 66_600_000_000_000)]
    request = [(list(a), list(b), e) for a, b in pairs for e in epochs]
    answers = run_child(data_directory(tmp_path, ["sun.441", "moon.441"]), ANGLES_CHILD, request)
    for (a, b, _), answer in zip(request, answers):
        (code_a, r_a, _), (code_b, r_b, _) = (afspc_peer(*lines).sgp4_tsince(minutes)
                                              for lines, minutes in zip((a, b), answer["minutes"]))
        assert code_a == code_b == 0
        r_a, r_b = np.array(r_a), np.array(r_b)
        d = r_b - r_a
        expected = [angle(d, -r_a), angle(d, np.array(answer["sun"]) - r_a), angle(d, np.array(answer["moon"]) - r_a)]
        # 1e-6 km of SGP4 rounding over a line of sight of at least a few hundred km.
        assert answer["angles"] == pytest.approx(expected, abs=1e-8)
        assert all(0.0 <= x <= math.pi for x in answer["angles"])


EDGE_CHILD = """
    import json, sys
    from velunor.bodies import Satellite
    from velunor.elements import CartesianState, CartesianVector
    from velunor.enums import ReferenceFrame, TimeSystem
    from velunor.time import ModifiedJulianDate

    epoch = ModifiedJulianDate(61190, 0, TimeSystem.UTC)
    def at(x, y=0.0):
        state = CartesianState(epoch, ReferenceFrame.TEME, CartesianVector(x, y, 0.0), CartesianVector(0.0, 7.5, 0.0))
        return Satellite().with_cartesian_state(state)
    me = at(7000.0)
    out = {"self": me.get_body_angles_at_epoch(me, epoch)}
    for label, other in (("toward", at(6000.0)), ("away", at(8000.0)), ("across", at(7000.0, 100.0))):
        try:
            angles = me.get_body_angles_at_epoch(other, epoch)
            out[label] = [type(angles).__module__ + "." + type(angles).__name__, angles.earth_angle]
        except ValueError as error:
            out[label] = str(error)
    print(json.dumps(out))
"""


# The Balanced and Precision paths integrate with a new satellite's force model, whose third bodies
# need the tables: 2026-05-30, inside the table excerpt, the finals excerpt and the space weather.
COVARIANCE_CHILD = """
    import json, sys, threading
    from velunor.bodies import Satellite
    from velunor.elements import CartesianState, CartesianVector
    from velunor.enums import CovarianceType, PerformancePriority, ReferenceFrame, TimeSystem
    from velunor.estimation import CovarianceMatrix
    from velunor.time import ModifiedJulianDate, TimeSpan

    rows = json.load(sys.stdin)
    epoch = ModifiedJulianDate(61190, 0, TimeSystem.UTC)
    state = CartesianState(epoch, ReferenceFrame.TEME, CartesianVector(7000.0, 100.0, 50.0),
                           CartesianVector(0.1, 7.4, 1.0))
    s = Satellite().with_cartesian_state(state).with_covariance(
        CovarianceMatrix.from_matrix(rows, CovarianceType.Inertial(ReferenceFrame.TEME)))
    target = epoch + TimeSpan.from_seconds(120.0)
    out = {
        "omitted": s.covariance_at_epoch(target).matrix,
        "none": s.covariance_at_epoch(target, None).matrix,
        "balanced": s.covariance_at_epoch(target_epoch=target, priority=PerformancePriority.Balanced).matrix,
        "speed": s.covariance_at_epoch(target, PerformancePriority.Speed).matrix,
        "precision": s.covariance_at_epoch(target, PerformancePriority.Precision).matrix,
    }
    # Callers on several threads at once, the satellite shared by all of them.
    concurrent = [None] * 4
    def run(i):
        concurrent[i] = s.covariance_at_epoch(target, PerformancePriority.Precision).matrix
    threads = [threading.Thread(target=run, args=(i,)) for i in range(4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    out["concurrent"] = concurrent
    print(json.dumps(out))
"""


def test_configured_priority_and_concurrent_callers(tmp_path):
    directory = data_directory(tmp_path, ["sun.441", "moon.441"])
    shutil.copy(DATA / "eop" / "space-weather.csv", directory / "space-weather.csv")
    out = run_child(directory, COVARIANCE_CHILD, sample_rows())
    # A new satellite's integrator settings say Balanced: None and an omitted priority take it.
    assert out["omitted"] == out["none"] == out["balanced"]
    assert out["balanced"] != out["speed"] and out["precision"] not in (out["balanced"], out["speed"])
    # Near-linear over two minutes: the unscented and Monte Carlo results are close to the two-body map.
    assert_within_sigmas(out["balanced"], out["speed"], 1e-2)
    assert_within_sigmas(out["precision"], out["speed"], 0.3)
    assert out["concurrent"] == [out["precision"]] * 4


def test_body_angle_edge_cases_with_the_tables(tmp_path):
    out = run_child(data_directory(tmp_path, ["sun.441", "moon.441"]), EDGE_CHILD, None)
    assert out["self"] is None
    assert out["toward"] == ["velunor.elements.BoreToBodyAngles", 0.0]
    assert out["away"] == ["velunor.elements.BoreToBodyAngles", math.pi]
    assert out["across"][1] == pytest.approx(math.pi / 2, abs=1e-15)


@pytest.mark.parametrize("tables, message", [
    (["sun.441"], "failed to compute moon position"),
    (["moon.441"], "failed to compute sun position"),
])
def test_a_missing_table_fails_only_sound_geometry(tmp_path, tables, message):
    out = run_child(data_directory(tmp_path, tables), EDGE_CHILD, None)
    assert out["self"] is None
    assert out["toward"] == out["away"] == out["across"] == message
