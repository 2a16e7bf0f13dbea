// The Sun and the Moon: their positions at any epoch, from the tabulated sun.441 and moon.441
// tables (TEME, loaded once per process) or from low-precision analytic series (mean equator of
// date); the tables' states; radiation pressure with a conical Earth shadow; and the third-body
// attraction of the Sun, the Moon or the Earth.
//
// Every Sun or Moon direction of the library comes from here: force models, sensor visibility,
// access sampling, photometry and lighting. Callers that run a parallel batch preload both tables
// first (preload_celestial_table on sun_table(), then moon_table()), so that no worker reads a file.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "elements/cartesian.hpp"
#include "elements/ephemeris/ephemeris.hpp"
#include "environment/celestial_body.hpp"
#include "frames/matrix3.hpp"
#include "frames/model_fidelity.hpp"
#include "time/modified_julian_date.hpp"

namespace velunor::bodies {

// One process-wide tabulated body: its names and its load-once table (see sun_moon.cpp).
struct CelestialTable;

// The two tables: body names "sun" and "moon", files "sun.441" and "moon.441" in the data directory.
[[nodiscard]] CelestialTable& sun_table() noexcept;
[[nodiscard]] CelestialTable& moon_table() noexcept;

// The body name and the managed file name of a table.
[[nodiscard]] std::string_view body_name(const CelestialTable& table) noexcept;
[[nodiscard]] std::string_view file_name(const CelestialTable& table) noexcept;

// The loaded table, loading it on first use; none when the file cannot be read. A path whose load
// failed is not read again until a preload succeeds or the data directory resolves elsewhere.
// Once loaded, a call takes no lock and allocates nothing.
[[nodiscard]] const elements::Ephemeris* celestial_table(CelestialTable& table);

// Why the table's file, present in the data directory, could not be used at the last lazy load;
// none when the table is loaded, has not been tried, or its file is missing.
struct TableRefusal {
    // A damaged file: the file name, its path and the reader's error. Epochs the leap-second table
    // could not convert: that table's own refusal, naming tai-utc.dat (and the line it refuses).
    std::string text;
    bool leap_seconds = false;  // the leap-second table's refusal, not the file's
};
[[nodiscard]] std::optional<TableRefusal> table_refusal(CelestialTable& table);

// Loads the table now when it is not loaded yet (without the table's lock), handing the reader's
// error to the caller.
[[nodiscard]] Status<elements::EphemerisReadError> preload_celestial_table(CelestialTable& table);

// Constants of the models.
inline constexpr double kAstronomicalUnitKm = 149597870.7;
inline constexpr double kSunRadiusKm = 695700.0;
inline constexpr double kSolarPressureAt1Au = 4.5e-6;  // N/m^2

// The low-precision series, in the mean equatorial frame of date; none when the epoch cannot be
// brought to TT.
[[nodiscard]] std::optional<elements::CartesianVector> analytic_sun_position(const time::ModifiedJulianDate& epoch);
[[nodiscard]] std::optional<elements::CartesianVector> analytic_moon_position(const time::ModifiedJulianDate& epoch);

// Why the analytic series (Balanced, Speed) gives no position at an epoch because a time table it
// needs to reach TT (tai-utc.dat, or the finals for a UT1 epoch) is present but damaged: that
// table's refusal, naming its file and line. None when the epoch reaches TT, or the table is only
// missing or too short.
[[nodiscard]] std::optional<std::string> analytic_refusal(const time::ModifiedJulianDate& epoch);

// The position [km] from a table at a UTC epoch within its records (inclusive), else none.
[[nodiscard]] std::optional<elements::CartesianVector> tabulated_position(const elements::Ephemeris& table,
                                                                          const time::ModifiedJulianDate& utc);

struct Sun {
    // Precision: the sun.441 table in TEME (none when the epoch cannot be brought to UTC, the table
    // is missing, or the epoch lies outside its records). Balanced, Speed: the analytic series.
    [[nodiscard]] static std::optional<elements::CartesianVector> get_position_at_epoch(
        const time::ModifiedJulianDate& epoch, frames::PerformancePriority priority);
    // The TEME state [km, km/s] from the table; none as for get_position_at_epoch at Precision.
    [[nodiscard]] static std::optional<elements::CartesianState> get_state_at_epoch(
        const time::ModifiedJulianDate& epoch);
    // Radiation-pressure acceleration [km/s^2] on a satellite at `satellite` for the Sun at `sun`
    // (one geocentric inertial frame, km), with `cr` and `area_mass_ratio` [m^2/kg]; with
    // `use_shadow` the conical Earth shadow (umbra and penumbra) scales it.
    [[nodiscard]] static elements::CartesianVector get_srp_acceleration(const elements::CartesianVector& satellite,
                                                                        const elements::CartesianVector& sun, double cr,
                                                                        double area_mass_ratio,
                                                                        bool use_shadow) noexcept;
};

struct Moon {
    [[nodiscard]] static std::optional<elements::CartesianVector> get_position_at_epoch(
        const time::ModifiedJulianDate& epoch, frames::PerformancePriority priority);
    [[nodiscard]] static std::optional<elements::CartesianState> get_state_at_epoch(
        const time::ModifiedJulianDate& epoch);
};

// The perturbing acceleration [km/s^2] of `body` at `body_position` on a satellite at `satellite`
// (both relative to the central body, km), in Battin's cancellation-free form; zero when the
// satellite is at the body or the body at the origin.
[[nodiscard]] frames::Vector3 get_third_body_acceleration(CelestialBody body, const frames::Vector3& satellite,
                                                          const frames::Vector3& body_position) noexcept;

}  // namespace velunor::bodies
