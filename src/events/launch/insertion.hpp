// Insertion of a launched object onto a suspected orbit. From its injection state the object either
// trims its velocity onto the target orbit at once (when it already sits within 1 km of the target
// orbit's point and near its semi-major axis) or flies a staged insertion: a phasing coast, a
// transfer burn, a coast along the transfer ellipse and a velocity-matching burn at the target
// point. Both end with a settled tail on the reached orbit, and the inserted satellite carries one
// continuous truth arc from injection through that tail.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/debug_text.hpp"
#include "core/error_family.hpp"
#include "core/result.hpp"
#include "elements/cartesian.hpp"
#include "elements/keplerian.hpp"
#include "events/launch/burn_execution.hpp"
#include "frames/model_fidelity.hpp"
#include "objects/launch/launch_kinds.hpp"
#include "objects/satellite/satellite.hpp"
#include "time/modified_julian_date.hpp"

namespace velunor::events::launch {

struct InsertionConfig {
    std::optional<BurnDispersion> dispersion;                    // errors of the two mission burns
    time::TimeSpan ephemeris_step{0, 60'000'000'000};            // step of every arc built
    time::TimeSpan settled_tail{0, 3'600'000'000'000};           // span flown after the last burn
    double staged_energy_gap_fraction = 0.1;                     // relative a gap above which to stage; < 0 always stages
    BurnExecutionMode burn_mode = BurnExecutionMode::Finite;     // how the mission burns are flown
};

// The settings of a new launch into a suspected orbit: the insertion settings (always staged) with
// the parking-orbit altitude of the guided ascent and the fidelity of its integration.
struct NewLaunchConfig {
    std::optional<BurnDispersion> dispersion;
    double parking_altitude = 185.0;  // km above 6378.137 km
    time::TimeSpan settled_tail{0, 3'600'000'000'000};
    time::TimeSpan ephemeris_step{0, 60'000'000'000};
    BurnExecutionMode burn_mode = BurnExecutionMode::Finite;
    frames::PerformancePriority priority = frames::PerformancePriority::Balanced;
};

struct LaunchInsertion {
    bodies::Satellite satellite;  // "interceptor"; its cached ephemeris is the truth arc
    std::vector<time::ModifiedJulianDate> transfer_burn_epochs;  // staged: the departure epoch; direct: none
    std::vector<double> burn_durations;                          // s, per flown burn in flight order
    time::ModifiedJulianDate injection_epoch{};
    time::ModifiedJulianDate settle_epoch{};
    double propellant_consumed = 0.0;  // kg
    bool is_staged = false;
};

struct IllFormedElements {
    static constexpr std::string_view kind_name = "IllFormedElements";
    std::string reason;
    void append_display(std::string& out) const;
    void debug_fields(core::DebugTuple& fields) const { fields.field(reason); }
    bool operator==(const IllFormedElements&) const = default;
};
struct StagedCorrectionNotConverged {
    static constexpr std::string_view kind_name = "StagedCorrectionNotConverged";
    void append_display(std::string& out) const;
    bool operator==(const StagedCorrectionNotConverged&) const = default;
};
// What keeps every transfer of a staged insertion under the safe perigee: which end of the arc, or
// that neither does and still no flight time between them clears it.
enum class UnsafeTransferCause : std::uint8_t {
    TargetPointBelow,     // the target orbit's point lies under the minimum: no arc reaches it safely
    DeparturePointBelow,  // the departure point lies under the minimum: no arc leaves it safely
    NoSafeFlightTime,     // both ends clear it, but no flight time between them gives a safe arc
};
[[nodiscard]] std::string_view unsafe_transfer_cause_name(UnsafeTransferCause cause) noexcept;

struct PerigeeBelowSafeMinimum {
    static constexpr std::string_view kind_name = "PerigeeBelowSafeMinimum";
    double perigee_radius_km = 0.0;
    double minimum_km = 0.0;
    UnsafeTransferCause cause = UnsafeTransferCause::NoSafeFlightTime;
    void append_display(std::string& out) const;
    void debug_fields(core::DebugStruct& fields) const {
        fields.field("perigee_radius_km", perigee_radius_km);
        fields.field("minimum_km", minimum_km);
        fields.field("cause", core::debug_verbatim(unsafe_transfer_cause_name(cause)));
    }
    bool operator==(const PerigeeBelowSafeMinimum&) const = default;
};
struct InsertionPropagationFailed {
    static constexpr std::string_view kind_name = "PropagationFailed";
    std::string reason;
    void append_display(std::string& out) const;
    void debug_fields(core::DebugTuple& fields) const { fields.field(reason); }
    bool operator==(const InsertionPropagationFailed&) const = default;
};

enum class InsertionErrorKind : std::uint8_t {
    IllFormedElements,
    StagedCorrectionNotConverged,
    PerigeeBelowSafeMinimum,
    PropagationFailed,
};

class InsertionError : public core::ErrorFamily<InsertionErrorKind, IllFormedElements, StagedCorrectionNotConverged,
                                                PerigeeBelowSafeMinimum, InsertionPropagationFailed> {
public:
    using ErrorFamily::ErrorFamily;
};

// The smallest perigee radius [km] a corrected staged transfer may have.
inline constexpr double kInsertionMinimumPerigeeKm = 6478.137;

// The refusal of target elements whose perigee lies under the Earth's equatorial surface (6378.137
// km), naming the argument: "{name}'s perigee radius 6000 km (semi_major_axis 6000 km, eccentricity
// 0) lies below the Earth's surface (6378.137 km)". No orbit of an Earth object passes through it.
[[nodiscard]] std::optional<std::string> perigee_below_surface(const elements::KeplerianElements& orbit,
                                                               std::string_view name);

// Flies a new "interceptor" satellite from `injection` (TEME, with velocity) onto `target` (μ =
// 398600.4418 km³/s²): the target point is the target elements' state at the injection epoch, and a
// staged insertion reaches it later on its own orbit and matches its velocity there. The inputs are
// read only; on failure every satellite built is dropped.
[[nodiscard]] Result<LaunchInsertion, InsertionError> insert_onto_orbit(const elements::CartesianState& injection,
                                                                        const elements::KeplerianElements& target,
                                                                        const InsertionConfig& config);

}  // namespace velunor::events::launch
