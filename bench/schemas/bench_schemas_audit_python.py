"""audit_tamro_optical beside python-sgp4 + pyerfa + numpy doing the same audit from the same dicts.

3,000 optical records of 60 real element sets (the 2026 station, weather and science sets of
/work/shared/data/tle, re-expressed as the maker's Kozai records), 5 telescopes, over 3 hours.
velunor: one `audit_tamro_optical` call (records read, observations built, one satellite and one
60 s ephemeris per set, residuals, per-telescope medians). Peer, from the same dicts: epochs parsed
with `datetime.fromisoformat`, TEME sites from pyerfa (`gd2gc`, `pom00`, `gmst82` with the
Bulletin A columns of the same finals rows), `Satrec.sgp4_array` per set over its observations'
epochs (one light-time iteration, a second sgp4_array call), great-circle separations, ingest
delays and per-telescope numpy medians and median absolute deviations. Ratio = peer time / ours.

Run from the repository root:  PYTHONPATH=build/python python3 bench/schemas/bench_schemas_audit_python.py
"""

sys.path.insert(0, str(Path(__file__).resolve().parents[1]))  # bench/ holds the shared helper modules
import sys
import finals_2026_data  # noqa: F401  (before velunor: Earth orientation for 2026)

import math
from datetime import datetime, timedelta, timezone
from pathlib import Path

import erfa
import numpy as np
from sgp4.api import WGS72, Satrec

from peer_timing import best_of_alternating
from velunor.schemas import audit_tamro_optical
from velunor.time import TimeSpan

TLE_DIR = Path("/work/shared/data/tle/celestrak_mirror_2026-05-30")
FINALS = Path(finals_2026_data.DATA_DIR) / "finals.1980"
MU72 = 398600.8
DEG = math.pi / 180.0
C_KM_S = 299792.458
SITES = {"T1": (32.9, -105.5, 2.2), "T2": (-31.3, 149.1, 1.1), "T3": (28.3, -16.5, 2.4),
         "T4": (51.5, -0.1, 0.05), "T5": (-24.6, -70.4, 2.6)}
START = datetime(2026, 5, 30, 6, 0, tzinfo=timezone.utc)
RECORDS = 3000
SETS = 60


def real_sets():
    sets = []
    for name in ("stations.tle", "weather.tle", "science.tle", "resource.tle"):
        lines = [line.rstrip() for line in (TLE_DIR / name).read_text().splitlines()]
        sets += [(lines[k].strip(), lines[k + 1], lines[k + 2]) for k in range(0, len(lines) - 2, 3)]
    return [s for s in sets if 11.0 < float(s[2][52:63]) < 17.0][:SETS]


def elset(name, line1, line2, k):
    year, day = 2000 + int(line1[18:20]), float(line1[20:32])
    epoch = datetime(year, 1, 1, tzinfo=timezone.utc) + timedelta(days=day - 1)
    n = float(line2[52:63])
    return {"id": f"e{k}", "satellite_id": f"s{k}", "satellite_name": name,
            "epoch": epoch.strftime("%Y-%m-%dT%H:%M:%S.%fZ"), "type": "SGP4 with Kozai mean motion",
            "semi_major_axis": (MU72 / (n * 2 * math.pi / 86400) ** 2) ** (1 / 3),
            "inclination": float(line2[8:16]), "raan": float(line2[17:25]),
            "eccentricity": float("0." + line2[26:33]), "argument_of_perigee": float(line2[34:42]),
            "mean_anomaly": float(line2[43:51]), "mean_motion_dot": 0.0, "mean_motion_dot_dot": 0.0,
            "b_star": 1e-4, "ballistic_coefficient": 0.0, "srp_coefficient": 0.0}


def records(elsets):
    rng = np.random.default_rng(3)
    out = []
    for k in range(RECORDS):
        telescope = f"T{k % 5 + 1}"
        lat, lon, h = SITES[telescope]
        when = START + timedelta(seconds=float(rng.uniform(0, 3 * 3600)))
        out.append({"id": f"o{k}", "epoch": when.strftime("%Y-%m-%dT%H:%M:%S.%fZ"),
                    "satellite_id": elsets[k % SETS]["satellite_id"], "telescope_id": telescope,
                    "creation_epoch": (when + timedelta(seconds=float(rng.uniform(1, 60)))).strftime(
                        "%Y-%m-%dT%H:%M:%S.%fZ"),
                    "right_ascension": float(rng.uniform(0, 360)), "declination": float(rng.uniform(-60, 60)),
                    "sensor_latitude": lat, "sensor_longitude": lon, "sensor_altitude": h, "angular_noise": 0.001})
    return out


