// Burn schedules (when a transfer fires and when it must arrive) and the closed-form templates
// that shape them around the relative events of Clohessy-Wiltshire motion. The arrival travels in
// the schedule because a template may move the arrival it was asked for.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "elements/cartesian.hpp"
#include "planning/targeting/clohessy_wiltshire.hpp"
#include "planning/targeting/targeting_error.hpp"
#include "time/modified_julian_date.hpp"

namespace velunor::propagation::targeting {

struct BurnSchedule {
    std::vector<time::ModifiedJulianDate> burn_epochs;  // as built or given
    time::ModifiedJulianDate arrival_epoch{};

    [[nodiscard]] std::size_t burn_count() const noexcept { return burn_epochs.size(); }

    // N burns at initial + step * i, step = span / N, i = 0 .. N-1, keeping the initial epoch's
    // time system; the arrival unchanged. ArrivalNotAfterInitial (checked first), EmptyBurnSchedule.
    [[nodiscard]] static Result<BurnSchedule, TargetingError> evenly_spaced(const time::ModifiedJulianDate& initial,
                                                                           const time::ModifiedJulianDate& arrival,
                                                                           std::uint64_t burn_count);

    bool operator==(const BurnSchedule&) const = default;
};

// SipHash-1-3 over the count, each burn's days and nanoseconds, then the arrival's.
[[nodiscard]] std::int64_t hash(const BurnSchedule& schedule) noexcept;
// BurnSchedule(burn_count=3, arrival_epoch='2024-01-01T01:00:00.000000000Z')
[[nodiscard]] std::string repr(const BurnSchedule& schedule);

enum class BurnScheduleTemplateKind : std::uint8_t { PhaseRecircularizeMatch, PhaseRecircularizeIngressMatch, NodeToNode };

struct BurnScheduleTemplate {
    BurnScheduleTemplateKind kind = BurnScheduleTemplateKind::PhaseRecircularizeMatch;
    time::TimeSpan offset{};  // NodeToNode only: the burn's offset from the next relative node

    [[nodiscard]] static BurnScheduleTemplate node_to_node(const time::TimeSpan& offset) noexcept {
        return {BurnScheduleTemplateKind::NodeToNode, offset};
    }
    [[nodiscard]] std::string_view kind_text() const noexcept;
    [[nodiscard]] std::uint64_t burn_count() const noexcept;

    // The schedule of this shape for a chaser at `initial_state` (RIC, static velocity) aiming at
    // `arrival`: anchored on the next relative tangent (phasing shapes, arrival kept) or the next
    // relative node (node-to-node, arrival moved to the first node at or after the request).
    // Fails with ArrivalNotAfterInitial, StateNotRic, MissingVelocity, NoRelativeEvent,
    // BurnOutsideSpan, BurnsOutOfOrder or UnreachableDirections (cross-track position), in that
    // order of checking.
    [[nodiscard]] Result<BurnSchedule, TargetingError> build(const ClohessyWiltshireModel& model,
                                                             const elements::CartesianState& initial_state,
                                                             const time::ModifiedJulianDate& arrival) const;

    // Kinds equal and, for NodeToNode, offsets of equal days and nanoseconds.
    bool operator==(const BurnScheduleTemplate& other) const noexcept;
};

// SipHash-1-3 over the kind number and, for NodeToNode, the offset in seconds.
[[nodiscard]] std::int64_t hash(const BurnScheduleTemplate& shape) noexcept;
// BurnScheduleTemplate('NodeToNode', offset=30 s) or BurnScheduleTemplate('PhaseRecircularizeMatch')
[[nodiscard]] std::string repr(const BurnScheduleTemplate& shape);

}  // namespace velunor::propagation::targeting
