// The Satellite record: an identifier, its orbit given as a two-line element set, a Cartesian
// state or a cached ephemeris, the propagators prepared from the element set, the numerical
// integrator with its settings, physical and propulsion properties, hosted sensors and an optional
// state covariance; with the builders that give it an orbit, its copy kinds, the state-at-epoch
// dispatcher every position query goes through, and the ephemeris cache.
//
// Sharing: a copy deep-copies every field except the cached ephemeris (a reference-counted
// handle), the integrator's shared epoch-context table and the element set an SGP4/PPT3
// propagator shares with its copies. Copying the integrator never carries its working state.
// The copy constructor is `clone`.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "objects/propulsion/propulsion.hpp"
#include "elements/sensor.hpp"
#include "core/core_error.hpp"
#include "core/result.hpp"
#include "elements/cartesian.hpp"
#include "elements/tle/tle.hpp"
#include "elements/covariance_matrix.hpp"
#include "frames/relative_frame.hpp"
#include "propagation/integrator/integrator.hpp"
#include "propagation/integrator_settings.hpp"
#include "propagation/ppt3/ppt3.hpp"
#include "propagation/sgp4/sgp4.hpp"
#include "time/modified_julian_date.hpp"

namespace velunor::elements {
struct Ephemeris;
}

namespace velunor::bodies {

// Earth's gravitational parameter of the satellite's own orbit computations (EGM96), km³/s².
inline constexpr double kSatelliteMu = 398600.4415;

struct Satellite {
    std::string id;                                          // used in messages, ephemerides, reports
    std::optional<std::string> name;                         // human-readable name
    std::optional<std::uint32_t> norad_id;                   // catalog-number override
    std::optional<elements::TLE> tle;                        // the element set the satellite was given
    std::optional<elements::CartesianState> cartesian_state;  // initial state of numerical propagation
    std::shared_ptr<const elements::Ephemeris> ephemeris;    // the cached ephemeris, shared by copies
    double dry_mass = 0.0;                                   // kg, without propellant
    double mass = 1000.0;                                    // kg; scales drag and radiation pressure
    double drag_area = 10.0;                                 // m²
    double drag_coefficient = 2.2;
    double srp_area = 10.0;  // m²
    double srp_coefficient = 1.2;
    std::vector<Tank> tanks;          // in insertion order
    std::vector<Thruster> thrusters;  // in insertion order
    std::vector<Sensor> sensors;      // hosted sensors, in insertion order
    // The attached state covariance, tied to `cartesian_state`; copied with the satellite and never
    // read by state propagation (only covariance_at_epoch carries it to another epoch).
    std::optional<estimation::CovarianceMatrix> covariance;
    std::optional<ManeuverLimits> maneuver_limits;
    std::optional<propagation::SGP4> sgp4_propagator;  // derived from `tle`, never set on its own
    std::optional<propagation::PPT3> ppt3_propagator;  // derived from `tle`, never set on its own
    propagation::integrator::Integrator integrator;
    std::optional<elements::CartesianState> last_integrated_state;  // restart point of integration

    // drag_area, drag_coefficient, srp_area, srp_coefficient, mass, as the force model reads them.
    [[nodiscard]] propagation::PhysicalProperties physical_properties() const noexcept {
        return {drag_area, drag_coefficient, srp_area, srp_coefficient, mass};
    }

    // dry_mass plus the tank masses (in list order) when there is a tank, else mass.
    [[nodiscard]] double wet_mass() const noexcept;

    // The catalog number: the override, else the element set's satellite number, else none.
    [[nodiscard]] std::optional<std::uint32_t> catalog_number() const noexcept;
    // The catalog number an ephemeris of this satellite carries: catalog_number(), else 99999.
    [[nodiscard]] std::int32_t ephemeris_norad_id() const noexcept;

