// The results of proximity screening: one contiguous span over which two bodies stay within a
// distance threshold of each other, and the report of one scan (its range, its threshold and the
// spans found, in the order the scan appended them).
#pragma once

#include <string>
#include <vector>

#include "core/record_fields.hpp"
#include "time/modified_julian_date.hpp"

namespace velunor::events {

struct ProximityEvent {
    std::string primary_id;
    std::string secondary_id;
    time::ModifiedJulianDate start_epoch{};  // first epoch at which the gate holds
    time::ModifiedJulianDate end_epoch{};    // last epoch at which the gate holds
    double minimum_distance = 0.0;           // km
    double maximum_distance = 0.0;           // km

    bool operator==(const ProximityEvent&) const = default;
};

struct ProximityReport {
    std::vector<ProximityEvent> events;
    time::ModifiedJulianDate start{};
    time::ModifiedJulianDate end{};
    double distance_threshold = 0.0;  // km

    bool operator==(const ProximityReport&) const = default;
};

}  // namespace velunor::events

template <>
struct velunor::core::RecordFields<velunor::events::ProximityEvent> {
    using R = velunor::events::ProximityEvent;
    static constexpr std::string_view name = "ProximityEvent";
    static constexpr std::tuple fields{
        field("primary_id", &R::primary_id, "Identifier of the primary body."),
        field("secondary_id", &R::secondary_id, "Identifier of the secondary body."),
        field("start_epoch", &R::start_epoch, "Ingress: the first epoch at which the gate holds."),
        field("end_epoch", &R::end_epoch, "Egress: the last epoch at which the gate holds."),
        field("minimum_distance", &R::minimum_distance, "Minimum slant range within the interval [km]."),
        field("maximum_distance", &R::maximum_distance, "Maximum slant range within the interval [km]."),
    };
};
