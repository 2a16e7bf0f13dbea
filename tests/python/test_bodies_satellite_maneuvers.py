"""velunor.bodies.Satellite: execute_maneuver, trial_flight, separate and separate_with_dispersion.

Every state lookup here falls on the epoch of the satellite's Cartesian state, so none needs
numerical integration; the integrated paths (finite burns, burns at other epochs) are covered by
the C++ suite.
"""

import json
import logging

import pytest

from velunor.bodies import Satellite, Tank, TankConnection, Thruster
from velunor.elements import CartesianState, CartesianVector
from velunor.enums import ReferenceFrame, TimeSystem
from velunor.events import BurnDispersion, SeparationEvent
from velunor.propagation import Maneuver, ManeuverResult, TrialBurn, TrialFlight
from velunor.time import ModifiedJulianDate

EPOCH = ModifiedJulianDate(57750, 0, TimeSystem.UTC)


def cartesian(mass=1000.0):
    s = Satellite().with_cartesian_state(CartesianState(EPOCH, ReferenceFrame.TEME, CartesianVector(6778.0, 0.0, 0.0),
                                                        CartesianVector(0.0, 5.0, 5.8)))
    s.id = "SAT-1"
    s.mass = mass
    return s


def velocity(state):
    return (state.velocity.x, state.velocity.y, state.velocity.z)


# ---- execute_maneuver ----------------------------------------------------------------------------


def test_impulsive_maneuver():
    s = cartesian()
    result = s.execute_maneuver(Maneuver(EPOCH, CartesianVector(0.0, 2.0, 0.0), ReferenceFrame.TEME, 0.01))
    assert isinstance(result, ManeuverResult)
    assert velocity(result.state) == (0.0, 5.0 + 0.01, 5.8)
    assert (result.fuel_consumed, result.duration) == (0.0, 0.0)
    assert [velocity(state) for state in result.burn_states] == [velocity(result.state)]
    assert velocity(s.cartesian_state) == velocity(result.state)
    assert s.mass == 1000.0


@pytest.mark.parametrize("maneuver, thruster, message", [
    (Maneuver(EPOCH, CartesianVector(0.0, 0.0, 0.0), ReferenceFrame.TEME, 0.01), None,
     "Maneuver is invalid because direction must be a non-zero, finite vector"),
    (Maneuver(EPOCH, CartesianVector(1.0, 0.0, 0.0), ReferenceFrame.TEME, 0.01), "main", "Thruster main was not found"),
])
def test_maneuver_failures_leave_the_satellite_unchanged(maneuver, thruster, message):
    s = cartesian()
    with pytest.raises(ValueError) as raised:
        s.execute_maneuver(maneuver, thruster)
    assert str(raised.value) == message
    assert velocity(s.cartesian_state) == (0.0, 5.0, 5.8)


def test_execute_maneuver_argument_types():
    s = cartesian()
    with pytest.raises(TypeError, match="maneuver"):
        s.execute_maneuver("burn")
    with pytest.raises(TypeError, match="thruster"):
        s.execute_maneuver(Maneuver(EPOCH, CartesianVector(1.0, 0.0, 0.0), ReferenceFrame.TEME, 0.01), thruster=3)


def propelled(tank_mass=10.0, thrust=1.0, isp=300.0, connections=(("tank", 1.0),), extra_tanks=()):
    s = cartesian()
    s.dry_mass = 100.0
    s.add_tank(Tank("tank", tank_mass))
    for name, mass in extra_tanks:
        s.add_tank(Tank(name, mass))
    thruster = Thruster("main", thrust, isp)
    for tank_id, fraction in connections:
        thruster = thruster.with_connection(TankConnection(tank_id, fraction))
    s.add_thruster(thruster)
    s.mass = s.wet_mass
    return s


