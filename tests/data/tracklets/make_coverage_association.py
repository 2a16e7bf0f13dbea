"""Writes coverage_association.txt: a telescope's arc of ASTRA 1KR and a two-frame stare across the
ISS track, with python-sgp4 2.27 references for the coverage angles and the light-time residuals
of the arc against four candidates. Element sets: CelesTrak geo.tle and stations.tle of
2026-05-30 (copied into the file). A one-off run; rerun it if the sets change.

Site: geodetic 48.0 N, 11.0 E, 0.5 km on WGS-84, rotated into TEME by GMST (sgp4.propagation.gstime),
velocity omega x r with omega = 7.292115e-5 rad/s. Epochs UTC; the arc's angles are the light-time
retarded directions (below) with seeded
Gaussian noise of one arcsecond added (numpy default_rng(271828)).

Light time: the satellite is propagated with python-sgp4 to t - tau, tau = |r(t - tau) - o(t)| / c
iterated to convergence; predicted angles are those of r(t - tau) - o(t). Residuals are observed
minus predicted, right ascension wrapped into [-pi, pi); means and slopes per second over the arc
(numpy.polyfit, degree 1), right-ascension terms scaled by the cosine of the mean declination.

Lines (whitespace separated):
  tle <name> | <line 1> | <line 2>
  obs <arc> <days> <nanoseconds> <ra> <dec> <ox> <oy> <oz> <vx> <vy> <vz>
  angle <arc> <frame index> <name> <boresight angle of the candidate at the frame epoch>
  crossing <days> <nanoseconds>            (the epoch at which the stare points exactly at the ISS)
  residual <name> <mean ra*c> <mean dec> <slope ra*c> <slope dec>
"""
import math
import os
from pathlib import Path

import numpy as np
from sgp4.api import Satrec
from sgp4.propagation import gstime

HERE = Path(__file__).parent
SOURCE = Path(os.environ.get("VELUNOR_SHARED_DATA", "/work/shared/data")) / "tle" / "celestrak_mirror_2026-05-30"
C = 299792.458
OMEGA = 7.292115e-5
MJD0 = 61190  # 2026-05-30
CANDIDATES = ["ASTRA 1KR", "ASTRA 1M", "ASTRA 1N", "ISS (ZARYA)"]


def tle_lines():
    found = {}
    for file in ("geo.tle", "stations.tle"):
        lines = [line.rstrip("\r\n") for line in (SOURCE / file).read_text().splitlines()]
        for i in range(len(lines) - 2):
            if lines[i].strip() in CANDIDATES and lines[i + 1].startswith("1 "):
                found[lines[i].strip()] = (lines[i + 1], lines[i + 2])
    return found


def jd_of(seconds):
    return 2400000.5 + MJD0, seconds / 86400.0


def site(seconds):
    a, f = 6378.137, 1.0 / 298.257223563
    lat, lon, h = math.radians(48.0), math.radians(11.0), 0.5
    e2 = f * (2 - f)
    n = a / math.sqrt(1 - e2 * math.sin(lat) ** 2)
    x = (n + h) * math.cos(lat) * math.cos(lon)
    y = (n + h) * math.cos(lat) * math.sin(lon)
    z = (n * (1 - e2) + h) * math.sin(lat)
    jd, fr = jd_of(seconds)
    g = gstime(jd + fr)
    r = np.array([x * math.cos(g) - y * math.sin(g), x * math.sin(g) + y * math.cos(g), z])
    v = np.array([-OMEGA * r[1], OMEGA * r[0], 0.0])
    return r, v


def position(sat, seconds):
    jd, fr = jd_of(seconds)
    err, r, _ = sat.sgp4(jd, fr)
    assert err == 0
    return np.array(r)


def angles(d):
    return math.atan2(d[1], d[0]), math.atan2(d[2], math.hypot(d[0], d[1]))


def unit(ra, dec):
    return np.array([math.cos(dec) * math.cos(ra), math.cos(dec) * math.sin(ra), math.sin(dec)])


def boresight_angle(p, o, b):
    d = p - o
    return math.acos(max(-1.0, min(1.0, float(np.dot(d, b) / (np.linalg.norm(d) * np.linalg.norm(b))))))


def apparent(sat, s, o):
    tau = 0.0
    for _ in range(10):
        tau = float(np.linalg.norm(position(sat, s - tau) - o)) / C
    return angles(position(sat, s - tau) - o)


def wrap(x):
    r = math.fmod(x + math.pi, 2 * math.pi)
    if r < 0:
        r += 2 * math.pi
    return r - math.pi


def main():
    lines = tle_lines()
    sats = {name: Satrec.twoline2rv(*lines[name]) for name in CANDIDATES}
    rng = np.random.default_rng(271828)
    sigma = math.radians(1.0 / 3600.0)
    out = [f"tle {name.replace(' ', '_')} | {lines[name][0]} | {lines[name][1]}" for name in CANDIDATES]

    # The arc: ASTRA 1KR every 30 s for 270 s.
    arc = []
    for k in range(10):
        s = 40000.0 + 30.0 * k
        o, v = site(s)
        ra, dec = apparent(sats["ASTRA 1KR"], s, o)
        ra += rng.normal(0.0, sigma)
        dec += rng.normal(0.0, sigma)
        arc.append((s, ra, dec, o, v))
        out.append(f"obs geo {MJD0} {int(round(s * 1e9))} {ra!r} {dec!r} "
                   + " ".join(repr(float(x)) for x in (*o, *v)))
    for i, (s, ra, dec, o, _) in enumerate(arc):
        b = unit(ra, dec)
        for name in CANDIDATES:
            out.append(f"angle geo {i} {name.replace(' ', '_')} {boresight_angle(position(sats[name], s), o, b)!r}")

    # The stare: two frames 20 s apart, both along the ISS direction at the midpoint.
    t0 = 40000.0
    mid = t0 + 10.0
    om, _ = site(mid)
    ra, dec = angles(position(sats["ISS (ZARYA)"], mid) - om)
    for i, s in enumerate((t0, t0 + 20.0)):
        o, v = site(s)
        out.append(f"obs stare {MJD0} {int(round(s * 1e9))} {ra!r} {dec!r} "
                   + " ".join(repr(float(x)) for x in (*o, *v)))
        out.append(f"angle stare {i} ISS_(ZARYA) {boresight_angle(position(sats['ISS (ZARYA)'], s), o, unit(ra, dec))!r}")
    out.append(f"crossing {MJD0} {int(round(mid * 1e9))}")

    # Light-time residuals of the arc against each candidate.
    t = np.array([s - arc[0][0] for s, *_ in arc])
    c = math.cos(sum(dec for _, _, dec, _, _ in arc) / len(arc))
    for name in CANDIDATES:
        dra, ddec = [], []
        for s, ra_o, dec_o, o, _ in arc:
            ra_p, dec_p = apparent(sats[name], s, o)
            dra.append(wrap(ra_o - ra_p))
            ddec.append(dec_o - dec_p)
        sra, _ = np.polyfit(t, dra, 1)
        sdec, _ = np.polyfit(t, ddec, 1)
        out.append(f"residual {name.replace(' ', '_')} {c * float(np.mean(dra))!r} {float(np.mean(ddec))!r} "
                   f"{c * float(sra)!r} {float(sdec)!r}")
    (HERE / "coverage_association.txt").write_text("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
