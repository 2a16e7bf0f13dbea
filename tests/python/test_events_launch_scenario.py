"""co_orbital_intercept, high_velocity_intercept and new_launch_into_suspected_orbit, with
ScenarioConfig, LaunchScenario and NewLaunchScenario.

The real checks run in one child process on the Earth-orientation tables of 2026-05-30
(tests/data) and the DE421 Sun and Moon tables of May and June 2026 (tests/data/rpo/tables), which
the full-force interceptor needs. The target is the ISS element set of the CelesTrak "stations"
group of 2026-05-30 (tests/data/tle), launched at from Cape Canaveral half an hour after its epoch:
- high velocity (impulsive) and co-orbital (finite burns): the interceptor's truth arc must pass
  within 0.01 km of python-sgp4's ISS position at the intercept epoch, and the reported departure
  delta-v must be the minimum of the same arrival grid searched with python-sgp4 target states and
  lamberthub's izzo2015 (prograde and retrograde, zero revolutions) from the same departure state
  (1e-7 km/s), at the same arrival epoch;
- new launch onto the ISS plane from Cape Canaveral: liftoff within 10 s of astropy's crossing of
  the fixed plane by the pad (ITRS to TEME), northbound for a corridor holding the ascending pass,
  southbound for one holding the descending pass or both (the earlier crossing of the day), an
  injection within 0.1 degree of the plane, with the report's wedge angle and plane change left
  over, and an arc that stays above the insertion's safe minimum from injection on.
"""

import json
import math
from pathlib import Path

import numpy as np
import pytest

from child_process import DATA, data_directory, run_json_child
from velunor.bodies import LaunchSite, LaunchStage, LaunchVehicle, Satellite, Tank, Thruster
from velunor.elements import GeodeticPosition, GravityTurnSteering, KeplerianElements, KickTrigger, TLE
from velunor.enums import BurnExecutionMode, InterceptEndgame, LaunchInterceptMode, TimeSystem
from velunor.events import (BurnDispersion, CoOrbitalScreenConfig, LaunchScenario, LaunchScreenConfig, LaunchWindow,
                            NewLaunchScenario, ScenarioConfig, co_orbital_intercept, high_velocity_intercept,
                            new_launch_into_suspected_orbit, screen_launch_intercepts)
from velunor.bodies import Constellation
from velunor.time import ModifiedJulianDate, TimeSpan

MU = 398600.4418
NS = 1_000_000_000
LIFTOFF = (61190, 45_000 * NS)  # 2026-05-30 12:30 UTC
# 13:46:40 UTC: the cheapest direct-ascent arc to the ISS climbs from the pad. At many liftoffs
# (12:30 among them) it leaves downwards through the Earth, where no full-force arc exists.
HV_LIFTOFF = (61190, 49_600 * NS)
ISS = ("1 25544U 98067A   26150.51748228  .00011776  00000+0  21767-3 0  9998",
       "2 25544  51.6337  27.5746 0007245 114.7080 245.4664 15.49496548569014")
# The Chinese station of the same CelesTrak "stations" set.
CSS = ("1 48274U 21035A   26150.44047304  .00029586  00000+0  35725-3 0  9990",
       "2 48274  41.4693  69.9411 0010598 308.7458  51.2433 15.60022969290393")
# Seconds of 2026-05-30 UTC, from SLC-40 (CAPE): the co-orbital chase of the ISS (two-hour horizon)
# and direct ascents to the Chinese station (impulsive, 30-minute horizon). The cheapest transfer of
# the grid dives through the Earth at 45000 (co-orbital, 492 km deep) and at 45000 and 49600 (direct
# ascent, 3700 and 3000 km deep), where no flown arc can follow it; at 30000 and 60000 the direct
# ascent's arc comes down within 600 s after the hit, and at 59540 the chase arc 338 s after it.
GROUNDED = [("co", 45000), ("co", 59540), ("hv", 30000), ("hv", 45000), ("hv", 49600), ("hv", 60000)]
STAGES = [(3000.0, 27000.0, 6e5, 290.0), (800.0, 5200.0, 8e4, 340.0)]
PAD = (28.5 * math.pi / 180, -80.6 * math.pi / 180, 0.003)
SUN_MOON = DATA / "rpo" / "tables"


def vehicle():
    return LaunchVehicle([LaunchStage(d, [Tank("fuel", p)], Thruster("engine", f, i)) for d, p, f, i in STAGES], 300.0)


def site():
    return LaunchSite(GeodeticPosition(*PAD), 0.6, 2.0)


def epoch(seconds=0.0):
    return ModifiedJulianDate(LIFTOFF[0], LIFTOFF[1] + round(seconds * NS), TimeSystem.UTC)


def seconds_of(e, base=LIFTOFF):
    return (e.days - base[0]) * 86400.0 + (e.nanoseconds - base[1]) / NS


# ---- configuration -------------------------------------------------------------------------------