def bulletin_a():
    arcsec = math.pi / 648000.0
    return {int(line[7:12]): (float(line[18:27]) * arcsec, float(line[37:46]) * arcsec, float(line[58:68]))
            for line in FINALS.read_text().splitlines() if line[7:12].strip()}


def peer_audit(elsets, obs, finals):
    sats = {}
    for e in elsets:
        s = Satrec()
        epoch = datetime.fromisoformat(e["epoch"].replace("Z", "+00:00"))
        days = (epoch - datetime(1949, 12, 31, tzinfo=timezone.utc)).total_seconds() / 86400
        s.sgp4init(WGS72, "i", 99999, days, e["b_star"], 0.0, 0.0, e["eccentricity"], e["argument_of_perigee"] * DEG,
                   e["inclination"] * DEG, e["mean_anomaly"] * DEG,
                   math.sqrt(MU72 / e["semi_major_axis"] ** 3) * 60.0, e["raan"] * DEG)
        sats[e["satellite_id"]] = s
    n = len(obs)
    mjd = np.empty(n)
    created = np.empty(n)
    ra = np.empty(n)
    dec = np.empty(n)
    site = np.empty((n, 3))
    for i, r in enumerate(obs):
        t = datetime.fromisoformat(r["epoch"].replace("Z", "+00:00"))
        c = datetime.fromisoformat(r["creation_epoch"].replace("Z", "+00:00"))
        mjd[i] = (t - datetime(1858, 11, 17, tzinfo=timezone.utc)).total_seconds() / 86400
        created[i] = (c - t).total_seconds()
        ra[i], dec[i] = r["right_ascension"] * DEG, r["declination"] * DEG
        site[i] = erfa.gd2gc(1, r["sensor_longitude"] * DEG, r["sensor_latitude"] * DEG,
                             r["sensor_altitude"] * 1000.0) / 1000.0
    day = np.floor(mjd).astype(int)
    xp, yp, dut1 = (np.array([finals[d][c] for d in day]) for c in range(3))
    gmst = erfa.gmst82(2400000.5, mjd + dut1 / 86400.0)
    pef = np.einsum("nji,nj->ni", erfa.pom00(xp, yp, 0.0), site)
    teme_site = np.stack([np.cos(gmst) * pef[:, 0] - np.sin(gmst) * pef[:, 1],
                          np.sin(gmst) * pef[:, 0] + np.cos(gmst) * pef[:, 1], pef[:, 2]], axis=1)
    ids = np.array([r["satellite_id"] for r in obs])
    rho = np.empty((n, 3))
    for sid, sat in sats.items():
        idx = np.nonzero(ids == sid)[0]
        jd = np.full(idx.size, 2400000.5)
        _, r, _ = sat.sgp4_array(jd, mjd[idx])
        tau = np.linalg.norm(r - teme_site[idx], axis=1) / C_KM_S
        _, r, _ = sat.sgp4_array(jd, mjd[idx] - tau / 86400.0)
        rho[idx] = r - teme_site[idx]
    u = rho / np.linalg.norm(rho, axis=1)[:, None]
    o = np.stack([np.cos(dec) * np.cos(ra), np.cos(dec) * np.sin(ra), np.sin(dec)], axis=1)
    angle = np.degrees(np.arccos(np.clip(np.einsum("ij,ij->i", u, o), -1.0, 1.0)))
    telescopes = np.array([r["telescope_id"] for r in obs])
    out = []
    for t in sorted(set(telescopes)):
        mask = telescopes == t
        for values in (angle[mask], created[mask]):
            m = np.median(values)
            out.append((m, 1.482602218505602 * np.median(np.abs(values - m))))
    return out


def main():
    sets = real_sets()
    elsets = [elset(name, l1, l2, k) for k, (name, l1, l2) in enumerate(sets)]
    obs = records(elsets)
    finals = bulletin_a()
    zero = TimeSpan(0, 0)
    ours = lambda: audit_tamro_optical(elsets, obs, zero, zero)
    peer = lambda: peer_audit(elsets, obs, finals)
    blocks = ours()
    reference = peer()
    for k, block in enumerate(blocks):
        assert abs(block["angular_bias"] - reference[2 * k][0]) < 1e-2, (block["angular_bias"], reference[2 * k])
        assert abs(block["ingest_delay_bias"] - reference[2 * k + 1][0]) < 1e-5
    t_ours, t_peer = best_of_alternating(5, ours, peer)
    print(f"{'case':<44}{'velunor [s]':>13}{'peer [s]':>11}{'ratio':>8}")
    print(f"{'audit_tamro_optical 3,000 records / 60 sets':<44}{t_ours:>13.4f}{t_peer:>11.4f}{t_peer / t_ours:>8.2f}")


if __name__ == "__main__":
    main()
