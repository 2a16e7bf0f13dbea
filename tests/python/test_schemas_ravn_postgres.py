"""The database ingestion functions on polars, pyarrow and pandas frames: observation rows to TEME
observations (sites against pyerfa's WGS-84 and IAU-82 chain with the finals of tests/data/eop),
element-set rows to a constellation (against Satellite.from_tles and python-sgp4), with their
column, row and layout errors. Every failing row is counted and the first ones named, for any
pool size."""

import logging
import math
from datetime import datetime, timezone
from pathlib import Path

import erfa
import numpy as np
import pandas as pd
import polars as pl
import pyarrow as pa
import pytest
from child_process import run_json_child
from finals_rows import cubic, finals_1980
from sgp4.api import Satrec

import velunor
from velunor.bodies import Constellation, Satellite
from velunor.elements import TLE
from velunor.enums import ReferenceFrame
from velunor.schemas import ravn_postgres_df_to_observations, ravn_postgres_elset_df_to_constellation
from velunor.time import ModifiedJulianDate, TimeSpan

DATA = Path(__file__).resolve().parents[1] / "data"
DEFAULT_ANGULAR_NOISE_RAD = 8.726646259971648e-06
EPOCH = datetime(2016, 12, 23, 6, 56, 40, tzinfo=timezone.utc)
BIG = "1" + "0" * 308  # 1e308 as the library displays it: the shortest exact decimal


def rows(n=3, **columns):
    base = {"id": [f"obs-{k}" for k in range(n)],
            "epoch": [EPOCH] * n,
            "sensor_id": ["S1"] * n,
            "sensor_latitude": [0.5 + 0.01 * (k % 100) for k in range(n)],
            "sensor_longitude": [-1.2 + 0.02 * (k % 100) for k in range(n)],
            "sensor_altitude": [0.2] * n,
            "right_ascension": [0.1] * n,
            "declination": [0.2] * n,
            "range": [700.0] * n}
    base.update(columns)
    return base


def noises(o):
    return o.sensor.angular_noise, o.sensor.range_noise


def test_rows_become_observations_in_row_order():
    frame = pl.DataFrame(rows(3, right_ascension=[1.0, None, 0.3], declination=[0.5, None, -0.2],
                              range=[None, 700.0, None], visual_magnitude=[12.5, None, None],
                              radar_cross_section=[None, 2.0, None], provider_id=["p0", None, None],
                              ravn_id=[None, "r1", None], extra=["x", "y", "z"]),
                         schema_overrides={"declination": pl.Float64})
    a, b, c = ravn_postgres_df_to_observations(frame)
    assert [o.id for o in (a, b, c)] == ["obs-0", "obs-1", "obs-2"]
    assert noises(a) == (DEFAULT_ANGULAR_NOISE_RAD, None) and noises(b) == (None, 0.1)
    assert noises(c) == (DEFAULT_ANGULAR_NOISE_RAD, None)
    e = a.topocentric_state.elements
    assert (e.right_ascension, e.declination, e.range, e.range_rate) == (1.0, 0.5, None, None)
    assert b.topocentric_state.elements.range == 700.0 and b.radar_cross_section == 2.0
    assert a.visual_magnitude == 12.5 and a.expected_satellite_id == "p0" and a.observed_satellite_id is None
    assert b.observed_satellite_id == "r1" and b.expected_satellite_id is None
    assert all(o.sensor.id == "S1" and o.sensor.name is None and o.light_time_correction for o in (a, b, c))
    assert all(o.topocentric_state.reference_frame == ReferenceFrame.TEME and o.signal_measurement is None
               for o in (a, b, c))
    assert a.epoch == ModifiedJulianDate.from_iso("2016-12-23T06:56:40Z")
    # A null optional cell reads as the column being absent.
    only_range = {k: v for k, v in rows(1).items() if k not in ("right_ascension", "declination")}
    (bare,) = ravn_postgres_df_to_observations(pl.DataFrame(only_range))
    e = bare.topocentric_state.elements
    assert (e.right_ascension, e.declination, e.range) == (None, None, 700.0)
    assert noises(bare) == noises(b) and bare.visual_magnitude is None and bare.observed_satellite_id is None


