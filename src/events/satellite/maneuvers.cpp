/*
 * Applies velocity changes to a satellite: impulsive burns, finite thruster burns, sequences of
 * trial burns and the separation of a child object. Each operation validates its input, looks up
 * the TEME state at the epoch, computes the new velocity or flies the burn, and then installs the
 * new state through replace_orbit, which drops every other description of the orbit. Finite burns
 * and separations also update the mass budget. The satellite is changed in place, so a later
 * operation starts from the orbit and mass the earlier one left.
 */
#include "events/satellite/maneuvers.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/float_text.hpp"
#include "core/log.hpp"
#include "core/text_parse.hpp"
#include "propagation/finite_burn.hpp"
#include "propagation/integrator/integrator.hpp"
#include "eop/calendar.hpp"

namespace velunor::bodies {
namespace {

using elements::CartesianState;
using elements::CartesianVector;
using propagation::Maneuver;
using propagation::ManeuverResult;
using Vec3 = std::array<double, 3>;

// Allowed deviation from 1 of the sum of a thruster's tank-connection fractions.
constexpr double kFractionTolerance = 1e-6;
// Rounding allowance in the propellant checks: on the total, on each tank and on shares drawn from
// tanks that are not carried.
constexpr double kPropellantSlack = 1e-9;  // kg

double norm(const Vec3& a) noexcept { return std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]); }

