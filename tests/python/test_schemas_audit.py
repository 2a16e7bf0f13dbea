"""Sensor audits and residual records of velunor.schemas.

Peers: python-sgp4 2.27 (`Satrec.sgp4init`, WGS-72, mode 'i') on the elements of real sets of
tests/data/tle/stations_2026-05-30.tle with their epoch moved into the finals excerpt of
tests/data/eop; pyerfa (`gd2gc` WGS-84, `gmst82`, `pom00`) with UT1-UTC and the pole of that
excerpt's Bulletin A columns; light time iterated on the receive epoch. Offsets injected into the
records come back as residuals; the audit statistics are checked against numpy medians and scipy's
normal-scaled median absolute deviation of the residuals recomputed one observation at a time.
"""

import json
import logging
import math
import uuid
from pathlib import Path

import erfa
import numpy as np
import pytest
from scipy.stats import median_abs_deviation
from sgp4.api import WGS72, Satrec

import velunor
from child_process import data_directory, run_json_child
from velunor.bodies import Satellite
from velunor.estimation import Observation
from velunor.schemas import (audit_tamro_doa, audit_tamro_optical, audit_tamro_radar, audit_tamro_sensors,
                             get_tamro_residuals)
from velunor.time import TimeSpan

DATA = Path(__file__).resolve().parents[1] / "data"
FINALS = DATA / "eop" / "finals.2000"
MU72 = 398600.8
C_KM_S = 299792.458
DEG = math.pi / 180.0
EPOCH_MJD = 57745  # 2016-12-23, inside the finals excerpt
T0 = "2016-12-23T00:00:00Z"
SITES = {"T1": (32.9, -105.5, 2.2), "T2": (-31.3, 149.1, 1.1), "T3": (28.3, -16.5, 2.4),
         "T4": (51.5, -0.1, 0.05), "T5": (-24.6, -70.4, 2.6), "A1": (42.6, -71.5, 0.1), "B2": (40.0, -75.0, 0.1)}


# ---- the reference: python-sgp4 and pyerfa ----------------------------------------------------

def station_sets(count):
    lines = [line.rstrip() for line in (DATA / "tle" / "stations_2026-05-30.tle").read_text().splitlines()]
    sets = [(lines[k].strip(), lines[k + 1], lines[k + 2]) for k in range(0, len(lines) - 2, 3)]
    leo = [s for s in sets if float(s[2][52:63]) > 11.0]
    return leo[:count]


def elset_record(name, line2, satellite_id, **changes):
    n_rev_day = float(line2[52:63])
    record = {"id": f"elset-{satellite_id}", "satellite_id": satellite_id, "satellite_name": name, "epoch": T0,
              "type": "SGP4 with Kozai mean motion",
              "semi_major_axis": (MU72 / (n_rev_day * 2 * math.pi / 86400) ** 2) ** (1 / 3),
              "inclination": float(line2[8:16]), "raan": float(line2[17:25]),
              "eccentricity": float("0." + line2[26:33]), "argument_of_perigee": float(line2[34:42]),
              "mean_anomaly": float(line2[43:51]), "mean_motion_dot": 0.0, "mean_motion_dot_dot": 0.0,
              "b_star": 1e-4, "ballistic_coefficient": 0.0, "srp_coefficient": 0.0}
    record.update(changes)
    return record


def peer(record):
    sat = Satrec()
    a = record["semi_major_axis"]
    sat.sgp4init(WGS72, "i", 99999, EPOCH_MJD - 33281.0, record["b_star"], 0.0, 0.0, record["eccentricity"],
                 record["argument_of_perigee"] * DEG, record["inclination"] * DEG, record["mean_anomaly"] * DEG,
                 math.sqrt(MU72 / a ** 3) * 60.0, record["raan"] * DEG)
    return sat


