"""screen_launch_intercepts, direct ascent, over 100 real Starlink element sets (CelesTrak,
2026-05-30), one hour of arrivals at 30 s (Balanced), beside the same search done with python-sgp4's
`SatrecArray.sgp4` and lamberthub's numba-compiled izzo2015, same run.

The peer propagates all 100 sets at the 120 arrival times in one vectorised call, applies the same
perigee-reach bound on the first state of each target, and solves the prograde and retrograde
single-revolution transfers from the pad's TEME state at every arrival, keeping the cheapest. Both
start from the same pad state (the first sample of the library's ascent from that pad). Before
timing, the script checks that both flag the same targets with the same minimum delta-v (1e-7
km/s). izzo2015 is compiled and called once before timing. The library's timing includes placing
the pad, the budget and gathering the report.

Run from the repository root:  PYTHONPATH=build/python python3 bench/events/bench_launch_screen_python.py
"""

import sys
import math
import os
import shutil
import tempfile
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
_data = Path(tempfile.mkdtemp(prefix="velunor_bench_screen_"))
for source in (ROOT / "tests" / "data" / "ephemeris" / "finals.1980", ROOT / "tests" / "data" / "eop" / "tai-utc.dat"):
    shutil.copy(source, _data / source.name)
os.environ["VELUNOR_ASSET_DIRECTORY"] = str(_data)
os.environ["VELUNOR_DATA_AUTO_UPDATE"] = "false"

import numpy as np  # noqa: E402
from lamberthub import izzo2015  # noqa: E402
from sgp4.api import WGS72, Satrec, SatrecArray  # noqa: E402

sys.path.insert(0, str(Path(__file__).resolve().parents[1]))  # bench/ holds the shared helper modules
from peer_timing import best_of_alternating  # noqa: E402
from velunor.bodies import Constellation, LaunchSite, LaunchStage, LaunchVehicle, Satellite, Tank, Thruster  # noqa: E402
from velunor.elements import AscentProfile, GeodeticPosition, GravityTurnSteering, KickTrigger, TLE  # noqa: E402
from velunor.enums import LaunchInterceptMode, PerformancePriority, TimeSystem  # noqa: E402
from velunor.events import LaunchScreenConfig, screen_launch_intercepts  # noqa: E402
from velunor.time import ModifiedJulianDate  # noqa: E402

MU = 398600.4418
STARLINK = Path("/work/shared/data/tle/celestrak_mirror_2026-05-30/starlink.tle")
LIFTOFF_DAY, LIFTOFF_SECONDS = 61190, 45_000.0  # 2026-05-30 12:30 UTC
HORIZON, STEP = 3600.0, 30.0
STAGES = [(3000.0, 27000.0, 6e5, 290.0), (800.0, 9000.0, 8e4, 340.0)]
PAYLOAD = 300.0


def sets(count=100):
    lines = [line.rstrip() for line in STARLINK.read_text().splitlines() if line.strip()]
    return [(lines[k + 1][2:7].strip(), lines[k + 1], lines[k + 2]) for k in range(0, 3 * count, 3)]


def reach_bound(r, v, r0, s0):
    h = np.cross(r, v)
    e = np.cross(v, h) / MU - r / np.linalg.norm(r)
    floor = (h @ h / MU) / (1.0 + np.linalg.norm(e)) - 50.0
    return -math.inf if r0 >= floor else math.sqrt(2.0 * MU * (1.0 / r0 - 1.0 / floor)) - s0


def peer_search(array, keys, p0, v0, budget):
    times = np.arange(1, int(HORIZON // STEP) + 1) * STEP
    jd = np.full(times.size, 2400000.5 + LIFTOFF_DAY)
    fr = (LIFTOFF_SECONDS + times) / 86400.0
    errors, r, v = array.sgp4(jd, fr)
    r0, s0 = np.linalg.norm(p0), np.linalg.norm(v0)
    flagged = {}
    for n, key in enumerate(keys):
        first = np.flatnonzero(errors[n] == 0)
        if first.size == 0 or reach_bound(r[n, first[0]], v[n, first[0]], r0, s0) > budget:
            continue
        best = None
        for k in first:
            for prograde in (True, False):
                try:
                    v1, _ = izzo2015(MU, p0, r[n, k], times[k], M=0, prograde=prograde, maxiter=100)
                except Exception:
                    continue
                dv = float(np.linalg.norm(v1 - v0))
                if best is None or dv < best:
                    best = dv
        if best is not None and best <= budget:
            flagged[key] = best
    return flagged


def main():
    chosen = sets()
    vehicle = LaunchVehicle([LaunchStage(d, [Tank("fuel", p)], Thruster("engine", f, i)) for d, p, f, i in STAGES],
                            PAYLOAD)
    site = LaunchSite(GeodeticPosition(28.5 * math.pi / 180, -80.6 * math.pi / 180, 0.003), 0.6, 2.0)
    liftoff = ModifiedJulianDate(LIFTOFF_DAY, int(LIFTOFF_SECONDS * 1e9), TimeSystem.UTC)
    catalog = Constellation()
    for key, l1, l2 in chosen:
        catalog[key] = Satellite.from_tle(TLE(l1, l2))
    config = LaunchScreenConfig().with_priority(PerformancePriority.Balanced)
    modes = [LaunchInterceptMode.DirectAscent]
    ascent = AscentProfile.fly_with_priority(vehicle, site, 1.0, GravityTurnSteering(0.3, KickTrigger.Altitude(2000.0)),
                                             liftoff, PerformancePriority.Balanced)
    p0, v0 = np.array(ascent.positions[:3]), np.array(ascent.velocities[:3])
    array = SatrecArray([Satrec.twoline2rv(l1, l2, WGS72) for _, l1, l2 in chosen])
    keys = [key for key, _, _ in chosen]
    budget = vehicle.total_delta_v

    def ours():
        return screen_launch_intercepts(vehicle, site, liftoff, HORIZON, modes, config, catalog)

    def peer():
        return peer_search(array, keys, p0, v0, budget)

    report, expected = ours(), peer()
    got = dict(zip(report.target_ids, report.min_delta_vs))
    assert got.keys() == expected.keys(), (sorted(got), sorted(expected))
    assert all(abs(got[k] - expected[k]) < 1e-7 for k in got), max(abs(got[k] - expected[k]) for k in got)
    ours_s, peer_s = best_of_alternating(5, ours, peer)
    print(f"targets {len(chosen)}, flagged {len(got)}, arrivals per target {int(HORIZON // STEP)}")
    print(f"velunor screen_launch_intercepts (direct ascent): {ours_s * 1e3:9.2f} ms")
    print(f"python-sgp4 SatrecArray + izzo2015, same search:  {peer_s * 1e3:9.2f} ms")
    print(f"ratio peer / velunor: {peer_s / ours_s:.2f}")


if __name__ == "__main__":
    main()
