"""Native calls that come back while the interpreter shuts down. Each scenario runs in a child
process under a timeout, so an abort at exit shows as the child's status."""

import json
import os
import subprocess
import sys
import textwrap

import pytest

from child_process import DATA, data_directory

# The data files that load_data_files requires, mutually consistent: the Sun and Moon tables and
# the Earth-orientation data that covers them.
REQUIRED = (DATA / "sun_moon" / "finals.1980", DATA / "sun_moon" / "tai-utc.dat", DATA / "sun_moon" / "sun.441",
            DATA / "sun_moon" / "moon.441", DATA / "eop" / "finals.2000", DATA / "eop" / "space-weather.csv")


def run_child(code, directory, *args, timeout):
    """Runs `code` (dedented) with `args` in sys.argv[1:] and the data directory `directory`."""
    env = dict(os.environ, VELUNOR_ASSET_DIRECTORY=str(directory), VELUNOR_DATA_AUTO_UPDATE="false")
    return subprocess.run([sys.executable, "-c", textwrap.dedent(code), *map(str, args)], capture_output=True,
                          text=True, env=env, timeout=timeout)


# Four daemon threads propagate 100,000 epochs in a loop, with the interpreter lock released, while
# the main thread leaves; with logging on, daemon threads also reload the data files, whose worker
# threads forward a record per file. The threads that come back after shutdown began must end
# quietly: exit status 0, nothing on stderr.
NATIVE_CALLS_AT_EXIT = """
    import logging, os, sys, threading, time
    from velunor.data import load_data_files
    from velunor.elements import TLE
    from velunor.propagation import SGP4
    from velunor.time import TimeSpan

    tle = TLE("1 25544U 98067A   26150.51748228  .00011776  00000+0  21767-3 0  9998",
              "2 25544  51.6337  27.5746 0007245 114.7080 245.4664 15.49496548569014")
    epochs = [tle.epoch + TimeSpan.from_seconds(float(i)) for i in range(100_000)]

    def propagate():
        sgp4 = SGP4(tle)
        while True:
            sgp4.get_states_at_epochs(epochs)

    def reload():
        while True:
            load_data_files()

    workers = [propagate] * 4
    if sys.argv[1:] == ["logging"]:
        logging.basicConfig(level=logging.INFO, handlers=[logging.FileHandler(os.devnull)])
        load_data_files()
        workers += [reload] * 3
    for work in workers:
        threading.Thread(target=work, daemon=True).start()
    time.sleep(0.5)
"""


@pytest.mark.parametrize("mode", ["quiet", "logging"])
def test_native_calls_coming_back_at_exit_end_quietly(tmp_path, mode):
    directory = data_directory(tmp_path, REQUIRED)
    for _ in range(5):  # the abort came in most runs, not in every one
        result = run_child(NATIVE_CALLS_AT_EXIT, directory, mode, timeout=60)
        assert (result.returncode, result.stderr) == (0, "")
