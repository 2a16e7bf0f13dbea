// What a tracklet's sensor watched while it recorded the arc, and whether a candidate satellite
// passed through that watched volume. The volume is a run of coverage frames, one per distinct
// observation epoch (where the sensor was, where it looked, how wide it could see and how widely
// the recorded lines of sight spread), swept between consecutive frames. A report tests the
// candidate at every frame epoch and, by a bounded bisection with a rate bound as its gate, in
// the intervals between them, so a candidate crossing the volume between two measurements is
// found. All geometry is TEME; everything is a pure function of its inputs.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "elements/cartesian.hpp"
#include "estimation/tracklet.hpp"
#include "time/modified_julian_date.hpp"

namespace velunor::bodies {
struct Satellite;
}
namespace velunor::elements {
struct Ephemeris;
}

namespace velunor::estimation {

struct TrackCoverageFrame {
    time::ModifiedJulianDate epoch{};
    elements::CartesianVector observer_position{};  // mean observer position [km]
    elements::CartesianVector boresight{};          // unit mean line of sight
    double coverage_half_angle = 0.0;               // the sensor's reach about the boresight [rad]
    double lane_half_angle = 0.0;                   // widest recorded line of sight from the boresight [rad]
    std::uint64_t observation_count = 0;

    bool operator==(const TrackCoverageFrame&) const = default;
};

// The step before frame b of a pair (a, b); values only when valid.
struct CoverageStep {
    bool valid = false;
    double duration = 0.0;                           // epoch_b − epoch_a [s]
    double reach = 0.0;                              // larger coverage half-angle of the pair [rad]
    double floor = 0.0;                              // reach / 8, the refinement floor [rad]
    elements::CartesianVector observer_velocity{};  // [km/s]
    double boresight_rate = 0.0;                    // [rad/s]
};

struct TrackCoverageReport {
    std::string tracklet_id;
    std::string satellite_id;
    bool covered = false;
    std::optional<time::ModifiedJulianDate> first_covered_epoch;
    std::optional<time::ModifiedJulianDate> last_covered_epoch;
    double minimum_boresight_angle = 0.0;  // +∞ when no state could be read
    std::optional<time::ModifiedJulianDate> closest_epoch;
    double coverage_half_angle_at_closest = 0.0;
    std::uint64_t observations_while_covered = 0;

    bool operator==(const TrackCoverageReport&) const = default;
};

namespace tracklet_coverage {

inline constexpr std::string_view kEmptyTracklet = "an empty tracklet defines no covered volume";

// Bisection evaluations allowed per interval.
inline constexpr int kSweepBudget = 512;

// The frames ascending by epoch (days, nanoseconds, time system; no conversion). Texts: the empty
// tracklet, "tracklet <id> reports no pointing on any measurement, so it defines no covered
// volume", or the message of a topocentric state that cannot be brought into TEME.
[[nodiscard]] Result<std::vector<TrackCoverageFrame>, std::string> build_coverage_frames(const Tracklet& tracklet);

// One step per consecutive pair of frames. A pair whose epoch difference cannot be formed (time
// systems apart without the tables) or is not positive gives an invalid step.
[[nodiscard]] std::vector<CoverageStep> build_coverage_steps(std::span<const TrackCoverageFrame> frames);

// The angle [rad, in [0, π]] of a target position seen from an observer against a boresight;
// +∞ when it is not finite (target at the observer, a non-finite component).
[[nodiscard]] double boresight_angle(const elements::CartesianVector& target,
                                     const elements::CartesianVector& observer,
                                     const elements::CartesianVector& boresight) noexcept;

// The boresight angle of each frame's state (+∞ for a missing state); one state per frame.
[[nodiscard]] std::vector<double> frame_boresight_angles(
    std::span<const TrackCoverageFrame> frames, std::span<const std::optional<elements::CartesianState>> states);

// What the tracklet saw of the satellite; states read with Satellite::state_at_epoch in TEME, a
// failed read counting as no state. Fails only as build_coverage_frames does.
[[nodiscard]] Result<TrackCoverageReport, std::string> build_coverage_report(const Tracklet& tracklet,
                                                                              const bodies::Satellite& satellite);

// The covered flag of the report's scan and sweep, the interval midpoints read from the
// ephemeris (converted to TEME when held in another frame; a failure counts as no state).
// `angles` and `states` hold one entry per frame.
[[nodiscard]] bool is_covered_by_ephemeris(std::span<const TrackCoverageFrame> frames,
                                           std::span<const CoverageStep> steps, std::span<const double> angles,
                                           std::span<const std::optional<elements::CartesianState>> states,
                                           const elements::Ephemeris& ephemeris);

// minimum_boresight_angle − coverage_half_angle_at_closest.
[[nodiscard]] double coverage_margin(const TrackCoverageReport& report) noexcept;

}  // namespace tracklet_coverage
}  // namespace velunor::estimation
