"""A simulated night of four real geosynchronous objects for the end-to-end UCT pipeline checks and
benchmark.

ANIK G1, NIMIQ 4, SES-10 and TDRS 3 (tests/data/tle/uct_night_2026-05-30.tle, from the CelesTrak
mirror of 2026-05-30) are propagated by python-sgp4, the independent truth, over 2026-05-31
04:00-08:20 UTC, while both sites below are dark. Two telescopes observe them:

- a northern one at 32.44 N, 110.79 W, 2.79 km and a southern one at 30.17 S, 70.81 W, 2.2 km; TDRS 3
  (12.6 degrees of inclination, near 49 W) stays below 15 degrees of elevation from the north and is
  seen from the south only;
- every 80 minutes for 4 hours each telescope takes one tracklet of every object it sees: 5 angles
  over 2 minutes (30 s apart), declared sigma one arcsecond;
- between its tracklets the same telescope's survey camera reports single detections of the same
  objects (declared sigma two arcseconds), no two of one camera closer than the formation's
  five-minute gap, so that they reach candidates only through expansion;
- junk: random sky points of the survey cameras, away from every other detection of their camera;
- one repeated id: a real single detection of NIMIQ 4 and a second record with the same id whose
  right ascension differs by 20 arcseconds.

Every angle is the light-time-corrected TEME right ascension and declination of the python-sgp4
position with one arcsecond of seeded Gaussian noise per axis; the observer is given as its TEME state
(the site geometry and Earth rotation of uct_scenarios). The batch is handed over in time order.

For the catalog checks the generator carries a Constellation of the real sets of NIMIQ 4 and SES-10,
and the module plants a co-orbital copy of NIMIQ 4 (same elements, mean anomaly moved by 4 km along the
track, seen beside the original) and SES-10 after a 2 m/s prograde burn 8 hours before the night (its
python-sgp4 state at the burn plus the velocity change, turned into a new element set by sgp4init on
its osculating elements; seen instead of the original). Every observation within 500 km of a catalogued
track is the catalog's under the default association grading, so the planted objects run under a
configuration file whose association table cuts at 0.5, 1 and 2 km (TIGHT_CONFIG): the catalogued
objects' own detections stay within 0.9 km of their tracks, the planted ones are 3 km and more away.

Variants (`variant_detections`, `generator_for`): "plain" (default generator), "ekf" (EKF refinement),
"ekf_tracklets" (EKF refinement of the night without survey singles), "catalog", "coorbital" and
"burn" (the catalog above, with the planted objects), and "wide": the night without survey singles
plus the two objects of tests/data/tle/uct_geo_2026-05-30.tle that the southern telescope sees above
15 degrees (UFO 10 (USA 146) and TELSTAR 11N), six objects in all, so that refinement has more
candidates than a benchmark has worker threads.

Detections are plain records (`Detection`), free of the library, so that a test process can build the
expected answer while a child process with the 2026 Earth-orientation and Sun and Moon tables runs the
pipeline (`run_pipeline`, `child_main`)."""

import json
import math
import os
import sys
from dataclasses import dataclass
from pathlib import Path

import numpy as np
from sgp4.api import WGS72, Satrec, jday

import uct_scenarios as sc

DATA = Path(__file__).resolve().parents[1] / "data"
TLE_PATH = DATA / "tle" / "uct_night_2026-05-30.tle"
# The extra objects of the "wide" night; their survey singles would fall within the formation's
# five-minute gap of the other objects' singles on the southern survey camera, so it has none.
WIDE_TLE_PATH = DATA / "tle" / "uct_geo_2026-05-30.tle"
WIDE_OBJECTS = ("UFO 10 (USA 146)", "TELSTAR 11N")
# The tables of the night: IERS finals and DE421 Sun and Moon around 2026-05-30, leap seconds and
# CelesTrak space weather.
NIGHT_TABLES = (DATA / "ephemeris" / "finals.1980", DATA / "body_angles" / "sun.441", DATA / "body_angles" / "moon.441",
                DATA / "eop" / "tai-utc.dat", DATA / "eop" / "space-weather.csv")

