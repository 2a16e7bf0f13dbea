"""GroundStation: a geodetic site hosting sensors, and its seeded simulated observations.

The real check runs in a child process whose data directory holds the real IERS finals and
leap-second table of 2026-05-30: the ISS element set of that day (tests/data/tle) seen from
Canberra. The truth is independent of the library: python-sgp4 for the satellite in TEME, and the
site in TEME written here (WGS-84, IAU-82 sidereal time at UT1, polar motion), the angles retarded
for light time along the target's velocity as the satellite tests do. The noise is recomputed from
its published recipe: an FNV-1a 64-bit hash of (seed, day, nanoseconds, sensor id, target id) seeds a
SplitMix64 stream whose uniform pairs give cosine-branch Box-Muller normals.
"""

import json
import math

import numpy as np
import pytest

import access_geometry as geo
from child_process import data_directory, run_json_child
from velunor.bodies import GroundStation, Satellite, Sensor, SensorConstraints
from velunor.elements import GeodeticPosition
from velunor.enums import ReferenceFrame, TimeSystem
from velunor.time import ModifiedJulianDate

DAY = 61190  # 2026-05-30 UTC
CANBERRA = (math.radians(-35.40), math.radians(148.98), 0.69)


def site(name="DSS"):
    p = GeodeticPosition(0.61, -1.2, 0.35)
    p.id = "site-7"
    p.name = name
    return p


def sensor(sensor_id, **noises):
    s = Sensor(noises.pop("angular_noise", None))
    s.id = sensor_id
    for field, value in noises.items():
        setattr(s, field, value)
    return s


@pytest.mark.parametrize("name, signature", [
    ("add_sensor", "($self, sensor)"),
    ("get_simulated_observation_at_epoch", "($self, sensor_id, target, epoch, reference_frame, seed)"),
    ("get_simulated_observations", "($self, sensor_id, target, epochs, constraints, seed)"),
])
def test_text_signatures(name, signature):
    assert getattr(GroundStation, name).__text_signature__ == signature
    assert GroundStation.__text_signature__ == "(position)"


@pytest.mark.parametrize("given, reported", [
    (-1.2, -1.2), (math.pi, math.pi), (-math.pi, -math.pi),
    (4.0, 4.0 - 2 * math.pi), (-4.0, -4.0 + 2 * math.pi), (2 * math.pi, 0.0), (-2 * math.pi, 0.0),
])
def test_the_longitude_reads_within_pi_whatever_convention_the_site_was_given_in(given, reported):
    station = GroundStation(GeodeticPosition(0.61, given, 0.35))
    assert station.longitude == reported
    assert station.position.longitude == given


def test_the_station_keeps_private_copies():
    position = site()
    station = GroundStation(position)
    assert station.sensors == []
    assert (station.latitude, station.longitude, station.altitude) == (0.61, -1.2, 0.35)
    a, b = sensor("a", angular_noise=1e-5), sensor("b")
    station.add_sensor(a)
    station.add_sensor(b)
    station.add_sensor(sensor("a", range_noise=0.1))
    position.id, position.name = "other", None
    a.id = "changed"
    station.sensors[0].id = "changed too"
    p = station.position
    assert (p.latitude, p.longitude, p.altitude, p.id, p.name) == (0.61, -1.2, 0.35, "site-7", "DSS")
    p.name = "renamed"
    assert station.position.name == "DSS" and station.position is not station.position
    assert [(s.id, s.angular_noise, s.range_noise) for s in station.sensors] == [
        ("a", 1e-5, None), ("b", None, None), ("a", None, 0.1)]
    with pytest.raises(AttributeError):
        station.latitude = 0.0


@pytest.mark.parametrize("call, error, text", [
    (lambda: GroundStation(Sensor()), TypeError, "position"),
    (lambda: GroundStation(site()).add_sensor(site()), TypeError, "sensor"),
    (lambda: GroundStation(site()).get_simulated_observations("x", Satellite(), "ab", SensorConstraints(), 0),
     TypeError, "epochs"),
    (lambda: GroundStation(site()).get_simulated_observations(3, Satellite(), [], SensorConstraints(), 0),
     TypeError, "sensor_id"),
    (lambda: GroundStation(site()).get_simulated_observations("x", Satellite(), [], None, 0), TypeError,
     "constraints"),
])
def test_argument_errors_name_the_argument(call, error, text):
    with pytest.raises(error, match=text):
        call()