def bulletin_a(mjd):
    rows = {}
    for line in FINALS.read_text().splitlines():
        rows[int(float(line[7:15]))] = (float(line[18:27]), float(line[37:46]), float(line[58:68]))
    day = math.floor(mjd)
    f = mjd - day
    return tuple((1 - f) * a + f * b for a, b in zip(rows[day], rows[day + 1]))


def site_teme(site, seconds):
    """TEME position of a geodetic site [km] at T0 + seconds (UTC)."""
    lat, lon, h = site
    mjd = EPOCH_MJD + seconds / 86400.0
    xp, yp, dut1 = bulletin_a(mjd)
    itrf = erfa.gd2gc(1, lon * DEG, lat * DEG, h * 1000.0) / 1000.0
    pef = erfa.pom00(xp * DEG / 3600, yp * DEG / 3600, 0.0).T @ itrf
    g = erfa.gmst82(2400000.5, mjd + dut1 / 86400.0)
    return np.array([math.cos(g) * pef[0] - math.sin(g) * pef[1], math.sin(g) * pef[0] + math.cos(g) * pef[1],
                     pef[2]])


def line_of_sight(sat, site, seconds):
    """Light-time corrected line of sight from the site to the satellite at receive time T0 + seconds."""
    here = site_teme(site, seconds)
    tau = 0.0
    for _ in range(4):
        _, r, _ = sat.sgp4_tsince((seconds - tau) / 60.0)
        rho = np.array(r) - here
        tau = np.linalg.norm(rho) / C_KM_S
    return rho


def ra_dec(rho):
    return math.degrees(math.atan2(rho[1], rho[0])) % 360.0, math.degrees(math.asin(rho[2] / np.linalg.norm(rho)))


def reference_optical(sat, site, seconds, h=0.5):
    ra, dec = ra_dec(line_of_sight(sat, site, seconds))
    ra1, dec1 = ra_dec(line_of_sight(sat, site, seconds + h))
    ra0, dec0 = ra_dec(line_of_sight(sat, site, seconds - h))
    return ra, dec, ((ra1 - ra0 + 180) % 360 - 180) / (2 * h), (dec1 - dec0) / (2 * h)


def geometric_range(sat, site, seconds):
    _, r, _ = sat.sgp4_tsince(seconds / 60.0)
    return np.linalg.norm(np.array(r) - site_teme(site, seconds))


def reference_radar(sat, site, seconds, h=0.5):
    """Instantaneous (geometric) range and range rate: the library's radar model."""
    rng = lambda t: geometric_range(sat, site, t)
    return rng(seconds), (rng(seconds + h) - rng(seconds - h)) / (2 * h)


def reference_tdoa(sat, primary, secondary, seconds):
    return (geometric_range(sat, secondary, seconds) - geometric_range(sat, primary, seconds)) / C_KM_S


def iso(seconds):
    whole = math.floor(seconds)
    micros = round((seconds - whole) * 1e6)
    return f"2016-12-23T{whole // 3600:02d}:{whole // 60 % 60:02d}:{whole % 60:02d}.{micros:06d}Z"


def seconds_of(text):
    hours, minutes, seconds = text[11:].rstrip("Z").split(":")
    return int(hours) * 3600 + int(minutes) * 60 + float(seconds)


def optical_record(elset, telescope, seconds, offsets=(0.0, 0.0, 0.0, 0.0), **changes):
    ra, dec, ra_rate, dec_rate = reference_optical(peer(elset), SITES[telescope], seconds)
    lat, lon, h = SITES[telescope]
    record = {"id": f"opt-{telescope}-{seconds}", "epoch": iso(seconds), "satellite_id": elset["satellite_id"],
              "telescope_id": telescope, "right_ascension": ra + offsets[0], "declination": dec + offsets[1],
              "right_ascension_rate": ra_rate + offsets[2], "declination_rate": dec_rate + offsets[3],
              "sensor_latitude": lat, "sensor_longitude": lon, "sensor_altitude": h, "angular_noise": 0.001,
              "angular_rate_noise": 1e-4}
    record.update(changes)
    return record


