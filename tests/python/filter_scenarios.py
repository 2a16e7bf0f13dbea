"""The scenario pieces the filter tests share: the two-body satellite of December 2016 and its
a priori, geocentric radar observations, the data directory of the 2026 real passes, an independent
numpy model (equinoctial maps, the geocentric angles-and-range model, central differences), the
filters' SplitMix64 random streams written again in Python, and the real passes of 2026-05-30
(python-sgp4 truth, a radar and a telescope turning with the Earth, child processes that run a
filter over them)."""

import json
import math
import shutil
from pathlib import Path

import numpy as np

from velunor.bodies import Satellite, Sensor
from velunor.elements import CartesianState, CartesianVector, TopocentricElements, TopocentricState
from velunor.enums import CovarianceType, ReferenceFrame, TimeSystem
from velunor.estimation import CovarianceMatrix, Observation
from velunor.time import ModifiedJulianDate

DATA = Path(__file__).resolve().parents[1] / "data"
HELPERS = str(Path(__file__).resolve().parent)  # this folder, for the path of child processes
MU = 398600.4415
EPOCH = ModifiedJulianDate(57745, 0, TimeSystem.UTC)
R0 = (7000.0, 100.0, 50.0)
V0 = (0.1, 7.4, 1.0)


# ---- the satellite and its observations ------------------------------------------------------------

def state(epoch, r, v):
    return CartesianState(epoch, ReferenceFrame.TEME, CartesianVector(*map(float, r)), CartesianVector(*map(float, v)))


def a_priori(covariance=None, r=R0, v=V0):
    """The satellite at r, v at EPOCH, with the TEME covariance given (a 6x6 array) or none."""
    sat = Satellite().with_cartesian_state(state(EPOCH, r, v))
    if covariance is not None:
        sat = sat.with_covariance(CovarianceMatrix.from_matrix([list(map(float, row)) for row in covariance],
                                                               CovarianceType.Inertial(ReferenceFrame.TEME)))
    return sat


def geocentric_observation(ra, dec, rng, angular=1e-4, range_noise=0.02, obs_id=None, epoch=EPOCH):
    """Right ascension, declination and range from the geocentre, light time off, by the sensor "radar"."""
    sensor = Sensor(angular)
    sensor.range_noise = range_noise
    sensor.id = "radar"
    elements = TopocentricElements(float(ra), float(dec))
    elements.range = float(rng)
    origin = state(epoch, (0.0, 0.0, 0.0), (0.0, 0.0, 0.0))
    obs = Observation(sensor, TopocentricState(epoch, elements, ReferenceFrame.TEME, origin))
    obs.light_time_correction = False
    if obs_id is not None:
        obs.id = obs_id
    return obs


def pass_data_directory(tmp_path):
    """Finals, leap seconds, space weather and the DE421 Sun and Moon around 2026-05-30."""
    for source in (DATA / "ephemeris" / "finals.1980", DATA / "eop" / "tai-utc.dat",
                   DATA / "eop" / "space-weather.csv", DATA / "body_angles" / "sun.441",
                   DATA / "body_angles" / "moon.441"):
        shutil.copy(source, tmp_path / source.name)
    return tmp_path


# ---- numpy model -----------------------------------------------------------------------------------

def kepler_to_cartesian(a, e, i, node, argp, m):
    ea = m
    for _ in range(50):
        ea = ea - (ea - e * math.sin(ea) - m) / (1.0 - e * math.cos(ea))
    p = a * (1.0 - e * e)
    nu = 2.0 * math.atan2(math.sqrt(1 + e) * math.sin(ea / 2), math.sqrt(1 - e) * math.cos(ea / 2))
    r = p / (1 + e * math.cos(nu))
    rp = np.array([r * math.cos(nu), r * math.sin(nu), 0.0])
    vp = math.sqrt(MU / p) * np.array([-math.sin(nu), e + math.cos(nu), 0.0])
    cO, sO, ci, si, cw, sw = math.cos(node), math.sin(node), math.cos(i), math.sin(i), math.cos(argp), math.sin(argp)
    rot = np.array([[cO * cw - sO * sw * ci, -cO * sw - sO * cw * ci, sO * si],
                    [sO * cw + cO * sw * ci, -sO * sw + cO * cw * ci, -cO * si],
                    [sw * si, cw * si, ci]])
    return np.concatenate([rot @ rp, rot @ vp])


