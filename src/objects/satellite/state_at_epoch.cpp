// The state-at-epoch dispatcher of a satellite: the cached ephemeris when it covers the epoch,
// else the SGP4/SGP4-XP propagator, else PPT3, else numerical integration of the Cartesian state;
// the answer in the requested frame. The mutable form keeps the propagator's and integrator's
// working state and the last integrated state; the read-only form works on copies.
#include <cmath>
#include <numbers>
#include <optional>
#include <string>

#include "objects/satellite/satellite.hpp"
#include "elements/ephemeris/ephemeris.hpp"
#include "propagation/propagation_error.hpp"
#include "eop/epoch_numbers.hpp"
#include "eop/time_conversions.hpp"

namespace velunor::bodies {
namespace {

using elements::CartesianState;
using time::ModifiedJulianDate;

// The state in `frame`, converted with `priority` unless it is there already.
Result<CartesianState, CoreError> state_in_frame(CartesianState state, core::ReferenceFrame frame,
                                                 frames::PerformancePriority priority) {
    if (state.reference_frame == frame) return state;
    auto converted = elements::to_reference_frame(state, frame, priority);
    if (!converted) return Err{CoreError::state_conversion(std::move(converted).error())};
    return std::move(converted).value();
}

// The cached ephemeris's state at the epoch when it covers the epoch, as stored; none otherwise.
// A lookup across time systems that the time tables cannot relate is EOPUnavailable.
Result<std::optional<CartesianState>, CoreError> cached_state(const Satellite& satellite,
                                                              const ModifiedJulianDate& epoch) {
    if (!ephemeris_covers(satellite.ephemeris.get(), epoch, epoch)) return std::optional<CartesianState>{};
    try {
        return satellite.ephemeris->get_state_at_epoch(epoch);
    } catch (const time::EpochSubtractionError& error) {
        return Err{CoreError::eop_unavailable(error.what())};
    }
}

// |to − from| in seconds, `from` brought into the time system of `to`; +inf when the time tables
// cannot relate the two, so that such a state is never preferred as a start.
double time_distance(const ModifiedJulianDate& from, const ModifiedJulianDate& to) {
    if (time::canonical_pair(to, from)) return std::fabs(time::in_seconds(time::canonical_difference(to, from)));
    auto span = time::difference(to, from);
    if (!span) return std::numeric_limits<double>::infinity();
    return std::fabs(time::in_seconds(*span));
}

// The answer of the cache, SGP4 and PPT3 steps, shared by both forms: `propagate_sgp4` runs the
// satellite's own propagator (mutable form) or a copy of it (read-only form). None when the
// satellite must be integrated or has no orbit.
template <typename Sgp4Runner>
Result<std::optional<CartesianState>, CoreError> analytic_state(const Satellite& satellite,
                                                                const ModifiedJulianDate& epoch,
                                                                Sgp4Runner&& propagate_sgp4) {
    auto cached = cached_state(satellite, epoch);
    if (!cached) return Err{std::move(cached).error()};
    if (*cached) return std::move(cached).value();
    if (satellite.sgp4_propagator || satellite.ppt3_propagator) {
        auto state = satellite.sgp4_propagator ? propagate_sgp4() : satellite.ppt3_propagator->get_state_at_epoch(epoch);
        if (!state) {
            return Err{propagation::propagation_error::fmt_with_satellite(std::move(state).error(), satellite.id, epoch)};
        }
        return std::optional<CartesianState>{std::move(state).value()};
    }
    return std::optional<CartesianState>{};
}

}  // namespace

Result<CartesianState, CoreError> Satellite::get_state_at_epoch(const ModifiedJulianDate& epoch,
                                                                core::ReferenceFrame frame) {
    const frames::PerformancePriority priority = integrator.settings.performance_priority;
    auto analytic = analytic_state(*this, epoch, [&] { return sgp4_propagator->get_state_at_epoch(epoch); });
    if (!analytic) return Err{std::move(analytic).error()};
    if (*analytic) return state_in_frame(std::move(**analytic), frame, priority);
    if (!cartesian_state) return Err{CoreError::missing_satellite_state(id)};

    // Integrate from whichever known state is nearer; equal distances keep the Cartesian state.
    const CartesianState* start = &*cartesian_state;
    if (last_integrated_state &&
        time_distance(last_integrated_state->epoch, epoch) < time_distance(cartesian_state->epoch, epoch)) {
        start = &*last_integrated_state;
    }
    auto integrated = propagation::integrator::propagate_to_epoch(integrator, epoch, *start, physical_properties());
    if (!integrated) return Err{std::move(integrated).error()};
    last_integrated_state = *integrated;
    return state_in_frame(std::move(integrated).value(), frame, priority);
}

Result<CartesianState, CoreError> Satellite::state_at_epoch(const ModifiedJulianDate& epoch,
                                                            core::ReferenceFrame frame) const {
    const frames::PerformancePriority priority = integrator.settings.performance_priority;
    auto analytic = analytic_state(*this, epoch, [&] {
        propagation::SGP4 copy = *sgp4_propagator;  // the satellite's SGP4-XP cache stays as it is
        return copy.get_state_at_epoch(epoch);
    });
    if (!analytic) return Err{std::move(analytic).error()};
    if (*analytic) return state_in_frame(std::move(**analytic), frame, priority);
    if (!cartesian_state) return Err{CoreError::missing_satellite_state(id)};
    propagation::integrator::Integrator working = integrator;  // settings and shared table, no working state
    auto integrated = propagation::integrator::propagate_to_epoch(working, epoch, *cartesian_state,
                                                                  physical_properties());
    if (!integrated) return Err{std::move(integrated).error()};
    return state_in_frame(std::move(integrated).value(), frame, priority);
}

Result<CartesianState, CoreError> Satellite::teme_state_at_epoch(const ModifiedJulianDate& epoch) {
    return get_state_at_epoch(epoch, core::ReferenceFrame::TEME);
}

Result<std::optional<CartesianState>, CoreError> Satellite::relative_state_at_epoch(
    const Satellite& origin, const ModifiedJulianDate& epoch, frames::RelativeFrame frame) const {
    // Each satellite's cached state in TEME, when its cache answers.
    const auto cached_teme = [&epoch](const Satellite& satellite) -> std::optional<CartesianState> {
        auto cached = cached_state(satellite, epoch);
        if (!cached || !*cached) return std::nullopt;
        auto teme = state_in_frame(std::move(**cached), core::ReferenceFrame::TEME,
                             satellite.integrator.settings.performance_priority);
        if (!teme) return std::nullopt;
        return std::move(teme).value();
    };
    std::optional<CartesianState> state = cached_teme(*this);
    std::optional<CartesianState> origin_state = cached_teme(origin);
    if (!state || !origin_state) {
        // Full copies answer, so that neither satellite changes.
        Satellite satellite_copy = *this;
        Satellite origin_copy = origin;
        auto a = satellite_copy.teme_state_at_epoch(epoch);
        if (!a) return Err{std::move(a).error()};
        auto b = origin_copy.teme_state_at_epoch(epoch);
        if (!b) return Err{std::move(b).error()};
        state = std::move(a).value();
        origin_state = std::move(b).value();
    }
    auto relative = elements::relative_to(*state, *origin_state, frame);
    if (!relative) {
        if (relative.error().find("requires velocity") != std::string::npos) return std::optional<CartesianState>{};
        return Err{CoreError::state_conversion(std::move(relative).error())};
    }
    return std::optional<CartesianState>{std::move(relative).value()};
}

std::optional<double> Satellite::period() const {
    if (tle) {
        const elements::KeplerianElements& k = tle->keplerian_state.keplerian_elements;
        const double a = k.semi_major_axis;
        const double rp = a * (1.0 - k.eccentricity);
        const double ra = a * (1.0 + k.eccentricity);
        if (std::isfinite(rp) && std::isfinite(ra) && rp + ra > 0.0 && ra >= rp) {
            return 2.0 * std::numbers::pi * std::sqrt(a * a * a / tle->keplerian_state.mu);
        }
    }
    if (cartesian_state) {
        auto period = elements::get_period(*cartesian_state, kSatelliteMu);
        if (period) return *period;
    }
    return std::nullopt;
}

namespace satellite {

double position_velocity_product(const CartesianState& state) noexcept {
    const auto& r = state.position.inner;
    if (!state.velocity || std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]) < 1e-12) return 0.0;
    const auto& v = state.velocity->inner;
    return r[0] * v[0] + r[1] * v[1] + r[2] * v[2];
}

double rv_rate(const CartesianState& state) noexcept {
    const auto& r = state.position.inner;
    const double radius = std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]);
    if (!state.velocity || radius < 1e-12) return 0.0;
    const auto& v = state.velocity->inner;
    return v[0] * v[0] + v[1] * v[1] + v[2] * v[2] - kSatelliteMu / radius;
}

}  // namespace satellite

}  // namespace velunor::bodies
