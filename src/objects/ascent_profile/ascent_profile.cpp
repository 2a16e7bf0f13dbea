/*
 * Flies a launch vehicle from its pad to burnout or cutoff by fixed-step fourth-order Runge-Kutta
 * integration in the TEME frame, in km and km/s. One internal routine checks the inputs, lays the
 * flight out as burn and coast phases, bounds the step count and then integrates. The public entry
 * points differ in what they keep: fly stores every sample, while the unrecorded flights keep just
 * the last one. Steering is either a gravity turn, with one instantaneous kick and then thrust
 * along the Earth-relative velocity, or a table of pitch against time. The order of the checks
 * decides which error is reported when several inputs are bad.
 */
#include "objects/ascent_profile/ascent_profile.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "core/float_text.hpp"
#include "elements/geodetic.hpp"

namespace velunor::elements {
namespace {

constexpr double kHalfPi = 1.5707963267948966;
// For example, 1e6 N at an isp of 300 s burns 1e6 / (9.80665 · 300), about 339.9 kg/s.
constexpr double kMassFlowG0 = 9.80665;     // m/s², thrust [N] / (g0 isp) is kg/s
// Flight time is a running sum of steps, so it can miss a phase end by rounding. This slack keeps
// the loop from taking a sliver of a step there, and the step count, cutoff and separation tests
// use the same value so that they agree with the loop.
constexpr double kTimeTolerance = 1e-9;     // s
constexpr double kDegenerate = 1e-12;       // length below which a direction is undefined
// The recorded sequences are reserved for at most this many samples up front; a longer flight
// grows them as it goes.
constexpr double kMaxReservedSamples = 1 << 22;
// The most integration steps one flight may take, the bound of the library's access grids: a
// longer flight would hold its caller for hours.
constexpr double kMaxFlightSteps = 10'000'000.0;
// The WGS-84 ellipsoid the ground is taken as: equatorial radius [km] and first eccentricity².
constexpr double kGroundEquatorialRadius = 6378.137;
constexpr double kGroundEccentricity2 = 0.00669437999014;

using Vec = std::array<double, 3>;

inline Vec operator+(const Vec& a, const Vec& b) noexcept { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
inline Vec operator*(double s, const Vec& a) noexcept { return {s * a[0], s * a[1], s * a[2]}; }
inline double dot(const Vec& a, const Vec& b) noexcept { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
inline double norm(const Vec& a) noexcept { return std::sqrt(dot(a, a)); }
inline Vec cross(const Vec& a, const Vec& b) noexcept {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

// Both ends are allowed: 0 is straight up and pi/2 is horizontal. Kick angles and the pitches of a
// table share this range.
bool kick_angle_ok(double angle) noexcept { return std::isfinite(angle) && angle >= 0.0 && angle <= kHalfPi; }
// Zero is valid and makes the kick due at liftoff itself.
bool threshold_ok(double threshold) noexcept { return std::isfinite(threshold) && threshold >= 0.0; }
bool cutoff_ok(double cutoff) noexcept { return std::isfinite(cutoff) && cutoff > 0.0; }

// Point mass plus J2 [km/s²], with 1/|r| for the caller: one square root and one division.
[[gnu::always_inline]] inline Vec gravity(const Vec& r, double& inv_rho) noexcept {
    const double rho2 = dot(r, r);
    inv_rho = 1.0 / std::sqrt(rho2);
    const double inv_rho2 = inv_rho * inv_rho;
    const double inv_rho3 = inv_rho2 * inv_rho;
    const double point = kLaunchMu * inv_rho3;
    const double c = kAscentJ2Factor * inv_rho3 * inv_rho2;
    // This is 5 sin² of the geocentric latitude. On the equator it is 0, so J2 adds c and 3c to
    // the two factors; at a pole it is 5, so the axial factor becomes point − 2c and the pull is
    // weaker than that of a point mass.
    const double z2 = 5.0 * r[2] * r[2] * inv_rho2;
    const double equatorial = point + c * (1.0 - z2);
    return {-equatorial * r[0], -equatorial * r[1], -(point + c * (3.0 - z2)) * r[2]};
}

// v − ω × r.
inline Vec earth_relative(const Vec& r, const Vec& v) noexcept {
    // The Earth turns about +z, so ω × r is (−ω y, ω x, 0) and z is untouched. A vehicle at rest
    // on the pad gives a zero vector, and callers must not divide by its length untested.
    return {v[0] + kEarthRotationRate * r[1], v[1] - kEarthRotationRate * r[0], v[2]};
}

// The local vertical û and the horizontal ĥ of the launch azimuth at r.
inline void local_axes(const Vec& r, double sin_azimuth, double cos_azimuth, Vec& up, Vec& heading) noexcept {
    // Up is the geocentric direction r/|r|, not the normal of the ellipsoid.
    const double inv = 1.0 / norm(r);
    up = {r[0] * inv, r[1] * inv, r[2] * inv};
    // East is z × up. For up = (1, 0, 0) it is (0, 1, 0), and north then comes out as (0, 0, 1).
    Vec east{-up[1], up[0], 0.0};
    const double east_length = norm(east);
    // Over a pole east has no direction, so x is taken instead to keep the heading a finite unit
    // vector.
    if (east_length <= kDegenerate) {
        east = {1.0, 0.0, 0.0};
    } else {
        east = (1.0 / east_length) * east;
    }
    const Vec north = cross(up, east);
    // Azimuth runs from north toward east: 0 gives north and pi/2 gives east.
    heading = sin_azimuth * east + cos_azimuth * north;
}

// One propulsive or ballistic stretch of the flight, with its constants worked out once.
struct Phase {
    // The start time is not stored, because run_flight carries it along as the sum of the earlier
    // durations. A coast leaves thrust and mass flow at zero.
    bool burn = false;
    std::size_t stage = 0;
    double thrust = 0.0;          // N
    double mass_flow = 0.0;       // kg/s
    double ignition_mass = 0.0;   // kg (a coast's constant mass)
    double burnout_mass = 0.0;    // kg
    double duration = 0.0;        // s
};

// The steering program reduced to what the integration reads.
struct Program {
    bool gravity_turn = true;
    double kick_angle = 0.0;
    KickTriggerKind trigger = KickTriggerKind::Altitude;
    // Metres gained for the altitude trigger, otherwise seconds after liftoff.
    double threshold = 0.0;
    bool has_cutoff = false;
    double cutoff = 0.0;
    // A view into the caller's steering table, which must outlive this struct.
    std::span<const std::pair<double, double>> knots;
    double sin_azimuth = 0.0;
    double cos_azimuth = 1.0;
    bool yawed = false;
    std::size_t yaw_stage = 0;  // the stage whose burn is yawed: the last one
    double sin_yaw = 0.0;
    double cos_yaw = 1.0;
};

// Linear interpolation, held constant outside the table. It needs at least one knot and strictly
// increasing times, which check_pitch_table ensures; equal times would make the divisor zero. With
// knots (10, 0) and (20, 0.2), t = 15 gives 0.1, t = 5 gives 0 and t = 30 gives 0.2.
double pitch_at(std::span<const std::pair<double, double>> knots, double t) noexcept {
    if (t <= knots.front().first) return knots.front().second;
    if (t >= knots.back().first) return knots.back().second;
    // The search can start at knot 1 because t is already known to lie after knot 0.
    std::size_t i = 1;
    while (i < knots.size() && !(t <= knots[i].first)) ++i;
    const auto [t0, p0] = knots[i - 1];
    const auto [t1, p1] = knots[i];
    return p0 + (p1 - p0) * (t - t0) / (t1 - t0);
}

// Mass at flight time t of a phase started at `start`.
inline double phase_mass(const Phase& phase, double start, double t) noexcept {
    if (!phase.burn) return phase.ignition_mass;
    // Mass is a function of time and not an integrated state, so every Runge-Kutta stage reads it
    // directly. From 100000 kg at 340 kg/s, 10 s of burning leaves 96600 kg.
    const double mass = phase.ignition_mass - (t - start) * phase.mass_flow;
    // The floor keeps rounding at the end of a burn from taking off more than the propellant.
    return mass > phase.burnout_mass ? mass : phase.burnout_mass;
}

// The thrust direction of a pitch table: cos p · û + sin p · ĥ, p = pitch(t).
[[gnu::noinline]] Vec table_direction(const Program& program, double t, const Vec& r) noexcept {
    Vec up, heading;
    local_axes(r, program.sin_azimuth, program.cos_azimuth, up, heading);
    const double pitch = pitch_at(program.knots, t);
    // Up and heading are perpendicular unit vectors, so the result has unit length and the thrust
    // keeps its full size. Pitch is measured from the vertical.
    return std::cos(pitch) * up + std::sin(pitch) * heading;
}

// Inlined into the four stages of a step: the gravity-turn path is a few dozen flops around two
// square roots and two divisions, and a call would cost a noticeable share of that.
[[gnu::always_inline]] inline Vec acceleration(const Program& program, const Phase& phase, double start, bool kicked,
                                               double t, const Vec& r, const Vec& v) noexcept {
    double inv_rho = 0.0;
    const Vec a = gravity(r, inv_rho);
    if (!phase.burn) return a;
    // The factor 1000 turns N/kg into km/s²: 1e6 N on 50000 kg is 1e6 / 5e7 = 0.02 km/s², or 20
    // m/s².
    const double mass_kg = phase_mass(phase, start, t) * 1000.0;
    if (program.gravity_turn) {
        if (kicked) {
            const Vec relative = earth_relative(r, v);
            const double speed = norm(relative);
            // The yaw applies just to the last stage's burn; earlier burns follow the velocity
            // even when a yaw is set.
            if (program.yawed && phase.stage == program.yaw_stage && speed > kDegenerate) {
                // Turned about the local vertical: cos β V̂ + sin β (r × V)/|r × V|.
                const Vec side = cross(r, relative);
                const double side_length = norm(side);
                // The side vector vanishes when the velocity is purely vertical. The thrust then
                // falls through to the unyawed direction below.
                if (side_length > kDegenerate) {
                    const double scale = phase.thrust / mass_kg;
                    return a + (scale * program.cos_yaw / speed) * relative +
                           (scale * program.sin_yaw / side_length) * side;
                }
            }
            // thrust / (m · 1000) along V / |V|, with one division.
            if (speed > kDegenerate) return a + (phase.thrust / (mass_kg * speed)) * relative;
        }
        // Reached before the kick, and also after it while the Earth-relative speed is too small
        // to give a direction. Reusing inv_rho from gravity avoids another square root.
        return a + ((phase.thrust / mass_kg) * inv_rho) * r;  // along the local vertical
    }
    return a + (phase.thrust / mass_kg) * table_direction(program, t, r);
}

// The pitch-over: the Earth-relative velocity tipped from the vertical toward the launch heading
// by the kick angle (Rodrigues' rotation about û × ĥ).
Vec kick(const Program& program, const Vec& r, const Vec& v) noexcept {
    Vec up, heading;
    local_axes(r, program.sin_azimuth, program.cos_azimuth, up, heading);
    // With the axis in the order up × heading, a positive angle tips up toward heading. Swapping
    // the operands would tip the vehicle backward.
    const Vec axis = cross(up, heading);
    const double axis_length = norm(axis);
    if (axis_length <= kDegenerate) return v;
    const Vec q = (1.0 / axis_length) * axis;
    const Vec relative = earth_relative(r, v);
    const double c = std::cos(program.kick_angle);
    const double s = std::sin(program.kick_angle);
    const Vec rotated = c * relative + s * cross(q, relative) + (dot(q, relative) * (1.0 - c)) * q;
    // Adds ω × r back, since the rotation was done on the Earth-relative velocity while the
    // integrator carries the inertial one.
    return {rotated[0] - kEarthRotationRate * r[1], rotated[1] + kEarthRotationRate * r[0], rotated[2]};
}

// Height of r above the WGS-84 ellipsoid along its own radius [km]: |r| less the ellipsoid's
// radius in that direction. The ellipsoid is symmetric about the z axis, which TEME shares with the
// Earth-fixed frame up to polar motion, so no rotation is needed; the sign tells above from below.
double ellipsoid_height(const Vec& r) noexcept {
    const double radius = norm(r);
    // Sine of the geocentric latitude. At 0 the root below is 1 and the ellipsoid radius is
    // 6378.137 km; at ±1 it is sqrt(1 − e²), giving about 6356.752 km.
    const double s = r[2] / radius;
    return radius - kGroundEquatorialRadius *
                        std::sqrt((1.0 - kGroundEccentricity2) / (1.0 - kGroundEccentricity2 * (1.0 - s * s)));
}

// Whether r lies below the ground `floor` km above the ellipsoid (floor <= 0). Outside the sphere of
// the equatorial radius nothing is below, which spares the climb its square roots.
bool below_ground(const Vec& r, double floor) noexcept {
    // The shortcut holds because the ellipsoid nowhere reaches beyond its equatorial radius and
    // the floor is never positive. A positive floor would break it.
    if (!(dot(r, r) < kGroundEquatorialRadius * kGroundEquatorialRadius)) return false;
    // A floor of minus infinity makes this false for every height, which is how run_flight
    // switches the ground test off.
    return ellipsoid_height(r) < floor;
}

bool kick_due(const Program& program, double t, double radius, double liftoff_radius) noexcept {
    // The threshold is in metres and radii are in km, so 500 means a gain of 0.5 km. The gain is
    // in distance from the Earth's centre since liftoff, not in height above the ellipsoid.
    if (program.trigger == KickTriggerKind::Altitude) return radius - liftoff_radius >= program.threshold / 1000.0;
    return t >= program.threshold;
}

// Stops at the first bad knot, testing its time, then the order, then its pitch. It must pass
// before pitch_at sees the table.
Status<AscentError> check_pitch_table(std::span<const std::pair<double, double>> knots) {
    if (knots.empty()) return Err{AscentError(InvalidPitchTable{"table is empty"})};
    // Minus infinity lets a first knot at time 0 pass the order test.
    double previous = -std::numeric_limits<double>::infinity();
    for (const auto& [time, pitch] : knots) {
        if (!std::isfinite(time) || time < 0.0) {
            std::string message = "knot time ";
            core::append_float_display(message, time);
            message += " s is not finite and non-negative";
            return Err{AscentError(InvalidPitchTable{std::move(message)})};
        }
        // Equal times fail too, as two knots at one time would leave pitch_at dividing by zero.
        if (!(time > previous)) {
            std::string message = "knot times must strictly increase: ";
            core::append_float_display(message, time);
            message += " <= ";
            core::append_float_display(message, previous);
            return Err{AscentError(InvalidPitchTable{std::move(message)})};
        }
        if (!kick_angle_ok(pitch)) {
            std::string message = "pitch ";
            core::append_float_display(message, pitch);
            message += " rad is not finite and within [0, pi/2]";
            return Err{AscentError(InvalidPitchTable{std::move(message)})};
        }
        previous = time;
    }
    return Unit{};
}

// Where the samples go: every one (recording) or only the last.
struct Samples {
    // Not owned; it must stay valid while the flight runs.
    AscentProfile* profile = nullptr;  // null: keep only the last sample
    time::ModifiedJulianDate liftoff_epoch{};
    double t = 0.0;
    Vec r{}, v{}, a{};
    double mass = 0.0;
    // Counts in both modes, so kick indices mean the same whether or not samples are stored.
    std::size_t count = 0;

    // Builds a full state from flight time in seconds after liftoff. When nothing is recorded it
    // runs once, for the final sample, and not at each step.
    CartesianState state_at(double time, const Vec& position, const Vec& velocity, const Vec& accel) const {
        CartesianState state;
        state.epoch = time::add_span(liftoff_epoch, time::TimeSpan::from_seconds(time));
        state.position = CartesianVector{position};
        state.velocity = CartesianVector{velocity};
        state.acceleration = CartesianVector{accel};
        state.reference_frame = core::ReferenceFrame::TEME;
        return state;
    }

    void record(double time, const Vec& position, const Vec& velocity, const Vec& accel, double sample_mass) {
        if (profile != nullptr) {
            // States and masses grow together, so one index addresses both.
            profile->states.push_back(state_at(time, position, velocity, accel));
            profile->masses.push_back(sample_mass);
        }
        t = time;
        r = position;
        v = velocity;
        a = accel;
        mass = sample_mass;
        ++count;
    }
};

struct FlightOutcome {
    // Empty when no kick happened, as with a pitch table or a trigger that was not reached.
    std::optional<std::size_t> kick_index;
    std::size_t separations = 0;
};

// Checks the inputs, then integrates the flight into `samples`.
Result<FlightOutcome, AscentError> run_flight(const bodies::LaunchVehicle& vehicle, const bodies::LaunchSite& site,
                                              double launch_azimuth, const time::ModifiedJulianDate& liftoff_epoch,
                                              double step, std::span<const double> coasts,
                                              const AscentSteering& steering,
                                              const std::optional<CartesianState>& liftoff, bool stop_at_ground,
                                              Samples& samples) {
    // 1. corridor
    if (!std::isfinite(launch_azimuth) || !site.contains_azimuth(launch_azimuth)) {
        return Err{AscentError(AzimuthOutsideCorridor{launch_azimuth})};
    }
    Program program;
    program.sin_azimuth = std::sin(launch_azimuth);
    program.cos_azimuth = std::cos(launch_azimuth);
    std::optional<double> cutoff;
    if (const auto* turn = std::get_if<GravityTurnSteering>(&steering)) {
        program.gravity_turn = true;
        // Kick angle and threshold are taken as given here; GravityTurnSteering::make and check
        // are what test their ranges.
        program.kick_angle = turn->kick_angle;
        program.trigger = turn->trigger.kind;
        program.threshold = turn->trigger.threshold;
        cutoff = turn->cutoff;
        if (!std::isfinite(turn->yaw)) return Err{AscentError(InvalidKickAngle{turn->yaw})};
        // A zero yaw leaves the flag off, so acceleration takes its shorter path with a single
        // division.
        program.yawed = turn->yaw != 0.0;
        program.sin_yaw = std::sin(turn->yaw);
        program.cos_yaw = std::cos(turn->yaw);
    } else {
        const auto& table = std::get<PitchTableSteering>(steering);
        program.gravity_turn = false;
        program.knots = table.knots;
        cutoff = table.cutoff;
    }
    // 2. cutoff
    if (cutoff && !cutoff_ok(*cutoff)) return Err{AscentError(InvalidCutoff{*cutoff})};
    program.has_cutoff = cutoff.has_value();
    // The fallback is a filler, read only when has_cutoff is set.
    program.cutoff = cutoff.value_or(0.0);
    // 3. pitch table
    if (!program.gravity_turn) {
        // Has to come before the first sample, whose acceleration already reads the table.
        if (auto checked = check_pitch_table(program.knots); !checked) return Err{std::move(checked).error()};
    }
    // 4. coasts
    const std::size_t stage_count = vehicle.stages.size();
    // The vehicle must have at least one stage: the subtraction is unsigned, and stages.front() is
    // read further down.
    program.yaw_stage = stage_count - 1;
    // An empty list means no coasts at all. Otherwise entry k follows the burn of stage k, so
    // three stages need exactly two entries, and a zero entry is allowed.
    if (!coasts.empty()) {
        if (coasts.size() != stage_count - 1) {
            return Err{AscentError(CoastCountMismatch{stage_count - 1, coasts.size()})};
        }
        for (double coast : coasts) {
            if (!std::isfinite(coast) || coast < 0.0) return Err{AscentError(InvalidCoastDuration{coast})};
        }
    }
    // 5. liftoff state
    CartesianState pad;
    if (liftoff) {
        // A given state is used without conversion, and samples are labelled TEME, so it must
        // already be in that frame.
        pad = *liftoff;
    } else {
        auto built = ascent_liftoff_state(site, liftoff_epoch);
        if (!built) return Err{std::move(built).error()};
        pad = std::move(built).value();
    }
    if (!pad.velocity) return Err{AscentError(LiftoffStateFailure{"liftoff state has no velocity"})};
    const Vec r0 = pad.position.inner;
    const Vec v0 = pad.velocity->inner;
    const double liftoff_radius = norm(r0);
    // The ground: the ellipsoid, or the pad's own height when the pad lies below it.
    const double ground =
        stop_at_ground ? std::min(0.0, ellipsoid_height(r0)) : -std::numeric_limits<double>::infinity();

    // 6. thrust-to-weight at liftoff
    const double payload = vehicle.payload_mass;
    // Negative zero is the exact identity of floating-point addition, so the sum starts from its
    // first term unaltered even if that term is itself −0.0.
    double stack = -0.0;
    for (const bodies::LaunchStage& stage : vehicle.stages) stack += stage.dry_mass + stage.propellant_mass();
    const double liftoff_mass = payload + stack;
    // Both sides are in km/s², with point-mass gravity at the pad's radius. For example, 2e6 N
    // under 100000 kg is 0.02 against about 0.0098, a ratio near 2.04. A ratio of exactly 1 is
    // refused.
    const double ratio = (vehicle.stages.front().thruster.thrust / (liftoff_mass * 1000.0)) /
                         (kLaunchMu / (liftoff_radius * liftoff_radius));
    if (ratio <= 1.0) return Err{AscentError(LiftoffThrustToWeight{ratio})};

    // 7. phases; above[i] is the wet mass of stages i and up, summed upward.
    std::vector<double> above(stage_count + 1, 0.0);
    // Stages of 100, 20 and 5 kg give {125, 25, 5, 0}. The extra zero at the end lets the last
    // stage read above[k + 1] like the others.
    for (std::size_t i = 0; i < stage_count; ++i) {
        double sum = -0.0;
        for (std::size_t j = i; j < stage_count; ++j) {
            sum += vehicle.stages[j].dry_mass + vehicle.stages[j].propellant_mass();
        }
        above[i] = sum;
    }
    std::vector<Phase> phases;
    // Enough for a burn and a coast per stage, so the vector does not reallocate.
    phases.reserve(2 * stage_count);
    double total_duration = 0.0;
    for (std::size_t k = 0; k < stage_count; ++k) {
        const bodies::LaunchStage& stage = vehicle.stages[k];
        Phase burn;
        burn.burn = true;
        burn.stage = k;
        burn.thrust = stage.thruster.thrust;
        burn.mass_flow = stage.thruster.thrust / (kMassFlowG0 * stage.thruster.isp);
        burn.ignition_mass = payload + above[k];
        // The empty stage is still attached at burnout, so its dry mass counts here. The next
        // phase starts from above[k + 1] without it, which is where the mass drops.
        burn.burnout_mass = payload + above[k + 1] + stage.dry_mass;
        // Without mass flow the burn has no length, which avoids a division by zero.
        burn.duration = burn.mass_flow > 0.0 ? stage.propellant_mass() / burn.mass_flow : 0.0;
        phases.push_back(burn);
        total_duration += burn.duration;
        // A zero coast adds no phase, and the next burn follows directly.
        if (k + 1 < stage_count && !coasts.empty() && coasts[k] > 0.0) {
            Phase coast;
            coast.stage = k;
            coast.ignition_mass = payload + above[k + 1];
            coast.burnout_mass = coast.ignition_mass;
            coast.duration = coasts[k];
            phases.push_back(coast);
            total_duration += coast.duration;
        }
    }

    // The steps the flight will take, counted as the loop below takes them: each phase up to the
    // cutoff in steps of `step` (one step per phase when it is not > 0). Counted in doubles, so that
    // an endless phase gives infinity and is refused with the rest.
    double step_count = 0.0;
    {
        double phase_start = 0.0;
        for (const Phase& phase : phases) {
            const double end = phase_start + phase.duration;
            double target = end;
            // If the phase end is NaN, the cutoff alone limits the phase.
            if (program.has_cutoff) target = std::isnan(end) ? program.cutoff : std::min(program.cutoff, end);
            const double length = target - phase_start;
            // The slack keeps exact multiples from counting one step too many: 9 s in steps of 3 s
            // gives 3, and 10 s gives 4.
            if (length > kTimeTolerance) step_count += step > 0.0 ? std::ceil((length - kTimeTolerance) / step) : 1.0;
            // Advances to the full phase end even past the cutoff. Later phases then have a
            // negative length and add nothing: with a cutoff at 100 s and an end at 150 s, the
            // next length is −50.
            phase_start = end;
        }
    }
    // Written as a negation so that a NaN count is refused as well. It comes before the
    // reservation and the loop, so a refused flight costs neither memory nor time.
    if (!(step_count <= kMaxFlightSteps)) return Err{AscentError(TooManySteps{step_count, step})};

    // 8. reserve
    if (samples.profile != nullptr) {
        // The phase count allows for a shortened last step in each phase, and the 1 is the liftoff
        // sample.
        double estimate = std::ceil(total_duration / step) + static_cast<double>(phases.size()) + 1.0;
        // A negative or NaN estimate falls back to one step per phase plus the liftoff sample. A
        // step of 0 gives infinity instead, which the next line caps before the conversion to an
        // integer.
        if (!(estimate >= 1.0)) estimate = static_cast<double>(phases.size()) + 1.0;
        if (estimate > kMaxReservedSamples) estimate = kMaxReservedSamples;
        samples.profile->states.reserve(static_cast<std::size_t>(estimate));
        samples.profile->masses.reserve(static_cast<std::size_t>(estimate));
    }
    // True for a zero, negative or NaN step, when each phase is crossed in a single step.
    const bool whole_phase_steps = !(step > 0.0);

    // 9. kick at liftoff
    FlightOutcome outcome;
    bool kicked = false;
    Vec r = r0;
    Vec v = v0;
    if (program.gravity_turn && kick_due(program, 0.0, liftoff_radius, liftoff_radius)) {
        // Done before the first sample is recorded, so sample 0 already holds the tipped velocity.
        v = kick(program, r, v);
        kicked = true;
        outcome.kick_index = 0;
    }
    // 10. first sample
    double t = 0.0;
    samples.record(t, r, v, acceleration(program, phases.front(), 0.0, kicked, t, r, v),
                   phase_mass(phases.front(), 0.0, t));

    // 11. phases in order
    double start = 0.0;
    for (std::size_t p = 0; p < phases.size(); ++p) {
        const Phase& phase = phases[p];
        const double end = start + phase.duration;
        double target = end;
        if (program.has_cutoff) target = std::isnan(end) ? program.cutoff : std::min(program.cutoff, end);
        // The acceleration just recorded at liftoff serves as the first slope of the first phase.
        Vec k1 = samples.a;
        // Thrust and mass jump between phases, so the slope from the previous phase cannot be
        // reused. No second sample is stored at the boundary; the one there keeps the mass and
        // acceleration of the phase that ended.
        if (p > 0) k1 = acceleration(program, phase, start, kicked, t, r, v);
        while (t < target - kTimeTolerance) {
            double h = target - t;
            // The last step is shortened to land on the target: 10 s in steps of 3 s runs as 3, 3,
            // 3, 1.
            if (!whole_phase_steps && step < h) h = step;
            const double half = h / 2.0;
            const Vec r2 = r + half * v;
            const Vec v2 = v + half * k1;
            // The kicked flag is held through all stages of a step, so the jump in steering falls
            // between steps and not inside one.
            const Vec k2 = acceleration(program, phase, start, kicked, t + half, r2, v2);
            const Vec r3 = r + half * v2;
            const Vec v3 = v + half * k2;
            const Vec k3 = acceleration(program, phase, start, kicked, t + half, r3, v3);
            const Vec r4 = r + h * v3;
            const Vec v4 = v + h * k3;
            const Vec k4 = acceleration(program, phase, start, kicked, t + h, r4, v4);
            const double sixth = h / 6.0;
            const Vec v_next = v + sixth * (k1 + 2.0 * k2 + 2.0 * k3 + k4);
            // Uses the velocity from before the step, so v may be overwritten only after this
            // line.
            const Vec r_next = r + sixth * (v + 2.0 * v2 + 2.0 * v3 + v4);
            r = r_next;
            v = v_next;
            t += h;
            // Tested at step ends only, so the kick can come up to one step late: a 10 s trigger
            // with 4 s steps fires at 12 s.
            if (program.gravity_turn && !kicked && kick_due(program, t, norm(r), liftoff_radius)) {
                v = kick(program, r, v);
                kicked = true;
                // This step's sample is not recorded yet, so the current count is the index it
                // will get.
                outcome.kick_index = samples.count;
            }
            // Tested before recording, so a sample below the ground is not stored.
            if (below_ground(r, ground)) return Err{AscentError(GroundImpact{t, ellipsoid_height(r)})};
            // Evaluated after any kick. It serves both as the recorded acceleration and as the
            // next step's first slope, which keeps the cost at four evaluations per step.
            k1 = acceleration(program, phase, start, kicked, t, r, v);
            samples.record(t, r, v, k1, phase_mass(phase, start, t));
            // Leaves the whole flight, so a cutoff that coincides with a burnout does not count
            // that stage as separated.
            if (program.has_cutoff && t >= program.cutoff - kTimeTolerance) return outcome;
        }
        // Coasts and the last stage's burn end without a separation.
        if (phase.burn && phase.stage + 1 < stage_count && t >= end - kTimeTolerance) {
            // The index of the burn's last sample, whose mass still includes the stage about to be
            // dropped.
            if (samples.profile != nullptr) samples.profile->separation_indices.push_back(samples.count - 1);
            ++outcome.separations;
        }
        start = end;
    }
    return outcome;
}

}  // namespace

// The angle is tested before the threshold, so it is the one reported if both are bad. The result
// has no cutoff, which with_cutoff can add.
Result<GravityTurnSteering, AscentError> GravityTurnSteering::make(double kick_angle, KickTrigger trigger) {
    if (!kick_angle_ok(kick_angle)) return Err{AscentError(InvalidKickAngle{kick_angle})};
    if (!threshold_ok(trigger.threshold)) return Err{AscentError(InvalidKickThreshold{trigger.threshold})};
    return GravityTurnSteering{kick_angle, trigger, std::nullopt};
}

Result<GravityTurnSteering, AscentError> GravityTurnSteering::with_cutoff(double cutoff_time) const {
    if (!cutoff_ok(cutoff_time)) return Err{AscentError(InvalidCutoff{cutoff_time})};
    // Works on a copy and leaves the original steering as it was.
    GravityTurnSteering copy = *this;
    copy.cutoff = cutoff_time;
    return copy;
}

// Applies the tests of make and with_cutoff, in the same order, to a steering value that already
// exists.
Status<AscentError> check(const GravityTurnSteering& steering) {
    if (!kick_angle_ok(steering.kick_angle)) return Err{AscentError(InvalidKickAngle{steering.kick_angle})};
    if (!threshold_ok(steering.trigger.threshold)) {
        return Err{AscentError(InvalidKickThreshold{steering.trigger.threshold})};
    }
    if (steering.cutoff && !cutoff_ok(*steering.cutoff)) return Err{AscentError(InvalidCutoff{*steering.cutoff})};
    return Unit{};
}

std::string repr(const GravityTurnSteering& steering) {
    std::string out = "GravityTurnSteering(kick_angle=";
    core::append_float_display(out, steering.kick_angle);
    out += ", cutoff=";
    if (steering.cutoff) {
        out += "Some(";
        core::append_float_debug(out, *steering.cutoff);
        out += ')';
    } else {
        out += "None";
    }
    out += ')';
    return out;
}

Result<CartesianState, AscentError> ascent_liftoff_state(const bodies::LaunchSite& site,
                                                         const time::ModifiedJulianDate& epoch) {
    CartesianState fixed;
    fixed.epoch = epoch;
    fixed.position = geodetic::geodetic_to_earth_fixed(site.position);
    // At rest on the turning Earth. The conversion to TEME brings in the Earth's rotation, about
    // 0.465 km/s eastward for a pad on the equator.
    fixed.velocity = CartesianVector{{0.0, 0.0, 0.0}};
    fixed.reference_frame = core::ReferenceFrame::ITRF;
    auto converted = to_reference_frame(fixed, core::ReferenceFrame::TEME, frames::PerformancePriority::Balanced);
    if (!converted) return Err{AscentError(LiftoffStateFailure{std::move(converted).error()})};
    if (!converted->velocity) return Err{AscentError(LiftoffStateFailure{"liftoff state has no velocity"})};
    return std::move(converted).value();
}

Result<AscentProfile, AscentError> AscentProfile::fly(const bodies::LaunchVehicle& vehicle,
                                                      const bodies::LaunchSite& site, double launch_azimuth,
                                                      const time::ModifiedJulianDate& liftoff_epoch, double step,
                                                      std::span<const double> coast_durations,
                                                      const AscentSteering& steering,
                                                      const std::optional<CartesianState>& liftoff,
                                                      bool stop_at_ground) {
    AscentProfile profile;
    Samples samples;
    samples.profile = &profile;
    samples.liftoff_epoch = liftoff_epoch;
    auto outcome = run_flight(vehicle, site, launch_azimuth, liftoff_epoch, step, coast_durations, steering, liftoff,
                              stop_at_ground, samples);
    // On an error the partly filled profile is dropped with this scope, so callers get either a
    // complete flight or none.
    if (!outcome) return Err{std::move(outcome).error()};
    // Separation indices were written during the flight; the kick index comes back in the outcome
    // and is copied here.
    profile.kick_index = outcome->kick_index;
    return profile;
}

Result<AscentEnd, AscentError> AscentProfile::fly_unrecorded(const bodies::LaunchVehicle& vehicle,
                                                             const bodies::LaunchSite& site, double launch_azimuth,
                                                             const time::ModifiedJulianDate& liftoff_epoch,
                                                             double step, std::span<const double> coast_durations,
                                                             const AscentSteering& steering,
                                                             const std::optional<CartesianState>& liftoff,
                                                             bool stop_at_ground) {
    // With no profile attached, memory use does not grow with the number of samples, while the
    // integration is the same as in fly.
    Samples samples;
    samples.liftoff_epoch = liftoff_epoch;
    auto outcome = run_flight(vehicle, site, launch_azimuth, liftoff_epoch, step, coast_durations, steering, liftoff,
                              stop_at_ground, samples);
    if (!outcome) return Err{std::move(outcome).error()};
    return AscentEnd{samples.state_at(samples.t, samples.r, samples.v, samples.a), samples.mass, outcome->kick_index,
                     outcome->separations};
}

Result<AscentInjection, AscentError> AscentProfile::fly_to_injection(const bodies::LaunchVehicle& vehicle,
                                                                     const bodies::LaunchSite& site,
                                                                     double launch_azimuth,
                                                                     const time::ModifiedJulianDate& liftoff_epoch,
                                                                     double step, const AscentSteering& steering,
                                                                     const std::optional<CartesianState>& liftoff,
                                                                     bool stop_at_ground) {
    // The empty list means every burn follows the previous one without a coast.
    auto end = fly_unrecorded(vehicle, site, launch_azimuth, liftoff_epoch, step, {}, steering, liftoff,
                              stop_at_ground);
    if (!end) return Err{std::move(end).error()};
    // Moving the state out leaves the mass and the separation count readable, as they are separate
    // members.
    return AscentInjection{std::move(end->state), end->mass, end->separations};
}

std::string repr(const AscentProfile& profile) {
    return "AscentProfile(n_samples=" + std::to_string(profile.states.size()) + ")";
}

}  // namespace velunor::elements
