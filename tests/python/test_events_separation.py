"""velunor.events: BurnDispersion and SeparationEvent with its stable JSON form."""

import json
import math

import pytest

from velunor.bodies import Satellite
from velunor.enums import ReferenceFrame, TimeSystem
from velunor.events import BurnDispersion, SeparationEvent
from velunor.time import ModifiedJulianDate

# ---- BurnDispersion ------------------------------------------------------------------------------


def test_burn_dispersion_fields():
    d = BurnDispersion(0.01, 0.002, 1.5, 2**64 - 1)
    assert (d.magnitude_sigma, d.pointing_sigma, d.timing_sigma, d.seed) == (0.01, 0.002, 1.5, 2**64 - 1)
    # −0.0 is not below zero.
    assert BurnDispersion(-0.0, 0.0, 0.0, 0).magnitude_sigma == 0.0
    assert BurnDispersion(magnitude_sigma=0.0, pointing_sigma=0.0, timing_sigma=0.0, seed=3).seed == 3


@pytest.mark.parametrize("args, message", [
    ((float("nan"), 0.0, 0.0, 0), "magnitude_sigma must be finite and non-negative"),
    ((0.0, -1e-9, 0.0, 0), "pointing_sigma must be finite and non-negative"),
    ((0.0, float("nan"), 0.0, 0), "pointing_sigma must be finite and non-negative"),
    ((0.0, 0.0, float("inf"), 0), "timing_sigma must be finite and non-negative"),
    # The magnitude is checked first.
    ((-1.0, 0.0, float("nan"), 0), "magnitude_sigma must be finite and non-negative"),
])
def test_burn_dispersion_refuses_bad_sigmas(args, message):
    with pytest.raises(ValueError) as raised:
        BurnDispersion(*args)
    assert str(raised.value) == message


@pytest.mark.parametrize("seed", [-1, 2**64, 1.5])
def test_burn_dispersion_seed_must_be_a_u64(seed):
    with pytest.raises((TypeError, OverflowError, ValueError)):
        BurnDispersion(0.0, 0.0, 0.0, seed)


# ---- SeparationEvent -----------------------------------------------------------------------------

EPOCH = {"days": 60000, "nanoseconds": 43200000000000, "time_system": "UTC"}


def state_json(vx, vy, vz):
    return {"epoch": EPOCH, "position": {"inner": [7000.0, 0.0, 0.0]}, "velocity": {"inner": [vx, vy, vz]},
            "acceleration": None, "reference_frame": "TEME"}


def event_members(parent_id="PARENT \"A\"", child_mass=500.0):
    return {
        "parent_id": parent_id,
        "child_id": "CHILD-1",
        "epoch": EPOCH,
        "delta_v": {"inner": [0.0, 0.001, 0.0]},
        "delta_v_frame": "TEME",
        "parent_state_at_separation": state_json(0.0, 7.5 - 0.0005, 0.0),
        "child_state_at_separation": state_json(0.0, 7.501, 0.0),
        "child_mass": child_mass,
    }


def vector_tuple(v):
    return (v.x, v.y, v.z)


def state_tuple(s):
    return (s.epoch, str(s.reference_frame), vector_tuple(s.position), vector_tuple(s.velocity))


def compact(value):
    return json.dumps(value, separators=(",", ":"))


def test_to_json_is_compact_ordered_and_round_trips():
    text = compact(event_members())
    event = SeparationEvent.from_json(text)
    assert event.parent_id == 'PARENT "A"'
    out = event.to_json()
    assert " " not in out.replace('PARENT \\"A\\"', "")
    assert list(json.loads(out)) == ["parent_id", "child_id", "epoch", "delta_v", "delta_v_frame",
                                     "parent_state_at_separation", "child_state_at_separation", "child_mass"]
    assert '"parent_id":"PARENT \\"A\\""' in out
    again = SeparationEvent.from_json(out)
    assert again.to_json() == out
    assert json.loads(out) == json.loads(text)


