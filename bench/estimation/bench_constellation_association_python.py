"""Catalog-wide association from Python: Constellation.get_association_reports (members' states
interpolated once per distinct epoch from the cached arcs) beside ObservationCollection.get_association_report
called per collection (every member predicted per collection), and
Constellation.get_tracklet_correlation_report, in one run.

Workload: the first 3,000 Starlink element sets of the CelesTrak mirror of 2026-05-30 cached in TEME
over 20 minutes at 60 s. Observations are made by python-sgp4 (the independent truth): from a site
at 38 N, 4 W, every 10 s for 10 minutes, the TEME angles of 12 members above 10 degrees of elevation
(one collection per epoch), and the same members' 6-look arcs 10 s apart as tracklets. Items are
collections (or arcs) per second; the best of several runs is reported with the thread count.

Run from the repository root after building:
    PYTHONPATH=build/python python3 bench/estimation/bench_constellation_association_python.py

Measured 2026-12-15 on 8 workers of a shared machine (load average near 39): the batch took 0.765 s
(78 collections/s) against 1.951 s per collection (31/s), a ratio of 2.6; the correlation 0.493 s for
120 arcs (243 arcs/s), every arc to its own member. Both collection paths put 678 of the 720
observations on their own member and agree: the others are the outermost observation of a collection,
whose own member lies about 1e-7 rad outside the field of view the observations define (measured for
STARLINK-3055 at the second epoch: 1.73525201 rad from the boresight against a half-field of 1.73525194)
(the collection's visibility test, not the batch), and go to a Low-confidence neighbour instead.
"""

import math
import time
from pathlib import Path

import numpy as np
from sgp4.api import Satrec, jday
from sgp4.propagation import gstime

import velunor
from velunor.bodies import Constellation, Satellite, Sensor
from velunor.elements import (TLE, CartesianState, CartesianVector, TopocentricElements, TopocentricState,
                              Tracklet)
from velunor.enums import ReferenceFrame, TimeSystem, TrackletModality
from velunor.estimation import Observation, ObservationCollection
from velunor.time import ModifiedJulianDate, TimeSpan

CATALOG = Path("/work/shared/data/tle/celestrak_mirror_2026-05-30/starlink.tle")
MEMBERS = 3000
PER_EPOCH = 12
EPOCHS = 60
SPACING = 10.0
REPEATS = 3
SITE = (38.0, -4.0, 0.7)
START = (2026, 5, 31, 0, 0, 0.0)
EARTH_RATE = 7.292115146706979e-5


def best_of(run, repeats=REPEATS):
    best, result = float("inf"), None
    for _ in range(repeats):
        start = time.perf_counter()
        result = run()
        best = min(best, time.perf_counter() - start)
    return best, result


def site_teme(jd, fr):
    lat, lon, h = math.radians(SITE[0]), math.radians(SITE[1]), SITE[2]
    a, f = 6378.137, 1.0 / 298.257223563
    e2 = f * (2.0 - f)
    n = a / math.sqrt(1.0 - e2 * math.sin(lat) ** 2)
    ecef = np.array([(n + h) * math.cos(lat) * math.cos(lon), (n + h) * math.cos(lat) * math.sin(lon),
                     (n * (1.0 - e2) + h) * math.sin(lat)])
    g = gstime(jd + fr)
    r = np.array([[math.cos(g), -math.sin(g), 0.0], [math.sin(g), math.cos(g), 0.0], [0.0, 0.0, 1.0]]) @ ecef
    return r, np.cross([0.0, 0.0, EARTH_RATE], r)


def epoch_of(jd, fr):
    mjd = (jd - 2400000.5) + fr
    days = math.floor(mjd)
    return ModifiedJulianDate(int(days), round((mjd - days) * 86400.0 * 1e3) * 1_000_000, TimeSystem.UTC)


