"""Ctrl-C during long native calls: a SIGINT stops the covariance-scale sweep, a Monte Carlo Pc,
the constellation screens, horizon-access searches, the two-satellite scans, the sensor schedulers,
the UCT pipeline and a numerical integration within a fraction of a second with KeyboardInterrupt,
their inputs unchanged or still answering as new ones do, and the sweep
lets other Python threads run meanwhile. Each interrupted call runs in a child process with a
time-out, so a call that cannot be stopped fails the test instead of hanging it."""

import json
import os
import subprocess
import sys
import textwrap
import threading
import time
from pathlib import Path

import numpy as np
import pytest

from child_process import data_directory
from velunor.elements import CartesianState, CartesianVector
from velunor.enums import CovarianceType, ReferenceFrame, TimeSystem
from velunor.estimation import CovarianceMatrix
from velunor.events import CloseApproachReport, PcSensitivitySettings
from velunor.time import ModifiedJulianDate

DATA = Path(__file__).resolve().parents[1] / "data"

# The encounter of the collision-probability tests: Pc near 1.5e-2.
SETUP = """
import json, os, signal, threading, time
import numpy as np
from velunor.elements import CartesianState, CartesianVector
from velunor.enums import CovarianceType, ReferenceFrame, TimeSystem
from velunor.estimation import CovarianceMatrix
from velunor.events import CloseApproachReport, MonteCarloPcSettings, PcSensitivitySettings
from velunor.enums import PcSampleMotion
from velunor.time import ModifiedJulianDate

J2000 = CovarianceType.Inertial(ReferenceFrame.J2000)
EPOCH = ModifiedJulianDate(60000, 0, TimeSystem.UTC)

def state(p, v):
    return CartesianState(EPOCH, ReferenceFrame.J2000, CartesianVector(*p), CartesianVector(*v))

def covariance(block):
    m = np.zeros((6, 6))
    m[:3, :3] = block
    for i in range(3, 6):
        m[i, i] = 1e-8
    return CovarianceMatrix.from_matrix(m.tolist(), J2000)

A = state((7000.0, 0.0, 0.0), (0.0, 7.5, 0.0))
B = state((7000.06, 0.01, 0.0), (0.0, 0.3, 7.4))
COV_A = covariance([[4e-3, 1e-3, 0.0], [1e-3, 9e-3, 5e-4], [0.0, 5e-4, 2.5e-3]])
COV_B = covariance([[2e-3, 0.0, 4e-4], [0.0, 1e-3, 0.0], [4e-4, 0.0, 3e-3]])

def values():
    return [repr(A), repr(B), COV_A.matrix, COV_B.matrix]

def interrupted(call, after):
    # Sends SIGINT to this process `after` seconds into `call`; returns how long the call went on
    # after the signal and what it raised.
    sent = []
    def send():
        time.sleep(after)
        sent.append(time.monotonic())
        os.kill(os.getpid(), signal.SIGINT)
    threading.Thread(target=send, daemon=True).start()
    start = time.monotonic()
    try:
        call()
        raised = None
    except KeyboardInterrupt:
        raised = "KeyboardInterrupt"
    end = time.monotonic()
    return {"raised": raised, "after_signal": end - sent[0] if sent else None, "ran": end - start}

def summary(value, depth=0):
    # The public data of a result, as plain values to compare two answers by.
    if value is None or isinstance(value, (bool, int, float, str)):
        return value
    if isinstance(value, (list, tuple)):
        return [summary(v, depth + 1) for v in value]
    if hasattr(value, "tolist"):
        return value.tolist()
    if isinstance(value, ModifiedJulianDate) or depth > 4:
        return repr(value)
    names = [n for n in dir(type(value)) if not n.startswith("_") and not callable(getattr(type(value), n))]
    return {n: summary(getattr(value, n), depth + 1) for n in sorted(names)}

def found(short):
    # Whether a summary holds an answer: not None, and none of its lists empty.
    return short is not None and all(v for v in short.values() if isinstance(v, list))
"""


