"""The Constellation class: its mapping surface, its shared ephemeris cache, ephemerides and states
at an epoch, against python-sgp4 2.27 on the CelesTrak GP groups "stations" and "weather" of
2026-05-30 (tests/data/tle; LEO, SSO and geostationary sets). TEME states agree within 1e-6 km and
1e-9 km/s (the two SGP4 codes differ only in rounding); rotated states are the library's own
TEMEFrameTransform of the TEME states, bit for bit.
"""

import logging
import math
import threading
from pathlib import Path

import pytest
from sgp4.api import Satrec

from child_process import data_directory, run_json_child
import velunor
from velunor.bodies import Constellation, Satellite, Sensor
from velunor.catalogs import TLECatalog
from velunor.elements import TLE, GeodeticPosition
from velunor.enums import ReferenceFrame, TimeSystem
from velunor.time import ModifiedJulianDate, TimeSpan

DATA = Path(__file__).resolve().parents[1] / "data" / "tle"
NS = 1_000_000_000
DAY = 61190  # 2026-05-30
GROUPS = ["stations_2026-05-30.tle", "weather_2026-05-30.tle"]


def utc(seconds):
    return ModifiedJulianDate(DAY, round(seconds * NS), TimeSystem.UTC)


def peer_sets():
    """Satellite number -> (Satrec, epoch seconds) of every set of the groups (a later set of a
    number replaces an earlier one, as in the catalog). The epoch is the library's own reading of
    the set (TLE.epoch): the peer then runs at the same time since the epoch, which isolates the
    propagation from the reading of the epoch field (a one-double parse of it lands within a
    microsecond)."""
    sets = {}
    for name in GROUPS:
        lines = [line.rstrip("\r\n") for line in (DATA / name).read_text().splitlines() if line.strip()]
        for k in range(0, len(lines), 3):
            epoch = TLE(lines[k + 1], lines[k + 2]).epoch
            seconds = (epoch.days - DAY) * 86400.0 + epoch.nanoseconds / NS
            sets[int(lines[k + 1][2:7])] = (Satrec.twoline2rv(lines[k + 1], lines[k + 2]), seconds)
    return sets


PEERS = peer_sets()


def peer_state(key, seconds):
    """The peer at the same time since the element epoch (its own tsince entry)."""
    satrec, epoch = PEERS[int(key)]
    return satrec.sgp4_tsince((seconds - epoch) / 60.0)


def catalog_constellation(reverse=False):
    catalogs = [TLECatalog.from_tle_file(str(DATA / name)) for name in GROUPS]
    entries = [(key, catalog[key]) for catalog in catalogs for key in catalog.keys()]
    if reverse:
        entries.reverse()
    constellation = Constellation("groups")
    for key, tle in entries:
        constellation[key] = Satellite.from_tle(tle)
    return constellation


def assert_near_peer(key, seconds, position, velocity):
    error, r, v = peer_state(key, seconds)
    assert error == 0, key
    assert math.dist(position, r) <= 1e-6, (key, seconds)
    if velocity is not None:
        assert math.dist(velocity, v) <= 1e-9, (key, seconds)


# ---- the mapping surface --------------------------------------------------------------------------

ISS = ("1 25544U 98067A   26150.51748228  .00011776  00000+0  21767-3 0  9998",
       "2 25544  51.6337  27.5746 0007245 114.7080 245.4664 15.49496548569014")


def iss():
    return Satellite.from_tle(TLE(*ISS))


def test_a_new_constellation_is_empty_and_named():
    c = Constellation()
    assert (c.name, c.count, len(c), c.keys(), list(c)) == (None, 0, 0, [], [])
    assert c.ephemeris_cache_start is None and c.ephemeris_cache_end is None
    named = Constellation("alpha")
    assert named.name == "alpha"
    named.name = None
    assert named.name is None
    with pytest.raises(AttributeError, match="^can't delete attribute$"):
        del named.name
    with pytest.raises(TypeError, match="^argument 'name': "):
        named.name = 5
    assert Constellation.__text_signature__ == "(name=None)"
    assert Constellation.cache_ephemeris.__text_signature__ == (
        "($self, start, end, step, purge_on_fail=False, reference_frame=None, device=...)")