def test_scenario_config_defaults_and_builders_copy():
    config = ScenarioConfig()
    assert (config.burn_mode, config.endgame) == (BurnExecutionMode.Finite, InterceptEndgame.KineticHit)
    rendezvous = config.with_endgame(InterceptEndgame.Rendezvous)
    assert rendezvous.endgame == InterceptEndgame.Rendezvous and config.endgame == InterceptEndgame.KineticHit
    impulsive = config.with_burn_mode(BurnExecutionMode.Impulsive)
    assert impulsive.burn_mode == BurnExecutionMode.Impulsive and config.burn_mode == BurnExecutionMode.Finite
    dispersed = config.with_dispersion(BurnDispersion(0.01, 0.001, 0.5, 3))
    for made in (dispersed, dispersed.with_dispersion(None), config.with_max_time_of_flight(1.0),
                 config.with_post_intercept_tail(TimeSpan(0, -5)), config.with_ephemeris_step(TimeSpan(0, 0))):
        assert type(made) is ScenarioConfig and made is not config
    assert ScenarioConfig.__text_signature__ == "()"
    assert ScenarioConfig.with_dispersion.__text_signature__ == "($self, dispersion)"
    assert co_orbital_intercept.__text_signature__ == (
        "(vehicle, site, launch_azimuth, steering, launch_epoch, target, config=None)")
    assert high_velocity_intercept.__text_signature__ == "(site, launch_epoch, target, config=None)"
    assert new_launch_into_suspected_orbit.__text_signature__ == "(site, vehicle, suspected, window, config=None)"
    for cls in (LaunchScenario, NewLaunchScenario):
        with pytest.raises(TypeError):
            cls()


def test_arguments_are_typed():
    target = Satellite.from_tle(TLE(*ISS))
    steering = GravityTurnSteering(0.3, KickTrigger.Altitude(2000.0))
    co = dict(vehicle=vehicle(), site=site(), launch_azimuth=0.75, steering=steering, launch_epoch=epoch(),
              target=target)
    for name, bad in [("launch_azimuth", "east"), ("target", site()), ("config", 1), ("vehicle", None)]:
        with pytest.raises(TypeError, match=name):
            co_orbital_intercept(**{**co, name: bad})
    with pytest.raises(TypeError, match="site"):
        high_velocity_intercept(vehicle(), epoch(), target)
    window = LaunchWindow(epoch(), epoch(3600.0))
    suspected = KeplerianElements(6800.0, 0.001, 0.9, 2.0, 0.3, 3.0)
    for name, bad in [("window", epoch()), ("suspected", window), ("config", ScenarioConfig())]:
        args = dict(site=site(), vehicle=vehicle(), suspected=suspected, window=window)
        with pytest.raises(TypeError, match=name):
            new_launch_into_suspected_orbit(**{**args, name: bad})


def test_refusals_before_any_flight():
    target = Satellite.from_tle(TLE(*ISS))
    with pytest.raises(ValueError) as raised:
        high_velocity_intercept(site(), epoch(), target, ScenarioConfig().with_endgame(InterceptEndgame.Rendezvous))
    assert str(raised.value) == "rendezvous endgame is only supported for co-orbital intercepts"
    # A horizon of a year at the 30 s crossing step is a grid of more than a million arrivals.
    with pytest.raises(ValueError) as raised:
        high_velocity_intercept(site(), epoch(), target, ScenarioConfig().with_max_time_of_flight(3.6e7))
    assert str(raised.value) == (
        "the intercept search would solve 1200000 arrival times per target, more than the 1000000 allowed")
    # 400 days at one alignment sample every 300 s.
    window = LaunchWindow(epoch(), ModifiedJulianDate(LIFTOFF[0] + 400, LIFTOFF[1], TimeSystem.UTC))
    with pytest.raises(ValueError) as raised:
        new_launch_into_suspected_orbit(site(), vehicle(), KeplerianElements(6800.0, 0.001, 0.9, 2.0, 0.3, 3.0), window)
    assert str(raised.value) == (
        "the launch window needs 115201 alignment samples 300 s apart, more than the 100000 allowed")
    # An orbit through the Earth is named before any ascent is flown (it used to fail the staged
    # transfer's correction after the whole ascent).
    with pytest.raises(ValueError) as raised:
        new_launch_into_suspected_orbit(site(), vehicle(), KeplerianElements(6000.0, 0.0, 0.9, 2.0, 0.3, 3.0),
                                        LaunchWindow(epoch(), epoch(3600.0)))
    assert str(raised.value) == (
        "the on-orbit insertion onto the suspected orbit failed: ill-formed injection or target elements: "
        "suspected's perigee radius 6000 km (semi_major_axis 6000 km, eccentricity 0) lies below the Earth's "
        "surface (6378.137 km)")


@pytest.mark.parametrize("tof, max_revs, count", [(1e15, 2, 33333333333333), (600.0, 70_000, 1_120_000),
                                                  (1e300, 2, 18446744073709551615)])
def test_screen_refuses_an_oversized_arrival_grid(tof, max_revs, count):
    steering = GravityTurnSteering(0.3, KickTrigger.Altitude(2000.0))
    config = LaunchScreenConfig().with_co_orbital(CoOrbitalScreenConfig(0.75, steering, max_revs))
    modes = [LaunchInterceptMode.DirectAscent, LaunchInterceptMode.CoOrbital]
    with pytest.raises(ValueError) as raised:
        screen_launch_intercepts(vehicle(), site(), epoch(), tof, modes, config, Constellation())
    assert str(raised.value) == (
        f"the intercept search would solve {count} arrival times per target, more than the 1000000 allowed")


# ---- the real checks -----------------------------------------------------------------------------