def equinoctial_to_cartesian(x):
    a, af, ag, chi, psi, lon = x[:6]
    e = math.hypot(af, ag)
    i = 2.0 * math.atan(math.hypot(chi, psi))
    node = math.atan2(chi, psi)
    varpi = math.atan2(ag, af)
    return kepler_to_cartesian(a, e, i, node, varpi - node, lon - varpi)


def cartesian_to_equinoctial(c):
    r, v = np.array(c[:3]), np.array(c[3:6])
    h = np.cross(r, v)
    e_vec = np.cross(v, h) / MU - r / np.linalg.norm(r)
    a = 1.0 / (2.0 / np.linalg.norm(r) - v @ v / MU)
    w = h / np.linalg.norm(h)
    chi, psi = w[0] / (1.0 + w[2]), -w[1] / (1.0 + w[2])
    # Equinoctial frame f, g.
    k = 1.0 / (1.0 + chi * chi + psi * psi)
    f = k * np.array([1 - chi * chi + psi * psi, 2 * chi * psi, -2 * chi])
    g = k * np.array([2 * chi * psi, 1 + chi * chi - psi * psi, 2 * psi])
    af, ag = e_vec @ f, e_vec @ g
    x1, y1 = r @ f, r @ g
    b = 1.0 / (1.0 + math.sqrt(1.0 - af * af - ag * ag))
    # Eccentric longitude F from the position in the f, g frame.
    root = a * math.sqrt(1 - af * af - ag * ag)
    sin_f = ag + ((1 - ag * ag * b) * y1 - ag * af * b * x1) / root
    cos_f = af + ((1 - af * af * b) * x1 - ag * af * b * y1) / root
    big_f = math.atan2(sin_f, cos_f)
    lon = (big_f + ag * math.cos(big_f) - af * math.sin(big_f)) % (2 * math.pi)
    return np.array([a, af, ag, chi, psi, lon])


def geocentric_model(c):
    r = c[:3]
    return np.array([math.atan2(r[1], r[0]), math.atan2(r[2], math.hypot(r[0], r[1])), np.linalg.norm(r)])


def central_jacobian(f, x, steps=(1e-4,) * 3 + (1e-7,) * 3):
    """∂f/∂x by central differences with the given steps (by default 0.1 m and 0.1 mm/s for a state)."""
    x = np.array(x, dtype=float)
    cols = []
    for k, h in enumerate(steps):
        up, down = x.copy(), x.copy()
        up[k] += h
        down[k] -= h
        cols.append((f(up) - f(down)) / (2.0 * h))
    return np.array(cols).T


# ---- the filters' random streams -------------------------------------------------------------------
# SplitMix64 output k + 1 of the seed starts stream k; uniforms from the top 53 bits; the cosine
# branch of Box-Muller, one normal per pair.

M64 = (1 << 64) - 1
GAMMA = 0x9E3779B97F4A7C15


def mix(x):
    x ^= x >> 30
    x = (x * 0xBF58476D1CE4E5B9) & M64
    x ^= x >> 27
    x = (x * 0x94D049BB133111EB) & M64
    return x ^ (x >> 31)


class Stream:
    def __init__(self, seed, k):
        self.s = mix((seed + (k + 1) * GAMMA) & M64)

    def uniform(self):
        self.s = (self.s + GAMMA) & M64
        return (mix(self.s) >> 11) * 2.0 ** -53

    def normal(self):
        while True:
            u1, u2 = self.uniform(), self.uniform()
            if u1 > 1e-300:
                return math.cos(2.0 * math.pi * u2) * math.sqrt(-2.0 * math.log(u1))


def draw(stream, mean, lower, count):
    """`count` draws mean + lower·n, n standard normals of `stream`."""
    return np.array([mean + lower @ np.array([stream.normal() for _ in mean]) for _ in range(count)])


# ---- the request of a filter child process -----------------------------------------------------------
# A child process that runs a filter on the 2026 tables reads a JSON request: the day, the radar's
# noise, its observations (TEME observer states and measured values, epochs in ns of the day) and
# the a priori; it puts req["helpers"] (this folder) on its path and builds both here.

def request_observations(req):
    """The observations of the request, in its order: radar ones (with a range) by the sensor "radar",
    angles-only ones by the sensor "telescope" of noise req["optical"]."""
    def epoch(ns):
        return ModifiedJulianDate(req["day"], ns, TimeSystem.UTC)
    sensor = Sensor(req["angular"])
    sensor.range_noise = req["range_noise"]
    sensor.id = "radar"
    telescope = None
    if "optical" in req:
        telescope = Sensor(req["optical"])
        telescope.id = "telescope"
    observations = []
    for o in req["observations"]:
        e = epoch(o["ns"])
        el = TopocentricElements(o["ra"], o["dec"])
        if "range" in o:
            el.range = o["range"]
        obs = Observation(sensor if "range" in o else telescope,
                          TopocentricState(e, el, ReferenceFrame.TEME, state(e, o["site_r"], o["site_v"])))
        obs.light_time_correction = req["light_time"]
        observations.append(obs)
    return observations


