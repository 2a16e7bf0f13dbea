"""sweep_launch_window and its result classes.

The at-risk view is checked against an independent direct-ascent screen of real element sets (the
ISS and its neighbours in the CelesTrak "stations" group of 2026-05-30,
tests/data/tle/stations_2026-05-30.tle): python-sgp4 TEME target states on the arrival
grid of every swept epoch, lamberthub's izzo2015 in both directions, the best over the window per
target. That sweep runs in a child process on the 2026 Earth-orientation tables, from the pad
state of each epoch's ascent. The window views are refolded here from their per-epoch objects,
with an empty catalog at an epoch inside the shared test tables.
"""

import math
import os
import subprocess
import sys
import textwrap
from pathlib import Path

import numpy as np
import pytest
from lamberthub import izzo2015
from sgp4.api import WGS72, Satrec

from child_process import EOP_2026, data_directory, run_json_child

from velunor.bodies import Constellation, LaunchSite, LaunchStage, LaunchVehicle, Tank, Thruster
from velunor.elements import GeodeticPosition, GravityTurnSteering, InjectionEnvelopeConfig, KickTrigger
from velunor.enums import LaunchInterceptMode, PerformancePriority, TimeSystem
from velunor.events import (LaunchDispersion, LaunchWindow, PcRefinementConfig, WindowSweepConfig,
                            sweep_launch_window)
from velunor.time import ModifiedJulianDate, TimeSpan

MU = 398600.4418
G0 = 0.00980665
NS = 1_000_000_000
TWO_PI = 6.283185307179586
STAGES = [(3000.0, 27000.0, 6e5, 290.0), (800.0, 5200.0, 8e4, 340.0)]
PAYLOAD = 300.0
PAD = (28.5 * math.pi / 180.0, -80.6 * math.pi / 180.0, 0.003)
CORRIDOR = (0.6, 2.0)
AZIMUTH = 1.3
EPOCH = ModifiedJulianDate(57750, 25_920_000_000_000, TimeSystem.UTC)  # inside the test tables


def vehicle(stages=STAGES):
    return LaunchVehicle([LaunchStage(d, [Tank("fuel", p)], Thruster("engine", f, i)) for d, p, f, i in stages],
                         PAYLOAD)


def site():
    return LaunchSite(GeodeticPosition(*PAD), *CORRIDOR)


def steering():
    return GravityTurnSteering(0.35, KickTrigger.Altitude(2000.0))


def envelope_config():
    # Kicked at 20 km every grid point's ascent stays above the ground; every closed injection orbit
    # is admitted.
    return (InjectionEnvelopeConfig().with_priority(PerformancePriority.Speed)
            .with_kick_trigger(KickTrigger.Altitude(20000.0)).with_perigee_altitude_floor(-1e9))


def sweep_config(azimuth=AZIMUTH):
    return (WindowSweepConfig(azimuth, steering()).with_priority(PerformancePriority.Speed)
            .with_envelope_config(envelope_config()))


def stacked_budget(stages=STAGES):
    total = 0.0
    for k, (dry, propellant, _, isp) in enumerate(stages):
        above = sum(d + p for d, p, _, _ in stages[k + 1:])
        base = PAYLOAD + above + dry
        total += G0 * isp * math.log((base + propellant) / base)
    return total


def key(e):
    return (e.days, e.nanoseconds, e.time_system)


def covering_arc(nodes):
    values = sorted(nodes)
    gaps = [values[k + 1] - values[k] for k in range(len(values) - 1)] + [values[0] + TWO_PI - values[-1]]
    k = max(range(len(gaps)), key=lambda j: (gaps[j], -j))
    band = (values[0], values[-1]) if k == len(values) - 1 else (values[k + 1], values[k])
    return band, TWO_PI - gaps[k]


@pytest.fixture(scope="module")
def empty_sweep():
    window = LaunchWindow(EPOCH, EPOCH + TimeSpan.from_seconds(600.0))
    config = sweep_config()
    return sweep_launch_window(vehicle(), site(), window, 900.0, config, Constellation())


