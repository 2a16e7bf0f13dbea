"""LaunchReachableSet.divert, DivertConfig and DivertSample from Python.

The cloud of a flown two-stage gravity-turn ascent is rebuilt independently: the state at the
divert time by linear interpolation of the profile's samples, the budget by the rocket equation of
the active stage's remaining propellant, the directions from a transcription of SplitMix64 and the
cosine branch of Box-Muller in Python integers and floats (compared bit for bit), and every
particle by a universal-variable Kepler solver written here (Vallado, Fundamentals of
Astrodynamics, 4th ed., algorithm 8, with scipy's brentq in place of Newton's method) to 1e-6 km,
also at liftoff and in the first seconds of flight, where some impulses point a particle through
the Earth's centre. The same divert in processes with one and with
five worker threads gives the same cloud.
"""

import math
from pathlib import Path

import numpy as np
import pytest

from child_process import DATA, run_json_child
from velunor.bodies import LaunchSite, LaunchStage, LaunchVehicle, Tank, Thruster
from velunor.elements import (AscentProfile, DivertConfig, DivertSample, GeodeticPosition, GravityTurnSteering,
                              KickTrigger, LaunchReachableSet)
from velunor.enums import PerformancePriority, TimeSystem
from velunor.time import ModifiedJulianDate, TimeSpan

MU = 398600.4418
G0 = 0.00980665
DEG = math.pi / 180.0
EPOCH = ModifiedJulianDate(57750, 25_920_000_000_000, TimeSystem.UTC)
STAGES = [(3000.0, 27000.0, 6e5, 290.0), (800.0, 5200.0, 8e4, 340.0)]
PAYLOAD = 300.0
MASK = (1 << 64) - 1


def vehicle(stages=STAGES):
    return LaunchVehicle([LaunchStage(d, [Tank("fuel", p)], Thruster("engine", f, i)) for d, p, f, i in stages],
                         PAYLOAD)


def fly():
    site = LaunchSite(GeodeticPosition(28.5 * DEG, -80.6 * DEG, 0.003), 0.6, 2.0)
    steering = GravityTurnSteering(0.35, KickTrigger.Altitude(2000.0)).with_cutoff(250.0)
    return AscentProfile.fly_with_coasts(vehicle(), site, 1.3, steering, EPOCH, PerformancePriority.Balanced, [8.0])


def at(seconds):
    return EPOCH + TimeSpan.from_seconds(seconds)


def seconds_of(e):
    return (e.days - EPOCH.days) * 86400.0 + (e.nanoseconds - EPOCH.nanoseconds) * 1e-9


class Stream:
    def __init__(self, seed):
        self.state = seed

    def uniform(self):
        self.state = (self.state + 0x9E3779B97F4A7C15) & MASK
        z = self.state
        z = ((z ^ (z >> 30)) * 0xBF58476D1CE4E5B9) & MASK
        z = ((z ^ (z >> 27)) * 0x94D049BB133111EB) & MASK
        z ^= z >> 31
        return (z >> 11) * 2.0 ** -53

    def normal(self):
        while True:
            u1, u2 = self.uniform(), self.uniform()
            if u1 > 1e-300:
                return math.sqrt(-2.0 * math.log(u1)) * math.cos(2.0 * math.pi * u2)


def stumpff(psi):
    if psi > 1e-6:
        s = math.sqrt(psi)
        return (1 - math.cos(s)) / psi, (s - math.sin(s)) / (s * psi)
    if psi < -1e-6:
        s = math.sqrt(-psi)
        return (1 - math.cosh(s)) / psi, (math.sinh(s) - s) / math.sqrt(-psi) ** 3
    return 0.5 - psi / 24 + psi * psi / 720, 1 / 6 - psi / 120 + psi * psi / 5040


def kepler(r0, v0, dt):
    """Universal-variable two-body propagation: the time equation in χ solved by scipy's brentq
    inside a bracket grown from χ = 0 (the equation rises with χ), so it converges for every
    particle, also one whose impulse points it through the Earth's centre."""
    from scipy.optimize import brentq
    r0, v0 = np.asarray(r0, float), np.asarray(v0, float)
    sqrt_mu = math.sqrt(MU)
    r0n = np.linalg.norm(r0)
    rv = r0 @ v0
    alpha = 2 / r0n - v0 @ v0 / MU

    def residual(chi):
        psi = chi * chi * alpha
        c2, c3 = stumpff(psi)
        return chi ** 3 * c3 + rv / sqrt_mu * chi * chi * c2 + r0n * chi * (1 - psi * c3) - sqrt_mu * dt

    sign = math.copysign(1.0, dt)
    far = sign
    while residual(far) * sign <= 0.0:
        far *= 2.0
    chi = brentq(residual, min(0.0, far), max(0.0, far), xtol=1e-14, rtol=1e-15, maxiter=500)
    psi = chi * chi * alpha
    c2, c3 = stumpff(psi)
    r = chi * chi * c2 + rv / sqrt_mu * chi * (1 - psi * c3) + r0n * (1 - psi * c2)
    f, g = 1 - chi * chi / r0n * c2, dt - chi ** 3 / sqrt_mu * c3
    fdot, gdot = sqrt_mu / (r * r0n) * chi * (psi * c3 - 1), 1 - chi * chi / r * c2
    return f * r0 + g * v0, fdot * r0 + gdot * v0