def request_a_priori(req):
    """The a priori of the request: its state, drag coefficient (2.2 unless given) and TEME sigmas."""
    prior = req["a_priori"]
    sat = Satellite().with_cartesian_state(state(ModifiedJulianDate(req["day"], prior["ns"], TimeSystem.UTC),
                                                 prior["r"], prior["v"]))
    sat.drag_coefficient = prior.get("drag", 2.2)
    return sat.with_covariance(CovarianceMatrix(prior["sigmas"], CovarianceType.Inertial(ReferenceFrame.TEME)))


# ---- a radar pass on 2026-05-30 ---------------------------------------------------------------------
# python-sgp4 propagates an element set of the day as truth; a radar on the Earth's surface near the
# sub-satellite point of the pass centre turns with the Earth (ω about the TEME z axis). Children
# that run a pass put this folder on their path (sys.argv[1]) and import these.

PASS_DAY = 61190  # MJD of 2026-05-30, the element epoch's day
PASS_MIDDLE = 43200.0 + 1800.0  # s of the day: the pass centre
OMEGA_EARTH = 7.292115e-5  # rad/s
EARTH_RADIUS = 6378.137  # km


def sgp4_truth(line1, line2):
    """seconds of PASS_DAY -> the python-sgp4 TEME position and velocity (numpy) of the element set."""
    from sgp4.api import Satrec
    sat = Satrec.twoline2rv(line1, line2)

    def truth(seconds):
        jd = 2400000.5 + PASS_DAY + seconds / 86400.0
        e, r, v = sat.sgp4(math.floor(jd), jd - math.floor(jd))
        assert e == 0
        return np.array(r), np.array(v)
    return truth


def pass_site(truth, offset=(0.05, -0.04, 0.03)):
    """seconds -> the TEME position and velocity of a site on the Earth's surface near the
    sub-satellite point of the pass centre of `truth` (displaced by `offset` Earth radii), turning
    with the Earth: by default the radar under the pass."""
    r_mid, _ = truth(PASS_MIDDLE)
    site_mid = EARTH_RADIUS * (r_mid / np.linalg.norm(r_mid) + np.array(offset))
    site_mid *= EARTH_RADIUS / np.linalg.norm(site_mid)

    def site(seconds):
        a = OMEGA_EARTH * (seconds - PASS_MIDDLE)
        rot = np.array([[math.cos(a), -math.sin(a), 0.0], [math.sin(a), math.cos(a), 0.0], [0.0, 0.0, 1.0]])
        r = rot @ site_mid
        return r, np.cross([0.0, 0.0, OMEGA_EARTH], r)
    return site


def pass_epoch(seconds):
    return ModifiedJulianDate(PASS_DAY, int(round(seconds * 1e9)), TimeSystem.UTC)


def pass_state(seconds, r, v):
    return state(pass_epoch(seconds), r, v)


# ---- the pass seen by the radar and by a telescope ----------------------------------------------------
# The radar under the pass measures range and angles, a telescope on the other side of the track
# angles only, in turn; geometric angles (light time off), seeded Gaussian noise. The request is the
# one request_observations and request_a_priori read.

TELESCOPE_OFFSET = (-0.04, 0.05, -0.03)