def test_membership_as_a_byte_ordered_mapping():
    c = Constellation()
    first, second = iss(), iss().with_id("second")
    c["A"] = first
    c["A"] = second
    assert c.count == 1 and c["A"].id == "second"
    for key in ["B", "25544", "1000", "abc", "ABC"]:
        c.add_satellite(key, first)
    assert c.keys() == ["1000", "25544", "A", "ABC", "B", "abc"]
    assert "A" in c and "Z" not in c
    with pytest.raises(TypeError, match="^argument 'satellite_id': "):
        5 in c
    for call in (lambda: c["Z"], lambda: c.__delitem__("Z")):
        with pytest.raises(KeyError) as raised:
            call()
        assert raised.value.args == ("Z",)
    assert c.get_satellite("Z") is None and c.remove_satellite("Z") is None
    with pytest.raises(TypeError, match="^argument 'satellite': "):
        c["X"] = "not a satellite"
    iterator = iter(c)
    del c["A"]
    assert list(iterator) == ["1000", "25544", "A", "ABC", "B", "abc"]
    assert "A" not in c
    # Copies in and out: neither side reaches the other.
    taken = c["B"]
    taken.name = "changed"
    first.name = "changed too"
    assert c["B"].name == iss().name
    # The key and the satellite's own identifier are two values.
    c.add_satellite("X", iss().with_id("Y"))
    assert "X" in c.keys() and c["X"].id == "Y"


def test_membership_changes_reset_the_window_but_not_the_arcs():
    c = Constellation()
    c.add_satellite("iss", iss())
    c.cache_ephemeris(utc(0), utc(3600), TimeSpan.from_seconds(600.0))
    c.set_ephemeris_cache_range(utc(0), utc(60))
    assert c.remove_satellite("absent") is None
    assert c.ephemeris_cache_start == utc(0)
    c.add_satellite("other", iss())
    assert c.ephemeris_cache_start is None and c.ephemeris_cache_end is None
    c.set_ephemeris_cache_range(utc(0), utc(60))
    assert c.remove_satellite("other") is not None
    assert c.ephemeris_cache_start is None
    assert len(c.get_ephemeris_positions("iss")) == 3 * 7


def test_from_tle_catalog_keys_the_members_by_the_catalog():
    catalog = TLECatalog("named")
    catalog["ISS"] = iss().tle
    c = Constellation.from_tle_catalog(catalog)
    assert (c.name, c.keys(), c["ISS"].id) == ("named", ["ISS"], "ISS")
    assert Constellation().from_tle_catalog(TLECatalog()).count == 0
    with pytest.raises(TypeError, match="^argument 'catalog': "):
        Constellation.from_tle_catalog("file.tle")


# ---- the cache ------------------------------------------------------------------------------------

def test_cached_arcs_and_reports_against_python_sgp4():
    c = catalog_constellation()
    step = TimeSpan.from_seconds(300.0)
    c.cache_ephemeris(utc(0), utc(7200), step)
    assert c.count == len(PEERS)
    for key in c.keys():
        epochs = c.get_ephemeris_epochs(key)
        positions = c.get_ephemeris_positions(key)
        velocities = c.get_ephemeris_velocities(key)
        assert epochs[0] == utc(0) and epochs[-1] == utc(7200) and len(epochs) == 25
        for k, epoch in enumerate(epochs):
            assert_near_peer(key, epoch.nanoseconds / NS, positions[3 * k:3 * k + 3], velocities[3 * k:3 * k + 3])
    # A covering cache is served whole whatever the step; the copies do not share with the cache.
    served = c.get_ephemeris(utc(600), utc(3600), TimeSpan.from_seconds(60.0))
    assert sorted(served) == c.keys()
    assert all(e.number_of_states == 25 for e in served.values())
    # Without a cache every arc is generated at the step and the cache stays as it was.
    fresh = catalog_constellation()
    generated = fresh.get_ephemeris(utc(600), utc(1200), TimeSpan.from_seconds(120.0))
    assert sorted(generated) == fresh.keys()
    for key, ephemeris in generated.items():
        states = ephemeris.get_states()
        assert len(states) == 6
        for state in states:
            assert_near_peer(key, state.epoch.nanoseconds / NS, state.position, state.velocity)
    assert fresh.ephemeris_cache_start is None and fresh.get_ephemeris_positions(fresh.keys()[0]) is None


