/*
 * Flies a grid of ascents, keeps the admissible orbits as an envelope, and reads that envelope
 * back as columns, ranges and text. The sweep checks the configuration, builds one axis per grid
 * dimension, flies the points in parallel and then folds the outcomes serially, in grid order,
 * into samples and counts. Each task writes only to its own outcome slot, so the order in which
 * tasks finish cannot change the result. Scalar columns and bands go through two small templates
 * that take the member to read as a lambda.
 */
#include "objects/injection_envelope.hpp"

#include <cmath>
#include <limits>

#include "core/float_text.hpp"
#include "core/thread_pool.hpp"

namespace velunor::elements {
namespace {

constexpr double kHalfPi = 1.5707963267948966;

template <class Read>
std::vector<double> column(const InjectionEnvelope& envelope, Read read) {
    std::vector<double> values;
    values.reserve(envelope.samples.size());
    for (const InjectionSample& sample : envelope.samples) values.push_back(read(sample));
    return values;
}

// (min, max) starting at (+inf, -inf); a NaN never replaces a number already held.
template <class Read>
std::pair<double, double> band(const InjectionEnvelope& envelope, Read read) noexcept {
    double low = std::numeric_limits<double>::infinity();
    double high = -std::numeric_limits<double>::infinity();
    for (const InjectionSample& sample : envelope.samples) {
        const double value = read(sample);
        // The two tests stay independent: the first number lies below +inf and above -inf, so it
        // must set both ends. With an else, a single sample of 0.9 would give (0.9, -inf).
        if (value < low) low = value;
        if (value > high) high = value;
    }
    return {low, high};
}

}  // namespace

Status<std::string> validate(const InjectionEnvelopeConfig& config) {
    const auto [kick_min, kick_max] = config.kick_angle_range;
    const auto [energy_min, energy_max] = config.energy_range;
    if (!std::isfinite(kick_min) || !std::isfinite(kick_max)) {
        return Err{std::string("kick-angle bounds must be finite")};
    }
    // The bounds are inclusive, so min equal to max passes; the axis then repeats that angle and
    // the grid still has its n³ points.
    if (!(0.0 <= kick_min && kick_min <= kick_max && kick_max <= kHalfPi)) {
        return Err{std::string("kick-angle range must satisfy 0 <= min <= max <= pi/2")};
    }
    if (!std::isfinite(energy_min) || !std::isfinite(energy_max)) {
        return Err{std::string("energy-allocation bounds must be finite")};
    }
    // Zero is refused while 1 is allowed: the fraction scales the burn-to-depletion time, so 0
    // would put the cutoff at time zero, and 1 means burning to depletion with no commanded
    // cutoff.
    if (!(0.0 < energy_min && energy_min <= energy_max && energy_max <= 1.0)) {
        return Err{std::string("energy-allocation range must satisfy 0 < min <= max <= 1")};
    }
    if (!std::isfinite(config.perigee_altitude_floor)) return Err{std::string("perigee-altitude floor must be finite")};
    return Unit{};
}

namespace injection_envelope {

std::vector<double> launch_azimuths(const InjectionEnvelope& envelope) {
    return column(envelope, [](const InjectionSample& s) { return s.launch_azimuth; });
}
std::vector<double> kick_angles(const InjectionEnvelope& envelope) {
    return column(envelope, [](const InjectionSample& s) { return s.kick_angle; });
}
std::vector<double> energy_allocations(const InjectionEnvelope& envelope) {
    return column(envelope, [](const InjectionSample& s) { return s.energy_allocation; });
}
std::vector<double> semi_major_axes(const InjectionEnvelope& envelope) {
    return column(envelope, [](const InjectionSample& s) { return s.elements.semi_major_axis; });
}
std::vector<double> eccentricities(const InjectionEnvelope& envelope) {
    return column(envelope, [](const InjectionSample& s) { return s.elements.eccentricity; });
}
std::vector<double> inclinations(const InjectionEnvelope& envelope) {
    return column(envelope, [](const InjectionSample& s) { return s.elements.inclination; });
}
std::vector<double> ascending_nodes(const InjectionEnvelope& envelope) {
    return column(envelope, [](const InjectionSample& s) { return s.elements.ascending_node; });
}
std::vector<double> arguments_of_periapsis(const InjectionEnvelope& envelope) {
    return column(envelope, [](const InjectionSample& s) { return s.elements.argument_of_periapsis; });
}
std::vector<double> mean_anomalies(const InjectionEnvelope& envelope) {
    return column(envelope, [](const InjectionSample& s) { return s.elements.mean_anomaly; });
}

std::vector<double> positions(const InjectionEnvelope& envelope) {
    std::vector<double> values;
    values.reserve(3 * envelope.samples.size());
    for (const InjectionSample& sample : envelope.samples) {
        values.insert(values.end(), sample.state.position.inner.begin(), sample.state.position.inner.end());
    }
    return values;
}

std::vector<double> velocities(const InjectionEnvelope& envelope) {
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    std::vector<double> values;
    values.reserve(3 * envelope.samples.size());
    for (const InjectionSample& sample : envelope.samples) {
        if (sample.state.velocity) {
            values.insert(values.end(), sample.state.velocity->inner.begin(), sample.state.velocity->inner.end());
        } else {
            // A missing velocity still fills its three entries; skipping it would shift every
            // later sample off its row and out of step with positions().
            values.insert(values.end(), {kNaN, kNaN, kNaN});
        }
    }
    return values;
}

double excluded_fraction(const InjectionEnvelope& envelope) noexcept {
    // Both counts are converted before dividing, since integer division would give 0 for 7 of 125
    // instead of 0.056. A default-constructed envelope has 0 of 0 and yields NaN.
    return static_cast<double>(envelope.excluded_count) / static_cast<double>(envelope.total_grid_points);
}

std::pair<double, double> inclination_band(const InjectionEnvelope& envelope) noexcept {
    return band(envelope, [](const InjectionSample& s) { return s.elements.inclination; });
}
std::pair<double, double> raan_band(const InjectionEnvelope& envelope) noexcept {
    return band(envelope, [](const InjectionSample& s) { return s.elements.ascending_node; });
}
std::pair<double, double> apogee_range(const InjectionEnvelope& envelope) noexcept {
    return band(envelope, [](const InjectionSample& s) {
        return s.elements.semi_major_axis * (1.0 + s.elements.eccentricity) - kInjectionReferenceRadius;
    });
}
// With a = 6878.137 km and e = 0.01 the perigee altitude is about 431.22 km and the apogee
// altitude about 568.78 km. The expression matches the floor test in sweep(), so the lower end for
// a swept envelope does not fall under its configured floor.
std::pair<double, double> perigee_range(const InjectionEnvelope& envelope) noexcept {
    return band(envelope, [](const InjectionSample& s) {
        return s.elements.semi_major_axis * (1.0 - s.elements.eccentricity) - kInjectionReferenceRadius;
    });
}

std::string repr(const InjectionEnvelope& envelope) {
    return "InjectionEnvelope(samples=" + std::to_string(envelope.samples.size()) +
           ", excluded=" + std::to_string(envelope.excluded_count) + ")";
}

std::string repr(const InjectionSample& sample) {
    std::string out = "InjectionSample(azimuth=";
    core::append_float_display(out, sample.launch_azimuth);
    out += ", kick=";
    core::append_float_display(out, sample.kick_angle);
    out += ", energy=";
    core::append_float_display(out, sample.energy_allocation);
    out += ')';
    return out;
}

}  // namespace injection_envelope

void InvalidEnvelopeConfig::append_display(std::string& out) const {
    out += "invalid injection-envelope configuration: ";
    out += message;
}

void EnvelopeAscentFailure::append_display(std::string& out) const {
    out += "ascent failed during the injection sweep: ";
    error.append_display(out);
}

void NoAdmissibleInjection::append_display(std::string& out) const {
    out += "no admissible injection orbit over ";
    out += std::to_string(grid_points);
    out += " grid points (all suborbital or non-elliptic)";
}

namespace {

// One grid point's outcome, written by its worker into its own slot.
struct GridOutcome {
    // Excluded has to stay the default: a task that returns early because the orbit is not closed
    // or its perigee is too low leaves the slot as it was, and the fold counts it as excluded.
    enum class Kind : std::uint8_t { Excluded, GroundImpact, Admissible, Failed } kind = Kind::Excluded;
    InjectionSample sample{};
    std::optional<AscentError> error;
};

// n values from `low` to `high`, the last exactly `high`.
std::vector<double> axis(double low, double high, std::uint64_t n) {
    std::vector<double> values(n);
    const double divisions = static_cast<double>(n - 1);
    // The loop stops one short because the formula may round to something other than `high`. From
    // 0.85 to 1.0 with n = 5 the values are 0.85, 0.8875, 0.925, 0.9625 and 1.0, and the exact 1.0
    // matters: sweep() sets a cutoff for anything below it.
    for (std::uint64_t k = 0; k + 1 < n; ++k) values[k] = low + ((high - low) * static_cast<double>(k)) / divisions;
    values[n - 1] = high;
    return values;
}

// Azimuths across the corridor, reduced into [0, 2π); the last is the corridor's maximum.
std::vector<double> azimuth_axis(double low, double high, std::uint64_t n) {
    // A minimum above the maximum means the corridor runs through north. From 5.5 to 0.5 rad the
    // width is 0.5 + (2π - 5.5), about 1.283, and five azimuths come out near 5.5, 5.821, 6.142,
    // 0.179 and 0.5.
    const double width = low <= high ? high + (-low) : high + (kTwoPi - low);
    std::vector<double> values(n);
    const double divisions = static_cast<double>(n - 1);
    for (std::uint64_t k = 0; k + 1 < n; ++k) {
        double azimuth = std::fmod(low + (width * static_cast<double>(k)) / divisions, kTwoPi);
        // fmod keeps the sign of its first argument, so an azimuth of -0.2 stays negative until a
        // full turn is added, giving about 6.083.
        if (azimuth < 0.0) azimuth += kTwoPi;
        values[k] = azimuth;
    }
    values[n - 1] = high;
    return values;
}

}  // namespace

Result<InjectionEnvelope, InjectionEnvelopeError> InjectionEnvelope::sweep(const bodies::LaunchVehicle& vehicle,
                                                                           const bodies::LaunchSite& site,
                                                                           const time::ModifiedJulianDate& launch_epoch,
                                                                           const InjectionEnvelopeConfig& config,
                                                                           const CartesianState& liftoff_state) {
    if (auto valid = validate(config); !valid) return Err{InjectionEnvelopeError(InvalidEnvelopeConfig{valid.error()})};
    const std::uint64_t n = grid_points_per_axis(config.priority);
    const double step = ascent_step(config.priority);
    const std::vector<double> azimuths = azimuth_axis(site.corridor_min, site.corridor_max, n);
    const std::vector<double> kicks = axis(config.kick_angle_range.first, config.kick_angle_range.second, n);
    const std::vector<double> energies = axis(config.energy_range.first, config.energy_range.second, n);

    double depletion_time = 0.0;
    // Each stage burns for its propellant mass over its mass flow, thrust / (g0 · isp), and the
    // stage times add up. A thrust of 9806.65 N with an isp of 100 s flows 10 kg/s, so 1000 kg of
    // propellant lasts 100 s.
    for (const bodies::LaunchStage& stage : vehicle.stages) {
        depletion_time += stage.propellant_mass() / (stage.thruster.thrust / (9.80665 * stage.thruster.isp));
    }

    struct Point {
        double azimuth, kick, energy;
    };
    std::vector<Point> grid;
    grid.reserve(n * n * n);
    // The nesting fixes the order of the samples and which failure is reported. Index i is a·n² +
    // k·n + e: with n = 5, index 37 is azimuth 1, kick 2, energy 2, counted from 0.
    for (double azimuth : azimuths) {
        for (double kick : kicks) {
            for (double energy : energies) grid.push_back({azimuth, kick, energy});
        }
    }
    // Sized before the tasks start, so each one writes slot i without a lock and nothing
    // reallocates under it.
    std::vector<GridOutcome> outcomes(grid.size());
    const std::optional<CartesianState> liftoff = liftoff_state;

    // Few long, uneven items (the cutoff shortens some flights): one task per grid point.
    core::parallel_for_each_task(grid.size(), [&](std::size_t i) {
        const Point& point = grid[i];
        GridOutcome& outcome = outcomes[i];
        GravityTurnSteering steering{point.kick, config.kick_trigger, std::nullopt};
        // A fraction of exactly 1 leaves the cutoff empty; 0.85 of a 100 s burn sets it to 85 s.
        if (point.energy < 1.0) steering.cutoff = point.energy * depletion_time;
        if (auto checked = check(steering); !checked) {
            outcome.kind = GridOutcome::Kind::Failed;
            outcome.error = std::move(checked).error();
            return;
        }
        auto injection =
            AscentProfile::fly_to_injection(vehicle, site, point.azimuth, launch_epoch, step, steering, liftoff);
        // Tested before the general failure: an ascent that meets the ground is an ordinary grid
        // result, and falling through to Failed would fail the whole sweep.
        if (!injection && injection.error().kind() == AscentErrorKind::GroundImpact) {
            outcome.kind = GridOutcome::Kind::GroundImpact;  // suborbital: excluded
            return;
        }
        if (!injection) {
            outcome.kind = GridOutcome::Kind::Failed;
            outcome.error = std::move(injection).error();
            return;
        }
        // The elements are computed while the state is still in place; it is moved into the sample
        // further down.
        auto elements = to_keplerian(injection->state, kLaunchMu);
        if (!elements) return;  // not a closed orbit: excluded
        const double perigee_altitude =
            elements->semi_major_axis * (1.0 - elements->eccentricity) - kInjectionReferenceRadius;
        // A perigee exactly at the floor is kept.
        if (config.perigee_altitude_floor > perigee_altitude) return;
        outcome.kind = GridOutcome::Kind::Admissible;
        outcome.sample = InjectionSample{point.azimuth, point.kick, point.energy, std::move(injection->state),
                                         *elements};
    });

    InjectionEnvelope envelope;
    envelope.launch_epoch = launch_epoch;
    envelope.config = config;
    envelope.total_grid_points = grid.size();
    // Runs on the calling thread once the flights are over, so the counters need no
    // synchronisation. The first Failed slot ends the sweep, and the samples gathered before it
    // are dropped with the local envelope.
    for (GridOutcome& outcome : outcomes) {
        switch (outcome.kind) {
            case GridOutcome::Kind::Excluded: ++envelope.excluded_count; break;
            case GridOutcome::Kind::GroundImpact:
                ++envelope.excluded_count;
                ++envelope.ground_impact_count;
                break;
            case GridOutcome::Kind::Admissible: envelope.samples.push_back(std::move(outcome.sample)); break;
            case GridOutcome::Kind::Failed:
                return Err{InjectionEnvelopeError(EnvelopeAscentFailure{std::move(*outcome.error)})};
        }
    }
    if (envelope.samples.empty()) return Err{InjectionEnvelopeError(NoAdmissibleInjection{grid.size()})};
    return envelope;
}

}  // namespace velunor::elements
