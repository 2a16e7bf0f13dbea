"""velunor.elements: Ephemeris.stitch on real SGP4 arcs, and the classes TruthObject and
ScenarioArtifact with their JSON forms.

The arcs are SGP4 propagations of two element sets of the docked Chinese space station
(CSS (TIANHE) and TIANZHOU-10, CelesTrak 2026-05-30, tests/data/tle/stations_2026-05-30.tle): two
real, overlapping trajectories of one physical object that differ by their element sets. The
stitch is checked against the crossover recomputed here by the stitching rules.
"""

import json
import math
import struct
from pathlib import Path

import pytest

from velunor.elements import TLE, CartesianState, CartesianVector, Ephemeris, ScenarioArtifact, TruthObject
from velunor.enums import ReferenceFrame, TimeSystem
from velunor.propagation import SGP4
from velunor.time import ModifiedJulianDate, TimeSpan

DATA = Path(__file__).resolve().parents[1] / "data"


def station_tle(name):
    lines = [line.rstrip("\r\n") for line in (DATA / "tle" / "stations_2026-05-30.tle").read_text().splitlines()]
    at = next(i for i, line in enumerate(lines) if line.strip() == name)
    return TLE(lines[at + 1], lines[at + 2])


def arc(name, start_seconds, stop_seconds, step_seconds):
    tle = station_tle(name)
    epochs = [tle.epoch + TimeSpan.from_seconds(s) for s in range(start_seconds, stop_seconds + 1, step_seconds)]
    return SGP4(tle).get_states_at_epochs(epochs)


def key(epoch):
    return (epoch.days, epoch.nanoseconds, str(epoch.time_system))


def position(state):
    return (state.position.x, state.position.y, state.position.z)


# ---- stitching -----------------------------------------------------------------------------------

def expected_stitch(a, b):
    """The joined knots by the stitching rules, from the arcs' own lookups."""
    sa, sb = a.get_states(), b.get_states()
    earlier, later = (a, b) if key(sb[0].epoch) >= key(sa[0].epoch) else (b, a)
    se, sl = earlier.get_states(), later.get_states()
    start, end = sl[0].epoch, min((se[-1].epoch, sl[-1].epoch), key=key)
    candidates = {key(start): start, key(end): end}
    for state in se + sl:
        if key(start) < key(state.epoch) < key(end):
            candidates[key(state.epoch)] = state.epoch
    best = None
    for k in sorted(candidates):
        separation = math.dist(position(earlier.get_state_at_epoch(candidates[k])),
                               position(later.get_state_at_epoch(candidates[k])))
        if best is None or separation < best[1]:
            best = (k, separation)
    crossover = best[0]
    knots = [s for s in se if key(s.epoch) <= crossover] + [s for s in sl if key(s.epoch) > crossover]
    return earlier, crossover, best[1], knots


def test_stitch_of_real_arcs_is_the_recomputed_crossover_in_either_order():
    # Tianhe every 60 s over 0..6 h; Tianzhou-10 every 50 s from 7 s past 2 h to 8 h: no common
    # cadence, an overlap of about four hours.
    tianhe = arc("CSS (TIANHE)", 0, 6 * 3600, 60)
    tianzhou = arc("TIANZHOU-10", 2 * 3600 + 7, 8 * 3600, 50)
    earlier, crossover, separation, knots = expected_stitch(tianhe, tianzhou)
    assert earlier is tianhe
    assert separation < 5.0  # km: the two element sets describe one docked complex
    for joined in (tianhe.stitch(tianzhou), tianzhou.stitch(tianhe)):
        states = joined.get_states()
        assert [key(s.epoch) for s in states] == [key(s.epoch) for s in knots]
        assert [position(s) for s in states] == [position(s) for s in knots]
        assert joined.satellite_id == tianhe.satellite_id and joined.norad_id == tianhe.norad_id == 48274
    # The cut lies strictly inside the overlap here, so both arcs contribute.
    assert any(key(s.epoch) > crossover for s in tianzhou.get_states())
    assert len(knots) < tianhe.number_of_states + tianzhou.number_of_states


def test_stitch_leaves_both_arcs_unchanged_and_refuses_disjoint_or_empty_arcs():
    first = arc("CSS (TIANHE)", 0, 3600, 60)
    second = arc("TIANZHOU-10", 1800, 5400, 60)
    before = [position(s) for s in first.get_states()], [position(s) for s in second.get_states()]
    first.stitch(second)
    assert ([position(s) for s in first.get_states()], [position(s) for s in second.get_states()]) == before
    disjoint = arc("TIANZHOU-10", 7200, 9000, 60)
    for a, b in ((first, disjoint), (disjoint, first)):
        with pytest.raises(ValueError) as raised:
            a.stitch(b)
        assert str(raised.value) == "Cannot stitch ephemerides: arcs are empty or do not overlap in time"
    with pytest.raises(TypeError, match="other"):
        first.stitch(first.get_states())


# ---- truth documents written from real arcs --------------------------------------------------------

