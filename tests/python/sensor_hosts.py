"""Small sensor hosts shared by the network and platform tests: a ground station and an observer
satellite, each carrying sensors with the given ids."""

from velunor.bodies import GroundStation, Satellite, Sensor
from velunor.elements import GeodeticPosition


def station(name, *sensor_ids):
    p = GeodeticPosition(0.1, 0.2, 0.3)
    p.name = name
    gs = GroundStation(p)
    for sensor_id in sensor_ids:
        gs.add_sensor(Sensor().with_id(sensor_id))
    return gs


def observer(sat_id, *sensor_ids):
    s = Satellite()
    s.id = sat_id
    for sensor_id in sensor_ids:
        s.add_sensor(Sensor().with_id(sensor_id))
    return s
