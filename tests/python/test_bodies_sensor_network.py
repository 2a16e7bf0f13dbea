"""SensorNetwork: a container of sensor hosts that holds private deep copies."""

import pytest

from sensor_hosts import observer, station
from velunor.bodies import Satellite, Sensor, SensorNetwork


def hosts(network):
    return ([(g.position.name, [s.id for s in g.sensors]) for g in network.ground_stations],
            [(s.id, [x.id for x in s.sensors]) for s in network.observer_satellites])


def test_network_holds_copies_in_insertion_order():
    network = SensorNetwork()
    assert hosts(network) == ([], [])
    gs, sat = station("A", "a1"), observer("S", "s1")
    network.add_ground_station(gs)
    network.add_observer_satellite(sat)
    network.add_observer_satellite(sat)
    network.add_ground_station(station("B"))
    gs.add_sensor(Sensor().with_id("late"))
    sat.add_sensor(Sensor().with_id("late"))
    sat.id = "renamed"
    network.ground_stations[0].add_sensor(Sensor().with_id("through a read"))
    network.observer_satellites[0].id = "through a read"
    assert hosts(network) == ([("A", ["a1"]), ("B", [])], [("S", ["s1"]), ("S", ["s1"])])
    first, second = network.ground_stations, network.ground_stations
    assert first is not second and first[0] is not second[0]


@pytest.mark.parametrize("call, name", [
    (lambda n: n.add_ground_station(Satellite()), "ground_station"),
    (lambda n: n.add_observer_satellite(station("A")), "observer_satellite"),
])
def test_network_refuses_wrong_hosts_and_stays_unchanged(call, name):
    network = SensorNetwork()
    with pytest.raises(TypeError, match=name):
        call(network)
    assert hosts(network) == ([], [])


def test_network_signatures():
    assert SensorNetwork.__text_signature__ == "()"
    assert SensorNetwork.add_ground_station.__text_signature__ == "($self, ground_station)"
    assert SensorNetwork.add_observer_satellite.__text_signature__ == "($self, observer_satellite)"
