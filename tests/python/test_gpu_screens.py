"""The close-approach screens on the GPU (Mesa's lavapipe): the first 40 Starlink sets of
tests/data/constellation cached at 60 s over three hours, screened within 150 km many against many
and against the 51st set, against the CPU screens (same pairs except within 2 m of the threshold,
distances within 4 m) and python-sgp4's separation at every GPU epoch (within 4 m of the reported
minimum). Each screen runs in a child process, since the GPU context is built once per process from
its environment."""

import os
from pathlib import Path

import numpy as np
import pytest

from child_process import data_directory, run_json_child

sgp4_api = pytest.importorskip("sgp4.api")

LAVAPIPE = Path("/usr/share/vulkan/icd.d/lvp_icd.x86_64.json")
SETS = Path(__file__).resolve().parents[1] / "data" / "constellation" / "starlink_2026-05-30_first260.tle"
DAY = 61190  # 2026-05-30
JD0 = 2400000.5 + DAY
THRESHOLD = 150.0
MANY_LINE = "pairs passed radius filter"
ONE_LINE = "satellites passed radius filter against"

CHILD = """
    import json, logging, sys
    from velunor.bodies import Constellation, Satellite
    from velunor.elements import TLE
    from velunor.enums import DevicePreference, TimeSystem
    from velunor.time import ModifiedJulianDate, TimeSpan

    lines = open(sys.argv[1]).read().splitlines()
    threshold = float(sys.argv[2])
    messages = []

    class Keep(logging.Handler):
        def emit(self, record):
            messages.append(record.getMessage())

    logging.getLogger("velunor").addHandler(Keep())
    logging.getLogger("velunor").setLevel(logging.INFO)

    def utc(seconds):
        return ModifiedJulianDate(61190, round(seconds * 10**9), TimeSystem.UTC)

    c = Constellation()
    for k in range(0, 120, 3):
        name = lines[k].strip()
        c.add_satellite(name, Satellite.from_tle(TLE(lines[k + 1], lines[k + 2], name)).with_id(name))
    c.cache_ephemeris(utc(0.0), utc(3 * 3600.0 + 60.0), TimeSpan.from_seconds(60.0))
    external = Satellite.from_tle(TLE(lines[151], lines[152], "outside")).with_id("outside")
    external.cache_ephemeris(utc(0.0), utc(3 * 3600.0 + 60.0), TimeSpan.from_seconds(60.0))

    def rows(report):
        return [[a.primary_id, a.secondary_id, (a.epoch.days - 61190) * 86400.0 + a.epoch.nanoseconds / 1e9,
                 a.distance] for a in report.close_approaches]

    out = {}
    for device in sys.argv[3:]:
        messages.clear()
        pref = getattr(DevicePreference, device)
        many = c.get_ca_report_vs_many(utc(0.0), utc(3 * 3600.0), threshold, device=pref)
        one = c.get_ca_report_vs_one(external, utc(0.0), utc(3 * 3600.0), threshold, device=pref)
        out[device] = {"many": rows(many), "one": rows(one), "log": list(messages)}
    # One member cached on a grid 30 s later than the others: its knot k is not simultaneous
    # with theirs, so the GPU must leave the screen to the CPU.
    name = lines[0].strip()
    shifted = Satellite.from_tle(TLE(lines[1], lines[2], name)).with_id(name)
    shifted.cache_ephemeris(utc(-30.0), utc(3 * 3600.0 + 90.0), TimeSpan.from_seconds(60.0))
    c.add_satellite(name, shifted)
    c.set_ephemeris_cache_range(utc(0.0), utc(3 * 3600.0 + 60.0))  # the arcs stand as they are
    for device in sys.argv[3:]:
        messages.clear()
        # Over [40 s, 10780 s] both grids give 181 knots, 30 s apart.
        many = c.get_ca_report_vs_many(utc(40.0), utc(10780.0), threshold, device=getattr(DevicePreference, device))
        out[device]["shifted"] = rows(many)
        out[device]["shifted_log"] = list(messages)
    print(json.dumps(out))
"""