CHILD = """
import json, sys
from velunor.bodies import LaunchSite, LaunchStage, LaunchVehicle, Satellite, Tank, Thruster
from velunor.elements import AscentProfile, GeodeticPosition, GravityTurnSteering, KeplerianElements, KickTrigger, TLE
from velunor.enums import BurnExecutionMode, PerformancePriority, ReferenceFrame, TimeSystem
from velunor.events import (LaunchScenarioReport, LaunchWindow, ScenarioConfig, co_orbital_intercept,
                            high_velocity_intercept, new_launch_into_suspected_orbit)
from velunor.time import ModifiedJulianDate, TimeSpan
request = json.loads(sys.stdin.read())
vehicle = LaunchVehicle([LaunchStage(d, [Tank("fuel", p)], Thruster("engine", f, i))
                         for d, p, f, i in request["stages"]], 300.0)
site = LaunchSite(GeodeticPosition(*request["pad"]), 0.6, 2.0)
liftoff = ModifiedJulianDate(*request["liftoff"], TimeSystem.UTC)
iss = Satellite.from_tle(TLE(*request["iss"]))
steering = GravityTurnSteering(0.3, KickTrigger.Altitude(2000.0)).with_cutoff(330.0)

def e(x):
    return [x.days, x.nanoseconds]

def scenario_out(scenario):
    report = scenario.report
    at = report.intercept_epoch
    hit = scenario.interceptor.ephemeris.get_state_at_epoch(at)
    arc = scenario.interceptor.ephemeris.get_states()
    target_arc = scenario.target.ephemeris.get_states()
    return {
        "kind": str(report.kind), "intercept": e(at), "dv": report.departure_delta_v.hex(),
        "injection": None if report.injection_epoch is None else e(report.injection_epoch),
        "tail_end": e(report.tail_end_epoch), "closing": report.closing_speed,
        "duration": report.departure_burn_duration, "propellant": report.propellant_consumed,
        "hit": list(hit.position), "hit_velocity": list(hit.velocity), "arc": [e(arc[0].epoch), e(arc[-1].epoch)],
        "target_arc": [e(target_arc[0].epoch), e(target_arc[-1].epoch)],
        "same_interceptor": scenario.interceptor is scenario.interceptor,
        "same_target": scenario.target is scenario.target,
        "reports": [scenario.report is not scenario.report, scenario.report.to_json() == scenario.report.to_json()],
        "ids": [scenario.interceptor.id, scenario.target.id],
    }

out = {}
pad = AscentProfile.fly_with_priority(vehicle, site, 0.75, steering, liftoff, PerformancePriority.Balanced)
hv_liftoff = ModifiedJulianDate(*request["hv_liftoff"], TimeSystem.UTC)
hv_pad = AscentProfile.fly_with_priority(vehicle, site, 0.75, steering, hv_liftoff, PerformancePriority.Balanced)
out["pad"] = [hv_pad.positions[:3], hv_pad.velocities[:3]]
# A 60 s tail: the direct-ascent arc is suborbital and reaches the ground within the default 600 s
# after the intercept, which ends a flight as decayed.
high = high_velocity_intercept(site, hv_liftoff, iss,
                               ScenarioConfig().with_burn_mode(BurnExecutionMode.Impulsive)
                               .with_max_time_of_flight(3600.0).with_post_intercept_tail(TimeSpan(0, 60 * 10**9)))
out["high"] = scenario_out(high)
# A 60 s tail: the chase arc leaves a suborbital injection and reaches the ground some minutes
# after the intercept.
co = co_orbital_intercept(vehicle, site, 0.75, steering, liftoff, iss,
                          ScenarioConfig().with_max_time_of_flight(10800.0).with_post_intercept_tail(TimeSpan(0, 60 * 10**9)))
out["co"] = scenario_out(co)
out["co"]["tanks"] = len(co.interceptor.tanks)
injection = pad.injection_state
out["co"]["departure"] = [list(injection.position), list(injection.velocity), e(injection.epoch)]
out["iss_cache"] = iss.ephemeris is None
# Liftoffs at which the impulsive departure converged and the finite one once stopped: on a burn
# the integrator could not walk, or on a chase to near the antipode of the injection point.
out["finite_window"] = []
for seconds in request["finite_liftoffs"]:
    at = ModifiedJulianDate(liftoff.days, seconds * 10**9, TimeSystem.UTC)
    try:
        scenario = co_orbital_intercept(vehicle, site, 0.75, steering, at, iss,
                                        ScenarioConfig().with_max_time_of_flight(10800.0)
                                        .with_post_intercept_tail(TimeSpan(0, 60 * 10**9)))
    except ValueError as error:
        out["finite_window"].append({"error": str(error)})
        continue
    hit_at = scenario.report.intercept_epoch
    out["finite_window"].append({"intercept": e(hit_at), "duration": scenario.report.departure_burn_duration,
                                 "hit": list(scenario.interceptor.ephemeris.get_state_at_epoch(hit_at).position)})
errors = {}
for name, call in [
    ("short", lambda: high_velocity_intercept(site, liftoff, iss, ScenarioConfig().with_max_time_of_flight(10.0))),
    ("corridor", lambda: co_orbital_intercept(vehicle, site, 3.0, steering, liftoff, iss)),
]:
    try:
        call()
        errors[name] = None
    except ValueError as error:
        errors[name] = str(error)
out["errors"] = errors

two_stage = LaunchVehicle([LaunchStage(d, [Tank("fuel", p)], Thruster("engine", f, i))
                           for d, p, f, i in request["cape_stages"]], 300.0)
start = ModifiedJulianDate(*request["window"], TimeSystem.UTC)
# The ISS plane as it stands at the window start (the node has regressed about 2.4 degrees since
# the element set's epoch); the launch holds that plane fixed over the window.
osculating = Satellite.from_tle(TLE(*request["iss"])).get_state_at_epoch(start).to_keplerian(398600.4418)
plane = KeplerianElements(6378.137 + 420.0, 0.0005, osculating.inclination, osculating.ascending_node, 0.3, 3.0)
end = ModifiedJulianDate(start.days + 1, start.nanoseconds, TimeSystem.UTC)
out["new"] = {}
for name, (low, high) in request["corridors"].items():
    cape = LaunchSite(GeodeticPosition(*request["cape"]), low, high)
    launch = new_launch_into_suspected_orbit(cape, two_stage, plane, LaunchWindow(start, end))
    report = launch.report
    injected = launch.satellite.ephemeris.get_state_at_epoch(report.injection_epoch)
    settled = launch.satellite.cartesian_state.to_keplerian(398600.4418)
    flown = [s for s in launch.satellite.ephemeris.get_states() if not s.epoch < report.injection_epoch]
    out["new"][name] = {
        "launch": e(report.launch_epoch), "kind": str(report.kind), "staged": report.staged,
        "transfers": len(report.transfer_burn_epochs), "intercept": report.intercept_epoch,
        "id": launch.satellite.id, "same": launch.satellite is launch.satellite,
        "first": e(launch.satellite.ephemeris.get_states()[0].epoch),
        "plane": [plane.inclination, plane.ascending_node],
        "settled": [settled.inclination, settled.ascending_node],
        "injection": [list(injected.position), list(injected.velocity)],
        "lowest": min(sum(x * x for x in s.position.as_tuple()) ** 0.5 for s in flown),
        "wedge": report.plane_wedge, "plane_change": report.plane_change_delta_v,
        "json": json.loads(report.to_json()),
        "read_back": [(r.plane_wedge, r.plane_change_delta_v)
                      for r in [LaunchScenarioReport.from_json(report.to_json())]][0]}
# A day from 2026-05-30 00:00 UTC: a corridor holding both passes but ending at 140 degrees, and
# one holding only the descending pass.
out["new_30"] = {}
day = ModifiedJulianDate(request["window"][0] - 1, 0, TimeSystem.UTC)
plane_30 = Satellite.from_tle(TLE(*request["iss"])).get_state_at_epoch(day).to_keplerian(398600.4418)
plane_30 = KeplerianElements(6378.137 + 420.0, 0.0005, plane_30.inclination, plane_30.ascending_node, 0.3, 3.0)
for name, (low, high) in request["corridors_30"].items():
    cape = LaunchSite(GeodeticPosition(*request["cape"]), low, high)
    try:
        launch = new_launch_into_suspected_orbit(cape, two_stage, plane_30,
                                                 LaunchWindow(day, ModifiedJulianDate(day.days + 1, 0, TimeSystem.UTC)))
    except ValueError as error:
        out["new_30"][name] = {"error": str(error)}
        continue
    report = launch.report
    injected = launch.satellite.ephemeris.get_state_at_epoch(report.injection_epoch)
    settled = launch.satellite.cartesian_state
    out["new_30"][name] = {"launch": e(report.launch_epoch), "plane": [plane_30.inclination, plane_30.ascending_node],
                           "injection": [list(injected.position), list(injected.velocity)],
                           "wedge": report.plane_wedge, "plane_change": report.plane_change_delta_v,
                           "settled": [list(settled.position), list(settled.velocity)]}
# From SLC-40 at liftoffs whose cheapest transfer dives through the Earth, and whose kinetic-hit
# arcs come down within the default 600 s tail after the hit.
slc40 = LaunchSite(GeodeticPosition(*request["cape"]), 0.6, 2.0)
css = Satellite.from_tle(TLE(*request["css"]))
out["grounded"] = []
for mode, seconds in request["grounded"]:
    at = ModifiedJulianDate(liftoff.days, seconds * 10**9, TimeSystem.UTC)
    ascent = AscentProfile.fly_with_priority(vehicle, slc40, 0.75, steering, at, PerformancePriority.Balanced)
    if mode == "co":
        scenario = co_orbital_intercept(vehicle, slc40, 0.75, steering, at, iss,
                                        ScenarioConfig().with_max_time_of_flight(7200.0))
        start = ascent.injection_state
    else:
        scenario = high_velocity_intercept(slc40, at, css, ScenarioConfig().with_burn_mode(BurnExecutionMode.Impulsive)
                                           .with_max_time_of_flight(1800.0))
        start = ascent.states[0]
    run = scenario_out(scenario)
    last = scenario.interceptor.ephemeris.get_states()[-1]
    run.update(mode=mode, liftoff=seconds, departure=[list(start.position), list(start.velocity), e(start.epoch)],
               last=[list(last.position), e(last.epoch)], last_velocity=list(last.velocity))
    out["grounded"].append(run)
print(json.dumps(out))
"""

