"""The GPU path across os.fork() and at interpreter exit, on Mesa's lavapipe: a child forked after
its parent opened the device falls back to the CPU at once, with one INFO line, and gives the CPU's
ephemerides bit for bit while the parent's device keeps working; an interpreter that exits while
daemon threads are inside GPU screens ends cleanly, every time. Everything runs in child processes
with time-outs, since the GPU context is built once per process from its environment."""

import os
import subprocess
import sys
import textwrap
from pathlib import Path

import pytest

from child_process import EOP_2026, data_directory, run_json_child

LAVAPIPE = Path("/usr/share/vulkan/icd.d/lvp_icd.x86_64.json")
DATA = Path(__file__).resolve().parents[1] / "data"
SETS_2013 = DATA / "batch_sgp4" / "sets.tle"
EOP_2013 = (DATA / "batch_sgp4" / "finals.1980", DATA / "eop" / "tai-utc.dat")
STARLINK = DATA / "constellation" / "starlink_2026-05-30_first260.tle"
FORK_LINE = "GPU: this process was forked after its parent opened the GPU device; falling back to no-GPU"

pytestmark = pytest.mark.skipif(not LAVAPIPE.exists(), reason="Mesa's lavapipe is not installed")

# The parent caches eight real sets on the GPU, then forks; the child caches them twice with the
# GPU asked for and once on the CPU, and reports through a pipe. A child still running after 60 s
# is killed and reported as hung.
FORK_CHILD = """
    import json, logging, os, sys, time
    from velunor.bodies import Constellation, Satellite
    from velunor.elements import TLE
    from velunor.enums import DevicePreference, ReferenceFrame, TimeSystem
    from velunor.time import ModifiedJulianDate, TimeSpan
    lines = open(sys.argv[1]).read().splitlines()[:16]
    messages = []
    class Keep(logging.Handler):
        def emit(self, record):
            messages.append([record.name, record.levelname, record.getMessage()])
    logging.getLogger("velunor").addHandler(Keep())
    logging.getLogger("velunor").setLevel(logging.INFO)

    def cache(device):
        c = Constellation()
        for first, second in zip(lines[0::2], lines[1::2]):
            c[first[2:7]] = Satellite.from_tle(TLE(first[:69], second[:69]))
        c.cache_ephemeris(ModifiedJulianDate(56573, 0, TimeSystem.UTC), ModifiedJulianDate(56575, 0, TimeSystem.UTC),
                          TimeSpan(0, 3600 * 10**9), reference_frame=ReferenceFrame.TEME, device=device)
        return {key: [c.get_ephemeris_positions(key), c.get_ephemeris_velocities(key)] for key in c.keys()}

    parent_gpu = cache(DevicePreference.GPU)
    parent_opened = any("selected adapter" in m for _, _, m in messages)
    read, write = os.pipe()
    pid = os.fork()
    if pid == 0:
        os.close(read)
        messages.clear()
        start = time.monotonic()
        gpu = [cache(DevicePreference.GPU), cache(DevicePreference.GPU)]
        seconds = time.monotonic() - start
        cpu = cache(DevicePreference.CPU)
        report = {"seconds": seconds, "members": len(cpu), "same_as_cpu": gpu[0] == cpu and gpu[1] == cpu,
                  "gpu_lines": [[level, m] for name, level, m in messages if name == "velunor.gpu"]}
        os.write(write, json.dumps(report).encode())
        os._exit(0)
    os.close(write)
    deadline = time.monotonic() + 60
    while os.waitpid(pid, os.WNOHANG)[0] == 0:
        if time.monotonic() > deadline:
            os.kill(pid, 9)
            os.waitpid(pid, 0)
            break
        time.sleep(0.05)
    text = b""
    while chunk := os.read(read, 65536):
        text += chunk
    child = json.loads(text) if text else "hung"
    print(json.dumps({"parent_opened": parent_opened, "child": child,
                      "parent_again_same": cache(DevicePreference.GPU) == parent_gpu}))
"""