def test_observations_are_independent_values_after_a_failed_call():
    # A failed call builds and discards rows below the failing one; the next call's objects are
    # whole, mutable and share nothing.
    n = 5000
    ids = [f"observation-with-a-long-identifier-{k}" for k in range(n)]
    bad = pl.DataFrame(rows(n, id=ids, right_ascension=[0.1] * (n - 1) + ["x"]), strict=False)
    with pytest.raises(ValueError, match=f"^failed to parse RAVN PostgreSQL row {n - 1}: "):
        ravn_postgres_df_to_observations(bad)
    got = ravn_postgres_df_to_observations(pl.DataFrame(rows(n, id=ids, ravn_id=["r"] * n)))
    a, b = got[0], got[-1]
    a.id, a.observed_satellite_id, a.visual_magnitude = "changed", None, 3.0
    sensor = b.sensor
    sensor.id = "other"
    assert (b.id, b.observed_satellite_id, b.visual_magnitude, b.sensor.id) == (ids[-1], "r", None, "S1")
    assert (a.id, a.observed_satellite_id, a.visual_magnitude) == ("changed", None, 3.0)
    assert [o.id for o in got[1:]] == ids[1:]


def test_sites_in_teme_agree_with_pyerfa():
    n = 40
    mjds = [57735.0 + 0.37 * k for k in range(n)]  # before the leap second of 2016-12-31
    epochs = [datetime(1858, 11, 17, tzinfo=timezone.utc) + pd.Timedelta(days=m).to_pytimedelta() for m in mjds]
    lat = [-1.4 + 0.07 * k for k in range(n)]
    lon = [-3.1 + 0.15 * k for k in range(n)]
    alt = [-0.1 + 0.3 * k for k in range(n)]
    frame = pl.DataFrame({"id": [str(k) for k in range(n)], "epoch": epochs, "sensor_id": ["s"] * n,
                          "sensor_latitude": lat, "sensor_longitude": lon, "sensor_altitude": alt,
                          "range": [900.0] * n})
    got = ravn_postgres_df_to_observations(frame)
    finals = finals_1980(DATA / "eop" / "finals.1980")
    for k, o in enumerate(got):
        mjd = mjds[k]
        xp, yp, dut1 = (cubic(finals, mjd, c) for c in range(3))
        site = erfa.gd2gc(1, lon[k], lat[k], alt[k] * 1000.0) / 1000.0
        rz = erfa.rz(erfa.gmst82(2400000.5, mjd + dut1 / 86400.0), np.eye(3))  # two-part UT1 date
        expected = rz.T @ (erfa.pom00(xp, yp, 0.0).T @ site)
        p = o.topocentric_state.origin_state.position
        assert np.allclose([p.x, p.y, p.z], expected, atol=1e-6, rtol=0), k


def test_polars_pyarrow_and_pandas_frames_agree():
    data = rows(4, right_ascension=[0.1, 0.2, None, 0.4], declination=[0.3, 0.3, None, 0.3],
                ravn_id=["a", None, "c", "d"])
    frames = [pl.DataFrame(data), pa.table(data), pd.DataFrame(data), pl.DataFrame(data).with_columns(
        pl.col("ravn_id").cast(pl.Categorical), pl.col("epoch").dt.replace_time_zone("UTC"))]
    results = [ravn_postgres_df_to_observations(f) for f in frames]
    for other in results[1:]:
        for o, p in zip(results[0], other):
            assert (o.id, o.observed_satellite_id, o.epoch) == (p.id, p.observed_satellite_id, p.epoch)
            assert o.topocentric_state.elements.right_ascension == p.topocentric_state.elements.right_ascension
            assert o.topocentric_state.origin_state.position.x == p.topocentric_state.origin_state.position.x
    chunked = pl.concat([pl.DataFrame(data)[:1], pl.DataFrame(data)[1:3], pl.DataFrame(data)[3:]], rechunk=False)
    assert [o.id for o in ravn_postgres_df_to_observations(chunked)] == ["obs-0", "obs-1", "obs-2", "obs-3"]
    sliced = pa.table(data).slice(1, 2)
    assert [o.observed_satellite_id for o in ravn_postgres_df_to_observations(sliced)] == [None, "c"]