def mixed_pass_request(lines, times, offset, sigmas, seed, radar=(5e-5, 0.01), optical=5e-6):
    """The request over `times` (s of PASS_DAY): the radar at even positions, the telescope at odd
    ones, with noise `radar` (rad, km) and `optical` (rad); the a priori at times[0], `offset`
    (dr km, dv km/s) off the python-sgp4 truth of the element set `lines`, with TEME sigmas `sigmas`.
    Also returns the truth (seconds -> r, v)."""
    truth = sgp4_truth(*lines)
    sites = (pass_site(truth), pass_site(truth, TELESCOPE_OFFSET))
    rng = np.random.default_rng(seed)
    observations = []
    for k, t in enumerate(times):
        site_r, site_v = sites[k % 2](t)
        r, _ = truth(t)
        los = r - site_r
        angular = radar[0] if k % 2 == 0 else optical
        dec = math.asin(los[2] / np.linalg.norm(los))
        # The sensor's angular noise lies on the sky: σ / cos δ in right ascension.
        o = {"ns": int(round(t * 1e9)), "ra": math.atan2(los[1], los[0]) + rng.normal(0.0, angular / math.cos(dec)),
             "dec": dec + rng.normal(0.0, angular), "site_r": site_r.tolist(), "site_v": site_v.tolist()}
        if k % 2 == 0:
            o["range"] = float(np.linalg.norm(los)) + rng.normal(0.0, radar[1])
        observations.append(o)
    r0, v0 = truth(times[0])
    dr, dv = offset
    return {"day": PASS_DAY, "helpers": HELPERS, "angular": radar[0], "range_noise": radar[1],
            "optical": optical, "light_time": False, "observations": observations,
            "a_priori": {"ns": int(round(times[0] * 1e9)), "r": (r0 + np.array(dr)).tolist(),
                         "v": (v0 + np.array(dv)).tolist(), "sigmas": list(sigmas)}}, truth


# A child that runs a sample-based filter (req["filter"]: "ParticleFilter" or "EnsembleKalmanFilter",
# of req["size"] members, process noise of acceleration spectral density req["psd"] km²/s³ per axis
# when given, on a pool of req["threads"] workers when given) over the observations of a request one at a time, and reports after every update the
# estimate, its covariance and the effective sample size (the particle filter's; None for the
# ensemble filter).
MEMBER_PASS_CHILD = """
    import json, sys
    from velunor import estimation

    import velunor
    req = json.load(sys.stdin)
    if "threads" in req:
        velunor.set_thread_count(req["threads"])
    sys.path.insert(0, req["helpers"])
    from filter_scenarios import request_a_priori, request_observations
    observations = request_observations(req)
    f = getattr(estimation, req["filter"])(observations, request_a_priori(req))
    if req["filter"] == "ParticleFilter":
        f.num_particles = req["size"]
    else:
        f.ensemble_size = req["size"]
    if "psd" in req:
        f.set_process_noise(estimation.ProcessNoise.cartesian([req["psd"]] * 3, []))
    steps = []
    for o in observations:
        accepted = f.process_observation(o)
        est = f.current_estimate
        c = est.cartesian_state
        steps.append({"accepted": accepted, "ns": c.epoch.nanoseconds, "state": [*list(c.position), *list(c.velocity)],
                      "covariance": est.covariance.matrix, "ess": getattr(f, "effective_sample_size", None)})
    print(json.dumps(steps))
"""


def iss_lines():
    lines = (DATA / "tle" / "stations_2026-05-30.tle").read_text().splitlines()
    i = next(k for k, line in enumerate(lines) if line.strip() == "ISS (ZARYA)")
    return [lines[i + 1].rstrip(), lines[i + 2].rstrip()]


def mixed_pass(tmp_path, filter_name, size, count=49, threads=None):
    """Runs the filter (MEMBER_PASS_CHILD) over an eight-minute pass of the ISS seen in turn by the
    radar (range 20 m, angles 100 µrad) and the telescope (angles 20 µrad), from an a priori 0.8 km and
    1.1 m/s off the truth with sigmas 1 km and 1 m/s (the first `count` of 49 observations, every 10 s;
    on a pool of `threads` workers when given); returns the truth and the steps."""
    from child_process import run_json_child
    times = [PASS_MIDDLE - 240.0 + 10.0 * k for k in range(count)]
    offset = ([0.48, -0.512, 0.384], [0.00064, 0.00064, -0.00064])  # 0.8 km, 1.1 m/s
    req, truth = mixed_pass_request(iss_lines(), times, offset, [1.0] * 3 + [1e-3] * 3, seed=5,
                                    radar=(1e-4, 0.02), optical=2e-5)
    req.update({"filter": filter_name, "size": size})
    if threads is not None:
        req["threads"] = threads
    steps = run_json_child(MEMBER_PASS_CHILD, pass_data_directory(tmp_path), stdin=json.dumps(req), timeout=900)
    assert len(steps) == len(times)
    return truth, steps


def position_error_and_nees(truth, step):
    """|r − r_truth| [km] of a step's estimate and its position NEES under the step's covariance."""
    r, _ = truth(step["ns"] * 1e-9)
    error = np.array(step["state"][:3]) - r
    return np.linalg.norm(error), error @ np.linalg.solve(np.array(step["covariance"])[:3, :3], error)


