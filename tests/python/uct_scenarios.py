"""Simulated UCT leftovers for the candidate-grouping tests and benchmark.

Real geostationary and inclined-geosynchronous element sets (tests/data/tle/uct_geo_2026-05-30.tle,
from the CelesTrak mirror of 2026-05-30) are propagated by python-sgp4, the independent truth, and
observed from northern sites over the night of 2026-05-30/31: right ascension and declination in
TEME, corrected for light time, with seeded Gaussian noise of one arcsecond per axis. Each tracklet
holds 5 observations 10 s apart; the observer is given as its TEME state (Earth rotation by the
GMST of python-sgp4, polar motion neglected). Also what the grouping and grouper tests both check: a
report's digest and the bound methods' texts."""

import math
from pathlib import Path

import numpy as np
from sgp4.api import Satrec, jday
from sgp4.propagation import gstime

from velunor.bodies import Sensor
from velunor.elements import CartesianState, CartesianVector, TopocentricElements, TopocentricState, Tracklet
from velunor.enums import ReferenceFrame, TimeSystem, TrackletModality
from velunor.estimation import Observation
from velunor.time import ModifiedJulianDate

TLE_PATH = Path(__file__).resolve().parents[1] / "data" / "tle" / "uct_geo_2026-05-30.tle"
ARCSEC = math.pi / 648000.0
C_KM_S = 299792.458
EARTH_RATE = 7.292115146706979e-5  # rad/s
WGS84_A, WGS84_F = 6378.137, 1.0 / 298.257223563
SIDEREAL_DAY = 86164.0905

# Northern sites: (sensor id, geodetic latitude [deg], east longitude [deg], height [km]).
SITE_A = ("site-a", 38.0, -4.0, 0.7)
SITE_B = ("site-b", 28.3, -16.5, 2.4)

# The leftover objects, each more than 10 degrees of longitude from the next.
OBJECTS = ("TELSTAR 11N", "UFO 10 (USA 146)", "EUTELSAT 5 WEST B", "HYLAS 1", "UFO 2 (USA 95)")

# 2026-05-30 22:00:00 UTC, the first revisit of the night.
NIGHT_START = (2026, 5, 30, 22, 0, 0.0)
MJD_OF_JD = 2400000.5


def load_satellites():
    """name -> Satrec of the fixture's sets."""
    lines = [line.rstrip("\r") for line in TLE_PATH.read_text().split("\n") if line.strip()]
    return {lines[k].strip(): Satrec.twoline2rv(lines[k + 1], lines[k + 2]) for k in range(0, len(lines), 3)}


def _site_teme(site, jd, fr):
    """The site's TEME position and velocity [km, km/s] at a UTC instant (UT1 taken as UTC)."""
    _, lat, lon, h = site
    lat, lon = math.radians(lat), math.radians(lon)
    e2 = WGS84_F * (2.0 - WGS84_F)
    n = WGS84_A / math.sqrt(1.0 - e2 * math.sin(lat) ** 2)
    ecef = np.array([(n + h) * math.cos(lat) * math.cos(lon), (n + h) * math.cos(lat) * math.sin(lon),
                     (n * (1.0 - e2) + h) * math.sin(lat)])
    g = gstime(jd + fr)
    rot = np.array([[math.cos(g), -math.sin(g), 0.0], [math.sin(g), math.cos(g), 0.0], [0.0, 0.0, 1.0]])
    r = rot @ ecef
    v = np.cross([0.0, 0.0, EARTH_RATE], r)
    return r, v


def _angles(sat, site, jd, fr):
    """Light-time-corrected TEME right ascension and declination of the satellite from the site."""
    r_obs, v_obs = _site_teme(site, jd, fr)
    delay = 0.0
    for _ in range(4):
        err, r_sat, _ = sat.sgp4(jd, fr - delay / 86400.0)
        if err:
            raise RuntimeError(f"sgp4 error {err}")
        los = np.array(r_sat) - r_obs
        delay = np.linalg.norm(los) / C_KM_S
    ra = math.atan2(los[1], los[0]) % (2.0 * math.pi)
    dec = math.atan2(los[2], math.hypot(los[0], los[1]))
    return ra, dec, r_obs, v_obs


def _epoch(jd, fr, time_system=TimeSystem.UTC):
    """The UTC instant as a ModifiedJulianDate on a millisecond grid (stamped with time_system)."""
    mjd = (jd - MJD_OF_JD) + fr
    days = math.floor(mjd)
    nanoseconds = round((mjd - days) * 86400.0 * 1e9 / 1e6) * 1_000_000  # millisecond grid
    return ModifiedJulianDate(int(days), int(nanoseconds), time_system)