def test_cell_kinds_texts_and_epochs():
    frame = pl.DataFrame({"id": [7, 8], "epoch": ["2016-12-23T06:56:40+00:00", " 2016-12-23T06:56:40 TAI "],
                          "sensor_id": [1.5, 12345.0], "sensor_latitude": ["0.5", "5e-1"],
                          "sensor_longitude": [True, False], "sensor_altitude": [0, 1],
                          "right_ascension": ["-0.25", "1e-1"], "declination": [0.5, -0.5]})
    a, b = ravn_postgres_df_to_observations(frame)
    assert (a.id, a.sensor.id, b.sensor.id) == ("7", "1.5", "12345.0")
    assert a.epoch == ModifiedJulianDate.from_iso("2016-12-23T06:56:40Z")
    assert b.epoch == ModifiedJulianDate.from_iso("2016-12-23T06:56:40 TAI")
    assert (a.topocentric_state.elements.right_ascension, b.topocentric_state.elements.right_ascension) == (-0.25, 0.1)


@pytest.mark.parametrize("change, message", [
    ({"right_ascension": [None, None, None, "abc", None]},
     "failed to parse RAVN PostgreSQL row 3: right_ascension must be numeric or null"),
    ({"sensor_latitude": [None, 0.1, 0.1, 0.1, 0.1]}, "failed to parse RAVN PostgreSQL row 0: sensor_latitude must not be null"),
    ({"sensor_id": ["S1", "S1", None, "S1", "S1"]}, "failed to parse RAVN PostgreSQL row 2: sensor_id must not be null"),
    ({"epoch": [EPOCH, EPOCH, None, EPOCH, EPOCH]}, "failed to parse RAVN PostgreSQL row 2: epoch must not be null"),
    ({"epoch": ["2016-12-23T06:56:40Z"] * 4 + ["2016-12-23"]},
     "failed to parse RAVN PostgreSQL row 4: Invalid ISO 8601 format: 2016-12-23"),
    # a timestamp is a time, not a number of km
    ({"range": [None, datetime(2020, 1, 1)] + [None] * 3}, "failed to parse RAVN PostgreSQL row 1: range must be numeric or null"),
    ({"sensor_altitude": [datetime(2020, 1, 1).date()] * 5},
     "5 bad RAVN PostgreSQL rows, the first 5: " + "; ".join(
         f"failed to parse RAVN PostgreSQL row {k}: sensor_altitude must be numeric" for k in range(5))),
    # NaN and infinity are legal PostgreSQL floats (and texts), a latitude of 100 rad a legal float
    ({"right_ascension": [None, "1.0", "nan", None, None]},
     "failed to parse RAVN PostgreSQL row 2: right_ascension must be finite"),
    ({"declination": [0.1, 0.2, 0.3, -math.inf, None]},
     "failed to parse RAVN PostgreSQL row 3: declination must be finite"),
    ({"declination": [0.1, -1.5707963267948966, 1.5707963267948966, 1.58, None]},
     "failed to parse RAVN PostgreSQL row 3: declination must be within [-pi/2, pi/2] rad"),
    ({"range": [None, None, None, None, math.nan]}, "failed to parse RAVN PostgreSQL row 4: range must be finite"),
    ({"visual_magnitude": [math.inf] + [None] * 4},
     "failed to parse RAVN PostgreSQL row 0: visual_magnitude must be finite"),
    ({"sensor_latitude": [0.1, 100.0, 0.1, 0.1, 0.1]},
     "failed to parse RAVN PostgreSQL row 1: sensor_latitude must be within [-pi/2, pi/2] rad"),
    ({"sensor_longitude": [0.1, 0.1, math.inf, 0.1, 0.1]},
     "failed to parse RAVN PostgreSQL row 2: sensor_longitude must be finite"),
    ({"sensor_altitude": [0.1, 0.1, 0.1, math.nan, 0.1]},
     "failed to parse RAVN PostgreSQL row 3: sensor_altitude must be finite"),
    ({"epoch": [EPOCH] * 4 + [datetime(2030, 1, 1, tzinfo=timezone.utc)]},
     "failed to build RAVN PostgreSQL row 4: Stale or limited finals data in finals.1980 cannot support 62502. "
     "MJD must be between 57731 and 57779, or exactly 57730 or 57780."),
])
def test_row_failures(change, message):
    data = rows(5)
    data.update(change)
    # Both angles of a row or neither: a null one nulls its partner (the range still measures).
    for angle, partner in (("right_ascension", "declination"), ("declination", "right_ascension")):
        if angle in change and partner not in change:
            data[partner] = [None if v is None else data[partner][k] for k, v in enumerate(change[angle])]
    frame = pl.DataFrame(data, strict=False)
    with pytest.raises(ValueError) as caught:
        ravn_postgres_df_to_observations(frame)
    assert str(caught.value) == message