# The new launch: Cape Canaveral, a two-stage vehicle of 10.78 km/s ideal delta-v, the ISS plane
# of the 2026-05-30 set (the inclination and node of its osculating elements at the set's epoch) on
# a near-circular 420 km orbit, a day from 2026-05-31 00:00 UTC.
CAPE = (28.5619 * math.pi / 180, -80.5772 * math.pi / 180, 0.0)
CAPE_STAGES = [(3000.0, 27000.0, 6e5, 300.0), (800.0, 5200.0, 8e4, 396.0)]
WINDOW = (61191, 0)
# Range-safety corridors (rad clockwise from north): the ascending pass alone (northbound), both
# passes, and the descending pass alone (southbound). The both-ways corridor takes the earlier
# crossing, which on this day is the southbound one.
CORRIDORS = {"northbound": (0.6, 2.0), "both_ways": (0.6, 2.6), "southbound": (2.1, 2.6)}
# astropy's crossings of the fixed plane by the pad (ITRS to TEME, UT1 from tests/data's finals),
# seconds of 2026-05-31 UTC: 16:07:38.5 northbound, 00:47:33.8 southbound.
CROSSINGS = {"northbound": (16 * 3600 + 7 * 60 + 38.5, 1.0), "both_ways": (47 * 60 + 33.8, -1.0),
             "southbound": (47 * 60 + 33.8, -1.0)}
