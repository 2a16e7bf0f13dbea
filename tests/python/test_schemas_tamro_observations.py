"""tamro_data_to_observations: the maker's observation envelope read with its exact key, type and
order rules, converted to TEME observations in optical, radar, DOA order, with per-sensor noise
calibrations and noise limits. Epochs lie inside the finals excerpt of tests/data/eop."""

import math

import pytest

from velunor.bodies import SensorCalibrationLimits
from velunor.estimation import Observation
from velunor.schemas import tamro_data_to_observations

D2R = 0.017453292519943295
EPOCH_TEXT = "2016-12-23T06:56:40Z"
BIG = "1" + "0" * 308  # 1e308 as the library displays it: the shortest exact decimal
NOISES = ("angular_noise", "range_noise", "range_rate_noise", "angular_rate_noise", "tdoa_noise", "fdoa_noise")


def optical(**changes):
    record = {"id": "opt-1", "epoch": EPOCH_TEXT, "telescope_id": "T1", "right_ascension": 180.0,
              "declination": -30.0, "angular_noise": 0.001, "sensor_latitude": 32.9,
              "sensor_longitude": -105.5, "sensor_altitude": 2.2}
    record.update(changes)
    return record


def radar(**changes):
    record = {"id": "rad-1", "epoch": EPOCH_TEXT, "antenna_id": "A1", "range": 1200.0,
              "sensor_latitude": -35.4, "sensor_longitude": 149.0, "sensor_altitude": 0.7}
    record.update(changes)
    return record


def doa(**changes):
    record = {"id": "doa-1", "epoch": EPOCH_TEXT, "primary_antenna_id": "P1", "secondary_antenna_id": "S1",
              "tdoa": 1.5e-4, "tdoa_noise": 1e-7, "primary_sensor_latitude": 10.0,
              "primary_sensor_longitude": 20.0, "primary_sensor_altitude": 0.1,
              "secondary_sensor_latitude": 11.0, "secondary_sensor_longitude": 21.0,
              "secondary_sensor_altitude": 0.0}
    record.update(changes)
    return record


def without(record, *keys):
    return {k: v for k, v in record.items() if k not in keys}


def noises(o):
    return tuple(getattr(o.sensor, n) for n in NOISES)


def test_records_become_the_observations_of_their_builders_in_kind_order():
    envelope = {"doa": [doa()], "radar": [radar(), radar(id="rad-2")], "rf": "ignored", "extra": 1,
                "optical": [optical(visual_magnitude=12.3, review_status="OK", creation_epoch="x")]}
    got = tamro_data_to_observations(envelope)
    assert [o.id for o in got] == ["opt-1", "rad-1", "rad-2", "doa-1"]
    assert got[0].visual_magnitude is None
    expected = [Observation.from_tamro_optical_observation(optical()),
                Observation.from_tamro_radar_observation(radar()),
                Observation.from_tamro_radar_observation(radar(id="rad-2")),
                Observation.from_tamro_doa_observation(doa())]
    for o, e in zip(got, expected):
        assert noises(o) == noises(e) and o.sensor.id == e.sensor.id and o.epoch == e.epoch
        assert o.topocentric_state.elements.right_ascension == e.topocentric_state.elements.right_ascension
        assert o.topocentric_state.origin_state.position.x == e.topocentric_state.origin_state.position.x
    assert tamro_data_to_observations({}) == [] and tamro_data_to_observations({"rf": [1, 2]}) == []
    assert tamro_data_to_observations({"optical": None, "radar": [], "doa": None}) == []


def test_minimal_radar_record_and_lenient_values():
    bare = radar(range_rate=-1.5)
    del bare["range"]
    (o,) = tamro_data_to_observations({"radar": [bare]})
    assert noises(o) == (None, None, 0.001, None, None, None)

    class Record(dict):
        def __getitem__(self, key):
            raise AssertionError("the reader must not call __getitem__")

    (o,) = tamro_data_to_observations({"optical": [Record(optical(right_ascension=True, declination=12))]})
    assert o.topocentric_state.elements.right_ascension == 1.0 * D2R
    assert o.topocentric_state.elements.declination == 12.0 * D2R


