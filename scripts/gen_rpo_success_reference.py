#!/usr/bin/env python3
"""Writes tests/data/rpo/success_reference.txt: an independent numpy/scipy re-implementation of
the success model (dispersion, gates, requirement sampling and placement, scoring and
composition) run on natural-motion circumnavigation, drift and perch trajectories, for the C++
tests of this library's success model.

The covariance transition is scipy's `expm` of the Clohessy-Wiltshire system matrix carried to
the static velocity convention (Psi = M expm(A dt) M^-1); the standard normal is
`scipy.special.ndtr`; the bivariate normal is the Owen's-T form with `scipy.special.owens_t`.
The Sun of the lighting gates is pyerfa's (`erfa.epv00`, negated, precessed to the mean equator
of date by `erfa.pmat06`); the chief is a circular equatorial orbit.

Sections of the file (epochs are integer nanoseconds after MJD 60480 TT):
  ndtr z value                               Phi(z) by scipy
  bvn h k r value                            bivariate normal by Owen's T
  case NAME, then the case's inputs, then its expected results, then "done":
    n, state (x y z vx vy vz static at 0), end, trajburn t dv.., sigmas r i c | none,
    fraction, modelburn t dv.., reference, step, constraints minr maxr maxrate minsun
    allow_target allow_sensor, chief radius u0 | none, requirement label start end required
    [wx wy wz tol]; cov t1 t2 followed by 36 numbers (row-major); probability p;
    placement label start end | placement label none; gate requirement gate_code epoch margin
    sigma z probability (ascending by z).

Usage: python3 scripts/gen_rpo_success_reference.py
"""
from pathlib import Path

import erfa
import numpy as np
from scipy.linalg import expm
from scipy.special import ndtr, owens_t

ROOT = Path(__file__).resolve().parent.parent
OUT = ROOT / "tests/data/rpo/success_reference.txt"
DAY_NS = 86_400_000_000_000
START_DAY = 60480
MU = 398600.4418
RC = 6378.137
AU_KM = 149597870.7
GEO_RADIUS = 42164.17
N = np.sqrt(MU / GEO_RADIUS**3)
INF = float("inf")


def seconds(ns):
    """A span of integer nanoseconds in seconds as the library forms it."""
    days, rem = divmod(ns, DAY_NS)
    return float(rem) * 1e-9 + float(days * 86400)


def to_ns(s):
    """Seconds rounded to whole nanoseconds, halves away from zero."""
    x = s * 1e9
    return int(np.sign(x) * np.floor(abs(x) + 0.5))


# ------------------------------------------------------------------ relative dynamics
def system_matrix(n):
    a = np.zeros((6, 6))
    a[0:3, 3:6] = np.eye(3)
    a[3, 0] = 3 * n * n
    a[5, 2] = -n * n
    a[3, 4] = 2 * n
    a[4, 3] = -2 * n
    return a


def maps(n):
    w = np.array([[0, -n, 0], [n, 0, 0], [0, 0, 0]])
    m = np.eye(6)
    m[3:6, 0:3] = w
    return m, np.linalg.inv(m)


def psi(n, dt):
    m, minv = maps(n)
    return m @ expm(system_matrix(n) * dt) @ minv


class Trajectory:
    """Closed-form coasts from a static state at 0, kicked at the burns."""

    def __init__(self, n, state, burns, end_ns):
        self.n = n
        m, minv = maps(n)
        self.bounds = [0] + [t for t, _ in sorted(burns) if 0 < t < end_ns] + [end_ns]
        hill = minv @ np.asarray(state, float)
        self.vectors = [hill]
        for k in range(1, len(self.bounds) - 1):
            dt = seconds(self.bounds[k] - self.bounds[k - 1])
            hill = expm(system_matrix(n) * dt) @ self.vectors[-1]
            hill = hill.copy()
            for t, dv in burns:
                if t == self.bounds[k]:
                    hill[3:6] += dv
            self.vectors.append(hill)
        self.m = m

    def state(self, t_ns):
        seg = len(self.bounds) - 2
        for k in range(len(self.bounds) - 1):
            if t_ns < self.bounds[k + 1]:
                seg = k
                break
        dt = seconds(t_ns - self.bounds[seg])
        return self.m @ (expm(system_matrix(self.n) * dt) @ self.vectors[seg])


