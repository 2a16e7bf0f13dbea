"""The interpreter lock against the library's own locks, and native calls that come back while the
interpreter shuts down. Each scenario runs in a child process under a timeout, so a deadlock fails
its test instead of hanging the run, and an abort at exit shows as the child's status."""

import datetime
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
LONG_TABLE_DAYS = 20_000  # about 2.3 MB of rows: the load takes long enough for a lookup to meet it
FIRST_DAY = datetime.date(2000, 1, 1)  # MJD 51544


def run_child(code, directory, *args, timeout):
    """Runs `code` (dedented) with `args` in sys.argv[1:] and the data directory `directory`."""
    env = dict(os.environ, VELUNOR_ASSET_DIRECTORY=str(directory), VELUNOR_DATA_AUTO_UPDATE="false")
    return subprocess.run([sys.executable, "-c", textwrap.dedent(code), *map(str, args)], capture_output=True,
                          text=True, env=env, timeout=timeout)


@pytest.fixture
def long_space_weather(tmp_path):
    """A data directory whose space-weather.csv holds LONG_TABLE_DAYS rows on consecutive days with
    the values of the fixture's first row, except that the first and the last row give F10.7 alone
    (their Kp and Ap cells blank, as in the monthly predictions), which the load notes."""
    directory = data_directory(tmp_path, REQUIRED)
    header, row = (DATA / "eop" / "space-weather.csv").read_text().splitlines()[:2]
    values = row.split(",")[1:]
    flux_only = values[:2] + [""] * 18 + values[20:]  # cells KP1 to AP_AVG blank
    days = [FIRST_DAY + datetime.timedelta(days=n) for n in range(LONG_TABLE_DAYS)]
    lines = [header, *(",".join([day.isoformat(), *(flux_only if day in (days[0], days[-1]) else values)])
                       for day in days)]
    (directory / "space-weather.csv").write_text("\n".join(lines) + "\n")
    return directory


# The loader thread forwards its first record (DEBUG, the first row's blank Ap) from inside the
# load; the main thread, woken by that record, looks the table up at once. A loader that forwards
# records while it holds the table's lock, from which the lookup waits with the interpreter lock
# held, deadlocks at its later records.
LOOKUP_WOKEN_BY_THE_LOAD = """
    import json, logging, threading
    import velunor
    from velunor.data import VeluNorData, load_data_files
    from velunor.enums import TimeSystem
    from velunor.time import ModifiedJulianDate

    velunor.set_native_log_level("debug")
    records, first_record = [], threading.Event()

    class Signal(logging.Handler):
        def emit(self, record):
            records.append(record.levelname)
            first_record.set()

    logger = logging.getLogger("velunor.eop.space_weather")
    logger.setLevel(logging.DEBUG)
    logger.addHandler(Signal())
    failures = []

    def load():
        try:
            load_data_files()
        except Exception as error:
            failures.append(str(error))

    loader = threading.Thread(target=load, daemon=True)
    loader.start()
    assert first_record.wait(60), failures
    fields = VeluNorData.space_weather.at(ModifiedJulianDate(51544 + 100, 0, TimeSystem.UTC))
    loader.join()
    print(json.dumps({"ap_avg": fields.ap_avg, "records": records, "failures": failures}))
"""


def test_lookup_woken_by_a_load_record_gets_the_table(long_space_weather):
    result = run_child(LOOKUP_WOKEN_BY_THE_LOAD, long_space_weather, timeout=60)
    assert result.returncode == 0, result.stderr
    row = (DATA / "eop" / "space-weather.csv").read_text().splitlines()[1].split(",")
    assert json.loads(result.stdout) == {"ap_avg": float(row[20]), "records": ["DEBUG", "DEBUG", "INFO"],
                                         "failures": []}


# The reported case: a lookup a few milliseconds after the load began, while the loader holds the
# table's lock with nothing logged until its closing INFO. Which delay meets the load depends on the
# machine; on the one the fault was found on, 10 and 20 ms did.
LOOKUP_DURING_THE_LOAD = """
    import logging, sys, threading, time
    from velunor.data import VeluNorData, load_data_files

    logging.basicConfig(level=logging.INFO, format="%(levelname)s %(name)s: %(message)s")
    from velunor.enums import TimeSystem
    from velunor.time import ModifiedJulianDate

    loader = threading.Thread(target=load_data_files, daemon=True)
    loader.start()
    time.sleep(float(sys.argv[1]))
    print(VeluNorData.space_weather.at(ModifiedJulianDate(51544 + 100, 0, TimeSystem.UTC)).ap_avg)
    loader.join()
"""


@pytest.mark.parametrize("delay", [0.005, 0.01, 0.02])
def test_lookup_during_a_load_that_warns_returns(long_space_weather, delay):
    result = run_child(LOOKUP_DURING_THE_LOAD, long_space_weather, delay, timeout=30)
    assert result.returncode == 0, result.stderr
    # the load's closing record
    assert "INFO velunor.eop.space_weather: space-weather.csv at " in result.stderr
    assert ": 2 of 20000 rows leave indices blank, the first on line 2 (2000-01-01)" in result.stderr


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