def run_child(code, timeout=120, data=None):
    env = dict(os.environ, VELUNOR_DATA_AUTO_UPDATE="false")
    if data is not None:
        env["VELUNOR_ASSET_DIRECTORY"] = str(data)
    result = subprocess.run([sys.executable, "-c", SETUP + textwrap.dedent(code)], capture_output=True, text=True,
                            env=env, timeout=timeout)
    assert result.returncode == 0, result.stderr
    return json.loads(result.stdout.splitlines()[-1])


def test_sigint_stops_a_long_sensitivity_sweep_promptly_and_leaves_its_inputs_alone():
    # A million-point grid runs for seconds (about 9 s on one core of the development machine).
    out = run_child("""
        settings = PcSensitivitySettings(scale_min=1e-3, scale_max=1e3, samples_per_decade=160000)
        before = values() + [repr(settings)]
        result = interrupted(lambda: CloseApproachReport.get_probability_of_collision_sensitivity(
            A, B, COV_A, COV_B, 1e8, 1e8, settings), after=1.0)
        result["unchanged"] = values() + [repr(settings)] == before
        # The next call runs as usual: nothing of the interrupt is left over.
        small = CloseApproachReport.get_probability_of_collision_sensitivity(
            A, B, COV_A, COV_B, 10, 10, PcSensitivitySettings(samples_per_decade=8))
        result["next"] = len(small.scales)
        print(json.dumps(result))
    """)
    assert out["raised"] == "KeyboardInterrupt"
    assert out["after_signal"] < 1.0, out
    assert out["unchanged"] and out["next"] == 17


@pytest.mark.parametrize("motion, samples", [
    # Each would run for minutes: the most either motion model accepts.
    ("LinearRelative", 2**31),
    ("TwoBody", 2**24),
])
def test_sigint_stops_a_long_monte_carlo_estimate_promptly(motion, samples):
    out = run_child(f"""
        settings = MonteCarloPcSettings(samples={samples}, motion=PcSampleMotion.{motion})
        result = interrupted(lambda: CloseApproachReport.get_monte_carlo_probability_of_collision(
            A, B, COV_A, COV_B, 10, 10, settings), after=1.0)
        # The next estimate runs as usual.
        result["next"] = CloseApproachReport.get_monte_carlo_probability_of_collision(
            A, B, COV_A, COV_B, 10, 10, MonteCarloPcSettings(samples=1000, motion=PcSampleMotion.{motion})).samples
        print(json.dumps(result))
    """)
    assert out["raised"] == "KeyboardInterrupt", out
    assert out["after_signal"] < 1.0, out
    assert out["next"] == 1000


def test_a_program_handler_of_sigint_decides_what_the_stopped_call_raises():
    out = run_child("""
        class Stop(Exception):
            pass
        def handler(signum, frame):
            raise Stop("stopped")
        signal.signal(signal.SIGINT, handler)
        time.sleep(0.05)  # the library looks a new disposition up at most every 20 ms
        settings = PcSensitivitySettings(scale_min=1e-3, scale_max=1e3, samples_per_decade=160000)
        try:
            result = interrupted(lambda: CloseApproachReport.get_probability_of_collision_sensitivity(
                A, B, COV_A, COV_B, 1e8, 1e8, settings), after=1.0)
        except Stop as stop:
            result = {"raised": str(stop)}
        print(json.dumps(result))
    """)
    assert out == {"raised": "stopped"}


def test_a_call_from_another_thread_is_not_stopped_by_sigint():
    # Python handles the signal on the main thread; a sweep running on a worker thread finishes.
    out = run_child("""
        settings = PcSensitivitySettings(scale_min=1e-2, scale_max=1e2, samples_per_decade=40000)
        done = []
        worker = threading.Thread(target=lambda: done.append(len(
            CloseApproachReport.get_probability_of_collision_sensitivity(A, B, COV_A, COV_B, 10, 10, settings).scales)))
        worker.start()
        result = interrupted(lambda: time.sleep(30), after=0.3)
        worker.join()
        result["worker"] = done
        print(json.dumps(result))
    """)
    assert out["raised"] == "KeyboardInterrupt" and out["after_signal"] < 1.0
    assert out["worker"] == [160001]


