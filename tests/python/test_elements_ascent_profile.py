"""AscentProfile and GravityTurnSteering from Python.

The flown trajectory is checked against an independent DOP853 integration (scipy, rtol = atol =
1e-12) of the same equations of motion between the same events (tests/python/ascent_reference.py):
the library's fixed-step fourth-order Runge-Kutta agrees within 1e-5 km and 1e-7 km/s at the 0.1 s
step and within 1e-4 km and 1e-6 km/s at 0.5 s. Each sample's thrust acceleration is checked
against the model, each full burn's integrated thrust acceleration against the rocket equation,
and the liftoff state against the WGS-84 pad rotated to TEME with pyerfa's GMST82 and the real
polar motion and UT1 of the finals excerpt in tests/data/eop.
"""

import math
import re
from pathlib import Path

import erfa
import numpy as np
import pytest
from scipy.interpolate import CubicSpline

import ascent_reference as ref
from finals_rows import cubic, finals_1980
from velunor.bodies import LaunchSite, LaunchStage, LaunchVehicle, Satellite, Tank, Thruster
from velunor.elements import AscentProfile, CartesianState, GeodeticPosition, GravityTurnSteering, KickTrigger
from velunor.enums import PerformancePriority, TimeSystem
from velunor.time import ModifiedJulianDate

FINALS_1980 = Path(__file__).resolve().parents[1] / "data" / "eop" / "finals.1980"
DEG = math.pi / 180.0
EPOCH = ModifiedJulianDate(57750, 25_920_000_000_000, TimeSystem.UTC)  # 2016-12-28 07:12 UTC
PAD = (28.5 * DEG, -80.6 * DEG, 0.003)
AZIMUTH = 1.3
STAGES = [(3000.0, 27000.0, 6e5, 290.0), (800.0, 5200.0, 8e4, 340.0)]
PAYLOAD = 300.0
FEEBLE = [STAGES[0], (800.0, 5200.0, 1e-6, 340.0)]


def vehicle(stages=STAGES, payload=PAYLOAD):
    return LaunchVehicle([LaunchStage(d, [Tank("fuel", p)], Thruster("engine", f, i)) for d, p, f, i in stages],
                         payload)


def site(corridor=(0.6, 2.0)):
    return LaunchSite(GeodeticPosition(*PAD), *corridor)


def seconds(profile):
    days = np.array([e.days for e in profile.epochs], dtype=float)
    nanos = np.array([e.nanoseconds for e in profile.epochs], dtype=float)
    return (days - EPOCH.days) * 86400.0 + (nanos - EPOCH.nanoseconds) * 1e-9


def first_burnout():
    dry, propellant, thrust, isp = STAGES[0]
    return propellant / (thrust / (9.80665 * isp))


CASES = {
    "gravity turn, coast, cutoff in the upper stage": dict(
        steering=("turn", 0.35, KickTrigger.Altitude(2000.0), 250.0), priority=PerformancePriority.Balanced,
        coasts=[8.0], tolerance=(1e-5, 1e-7)),
    "gravity turn at the Speed step, cutoff in the upper stage": dict(
        steering=("turn", 0.35, KickTrigger.Time(20.0), 180.0), priority=PerformancePriority.Speed,
        coasts=[], tolerance=(1e-4, 1e-6)),
    "pitch table": dict(
        steering=("table", [(10.0, 0.0), (60.0, 0.6), (200.0, 1.3)], None, 280.0),
        priority=PerformancePriority.Balanced, coasts=[5.0], tolerance=(1e-5, 1e-7)),
}


def fly_case(case):
    kind, a, b, cutoff = case["steering"]
    if kind == "turn":
        steering = GravityTurnSteering(a, b)
        if cutoff is not None:
            steering = steering.with_cutoff(cutoff)
        return AscentProfile.fly_with_coasts(vehicle(), site(), AZIMUTH, steering, EPOCH, case["priority"],
                                             case["coasts"])
    return AscentProfile.fly_with_pitch_table(vehicle(), site(), AZIMUTH, a, cutoff, EPOCH, case["priority"],
                                              case["coasts"])


def deviation(case):
    """The largest position [km] and velocity [km/s] differences from the reference model."""
    profile = fly_case(case)
    t = seconds(profile)
    positions = np.array(profile.positions).reshape(-1, 3)
    velocities = np.array(profile.velocities).reshape(-1, 3)
    kind, a, _, cutoff = case["steering"]
    expected = ref.fly(positions[0], velocities[0], ref.phases_of(STAGES, PAYLOAD, case["coasts"]), ("turn", a),
                       AZIMUTH, t, t[profile.kick_index], cutoff)
    return np.max(np.abs(positions - expected[:, :3])), np.max(np.abs(velocities - expected[:, 3:]))


