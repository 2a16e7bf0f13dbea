"""KickTrigger, InjectionEnvelopeConfig, InjectionSample and InjectionEnvelope from Python: the
configuration's defaults, its builders (copies, no checks), the trigger's factories and text, and
the argument errors; the sweep against an independent DOP853 integration of every grid point
(tests/python/ascent_reference.py) with an independent conversion to elements, its error texts,
and its result with one worker thread. The envelope's reads are in the C++ suite."""

import json
import math
import os
import subprocess
import sys
import textwrap
from pathlib import Path

import erfa
import numpy as np
import pytest

import ascent_reference as ref
from velunor.bodies import LaunchSite, LaunchStage, LaunchVehicle, Tank, Thruster
from velunor.elements import (AscentProfile, GeodeticPosition, GravityTurnSteering, InjectionEnvelope,
                              InjectionEnvelopeConfig, InjectionSample, KickTrigger)
from velunor.enums import PerformancePriority, TimeSystem
from velunor.time import ModifiedJulianDate


def config_fields(config):
    return (config.priority, config.kick_trigger.kind, config.kick_trigger.threshold, config.kick_angle_range,
            config.energy_range, config.perigee_altitude_floor)


def test_defaults():
    assert config_fields(InjectionEnvelopeConfig()) == (
        PerformancePriority.Balanced, "Altitude", 2000.0, (0.3, 0.6), (0.85, 1.0), 0.0)


def test_builders_return_copies_and_leave_finite_values_to_the_sweep():
    base = InjectionEnvelopeConfig()
    built = (base.with_priority(PerformancePriority.Precision)
             .with_kick_trigger(KickTrigger.Time(-1.0))
             .with_kick_angle_range(0.7, 0.2)
             .with_energy_range(min=0.0, max=1.0)
             .with_perigee_altitude_floor(floor_km=-7000.0))
    assert config_fields(built) == (PerformancePriority.Precision, "Time", -1.0, (0.7, 0.2), (0.0, 1.0), -7000.0)
    assert config_fields(base) == config_fields(InjectionEnvelopeConfig())
    # Getters hand out new objects.
    assert base.kick_trigger is not base.kick_trigger


@pytest.mark.parametrize("trigger, kind, threshold, text", [
    (KickTrigger.Altitude(2000.0), "Altitude", 2000.0, "KickTrigger.Altitude(2000)"),
    (KickTrigger.Altitude(meters=12.25), "Altitude", 12.25, "KickTrigger.Altitude(12.25)"),
    (KickTrigger.Time(1e-7), "Time", 1e-7, "KickTrigger.Time(0.0000001)"),
    (KickTrigger.Time(seconds=-3), "Time", -3.0, "KickTrigger.Time(-3)"),
])
def test_kick_trigger(trigger, kind, threshold, text):
    assert (trigger.kind, trigger.threshold, repr(trigger)) == (kind, threshold, text)


@pytest.mark.parametrize("call, text", [
    (lambda: InjectionEnvelopeConfig().with_priority(1),
     "argument 'priority': 'int' object cannot be cast as 'PerformancePriority'"),
    (lambda: InjectionEnvelopeConfig().with_kick_trigger("Altitude"),
     "argument 'trigger': 'str' object cannot be cast as 'KickTrigger'"),
    (lambda: InjectionEnvelopeConfig().with_kick_angle_range("a", 1.0), "argument 'min': must be real number, not str"),
    (lambda: InjectionEnvelopeConfig().with_energy_range(0.5, None),
     "argument 'max': must be real number, not NoneType"),
    (lambda: InjectionEnvelopeConfig().with_perigee_altitude_floor("0"),
     "argument 'floor_km': must be real number, not str"),
    (lambda: KickTrigger.Time("1"), "argument 'seconds': must be real number, not str"),
    (lambda: InjectionEnvelopeConfig(1),
     "InjectionEnvelopeConfig.__new__() takes 0 positional arguments but 1 was given"),
    (lambda: KickTrigger(), "cannot create 'velunor.elements.KickTrigger' instances"),
    (lambda: InjectionSample(), "cannot create 'velunor.elements.InjectionSample' instances"),
    (lambda: InjectionEnvelope(), "cannot create 'velunor.elements.InjectionEnvelope' instances"),
])
def test_errors(call, text):
    with pytest.raises(TypeError) as raised:
        call()
    assert str(raised.value) == text