def test_restored_child():
    event = SeparationEvent.from_json(compact(event_members(child_mass=500)))
    child = event.child
    assert isinstance(child, Satellite)
    assert child.id == "CHILD-1"
    assert child.mass == 500.0
    assert (child.drag_area, child.drag_coefficient, child.srp_area, child.srp_coefficient) == (0.0, 0.0, 0.0, 0.0)
    assert state_tuple(child.cartesian_state) == state_tuple(event.child_state_at_separation)
    # Getters hand out copies.
    child.mass = 1.0
    assert event.child.mass == 500.0
    assert event.delta_v_frame == ReferenceFrame.TEME
    assert event.epoch == ModifiedJulianDate(60000, 43200000000000, TimeSystem.UTC)
    assert vector_tuple(event.delta_v) == (0.0, 0.001, 0.0)
    assert event.parent_state_at_separation.velocity.y == 7.4995


def test_from_json_accepts_any_member_order_extra_keys_and_the_array_form():
    members = event_members()
    ordered = SeparationEvent.from_json(compact(members)).to_json()
    reversed_members = dict(reversed(list(members.items())))
    reversed_members["note"] = {"nested": [1, {"deep": None}]}
    assert SeparationEvent.from_json(compact(reversed_members)).to_json() == ordered
    assert SeparationEvent.from_json(compact(list(members.values()))).to_json() == ordered
    assert SeparationEvent.from_json(compact(members) + " \n").to_json() == ordered


def without(*keys):
    members = event_members()
    for key in keys:
        del members[key]
    return compact(members)


@pytest.mark.parametrize("text, start", [
    (without("child_mass"), "missing field `child_mass`"),
    (without("epoch", "child_mass"), "missing field `epoch`"),
    (compact(event_members())[:-1] + ',"epoch":' + compact(EPOCH) + "}", "duplicate field `epoch`"),
    (compact(list(event_members().values())[:7]), "invalid length 7, expected struct PersistedSeparationEvent "
                                                  "with 8 elements"),
    (compact(list(event_members().values()) + [1]), "trailing characters"),
    (compact(event_members()) + "{}", "trailing characters"),
    (compact({**event_members(), "delta_v_frame": "teme"}), "unknown variant `teme`"),
    (compact({**event_members(), "child_mass": None}), "invalid type: null"),
    (compact({**event_members(), "child_mass": "500"}), "invalid type: string"),
    ("42", "invalid type: integer `42`, expected struct PersistedSeparationEvent"),
])
def test_from_json_failures(text, start):
    with pytest.raises(ValueError) as raised:
        SeparationEvent.from_json(text)
    assert str(raised.value).startswith(start), str(raised.value)


def test_non_finite_child_mass_is_written_null_and_cannot_be_read_back():
    event = SeparationEvent.from_json(compact(event_members()))
    assert json.loads(event.to_json())["child_mass"] == 500.0
    # A restored child carries the mass; a NaN mass written by a producer becomes null.
    text = event.to_json().replace('"child_mass":500.0', '"child_mass":null')
    with pytest.raises(ValueError):
        SeparationEvent.from_json(text)


def test_separation_event_surface():
    with pytest.raises(TypeError) as raised:
        SeparationEvent()
    assert str(raised.value) == "cannot create 'velunor.events.SeparationEvent' instances"
    with pytest.raises(TypeError):
        SeparationEvent.from_json(b"{}")
    assert SeparationEvent.__doc__.startswith("Provenance and state transition produced by separating one child object.")
    assert SeparationEvent.to_json.__doc__.endswith("Serializes this separation event to JSON.")
    assert math.isfinite(SeparationEvent.from_json(compact(event_members())).child.mass)


def test_a_delta_v_faster_than_light_is_refused():
    # 1e308 km/s used to be kept as the separation's velocity change.
    with pytest.raises(ValueError) as raised:
        SeparationEvent.from_json(compact({**event_members(), "delta_v": {"inner": [0.0, 1e308, 0.0]}}))
    assert str(raised.value).startswith("delta_v norm must be finite and within [0, 299792.458] km/s; got ")
    assert " at line 1 column " in str(raised.value)