def test_error_shrinks_as_the_fourth_power_of_the_step():
    # To depletion of the upper stage, whose last seconds (7 g) dominate the error: 4.4e-5 km at
    # 0.5 s and 7.1e-8 km at 0.1 s, a ratio near 5⁴ = 625. Kicked at 20 s the path stays above the
    # ground to depletion (kicked at 12 s it comes down 104 s after liftoff).
    case = dict(steering=("turn", 0.35, KickTrigger.Time(20.0), None), coasts=[])
    speed = deviation(dict(case, priority=PerformancePriority.Speed))
    balanced = deviation(dict(case, priority=PerformancePriority.Balanced))
    assert 400.0 < speed[0] / balanced[0] < 900.0
    assert 400.0 < speed[1] / balanced[1] < 900.0


@pytest.mark.parametrize("name", CASES)
def test_flight_matches_an_independent_dop853_integration(name):
    case = CASES[name]
    profile = fly_case(case)
    t = seconds(profile)
    positions = np.array(profile.positions).reshape(-1, 3)
    velocities = np.array(profile.velocities).reshape(-1, 3)
    phases = ref.phases_of(STAGES, PAYLOAD, case["coasts"])
    kind, a, _, cutoff = case["steering"]
    steering = ("turn", a) if kind == "turn" else ("table", a)
    kick_time = t[profile.kick_index] if profile.kick_index is not None else None
    expected = ref.fly(positions[0], velocities[0], phases, steering, AZIMUTH, t, kick_time, cutoff)
    position_tolerance, velocity_tolerance = case["tolerance"]
    assert np.max(np.abs(positions - expected[:, :3])) < position_tolerance
    assert np.max(np.abs(velocities - expected[:, 3:])) < velocity_tolerance
    end = phases[-1].start + phases[-1].duration if cutoff is None else min(cutoff, phases[-1].start + phases[-1].duration)
    assert t[-1] == pytest.approx(end, abs=1e-9)
    assert (profile.kick_index is None) == (kind == "table")

    # Masses follow the linear flow of the phase each sample was recorded in; the thrust
    # acceleration (recorded acceleration less gravity) is the model's in magnitude and direction.
    accelerations = np.array([list(s.acceleration) for s in profile.states])
    masses = np.array(profile.masses)
    kicked = False
    for i, ti in enumerate(t):
        phase = next(p for p in reversed(phases) if p.start <= ti + 1e-9 and (p.start < ti - 1e-9 or ti == 0.0))
        assert masses[i] == pytest.approx(phase.mass(ti), rel=1e-12, abs=1e-9)
        kicked = kicked or (profile.kick_index is not None and i >= profile.kick_index)
        model = ref.acceleration(phase, ti, positions[i], velocities[i], steering, kicked, AZIMUTH)
        assert np.allclose(accelerations[i], model, rtol=0.0, atol=1e-14)


@pytest.mark.parametrize("trigger, kick_time", [(KickTrigger.Time(16.5), 16.5), (KickTrigger.Time(15.0), 15.0),
                                                (KickTrigger.Time(0.0), 0.0)])
def test_an_ascent_that_comes_down_ends_at_the_ground(trigger, kick_time):
    # Kicked 0.3 rad at azimuth 90 degrees this early, the two-stage vehicle falls back: the flight
    # ends at its first step below the WGS-84 ellipsoid instead of flying on through the Earth
    # (kicked at 15 s its injection state once lay 138 km below the pad; kicked at 16.5 s it peaks
    # 49 km up, at a radius of 6422.5 km, 185 s after liftoff and comes down 307 s after it).
    steering = GravityTurnSteering(0.3, trigger)
    with pytest.raises(ValueError) as raised:
        AscentProfile.fly(vehicle(), site(), math.pi / 2, steering, EPOCH)
    text = str(raised.value)
    found = re.fullmatch(r"ascent path meets the ground (\S+) s after liftoff \(height (\S+) km above the WGS-84 "
                         r"ellipsoid\)", text)
    assert found, text
    impact, height = float(found.group(1)), float(found.group(2))
    # Cut off just after the step before that sample, the same flight (the same steps up to there)
    # stays above the ellipsoid at every sample, judged by pyerfa's geodetic height: the reported
    # sample is the first below the ground, and one 0.1 s step cannot fall further than a couple of km.
    cut = AscentProfile.fly(vehicle(), site(), math.pi / 2, steering.with_cutoff(impact - 0.1 + 1e-6), EPOCH)
    t = seconds(cut)
    heights = np.array([erfa.gc2gd(1, np.array(r) * 1000.0)[2] / 1000.0
                        for r in np.array(cut.positions).reshape(-1, 3)])
    assert np.all(heights[1:] >= 0.0)
    assert t[-1] == pytest.approx(impact - 0.1 + 1e-6, abs=1e-9) and t[-1] > kick_time
    assert -2.0 < height < 0.0