def test_every_failing_row_is_counted_and_the_first_five_named():
    n = 20000
    ra = [0.1] * n
    bad = (4321, 9000, 9001, 12000, 17000, n - 2, n - 1)
    for k in bad:
        ra[k] = "x"
    frame = pl.DataFrame(rows(n, right_ascension=ra), strict=False)
    expected = "7 bad RAVN PostgreSQL rows, the first 5: " + "; ".join(
        f"failed to parse RAVN PostgreSQL row {k}: right_ascension must be numeric or null" for k in bad[:5])
    for _ in range(3):
        with pytest.raises(ValueError) as caught:
            ravn_postgres_df_to_observations(frame)
        assert str(caught.value) == expected


# Each of these rows was taken before: an altitude far inside the Earth or beyond any orbit, a
# negative range, a longitude in degrees where radians belong, a row measuring nothing, half a
# line of sight, and two rows claiming one id.
@pytest.mark.parametrize("change, message", [
    ({"sensor_altitude": [0.2, -1e6, 0.2, 0.2, 0.2]},
     "row 1: sensor_altitude must be finite and within [-12, 1.5e6] km; got -1000000"),
    ({"sensor_altitude": [0.2, 0.2, 0.2, 1e308, 0.2]},
     "row 3: sensor_altitude must be finite and within [-12, 1.5e6] km; got " + BIG),
    ({"range": [700.0, 700.0, -5.0, 700.0, 700.0]}, "row 2: range must be finite and >= 0 km; got -5"),
    ({"sensor_longitude": [0.1, 0.1, 0.1, 0.1, -104.8]},
     "row 4: sensor_longitude must be finite and within [-2pi, 2pi] rad; got -104.8"),
    ({"right_ascension": [0.1, None, 0.1, 0.1, 0.1], "declination": [0.2, None, 0.2, 0.2, 0.2],
      "range": [700.0, None, None, None, None]},
     "row 1: no measurement: right_ascension, declination and range are all null"),
    ({"declination": [0.2, 0.2, None, 0.2, 0.2]}, "row 2: right_ascension without declination"),
    ({"right_ascension": [None, 0.1, 0.1, 0.1, 0.1]}, "row 0: declination without right_ascension"),
    ({"id": ["a", "b", "c", "b", "e"]}, "row 3: id b repeats row 1"),
])
def test_rows_no_observation_can_have_are_refused(change, message):
    data = rows(5)
    data.update(change)
    with pytest.raises(ValueError) as caught:
        ravn_postgres_df_to_observations(pl.DataFrame(data, strict=False))
    assert str(caught.value) == "failed to parse RAVN PostgreSQL " + message