OBJECTS = ("ANIK G1", "NIMIQ 4", "SES-10", "TDRS 3")
CATALOGUED = ("NIMIQ 4", "SES-10")
SITE_NORTH = ("scope-north", 32.44, -110.79, 2.79)
SITE_SOUTH = ("scope-south", -30.17, -70.81, 2.2)
SITES = (SITE_NORTH, SITE_SOUTH)
MIN_ELEVATION_DEG = 15.0

# 2026-05-31 04:00 UTC, as seconds after uct_scenarios' NIGHT_START (2026-05-30 22:00 UTC).
NIGHT_OFFSET = 6.0 * 3600.0
REVISIT = 4800.0           # 80 min
REVISITS = 4               # 0, 80, 160, 240 min
TRACKLET_OBS = 5
TRACKLET_SPACING = 30.0    # 5 angles over 2 min
OBJECT_STAGGER = 150.0     # between the tracklets of one revisit
SOUTH_DELAY = 1200.0       # the southern telescope runs 20 min behind the northern one
SINGLE_TIMES = (1200.0, 3000.0)  # survey singles after each tracklet start, before the next revisit
SINGLE_STAGGER = 400.0     # between objects, above the formation's five-minute gap
TRACKLET_SIGMA = sc.ARCSEC
SURVEY_SIGMA = 2.0 * sc.ARCSEC
NOISE = sc.ARCSEC
JUNK_COUNT = 10
JUNK_CLEARANCE = 330.0     # seconds from every other detection of the junk's camera
SEED = 20260531


@dataclass(frozen=True)
class Detection:
    """One angles-only detection: id, camera (sensor id) and its declared sigma, UTC instant as
    (jd, fraction) relative to uct_scenarios' NIGHT_START, TEME angles and observer state, and the
    object it belongs to (None for junk and for the conflicting repeated id)."""
    id: str
    sensor: str
    sigma: float
    offset: float
    ra: float
    dec: float
    r_obs: tuple
    v_obs: tuple
    truth: str | None


def load_satellites(path=TLE_PATH):
    """name -> Satrec of the three-line sets of `path` (default: the night's four objects)."""
    lines = [line.rstrip("\r") for line in path.read_text().split("\n") if line.strip()]
    return {lines[k].strip(): Satrec.twoline2rv(lines[k + 1], lines[k + 2]) for k in range(0, len(lines), 3)}


def catalog_id(name):
    """The satellite id a catalog member built from the object's set carries: its catalog number."""
    return tle_lines()[name][0][2:7].strip()


def tle_lines():
    """name -> (line 1, line 2) of the night's four objects."""
    lines = [line.rstrip("\r") for line in TLE_PATH.read_text().split("\n") if line.strip()]
    return {lines[k].strip(): (lines[k + 1], lines[k + 2]) for k in range(0, len(lines), 3)}


def jd_of(offset):
    """(jd, fraction) of the instant offset seconds after NIGHT_START."""
    jd0, fr0 = jday(*sc.NIGHT_START)
    return jd0, fr0 + offset / 86400.0


def elevation_deg(sat, site, offset):
    """Geodetic elevation of the satellite seen from the site (TEME, geometric)."""
    jd, fr = jd_of(offset)
    r_obs, _ = sc._site_teme(site, jd, fr)
    _, r_sat, _ = sat.sgp4(jd, fr)
    _, lat, _, _ = site
    lat = math.radians(lat)
    # The geodetic zenith is the site's ECEF normal turned by the same Earth rotation as the site.
    lon_teme = math.atan2(r_obs[1], r_obs[0])
    up = np.array([math.cos(lat) * math.cos(lon_teme), math.cos(lat) * math.sin(lon_teme), math.sin(lat)])
    los = np.array(r_sat) - r_obs
    return math.degrees(math.asin(float(los @ up) / float(np.linalg.norm(los))))


def _detect(sat, site, offset, rng, ident, sensor, sigma, truth):
    jd, fr = jd_of(offset)
    ra, dec, r_obs, v_obs = sc._angles(sat, site, jd, fr)
    dec_noisy = dec + NOISE * rng.standard_normal()
    ra_noisy = (ra + NOISE * rng.standard_normal() / math.cos(dec)) % (2.0 * math.pi)
    return Detection(ident, sensor, sigma, offset, float(ra_noisy), float(dec_noisy), tuple(map(float, r_obs)),
                     tuple(map(float, v_obs)), truth)