Vec3 cross(const Vec3& a, const Vec3& b) noexcept {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

bool finite_vec3(const Vec3& a) noexcept { return std::isfinite(a[0]) && std::isfinite(a[1]) && std::isfinite(a[2]); }

// The half duration of a burn as a span: T · 5e8 nanoseconds rounded half away from zero,
// saturating at the largest 64-bit count, zero for NaN.
time::TimeSpan half_duration(double duration) noexcept {
    // A 10 s burn gives 5e9 ns, that is 0 days and 5e9 ns. The comparisons below must come before
    // the cast, because converting a double outside the 64-bit range to an integer is undefined.
    const double nanos = std::round(duration * 5e8);
    std::int64_t count = 0;
    if (std::isnan(nanos)) {
        count = 0;
    } else if (nanos >= 9.223372036854775807e18) {
        count = std::numeric_limits<std::int64_t>::max();
    } else if (nanos <= -9.223372036854775807e18) {
        count = std::numeric_limits<std::int64_t>::min();
    } else {
        count = static_cast<std::int64_t>(nanos);
    }
    std::int64_t days = count / time::kNanosPerDay;
    std::int64_t rest = count % time::kNanosPerDay;
    // Integer division truncates toward zero, so a negative count leaves a negative remainder.
    // Borrowing a day keeps the rest within [0, one day): -1 ns becomes day -1 plus one day less 1
    // ns.
    if (rest < 0) {
        rest += time::kNanosPerDay;
        --days;
    }
    return time::TimeSpan{days, rest};
}

// The first match wins. The pointer refers into satellite.thrusters, so it holds only while that
// vector is left alone.
const Thruster* find_thruster(const Satellite& satellite, std::string_view id) noexcept {
    for (const Thruster& thruster : satellite.thrusters) {
        if (thruster.id == id) return &thruster;
    }
    return nullptr;
}

// The first tank with that identifier, by index; none when there is none.
std::optional<std::size_t> find_tank(const Satellite& satellite, std::string_view id) noexcept {
    for (std::size_t i = 0; i < satellite.tanks.size(); ++i) {
        if (satellite.tanks[i].id == id) return i;
    }
    return std::nullopt;
}

// Adds the velocity change at a single instant and leaves the position as it was. Tanks and mass
// are not touched, and the result's fuel and duration keep their defaults. The orbit is replaced
// only after every check has passed.
Result<ManeuverResult, CoreError> execute_impulsive(Satellite& satellite, const Maneuver& maneuver, const Vec3& unit,
                                                    bool skip_burn_states) {
    auto looked_up = satellite.teme_state_at_epoch(maneuver.epoch);
    if (!looked_up) return Err(std::move(looked_up).error());
    const CartesianState& state = *looked_up;
    if (!state.velocity) return Err(CoreError::velocity_required());
    const Vec3& r = state.position.inner;
    const Vec3& v = state.velocity->inner;

    // In any frame other than RIC the components are used as they are, added directly to the TEME
    // velocity.
    Vec3 direction = unit;
    if (maneuver.reference_frame == core::ReferenceFrame::RIC) {
        const double radius = norm(r);
        // For r = (7000, 0, 0) and v = (0, 7.5, 0), h is (0, 0, 52500), so the radial, in-track
        // and cross-track axes are x, y and z, and a direction of (0, 1, 0) thrusts along the
        // velocity.
        const Vec3 h = cross(r, v);
        const double h_norm = norm(h);
        // A rectilinear or zero state has no cross-track axis to resolve the direction against.
        if (!(radius > 0.0) || !(h_norm > 0.0) || !std::isfinite(radius) || !std::isfinite(h_norm)) {
            return Err(CoreError::invalid_maneuver("the RIC axes of the state at the epoch are undefined"));
        }
        const Vec3 radial{r[0] / radius, r[1] / radius, r[2] / radius};
        const Vec3 cross_track{h[0] / h_norm, h[1] / h_norm, h[2] / h_norm};
        // Completes the right-handed set. It is perpendicular to the radius, so it lies along the
        // velocity only where the velocity has no radial part.
        const Vec3 in_track = cross(cross_track, radial);
        for (int i = 0; i < 3; ++i) {
            direction[i] = unit[0] * radial[i] + unit[1] * in_track[i] + unit[2] * cross_track[i];
        }
    }

    CartesianState after{state.epoch, state.position, std::nullopt, std::nullopt, core::ReferenceFrame::TEME};
    // The magnitude is in km/s, the unit of the velocity.
    after.velocity = CartesianVector{{v[0] + maneuver.magnitude * direction[0],
                                      v[1] + maneuver.magnitude * direction[1],
                                      v[2] + maneuver.magnitude * direction[2]}};
    ManeuverResult result;
    // The result takes copies here because replace_orbit receives `after` by move.
    result.state = after;
    if (!skip_burn_states) result.burn_states.push_back(after);
    replace_orbit(satellite, std::move(after));
    return result;
}

// Sizes the burn from the rocket equation, checks that the connected tanks can supply it, flies it
// centred on the maneuver epoch, and only then drains the tanks and replaces the orbit. Keeping
// that order means a refused or failed burn leaves tank masses and the stored orbit unedited by
// this function.
Result<ManeuverResult, CoreError> execute_finite(Satellite& satellite, const Maneuver& maneuver, const Vec3& unit,
                                                 const std::string& name, bool skip_burn_states) {
    const Thruster* found = find_thruster(satellite, name);
    if (found == nullptr) return Err(CoreError::missing_thruster(name));
    const Thruster& thruster = *found;

    double fraction_sum = 0.0;
    for (const TankConnection& connection : thruster.connections) fraction_sum += connection.fraction;
    // Written so that a NaN fraction fails too.
    if (!(std::abs(fraction_sum - 1.0) <= kFractionTolerance)) {
        return Err(CoreError::invalid_maneuver("thruster " + name + " tank-connection fractions sum to " +
                                               core::float_display(fraction_sum) + ", expected 1.0 within 1e-6"));
    }
    // The mass flow divides by both; a zero, negative or non-finite one would size a meaningless burn.
    if (!(thruster.thrust > 0.0) || !std::isfinite(thruster.thrust) || !(thruster.isp > 0.0) ||
        !std::isfinite(thruster.isp)) {
        return Err(CoreError::invalid_maneuver("thruster " + name + " must have positive, finite thrust and isp"));
    }

    const double m0 = satellite.wet_mass();
    // Negated so that a NaN mass is refused along with zero and negative ones.
    if (!(m0 > 0.0)) return Err(CoreError::fuel_exhausted());
    const double mass_flow = thruster.thrust / (thruster.isp * propagation::kStandardGravity);
    // The constant is standard gravity in km/s², matching a magnitude in km/s. With an isp of 300
    // s and 0.1 km/s the ratio is about 0.9666, so a 1000 kg satellite burns about 33.4 kg. Thrust
    // does not alter that amount, only how long the burn lasts.
    const double mass_ratio = std::exp(-maneuver.magnitude / (thruster.isp * 0.00980665));
    const double duration = (m0 - m0 * mass_ratio) / mass_flow;
    const double propellant = mass_flow * duration;

    // A satellite without tanks has only the slack available, so practically any finite burn on it
    // ends as fuel exhausted.
    double available = kPropellantSlack;
    if (!satellite.tanks.empty()) {
        double total = 0.0;
        for (const Tank& tank : satellite.tanks) total += tank.mass;
        available = total + kPropellantSlack;
    }
    if (!(propellant <= available)) return Err(CoreError::fuel_exhausted());
    // Only the connected tanks are drawn on, so each must hold the shares drawn from it: the total
    // above may count propellant the thruster cannot reach. A connection to a tank the satellite
    // does not carry draws on nothing and so holds nothing.
    std::vector<double> drawn(satellite.tanks.size(), 0.0);
    double unreachable = 0.0;
    for (const TankConnection& connection : thruster.connections) {
        const double share = propellant * connection.fraction;
        if (const auto tank = find_tank(satellite, connection.tank_id)) {
            // Summed per tank, because several connections may name the same one: two halves of a
            // 30 kg burn on one 20 kg tank must be refused, though each 15 kg share alone would
            // fit.
            drawn[*tank] += share;
        } else {
            unreachable += share;
        }
    }
    if (unreachable > kPropellantSlack) return Err(CoreError::fuel_exhausted());
    for (std::size_t i = 0; i < drawn.size(); ++i) {
        if (drawn[i] > satellite.tanks[i].mass + kPropellantSlack) return Err(CoreError::fuel_exhausted());
    }

    // Half the burn lies on each side of the commanded epoch: a 100 s burn starts 50 s before it
    // and ends 50 s after.
    const time::TimeSpan half = half_duration(duration);
    const time::ModifiedJulianDate start = maneuver.epoch - half;
    const time::ModifiedJulianDate end = maneuver.epoch + half;

    // Ignition state on the orbit as it was before the burn; both propagations below start from
    // it.
    auto start_state = satellite.teme_state_at_epoch(start);
    if (!start_state) return Err(std::move(start_state).error());

    // The direction goes in unresolved together with its frame, whereas the impulsive path
    // resolves RIC axes once at the epoch.
    const propagation::FiniteBurn burn{unit, thruster.thrust, thruster.isp, m0, duration, start,
                                       maneuver.reference_frame};
    // Taken before the tanks are drained, so the properties are those at ignition.
    const propagation::PhysicalProperties properties = satellite.physical_properties();

    std::optional<CartesianState> mid_state;
    if (!skip_burn_states) {
        // The midpoint is flown separately from the start, on a scratch integrator, so that the
        // satellite's own integrator sees only the flight to the end. Skipping burn states saves
        // this extra propagation.
        propagation::integrator::Integrator scratch(satellite.integrator);  // same settings, empty working state
        auto mid = propagation::integrator::propagate_through_burn(scratch, maneuver.epoch, *start_state, properties,
                                                                   burn);
        if (!mid) return Err(std::move(mid).error());
        mid_state = std::move(*mid);
    }
    auto end_state =
        propagation::integrator::propagate_through_burn(satellite.integrator, end, *start_state, properties, burn);
    if (!end_state) return Err(std::move(end_state).error());

    for (const TankConnection& connection : thruster.connections) {
        if (const auto tank = find_tank(satellite, connection.tank_id)) {
            Tank& drained = satellite.tanks[*tank];
            // Clamped at zero because the checks let a share exceed the tank's content by the
            // slack.
            drained.mass = std::max(drained.mass - propellant * connection.fraction, 0.0);
        }
    }
    // Brings the stored mass back in line with the drained tanks; without tanks it stays as it
    // was.
    if (!satellite.tanks.empty()) satellite.mass = satellite.wet_mass();

    ManeuverResult result;
    result.state = *end_state;
    // mid_state is set exactly when burn states are wanted, so it can be dereferenced here.
    if (!skip_burn_states) result.burn_states = {*start_state, *mid_state, *end_state};
    result.fuel_consumed = propellant;
    result.duration = duration;
    replace_orbit(satellite, std::move(*end_state));
    return result;
}

}  // namespace

