"""The GPU path across os.fork(), on Mesa's lavapipe: a child forked after its parent opened the
device falls back to the CPU at once, with one INFO line, and gives the CPU's ephemerides bit for
bit while the parent's device keeps working. Everything runs in child processes with time-outs,
since the GPU context is built once per process from its environment."""

from pathlib import Path

import pytest

from child_process import data_directory, run_json_child

LAVAPIPE = Path("/usr/share/vulkan/icd.d/lvp_icd.x86_64.json")
DATA = Path(__file__).resolve().parents[1] / "data"
SETS_2013 = DATA / "batch_sgp4" / "sets.tle"
EOP_2013 = (DATA / "batch_sgp4" / "finals.1980", DATA / "eop" / "tai-utc.dat")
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