def survey_id(site):
    return site[0] + "-survey"


def simulate_object(sat, name, k, rng, sites=SITES, singles=True):
    """Tracklets and (with singles) survey singles of one object (index k in the stagger) from every
    site that sees it."""
    out = []
    for site in sites:
        delay = SOUTH_DELAY if site is SITE_SOUTH else 0.0
        for r in range(REVISITS):
            start = NIGHT_OFFSET + delay + r * REVISIT + k * OBJECT_STAGGER
            if elevation_deg(sat, site, start) < MIN_ELEVATION_DEG:
                continue
            for j in range(TRACKLET_OBS):
                offset = start + j * TRACKLET_SPACING
                out.append(_detect(sat, site, offset, rng, f"{name}@{site[0]}+{offset - NIGHT_OFFSET:.0f}",
                                   site[0], TRACKLET_SIGMA, name))
            if r + 1 == REVISITS or not singles:
                continue
            for after in SINGLE_TIMES:
                offset = NIGHT_OFFSET + delay + r * REVISIT + after + k * SINGLE_STAGGER
                out.append(_detect(sat, site, offset, rng, f"{name}@{survey_id(site)}+{offset - NIGHT_OFFSET:.0f}",
                                   survey_id(site), SURVEY_SIGMA, name))
    return out


def _junk(rng, detections, count=JUNK_COUNT):
    """Random sky points of the survey cameras (right ascension anywhere, declination -20..+20 deg),
    each at least JUNK_CLEARANCE seconds from every other detection of its camera."""
    out = []
    lo, hi = NIGHT_OFFSET, NIGHT_OFFSET + (REVISITS - 1) * REVISIT + SOUTH_DELAY + 600.0
    while len(out) < count:
        site = SITES[int(rng.integers(0, 2))]
        offset = float(rng.uniform(lo, hi))
        times = [d.offset for d in detections + out if d.sensor == survey_id(site)]
        if any(abs(t - offset) < JUNK_CLEARANCE for t in times):
            continue
        jd, fr = jd_of(offset)
        r_obs, v_obs = sc._site_teme(site, jd, fr)
        ra = float(rng.uniform(0.0, 2.0 * math.pi))
        dec = float(math.radians(rng.uniform(-20.0, 20.0)))
        out.append(Detection(f"junk@{survey_id(site)}#{len(out)}", survey_id(site), SURVEY_SIGMA, offset, ra, dec,
                             tuple(map(float, r_obs)), tuple(map(float, v_obs)), None))
    return out


def _conflicting_pair(sat, rng):
    """A real single of NIMIQ 4 from the southern survey camera and a second record of the same id
    whose right ascension is 20 arcseconds larger: the id is delivered twice with different content."""
    offset = NIGHT_OFFSET + SOUTH_DELAY + 2 * REVISIT + 2200.0
    first = _detect(sat, SITE_SOUTH, offset, rng, "repeat@scope-south-survey", survey_id(SITE_SOUTH), SURVEY_SIGMA,
                    None)
    second = Detection(first.id, first.sensor, first.sigma, first.offset, first.ra + 20.0 * sc.ARCSEC, first.dec,
                       first.r_obs, first.v_obs, None)
    return first, second


def coorbital_copy(sat, along_track_km):
    """sat's elements with the mean anomaly moved by along_track_km along the orbit (python-sgp4)."""
    a_km = (398600.8 / (sat.no_kozai / 60.0) ** 2) ** (1.0 / 3.0)
    return _reinit(sat, sat.ecco, sat.argpo, sat.inclo, sat.mo + along_track_km / a_km, sat.no_kozai, sat.nodeo)


def _reinit(sat, ecco, argpo, inclo, mo, no_kozai, nodeo, epoch=None):
    copy = Satrec()
    copy.sgp4init(WGS72, "i", sat.satnum, sat.jdsatepoch - 2433281.5 + sat.jdsatepochF if epoch is None else epoch,
                  sat.bstar, sat.ndot, sat.nddot, ecco, argpo, inclo, mo, no_kozai, nodeo)
    return copy