@pytest.mark.parametrize("envelope, text", [
    ({"optical": [without(optical(), "angular_noise")]}, "optical row 0 (id opt-1): missing required key 'angular_noise'"),
    ({"optical": [optical(angular_noise=None)]}, "optical row 0 (id opt-1): must be real number, not NoneType"),
    ({"optical": [optical(right_ascension="12.5")]}, "optical row 0 (id opt-1): must be real number, not str"),
    ({"optical": [without(optical(), "telescope_id", "right_ascension")]},
     "optical row 0 (id opt-1): missing required key 'telescope_id'"),
    # A record without its id is named by its row.
    ({"optical": [without(optical(), "id", "epoch")]}, "optical row 0 (id ?): missing required key 'id'"),
    ({"optical": [optical(id=7)]}, "optical row 0 (id ?): 'int' object cannot be cast as 'str'"),
    ({"optical": [optical(review_status=3)]}, "optical row 0 (id opt-1): 'int' object cannot be cast as 'str'"),
    ({"optical": [optical(epoch=None)]}, "optical row 0 (id opt-1): 'NoneType' object cannot be cast as 'str'"),
    ({"optical": [optical(visual_magnitude="bright")]}, "optical row 0 (id opt-1): must be real number, not str"),
    ({"radar": [radar(), radar(id="rad-2"), "x"]}, "radar row 2 (id ?): expected a dict, got 'str'"),
    ({"doa": [without(doa(), "secondary_antenna_id")]},
     "doa row 0 (id doa-1): missing required key 'secondary_antenna_id'"),
    ({"doa": [doa(snr="high")]}, "doa row 0 (id doa-1): must be real number, not str"),
    # Every bad record is counted, in optical, radar, DOA order.
    ({"doa": [without(doa(), "tdoa")], "radar": [radar(), without(radar(id="rad-2"), "antenna_id")]},
     "2 bad rows, the first 2: radar row 1 (id rad-2): missing required key 'antenna_id'; "
     "doa row 0 (id doa-1): missing required key 'tdoa'"),
])
def test_records_that_cannot_be_read_are_refused_naming_kind_row_and_id(envelope, text):
    with pytest.raises(ValueError) as caught:
        tamro_data_to_observations(envelope)
    assert type(caught.value) is ValueError and str(caught.value) == text


def test_a_list_that_is_not_a_list_is_an_argument_error():
    with pytest.raises(TypeError, match="^'tuple' object cannot be cast as 'list'$"):
        tamro_data_to_observations({"radar": ()})


def test_unencodable_text_raises_unicode_encode_error():
    with pytest.raises(UnicodeEncodeError):
        tamro_data_to_observations({"radar": [radar(antenna_id="\ud800")]})


def test_float_conversion_failures_pass_through():
    class Broken:
        def __float__(self):
            raise ZeroDivisionError("no float")

    with pytest.raises(ZeroDivisionError, match="no float"):
        tamro_data_to_observations({"optical": [optical(declination=Broken())]})


def test_a_list_shortened_while_read_is_not_read_past_its_end():
    records = [optical(), optical(id="b"), optical(id="c")]

    class Shrinks:
        def __float__(self):
            del records[1:]
            return 1.0

    records[0]["declination"] = Shrinks()
    got = tamro_data_to_observations({"optical": records})
    assert [o.id for o in got] == ["opt-1"]


@pytest.mark.parametrize("kwargs, text", [
    ({"tamro_observations": [1]}, "argument 'tamro_observations': 'list' object cannot be cast as 'dict'"),
    ({"tamro_observations": {}, "calibrations": ({"sensor_id": "T1"},)},
     "argument 'calibrations': 'tuple' object cannot be cast as 'list'"),
    ({"tamro_observations": {}, "telescope_limits": 3},
     "argument 'telescope_limits': 'int' object cannot be cast as 'SensorCalibrationLimits'"),
    ({"tamro_observations": {}, "antenna_limits": "x"},
     "argument 'antenna_limits': 'str' object cannot be cast as 'SensorCalibrationLimits'"),
])
def test_argument_errors(kwargs, text):
    with pytest.raises(TypeError) as caught:
        tamro_data_to_observations(**kwargs)
    assert str(caught.value) == text