@pytest.mark.parametrize("kwargs, message", [
    ({"connections": (("tank", 0.5), ("tank", 0.25))},
     "Maneuver is invalid because thruster main tank-connection fractions sum to 0.75, expected 1.0 within 1e-6"),
    # The reserve would cover the burn, but the thruster draws on the nearly empty tank only.
    ({"tank_mass": 0.01, "extra_tanks": (("reserve", 100.0),)}, "Fuel was exhausted before the maneuver completed"),
])
def test_finite_burn_refusals_leave_tanks_and_masses(kwargs, message):
    s = propelled(**kwargs)
    masses = ([t.mass for t in s.tanks], s.mass, s.dry_mass)
    with pytest.raises(ValueError) as raised:
        s.execute_maneuver(Maneuver(EPOCH, CartesianVector(0.0, 1.0, 0.0), ReferenceFrame.TEME, 0.001), "main")
    assert str(raised.value) == message
    assert ([t.mass for t in s.tanks], s.mass, s.dry_mass) == masses
    assert velocity(s.cartesian_state) == (0.0, 5.0, 5.8)


def test_separation_with_tanks_takes_dry_mass_first():
    s = cartesian()
    s.dry_mass = 50.0
    s.add_tank(Tank("a", 30.0))
    s.add_tank(Tank("b", 20.0))
    s.separate(EPOCH, CartesianVector(0.0, 0.001, 0.0), 60.0, "CHILD")
    assert s.dry_mass == 0.0
    assert [t.mass for t in s.tanks] == pytest.approx([24.0, 16.0], rel=1e-15)
    assert s.mass == pytest.approx(40.0, rel=1e-15)
    assert s.wet_mass == s.mass


# ---- trial_flight --------------------------------------------------------------------------------


def test_trial_flight_leaves_the_satellite_untouched():
    s = cartesian()
    burns = [TrialBurn.impulsive(EPOCH, CartesianVector(0.0, 0.002, 0.0)),
             TrialBurn.impulsive(EPOCH, CartesianVector(0.0, 0.0, 0.0))]
    flight = s.trial_flight(burns, EPOCH, ReferenceFrame.TEME)
    assert isinstance(flight, TrialFlight)
    assert flight.burn_results[1] is None
    assert isinstance(flight.burn_results[0], ManeuverResult)
    assert flight.burn_durations == [0.0, 0.0]
    assert (flight.fuel_consumed, flight.longest_burn_duration) == (0.0, 0.0)
    assert repr(flight) == "TrialFlight(burns=2, fuel_consumed=0)"
    assert velocity(flight.arrival_state) == (0.0, 5.002, 5.8)
    # Only a copy flew: the satellite keeps its orbit, and a second flight gives the same answer.
    assert velocity(s.cartesian_state) == (0.0, 5.0, 5.8)
    again = s.trial_flight(burns, EPOCH, ReferenceFrame.TEME)
    assert velocity(again.arrival_state) == velocity(flight.arrival_state)


def test_trial_flight_failures_and_arguments():
    s = cartesian()
    burn = TrialBurn.finite(EPOCH, CartesianVector(0.0, 0.001, 0.0), "main")
    with pytest.raises(ValueError) as raised:
        s.trial_flight([burn], EPOCH, ReferenceFrame.TEME)
    assert str(raised.value) == "Thruster main was not found"
    assert velocity(s.cartesian_state) == (0.0, 5.0, 5.8)
    for bad in ("burns", [burn, 3]):
        with pytest.raises(TypeError, match="burns"):
            s.trial_flight(bad, EPOCH, ReferenceFrame.TEME)
    with pytest.raises(TypeError, match="arrival_epoch"):
        s.trial_flight([], 57750.0, ReferenceFrame.TEME)
    with pytest.raises(TypeError, match="target_frame"):
        s.trial_flight([], EPOCH, "TEME")
    flight = s.trial_flight([], EPOCH, ReferenceFrame.TEME)
    assert flight.burn_results == [] and flight.burn_durations == [] and flight.longest_burn_duration == 0.0
    assert repr(flight) == "TrialFlight(burns=0, fuel_consumed=0)"


# ---- separations ---------------------------------------------------------------------------------