// Makes `state` the only description of the orbit. The TLE, both analytic propagators, the
// ephemeris, the last integrated state and the integrator's cache all belong to the old
// trajectory, so whatever changes the orbit has to clear them together. A new cached orbit source
// on the satellite needs a reset here too.
void replace_orbit(Satellite& satellite, CartesianState state) {
    satellite.cartesian_state = std::move(state);
    satellite.tle.reset();
    satellite.sgp4_propagator.reset();
    satellite.ppt3_propagator.reset();
    satellite.ephemeris.reset();
    satellite.last_integrated_state.reset();
    satellite.integrator.invalidate_gj8_cache();
}

// Shared entry point for both burn kinds: a thruster name selects a finite burn, no name an
// impulsive one. Both receive a checked magnitude and a unit direction.
Result<ManeuverResult, CoreError> execute_maneuver(Satellite& satellite, const Maneuver& maneuver,
                                                   const std::optional<std::string>& thruster,
                                                   bool skip_burn_states) {
    // Written as a negated comparison so that NaN is refused as well.
    if (!(maneuver.magnitude > 0.0)) return Err(CoreError::invalid_maneuver("magnitude must be positive"));
    // An infinite magnitude or a direction without length would leave a non-finite orbit behind.
    if (!std::isfinite(maneuver.magnitude)) return Err(CoreError::invalid_maneuver("magnitude must be finite"));
    const Vec3& given = maneuver.direction.inner;
    const double length = norm(given);
    if (!(length > 0.0) || !std::isfinite(length)) {
        return Err(CoreError::invalid_maneuver("direction must be a non-zero, finite vector"));
    }
    // The length of the given direction carries no meaning: (0, 2, 0) and (0, 1, 0) command the
    // same burn, and the size comes from the magnitude alone.
    const Vec3 unit{given[0] / length, given[1] / length, given[2] / length};

    VELUNOR_LOG(log::Level::Info, "velunor::bodies::satellite",
                "Executing {} maneuver for satellite {} at epoch {} ({:.3f} m/s)",
                thruster ? "finite-burn" : "impulsive", satellite.id, time::to_iso(maneuver.epoch),
                maneuver.magnitude * 1000.0);

    if (!thruster) return execute_impulsive(satellite, maneuver, unit, skip_burn_states);
    return execute_finite(satellite, maneuver, unit, *thruster, skip_burn_states);
}

