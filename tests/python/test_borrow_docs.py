"""A method that reads a Satellite or Constellation (its own receiver, or one passed to it) fails with
RuntimeError "Already mutably borrowed" while another thread changes that object; its doc says so,
with the remedy, as the docs of the methods that change them say "Already borrowed"."""

import re
import threading
import time
import types
from pathlib import Path

import pytest

import velunor
from velunor.bodies import Constellation, Satellite
from velunor.elements import TLE
from velunor.time import TimeSpan

LINES = (Path(__file__).resolve().parents[1] / "data" / "tle" / "stations_2026-05-30.tle").read_text().splitlines()

REMEDY = "or guard a shared one with a lock."
# An argument typed Satellite or Constellation (alone or as the items of a list) in a doc's Args.
ARGUMENT = re.compile(r"\((?:list\[|tuple\[|Sequence\[|dict\[str, )?(?:Satellite|Constellation)\b")
# Static builders of new satellites and constellations read none.
BUILDERS = {"from_tle", "from_tles", "from_tamro_elset", "from_tle_catalog"}


def readers():
    """(qualified name, doc) of every method or function that can meet the shared-borrow error."""
    found = {}
    for module in vars(velunor).values():
        if not isinstance(module, types.ModuleType) or module is velunor._sys:
            continue
        for name, item in vars(module).items():
            if isinstance(item, type):
                for attribute, descriptor in vars(item).items():
                    if attribute.startswith("_") or attribute in BUILDERS or not callable(descriptor):
                        continue
                    doc = getattr(item, attribute).__doc__ or ""
                    own = item in (Satellite, Constellation) and '"Already borrowed"' not in doc
                    if own or ARGUMENT.search(doc.split("Returns:")[0]):
                        found[f"{item.__name__}.{attribute}"] = doc
            elif type(item).__name__ == "builtin_function_or_method":
                doc = item.__doc__ or ""
                if ARGUMENT.search(doc.split("Returns:")[0]):
                    found[f"{module.__name__}.{name}"] = doc
    return found


READERS = readers()


@pytest.mark.parametrize("name", [
    "Constellation.get_states_at_epoch", "Constellation.get_ca_report_vs_one", "Satellite.get_close_approach",
    "Satellite.get_proximity_report", "GeodeticPosition.get_horizon_access_report",
])
def test_the_measured_readers_say_so(name):
    assert name in READERS
    doc = READERS[name]
    assert 'RuntimeError: "Already mutably borrowed" when another thread is changing' in doc
    assert REMEDY in doc


def test_every_reader_says_so_with_the_remedy():
    assert len(READERS) > 80
    silent = sorted(name for name, doc in READERS.items()
                    if '"Already mutably borrowed"' not in doc or REMEDY not in doc.split('"Already mutably borrowed"')[1])
    assert silent == []


def test_a_reader_beside_a_writer_meets_the_documented_error():
    # A Constellation read while a cache_ephemeris loop on another thread changes it.
    c = Constellation()
    c.add_satellite("iss", Satellite.from_tle(TLE(LINES[1], LINES[2], LINES[0].strip())))
    epoch = c.get_satellite("iss").tle.epoch
    stop, errors = threading.Event(), []

    def writer():
        while not stop.is_set():
            c.cache_ephemeris(epoch, epoch + TimeSpan.from_days(1.0), TimeSpan.from_seconds(10.0))

    thread = threading.Thread(target=writer)
    thread.start()
    try:
        deadline = time.monotonic() + 10.0
        while time.monotonic() < deadline:
            try:
                c.get_states_at_epoch(epoch)
            except RuntimeError as error:
                errors.append(str(error))
                break
    finally:
        stop.set()
        thread.join()
    assert errors == ["Already mutably borrowed"]
    assert "Already mutably borrowed" in Constellation.get_states_at_epoch.__doc__
