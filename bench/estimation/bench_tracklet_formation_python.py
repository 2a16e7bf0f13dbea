"""Tracklet formation and fitting from Python beside scikit-learn and numpy, one run, same data.

1. `Tracklet.get_formation_report` (AdaptiveMotionContinuity, defaults) on 12,000 detections of 30
   telescopes, beside scikit-learn's DBSCAN clustering the same detections (features: right
   ascension, declination and time scaled by 1″/s, eps of 600 arcseconds, min_samples 2).
   Each telescope sees 40 objects one after another over an hour, ten detections 10 s apart per
   object (seeded positions anywhere on the sky, rates up to 30″/s and 1″ noise). Timed from the
   Observation list to the report object.
2. `Tracklet.fit_list` on 400 ten-detection tracklets, beside numpy: per arc `np.polyfit` of weighted
   quadratics with covariance for both angles (the unwrapping and weights done with numpy too).

Both are called once before timing; the best of several alternating rounds is reported.

Run from the repository root:  PYTHONPATH=build/python python3 bench/estimation/bench_tracklet_formation_python.py
"""

import sys
import math
import os
import random
from pathlib import Path

os.environ.setdefault("VELUNOR_ASSET_DIRECTORY", str(Path(__file__).resolve().parents[2] / "tests" / "data" / "eop"))

import numpy as np  # noqa: E402
from sklearn.cluster import DBSCAN  # noqa: E402

sys.path.insert(0, str(Path(__file__).resolve().parents[1]))  # bench/ holds the shared helper modules
from peer_timing import best_of_alternating  # noqa: E402
from velunor.bodies import Sensor  # noqa: E402
from velunor.elements import (CartesianState, CartesianVector, TopocentricElements, TopocentricState,  # noqa: E402
                              Tracklet)
from velunor.enums import ReferenceFrame, TimeSystem, TrackletModality  # noqa: E402
from velunor.estimation import Observation, TrackletFormationConfig  # noqa: E402
from velunor.time import ModifiedJulianDate  # noqa: E402

ARCSECOND = 4.848136811095359e-6
DAY_NS = 86_400_000_000_000
T0 = 61190 * DAY_NS + 43_200_000_000_000


def observation(sensor, obs_id, t_ns, ra, dec, site):
    epoch = ModifiedJulianDate(t_ns // DAY_NS, t_ns % DAY_NS, TimeSystem.UTC)
    origin = CartesianState(epoch, ReferenceFrame.TEME, CartesianVector(*site), None)
    o = Observation(sensor, TopocentricState(epoch, TopocentricElements(ra, dec), ReferenceFrame.TEME, origin))
    o.id = obs_id
    return o


def detections(telescopes=30, objects=40, per_object=10):
    rng = random.Random(2026)
    rows = []  # (observation, ra, dec, seconds)
    for s in range(telescopes):
        sensor = Sensor(ARCSECOND)
        sensor.id = f"TEL-{s:02d}"
        site = (6378.0 * math.cos(s), 6378.0 * math.sin(s), 100.0)
        for k in range(objects):
            start = 95.0 * k + rng.uniform(0, 5.0)
            ra0, dec0 = rng.uniform(0, 2 * math.pi), rng.uniform(-1.2, 1.2)
            rate_ra, rate_dec = rng.uniform(-30, 30) * ARCSECOND, rng.uniform(-30, 30) * ARCSECOND
            for j in range(per_object):
                t = start + 10.0 * j
                ra = ra0 + rate_ra * t + rng.gauss(0, ARCSECOND)
                dec = dec0 + rate_dec * t + rng.gauss(0, ARCSECOND)
                o = observation(sensor, f"{s}-{k}-{j}", T0 + int(t * 1e9), ra, dec, site)
                rows.append((o, ra, dec, t))
    rng.shuffle(rows)
    return rows


def formation():
    rows = detections()
    observations = [r[0] for r in rows]
    config = TrackletFormationConfig()
    # DBSCAN features: angles [rad] and time scaled by 1″/s, each telescope in a coordinate block far
    # from the others so that telescopes never mix; eps of 600″ links consecutive detections of one
    # object (at most 300″ apart) while objects, spread over the sky, stay apart.
    sensors = np.array([int(o.sensor.id[4:]) for o in observations], dtype=float)
    features = np.column_stack([np.array([r[1] for r in rows]) % (2 * np.pi), [r[2] for r in rows],
                                np.array([r[3] for r in rows]) * ARCSECOND, sensors * 100.0])
    dbscan = DBSCAN(eps=600 * ARCSECOND, min_samples=2)

    def ours():
        return Tracklet.get_formation_report(observations, config=config)

    def theirs():
        return dbscan.fit_predict(features)

    report = ours()
    labels = theirs()
    t_ours, t_theirs = best_of_alternating(5, ours, theirs)
    print(f"formation: {len(observations)} detections of 30 telescopes -> {len(report.tracklets)} tracklets, "
          f"{report.get_orphan_count()} orphans; DBSCAN {len(set(labels)) - (1 if -1 in labels else 0)} clusters")
    print(f"  get_formation_report {t_ours * 1e3:8.2f} ms   DBSCAN {t_theirs * 1e3:8.2f} ms   "
          f"ratio {t_theirs / t_ours:5.2f}")


def fitting():
    rng = random.Random(11)
    sensor = Sensor(ARCSECOND)
    sensor.id = "TEL"
    tracklets, arrays = [], []
    for k in range(400):
        ra0, dec0 = rng.uniform(-math.pi, math.pi), rng.uniform(-1.2, 1.2)
        rate_ra, rate_dec = rng.uniform(-30, 30) * ARCSECOND, rng.uniform(-30, 30) * ARCSECOND
        start = rng.uniform(0, 3600.0)
        obs, t, ra, dec = [], [], [], []
        for j in range(10):
            tj = 10.0 * j
            a = ra0 + rate_ra * tj + 1e-7 * tj * tj + rng.gauss(0, ARCSECOND)
            d = dec0 + rate_dec * tj + rng.gauss(0, ARCSECOND)
            obs.append(observation(sensor, f"{k}-{j}", T0 + int((start + tj) * 1e9), a, d, (6378.0, 0.0, 0.0)))
            t.append(tj)
            ra.append(a)
            dec.append(d)
        tracklets.append(Tracklet("TEL", obs, TrackletModality.OpticalAngles))
        arrays.append((np.array(t), np.array(ra), np.array(dec)))

    def ours():
        return Tracklet.fit_list(tracklets)

    def theirs():
        out = []
        for t, ra, dec in arrays:
            t_mid = (t[0] + t[-1]) / 2
            h = (t[-1] - t[0]) / 2
            tau = (t - t_mid) / h
            w_dec = np.full(len(t), 1 / ARCSECOND)
            w_ra = w_dec * np.maximum(np.abs(np.cos(dec)), 1e-6)
            out.append((np.polyfit(tau, np.unwrap(ra), 2, w=w_ra, cov="unscaled"),
                        np.polyfit(tau, dec, 2, w=w_dec, cov="unscaled")))
        return out

    fits = ours()
    numpy_fits = theirs()
    assert len(fits) == len(numpy_fits) == 400
    t_ours, t_theirs = best_of_alternating(7, ours, theirs)
    print(f"fit_list: 400 ten-detection tracklets -> {len(fits)} fits")
    print(f"  fit_list {t_ours * 1e3:8.2f} ms   numpy polyfit per arc {t_theirs * 1e3:8.2f} ms   "
          f"ratio {t_theirs / t_ours:5.2f}")


if __name__ == "__main__":
    formation()
    fitting()