def burned_copy(sat, burn_offset, delta_v_kms):
    """The object after an impulsive velocity change delta_v_kms (TEME, km/s) at burn_offset seconds
    after NIGHT_START: its osculating elements there become the elements (epoch at the burn) of a new
    python-sgp4 set, the truth of the burned object."""
    jd, fr = jd_of(burn_offset)
    _, r, v = sat.sgp4(jd, fr)
    r = np.array(r)
    v = np.array(v) + np.asarray(delta_v_kms)
    mu = 398600.8  # WGS-72, the gravity model of python-sgp4's WGS72 mode
    h = np.cross(r, v)
    n_vec = np.cross([0.0, 0.0, 1.0], h)
    e_vec = ((v @ v - mu / np.linalg.norm(r)) * r - (r @ v) * v) / mu
    e = float(np.linalg.norm(e_vec))
    a = 1.0 / (2.0 / np.linalg.norm(r) - v @ v / mu)
    inc = math.acos(h[2] / np.linalg.norm(h))
    raan = math.atan2(n_vec[1], n_vec[0]) % (2.0 * math.pi)
    argp = math.acos(np.clip(n_vec @ e_vec / (np.linalg.norm(n_vec) * e), -1.0, 1.0))
    if e_vec[2] < 0.0:
        argp = 2.0 * math.pi - argp
    nu = math.acos(np.clip(e_vec @ r / (e * np.linalg.norm(r)), -1.0, 1.0))
    if r @ v < 0.0:
        nu = 2.0 * math.pi - nu
    ecc_anomaly = 2.0 * math.atan2(math.sqrt(1.0 - e) * math.sin(nu / 2.0), math.sqrt(1.0 + e) * math.cos(nu / 2.0))
    mean_anomaly = (ecc_anomaly - e * math.sin(ecc_anomaly)) % (2.0 * math.pi)
    no_kozai = math.sqrt(mu / a ** 3) * 60.0  # rad/min
    return _reinit(sat, e, argp, inc, mean_anomaly, no_kozai, raan, epoch=jd + fr - 2433281.5)


def night(seed=SEED, satellites=None, planted=(), singles=True):
    """The night's detections in time order (the repeated id's second record right after its first),
    from `satellites` (name -> Satrec; default the four objects) plus `planted` (name, Satrec) objects
    seen like the others; without the survey singles when singles is false."""
    sats = satellites or load_satellites()
    rng = np.random.default_rng(seed)
    detections = []
    members = [(name, sats[name]) for name in OBJECTS] + list(planted)
    for k, (name, sat) in enumerate(members):
        detections += simulate_object(sat, name, k, rng, singles=singles)
    detections += _junk(rng, detections)
    first, second = _conflicting_pair(sats["NIMIQ 4"], rng)
    detections.append(first)
    detections.sort(key=lambda d: (d.offset, d.id))
    detections.insert(detections.index(first) + 1, second)
    return detections


# --- the expected answer -------------------------------------------------------------------------


def truth_state(sat, jd, fr):
    """python-sgp4 TEME position [km] and velocity [km/s]."""
    err, r, v = sat.sgp4(jd, fr)
    if err:
        raise RuntimeError(f"sgp4 error {err}")
    return np.array(r), np.array(v)


def cross_line_of_sight_km(detection, position):
    """Distance of `position` (TEME km) from the detection's line of sight."""
    u = np.array([math.cos(detection.dec) * math.cos(detection.ra), math.cos(detection.dec) * math.sin(detection.ra),
                  math.sin(detection.dec)])
    d = position - np.array(detection.r_obs)
    return float(np.linalg.norm(d - (d @ u) * u))


# Position cut-offs of the default association grading [km]: High, Medium, Low.
GRADE_CUTS = (5.0, 50.0, 500.0)
# A catalog operator's tight position cut-offs for the planted objects: a 4 km co-orbital neighbour
# or a burned object tens of kilometres off its catalogued track is not explained by the catalog,
# while a catalogued object's own detections (under 0.9 km across the line of sight) still are.
TIGHT_CUTS = (0.5, 1.0, 2.0)
TIGHT_VARIANTS = ("coorbital", "burn")
TIGHT_CONFIG = f"""[association]
high_range = {TIGHT_CUTS[0]}
medium_range = {TIGHT_CUTS[1]}
low_range = {TIGHT_CUTS[2]}
high_range_rate = 1e-4
medium_range_rate = 1e-3
low_range_rate = 1e-2
high_angle_rate = 1e-8
medium_angle_rate = 1e-7
low_angle_rate = 1e-6
high_fdoa = 0.5
medium_fdoa = 5.0
low_fdoa = 50.0
"""


