#include "events/launch/screen/launch_screen.hpp"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "environment/earth_gravity_model.hpp"
#include "elements/sun_moon.hpp"
#include "core/float_text.hpp"
#include "core/thread_pool.hpp"
#include "elements/geodetic.hpp"
#include "eop/space_weather.hpp"
#include "events/launch/screen/intercept_solvers.hpp"

namespace velunor::events::launch {
namespace screen_error {

void InvalidScreenConfig::append_display(std::string& out) const {
    out += "invalid launch-screen configuration: ";
    out += message;
}
void NoInterceptModes::append_display(std::string& out) const {
    out += "launch screen requires at least one intercept mode";
}
void MissingCoOrbitalConfig::append_display(std::string& out) const {
    out += "co-orbital screening requires a CoOrbitalScreenConfig on the screen config";
}
void NominalAscentFailed::append_display(std::string& out) const {
    out += "failed to fly the nominal ascent for co-orbital screening: ";
    out += message;
}
void SitePlacementFailed::append_display(std::string& out) const {
    out += "failed to place the launch site in TEME at the launch epoch: ";
    out += message;
}

}  // namespace screen_error

LaunchScreenError LaunchScreenError::from_ascent_error(const elements::AscentError& error) {
    return screen_error::NominalAscentFailed{error.display()};
}

namespace screen {
namespace {

using screen_error::InvalidScreenConfig;

// "<prefix><value><suffix>" with the value in the plain display form.
std::string value_text(std::string_view prefix, double value, std::string_view suffix) {
    std::string out(prefix);
    core::append_float_display(out, value);
    out += suffix;
    return out;
}

std::optional<LaunchScreenError> validate(double max_time_of_flight, std::span<const LaunchInterceptMode> modes,
                                          const LaunchScreenConfig& config) {
    const double tolerance = config.reach_tolerance;
    if (!(std::isfinite(tolerance) && tolerance > 0.0)) {
        return LaunchScreenError(InvalidScreenConfig{value_text("reach tolerance ", tolerance, " km must be finite and > 0")});
    }
    if (config.co_orbital) {
        if (config.co_orbital->max_revs < 1) {
            return LaunchScreenError(InvalidScreenConfig{"co-orbital max_revs must be >= 1"});
        }
        if (!std::isfinite(config.co_orbital->launch_azimuth)) {
            return LaunchScreenError(InvalidScreenConfig{
                value_text("co-orbital launch azimuth ", config.co_orbital->launch_azimuth, " rad must be finite")});
        }
    }
    if (!(std::isfinite(max_time_of_flight) && max_time_of_flight > 0.0)) {
        return LaunchScreenError(
            InvalidScreenConfig{value_text("max time-of-flight ", max_time_of_flight, " s must be finite and > 0")});
    }
    if (modes.empty()) return LaunchScreenError(screen_error::NoInterceptModes{});
    return oversized_arrival_grid(max_time_of_flight, modes, config);
}

}  // namespace

std::optional<LaunchScreenError> oversized_arrival_grid(double max_time_of_flight,
                                                        std::span<const LaunchInterceptMode> modes,
                                                        const LaunchScreenConfig& config) {
    const auto wants = [&](LaunchInterceptMode mode) { return std::find(modes.begin(), modes.end(), mode) != modes.end(); };
    if (wants(LaunchInterceptMode::DirectAscent)) {
        const std::uint64_t count = direct_ascent_arrivals(max_time_of_flight, crossing_step(config.priority));
        if (count > kMaxArrivals) return LaunchScreenError(ArrivalGridTooLarge{count, kMaxArrivals});
    }
    if (wants(LaunchInterceptMode::CoOrbital) && config.co_orbital) {
        const std::uint64_t count =
            co_orbital_arrivals(config.co_orbital->max_revs, transfers_per_revolution(config.priority));
        if (count > kMaxArrivals) return LaunchScreenError(ArrivalGridTooLarge{count, kMaxArrivals});
    }
    return std::nullopt;
}

namespace {

// Loads, on the calling thread, what numerical propagation of a catalog member will read: the Sun
// and Moon tables and the two Earth-model constant sets, at the first member that is neither an
// SGP4/SGP4-XP nor a PPT3 satellite. Failures are left for the propagation to report.
void warm_numerical_tables(const bodies::Constellation& constellation) {
    for (const auto& [key, satellite] : constellation.satellites) {
        if (satellite.sgp4_propagator || satellite.ppt3_propagator) continue;
        if (bodies::preload_celestial_table(bodies::sun_table())) {
            (void)bodies::preload_celestial_table(bodies::moon_table());
        }
        (void)bodies::earth_model(bodies::EarthGravityModel::EGM96);
        (void)bodies::earth_model(bodies::EarthGravityModel::EGM2008);
        return;
    }
}

Result<elements::CartesianState, LaunchScreenError> pad_state(const bodies::LaunchSite& site,
                                                              const time::ModifiedJulianDate& epoch) {
    elements::CartesianState fixed;
    fixed.epoch = epoch;
    fixed.position = elements::geodetic::geodetic_to_earth_fixed(site.position);
    fixed.velocity = elements::CartesianVector{{0.0, 0.0, 0.0}};
    fixed.reference_frame = core::ReferenceFrame::ITRF;
    auto converted =
        elements::to_reference_frame(fixed, core::ReferenceFrame::TEME, frames::PerformancePriority::Balanced);
    if (!converted) return Err{LaunchScreenError(screen_error::SitePlacementFailed{std::move(converted).error()})};
    if (!converted->velocity) {
        return Err{LaunchScreenError(screen_error::SitePlacementFailed{"launch-site state has no velocity"})};
    }
    return std::move(converted).value();
}

using Entries = std::vector<std::pair<const std::string*, const bodies::Satellite*>>;

// Solves every entry on the pool with `solve(satellite)` and appends the flagged ones, in entry
// order, as records of `mode` measured against `budget`.
template <class Solve>
void screen_entries(const Entries& entries, LaunchInterceptMode mode, double budget, Solve&& solve,
                    std::vector<LaunchIntercept>& flagged) {
    std::vector<std::optional<InterceptSolution>> solutions(entries.size());
    core::parallel_for(entries.size(), [&](std::size_t i) { solutions[i] = solve(*entries[i].second); });
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto& solution = solutions[i];
        if (!solution || !(budget >= solution->min_delta_v)) continue;
        LaunchIntercept record;
        record.target_id = *entries[i].first;
        record.mode = mode;
        record.min_delta_v = solution->min_delta_v;
        record.time_to_intercept = solution->time_to_intercept;
        record.intercept_epoch = solution->intercept_epoch;
        record.delta_v_slack = budget - solution->min_delta_v;
        record.intercept_velocity = solution->intercept_velocity;
        flagged.push_back(std::move(record));
    }
}

}  // namespace

Result<LaunchInterceptReport, LaunchScreenError> screen_launch_intercepts(
    const bodies::LaunchVehicle& vehicle, const bodies::LaunchSite& site, const time::ModifiedJulianDate& launch_epoch,
    double max_time_of_flight, std::span<const LaunchInterceptMode> modes, const LaunchScreenConfig& config,
    const bodies::Constellation& constellation, const elements::AscentProfile* ascent) {
    if (auto invalid = validate(max_time_of_flight, modes, config)) return Err{std::move(*invalid)};
    const double budget = vehicle.total_delta_v();
    (void)eop::preload_tables();
    warm_numerical_tables(constellation);

    const auto wants = [&](LaunchInterceptMode mode) { return std::find(modes.begin(), modes.end(), mode) != modes.end(); };
    std::vector<LaunchIntercept> flagged;
    std::optional<Entries> entries;

    if (wants(LaunchInterceptMode::DirectAscent)) {
        auto pad = pad_state(site, launch_epoch);
        if (!pad) return Err{std::move(pad).error()};
        const elements::CartesianVector position = pad->position;
        const elements::CartesianVector velocity = *pad->velocity;
        const double step = crossing_step(config.priority);
        entries = bodies::constellation::collect_satellite_entries(constellation);
        screen_entries(*entries, LaunchInterceptMode::DirectAscent, budget,
                       [&](const bodies::Satellite& target) {
                           return solve_direct_ascent(position, velocity, launch_epoch, target, max_time_of_flight,
                                                      step, budget);
                       },
                       flagged);
    }

    if (wants(LaunchInterceptMode::CoOrbital)) {
        if (!config.co_orbital) return Err{LaunchScreenError(screen_error::MissingCoOrbitalConfig{})};
        const CoOrbitalScreenConfig& co = *config.co_orbital;
        elements::CartesianState injection;
        double injection_mass = 0.0;
        std::size_t stage_index = 0;
        if (ascent != nullptr) {
            // A hand-assembled profile may lack samples: no state leaves the chase without a
            // departure velocity, no mass counts as the full vehicle.
            if (!ascent->states.empty()) injection = ascent->states.back();
            injection_mass = ascent->masses.empty() ? std::nan("") : ascent->masses.back();
            stage_index = ascent->separation_indices.size();
        } else {
            auto flown = elements::AscentProfile::fly_to_injection(vehicle, site, co.launch_azimuth, launch_epoch,
                                                                   elements::ascent_step(config.priority),
                                                                   co.steering, std::nullopt);
            if (!flown) return Err{LaunchScreenError::from_ascent_error(flown.error())};
            injection = flown->state;
            injection_mass = flown->mass;
            stage_index = flown->separations;
        }
        const double co_budget = vehicle.remaining_stage_delta_v(injection_mass, stage_index);
        const std::uint64_t transfers = transfers_per_revolution(config.priority);
        if (!entries) entries = bodies::constellation::collect_satellite_entries(constellation);
        screen_entries(*entries, LaunchInterceptMode::CoOrbital, co_budget,
                       [&](const bodies::Satellite& target) {
                           return solve_co_orbital(injection, launch_epoch, target, max_time_of_flight, co.max_revs,
                                                   transfers, co_budget);
                       },
                       flagged);
    }

    LaunchInterceptReport report;
    report.launch_epoch = launch_epoch;
    report.max_time_of_flight = max_time_of_flight;
    report.budget = budget;
    report.reach_tolerance = config.reach_tolerance;
    report.replace_intercepts(std::move(flagged));
    return report;
}

}  // namespace screen
}  // namespace velunor::events::launch