def make_tracklet(sat, name, site, offset_seconds, rng, n_obs=5, spacing=10.0, noise=ARCSEC, label=None,
                  time_system=TimeSystem.UTC):
    """The tracklet of one object from one site, starting offset_seconds after NIGHT_START; the
    epochs are stamped with time_system (the simulation itself runs in UTC)."""
    jd0, fr0 = jday(*NIGHT_START)
    sensor = Sensor(noise)
    sensor.id = site[0]
    observations = []
    tag = label or f"{name}@{site[0]}+{offset_seconds:.0f}"
    for k in range(n_obs):
        fr = fr0 + (offset_seconds + k * spacing) / 86400.0
        ra, dec, r_obs, v_obs = _angles(sat, site, jd0, fr)
        dec_noisy = dec + noise * rng.standard_normal()
        ra_noisy = (ra + noise * rng.standard_normal() / math.cos(dec)) % (2.0 * math.pi)
        epoch = _epoch(jd0, fr, time_system)
        origin = CartesianState(epoch, ReferenceFrame.TEME, CartesianVector(*map(float, r_obs)),
                                CartesianVector(*map(float, v_obs)))
        obs = Observation(sensor, TopocentricState(epoch, TopocentricElements(float(ra_noisy), float(dec_noisy)),
                                                   ReferenceFrame.TEME, origin))
        obs.id = f"{tag}#{k}"
        observations.append(obs)
    return Tracklet(site[0], observations, TrackletModality.OpticalAngles)


def leftover_scenario(seed=20260530, revisits=7, objects=OBJECTS, site=SITE_A, revisit=2400.0, stagger=120.0):
    """Every object seen once per revisit (40 min) from one site: len(objects) * revisits tracklets.

    Returns (tracklets, truth), truth mapping each tracklet id to its object's name."""
    sats = load_satellites()
    rng = np.random.default_rng(seed)
    tracklets, truth = [], {}
    for r in range(revisits):
        for k, name in enumerate(objects):
            t = make_tracklet(sats[name], name, site, r * revisit + k * stagger, rng)
            tracklets.append(t)
            truth[t.id] = name
    return tracklets, truth


def purity_and_completeness(report, truth):
    """(purity, completeness): the share of spans holding one object only, and the share of
    tracklets lying in their object's largest span."""
    spans = [list(span.tracklet_ids) for span in report.spans]
    pure = sum(1 for ids in spans if len({truth[i] for i in ids}) == 1)
    largest = {}
    for ids in spans:
        for name in {truth[i] for i in ids}:
            count = sum(1 for i in ids if truth[i] == name)
            largest[name] = max(largest.get(name, 0), count)
    return (pure / len(spans) if spans else 1.0), sum(largest.values()) / len(truth)


def pair_at_gap(name, gap_seconds, second_site=None, seed=7):
    """Two tracklets of one object from SITE_A, the second starting gap_seconds after the first
    (from second_site when given)."""
    sats = load_satellites()
    rng = np.random.default_rng(seed)
    first = make_tracklet(sats[name], name, SITE_A, 0.0, rng)
    second = make_tracklet(sats[name], name, second_site or SITE_A, gap_seconds, rng)
    return [first, second]


def interleaved_pair(names=("EUTELSAT 5 WEST B", "HYLAS 1"), count=4, spacing=300.0, seed=11):
    """Same-sensor tracklets of two objects, alternating every spacing seconds."""
    sats = load_satellites()
    rng = np.random.default_rng(seed)
    tracklets, truth = [], {}
    for k in range(count):
        name = names[k % 2]
        t = make_tracklet(sats[name], name, SITE_A, k * spacing, rng)
        tracklets.append(t)
        truth[t.id] = name
    return tracklets, truth


def digest(report):
    """Everything a grouping report decides, as plain data (durations apart)."""
    tally = report.verification
    return {
        "spans": [(s.id, list(s.tracklet_ids), repr(s.score), repr(s.start_epoch), repr(s.end_epoch))
                  for s in report.spans],
        "ungrouped": list(report.ungrouped_tracklet_ids),
        "counts": (report.compatible_pair_count, report.incompatible_pair_count, report.cannot_judge_pair_count),
        "tally": None if tally is None else repr(tally),
    }


def check_bound_texts(signatures, first_lines):
    """Asserts each bound method's text signature ({method: text}) and each member's first doc line
    ({(class, member name): line})."""
    for method, text in signatures.items():
        assert method.__text_signature__ == text, method
    for (cls, member), line in first_lines.items():
        assert getattr(cls, member).__doc__.splitlines()[0] == line, (cls, member)
