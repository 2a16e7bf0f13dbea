// A point of the chief's neighbourhood to inspect: where (RIC, km), how close the chaser must
// come (the tolerance sphere) and how long it must stay inside.
#pragma once

#include "elements/cartesian.hpp"
#include "time/modified_julian_date.hpp"

namespace velunor::propagation::rpo {

struct InspectionWaypoint {
    time::TimeSpan dwell{};
    elements::CartesianVector viewpoint{};  // km, RIC
    double tolerance = 0.0;                 // km
    bool operator==(const InspectionWaypoint&) const = default;
};

}  // namespace velunor::propagation::rpo