def radar_record(elset, antenna, seconds, offsets=(0.0, 0.0), **changes):
    rng, rate = reference_radar(peer(elset), SITES[antenna], seconds)
    lat, lon, h = SITES[antenna]
    record = {"id": f"rad-{antenna}-{seconds}", "epoch": iso(seconds), "satellite_id": elset["satellite_id"],
              "antenna_id": antenna, "range": rng + offsets[0], "range_rate": rate + offsets[1],
              "sensor_latitude": lat, "sensor_longitude": lon, "sensor_altitude": h}
    record.update(changes)
    return record


def doa_record(antenna, seconds, elset=None, offset=0.0, **changes):
    tdoa = 1e-4 if elset is None else reference_tdoa(peer(elset), SITES["A1"], SITES["B2"], seconds) + offset
    record = {"id": f"doa-{antenna}-{seconds}", "epoch": iso(seconds), "primary_antenna_id": antenna,
              "secondary_antenna_id": "B2", "tdoa": tdoa, "tdoa_noise": 1e-7, "primary_sensor_latitude": 42.6,
              "primary_sensor_longitude": -71.5, "primary_sensor_altitude": 0.1, "secondary_sensor_latitude": 40.0,
              "secondary_sensor_longitude": -75.0, "secondary_sensor_altitude": 0.1}
    if elset is not None:
        record["satellite_id"] = elset["satellite_id"]
    record.update(changes)
    return record


@pytest.fixture(scope="module")
def elsets():
    return [elset_record(name, line2, f"sat-{k}") for k, (name, _, line2) in enumerate(station_sets(3))]


DAY = TimeSpan(1, 0)
ZERO = TimeSpan(0, 0)


# ---- residual records -------------------------------------------------------------------------

RESIDUAL_KEYS = ["satellite_id", "observation_id", "elset_id", "elset_username", "elset_user_group_name", "epoch",
                 "total_error", "visual_magnitude", "review_status", "type", "range", "range_rate",
                 "right_ascension", "declination", "right_ascension_rate", "declination_rate", "tdoa", "fdoa"]


def test_injected_offsets_return_as_residuals(elsets):
    elset = dict(elsets[0], user_id="u-1")
    rng = np.random.default_rng(7)
    optical = [optical_record(elset, t, s, tuple(rng.normal(0, [0.01, 0.01, 1e-4, 1e-4])), visual_magnitude=12.3)
               for t, s in (("T1", 600.0), ("T2", 3000.5), ("T3", 7000.25), ("T1", 10000.0))]
    radar = [radar_record(elset, "A1", s, tuple(rng.normal(0, [0.5, 0.01]))) for s in (900.0, 5000.0)]
    rf = [{"id": "rf-1", "epoch": iso(1200.0), "antenna_id": "A1", "range_rate": radar[0]["range_rate"],
           "frequency": 1e9, "snr": 3.0, "sensor_latitude": 42.6, "sensor_longitude": -71.5,
           "sensor_altitude": 0.1}]
    doa = [doa_record("A1", 2000.0, elset, 3e-7)]
    got = get_tamro_residuals(elset, {"rf": rf, "doa": doa, "radar": radar, "optical": optical, "other": 1})
    assert [d["observation_id"] for d in got] == [r["id"] for r in optical + radar + doa + rf]
    assert all(list(d) == RESIDUAL_KEYS for d in got)
    for d, r in zip(got, optical):
        reference = optical_record(elset, r["telescope_id"], float(r["id"].split("-")[2]))
        for key in ("right_ascension", "declination", "right_ascension_rate", "declination_rate"):
            tolerance = 1e-4 if key in ("right_ascension", "declination") else 2e-5
            assert d[key] == pytest.approx(r[key] - reference[key], abs=tolerance), key
        assert (d["type"], d["visual_magnitude"], d["elset_username"], d["elset_user_group_name"]) == \
            ("optical", 12.3, "u-1", None)
        assert d["epoch"] == r["epoch"] and d["total_error"] > 0
    for d, r in zip(got[4:6], radar):
        rng0, rate0 = reference_radar(peer(elset), SITES["A1"], float(r["id"].split("-")[2]))
        assert d["range"] == pytest.approx(r["range"] - rng0, abs=1e-3)
        assert d["range_rate"] == pytest.approx(r["range_rate"] - rate0, abs=2e-4)
        assert d["visual_magnitude"] is None and d["type"] == "radar"
    assert got[6]["tdoa"] == pytest.approx(3e-7, abs=5e-9) and got[6]["type"] == "doa"
    rf_dict = got[-1]
    assert rf_dict["type"] == "rf" and isinstance(rf_dict["range_rate"], float)
    assert all(rf_dict[k] is None for k in ("total_error", "range", "right_ascension", "declination",
                                            "right_ascension_rate", "declination_rate", "tdoa", "fdoa"))


