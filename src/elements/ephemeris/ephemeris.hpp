// The Ephemeris: the time-ordered table of Cartesian states ("knots") of one object, and the one
// answer the library gives when it asks where an object is at an epoch. Propagators, readers and
// stitching build ephemerides; screening, access, estimation and the Python class query them.
//
// Epoch order (earlier, later, equal, sorting, searching) compares the stored fields: whole days,
// then nanoseconds, then the time-system code, with no conversion. Time differences use the epoch
// subtraction, which brings the earlier epoch into the later one's system; across time systems
// without the leap-second and Earth-orientation tables that subtraction stops the call with
// time::EpochSubtractionError (the one failure a lookup can meet). Knots and queries in one time
// system never reach it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/result.hpp"
#include "elements/cartesian.hpp"
#include "elements/ephemeris/continuous_timeline.hpp"
#include "elements/ephemeris/ephemeris_read_error.hpp"
#include "elements/ephemeris/tabulated_rows.hpp"
#include "frames/matrix3.hpp"
#include "time/modified_julian_date.hpp"

namespace velunor::elements {

// The catalog number of an ephemeris whose creator supplies none.
inline constexpr std::int32_t kDefaultNoradId = 99999;
// Successive knot differences within this of the step keep a grid uniform, s.
inline constexpr double kUniformStepTolerance = 1e-5;
// Intervals below this answer with the lower knot instead of dividing by them, s.
inline constexpr double kDegenerateInterval = 2.220446049250313e-16;

// Constant-step metadata for constant-time lookup; usable only when `is_uniform`, the step is
// present and positive, and there are at least two knots.
struct UniformGrid {
    time::ModifiedJulianDate start_epoch{};  // knot 0 at creation or at the last finalization with two knots
    std::optional<double> step_seconds;      // knot 1 - knot 0 as last measured, s
    bool is_uniform = true;                  // every successive difference equals the step within 1e-5 s
    bool operator==(const UniformGrid&) const = default;
};

// A run of consecutive knots on the uniform grid, borrowed from the ephemeris.
struct UniformWindow {
    std::span<const CartesianState> knots;
    double step_seconds = 0.0;
};

// The same window as two arrays of three floats per knot.
struct UniformWindowArrays {
    std::vector<frames::Vector3> positions;   // km
    std::vector<frames::Vector3> velocities;  // km/s
    time::ModifiedJulianDate first_epoch{};
    double step_seconds = 0.0;
};

// The same window packed for upload: six single-precision floats per knot (x, y, z, vx, vy, vz).
struct UniformWindowF32 {
    std::vector<float> buffer;
    double step_seconds = 0.0;
    std::uint32_t knot_count = 0;
    time::ModifiedJulianDate first_epoch{};
};

// Where a lookup of an ephemeris at an epoch lands: nowhere (no knots), on a stored knot (`lower`),
// or between knots `lower` and `upper` over `interval` seconds at `fraction` of it.
struct EphemerisLookup {
    enum class Kind : std::uint8_t { Empty, Knot, Interpolate };
    Kind kind = Kind::Empty;
    std::size_t lower = 0;
    std::size_t upper = 0;
    double interval = 0.0;
    double fraction = 0.0;
};

struct Ephemeris {
    std::string satellite_id;
    std::int32_t norad_id = kDefaultNoradId;
    std::vector<CartesianState> states;  // non-decreasing epochs, one time system and frame (not enforced)
    UniformGrid uniform_grid;
    std::optional<std::pair<double, double>> cached_radius_bounds;  // (min, max) |position|, km
    std::optional<ContinuousTimeline> continuous_timeline;

    // The ephemeris of one state, with room for `reserve` knots; the catalog number defaults to
    // 99999. Its grid starts at the state with no step; its radius bounds are the state's radius.
    [[nodiscard]] static Ephemeris create(std::string satellite_id, std::optional<std::int32_t> norad_id,
                                          CartesianState first, std::size_t reserve = 1);
    // The states as knots (catalog number 99999), finalized; none for no states.
    [[nodiscard]] static std::optional<Ephemeris> from_states(std::string satellite_id,
                                                              std::vector<CartesianState> states);