# ---- the sweep ----------------------------------------------------------------------------------

STAGES = [(3000.0, 27000.0, 6e5, 290.0), (800.0, 5200.0, 8e4, 340.0)]
PAYLOAD = 300.0
EPOCH = ModifiedJulianDate(57750, 25_920_000_000_000, TimeSystem.UTC)
PAD = (28.5 * math.pi / 180.0, -80.6 * math.pi / 180.0, 0.003)
CORRIDOR = (0.6, 2.0)
KICK_TIME = 30.0


def vehicle():
    return LaunchVehicle([LaunchStage(d, [Tank("fuel", p)], Thruster("engine", f, i)) for d, p, f, i in STAGES],
                         PAYLOAD)


def site():
    return LaunchSite(GeodeticPosition(*PAD), *CORRIDOR)


def speed_config(floor=-1e9, priority=PerformancePriority.Speed):
    return (InjectionEnvelopeConfig().with_priority(priority)
            .with_kick_trigger(KickTrigger.Time(KICK_TIME)).with_perigee_altitude_floor(floor))


def elements_of(r, v):
    """Semi-major axis, eccentricity, inclination and node of a closed orbit (vis-viva and the
    angular-momentum and eccentricity vectors), or None for an open one."""
    r, v = np.asarray(r), np.asarray(v)
    energy = v @ v / 2.0 - ref.MU / np.linalg.norm(r)
    if energy >= 0.0:
        return None
    h = np.cross(r, v)
    e_vector = np.cross(v, h) / ref.MU - r / np.linalg.norm(r)
    node = math.atan2(h[0], -h[1]) % (2.0 * math.pi)
    return -ref.MU / (2.0 * energy), np.linalg.norm(e_vector), math.acos(h[2] / np.linalg.norm(h)), node


def below_ground(path):
    """Whether any position of `path` (rows of x, y, z [km]) lies below the WGS-84 ellipsoid
    (pyerfa's geodetic height; the ellipsoid is symmetric about the TEME z axis)."""
    return bool(np.any(erfa.gc2gd(1, np.asarray(path)[:, :3] * 1000.0)[2] < 0.0))


def reference_grid(liftoff, n):
    """(azimuth, kick, energy, final r, final v, grounded) of every grid point flown by the
    reference model; grounded when its path, sampled every 0.5 s, meets the ground."""
    low, high = CORRIDOR
    azimuths = [low + (high - low) * k / (n - 1) for k in range(n)]
    kicks = [0.3 + 0.3 * k / (n - 1) for k in range(n)]
    energies = [0.85 + 0.15 * k / (n - 1) for k in range(n)]
    phases = ref.phases_of(STAGES, PAYLOAD, [])
    # The kick fires at the first step whose accumulated flight time reaches the trigger.
    kick_time = 0.0
    while kick_time < KICK_TIME:
        kick_time += 0.1
    depletion = phases[-1].start + phases[-1].duration
    r0, v0 = np.array(list(liftoff.position)), np.array(list(liftoff.velocity))
    grid = []
    for azimuth in azimuths:
        for kick in kicks:
            for energy in energies:
                end = energy * depletion if energy < 1.0 else depletion
                times = np.append(np.arange(1, int(end / 0.5) + 1) * 0.5, end)
                path = ref.fly(r0, v0, phases, ("turn", kick), azimuth, times, kick_time, end)
                final = path[-1]
                grid.append((azimuth, kick, energy, final[:3], final[3:], below_ground(path)))
    return grid