    // ---- Builders -------------------------------------------------------------------------
    // A satellite on an element set: the identifier is the set's name when it has visible
    // characters (kept untrimmed), else its satellite number; the name is copied; then with_tle.
    [[nodiscard]] static Satellite from_tle(elements::TLE tle);
    // The element set and the propagator its kind calls for (SGP4/SGP4-XP, PPT3, or for osculating
    // sets the converted Cartesian state with unit mass and areas); a propagator or conversion
    // that fails is simply absent. The cached ephemeris is released.
    void set_tle(elements::TLE tle);
    [[nodiscard]] Satellite with_tle(elements::TLE tle) const&;
    [[nodiscard]] Satellite with_tle(elements::TLE tle) &&;
    // The `tle = None` of the Python class: element set, both propagators, the Cartesian state and
    // the cached ephemeris removed; the last integrated state stays.
    void clear_tle() noexcept;
    // The Cartesian state as the only orbit source: element set, propagators, cached ephemeris and
    // last integrated state dropped; nothing of the state is validated.
    void set_cartesian_state(elements::CartesianState state);
    [[nodiscard]] Satellite with_cartesian_state(elements::CartesianState state) const&;
    [[nodiscard]] Satellite with_cartesian_state(elements::CartesianState state) &&;

    // ---- Copies ---------------------------------------------------------------------------
    // Every field; the cached ephemeris shared; the integrator with an empty working state.
    [[nodiscard]] Satellite clone() const { return *this; }
    // clone without the cached ephemeris and the last integrated state.
    [[nodiscard]] Satellite clone_without_caches() const;
    // clone_without_caches without the SGP4/SGP4-XP and PPT3 propagators.
    [[nodiscard]] Satellite clone_without_propagators() const;
    // clone_without_caches without the element set and the propagators: only the Cartesian state answers.
    [[nodiscard]] Satellite clone_cartesian_only() const;
    // The copy to propagate over [start, end] with: clone_without_caches for a Cartesian-only
    // Gauss-Jackson satellite whose cache does not cover the span in TEME, else clone.
    [[nodiscard]] Satellite copy_for_span(const time::ModifiedJulianDate& start,
                                          const time::ModifiedJulianDate& end) const;
    // Copies the orbit-defining fields of `source` (Cartesian state, element set, propagators,
    // the shared cached ephemeris, last integrated state, ballistic properties, the masses of the
    // tanks both have) and empties the Gauss-Jackson history. Identity, dry mass, covariance, limits,
    // settings, sensors and thrusters stay.
    void assign_orbit_from(const Satellite& source);

    // ---- State at an epoch ----------------------------------------------------------------
    // The state in `frame`: from the cached ephemeris when it covers the epoch, else the
    // SGP4/SGP4-XP propagator, else PPT3, else numerical integration of the Cartesian state (from
    // whichever of it and the last integrated state is nearer in time). Keeps the propagator's and
    // integrator's working state and the last integrated state for the next query.
    [[nodiscard]] Result<elements::CartesianState, CoreError> get_state_at_epoch(const time::ModifiedJulianDate& epoch,
                                                                                 core::ReferenceFrame frame);
    // The same answer without changing the satellite: propagators and integrator run on copies and
    // integration always starts at the Cartesian state. Safe on a satellite shared across threads.
    [[nodiscard]] Result<elements::CartesianState, CoreError> state_at_epoch(const time::ModifiedJulianDate& epoch,
                                                                             core::ReferenceFrame frame) const;
    // get_state_at_epoch in TEME; a covering cached ephemeris answers first.
    [[nodiscard]] Result<elements::CartesianState, CoreError> teme_state_at_epoch(
        const time::ModifiedJulianDate& epoch);
    // This satellite's state relative to `origin` at the epoch (both read-only; full copies are
    // queried when a cached ephemeris does not answer). None when a state lacks velocity.
    [[nodiscard]] Result<std::optional<elements::CartesianState>, CoreError> relative_state_at_epoch(
        const Satellite& origin, const time::ModifiedJulianDate& epoch, frames::RelativeFrame frame) const;
    // The orbital period [s]: from the element set's mean elements and its own μ when they give a
    // bound orbit, else two-body from the Cartesian state (EGM96 μ), else none.
    [[nodiscard]] std::optional<double> period() const;

