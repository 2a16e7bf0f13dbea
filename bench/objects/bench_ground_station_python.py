"""Simulated observations from a ground station per call from Python, beside python-sgp4 with the
same quantities formed in plain Python.

One thread, one run: the ISS of the 2026-05-30 CelesTrak station file seen from Canberra at 1,440
one-minute epochs, one call per epoch on both sides, noise-free angles, range and range rate.
velunor: `GroundStation.get_simulated_observation_at_epoch` in TEME (the target copied, the site
carried from ITRF into TEME with the IERS finals, the satellite propagated by SGP4, the angles
retarded for light time, the Observation built).
python-sgp4: `Satrec.sgp4` at the epoch, then in plain Python the site in TEME (WGS-84, IAU-82
sidereal time at UT1, polar motion, both interpolated from the daily finals rows by the
4-point Lagrange polynomial), the light-time iteration, the
angles, range and range rate.
The last row times `Satellite.get_state_at_epoch` alone at the same epochs: the cost of one call that
only propagates the target, below which no per-call simulation from Python can go.

The data directory for the library is a temporary copy of the 2026 finals rows of
tests/data/ephemeris and the leap-second table of tests/data/eop.

Run from the repository root:  PYTHONPATH=build/python python3 bench/objects/bench_ground_station_python.py
"""

import sys
from pathlib import Path
import math
import shutil

sys.path.insert(0, str(Path(__file__).resolve().parents[1]))  # bench/ holds the shared helper modules
from finals_2026_data import DATA_DIR, TESTS  # sets the data directory before velunor loads

from sgp4.api import WGS72, Satrec  # noqa: E402

from peer_timing import best_of_alternating  # noqa: E402
from velunor.bodies import GroundStation, Satellite, Sensor  # noqa: E402
from velunor.elements import TLE, GeodeticPosition  # noqa: E402
from velunor.enums import ReferenceFrame, TimeSystem  # noqa: E402
from velunor.time import ModifiedJulianDate  # noqa: E402

EPOCHS = 1440
DAY = 61190
LAT, LON, HEIGHT = math.radians(-35.40), math.radians(148.98), 0.69
A, F = 6378.137, 1.0 / 298.257223563
ARCSEC = math.pi / (180.0 * 3600.0)
C = 299792.458
OMEGA = 7.2921158553e-5


def finals_rows():
    """MJD -> (xp [rad], yp [rad], UT1-UTC [s]) of the Bulletin A columns."""
    rows = {}
    for line in (TESTS / "ephemeris" / "finals.1980").read_text().splitlines():
        rows[int(float(line[7:15]))] = (float(line[18:27]) * ARCSEC, float(line[37:46]) * ARCSEC,
                                        float(line[58:68]))
    return rows