def test_purging_only_on_request():
    c = Constellation()
    c.add_satellite("iss", iss())
    c.add_satellite("orbitless", Satellite())
    c.cache_ephemeris(utc(0), utc(600), TimeSpan.from_seconds(60.0))
    assert c.keys() == ["iss", "orbitless"] and c.get_ephemeris_positions("orbitless") is None
    assert c.cache_ephemeris(utc(0), utc(600), TimeSpan.from_seconds(60.0), True) is None
    assert c.keys() == ["iss"]
    with pytest.raises(TypeError, match="^argument 'device': "):
        c.cache_ephemeris(utc(0), utc(600), TimeSpan.from_seconds(60.0), device="CPU")


@pytest.mark.parametrize("start, end, step, text", [
    (0, 600, TimeSpan(0, 0), "Integrator step size 0 is not valid"),
    (0, 600, TimeSpan.from_seconds(-60.0), "Integrator step size -60 is not valid"),
    (0, 600, TimeSpan(0, 1), "Ephemeris of 600000000001 states does not fit in memory"),
])
def test_cache_refuses_a_grid_a_satellite_refuses_and_changes_nothing(start, end, step, text):
    c = Constellation()
    c.add_satellite("iss", iss())
    c.cache_ephemeris(utc(0), utc(3600), TimeSpan.from_seconds(600.0))
    with pytest.raises(ValueError, match=f"^{text}$"):
        c.cache_ephemeris(utc(start), utc(end), step)
    with pytest.raises(ValueError, match=f"^{text}$"):
        iss().cache_ephemeris(utc(start), utc(end), step)
    assert (c.ephemeris_cache_start, c.ephemeris_cache_end) == (utc(0), utc(3600))
    assert len(c.get_ephemeris_epochs("iss")) == 7
    with pytest.raises(ValueError, match=f"^{text}$"):
        Constellation().cache_ephemeris(utc(start), utc(end), step)


def test_a_start_after_the_end_is_refused_and_changes_nothing():
    # An inverted window would be recorded as the cache's window; it is refused before anything changes.
    c = Constellation()
    c.add_satellite("iss", iss())
    c.cache_ephemeris(utc(0), utc(3600), TimeSpan.from_seconds(600.0))
    for step in (180.0, -180.0):
        with pytest.raises(ValueError, match="^start epoch must be <= end epoch$"):
            c.cache_ephemeris(utc(600), utc(0), TimeSpan.from_seconds(step))
    assert (c.ephemeris_cache_start, c.ephemeris_cache_end) == (utc(0), utc(3600))
    assert len(c.get_ephemeris_epochs("iss")) == 7


