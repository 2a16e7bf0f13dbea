#!/usr/bin/env python3
"""Stress check: processes that exit while background refreshes of their data files run.

    PYTHONPATH=build/python python3 bench/data/stress_exit_during_refresh.py [--runs N] [--jobs J]
        [--helper build/velunor_ensure_helper]

Every run starts from a data directory whose files are two days old, so load_data_files() (or the
C++ helper, with --helper) starts one background refresh per stale file and returns; the process
then exits at once while the refreshes wait for the local data service, which answers each request
after 50 to 70 ms. A run fails when the process is ended by a signal or exits non-zero, or when a
data file afterwards is neither the stale copy nor the served one in full. Not part of the test
suite: it takes a minute or two and reports counts.
"""

import argparse
import concurrent.futures
import json
import os
import random
import shutil
import signal
import subprocess
import sys
import tempfile
import time
from pathlib import Path

TESTS = Path(__file__).resolve().parents[2] / "tests"
# Stale copies in the data directory, and what the service serves instead (finals.2000 differs, so
# a replaced file can be told from the stale one).
LOCAL = {
    "finals.1980": TESTS / "data" / "sun_moon" / "finals.1980",
    "finals.2000": TESTS / "data" / "eop" / "finals.2000",
    "tai-utc.dat": TESTS / "data" / "eop" / "tai-utc.dat",
    "space-weather.csv": TESTS / "data" / "eop" / "space-weather.csv",
    "moon.441": TESTS / "data" / "sun_moon" / "moon.441",
    "sun.441": TESTS / "data" / "sun_moon" / "sun.441",
}
SERVED = dict(LOCAL, **{"finals.2000": TESTS / "data" / "downloads" / "finals.2000"})
TWO_DAYS = 2 * 86400


def start_service(root):
    server = subprocess.Popen([sys.executable, str(TESTS / "data_server.py"), str(root)], stdout=subprocess.PIPE,
                              text=True)
    port = int(server.stdout.readline().split()[1])
    return server, f"http://127.0.0.1:{port}/v1"


def stale_directory(path):
    path.mkdir()
    old = time.time() - TWO_DAYS
    for name, source in LOCAL.items():
        shutil.copyfile(source, path / name)
        os.utime(path / name, (old, old))


def one_run(index, work, base, helper):
    data = work / f"run{index}"
    stale_directory(data)
    env = dict(os.environ, VELUNOR_ASSET_DIRECTORY=str(data), VELUNOR_DATA_URL_BASE=base)
    env.pop("VELUNOR_DATA_AUTO_UPDATE", None)
    if helper:
        command = [helper, "finals.2000"]
    else:
        command = [sys.executable, "-c", "import velunor.data as d; d.load_data_files()"]
    result = subprocess.run(command, env=env, capture_output=True, text=True, timeout=120)
    problems = []
    if result.returncode < 0:
        problems.append(f"signal {signal.Signals(-result.returncode).name}")
    elif result.returncode != 0:
        problems.append(f"exit status {result.returncode}: {result.stderr.strip()[-300:]}")
    for name in LOCAL:
        content = (data / name).read_bytes()
        if content != LOCAL[name].read_bytes() and content != SERVED[name].read_bytes():
            problems.append(f"{name} is neither the stale nor the served copy ({len(content)} bytes)")
    shutil.rmtree(data, ignore_errors=True)
    return problems


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--runs", type=int, default=250)
    parser.add_argument("--jobs", type=int, default=4)
    parser.add_argument("--helper", help="run this C++ ensure helper instead of a Python process")
    args = parser.parse_args()

    with tempfile.TemporaryDirectory() as scratch:
        work = Path(scratch)
        root = work / "service"
        (root / ".behaviour").mkdir(parents=True)
        rng = random.Random(1)
        for name, source in SERVED.items():
            shutil.copyfile(source, root / name)
            (root / ".behaviour" / f"{name}.json").write_text(json.dumps({"delay": rng.uniform(0.05, 0.07)}))
        server, base = start_service(root)
        failures = {}
        try:
            with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
                runs = pool.map(lambda i: (i, one_run(i, work, base, args.helper)), range(args.runs))
                for index, problems in runs:
                    if problems:
                        failures[index] = problems
        finally:
            server.kill()
            server.wait()
    signals = sum(any(p.startswith("signal") for p in problems) for problems in failures.values())
    for index, problems in sorted(failures.items()):
        print(f"run {index}: {'; '.join(problems)}")
    print(f"{args.runs} runs, {len(failures)} failed, {signals} ended by a signal")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