def test_separate():
    s = cartesian(1000.0)
    event = s.separate(EPOCH, CartesianVector(0.0, 0.001, 0.0), 100.0, "CHILD")
    assert isinstance(event, SeparationEvent)
    assert velocity(event.child_state_at_separation) == (0.0, 5.0 + 0.001, 5.8)
    assert velocity(event.parent_state_at_separation) == (0.0 - 0.0 * 100.0 / 900.0, 5.0 - 0.001 * 100.0 / 900.0,
                                                          5.8 - 0.0 * 100.0 / 900.0)
    assert s.mass == 900.0
    assert (event.parent_id, event.child_id, event.epoch) == ("SAT-1", "CHILD", EPOCH)
    assert event.delta_v_frame == ReferenceFrame.TEME
    child = event.child
    assert (child.id, child.mass, child.drag_area) == ("CHILD", 100.0, 10.0)
    assert json.loads(event.to_json())["child_mass"] == 100.0


@pytest.mark.parametrize("mass, child_id, message", [
    (1000.0, "CHILD", "Maneuver is invalid because child mass must be finite and in (0, 1000) kg"),
    (float("nan"), "CHILD", "Maneuver is invalid because child mass must be finite and in (0, 1000) kg"),
    (10.0, "  ", "Maneuver is invalid because child id must be non-empty and different from parent id"),
    (10.0, "SAT-1", "Maneuver is invalid because child id must be non-empty and different from parent id"),
])
def test_separate_failures(mass, child_id, message):
    s = cartesian(1000.0)
    with pytest.raises(ValueError) as raised:
        s.separate(EPOCH, CartesianVector(0.0, 0.001, 0.0), mass, child_id)
    assert str(raised.value) == message
    assert s.mass == 1000.0


def test_separate_argument_types():
    s = cartesian()
    args = [EPOCH, CartesianVector(0.0, 0.001, 0.0), 10.0, "CHILD"]
    for index, name in enumerate(["epoch", "child_delta_v", "child_mass", "child_id"]):
        bad = list(args)
        bad[index] = object()
        with pytest.raises(TypeError, match=name):
            s.separate(*bad)
    with pytest.raises(TypeError):
        s.separate_with_dispersion(*args)  # all five are required
    with pytest.raises(TypeError, match="dispersion"):
        s.separate_with_dispersion(*args, 0.1)


def test_separate_with_dispersion():
    delta_v = CartesianVector(0.0, 0.001, 0.0005)
    plain = cartesian().separate(EPOCH, delta_v, 10.0, "CHILD").to_json()
    assert cartesian().separate_with_dispersion(EPOCH, delta_v, 10.0, "CHILD", None).to_json() == plain
    assert cartesian().separate_with_dispersion(EPOCH, delta_v, 10.0, "CHILD",
                                                BurnDispersion(0.0, 0.0, 0.0, 5)).to_json() == plain
    dispersion = BurnDispersion(0.05, 0.01, 0.0, 42)  # no timing error: the state lookup stays at the epoch
    first = cartesian().separate_with_dispersion(EPOCH, delta_v, 10.0, "CHILD", dispersion).to_json()
    assert first != plain
    assert cartesian().separate_with_dispersion(EPOCH, delta_v, 10.0, "CHILD", dispersion).to_json() == first
    other = cartesian()
    other.id = "SAT-2"
    assert json.loads(other.separate_with_dispersion(EPOCH, delta_v, 10.0, "CHILD", dispersion).to_json())[
        "delta_v"] != json.loads(first)["delta_v"]
    # A zero delta-v is not dispersed, whatever the sigmas.
    zero = CartesianVector(0.0, 0.0, 0.0)
    assert cartesian().separate_with_dispersion(EPOCH, zero, 10.0, "CHILD", BurnDispersion(1.0, 1.0, 5.0, 1)).epoch \
        == EPOCH


def test_execute_maneuver_logs_one_info_line(caplog):
    s = cartesian()
    with caplog.at_level(logging.INFO, logger="velunor.bodies.satellite"):
        s.execute_maneuver(Maneuver(EPOCH, CartesianVector(0.0, 2.0, 0.0), ReferenceFrame.TEME, 0.01))
        with pytest.raises(ValueError):
            s.execute_maneuver(Maneuver(EPOCH, CartesianVector(0.0, 2.0, 0.0), ReferenceFrame.TEME, 0.0))
    messages = [r.getMessage() for r in caplog.records if r.name == "velunor.bodies.satellite"]
    assert messages == ["Executing impulsive maneuver for satellite SAT-1 at epoch 2016-12-28T00:00:00.000000000Z "
                        "(10.000 m/s)"]