# A member whose integration diverges (its state lies inside the Earth) beside the ISS, in a child
# process whose data directory holds the tables of 2026-05-20..2026-06-10 its force model reads.
# The member first caches its own state (a one-state window).
DIVERGING_MEMBER_CHILD = """
    import json, sys
    from velunor.bodies import Constellation, Satellite
    from velunor.elements import TLE, CartesianState, CartesianVector
    from velunor.enums import ReferenceFrame, TimeSystem
    from velunor.time import ModifiedJulianDate, TimeSpan
    epoch = ModifiedJulianDate(61190, 0, TimeSystem.UTC)
    end = epoch + TimeSpan.from_seconds(86400.0)
    step = TimeSpan.from_seconds(60.0)
    inside = Satellite().with_cartesian_state(CartesianState(epoch, ReferenceFrame.TEME,
                                                             CartesianVector(100.0, 0.0, 0.0),
                                                             CartesianVector(0.0, 1.0, 0.0)))
    inside.cache_ephemeris(epoch, epoch, step)
    found = {}
    for purge in (False, True):
        c = Constellation()
        c.add_satellite("inside", inside)
        c.add_satellite("iss", Satellite.from_tle(TLE(sys.argv[1], sys.argv[2])))
        c.cache_ephemeris(epoch, end, step, purge)
        found[str(purge)] = {"keys": c.keys(),
                             "window": [c.ephemeris_cache_start == epoch, c.ephemeris_cache_end == end],
                             "inside": c.get_ephemeris_positions("inside") if "inside" in c else None,
                             "iss": len(c.get_ephemeris_epochs("iss")),
                             "generated": sorted(c.get_ephemeris(epoch, end, step))}
    print(json.dumps(found))
"""


def test_a_diverging_member_keeps_its_arc_or_is_purged(tmp_path):
    fit_data = Path(__file__).resolve().parents[1] / "data" / "uct" / "fit_data"
    directory = data_directory(tmp_path, [fit_data / name for name in ("finals.1980", "finals.2000", "tai-utc.dat",
                                                                        "sun.441", "moon.441")])
    found = run_json_child(DIVERGING_MEMBER_CHILD, directory, *ISS)
    assert found["False"] == {"keys": ["inside", "iss"], "window": [True, True], "inside": [100.0, 0.0, 0.0],
                              "iss": 1441, "generated": ["iss"]}
    assert found["True"] == {"keys": ["iss"], "window": [True, True], "inside": None, "iss": 1441,
                             "generated": ["iss"]}


def test_window_declarations_and_clearing():
    c = Constellation()
    c.add_satellite("iss", iss())
    c.cache_ephemeris(utc(0), utc(600), TimeSpan.from_seconds(60.0))
    kept = c["iss"]
    tai_end = ModifiedJulianDate(DAY - 1, 5, TimeSystem.TAI)
    c.set_ephemeris_cache_range(utc(100), tai_end)
    assert (c.ephemeris_cache_start, c.ephemeris_cache_end) == (utc(100), tai_end)
    copy = c.with_ephemeris_cache_range(utc(1), utc(2))
    assert (c.ephemeris_cache_start, copy.ephemeris_cache_start, copy.keys()) == (utc(100), utc(1), ["iss"])
    c.set_ephemeris_cache_grid(utc(0), utc(600), TimeSpan.from_seconds(60.0))
    assert c.ephemeris_cache_end == utc(600)
    c.clear_ephemeris_cache()
    assert c.ephemeris_cache_start is None and c.ephemeris_cache_end is None
    assert (c.get_ephemeris_epochs("iss"), c.get_ephemeris_positions("iss"),
            c.get_ephemeris_velocities("iss")) == (None, None, None)
    assert kept.ephemeris is not None and copy.get_ephemeris_positions("iss") is not None


# ---- states at an epoch ---------------------------------------------------------------------------

def test_states_at_an_epoch_against_python_sgp4_and_the_frame_transform():
    c = catalog_constellation()
    epoch = utc(5000.25)
    states = c.get_states_at_epoch(epoch)
    assert sorted(states) == c.keys()
    for key, state in states.items():
        assert_near_peer(key, 5000.25, state.position, state.velocity)
    ids, flat = c.get_states_at_epoch_columns(epoch)
    assert ids == c.keys() and len(flat) == 6 * len(ids)
    for i, key in enumerate(ids):
        assert flat[6 * i:6 * i + 3] == list(states[key].position)
        assert flat[6 * i + 3:6 * i + 6] == list(states[key].velocity)
    # The same states, identical, whatever the insertion order.
    reversed_columns = catalog_constellation(reverse=True).get_states_at_epoch_columns(epoch)
    assert c.get_states_at_epoch_columns(epoch) == reversed_columns
    # Explicit TEME takes the frame road with the identity: the TEME states themselves.
    assert c.get_states_at_epoch_columns(epoch, ReferenceFrame.TEME) == (ids, flat)


