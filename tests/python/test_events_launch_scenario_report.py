"""velunor.events.LaunchScenarioReport: the read-only summary of a launch scenario, its JSON form,
and its place as the "launch" event of a ScenarioArtifact."""

import json

import pytest

from velunor.elements import ScenarioArtifact
from velunor.enums import InterceptEndgame, LaunchScenarioKind, TimeSystem
from velunor.events import LaunchScenarioReport
from velunor.time import ModifiedJulianDate


def epoch(days, nanoseconds=0, system="UTC"):
    return {"days": days, "nanoseconds": nanoseconds, "time_system": system}


NEW_LAUNCH = {
    "kind": "NewLaunch", "launch_epoch": epoch(61189, 5), "injection_epoch": epoch(61189, 600_000_000_000),
    "tail_end_epoch": epoch(61191), "intercept_epoch": None, "departure_delta_v": None, "closing_speed": None,
    "transfer_burn_epochs": [epoch(61189, 700_000_000_000), epoch(61189, 900_000_000_000, "TAI")],
    "settle_epoch": epoch(61190), "staged": True, "departure_burn_duration": 120.0,
    "propellant_consumed": 850.25, "endgame": "KineticHit"}
CO_ORBITAL = {
    "kind": "CoOrbital", "launch_epoch": epoch(61188), "injection_epoch": epoch(61188, 500_000_000_000),
    "tail_end_epoch": epoch(61188, 9_000_000_000_000), "intercept_epoch": epoch(61188, 8_000_000_000_000),
    "departure_delta_v": 0.125, "closing_speed": 1e-3, "transfer_burn_epochs": [], "settle_epoch": None,
    "staged": None, "departure_burn_duration": 33.5, "propellant_consumed": 12.0, "endgame": "Rendezvous"}


def compact(doc):
    return json.dumps(doc, separators=(",", ":"))


def key(e):
    return (e.days, e.nanoseconds, str(e.time_system))


def test_getters_text_and_repr_of_a_new_launch():
    report = LaunchScenarioReport.from_json(compact(NEW_LAUNCH))
    assert report.kind == LaunchScenarioKind.NewLaunch and report.endgame == InterceptEndgame.KineticHit
    assert key(report.launch_epoch) == (61189, 5, "UTC")
    assert key(report.injection_epoch) == (61189, 600_000_000_000, "UTC")
    assert [key(e) for e in report.transfer_burn_epochs] == [(61189, 700_000_000_000, "UTC"),
                                                             (61189, 900_000_000_000, "TAI")]
    assert report.intercept_epoch is None and report.departure_delta_v is None and report.closing_speed is None
    assert report.staged is True
    assert (report.departure_burn_duration, report.propellant_consumed) == (120.0, 850.25)
    assert report.to_json() == compact(NEW_LAUNCH)
    assert repr(report) == "LaunchScenarioReport(kind='NewLaunch')"
    # Every read is a new value; nothing can be set and nothing constructs a report directly.
    report.transfer_burn_epochs.clear()
    assert len(report.transfer_burn_epochs) == 2
    assert report.launch_epoch is not report.launch_epoch
    with pytest.raises(AttributeError):
        report.staged = False
    with pytest.raises(TypeError):
        LaunchScenarioReport()
    assert LaunchScenarioReport.to_json.__text_signature__ == "($self)"
    assert LaunchScenarioReport.from_json.__text_signature__ == "(payload)"


def test_other_accepted_forms_read_as_the_same_report():
    reference = LaunchScenarioReport.from_json(compact(CO_ORBITAL)).to_json()
    assert reference == compact(CO_ORBITAL)
    values = list(CO_ORBITAL.values())
    reordered = dict(reversed(list(CO_ORBITAL.items())))
    forms = [
        " \n" + json.dumps({"extra": [1, {"x": None}], **reordered, "z": "s"}, indent=2) + "\t\r\n",
        compact([values[0]] + [[e["days"], e["nanoseconds"], e["time_system"]] if isinstance(e, dict) else e
                               for e in values[1:]]),
        compact({**CO_ORBITAL, "kind": {"CoOrbital": None}, "endgame": {"Rendezvous": None}}),
        compact({k: v for k, v in CO_ORBITAL.items() if k not in ("settle_epoch", "staged")}),
    ]
    for text in forms:
        assert LaunchScenarioReport.from_json(text).to_json() == reference, text