def screens(tmp_path, monkeypatch, allow_software, *devices):
    monkeypatch.setenv("VK_ICD_FILENAMES", str(LAVAPIPE))
    monkeypatch.delenv("VELUNOR_GPU_ADAPTER", raising=False)
    if allow_software:
        monkeypatch.setenv("VELUNOR_GPU_ALLOW_SOFTWARE", "1")
    else:
        monkeypatch.delenv("VELUNOR_GPU_ALLOW_SOFTWARE", raising=False)
    return run_json_child(CHILD, data_directory(tmp_path), SETS, THRESHOLD, *devices, timeout=300)


def satrecs():
    lines = SETS.read_text().splitlines()
    out = {lines[k].strip(): sgp4_api.Satrec.twoline2rv(lines[k + 1], lines[k + 2]) for k in range(0, 120, 3)}
    out["outside"] = sgp4_api.Satrec.twoline2rv(lines[151], lines[152])
    return out


def separation(sats, a, b, seconds):
    fr = seconds / 86400.0
    return float(np.linalg.norm(np.subtract(sats[a].sgp4(JD0, fr)[1], sats[b].sgp4(JD0, fr)[1])))


def compare(gpu, cpu, sats):
    """The GPU rows against the CPU rows: the same pairs apart from those within 2 m of the
    threshold, distances within 4 m, and the peer's separation at each GPU epoch within 4 m."""
    by_pair = {(a, b): d for a, b, _, d in cpu}
    gpu_pairs = {(a, b) for a, b, _, _ in gpu}
    for pair, distance in by_pair.items():
        assert pair in gpu_pairs or distance > THRESHOLD - 2e-3, pair
    for a, b, seconds, distance in gpu:
        assert (a, b) in by_pair or distance > THRESHOLD - 2e-3, (a, b)
        if (a, b) in by_pair:
            assert distance == pytest.approx(by_pair[(a, b)], abs=4e-3)
        assert separation(sats, a, b, seconds) == pytest.approx(distance, abs=4e-3)


@pytest.mark.skipif(not LAVAPIPE.exists(), reason="Mesa's lavapipe is not installed")
def test_gpu_screens_give_the_cpu_pairs_at_the_peer_minimum(tmp_path, monkeypatch):
    out = screens(tmp_path, monkeypatch, True, "CPU", "GPU", "Auto")
    cpu, gpu = out["CPU"], out["GPU"]
    # The GPU answered both screens: the CPU screens' radius-filter lines are absent.
    for line in (MANY_LINE, ONE_LINE):
        assert any(line in m for m in cpu["log"])
        assert not any(line in m for m in gpu["log"]), gpu["log"]
    # 780 pairs over 181 knots is work enough for Auto to take the GPU.
    assert not any(MANY_LINE in m for m in out["Auto"]["log"])
    assert out["Auto"]["many"] == gpu["many"]
    assert len(cpu["many"]) >= 5 and len(cpu["one"]) >= 1
    sats = satrecs()
    compare(gpu["many"], cpu["many"], sats)
    compare(gpu["one"], cpu["one"], sats)
    # Every pair once, in the CPU screen's order.
    assert [r[:2] for r in gpu["many"]] == [r[:2] for r in cpu["many"]]
    assert [r[:2] for r in gpu["one"]] == [r[:2] for r in cpu["one"]]
    # Members whose knots are not simultaneous: the CPU screen answers, bit for bit.
    assert gpu["shifted"] == cpu["shifted"]
    assert any(MANY_LINE in m for m in gpu["shifted_log"])


@pytest.mark.skipif(not LAVAPIPE.exists(), reason="Mesa's lavapipe is not installed")
def test_without_an_adapter_every_device_screens_on_the_cpu(tmp_path, monkeypatch):
    # Lavapipe refused (software adapters not admitted): GPU and Auto fall back to the CPU.
    out = screens(tmp_path, monkeypatch, False, "CPU", "GPU", "Auto")
    for device in ("GPU", "Auto"):
        assert out[device]["many"] == out["CPU"]["many"]
        assert out[device]["one"] == out["CPU"]["one"]
        assert any(MANY_LINE in m for m in out[device]["log"])
        assert any(ONE_LINE in m for m in out[device]["log"])