def epoch_doc(epoch):
    return {"days": epoch.days, "nanoseconds": epoch.nanoseconds, "time_system": str(epoch.time_system)}


def vector_doc(vector):
    return None if vector is None else {"inner": [vector.x, vector.y, vector.z]}


def state_doc(state):
    return {"epoch": epoch_doc(state.epoch), "position": vector_doc(state.position),
            "velocity": vector_doc(state.velocity), "acceleration": vector_doc(state.acceleration),
            "reference_frame": str(state.reference_frame)}


def truth_doc(eph, ident, provenance=None, replay=(10.0, 2.2, 10.0, 1.2, 1000.0), timeline=None):
    states = eph.get_states()
    return {
        "schema_version": 1,
        "id": ident,
        "provenance": provenance,
        "ephemeris": {
            "satellite_id": eph.satellite_id,
            "norad_id": eph.norad_id,
            "states": [state_doc(s) for s in states],
            "uniform_grid": {"start_epoch": epoch_doc(states[0].epoch), "step_seconds": 60.0, "is_uniform": True},
            "cached_radius_bounds": list(eph.radius_bounds()),
            "continuous_timeline": timeline,
        },
        "replay_properties": dict(zip(("drag_area", "drag_coefficient", "srp_area", "srp_coefficient", "mass"),
                                      replay)),
    }


def bits(value):
    """Floats compared by their bits (so -0.0 differs from 0.0); everything else by value."""
    if isinstance(value, float):
        return ("f", struct.pack("<d", value))
    if isinstance(value, dict):
        return [(k, bits(v)) for k, v in value.items()]  # member order counts
    if isinstance(value, list):
        return [bits(v) for v in value]
    return value


@pytest.fixture(scope="module")
def tianhe_day():
    return arc("CSS (TIANHE)", 0, 86400, 60)


def test_python_json_reads_our_text_with_order_and_bits_kept(tianhe_day):
    timeline = {"anchor_utc": epoch_doc(tianhe_day.get_states()[0].epoch), "leap_steps": [[3600.0, 1.0]],
                "tags_seconds": [60.0 * i + (1.0 if i > 60 else 0.0) for i in range(tianhe_day.number_of_states)]}
    provenance = {"parent_id": "CSS", "separation_epoch": epoch_doc(tianhe_day.get_states()[5].epoch)}
    doc = truth_doc(tianhe_day, "TIANHE \"core\"\t\u00e9", provenance, (12.5, -0.0, 1e-7, 1.5e16, 22500.0),
                    timeline)
    ours = TruthObject.from_json(json.dumps(doc, indent=2)).to_json()
    assert bits(json.loads(ours)) == bits(doc)
    assert " " not in ours.replace("TIANHE \\\"core\\\"", "")  # compact
    # Our own text reads back to the same text.
    assert TruthObject.from_json(ours).to_json() == ours


def test_truth_object_getters_hand_out_copies(tianhe_day):
    truth = TruthObject.from_json(json.dumps(truth_doc(tianhe_day, "T")))
    assert (truth.schema_version, truth.id, truth.parent_id) == (1, "T", None)
    eph = truth.ephemeris
    assert [position(s) for s in eph.get_states()] == [position(s) for s in tianhe_day.get_states()]
    eph.add_state(CartesianState(ModifiedJulianDate(70000, 0, TimeSystem.UTC), ReferenceFrame.TEME,
                                 CartesianVector(7000.0, 0.0, 0.0), None))
    assert truth.ephemeris.number_of_states == tianhe_day.number_of_states
    child = TruthObject.from_json(json.dumps(truth_doc(
        tianhe_day, "C", {"parent_id": "P", "separation_epoch": epoch_doc(tianhe_day.get_states()[0].epoch)})))
    assert child.parent_id == "P"


# ---- scenario artefacts --------------------------------------------------------------------------

MANEUVER = {"type": "maneuver", "data": {"satellite_id": "T", "epoch": {"days": 61190, "nanoseconds": 5,
                                                                          "time_system": "UTC"},
                                          "delta_v": {"inner": [0.5, -0.25, 1e-3]}}}
LAUNCH = {"type": "launch", "data": {
    "kind": "NewLaunch", "launch_epoch": {"days": 61189, "nanoseconds": 0, "time_system": "UTC"},
    "injection_epoch": None, "tail_end_epoch": {"days": 61191, "nanoseconds": 0, "time_system": "UTC"},
    "intercept_epoch": None, "departure_delta_v": None, "closing_speed": None, "transfer_burn_epochs": [],
    "settle_epoch": None, "staged": False, "departure_burn_duration": 120.0, "propellant_consumed": 850.5,
    "endgame": "KineticHit"}}


def test_empty_artifact_and_the_constructor():
    empty = ScenarioArtifact()
    assert (empty.schema_version, empty.truth_object_count, empty.event_count) == (1, 0, 0)
    assert empty.truth_objects == [] and empty.event_json == []
    assert empty.to_json() == '{"schema_version":1,"truth_objects":[],"events":[]}'
    truth = TruthObject.from_json(json.dumps(truth_doc(arc("TIANZHOU-10", 0, 600, 60), "Z")))
    built = ScenarioArtifact(truth_objects=(truth, truth))
    assert built.truth_object_count == 2
    assert [t.id for t in built.truth_objects] == ["Z", "Z"]
    assert json.loads(built.to_json())["truth_objects"][0] == json.loads(truth.to_json())