# ------------------------------------------------------------------ lighting
def sun_of_date(t_ns):
    jd1, jd2 = 2400000.5 + START_DAY, t_ns / DAY_NS
    pvh, _pvb = erfa.epv00(jd1, jd2)
    return erfa.pmat06(jd1, jd2) @ (-np.asarray(pvh[0]) * AU_KM)


def shadow_margin(p, sun):
    s_hat = sun / np.linalg.norm(sun)
    m = p @ s_hat
    h = np.linalg.norm(p - m * s_hat)
    if m >= 0:
        return np.hypot(m, h - RC) if h >= RC else m
    return h - RC if h >= RC else -min(RC - h, -m)


class Chief:
    def __init__(self, radius, u0, first_ns, last_ns):
        self.radius, self.u0, self.first, self.last = radius, u0, first_ns, last_ns

    def covers(self, t_ns):
        return self.first <= t_ns <= self.last

    def frame(self, t_ns):
        u = self.u0 + N * seconds(t_ns)
        r = self.radius * np.array([np.cos(u), np.sin(u), 0.0])
        v = self.radius * N * np.array([-np.sin(u), np.cos(u), 0.0])
        rh = r / np.linalg.norm(r)
        ch = np.cross(r, v)
        ch /= np.linalg.norm(ch)
        ih = np.cross(ch, rh)
        return r, np.column_stack([rh, ih, ch]), sun_of_date(t_ns)

    def light(self, t_ns, rel):
        r, axes, sun = self.frame(t_ns)
        return light_from(r, axes, sun, rel)


def light_from(r, axes, sun, rel):
    chaser = r + axes @ rel
    a, b = r - chaser, sun - chaser
    den = np.linalg.norm(a) * np.linalg.norm(b)
    angle = np.arccos(np.clip(a @ b / den, -1, 1)) if den > 0 else np.nan
    return angle, shadow_margin(r, sun), shadow_margin(chaser, sun)


# ------------------------------------------------------------------ gates
def enabled(c, has_waypoint):
    minr, maxr, rate, sun, allow_t, allow_s = c
    gates = []
    if not minr <= 0:
        gates.append(0)
    if not maxr >= INF:
        gates.append(1)
    if not rate >= INF:
        gates.append(2)
    if not sun <= 0:
        gates.append(3)
    if not allow_t:
        gates.append(4)
    if not allow_s:
        gates.append(5)
    if has_waypoint:
        gates.append(6)
    return gates


def margin(g, c, wp, x, light):
    r, v = x[0:3], x[3:6]
    rho = np.linalg.norm(r)
    if g == 0:
        return rho - c[0]
    if g == 1:
        return c[1] - rho
    if g == 2:
        return c[2] - abs(r @ v) / rho if rho > 0 else np.nan
    if g in (3, 4, 5) and light is None:
        return np.nan
    if g == 3:
        return light[0] - c[3]
    if g == 4:
        return light[1]
    if g == 5:
        return light[2]
    return wp[3] - np.linalg.norm(r - np.asarray(wp[0:3]))


def gradient(g, chief, wp, x, t_ns):
    r, v = x[0:3], x[3:6]
    rho = np.linalg.norm(r)
    out = np.zeros(6)
    if g in (0, 1):
        out[0:3] = (1 if g == 0 else -1) * r / rho
    elif g == 2:
        rate = r @ v / rho
        w = 1.0 if rate < 0 else -1.0
        out[0:3] = w * (v - rate * r / rho) / rho
        out[3:6] = w * r / rho
    elif g in (3, 5):
        if chief is None or not chief.covers(t_ns):
            return out
        cr, axes, sun = chief.frame(t_ns)
        h = max(0.001 * rho, 1e-6)
        k = 0 if g == 3 else 2
        for i in range(3):
            e = np.zeros(3)
            e[i] = h
            d = (light_from(cr, axes, sun, r + e)[k] - light_from(cr, axes, sun, r - e)[k]) / (2 * h)
            out[i] = d if np.isfinite(d) else 0.0
    elif g == 6:
        d = r - np.asarray(wp[0:3])
        out[0:3] = -d / np.linalg.norm(d)
    return out


