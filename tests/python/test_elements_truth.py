"""velunor.elements: Ephemeris.stitch on real SGP4 arcs, and the classes TruthObject and
ScenarioArtifact with their JSON forms, their satellites and their separation events.

The arcs are SGP4 propagations of two element sets of the docked Chinese space station
(CSS (TIANHE) and TIANZHOU-10, CelesTrak 2026-05-30, tests/data/tle/stations_2026-05-30.tle): two
real, overlapping trajectories of one physical object that differ by their element sets. The
stitch is checked against the crossover recomputed here by the stitching rules.

Truth taken from a satellite and played back uses the ISS (ZARYA) set of the same file, whose
cached SGP4 arc is checked against python-sgp4 (WGS-72, the TEME frame SGP4 itself works in).
"""

import json
import math
import struct
from pathlib import Path

import pytest
from sgp4.api import WGS72, Satrec

from velunor.bodies import Satellite
from velunor.elements import TLE, CartesianState, CartesianVector, Ephemeris, ScenarioArtifact, TruthObject
from velunor.enums import ReferenceFrame, TimeSystem
from velunor.events import LaunchScenarioReport, ManeuverEvent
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


def damaged(doc, path, value):
    """A copy of the document with the member at `path` (keys and indices) replaced."""
    doc = json.loads(json.dumps(doc))
    at = doc
    for step in path[:-1]:
        at = at[step]
    at[path[-1]] = value
    return json.dumps(doc)


# A real day of SGP4 knots, each damaged once. A knot dated day -61191 used to be stored as read,
# and playback then followed a wrong arc (15.6 km off); a position of 1e300 km or a document of a
# later layout were taken as well.
@pytest.mark.parametrize("path, value, text", [
    (("ephemeris", "states", 10, "epoch", "days"), -61191,
     "states[10].epoch must not be before states[9].epoch (1691-05-05T10:44:16.870655855Z < "),
    (("ephemeris", "states", 4, "position", "inner", 0), 1e300,
     "states[4].position norm must be finite and within [0, 1e12] km; got "),
    (("ephemeris", "states", 7, "velocity", "inner", 2), -1e308,
     "states[7].velocity norm must be finite and within [0, 299792.458] km/s; got "),
    (("schema_version",), 99, "schema_version 99 is not supported (1 to 1 are) at line 1 column 21"),
])
def test_damaged_truth_documents_are_refused_naming_field_and_index(tianhe_day, path, value, text):
    doc = truth_doc(tianhe_day, "T")
    good = json.dumps(doc)
    assert TruthObject.from_json(good).to_json() == TruthObject.from_json(TruthObject.from_json(good).to_json()).to_json()
    with pytest.raises(ValueError) as raised:
        TruthObject.from_json(damaged(doc, path, value))
    assert str(raised.value).startswith(text)
    # The same damage inside an artifact.
    artifact = json.dumps({"schema_version": 1, "truth_objects": [json.loads(damaged(doc, path, value))],
                           "events": []})
    with pytest.raises(ValueError) as raised:
        ScenarioArtifact.from_json(artifact)
    assert str(raised.value).startswith(text.split(" at line")[0])