def test_every_bad_row_is_named_not_only_the_lowest():
    data = rows(8, sensor_altitude=[0.2, 1e308, 0.2, -1e6, 0.2, 0.2, 0.2, 0.2], range=[700.0] * 7 + [-5.0])
    with pytest.raises(ValueError) as caught:
        ravn_postgres_df_to_observations(pl.DataFrame(data))
    assert str(caught.value) == (
        "3 bad RAVN PostgreSQL rows, the first 3: "
        "failed to parse RAVN PostgreSQL row 1: sensor_altitude must be finite and within [-12, 1.5e6] km; got " + BIG + "; "
        "failed to parse RAVN PostgreSQL row 3: sensor_altitude must be finite and within [-12, 1.5e6] km; got -1000000; "
        "failed to parse RAVN PostgreSQL row 7: range must be finite and >= 0 km; got -5")


POOL_CHILD = """
    import json, sys
    from datetime import datetime, timezone
    import polars as pl
    import velunor
    from velunor.schemas import ravn_postgres_df_to_observations
    velunor.set_thread_count(int(sys.argv[1]))
    n = 6000
    ra = [0.1] * n
    for bad in (5999, 4000, 2500, 1234):
        ra[bad] = "x"
    epoch = datetime(2016, 12, 23, 6, 56, 40, tzinfo=timezone.utc)
    frame = pl.DataFrame({"id": [str(k) for k in range(n)], "epoch": [epoch] * n, "sensor_id": ["s"] * n,
                          "right_ascension": ra, "declination": [0.2] * n,
                          "sensor_latitude": [0.5] * n, "sensor_longitude": [0.1] * n,
                          "sensor_altitude": [0.0] * n}, strict=False)
    messages = set()
    for _ in range(3):
        try:
            ravn_postgres_df_to_observations(frame)
        except ValueError as error:
            messages.add(str(error))
    print(json.dumps(sorted(messages)))
"""


@pytest.mark.parametrize("threads", [1, 3, 8])
def test_the_reported_rows_do_not_depend_on_the_pool_size(threads):
    assert run_json_child(POOL_CHILD, DATA / "eop", threads) == [
        "4 bad RAVN PostgreSQL rows, the first 4: " + "; ".join(
            f"failed to parse RAVN PostgreSQL row {k}: right_ascension must be numeric or null"
            for k in (1234, 2500, 4000, 5999))]


@pytest.mark.parametrize("columns, missing", [
    (["id", "sensor_latitude", "sensor_longitude", "sensor_altitude"], "epoch"),
    (["id", "epoch", "sensor_id", "sensor_latitude", "sensor_longitude"], "sensor_altitude"),
])
def test_missing_columns_are_named_even_without_rows(columns, missing):
    frame = pl.DataFrame(rows(0)).select(columns)
    with pytest.raises(ValueError) as caught:
        ravn_postgres_df_to_observations(frame)
    assert str(caught.value) == f"missing required RAVN PostgreSQL column {missing}"
    assert ravn_postgres_df_to_observations(pl.DataFrame(rows(0))) == []


def test_not_a_frame_and_broken_streams():
    for value in ([1, 2], {"id": [1]}, None):
        with pytest.raises(TypeError) as caught:
            ravn_postgres_df_to_observations(value)
        assert str(caught.value) == f"argument 'dataframe': '{type(value).__name__}' object cannot be cast as 'DataFrame'"

    class Refuses:
        def __arrow_c_stream__(self, requested_schema=None):
            raise TypeError("no stream today")

    with pytest.raises(TypeError) as caught:
        ravn_postgres_df_to_observations(dataframe=Refuses())
    assert str(caught.value) == "argument 'dataframe': no stream today"