    // Appends a knot after the last one, unchecked. The radius bounds and the timeline are
    // dropped; the grid is left as it is until the next finalization.
    void add_state(CartesianState state);
    // Recomputes the radius bounds and the uniform grid.
    void finalize_uniform_grid();

    // Whether lookups may use the uniform grid.
    [[nodiscard]] bool grid_usable() const noexcept;

    // The state at `t`: interpolated between the knots, the end knot as stored at or beyond
    // either end; none only without knots.
    [[nodiscard]] std::optional<CartesianState> get_state_at_epoch(const time::ModifiedJulianDate& t) const;
    // The two halves of get_state_at_epoch: where the lookup at `t` lands, read from the knots'
    // epochs, the grid and the timeline alone, and the state it gives from the knots' values.
    [[nodiscard]] EphemerisLookup lookup(const time::ModifiedJulianDate& t) const;
    [[nodiscard]] std::optional<CartesianState> state_of(const EphemerisLookup& at,
                                                         const time::ModifiedJulianDate& t) const;
    // Whether every lookup of this ephemeris lands where the same lookup of `other` does: the same
    // knot count, knot epochs, grid and timeline.
    [[nodiscard]] bool same_lookups(const Ephemeris& other) const;
    // The position part of get_state_at_epoch, without the velocity terms.
    [[nodiscard]] std::optional<CartesianVector> position_at_epoch(const time::ModifiedJulianDate& t) const;

    // The knots of the uniform grid covering [start, end] (none unless the grid is usable, the
    // range lies within the knots and spans at least two knots). No knot is copied.
    [[nodiscard]] std::optional<UniformWindow> uniform_window(const time::ModifiedJulianDate& start,
                                                              const time::ModifiedJulianDate& end) const;
    // The window as positions and velocities; none when a knot of it has no velocity.
    [[nodiscard]] std::optional<UniformWindowArrays> uniform_window_arrays(const time::ModifiedJulianDate& start,
                                                                           const time::ModifiedJulianDate& end) const;
    // The window packed in single precision; none when a knot of it has no velocity.
    [[nodiscard]] std::optional<UniformWindowF32> uniform_window_f32(const time::ModifiedJulianDate& start,
                                                                     const time::ModifiedJulianDate& end) const;

    // x, y, z of every knot in order (3n floats, km).
    [[nodiscard]] std::vector<double> positions_flat() const;
    // vx, vy, vz of every knot in order (3n floats, km/s), quiet NaN for a knot without velocity.
    [[nodiscard]] std::vector<double> velocities_flat() const;
    // The (min, max) knot radius over all knots, computed now; none without knots.
    [[nodiscard]] std::optional<std::pair<double, double>> compute_radius_bounds() const noexcept;

    // Converts rows 1 .. n - 1 of a tabulated table (row 0 is already the first knot) and appends
    // them in row order, in chunks of 1,024 rows converted on the worker pool. A row outside the
    // Earth-orientation tables ends the table there with success; a conversion error ends it with
    // that error, the knots appended before it staying.
    [[nodiscard]] Status<EphemerisReadError> append_tabulated_rows(const TabulatedRows& table);

    // Reads a Horizons vector table (records of a TDB Julian date, position km, velocity km/day on
    // ICRF axes if "Reference frame : ICRF" heads it, else J2000; a header naming other axes, such as
    // the ecliptic, fails the read as UnsupportedFrame) into TEME knots at UTC epochs, with the
    // grid step of the first two records, the radius bounds and the continuous timeline. Records
    // past the end of the finals-1980 table are converted without its pole offsets (no UT1 or
    // polar motion enters a J2000 to TEME rotation), so a table serves to its own end; records
    // before the table's start are skipped, and when none is left the first record's
    // Earth-orientation error fails the read as Time. With `satellite_id` "sun" or "moon" every
    // position must lie at that body's geocentric distance, else ImplausibleRecord names the line.
    [[nodiscard]] static Result<Ephemeris, EphemerisReadError> from_horizons_file(std::filesystem::path path,
                                                                                  std::string satellite_id);