@pytest.mark.parametrize("envelope, calibrations, text", [
    ({}, [{"angular_noise": 1.0}], "calibrations[0]: missing required key 'sensor_id'"),
    ({}, [{"sensor_id": "T1"}, ["sensor_id", "T1"]], "calibrations[1]: expected a dict, got 'list'"),
    ({}, [{"sensor_id": None}], "calibrations[0]: 'NoneType' object cannot be cast as 'str'"),
    ({}, [{"sensor_id": "T1", "tdoa_noise": "1"}], "calibrations[0]: must be real number, not str"),
    # The calibrations are read first.
    ({"optical": [without(optical(), "declination")]}, [5], "calibrations[0]: expected a dict, got 'int'"),
])
def test_calibration_errors(envelope, calibrations, text):
    with pytest.raises(ValueError) as caught:
        tamro_data_to_observations(envelope, calibrations)
    assert type(caught.value) is ValueError and str(caught.value) == text


def test_calibrations_override_per_sensor_and_the_last_one_wins():
    envelope = {"optical": [optical(angular_rate_noise=0.002), optical(id="o2", telescope_id="T2")],
                "radar": [radar(range_noise=0.5)], "doa": [doa()]}
    calibrations = [{"sensor_id": "T1", "angular_noise": 9.0, "fdoa_noise": 4.0},
                    {"sensor_id": "T1", "angular_noise": 0.001, "range_noise": 2.0, "angular_bias": 7},
                    {"sensor_id": "P1", "tdoa_noise": 3e-7, "fdoa_noise": None},
                    {"sensor_id": "nobody", "range_noise": 1.0}]
    t1, t2, rad, d = tamro_data_to_observations(envelope, calibrations)
    assert t1.sensor.angular_noise == 0.001 * D2R and t1.sensor.range_noise == 2.0
    assert t1.sensor.angular_rate_noise == 0.002 * D2R and t1.sensor.fdoa_noise is None
    assert t2.sensor.angular_noise == 0.001 * D2R and t2.sensor.range_noise is None
    assert rad.sensor.range_noise == 0.5
    assert d.sensor.tdoa_noise == 3e-7 and d.sensor.fdoa_noise is None
    assert noises(tamro_data_to_observations(envelope, [])[0]) == noises(tamro_data_to_observations(envelope)[0])


def test_limits_clamp_by_sensor_type():
    envelope = {"optical": [optical(angular_noise=0.00001), optical(id="o2", angular_noise=1.0)],
                "radar": [radar(angular_noise=1.0, right_ascension=1.0, declination=1.0)],
                "doa": [doa(tdoa_noise=5.0)]}
    telescope = SensorCalibrationLimits.telescope()
    lo, hi, rad, d = tamro_data_to_observations(envelope, [{"sensor_id": "T1", "range_noise": 50.0}],
                                                telescope_limits=telescope)
    assert lo.sensor.angular_noise == 0.0003 * D2R and hi.sensor.angular_noise == 0.03 * D2R
    assert lo.sensor.range_noise == 50.0
    assert rad.sensor.angular_noise == 1.0 * D2R and d.sensor.tdoa_noise == 5.0
    inverted = SensorCalibrationLimits(minimum_range_noise=5.0, maximum_range_noise=1.0,
                                       minimum_tdoa_noise=1.0, maximum_tdoa_noise=2.0,
                                       maximum_angular_noise=0.01)
    lo, hi, rad, d = tamro_data_to_observations(envelope, antenna_limits=inverted)
    assert lo.sensor.angular_noise == 0.00001 * D2R and hi.sensor.angular_noise == 1.0 * D2R
    assert rad.sensor.range_noise == 1.0 and rad.sensor.angular_noise == 0.01 * D2R
    assert d.sensor.tdoa_noise == 2.0 and d.sensor.fdoa_noise is None