// Flies the burns on the satellite it is given and leaves it changed, even when a later burn
// fails. A caller that needs the original afterwards must pass a copy.
Result<propagation::targeting::TrialFlight, CoreError> trial_flight(
    Satellite& satellite, std::span<const propagation::targeting::TrialBurn> burns,
    const time::ModifiedJulianDate& arrival_epoch, core::ReferenceFrame target_frame, bool skip_burn_states) {
    std::vector<std::size_t> order(burns.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    // Sorts indices, not burns, so results can be stored at the caller's positions: epochs 3, 1, 2
    // fly in the order 1, 2, 0. Stability keeps burns at equal epochs in the order given.
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return burns[a].epoch < burns[b].epoch; });

    propagation::targeting::TrialFlight flight;
    flight.burn_results.resize(burns.size());
    for (const std::size_t index : order) {
        const propagation::targeting::TrialBurn& burn = burns[index];
        const Vec3& dv = burn.delta_v.inner;
        // The skipped burn's slot in burn_results stays empty and counts as zero duration and no
        // fuel further down.
        if (!(dv[0] * dv[0] + dv[1] * dv[1] + dv[2] * dv[2] > 0.0)) continue;  // never flown
        auto flown = execute_maneuver(satellite, burn.get_maneuver(), burn.thruster, skip_burn_states);
        if (!flown) return Err(std::move(flown).error());
        flight.burn_results[index] = std::move(*flown);
    }

    // Looked up after all burns, so it follows the final orbit even when the arrival epoch lies
    // before one of them.
    auto arrival = satellite.get_state_at_epoch(arrival_epoch, target_frame);
    if (!arrival) return Err(std::move(arrival).error());
    flight.arrival_state = std::move(*arrival);
    flight.burn_durations.reserve(burns.size());
    for (const auto& result : flight.burn_results) {
        flight.burn_durations.push_back(result ? result->duration : 0.0);
        if (result) flight.fuel_consumed += result->fuel_consumed;
    }
    return flight;
}

