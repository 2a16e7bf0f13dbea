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
// A catalog's report holds a hundred thousand approaches and more: the order is found on small
// keys (the epoch and the approach's place, the identifiers read only between equal epochs), and
// each approach is then moved once.
inline void order_by_epoch(CloseApproachReport& report) {
    std::vector<CloseApproach>& list = report.close_approaches;
    struct Key {
        time::ModifiedJulianDate epoch;
        std::size_t at;
    };
    std::vector<Key> keys(list.size());
    for (std::size_t i = 0; i < list.size(); ++i) keys[i] = {list[i].epoch, i};
    std::sort(keys.begin(), keys.end(), [&](const Key& a, const Key& b) {
        if (!(a.epoch == b.epoch)) return a.epoch < b.epoch;
        const CloseApproach& x = list[a.at];
        const CloseApproach& y = list[b.at];
        return std::tie(x.primary_id, x.secondary_id) < std::tie(y.primary_id, y.secondary_id);
    });
    std::vector<CloseApproach> ordered;
    ordered.reserve(list.size());
    for (const Key& key : keys) ordered.push_back(std::move(list[key.at]));
    list = std::move(ordered);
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