def test_sensor_lookup_and_empty_epoch_lists():
    station = GroundStation(site())
    station.add_sensor(sensor("cam"))
    target = Satellite()
    target.id = "T"
    epoch = ModifiedJulianDate(57750, 0, TimeSystem.UTC)
    # The unknown id fails first, even without any epoch; a known one with no epochs gives [].
    for sensor_id in ("CAM", "cam ", ""):
        message = f"no sensor with id '{sensor_id}' is hosted on this ground station"
        with pytest.raises(ValueError, match=f"^{message}$"):
            station.get_simulated_observations(sensor_id, target, [], SensorConstraints(), 0)
        with pytest.raises(ValueError, match=f"^{message}$"):
            station.get_simulated_observation_at_epoch(sensor_id, target, epoch, ReferenceFrame.TEME, 0)
    assert station.get_simulated_observations("cam", target, [], SensorConstraints(), 0) == []
    with pytest.raises(ValueError) as e:
        station.get_simulated_observations("cam", target, [epoch], SensorConstraints(), 0)
    assert str(e.value) == ("target 'T' has no stored state at ModifiedJulianDate { days: 57750, nanoseconds: 0, "
                            "time_system: UTC }")


# ---- against the independent peer, with the real tables of 2026-05-30 ---------------------------

_CHILD = """
import json, sys
from velunor.bodies import GroundStation, Satellite, Sensor, SensorConstraints
from velunor.elements import GeodeticPosition, TLE
from velunor.enums import ReferenceFrame, TimeSystem
from velunor.time import ModifiedJulianDate, TimeSpan
lat, lon, h, line1, line2 = json.loads(sys.argv[1])
day = 61190
def at(seconds):
    return ModifiedJulianDate(day, seconds * 1_000_000_000, TimeSystem.UTC)
def elements(o):
    e = o.topocentric_state.elements
    origin = o.topocentric_state.origin_state
    return [e.right_ascension, e.declination, e.range, e.range_rate,
            [origin.position.x, origin.position.y, origin.position.z],
            [origin.velocity.x, origin.velocity.y, origin.velocity.z], o.topocentric_state.epoch.nanoseconds]
station = GroundStation(GeodeticPosition(lat, lon, h))
truth = Sensor(0.0); truth.id = "truth"; truth.range_noise = 0.0; truth.range_rate_noise = 0.0
station.add_sensor(truth)
radar = Sensor(None); radar.id = "radar"; radar.tdoa_noise = 1e-9
station.add_sensor(radar)
noisy = Sensor(1e-4); noisy.id = "noisy"; noisy.range_noise = 0.05; noisy.range_rate_noise = 1e-3
station.add_sensor(noisy)
iss = Satellite.from_tle(TLE(line1, line2))
single = {}
for frame in ("TEME", "ITRF"):
    single[frame] = [elements(station.get_simulated_observation_at_epoch("truth", iss, at(s), getattr(ReferenceFrame, frame), 3))
                     for s in range(0, 86400, 5400)]
single["noisy"] = [elements(station.get_simulated_observation_at_epoch("noisy", iss, at(s), ReferenceFrame.TEME, 2**64 - 5))
                   for s in range(0, 86400, 5400)]
errors = {}
for name, call in [
        ("ric", lambda: station.get_simulated_observation_at_epoch("truth", iss, at(0), ReferenceFrame.RIC, 3)),
        ("radar", lambda: station.get_simulated_observation_at_epoch("radar", iss, at(0), ReferenceFrame.TEME, 3))]:
    try:
        call()
        errors[name] = None
    except ValueError as e:
        errors[name] = str(e)
iss.cache_ephemeris(at(0), at(86400), TimeSpan.from_seconds(60.0))
grid = [at(60 * k) for k in range(1441)] + [at(86460)]
gate = SensorConstraints(minimum_earth_angle=1.7453292519943295)  # 100 degrees
gated = [elements(o) for o in station.get_simulated_observations("truth", iss, grid, gate, 3)]
try:
    station.get_simulated_observations("radar", iss, grid, gate, 3)
    errors["gated radar"] = None
except ValueError as e:
    errors["gated radar"] = str(e)
errors["radar outside the gate"] = len(station.get_simulated_observations(
    "radar", iss, grid, SensorConstraints(maximum_range=1.0), 3))
outside = [ModifiedJulianDate(day - 1, 86_340 * 1_000_000_000, TimeSystem.UTC), at(86_460)]
first, second = (at(g[6] // 1_000_000_000) for g in gated[:2])  # both above the horizon
ungated = [o.topocentric_state.epoch.nanoseconds for o in station.get_simulated_observations(
    "truth", iss, outside + [second, first, second] + outside, SensorConstraints(), 3)]
# The default constraints gate nothing, but a sensor on the ground never sees below its horizon.
horizon = [o.topocentric_state.epoch.nanoseconds for o in station.get_simulated_observations(
    "truth", iss, grid, SensorConstraints(), 3)]
print(json.dumps({"single": single, "gated": gated, "errors": errors, "ungated": ungated, "horizon": horizon,
                  "target": iss.id}))
"""