# 2026-05-30: a corridor from 34.4 to 140 degrees holding both passes, and the descending pass alone
# (120 to 150 degrees). The descending pass, the day's first, lifts off at astropy's crossing,
# 01:11:14.7 UTC, for both. Its launch azimuth would be 141 to 143 degrees: the 140-degree corridor
# holds the azimuth at its edge, and the ascent meets the parking speed and flight-path angle with
# the plane as near as the edge allows, leaving the small wedge to the insertion.
DEG = math.pi / 180
CORRIDORS_30 = {"southbound_150": (120.0 * DEG, 150.0 * DEG), "both_ways_140": (34.4 * DEG, 140.0 * DEG)}
CROSSING_30 = 4274.706
# Seconds of 2026-05-30 UTC: liftoffs of the co-orbital scenario (PAD, STAGES, azimuth 0.75) whose
# impulsive departure converges, scanned at 120 s over the day. The last three chase the ISS to
# within 0.6 to 2.3 degrees of the antipode of the injection point, whose velocity crosses the
# transfer plane at 3.8 to 5.7 km/s: the finite burn drifts kilometres off that plane, and the
# flown burn costs 0.4 to 2 km/s more than the impulsive one.
FINITE_LIFTOFFS = [62520, 63120, 63600, 63960, 67920, 68400, 120, 84360, 84720]


def days_of_table(path, first, last):
    """The Sun or Moon table with only its daily records from JD `first` to `last` (TDB): the
    Earth-orientation tables here cover a few weeks of 2026 only, and every record is converted."""
    lines = path.read_text().splitlines(keepends=True)
    start = next(n for n, line in enumerate(lines) if line.startswith("$$SOE")) + 1
    end = next(n for n, line in enumerate(lines) if line.startswith("$$EOE"))
    kept = [line for k in range(start, end, 3) if first <= float(lines[k].split()[0]) <= last
            for line in lines[k:k + 3]]
    return "".join(lines[:start] + kept + lines[end:])


@pytest.fixture(scope="module")
def flown(tmp_path_factory):
    data = data_directory(tmp_path_factory.mktemp("scenario"), (DATA / "ephemeris" / "finals.1980",
                                                                DATA / "eop" / "tai-utc.dat"))
    for name in ("sun.441", "moon.441"):
        (data / name).write_text(days_of_table(SUN_MOON / name, 2461183.5, 2461197.5))
    request = json.dumps({"stages": STAGES, "pad": PAD, "liftoff": list(LIFTOFF), "hv_liftoff": list(HV_LIFTOFF),
                          "iss": ISS, "cape": CAPE, "cape_stages": CAPE_STAGES, "window": list(WINDOW), "corridors": CORRIDORS,
                          "finite_liftoffs": FINITE_LIFTOFFS, "css": CSS, "grounded": GROUNDED,
                          "corridors_30": CORRIDORS_30})
    return run_json_child(CHILD, data, stdin=request, timeout=900)


def lowest_height(p0, v1, seconds):
    """The lowest geodetic height (km, pyerfa's WGS-84) of the two-body arc from p0 with velocity v1
    over `seconds`, after its start (DOP853)."""
    import erfa
    from scipy.integrate import solve_ivp
    arc = solve_ivp(lambda t, y: np.concatenate([y[3:], -MU * y[:3] / np.linalg.norm(y[:3]) ** 3]), (0.0, seconds),
                    np.concatenate([p0, v1]), method="DOP853", rtol=1e-11, atol=1e-9,
                    t_eval=np.linspace(0.0, seconds, 401)[1:])
    return min(erfa.gc2gd(1, r * 1000.0)[2] / 1000.0 for r in arc.y[:3].T)


def ground_impact(r0, v0, seconds):
    """Seconds from (r0, v0) to pyerfa's WGS-84 ellipsoid on a two-body + J2 flight (DOP853;
    heights taken on the TEME position, which differs from the Earth-fixed one by a rotation about
    the pole and polar motion, metres at most), or None when it stays above for `seconds`."""
    import erfa
    from scipy.integrate import solve_ivp
    j2, radius = 0.00108262668355315, 6378.137

    def field(_, y):
        r = y[:3]
        n = np.linalg.norm(r)
        z2 = (r[2] / n) ** 2
        k = 1.5 * j2 * MU * radius ** 2 / n ** 5
        a = -MU * r / n ** 3 + k * r * np.array([5.0 * z2 - 1.0, 5.0 * z2 - 1.0, 5.0 * z2 - 3.0])
        return np.concatenate([y[3:], a])

    def height(_, y):
        return erfa.gc2gd(1, y[:3] * 1000.0)[2] / 1000.0

    height.terminal, height.direction = True, -1
    flight = solve_ivp(field, (0.0, seconds), np.concatenate([r0, v0]), method="DOP853", rtol=1e-12, atol=1e-10,
                       events=height)
    return flight.t_events[0][0] if len(flight.t_events[0]) else None


