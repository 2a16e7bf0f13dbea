"""InjectionEnvelope.sweep at Balanced (125 ascents at the 0.1 s step) beside a numba-compiled
parallel RK4 of the same equations of motion over the same grid, same run.

The peer flies every grid point (launch azimuth across the corridor x kick angle x energy
allocation) with the library's model: point mass plus J2, constant stage thrust with linear mass
flow, vertical rise until the vehicle is 2000 m above the pad, the pitch-over kick, then thrust
along the Earth-relative velocity until the commanded cutoff or depletion; fixed-step classical
RK4 whose last step of each phase lands on the phase end, no recording, `prange` over the grid
points, no allocation inside the step loop. Both start from the same TEME liftoff state. Before timing, the script checks that both
give the same injection states (1e-6 km, 1e-9 km/s) for every grid point that ends in a closed orbit. The numba
function is compiled and called once before timing. velunor's timing includes building the
liftoff state and the Keplerian elements of the 125 injections.

Run from the repository root:  PYTHONPATH=build/python python3 bench/objects/bench_injection_envelope_python.py
"""

import sys
import math
import os
from pathlib import Path

os.environ.setdefault("VELUNOR_ASSET_DIRECTORY", str(Path(__file__).resolve().parents[2] / "tests" / "data" / "eop"))

import numba  # noqa: E402
import numpy as np  # noqa: E402

sys.path.insert(0, str(Path(__file__).resolve().parents[1]))  # bench/ holds the shared helper modules
from peer_timing import best_of_alternating  # noqa: E402
from velunor.bodies import LaunchSite, LaunchStage, LaunchVehicle, Tank, Thruster  # noqa: E402
from velunor.elements import (AscentProfile, GeodeticPosition, GravityTurnSteering, InjectionEnvelope,  # noqa: E402
                              InjectionEnvelopeConfig, KickTrigger)
from velunor.enums import TimeSystem  # noqa: E402
from velunor.time import ModifiedJulianDate  # noqa: E402

MU = 398600.4418
J2K = 26332703476.71455
OMEGA = 7.2921158553e-5
G0 = 9.80665
STEP = 0.1
STAGES = np.array([(3000.0, 27000.0, 6e5, 290.0), (800.0, 5200.0, 8e4, 340.0)])
PAYLOAD = 300.0
EPOCH = ModifiedJulianDate(57750, 25_920_000_000_000, TimeSystem.UTC)
PAD = (28.5 * math.pi / 180.0, -80.6 * math.pi / 180.0, 0.003)
CORRIDOR = (0.6, 2.0)


@numba.njit(cache=False, fastmath=False)
def accel(r, v, t, burn, thrust, m0, mb, flow, start, kicked, out):
    x, y, z = r[0], r[1], r[2]
    rho2 = x * x + y * y + z * z
    rho = math.sqrt(rho2)
    rho3 = rho2 * rho
    c = J2K / (rho3 * rho2)
    z2 = 5.0 * z * z / rho2
    out[0] = -MU * x / rho3 - c * x * (1.0 - z2)
    out[1] = -MU * y / rho3 - c * y * (1.0 - z2)
    out[2] = -MU * z / rho3 - c * z * (3.0 - z2)
    if not burn:
        return
    m = m0 - (t - start) * flow
    if not (m > mb):
        m = mb
    f = thrust / (m * 1000.0)
    if kicked:
        dx, dy, dz = v[0] + OMEGA * y, v[1] - OMEGA * x, v[2]
        n = math.sqrt(dx * dx + dy * dy + dz * dz)
        if n <= 1e-12:
            dx, dy, dz, n = x, y, z, rho
    else:
        dx, dy, dz, n = x, y, z, rho
    out[0] += f * dx / n
    out[1] += f * dy / n
    out[2] += f * dz / n


@numba.njit(cache=False)
def kick(r, v, angle, azimuth):
    rho = math.sqrt(r[0] ** 2 + r[1] ** 2 + r[2] ** 2)
    u = r / rho
    e = np.array([-u[1], u[0], 0.0])
    e /= math.sqrt(e[0] ** 2 + e[1] ** 2)
    nn = np.cross(u, e)
    h = math.sin(azimuth) * e + math.cos(azimuth) * nn
    q = np.cross(u, h)
    q /= math.sqrt(q[0] ** 2 + q[1] ** 2 + q[2] ** 2)
    big = np.array([v[0] + OMEGA * r[1], v[1] - OMEGA * r[0], v[2]])
    c, s = math.cos(angle), math.sin(angle)
    rot = big * c + np.cross(q, big) * s + q * (q @ big) * (1.0 - c)
    return np.array([rot[0] - OMEGA * r[1], rot[1] + OMEGA * r[0], rot[2]])


