"""Tracklet formation and fitting from Python.

Detections of real satellites (the 2026-05-30 CelesTrak station sets of tests/data/tle, propagated by
python-sgp4 2.27, seen from a ground site with seeded noise) for telescope, radar, range-only,
Doppler-only, angle-rate, bistatic and attributed streams are grouped by `Tracklet.get_formation_report`
and by a small independent rebuild of the driver and segmentation rules written here; grouping, orphans,
reasons and ids must agree. Fed in batches with priors and retryable orphans they group as in one call;
reports agree for one and several threads. `Tracklet.fit` is checked against numpy's weighted polyfit and
a real arc's fitted direction against python-sgp4. The configuration and report classes are checked for
their texts and errors.
"""

import math
import os
import random
import subprocess
import sys
import textwrap
from pathlib import Path

import numpy as np
import pytest
from sgp4.api import Satrec, jday
from sgp4.propagation import gstime

from velunor.bodies import Sensor
from velunor.elements import CartesianState, CartesianVector, TopocentricElements, TopocentricState, Tracklet
from velunor.enums import ReferenceFrame, TimeSystem, TrackletFormation, TrackletModality, TrackletOrphanReason
from velunor.estimation import Observation, SignalMeasurement, TrackletFormationConfig, TrackletFormationReport
from velunor.time import ModifiedJulianDate, TimeSpan

TLE_PATH = Path(__file__).resolve().parents[1] / "data" / "tle" / "stations_2026-05-30.tle"
ARCSECOND = 4.848136811095359e-6
DAY_NS = 86_400_000_000_000
START_DAYS = 61190  # 2026-05-30
START_NS = 43_200_000_000_000  # 12:00 UTC


def read_sets():
    lines = [line.rstrip("\r\n") for line in TLE_PATH.read_text().splitlines()]
    sets = {}
    for k in range(0, len(lines) - 2, 3):
        sets[lines[k].strip()] = Satrec.twoline2rv(lines[k + 1], lines[k + 2])
    return sets


SETS = read_sets()
OBJECTS = ["ISS (ZARYA)", "CSS (TIANHE)", "CSS (WENTIAN)", "CSS (MENGTIAN)", "SZ-21", "TIANZHOU-9"]
OBJECTS = [name for name in OBJECTS if name in SETS] or list(SETS)[:6]


def site_teme(total_ns):
    """A site at 35° N, 139° E on a 6378.137 km sphere, turned by GMST: position and velocity."""
    jd, fr = jday(2026, 5, 30, 0, 0, 0.0)
    seconds = (total_ns - START_DAYS * DAY_NS) / 1e9
    theta = gstime(jd + fr + seconds / 86400.0) + math.radians(139.0)
    lat = math.radians(35.0)
    r = 6378.137
    omega = 7.292115e-5
    p = (r * math.cos(lat) * math.cos(theta), r * math.cos(lat) * math.sin(theta), r * math.sin(lat))
    v = (-omega * p[1], omega * p[0], 0.0)
    return p, v


def teme_state(name, total_ns):
    jd, fr = jday(2026, 5, 30, 0, 0, 0.0)
    seconds = (total_ns - START_DAYS * DAY_NS) / 1e9
    error, r, v = SETS[name].sgp4(jd, fr + seconds / 86400.0)
    assert error == 0
    return r, v


def look(name, total_ns):
    """Right ascension, declination, range, range rate and angle rates of an object from the site."""
    r, v = teme_state(name, total_ns)
    p, w = site_teme(total_ns)
    d = [r[i] - p[i] for i in range(3)]
    dv = [v[i] - w[i] for i in range(3)]
    rho = math.sqrt(sum(x * x for x in d))
    rho_dot = sum(d[i] * dv[i] for i in range(3)) / rho
    ra = math.atan2(d[1], d[0])
    dec = math.asin(d[2] / rho)
    rxy2 = d[0] ** 2 + d[1] ** 2
    ra_rate = (d[0] * dv[1] - d[1] * dv[0]) / rxy2
    dec_rate = (dv[2] - d[2] * rho_dot / rho) / math.sqrt(rxy2)
    return ra, dec, rho, rho_dot, ra_rate, dec_rate