def test_a_nan_noise_is_clamped_to_the_ceiling_or_refused():
    envelope = {"optical": [optical(angular_noise=math.nan)], "radar": [radar(range_noise=math.inf)]}
    o, r = tamro_data_to_observations(envelope, telescope_limits=SensorCalibrationLimits.telescope(),
                                      antenna_limits=SensorCalibrationLimits.antenna())
    assert o.sensor.angular_noise == 0.03 * D2R and r.sensor.range_noise == 5.0


@pytest.mark.parametrize("envelope, calibrations, limits, text", [
    ({"optical": [optical(angular_noise=math.nan)]}, None, {},
     "optical row 0 (id opt-1): observation opt-1: angular_noise must be finite; got NaN"),
    # telescope limits bound no radar noise
    ({"radar": [radar(range_noise=math.inf)]}, None, {"telescope_limits": SensorCalibrationLimits.telescope()},
     "radar row 0 (id rad-1): observation rad-1: range_noise must be finite; got inf"),
    # a calibration's NaN, with a floor that says nothing of how loose the noise may be
    ({"doa": [doa()]}, [{"sensor_id": "P1", "tdoa_noise": math.nan}],
     {"antenna_limits": SensorCalibrationLimits(minimum_tdoa_noise=1e-8)},
     "doa row 0 (id doa-1): observation doa-1: tdoa_noise must be finite; got NaN"),
])
def test_a_noise_left_non_finite_is_refused(envelope, calibrations, limits, text):
    with pytest.raises(ValueError) as caught:
        tamro_data_to_observations(envelope, calibrations, **limits)
    assert str(caught.value) == text


def test_builder_failures_raise_value_error_with_the_parser_text():
    envelope = {"optical": [optical()], "radar": [radar(epoch="not a date")], "doa": [doa(epoch="late")]}
    with pytest.raises(ValueError) as caught:
        tamro_data_to_observations(envelope)
    assert str(caught.value) == ("2 bad rows, the first 2: radar row 0 (id rad-1): Invalid ISO 8601 format: not a date; "
                                 "doa row 0 (id doa-1): Invalid ISO 8601 format: late")


# Values no sensor site or measurement can have were all taken before: a NaN latitude or altitude
# gave a NaN site, a NaN right ascension a NaN line of sight, and the rest silently wrong geometry.
@pytest.mark.parametrize("envelope, text", [
    ({"optical": [optical(sensor_latitude=math.nan)]},
     "optical row 0 (id opt-1): sensor_latitude must be finite and within [-90, 90] deg; got NaN"),
    ({"optical": [optical(sensor_altitude=math.nan)]},
     "optical row 0 (id opt-1): sensor_altitude must be finite and within [-12, 1.5e6] km; got NaN"),
    ({"optical": [optical(right_ascension=math.nan)]}, "optical row 0 (id opt-1): right_ascension must be finite; got NaN"),
    ({"optical": [optical(sensor_latitude=500.0)]},
     "optical row 0 (id opt-1): sensor_latitude must be finite and within [-90, 90] deg; got 500"),
    ({"optical": [optical(declination=95.0)]},
     "optical row 0 (id opt-1): declination must be finite and within [-90, 90] deg; got 95"),
    ({"optical": [optical(sensor_altitude=-1e6)]},
     "optical row 0 (id opt-1): sensor_altitude must be finite and within [-12, 1.5e6] km; got -1000000"),
    ({"radar": [radar(sensor_altitude=1e308)]},
     "radar row 0 (id rad-1): sensor_altitude must be finite and within [-12, 1.5e6] km; got " + BIG),
    ({"radar": [radar(range=-5.0)]}, "radar row 0 (id rad-1): range must be finite and >= 0 km; got -5"),
    ({"radar": [without(radar(), "range")]},
     "radar row 0 (id rad-1): no measurement: range, range_rate, right_ascension and declination are all absent"),
    ({"radar": [radar(right_ascension=10.0)]}, "radar row 0 (id rad-1): right_ascension without declination"),
    ({"optical": [optical(sensor_longitude=-6004.6)]},
     "optical row 0 (id opt-1): sensor_longitude must be finite and within [-360, 360] deg; got -6004.6"),
    ({"optical": [optical(angular_noise=-1.0)]},
     "optical row 0 (id opt-1): angular_noise must be finite and >= 0 deg; got -1"),
    ({"doa": [doa(secondary_sensor_latitude=math.nan)]},
     "doa row 0 (id doa-1): secondary_sensor_latitude must be finite and within [-90, 90] deg; got NaN"),
    ({"optical": [optical(), optical(id="opt-2")], "radar": [radar(id="opt-1")]},
     "radar row 0 (id opt-1): id repeats optical row 0 (id opt-1)"),
])
def test_bad_values_are_refused_naming_row_and_column(envelope, text):
    with pytest.raises(ValueError) as caught:
        tamro_data_to_observations(envelope)
    assert str(caught.value) == text


