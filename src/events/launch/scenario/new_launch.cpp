#include "events/launch/scenario/new_launch.hpp"

#include <algorithm>
#include <functional>
#include <cmath>
#include <memory>
#include <numbers>
#include <utility>
#include <vector>

#include "elements/ascent_profile/guided_ascent.hpp"
#include "elements/ephemeris/ephemeris.hpp"
#include "elements/injection_target.hpp"
#include "time/time_conversions.hpp"

namespace velunor::events::launch {
namespace {

using elements::CartesianState;
using time::ModifiedJulianDate;

constexpr double kPi = std::numbers::pi;
constexpr double kTwoPi = 2.0 * std::numbers::pi;
constexpr double kMu = 398600.4418;           // km³/s²
constexpr double kEarthRadius = 6378.137;     // km, parking orbit reference
constexpr double kScanSpacing = 300.0;        // s
constexpr int kHalvings = 40;
constexpr double kAlignmentKick = 0.4;        // rad
constexpr double kKickAltitude = 2000.0;      // m
const char* const kLaunchedId = "new_launch";

double normalize_angle(double angle) {
    double reduced = std::fmod(angle, kTwoPi);
    if (reduced < 0.0) reduced += kTwoPi;
    return reduced;
}

double wrap_pi(double angle) {
    double reduced = std::fmod(angle, kTwoPi);
    if (reduced < 0.0) reduced += kTwoPi;
    if (reduced > kPi) reduced -= kTwoPi;
    return reduced;
}

bool inside(const bodies::LaunchSite& site, double azimuth) {
    if (!std::isfinite(azimuth)) return false;
    const double a = normalize_angle(azimuth);
    if (site.corridor_max < site.corridor_min) return a >= site.corridor_min || a <= site.corridor_max;
    return site.corridor_min <= a && a <= site.corridor_max;
}

ModifiedJulianDate offset_epoch(const ModifiedJulianDate& start, double offset) {
    return start + time::TimeSpan{0, time::round_to_nanoseconds(offset * 1e9)};
}

bool earlier(const ModifiedJulianDate& a, const ModifiedJulianDate& b) {
    if (a.days != b.days) return a.days < b.days;
    if (a.nanoseconds != b.nanoseconds) return a.nanoseconds < b.nanoseconds;
    return static_cast<int>(a.time_system) < static_cast<int>(b.time_system);
}

// The root offset of the node error over the window for one azimuth, or none.
std::optional<double> solve_launch_offset(double window_seconds,
                                          const std::function<std::optional<double>(double)>& g) {
    const auto n = static_cast<std::int64_t>(std::max(1.0, std::ceil(window_seconds / kScanSpacing)));
    std::optional<std::pair<double, double>> previous;  // (t, g) of the previous valued sample
    for (std::int64_t k = 0; k <= n; ++k) {
        const double t = k < n ? kScanSpacing * static_cast<double>(k) : window_seconds;
        const std::optional<double> value = g(t);
        if (!value) {
            previous.reset();
            continue;
        }
        if (previous) {
            const auto [ta, ga] = *previous;
            if (ga == 0.0) return ta;
            if ((ga < 0.0) != (*value < 0.0) && std::fabs(*value - ga) < kPi) {
                double a = ta;
                double b = t;
                double g_a = ga;
                for (int halving = 0; halving < kHalvings; ++halving) {
                    const double m = 0.5 * (a + b);
                    const std::optional<double> gm = g(m);
                    if (!gm || *gm == 0.0) return m;
                    if ((*gm < 0.0) == (g_a < 0.0)) {
                        a = m;
                        g_a = *gm;
                    } else {
                        b = m;
                    }
                }
                return 0.5 * (a + b);
            }
        }
        previous = std::pair{t, *value};
    }
    return std::nullopt;
}

}  // namespace

std::optional<double> plane_alignment_error(const bodies::LaunchSite& site, const bodies::LaunchVehicle& vehicle,
                                            double azimuth, const ModifiedJulianDate& start, double offset,
                                            double target_node, frames::PerformancePriority priority) {
    auto steering = elements::GravityTurnSteering::make(kAlignmentKick, elements::KickTrigger::altitude(kKickAltitude));
    if (!steering) return std::nullopt;
    auto injection = elements::AscentProfile::fly_to_injection(vehicle, site, azimuth, offset_epoch(start, offset),
                                                               elements::ascent_step(priority),
                                                               elements::AscentSteering{*steering}, std::nullopt);
    if (!injection || !injection->state.velocity) return std::nullopt;
    const elements::CartesianVector& r = injection->state.position;
    const elements::CartesianVector& v = *injection->state.velocity;
    const double hx = r.y() * v.z() - r.z() * v.y();
    const double hy = r.z() * v.x() - r.x() * v.z();
    const double node = std::sqrt(hx * hx + hy * hy) > 1e-9 ? normalize_angle(std::atan2(hx, -hy)) : 0.0;
    return wrap_pi(node - target_node);
}

Result<NewLaunchScenario, LaunchScenarioError> new_launch_into_suspected_orbit(
    const bodies::LaunchSite& site, const bodies::LaunchVehicle& vehicle, const elements::KeplerianElements& suspected,
    const ModifiedJulianDate& window_start, const ModifiedJulianDate& window_end, const NewLaunchConfig& config) {
    const double inclination = suspected.inclination;
    const double latitude = site.position.latitude;
    // 2. Plane reachability, before any ascent.
    if (auto reachable = elements::plane_reachability(inclination, latitude); !reachable) {
        return Err(LaunchScenarioError(GuidedAscentFailed{std::move(reachable).error()}));
    }
    // 3. The candidate azimuths inside the corridor, ascending pass first.
    const double s = std::clamp(std::cos(inclination) / std::cos(latitude), -1.0, 1.0);
    std::vector<double> candidates;
    for (const double azimuth : {normalize_angle(std::asin(s)), normalize_angle(kPi - std::asin(s))}) {
        if (inside(site, azimuth)) candidates.push_back(azimuth);
    }
    // 4-5. The earliest aligning liftoff.
    auto difference = time::difference(window_end, window_start);
    const time::TimeSpan span = difference ? *difference
                                           : time::TimeSpan{window_end.days - window_start.days,
                                                            window_end.nanoseconds - window_start.nanoseconds};
    const double window_seconds = static_cast<double>(span.days) * 86400.0 + static_cast<double>(span.nanoseconds) / 1e9;
    ModifiedJulianDate launch_epoch = window_start;
    if (!candidates.empty()) {
        std::optional<ModifiedJulianDate> best;
        for (const double azimuth : candidates) {
            const std::optional<double> root = solve_launch_offset(window_seconds, [&](double t) {
                return plane_alignment_error(site, vehicle, azimuth, window_start, t, suspected.ascending_node,
                                             config.priority);
            });
            if (!root) continue;
            const ModifiedJulianDate epoch = offset_epoch(window_start, *root);
            if (!best || earlier(epoch, *best)) best = epoch;
        }
        if (!best) return Err(LaunchScenarioError(NoAligningEpoch{}));
        launch_epoch = *best;
    }
    // 6-7. The guided ascent onto the circular parking orbit in the suspected plane.
    const double parking_radius = config.parking_altitude + kEarthRadius;
    const elements::InjectionTarget parking{inclination, suspected.ascending_node, parking_radius,
                                            std::sqrt(kMu * (2.0 / parking_radius - 1.0 / parking_radius)), 0.0};
    elements::ShootingSettings settings;
    settings.priority = config.priority;
    auto ascent = elements::shoot_to_target(vehicle, site, launch_epoch, parking, settings);
    if (!ascent) return Err(LaunchScenarioError(GuidedAscentFailed{std::move(ascent).error()}));
    const std::vector<CartesianState>& samples = ascent->profile.states;
    const CartesianState& injection = samples.back();
    // 8. The staged insertion.
    InsertionConfig insertion_config;
    insertion_config.dispersion = config.dispersion;
    insertion_config.ephemeris_step = config.ephemeris_step;
    insertion_config.settled_tail = config.settled_tail;
    insertion_config.staged_energy_gap_fraction = -1.0;
    insertion_config.burn_mode = config.burn_mode;
    auto inserted = insert_onto_orbit(injection, suspected, insertion_config);
    if (!inserted) return Err(LaunchScenarioError(InsertionFailed{std::move(inserted).error()}));
    LaunchInsertion& insertion = *inserted;
    // 9. One continuous arc: the ascent before injection, then the insertion's truth arc.
    const std::shared_ptr<const elements::Ephemeris> arc = insertion.satellite.ephemeris;
    std::optional<CartesianState> settled;
    if (arc) settled = arc->get_state_at_epoch(insertion.settle_epoch);
    if (!settled) return Err(LaunchScenarioError(TruthArcPropagation{"settled state missing from the insertion ephemeris"}));
    std::vector<CartesianState> states;
    for (const CartesianState& sample : samples) {
        if (earlier(sample.epoch, injection.epoch)) states.push_back(sample);
    }
    states.insert(states.end(), arc->states.begin(), arc->states.end());
    auto assembled = elements::Ephemeris::from_states(kLaunchedId, std::move(states));
    if (!assembled) {
        return Err(LaunchScenarioError(TruthArcPropagation{"could not assemble the continuous new-launch ephemeris"}));
    }
    bodies::Satellite satellite = insertion.satellite.clone();
    satellite.id = kLaunchedId;
    satellite.cartesian_state = *settled;
    satellite.ephemeris = std::make_shared<const elements::Ephemeris>(std::move(*assembled));

    LaunchScenarioReport report;
    report.kind = LaunchScenarioKind::NewLaunch;
    report.launch_epoch = launch_epoch;
    report.injection_epoch = injection.epoch;
    report.tail_end_epoch = arc->states.empty() ? insertion.settle_epoch : arc->states.back().epoch;
    report.transfer_burn_epochs = std::move(insertion.transfer_burn_epochs);
    report.settle_epoch = insertion.settle_epoch;
    report.staged = insertion.is_staged;
    double duration = -0.0;
    for (const double d : insertion.burn_durations) duration += d;
    report.departure_burn_duration = duration;
    report.propellant_consumed = insertion.propellant_consumed;
    report.endgame = InterceptEndgame::KineticHit;
    return NewLaunchScenario{std::move(report), std::move(satellite)};
}

}  // namespace velunor::events::launch
