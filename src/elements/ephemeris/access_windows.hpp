// Access windows of one observer and one target over a SensorAccessGrid: the margin at every
// sample, a tracker that notices each change of sign, and edge refinement between the two
// evaluation epochs around it with the epoch root refiner. Windows shorter than the constraints'
// minimum duration are dropped.
//
// Four bore modes say where the sensor points: Target (towards a tracked ephemeris), Horizon (an
// azimuth and elevation in the observer's geocentric local frame), Inertial (a constant right
// ascension and declination) and Zenith (away from the Earth's centre). The bore is formed per
// sample by the caller (fill_bores) and recomputed here at refinement epochs.
//
// Nothing here fails: whatever cannot be obtained at an epoch (a position, the Sun, the Moon, a
// bore, a transmitter rotation) counts as out of access there. Differences of epochs of two time
// systems without the tables that relate them stop the sweep with time::EpochSubtractionError;
// callers decide how that surfaces.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "elements/ephemeris/access_grid.hpp"
#include "elements/ephemeris/access_margin.hpp"
#include "elements/ephemeris/ephemeris.hpp"
#include "elements/ephemeris/exclusion_bodies.hpp"
#include "elements/sensor_access.hpp"
#include "elements/sensor_constraints.hpp"

namespace velunor::elements {

enum class BoreMode : std::uint8_t { Target, Horizon, Inertial, Zenith };

// The definition of a bore mode.
struct AccessBore {
    BoreMode mode = BoreMode::Zenith;
    const Ephemeris* tracked = nullptr;  // Target: the ephemeris the sensor follows
    double east = 0.0;                   // Horizon: sin Az cos El
    double north = 0.0;                  // Horizon: cos Az cos El
    double up = 0.0;                     // Horizon: sin El
    CartesianVector direction{};         // Inertial: the unit vector of RA and Dec

    [[nodiscard]] static AccessBore target(const Ephemeris& tracked) noexcept;
    [[nodiscard]] static AccessBore horizon(double azimuth, double elevation) noexcept;
    [[nodiscard]] static AccessBore inertial(double right_ascension, double declination) noexcept;
    [[nodiscard]] static AccessBore zenith() noexcept;
};

// Ground transmitters illuminating targets for a bistatic sensor host, index-aligned: Earth-fixed
// positions (km), elevation masks (rad) and maximum range products (km^2).
struct AccessTransmitters {
    std::vector<CartesianVector> earth_fixed;
    std::vector<double> minimum_elevations;
    std::vector<double> maximum_range_products;
};

// The bore e·East + n·North + u·Up of the geocentric local frame at `position` (Up radial, East
// about the z axis); none for a zero or non-finite position or one on the z axis.
[[nodiscard]] std::optional<CartesianVector> horizon_bore(const CartesianVector& position, double east,
                                                          double north, double up) noexcept;

// One bore per sample of the grid by the rule of the mode (Target: the tracked ephemeris's state
// at the sample epoch minus the observer position, absent when the lookup fails).
[[nodiscard]] std::vector<std::optional<CartesianVector>> fill_bores(const SensorAccessGrid& grid,
                                                                     const AccessBore& bore);

// What the margin at a sample reads.
struct AccessSampleContext {
    const SensorAccessGrid* grid = nullptr;
    std::optional<std::span<const CartesianVector>> sampled_target_positions;
    const Ephemeris* target = nullptr;
    std::span<const std::optional<CartesianVector>> bores;
    const AccessTransmitters* transmitters = nullptr;
    const bodies::SensorConstraints* constraints = nullptr;
    // The tables of the declared Sun and Moon gates, looked up once for the sweep
    // (ephemeris::exclusion_tables); when absent, each margin looks them up itself.
    std::optional<ephemeris::ExclusionTables> exclusion_tables;
};

// What the margin at an arbitrary epoch reads. The scratch buffer holds the transmitters rotated
// at the epoch; one context belongs to one sweep on one thread.
struct AccessMarginContext {
    const Ephemeris* observer = nullptr;
    const Ephemeris* target = nullptr;
    const SensorAccessGrid* grid = nullptr;
    AccessBore bore{};
    const AccessTransmitters* transmitters = nullptr;
    const bodies::SensorConstraints* constraints = nullptr;
    mutable std::vector<CartesianVector> transmitter_scratch;
    // As AccessSampleContext::exclusion_tables.
    std::optional<ephemeris::ExclusionTables> exclusion_tables;
};

namespace ephemeris {

// The margin at sample i of the grid; -inf where a value it needs is missing. A declared Sun or
// Moon gate (minimum_sun_angle or minimum_moon_angle > 0) is judged against exclusion_sun_at or
// exclusion_moon_at, widened by the body's error bound, not against the grid's samples (the
// grid's Sun still casts the shadows); an undeclared gate takes the grid's body as before.
[[nodiscard]] double access_margin_at_sample(const AccessSampleContext& context, std::size_t i);

// The margin at any epoch in the context's bore mode; none where the geometry cannot be formed.
// The Sun and Moon come from cubic interpolation of the grid's samples where possible, else from
// the analytic series; declared Sun and Moon gates take their bodies as at a sample.
[[nodiscard]] std::optional<double> access_margin_at(const AccessMarginContext& context,
                                                     const time::ModifiedJulianDate& t);

}  // namespace ephemeris

// The running state of one sweep.
struct AccessWindowTracker {
    time::ModifiedJulianDate previous_epoch{};
    double previous_margin = 0.0;
    bool in_access = false;
    std::optional<time::ModifiedJulianDate> open_start;
    std::vector<events::SensorAccess> windows;
    std::string observer_id;
    std::string target_id;
    const AccessMarginContext* margins = nullptr;

    // Takes the next evaluation epoch and its margin: refines an entering or leaving edge between
    // the previous epoch and `t`, and closes a window on leaving.
    void step(const time::ModifiedJulianDate& t, double margin);
};

namespace ephemeris {

// The whole sweep of one target over a grid built on `observer`: the common range of the target
// and the grid, the margin there and at every sample inside it, refined edges, an open window
// closed at the range end and the minimum-duration filter. `bores` holds one bore per sample,
// formed with `bore`'s rule. `sampled_target_positions` (one per sample, NaN where absent)
// replaces the target lookups at samples; `transmitters` makes the sensor bistatic.
[[nodiscard]] events::SensorAccessReport sensor_access_over_grid(
    const Ephemeris& observer, const SensorAccessGrid& grid, std::span<const std::optional<CartesianVector>> bores,
    const Ephemeris& target, const bodies::SensorConstraints& constraints, const AccessBore& bore,
    std::optional<std::span<const CartesianVector>> sampled_target_positions = std::nullopt,
    const AccessTransmitters* transmitters = nullptr);

}  // namespace ephemeris
}  // namespace velunor::elements