# ------------------------------------------------------------------ dispersion
class Walk:
    def __init__(self, n, sigmas, fraction, burns, reference_ns):
        self.n = n
        self.p0 = np.diag([s * s for s in sigmas] + [0, 0, 0]) if sigmas else np.zeros((6, 6))
        self.fraction = abs(fraction)
        self.burns = sorted(((t, np.linalg.norm(dv)) for t, dv in burns), key=lambda b: b[0])
        self.reference = reference_ns

    def cov(self, a, b):
        c = psi(self.n, seconds(a - self.reference)) @ self.p0 @ psi(self.n, seconds(b - self.reference)).T
        for t, mag in self.burns:
            if t <= a and t <= b:
                q = (self.fraction * mag) ** 2 / 3
                qm = np.diag([0, 0, 0, q, q, q])
                c = c + psi(self.n, seconds(a - t)) @ qm @ psi(self.n, seconds(b - t)).T
        return c


def bvn(h, k, r):
    """P(X <= h, Y <= k), Owen's-T form."""
    if np.isnan(r) or np.isnan(h) or np.isnan(k) or h == -INF or k == -INF:
        return 0.0
    if h == INF:
        return float(ndtr(k))
    if k == INF:
        return float(ndtr(h))
    if r >= 0.9999:
        return float(ndtr(min(h, k)))
    if r <= -0.9999:
        return max(0.0, float(ndtr(h) + ndtr(k) - 1))
    s = np.sqrt(1 - r * r)

    if h == 0 and k == 0:
        return 0.25 + np.arcsin(r) / (2 * np.pi)
    # Owen (1956): Phi2(h, k; r) = (Phi(h) + Phi(k))/2 - T(h, a_h) - T(k, a_k) - beta
    ah = (k - r * h) / (h * s) if h != 0 else np.sign(k - r * h) * INF
    ak = (h - r * k) / (k * s) if k != 0 else np.sign(h - r * k) * INF
    beta = 0.0 if h * k > 0 or (h * k == 0 and h + k >= 0) else 0.5
    value = 0.5 * (ndtr(h) + ndtr(k)) - owens_t(h, ah) - owens_t(k, ak) - beta
    return float(np.clip(value, 0.0, 1.0))


# ------------------------------------------------------------------ requirements
def sample(case, req, gates):
    start, end, step = req["start"], req["end"], case["step"]
    span = seconds(end - start)
    if span < 0:
        return None
    count = max(int(np.ceil(span / step)), 1)
    lighting = any(g in (3, 4, 5) for g in gates)
    out = []
    for k in range(count + 1):
        t = start + to_ns(span * k / count)
        x = case["traj"].state(t)
        light = None
        if lighting and case["chief"] is not None and case["chief"].covers(t):
            light = case["chief"].light(t, x[0:3])
        ms = [margin(g, case["c"], req.get("wp"), x, light) for g in gates]
        if any(np.isnan(m) for m in ms):
            return None
        out.append((t, x, ms))
    return out


def place(samples, required):
    c = required if required > 0 and np.isfinite(required) else 0.0
    last = len(samples) - 1
    t = [s[0] for s in samples]
    if c >= seconds(t[last] - t[0]):
        return 0, last
    folded = [min([m for m in s[2] if not np.isnan(m)] + [INF]) for s in samples]
    best, worth = (0, last), -INF
    for i in range(len(samples)):
        j = i
        while j < last and seconds(t[j] - t[i]) < c:
            j += 1
        if seconds(t[j] - t[i]) < c:
            break
        value = min(folded[i:j + 1])
        if value > worth:
            best, worth = (i, j), value
    return best


