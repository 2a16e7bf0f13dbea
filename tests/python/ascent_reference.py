"""An independent model of the ascent flight for the tests: the same equations of motion (point
mass plus J2, constant stage thrust with linear mass flow, vertical rise, pitch-over kick, gravity
turn along the Earth-relative velocity or a pitch(t) table), integrated with scipy's DOP853 between
the flight's events instead of the library's fixed-step Runge-Kutta."""

import math

import numpy as np
from scipy.integrate import solve_ivp

MU = 398600.4418
J2_FACTOR = 26332703476.71455
OMEGA = 7.2921158553e-5
G0 = 9.80665


def gravity(r):
    x, y, z = r
    rho2 = x * x + y * y + z * z
    rho = math.sqrt(rho2)
    z2 = 5.0 * z * z / rho2
    c = J2_FACTOR / rho ** 5
    mu3 = MU / rho ** 3
    return np.array([-mu3 * x - c * x * (1.0 - z2), -mu3 * y - c * y * (1.0 - z2), -mu3 * z - c * z * (3.0 - z2)])


def earth_relative(r, v):
    return np.array([v[0] + OMEGA * r[1], v[1] - OMEGA * r[0], v[2]])


def local_axes(r, azimuth):
    up = r / np.linalg.norm(r)
    east = np.array([-up[1], up[0], 0.0])
    east /= np.linalg.norm(east)
    north = np.cross(up, east)
    return up, math.sin(azimuth) * east + math.cos(azimuth) * north


def kick(r, v, angle, azimuth):
    up, heading = local_axes(r, azimuth)
    q = np.cross(up, heading)
    q /= np.linalg.norm(q)
    big_v = earth_relative(r, v)
    c, s = math.cos(angle), math.sin(angle)
    rotated = big_v * c + np.cross(q, big_v) * s + q * np.dot(q, big_v) * (1.0 - c)
    return np.array([rotated[0] - OMEGA * r[1], rotated[1] + OMEGA * r[0], rotated[2]])


def pitch_at(knots, t):
    times = [k[0] for k in knots]
    pitches = [k[1] for k in knots]
    return float(np.interp(t, times, pitches))


class Phase:
    def __init__(self, start, duration, thrust=0.0, mass_flow=0.0, ignition_mass=0.0, burnout_mass=0.0):
        self.start, self.duration = start, duration
        self.thrust, self.mass_flow = thrust, mass_flow
        self.ignition_mass, self.burnout_mass = ignition_mass, burnout_mass

    def mass(self, t):
        if self.thrust == 0.0:
            return self.ignition_mass
        return max(self.burnout_mass, self.ignition_mass - (t - self.start) * self.mass_flow)


def phases_of(stages, payload, coasts):
    """stages: [(dry, propellant, thrust, isp)] bottom first."""
    above = [sum(d + p for d, p, _, _ in stages[i:]) for i in range(len(stages))] + [0.0]
    phases, start = [], 0.0
    for k, (dry, propellant, thrust, isp) in enumerate(stages):
        flow = thrust / (G0 * isp)
        duration = propellant / flow
        phases.append(Phase(start, duration, thrust, flow, payload + above[k], payload + above[k + 1] + dry))
        start += duration
        if coasts and k < len(stages) - 1 and coasts[k] > 0.0:
            mass = payload + above[k + 1]
            phases.append(Phase(start, coasts[k], ignition_mass=mass, burnout_mass=mass))
            start += coasts[k]
    return phases


def thrust_direction(r, v, t, steering, kicked, azimuth):
    if steering[0] == "table":
        up, heading = local_axes(r, azimuth)
        p = pitch_at(steering[1], t)
        return math.cos(p) * up + math.sin(p) * heading
    if not kicked:
        return r / np.linalg.norm(r)
    big_v = earth_relative(r, v)
    return big_v / np.linalg.norm(big_v)


def acceleration(phase, t, r, v, steering, kicked, azimuth):
    a = gravity(r)
    if phase.thrust == 0.0:
        return a
    return a + phase.thrust / (phase.mass(t) * 1000.0) * thrust_direction(r, v, t, steering, kicked, azimuth)


def fly(r0, v0, phases, steering, azimuth, sample_times, kick_time=None, cutoff=None):
    """States (r, v) at `sample_times` (s after liftoff) as an (n, 6) array. A gravity turn is
    kicked at `kick_time`, itself a sample time; the sample there carries the kicked velocity."""
    depletion = phases[-1].start + phases[-1].duration
    end_time = depletion if cutoff is None else min(cutoff, depletion)
    breaks = {0.0, end_time} | {p.start for p in phases} | {p.start + p.duration for p in phases}
    if kick_time is not None:
        breaks.add(kick_time)
    breaks = sorted(b for b in breaks if b <= end_time)
    times = np.asarray(sample_times, dtype=float)
    out = np.full((len(times), 6), np.nan)
    state = np.concatenate([r0, v0])
    kicked = False
    if kick_time == 0.0:
        state[3:] = kick(state[:3], state[3:], steering[1], azimuth)
        kicked = True
    out[times == 0.0] = state
    for a, b in zip(breaks[:-1], breaks[1:]):
        phase = next(p for p in phases if p.start <= a < p.start + p.duration)

        def rhs(t, y, phase=phase, flag=kicked):
            return np.concatenate([y[3:], acceleration(phase, t, y[:3], y[3:], steering, flag, azimuth)])

        solution = solve_ivp(rhs, (a, b), state, method="DOP853", rtol=1e-12, atol=1e-12, dense_output=True)
        for i in np.nonzero((times > a) & (times <= b + 1e-9))[0]:
            out[i] = solution.sol(min(times[i], b))
        state = solution.y[:, -1].copy()
        if kick_time is not None and b == kick_time and not kicked:
            state[3:] = kick(state[:3], state[3:], steering[1], azimuth)
            out[np.abs(times - b) < 1e-9] = state
            kicked = True
    return out
