// The results of a sensor-access search: one window during which a target passes every gate of a
// SensorConstraints as seen from a sensor host, and the report of one search (its range, the
// constraints applied and the windows found, in the order the search appended them).
#pragma once

#include <string>
#include <vector>

#include "elements/sensor_constraints.hpp"
#include "core/record_fields.hpp"
#include "time/modified_julian_date.hpp"

namespace velunor::events {

struct SensorAccess {
    std::string observer_id;
    std::string target_id;
    time::ModifiedJulianDate start_epoch{};
    time::ModifiedJulianDate end_epoch{};

    bool operator==(const SensorAccess&) const = default;
};

struct SensorAccessReport {
    std::vector<SensorAccess> accesses;
    time::ModifiedJulianDate start{};
    time::ModifiedJulianDate end{};
    bodies::SensorConstraints constraints{};

    bool operator==(const SensorAccessReport&) const = default;
};

}  // namespace velunor::events

template <>
struct velunor::core::RecordFields<velunor::events::SensorAccess> {
    using R = velunor::events::SensorAccess;
    static constexpr std::string_view name = "SensorAccess";
    static constexpr std::tuple fields{
        field("observer_id", &R::observer_id, "Identifier of the sensor host."),
        field("target_id", &R::target_id, "Identifier of the body being observed."),
        field("start_epoch", &R::start_epoch, "Ingress epoch of the window."),
        field("end_epoch", &R::end_epoch, "Egress epoch of the window."),
    };
};