def grade_cuts(variant):
    return TIGHT_CUTS if variant in TIGHT_VARIANTS else GRADE_CUTS


def grade(distance_km, cuts=GRADE_CUTS):
    """(confidence rank 0 High / 1 Medium / 2 Low, score) of a cross-line-of-sight distance, or None."""
    for rank, cut in enumerate(cuts):
        if distance_km <= cut:
            return rank, distance_km
    return None


def expected_catalog_pairs(detections, catalog, cuts=GRADE_CUTS):
    """(observation id, satellite id) of every distinct-id detection that some member of `catalog`
    (satellite id -> Satrec) explains, in batch order: the best confidence wins, then the smaller
    distance (ties by satellite id). The geometric python-sgp4 position at the detection instant is
    what the catalog predicts."""
    ids = [d.id for d in detections]
    conflicting = {i for i in ids if ids.count(i) > 1 and len({(d.ra, d.dec) for d in detections if d.id == i}) > 1}
    pairs = []
    for d in detections:
        if d.id in conflicting:
            continue
        jd, fr = jd_of(d.offset)
        graded = []
        for sat_id, sat in catalog.items():
            g = grade(cross_line_of_sight_km(d, truth_state(sat, jd, fr)[0]), cuts)
            if g is not None:
                graded.append((g[0], g[1], sat_id))
        if graded:
            pairs.append((d.id, min(graded)[2]))
    return pairs


# --- the pipeline run (in a process whose data directory holds NIGHT_TABLES) -------------------


def to_observations(detections):
    """velunor Observations of the detections, in order; one Sensor per camera."""
    from velunor.bodies import Sensor
    from velunor.elements import CartesianState, CartesianVector, TopocentricElements, TopocentricState
    from velunor.enums import ReferenceFrame
    from velunor.estimation import Observation

    sensors = {}
    out = []
    for d in detections:
        if d.sensor not in sensors:
            sensor = Sensor(d.sigma)
            sensor.id = d.sensor
            sensors[d.sensor] = sensor
        jd, fr = jd_of(d.offset)
        epoch = sc._epoch(jd, fr)
        origin = CartesianState(epoch, ReferenceFrame.TEME, CartesianVector(*d.r_obs), CartesianVector(*d.v_obs))
        obs = Observation(sensors[d.sensor], TopocentricState(epoch, TopocentricElements(d.ra, d.dec),
                                                              ReferenceFrame.TEME, origin))
        # The angles are of the retarded position.
        obs = obs.with_light_time_correction(True)
        obs.id = d.id
        out.append(obs)
    return out


def _epoch_record(epoch):
    """(UTC days, UTC nanoseconds) of a library epoch."""
    from velunor.enums import TimeSystem
    utc = epoch.to_system(TimeSystem.UTC) if epoch.time_system != TimeSystem.UTC else epoch
    return [utc.days, utc.nanoseconds]


def report_record(report):
    """Everything the checks read of a UCTCandidateReport, as plain JSON values."""
    from velunor.enums import ReferenceFrame
    candidates = []
    for c in report.candidates:
        sat = c.satellite
        state = sat.cartesian_state
        teme = sat.get_state_at_epoch(state.epoch, ReferenceFrame.TEME)
        validity = getattr(c, "validity_report", None)
        candidates.append({
            "satellite_id": sat.id,
            "associated": list(c.associated_observation_ids),
            "excluded": list(c.excluded_observation_ids),
            "chi2": c.post_fit_chi_squared,
            "recovered": c.recovered_satellite_id,
            "validity": None if validity is None else str(validity.validity),
            "epoch": _epoch_record(teme.epoch),
            "position": [teme.position.x, teme.position.y, teme.position.z],
            "velocity": [teme.velocity.x, teme.velocity.y, teme.velocity.z],
        })
    d = report.diagnostics
    diagnostics = {}
    for name in dir(d):
        if name.startswith("_"):
            continue
        value = getattr(d, name)
        if hasattr(value, "in_seconds"):
            diagnostics[name] = value.in_seconds()
        elif isinstance(value, (int, float)):
            diagnostics[name] = value
        elif isinstance(value, (list, tuple)):
            diagnostics[name] = list(value)
    return {
        "candidates": candidates,
        "unassociated": list(report.unassociated_observation_ids),
        "catalog_pairs": [list(p) for p in report.catalog_associated_observations],
        "diagnostics": diagnostics,
    }