def test_each_full_burn_delivers_the_rocket_equation():
    profile = AscentProfile.fly_with_coasts(vehicle(), site(), AZIMUTH, GravityTurnSteering(0.35, KickTrigger.Time(20.0)),
                                            EPOCH, PerformancePriority.Balanced, [8.0])
    t = seconds(profile)
    positions = np.array(profile.positions).reshape(-1, 3)
    accelerations = np.array([list(s.acceleration) for s in profile.states])
    thrust = np.array([np.linalg.norm(a - ref.gravity(r)) for a, r in zip(accelerations, positions)])
    masses = profile.masses
    separation = profile.separation_indices[0]
    # Bottom stage: liftoff to its separation sample.
    burn = slice(0, separation + 1)
    integral = CubicSpline(t[burn], thrust[burn]).integrate(t[0], t[separation])
    exhaust = STAGES[0][3] * 0.00980665
    assert integral == pytest.approx(exhaust * math.log(masses[0] / masses[separation]), abs=1e-6)
    # Upper stage: the first sample after the coast to depletion, plus its first step, whose
    # thrust is the upper stage's at ignition.
    ignition = int(np.searchsorted(t, t[separation] + 8.0 - 1e-9)) + 1
    upper_thrust = thrust[ignition:]
    start_time = t[ignition - 1]
    ignition_mass = PAYLOAD + 800.0 + 5200.0
    spline = CubicSpline(np.concatenate([[start_time], t[ignition:]]),
                         np.concatenate([[STAGES[1][2] / (ignition_mass * 1000.0)], upper_thrust]))
    exhaust = STAGES[1][3] * 0.00980665
    assert spline.integrate(start_time, t[-1]) == pytest.approx(exhaust * math.log(ignition_mass / masses[-1]),
                                                                abs=1e-6)


def test_liftoff_state_is_the_pad_rotated_with_gmst82_and_polar_motion():
    profile = AscentProfile.fly(vehicle(), site(), AZIMUTH, GravityTurnSteering(0.3, KickTrigger.Altitude(1e9)), EPOCH)
    liftoff = profile.states[0]
    mjd = EPOCH.days + EPOCH.nanoseconds / 86.4e12
    rows = finals_1980(FINALS_1980)
    xp, yp, dut1 = (cubic(rows, mjd, c) for c in range(3))
    lat, lon, h = PAD
    itrf = erfa.gd2gc(1, lon, lat, h * 1000.0) / 1000.0
    pef = erfa.pom00(xp, yp, 0.0).T @ itrf
    gmst = erfa.gmst82(2400000.5 + EPOCH.days, EPOCH.nanoseconds / 86.4e12 + dut1 / 86400.0)
    rz = np.array([[math.cos(gmst), -math.sin(gmst), 0.0], [math.sin(gmst), math.cos(gmst), 0.0], [0.0, 0.0, 1.0]])
    position = rz @ pef
    velocity = rz @ np.cross([0.0, 0.0, 7.292115146706979e-5], pef)
    assert np.max(np.abs(np.array(list(liftoff.position)) - position)) < 0.002
    assert np.max(np.abs(np.array(list(liftoff.velocity)) - velocity)) < 1e-6
    assert profile.epochs[0] == EPOCH


def test_profile_reads_are_aligned_new_objects():
    steering = GravityTurnSteering(0.3, KickTrigger.Altitude(2000.0))
    profile = AscentProfile.fly(vehicle(), site(), AZIMUTH, steering, EPOCH)
    n = len(profile.states)
    assert repr(profile) == f"AscentProfile(n_samples={n})"
    assert (len(profile.positions), len(profile.velocities), len(profile.masses), len(profile.epochs),
            len(profile.epochs_days)) == (3 * n, 3 * n, n, n, n)
    assert profile.epochs_days[0] == EPOCH.days + EPOCH.nanoseconds / 86.4e12
    assert profile.separation_indices == [int(np.searchsorted(seconds(profile), first_burnout() - 1e-9))]
    assert profile.injection_state is not profile.injection_state
    assert list(profile.injection_state.position) == profile.positions[-3:]
    satellite = profile.injection_satellite
    assert isinstance(satellite, Satellite)
    assert list(satellite.cartesian_state.position) == profile.positions[-3:]
    with_priority = AscentProfile.fly_with_priority(vehicle(), site(), AZIMUTH, steering, EPOCH,
                                                    PerformancePriority.Balanced)
    assert with_priority.positions == profile.positions and with_priority.masses == profile.masses
    table = AscentProfile.fly_with_pitch_table(vehicle(), site(), AZIMUTH, [(0.0, 0.0), (100.0, 1.0)], None, EPOCH,
                                               PerformancePriority.Speed, [])
    assert table.kick_index is None