@pytest.mark.parametrize("delta_v", [[1e308, 0.0, 0.0], [0.0, -1e200, 0.0], [3e8, 0.0, 0.0]])
def test_maneuver_delta_v_faster_than_light_is_refused(delta_v):
    event = {**MANEUVER["data"], "delta_v": {"inner": delta_v}}
    text = json.dumps(event)
    with pytest.raises(ValueError) as raised:
        ManeuverEvent.from_json(text)
    assert str(raised.value).startswith("delta_v norm must be finite and within [0, 299792458] m/s; got ")
    for doc in ({"type": "maneuver", "data": event}, {"data": event, "type": "maneuver"}):
        artifact = json.dumps({"schema_version": 1, "truth_objects": [], "events": [doc]})
        with pytest.raises(ValueError) as raised:
            ScenarioArtifact.from_json(artifact)
        assert str(raised.value).startswith("delta_v norm must be finite and within [0, 299792458] m/s; got ")
    ManeuverEvent.from_json(json.dumps(MANEUVER["data"]))  # the undamaged event still reads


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
                              (TruthObject.from_satellite, "(satellite, parent_id=None, separation_epoch=None)"),
                              (TruthObject.to_satellite, "($self)"),
                              (ScenarioArtifact.from_json, "(payload)"), (ScenarioArtifact.to_json, "($self)"),
                              (ScenarioArtifact.playback_satellites, "($self)"),
                              (Ephemeris.stitch, "($self, other)")):
        assert method.__text_signature__ == signature
    # The truth object's methods document their signature only.
    assert not any(getattr(TruthObject, m).__doc__ for m in ("from_json", "to_json", "from_satellite", "to_satellite"))
    assert ScenarioArtifact.playback_satellites.__doc__ == "Rebuilds all persisted objects as playback satellites."
    assert ScenarioArtifact.truth_objects.__doc__.startswith("Returns the persisted truth objects.")
    assert ScenarioArtifact.event_json.__doc__.startswith("Returns each tagged scenario event as stable JSON.")
    assert Ephemeris.stitch.__doc__.split("\n")[0] == (
        "Joins this arc with another at their minimum-separation crossover.")


@pytest.mark.parametrize("name,item_class", [
    ("truth_objects", "TruthObject"),
    ("maneuver_events", "ManeuverEvent"),
    ("separation_events", "SeparationEvent"),
    ("launch_reports", "LaunchScenarioReport"),
])
def test_lists_take_only_their_class_and_refuse_none_and_text(name, item_class):
    artifact = ScenarioArtifact(**{name: []})
    assert (artifact.truth_object_count, artifact.event_count) == (0, 0)
    for wrong, found in (([1], "int"), ((Satellite(),), "Satellite")):
        with pytest.raises(TypeError, match=f"^argument '{name}': '{found}' object cannot be cast as '{item_class}'$"):
            ScenarioArtifact(**{name: wrong})
    for wrong in (None, "abc"):
        with pytest.raises(TypeError, match=f"^argument '{name}': "):
            ScenarioArtifact(**{name: wrong})


# ---- truth from satellites, played back ------------------------------------------------------------

def iss_tle():
    lines = [line.rstrip("\r\n") for line in (DATA / "tle" / "stations_2026-05-30.tle").read_text().splitlines()]
    return lines[1], lines[2]


# Distinct from the new-satellite defaults (10, 2.2, 10, 1.2, 1000), so a property that playback
# forgot to carry shows.
PROPERTIES = {"drag_area": 1640.0, "drag_coefficient": 2.05, "srp_area": 2480.0, "srp_coefficient": 1.35,
              "mass": 420000.0}


def cached_iss(seconds=5400, step=60.0):
    tle = TLE(*iss_tle())
    satellite = Satellite.from_tle(tle)
    for name, value in PROPERTIES.items():
        setattr(satellite, name, value)
    satellite.cache_ephemeris(tle.epoch, tle.epoch + TimeSpan.from_seconds(seconds), TimeSpan.from_seconds(step))
    return tle, satellite


def full(state):
    return (key(state.epoch), str(state.reference_frame), position(state),
            None if state.velocity is None else (state.velocity.x, state.velocity.y, state.velocity.z))