def test_sigint_stops_a_long_constellation_screen_promptly():
    tle = (DATA / "constellation" / "starlink_2026-05-30_first260.tle").read_text()
    out = run_child(f"""
        from velunor.bodies import Constellation, Satellite
        from velunor.elements import TLE
        lines = {tle!r}.splitlines()
        c = Constellation()
        for k in range(0, len(lines) - 2, 3):
            c.add_satellite(lines[k].strip(), Satellite.from_tle(TLE(lines[k + 1], lines[k + 2], lines[k].strip())))
        # Sixty days at a 20,000 km threshold: several seconds on six cores, so the signal at 0.3 s
        # always falls inside the call.
        start, end = ModifiedJulianDate(61190, 0, TimeSystem.UTC), ModifiedJulianDate(61250, 0, TimeSystem.UTC)
        keys = sorted(c.keys())
        result = interrupted(lambda: c.get_ca_report_vs_many(start, end, 20000.0), after=0.3)
        result["unchanged"] = sorted(c.keys()) == keys
        print(json.dumps(result))
    """)
    assert out["raised"] == "KeyboardInterrupt"
    assert out["after_signal"] < 1.0, out
    assert out["unchanged"]


def test_sigint_stops_a_long_horizon_access_report_promptly(tmp_path):
    # 260 members over ten sites for a week: several seconds on eight cores, one task per core, each
    # holding a share of the members.
    tle = (DATA / "constellation" / "starlink_2026-05-30_first260.tle").read_text()
    out = run_child(f"""
        from velunor.bodies import Constellation, Satellite
        from velunor.elements import TLE, GeodeticPosition
        from velunor.time import TimeSpan
        lines = {tle!r}.splitlines()
        c = Constellation()
        for k in range(0, len(lines) - 2, 3):
            c.add_satellite(lines[k].strip(), Satellite.from_tle(TLE(lines[k + 1], lines[k + 2], lines[k].strip())))
        sites = [GeodeticPosition(0.1 * i - 0.6, 0.37 * i, 0.1) for i in range(10)]
        start = ModifiedJulianDate(61190, 0, TimeSystem.UTC)
        def short():
            report = c.get_horizon_access_report(sites[:2], start, start + TimeSpan.from_hours(3.0), 0.1,
                                                 TimeSpan.from_seconds(0.0))
            return [(a.target_id, a.observer_id, repr(a.start.epoch), repr(a.end.epoch)) for a in report.accesses]
        before = short()
        result = interrupted(lambda: c.get_horizon_access_report(sites, start, start + TimeSpan.from_days(7.0), 0.1,
                                                                 TimeSpan.from_seconds(0.0)), after=1.0)
        # The constellation answers the next call as before.
        result["same"] = short() == before and len(before) > 0
        print(json.dumps(result))
    """, timeout=120, data=data_directory(tmp_path))
    assert out["raised"] == "KeyboardInterrupt", out
    assert out["after_signal"] < 1.0, out
    assert out["same"], out