@pytest.fixture(scope="module")
def profile():
    return fly()


def reference_state(profile, u):
    t = np.array([seconds_of(e) for e in profile.epochs])
    i = int(np.searchsorted(t, u, side="right")) - 1
    p = np.array(profile.positions).reshape(-1, 3)
    v = np.array(profile.velocities).reshape(-1, 3)
    if i + 1 < len(t) and t[i + 1] > t[i]:
        f = min(max((u - t[i]) / (t[i + 1] - t[i]), 0.0), 1.0)
        return i, p[i] + f * (p[i + 1] - p[i]), v[i] + f * (v[i + 1] - v[i])
    return i, p[i], v[i]


def reference_budget(profile, i):
    active = sum(1 for k in profile.separation_indices if k <= i)
    dry, propellant, _, isp = STAGES[active]
    upper = sum(d + p for d, p, _, _ in STAGES[active + 1:])
    start = min(PAYLOAD + upper + dry + propellant, profile.masses[i])
    burnout = dry + PAYLOAD + upper
    return 0.0 if burnout >= start else isp * G0 * math.log(start / burnout)


# (divert time, query time, seed): at liftoff and 1, 20 and 30 s into the flight one direction of
# each cloud takes the particle through the Earth's centre, where plain Newton on χ cycles.
@pytest.mark.parametrize("divert_at, query, seed", [(60.0, 1500.0, 2024), (200.0, 1500.0, 2024),
                                                    (0.0, 900.0, 3), (1.0, 900.0, 3), (20.0, 900.0, 3),
                                                    (30.0, 3000.0, 3)])
def test_cloud_against_an_independent_rebuild(profile, divert_at, query, seed):
    config = DivertConfig(at(query)).with_seed(seed)
    cloud = LaunchReachableSet.divert(profile, vehicle(), at(divert_at), config)
    i, r, v = reference_state(profile, seconds_of(at(divert_at)))
    budget = reference_budget(profile, i)
    assert cloud.budget == pytest.approx(budget, rel=1e-13)
    assert len(cloud) == 256 and cloud.epoch == at(query)

    axis = v / np.linalg.norm(v)
    directions = [axis]
    stream = Stream(seed)
    for _ in range(255):
        g = np.array([stream.normal(), stream.normal(), stream.normal()])
        directions.append(g / math.sqrt(g[0] * g[0] + g[1] * g[1] + g[2] * g[2]))
    impulses = np.array(cloud.delta_vs).reshape(-1, 3)
    positions = np.array(cloud.positions).reshape(-1, 3)
    velocities = np.array(cloud.velocities).reshape(-1, 3)
    dt = seconds_of(at(query)) - seconds_of(at(divert_at))
    for k, d in enumerate(directions):
        if k > 0:  # the axis comes from the interpolated velocity, the rest bit for bit from the stream
            assert impulses[k].tolist() == [cloud.budget * c for c in d]
        else:
            assert impulses[0] == pytest.approx(budget * d, abs=1e-12)
        p, w = kepler(r, v + budget * d, dt)
        assert np.linalg.norm(positions[k] - p) < 1e-6
        # Relative to the speed: a direction that grazes the Earth's centre leaves at tens of km/s.
        assert np.linalg.norm(velocities[k] - w) < 1e-9 + 1e-10 * np.linalg.norm(w)
    p, w = kepler(r, v, dt)
    assert np.linalg.norm(np.array(cloud.nominal.position.as_tuple()) - p) < 1e-6
    assert cloud.extent == pytest.approx(max(np.linalg.norm(positions - np.array(cloud.nominal.position.as_tuple()),
                                                             axis=1)), rel=1e-12)