def test_sweep_matches_an_independent_integration_of_every_grid_point():
    # At the Balanced step (0.1 s), where the fixed-step integration agrees with DOP853 within
    # 1e-5 km and 1e-7 km/s (the 0.5 s step of Speed leaves 2e-4 km on this vehicle's 7 g tail).
    balanced = PerformancePriority.Balanced
    everything = InjectionEnvelope.sweep(vehicle(), site(), EPOCH, speed_config(priority=balanced))
    liftoff = AscentProfile.fly(vehicle(), site(), 1.0, GravityTurnSteering(0.3, KickTrigger.Time(KICK_TIME)),
                                EPOCH).states[0]
    grid = reference_grid(liftoff, 5)
    # Early kicks bring the vehicle back down: those points end at the ground and are excluded.
    grounded = sum(g[5] for g in grid)
    closed = [(g[:5], elements_of(g[3], g[4])) for g in grid if not g[5]]
    perigees = sorted(el[0] * (1.0 - el[1]) - 6378.137 for _, el in closed if el is not None)
    # A floor midway between two neighbouring perigees splits the grid.
    floor = (perigees[len(perigees) // 2 - 1] + perigees[len(perigees) // 2]) / 2.0
    envelope = InjectionEnvelope.sweep(vehicle(), site(), EPOCH, speed_config(floor, balanced))
    admitted = [(g, el) for g, el in closed if el is not None and el[0] * (1.0 - el[1]) - 6378.137 >= floor]
    assert envelope.total_grid_points == 125
    assert envelope.excluded_count == 125 - len(admitted) > 0
    assert envelope.ground_impact_count == everything.ground_impact_count == grounded > 0
    assert len(everything) == sum(el is not None for _, el in closed)
    samples = envelope.samples
    assert len(samples) == len(admitted)
    for sample, ((azimuth, kick, energy, r, v), el) in zip(samples, admitted):
        assert (sample.launch_azimuth, sample.kick_angle, sample.energy_allocation) == pytest.approx(
            (azimuth, kick, energy), abs=1e-15)
        assert np.max(np.abs(np.array(list(sample.state.position)) - r)) < 1e-5
        assert np.max(np.abs(np.array(list(sample.state.velocity)) - v)) < 1e-7
        mine = elements_of(list(sample.state.position), list(sample.state.velocity))
        got = sample.elements
        assert (got.semi_major_axis, got.eccentricity, got.inclination, got.ascending_node) == pytest.approx(
            mine, rel=1e-9, abs=1e-12)
    assert envelope.perigee_range[0] >= floor
    assert envelope.launch_epoch == EPOCH


@pytest.mark.parametrize("config, when, text", [
    (InjectionEnvelopeConfig().with_kick_angle_range(0.7, 0.6), EPOCH,
     "invalid injection-envelope configuration: kick-angle range must satisfy 0 <= min <= max <= pi/2"),
    (speed_config(1e9), EPOCH, "no admissible injection orbit over 27 grid points (all suborbital or non-elliptic)"),
    (speed_config().with_kick_trigger(KickTrigger.Altitude(-5.0)), EPOCH,
     "ascent failed during the injection sweep: kick trigger threshold -5 is not finite and non-negative"),
    (speed_config(), ModifiedJulianDate(40000, 0, TimeSystem.UTC),
     "ascent failed during the injection sweep: failed to build the liftoff state: "),
])
def test_sweep_errors(config, when, text):
    with pytest.raises(ValueError) as raised:
        InjectionEnvelope.sweep(vehicle(), site(), when, config)
    assert str(raised.value).startswith(text)
    assert text.endswith(": ") or str(raised.value) == text


ONE_WORKER_CHILD = textwrap.dedent("""
    import json, sys
    import velunor
    velunor.set_thread_count(1)
    sys.path.insert(0, sys.argv[1])
    import test_elements_injection_envelope as t
    envelope = t.InjectionEnvelope.sweep(t.vehicle(), t.site(), t.EPOCH, t.InjectionEnvelopeConfig())
    print(json.dumps({"threads": velunor.get_thread_count(), "positions": envelope.positions,
                      "velocities": envelope.velocities, "excluded": envelope.excluded_count}))
""")


def test_sweep_is_the_same_on_one_worker():
    here = str(Path(__file__).resolve().parent)
    environment = dict(os.environ, PYTHONPATH=os.pathsep.join([here] + sys.path))
    out = subprocess.run([sys.executable, "-c", ONE_WORKER_CHILD, here], capture_output=True, text=True,
                         env=environment, check=True).stdout
    found = json.loads(out)
    envelope = InjectionEnvelope.sweep(vehicle(), site(), EPOCH, InjectionEnvelopeConfig())
    assert found["threads"] == 1
    assert (found["positions"], found["velocities"], found["excluded"]) == (
        envelope.positions, envelope.velocities, envelope.excluded_count)


def test_sweep_argument_errors():
    with pytest.raises(TypeError, match="config"):
        InjectionEnvelope.sweep(vehicle(), site(), EPOCH, None)
    with pytest.raises(TypeError, match="vehicle"):
        InjectionEnvelope.sweep(site(), site(), EPOCH, InjectionEnvelopeConfig())