def test_sigint_stops_a_long_schedule_promptly(tmp_path):
    # Eleven stations-group objects asked for a Sample every 10 s over a day from one whole-sky
    # sensor: 95,040 looks, whose placement runs for seconds.
    tle = (DATA / "tle" / "stations_2026-05-30.tle").read_text()
    out = run_child(f"""
        from velunor.bodies import GroundStation, Satellite, Sensor, SensorNetwork
        from velunor.elements import TLE, GeodeticPosition
        from velunor.enums import SensorTaskType
        from velunor.events import SensorSchedulingOptions, SensorTaskRequest
        from velunor.time import TimeSpan
        lines = {tle!r}.splitlines()
        def canberra():
            network = SensorNetwork()
            station = GroundStation(GeodeticPosition(-0.6178, 2.6002, 0.69))
            station.add_sensor(Sensor().with_id("canberra"))
            network.add_ground_station(station)
            return network
        network = canberra()
        requests = []
        for k in range(0, 33, 3):
            target = Satellite.from_tle(TLE(lines[k + 1], lines[k + 2]))
            target.id = lines[k].strip()
            cadence = SensorTaskType.Sample.with_revisit_interval(TimeSpan.from_seconds(10.0))
            requests.append(SensorTaskRequest(target, 5, [cadence]))
        before = [repr(r) for r in requests]
        start, end = ModifiedJulianDate(61190, 0, TimeSystem.UTC), ModifiedJulianDate(61191, 0, TimeSystem.UTC)
        result = interrupted(lambda: network.schedule(requests, start, end, SensorSchedulingOptions()), after=0.5)
        result["unchanged"] = [repr(r) for r in requests] == before
        # The network schedules the next call as a new one does.
        small = [SensorTaskRequest(requests[0].satellite, 5, [SensorTaskType.Sample])]
        answers = [[(t.sensor.id, t.task.target.id, repr(t.start), repr(t.end))
                    for t in n.schedule(small, start, end, SensorSchedulingOptions()).scheduled_tasks]
                   for n in (network, canberra())]
        result["next"] = answers[0] == answers[1] and len(answers[0]) == 1
        print(json.dumps(result))
    """, timeout=60, data=data_directory(tmp_path))
    assert out["raised"] == "KeyboardInterrupt"
    assert out["after_signal"] < 1.0, out
    assert out["unchanged"] and out["next"], out


def test_sigint_stops_a_long_precision_integration_promptly():
    # Half a year of the Precision force model (NRLMSISE-00 drag on the quiet defaults, as no
    # space-weather file is at hand): about 8 s uninterrupted on one core of the development machine.
    out = run_child("""
        import math
        from velunor.bodies import Satellite
        from velunor.enums import DragModel, PerformancePriority
        from velunor.propagation import Integrator, IntegratorSettings
        from velunor.time import TimeSpan
        settings = IntegratorSettings(PerformancePriority.Precision)
        force = settings.force_model
        force.drag_model = DragModel.NRLMSISE00
        settings.force_model = force
        start = ModifiedJulianDate(57540, 0, TimeSystem.UTC)
        v = math.sqrt(398600.4415 / 6878.0)
        state = CartesianState(start, ReferenceFrame.TEME, CartesianVector(6878.0, 0.0, 0.0),
                               CartesianVector(0.0, 0.6 * v, 0.8 * v))
        integrator = Integrator(settings)
        result = interrupted(lambda: integrator.get_state_at_epoch(start + TimeSpan.from_hours(180 * 24.0), state,
                                                                   Satellite()), after=0.5)
        # The integrator serves the next call as usual.
        after = integrator.get_state_at_epoch(start + TimeSpan.from_seconds(600.0), state, Satellite())
        result["next"] = after.epoch == start + TimeSpan.from_seconds(600.0)
        print(json.dumps(result))
    """, timeout=60, data=DATA / "sun_moon")
    assert out["raised"] == "KeyboardInterrupt", out
    assert out["after_signal"] < 2.0, out
    assert out["next"], out