def test_views_refold_from_their_per_epoch_objects(empty_sweep):
    sweep = empty_sweep
    assert [key(e) for e in sweep.epochs] == [key(EPOCH + TimeSpan.from_seconds(s)) for s in (0.0, 300.0, 600.0)]
    view = sweep.injection_envelope
    envelopes = view.envelopes
    assert len(view) == len(envelopes) == 3 and not view.is_empty()
    assert [key(e.launch_epoch) for e in envelopes] == [key(e) for e in sweep.epochs]
    inclinations = [i for e in envelopes for i in e.inclinations]
    nodes = [o for e in envelopes for o in e.ascending_nodes]
    apogees = [(1 + e) * a - 6378.137 for env in envelopes for a, e in zip(env.semi_major_axes, env.eccentricities)]
    perigees = [(1 - e) * a - 6378.137 for env in envelopes for a, e in zip(env.semi_major_axes, env.eccentricities)]
    assert view.total_samples == len(nodes) == sum(len(e) for e in envelopes)
    assert view.inclination_band == (min(inclinations), max(inclinations))
    assert view.apogee_range == (min(apogees), max(apogees))
    assert view.perigee_range == (min(perigees), max(perigees))
    band, width = covering_arc(nodes)
    assert view.raan_band == band and view.raan_band_width == width

    reach = sweep.reachable_set
    sets = reach.sets
    assert len(reach) == len(sets) == 3 and not reach.is_empty()
    assert reach.total_samples == sum(len(s) for s in sets) == 3 * 64
    assert reach.max_extent == max(s.extent for s in sets) > 0.0


def test_at_risk_report_of_an_empty_catalog_keeps_the_sweep_settings(empty_sweep):
    report = empty_sweep.at_risk_report
    assert len(report) == 0 and report.is_empty() and report.intercepts == []
    assert report.max_time_of_flight == 900.0 and report.reach_tolerance == 1.0
    assert report.budget == pytest.approx(stacked_budget(), rel=1e-14)
    assert key(report.window.start) == key(EPOCH) and report.window.duration_seconds == 600.0


def test_views_are_stable_shared_handles(empty_sweep):
    sweep = empty_sweep
    assert sweep.injection_envelope is sweep.injection_envelope
    assert sweep.reachable_set is sweep.reachable_set
    assert sweep.at_risk_report is sweep.at_risk_report
    first, second = sweep.epochs, sweep.epochs
    assert first is not second and [key(e) for e in first] == [key(e) for e in second]
    view = sweep.injection_envelope
    assert view.envelopes is view.envelopes and view.envelopes[1] is view.envelopes[1]
    assert sweep.reachable_set.sets[0] is sweep.reachable_set.sets[0]


def test_emptying_a_shared_list_keeps_the_folded_summaries():
    window = LaunchWindow(EPOCH, EPOCH)
    sweep = sweep_launch_window(vehicle(), site(), window, 900.0, sweep_config(), Constellation())
    view = sweep.injection_envelope
    before = (len(view), view.total_samples, view.inclination_band, view.raan_band, view.raan_band_width)
    assert before[0] == 1 and not view.is_empty()
    del view.envelopes[:]
    assert view.envelopes == []
    assert (len(view), view.total_samples, view.inclination_band, view.raan_band, view.raan_band_width) == before
    del sweep
    assert len(view) == 1  # a view outlives its sweep


BASE = sweep_config()


