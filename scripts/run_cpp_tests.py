#!/usr/bin/env python3
"""Runs a GoogleTest binary's tests in a few long-lived processes instead of one process per test.

ctest starts the binary once per test. For the sanitized binary a start costs more than most tests
(the sanitizer maps its shadow memory and registers every global of a large binary), so over the
whole suite the starts cost more than the tests. Here each worker runs a batch of tests of one
suite in one process and follows its progress line by line, which keeps what ctest gives:

- every test has a time-out (longer for the GPU suites, whose pipelines compile on the software
  adapter); a test that passes it is reported by name and its process killed, and the tests of the
  batch that had not started run on in a new process;
- a test that crashes or aborts (a sanitizer report) is reported by name with its output, and the
  rest of its batch runs on in a new process;
- the slowest suites (the GPU ones) start first, so no worker is left with a long test at the end.

Usage: run_cpp_tests.py BINARY [--jobs N] [--timeout S] [--gpu-timeout S] [--batch N]
Exit status 0 when every test passed (or was skipped), 1 otherwise.
"""

import argparse
import os
import queue
import re
import signal
import subprocess
import sys
import threading
import time

RESULT_RE = re.compile(r"^\[\s+(OK|FAILED|SKIPPED)\s+\] ([^\s,]+).*?(?:\((\d+) ms\))?\s*$")
RUN_RE = re.compile(r"^\[ RUN      \] (\S+)")


def list_tests(binary):
    """Every test of the binary as 'Suite.Name', in the binary's own order."""
    out = subprocess.run([binary, "--gtest_list_tests"], check=True, capture_output=True, text=True, timeout=120).stdout
    tests, suite = [], None
    for line in out.splitlines():
        if not line.strip():
            continue
        if not line.startswith(" "):
            suite = line.split("#")[0].strip()
        else:
            tests.append(suite + line.split("#")[0].strip())
    # Disabled tests are listed but never run, as under ctest.
    return [name for name in tests if "DISABLED_" not in name]


def is_gpu(name):
    return "Gpu" in name


def make_batches(tests, batch_size):
    """Consecutive tests of one suite, at most batch_size a batch; GPU suites first, one test a batch."""
    gpu, other = [], []
    current, current_suite = [], None
    for name in tests:
        suite = name.split(".", 1)[0]
        if is_gpu(name):
            gpu.append([name])
            continue
        if current and (suite != current_suite or len(current) >= batch_size):
            other.append(current)
            current = []
        current.append(name)
        current_suite = suite
    if current:
        other.append(current)
    return gpu + other