def test_residual_batch_failures(elsets, caplog):
    bad = dict(elsets[0], type="osculating", eccentricity=1.5)
    with caplog.at_level(logging.INFO, logger="velunor.bindings.schemas.residuals"):
        assert get_tamro_residuals(elsets[0], {}) == []
        with pytest.raises(ValueError, match=r"^eccentricity (1.5 )?must be in \[0,1\)$"):
            get_tamro_residuals(bad, {})
    messages = [r.getMessage() for r in caplog.records if r.name == "velunor.bindings.schemas.residuals"]
    assert messages[:2] == ["calculating 0 residuals for satellite sat-0 (0 optical / 0 radar / 0 doa / 0 rf)",
                            "successfully calculated 0 residuals for satellite sat-0"]
    assert messages[-1].startswith("failed to calculate 0 residuals for satellite sat-0")
    # Several unparsable records: the first in record order is reported, whatever the pool does.
    optical = [optical_record(elsets[0], "T1", 60.0 * k) for k in range(200)]
    for k in (150, 40, 90):
        optical[k]["epoch"] = f"bad-{k}"
    for _ in range(5):
        with pytest.raises(ValueError, match="^Invalid ISO 8601 format: bad-40$"):
            get_tamro_residuals(elsets[0], {"optical": optical})
    cases = [({"rf": ()}, TypeError, "'tuple' object cannot be cast as 'list'"),
             ({"rf": [[]]}, TypeError, "'list' object cannot be cast as 'dict'"),
             ({"rf": [{"id": "x", "epoch": T0}]}, KeyError, "antenna_id")]
    for envelope, error, text in cases:
        with pytest.raises(error) as raised:
            get_tamro_residuals(elsets[0], envelope)
        assert raised.value.args[0] == text
    with pytest.raises(TypeError, match="^argument 'tamro_observations': 'list' object cannot be cast as 'dict'$"):
        get_tamro_residuals(elsets[0], [])


# ---- audits -------------------------------------------------------------------------------------

def recomputed(elsets, records):
    """Residual of each record on its own against a fresh satellite of its element set."""
    satellites = {e["satellite_id"]: Satellite.from_tamro_elset(e) for e in elsets}
    out = []
    for r in records:
        observation = Observation.from_tamro_optical_observation(r)
        out.append(satellites[r["satellite_id"]].get_residuals([observation])[0])
    return out


def robust(values):
    return float(np.median(values)), float(median_abs_deviation(values, scale="normal"))


