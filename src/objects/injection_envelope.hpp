// The injection envelope: the insertion orbits a launch vehicle reaches from a launch site at one
// liftoff epoch, as the admissible points of a fixed grid of ascents (launch azimuth × pitch-over
// kick angle × energy allocation). This header holds the sweep's configuration with its checks,
// the admissible samples, the envelope with its column and summary reads, and the sweep's error.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "core/debug_text.hpp"
#include "core/error_family.hpp"
#include "core/record_fields.hpp"
#include "core/result.hpp"
#include "elements/cartesian.hpp"
#include "elements/keplerian.hpp"
#include "frames/model_fidelity.hpp"
#include "objects/ascent_profile/ascent_profile.hpp"
#include "objects/ascent_profile/kick_trigger.hpp"
#include "time/modified_julian_date.hpp"

namespace velunor::elements {

// The equatorial radius above which perigee and apogee altitudes are counted [km].
inline constexpr double kInjectionReferenceRadius = 6378.137;

struct InjectionEnvelopeConfig {
    // Grid density and ascent step.
    frames::PerformancePriority priority = frames::PerformancePriority::Balanced;
    KickTrigger kick_trigger = KickTrigger::altitude(2000.0);
    std::pair<double, double> kick_angle_range{0.30, 0.60};  // (min, max) [rad]
    std::pair<double, double> energy_range{0.85, 1.0};       // (min, max) fractions of the burn-to-depletion time
    double perigee_altitude_floor = 0.0;                     // [km]

    bool operator==(const InjectionEnvelopeConfig&) const = default;
};

// The first failing check of a configuration, in this order: kick bounds finite; 0 <= min <= max
// <= π/2; energy bounds finite; 0 < min <= max <= 1; floor finite. Neither the trigger nor the
// priority is checked here.
[[nodiscard]] Status<std::string> validate(const InjectionEnvelopeConfig& config);

// Points per grid axis: 3 (Speed), 5 (Balanced), 7 (Precision).
[[nodiscard]] constexpr std::uint64_t grid_points_per_axis(frames::PerformancePriority priority) noexcept {
    return (2u * static_cast<std::uint64_t>(priority)) ^ 7u;
}

class InjectionEnvelopeError;

// One admissible grid point.
struct InjectionSample {
    double launch_azimuth = 0.0;     // rad in [0, 2π), clockwise from north
    double kick_angle = 0.0;         // rad off vertical
    double energy_allocation = 0.0;  // 0 < e <= 1
    CartesianState state{};          // injection state in TEME at its own injection epoch
    KeplerianElements elements{};    // osculating, mu = 398600.4418 km³/s²

    bool operator==(const InjectionSample&) const = default;
};

struct InjectionEnvelope {
    time::ModifiedJulianDate launch_epoch{};
    InjectionEnvelopeConfig config{};
    // Grid-traversal order: azimuth outermost, then kick angle, then energy allocation.
    std::vector<InjectionSample> samples;
    std::uint64_t total_grid_points = 0;
    std::uint64_t excluded_count = 0;
    // Of the excluded points, those whose ascent came down to the ground before injection.
    std::uint64_t ground_impact_count = 0;

    [[nodiscard]] std::size_t size() const noexcept { return samples.size(); }

    bool operator==(const InjectionEnvelope&) const = default;

