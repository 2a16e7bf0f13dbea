/*
 * Finds when a trajectory visits inspection waypoints while the constraint gates hold. A
 * waypoint's tolerance spans come first and are then qualified against the condition windows,
 * which do not depend on the waypoint and so can be shared. One entry point lists the visits of a
 * single waypoint; the other needs a visit for every waypoint and gives up at the first without
 * one.
 */
#include "planning/rpo/waypoint_visits.hpp"

#include <algorithm>

namespace velunor::propagation::rpo {

namespace {

// The windows a visit must fall in: the gate set with its minimum duration zeroed, crossing
// permissions applied.
std::vector<RPOWindow> gate_windows(const RelativeTrajectory& trajectory, const elements::Ephemeris& chief,
                                    const RPOConstraints& constraints, const time::TimeSpan& step) {
    RPOConstraints gates = constraints;
    // Left in place, the minimum duration could rule out a short window that still holds a visit.
    gates.minimum_duration = time::TimeSpan{};
    return windows::find_condition_windows(trajectory, chief, gates, step);
}

}  // namespace

std::vector<WaypointVisit> find_visits(const InspectionWaypoint& waypoint, const RelativeTrajectory& trajectory,
                                       const elements::Ephemeris& chief, const RPOConstraints& constraints,
                                       const time::TimeSpan& step) {
    const auto spans = inspection::tolerance_spans(waypoint, trajectory, step);
    if (spans.empty()) return {};
    const auto windows = gate_windows(trajectory, chief, constraints, step);
    return inspection::qualify_visits(waypoint, trajectory, spans, windows);
}

// An empty waypoint list yields an empty vector, not nullopt, which means some waypoint has no
// qualified visit.
std::optional<std::vector<WaypointVisit>> covers_naturally(std::span<const InspectionWaypoint> waypoints,
                                                           const RelativeTrajectory& trajectory,
                                                           const elements::Ephemeris& chief,
                                                           const RPOConstraints& constraints,
                                                           const time::TimeSpan& step) {
    std::vector<WaypointVisit> firsts;
    firsts.reserve(waypoints.size());
    std::optional<std::vector<RPOWindow>> windows;  // computed once, at the first waypoint with spans
    for (const InspectionWaypoint& waypoint : waypoints) {
        const auto spans = inspection::tolerance_spans(waypoint, trajectory, step);
        if (spans.empty()) return std::nullopt;
        if (!windows) windows = gate_windows(trajectory, chief, constraints, step);
        auto visits = inspection::qualify_visits(waypoint, trajectory, spans, *windows);
        if (visits.empty()) return std::nullopt;
        firsts.push_back(std::move(visits.front()));
    }
    // The result follows visit start, not the order of `waypoints`: A starting at 300 s and B at
    // 100 s come back as B, A. Equal starts keep their input order.
    std::stable_sort(firsts.begin(), firsts.end(),
                     [](const WaypointVisit& a, const WaypointVisit& b) { return a.start_epoch < b.start_epoch; });
    return firsts;
}

}  // namespace velunor::propagation::rpo