@pytest.mark.parametrize("config, tof, text", [
    # (A configuration value outside its meaning is refused by its builder: test_record_value_checks_recev.py.)
    (BASE.with_modes([]), 0.0, "window sweep requires at least one intercept mode"),
    (BASE, 0.0, "invalid window-sweep configuration: max time-of-flight 0 s must be finite and > 0"),
    (BASE.with_envelope_config(InjectionEnvelopeConfig().with_energy_range(0.0, 1.0)), 900.0,
     "injection-envelope sweep failed at a swept epoch: invalid injection-envelope configuration: "),
    (sweep_config(3.0), 900.0, "divert nominal ascent failed at a swept epoch: "),
    # Refused before any epoch is flown (the azimuth 3.0 would fail the ascent first).
    (sweep_config(3.0), 7.2e7, "at-risk screen failed at a swept epoch: the intercept search would solve 1200000 "
     "arrival times per target, more than the 1000000 allowed"),
])
def test_sweep_errors(config, tof, text):
    window = LaunchWindow(EPOCH, EPOCH + TimeSpan.from_seconds(60.0))
    with pytest.raises(ValueError) as raised:
        sweep_launch_window(vehicle(), site(), window, tof, config, Constellation())
    assert str(raised.value).startswith(text)
    assert text.endswith(": ") or str(raised.value) == text


def test_refinement_runs_also_on_a_report_without_intercepts():
    window = LaunchWindow(EPOCH, EPOCH)
    with pytest.raises(ValueError, match=r"^position_sigma must be finite and >= 0; got -1$"):
        LaunchDispersion.isotropic(-1.0, 0.01)
    fine = BASE.with_pc_refinement(PcRefinementConfig(LaunchDispersion.isotropic(1.0, 0.01)))
    assert sweep_launch_window(vehicle(), site(), window, 900.0, fine, Constellation()).at_risk_report.is_empty()


def test_negative_zero_look_ahead_is_accepted():
    window = LaunchWindow(EPOCH, EPOCH)
    sweep = sweep_launch_window(vehicle(), site(), window, 900.0, BASE.with_divert_lookahead(-0.0), Constellation())
    assert len(sweep.reachable_set) == 1


def test_sweep_argument_errors():
    window = LaunchWindow(EPOCH, EPOCH)
    with pytest.raises(TypeError, match="window"):
        sweep_launch_window(vehicle(), site(), EPOCH, 900.0, BASE, Constellation())
    with pytest.raises(TypeError, match="max_time_of_flight"):
        sweep_launch_window(vehicle(), site(), window, "900", BASE, Constellation())
    with pytest.raises(TypeError, match="constellation"):
        sweep_launch_window(vehicle(), site(), window, 900.0, BASE, [])


# ---- the at-risk view against an independent screen of real element sets ---------------------

STATIONS = Path(__file__).resolve().parents[1] / "data" / "tle" / "stations_2026-05-30.tle"
TARGETS = 6  # the first element sets of the group
WINDOW_START = (61190, 13 * 3600 * NS)  # 2026-05-30 13:00 UTC, 35 min after the ISS element epoch
WINDOW_SECONDS = 1200.0
HORIZON = 1500.0
STEP = 60.0  # the Speed crossing step

SWEEP_CHILD = """
import json, sys
sys.path.insert(0, sys.argv[1])
import velunor
import test_events_launch_window_sweep as t
if int(sys.argv[2]):
    velunor.set_thread_count(int(sys.argv[2]))
from velunor.bodies import Constellation, Satellite
from velunor.elements import AscentProfile, TLE
from velunor.events import LaunchWindow, WindowSweepConfig, sweep_launch_window
from velunor.time import ModifiedJulianDate, TimeSpan
from velunor.enums import LaunchInterceptMode, PerformancePriority, TimeSystem

lines = [l.rstrip() for l in open(t.STATIONS)]
constellation = Constellation()
for k in range(t.TARGETS):
    constellation.add_satellite(lines[3 * k].strip(), Satellite.from_tle(TLE(lines[3 * k + 1], lines[3 * k + 2])))
start = ModifiedJulianDate(*t.WINDOW_START, TimeSystem.UTC)
window = LaunchWindow(start, start + TimeSpan.from_seconds(t.WINDOW_SECONDS))
config = t.sweep_config()
sweep = sweep_launch_window(t.vehicle(), t.site(), window, t.HORIZON, config, constellation)
pads = []
for e in sweep.epochs:
    first = AscentProfile.fly(t.vehicle(), t.site(), t.AZIMUTH, t.steering(), e).states[0]
    pads.append([list(first.position.as_tuple()), list(first.velocity.as_tuple())])
report = sweep.at_risk_report
print(json.dumps({
    "epochs": [[e.days, e.nanoseconds] for e in sweep.epochs],
    "pads": pads,
    "budget": report.budget,
    "intercepts": [[w.intercept.target_id, w.intercept.mode == LaunchInterceptMode.DirectAscent, w.intercept.min_delta_v,
                    w.intercept.time_to_intercept, w.intercept.delta_v_slack,
                    [w.launch_epoch.days, w.launch_epoch.nanoseconds]] for w in report.intercepts],
    "envelopes": [e.positions for e in sweep.injection_envelope.envelopes],
    "clouds": [s.positions for s in sweep.reachable_set.sets],
}))
"""


