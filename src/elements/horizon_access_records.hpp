// The results of a horizon-access search: one interval during which a target stays at or above an
// elevation threshold over an observer, bracketed by its ingress and egress horizon snapshots, and
// the report of one search (its range, the two admission thresholds and the windows found, in the
// order the search appended them). The records check nothing; ordering and admission are the
// searches' duties.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/record_fields.hpp"
#include "elements/horizon_state/horizon_state.hpp"
#include "time/modified_julian_date.hpp"

namespace velunor::events {

struct HorizonAccess {
    std::string target_id;
    std::optional<std::string> target_name;
    std::string observer_id;
    std::optional<std::string> observer_name;
    elements::HorizonState start{};
    elements::HorizonState end{};

    bool operator==(const HorizonAccess&) const = default;
};

struct HorizonAccessReport {
    std::vector<HorizonAccess> accesses;
    time::ModifiedJulianDate start{};
    time::ModifiedJulianDate end{};
    double elevation_threshold = 0.0;  // rad
    time::TimeSpan duration_threshold{};

    bool operator==(const HorizonAccessReport&) const = default;
};

}  // namespace velunor::events

template <>
struct velunor::core::RecordFields<velunor::events::HorizonAccess> {
    using R = velunor::events::HorizonAccess;
    static constexpr std::string_view name = "HorizonAccess";
    static constexpr std::tuple fields{
        field("target_id", &R::target_id, "Identifier of the observed target."),
        field("target_name", &R::target_name, "Name of the target, None when not provided."),
        field("observer_id", &R::observer_id, "Identifier of the observing site."),
        field("observer_name", &R::observer_name, "Name of the observing site, None when not provided."),
        field("start", &R::start, "Ingress snapshot: epoch, azimuth, elevation and the observer's state."),
        field("end", &R::end, "Egress snapshot: epoch, azimuth, elevation and the observer's state."),
    };
};