@pytest.fixture(scope="module")
def peer_run(tmp_path_factory):
    lines = (geo.DATA / "tle" / "stations_2026-05-30.tle").read_text().splitlines()
    k = next(i for i, line in enumerate(lines) if line.strip() == "ISS (ZARYA)")
    out = run_json_child(_CHILD, data_directory(tmp_path_factory.mktemp("eop")),
                         json.dumps([*CANBERRA, lines[k + 1], lines[k + 2]]))
    rows = geo.read_finals(geo.DATA / "ephemeris" / "finals.1980")
    sat = geo.satellites(geo.DATA / "tle" / "stations_2026-05-30.tle")["ISS (ZARYA)"]
    return out, rows, sat


def sat_teme(sat, seconds):
    """The peer's TEME state, its epoch split into whole day and fraction: a Julian date near 2.4e6
    held in one float would keep only 40 microseconds, 0.3 m of the ISS's motion."""
    error, r, v = sat.sgp4(2400000.5 + DAY, seconds / 86400.0)
    assert error == 0
    return np.array(r), np.array(v)


def site_teme(rows, seconds):
    """The site in TEME, the daily polar motion and UT1-UTC of the finals interpolated by the
    4-point Lagrange polynomial over days d-1 .. d+2 (the IERS recommendation for daily series)."""
    day, f = DAY + int(seconds // 86400), (seconds % 86400) / 86400.0
    nodes = [-1.0, 0.0, 1.0, 2.0]
    weights = [math.prod((f - b) / (a - b) for b in nodes if b != a) for a in nodes]
    xp, yp, dut1 = (sum(w * rows[day + int(a)][c] for w, a in zip(weights, nodes)) for c in range(3))
    cx, sx, cy, sy = math.cos(xp), math.sin(xp), math.cos(yp), math.sin(yp)
    r_itrf = geo.site_itrf(*CANBERRA)
    r_pef = np.array([[cx, 0.0, -sx], [sx * sy, cy, cx * sy], [sx * cy, -sy, cx * cy]]) @ r_itrf
    theta = geo.gmst82(day + f + dut1 / 86400.0)
    c, s = math.cos(theta), math.sin(theta)
    r = np.array([c * r_pef[0] - s * r_pef[1], s * r_pef[0] + c * r_pef[1], r_pef[2]])
    return r, np.array([-geo.EARTH_RATE * r[1], geo.EARTH_RATE * r[0], 0.0])


def expected(rows, sat, seconds):
    rs, vs = site_teme(rows, seconds)
    rt, vt = sat_teme(sat, seconds)
    R, W = rt - rs, vt - vs
    tau = 0.0
    for _ in range(10):
        tau = np.linalg.norm(R - vt * tau) / 299792.458
    rho = R - vt * tau
    ra = math.atan2(rho[1], rho[0]) % (2.0 * math.pi)
    dec = math.atan2(rho[2], math.hypot(rho[0], rho[1]))
    return ra, dec, np.linalg.norm(R), (R @ W) / np.linalg.norm(R), rs, vs


def test_single_observations_match_the_peer_without_a_gate(peer_run):
    out, rows, sat = peer_run
    below = 0
    for k, got in enumerate(out["single"]["TEME"]):
        ra, dec, rng, rate, rs, vs = expected(rows, sat, 5400 * k)
        assert got[0] % (2.0 * math.pi) == pytest.approx(ra, abs=2e-8)
        assert got[1] == pytest.approx(dec, abs=2e-8)
        assert got[2] == pytest.approx(rng, abs=2e-5)
        assert got[3] == pytest.approx(rate, abs=2e-6)
        assert got[4] == pytest.approx(list(rs), abs=2e-5) and got[5] == pytest.approx(list(vs), abs=2e-6)
        below += geo.angle(np.array(got[4]), np.array([math.cos(ra) * math.cos(dec), math.sin(ra) * math.cos(dec),
                                                       math.sin(dec)])) > math.pi / 2
    assert below > 0  # targets below the horizon are observed all the same
    # In ITRF the site is its Earth-fixed point, at rest.
    r_itrf = list(geo.site_itrf(*CANBERRA))
    for got in out["single"]["ITRF"]:
        assert got[4] == pytest.approx(r_itrf, abs=1e-9) and got[5] == [0.0, 0.0, 0.0]


M64 = (1 << 64) - 1


def fnv1a(state, data):
    for b in data:
        state = ((state ^ b) * 0x100000001B3) & M64
    return state


def normals(seed, seconds, sensor_id, target_id, count):
    """The first `count` standard normals of the noise stream of one simulated observation."""
    basis = 0xCBF29CE484222325
    state = 0x52192D002E96EAF1
    for word in (seed, DAY, seconds * 1_000_000_000, fnv1a(basis, sensor_id.encode()),
                 fnv1a(basis, target_id.encode())):
        state = fnv1a(state, (word & M64).to_bytes(8, "little"))

    def uniform():
        nonlocal state
        state = (state + 0x9E3779B97F4A7C15) & M64
        z = state
        z = ((z ^ (z >> 30)) * 0xBF58476D1CE4E5B9) & M64
        z = ((z ^ (z >> 27)) * 0x94D049BB133111EB) & M64
        return ((z ^ (z >> 31)) >> 11) * 2.0 ** -53

    out = []
    while len(out) < count:
        u1, u2 = uniform(), uniform()
        if u1 > 1e-300:
            out.append(math.sqrt(-2.0 * math.log(u1)) * math.cos(2.0 * math.pi * u2))
    return out


def test_noise_follows_the_seeded_stream(peer_run):
    out, rows, sat = peer_run
    for k, got in enumerate(out["single"]["noisy"]):
        ra, dec, rng, rate, _, _ = expected(rows, sat, 5400 * k)
        z = normals(2**64 - 5, 5400 * k, "noisy", out["target"], 4)
        c = max(abs(math.cos(dec)), 1e-6)
        assert got[0] % (2.0 * math.pi) == pytest.approx((ra + 1e-4 / c * z[0]) % (2.0 * math.pi), abs=2e-8)
        assert got[1] == pytest.approx(dec + 1e-4 * z[1], abs=2e-8)
        assert got[2] == pytest.approx(rng + 0.05 * z[2], abs=2e-5)
        assert got[3] == pytest.approx(rate + 1e-3 * z[3], abs=2e-6)


def test_epochs_outside_the_cached_span_are_skipped_and_repeats_kept(peer_run):
    first, second = (g[6] for g in peer_run[0]["gated"][:2])
    assert peer_run[0]["ungated"] == [second, first, second]


def test_nothing_below_the_horizon_is_observed_whatever_the_constraints(peer_run):
    # The horizon plane of the site: the WGS84 ellipsoid's normal at it, (x/a^2, y/a^2, z/b^2).
    out, rows, sat = peer_run
    a, b = 6378.137, 6378.137 * (1.0 - 1.0 / 298.257223563)
    want = []
    for k in range(1441):
        rs = site_teme(rows, 60 * k)[0]
        normal = np.array([rs[0] / a**2, rs[1] / a**2, rs[2] / b**2])
        elevation = math.pi / 2 - geo.angle(sat_teme(sat, 60 * k)[0] - rs, normal)
        assert abs(elevation) > 1e-6  # no epoch sits on the edge
        if elevation >= 0.0:
            want.append(60 * k * 1_000_000_000)
    assert 0 < len(want) < 1441 and out["horizon"] == want


def test_gated_observations_are_exactly_the_epochs_above_ten_degrees(peer_run):
    out, rows, sat = peer_run
    want = []
    for k in range(1441):
        rs = site_teme(rows, 60 * k)[0]
        # The mask holds at the site's geodetic horizon: up is the WGS-84 normal (x/a^2, y/a^2, z/b^2).
        up = np.array([rs[0] / geo.WGS84_A**2, rs[1] / geo.WGS84_A**2, rs[2] / (geo.WGS84_A * (1 - geo.WGS84_F))**2])
        elevation = math.pi / 2 - geo.angle(sat_teme(sat, 60 * k)[0] - rs, up)
        assert abs(elevation - math.radians(10.0)) > 1e-6  # no epoch sits on the edge
        if elevation >= math.radians(10.0):
            want.append(60 * k * 1_000_000_000)
    assert want and [g[6] for g in out["gated"]] == want  # the epoch after the cached span is skipped
    for got in out["gated"]:
        ra, dec, rng, rate, _, _ = expected(rows, sat, got[6] / 1e9)
        assert (got[0] % (2.0 * math.pi), got[1]) == pytest.approx((ra, dec), abs=2e-8)
        assert (got[2], got[3]) == pytest.approx((rng, rate), abs=2e-5)


def test_refusals_of_the_simulation(peer_run):
    errors = peer_run[0]["errors"]
    tdoa = "sensor 'radar' declares tdoa_noise, but TDOA synthesis is out of scope for simulated observations"
    assert errors["radar"] == tdoa and errors["gated radar"] == tdoa
    assert errors["radar outside the gate"] == 0
    assert errors["ric"] == "Unsupported reference frame transformation from ITRF to RIC"


def test_duplicate_ids_use_the_first_and_noise_is_a_pure_function_of_its_inputs():
    # A Cartesian target asked at its own epoch, inside the fixture tables.
    from velunor.elements import CartesianState, CartesianVector
    epoch = ModifiedJulianDate(57750, 0, TimeSystem.UTC)
    state = CartesianState(epoch, ReferenceFrame.TEME, CartesianVector(7000.0, 300.0, 100.0),
                           CartesianVector(0.1, 7.4, 0.5))

    def target(target_id):
        t = Satellite().with_cartesian_state(state)
        t.id = target_id
        return t

    station = GroundStation(site())
    station.add_sensor(sensor("cam", angular_noise=1e-4, range_noise=0.05))
    station.add_sensor(sensor("cam", angular_noise=0.0, range_noise=0.0))
    station.add_sensor(sensor("exact", angular_noise=0.0, range_noise=0.0))

    def measure(sensor_id="cam", target_id="T", seed=11):
        e = station.get_simulated_observation_at_epoch(sensor_id, target(target_id), epoch, ReferenceFrame.TEME,
                                                       seed).topocentric_state.elements
        return e.right_ascension, e.declination, e.range, e.range_rate

    first = measure()
    assert first == measure() and first[3] is None
    exact = measure("exact")
    assert first != exact and abs(first[2] - exact[2]) < 1.0  # the noisy first sensor answered
    for other in (measure(target_id="U"), measure(seed=12)):
        assert other[0] != first[0] and other[2] != first[2]
    assert measure("exact", seed=99) == exact