def lavapipe_environment(monkeypatch):
    monkeypatch.setenv("VK_ICD_FILENAMES", str(LAVAPIPE))
    monkeypatch.setenv("VELUNOR_GPU_ALLOW_SOFTWARE", "1")
    monkeypatch.delenv("VELUNOR_GPU_ADAPTER", raising=False)
    monkeypatch.delenv("VELUNOR_GPU_TIMEOUT_SECONDS", raising=False)


def test_a_child_forked_after_the_device_opened_falls_back_to_the_cpu(tmp_path, monkeypatch):
    lavapipe_environment(monkeypatch)
    out = run_json_child(FORK_CHILD, data_directory(tmp_path, EOP_2013), SETS_2013, timeout=240)
    assert out["parent_opened"]
    child = out["child"]
    assert child != "hung", "the child's GPU call did not return within 60 s"
    assert child["members"] == 8
    assert child["seconds"] < 30
    assert child["same_as_cpu"]
    assert child["gpu_lines"] == [["INFO", FORK_LINE]]
    assert out["parent_again_same"]


# Eight daemon threads, each with its own constellation of two Starlink sets, screen them on the
# GPU in a loop: short calls, so that a thread is often building its bind groups. The main thread
# returns once a screen has come back, after a random pause of up to 0.3 s, while the others are
# mid-call.
EXIT_CHILD = """
    import logging, random, sys, threading, time
    from velunor.bodies import Constellation, Satellite
    from velunor.elements import TLE
    from velunor.enums import DevicePreference, TimeSystem
    from velunor.time import ModifiedJulianDate, TimeSpan
    lines = open(sys.argv[1]).read().splitlines()
    cpu_screens = []
    class Keep(logging.Handler):
        def emit(self, record):
            if "pairs passed radius filter" in record.getMessage():
                cpu_screens.append(record)
    logging.getLogger("velunor").addHandler(Keep())
    logging.getLogger("velunor").setLevel(logging.INFO)
    def utc(seconds):
        return ModifiedJulianDate(61190, round(seconds * 10**9), TimeSystem.UTC)
    answered = threading.Event()
    def screen_forever():
        c = Constellation()
        for k in (0, 3):
            name = lines[k].strip()
            c.add_satellite(name, Satellite.from_tle(TLE(lines[k + 1], lines[k + 2], name)).with_id(name))
        c.cache_ephemeris(utc(0.0), utc(660.0), TimeSpan.from_seconds(60.0))
        while True:
            c.get_ca_report_vs_many(utc(0.0), utc(600.0), 5000.0, device=DevicePreference.GPU)
            answered.set()
    for _ in range(8):
        threading.Thread(target=screen_forever, daemon=True).start()
    if not answered.wait(60):
        sys.exit("no screen came back")
    print("cpu" if cpu_screens else "gpu", flush=True)
    time.sleep(random.uniform(0.0, 0.3))
"""

EXIT_TRIALS = 16


def test_exit_while_daemon_threads_are_inside_gpu_calls_is_clean(tmp_path, monkeypatch):
    lavapipe_environment(monkeypatch)
    env = dict(os.environ, VELUNOR_ASSET_DIRECTORY=str(data_directory(tmp_path, EOP_2026)),
               VELUNOR_DATA_AUTO_UPDATE="false")
    code = textwrap.dedent(EXIT_CHILD)
    for trial in range(EXIT_TRIALS):
        result = subprocess.run([sys.executable, "-c", code, str(STARLINK)], capture_output=True, text=True, env=env,
                                timeout=60)
        assert result.returncode == 0, (trial, result.returncode, result.stderr[-2000:])
        assert "panicked" not in result.stderr, (trial, result.stderr[-2000:])
        assert result.stdout.strip() == "gpu", (trial, result.stdout)