def main():
    lines = [line.rstrip() for line in (TESTS / "tle" / "stations_2026-05-30.tle").read_text().splitlines()]
    i = [line.strip() for line in lines].index("ISS (ZARYA)")
    target = Satellite.from_tle(TLE(lines[i + 1], lines[i + 2]))
    station = GroundStation(GeodeticPosition(LAT, LON, HEIGHT))
    sensor = Sensor(0.0)
    sensor.id = "cam"
    sensor.range_noise = 0.0
    sensor.range_rate_noise = 0.0
    station.add_sensor(sensor)
    epochs = [ModifiedJulianDate(DAY, m * 60_000_000_000, TimeSystem.UTC) for m in range(EPOCHS)]

    satrec = Satrec.twoline2rv(lines[i + 1], lines[i + 2], WGS72)
    rows = finals_rows()
    stencil = [rows[DAY + d] for d in (-1, 0, 1, 2)]
    e2 = F * (2.0 - F)
    n = A / math.sqrt(1.0 - e2 * math.sin(LAT) ** 2)
    r_itrf = ((n + HEIGHT) * math.cos(LAT) * math.cos(LON), (n + HEIGHT) * math.cos(LAT) * math.sin(LON),
              ((1.0 - e2) * n + HEIGHT) * math.sin(LAT))

    def peer_one(minute):
        fr = minute / 1440.0
        _, rt, vt = satrec.sgp4(2400000.5 + DAY, fr)
        # Polar motion and UT1-UTC by the 4-point Lagrange polynomial over days d-1 .. d+2.
        w = (-fr * (fr - 1.0) * (fr - 2.0) / 6.0, (fr + 1.0) * (fr - 1.0) * (fr - 2.0) / 2.0,
             -(fr + 1.0) * fr * (fr - 2.0) / 2.0, (fr + 1.0) * fr * (fr - 1.0) / 6.0)
        xp = w[0] * stencil[0][0] + w[1] * stencil[1][0] + w[2] * stencil[2][0] + w[3] * stencil[3][0]
        yp = w[0] * stencil[0][1] + w[1] * stencil[1][1] + w[2] * stencil[2][1] + w[3] * stencil[3][1]
        dut1 = w[0] * stencil[0][2] + w[1] * stencil[1][2] + w[2] * stencil[2][2] + w[3] * stencil[3][2]
        cx, sx, cy, sy = math.cos(xp), math.sin(xp), math.cos(yp), math.sin(yp)
        r_pef = (cx * r_itrf[0] - sx * r_itrf[2],
                 sx * sy * r_itrf[0] + cy * r_itrf[1] + cx * sy * r_itrf[2],
                 sx * cy * r_itrf[0] - sy * r_itrf[1] + cx * cy * r_itrf[2])
        t = (DAY + fr + dut1 / 86400.0 - 51544.5) / 36525.0
        g = 67310.54841 + (876600.0 * 3600.0 + 8640184.812866) * t + 0.093104 * t * t - 6.2e-6 * t ** 3
        theta = (g % 86400.0) * 2.0 * math.pi / 86400.0
        c, s = math.cos(theta), math.sin(theta)
        rs = (c * r_pef[0] - s * r_pef[1], s * r_pef[0] + c * r_pef[1], r_pef[2])
        vs = (-OMEGA * rs[1], OMEGA * rs[0], 0.0)
        R = (rt[0] - rs[0], rt[1] - rs[1], rt[2] - rs[2])
        W = (vt[0] - vs[0], vt[1] - vs[1], vt[2] - vs[2])
        rng = math.sqrt(R[0] * R[0] + R[1] * R[1] + R[2] * R[2])
        tau = 0.0
        for _ in range(3):
            p = (R[0] - vt[0] * tau, R[1] - vt[1] * tau, R[2] - vt[2] * tau)
            tau = math.sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]) / C
        ra = math.atan2(p[1], p[0]) % (2.0 * math.pi)
        dec = math.atan2(p[2], math.hypot(p[0], p[1]))
        return ra, dec, rng, (R[0] * W[0] + R[1] * W[1] + R[2] * W[2]) / rng

    def ours():
        for epoch in epochs:
            station.get_simulated_observation_at_epoch("cam", target, epoch, ReferenceFrame.TEME, 1)

    def peer():
        for minute in range(EPOCHS):
            peer_one(minute)

    # Both sides form the same quantities: the largest angle difference over 24 samples.
    worst = 0.0
    for minute in range(0, EPOCHS, 60):
        e = station.get_simulated_observation_at_epoch("cam", target, epochs[minute], ReferenceFrame.TEME,
                                                       1).topocentric_state.elements
        ra, dec, _, _ = peer_one(minute)
        worst = max(worst, abs(e.right_ascension % (2.0 * math.pi) - ra), abs(e.declination - dec))
    t_ours, t_peer = best_of_alternating(5, ours, peer)
    # The floor of any per-call simulation from Python: propagating the target alone, one call per epoch.
    propagate = target.get_state_at_epoch
    t_floor, _ = best_of_alternating(5, lambda: [propagate(epoch) for epoch in epochs], lambda: None)
    print(f"{'case':<36}{'velunor [us/call]':>19}{'python-sgp4 [us/call]':>23}{'ratio':>8}")
    print(f"{'ISS from Canberra, 1,440 epochs':<36}{t_ours / EPOCHS * 1e6:19.2f}{t_peer / EPOCHS * 1e6:23.2f}"
          f"{t_peer / t_ours:8.1f}")
    print(f"{'floor: Satellite.get_state_at_epoch':<36}{t_floor / EPOCHS * 1e6:19.2f}{'':>23}"
          f"{t_peer / t_floor:8.1f}")
    print(f"largest angle difference over 24 samples: {worst:.2e} rad")
    shutil.rmtree(DATA_DIR, ignore_errors=True)


if __name__ == "__main__":
    main()