def test_real_iss_truth_plays_back_its_sgp4_arc():
    tle, satellite = cached_iss()
    truth = TruthObject.from_satellite(satellite)
    assert (truth.schema_version, truth.id, truth.parent_id) == (1, satellite.id, None)
    knots = truth.ephemeris.get_states()
    assert [full(s) for s in knots] == [full(s) for s in satellite.ephemeris.get_states()]
    assert len(knots) == 91 and knots[0].reference_frame == ReferenceFrame.TEME
    # The satellite is left as it was: element set and cache in place.
    assert satellite.tle is not None and satellite.ephemeris.number_of_states == 91

    # The truth arc against python-sgp4 2.27 of the same set at the same time since its epoch:
    # measured 5e-9 km and 6e-12 km/s at worst (the two SGP4 codes' rounding).
    peer = Satrec.twoline2rv(*iss_tle(), WGS72)
    for state in knots:
        error, r, v = peer.sgp4_tsince((state.epoch - tle.epoch).in_minutes())
        assert error == 0
        assert math.dist(r, position(state)) < 1e-6
        assert math.dist(v, (state.velocity.x, state.velocity.y, state.velocity.z)) < 1e-9

    replay = json.loads(truth.to_json())["replay_properties"]
    assert replay == PROPERTIES
    for played in (truth.to_satellite(), ScenarioArtifact([truth]).playback_satellites()[0]):
        assert played.id == truth.id and played.tle is None
        assert {name: getattr(played, name) for name in PROPERTIES} == PROPERTIES
        assert full(played.cartesian_state) == full(knots[-1])
        assert [full(s) for s in played.ephemeris.get_states()] == [full(s) for s in knots]
        for state in knots[::7]:
            answer = played.get_state_at_epoch(state.epoch)
            # The cache answers, exactly as the truth ephemeris's own lookup does; the lookup at a
            # knot reproduces the knot up to the interpolation's rounding.
            assert full(answer) == full(truth.ephemeris.get_state_at_epoch(state.epoch))
            assert math.dist(position(answer), position(state)) < 1e-9
    # Played-back satellites do not share their cache with the truth object.
    played = truth.to_satellite()
    played.clear_ephemeris_cache()
    assert truth.ephemeris.number_of_states == 91


def test_truth_keeps_an_irregular_cache_as_stored(tianhe_day):
    # Knots 0, 1, 3, 7, 15, ... minutes apart: nothing is resampled onto a grid.
    states = [tianhe_day.get_states()[k] for k in (0, 1, 3, 7, 15, 31, 63)]
    satellite = Satellite().with_ephemeris(Ephemeris.from_teme_states("CSS", states))
    truth = TruthObject.from_satellite(satellite)
    assert truth.id == ""  # the satellite's, not the ephemeris's
    assert [full(s) for s in truth.ephemeris.get_states()] == [full(s) for s in states]
    assert json.loads(truth.to_json())["ephemeris"]["uniform_grid"]["is_uniform"] is False
    assert [full(s) for s in truth.to_satellite().ephemeris.get_states()] == [full(s) for s in states]


def test_from_satellite_provenance_and_failures():
    tle, satellite = cached_iss(seconds=600)
    epoch = tle.epoch + TimeSpan.from_seconds(300)
    child = TruthObject.from_satellite(satellite, "PARENT", epoch)
    assert child.parent_id == "PARENT"
    assert json.loads(child.to_json())["provenance"] == {"parent_id": "PARENT", "separation_epoch": epoch_doc(epoch)}
    assert TruthObject.from_satellite(satellite, None, None).parent_id is None
    assert json.loads(TruthObject.from_satellite(satellite).to_json())["provenance"] is None
    uncached = Satellite.from_tle(tle)
    pairing = "parent_id and separation_epoch must be supplied together"
    for call, text in (
        (lambda: TruthObject.from_satellite(satellite, "PARENT"), pairing),
        (lambda: TruthObject.from_satellite(satellite, separation_epoch=epoch), pairing),
        (lambda: TruthObject.from_satellite(uncached, parent_id="PARENT"), pairing),  # pairing is looked at first
        (lambda: TruthObject.from_satellite(uncached), "satellite '25544' has no cached ephemeris"),
        (lambda: TruthObject.from_satellite(satellite.clear_ephemeris_cache()),
         "satellite '25544' has no cached ephemeris"),
    ):
        with pytest.raises(ValueError) as raised:
            call()
        assert str(raised.value) == text
    for call, argument in (
        (lambda: TruthObject.from_satellite(tle), "satellite"),
        (lambda: TruthObject.from_satellite(), "satellite"),
        (lambda: TruthObject.from_satellite(satellite, 5, epoch), "parent_id"),
        (lambda: TruthObject.from_satellite(satellite, "PARENT", "2026-05-30"), "separation_epoch"),
    ):
        with pytest.raises(TypeError, match=f"'{argument}'"):
            call()