@pytest.mark.parametrize("call", [
    lambda c: c.get_states_at_epoch(utc(0), ReferenceFrame.RIC),
    lambda c: c.get_states_at_epoch_columns(utc(0), ReferenceFrame.RIC),
])
def test_an_unreachable_frame_fails_the_call(call):
    for c in (Constellation(), catalog_constellation()):
        with pytest.raises(ValueError, match="^TEMEFrameTransform does not support target frame RIC$"):
            call(c)


def test_missing_earth_orientation_fails_the_call_with_the_lookup_text():
    # The shared test directory holds the finals rows of 2016-17 only.
    with pytest.raises(ValueError, match="^TEMEFrameTransform missing EOP data: .*61190"):
        catalog_constellation().get_states_at_epoch(utc(0), ReferenceFrame.ITRF)


def test_failed_members_are_left_out_and_named_in_the_debug_log(caplog):
    c = Constellation()
    c.add_satellite("orbitless", Satellite())
    step = TimeSpan.from_seconds(60.0)
    previous = velunor.get_native_log_level()
    velunor.set_native_log_level("debug")
    try:
        with caplog.at_level(logging.DEBUG, logger="velunor"):
            assert c.get_states_at_epoch(utc(0)) == {}
            assert c.get_states_at_epoch(utc(0), ReferenceFrame.TEME) == {}
            assert c.get_states_at_epoch_columns(utc(0)) == ([], [])
            assert c.get_ephemeris(utc(0), utc(60), step) == {}
            assert c.get_plot_data(utc(0), utc(60), step) == {}
            c.get_coverage_grid(Sensor(), [GeodeticPosition(0.6, 2.6, 0.0)], utc(0), utc(60), step)
    finally:
        velunor.set_native_log_level(previous)
    # Each left-out member's record says which member it was.
    skipped = [r.getMessage().split(":")[0] for r in caplog.records if r.getMessage().startswith("Skipped")]
    assert skipped == ["Skipped satellite orbitless in states-at-epoch",
                       "Skipped satellite orbitless in states-at-epoch (frame TEME)",
                       "Skipped satellite orbitless in states-at-epoch",
                       "Skipped satellite orbitless in ephemeris generation",
                       "Skipped satellite orbitless in plot-data generation",
                       "Skipped satellite orbitless in ephemeris generation"]


# The J2000 rotation and the geodetic plot columns of 2026 need that year's Earth-orientation rows,
# which the shared test directory does not carry: these checks run in a child process whose data
# directory holds them, and report what they found.
ROTATION_CHILD = """
    import json, sys
    from velunor.bodies import Constellation, Satellite
    from velunor.catalogs import TLECatalog
    from velunor.enums import ReferenceFrame, TimeSystem
    from velunor.frames import TEMEFrameTransform
    from velunor.time import ModifiedJulianDate, TimeSpan
    c = Constellation()
    for path in sys.argv[1:]:
        catalog = TLECatalog.from_tle_file(path)
        for key in catalog.keys():
            c[key] = Satellite.from_tle(catalog[key])
    epoch = ModifiedJulianDate(61190, 5000250000000, TimeSystem.UTC)
    teme = c.get_states_at_epoch(epoch)
    rotated = c.get_states_at_epoch(epoch, ReferenceFrame.J2000)
    transform = TEMEFrameTransform(epoch, ReferenceFrame.J2000)
    mismatched = []
    for key, state in rotated.items():
        r, v = transform.apply(tuple(teme[key].position), tuple(teme[key].velocity))
        if (tuple(state.position) != tuple(r) or tuple(state.velocity) != tuple(v)
                or state.reference_frame != ReferenceFrame.J2000):
            mismatched.append(key)
    iss = Constellation()
    iss.add_satellite("iss", c["25544"])
    start = ModifiedJulianDate(61190, 0, TimeSystem.UTC)
    iss.cache_ephemeris(start, start + TimeSpan.from_seconds(3600.0), TimeSpan.from_seconds(600.0))
    window = (start + TimeSpan.from_seconds(600.0), start + TimeSpan.from_seconds(1200.0))
    plots = iss.get_plot_data(*window, TimeSpan.from_seconds(120.0))
    single = iss.get_plot_data(*window, TimeSpan.from_seconds(0.0))
    print(json.dumps({"count": len(c), "rotated": sorted(rotated), "mismatched": mismatched,
                      "plot_keys": sorted(plots), "epochs": plots["iss"].epochs,
                      "single": single["iss"].epochs}))
"""


