"""Satellite.cache_ephemeris over long windows: Ctrl-C stops the grid loop promptly and leaves the
satellite's cache as it was, and a window of more states than one call may hold is refused up
front, naming the bound. The interrupted call runs in a child process with a time-out, so a call
that cannot be stopped fails the test instead of hanging it."""

import json
import os
import subprocess
import sys
import textwrap
from pathlib import Path

import pytest

from velunor.bodies import Satellite
from velunor.elements import TLE
from velunor.time import TimeSpan

TLE_TEXT = (Path(__file__).resolve().parents[1] / "data" / "tle" / "stations_2026-05-30.tle").read_text()
LINES = TLE_TEXT.splitlines()


def iss():
    return Satellite.from_tle(TLE(LINES[1], LINES[2], LINES[0].strip()))


def run_child(code, timeout=60):
    env = dict(os.environ, VELUNOR_DATA_AUTO_UPDATE="false")
    result = subprocess.run([sys.executable, "-c", textwrap.dedent(code)], capture_output=True, text=True, env=env,
                            timeout=timeout)
    assert result.returncode == 0, result.stderr
    return json.loads(result.stdout.splitlines()[-1])


def test_sigint_stops_a_long_cache_promptly_and_keeps_the_old_cache():
    # Thirty days at one second: 2,592,001 states, seconds of work; before, the signal was answered
    # only when the whole cache was done (2.0 to 4.7 s after a signal at 0.5 s).
    out = run_child(f"""
        import json, os, signal, threading, time
        from velunor.bodies import Satellite
        from velunor.elements import TLE
        from velunor.time import TimeSpan
        lines = {LINES[:3]!r}
        s = Satellite.from_tle(TLE(lines[1], lines[2], lines[0].strip()))
        epoch = s.tle.epoch
        s.cache_ephemeris(epoch, epoch + TimeSpan.from_seconds(600.0), TimeSpan.from_seconds(60.0))
        before = s.ephemeris_epochs
        sent = []
        def send():
            time.sleep(0.5)
            sent.append(time.monotonic())
            os.kill(os.getpid(), signal.SIGINT)
        threading.Thread(target=send, daemon=True).start()
        try:
            s.cache_ephemeris(epoch, epoch + TimeSpan.from_days(30.0), TimeSpan.from_seconds(1.0))
            raised = None
        except KeyboardInterrupt:
            raised = "KeyboardInterrupt"
        after = time.monotonic() - sent[0] if sent else None
        unchanged = s.ephemeris_epochs == before
        nxt = len(s.cache_ephemeris(epoch, epoch + TimeSpan.from_seconds(120.0), TimeSpan.from_seconds(60.0)).epochs)
        print(json.dumps({{"raised": raised, "after_signal": after, "unchanged": unchanged, "next": nxt}}))
    """)
    assert out["raised"] == "KeyboardInterrupt", out
    assert out["after_signal"] < 1.0, out
    assert out["unchanged"] and out["next"] == 11


@pytest.mark.parametrize("days, step, states", [
    (116.0, 1.0, 10_022_401),  # just over the bound at one second
    (400.0, 2.0, 17_280_001),
])
def test_a_window_over_the_state_bound_is_refused_up_front(days, step, states):
    s = iss()
    epoch = s.tle.epoch
    s.cache_ephemeris(epoch, epoch + TimeSpan.from_seconds(600.0), TimeSpan.from_seconds(60.0))
    before = s.ephemeris_epochs
    with pytest.raises(ValueError) as raised:
        s.cache_ephemeris(epoch, epoch + TimeSpan.from_days(days), TimeSpan.from_seconds(step))
    assert str(raised.value) == (f"Ephemeris of {states} states exceeds the limit of 10000000 states one cache call "
                                 "may hold; cache the window in parts or with a longer step")
    assert s.ephemeris_epochs == before
    assert "10000000 states" in Satellite.cache_ephemeris.__doc__