def test_artifact_read_from_json_keeps_version_and_event_order(tianhe_day):
    doc = {"schema_version": 2, "truth_objects": [truth_doc(tianhe_day, "T")],
           "events": [MANEUVER, {"data": LAUNCH["data"], "type": "launch"}]}
    artifact = ScenarioArtifact.from_json(json.dumps(doc))
    assert (artifact.schema_version, artifact.truth_object_count, artifact.event_count) == (2, 1, 2)
    texts = artifact.event_json
    # Out of time order (the launch is a day earlier) and kept so; type always written first.
    assert [json.loads(t) for t in texts] == [MANEUVER, LAUNCH]
    assert all(t in artifact.to_json() for t in texts)
    assert json.loads(artifact.to_json()) == {**doc, "events": [MANEUVER, LAUNCH]}


@pytest.mark.parametrize("call, text", [
    (lambda: TruthObject.from_json('{"schema_version":1,"id":"A"}'),
     "missing field `ephemeris` at line 1 column 29"),
    (lambda: TruthObject.from_json('{"schema_version":-1}'),
     "invalid value: integer `-1`, expected u32 at line 1 column 20"),
    (lambda: TruthObject.from_json("[1, \"A\", null, {}]"),
     "missing field `satellite_id` at line 1 column 17"),
    (lambda: ScenarioArtifact.from_json('{"schema_version":1,"truth_objects":[],"events":[]}\n x'),
     "trailing characters at line 2 column 2"),
    (lambda: ScenarioArtifact.from_json('{"schema_version":1,"truth_objects":[],"events":[{"type":"dock"}]}'),
     "unknown variant `dock`, expected one of `maneuver`, `separation`, `launch` at line 1 column 63"),
    (lambda: ScenarioArtifact.from_json('{"schema_version":1,"truth_objects":[],"events":{}}'),
     "invalid type: map, expected a sequence at line 1 column 49"),
    (lambda: ScenarioArtifact.from_json('{"schema_version":1,"truth_objects":[],"events":[NaN]}'),
     "expected value at line 1 column 50"),
])
def test_reading_errors(call, text):
    with pytest.raises(ValueError) as raised:
        call()
    assert str(raised.value) == text


@pytest.mark.parametrize("call, argument", [
    (lambda: TruthObject.from_json(b"{}"), "payload"),
    (lambda: TruthObject.from_json(), "payload"),
    (lambda: ScenarioArtifact.from_json(None), "payload"),
    (lambda: ScenarioArtifact("abc"), "truth_objects"),
    (lambda: ScenarioArtifact(None), "truth_objects"),
    (lambda: ScenarioArtifact([Ephemeris.from_teme_states("x", [CartesianState(
        ModifiedJulianDate(60000, 0, TimeSystem.UTC), ReferenceFrame.TEME, CartesianVector(7000.0, 0.0, 0.0),
        None)])]), "truth_objects"),
])
def test_wrong_types_raise_type_error_naming_the_argument(call, argument):
    with pytest.raises(TypeError, match=argument):
        call()


def test_surface():
    assert ScenarioArtifact.__text_signature__ == (
        "(truth_objects=..., maneuver_events=..., separation_events=..., launch_reports=...)")
    assert ScenarioArtifact.__doc__.startswith(
        "Serializable container of truth objects and time-ordered scenario events.")
    assert TruthObject.__doc__.startswith("Versioned replay object containing an ephemeris and physical properties.")
    for method, signature in ((TruthObject.from_json, "(payload)"), (TruthObject.to_json, "($self)"),
                              (ScenarioArtifact.from_json, "(payload)"), (ScenarioArtifact.to_json, "($self)"),
                              (Ephemeris.stitch, "($self, other)")):
        assert method.__text_signature__ == signature
    # The truth object's methods document their signature only.
    assert not TruthObject.from_json.__doc__ and not TruthObject.to_json.__doc__
    assert ScenarioArtifact.truth_objects.__doc__.startswith("Returns the persisted truth objects.")
    assert ScenarioArtifact.event_json.__doc__.startswith("Returns each tagged scenario event as stable JSON.")
    assert Ephemeris.stitch.__doc__.split("\n")[0] == (
        "Joins this arc with another at their minimum-separation crossover.")


@pytest.mark.parametrize("name,item_class", [
    ("maneuver_events", "ManeuverEvent"),
    ("separation_events", "SeparationEvent"),
    ("launch_reports", "LaunchScenarioReport"),
])
def test_event_lists_take_only_their_event_class(name, item_class):
    assert ScenarioArtifact(**{name: []}).event_count == 0
    with pytest.raises(TypeError, match=f"^argument '{name}': 'int' object cannot be cast as '{item_class}'$"):
        ScenarioArtifact(**{name: [1]})