# ---- element sets -----------------------------------------------------------------------------

def station_sets():
    lines = [line.rstrip() for line in (DATA / "tle" / "stations_2026-05-30.tle").read_text().splitlines()]
    return [(lines[k].strip(), lines[k + 1], lines[k + 2]) for k in range(0, len(lines), 3)]


SETS = station_sets()
LOGGER = "velunor.bindings.schemas.ravn_postgres"


def elset_frame(entries, names=None):
    data = {"ravn_id": [e[0] for e in entries], "elset_line_1": [e[1] for e in entries],
            "elset_line_2": [e[2] for e in entries]}
    if names is not None:
        data["name"] = names
    return pl.DataFrame(data)


def window():
    epoch = TLE(SETS[0][1], SETS[0][2]).epoch
    return epoch - TimeSpan.from_seconds(3600.0), epoch + TimeSpan.from_seconds(3600.0), TimeSpan.from_seconds(300.0)


def test_elset_rows_become_stitched_satellites(caplog):
    start, end, step = window()
    history = [("A", *SETS[k][1:]) for k in (0, 1, 2)]
    entries = history + [("B", *SETS[3][1:]), ("B", *SETS[3][1:])]
    previous = velunor.get_native_log_level()
    velunor.set_native_log_level("debug")
    try:
        with caplog.at_level(logging.DEBUG, logger=LOGGER):
            constellation = ravn_postgres_elset_df_to_constellation(
                elset_frame(entries, [None, "late", "x", "bee", None]), start, end, step)
            dropped = ravn_postgres_elset_df_to_constellation(elset_frame(entries), start, end,
                                                              TimeSpan.from_seconds(-60.0), True)
    finally:
        velunor.set_native_log_level(previous)
    assert isinstance(constellation, Constellation) and constellation.name is None
    a, b = constellation.get_satellite("A"), constellation.get_satellite("B")
    assert a.id == "A" and a.name is None and b.name == "bee"
    reference = Satellite.from_tles("A", [TLE(*s[1:]) for s in history], start, end, step)
    assert a.ephemeris_positions == reference.ephemeris_positions
    assert a.tle.norad_id == reference.tle.norad_id
    # One relevant set against python-sgp4 on the grid.
    peer = Satrec.twoline2rv(SETS[3][1], SETS[3][2])
    tle = TLE(SETS[3][1], SETS[3][2])
    positions = np.array(b.ephemeris_positions).reshape(-1, 3)
    epochs = b.ephemeris_epochs
    assert epochs[0] == start and epochs[-1] == end and len(epochs) == 25
    for k, epoch in enumerate(epochs):
        error, r, _ = peer.sgp4_tsince((epoch - tle.epoch).in_seconds() / 60.0)
        assert error == 0 and np.allclose(positions[k], r, atol=1e-5, rtol=0)
    assert constellation.ephemeris_cache_start == start and constellation.ephemeris_cache_end == end
    assert sorted(constellation.keys()) == ["A", "B"] and len(dropped) == 0
    assert dropped.ephemeris_cache_start == start
    messages = [r.getMessage() for r in caplog.records if r.name == LOGGER]
    assert messages == [
        "ravn_postgres elset constellation: 2/2 satellites built",
        "ravn_postgres_elset_df_to_constellation: dropping ravn_id A: Integrator step size -60 is not valid",
        "ravn_postgres_elset_df_to_constellation: dropping ravn_id B: Integrator step size -60 is not valid",
        "ravn_postgres elset constellation: 0/2 satellites built, 2 dropped"]