def izzo_grid_minimum(p0, v0, start, offsets, base=LIFTOFF, tle=ISS, clear=False):
    """The cheapest izzo2015 departure from (p0, v0) at `start` s after liftoff `base` to
    python-sgp4's `tle` at each arrival offset: (delta-v, arrival seconds after liftoff). With
    `clear`, only transfers whose arc stays above the ground (10 m of slack)."""
    from lamberthub import izzo2015
    from sgp4.api import WGS72, Satrec
    satrec = Satrec.twoline2rv(*tle, WGS72)
    best = None
    for offset in offsets:
        error, r, _ = satrec.sgp4(2400000.5 + base[0], (base[1] / NS + start + offset) / 86400.0)
        assert error == 0
        for prograde in (True, False):
            try:
                v1, _ = izzo2015(MU, p0, np.array(r), offset, M=0, prograde=prograde, maxiter=100, atol=1e-13,
                                 rtol=1e-13)
            except Exception:  # no transfer for this arrival and direction
                continue
            if clear and lowest_height(p0, v1, offset) < -0.01:
                continue
            dv = float(np.linalg.norm(v1 - v0))
            if best is None or dv < best[0]:
                best = (dv, start + offset)
    return best


def iss_position(seconds, base=LIFTOFF, tle=ISS):
    from sgp4.api import WGS72, Satrec
    error, r, _ = Satrec.twoline2rv(*tle, WGS72).sgp4(2400000.5 + base[0], (base[1] / NS + seconds) / 86400.0)
    assert error == 0
    return np.array(r)


def test_high_velocity_scenario_hits_python_sgp4_iss_at_the_izzo2015_minimum(flown):
    pytest.importorskip("lamberthub")
    high = flown["high"]
    p0, v0 = (np.array(x) for x in flown["pad"])
    dv, arrival = izzo_grid_minimum(p0, v0, 0.0, [30.0 * k for k in range(1, 121)], HV_LIFTOFF)
    assert float.fromhex(high["dv"]) == pytest.approx(dv, abs=1e-7)
    t = seconds_of(ModifiedJulianDate(*high["intercept"], TimeSystem.UTC), HV_LIFTOFF)
    assert t == pytest.approx(arrival, abs=1e-6)
    assert np.linalg.norm(np.array(high["hit"]) - iss_position(t, HV_LIFTOFF)) < 0.01
    assert high["kind"] == "HighVelocity" and high["injection"] is None
    # Impulsive kinetic hit: no propellant, the arcs both start at liftoff and end at the tail.
    assert (high["duration"], high["propellant"]) == (0.0, 0.0)
    assert high["arc"][0] == list(HV_LIFTOFF) and high["target_arc"][0] == list(HV_LIFTOFF)
    tail_end = seconds_of(ModifiedJulianDate(*high["tail_end"], TimeSystem.UTC), HV_LIFTOFF)
    assert tail_end == pytest.approx(t + 60.0, abs=1e-9)
    for arc in (high["arc"], high["target_arc"]):  # both cover the tail
        assert seconds_of(ModifiedJulianDate(*arc[1], TimeSystem.UTC), HV_LIFTOFF) >= tail_end
    assert high["closing"] > 1.0  # a boosted arc meets the station head-on
    assert high["same_interceptor"] and high["same_target"] and high["reports"] == [True, True]
    assert high["ids"] == ["interceptor", "25544"]
    assert flown["iss_cache"]  # the caller's target gained no cache


def test_co_orbital_scenario_hits_python_sgp4_iss_at_the_izzo2015_minimum(flown):
    pytest.importorskip("lamberthub")
    co = flown["co"]
    ip, iv, (days, nanos) = co["departure"]
    t_inj = (days - LIFTOFF[0]) * 86400.0 + (nanos - LIFTOFF[1]) / NS
    assert co["injection"] == [days, nanos] and co["arc"][0] == [days, nanos]
    # The chase grid: 16 transfers per ISS period over 3 periods, within the 3 h horizon.
    from sgp4.api import WGS72, Satrec
    _, r, v = Satrec.twoline2rv(*ISS, WGS72).sgp4(2400000.5 + LIFTOFF[0], (LIFTOFF[1] / NS + t_inj) / 86400.0)
    energy = np.dot(v, v) / 2.0 - MU / np.linalg.norm(r)
    period = 2.0 * math.pi * math.sqrt((-MU / (2.0 * energy)) ** 3 / MU)
    offsets = [j * period / 16.0 for j in range(1, 49) if j * period / 16.0 <= 10800.0 - t_inj]
    dv, arrival = izzo_grid_minimum(np.array(ip), np.array(iv), t_inj, offsets)
    assert float.fromhex(co["dv"]) == pytest.approx(dv, abs=1e-7)
    t = seconds_of(ModifiedJulianDate(*co["intercept"], TimeSystem.UTC))
    assert t == pytest.approx(arrival, abs=1e-6)
    # The finite departure burn is solved until the flown arc passes through the target.
    assert np.linalg.norm(np.array(co["hit"]) - iss_position(t)) < 0.01
    assert co["kind"] == "CoOrbital" and co["duration"] > 0.0 and co["propellant"] > 0.0 and co["tanks"] == 1
    assert co["target_arc"][0] == list(LIFTOFF)