    // Joins two overlapping arcs of one object with a hard cut at the candidate epoch where their
    // positions come closest: the knots of the earlier arc up to the cut, then those of the later
    // arc after it, none moved. The earlier arc starts first (`a` when both start together) and
    // gives the identifiers. NoOverlap for an empty arc, disjoint arcs, or an overlap in which no
    // candidate could be scored.
    [[nodiscard]] static Result<Ephemeris, EphemerisReadError> stitch(const Ephemeris& a, const Ephemeris& b);

    bool operator==(const Ephemeris&) const = default;
};

namespace ephemeris {

// Rows converted per parallel chunk of append_tabulated_rows.
inline constexpr std::size_t kTabulatedChunkRows = 1024;

// Seconds from `from` to `to` (to - from, `from` brought into the system of `to`): whole days x
// 86,400 saturated to 64 bits, plus nanoseconds / 1e9.
[[nodiscard]] double seconds_between(const time::ModifiedJulianDate& from, const time::ModifiedJulianDate& to);

// The interpolation rule between a lower and an upper knot over an interval of `h` seconds at
// fraction `s` (0 at the lower knot; outside [0, 1] extrapolates): quintic Hermite when both knots
// carry velocity and acceleration, cubic Hermite when both carry velocity, linear in position
// (without velocity) otherwise. The result carries epoch `t`, the lower knot's frame and no
// acceleration.
[[nodiscard]] CartesianState interpolate_states(const CartesianState& lower, const CartesianState& upper, double h,
                                                double s, const time::ModifiedJulianDate& t);
// The position of the same rule.
[[nodiscard]] CartesianVector interpolate_position(const CartesianState& lower, const CartesianState& upper,
                                                   double h, double s) noexcept;
// interpolate_states with the interval and fraction measured from the knots' epochs and `t`; the
// lower knot as stored when the interval is below 2.22e-16 s.
[[nodiscard]] CartesianState interpolate_pair(const CartesianState& lower, const CartesianState& upper,
                                              const time::ModifiedJulianDate& t);

// M2 (M1 v) for every vector v.
[[nodiscard]] std::vector<frames::Vector3> rotate_vectors_by_pair(std::span<const frames::Vector3> vectors,
                                                                  const frames::Matrix3& m1,
                                                                  const frames::Matrix3& m2);

// Whether a UTC day count lies past the end of the finals-1980 table (the table loaded, the day
// nearer its last day than its first and its lookup failing).
[[nodiscard]] bool past_finals_end(double mjd_utc);

// A J2000 state (km, km/s) at UTC epoch `t` in TEME, with the finals-1980 pole offsets, or past the
// table's end with the model's (frames::j2000::j2000_to_teme_matrix_with_model_pole). The velocity
// carries the drift of the TEME axes, by central difference of the rotated position over
// t +- 3600 s; when either shifted rotation fails the rotated velocity is returned without it.
// Result: (position, velocity), or the rotation's text on failure.
[[nodiscard]] Result<std::pair<frames::Vector3, frames::Vector3>, std::string> j2000_state_to_teme(
    const time::ModifiedJulianDate& t, const frames::Vector3& position, const frames::Vector3& velocity);

// Row `row` of a tabulated table as a TEME knot at its UTC epoch. An empty optional is the stop
// signal: the finals-1980 table is unavailable or starts after the row, and the table ends before
// it. A row past the table's end is converted with the model's pole offsets. Errors: Time when the epoch cannot be brought to UTC, FrameTransform when the
// rotation fails, InvalidRecord for a row outside the table or a table of unequal columns.
[[nodiscard]] Result<std::optional<CartesianState>, EphemerisReadError> tabulated_row_state(
    const TabulatedRows& table, std::size_t row);

}  // namespace ephemeris
}  // namespace velunor::elements
