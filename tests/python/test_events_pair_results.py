"""The result classes of the two-satellite searches: CloseApproach and CloseApproachReport,
ManeuverEvent (with its JSON form) and ManeuverReport, ProximityEvent and ProximityReport.

Reports built from Python hold no records; filled reports come from the searches on Satellite.
"""

import json

import pytest

from velunor.elements import CartesianVector, ScenarioArtifact
from velunor.enums import TimeSystem
from velunor.events import (CloseApproach, CloseApproachReport, ManeuverEvent, ManeuverReport, ProximityEvent,
                            ProximityReport)
from velunor.time import ModifiedJulianDate

START = ModifiedJulianDate(61190, 0, TimeSystem.UTC)
END = ModifiedJulianDate(61191, 5, TimeSystem.UTC)

EPOCH = {"days": 61190, "nanoseconds": 5, "time_system": "UTC"}
DELTA_V = {"inner": [0.5, -0.25, 0.001]}
EVENT = {"satellite_id": "T", "epoch": EPOCH, "delta_v": DELTA_V}


# ---- reports built from Python -------------------------------------------------------------------

REPORTS = [
    (CloseApproachReport, (5.0,), ("close_approaches", "epochs", "distances", "primary_ids", "secondary_ids")),
    (ProximityReport, (10.0,), ("events", "start_epochs", "end_epochs", "minimum_distances", "maximum_distances",
                                "primary_ids", "secondary_ids")),
    (ManeuverReport, (5.0, 0.1), ("maneuvers", "satellite_ids", "epochs", "delta_vs")),
]


@pytest.mark.parametrize("cls, thresholds, columns", REPORTS)
def test_reports_built_from_python_are_empty(cls, thresholds, columns):
    report = cls(START, END, *thresholds)
    assert len(report) == 0 and not report
    for column in columns:
        assert getattr(report, column) == []
    assert (report.start.days, report.start.nanoseconds) == (61190, 0)
    assert (report.end.days, report.end.nanoseconds) == (61191, 5)
    assert report.distance_threshold == thresholds[0]
    with pytest.raises(TypeError):
        report[0]
    with pytest.raises(TypeError):
        iter(report)


@pytest.mark.parametrize("cls, thresholds, columns", REPORTS)
def test_reports_store_their_arguments_and_refuse_a_threshold_below_zero(cls, thresholds, columns):
    swapped = cls(END, START, *([0] * len(thresholds)))
    assert swapped.start.days == 61191 and swapped.end.days == 61190
    assert swapped.distance_threshold == 0.0 and isinstance(swapped.distance_threshold, float)
    with pytest.raises(ValueError, match=r"^distance_threshold must be finite and >= 0; got -1$"):
        cls(START, END, *([-1] * len(thresholds)))
    by_keyword = cls(start=START, end=END, distance_threshold=7, **(
        {"velocity_threshold": 2} if cls is ManeuverReport else {}))
    assert by_keyword.distance_threshold == 7.0
    if cls is ManeuverReport:
        assert by_keyword.velocity_threshold == 2.0 and isinstance(by_keyword.velocity_threshold, float)


@pytest.mark.parametrize("cls, thresholds, columns", REPORTS)
def test_report_arguments_of_the_wrong_type(cls, thresholds, columns):
    with pytest.raises(TypeError, match="start"):
        cls(1, END, *thresholds)
    with pytest.raises(TypeError, match="end"):
        cls(START, "x", *thresholds)
    with pytest.raises(TypeError, match="distance_threshold"):
        cls(START, END, "near", *thresholds[1:])
    with pytest.raises(TypeError):
        cls(START, END)


@pytest.mark.parametrize("cls", [CloseApproach, ProximityEvent, ManeuverEvent])
def test_records_are_not_constructible(cls):
    with pytest.raises(TypeError, match=rf"^cannot create 'velunor.events.{cls.__name__}' instances$"):
        cls()