// Splits a child off the parent so that linear momentum is conserved, shares the mass between
// them, and returns the child inside the event. All checks and the state lookup come before the
// parent's mass or orbit is edited.
Result<events::SeparationEvent, CoreError> separate(Satellite& parent, const time::ModifiedJulianDate& epoch,
                                                    const CartesianVector& child_delta_v, double child_mass,
                                                    const std::string& child_id) {
    const double wet = parent.wet_mass();
    // A child as heavy as the whole parent is refused, which keeps `remaining` positive for the
    // divisions below.
    if (!(std::isfinite(child_mass) && child_mass > 0.0 && child_mass < wet)) {
        return Err(CoreError::invalid_maneuver("child mass must be finite and in (0, " + core::float_display(wet) +
                                               ") kg"));
    }
    if (core::trim_whitespace(child_id).empty() || child_id == parent.id) {
        return Err(CoreError::invalid_maneuver("child id must be non-empty and different from parent id"));
    }
    // A non-finite velocity change would leave both objects on non-finite orbits.
    if (!finite_vec3(child_delta_v.inner)) return Err(CoreError::invalid_maneuver("child delta-v must be finite"));

    auto looked_up = parent.teme_state_at_epoch(epoch);
    if (!looked_up) return Err(std::move(looked_up).error());
    const CartesianState& state = *looked_up;
    if (!state.velocity) return Err(CoreError::velocity_required());

    const Vec3& v = state.velocity->inner;
    const Vec3& dv = child_delta_v.inner;
    const double remaining = wet - child_mass;
    CartesianState child_state{state.epoch, state.position, std::nullopt, std::nullopt, core::ReferenceFrame::TEME};
    CartesianState parent_state = child_state;
    child_state.velocity = CartesianVector{{v[0] + dv[0], v[1] + dv[1], v[2] + dv[2]}};
    // The recoil is scaled by the mass ratio: a 100 kg child leaving a 1000 kg parent at 0.009
    // km/s pushes the remaining 900 kg back by 0.001 km/s.
    parent_state.velocity = CartesianVector{{v[0] - dv[0] * child_mass / remaining,
                                             v[1] - dv[1] * child_mass / remaining,
                                             v[2] - dv[2] * child_mass / remaining}};

    if (!parent.tanks.empty()) {
        // The child's mass comes out of the structure first, and the tanks cover only what is
        // left. With 80 kg dry and tanks of 20 and 10 kg, a 95 kg child takes all 80 kg and 15 kg
        // of propellant; the scale is 0.5, leaving 10 and 5 kg.
        const double from_structure = std::min(child_mass, parent.dry_mass);
        parent.dry_mass -= from_structure;
        const double from_tanks = child_mass - from_structure;
        if (from_tanks > 0.0) {
            double total = 0.0;
            for (const Tank& tank : parent.tanks) total += tank.mass;
            const double scale = (total - from_tanks) / total;
            for (Tank& tank : parent.tanks) tank.mass *= scale;
        }
        parent.mass = parent.wet_mass();
    } else {
        parent.mass = wet - child_mass;
    }
    // Passed as a copy because the event still needs parent_state below.
    replace_orbit(parent, parent_state);

    events::SeparationEvent event;
    event.parent_id = parent.id;
    event.child_id = child_id;
    event.epoch = epoch;
    event.delta_v = child_delta_v;
    event.delta_v_frame = core::ReferenceFrame::TEME;
    event.parent_state_at_separation = std::move(parent_state);
    // Copied here and moved into the child two lines on; swapping the two would store a moved-from
    // state in the event.
    event.child_state_at_separation = child_state;
    event.child.id = child_id;
    event.child.cartesian_state = std::move(child_state);
    event.child.mass = child_mass;
    return event;
}

// Perturbs the commanded separation and passes it to `separate`, which does all validation. The
// returned event therefore records the delta-v and epoch actually applied, not the commanded ones.
Result<events::SeparationEvent, CoreError> separate_with_dispersion(
    Satellite& parent, const time::ModifiedJulianDate& epoch, const CartesianVector& child_delta_v, double child_mass,
    const std::string& child_id, const std::optional<events::launch::BurnDispersion>& dispersion) {
    const Vec3& dv = child_delta_v.inner;
    // A zero vector has no direction to perturb, so it goes through unchanged, as does a
    // dispersion whose three sigmas are all zero.
    const bool zero_delta_v = dv[0] == 0.0 && dv[1] == 0.0 && dv[2] == 0.0;
    if (!dispersion || zero_delta_v ||
        (dispersion->magnitude_sigma == 0.0 && dispersion->pointing_sigma == 0.0 &&
         dispersion->timing_sigma == 0.0)) {
        return separate(parent, epoch, child_delta_v, child_mass, child_id);
    }
    // The raw delta-v serves as direction and its norm as magnitude; the vector is rebuilt from
    // the dispersed pair below.
    const Maneuver commanded{epoch, child_delta_v, core::ReferenceFrame::TEME, norm(dv)};
    const Maneuver dispersed = events::launch::disperse_burn(commanded, parent.id, dispersion);
    // The dispersed direction is a unit vector (a non-finite delta-v keeps its direction and is
    // refused by the separation itself).
    const Vec3& u = dispersed.direction.inner;
    const CartesianVector delta_v{
        {dispersed.magnitude * u[0], dispersed.magnitude * u[1], dispersed.magnitude * u[2]}};
    // Uses the dispersed epoch, so a timing error moves the point on the orbit where the two
    // objects part.
    return separate(parent, dispersed.epoch, delta_v, child_mass, child_id);
}

}  // namespace velunor::bodies