def test_co_orbital_finite_departures_converge_where_the_impulsive_ones_do(flown):
    # Each arc passes through python-sgp4's ISS at its intercept epoch, after a finite burn.
    for seconds, run in zip(FINITE_LIFTOFFS, flown["finite_window"]):
        assert "error" not in run, (seconds, run)
        t = seconds_of(ModifiedJulianDate(*run["intercept"], TimeSystem.UTC))
        assert np.linalg.norm(np.array(run["hit"]) - iss_position(t)) < 0.01, seconds
        assert run["duration"] > 0.0


@pytest.mark.parametrize("index", range(len(GROUNDED)))
def test_intercepts_take_the_cheapest_transfer_clear_of_the_ground_and_end_at_impact(flown, index):
    pytest.importorskip("lamberthub")
    import erfa
    mode, seconds = GROUNDED[index]
    run = flown["grounded"][index]
    assert (run["mode"], run["liftoff"]) == (mode, seconds)
    base = (LIFTOFF[0], seconds * NS)
    p0, v0, (days, nanos) = run["departure"]
    start = (days - base[0]) * 86400.0 + (nanos - base[1]) / NS
    tle = ISS if mode == "co" else CSS
    if mode == "co":
        from sgp4.api import WGS72, Satrec
        _, r, v = Satrec.twoline2rv(*ISS, WGS72).sgp4(2400000.5 + base[0], (base[1] / NS + start) / 86400.0)
        energy = np.dot(v, v) / 2.0 - MU / np.linalg.norm(r)
        period = 2.0 * math.pi * math.sqrt((-MU / (2.0 * energy)) ** 3 / MU)
        offsets = [j * period / 16.0 for j in range(1, 49) if j * period / 16.0 <= 7200.0 - start]
    else:
        offsets = [30.0 * k for k in range(1, 61)]
    p0, v0 = np.array(p0), np.array(v0)
    # The scenario's transfer is the cheapest of those whose arc clears the ground.
    dv, arrival = izzo_grid_minimum(p0, v0, start, offsets, base, tle, clear=True)
    assert float.fromhex(run["dv"]) == pytest.approx(dv, abs=1e-7)
    t = seconds_of(ModifiedJulianDate(*run["intercept"], TimeSystem.UTC), base)
    assert t == pytest.approx(arrival, abs=1e-6)
    assert np.linalg.norm(np.array(run["hit"]) - iss_position(t, base, tle)) < 0.01
    # The arc and the tail end together: at the end of the 600 s tail, or earlier on the ground.
    tail_end = seconds_of(ModifiedJulianDate(*run["tail_end"], TimeSystem.UTC), base)
    last, last_epoch = run["last"]
    assert last_epoch == run["tail_end"] and t < tail_end <= t + 600.0 + 1e-9
    height = erfa.gc2gd(1, np.array(last) * 1000.0)[2] / 1000.0
    impact = ground_impact(np.array(run["hit"]), np.array(run["hit_velocity"]), 600.0)
    if tail_end < t + 600.0:
        # Cut short, the arc ends where the coast meets the ground: at the impact of an independent
        # two-body + J2 flight from the hit to pyerfa's WGS-84 ellipsoid, within 0.5 s (the
        # library's field beyond J2 and its decay ellipsoid, 2 m inside WGS-84, move it by
        # milliseconds: measured 1.5 ms at 59540), falling and within 0.5 s of descent of the ground.
        assert impact is not None and abs(tail_end - t - impact) < 0.5, (tail_end - t, impact)
        r, v = np.array(last), np.array(run["last_velocity"])
        descent = -(r @ v) / np.linalg.norm(r)
        assert descent > 0.0 and abs(height) < 0.5 * descent, (height, descent)
    else:
        assert impact is None and height > 0.0


def plane_angle(r, v, normal):
    """Degrees between the plane of (r, v) and the plane of unit normal `normal`."""
    h = np.cross(np.array(r), np.array(v))
    return math.degrees(math.atan2(np.linalg.norm(np.cross(h, normal)), h @ normal))


def test_new_launch_both_ways_lifts_off_at_the_descending_crossing(flown):
    pytest.importorskip("astropy")
    brentq = pytest.importorskip("scipy.optimize").brentq
    runs = flown["new_30"]
    # Both corridors fly (the one ending at 140 degrees once stopped after 2 corrector iterations,
    # its Newton step clamped into the bound) and lift off at the same crossing.
    for name, run in runs.items():
        assert "error" not in run, (name, run)
    assert runs["both_ways_140"]["launch"] == runs["southbound_150"]["launch"]
    base = (WINDOW[0] - 1, 0)
    days, nanos = runs["both_ways_140"]["launch"]
    liftoff = seconds_of(ModifiedJulianDate(days, nanos, TimeSystem.UTC), base)
    i, node = runs["both_ways_140"]["plane"]
    normal = np.array([math.sin(node) * math.sin(i), -math.cos(node) * math.sin(i), math.cos(i)])
    crossing = brentq(lambda t: float(normal @ astropy_pad_teme(t - 86400.0)), liftoff - 1200.0, liftoff + 1200.0,
                      xtol=1e-3)
    assert abs(liftoff - crossing) < 10.0 and crossing == pytest.approx(CROSSING_30, abs=1.0)
    for name, run in runs.items():
        injected = plane_angle(*run["injection"], normal)
        # The report gives the wedge the ascent left and the impulse that turns the injection
        # velocity through it; the insertion settles on the suspected plane either way.
        assert run["wedge"] == pytest.approx(math.radians(injected), abs=1e-9)
        speed = np.linalg.norm(run["injection"][1])
        assert run["plane_change"] == pytest.approx(2.0 * speed * math.sin(run["wedge"] / 2.0), rel=1e-9)
        assert plane_angle(*run["settled"], normal) < 0.06, name
        # Free to turn to 150 degrees the ascent meets the plane; held at 140 it comes within 0.13
        # degrees of it (18 m/s of plane change).
        assert injected < (0.1 if name == "southbound_150" else 0.3), (name, injected)
    assert runs["both_ways_140"]["wedge"] > runs["southbound_150"]["wedge"]


