"""screen_launch_intercepts, its configurations and its records, and refine_launch_intercept_pc.

The real check screens the 25 element sets of the CelesTrak "stations" group of 2026-05-30
(tests/data/tle, the ISS among them) from Cape Canaveral half an hour after the ISS set's epoch, in
a child process on the Earth-orientation tables of those dates. The reference repeats the search
outside the library: target TEME states from python-sgp4 2.27 at every arrival time of the grid
(30 s for direct ascent; 16 per target period for the co-orbital chase, over two periods), the
prograde and retrograde single-revolution transfers of lamberthub's izzo2015 from the departure
state, the perigee-reach bound on the first target state, and budgets by the stacked rocket
equation. The flagged set, the arrival times and epochs must match exactly, the minimum delta-v,
slack and arrival velocity within 1e-7 km/s. The same screen on one worker and on four must give
bit-identical reports.

The refinement's analytic Pc with an anisotropic dispersion must match scipy's
dblquad of the projected Gaussian over the hard-body disk (1e-6) and an independent numpy Monte
Carlo of 2e6 samples (five standard errors), the encounter plane taken from python-sgp4's target
velocity.
"""

import json
import math
from pathlib import Path

import numpy as np
import pytest
from lamberthub import izzo2015
from sgp4.api import WGS72, Satrec

from child_process import data_directory, run_json_child
from velunor.bodies import Constellation, LaunchSite, LaunchStage, LaunchVehicle, Satellite, Tank, Thruster
from velunor.elements import CartesianVector, GeodeticPosition, GravityTurnSteering, KickTrigger, TLE
from velunor.enums import LaunchInterceptMode, PerformancePriority, TimeSystem
from velunor.events import (CoOrbitalScreenConfig, LaunchDispersion, LaunchIntercept, LaunchInterceptReport,
                            LaunchScreenConfig, MonteCarloPcSettings, PcRefinementConfig, refine_launch_intercept_pc,
                            screen_launch_intercepts)
from velunor.time import ModifiedJulianDate

MU = 398600.4418
G0 = 0.00980665
NS = 1_000_000_000
STATIONS = Path(__file__).resolve().parents[1] / "data" / "tle" / "stations_2026-05-30.tle"
LIFTOFF = (61190, 45_000 * NS)  # 2026-05-30 12:30 UTC
STAGES = [(3000.0, 27000.0, 6e5, 290.0), (800.0, 5200.0, 8e4, 340.0)]
PAYLOAD = 300.0
DA = LaunchInterceptMode.DirectAscent
CO = LaunchInterceptMode.CoOrbital


def vehicle():
    return LaunchVehicle([LaunchStage(d, [Tank("fuel", p)], Thruster("engine", f, i)) for d, p, f, i in STAGES],
                         PAYLOAD)


def site():
    return LaunchSite(GeodeticPosition(28.5 * math.pi / 180, -80.6 * math.pi / 180, 0.003), 0.6, 2.0)


def station_sets():
    lines = [line.rstrip() for line in STATIONS.read_text().splitlines() if line.strip()]
    return [(lines[k + 1][2:7].strip(), lines[k + 1], lines[k + 2]) for k in range(0, len(lines), 3)]


def epoch(seconds):
    return ModifiedJulianDate(LIFTOFF[0], LIFTOFF[1] + round(seconds * NS), TimeSystem.UTC)


# ---- configurations ------------------------------------------------------------------------------

def test_screen_config_defaults_and_builders_copy():
    config = LaunchScreenConfig()
    assert (config.priority, config.reach_tolerance, config.co_orbital) == (PerformancePriority.Balanced, 1.0, None)
    steering = GravityTurnSteering(0.3, KickTrigger.Altitude(2000.0))
    co = CoOrbitalScreenConfig(1.2, steering, 3)
    built = config.with_priority(PerformancePriority.Speed).with_reach_tolerance(0.25).with_co_orbital(co)
    assert config.priority == PerformancePriority.Balanced and config.co_orbital is None
    assert (built.priority, built.reach_tolerance) == (PerformancePriority.Speed, 0.25)
    assert (built.co_orbital.launch_azimuth, built.co_orbital.max_revs) == (1.2, 3)
    assert built.co_orbital.steering.kick_angle == 0.3
    assert built.co_orbital is not built.co_orbital
    assert CoOrbitalScreenConfig.__text_signature__ == "(launch_azimuth, steering, max_revs)"
    assert LaunchScreenConfig.with_co_orbital.__text_signature__ == "($self, co_orbital)"
    with pytest.raises(TypeError, match="co_orbital"):
        config.with_co_orbital(None)