# Scenario variants: which objects are seen and which catalog the generator carries.
BURN_OFFSET = NIGHT_OFFSET - 8.0 * 3600.0        # 8 h before the first tracklet
BURN_DELTA_V = 0.002                              # km/s, along the velocity
COORBITAL_KM = 4.0


def planted_objects(variant, sats):
    """(name, Satrec) of the objects a variant adds to the night, and the catalog it carries
    (satellite id -> Satrec)."""
    if variant in ("plain", "ekf", "ekf_tracklets"):
        return [], {}
    if variant == "wide":
        extra = load_satellites(WIDE_TLE_PATH)
        return [(name, extra[name]) for name in WIDE_OBJECTS], {}
    catalog = {catalog_id(name): sats[name] for name in CATALOGUED}
    if variant == "catalog":
        return [], catalog
    if variant == "coorbital":
        return [("NIMIQ 4 COPY", coorbital_copy(sats["NIMIQ 4"], COORBITAL_KM))], catalog
    if variant == "burn":
        jd, fr = jd_of(BURN_OFFSET)
        _, v = truth_state(sats["SES-10"], jd, fr)
        return [("SES-10 BURNED", burned_copy(sats["SES-10"], BURN_OFFSET, BURN_DELTA_V * v / np.linalg.norm(v)))], \
            catalog
    raise ValueError(variant)


def variant_detections(variant, sats=None):
    """(detections, catalog) of a scenario variant. The co-orbital copy is seen beside its original;
    the burned object replaces its original in the sky (the catalog holds the unburned set)."""
    sats = sats or load_satellites()
    planted, catalog = planted_objects(variant, sats)
    if variant == "ekf_tracklets":
        # Tracklets only: expansion finds nothing to add, so no refit replaces the filter's estimates.
        return night(satellites=sats, singles=False), catalog
    if variant == "coorbital":
        return night(satellites=sats, planted=planted), catalog
    if variant == "wide":
        return night(satellites=sats, planted=planted, singles=False), catalog
    if planted:
        seen = dict(sats)
        original = "SES-10"
        seen[original] = planted[0][1]
        detections = night(satellites=seen)
        # The planted object's detections carry its own name as truth.
        detections = [Detection(d.id.replace(original + "@", planted[0][0] + "@"), d.sensor, d.sigma, d.offset, d.ra,
                                d.dec, d.r_obs, d.v_obs, planted[0][0] if d.truth == original else d.truth)
                      for d in detections]
        return detections, catalog
    return night(satellites=sats), catalog


def generator_for(variant):
    from velunor.bodies import Constellation, Satellite
    from velunor.elements import TLE
    from velunor.enums import UCTRefinementMethod
    from velunor.estimation import UCTCandidateGenerator

    generator = UCTCandidateGenerator()
    if variant in ("ekf", "ekf_tracklets"):
        generator = generator.with_refinement(UCTRefinementMethod.EKF)
    if variant in ("catalog", "coorbital", "burn"):
        lines = tle_lines()
        constellation = Constellation("catalog")
        for name in CATALOGUED:
            satellite = Satellite.from_tle(TLE(*lines[name]))
            # Keyed by the member's own id, which the screens report.
            assert satellite.id == catalog_id(name), satellite.id
            constellation[satellite.id] = satellite
        generator = generator.with_a_priori_satellites(constellation)
    return generator


def run_pipeline(variant, repeats=1, grouping_stages=False):
    """Runs generate `repeats` times over a variant's night; returns the record of the last report with
    the wall seconds of every call and the refinement stage's seconds of every call. With
    grouping_stages, also the process CPU seconds of every call ("cpu_seconds", all threads) and the
    best evidence, scoring and assembly seconds of `repeats` grouping reports over the tracklets that
    formation makes of the night (the generator's default formation and grouping settings), under
    "grouping_stages"."""
    import time
    detections, _ = variant_detections(variant)
    observations = to_observations(detections)
    generator = generator_for(variant)
    walls, cpus, refinements, report = [], [], [], None
    for _ in range(repeats):
        start, cpu_start = time.perf_counter(), time.process_time()
        report = generator.generate(observations)
        walls.append(time.perf_counter() - start)
        cpus.append(time.process_time() - cpu_start)
        refinements.append(report.diagnostics.refinement_duration.in_seconds())
    record = report_record(report)
    record["walls"] = walls
    record["refinement_walls"] = refinements
    if grouping_stages:
        record["cpu_seconds"] = cpus
        record["grouping_stages"] = grouping_stage_seconds(observations, repeats)
    return record