@pytest.mark.parametrize("call, text", [
    (lambda: GravityTurnSteering(1.6, KickTrigger.Time(1.0)), "kick angle 1.6 rad is not finite and within [0, pi/2]"),
    (lambda: GravityTurnSteering(0.5, KickTrigger.Time(-1.0)), "kick trigger threshold -1 is not finite and non-negative"),
    (lambda: GravityTurnSteering(0.5, KickTrigger.Time(1.0)).with_cutoff(0.0),
     "commanded cutoff time 0 s is not finite and strictly positive"),
    (lambda: AscentProfile.fly(vehicle(), site(), 3.0, GravityTurnSteering(0.3, KickTrigger.Time(1.0)), EPOCH),
     "launch azimuth 3 rad is outside the site range-safety corridor"),
    (lambda: AscentProfile.fly_with_coasts(vehicle(), site(), AZIMUTH, GravityTurnSteering(0.3, KickTrigger.Time(1.0)),
                                           EPOCH, PerformancePriority.Speed, [1.0, 2.0]),
     "expected 1 inter-stage coast durations, got 2"),
    (lambda: AscentProfile.fly_with_pitch_table(vehicle(), site(), AZIMUTH, [(5.0, 0.1), (5.0, 0.2)], None, EPOCH,
                                                PerformancePriority.Speed, []),
     "invalid pitch(t) override table: knot times must strictly increase: 5 <= 5"),
    (lambda: AscentProfile.fly(vehicle(payload=1e6), site(), AZIMUTH, GravityTurnSteering(0.3, KickTrigger.Time(1.0)),
                               EPOCH),
     "liftoff thrust-to-weight ratio 0.059"),
    (lambda: AscentProfile.fly(vehicle(), site(), AZIMUTH, GravityTurnSteering(0.3, KickTrigger.Time(1.0)),
                               ModifiedJulianDate(40000, 0, TimeSystem.UTC)),
     "failed to build the liftoff state: "),
    # An upper stage of 1e-6 N would burn for 1.7e13 s: refused before flying.
    (lambda: AscentProfile.fly(vehicle(FEEBLE), site(), AZIMUTH, GravityTurnSteering(0.3, KickTrigger.Time(1.0)), EPOCH),
     "ascent flight needs 173381572001280 integration steps of 0.1 s, more than the limit of 10000000"),
    (lambda: AscentProfile.fly_with_pitch_table(vehicle(FEEBLE), site(), AZIMUTH, [(0.0, 0.0)], None, EPOCH,
                                                PerformancePriority.Speed, []),
     "ascent flight needs "),
])
def test_errors_raise_value_error_with_their_text(call, text):
    with pytest.raises(ValueError) as error:
        call()
    assert str(error.value).startswith(text)


def test_steering_reads_and_text():
    steering = GravityTurnSteering(0.5, KickTrigger.Altitude(2000.0))
    assert repr(steering) == "GravityTurnSteering(kick_angle=0.5, cutoff=None)"
    cut = steering.with_cutoff(1.0).with_cutoff(120.0)
    assert repr(cut) == "GravityTurnSteering(kick_angle=0.5, cutoff=Some(120.0))"
    assert (cut.cutoff, steering.cutoff, cut.kick_angle) == (120.0, None, 0.5)
    assert repr(cut.trigger) == "KickTrigger.Altitude(2000)"
    assert GravityTurnSteering(math.pi / 2, KickTrigger.Time(-0.0)).kick_angle == math.pi / 2


@pytest.mark.parametrize("call, name", [
    (lambda: AscentProfile.fly_with_coasts(vehicle(), site(), AZIMUTH, GravityTurnSteering(0.3, KickTrigger.Time(1.0)),
                                           EPOCH, PerformancePriority.Speed, "12"), "coast_durations"),
    (lambda: AscentProfile.fly_with_pitch_table(vehicle(), site(), AZIMUTH, "ab", None, EPOCH,
                                                PerformancePriority.Speed, []), "pitch_table"),
    (lambda: AscentProfile.fly(site(), site(), AZIMUTH, GravityTurnSteering(0.3, KickTrigger.Time(1.0)), EPOCH),
     "vehicle"),
    (lambda: GravityTurnSteering("x", KickTrigger.Time(1.0)), "kick_angle"),
])
def test_argument_errors_name_the_argument(call, name):
    with pytest.raises(TypeError, match=name):
        call()
