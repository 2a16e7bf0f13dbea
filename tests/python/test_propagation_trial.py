"""velunor.propagation: TrialBurn (the burns of a candidate sequence).

The hash is checked against CPython's own SipHash-1-3 of the same bytes with a zero key (a child
interpreter started with PYTHONHASHSEED=0 hashes bytes with SipHash-1-3 and key (0, 0)).
"""

import os
import struct
import subprocess
import sys

import pytest
from carried_vectors import carried_vector

from velunor.elements import CartesianVector
from velunor.enums import ReferenceFrame, TimeSystem
from velunor.propagation import Maneuver, TrialBurn, TrialFlight
from velunor.time import ModifiedJulianDate

EPOCH = ModifiedJulianDate(60000, 43200000000000, TimeSystem.UTC)


def test_impulsive_and_finite_burns():
    burn = TrialBurn.impulsive(EPOCH, CartesianVector(3e-3, 0.0, 4e-3))
    assert burn.thruster is None
    assert burn.epoch == EPOCH
    assert (burn.delta_v.x, burn.delta_v.y, burn.delta_v.z) == (3e-3, 0.0, 4e-3)
    assert burn.magnitude == 0.005
    maneuver = burn.get_maneuver()
    assert isinstance(maneuver, Maneuver)
    assert (maneuver.direction.x, maneuver.direction.y, maneuver.direction.z) == (0.6, 0.0, 0.8)
    assert maneuver.magnitude == 0.005
    assert maneuver.reference_frame == ReferenceFrame.TEME
    assert maneuver.epoch == EPOCH
    assert TrialBurn.finite(EPOCH, CartesianVector(0.0, 0.001, 0.0), "main").thruster == "main"


def test_zero_burn_gives_a_zero_maneuver():
    maneuver = TrialBurn.impulsive(EPOCH, CartesianVector(0.0, 0.0, 0.0)).get_maneuver()
    assert (maneuver.direction.x, maneuver.direction.y, maneuver.direction.z) == (0.0, 0.0, 0.0)
    assert maneuver.magnitude == 0.0
    assert maneuver.reference_frame == ReferenceFrame.TEME


def test_repr():
    assert repr(TrialBurn.impulsive(EPOCH, CartesianVector(3e-3, 0.0, 4e-3))) == \
        "TrialBurn(epoch='2023-02-25T12:00:00.000000000Z', magnitude=0.005, thruster=None)"
    assert repr(TrialBurn.finite(EPOCH, CartesianVector(1e-7, 0.0, 0.0), 'ma"in')).endswith(
        "magnitude=0.0000001, thruster=Some(\"ma\\\"in\"))")


def test_equality():
    dv = CartesianVector(0.0, 0.001, 0.0)
    a = TrialBurn.finite(EPOCH, dv, "main")
    assert a == TrialBurn.finite(EPOCH, dv, "main")
    assert a != TrialBurn.finite(EPOCH, dv, "aux")
    assert TrialBurn.impulsive(EPOCH, dv) != a
    assert TrialBurn.impulsive(EPOCH, dv) != TrialBurn.impulsive(ModifiedJulianDate(60000, 43200000000000,
                                                                                  TimeSystem.TT), dv)
    assert TrialBurn.impulsive(EPOCH, CartesianVector(0.0, 0.0, 0.0)) == \
        TrialBurn.impulsive(EPOCH, CartesianVector(-0.0, 0.0, -0.0))
    nan = TrialBurn.impulsive(EPOCH, carried_vector(float("nan"), 0.0, 0.0))
    assert nan != nan
    assert (a == 3) is False and (a != 3) is True
    with pytest.raises(TypeError):
        a < a


def cpython_siphash13(data):
    code = "import sys; print(hash(bytes.fromhex(sys.argv[1])))"
    env = dict(os.environ, PYTHONHASHSEED="0")
    out = subprocess.run([sys.executable, "-c", code, data.hex()], env=env, capture_output=True, text=True, check=True)
    return int(out.stdout)


def burn_bytes(epoch, components, thruster):
    data = struct.pack("<qq", epoch.days, epoch.nanoseconds)
    data += b"".join(struct.pack("<d", c + 0.0) for c in components)  # −0.0 fed as +0.0
    if thruster is None:
        data += struct.pack("<Q", 0)
    else:
        data += struct.pack("<Q", 1) + thruster.encode() + b"\xff"
    return data


@pytest.mark.parametrize("components, thruster", [
    ((3e-3, 0.0, 4e-3), None),
    ((-0.0, 1e-3, 2.5), "main"),
    ((1.0, 2.0, 3.0), "thrüster"),
])
def test_hash_is_siphash13_of_the_fields(components, thruster):
    dv = CartesianVector(*components)
    burn = TrialBurn.impulsive(EPOCH, dv) if thruster is None else TrialBurn.finite(EPOCH, dv, thruster)
    expected = cpython_siphash13(burn_bytes(EPOCH, components, thruster))
    assert hash(burn) == expected
    # Equal burns hash equally, −0.0 against +0.0 included; the time system is not hashed.
    flipped = CartesianVector(*(0.0 if c == 0.0 else c for c in components))
    twin = TrialBurn.impulsive(EPOCH, flipped) if thruster is None else TrialBurn.finite(EPOCH, flipped, thruster)
    assert hash(twin) == hash(burn)


def test_trial_classes_are_made_by_the_library_only():
    with pytest.raises(TypeError):
        TrialBurn()
    with pytest.raises(TypeError):
        TrialFlight()
