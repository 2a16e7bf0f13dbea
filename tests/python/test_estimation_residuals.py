"""ObservationResidual and ObservationCollection: the Python surface, the boresight and field of
view against numpy, and the grouping order of get_list."""

import math
import re

import numpy as np
import pytest

from velunor.bodies import Sensor
from velunor.elements import CartesianState, CartesianVector, TopocentricElements, TopocentricState
from velunor.enums import ReferenceFrame, TimeSystem
from velunor.estimation import Observation, ObservationCollection, ObservationResidual
from velunor.time import ModifiedJulianDate

NS = 1_000_000_000
TEME = ReferenceFrame.TEME
EPOCH = ModifiedJulianDate(57745, 25_000 * NS, TimeSystem.UTC)

RESIDUAL_FIELDS = ("epoch", "cross_line_of_sight", "time", "radial", "in_track", "cross_track", "velocity",
                   "radial_velocity", "in_track_velocity", "cross_track_velocity", "beta", "height")
CHANNEL_FIELDS = ("right_ascension", "declination", "range", "range_rate", "right_ascension_rate",
                  "declination_rate", "tdoa", "fdoa", "angle", "angular_rate")


def test_residual_constructor_and_getters():
    values = [EPOCH, 1.5] + [float(i) for i in range(10)]
    r = ObservationResidual(*values)
    assert [getattr(r, name) for name in RESIDUAL_FIELDS] == values
    assert all(getattr(r, name) is None for name in CHANNEL_FIELDS)
    assert ObservationResidual(EPOCH, None, *range(10)).cross_line_of_sight is None
    assert ObservationResidual.__text_signature__ == "(" + ", ".join(RESIDUAL_FIELDS) + ")"
    with pytest.raises(AttributeError):
        r.radial = 2.0


@pytest.mark.parametrize("index, name", [(0, "epoch"), (1, "cross_line_of_sight"), (2, "time"), (11, "height")])
def test_residual_constructor_names_the_wrong_argument(index, name):
    values = [EPOCH, 1.5] + [0.0] * 10
    values[index] = "x"
    with pytest.raises(TypeError, match=re.escape(f"argument '{name}'")):
        ObservationResidual(*values)
    with pytest.raises(TypeError):
        ObservationResidual(EPOCH)


def obs(ra=None, dec=None, rng=None, sensor_id="s", epoch=EPOCH, position=(6378.0, 0.0, 0.0)):
    elements = TopocentricElements(ra, dec)
    elements.range = rng
    origin = CartesianState(epoch, TEME, CartesianVector(*position), CartesianVector(0.0, 0.465, 0.0))
    return Observation(Sensor().with_id(sensor_id), TopocentricState(epoch, elements, TEME, origin))


def unit(ra, dec):
    return np.array([math.cos(dec) * math.cos(ra), math.cos(dec) * math.sin(ra), math.sin(dec)])


def test_collection_boresight_and_field_of_view():
    c = ObservationCollection([obs(0.0, 0.0), obs(0.02, 0.0), obs(-0.02, 0.0)])
    assert tuple(c.sensor_direction) == pytest.approx((1.0, 0.0, 0.0), abs=1e-15)
    assert c.field_of_view == pytest.approx(0.04, abs=1e-12)
    assert c.epoch == EPOCH and tuple(c.sensor_position) == (6378.0, 0.0, 0.0)
    assert [o.topocentric_state.elements.right_ascension for o in c.observations] == [0.0, 0.02, -0.02]

    looks = [(0.3, 0.1), (0.35, 0.12), (0.28, 0.2), (0.4, 0.05)]
    c = ObservationCollection([obs(ra, dec) for ra, dec in looks] + [obs(rng=900.0)])
    mean = sum(unit(*look) for look in looks) / len(looks)
    boresight = mean / np.linalg.norm(mean)
    assert tuple(c.sensor_direction) == pytest.approx(tuple(boresight), abs=1e-15)
    widest = max(math.acos(min(1.0, float(boresight @ unit(*look)))) for look in looks)
    assert c.field_of_view == pytest.approx(2.0 * widest, abs=1e-12)

    ranges = ObservationCollection([obs(rng=700.0), obs(rng=710.0)])
    assert tuple(ranges.sensor_direction) == (1.0, 0.0, 0.0) and ranges.field_of_view == 0.0


@pytest.mark.parametrize("observations, text", [
    ([], "observations list cannot be empty"),
    ([obs(0.1, 0.1), obs(0.1, 0.1, epoch=ModifiedJulianDate(57745, 25_036 * NS, TimeSystem.TAI))],
     "all observations in a collection must share an epoch"),
    ([obs(0.1, 0.1), obs(0.1, 0.1, sensor_id="t")], "all observations in a collection must share a sensor"),
    ([obs(0.1, 0.1, position=(math.nan, 0.0, 0.0))], "all observations in a collection must share an observer position"),
    ([obs(0.1, 0.1), obs(0.1, 0.1, position=(6378.0 + 1e-12 * 6378.0, 0.0, 0.0))],
     "all observations in a collection must share an observer position"),
])
def test_collection_refusals(observations, text):
    with pytest.raises(ValueError) as caught:
        ObservationCollection(observations)
    assert str(caught.value) == text


@pytest.mark.parametrize("argument", ["abc", 5, [1]])
def test_collection_argument_types(argument):
    with pytest.raises(TypeError, match="observations"):
        ObservationCollection(argument)


def test_get_list_groups_in_key_order_and_drops_bad_groups():
    day9 = ModifiedJulianDate(9, 0, TimeSystem.UTC)
    day10 = ModifiedJulianDate(10, 0, TimeSystem.UTC)
    tai = ModifiedJulianDate(57745, 25_036 * NS, TimeSystem.TAI)  # the same instant as EPOCH
    observations = [
        obs(0.1, 0.1, sensor_id="b"), obs(0.2, 0.1, sensor_id="a"), obs(0.3, 0.1, sensor_id="ab"),
        obs(0.1, 0.1, sensor_id="a", epoch=day10), obs(0.1, 0.1, sensor_id="a", epoch=day9),
        obs(0.4, 0.1, sensor_id="a", epoch=tai),
        obs(0.1, 0.1, sensor_id="c"), obs(0.1, 0.1, sensor_id="c", position=(6378.000000000001, 0.0, 0.0)),
        obs(0.5, 0.1, sensor_id="a"),
    ]
    groups = ObservationCollection.get_list(observations)
    keys = [(c.epoch.days, c.epoch.time_system, c.observations[0].sensor.id, len(c.observations)) for c in groups]
    assert keys == [(9, TimeSystem.UTC, "a", 1), (10, TimeSystem.UTC, "a", 1), (57745, TimeSystem.UTC, "a", 2),
                    (57745, TimeSystem.UTC, "ab", 1), (57745, TimeSystem.UTC, "b", 1),
                    (57745, TimeSystem.TAI, "a", 1)]
    assert [o.topocentric_state.elements.right_ascension for o in groups[2].observations] == [0.2, 0.5]
    assert ObservationCollection.get_list([]) == []
    with pytest.raises(TypeError, match="observations"):
        ObservationCollection.get_list("abc")