def test_class_texts():
    assert CloseApproachReport.__text_signature__ == "(start, end, distance_threshold)"
    assert ProximityReport.__text_signature__ == "(start, end, distance_threshold)"
    assert ManeuverReport.__text_signature__ == "(start, end, distance_threshold, velocity_threshold)"
    assert ProximityEvent.__doc__.startswith("A single contiguous interval during which two bodies are within a")
    assert '"ordered by epoch"' in CloseApproachReport.__doc__
    assert '"ordered by ``start_epoch``"' in ProximityReport.__doc__
    for cls in (CloseApproach, ProximityEvent, ManeuverEvent):
        assert cls.__text_signature__ is None
    assert ManeuverEvent.to_json.__text_signature__ == "($self)"
    assert ManeuverEvent.from_json.__text_signature__ == "(payload)"
    for cls, names in ((CloseApproach, ("epoch", "primary_id", "secondary_id", "distance")),
                       (ProximityEvent, ("primary_id", "secondary_id", "start_epoch", "end_epoch",
                                         "minimum_distance", "maximum_distance")),
                       (ManeuverEvent, ("satellite_id", "epoch", "delta_v"))):
        for name in names:
            assert type(getattr(cls, name)).__name__ == "getset_descriptor"


# ---- maneuver-event JSON -------------------------------------------------------------------------

def test_maneuver_event_json_round_trip():
    event = ManeuverEvent.from_json(json.dumps(EVENT))
    assert event.satellite_id == "T"
    assert (event.epoch.days, event.epoch.nanoseconds, event.epoch.time_system) == (61190, 5, TimeSystem.UTC)
    assert isinstance(event.delta_v, CartesianVector)
    assert (event.delta_v.x, event.delta_v.y, event.delta_v.z) == (0.5, -0.25, 0.001)
    text = event.to_json()
    assert list(json.loads(text)) == ["satellite_id", "epoch", "delta_v"]
    assert json.loads(text) == EVENT
    assert " " not in text
    again = ManeuverEvent.from_json(text)
    assert again.to_json() == text and again != event


@pytest.mark.parametrize("payload", [
    json.dumps({"delta_v": DELTA_V, "extra": [1, {"a": None}], "epoch": EPOCH, "satellite_id": "T"}),
    json.dumps(["T", EPOCH, DELTA_V]),
    " \t\r\n" + json.dumps(EVENT) + "\n ",
])
def test_maneuver_event_json_forms(payload):
    assert json.loads(ManeuverEvent.from_json(payload).to_json()) == EVENT


@pytest.mark.parametrize("payload, text", [
    ('{"satellite_id":"T","delta_v":{"inner":[0,0,0]}}', "missing field `epoch` at line 1 column 48"),
    ('{"satellite_id":"T","satellite_id":"U"}', "duplicate field `satellite_id` at line 1 column 34"),
    ('["T",{"days":1,"nanoseconds":0,"time_system":"UTC"}]',
     "invalid length 2, expected struct ManeuverEvent with 3 elements at line 1 column 52"),
    ('["T",{"days":1,"nanoseconds":0,"time_system":"UTC"},{"inner":[0,0,0]},1]',
     "trailing characters at line 1 column 71"),
    (json.dumps(EVENT) + " {}", "trailing characters"),
    ('{"satellite_id":1}', "invalid type: integer `1`, expected a string"),
    ('"T"', "invalid type: string \"T\", expected struct ManeuverEvent"),
    ('{"satellite_id":"T"', "EOF while parsing an object"),
    ('{"skipped":' + "[" * 130, "recursion limit exceeded"),
])
def test_maneuver_event_json_errors(payload, text):
    with pytest.raises(ValueError) as raised:
        ManeuverEvent.from_json(payload)
    assert str(raised.value).startswith(text)


def test_maneuver_event_json_argument():
    with pytest.raises(TypeError, match="payload"):
        ManeuverEvent.from_json(b"{}")
    with pytest.raises(TypeError, match="payload"):
        ManeuverEvent.from_json()
    assert ManeuverEvent.from_json(payload=json.dumps(EVENT)).satellite_id == "T"


def test_scenario_artifacts_take_maneuver_events():
    later = ManeuverEvent.from_json(json.dumps({**EVENT, "satellite_id": "L",
                                                "epoch": {**EPOCH, "days": 61191}}))
    first = ManeuverEvent.from_json(json.dumps(EVENT))
    artifact = ScenarioArtifact(maneuver_events=[later, first])
    assert artifact.event_count == 2
    # Sorted by epoch, each written as a tagged maneuver event.
    assert [json.loads(t) for t in artifact.event_json] == [
        {"type": "maneuver", "data": json.loads(first.to_json())},
        {"type": "maneuver", "data": json.loads(later.to_json())}]
