// The results of conjunction screening: one time of closest approach between two bodies, and the
// report of one search (its window, its threshold and the approaches found, in the order the
// search appended them; the catalog screens put them in `order_by_epoch` order).
#pragma once

#include <algorithm>
#include <string>
#include <tuple>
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

// The order a report promises its readers: ascending epoch (as stored: days, nanoseconds, time
// system), approaches at the same epoch by primary, then secondary identifier. A screen yields at
// most one approach per pair, so the order is total and the same whichever way the screen ran.
inline void order_by_epoch(CloseApproachReport& report) {
    std::sort(report.close_approaches.begin(), report.close_approaches.end(),
              [](const CloseApproach& a, const CloseApproach& b) {
                  return std::tie(a.epoch, a.primary_id, a.secondary_id) <
                         std::tie(b.epoch, b.primary_id, b.secondary_id);
              });
}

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