@pytest.mark.parametrize("max_revs, error, text", [
    (-1, ValueError, "^max_revs must be a non-negative integer, got -1$"),
    (0, ValueError, "^max_revs must be >= 1; got 0$"),
    (2**64, ValueError, "^max_revs must be at most 18446744073709551615, got 18446744073709551616$"),
    (1.0, TypeError, "^argument 'max_revs': "),
])
def test_co_orbital_max_revs_must_be_an_unsigned_count(max_revs, error, text):
    with pytest.raises(error, match=text):
        CoOrbitalScreenConfig(0.5, GravityTurnSteering(0.3, KickTrigger.Altitude(2000.0)), max_revs)


# ---- records -------------------------------------------------------------------------------------

def record(target, dv, t, mode=DA):
    return LaunchIntercept(target, mode, dv, t, epoch(t), 9.0 - dv)


def test_report_orders_most_threatened_first_and_replaces():
    report = LaunchInterceptReport(epoch(0.0), 3600.0, 9.5, 1.0)
    assert report.is_empty() and len(report) == 0 and report.target_ids == [] and report.intercept_velocities == []
    assert repr(report) == "LaunchInterceptReport(intercepts=0, budget=9.5)"
    filled = report.with_intercepts([record("x", 2.0, 10.0), record("y", 1.0, 50.0), record("z", 1.0, 40.0)])
    assert report.is_empty()
    assert (filled.target_ids, filled.times_to_intercept) == (["z", "y", "x"], [40.0, 50.0, 10.0])
    ties = filled.with_intercepts((record("B", 1.0, 1.0), record("AB", 1.0, 1.0), record("A", 1.0, 1.0),
                                   record("p", 0.0, 5.0), record("n", -0.0, 5.0)))
    assert ties.target_ids == ["n", "p", "A", "AB", "B"]
    assert math.copysign(1.0, ties.min_delta_vs[0]) == -1.0


def test_report_columns_align_with_records():
    velocity = CartesianVector(1.0, 2.0, 3.0)
    plain = LaunchIntercept("plain", CO, 1.0, 20.0, epoch(20.0), 0.0)
    assert (plain.intercept_velocity, plain.pc) == (None, None)
    assert repr(plain) == "LaunchIntercept(target_id='plain', mode='CoOrbital', min_delta_v=1)"
    fast = plain.with_intercept_velocity(velocity)
    assert plain.intercept_velocity is None and list(fast.intercept_velocity) == [1.0, 2.0, 3.0]
    report = LaunchInterceptReport(epoch(0.0), 60.0, 1.0, 1.0).with_intercepts([fast, plain])
    assert report.modes == [CO, CO] and report.pcs == [None, None]
    assert report.intercept_velocities[:3] == [1.0, 2.0, 3.0]
    assert all(math.isnan(v) for v in report.intercept_velocities[3:]) and len(report.intercept_velocities) == 6
    assert [e.days for e in report.intercept_epochs] == [LIFTOFF[0]] * 2
    assert len(report) == 2 and report.intercepts[0] is not report.intercepts[0]
    with pytest.raises(TypeError, match="intercepts"):
        report.with_intercepts("ab")
    with pytest.raises(TypeError, match="intercepts"):
        report.with_intercepts([fast, 1.0])


# ---- the screen's checks -------------------------------------------------------------------------

@pytest.mark.parametrize("tof, modes, config, message", [
    (0.0, [DA], LaunchScreenConfig(), "invalid launch-screen configuration: max time-of-flight 0 s must be finite and > 0"),
    (float("nan"), [DA], LaunchScreenConfig(),
     "invalid launch-screen configuration: max time-of-flight NaN s must be finite and > 0"),
    (600.0, [], LaunchScreenConfig(), "launch screen requires at least one intercept mode"),
    (600.0, [CO, CO], LaunchScreenConfig(),
     "co-orbital screening requires a CoOrbitalScreenConfig on the screen config"),
])
def test_screen_refuses_in_order(tof, modes, config, message):
    with pytest.raises(ValueError) as raised:
        screen_launch_intercepts(vehicle(), site(), epoch(0.0), tof, modes, config, Constellation())
    assert str(raised.value) == message


def test_screen_arguments_are_typed():
    args = dict(vehicle=vehicle(), site=site(), launch_epoch=epoch(0.0), max_time_of_flight=600.0, modes=[DA],
                config=LaunchScreenConfig(), constellation=Constellation())
    for name, bad in [("modes", "DirectAscent"), ("modes", [0]), ("config", None), ("vehicle", site())]:
        with pytest.raises(TypeError, match=name):
            screen_launch_intercepts(**{**args, name: bad})