def test_scenario_failures_are_reported(flown):
    errors = flown["errors"]
    assert errors["short"] == "the reused intercept screen found no crossing within bounds"
    assert errors["corridor"].startswith("the co-orbital injection ascent failed: ")


def test_new_launch_vehicle_is_the_10_78_km_s_two_stage():
    payload = 300.0
    above = [sum(d + p for d, p, _, _ in CAPE_STAGES[k:]) for k in range(len(CAPE_STAGES))]
    ideal = sum(isp * 9.80665e-3 * math.log((payload + above[k]) / (payload + above[k] - p))
                for k, (_, p, _, isp) in enumerate(CAPE_STAGES))
    assert ideal == pytest.approx(10.78, abs=0.01)


def astropy_pad_teme(seconds):
    """The pad's TEME position (km) `seconds` after the window start, by astropy's ITRS to TEME,
    with UT1 - UTC from the IERS finals of tests/data (astropy's own table ends before 2026)."""
    from astropy import units as u
    from astropy.coordinates import TEME, EarthLocation
    from astropy.time import Time
    finals = {int(float(line[7:15])): float(line[58:68]) for line in
              (DATA / "ephemeris" / "finals.1980").read_text().splitlines() if line[57:58] in "IP" and line[58:68].strip()}
    t = Time(WINDOW[0], seconds / 86400.0, format="mjd", scale="utc")
    t.delta_ut1_utc = finals[WINDOW[0] + int(seconds // 86400)]
    pad = EarthLocation.from_geodetic(CAPE[1] * u.rad, CAPE[0] * u.rad, CAPE[2] * u.km)
    teme = pad.get_itrs(obstime=t).transform_to(TEME(obstime=t))
    return np.array(teme.cartesian.xyz.to_value(u.km))


@pytest.mark.parametrize("corridor", list(CORRIDORS))
def test_new_launch_lifts_off_as_the_pad_crosses_the_plane_and_injects_into_it(flown, corridor):
    pytest.importorskip("astropy")
    brentq = pytest.importorskip("scipy.optimize").brentq
    new = flown["new"][corridor]
    assert (new["kind"], new["staged"], new["transfers"], new["intercept"]) == ("NewLaunch", True, 1, None)
    assert new["id"] == "new_launch" and new["same"] and new["first"] == new["launch"]
    i, node = new["plane"]
    normal = np.array([math.sin(node) * math.sin(i), -math.cos(node) * math.sin(i), math.cos(i)])
    days, nanos = new["launch"]
    liftoff = seconds_of(ModifiedJulianDate(days, nanos, TimeSystem.UTC), WINDOW)
    assert 0.0 <= liftoff <= 86400.0
    # astropy's crossing of the fixed plane by the pad, bracketed within 20 minutes of liftoff:
    # northbound for the ascending pass (azimuth 0.6 to 2.0 rad) that a 51.6 degree plane asks
    # for from 28.6 degrees north, southbound for the descending one (2.1 to 2.6 rad).
    crossing = brentq(lambda t: float(normal @ astropy_pad_teme(t)), liftoff - 1200.0, liftoff + 1200.0, xtol=1e-3)
    expected, heading = CROSSINGS[corridor]
    assert np.sign(np.cross(normal, astropy_pad_teme(crossing))[2]) == heading
    assert abs(liftoff - crossing) < 10.0, (liftoff, crossing)
    assert crossing == pytest.approx(expected, abs=1.0)
    # The injection plane within 0.1 degree of the suspected plane; the report's wedge and the
    # plane change left over agree with it.
    r, v = (np.array(x) for x in new["injection"])
    h = np.cross(r, v)
    wedge = math.atan2(np.linalg.norm(np.cross(h, normal)), h @ normal)
    assert math.degrees(wedge) < 0.1, math.degrees(wedge)
    assert new["wedge"] == pytest.approx(wedge, abs=1e-9)
    assert new["plane_change"] == pytest.approx(2.0 * np.linalg.norm(v) * math.sin(wedge / 2.0), abs=1e-9)
    assert (new["json"]["plane_wedge"], new["json"]["plane_change_delta_v"]) == (new["wedge"], new["plane_change"])
    assert new["read_back"] == [new["wedge"], new["plane_change"]]
    # From injection on the arc stays above the insertion's safe minimum (6478.137 km): the ascent
    # injects 122 km up at the apogee of an ellipse whose perigee lies inside the Earth, so the
    # transfer departs there rather than coast down to it.
    assert new["lowest"] >= 6478.137
    # The settled orbit lies in the suspected plane.
    assert new["settled"] == pytest.approx([i, node], abs=1e-3)