def test_optical_audit_matches_numpy_statistics(elsets):
    rng = np.random.default_rng(11)
    records, delays = [], {}
    for k in range(90):
        telescope = f"T{k % 5 + 1}"
        seconds = 120.0 * k + 7.0
        offsets = tuple(rng.normal(0, [0.003, 0.003, 2e-5, 2e-5]))
        delays[f"o{k}"] = round(float(rng.uniform(1, 100)), 6)
        records.append(optical_record(elsets[k % 3], telescope, seconds, offsets, id=f"o{k}",
                                      creation_epoch=iso(seconds + delays[f"o{k}"])))
    records.append(optical_record(elsets[0], "T1", 50.0, satellite_id=None, id="unc", creation_epoch=iso(53.0)))
    delays["unc"] = 3.0
    blocks = audit_tamro_optical(elsets, records, ZERO, ZERO)
    assert [b["sensor_id"] for b in blocks] == ["T1", "T2", "T3", "T4", "T5"]
    residuals = recomputed(elsets, [r for r in records if r["satellite_id"]])
    correlated = [r for r in records if r["satellite_id"]]
    for block in blocks:
        mine = [(r, res) for r, res in zip(correlated, residuals) if r["telescope_id"] == block["sensor_id"]]
        angular = [res.angle / DEG for _, res in mine]
        rates = [res.angular_rate / DEG for _, res in mine]
        times = [res.time for _, res in mine]
        all_records = [r for r in records if r["telescope_id"] == block["sensor_id"]]
        block_delays = [delays[r["id"]] for r in all_records]
        assert list(block)[:9] == ["id", "sensor_id", "sensor_type", "audit_type", "uncorrelated_observation_count",
                                   "correlated_observation_count", "observed_satellite_count", "first_epoch",
                                   "last_epoch"]
        assert list(block)[9:] == [f"{f}_{s}" for f in ("time", "angular", "angular_rate")
                                   for s in ("bias", "noise", "status")] + ["ingest_delay_bias",
                                                                             "ingest_delay_noise", "status"]
        assert uuid.UUID(block["id"]).version == 4
        assert (block["sensor_type"], block["audit_type"], block["status"]) == ("telescope", "baseline", "nominal")
        assert block["correlated_observation_count"] == len(mine) == 18
        assert block["uncorrelated_observation_count"] == len(all_records) - len(mine)
        assert block["observed_satellite_count"] == 3
        assert block["first_epoch"] == min(r["epoch"] for r in all_records).replace("Z", "000Z")
        assert block["last_epoch"] == max(r["epoch"] for r in all_records).replace("Z", "000Z")
        for field, values, tolerance in (("angular", angular, 2e-4), ("angular_rate", rates, 2e-5),
                                         ("time", times, 1e-3), ("ingest_delay", block_delays, 1e-6)):
            bias, noise = robust(values)
            assert block[f"{field}_bias"] == pytest.approx(bias, abs=tolerance), field
            assert block[f"{field}_noise"] == pytest.approx(noise, abs=tolerance), field

    # The blocks passed back as limits make every telescope a trend sensor judged against itself.
    again = audit_tamro_optical(elsets, records, TimeSpan(0, 3_600_000_000_000), DAY, blocks)
    assert [b["audit_type"] for b in again] == ["trend"] * 5
    for b, before in zip(again, blocks):
        assert b["last_epoch"] == before["last_epoch"]
        window = [r["epoch"] for r in records if r["telescope_id"] == b["sensor_id"]
                  and seconds_of(r["epoch"]) >= seconds_of(b["last_epoch"]) - 3600.0]
        assert b["first_epoch"] == min(window).replace("Z", "000Z")
        assert b["correlated_observation_count"] + b["uncorrelated_observation_count"] == len(window)