def test_sigint_stops_the_exact_schedule_optimizer_promptly(tmp_path):
    # 3,904 soft Dwells on the eight geostationary weather objects in view of Canberra, about
    # twice what one sensor holds over the horizon: the exact optimizer searches after the greedy
    # placement for two seconds or so (its work budget), the signal coming once the greedy
    # placement is over.
    tle = (DATA / "tle" / "weather_2026-05-30.tle").read_text()
    out = run_child(f"""
        from velunor.bodies import GroundStation, Satellite, Sensor, SensorNetwork
        from velunor.elements import TLE, GeodeticPosition
        from velunor.enums import SensorOptimizer, SensorTaskType
        from velunor.events import SensorSchedulingOptions, SensorTaskRequest
        from velunor.time import TimeSpan
        lines = {tle!r}.splitlines()
        sets = {{lines[k].strip(): (lines[k + 1], lines[k + 2]) for k in range(0, len(lines) - 2, 3)}}
        network = SensorNetwork()
        station = GroundStation(GeodeticPosition(-0.6178, 2.6002, 0.69))
        station.add_sensor(Sensor().with_id("canberra"))
        network.add_ground_station(station)
        requests = []
        names = ["HIMAWARI-9", "HIMAWARI-8", "GOES 14", "INSAT-3D", "GEO-KOMPSAT-2A", "FENGYUN 4A", "COMS 1",
                 "FENGYUN 2G"]
        for k, name in enumerate(names):
            target = Satellite.from_tle(TLE(*sets[name]))
            target.id = name
            dwells = [SensorTaskType.Dwell(TimeSpan.from_seconds([70, 60, 50, 45, 40, 35, 25][(k + m) % 7]))
                      for m in range(488)]
            request = SensorTaskRequest(target, 5, dwells)
            request.effect_weight = 1.0 + 0.5 * k
            requests.append(request)
        start, end = ModifiedJulianDate(61190, 0, TimeSystem.UTC), ModifiedJulianDate(61191, 13600 * 10**9,
                                                                                      TimeSystem.UTC)
        def schedule(optimizer):
            options = SensorSchedulingOptions(optimizer=optimizer, local_search_pass_cap=0)
            return network.schedule(requests, start, end, options)
        began = time.monotonic()
        greedy = schedule(SensorOptimizer.Greedy)
        placing = time.monotonic() - began
        result = interrupted(lambda: schedule(SensorOptimizer.ConstraintProgramming), after=placing + 0.2)
        result["placing"] = placing
        print(json.dumps(result))
    """, timeout=120, data=data_directory(tmp_path))
    assert out["raised"] == "KeyboardInterrupt", out
    assert out["after_signal"] < 1.0, out


# DMSP 5D-3 F16 and Millstone Hill over 1995 days within the real finals.1980 rows of
# tests/data/eop_long (MJD 59190..61190): nearly three million 60 s samples. Each side's sweep is a
# single-site loop.
HORIZON = """
    from velunor.bodies import Satellite
    from velunor.elements import TLE, GeodeticPosition
    from velunor.time import TimeSpan
    lines = {tle!r}.splitlines()
    def fresh():
        site = GeodeticPosition(0.7438, -1.2478, 0.146)
        site.id = "millstone"  # else each new site draws its own
        return Satellite.from_tle(TLE(lines[1], lines[2])), site
    sat, site = fresh()
    start = ModifiedJulianDate(59191, 0, TimeSystem.UTC)
    def access(sat, site, days):
        return {call}
    result = interrupted(lambda: access(sat, site, 1995.0), after=0.5)
    # The same objects answer a day's search as new ones do.
    short = summary(access(sat, site, 1.0))
    result["same"] = short == summary(access(*fresh(), 1.0)) and found(short)
    print(json.dumps(result))
"""


@pytest.mark.parametrize("call", [
    # Uninterrupted: about 4.4 s (satellite side) and 3.2 s (site side) on the development machine.
    "sat.get_horizon_access_report([site], start, start + TimeSpan.from_days(days), 0.1, TimeSpan.from_seconds(0.0))",
    "site.get_horizon_access_report(sat, start, start + TimeSpan.from_days(days), 0.1, TimeSpan.from_seconds(0.0))",
], ids=["satellite", "site"])
def test_sigint_stops_a_long_single_site_horizon_access_promptly(tmp_path, call):
    tle = (DATA / "tle" / "weather_2026-05-30.tle").read_text()
    data = data_directory(tmp_path, (DATA / "eop_long" / "finals.1980", DATA / "eop" / "tai-utc.dat"))
    out = run_child(HORIZON.format(tle=tle, call=call), timeout=60, data=data)
    assert out["raised"] == "KeyboardInterrupt", out
    assert out["after_signal"] < 1.0, out
    assert out["same"], out