class Runner:
    def __init__(self, binary, timeout, gpu_timeout):
        self.binary = binary
        self.timeout = timeout
        self.gpu_timeout = gpu_timeout
        self.lock = threading.Lock()
        self.passed = 0
        self.skipped = 0
        self.failed = []  # (name, reason)
        self.durations = []  # (seconds, name)
        self.started = time.monotonic()

    def report(self, name, status, output, reason="", ms=None):
        with self.lock:
            if ms is not None:
                self.durations.append((int(ms) / 1000.0, name))
            if status == "OK":
                self.passed += 1
            elif status == "SKIPPED":
                self.skipped += 1
            else:
                self.failed.append((name, reason or status))
                sys.stdout.write(f"\n---- {name}: {reason or status} ----\n{output}\n")
                sys.stdout.flush()

    def run_batch(self, batch):
        """Runs the batch; returns the tests that still have to run (after a crash or a time-out)."""
        env = dict(os.environ)
        env["GTEST_COLOR"] = "no"
        proc = subprocess.Popen(
            [self.binary, "--gtest_filter=" + ":".join(batch), "--gtest_color=no"],
            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL,
            env=env, start_new_session=True, text=True, errors="replace", bufsize=1)
        lines = queue.Queue()

        def pump():
            for line in proc.stdout:
                lines.put(line)
            lines.put(None)

        reader = threading.Thread(target=pump, daemon=True)
        reader.start()
        done = set()
        current, deadline, output = None, None, []
        eof = False
        while not eof:
            wait = None if deadline is None else max(0.0, deadline - time.monotonic())
            try:
                line = lines.get(timeout=wait if wait is None else min(wait, 5.0))
            except queue.Empty:
                if deadline is not None and time.monotonic() >= deadline:
                    os.killpg(proc.pid, signal.SIGKILL)
                    proc.wait()
                    limit = self.gpu_timeout if is_gpu(current) else self.timeout
                    self.report(current, "TIMEOUT", "".join(output), f"timed out after {limit} s")
                    done.add(current)
                    reader.join(timeout=10)
                    return [t for t in batch if t not in done]
                continue
            if line is None:
                eof = True
                break
            match = RUN_RE.match(line)
            if match:
                current = match.group(1)
                output = [line]
                limit = self.gpu_timeout if is_gpu(current) else self.timeout
                deadline = time.monotonic() + limit
                continue
            output.append(line)
            match = RESULT_RE.match(line)
            if match and match.group(2) == current:
                self.report(current, match.group(1), "".join(output), ms=match.group(3))
                done.add(current)
                current, deadline, output = None, None, []
        status = proc.wait()
        if current is not None:
            # The process ended inside a test: a crash, an abort or a sanitizer report.
            self.report(current, "CRASHED", "".join(output), f"process ended with status {status} inside the test")
            done.add(current)
            return [t for t in batch if t not in done]
        if status != 0 and not self.failed_in(batch):
            # Ended outside any test (start-up or exit, e.g. a leak report) with no test failing.
            self.report(batch[0], "FAILED", "".join(output), f"process ended with status {status} outside a test")
            done.update(batch)
        missing = [t for t in batch if t not in done]
        if missing and status == 0:
            for name in missing:
                self.report(name, "FAILED", "", "the binary did not run this test")
            return []
        return missing

    def failed_in(self, batch):
        with self.lock:
            names = {name for name, _ in self.failed}
        return any(name in names for name in batch)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("binary")
    parser.add_argument("--jobs", type=int, default=os.cpu_count() or 1)
    parser.add_argument("--timeout", type=float, default=300.0)
    parser.add_argument("--gpu-timeout", type=float, default=1200.0)
    parser.add_argument("--batch", type=int, default=40)
    args = parser.parse_args()

    tests = list_tests(args.binary)
    work = queue.Queue()
    for batch in make_batches(tests, args.batch):
        work.put(batch)
    runner = Runner(args.binary, args.timeout, args.gpu_timeout)
    active = [0]
    active_lock = threading.Lock()

    def worker():
        while True:
            with active_lock:
                try:
                    batch = work.get_nowait()
                except queue.Empty:
                    if active[0] == 0:
                        return
                    batch = None
                else:
                    active[0] += 1
            if batch is None:
                time.sleep(0.2)
                continue
            rest = runner.run_batch(batch)
            with active_lock:
                # Requeued before this worker counts as idle, so no other worker ends while work remains.
                if rest:
                    work.put(rest)
                active[0] -= 1

    threads = [threading.Thread(target=worker) for _ in range(max(1, args.jobs))]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()

    elapsed = time.monotonic() - runner.started
    total = runner.passed + runner.skipped + len(runner.failed)
    print(f"\n{runner.passed} passed, {runner.skipped} skipped, {len(runner.failed)} failed of {len(tests)} tests "
          f"in {elapsed:.1f} s ({args.jobs} processes at a time)")
    if total != len(tests):
        print(f"{len(tests) - total} tests have no result")
    slowest = sorted(runner.durations, reverse=True)[:10]
    if slowest:
        print("slowest: " + ", ".join(f"{name} {seconds:.1f} s" for seconds, name in slowest))
    for name, reason in sorted(runner.failed):
        print(f"  FAILED {name}: {reason}")
    return 0 if not runner.failed and total == len(tests) else 1


if __name__ == "__main__":
    sys.exit(main())