def run_sweep(tmp_path, threads):
    tmp_path.mkdir(exist_ok=True)
    here = Path(__file__).resolve().parent
    return run_json_child(SWEEP_CHILD, data_directory(tmp_path), here, threads, timeout=600)


def independent_best(epochs, pads, budget):
    """Per target: (min Δv, time, epoch index) over every epoch's direct-ascent grid, earliest epoch on ties."""
    lines = [l.rstrip() for l in open(STATIONS)]
    best = {}
    for k in range(TARGETS):
        name = lines[3 * k].strip()
        satrec = Satrec.twoline2rv(lines[3 * k + 1], lines[3 * k + 2], WGS72)
        for index, ((days, ns), (r0, v0)) in enumerate(zip(epochs, pads)):
            r0, v0 = np.array(r0), np.array(v0)
            found = None
            for step in range(1, int(HORIZON // STEP) + 1):
                t = step * STEP
                error, r1, _ = satrec.sgp4(2400000.5 + days, (ns + round(t * NS)) / 86.4e12)
                if error:
                    continue
                candidates = []
                for prograde in (True, False):
                    try:
                        v1, v2 = izzo2015(MU, r0, np.array(r1), t, M=0, prograde=prograde, low_path=True,
                                          maxiter=100, atol=1e-13, rtol=1e-13)
                    except Exception:
                        continue
                    candidates.append(np.linalg.norm(v1 - v0))
                if not candidates:
                    continue
                dv = candidates[0] if len(candidates) == 1 or candidates[1] >= candidates[0] else candidates[1]
                if found is None or dv < found[0]:
                    found = (dv, t)
            if found is not None and found[0] <= budget and (name not in best or found[0] < best[name][0]):
                best[name] = (found[0], found[1], index)
    return best


def test_window_union_is_the_best_of_each_epochs_independent_screen(tmp_path):
    found = run_sweep(tmp_path, 0)
    start_days, start_ns = WINDOW_START
    assert found["epochs"] == [[start_days, start_ns + s * NS] for s in (0, 600, 1200)]
    assert found["budget"] == pytest.approx(stacked_budget(), rel=1e-14)
    best = independent_best(found["epochs"], found["pads"], found["budget"])
    assert best, "the window reaches none of the targets: the check would be empty"
    got = {row[0]: row for row in found["intercepts"]}
    assert set(got) == set(best)
    for name, (dv, t, index) in best.items():
        _, direct, min_dv, time_to_intercept, slack, epoch = got[name]
        assert direct
        assert min_dv == pytest.approx(dv, abs=1e-7)
        assert time_to_intercept == t
        assert epoch == found["epochs"][index]
        assert slack == pytest.approx(found["budget"] - dv, abs=1e-7)
    order = [(row[2], row[3], row[0]) for row in found["intercepts"]]
    assert order == sorted(order)


def test_sweep_is_the_same_on_one_worker(tmp_path):
    assert run_sweep(tmp_path / "one", 1) == run_sweep(tmp_path / "many", 0)