def test_elset_row_with_another_sets_line_two_is_refused():
    start, end, step = window()
    iss = next(s for s in SETS if s[0] == "ISS (ZARYA)")
    tianhe = next(s for s in SETS if s[0] == "CSS (TIANHE)")
    with pytest.raises(ValueError) as caught:
        ravn_postgres_elset_df_to_constellation(elset_frame([("M", iss[1], tianhe[2])]), start, end, step)
    assert str(caught.value) == ("failed to parse element set for ravn_id M (row 0): TLE line 1 and line 2 carry "
                                 "different catalogue numbers (25544, 48274)")


def test_elset_failures_and_purging():
    start, end, step = window()
    good = ("A", *SETS[0][1:])
    broken = ("Z", SETS[1][1], SETS[1][2][:30])
    frame = elset_frame([good, good, good, broken, ("Z", *SETS[1][1:])])
    with pytest.raises(ValueError) as caught:
        ravn_postgres_elset_df_to_constellation(frame, start, end, step)
    assert str(caught.value).startswith("failed to parse element set for ravn_id Z (row 3): ")
    kept = ravn_postgres_elset_df_to_constellation(frame, start, end, step, purge_on_fail=True)
    assert list(kept.keys()) == ["A"]
    with pytest.raises(ValueError) as caught:
        ravn_postgres_elset_df_to_constellation(elset_frame([good, ("B", *SETS[2][1:])]), start, end,
                                                TimeSpan.from_seconds(0.0))
    assert str(caught.value) == "failed to build ephemeris for ravn_id A: Integrator step size 0 is not valid"
    many = elset_frame([("C", *SETS[2][1:]), good, ("B", *SETS[2][1:])] * 50)
    for _ in range(3):
        with pytest.raises(ValueError, match="^failed to build ephemeris for ravn_id C: "):
            ravn_postgres_elset_df_to_constellation(many, start, end, TimeSpan.from_seconds(0.0))
    with pytest.raises(ValueError) as caught:
        ravn_postgres_elset_df_to_constellation(elset_frame([good]).drop("elset_line_2"), start, end, step)
    assert str(caught.value) == "missing required RAVN PostgreSQL column elset_line_2"
    with pytest.raises(ValueError) as caught:
        ravn_postgres_elset_df_to_constellation(
            pl.DataFrame({"ravn_id": [None], "elset_line_1": [SETS[0][1]], "elset_line_2": [SETS[0][2]]},
                         schema_overrides={"ravn_id": pl.String}), start, end, step, purge_on_fail=True)
    assert str(caught.value) == "ravn_id must not be null"


def test_signatures_and_docs():
    assert ravn_postgres_df_to_observations.__text_signature__ == "(dataframe)"
    assert ravn_postgres_df_to_observations.__doc__.startswith(
        "Converts RAVN PostgreSQL observation query rows into velunor observations.")
    assert ravn_postgres_elset_df_to_constellation.__text_signature__ == \
        "(dataframe, start, end, step, purge_on_fail=False, reference_frame=None)"
    start, end, step = window()
    with pytest.raises(TypeError) as caught:
        ravn_postgres_elset_df_to_constellation(elset_frame([]), start, end, 60.0)
    assert str(caught.value) == "argument 'step': 'float' object cannot be cast as 'TimeSpan'"
    empty = ravn_postgres_elset_df_to_constellation(
        pl.DataFrame(schema={"ravn_id": pl.String, "elset_line_1": pl.String, "elset_line_2": pl.String}),
        start, end, step, reference_frame=None)
    assert len(empty) == 0 and empty.ephemeris_cache_end == end


def test_an_elset_window_ending_before_it_starts_says_so():
    # It used to fail for every object as "Integrator step size 300 is not valid".
    start, end, step = window()
    with pytest.raises(ValueError) as caught:
        ravn_postgres_elset_df_to_constellation(elset_frame([("A", *SETS[0][1:])]), end, start, step)
    assert str(caught.value) == f"end ({start.to_iso()}) must not be before start ({end.to_iso()})"