def test_audit_windows_sensors_and_failures(elsets, caplog):
    records = [optical_record(elsets[0], "T2", 100.0), optical_record(elsets[1], "T1", 200.0),
               optical_record(elsets[0], "T1", 300.0, satellite_id="unknown")]
    with caplog.at_level(logging.INFO, logger="velunor"):
        assert [b["sensor_id"] for b in audit_tamro_optical(elsets + elsets, records, ZERO, ZERO)] == ["T1", "T2"]
        with pytest.raises(ValueError, match=r"^latest_span must be <= full_span$"):
            audit_tamro_optical(elsets, [], TimeSpan(0, 1), ZERO)
    messages = [r.getMessage() for r in caplog.records]
    assert "auditing 3 optical observations against 6 elsets" in messages
    assert "audit satellite cache: 3/3 satellites built" in messages
    assert "audit samples: 2/3 correlated observations retained, 1 dropped (uncached satellite or residual " \
           "failure)" in messages
    # The span check comes after the audit has run and logged.
    assert messages[-4:] == ["auditing 0 optical observations against 3 elsets",
                             "audit satellite cache: 3/3 satellites built",
                             "audit samples: 0/0 correlated observations retained",
                             "audit_tamro_optical: collected 0 samples"]

    # Several failing records or element sets: the first in input order is the one reported.
    bad_records = [optical_record(elsets[0], "T1", 60.0 * k) for k in range(300)]
    for k in (250, 17, 120):
        bad_records[k]["epoch"] = f"bad-{k}"
    for _ in range(5):
        with pytest.raises(ValueError, match="^Invalid ISO 8601 format: bad-17$"):
            audit_tamro_optical(elsets, bad_records, ZERO, ZERO)
    broken = [dict(elsets[0], satellite_id=f"x{k}", type="osculating", eccentricity=1.0 + k / 10) for k in range(40)]
    previous = velunor.get_native_log_level()
    velunor.set_native_log_level("debug")
    try:
        caplog.clear()
        with caplog.at_level(logging.DEBUG, logger="velunor.schemas.audit_sample"):
            audit_tamro_optical(broken, records, ZERO, ZERO)
    finally:
        velunor.set_native_log_level(previous)
    skipped = [r.getMessage() for r in caplog.records if r.getMessage().startswith("audit: skipping")]
    texts = []
    for e in broken:
        with pytest.raises(ValueError) as raised:
            Satellite.from_tamro_elset(e)
        texts.append(f"audit: skipping satellite {e['satellite_id']}; from_tamro_elset failed: {raised.value}")
    assert skipped == texts


def test_radar_doa_and_fleet_audits(elsets):
    radar = [radar_record(elsets[k % 3], "A1", 200.0 * k + 1) for k in range(6)]
    doa = [doa_record("A1", 50.0, satellite_id=None, creation_epoch=iso(60.0)),
           doa_record("A1", 9000.0, satellite_id=None, creation_epoch=iso(9002.0), secondary_antenna_id="B9")]
    optical = [optical_record(elsets[0], "T1", 400.0, creation_epoch=iso(401.0), telescope_id="S1"),
               optical_record(elsets[1], "T2", 500.0, telescope_id="Z")]
    radar_blocks = audit_tamro_radar(elsets, radar, ZERO, ZERO)
    assert [b["sensor_id"] for b in radar_blocks] == ["A1"]
    assert abs(radar_blocks[0]["range_bias"]) < 1e-3 and radar_blocks[0]["angular_bias"] is None
    doa_blocks = audit_tamro_doa([], doa, ZERO, ZERO)
    assert [(b["sensor_id"], b["tdoa_bias"], b["ingest_delay_bias"], b["uncorrelated_observation_count"])
            for b in doa_blocks] == [("A1", None, 6.0, 2)]
    assert list(doa_blocks[0])[9:] == ["tdoa_bias", "tdoa_noise", "tdoa_status", "ingest_delay_bias",
                                       "ingest_delay_noise", "status"]

    radar[0]["antenna_id"] = "S1"
    sensors = {"telescopes": [{"id": "S1", "username": "u"}, {"id": "never"}], "antennas": None}
    fleet = audit_tamro_sensors(elsets, sensors, {"optical": optical, "radar": radar, "doa": doa, "rf": [1]},
                                ZERO, ZERO)
    assert [(b["sensor_type"], b["sensor_id"]) for b in fleet] == [("telescope", "S1"), ("telescope", "Z"),
                                                                   ("antenna", "A1"), ("antenna", "S1")]
    a1 = fleet[2]
    assert a1["correlated_observation_count"] == 5 and a1["uncorrelated_observation_count"] == 2
    assert [k for k in a1 if k.endswith("_bias")] == [f"{f}_bias" for f in ("range", "range_rate", "angular",
                                                                            "angular_rate", "tdoa", "ingest_delay")]
    cases = [({"telescopes": ("T1",)}, TypeError, "'tuple' object cannot be cast as 'list'"),
             ({"telescopes": ["T1"]}, TypeError, "'str' object cannot be cast as 'dict'"),
             ({"antennas": [{"name": "x"}]}, KeyError, "id"),
             ({"antennas": [{"id": 7}]}, TypeError, "'int' object cannot be cast as 'str'")]
    for catalog, error, text in cases:
        with pytest.raises(error) as raised:
            audit_tamro_sensors(elsets, catalog, {}, ZERO, ZERO)
        assert raised.value.args[0] == text
    with pytest.raises(ValueError, match="^latest_span must be <= full_span$"):
        audit_tamro_sensors(elsets, {}, {"optical": optical}, DAY, ZERO)
    with pytest.raises(ValueError, match="^Invalid ISO 8601 format: nope$"):
        audit_tamro_sensors(elsets, {}, {"optical": [dict(optical[0], epoch="nope")]}, ZERO, ZERO)