def epoch_of(total_ns):
    return ModifiedJulianDate(total_ns // DAY_NS, total_ns % DAY_NS, TimeSystem.UTC)


def make_observation(obs_id, sensor, total_ns, ra=None, dec=None, rng=None, range_=None, range_rate=None,
                     rates=None, signal=False, satellite=None):
    p, w = site_teme(total_ns)
    epoch = epoch_of(total_ns)
    origin = CartesianState(epoch, ReferenceFrame.TEME, CartesianVector(*p), CartesianVector(*w))
    elements = TopocentricElements(ra, dec)
    if range_ is not None:
        elements.range = range_
    if range_rate is not None:
        elements.range_rate = range_rate
    if rates is not None:
        elements.right_ascension_rate, elements.declination_rate = rates
    o = Observation(sensor, TopocentricState(epoch, elements, ReferenceFrame.TEME, origin))
    o.id = obs_id
    o.observed_satellite_id = satellite
    if signal:
        o = o.with_signal_measurement(SignalMeasurement(origin, 1e-3, None, None))
    return o


def sensor(sensor_id, angular=None, rate=None):
    s = Sensor(angular)
    s.id = sensor_id
    if rate is not None:
        s.angular_rate_noise = rate
    return s


def streams(seed=20261214):
    """Telescope, radar, range-only, Doppler-only, angle-rate, bistatic and attributed streams of real
    objects, each a list of (obs, kind); arcs of 10 s cadence with gaps that split them."""
    rng = random.Random(seed)
    out = []
    t0 = START_DAYS * DAY_NS + START_NS
    noise = ARCSECOND

    def arcs(count, cadence_s, spans):
        for start_s, length in spans:
            for k in range(length):
                yield count, t0 + int((start_s + k * cadence_s) * 1e9)
                count += 1

    # Telescopes: one object each, two arcs split by a gap wider than the reach, plus one outlier.
    for i, name in enumerate(OBJECTS[:4]):
        tel = sensor(f"TEL-{i}", noise if i % 2 == 0 else None)
        for k, t in arcs(0, 10.0 + i, [(3.0 * i, 12), (900.0, 8)]):
            ra, dec, *_ = look(name, t)
            out.append(make_observation(f"tel{i}-{k:03d}", tel, t, ra + rng.gauss(0, noise) / math.cos(dec),
                                        dec + rng.gauss(0, noise)))
    # A telescope seeing two objects interleaved.
    mix = sensor("TEL-MIX", noise)
    for j, name in enumerate(OBJECTS[:2]):
        for k, t in arcs(0, 15.0, [(5.0 * j, 10)]):
            ra, dec, *_ = look(name, t)
            out.append(make_observation(f"mix{j}-{k:03d}", mix, t, ra + rng.gauss(0, noise), dec + rng.gauss(0, noise)))
    # Radar with range and range rate.
    rad = sensor("RAD-1", 20 * noise)
    rad.range_noise = 0.05
    for k, t in arcs(0, 6.0, [(0.0, 15)]):
        ra, dec, rho, rho_dot, *_ = look(OBJECTS[1], t)
        out.append(make_observation(f"rad-{k:03d}", rad, t, ra, dec, range_=rho + rng.gauss(0, 0.05),
                                    range_rate=rho_dot))
    # Range only and Doppler only.
    rng_sensor = sensor("RNG-1")
    dop_sensor = sensor("DOP-1")
    for k, t in arcs(0, 5.0, [(0.0, 12), (700.0, 5)]):
        _, _, rho, rho_dot, *_ = look(OBJECTS[2], t)
        out.append(make_observation(f"rng-{k:03d}", rng_sensor, t, range_=rho + rng.gauss(0, 0.02)))
        out.append(make_observation(f"dop-{k:03d}", dop_sensor, t, range_rate=rho_dot + rng.gauss(0, 2e-4)))
    # Angle rates, with a declared rate noise.
    rates = sensor("TEL-RATE", noise, 0.5 * ARCSECOND)
    for k, t in arcs(0, 8.0, [(0.0, 10)]):
        ra, dec, _, _, ra_rate, dec_rate = look(OBJECTS[3], t)
        out.append(make_observation(f"rate-{k:03d}", rates, t, ra, dec, rates=(ra_rate, dec_rate)))
    # Bistatic with a range.
    bis = sensor("BIS-1", 5 * noise)
    for k, t in arcs(0, 12.0, [(0.0, 8)]):
        ra, dec, rho, *_ = look(OBJECTS[0], t)
        out.append(make_observation(f"bis-{k:03d}", bis, t, ra, dec, range_=rho, signal=True))
    # Attributed detections on a telescope that also reports unattributed ones.
    att = sensor("TEL-0", noise)
    for k, t in arcs(0, 10.0, [(1.0, 9)]):
        ra, dec, *_ = look(OBJECTS[4 % len(OBJECTS)], t)
        out.append(make_observation(f"att-{k:03d}", att, t, ra, dec, satellite="48274"))
    # Unusable rows: one angle; angles with a signal but no range.
    out.append(make_observation("bad-one-angle", sensor("TEL-9"), t0, ra=0.5))
    out.append(make_observation("bad-signal", sensor("TEL-9"), t0, ra=0.5, dec=0.1, signal=True))
    return out


# ---- an independent rebuild of the formation rules -----------------------------------------------

REASONS = ["UnsupportedMeasurement", "ConflictingDelivery", "ArcBelowMinimum", "Unsegmented"]


def fnv_id(sensor_id, ids):
    h = 0xcbf29ce484222325
    def feed(data):
        nonlocal h
        for b in data:
            h = ((h ^ b) * 0x100000001b3) & 0xFFFFFFFFFFFFFFFF
    feed(sensor_id.encode())
    for i in ids:
        feed(b"\x1f" + i.encode())
    return f"{h:016x}"


class Row:
    """What the rules read of one observation."""

    def __init__(self, o):
        e = o.topocentric_state.elements
        self.id = o.id
        self.sensor = o.sensor.id
        self.sat = o.observed_satellite_id
        epoch = o.topocentric_state.epoch
        self.epoch = (epoch.days, epoch.nanoseconds)
        self.ns = epoch.days * DAY_NS + epoch.nanoseconds
        self.ra, self.dec, self.range, self.range_rate = (e.right_ascension, e.declination, e.range, e.range_rate)
        self.rates = (e.right_ascension_rate, e.declination_rate)
        self.signal = o.signal_measurement is not None
        s = o.sensor
        self.noise = {"angle": s.angular_noise, "range": s.range_noise, "range_rate": s.range_rate_noise}
        if self.ra is not None and self.dec is not None:
            self.axis = 1 if (not self.signal or self.range is not None) else 0
        elif self.ra is None and self.dec is None and not self.signal:
            self.axis = 2 if self.range is not None else (3 if self.range_rate is not None else 0)
        else:
            self.axis = 0

    def key(self):
        return (self.sensor.encode(), (0, b"") if self.sat is None else (1, self.sat.encode()), self.axis, self.epoch,
                self.id.encode())

    def modality(self):
        if self.ra is not None or self.dec is not None:
            if self.signal:
                return "Bistatic"
            if self.range is not None:
                return "Radar"
            if self.rates[0] is not None or self.rates[1] is not None:
                return "AngleRates"
            return "OpticalAngles"
        return "RangeOnly" if self.range is not None else "DopplerOnly"


def seconds(later_ns, earlier_ns):
    d = later_ns - earlier_ns
    days, rem = divmod(d, DAY_NS)
    return rem * 1e-9 + days * 86400


def span_s(span):
    return span.nanoseconds * 1e-9 + span.days * 86400


def haversine(a1, d1, a2, d2):
    h = math.sin((d2 - d1) / 2) ** 2 + math.cos(d1) * math.cos(d2) * math.sin((a2 - a1) / 2) ** 2
    return 2 * math.asin(min(1.0, math.sqrt(h)))


def wrap(x):
    r = math.fmod(x + math.pi, 2 * math.pi)
    if r < 0:
        r += 2 * math.pi
    return r - math.pi


def noise_of(row, kind, default):
    v = row.noise[kind]
    return v if v is not None and math.isfinite(v) and v > 0 else default


def continuity(rows, idx, gap, k):
    if not idx:
        return []
    gate = k * noise_of(rows[idx[0]], "angle", ARCSECOND)
    segs, cur = [], [idx[0]]
    for p in idx[1:]:
        first, last = rows[cur[0]], rows[cur[-1]]
        q = rows[p]
        cut = seconds(q.ns, last.ns) > gap
        if not cut and len(cur) >= 2:
            o = seconds(last.ns, first.ns)
            if o > 0:
                el = seconds(q.ns, first.ns)
                dh = first.dec + (last.dec - first.dec) / o * el
                ah = first.ra + wrap(last.ra - first.ra) / o * el
                cut = haversine(q.ra, q.dec, ah, dh) > gate
        if cut:
            segs.append(cur)
            cur = [p]
        else:
            cur.append(p)
    segs.append(cur)
    return segs


def segment(rows, strategy, name, minimum, max_duration):
    n = len(rows)
    idx = list(range(n))
    gap = strategy["coarse_gap" if name == "TwoPass" else "max_gap"]
    first = rows[0]
    if first.axis in (2, 3):
        attr = "range" if first.axis == 2 else "range_rate"
        sigma = noise_of(first, attr, 0.1 if first.axis == 2 else 0.001)
        k = {"AdaptiveMotionContinuity": "k_sigma_gate", "TwoPass": "motion_k_sigma_gate",
             "RegimeCascade": "k_sigma_gate"}.get(name)
        thr = strategy[k] * sigma if k else math.inf
        segs, cur = [], [0]
        for p in idx[1:]:
            f, l, q = rows[cur[0]], rows[cur[-1]], rows[p]
            cut = seconds(q.ns, l.ns) > gap
            if not cut and len(cur) >= 2:
                hh = seconds(l.ns, f.ns)
                if hh > 0:
                    xf, xl, xq = getattr(f, attr), getattr(l, attr), getattr(q, attr)
                    cut = abs(xq - (xf + (xl - xf) / hh * seconds(q.ns, f.ns))) > thr
            if cut:
                segs.append(cur)
                cur = [p]
            else:
                cur.append(p)
        segs.append(cur)
    elif name == "FixedThresholds":
        segs, cur = [], [0]
        for p in idx[1:]:
            l, q = rows[cur[-1]], rows[p]
            if seconds(q.ns, l.ns) > gap or haversine(l.ra, l.dec, q.ra, q.dec) > strategy["max_angular_jump"]:
                segs.append(cur)
                cur = [p]
            else:
                cur.append(p)
        segs.append(cur)
    elif name == "AdaptiveMotionContinuity":
        segs = continuity(rows, idx, gap, strategy["k_sigma_gate"])
    elif name == "TwoPass":
        segs, bucket = [], [0]
        for p in idx[1:]:
            if seconds(rows[p].ns, rows[bucket[-1]].ns) > gap:
                segs += continuity(rows, bucket, math.inf, strategy["motion_k_sigma_gate"])
                bucket = [p]
            else:
                bucket.append(p)
        segs += continuity(rows, bucket, math.inf, strategy["motion_k_sigma_gate"])
    else:
        raise AssertionError(name)
    groups, orphans, placed = [], [], set()
    for seg in segs:
        windows = [seg]
        if len(seg) >= 2 and seconds(rows[seg[-1]].ns, rows[seg[0]].ns) > max_duration:
            windows, w = [], 0
            while w < len(seg):
                nxt = w + 1
                while nxt < len(seg) and seconds(rows[seg[nxt]].ns, rows[seg[w]].ns) <= max_duration:
                    nxt += 1
                windows.append(seg[w:nxt])
                w = nxt
        for window in windows:
            placed.update(window)
            if len(window) >= minimum:
                groups.append(window)
            else:
                orphans += [(p, "ArcBelowMinimum") for p in window]
    orphans += [(p, "Unsegmented") for p in idx if p not in placed]
    return groups, sorted(orphans)


def rebuild(observations, case):
    """Tracklets as (id, sensor, member ids, modality, satellite id) and orphans as (id, reason), in
    report order, for a batch without priors."""
    name, strategy, minimum, duration = case
    minimum = max(minimum, 2)
    gap = strategy["coarse_gap" if name == "TwoPass" else "max_gap"]
    reach = duration if duration < gap else gap
    rows = [Row(o) for o in observations]
    first_of, order, conflict = {}, [], set()
    for i, r in enumerate(rows):
        if r.id not in first_of:
            first_of[r.id] = i
            order.append(r.id)
        elif repr_key(observations[i]) != repr_key(observations[first_of[r.id]]):
            conflict.add(r.id)
    kept = [rows[first_of[i]] for i in order if i not in conflict]
    supported = [r for r in kept if r.axis]
    unsupported = [r for r in kept if not r.axis]
    pool = sorted(supported, key=Row.key)
    chunks, start = [], 0
    for i in range(1, len(pool) + 1):
        if i == len(pool) or (pool[i].sensor, pool[i].sat, pool[i].axis) != (pool[i - 1].sensor, pool[i - 1].sat,
                                                                              pool[i - 1].axis) \
                or seconds(pool[i].ns, pool[i - 1].ns) > reach:
            chunks.append(pool[start:i])
            start = i
    tracklets, orphans = [], []
    for chunk in chunks:
        groups, orph = segment(chunk, strategy, name, minimum, duration)
        for g in groups:
            members = [chunk[p] for p in g]
            sats = {m.sat for m in members if m.sat is not None}
            tracklets.append((fnv_id(members[0].sensor, [m.id for m in members]), members[0].sensor,
                              [m.id for m in members], members[0].modality(), sats.pop() if len(sats) == 1 else None,
                              members[0].epoch))
        orphans += [(chunk[p], reason) for p, reason in orph]
    orphans += [(r, "UnsupportedMeasurement") for r in unsupported]
    orphans += [(rows[i], "ConflictingDelivery") for i in range(len(rows)) if rows[i].id in conflict]
    orphans.sort(key=lambda item: item[0].key())
    tracklets.sort(key=lambda t: (t[5], t[1].encode(), t[0]))
    return [t[:5] for t in tracklets], [(r.id, reason) for r, reason in orphans]


def repr_key(o):
    e = o.topocentric_state.elements
    return (o.sensor.id, o.topocentric_state.epoch, e.right_ascension, e.declination, e.range, e.range_rate,
            e.right_ascension_rate, e.declination_rate, o.observed_satellite_id, o.visual_magnitude)


def library(report):
    tracklets = [(t.id, t.sensor_id, [o.id for o in t.observations], str(t.modality), t.satellite_id)
                 for t in report.tracklets]
    reasons = report.orphan_reasons
    orphans = [(o.id, str(reasons[o.id])) for o in report.orphans]
    return tracklets, orphans


# (strategy name, its parameters in seconds and radians, min_obs_in_track, max_track_duration [s]).
CASES = [
    ("AdaptiveMotionContinuity", dict(k_sigma_gate=3.0, max_gap=300.0), 2, 300.0),
    ("AdaptiveMotionContinuity", dict(k_sigma_gate=0.5, max_gap=60.0), 3, 90.0),
    ("FixedThresholds", dict(max_gap=30.0, max_angular_jump=0.002), 2, 600.0),
    ("TwoPass", dict(coarse_gap=120.0, motion_k_sigma_gate=5.0), 4, 300.0),
]


def config_of(case):
    name, p, minimum, duration = case
    span = TimeSpan.from_seconds
    strategy = {
        "AdaptiveMotionContinuity": lambda: TrackletFormation.adaptive_motion_continuity(p.get("k_sigma_gate"),
                                                                                         span(p.get("max_gap", 0))),
        "FixedThresholds": lambda: TrackletFormation.fixed_thresholds(span(p.get("max_gap", 0)),
                                                                      p.get("max_angular_jump")),
        "TwoPass": lambda: TrackletFormation.two_pass(span(p.get("coarse_gap", 0)), p.get("motion_k_sigma_gate")),
        "RegimeCascade": lambda: TrackletFormation.regime_cascade(),
    }[name]()
    return TrackletFormationConfig(strategy, minimum, span(duration))


@pytest.fixture(scope="module")
def detections():
    rows = streams()
    # Deliveries: an exact repeat and a repeat differing only in light-time correction collapse; a
    # differing repeat makes both copies conflicting orphans.
    repeat = rows[3]
    light = rows[4]
    other = rows[5]
    changed = Observation(other.sensor, other.topocentric_state)
    changed.id = other.id
    changed.visual_magnitude = 12.0
    lt = Observation(light.sensor, light.topocentric_state)
    lt.id = light.id
    lt.light_time_correction = not light.light_time_correction
    shuffled = rows + [repeat, lt, changed]
    random.Random(7).shuffle(shuffled)
    return shuffled


@pytest.mark.parametrize("case", CASES, ids=lambda c: c[0])
def test_real_streams_match_the_rebuild(detections, case):
    report = Tracklet.get_formation_report(detections, config=config_of(case))
    tracklets, orphans = library(report)
    expected_tracklets, expected_orphans = rebuild(detections, case)
    assert tracklets == expected_tracklets
    assert orphans == expected_orphans
    # Every distinct id exactly once; the conflicting one twice among the orphans.
    ids = [i for t in tracklets for i in t[2]] + [i for i, _ in orphans]
    distinct = {o.id for o in detections}
    assert sorted(set(ids)) == sorted(distinct)
    assert len(ids) == len(distinct) + 1
    assert report.get_observation_count() + report.get_orphan_count() == len(ids)
    # The streams form tracklets of every modality under the default strategy.
    if case is CASES[0]:
        assert {t[3] for t in tracklets} == {"OpticalAngles", "Radar", "Bistatic", "AngleRates", "RangeOnly",
                                             "DopplerOnly"}
        assert "48274" in {t[4] for t in tracklets}


@pytest.mark.parametrize("case", CASES + [("RegimeCascade", {}, 3, 300.0)], ids=lambda c: c[0])
def test_batches_with_priors_group_as_one_call(detections, case):
    config = config_of(case)
    one_shot = Tracklet.get_formation_report(detections, config=config)
    by_time = sorted(detections, key=lambda o: (o.topocentric_state.epoch.days, o.topocentric_state.epoch.nanoseconds))
    cuts = [0, len(by_time) // 3, 2 * len(by_time) // 3, len(by_time)]
    priors, retry = None, []
    terminal = set()
    for a, b in zip(cuts, cuts[1:]):
        report = Tracklet.get_formation_report(retry + by_time[a:b], priors, config=config)
        priors, retry = report.tracklets, report.get_retryable_orphans()
        terminal |= {(o.id, str(report.get_orphan_reason(o.id))) for o in report.orphans
                     if not report.get_orphan_reason(o.id).is_retryable()}
    groups = sorted(sorted(o.id for o in t.observations) for t in priors)
    assert groups == sorted(sorted(o.id for o in t.observations) for t in one_shot.tracklets)
    assert sorted(o.id for o in retry) == sorted(o.id for o in one_shot.get_retryable_orphans())
    assert terminal == {(o.id, str(one_shot.get_orphan_reason(o.id))) for o in one_shot.orphans
                        if not one_shot.get_orphan_reason(o.id).is_retryable()}


def test_reports_equal_for_one_and_several_threads(tmp_path):
    script = textwrap.dedent(f"""
        import sys
        sys.path.insert(0, {str(Path(__file__).parent)!r})
        import velunor
        velunor.set_thread_count(int(sys.argv[1]))
        from test_estimation_tracklet_formation import streams, library
        from velunor.elements import Tracklet
        from velunor.estimation import TrackletFormationConfig
        rows = streams()
        # Five copies of the streams under other sensor names: well over the parallel threshold.
        from velunor.estimation import Observation
        batch = []
        for copy in range(5):
            for o in rows:
                s = o.sensor
                s.id = s.id + "-" + str(copy)
                c = Observation(s, o.topocentric_state)
                c.id = o.id + "-" + str(copy)
                c.observed_satellite_id = o.observed_satellite_id
                batch.append(c)
        print(repr(library(Tracklet.get_formation_report(batch, config=TrackletFormationConfig()))))
    """)
    outputs = []
    for threads in (1, 4):
        done = subprocess.run([sys.executable, "-c", script, str(threads)], capture_output=True, text=True,
                              env=dict(os.environ), timeout=300)
        assert done.returncode == 0, done.stderr
        outputs.append(done.stdout)
    assert outputs[0] == outputs[1] and len(outputs[0]) > 1000


# ---- fitting against numpy --------------------------------------------------------------------------

def numpy_angle_fit(t, y, sigma):
    """c0, c1, c2 in τ and their covariance as the fit defines them: numpy's weighted quadratic, its
    unscaled covariance scaled by max(χ²/(n − 3), 1), plus the squared quadratic-minus-cubic differences."""
    t = np.asarray(t)
    t_mid = (t[0] + t[-1]) / 2
    h = (t[-1] - t[0]) / 2
    tau = (t - t_mid) / h
    coefficients, covariance = np.polyfit(tau, y, 2, w=1 / np.asarray(sigma), cov="unscaled")
    c = coefficients[::-1]
    cov = covariance[::-1, ::-1]
    chi2 = np.sum(((y - np.polyval(coefficients, tau)) / sigma) ** 2)
    cov = cov * max(chi2 / (len(t) - 3), 1.0)
    cubic = np.polyfit(tau, y, 3, w=1 / np.asarray(sigma))[::-1]
    cov = cov + np.diag((c - cubic[:3]) ** 2)
    s = np.array([1.0, 1.0 / h, 2.0 / h ** 2])
    return c, h, t_mid, cov * np.outer(s, s)


def arc_tracklet(name, count=10, cadence=10.0, seed=5, rates_noise=None, noise=ARCSECOND):
    rng = random.Random(seed)
    t0 = START_DAYS * DAY_NS + START_NS
    tel = sensor("TEL-FIT", noise, rates_noise)
    observations = []
    for k in range(count):
        t = t0 + int(k * cadence * 1e9)
        ra, dec, _, _, ra_rate, dec_rate = look(name, t)
        rates = None
        if rates_noise is not None:
            rates = (ra_rate + rng.gauss(0, rates_noise) / math.cos(dec), dec_rate + rng.gauss(0, rates_noise))
        observations.append(make_observation(f"fit-{k}", tel, t, ra + rng.gauss(0, noise) / math.cos(dec),
                                             dec + rng.gauss(0, noise), rates=rates))
    return Tracklet("TEL-FIT", observations, TrackletModality.AngleRates if rates_noise else
                    TrackletModality.OpticalAngles), t0


@pytest.mark.parametrize("name", OBJECTS[:3])
def test_fit_against_numpy_and_sgp4(name):
    tracklet, t0 = arc_tracklet(name)
    fit = tracklet.fit()
    observations = tracklet.observations
    t = [(o.topocentric_state.epoch.nanoseconds - observations[0].topocentric_state.epoch.nanoseconds) * 1e-9
         for o in observations]
    dec = np.array([o.topocentric_state.elements.declination for o in observations])
    ra = np.unwrap([o.topocentric_state.elements.right_ascension for o in observations])
    c_ra, h, t_mid, cov_ra = numpy_angle_fit(t, ra, ARCSECOND / np.abs(np.cos(dec)))
    c_dec, _, _, cov_dec = numpy_angle_fit(t, dec, np.full(len(t), ARCSECOND))
    assert fit.right_ascension == pytest.approx(wrap(c_ra[0]), abs=1e-12)
    assert fit.declination == pytest.approx(c_dec[0], abs=1e-12)
    assert fit.right_ascension_rate == pytest.approx(c_ra[1] / h, rel=1e-9)
    assert fit.declination_rate == pytest.approx(c_dec[1] / h, rel=1e-9)
    assert fit.right_ascension_acceleration == pytest.approx(2 * c_ra[2] / h ** 2, rel=1e-6)
    for ours, theirs in ((fit.right_ascension_covariance, cov_ra), (fit.declination_covariance, cov_dec)):
        # 1e-6 of each entry's scale √(C_ii C_jj): the entries that vanish by symmetry are rounding.
        scale = np.sqrt(np.outer(np.diag(theirs), np.diag(theirs)))
        assert np.all(np.abs(np.array(ours) - theirs) <= 1e-6 * scale)
    mid_ns = t0 + round(t_mid * 1e9)
    assert (fit.epoch.days, fit.epoch.nanoseconds) == divmod(mid_ns, DAY_NS)
    # The observer's quadratic acceleration, and the direction against python-sgp4 at the mid epoch.
    x = [o.topocentric_state.origin_state.position.x for o in observations]
    tau = (np.array(t) - t_mid) / h
    assert fit.observer_acceleration.x == pytest.approx(2 * np.polyfit(tau, x, 2)[0] / h ** 2, rel=1e-8)
    ra_true, dec_true, *_ = look(name, mid_ns)
    assert haversine(fit.right_ascension, fit.declination, ra_true, dec_true) < 5 * ARCSECOND


def test_weighted_measured_rates():
    tracklet, _ = arc_tracklet(OBJECTS[0], rates_noise=0.2 * ARCSECOND)
    fit = tracklet.fit()
    observations = tracklet.observations
    t = np.array([(o.topocentric_state.epoch.nanoseconds - observations[0].topocentric_state.epoch.nanoseconds) * 1e-9
                  for o in observations])
    tau = t - (t[0] + t[-1]) / 2
    dec = np.array([o.topocentric_state.elements.declination for o in observations])
    for attr, cov_attr, s in (("right_ascension_rate", "right_ascension_covariance",
                               0.2 * ARCSECOND / np.abs(np.cos(dec))),
                              ("declination_rate", "declination_covariance", np.full(len(t), 0.2 * ARCSECOND))):
        y = np.array([getattr(o.topocentric_state.elements, attr) for o in observations])
        (slope, intercept), cov = np.polyfit(tau, y, 1, w=1 / s, cov="unscaled")
        chi2 = np.sum(((y - intercept - slope * tau) / s) ** 2)
        assert getattr(fit, attr) == pytest.approx(intercept, rel=1e-9)
        exported = getattr(fit, cov_attr)
        assert exported[1][1] == pytest.approx(cov[1, 1] * max(chi2 / (len(t) - 1), 1.0), rel=1e-6)
        assert exported[0][1] == exported[1][2] == 0.0


def test_fit_edge_cases():
    two, _ = arc_tracklet(OBJECTS[0], count=2)
    fit = two.fit()
    assert fit.right_ascension_covariance is None and fit.right_ascension_acceleration is None
    assert fit.observer_acceleration is None
    three, _ = arc_tracklet(OBJECTS[0], count=3)
    fit = three.fit()
    assert fit.right_ascension_covariance is None and fit.observer_acceleration is not None
    one, _ = arc_tracklet(OBJECTS[0], count=1)
    assert one.fit() is None
    # Unweighted measured rates: no declared rate noise.
    observations = arc_tracklet(OBJECTS[0], rates_noise=ARCSECOND)[0].observations
    plain = sensor("TEL-FIT", ARCSECOND)
    unweighted = Tracklet("TEL-FIT", [Observation(plain, o.topocentric_state) for o in observations],
                          TrackletModality.AngleRates)
    f = unweighted.fit()
    assert f.right_ascension_covariance is None and f.right_ascension_acceleration is None
    t = np.array([(o.topocentric_state.epoch.nanoseconds - observations[0].topocentric_state.epoch.nanoseconds) * 1e-9
                  for o in observations])
    y = [o.topocentric_state.elements.declination_rate for o in observations]
    slope, intercept = np.polyfit(t, y, 1)
    assert f.declination_rate == pytest.approx(intercept + slope * (t[0] + t[-1]) / 2, rel=1e-9)
    # Right ascension across ±π.
    wrapped = Tracklet("W", [make_observation(f"w{k}", sensor("W"), START_DAYS * DAY_NS + k * 10**10, ra, 0.2)
                             for k, ra in enumerate((3.13, 3.14, -3.14, -3.13))], TrackletModality.OpticalAngles)
    f = wrapped.fit()
    assert -math.pi <= f.right_ascension < math.pi
    assert abs(wrap(f.right_ascension - math.pi)) < 0.01
    assert f.right_ascension_rate > 0
    # Two epochs, two observations each, weights a power of two (declination 0): the quadratic's last
    # pivot is exactly zero, so both angles fall back to over-determined lines; covariances with a
    # zero third row, no accelerations.
    tel = sensor("P", 2.0 ** -17)
    pairs = Tracklet("P", [make_observation(f"p{k}", tel, START_DAYS * DAY_NS + (k // 2) * 2 * 10**9, 0.1 + 1e-5 * k,
                                            0.0) for k in range(4)], TrackletModality.OpticalAngles)
    f = pairs.fit()
    assert f.right_ascension_acceleration is None and f.declination_acceleration is None
    assert f.right_ascension_covariance[2] == [0.0, 0.0, 0.0] and f.declination_covariance[0][2] == 0.0
    assert f.right_ascension_covariance[0][0] > 0 and f.observer_acceleration is None
    # fit_list drops what gives no fit, keeping the order.
    fits = Tracklet.fit_list([three, one, two])
    assert [x.epoch for x in fits] == [three.fit().epoch, two.fit().epoch]
    with pytest.raises(TypeError) as raised:
        Tracklet.fit_list("abc")
    assert str(raised.value).startswith("argument 'tracklets': ")


def test_radar_range():
    t0 = START_DAYS * DAY_NS + START_NS
    rad = sensor("RAD")
    observations = []
    for k in range(6):
        t = t0 + k * 5 * 10**9
        ra, dec, rho, rho_dot, *_ = look(OBJECTS[1], t)
        observations.append(make_observation(f"r{k}", rad, t, ra, dec, range_=rho, range_rate=rho_dot if k else None))
    fit = Tracklet("RAD", observations, TrackletModality.Radar).fit()
    t = np.arange(6) * 5.0
    rho = [o.topocentric_state.elements.range for o in observations]
    slope, intercept = np.polyfit(t, rho, 1)
    assert fit.range[0] == pytest.approx(intercept + slope * 12.5, rel=1e-12)
    assert fit.range[1] == pytest.approx(slope, rel=1e-9)  # one range rate missing: the range slope
    assert Tracklet("RAD", observations, TrackletModality.OpticalAngles).fit().range is None


# ---- configuration --------------------------------------------------------------------------------

def test_config_defaults_and_repr():
    c = TrackletFormationConfig()
    assert repr(c) == ("TrackletFormationConfig(strategy=TrackletFormation.adaptive_motion_continuity(k_sigma_gate=3, "
                       "max_gap=TimeSpan.from_seconds(300)), min_obs_in_track=2, "
                       "max_track_duration=TimeSpan.from_seconds(300))")
    assert c.strategy == TrackletFormation.default()
    assert c.min_obs_in_track == 2 and repr(c.max_track_duration) == "TimeSpan(days=0, nanoseconds=300000000000)"
    assert repr(c.get_max_reach()) == "TimeSpan(days=0, nanoseconds=300000000000)"
    cascade = TrackletFormationConfig(TrackletFormation.regime_cascade(), 3, TimeSpan.from_seconds(60.0))
    assert repr(cascade.get_max_reach()) == "TimeSpan(days=0, nanoseconds=60000000000)"
    assert TrackletFormationConfig.__text_signature__ == (
        "(strategy=None, min_obs_in_track=None, max_track_duration=None)")


# A strategy's own settings are refused by the factory that builds it (test_enums.py).
@pytest.mark.parametrize("kwargs, text", [
    (dict(min_obs_in_track=1, max_track_duration=TimeSpan.from_seconds(0.0)),
     "min_obs_in_track must be at least 2; got 1"),
    (dict(max_track_duration=TimeSpan.from_seconds(0.0)), "max_track_duration must be strictly positive; got 0 s"),
    (dict(max_track_duration=TimeSpan.from_seconds(-2.5)), "max_track_duration must be strictly positive; got -2.5 s"),
])
def test_config_refusals(kwargs, text):
    with pytest.raises(ValueError) as raised:
        TrackletFormationConfig(**kwargs)
    assert str(raised.value) == text


def test_config_setters_keep_the_old_value_when_refused():
    c = TrackletFormationConfig(TrackletFormation.adaptive_motion_continuity(0.0, TimeSpan.from_seconds(60.0)))
    before = repr(c)
    for name, value, error, text in [
        ("max_track_duration", TimeSpan.from_seconds(0.0), ValueError,
         "max_track_duration must be strictly positive; got 0 s"),
        ("min_obs_in_track", 1, ValueError, "min_obs_in_track must be at least 2; got 1"),
        ("min_obs_in_track", -1, ValueError, "min_obs_in_track must be a non-negative integer, got -1"),
        ("strategy", "RegimeCascade", TypeError, None),
        ("max_track_duration", 300.0, TypeError, None),
    ]:
        with pytest.raises(error) as raised:
            setattr(c, name, value)
        if text is not None:
            assert str(raised.value) == text
        else:
            assert str(raised.value).startswith("argument 'value': ")
        assert repr(c) == before
    with pytest.raises(AttributeError, match="^can't delete attribute$"):
        del c.strategy
    c.min_obs_in_track = 5
    c.strategy = TrackletFormation.regime_cascade()
    assert c.min_obs_in_track == 5 and c.strategy.get_name() == "RegimeCascade"
    with pytest.raises(TypeError) as raised:
        TrackletFormationConfig(min_obs_in_track="3")
    assert str(raised.value).startswith("argument 'min_obs_in_track': ")


# ---- report ---------------------------------------------------------------------------------------

def test_empty_report():
    report = Tracklet.get_formation_report([], config=TrackletFormationConfig())
    assert repr(report) == "TrackletFormationReport(tracklets=0, observations=0, orphans=0, superseded=0)"
    assert (report.tracklets, report.orphans, report.superseded_ids, report.orphan_reasons) == ([], [], [], {})
    assert report.get_orphan_count() == report.get_observation_count() == 0
    assert report.get_retryable_orphans() == [] and report.get_orphan_reason("x") is None
    with pytest.raises(TypeError, match=r"^cannot create 'velunor.estimation.TrackletFormationReport' instances$"):
        TrackletFormationReport()


def test_report_reasons_and_copies(detections):
    report = Tracklet.get_formation_report(detections, config=TrackletFormationConfig())
    conflicting = [o for o in report.orphans
                   if report.get_orphan_reason(o.id) == TrackletOrphanReason.ConflictingDelivery]
    assert len(conflicting) == 2 and conflicting[0].id == conflicting[1].id
    retry = report.get_retryable_orphans()
    assert all(report.get_orphan_reason(o.id).is_retryable() for o in retry)
    assert report.get_orphan_reason("bad-signal") == TrackletOrphanReason.UnsupportedMeasurement
    assert report.get_orphan_reason(report.tracklets[0].observations[0].id) is None
    first = report.orphan_reasons
    assert first == report.orphan_reasons and first is not report.orphan_reasons
    assert len(first) == report.get_orphan_count() - 1
    tracklets = report.tracklets
    tracklets.pop()
    assert len(report.tracklets) == len(tracklets) + 1
    with pytest.raises(TypeError) as raised:
        report.get_orphan_reason(5)
    assert str(raised.value).startswith("argument 'observation_id': ")


@pytest.mark.parametrize("call, start", [
    (lambda: Tracklet.get_formation_report("abc", config=TrackletFormationConfig()), "argument 'observations': "),
    (lambda: Tracklet.get_formation_report([], [5], config=TrackletFormationConfig()), "argument 'prior_tracklets': "),
    (lambda: Tracklet.get_formation_report([], config=TrackletFormation.default()), "argument 'config': "),
    (lambda: Tracklet.get_formation_report([], None, TrackletFormationConfig()), ""),
    (lambda: Tracklet.get_formation_report([]), ""),
])
def test_formation_argument_errors(call, start):
    with pytest.raises(TypeError) as raised:
        call()
    assert str(raised.value).startswith(start)
    assert Tracklet.get_formation_report.__text_signature__ == "(observations, prior_tracklets=None, *, config)"


# ---- RegimeCascade on interleaved frames -------------------------------------------------------------

def cascade_frames():
    """The interleaved frames of four co-located GEOs and the ISS of tests/data/tracklets (python-sgp4)."""
    path = Path(__file__).resolve().parents[1] / "data" / "tracklets" / "cascade_frames.txt"
    telescope = sensor("MUC", ARCSECOND)
    out = []
    for k, line in enumerate(path.read_text().splitlines()):
        name, days, ns, ra, dec, x, y, z = line.split()
        epoch = ModifiedJulianDate(int(days), int(ns), TimeSystem.UTC)
        origin = CartesianState(epoch, ReferenceFrame.TEME, CartesianVector(float(x), float(y), float(z)), None)
        o = Observation(telescope, TopocentricState(epoch, TopocentricElements(float(ra), float(dec)),
                                                    ReferenceFrame.TEME, origin))
        o.id = f"{name}-{k:04d}"
        out.append(o)
    return out


def test_regime_cascade_one_tracklet_per_object_and_window():
    frames = cascade_frames()
    config = TrackletFormationConfig(TrackletFormation.regime_cascade(), 3, TimeSpan.from_seconds(300.0))
    report = Tracklet.get_formation_report(frames, config=config)
    groups = sorted((t.start_epoch.nanoseconds, sorted({o.id.split("-")[0] for o in t.observations}), len(t))
                    for t in report.tracklets)
    windows = {}
    for o in frames:
        key = (o.topocentric_state.epoch.nanoseconds // 10**12, o.id.split("-")[0])
        windows[key] = windows.get(key, 0) + 1
    assert report.get_orphan_count() == 0
    assert len(groups) == len(windows) == 9
    assert all(len(objects) == 1 for _, objects, _ in groups)
    assert sorted((start // 10**12, objects[0], n) for start, objects, n in groups) == sorted(
        (w, name, n) for (w, name), n in windows.items())
    # Fed frame batch by frame batch with the priors and retryable orphans: the same grouping.
    by_time = sorted(frames, key=lambda o: o.topocentric_state.epoch.nanoseconds)
    priors, retry = None, []
    for a in range(0, len(by_time), 40):
        step = Tracklet.get_formation_report(retry + by_time[a:a + 40], priors, config=config)
        priors, retry = step.tracklets, step.get_retryable_orphans()
    assert sorted(sorted(o.id for o in t.observations) for t in priors) == sorted(
        sorted(o.id for o in t.observations) for t in report.tracklets)
    assert retry == []


# ---- failures -----------------------------------------------------------------------------------------

SUBTRACTION_TEXT = (
    "ModifiedJulianDate subtraction across time systems requires the EOP / leap-second tables to be loaded and "
    "to cover the epoch; use `difference` to recover from the missing-EOP case, or load the tables before "
    "subtracting mixed-system epochs")


def test_hand_built_prior_without_its_axis():
    tracklet, _ = arc_tracklet(OBJECTS[0], count=4)
    observations = tracklet.observations
    broken = observations[2]
    elements = broken.topocentric_state.elements
    elements.declination = None
    state = broken.topocentric_state
    observations[2] = Observation(broken.sensor, TopocentricState(state.epoch, elements, state.reference_frame,
                                                                  state.origin_state))
    prior = Tracklet("TEL-FIT", observations, TrackletModality.OpticalAngles)
    with pytest.raises(ValueError) as raised:
        Tracklet.get_formation_report([], [prior], config=TrackletFormationConfig())
    assert str(raised.value) == "tracklet formation requires declination on every observation"


def test_cross_system_epochs_without_tables_end_the_call():
    """UTC against TAI needs the leap-second table, which starts in 1961: the call ends as the epoch
    subtraction does, with its text, and the objects handed in are unchanged."""
    tracklet, _ = arc_tracklet(OBJECTS[0], count=3)
    observations = tracklet.observations
    early = ModifiedJulianDate(1, 0, TimeSystem.TAI)
    origin = CartesianState(early, ReferenceFrame.TEME, CartesianVector(6378.0, 0.0, 0.0), None)
    odd = Observation(sensor("TEL-FIT", ARCSECOND),
                      TopocentricState(early, TopocentricElements(0.1, 0.2), ReferenceFrame.TEME, origin))
    odd.id = "odd"
    # The first epoch is brought into each later one's system: TAI of day 1 into UTC fails.
    mixed = Tracklet("TEL-FIT", [odd] + observations, TrackletModality.OpticalAngles)
    for call in (mixed.fit, lambda: Tracklet.fit_list([tracklet, mixed]),
                 lambda: Tracklet.get_formation_report(observations + [odd], config=TrackletFormationConfig())):
        with pytest.raises(BaseException) as raised:
            call()
        assert not isinstance(raised.value, Exception)  # the library's internal-failure class
        assert str(raised.value) == SUBTRACTION_TEXT
    assert len(mixed) == 4 and mixed.observations[0].id == "odd"