def observation(sensor, sat, name, jd, fr, tag):
    r_obs, v_obs = site_teme(jd, fr)
    _, r, _ = sat.sgp4(jd, fr)
    los = np.array(r) - r_obs
    epoch = epoch_of(jd, fr)
    origin = CartesianState(epoch, ReferenceFrame.TEME, CartesianVector(*map(float, r_obs)),
                            CartesianVector(*map(float, v_obs)))
    o = Observation(sensor, TopocentricState(epoch, TopocentricElements(
        float(math.atan2(los[1], los[0]) % (2 * math.pi)), float(math.atan2(los[2], math.hypot(los[0], los[1])))),
        ReferenceFrame.TEME, origin))
    o.id = tag
    return o


def visible(sats, jd, fr):
    r_obs, _ = site_teme(jd, fr)
    up = r_obs / np.linalg.norm(r_obs)
    names = []
    for name, sat in sats.items():
        err, r, _ = sat.sgp4(jd, fr)
        if err:
            continue
        los = np.array(r) - r_obs
        if np.dot(los, up) / np.linalg.norm(los) > math.sin(math.radians(10.0)):
            names.append(name)
    return names


def main():
    lines = [line.rstrip() for line in CATALOG.read_text().splitlines() if line.strip()]
    sets = [(lines[k].strip(), lines[k + 1], lines[k + 2]) for k in range(0, 3 * MEMBERS, 3)]
    c = Constellation("starlink")
    sats = {}
    for name, l1, l2 in sets:
        c.add_satellite(name, Satellite.from_tle(TLE(l1, l2, name)).with_id(name))
        sats[name] = Satrec.twoline2rv(l1, l2)
    jd, fr0 = jday(*START)
    start = epoch_of(jd, fr0 - 60.0 / 86400.0)
    c.cache_ephemeris(start, start + TimeSpan.from_seconds(1200.0), TimeSpan.from_seconds(60.0))

    sensor = Sensor(1e-5)
    sensor.id = "site"
    chosen = visible(sats, jd, fr0)[:PER_EPOCH]
    collections = []
    for e in range(EPOCHS):
        fr = fr0 + e * SPACING / 86400.0
        collections.append(ObservationCollection(
            [observation(sensor, sats[n], n, jd, fr, f"{n}#{e}") for n in chosen]))
    tracklets = []
    for k in range(EPOCHS // 6):
        for n in chosen:
            obs = [observation(sensor, sats[n], n, jd, fr0 + (6 * k + j) * SPACING / 86400.0, f"{n}@{k}#{j}")
                   for j in range(6)]
            tracklets.append(Tracklet(f"site-{k}", obs, TrackletModality.OpticalAngles))

    batch_time, reports = best_of(lambda: c.get_association_reports(collections))
    right = sum(a.satellite_id == a.observation_id.split("#")[0] for r in reports for a in r.associations)
    single_time, _ = best_of(lambda: [x.get_association_report(c) for x in collections], repeats=1)
    corr_time, corr = best_of(lambda: c.get_tracklet_correlation_report(tracklets))
    correct = sum(x.best is not None and tracklets[i].observations[0].id.startswith(x.best.satellite_id + "@")
                  for i, x in enumerate(corr.correlations))

    print(f"threads {velunor.get_thread_count()}, members {MEMBERS}, collections {len(collections)} x {PER_EPOCH} "
          f"observations, arcs {len(tracklets)}")
    print(f"get_association_reports: {batch_time:.3f} s, {len(collections) / batch_time:,.0f} collections/s, "
          f"{right}/{len(collections) * PER_EPOCH} observations to their own member")
    print(f"get_association_report per collection: {single_time:.3f} s, "
          f"{len(collections) / single_time:,.0f} collections/s; ratio {single_time / batch_time:.1f}")
    print(f"get_tracklet_correlation_report: {corr_time:.3f} s, {len(tracklets) / corr_time:,.0f} arcs/s, "
          f"{correct}/{len(tracklets)} arcs to their own member")


if __name__ == "__main__":
    main()
