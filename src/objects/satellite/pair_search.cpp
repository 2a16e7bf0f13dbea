#include "objects/satellite/pair_search.hpp"

#include <cmath>
#include <string>
#include <utility>

#include "elements/ephemeris/ephemeris.hpp"

namespace velunor::bodies::satellite {
namespace {

using elements::CartesianState;
using time::ModifiedJulianDate;

constexpr double kMetresPerKilometre = 1000.0;

// Private copies of a pair, made on the first state query: the cached paths never propagate and
// so never pay for a copy. The dispatcher may remember integration results in a copy; the
// callers' satellites stay as they were.
class WorkingCopies {
public:
    WorkingCopies(const Satellite& a, const Satellite& b) noexcept : a_(a), b_(b) {}

    Result<CartesianState, CoreError> state_a(const ModifiedJulianDate& t) { return state(a_, copy_a_, t); }
    Result<CartesianState, CoreError> state_b(const ModifiedJulianDate& t) { return state(b_, copy_b_, t); }

private:
    static Result<CartesianState, CoreError> state(const Satellite& source, std::optional<Satellite>& copy,
                                                   const ModifiedJulianDate& t) {
        if (!copy) copy.emplace(source.clone());
        return copy->teme_state_at_epoch(t);
    }

    const Satellite& a_;
    const Satellite& b_;
    std::optional<Satellite> copy_a_;
    std::optional<Satellite> copy_b_;
};

}  // namespace

PairMember pair_member(const Satellite& satellite) noexcept {
    return PairMember{satellite.id, satellite.ephemeris.get(), satellite.integrator.settings.performance_priority};
}

ScanStep base_scan_step(const Satellite& a, const Satellite& b, const ModifiedJulianDate& start,
                        const ModifiedJulianDate& end) {
    return satellite::base_scan_step(cached_spacing(a.ephemeris.get(), start, end),
                                     cached_spacing(b.ephemeris.get(), start, end));
}

Result<std::optional<events::CloseApproach>, CoreError> get_close_approach(const Satellite& satellite,
                                                                           const Satellite& other,
                                                                           const ModifiedJulianDate& start,
                                                                           const ModifiedJulianDate& end,
                                                                           double distance_threshold) {
    WorkingCopies copies(satellite, other);
    const auto state_a = [&](const ModifiedJulianDate& t) { return copies.state_a(t); };
    const auto state_b = [&](const ModifiedJulianDate& t) { return copies.state_b(t); };
    return close_approach(pair_member(satellite), state_a, pair_member(other), state_b, start, end,
                          distance_threshold);
}

Result<events::ProximityReport, CoreError> get_proximity_report(const Satellite& satellite, const Satellite& other,
                                                                const ModifiedJulianDate& start,
                                                                const ModifiedJulianDate& end,
                                                                double distance_threshold) {
    WorkingCopies copies(satellite, other);
    const auto state_a = [&](const ModifiedJulianDate& t) { return copies.state_a(t); };
    const auto state_b = [&](const ModifiedJulianDate& t) { return copies.state_b(t); };
    return proximity_report(pair_member(satellite), state_a, pair_member(other), state_b, start, end,
                            distance_threshold);
}

Result<std::optional<events::ManeuverEvent>, CoreError> get_maneuver_event(const Satellite& satellite,
                                                                           const Satellite& future,
                                                                           const ModifiedJulianDate& start,
                                                                           const ModifiedJulianDate& end,
                                                                           double distance_threshold,
                                                                           double velocity_threshold) {
    auto approach = get_close_approach(satellite, future, start, end, distance_threshold);
    if (!approach) return Err{std::move(approach).error()};
    if (!*approach) return std::optional<events::ManeuverEvent>{};
    const ModifiedJulianDate t = (*approach)->epoch;

    const PairMember a = pair_member(satellite);
    const PairMember b = pair_member(future);
    std::optional<CartesianState> before = cached_teme_state(a.cache, a.priority, t);
    std::optional<CartesianState> after = cached_teme_state(b.cache, b.priority, t);
    if (!before || !after) {
        // Fresh copies for the two states, the satellite's first.
        WorkingCopies copies(satellite, future);
        auto state_a = copies.state_a(t);
        if (!state_a) return Err{std::move(state_a).error()};
        auto state_b = copies.state_b(t);
        if (!state_b) return Err{std::move(state_b).error()};
        before = std::move(*state_a);
        after = std::move(*state_b);
    }
    if (!before->velocity || !after->velocity) return Err{CoreError::velocity_required()};

    const elements::CartesianVector change = *after->velocity - *before->velocity;
    const elements::CartesianVector delta_v{{change.x() * kMetresPerKilometre, change.y() * kMetresPerKilometre,
                                             change.z() * kMetresPerKilometre}};
    if (velocity_threshold > elements::magnitude(delta_v)) return std::optional<events::ManeuverEvent>{};
    return std::optional{events::ManeuverEvent{satellite.id, t, delta_v}};
}

}  // namespace velunor::bodies::satellite