def test_surface(profile):
    config = DivertConfig(at(900.0))
    assert (config.seed, config.priority, config.max_divert_angle) == (7323590847172059, PerformancePriority.Balanced,
                                                                      None)
    coned = config.with_max_divert_angle(0.2).with_priority(PerformancePriority.Speed).with_seed(2 ** 64 - 1)
    assert config.max_divert_angle is None and coned.max_divert_angle == 0.2 and coned.seed == 2 ** 64 - 1
    assert coned.without_cone().max_divert_angle is None and coned.query_epoch == at(900.0)
    cloud = LaunchReachableSet.divert(profile, vehicle(), at(100.0), coned)
    assert 1 < len(cloud) < 64
    assert len(cloud.positions) == len(cloud.velocities) == len(cloud.delta_vs) == 3 * len(cloud)
    samples = cloud.samples
    assert samples is not cloud.samples and all(type(s) is DivertSample for s in samples)
    assert repr(cloud) == f"LaunchReachableSet(samples={len(cloud)}, budget={format_plain(cloud.budget)})"
    magnitude = math.sqrt(sum(c * c for c in samples[0].delta_v.as_tuple()))
    # The shortest text that reads back as the library's |dv|; that norm and this one may differ in the
    # last bit from one build to another (measured: 1 ulp apart in a Debian 13 build, none in Debian 12).
    text = repr(samples[0])
    assert text.startswith("DivertSample(|dv|=") and text.endswith(")")
    shown = float(text[len("DivertSample(|dv|="):-1])
    assert format_plain(shown) == text[len("DivertSample(|dv|="):-1] and shown == pytest.approx(magnitude, rel=1e-15)
    assert samples[0].state.epoch == at(900.0)
    with pytest.raises(TypeError):
        DivertSample()


def format_plain(x):
    """The shortest round-trip digits without a trailing ".0" (for numbers written positionally)."""
    text = repr(x)
    return text[:-2] if text.endswith(".0") else text


@pytest.mark.parametrize("t, config, stages, text", [
    (-1.0, DivertConfig(at(900.0)), STAGES, "divert time is 1 s before liftoff"),
    (None, DivertConfig(at(900.0)), STAGES, "divert time is 1 s after injection"),
    (50.0, DivertConfig(at(900.0)).with_max_divert_angle(3.5), STAGES,
     "invalid divert configuration: steering-cone half-angle 3.5 rad must be finite and within [0, pi]"),
    (200.0, DivertConfig(at(900.0)), STAGES[:1],
     "divert profile has 1 stage separations up to the divert time but the vehicle has 1 stages"),
])
def test_refusals(profile, t, config, stages, text):
    if t is None:
        t = seconds_of(profile.epochs[-1]) + 1.0
    with pytest.raises(ValueError) as raised:
        LaunchReachableSet.divert(profile, vehicle(stages), at(t), config)
    assert str(raised.value) == text


@pytest.mark.parametrize("call, name", [
    (lambda p: LaunchReachableSet.divert(None, vehicle(), at(1.0), DivertConfig(at(9.0))), "profile"),
    (lambda p: LaunchReachableSet.divert(p, None, at(1.0), DivertConfig(at(9.0))), "vehicle"),
    (lambda p: LaunchReachableSet.divert(p, vehicle(), 1.0, DivertConfig(at(9.0))), "t"),
    (lambda p: LaunchReachableSet.divert(p, vehicle(), at(1.0), None), "config"),
    (lambda p: DivertConfig(at(9.0)).with_seed("7"), "seed"),
    (lambda p: DivertConfig(at(9.0)).with_max_divert_angle("wide"), "half_angle"),
    (lambda p: DivertConfig(5), "query_epoch"),
])
def test_wrong_arguments_name_the_argument(profile, call, name):
    with pytest.raises(TypeError, match=name):
        call(profile)


CLOUD_IN_CHILD = """
import json, sys
import velunor
sys.path.insert(0, sys.argv[2])
velunor.set_thread_count(int(sys.argv[1]))
import test_elements_launch_reachable_set as t
from velunor.elements import DivertConfig, LaunchReachableSet
from velunor.enums import PerformancePriority
config = DivertConfig(t.at(2000.0)).with_priority(PerformancePriority.Precision).with_seed(5)
cloud = LaunchReachableSet.divert(t.fly(), t.vehicle(), t.at(120.0), config)
print(json.dumps([velunor.get_thread_count(), cloud.positions, cloud.delta_vs]))
"""


def test_cloud_does_not_depend_on_the_pool_size():
    here = Path(__file__).resolve().parent
    one = run_json_child(CLOUD_IN_CHILD, DATA / "eop", 1, here)
    five = run_json_child(CLOUD_IN_CHILD, DATA / "eop", 5, here)
    assert (one[0], five[0]) == (1, 5) and len(one[1]) == 3 * 1024
    assert one[1:] == five[1:]