def test_playback_keeps_the_order_and_refuses_an_empty_arc_whole():
    _, satellite = cached_iss(seconds=600)
    truths = []
    for ident in ("C", "A", "B"):
        doc = json.loads(TruthObject.from_satellite(satellite).to_json())
        doc["id"] = ident
        doc["ephemeris"]["states"] = doc["ephemeris"]["states"][:{"C": 3, "A": 5, "B": 11}[ident]]
        truths.append(TruthObject.from_json(json.dumps(doc)))
    played = ScenarioArtifact(truths).playback_satellites()
    assert [s.id for s in played] == ["C", "A", "B"]
    assert [s.ephemeris.number_of_states for s in played] == [3, 5, 11]
    assert [full(s.cartesian_state) for s in played] == [full(t.ephemeris.get_states()[-1]) for t in truths]
    # An arc without states reads, but cannot be flown: no satellite and no partial list.
    doc = json.loads(truths[0].to_json())
    doc["ephemeris"]["states"] = []
    empty = TruthObject.from_json(json.dumps(doc))
    message = "a serialized ephemeris always contains at least one state"
    for call in (empty.to_satellite, ScenarioArtifact(truths + [empty] + truths).playback_satellites):
        with pytest.raises(ValueError) as raised:
            call()
        assert str(raised.value) == message
    assert ScenarioArtifact().playback_satellites() == []


# ---- a real separation in a scenario -------------------------------------------------------------

SEPARATION_KEYS = ["parent_id", "child_id", "epoch", "delta_v", "delta_v_frame", "parent_state_at_separation",
                   "child_state_at_separation"]


def test_real_separation_in_a_scenario_artifact():
    tle, satellite = cached_iss(seconds=1200)
    parent_truth = TruthObject.from_satellite(satellite)
    at = tle.epoch + TimeSpan.from_seconds(600)
    event = satellite.separate(at, CartesianVector(0.0005, -0.0002, 0.0001), 300.0, "CUBESAT-1")
    # The child's truth: its state at separation, with its provenance.
    child = event.child.with_ephemeris(Ephemeris.from_teme_states("CUBESAT-1", [event.child_state_at_separation]))
    child_truth = TruthObject.from_satellite(child, event.parent_id, event.epoch)
    assert (child_truth.id, child_truth.parent_id) == ("CUBESAT-1", satellite.id)

    def maneuver(ident, epoch):
        return ManeuverEvent.from_json(json.dumps({"satellite_id": ident, "epoch": epoch_doc(epoch),
                                                   "delta_v": {"inner": [0.0, 0.001, 0.0]}}))

    launch = LaunchScenarioReport.from_json(json.dumps({**LAUNCH["data"], "launch_epoch": epoch_doc(at)}))
    artifact = ScenarioArtifact(truth_objects=[parent_truth, child_truth],
                                maneuver_events=[maneuver("late", at), maneuver("early", tle.epoch)],
                                separation_events=(event,), launch_reports=[launch])
    texts = artifact.event_json
    # By epoch; at the separation epoch maneuvers, then separations, then launches.
    assert [json.loads(t)["type"] for t in texts] == ["maneuver", "maneuver", "separation", "launch"]
    assert [json.loads(t)["data"].get("satellite_id") for t in texts[:2]] == ["early", "late"]
    separation = json.loads(texts[2])
    assert list(separation) == ["type", "data"] and list(separation["data"]) == SEPARATION_KEYS
    # The event's own form less its child mass, text for text.
    own = event.to_json()
    assert own.endswith(f',"child_mass":{event.child.mass!r}}}') and event.child.mass == 300.0
    assert texts[2] == '{"type":"separation","data":' + own[:own.rindex(',"child_mass"')] + "}}"
    assert separation["data"]["delta_v_frame"] == "TEME"
    assert separation["data"]["parent_state_at_separation"] == json.loads(own)["parent_state_at_separation"]

    again = ScenarioArtifact.from_json(artifact.to_json())
    assert again.to_json() == artifact.to_json() and again.event_json == texts
    assert [t.parent_id for t in again.truth_objects] == [None, satellite.id]
    played = again.playback_satellites()
    assert [s.id for s in played] == [satellite.id, "CUBESAT-1"]
    assert full(played[1].cartesian_state) == full(event.child_state_at_separation)
    with pytest.raises(TypeError, match="^argument 'separation_events': 'ManeuverEvent' object cannot be cast"):
        ScenarioArtifact(separation_events=[maneuver("x", at)])
