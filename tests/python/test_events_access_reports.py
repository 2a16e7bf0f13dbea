"""The carriers of horizon-access and field-of-view searches: HorizonAccess, HorizonAccessReport,
FieldOfViewCandidate and FieldOfViewReport of velunor.events, as built from Python."""

import math

import pytest

from velunor.elements import CartesianState, CartesianVector, HorizonElements, HorizonState, TopocentricElements
from velunor.enums import ReferenceFrame, TimeSystem
from velunor.events import FieldOfViewCandidate, FieldOfViewReport, HorizonAccess, HorizonAccessReport
from velunor.time import ModifiedJulianDate, TimeSpan

T0 = ModifiedJulianDate(60000, 0, TimeSystem.UTC)
T1 = ModifiedJulianDate(60000, 300_000_000_000, TimeSystem.UTC)


def snapshot(epoch, azimuth, elevation):
    site = CartesianState(epoch, ReferenceFrame.ITRF, CartesianVector(6378.137, 0.0, 0.0), CartesianVector(0, 0, 0))
    return HorizonState(epoch, HorizonElements(azimuth, elevation), site)


def test_horizon_access_reads_back_its_fields_and_copies_its_snapshots():
    start, end = snapshot(T0, 0.5, 0.1), snapshot(T1, 2.5, 0.2)
    for access in (HorizonAccess("sat", "site", start, end),
                   HorizonAccess("sat", "site", start, end, target_name=None, observer_name=None)):
        assert (access.target_id, access.target_name, access.observer_id, access.observer_name) == (
            "sat", None, "site", None)
    access = HorizonAccess(target_id="sat", observer_id="site", start=start, end=end, target_name="ISS",
                           observer_name="Canberra")
    assert (access.target_name, access.observer_name) == ("ISS", "Canberra")
    assert access.start.epoch == T0 and access.end.epoch == T1
    assert (access.start.elements.azimuth, access.end.elements.elevation) == (0.5, 0.2)
    assert access.start is not access.start
    assert HorizonAccess.__text_signature__ == (
        "(target_id, observer_id, start, end, target_name=None, observer_name=None)")


def test_horizon_access_report_built_from_python_is_empty():
    report = HorizonAccessReport(T0, T1, 0.1, TimeSpan.from_seconds(60.0))
    assert (report.start, report.end, report.elevation_threshold) == (T0, T1, 0.1)
    assert repr(report.duration_threshold) == "TimeSpan(days=0, nanoseconds=60000000000)"
    assert (len(report), bool(report)) == (0, False)
    columns = ["accesses", "target_ids", "observer_ids", "start_epochs", "end_epochs", "start_azimuths",
               "start_elevations", "end_azimuths", "end_elevations"]
    assert all(getattr(report, name) == [] for name in columns)
    integer = HorizonAccessReport(start=T0, end=T1, min_elevation=1, min_duration=TimeSpan.from_seconds(0.0))
    assert isinstance(integer.elevation_threshold, float) and integer.elevation_threshold == 1.0
    for operation in (lambda: report[0], lambda: iter(report)):
        with pytest.raises(TypeError):
            operation()
    assert HorizonAccessReport.__text_signature__ == "(start, end, min_elevation, min_duration)"


def test_field_of_view_carriers():
    direction = TopocentricElements(1.0, None).with_range(700.0)
    candidate = FieldOfViewCandidate("sat-1", direction)
    assert (candidate.satellite_id, candidate.direction.right_ascension, candidate.direction.declination,
            candidate.direction.range) == ("sat-1", 1.0, None, 700.0)
    report = FieldOfViewReport(T0, CartesianVector(1.0, 2.0, 3.0), TopocentricElements(0.3, -0.2), 1,
                               ReferenceFrame.J2000)
    assert (report.epoch, report.fov_angle, report.reference_frame) == (T0, 1.0, ReferenceFrame.J2000)
    assert isinstance(report.fov_angle, float)
    assert (report.sensor_position.x, report.sensor_position.z) == (1.0, 3.0)
    assert (report.sensor_direction.right_ascension, report.sensor_direction.declination) == (0.3, -0.2)
    assert (len(report), bool(report), report.candidates, report.satellite_ids, report.right_ascensions,
            report.declinations) == (0, False, [], [], [], [])
    assert FieldOfViewCandidate.__text_signature__ == "(satellite_id, direction)"
    assert FieldOfViewReport.__text_signature__ == (
        "(epoch, sensor_position, sensor_direction, fov_angle, reference_frame)")
    assert not math.isnan(report.fov_angle)


@pytest.mark.parametrize("make, name", [
    (lambda s: HorizonAccess(1, "site", s, s), "target_id"),
    (lambda s: HorizonAccess("sat", "site", s, T0), "end"),
    (lambda s: HorizonAccess("sat", "site", s, s, target_name=5), "target_name"),
    (lambda s: HorizonAccess("sat", "site", s, s, observer_name=b"x"), "observer_name"),
    (lambda s: HorizonAccessReport(T0, 5, 0.1, TimeSpan.from_seconds(1.0)), "end"),
    (lambda s: HorizonAccessReport(T0, T1, "high", TimeSpan.from_seconds(1.0)), "min_elevation"),
    (lambda s: HorizonAccessReport(T0, T1, 0.1, 60.0), "min_duration"),
    (lambda s: FieldOfViewCandidate(None, TopocentricElements(0.0, 0.0)), "satellite_id"),
    (lambda s: FieldOfViewCandidate("x", s), "direction"),
    (lambda s: FieldOfViewReport(T0, (1, 2, 3), TopocentricElements(0.0, 0.0), 0.1, ReferenceFrame.TEME),
     "sensor_position"),
    (lambda s: FieldOfViewReport(T0, CartesianVector(1, 2, 3), TopocentricElements(0.0, 0.0), 0.1, 3),
     "reference_frame"),
])
def test_arguments_of_the_wrong_type_raise_type_error_naming_them(make, name):
    with pytest.raises(TypeError, match=name):
        make(snapshot(T0, 0.0, 0.0))