def grouping_stage_seconds(observations, repeats):
    """{stage: best seconds} of the grouping pass over the night's tracklets."""
    from velunor.elements import Tracklet
    from velunor.enums import TrackletFormation
    from velunor.estimation import TrackletFormationConfig, UCTCandidateGroupingConfig
    from velunor.time import TimeSpan
    # The generator's formation: the regime cascade, at least 3 angles, at most 300 s.
    formation = TrackletFormationConfig(TrackletFormation.regime_cascade(), 3, TimeSpan.from_seconds(300.0))
    tracklets = Tracklet.get_formation_report(observations, config=formation).tracklets
    config = UCTCandidateGroupingConfig.default()
    best = {}
    for _ in range(repeats):
        stages = Tracklet.get_candidate_grouping_report(tracklets, config).stages
        for name in ("evidence", "scoring", "assembly"):
            seconds = getattr(stages, name).in_seconds()
            best[name] = min(best.get(name, seconds), seconds)
    return best


def child_main(argv):
    """python uct_pipeline_scenarios.py VARIANT THREADS [REPEATS [REVISITS [STAGES]]]: prints the JSON
    of run_pipeline after setting the worker count (0: the default, one per logical processor); REVISITS
    replaces the night's four revisits per telescope (a longer night); STAGES 1 adds the grouping
    pass's stage split."""
    global REVISITS
    import velunor
    variant, threads = argv[0], int(argv[1])
    repeats = int(argv[2]) if len(argv) > 2 else 1
    if len(argv) > 3:
        REVISITS = int(argv[3])
    if threads:
        velunor.set_thread_count(threads)
    record = run_pipeline(variant, repeats, grouping_stages=len(argv) > 4 and argv[4] == "1")
    record["threads"] = velunor.get_thread_count()
    record["observations"] = len(variant_detections(variant)[0])
    json.dump(record, sys.stdout)


def run_child(variant, threads, data_directory, repeats=1, timeout=900, revisits=REVISITS, grouping_stages=False):
    """Runs child_main in a fresh process (the worker count is fixed once per process) whose data
    directory is data_directory; returns its JSON. numpy's BLAS threads are held to one, so that the
    child's only worker threads are the library's."""
    import subprocess
    env = dict(os.environ, VELUNOR_ASSET_DIRECTORY=str(data_directory), VELUNOR_DATA_AUTO_UPDATE="false")
    env.pop("VELUNOR_CONFIGS", None)
    env["OPENBLAS_NUM_THREADS"] = "1"
    if variant in TIGHT_VARIANTS:
        env["VELUNOR_CONFIGS"] = str(Path(data_directory).parent / "tight_configs.toml")
    here = str(Path(__file__).resolve().parent)
    env["PYTHONPATH"] = os.pathsep.join([here] + [p for p in env.get("PYTHONPATH", "").split(os.pathsep) if p])
    result = subprocess.run([sys.executable, __file__, variant, str(threads), str(repeats), str(revisits),
                             "1" if grouping_stages else "0"],
                            capture_output=True, text=True, env=env, timeout=timeout)
    if result.returncode != 0:
        raise RuntimeError(f"pipeline child ({variant}, {threads} threads) failed:\n{result.stderr}")
    return json.loads(result.stdout)


def night_data_directory(directory):
    """directory/data holding copies of NIGHT_TABLES; returns it."""
    import shutil
    data = Path(directory) / "data"
    data.mkdir(parents=True, exist_ok=True)
    for source in NIGHT_TABLES:
        shutil.copy(source, data / source.name)
    (Path(directory) / "tight_configs.toml").write_text(TIGHT_CONFIG)
    return data


if __name__ == "__main__":
    child_main(sys.argv[1:])
