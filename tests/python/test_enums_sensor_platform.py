"""SensorPlatform: the host of a sensor, a ground station or an observer satellite, held as a private
copy; every host it hands out is a fresh copy."""

import pytest

from sensor_hosts import observer, station
from velunor.bodies import Satellite, Sensor
from velunor.enums import SensorPlatform


@pytest.mark.parametrize("make, host, value, name", [
    (SensorPlatform.GroundStation, lambda: station("A", "a1"), 0, "GroundStation"),
    (SensorPlatform.ObserverSatellite, lambda: observer("S", "s1"), 1, "ObserverSatellite"),
])
def test_platform_variants_hold_copies(make, host, value, name):
    original = host()
    platform = make(original)
    original.add_sensor(Sensor().with_id("late"))
    assert (platform.get_value(), platform.get_name(), str(platform)) == (value, name, name)
    assert repr(platform) == f"SensorPlatform('{name}')"
    assert (platform.is_ground_station(), platform.is_observer_satellite()) == (value == 0, value == 1)
    getters = (platform.get_ground_station, platform.get_observer_satellite)
    assert getters[1 - value]() is None
    a, b = getters[value](), getters[value]()
    assert a is not b
    a.add_sensor(Sensor().with_id("through a copy"))
    assert [s.id for s in b.sensors] == [s.id for s in getters[value]().sensors] == ["s1" if value else "a1"]
    other = make(host())
    assert platform != other and platform == platform and len({platform, other}) == 2


def test_platform_arguments_and_class_surface():
    with pytest.raises(TypeError, match="station"):
        SensorPlatform.GroundStation(Satellite())
    with pytest.raises(TypeError, match="satellite"):
        SensorPlatform.ObserverSatellite(satellite=station("A"))
    assert SensorPlatform.ObserverSatellite(satellite=observer("S")).get_observer_satellite().id == "S"
    assert SensorPlatform.GroundStation.__text_signature__ == "(station)"
    assert SensorPlatform.ObserverSatellite.__text_signature__ == "(satellite)"
    assert not any(isinstance(getattr(SensorPlatform, n), SensorPlatform) for n in dir(SensorPlatform))
    with pytest.raises(TypeError):
        SensorPlatform()