@pytest.mark.parametrize("args,error,text", [
    (((), [], ZERO, ZERO), TypeError, "argument 'tamro_elsets': 'tuple' object cannot be cast as 'list'"),
    (([], [], 1.0, ZERO), TypeError, "argument 'latest_span': 'float' object cannot be cast as 'TimeSpan'"),
    (([], [], ZERO, ZERO, {}), TypeError, "argument 'expected_limits': 'dict' object cannot be cast as 'list'"),
    (([], [3], ZERO, ZERO), TypeError, "'int' object cannot be cast as 'dict'"),
    (([], [], ZERO, ZERO, [5]), TypeError,
     "expected_limits[0] must be a dict with a `sensor_id` and optional `<field>_bias` / `<field>_noise` keys"),
    (([], [], ZERO, ZERO, [{"range_bias": 1.0}]), KeyError, "expected_limits[0] is missing required `sensor_id` field"),
    (([], [], ZERO, ZERO, [{"sensor_id": None}]), TypeError, 'expected_limits[0]["sensor_id"] must be a string'),
    (([], [], ZERO, ZERO, [{"sensor_id": "S1"}, {"sensor_id": "S2", "range_noise": "x"}]), TypeError,
     'expected_limits[1]["range_noise"] must be a real number, got str'),
    (([], [], ZERO, ZERO, [{"sensor_id": "S2", "a_bias": 10 ** 400}]), TypeError,
     'expected_limits[0]["a_bias"] must be a real number, got int'),
])
def test_audit_argument_errors(args, error, text):
    with pytest.raises(error) as raised:
        audit_tamro_doa(*args)
    assert raised.value.args[0] == text


def test_expected_limits_shapes(elsets):
    records = [optical_record(elsets[0], "T1", 0.0, (1.0, 0.0, 0.0, 0.0)),
               optical_record(elsets[0], "T1", 60.0, (1.0, 0.0, 0.0, 0.0))]
    listed = [{"sensor_id": "T1", "angular_bias": 0.9, "angular_noise": 0.25, "status": "degraded",
               "first_epoch": "x", "time_bias": None}]
    block, = audit_tamro_optical(elsets, records, DAY, DAY, listed)
    assert block["audit_type"] == "trend" and block["angular_status"] == "nominal" and block["status"] == "nominal"
    tight = [{"sensor_id": "T1", "angular_bias": 0.2, "angular_noise": 0.1}]
    block, = audit_tamro_optical(elsets, records, DAY, DAY, tight)
    assert block["angular_status"] == "degraded" and block["status"] == "degraded"
    # A later entry of a sensor replaces the earlier one as a whole: no bias limit is left.
    replaced = [{"sensor_id": "T1", "angular_bias": 0.2}, {"sensor_id": "T1", "angular_noise": 0.1}]
    block, = audit_tamro_optical(elsets, records, DAY, DAY, replaced)
    assert block["angular_status"] == "nominal"
    assert audit_tamro_optical(elsets, records, DAY, DAY, None) == []  # one minute of history < one day


