/*
 * Samples where a vehicle could be at a query epoch if it spent the active stage's remaining
 * delta-v in one impulse at the divert time. `divert` interpolates the ascent state, counts
 * separations to find the active stage, turns its mass into a budget and draws directions in a
 * cone about the velocity. Each direction then gets the whole budget and a two-body coast, in
 * parallel chunks merged in order. Directions are drawn before the parallel part, so the worker
 * count does not affect the samples or their order. A failure yields an error and no partial set.
 */
#include "objects/launch_reachable_set.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/float_text.hpp"
#include "core/thread_pool.hpp"
#include "math/random.hpp"
#include "propagation/two_body.hpp"
#include "eop/time_conversions.hpp"

namespace velunor::elements {

void DivertBeforeLiftoff::append_display(std::string& out) const {
    out += "divert time is ";
    core::append_float_display(out, seconds);
    out += " s before liftoff";
}
void DivertAfterInjection::append_display(std::string& out) const {
    out += "divert time is ";
    core::append_float_display(out, seconds);
    out += " s after injection";
}
void DivertInvalidConfig::append_display(std::string& out) const {
    out += "invalid divert configuration: ";
    out += message;
}
void DivertSpeedTooSmall::append_display(std::string& out) const {
    out += "speed ";
    core::append_float_display(out, speed);
    out += " km/s is too small to define a steering-cone axis";
}
void DivertPropagationFailed::append_display(std::string& out) const {
    out += "two-body propagation of a divert particle failed: ";
    out += message;
}
void DivertTooManySeparations::append_display(std::string& out) const {
    out += "divert profile has ";
    out += std::to_string(separations);
    out += " stage separations up to the divert time but the vehicle has ";
    out += std::to_string(stages);
    out += " stages";
}

// The number of directions attempted, axis included; a narrow cone keeps fewer. The last return
// covers a value outside the enumerators.
std::size_t divert_direction_count(frames::PerformancePriority priority) noexcept {
    switch (priority) {
        case frames::PerformancePriority::Precision: return 1024;
        case frames::PerformancePriority::Balanced: return 256;
        case frames::PerformancePriority::Speed: return 64;
    }
    return 256;
}

// Greatest distance of a sample from the coast without impulse, 0 for an empty set. A NaN distance
// fails the comparison and is passed over.
double LaunchReachableSet::extent() const noexcept {
    double largest = 0.0;
    for (const DivertSample& sample : samples) {
        const double d = distance(sample.state.position, nominal.position);
        if (d > largest) largest = d;
    }
    return largest;
}

namespace {

using propagation::two_body::Vector3;

constexpr double kMu = 398600.4418;
constexpr std::uint64_t kIterationCap = 200;
constexpr double kAxisSpeed = 1e-6;  // km/s: below it the velocity defines no direction
constexpr double kG0 = 0.00980665;   // km/s²

double seconds_of(const time::TimeSpan& span) noexcept {
    return static_cast<double>(span.days) * 86400.0 + static_cast<double>(span.nanoseconds) / 1e9;
}

Result<double, DivertError> seconds_between(const time::ModifiedJulianDate& later,
                                            const time::ModifiedJulianDate& earlier) {
    // Pairs that pass this test take a difference with no error path; the others may fail and
    // become DivertEpochDifference.
    if (time::canonical_pair(later, earlier)) return seconds_of(time::canonical_difference(later, earlier));
    auto span = time::difference(later, earlier);
    if (!span) return Err(DivertError(DivertEpochDifference{span.error().display()}));
    return seconds_of(*span);
}

Vector3 lerp(const Vector3& a, const Vector3& b, double f) noexcept {
    return {a[0] + f * (b[0] - a[0]), a[1] + f * (b[1] - a[1]), a[2] + f * (b[2] - a[2])};
}

CartesianState state_at(const time::ModifiedJulianDate& epoch, const propagation::two_body::PositionVelocity& pv) {
    return CartesianState{epoch, CartesianVector{pv.position}, CartesianVector{pv.velocity}, std::nullopt,
                          core::ReferenceFrame::TEME};
}

// The ideal rocket-equation delta-v [km/s] of the active stage's remaining propellant.
double remaining_budget(const bodies::LaunchVehicle& vehicle, std::size_t active, double recorded_mass) noexcept {
    const bodies::LaunchStage& stage = vehicle.stages[active];
    double upper = -0.0;
    for (std::size_t k = active + 1; k < vehicle.stages.size(); ++k) upper += vehicle.stages[k].wet_mass();
    const double payload = vehicle.payload_mass;
    const double full = payload + upper + stage.dry_mass + stage.propellant_mass();
    // With full 20 and burnout 10, a recorded 15 leaves ln 1.5, 25 is cut to 20, and 9 leaves
    // nothing. NaN stands for an unrecorded mass and counts as full.
    const double start = std::isnan(recorded_mass) ? full : std::min(full, recorded_mass);
    const double burnout = stage.dry_mass + payload + upper;
    if (burnout >= start) return 0.0;
    return stage.thruster.isp * kG0 * std::log(start / burnout);
}

}  // namespace

Result<LaunchReachableSet, DivertError> LaunchReachableSet::divert(const AscentProfile& profile,
                                                                   const bodies::LaunchVehicle& vehicle,
                                                                   const time::ModifiedJulianDate& t,
                                                                   const DivertConfig& config) {
    // Without a given angle the cone is the whole sphere.
    double half_angle = std::numbers::pi;
    if (config.max_divert_angle) {
        const double given = *config.max_divert_angle;
        if (!(std::isfinite(given) && given >= 0.0 && given <= std::numbers::pi)) {
            std::string message = "steering-cone half-angle ";
            core::append_float_display(message, given);
            message += " rad must be finite and within [0, pi]";
            return Err(DivertError(DivertInvalidConfig{std::move(message)}));
        }
        half_angle = given;
    }

    const std::vector<CartesianState>& states = profile.states;
    // Requires at least one state; the search below also needs epochs that never decrease.
    const time::ModifiedJulianDate& liftoff = states.front().epoch;
    auto since = seconds_between(t, liftoff);
    if (!since) return Err(std::move(since).error());
    auto flight = seconds_between(states.back().epoch, liftoff);
    if (!flight) return Err(std::move(flight).error());
    const double u = *since;
    // u counts from liftoff, and both ends of the flight are accepted. The errors carry positive
    // magnitudes: u = -12.5 is reported as 12.5 s before liftoff.
    if (u < 0.0) return Err(DivertError(DivertBeforeLiftoff{-u}));
    if (u > *flight) return Err(DivertError(DivertAfterInjection{u - *flight}));

    // The last sample at or before u, by binary search over the times since liftoff.
    std::optional<DivertError> time_failure;
    // Cannot return an error from inside the search, so it keeps the first failure and yields a
    // placeholder 0, which the check after the interpolation discards.
    auto time_of = [&](std::size_t index) -> double {
        auto seconds = seconds_between(states[index].epoch, liftoff);
        if (!seconds) {
            if (!time_failure) time_failure = seconds.error();
            return 0.0;
        }
        return *seconds;
    };
    std::size_t low = 0;
    std::size_t high = states.size();  // first index whose time exceeds u lies in (low, high]
    // `low` stays at or before u. With times 0, 10, 20, 30 and u = 20, mid 2 moves `low` to 2 and
    // mid 3 moves `high` to 3, giving i = 2. Of samples sharing an epoch the last one wins.
    while (high - low > 1) {
        const std::size_t mid = low + (high - low) / 2;
        if (time_of(mid) <= u) {
            low = mid;
        } else {
            high = mid;
        }
    }
    const std::size_t i = low;
    Vector3 position = states[i].position.inner;
    Vector3 velocity = states[i].velocity ? states[i].velocity->inner : Vector3{};
    if (i + 1 < states.size()) {
        const double t_i = time_of(i);
        const double step = time_of(i + 1) - t_i;
        if (step > 0.0) {
            // For u = 15 between samples at 10 and 20, f is 0.5; the clamp rules out
            // extrapolation.
            const double f = std::clamp((u - t_i) / step, 0.0, 1.0);
            position = lerp(position, states[i + 1].position.inner, f);
            const Vector3 next_velocity = states[i + 1].velocity ? states[i + 1].velocity->inner : Vector3{};
            velocity = lerp(velocity, next_velocity, f);
        }
    }
    // Must precede any use of i or the state, since a placeholder time may have misled the search.
    if (time_failure) return Err(std::move(*time_failure));

    // A separation at sample i itself counts as done. As stages are stored bottom first, the count
    // is also the index of the active stage: after one separation, stage 1 burns.
    const auto separations = static_cast<std::size_t>(
        std::count_if(profile.separation_indices.begin(), profile.separation_indices.end(),
                      [i](std::size_t index) { return index <= i; }));
    // Keeps the stage lookup in `remaining_budget` within range.
    if (separations >= vehicle.stages.size()) {
        return Err(DivertError(DivertTooManySeparations{separations, vehicle.stages.size()}));
    }
    // The mass is the one recorded at sample i, not interpolated to u. If `masses` is shorter than
    // `states`, NaN makes the stage count as full.
    const double recorded_mass = i < profile.masses.size() ? profile.masses[i] : std::nan("");
    const double budget = remaining_budget(vehicle, separations, recorded_mass);

    const double speed = std::sqrt(velocity[0] * velocity[0] + velocity[1] * velocity[1] + velocity[2] * velocity[2]);
    // Only a cone narrower than the sphere needs a true axis, so a vehicle nearly at rest is still
    // accepted at half-angle π.
    if (half_angle < std::numbers::pi && speed < kAxisSpeed) return Err(DivertError(DivertSpeedTooSmall{speed}));
    const Vector3 axis =
        speed > kAxisSpeed ? Vector3{velocity[0] / speed, velocity[1] / speed, velocity[2] / speed} : Vector3{0, 0, 1};

    auto coast = seconds_between(config.query_epoch, t);
    if (!coast) return Err(std::move(coast).error());
    const double dt = *coast;
    // The coast without impulse is the reference for `extent`; if it fails, no direction is drawn.
    auto nominal = propagation::two_body::propagate(position, velocity, dt, kMu, kIterationCap);
    if (!nominal) return Err(DivertError(DivertPropagationFailed{std::move(nominal).error()}));

    // Every random number is drawn here, on the calling thread.
    const std::size_t attempts = divert_direction_count(config.priority);
    std::vector<Vector3> directions;
    directions.reserve(attempts);
    // Putting the axis in first guarantees at least one sample, even for a half-angle of 0.
    directions.push_back(axis);
    const double cos_half_angle = std::cos(half_angle);
    std::uint64_t stream = config.seed;
    for (std::size_t attempt = 1; attempt < attempts; ++attempt) {
        // Three independent normals scaled to unit length give a direction uniform over the
        // sphere.
        const double g1 = math::standard_normal(stream);
        const double g2 = math::standard_normal(stream);
        const double g3 = math::standard_normal(stream);
        const double length = std::sqrt(g1 * g1 + g2 * g2 + g3 * g3);
        // Skips a triple too short to be normalised reliably; it is not drawn again.
        if (length < 1e-12) continue;
        const Vector3 d{g1 / length, g2 / length, g3 / length};
        // Both vectors have unit length, so the dot product is the cosine of the angle between
        // them: a half-angle of π/3 keeps products from 0.5 up. Rejected draws are not replaced,
        // so a hemisphere keeps about half of them.
        if (d[0] * axis[0] + d[1] * axis[1] + d[2] * axis[2] >= cos_half_angle) directions.push_back(d);
    }

    // Consecutive chunks of ⌈K/W⌉ directions; each chunk stops at its first failure.
    const std::size_t count = directions.size();
    const std::size_t workers = std::max<std::size_t>(core::thread_count(), 1);
    // 100 directions on 8 workers give chunks of 13, hence 8 chunks with 9 in the last; 5
    // directions give 5 chunks of one.
    const std::size_t chunk = std::max<std::size_t>(1, (count + workers - 1) / workers);
    const std::size_t chunks = (count + chunk - 1) / chunk;
    struct ChunkResult {
        std::vector<DivertSample> samples;
        std::optional<std::string> failure;
    };
    std::vector<ChunkResult> results(chunks);
    core::parallel_for(chunks, [&](std::size_t c) {
        // Each task writes only to its own preallocated slot, so no lock is needed.
        ChunkResult& result = results[c];
        const std::size_t begin = c * chunk;
        const std::size_t end = std::min(count, begin + chunk);
        result.samples.reserve(end - begin);
        for (std::size_t k = begin; k < end; ++k) {
            const Vector3& d = directions[k];
            // The impulse always has the full budget as its length, so samples differ in direction
            // only; a budget of 0 puts them all on the nominal coast.
            const Vector3 impulse{budget * d[0], budget * d[1], budget * d[2]};
            const Vector3 diverted{velocity[0] + impulse[0], velocity[1] + impulse[1], velocity[2] + impulse[2]};
            auto moved = propagation::two_body::propagate(position, diverted, dt, kMu, kIterationCap);
            if (!moved) {
                result.failure = std::move(moved).error();
                return;
            }
            result.samples.push_back(DivertSample{state_at(config.query_epoch, *moved), CartesianVector{impulse}});
        }
    });

    LaunchReachableSet set;
    set.samples.reserve(count);
    for (ChunkResult& result : results) {
        // Read in chunk order, so the failure reported is the one with the lowest direction index,
        // whichever task ended first.
        if (result.failure) return Err(DivertError(DivertPropagationFailed{std::move(*result.failure)}));
        set.samples.insert(set.samples.end(), result.samples.begin(), result.samples.end());
    }
    set.nominal = state_at(config.query_epoch, *nominal);
    set.epoch = config.query_epoch;
    set.budget = budget;
    return set;
}

}  // namespace velunor::elements