    // ---- Ephemeris cache ------------------------------------------------------------------
    // The cached ephemeris over [start, end] in `frame`: a covering cache in that frame is served
    // as it is; otherwise a new one is generated on the epoch grid of `step` (or, for a
    // Cartesian-only Gauss-Jackson satellite, on the integrator's own lattice) and replaces the
    // cache. The result shares the new cache (never null on success). A state that is not
    // finite fails the build as non_finite_state words it; on any failure the previous cache
    // stays.
    [[nodiscard]] Result<std::shared_ptr<const elements::Ephemeris>, CoreError> build_ephemeris(
        const time::ModifiedJulianDate& start, const time::ModifiedJulianDate& end, const time::TimeSpan& step,
        core::ReferenceFrame frame);
    // The integration step a numerically propagated cache over [start, end] would use, or none
    // when no such cache is needed (a propagator answers, a cache covers the span, or there is no
    // Cartesian state with velocity or no usable step).
    [[nodiscard]] std::optional<time::TimeSpan> integrated_cache_step(const time::ModifiedJulianDate& start,
                                                                      const time::ModifiedJulianDate& end) const;
    // build_ephemeris in TEME with integrated_cache_step when that gives a step; the failure's
    // display text otherwise none.
    [[nodiscard]] std::optional<std::string> prepare_integrated_ephemeris(const time::ModifiedJulianDate& start,
                                                                          const time::ModifiedJulianDate& end);
};

// The epoch grid of [start, end] with `step`: start, start + step, ... strictly before end, then
// end unless it equals start; exact day-and-nanosecond arithmetic. The step must be positive.
[[nodiscard]] std::vector<time::ModifiedJulianDate> epoch_grid(const time::ModifiedJulianDate& start,
                                                               const time::ModifiedJulianDate& end,
                                                               const time::TimeSpan& step);

// Whether an arc over [start, end] at `step` can be built: InvalidStepSize "Integrator step size
// {} is not valid" (the step in seconds) for a step that is not finite and positive or a start
// after end, the generic "Ephemeris of {} states does not fit in memory" for a grid larger than
// the machine's memory; success otherwise. The test build_ephemeris makes of a window it cannot
// serve from its cache.
[[nodiscard]] Status<CoreError> check_ephemeris_grid(const time::ModifiedJulianDate& start,
                                                     const time::ModifiedJulianDate& end, const time::TimeSpan& step);

// The failure of the first state whose position, velocity or acceleration is not finite (a
// missing velocity reads as NaN in the text), as the integrator words it; none when every state
// is finite. No cached ephemeris ever holds such a state.
[[nodiscard]] std::optional<CoreError> non_finite_state(std::span<const elements::CartesianState> states);

// Whether the cached ephemeris (possibly null) covers [start, end]: at least one state, the first
// not after start and the last not before end, in stored epoch order without conversion.
[[nodiscard]] bool ephemeris_covers(const elements::Ephemeris* ephemeris, const time::ModifiedJulianDate& start,
                                    const time::ModifiedJulianDate& end) noexcept;

namespace satellite {

// r · v [km²/s²], the apsis event function; 0 without velocity or for |r| < 1e-12 km.
[[nodiscard]] double position_velocity_product(const elements::CartesianState& state) noexcept;
// |v|² − μ/|r| [km²/s²] with the EGM96 μ, the two-body rate of r · v; 0 in the same cases.
[[nodiscard]] double rv_rate(const elements::CartesianState& state) noexcept;

}  // namespace satellite

}  // namespace velunor::bodies
