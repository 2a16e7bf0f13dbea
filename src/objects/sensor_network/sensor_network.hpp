// A sensor network: the operator's sensor hosts gathered into one value to schedule against. Fixed
// sites and observer satellites are held by value, each with its own hosted sensors; nothing refers
// back to a caller's object. The flat sensor order, where one is needed, is every station's sensors
// in station order, then every observer satellite's sensors in satellite order.
#pragma once

#include <vector>

#include "objects/ground_station.hpp"
#include "objects/satellite/satellite.hpp"

namespace velunor::bodies {

struct SensorNetwork {
    std::vector<GroundStation> ground_stations;  // insertion order
    std::vector<Satellite> observer_satellites;  // insertion order
};

}  // namespace velunor::bodies
