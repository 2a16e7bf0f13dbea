/*
 * Checks the settings of an injection sweep and reads a finished envelope back as flat columns,
 * (min, max) bands and short texts. The readers pass a small accessor to one of two shared
 * templates, one collecting a value per sample and the other folding the samples into a band.
 * Columns follow the stored sample order, so the same index means the same sample across the
 * scalar ones, while positions and velocities take three numbers per sample. The envelope is not
 * changed or cached from, so each call walks the samples again. The error types at the end only
 * add their text to a string the caller owns.
 */
#include "elements/injection_envelope.hpp"

#include <cmath>
#include <limits>

#include "core/float_text.hpp"

namespace velunor::elements {
namespace {

// The double nearest π/2, so an upper bound computed as π/2 in double precision compares equal and
// is accepted.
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
        // Two separate tests, not an else-if, because the first number has to set both ends. The
        // values 0.4, NaN, 0.2 go from (inf, -inf) to (0.4, 0.4), stay there, and end at (0.2,
        // 0.4).
        if (value < low) low = value;
        if (value > high) high = value;
    }
    // An envelope with no samples returns the starting pair, low above high, which no real band
    // can be.
    return {low, high};
}

}  // namespace

// Tests run in a fixed order and the first failure is returned, so a configuration with several
// faults reports only one. The finiteness tests precede the range tests to give NaN and infinite
// bounds their own message.
Status<std::string> validate(const InjectionEnvelopeConfig& config) {
    const auto [kick_min, kick_max] = config.kick_angle_range;
    const auto [energy_min, energy_max] = config.energy_range;
    if (!std::isfinite(kick_min) || !std::isfinite(kick_max)) {
        return Err{std::string("kick-angle bounds must be finite")};
    }
    // Equal bounds pass, which fixes the kick angle to one value; zero is allowed here.
    if (!(0.0 <= kick_min && kick_min <= kick_max && kick_max <= kHalfPi)) {
        return Err{std::string("kick-angle range must satisfy 0 <= min <= max <= pi/2")};
    }
    if (!std::isfinite(energy_min) || !std::isfinite(energy_max)) {
        return Err{std::string("energy-allocation bounds must be finite")};
    }
    // Unlike the kick angle, the lower bound must be above zero: (0, 0.5) is refused, while (1, 1)
    // passes.
    if (!(0.0 < energy_min && energy_min <= energy_max && energy_max <= 1.0)) {
        return Err{std::string("energy-allocation range must satisfy 0 < min <= max <= 1")};
    }
    // Only finiteness is required of the floor, so a negative altitude is accepted.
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

// Components are laid end to end, so sample i occupies indices 3i to 3i + 2.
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
            // The NaN triple keeps the stride at three. If the second of three samples has no
            // velocity, indices 3 to 5 are NaN and the third sample still starts at 6; skipping it
            // would shift every later sample.
            values.insert(values.end(), {kNaN, kNaN, kNaN});
        }
    }
    return values;
}

double excluded_fraction(const InjectionEnvelope& envelope) noexcept {
    // Both counts become doubles before dividing, so 25 of 100 gives 0.25 and not an integer
    // quotient. Zero excluded out of zero grid points gives NaN.
    return static_cast<double>(envelope.excluded_count) / static_cast<double>(envelope.total_grid_points);
}

std::pair<double, double> inclination_band(const InjectionEnvelope& envelope) noexcept {
    return band(envelope, [](const InjectionSample& s) { return s.elements.inclination; });
}
std::pair<double, double> raan_band(const InjectionEnvelope& envelope) noexcept {
    return band(envelope, [](const InjectionSample& s) { return s.elements.ascending_node; });
}
std::pair<double, double> apogee_range(const InjectionEnvelope& envelope) noexcept {
    // The apogee radius a(1 + e) less the reference radius, so an altitude: a = 7000 km and e =
    // 0.01 give 7070 km minus that radius. The two ends of the band may come from different
    // samples.
    return band(envelope, [](const InjectionSample& s) {
        return s.elements.semi_major_axis * (1.0 + s.elements.eccentricity) - kInjectionReferenceRadius;
    });
}
std::pair<double, double> perigee_range(const InjectionEnvelope& envelope) noexcept {
    // The perigee radius is a(1 − e), 6930 km for the same orbit, measured from the same reference
    // radius as the apogee.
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

// Appends without clearing, so text the caller has already put in `out` is kept.
void InvalidEnvelopeConfig::append_display(std::string& out) const {
    out += "invalid injection-envelope configuration: ";
    out += message;
}

void EnvelopeAscentFailure::append_display(std::string& out) const {
    out += "ascent failed during the injection sweep: ";
    out += message;
}

void NoAdmissibleInjection::append_display(std::string& out) const {
    out += "no admissible injection orbit over ";
    out += std::to_string(grid_points);
    out += " grid points (all suborbital or non-elliptic)";
}

}  // namespace velunor::elements