# A null burn duration used to read as NaN, and -5 s or -850 kg were kept: the amounts of a burn
# are refused unless finite and not negative, naming the field, read directly or as an artifact's
# event (tag first, or data first, which reads from buffered content).
@pytest.mark.parametrize("field, value, text", [
    ("departure_burn_duration", None, "departure_burn_duration must not be null"),
    ("propellant_consumed", None, "propellant_consumed must not be null"),
    ("departure_burn_duration", -5.0, "departure_burn_duration must be finite and >= 0 s; got -5"),
    ("propellant_consumed", -850.0, "propellant_consumed must be finite and >= 0 kg; got -850"),
])
def test_burn_amounts_that_no_burn_has_are_refused(field, value, text):
    report = {**CO_ORBITAL, field: value}
    with pytest.raises(ValueError) as raised:
        LaunchScenarioReport.from_json(compact(report))
    assert str(raised.value).startswith(text + " at line 1 column ")
    for event in ({"type": "launch", "data": report}, {"data": report, "type": "launch"}):
        doc = compact({"schema_version": 1, "truth_objects": [], "events": [event]})
        with pytest.raises(ValueError) as raised:
            ScenarioArtifact.from_json(doc)
        assert str(raised.value).startswith(text)
    # Zero amounts (a negative zero included) are a burn that did not happen, and read back.
    zero = {**CO_ORBITAL, "departure_burn_duration": -0.0, "propellant_consumed": 0.0}
    assert LaunchScenarioReport.from_json(compact(zero)).to_json() == compact(zero)


def test_artifact_takes_reports_as_launch_events_in_epoch_order():
    later = LaunchScenarioReport.from_json(compact(NEW_LAUNCH))
    earlier = LaunchScenarioReport.from_json(compact(CO_ORBITAL))
    artifact = ScenarioArtifact(launch_reports=(later, earlier))
    assert artifact.event_count == 2
    assert artifact.event_json == [compact({"type": "launch", "data": CO_ORBITAL}),
                                   compact({"type": "launch", "data": NEW_LAUNCH})]
    with pytest.raises(TypeError, match="^argument 'launch_reports': 'int' object cannot be cast as "
                                        "'LaunchScenarioReport'$"):
        ScenarioArtifact(launch_reports=[later, 1])


WITHOUT_BURNS = compact({k: v for k, v in NEW_LAUNCH.items() if k != "transfer_burn_epochs"})
ARRAY_12 = compact(["HighVelocity", [1, 0, "UTC"], None, [2, 0, "UTC"], None, None, None, [], None, None, 3, 4])


@pytest.mark.parametrize("text, message", [
    ('{"kind":"NewLaunch"}', "missing field `launch_epoch` at line 1 column 20"),
    (WITHOUT_BURNS, f"missing field `transfer_burn_epochs` at line 1 column {len(WITHOUT_BURNS)}"),
    (ARRAY_12, "invalid length 12, expected struct LaunchScenarioReport with 13 elements at line 1 column 77"),
    ('{"kind":"newLaunch"}',
     "unknown variant `newLaunch`, expected one of `CoOrbital`, `HighVelocity`, `NewLaunch` at line 1 column 19"),
    ('{"endgame":"kinetichit"}',
     "unknown variant `kinetichit`, expected `KineticHit` or `Rendezvous` at line 1 column 23"),
    ('{"staged":null,"staged":null}', "duplicate field `staged` at line 1 column 23"),
    ('{"transfer_burn_epochs":null}', "invalid type: null, expected a sequence at line 1 column 28"),
    ('"NewLaunch"', "invalid type: string \"NewLaunch\", expected struct LaunchScenarioReport at line 1 column 11"),
    (compact(CO_ORBITAL) + " x", "trailing characters at line 1 column " + str(len(compact(CO_ORBITAL)) + 2)),
])
def test_reading_errors(text, message):
    with pytest.raises(ValueError) as raised:
        LaunchScenarioReport.from_json(text)
    assert str(raised.value) == message


def test_payload_must_be_a_str():
    with pytest.raises(TypeError, match="payload"):
        LaunchScenarioReport.from_json(compact(CO_ORBITAL).encode())