@pytest.mark.parametrize("call", [
    # Uninterrupted over 4000 days: about 5.2, 5.5 and 5.2 s on the development machine.
    "a.get_close_approach(b, start, start + TimeSpan.from_days(days), 1e5)",
    "a.get_proximity_report(b, start, start + TimeSpan.from_days(days), 1e5)",
    "a.get_maneuver_event(b, start, start + TimeSpan.from_days(days), 1e5, 0.0)",
], ids=["close_approach", "proximity", "maneuver"])
def test_sigint_stops_a_long_satellite_pair_scan_promptly(call):
    # DMSP 5D-3 F16 against METEOSAT-9 (SGP4 both), a 100,000 km threshold so that the whole window
    # is scanned.
    tle = (DATA / "tle" / "weather_2026-05-30.tle").read_text()
    out = run_child(f"""
        from velunor.bodies import Satellite
        from velunor.elements import TLE
        from velunor.time import TimeSpan
        lines = {tle!r}.splitlines()
        def fresh():
            return Satellite.from_tle(TLE(lines[1], lines[2])), Satellite.from_tle(TLE(lines[4], lines[5]))
        a, b = fresh()
        start = ModifiedJulianDate(61190, 0, TimeSystem.UTC)
        def scan(a, b, days):
            return {call}
        result = interrupted(lambda: scan(a, b, 4000.0), after=0.5)
        short = summary(scan(a, b, 1.0))
        result["same"] = short == summary(scan(*fresh(), 1.0)) and found(short)
        print(json.dumps(result))
    """, timeout=60)
    assert out["raised"] == "KeyboardInterrupt", out
    assert out["after_signal"] < 1.0, out
    assert out["same"], out


@pytest.mark.parametrize("call, days", [
    # Uninterrupted on eight cores of the development machine: about 5.3 s (every pair of the 260
    # over a day and a half), 5.9 and 5.6 s (260 members against DMSP 5D-3 F16 over 150 days).
    ("c.get_proximity_report_vs_many(start, end, 20000.0)", 1.5),
    ("c.get_ca_report_vs_one(one, start, end, 20000.0)", 150.0),
    ("c.get_proximity_report_vs_one(one, start, end, 20000.0)", 150.0),
], ids=["proximity_vs_many", "ca_vs_one", "proximity_vs_one"])
def test_sigint_stops_a_long_constellation_search_promptly(call, days):
    tle = (DATA / "constellation" / "starlink_2026-05-30_first260.tle").read_text()
    weather = (DATA / "tle" / "weather_2026-05-30.tle").read_text().splitlines()
    out = run_child(f"""
        from velunor.bodies import Constellation, Satellite
        from velunor.elements import TLE
        from velunor.time import TimeSpan
        lines = {tle!r}.splitlines()
        def fresh():
            c = Constellation()
            for k in range(0, len(lines) - 2, 3):
                c.add_satellite(lines[k].strip(), Satellite.from_tle(TLE(lines[k + 1], lines[k + 2], lines[k].strip())))
            return c
        c = fresh()
        one = Satellite.from_tle(TLE({weather[1]!r}, {weather[2]!r}))
        start = ModifiedJulianDate(61190, 0, TimeSystem.UTC)
        def search(c, days):
            end = start + TimeSpan.from_days(days)
            return {call}
        result = interrupted(lambda: search(c, {days}), after=0.5)
        # An hour's search of the same constellation answers as a new one does.
        short = summary(search(c, 1.0 / 24.0))
        result["same"] = short == summary(search(fresh(), 1.0 / 24.0)) and found(short)
        print(json.dumps(result))
    """, timeout=120)
    assert out["raised"] == "KeyboardInterrupt", out
    assert out["after_signal"] < 1.0, out
    assert out["same"], out