@numba.njit(parallel=True, cache=False)
def sweep_rk4(r0, v0, azimuths, kicks, cutoffs, stages, payload, step, threshold_km):
    count = azimuths.shape[0]
    out = np.empty((count, 6))
    n_stages = stages.shape[0]
    above = np.zeros(n_stages + 1)
    for i in range(n_stages - 1, -1, -1):
        above[i] = above[i + 1] + stages[i, 0] + stages[i, 1]
    r_pad = math.sqrt(r0[0] ** 2 + r0[1] ** 2 + r0[2] ** 2)
    for p in numba.prange(count):
        r = r0.copy()
        v = v0.copy()
        k1 = np.empty(3)
        k2 = np.empty(3)
        k3 = np.empty(3)
        k4 = np.empty(3)
        r2 = np.empty(3)
        v2 = np.empty(3)
        r3 = np.empty(3)
        v3 = np.empty(3)
        r4 = np.empty(3)
        v4 = np.empty(3)
        t = 0.0
        kicked = False
        start = 0.0
        done = False
        cutoff = cutoffs[p]
        for s in range(n_stages):
            if done:
                break
            thrust = stages[s, 2]
            flow = thrust / (G0 * stages[s, 3])
            m0 = payload + above[s]
            mb = payload + above[s + 1] + stages[s, 0]
            end = start + stages[s, 1] / flow
            target = min(cutoff, end)
            accel(r, v, t, True, thrust, m0, mb, flow, start, kicked, k1)
            while t < target - 1e-9:
                h = min(target - t, step)
                half = h / 2.0
                for j in range(3):
                    r2[j] = r[j] + half * v[j]
                    v2[j] = v[j] + half * k1[j]
                accel(r2, v2, t + half, True, thrust, m0, mb, flow, start, kicked, k2)
                for j in range(3):
                    r3[j] = r[j] + half * v2[j]
                    v3[j] = v[j] + half * k2[j]
                accel(r3, v3, t + half, True, thrust, m0, mb, flow, start, kicked, k3)
                for j in range(3):
                    r4[j] = r[j] + h * v3[j]
                    v4[j] = v[j] + h * k3[j]
                accel(r4, v4, t + h, True, thrust, m0, mb, flow, start, kicked, k4)
                sixth = h / 6.0
                for j in range(3):
                    r_next = r[j] + sixth * (v[j] + 2.0 * v2[j] + 2.0 * v3[j] + v4[j])
                    v[j] = v[j] + sixth * (k1[j] + 2.0 * k2[j] + 2.0 * k3[j] + k4[j])
                    r[j] = r_next
                t += h
                if not kicked and math.sqrt(r[0] ** 2 + r[1] ** 2 + r[2] ** 2) - r_pad >= threshold_km:
                    v[:] = kick(r, v, kicks[p], azimuths[p])
                    kicked = True
                accel(r, v, t, True, thrust, m0, mb, flow, start, kicked, k1)
                if t >= cutoff - 1e-9:
                    done = True
                    break
            start = end
        out[p, :3] = r
        out[p, 3:] = v
    return out


def main():
    vehicle = LaunchVehicle([LaunchStage(d, [Tank("f", p)], Thruster("e", f, i)) for d, p, f, i in STAGES], PAYLOAD)
    site = LaunchSite(GeodeticPosition(*PAD), *CORRIDOR)
    config = InjectionEnvelopeConfig()
    liftoff = AscentProfile.fly(vehicle, site, 1.0, GravityTurnSteering(0.3, KickTrigger.Altitude(2000.0)),
                                EPOCH).states[0]
    r0, v0 = np.array(list(liftoff.position)), np.array(list(liftoff.velocity))
    n = 5
    low, high = CORRIDOR
    azimuth_axis = [low + ((high + (-low)) * k) / (n - 1) for k in range(n - 1)] + [high]
    kick_axis = [0.3 + ((0.6 - 0.3) * k) / (n - 1) for k in range(n - 1)] + [0.6]
    energy_axis = [0.85 + ((1.0 - 0.85) * k) / (n - 1) for k in range(n - 1)] + [1.0]
    depletion = sum(p / (f / (G0 * i)) for _, p, f, i in STAGES)
    grid = [(a, k, e) for a in azimuth_axis for k in kick_axis for e in energy_axis]
    azimuths = np.array([g[0] for g in grid])
    kicks = np.array([g[1] for g in grid])
    cutoffs = np.array([g[2] * depletion if g[2] < 1.0 else math.inf for g in grid])

    def peer():
        return sweep_rk4(r0, v0, azimuths, kicks, cutoffs, STAGES, PAYLOAD, STEP, 2.0)

    def ours():
        return InjectionEnvelope.sweep(vehicle, site, EPOCH, config)

    finals = peer()
    # Every closed orbit is compared: the check runs with no perigee floor.
    envelope = InjectionEnvelope.sweep(vehicle, site, EPOCH, config.with_perigee_altitude_floor(-1e9))
    by_point = {(s.launch_azimuth, s.kick_angle, s.energy_allocation): s for s in envelope.samples}
    checked = 0
    for (a, k, e), final in zip(grid, finals):
        sample = by_point.get((a, k, e))
        if sample is None:
            continue
        assert np.max(np.abs(np.array(list(sample.state.position)) - final[:3])) < 1e-6, (a, k, e)
        assert np.max(np.abs(np.array(list(sample.state.velocity)) - final[3:])) < 1e-9, (a, k, e)
        checked += 1
    assert checked > 0
    ours_s, peer_s = best_of_alternating(7, ours, peer)
    print(f"threads: numba {numba.get_num_threads()}")
    print(f"agreement checked on {checked} of {len(grid)} grid points (the others open orbits)")
    print(f"velunor InjectionEnvelope.sweep (Balanced): {ours_s * 1e3:8.2f} ms")
    print(f"numba parallel RK4, same grid and step:     {peer_s * 1e3:8.2f} ms")
    print(f"ratio numba / velunor: {peer_s / ours_s:.2f}")


if __name__ == "__main__":
    main()
