/*
 * Turns a launch site, a vehicle, a suspected orbit and a launch window into one satellite with a
 * continuous ephemeris and a report. Cheap refusals come first, then a scan for the earliest
 * liftoff at which the pad lies in the suspected plane, a guided ascent to a circular parking
 * orbit, and an insertion whose arc is joined to the ascent's. Each flown stage starts from the
 * epoch or state the one before it produced, so their order is fixed. A failed stage ends the run
 * with its cause wrapped in a LaunchScenarioError.
 */
#include "events/launch/scenario/new_launch.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <numbers>
#include <utility>
#include <vector>

#include "elements/ephemeris/ephemeris.hpp"
#include "elements/injection_target.hpp"
#include "eop/time_conversions.hpp"
#include "objects/ascent_profile/guided_ascent.hpp"

namespace velunor::events::launch {
namespace {

using elements::CartesianState;
using time::ModifiedJulianDate;

constexpr double kPi = std::numbers::pi;
constexpr double kFullTurn = 2.0 * std::numbers::pi;
constexpr double kLaunchMu = 398600.4418;     // km³/s²
constexpr double kEarthRadius = 6378.137;     // km, parking orbit reference
constexpr double kScanSpacing = 300.0;        // s
// Forty halvings shrink a 300 s bracket to 300 / 2^40, about 2.7e-10 s, which is finer than the
// nanosecond offset_epoch rounds to.
constexpr int kHalvings = 40;
const char* const kLaunchedId = "new_launch";

double normalize_angle(double angle) {
    double reduced = std::fmod(angle, kFullTurn);
    if (reduced < 0.0) reduced += kFullTurn;
    return reduced;
}

// Brings an angle difference to within half a turn, so small errors on either side of zero get
// small values of opposite sign; 3.5 becomes about -2.783. The result jumps between π and -π,
// which solve_launch_offset must tell from a root.
double wrap_pi(double angle) {
    double reduced = std::fmod(angle, kFullTurn);
    if (reduced < 0.0) reduced += kFullTurn;
    if (reduced > kPi) reduced -= kFullTurn;
    return reduced;
}

bool inside(const bodies::LaunchSite& site, double azimuth) {
    if (!std::isfinite(azimuth)) return false;
    const double a = normalize_angle(azimuth);
    // A maximum below the minimum means a corridor through north. With bounds equivalent to 350°
    // and 10°, 355° passes the first test, 5° the second and 180° neither. Both ends count as
    // inside.
    if (site.corridor_max < site.corridor_min) return a >= site.corridor_min || a <= site.corridor_max;
    return site.corridor_min <= a && a <= site.corridor_max;
}

ModifiedJulianDate offset_epoch(const ModifiedJulianDate& start, double offset) {
    return start + time::TimeSpan{0, time::round_to_nanoseconds(offset * 1e9)};
}

// Compares the stored fields without converting between time systems, so the order is one of time
// only for epochs in the same system. Equal epochs are not earlier than each other, which the cut
// at injection relies on.
bool earlier(const ModifiedJulianDate& a, const ModifiedJulianDate& b) {
    if (a.days != b.days) return a.days < b.days;
    if (a.nanoseconds != b.nanoseconds) return a.nanoseconds < b.nanoseconds;
    return static_cast<int>(a.time_system) < static_cast<int>(b.time_system);
}

// The root offset of the node error over the window for one azimuth, or none.
std::optional<double> solve_launch_offset(double window_seconds,
                                          const std::function<std::optional<double>(double)>& g) {
    // The last sample falls on the window's end even when that is off the grid: 1000 s gives n = 4
    // and samples at 0, 300, 600, 900 and 1000 s.
    const auto n = static_cast<std::int64_t>(std::max(1.0, std::ceil(window_seconds / kScanSpacing)));
    std::optional<std::pair<double, double>> previous;  // (t, g) of the previous valued sample
    for (std::int64_t k = 0; k <= n; ++k) {
        const double t = k < n ? kScanSpacing * static_cast<double>(k) : window_seconds;
        const std::optional<double> value = g(t);
        if (!value) {
            // A sample without a value breaks the chain, so no bracket spans a gap in which the
            // error is unknown.
            previous.reset();
            continue;
        }
        if (previous) {
            const auto [ta, ga] = *previous;
            if (ga == 0.0) return ta;
            // A sign change counts as a root only if the values differ by less than π. The Earth
            // turns about 0.022 rad in 300 s, so a true crossing is a small step, while a wrap
            // from 3.1 to -3.1 differs by 6.2 and is passed over.
            if ((ga < 0.0) != (*value < 0.0) && std::fabs(*value - ga) < kPi) {
                double a = ta;
                double b = t;
                double g_a = ga;
                for (int halving = 0; halving < kHalvings; ++halving) {
                    const double m = 0.5 * (a + b);
                    const std::optional<double> gm = g(m);
                    if (!gm || *gm == 0.0) return m;
                    // The midpoint replaces the end whose sign it shares, so a and b keep
                    // enclosing the sign change.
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

// Finds the node that a plane of this inclination has when it passes through the pad at the given
// offset, and returns its difference from the target node. Zero means the pad lies in the
// suspected plane. There is no value when the pad's state cannot be had.
std::optional<double> plane_alignment_error(const bodies::LaunchSite& site, double azimuth,
                                            const ModifiedJulianDate& start, double offset, double inclination,
                                            double target_node) {
    auto pad = elements::ascent_liftoff_state(site, offset_epoch(start, offset));
    if (!pad) return std::nullopt;
    const elements::CartesianVector& r = pad->position;
    const double radius = elements::magnitude(r);
    if (!(radius > 0.0)) return std::nullopt;
    // The pad's argument of latitude in a plane of this inclination: sin u = sin δ / sin i, on the
    // ascending half (|u| ≤ π/2) for a northward launch, else on the descending half.
    const double sin_u = std::clamp((r.z() / radius) / std::sin(inclination), -1.0, 1.0);
    double u = std::asin(sin_u);
    // π - u has the same sine, hence the same declination, but a negative cosine, which selects
    // the southbound pass.
    if (!(std::cos(azimuth) > 0.0)) u = kPi - u;
    // Right ascension less node along the plane: tan(α − Ω) = cos i tan u.
    const double right_ascension = std::atan2(r.y(), r.x());
    // atan2 with separate arguments keeps the quadrant when cos u is negative; a plain atan of the
    // tangent would lose the descending half.
    const double node = right_ascension - std::atan2(std::cos(inclination) * std::sin(u), std::cos(u));
    return wrap_pi(node - target_node);
}

// Measures the angle between two planes through their normals, h = r × v and the unit vector n. h
// needs no normalizing, since its length scales both atan2 arguments alike. Direction of motion
// counts: the same plane flown the other way gives π.
double plane_wedge_angle(const CartesianState& state, double inclination, double node) {
    const elements::CartesianVector& r = state.position;
    const elements::CartesianVector v = state.velocity.value_or(elements::CartesianVector{});
    const std::array<double, 3> h = {r.y() * v.z() - r.z() * v.y(), r.z() * v.x() - r.x() * v.z(),
                                     r.x() * v.y() - r.y() * v.x()};
    const std::array<double, 3> n = {std::sin(node) * std::sin(inclination), -std::cos(node) * std::sin(inclination),
                                     std::cos(inclination)};
    // atan2 of |h × n| and h · n keeps small angles exact.
    const std::array<double, 3> c = {h[1] * n[2] - h[2] * n[1], h[2] * n[0] - h[0] * n[2], h[0] * n[1] - h[1] * n[0]};
    return std::atan2(std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]), h[0] * n[0] + h[1] * n[1] + h[2] * n[2]);
}

Result<NewLaunchScenario, LaunchScenarioError> new_launch_into_suspected_orbit(
    const bodies::LaunchSite& site, const bodies::LaunchVehicle& vehicle, const elements::KeplerianElements& suspected,
    const LaunchWindow& window, const NewLaunchConfig& config) {
    // An orbit through the Earth is refused before any ascent is flown.
    if (auto below = perigee_below_surface(suspected, "suspected")) {
        return Err(LaunchScenarioError(InsertionFailed{InsertionError(IllFormedElements{*below})}));
    }
    const ModifiedJulianDate& window_start = window.start;
    const double inclination = suspected.inclination;
    const double latitude = site.position.latitude;
    // 2. Plane reachability, before any ascent.
    if (auto reachable = elements::plane_reachability(inclination, latitude); !reachable) {
        return Err(LaunchScenarioError(GuidedAscentFailed{std::move(reachable).error()}));
    }
    // 3. The candidate azimuths inside the corridor, ascending pass first.
    const double s = std::clamp(std::cos(inclination) / std::cos(latitude), -1.0, 1.0);
    // The azimuth β of a plane satisfies sin β = cos i / cos φ, which has two solutions. For i =
    // 51.6° and φ = 28.5°, s is about 0.707 and the azimuths are near 45° and 135°.
    std::vector<double> candidates;
    for (const double azimuth : {normalize_angle(std::asin(s)), normalize_angle(kPi - std::asin(s))}) {
        if (inside(site, azimuth)) candidates.push_back(azimuth);
    }
    // 4-5. The earliest aligning liftoff.
    const double window_seconds = window.duration_seconds();
    ModifiedJulianDate launch_epoch = window_start;
    // With no azimuth inside the corridor, the ascent is tried at the window's start and the
    // outcome rests with shoot_to_target.
    if (!candidates.empty()) {
        const double scan = std::max(1.0, std::ceil(window_seconds / kScanSpacing)) + 1.0;  // the end included
        if (!(scan <= static_cast<double>(kMaxAlignmentSamples))) {
            // Converting a double of 2^64 or more to uint64 is undefined, so such counts, infinity
            // included, become the largest value.
            const std::uint64_t samples = scan < 18446744073709551616.0 ? static_cast<std::uint64_t>(scan)
                                                                        : std::numeric_limits<std::uint64_t>::max();
            return Err(LaunchScenarioError(WindowScanTooLong{samples, kMaxAlignmentSamples}));
        }
        std::optional<ModifiedJulianDate> best;
        for (const double azimuth : candidates) {
            const std::optional<double> root = solve_launch_offset(window_seconds, [&](double t) {
                return plane_alignment_error(site, azimuth, window_start, t, inclination, suspected.ascending_node);
            });
            if (!root) continue;
            const ModifiedJulianDate epoch = offset_epoch(window_start, *root);
            // Each azimuth contributes its first root, and the earlier epoch wins; on a tie the
            // first one found stays.
            if (!best || earlier(epoch, *best)) best = epoch;
        }
        if (!best) return Err(LaunchScenarioError(NoAligningEpoch{}));
        launch_epoch = *best;
    }
    // 6-7. The guided ascent onto the circular parking orbit in the suspected plane.
    const double parking_radius = config.parking_altitude + kEarthRadius;
    // The speed is vis-viva with the semi-major axis equal to the radius, so the orbit is
    // circular. A parking altitude of 200 km gives 6578.137 km and about 7.784 km/s.
    const elements::InjectionTarget parking{inclination, suspected.ascending_node, parking_radius,
                                            std::sqrt(kLaunchMu * (2.0 / parking_radius - 1.0 / parking_radius)), 0.0};
    elements::ShootingSettings settings;
    settings.priority = config.priority;
    auto ascent = elements::shoot_to_target(vehicle, site, launch_epoch, parking, settings);
    if (!ascent) return Err(LaunchScenarioError(GuidedAscentFailed{std::move(ascent).error()}));
    // samples and injection refer into ascent, so it must stay alive and unmodified until the
    // report is filled. back() relies on the profile holding at least one state.
    const std::vector<CartesianState>& samples = ascent->profile.states;
    const CartesianState& injection = samples.back();
    // What the ascent leaves to the insertion: the angle between the injection plane and the
    // suspected one, and the impulse that turns the injection velocity through it.
    const double wedge = plane_wedge_angle(injection, inclination, suspected.ascending_node);
    const double injection_speed = elements::magnitude(injection.velocity.value_or(elements::CartesianVector{}));
    // Turning a velocity without changing its size takes 2 v sin(wedge / 2): 7.8 km/s through 1°
    // costs about 0.136 km/s. The value goes only into the report, not into the insertion.
    const double plane_change = 2.0 * injection_speed * std::sin(wedge / 2.0);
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
        // Strictly earlier, so that the ascent's injection sample is left out and the insertion's
        // arc takes over from there.
        if (earlier(sample.epoch, injection.epoch)) states.push_back(sample);
    }
    states.insert(states.end(), arc->states.begin(), arc->states.end());
    auto assembled = elements::Ephemeris::from_states(kLaunchedId, std::move(states));
    if (!assembled) {
        return Err(LaunchScenarioError(TruthArcPropagation{"could not assemble the continuous new-launch ephemeris"}));
    }
    bodies::Satellite satellite = insertion.satellite.clone();
    satellite.id = kLaunchedId;
    // The state is set to the settle epoch, while the ephemeris also covers the ascent and the
    // burns before it.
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
    // Negative zero is the exact identity of floating-point addition. With no burns the report
    // holds -0.0, which compares equal to 0.
    double duration = -0.0;
    for (const double d : insertion.burn_durations) duration += d;
    report.departure_burn_duration = duration;
    report.propellant_consumed = insertion.propellant_consumed;
    report.endgame = InterceptEndgame::KineticHit;
    report.plane_wedge = wedge;
    report.plane_change_delta_v = plane_change;
    return NewLaunchScenario{std::move(report), std::move(satellite)};
}

}  // namespace velunor::events::launch