def test_sigint_stops_a_long_maneuver_screen_promptly():
    # Fifty-six OneWeb members against their own element sets over 1000 days, each constellation
    # carrying its own TEME cache on a 3000 s grid, the two grids 1500 s apart: every pair is
    # scanned by interpolating both caches, about 4 s uninterrupted on eight cores of the
    # development machine, in a few hundred MB. (Left to make their own 300 s caches, the members
    # of a screen this long would hold gigabytes of states.)
    tle = (DATA / "constellation" / "oneweb_2026-05-30.tle").read_text()
    out = run_child(f"""
        from velunor.bodies import Constellation, Satellite
        from velunor.elements import TLE
        from velunor.time import TimeSpan
        lines = {tle!r}.splitlines()[:168]
        start = ModifiedJulianDate(61190, 0, TimeSystem.UTC)
        step, half = TimeSpan.from_seconds(3000.0), TimeSpan.from_seconds(1500.0)
        def fresh():
            end = start + TimeSpan.from_days(1000.0)
            now, later = Constellation(), Constellation()
            for c in (now, later):
                for k in range(0, len(lines) - 2, 3):
                    c.add_satellite(lines[k].strip(), Satellite.from_tle(TLE(lines[k + 1], lines[k + 2],
                                                                             lines[k].strip())))
            now.cache_ephemeris(start, end, step, False)
            later.cache_ephemeris(start - half, end + half, step, False)
            return now, later
        now, later = fresh()
        result = interrupted(lambda: now.get_maneuver_events(later, start, start + TimeSpan.from_days(1000.0),
                                                             20000.0, 0.0), after=0.5)
        # A day's search of the same constellations answers as new ones do (on grids this coarse the
        # interpolated trajectories are rough, but the same).
        day = start + TimeSpan.from_days(1.0)
        short = summary(now.get_maneuver_events(later, start, day, 20000.0, 0.0))
        del now, later
        new_now, new_later = fresh()
        again = summary(new_now.get_maneuver_events(new_later, start, day, 20000.0, 0.0))
        result["same"] = short == again and found(short)
        print(json.dumps(result))
    """, timeout=120)
    assert out["raised"] == "KeyboardInterrupt", out
    assert out["after_signal"] < 1.0, out
    assert out["same"], out


def test_sigint_stops_the_uct_pipeline_estimating_drag_promptly(tmp_path):
    # The day of radar passes of STARLINK-1008 of the pipeline tests, from all three radars down to
    # the horizon: 749 observations, whose drag-estimating run takes about 6 s uninterrupted on the
    # development machine (the simulation before it, about 1 s).
    import uct_pipeline_scenarios as ps
    from test_estimation_uct_pipeline import EGLIN, KWAJALEIN, MILLSTONE, RADAR_DAY
    args = [os.path.dirname(ps.__file__), str(DATA / "tle" / "starlink_1008_2026-05-30.tle"),
            json.dumps([MILLSTONE, EGLIN, KWAJALEIN]), "0.0", "drag", "8"]
    out = run_child(f"import sys\nsys.argv[1:] = {args!r}\n" + textwrap.dedent(RADAR_DAY) + textwrap.dedent("""
        def generator():
            return UCTCandidateGenerator().with_refinement_config(UCTRefinementConfig(estimate_drag=True))
        def candidates(report):
            return [(sorted(c.associated_observation_ids), summary(c.satellite.cartesian_state),
                     c.satellite.tle and [c.satellite.tle.line1, c.satellite.tle.line2]) for c in report.candidates]
        used = generator()
        result = interrupted(lambda: used.generate(observations), after=0.5)
        # The first pass again: the interrupted generator answers as a new one does.
        first = [o for o in observations if offsets[o.id][0] < 1200.0]
        short = candidates(used.generate(first))
        result["same"] = short == candidates(generator().generate(first)) and len(short) > 0
        result["first"] = len(first)
        print(json.dumps(result))
    """), timeout=120, data=ps.night_data_directory(tmp_path))
    assert out["raised"] == "KeyboardInterrupt", out
    assert out["after_signal"] < 1.0, out
    assert out["same"], out