# ---- the real check ------------------------------------------------------------------------------

CHILD = """
import json, sys
import velunor
velunor.set_thread_count(int(sys.argv[1]))
from velunor.bodies import Constellation, LaunchSite, LaunchStage, LaunchVehicle, Satellite, Tank, Thruster
from velunor.elements import AscentProfile, GeodeticPosition, GravityTurnSteering, KickTrigger, TLE
from velunor.enums import LaunchInterceptMode, PerformancePriority, TimeSystem
from velunor.events import CoOrbitalScreenConfig, LaunchScreenConfig, screen_launch_intercepts
from velunor.time import ModifiedJulianDate
request = json.loads(sys.stdin.read())
vehicle = LaunchVehicle([LaunchStage(d, [Tank("fuel", p)], Thruster("engine", f, i))
                         for d, p, f, i in request["stages"]], request["payload"])
site = LaunchSite(GeodeticPosition(*request["pad"]), 0.6, 2.0)
liftoff = ModifiedJulianDate(*request["liftoff"], TimeSystem.UTC)
catalog = Constellation()
for key, l1, l2 in request["sets"]:
    catalog[key] = Satellite.from_tle(TLE(l1, l2))
steering = GravityTurnSteering(0.3, KickTrigger.Altitude(2000.0)).with_cutoff(request["cutoff"])
config = LaunchScreenConfig().with_co_orbital(CoOrbitalScreenConfig(request["azimuth"], steering, 2))
report = screen_launch_intercepts(vehicle, site, liftoff, request["horizon"],
                                  [LaunchInterceptMode.CoOrbital, LaunchInterceptMode.DirectAscent], config, catalog)
# The same ascent the co-orbital screen flies; its first sample is the pad in TEME.
ascent = AscentProfile.fly_with_priority(vehicle, site, request["azimuth"], steering, liftoff,
                                         PerformancePriority.Balanced)
injection = ascent.injection_state
print(json.dumps({
    "budget": report.budget,
    "ids": report.target_ids,
    "modes": [str(m) for m in report.modes],
    "dv": [v.hex() for v in report.min_delta_vs],
    "t": [v.hex() for v in report.times_to_intercept],
    "epochs": [[e.days, e.nanoseconds] for e in report.intercept_epochs],
    "slack": [v.hex() for v in report.delta_v_slacks],
    "velocity": [v.hex() for v in report.intercept_velocities],
    "pad": [ascent.positions[:3], ascent.velocities[:3]],
    "injection": [list(injection.position), list(injection.velocity),
                  [injection.epoch.days, injection.epoch.nanoseconds]],
    "mass": ascent.masses[-1], "separations": len(ascent.separation_indices),
}))
"""

REQUEST = {"stages": STAGES, "payload": PAYLOAD, "pad": [28.5 * math.pi / 180, -80.6 * math.pi / 180, 0.003],
           "liftoff": list(LIFTOFF), "horizon": 10_800.0, "cutoff": 330.0, "azimuth": 0.75}


@pytest.fixture(scope="module")
def screened(tmp_path_factory):
    data = data_directory(tmp_path_factory.mktemp("screen"))
    request = json.dumps({**REQUEST, "sets": station_sets()})
    return [run_json_child(CHILD, data, threads, stdin=request, timeout=600) for threads in (1, 4)]


def rocket_budget(mass, stage):
    """The active stage's delta-v with the stages above it and the payload inert."""
    upper = sum(d + p for d, p, _, _ in STAGES[stage + 1:])
    dry, propellant, _, isp = STAGES[stage]
    burnout = PAYLOAD + upper + dry
    mass = min(mass, burnout + propellant)
    return isp * G0 * math.log(mass / burnout) if mass > burnout else 0.0


def total_budget():
    total = 0.0
    for k, (dry, propellant, _, isp) in enumerate(STAGES):
        inert = PAYLOAD + sum(d + p for d, p, _, _ in STAGES[k + 1:])
        total += isp * G0 * math.log((inert + dry + propellant) / (inert + dry))
    return total


def reach_bound(r, v, r0, s0):
    h = np.cross(r, v)
    e = np.cross(v, h) / MU - r / np.linalg.norm(r)
    floor = (h @ h / MU) / (1.0 + np.linalg.norm(e)) - 50.0
    return -math.inf if r0 >= floor else math.sqrt(2.0 * MU * (1.0 / r0 - 1.0 / floor)) - s0