# ---- two nights of a geostationary object seen from La Palma -----------------------------------------
# EUTELSAT 5 WEST B (tests/data/tle/uct_geo_2026-05-30.tle, from the CelesTrak mirror of 2026-05-30)
# propagated by python-sgp4 is the truth; a telescope at the Roque de los Muchachos (28.7606° N,
# 17.8792° W, 2.396 km) takes a tracklet of three angles 60 s apart every two hours from 21:00 to
# 05:00 UTC on the nights of 2026-05-30 and 31 (30 sightings), one arcsecond of seeded noise per axis,
# light time in the angles and in the model. The a priori is 10 km off in position (sigmas 10 km and
# 1 m/s per axis). A child runs the filter named in sys.argv[2] ("ParticleFilter" with sys.argv[3]
# particles, or "ExtendedKalmanFilter") and prints the final estimate, its covariance, the position
# error against the truth and the ids the filter rejected.
GEO_SIGHTINGS_CHILD = """
    import json, math, sys
    sys.path.insert(0, sys.argv[1])
    import numpy as np
    from sgp4.api import jday
    import uct_scenarios as sc
    from velunor.bodies import Satellite, Sensor
    from velunor.elements import CartesianState, CartesianVector, TopocentricElements, TopocentricState
    from velunor.enums import CovarianceType, ReferenceFrame
    from velunor.estimation import CovarianceMatrix, ExtendedKalmanFilter, Observation, ParticleFilter

    sat = sc.load_satellites()["EUTELSAT 5 WEST B"]
    site = ("la-palma", 28.7606, -17.8792, 2.396)
    rng = np.random.default_rng(1)
    jd0, fr0 = jday(2026, 5, 30, 21, 0, 0.0)
    times = [night * 86400.0 + t * 7200.0 + k * 60.0 for night in range(2) for t in range(5) for k in range(3)]
    sensor = Sensor(sc.ARCSEC)
    sensor.id = site[0]
    observations = []
    for n, s in enumerate(times):
        ra, dec, r_obs, v_obs = sc._angles(sat, site, jd0, fr0 + s / 86400.0)
        dec += sc.ARCSEC * rng.standard_normal()
        ra += sc.ARCSEC * rng.standard_normal() / math.cos(dec)
        epoch = sc._epoch(jd0, fr0 + s / 86400.0)
        origin = CartesianState(epoch, ReferenceFrame.TEME, CartesianVector(*map(float, r_obs)),
                                CartesianVector(*map(float, v_obs)))
        o = Observation(sensor, TopocentricState(epoch, TopocentricElements(float(ra), float(dec)),
                                                 ReferenceFrame.TEME, origin))
        o.id = f"s{n}"
        observations.append(o)

    def truth(s):
        return [np.array(x) for x in sat.sgp4(jd0, fr0 + s / 86400.0)[1:]]
    r0, v0 = truth(0.0)
    offset = np.array([6.0, -6.0, 5.0])
    offset *= float(sys.argv[4]) / np.linalg.norm(offset)
    prior = Satellite().with_cartesian_state(CartesianState(sc._epoch(jd0, fr0), ReferenceFrame.TEME,
                                                            CartesianVector(*(r0 + offset)), CartesianVector(*v0)))
    prior = prior.with_covariance(CovarianceMatrix([10.0] * 3 + [1e-3] * 3, CovarianceType.Inertial(ReferenceFrame.TEME)))
    if sys.argv[2] == "ParticleFilter":
        f = ParticleFilter(observations, prior)
        f.num_particles = int(sys.argv[3])
        estimate = f.solve()
    else:
        f = ExtendedKalmanFilter(observations, prior)
        f.solve()
        estimate = f.current_estimate
    c = estimate.cartesian_state
    r = np.array([c.position.x, c.position.y, c.position.z])
    covariance = np.array(estimate.covariance.matrix)[:3, :3]
    error = r - truth(times[-1])[0]
    print(json.dumps({"error": float(np.linalg.norm(error)),
                      "nees": float(error @ np.linalg.solve(covariance, error)),
                      "sigmas": np.sqrt(np.diag(covariance)).tolist(),
                      "weighted_rms": estimate.get_weighted_rms(observations),
                      "rejected": list(f.rejected_observation_ids), "count": len(observations)}))
"""


def geo_sightings(tmp_path, filter_name, particles=300, offset_km=10.0):
    """The result of GEO_SIGHTINGS_CHILD for the filter, on the 2026 tables."""
    from child_process import run_json_child
    return run_json_child(GEO_SIGHTINGS_CHILD, pass_data_directory(tmp_path), HELPERS, filter_name, particles,
                          offset_km, timeout=300)
