"""Database observation rows per second: ravn_postgres_df_to_observations on a 100,000-row polars
frame, beside pyerfa + NumPy turning the same columns into TEME sites in the same run.

The frame: text ids and sensor ids, microsecond datetimes spread over 20 days of the 2017 finals excerpt
of tests/data/eop, right ascension and declination on every row, range on every other row, and
geodetic sites in radians and km. The peer reads the columns out of the frame as NumPy arrays,
places the sites on the WGS-84 ellipsoid (gd2gc), interpolates polar motion and UT1-UTC from the
finals rows (linear), and rotates the sites into TEME (pom00, gmst82, rz) in vectorised ufuncs; it
builds no observation objects, so it is the lower bound of the work. velunor's figure includes
reading the frame through its Arrow stream and building the Python list of Observation objects.

Run from the repository root:  PYTHONPATH=build/python python3 bench/schemas/bench_ravn_postgres_python.py
"""

import math
import os
import sys
from datetime import datetime, timedelta, timezone
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
os.environ.setdefault("VELUNOR_ASSET_DIRECTORY", str(ROOT / "tests" / "data" / "eop"))
sys.path.insert(0, str(Path(__file__).resolve().parents[2]))

import erfa  # noqa: E402
import numpy as np  # noqa: E402
import polars as pl  # noqa: E402
sys.path.insert(0, str(Path(__file__).resolve().parents[1]))  # bench/ holds the shared helper modules
from peer_timing import best_of_alternating  # noqa: E402

from velunor.schemas import ravn_postgres_df_to_observations  # noqa: E402

N = 100_000
ARCSEC = math.pi / 648000.0


def frame():
    rng = np.random.default_rng(11)
    start = datetime(2017, 1, 2, tzinfo=timezone.utc)  # after the leap second, inside the excerpt
    seconds = rng.uniform(0.0, 20 * 86400.0, N)
    return pl.DataFrame({
        "id": [f"obs-{k}" for k in range(N)],
        "epoch": [start + timedelta(seconds=float(s)) for s in seconds],
        "right_ascension": rng.uniform(0.0, 2 * math.pi, N),
        "declination": rng.uniform(-1.2, 1.2, N),
        "range": np.where(np.arange(N) % 2 == 0, rng.uniform(500.0, 3000.0, N), np.nan),
        "sensor_id": [f"S{k % 17}" for k in range(N)],
        "ravn_id": [f"R{k % 997}" for k in range(N)],
        "sensor_latitude": rng.uniform(-1.4, 1.4, N),
        "sensor_longitude": rng.uniform(-math.pi, math.pi, N),
        "sensor_altitude": rng.uniform(0.0, 3.0, N),
    }).with_columns(pl.col("range").fill_nan(None))


def finals_columns():
    rows = [(int(line[7:12]), float(line[18:27]) * ARCSEC, float(line[37:46]) * ARCSEC, float(line[58:68]))
            for line in (ROOT / "tests" / "data" / "eop" / "finals.1980").read_text().splitlines()]
    return np.array(rows).T


def peer(df, finals):
    mjd_days, xp_rows, yp_rows, dut1_rows = finals
    epoch_us = df["epoch"].dt.epoch("us").to_numpy()
    mjd = 40587.0 + epoch_us / 86_400e6
    lat = df["sensor_latitude"].to_numpy()
    lon = df["sensor_longitude"].to_numpy()
    alt = df["sensor_altitude"].to_numpy()
    site = erfa.gd2gc(1, lon, lat, alt * 1000.0) / 1000.0
    xp = np.interp(mjd, mjd_days, xp_rows)
    yp = np.interp(mjd, mjd_days, yp_rows)
    dut1 = np.interp(mjd, mjd_days, dut1_rows)
    theta = erfa.gmst82(2400000.5, mjd + dut1 / 86400.0)
    pom = erfa.pom00(xp, yp, np.zeros_like(xp))
    r_pef = np.einsum("nji,nj->ni", pom, site)
    c, s = np.cos(theta), np.sin(theta)
    return np.stack([c * r_pef[:, 0] - s * r_pef[:, 1], s * r_pef[:, 0] + c * r_pef[:, 1], r_pef[:, 2]], axis=1)


def main():
    df = frame()
    finals = finals_columns()
    ours = ravn_postgres_df_to_observations(df)
    theirs = peer(df, finals)
    worst = max(abs(o.topocentric_state.origin_state.position.x - theirs[k, 0]) for k, o in enumerate(ours[:2000]))
    velunor_s, peer_s = best_of_alternating(5, lambda: ravn_postgres_df_to_observations(df), lambda: peer(df, finals))
    print(f"rows: {N:,}   (site x difference on the first 2,000 rows, linear vs library EOP interpolation: "
          f"{worst:.2e} km)")
    print(f"velunor ravn_postgres_df_to_observations: {velunor_s * 1e3:8.1f} ms  {N / velunor_s:12,.0f} rows/s")
    print(f"pyerfa + numpy TEME sites               : {peer_s * 1e3:8.1f} ms  {N / peer_s:12,.0f} rows/s")
    print(f"ratio (peer time / velunor time)        : {peer_s / velunor_s:8.2f}")


if __name__ == "__main__":
    main()