COARSE_CHILD = """
    import json, logging, sys
    from velunor.bodies import Constellation, Satellite
    from velunor.elements import TLE
    from velunor.enums import DevicePreference, TimeSystem
    from velunor.time import ModifiedJulianDate, TimeSpan

    lines = open(sys.argv[1]).read().splitlines()
    messages = []

    class Keep(logging.Handler):
        def emit(self, record):
            messages.append(record.getMessage())

    logging.getLogger("velunor").addHandler(Keep())
    logging.getLogger("velunor").setLevel(logging.INFO)

    def utc(seconds):
        return ModifiedJulianDate(61190, round(seconds * 10**9), TimeSystem.UTC)

    # The screens' own refresh step: 300 s, over which the cache's interpolation is metres off.
    c = Constellation()
    for k in range(0, 120, 3):
        name = lines[k].strip()
        c.add_satellite(name, Satellite.from_tle(TLE(lines[k + 1], lines[k + 2], name)).with_id(name))
    c.cache_ephemeris(utc(0.0), utc(3 * 3600.0 + 300.0), TimeSpan.from_seconds(300.0))
    external = Satellite.from_tle(TLE(lines[151], lines[152], "outside")).with_id("outside")
    external.cache_ephemeris(utc(0.0), utc(3 * 3600.0 + 300.0), TimeSpan.from_seconds(300.0))

    def rows(report):
        return [[a.primary_id, a.secondary_id, (a.epoch.days - 61190) * 86400.0 + a.epoch.nanoseconds / 1e9,
                 a.distance] for a in report.close_approaches]

    many = c.get_ca_report_vs_many(utc(0.0), utc(3 * 3600.0), 150.0, device=DevicePreference.GPU)
    one = c.get_ca_report_vs_one(external, utc(0.0), utc(3 * 3600.0), 150.0, device=DevicePreference.GPU)
    print(json.dumps({"many": rows(many), "one": rows(one), "log": messages}))
"""


def peer_minimum(sats, a, b, seconds):
    """python-sgp4's smallest separation of the pair within a minute of `seconds`: bounded Brent
    on the distance to 1e-4 s."""
    from scipy.optimize import minimize_scalar

    found = minimize_scalar(lambda t: separation(sats, a, b, t), bounds=(max(seconds - 60.0, 0.0),
                            min(seconds + 60.0, 3 * 3600.0)), method="bounded", options={"xatol": 1e-4})
    return found.x, found.fun


@pytest.mark.skipif(not LAVAPIPE.exists(), reason="Mesa's lavapipe is not installed")
def test_gpu_screens_report_the_propagated_minimum_not_the_cached_one(tmp_path, monkeypatch):
    # On a 300 s cache the interpolated minimum is up to 15 m off the propagated one; each reported
    # pair is moved to the minimum of python-sgp4's separation (scipy), within the 2.4 mm by which
    # the library's SGP4 positions and python-sgp4's differ over these sets and epochs.
    monkeypatch.setenv("VK_ICD_FILENAMES", str(LAVAPIPE))
    monkeypatch.setenv("VELUNOR_GPU_ALLOW_SOFTWARE", "1")
    monkeypatch.delenv("VELUNOR_GPU_ADAPTER", raising=False)
    out = run_json_child(COARSE_CHILD, data_directory(tmp_path), SETS, timeout=300)
    assert not any(MANY_LINE in m or ONE_LINE in m for m in out["log"]), out["log"]  # the GPU answered
    assert len(out["many"]) >= 5 and len(out["one"]) >= 1
    sats = satrecs()
    for a, b, seconds, distance in out["many"] + out["one"]:
        tca, minimum = peer_minimum(sats, a, b, seconds)
        assert abs(seconds - tca) < 1.0, (a, b)
        assert distance == pytest.approx(minimum, abs=3e-6), (a, b)
