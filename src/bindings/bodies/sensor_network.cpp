// SensorNetwork: a container of sensor hosts. Every host is stored as a private deep copy and every
// read copies again, so neither the caller's objects nor the lists handed out reach the network.
#include <vector>

#include "bindings/bodies/ground_station_class.hpp"
#include "bindings/bodies/satellite/satellite_class.hpp"
#include "bindings/bodies/sensor_network_class.hpp"
#include "bindings/glue/bind.hpp"

namespace velunor::bindings {
namespace {

using bodies::GroundStation;
using bodies::Satellite;
using bodies::SensorNetwork;

SensorNetwork make() { return SensorNetwork{}; }

void add_ground_station(SensorNetwork& network, const GroundStation& ground_station) {
    network.ground_stations.push_back(ground_station);
}

void add_observer_satellite(SensorNetwork& network, const Satellite& observer_satellite) {
    network.observer_satellites.push_back(observer_satellite.clone());
}

std::vector<GroundStation> ground_stations(const SensorNetwork& network) { return network.ground_stations; }

std::vector<Satellite> observer_satellites(const SensorNetwork& network) {
    std::vector<Satellite> copies;
    copies.reserve(network.observer_satellites.size());
    for (const Satellite& satellite : network.observer_satellites) copies.push_back(satellite.clone());
    return copies;
}

using B = Bind<SensorNetwork>;
const ClassItem kItems[] = {
    B::constructor<&make, "()">(),
    B::method<&add_ground_station, "add_ground_station($self, ground_station)">(
        R"doc(Appends a copy of a ground station, its position and every hosted sensor included.

Stations accumulate in insertion order. Later changes to `ground_station` do not reach the network.

Args:
    ground_station (GroundStation): the station to copy.)doc"),
    B::method<&add_observer_satellite, "add_observer_satellite($self, observer_satellite)">(
        R"doc(Appends a copy of a satellite as an orbiting sensor host, its hosted sensors included.

Observer satellites accumulate in insertion order. Later changes to `observer_satellite` do not reach the network.

Args:
    observer_satellite (Satellite): the satellite to copy.)doc"),
    B::attribute<&ground_stations>("ground_stations", "Fixed terrestrial sensor sites, in insertion order."),
    B::attribute<&observer_satellites>("observer_satellites",
                                       "Orbiting sensor hosts (observer satellites), in insertion order."),
};

}  // namespace

const ClassTypeSpec& ClassInfo<SensorNetwork>::spec() {
    static const ClassTypeSpec spec = Bind<SensorNetwork>::spec(
        R"doc(The sensor hosts of an operator, gathered to schedule against: fixed ground stations and orbiting observer satellites, each with its own sensors.

A pure container: hosts are stored as private deep copies in insertion order and every property read copies them again. Nothing is removed or reordered; sensor and target ids are not checked for uniqueness, though scheduling keys its results on them.)doc",
        kItems);
    return spec;
}

}  // namespace velunor::bindings
