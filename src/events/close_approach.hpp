// The results of conjunction screening: one time of closest approach between two bodies, and the
// report of one search (its window, its threshold and the approaches found, in the order the
// search appended them).
#pragma once

#include <string>
#include <vector>

#include "core/record_fields.hpp"
#include "time/modified_julian_date.hpp"

namespace velunor::events {

struct CloseApproach {
    std::string primary_id;
    std::string secondary_id;
    time::ModifiedJulianDate epoch{};  // refined time of closest approach
    double distance = 0.0;             // km, between positions in the inertial frame both ephemerides share

    bool operator==(const CloseApproach&) const = default;
};

struct CloseApproachReport {
    std::vector<CloseApproach> close_approaches;
    time::ModifiedJulianDate start{};
    time::ModifiedJulianDate end{};
    double distance_threshold = 0.0;  // km

    bool operator==(const CloseApproachReport&) const = default;
};

}  // namespace velunor::events

template <>
struct velunor::core::RecordFields<velunor::events::CloseApproach> {
    using R = velunor::events::CloseApproach;
    static constexpr std::string_view name = "CloseApproach";
    static constexpr std::tuple fields{
        field("primary_id", &R::primary_id, "Identifier of the primary body."),
        field("secondary_id", &R::secondary_id, "Identifier of the secondary body."),
        field("epoch", &R::epoch, "Refined time of closest approach."),
        field("distance", &R::distance, "Minimum slant range at epoch [km]."),
    };
};