def reference_search(satrec, p0, v0, start, offsets, base, budget):
    """The cheapest izzo2015 transfer from (p0, v0) at `start` seconds after liftoff to the target's
    python-sgp4 position at each offset; None when the reach bound rejects it or nothing is found."""
    best = None
    for n, offset in enumerate(offsets):
        seconds = start + offset
        error, r, v = satrec.sgp4(2400000.5 + LIFTOFF[0], (LIFTOFF[1] / NS + seconds) / 86400.0)
        assert error == 0
        if n == 0 and reach_bound(np.array(r), np.array(v), np.linalg.norm(p0), np.linalg.norm(v0)) > budget:
            return None
        for prograde in (True, False):
            try:
                v1, v2 = izzo2015(MU, p0, np.array(r), offset, M=0, prograde=prograde, maxiter=100, atol=1e-13,
                                  rtol=1e-13)
            except Exception:  # no transfer for this arrival and direction
                continue
            dv = float(np.linalg.norm(v1 - v0))
            if best is None or dv < best[0]:
                best = (dv, base + offset, v2)
    return best


def test_screen_matches_python_sgp4_and_izzo2015(screened):
    result = screened[0]
    assert result["budget"] == pytest.approx(total_budget(), abs=1e-12)
    p0, v0 = (np.array(x) for x in result["pad"])
    ip, iv, (idays, inanos) = result["injection"]
    ip, iv = np.array(ip), np.array(iv)
    t_inj = (idays - LIFTOFF[0]) * 86400.0 + (inanos - LIFTOFF[1]) / NS
    co_budget = rocket_budget(result["mass"], result["separations"])
    expected = {}
    for key, l1, l2 in station_sets():
        satrec = Satrec.twoline2rv(l1, l2, WGS72)
        direct = reference_search(satrec, p0, v0, 0.0, [30.0 * k for k in range(1, 361)], 0.0, result["budget"])
        if direct and direct[0] <= result["budget"]:
            expected[(key, "DirectAscent")] = (*direct, result["budget"])
        remaining = REQUEST["horizon"] - t_inj
        _, r, v = satrec.sgp4(2400000.5 + LIFTOFF[0], (LIFTOFF[1] / NS + t_inj) / 86400.0)
        energy = np.dot(v, v) / 2.0 - MU / np.linalg.norm(r)
        period = 2.0 * math.pi * math.sqrt((-MU / (2.0 * energy)) ** 3 / MU) if energy < -1e-12 else remaining
        offsets = [j * period / 16.0 for j in range(1, 33) if j * period / 16.0 <= remaining]
        chase = reference_search(satrec, ip, iv, t_inj, offsets, t_inj, co_budget)
        if chase and chase[0] <= co_budget:
            expected[(key, "CoOrbital")] = (*chase, co_budget)
    # Both modes flag some targets and leave others out.
    assert any(mode == "DirectAscent" for _, mode in expected) and any(mode == "CoOrbital" for _, mode in expected)
    assert len(expected) < 2 * len(station_sets())

    got = list(zip(result["ids"], result["modes"]))
    assert sorted(got) == sorted(expected)
    dvs = [float.fromhex(v) for v in result["dv"]]
    assert dvs == sorted(dvs)
    for n, key in enumerate(got):
        dv, t, arrival_velocity, budget = expected[key]
        assert float.fromhex(result["dv"][n]) == pytest.approx(dv, abs=1e-7), key
        assert float.fromhex(result["slack"][n]) == pytest.approx(budget - dv, abs=1e-7), key
        got_t = float.fromhex(result["t"][n])
        assert got_t == pytest.approx(t, abs=1e-6), key
        days, nanos = result["epochs"][n]
        if key[1] == "DirectAscent":
            whole = LIFTOFF[1] + round(got_t * NS)
            assert [days, nanos] == [LIFTOFF[0] + whole // (86400 * NS), whole % (86400 * NS)], key
        else:
            assert (days - LIFTOFF[0]) * 86400.0 + (nanos - LIFTOFF[1]) / NS == pytest.approx(got_t, abs=1e-6), key
        velocity = [float.fromhex(v) for v in result["velocity"][3 * n:3 * n + 3]]
        assert np.max(np.abs(np.array(velocity) - arrival_velocity)) < 1e-7, key


def test_screen_is_identical_on_every_pool_size(screened):
    one, four = screened
    assert one == four


# ---- probability-of-collision refinement ---------------------------------------------------------

def iss_report(velocity, reach_tolerance=1.0):
    crossing = epoch(600.0)
    entry = LaunchIntercept("ISS", DA, 8.0, 600.0, crossing, 1.0)
    if velocity is not None:
        entry = entry.with_intercept_velocity(CartesianVector(*velocity))
    other = LaunchIntercept("other", DA, 9.0, 700.0, epoch(700.0), 0.5)
    return LaunchInterceptReport(epoch(0.0), 3600.0, 9.0, reach_tolerance).with_intercepts([other, entry])


def iss_catalog():
    catalog = Constellation()
    key, l1, l2 = next(s for s in station_sets() if s[0] == "25544")
    catalog["ISS"] = Satellite.from_tle(TLE(l1, l2))
    return catalog, Satrec.twoline2rv(l1, l2, WGS72)


def test_pc_config_defaults_and_copies():
    config = PcRefinementConfig()
    assert config.dispersion.position_sigmas == (1.0, 1.0, 1.0)
    assert config.dispersion.velocity_sigmas == (0.01, 0.01, 0.01)
    assert not config.uses_monte_carlo
    monte = config.with_monte_carlo(MonteCarloPcSettings(samples=1000, seed=7))
    assert monte.uses_monte_carlo and not config.uses_monte_carlo
    iso = LaunchDispersion.isotropic(2.0, 0.5)
    assert (iso.position_sigmas, iso.velocity_sigmas) == ((2.0, 2.0, 2.0), (0.5, 0.5, 0.5))
    assert PcRefinementConfig(iso).dispersion.position_sigmas == (2.0, 2.0, 2.0)
    with pytest.raises(TypeError):
        LaunchDispersion([1.0, 1.0, 1.0], (0.0, 0.0, 0.0))


def test_anisotropic_pc_matches_the_disk_integral_and_an_independent_monte_carlo():
    from scipy import integrate

    catalog, satrec = iss_catalog()
    crossing = np.array([1.0, -2.0, 0.5])
    sigmas = np.array([0.4, 1.3, 0.8])
    radius = 1.0
    config = PcRefinementConfig(LaunchDispersion(tuple(sigmas), (0.0, 0.0, 0.0)))
    refined = refine_launch_intercept_pc(iss_report(crossing, radius), catalog, config)
    assert refined.target_ids == ["ISS", "other"] and refined.pcs[1] is None
    # The encounter plane of the relative velocity, from python-sgp4's target velocity.
    _, _, vt = satrec.sgp4(2400000.5 + LIFTOFF[0], (LIFTOFF[1] / NS + 600.0) / 86400.0)
    w = np.array(vt) - crossing
    w /= np.linalg.norm(w)
    u = np.cross(w, [0.0, 0.0, 1.0])
    u /= np.linalg.norm(u)
    basis = np.array([u, np.cross(w, u)])
    projected = basis @ np.diag(sigmas**2) @ basis.T
    inverse = np.linalg.inv(projected)
    norm = 1.0 / (2.0 * math.pi * math.sqrt(np.linalg.det(projected)))
    density = lambda y, x: norm * math.exp(-0.5 * np.array([x, y]) @ inverse @ np.array([x, y]))  # noqa: E731
    expected, _ = integrate.dblquad(density, -radius, radius, lambda x: -math.sqrt(radius**2 - x**2),
                                    lambda x: math.sqrt(radius**2 - x**2), epsabs=1e-12, epsrel=1e-12)
    assert refined.pcs[0] == pytest.approx(expected, abs=1e-6)
    samples = np.random.default_rng(11).normal(size=(2_000_000, 3)) * sigmas
    hits = np.count_nonzero(np.linalg.norm(samples @ basis.T, axis=1) <= radius)
    assert refined.pcs[0] == pytest.approx(hits / samples.shape[0], abs=5 * math.sqrt(expected * (1 - expected) / 2e6))


@pytest.mark.parametrize("config, message", [
    (PcRefinementConfig(), 'report entry target "ISS" is not in the constellation'),
])
def test_refinement_refuses(config, message):
    with pytest.raises(ValueError) as raised:
        refine_launch_intercept_pc(iss_report((1.0, 0.0, 0.0)), Constellation(), config)
    assert str(raised.value) == message


def test_monte_carlo_refinement_agrees_with_the_analytic_pc():
    catalog, _ = iss_catalog()
    config = PcRefinementConfig(LaunchDispersion((0.4, 1.3, 0.8), (0.001, 0.001, 0.001)))
    report = iss_report((1.0, -2.0, 0.5))
    analytic = refine_launch_intercept_pc(report, catalog, config).pcs[0]
    monte = config.with_monte_carlo(MonteCarloPcSettings(samples=200_000, seed=3))
    sampled = refine_launch_intercept_pc(report, catalog, monte).pcs
    assert sampled[1] is None
    assert sampled[0] == pytest.approx(analytic, abs=5 * math.sqrt(analytic * (1 - analytic) / 200_000))
    assert refine_launch_intercept_pc(report, catalog, monte).pcs == sampled