    // Flies the n³ grid (launch azimuth across the site's corridor × kick angle × cutoff fraction
    // of the burn-to-depletion time) from `liftoff_state`, the pad in TEME at `launch_epoch`, in
    // parallel, and keeps the closed orbits whose perigee altitude reaches the floor. A point whose
    // ascent meets the ground is excluded and counted in ground_impact_count. The first
    // failed grid point in grid order fails the sweep. The result does not depend on the number of
    // threads.
    [[nodiscard]] static Result<InjectionEnvelope, InjectionEnvelopeError> sweep(
        const bodies::LaunchVehicle& vehicle, const bodies::LaunchSite& site,
        const time::ModifiedJulianDate& launch_epoch, const InjectionEnvelopeConfig& config,
        const CartesianState& liftoff_state);
};

namespace injection_envelope {

// One value per sample, in sample order.
[[nodiscard]] std::vector<double> launch_azimuths(const InjectionEnvelope& envelope);
[[nodiscard]] std::vector<double> kick_angles(const InjectionEnvelope& envelope);
[[nodiscard]] std::vector<double> energy_allocations(const InjectionEnvelope& envelope);
[[nodiscard]] std::vector<double> semi_major_axes(const InjectionEnvelope& envelope);
[[nodiscard]] std::vector<double> eccentricities(const InjectionEnvelope& envelope);
[[nodiscard]] std::vector<double> inclinations(const InjectionEnvelope& envelope);
[[nodiscard]] std::vector<double> ascending_nodes(const InjectionEnvelope& envelope);
[[nodiscard]] std::vector<double> arguments_of_periapsis(const InjectionEnvelope& envelope);
[[nodiscard]] std::vector<double> mean_anomalies(const InjectionEnvelope& envelope);

// x, y, z of each sample's TEME position [km], flat.
[[nodiscard]] std::vector<double> positions(const InjectionEnvelope& envelope);
// vx, vy, vz of each sample [km/s], flat; three quiet NaNs for a state without velocity.
[[nodiscard]] std::vector<double> velocities(const InjectionEnvelope& envelope);

// excluded_count / total_grid_points.
[[nodiscard]] double excluded_fraction(const InjectionEnvelope& envelope) noexcept;

// (min, max) over the samples, NaN values skipped; (+inf, -inf) over no samples. The node band is
// a plain minimum and maximum, without wrap-around across 0.
[[nodiscard]] std::pair<double, double> inclination_band(const InjectionEnvelope& envelope) noexcept;
[[nodiscard]] std::pair<double, double> raan_band(const InjectionEnvelope& envelope) noexcept;
// a(1 + e) − 6378.137 and a(1 − e) − 6378.137 [km].
[[nodiscard]] std::pair<double, double> apogee_range(const InjectionEnvelope& envelope) noexcept;
[[nodiscard]] std::pair<double, double> perigee_range(const InjectionEnvelope& envelope) noexcept;

// "InjectionEnvelope(samples=118, excluded=7)".
[[nodiscard]] std::string repr(const InjectionEnvelope& envelope);
// "InjectionSample(azimuth=1.2, kick=0.3, energy=0.85)".
[[nodiscard]] std::string repr(const InjectionSample& sample);

}  // namespace injection_envelope

// ---- the sweep's error --------------------------------------------------------------------------

struct InvalidEnvelopeConfig {
    static constexpr std::string_view kind_name = "InvalidConfig";
    std::string message;  // the failing check's text
    void append_display(std::string& out) const;
    void debug_fields(core::DebugTuple& fields) const { fields.field(message); }
    bool operator==(const InvalidEnvelopeConfig&) const = default;
};
struct EnvelopeAscentFailure {
    static constexpr std::string_view kind_name = "Ascent";
    AscentError error;  // the first failed grid point's, whole
    void append_display(std::string& out) const;
    void debug_fields(core::DebugTuple& fields) const { fields.field(error); }
    bool operator==(const EnvelopeAscentFailure&) const = default;
};
struct NoAdmissibleInjection {
    static constexpr std::string_view kind_name = "NoAdmissible";
    std::uint64_t grid_points = 0;
    void append_display(std::string& out) const;
    void debug_fields(core::DebugTuple& fields) const { fields.field(grid_points); }
    bool operator==(const NoAdmissibleInjection&) const = default;
};

enum class InjectionEnvelopeErrorKind : std::uint8_t { InvalidConfig, Ascent, NoAdmissible };

class InjectionEnvelopeError
    : public core::ErrorFamily<InjectionEnvelopeErrorKind, InvalidEnvelopeConfig, EnvelopeAscentFailure,
                               NoAdmissibleInjection> {
public:
    using ErrorFamily::ErrorFamily;
};

}  // namespace velunor::elements

template <>
struct velunor::core::RecordFields<velunor::elements::InjectionSample> {
    using R = velunor::elements::InjectionSample;
    static constexpr std::string_view name = "InjectionSample";
    static constexpr std::tuple fields{
        field("launch_azimuth", &R::launch_azimuth, "Commanded launch azimuth, clockwise from north [rad; 0..2π)."),
        field("kick_angle", &R::kick_angle, "Pitch-over kick angle off vertical [rad]."),
        field("energy_allocation", &R::energy_allocation,
              "Commanded cutoff time as a fraction of the burn-to-depletion time (0 < e <= 1)."),
        field("state", &R::state, "Injection state in TEME at its own injection epoch [km, km/s]."),
        field("elements", &R::elements, "Osculating Keplerian elements of the state (mu = 398600.4418 km³/s²)."),
    };
};