def test_results_do_not_depend_on_the_pool_size(elsets, tmp_path):
    """One worker in a child process against the full pool here: the same blocks, the same failure."""
    rng = np.random.default_rng(5)
    optical = [optical_record(elsets[k % 3], f"T{k % 4 + 1}", 97.0 * k, tuple(rng.normal(0, [0.01, 0.01, 0, 0])),
                              id=f"o{k}", creation_epoch=iso(97.0 * k + k % 7)) for k in range(100)]
    radar = [radar_record(elsets[k % 3], "A1", 131.0 * k + 3, tuple(rng.normal(0, [0.2, 0.002])), id=f"r{k}")
             for k in range(40)]
    failing = [dict(r, epoch=f"bad-{k}") if k % 9 == 4 else r for k, r in enumerate(optical)]
    code = """
        import json, sys
        import velunor
        velunor.set_thread_count(1)
        from velunor.schemas import audit_tamro_optical, audit_tamro_sensors
        from velunor.time import TimeSpan
        elsets, optical, radar, failing = json.load(sys.stdin)
        zero = TimeSpan(0, 0)
        strip = lambda blocks: [{k: v for k, v in b.items() if k != "id"} for b in blocks]
        try:
            audit_tamro_optical(elsets, failing, zero, zero)
            failure = None
        except ValueError as error:
            failure = str(error)
        print(json.dumps([strip(audit_tamro_optical(elsets, optical, zero, zero)),
                          strip(audit_tamro_sensors(elsets, {}, {"optical": optical, "radar": radar}, zero, zero)),
                          failure]))
    """
    directory = data_directory(tmp_path, [DATA / "eop" / name for name in ("finals.1980", "finals.2000",
                                                                          "tai-utc.dat")])
    one_worker = run_json_child(code, directory, stdin=json.dumps([elsets, optical, radar, failing]))
    strip = lambda blocks: [{k: v for k, v in b.items() if k != "id"} for b in blocks]
    with pytest.raises(ValueError) as raised:
        audit_tamro_optical(elsets, failing, ZERO, ZERO)
    here = [strip(audit_tamro_optical(elsets, optical, ZERO, ZERO)),
            strip(audit_tamro_sensors(elsets, {}, {"optical": optical, "radar": radar}, ZERO, ZERO)),
            str(raised.value)]
    assert here == one_worker
    assert here[2] == "Invalid ISO 8601 format: bad-4"


def test_ingest_delay_across_time_systems_without_tables(tmp_path):
    """A TAI creation epoch against a UTC observation needs the leap seconds: without them the
    call fails with the subtraction text, and only after converting does it log an ERROR."""
    code = """
        import json, logging
        from velunor.schemas import audit_tamro_doa
        from velunor.time import TimeSpan
        records = []
        logging.getLogger("velunor.bindings.schemas.audit").addHandler(
            type("H", (logging.Handler,), {"emit": lambda self, r: records.append(r.levelname)})())
        logging.getLogger().setLevel(logging.INFO)
        record = json.loads(%r)
        try:
            audit_tamro_doa([], [record], TimeSpan(0, 0), TimeSpan(0, 0))
        except ValueError as error:
            print(json.dumps([str(error), records]))
    """ % json.dumps(doa_record("A1", 0.0, creation_epoch="2016-12-23T00:00:40 TAI"))
    directory = data_directory(tmp_path, [DATA / "eop" / "finals.1980", DATA / "eop" / "finals.2000"])
    text, levels = run_json_child(code, directory)
    assert text.startswith("ModifiedJulianDate subtraction across time systems requires the EOP / leap-second "
                           "tables to be loaded and to cover the epoch;")
    assert levels == ["INFO"]