def test_rotated_states_and_plot_columns_in_2026(tmp_path):
    found = run_json_child(ROTATION_CHILD, data_directory(tmp_path), *(DATA / name for name in GROUPS))
    assert len(found["rotated"]) == found["count"] == len(PEERS)
    assert found["mismatched"] == []
    assert found["plot_keys"] == ["iss"]
    assert [e[11:19] for e in found["epochs"]] == ["00:10:00", "00:12:00", "00:14:00", "00:16:00", "00:18:00",
                                                   "00:20:00"]
    assert [e[11:19] for e in found["single"]] == ["00:10:00"]


ONE_WORKER_CHILD = """
    import json, sys
    import velunor
    velunor.set_thread_count(1)
    from velunor.bodies import Constellation, Satellite
    from velunor.catalogs import TLECatalog
    from velunor.enums import TimeSystem
    from velunor.time import ModifiedJulianDate, TimeSpan
    entries = []
    for path in sys.argv[1:]:
        catalog = TLECatalog.from_tle_file(path)
        entries += [(key, catalog[key]) for key in catalog.keys()]
    c = Constellation()
    for key, tle in reversed(entries):
        c[key] = Satellite.from_tle(tle)
    start = ModifiedJulianDate(61190, 0, TimeSystem.UTC)
    c.cache_ephemeris(start, start + TimeSpan.from_seconds(3600.0), TimeSpan.from_seconds(600.0))
    arcs = {key: c.get_ephemeris_positions(key) + c.get_ephemeris_velocities(key) for key in c.keys()}
    columns = c.get_states_at_epoch_columns(start + TimeSpan.from_seconds(1234.5))
    print(json.dumps({"threads": velunor.get_thread_count(), "arcs": arcs, "columns": columns}))
"""


def test_one_worker_and_reversed_insertion_give_identical_results(tmp_path):
    found = run_json_child(ONE_WORKER_CHILD, data_directory(tmp_path), *(DATA / name for name in GROUPS))
    assert found["threads"] == 1
    c = catalog_constellation()
    c.cache_ephemeris(utc(0), utc(3600), TimeSpan.from_seconds(600.0))
    assert found["arcs"] == {key: c.get_ephemeris_positions(key) + c.get_ephemeris_velocities(key) for key in c.keys()}
    assert tuple(found["columns"]) == c.get_states_at_epoch_columns(utc(1234.5))


def test_plot_data_refuses_a_step_of_another_class():
    c = Constellation()
    c.add_satellite("iss", iss())
    with pytest.raises(TypeError, match="^argument 'step': "):
        c.get_plot_data(utc(600), utc(1200), 60.0)


def test_a_running_cache_build_holds_the_constellation_exclusively():
    c = catalog_constellation()
    errors = []
    worker = threading.Thread(target=c.cache_ephemeris, args=(utc(0), utc(86400), TimeSpan.from_seconds(5.0)))
    worker.start()
    while worker.is_alive():
        try:
            c.keys()
        except RuntimeError as error:
            errors.append(str(error))
    worker.join()
    assert errors and set(errors) == {"Already mutably borrowed"}
    assert c.get_ephemeris_epochs(c.keys()[0])[-1] == utc(86400)