def test_sigint_stops_the_effect_weighted_optimizer_promptly(tmp_path):
    # The 3,904 soft Dwells of the exact optimizer's test, searched by sixteen annealing chains: about
    # 6 s uninterrupted on eight cores of the development machine, after a greedy placement of about
    # 0.4 s; the signal comes once that placement is over.
    tle = (DATA / "tle" / "weather_2026-05-30.tle").read_text()
    out = run_child(f"""
        from velunor.bodies import GroundStation, Satellite, Sensor, SensorNetwork
        from velunor.elements import TLE, GeodeticPosition
        from velunor.enums import SensorOptimizer, SensorTaskType
        from velunor.events import SensorSchedulingOptions, SensorTaskRequest
        from velunor.time import TimeSpan
        lines = {tle!r}.splitlines()
        sets = {{lines[k].strip(): (lines[k + 1], lines[k + 2]) for k in range(0, len(lines) - 2, 3)}}
        def fresh():
            network = SensorNetwork()
            station = GroundStation(GeodeticPosition(-0.6178, 2.6002, 0.69))
            station.add_sensor(Sensor().with_id("canberra"))
            network.add_ground_station(station)
            return network
        names = ["HIMAWARI-9", "HIMAWARI-8", "GOES 14", "INSAT-3D", "GEO-KOMPSAT-2A", "FENGYUN 4A", "COMS 1",
                 "FENGYUN 2G"]
        def requests(per_target):
            out = []
            for k, name in enumerate(names):
                target = Satellite.from_tle(TLE(*sets[name]))
                target.id = name
                dwells = [SensorTaskType.Dwell(TimeSpan.from_seconds([70, 60, 50, 45, 40, 35, 25][(k + m) % 7]))
                          for m in range(per_target)]
                request = SensorTaskRequest(target, 5, dwells)
                request.effect_weight = 1.0 + 0.5 * k
                out.append(request)
            return out
        start, end = ModifiedJulianDate(61190, 0, TimeSystem.UTC), ModifiedJulianDate(61191, 13600 * 10**9,
                                                                                      TimeSystem.UTC)
        def schedule(network, requests, optimizer, end=end):
            options = SensorSchedulingOptions(optimizer=optimizer, local_search_pass_cap=0, effect_weighted_chains=16)
            placed = network.schedule(requests, start, end, options)
            return [(s.sensor.id, s.task.target.id, repr(s.start), repr(s.end)) for s in placed.scheduled_tasks]
        network, many = fresh(), requests(488)
        began = time.monotonic()
        schedule(network, many, SensorOptimizer.Greedy)
        placing = time.monotonic() - began
        result = interrupted(lambda: schedule(network, many, SensorOptimizer.EffectWeighted), after=placing + 0.3)
        # An hour's schedule of three Dwells per object: the network places them as a new one does.
        hour = start + TimeSpan.from_hours(1.0)
        short = schedule(network, requests(3), SensorOptimizer.EffectWeighted, hour)
        again = schedule(fresh(), requests(3), SensorOptimizer.EffectWeighted, hour)
        result["same"] = short == again and len(short) > 0
        print(json.dumps(result))
    """, timeout=120, data=data_directory(tmp_path))
    assert out["raised"] == "KeyboardInterrupt", out
    assert out["after_signal"] < 1.0, out
    assert out["same"], out


def test_other_threads_run_during_a_sensitivity_sweep():
    J2000 = CovarianceType.Inertial(ReferenceFrame.J2000)
    epoch = ModifiedJulianDate(60000, 0, TimeSystem.UTC)
    a = CartesianState(epoch, ReferenceFrame.J2000, CartesianVector(7000.0, 0.0, 0.0), CartesianVector(0.0, 7.5, 0.0))
    b = CartesianState(epoch, ReferenceFrame.J2000, CartesianVector(7000.06, 0.01, 0.0),
                       CartesianVector(0.0, 0.3, 7.4))
    cov = CovarianceMatrix.from_matrix(np.diag([4e-3, 9e-3, 2.5e-3, 1e-8, 1e-8, 1e-8]).tolist(), J2000)
    progress = [0]
    stop = threading.Event()

    def count():
        while not stop.is_set():
            progress[0] += 1

    settings = PcSensitivitySettings(scale_min=1e-2, scale_max=1e2, samples_per_decade=10000)  # about 0.4 s
    # A short switch interval bounds what the counter gets in before the call takes the lock.
    interval = sys.getswitchinterval()
    sys.setswitchinterval(1e-4)
    worker = threading.Thread(target=count)
    worker.start()
    try:
        time.sleep(0.05)
        before = progress[0]
        CloseApproachReport.get_probability_of_collision_sensitivity(a, b, cov, cov, 10, 10, settings)
        during = progress[0] - before
    finally:
        stop.set()
        worker.join()
        sys.setswitchinterval(interval)
    # Holding the interpreter lock, the call would leave the counter about where it was.
    assert during > 300_000, during
