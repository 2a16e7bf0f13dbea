"""Extended Kalman filter measurement updates per second from Python: ExtendedKalmanFilter.solve over
200 observations sharing one epoch (so every time update is a zero-length step and the run is
updates only), beside filterpy's ExtendedKalmanFilter.update with the same model written in numpy:
the same equinoctial state and covariance, the geocentric right ascension, declination and range
of the same observations, the measurement Jacobian in elements (analytic Cartesian partials
chained with ∂(r, v)/∂elements, those by central differences in one vectorised numpy call), the
same R. Both sides run in this process, best of 7; the two final states are compared as a check.

Run from the repository root:  PYTHONPATH=build/python python3 bench/estimation/bench_ekf_python.py
"""

import sys
from pathlib import Path
import math

import numpy as np

sys.path.insert(0, str(Path(__file__).resolve().parents[1]))  # bench/ holds the shared helper modules
from peer_timing import best_of
from velunor.bodies import Satellite, Sensor
from velunor.elements import CartesianState, CartesianVector, TopocentricElements, TopocentricState
from velunor.enums import ReferenceFrame, TimeSystem
from velunor.estimation import ExtendedKalmanFilter, Observation
from velunor.time import ModifiedJulianDate

N = 200
MU = 398600.4415


def state(epoch, r, v):
    return CartesianState(epoch, ReferenceFrame.TEME, CartesianVector(*r), CartesianVector(*v))


def equinoctial_to_cartesian(x):
    """Rows of [a, af, ag, chi, psi, L] to rows of [x, y, z, vx, vy, vz], vectorised over the rows."""
    a, af, ag, chi, psi, lon = x.T
    e = np.hypot(af, ag)
    i = 2.0 * np.arctan(np.hypot(chi, psi))
    node = np.arctan2(chi, psi)
    varpi = np.arctan2(ag, af)
    argp, m = varpi - node, lon - varpi
    ea = m.copy()
    for _ in range(8):
        ea = ea - (ea - e * np.sin(ea) - m) / (1.0 - e * np.cos(ea))
    p = a * (1.0 - e * e)
    nu = 2.0 * np.arctan2(np.sqrt(1 + e) * np.sin(ea / 2), np.sqrt(1 - e) * np.cos(ea / 2))
    r = p / (1 + e * np.cos(nu))
    cO, sO, ci, si, cw, sw = np.cos(node), np.sin(node), np.cos(i), np.sin(i), np.cos(argp), np.sin(argp)
    px, py = r * np.cos(nu), r * np.sin(nu)
    s = np.sqrt(MU / p)
    vx, vy = -s * np.sin(nu), s * (e + np.cos(nu))
    r11, r12 = cO * cw - sO * sw * ci, -cO * sw - sO * cw * ci
    r21, r22 = sO * cw + cO * sw * ci, -sO * sw + cO * cw * ci
    r31, r32 = sw * si, cw * si
    return np.stack([r11 * px + r12 * py, r21 * px + r22 * py, r31 * px + r32 * py,
                     r11 * vx + r12 * vy, r21 * vx + r22 * vy, r31 * vx + r32 * vy], axis=1)


STEPS = np.array([1e-4, 1e-7, 1e-7, 1e-7, 1e-7, 1e-7])
PERTURB = np.vstack([np.zeros(6), np.diag(STEPS), -np.diag(STEPS)])


def states_and_jacobian(x):
    """The state and ∂(r, v)/∂elements by central differences, one vectorised call."""
    c = equinoctial_to_cartesian(x[None, :] + PERTURB)
    return c[0], ((c[1:7] - c[7:13]) / (2.0 * STEPS[:, None])).T


def main():
    from filterpy.kalman import ExtendedKalmanFilter as PeerEKF

    epoch = ModifiedJulianDate(61190, 46800 * 10**9, TimeSystem.UTC)
    r0, v0 = [-4500.0, 3200.0, 3900.0], [-2.9, -6.4, 1.9]
    sensor = Sensor(1e-4)
    sensor.range_noise = 0.02
    origin = state(epoch, [0.0, 0.0, 0.0], [0.0, 0.0, 0.0])
    rng = np.random.default_rng(1)
    ra0, dec0, rho0 = math.atan2(r0[1], r0[0]), math.atan2(r0[2], math.hypot(r0[0], r0[1])), math.dist(r0, [0, 0, 0])
    observations = []
    measurements = []
    for _ in range(N):
        z = (ra0 + rng.normal() * 1e-4, dec0 + rng.normal() * 1e-4, rho0 + rng.normal() * 0.02)
        elements = TopocentricElements(z[0], z[1])
        elements.range = z[2]
        obs = Observation(sensor, TopocentricState(epoch, elements, ReferenceFrame.TEME, origin))
        obs.light_time_correction = False
        observations.append(obs)
        measurements.append(np.array(z))

    ekf = ExtendedKalmanFilter(observations, Satellite().with_cartesian_state(state(epoch, r0, v0)))
    ours = best_of(ekf.solve)
    result = ekf.solve()
    seed = result.steps[0].pre_fit_state

    # The peer: the same seed, the same model and R.
    x0 = np.array(seed.state_vector)
    p0 = np.array(seed.covariance.matrix)
    sig_ra = 1e-4 / max(abs(math.cos(dec0)), 1e-6)
    r_matrix = np.diag([sig_ra**2, 1e-8, 4e-4])

    def hx(x):
        p = equinoctial_to_cartesian(x.reshape(1, 6))[0, :3]
        return np.array([[math.atan2(p[1], p[0])], [math.atan2(p[2], math.hypot(p[0], p[1]))], [np.linalg.norm(p)]])

    def jacobian(x):
        c, j = states_and_jacobian(x.ravel())
        px, py, pz = c[:3]
        rho2 = px * px + py * py
        rho = math.sqrt(rho2)
        r2 = rho2 + pz * pz
        hc = np.zeros((3, 6))
        hc[0, :3] = [-py / rho2, px / rho2, 0.0]
        hc[1, :3] = [-px * pz / (r2 * rho), -py * pz / (r2 * rho), rho / r2]
        hc[2, :3] = np.array([px, py, pz]) / math.sqrt(r2)
        return hc @ j

    def peer_run():
        f = PeerEKF(dim_x=6, dim_z=3)
        f.x = x0.reshape(6, 1).copy()
        f.P = p0.copy()
        f.R = r_matrix
        for z in measurements:
            f.update(z.reshape(3, 1), jacobian, hx)
        return f

    theirs = best_of(peer_run)
    peer = peer_run()
    sigma = np.sqrt(np.diag(np.array(result.final_state.covariance.matrix)))
    gap = np.abs((np.array(result.final_state.state_vector) - peer.x.ravel()) / sigma).max()
    print(f"final states agree within {gap:.1e} sigma")
    print(f"velunor ExtendedKalmanFilter.solve: {N / ours:,.0f} updates/s ({ours * 1e3:.2f} ms for {N})")
    print(f"filterpy ExtendedKalmanFilter.update (numpy model): {N / theirs:,.0f} updates/s ({theirs * 1e3:.2f} ms)")
    print(f"ratio: {theirs / ours:.1f}x")


if __name__ == "__main__":
    main()