def score(case, walk, req, gates, samples):
    if not gates:
        return []
    if not samples:
        return [dict(req=req["label"], t=req["start"], gate=gates[0], m=np.nan, s=0.0, z=-INF, p=0.0,
                     g=np.zeros(6), binding=True)]
    i0, i1 = place(samples, req["required"])
    d = i1 - i0
    kept = []
    for p, g in enumerate(gates):
        worst = min(range(i0, i1 + 1), key=lambda i: (samples[i][2][p], i))
        points = sorted(set([i0 + d * k // 8 for k in range(9)] + [worst]))
        recs = []
        for i in points:
            t, x, ms = samples[i]
            grad = gradient(g, case["chief"], req.get("wp"), x, t)
            var = grad @ walk.cov(t, t) @ grad
            s = np.sqrt(var) if var > 0 and np.isfinite(var) else 0.0
            m = ms[p]
            if s > 0:
                z = m / s
                prob = float(ndtr(z))
            else:
                z, prob = (INF, 1.0) if m >= 0 else (-INF, 0.0)
            recs.append(dict(req=req["label"], t=t, gate=g, m=m, s=s, z=z, p=prob, g=grad, binding=False))
        recs.sort(key=lambda r: r["z"])
        recs[0]["binding"] = True
        kept.append(recs[0])
        for r in recs[1:]:
            if r["z"] > 5.0:
                break
            kept.append(r)
    return kept


def correlation(walk, a, b):
    if a["s"] <= 0 or b["s"] <= 0:
        return 0.0
    r = a["g"] @ walk.cov(a["t"], b["t"]) @ b["g"] / (a["s"] * b["s"])
    return float(np.clip(r, -1, 1)) if np.isfinite(r) else 0.0


def compose(walk, records):
    records = sorted(records, key=lambda r: r["z"])
    reps = []
    for r in records:
        if not any(correlation(walk, k, r) > 0.9 for k in reps):
            reps.append(r)
    if not reps:
        return 1.0, []
    p = reps[0]["p"]
    for i in range(1, len(reps)):
        c = 1.0
        for j in range(i):
            if reps[j]["p"] <= 0:
                return 0.0, [r for r in records if r["binding"]]
            ratio = np.clip(bvn(reps[j]["z"], reps[i]["z"], correlation(walk, reps[j], reps[i])) / reps[j]["p"], 0, 1)
            if ratio < c:
                c = ratio
        p *= c
    return float(np.clip(p, 0, 1)), [r for r in records if r["binding"]]


# ------------------------------------------------------------------ cases
def hours(h):
    return to_ns(h * 3600.0)


def nmc_state(a, phi, b, psi_):
    r = np.array([0.5 * a * np.cos(phi), -a * np.sin(phi), b * np.cos(psi_)])
    vr = np.array([-0.5 * a * N * np.sin(phi), -a * N * np.cos(phi), -b * N * np.sin(psi_)])
    return np.concatenate([r, vr + np.array([-N * r[1], N * r[0], 0.0])])


def cases():
    nmc = dict(name="NMC", state=nmc_state(2.0, 0.3, 0.5, 1.1), end=hours(8),
               trajburns=[(hours(3), np.array([0.0, 2e-5, 1e-5]))],
               sigmas=(0.03, 0.06, 0.02), fraction=0.05,
               modelburns=[(hours(3), np.array([0.0, 2e-5, 1e-5])), (0, np.array([1e-4, -2e-4, 0.0])),
                           (hours(9), np.array([1e-3, 0, 0]))],
               reference=0, step=60.0, c=(0.85, 2.2, 1.6e-4, 0.0, True, True), chief=None,
               reqs=[dict(label="window", start=0, end=hours(6), required=7200.0),
                     dict(label="visit1", start=hours(1), end=hours(2.5), required=1200.0,
                          wp=(0.0, 0.0, 0.0, 0.0)),
                     dict(label="short", start=hours(4), end=hours(4), required=0.0)])
    # the visit's viewpoint: the nominal position at 1.75 h, tolerance 0.4 km
    drift = dict(name="DRIFT", state=np.array([0.3, 12.0, 0.05, -N * 12.0, -0.5 * N * 0.3, 0.0]),
                 end=hours(5), trajburns=[], sigmas=(0.1, 0.2, 0.05), fraction=0.02,
                 modelburns=[(0, np.array([0.0, -4.5e-5, 0.0])), (hours(2), np.array([2e-5, 0.0, 0.0]))],
                 reference=hours(-0.5), step=120.0, c=(2.0, 12.05, 4e-5, 0.0, True, True), chief=None,
                 reqs=[dict(label="window", start=0, end=hours(4), required=3600.0)])
    perch = dict(name="PERCH", state=np.array([0.0, 1.5, 0.0, -N * 1.5, 0.0, 0.0]), end=hours(7), trajburns=[],
                 sigmas=(0.02, 0.05, 0.02), fraction=0.03, modelburns=[(0, np.array([0.0, 0.0, 2e-5]))],
                 reference=0, step=60.0, c=(1.3, 1.62, 1e-4, 0.3, False, False), chief=(GEO_RADIUS, 0.0),
                 reqs=[dict(label="window", start=0, end=hours(6), required=7200.0),
                       dict(label="visit1", start=hours(1), end=hours(3), required=1800.0,
                            wp=(0.03, 1.52, 0.0, 0.15))])
    return [nmc, drift, perch]


def fmt(x):
    return repr(float(x))


def main():
    lines = []
    for z in [-8.6, -6.0, -3.2, -1.0, -1e-3, 0.0, 0.4, 1.0, 2.5, 4.2, 8.5]:
        lines.append(f"ndtr {fmt(z)} {fmt(ndtr(z))}")
    for h, k, r in [(0.3, -0.4, 0.5), (1.2, 0.8, -0.7), (-1.5, 2.0, 0.9), (2.1, 2.4, 0.85), (-0.6, -0.2, -0.9),
                    (0.7, 1.9, 0.0), (3.0, -1.1, 0.3), (-2.2, -2.5, 0.6)]:
        lines.append(f"bvn {fmt(h)} {fmt(k)} {fmt(r)} {fmt(bvn(h, k, r))}")

    for case in cases():
        case["traj"] = Trajectory(N, case["state"], case["trajburns"], case["end"])
        if case["chief"] is not None:
            radius, u0 = case["chief"]
            # the argument of latitude that keeps the perch's sun angle clear of its floor over the span
            if case["name"] == "PERCH":
                best, best_u = -INF, 0.0
                for u in np.linspace(0, 2 * np.pi, 73)[:-1]:
                    ch = Chief(radius, u, hours(-1), hours(8))
                    low = min(ch.light(t, case["traj"].state(t)[0:3])[0] for t in range(0, hours(6) + 1, hours(0.5)))
                    if low > best:
                        best, best_u = low, u
                u0 = best_u
            case["chief"] = Chief(radius, u0, hours(-1), hours(8))
            case["chief_args"] = (radius, u0)
        for req in case["reqs"]:
            if "wp" in req and req["wp"][3] == 0.0:
                x = case["traj"].state(hours(1.75))
                req["wp"] = (x[0], x[1], x[2], 0.4)
        walk = Walk(N, case["sigmas"], case["fraction"], case["modelburns"], case["reference"])

        lines.append(f"case {case['name']}")
        lines.append(f"n {fmt(N)}")
        lines.append("state " + " ".join(fmt(v) for v in case["state"]))
        lines.append(f"end {case['end']}")
        for t, dv in case["trajburns"]:
            lines.append(f"trajburn {t} " + " ".join(fmt(v) for v in dv))
        lines.append("sigmas " + " ".join(fmt(s) for s in case["sigmas"]))
        lines.append(f"fraction {fmt(case['fraction'])}")
        for t, dv in case["modelburns"]:
            lines.append(f"modelburn {t} " + " ".join(fmt(v) for v in dv))
        lines.append(f"reference {case['reference']}")
        lines.append(f"step {fmt(case['step'])}")
        c = case["c"]
        lines.append("constraints " + " ".join(fmt(v) for v in c[0:4]) + f" {int(c[4])} {int(c[5])}")
        if case["chief"] is not None:
            lines.append(f"chief {fmt(case['chief_args'][0])} {fmt(case['chief_args'][1])} {hours(-1)} {hours(8)}")
        for req in case["reqs"]:
            text = f"requirement {req['label']} {req['start']} {req['end']} {fmt(req['required'])}"
            if "wp" in req:
                text += " " + " ".join(fmt(v) for v in req["wp"])
            lines.append(text)

        for t1, t2 in [(hours(0.5), hours(0.5)), (hours(2), hours(5)), (hours(5.5), hours(1)), (hours(-0.2), hours(3))]:
            cov = walk.cov(t1, t2)
            lines.append(f"cov {t1} {t2} " + " ".join(fmt(v) for v in cov.ravel()))
        records = []
        for req in case["reqs"]:
            gates = enabled(case["c"], "wp" in req)
            samples = sample(case, req, gates)
            if samples:
                s, e = place(samples, req["required"])
                lines.append(f"placement {req['label']} {samples[s][0]} {samples[e][0]}")
            else:
                lines.append(f"placement {req['label']} none")
            records += score(case, walk, req, gates, samples)
        probability, binding = compose(walk, records)
        lines.append(f"probability {fmt(probability)}")
        for r in binding:
            lines.append(f"gate {r['req']} {r['gate']} {r['t']} {fmt(r['m'])} {fmt(r['s'])} {fmt(r['z'])} {fmt(r['p'])}")
        lines.append("done")
    OUT.parent.mkdir(parents=True, exist_ok=True)
    OUT.write_text("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