def test_every_bad_row_of_a_batch_is_counted_and_the_first_ones_named():
    rows = [optical(id=f"o{k}", sensor_latitude=math.nan if k % 3 == 1 else 32.9) for k in range(30)]
    with pytest.raises(ValueError) as caught:
        tamro_data_to_observations({"optical": rows})
    text = str(caught.value)
    assert text == "10 bad rows, the first 5: " + "; ".join(
        f"optical row {k} (id o{k}): sensor_latitude must be finite and within [-90, 90] deg; got NaN"
        for k in (1, 4, 7, 10, 13))


@pytest.mark.parametrize("builder, payload, text", [
    ("from_tamro_optical_observation", optical(sensor_latitude=math.nan),
     "sensor_latitude must be finite and within [-90, 90] deg; got NaN"),
    ("from_tamro_optical_observation", optical(angular_noise=math.nan),
     "observation opt-1: angular_noise must be finite; got NaN"),
    ("from_tamro_radar_observation", radar(range=-5.0), "range must be finite and >= 0 km; got -5"),
    ("from_tamro_doa_observation", doa(primary_sensor_altitude=1e308),
     "primary_sensor_altitude must be finite and within [-12, 1.5e6] km; got " + BIG),
])
def test_the_single_record_builders_refuse_the_same_values(builder, payload, text):
    with pytest.raises(ValueError) as caught:
        getattr(Observation, builder)(payload)
    assert str(caught.value) == text


def test_signature_and_doc():
    doc = tamro_data_to_observations.__doc__
    assert doc.startswith("Converts a TAMRO observation envelope into velunor observations")
    assert tamro_data_to_observations.__text_signature__ == \
        "(tamro_observations, calibrations=None, telescope_limits=None, antenna_limits=None)"
    assert tamro_data_to_observations.__module__ == "schemas"
    with pytest.raises(TypeError):
        tamro_data_to_observations()
    assert not math.isnan(tamro_data_to_observations(tamro_observations={"optical": [optical()]})[0]
                          .sensor.angular_noise)


def test_schemas_members_follow_the_ccsds_classes_in_table_order():
    import velunor._velunor as extension
    from velunor import schemas

    classes = ["NDMHeader", "OMM", "OMMMetadata", "OMMMeanElements", "OMMTLEParameters", "OEM", "OEMSegment",
               "OEMMetadata", "OEMCovarianceRecord", "CDM", "CDMHeader", "CDMRelativeMetadata", "CDMObjectData",
               "CDMODParameters", "CDMAdditionalParameters"]
    functions = ["tamro_data_to_observations", "get_tamro_residuals", "ravn_postgres_df_to_observations",
                 "ravn_postgres_elset_df_to_constellation", "audit_tamro_optical", "audit_tamro_radar",
                 "audit_tamro_doa", "audit_tamro_sensors"]
    members = schemas.__all__
    assert members[:15] == classes
    present = [name for name in members[15:]]
    assert present == [name for name in functions if name in present]
    assert {"tamro_data_to_observations", "ravn_postgres_df_to_observations",
            "ravn_postgres_elset_df_to_constellation"} <= set(present)
    assert all(callable(getattr(schemas, name)) for name in present)
    order = extension.__all__
    assert order.index("propagation") < order.index("schemas") < order.index("signatures")
