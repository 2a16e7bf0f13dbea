// PPT3: the analytic propagator of two-line element sets of ephemeris type 3 (MeanKozaiPPT3).
//
// Brouwer's zonal theory (secular J2, J2² and J4 rates; long-period terms in J2 with J3/J2, J4/J2
// and J5/J2; first-order J2 short-period terms) in Lyddane's non-singular form, with SDP4's
// deep-space lunisolar terms and its 12-hour and 24-hour resonance integration, all in canonical
// units (Earth radii, TU = 13.446893238333153 min) with PPT3's own constants. Drag is secular and
// driven by the element set's first mean-motion derivative, not by B*. States come out in TEME,
// km and km/s.
//
// Use:
//     auto propagator = PPT3::create(tle);                 // Result<PPT3, CoreError>
//     auto state = propagator->get_state_at_epoch(epoch);  // Result<CartesianState, CoreError>
// or, for a sweep over increasing epochs of one object:
//     ResonanceCache cache;
//     for (double t : minutes) auto pv = propagator->propagate_minutes(t, cache);
//
// A `PPT3` is an immutable value: propagation never changes it, so one value may serve any number
// of threads at once; copies share the element set. A `ResonanceCache` belongs to one caller's
// sweep and is used by one thread at a time.
#pragma once

#include <cstdint>
#include <memory>

#include "core/core_error.hpp"
#include "core/result.hpp"
#include "elements/cartesian.hpp"
#include "elements/tle/tle.hpp"
#include "time/modified_julian_date.hpp"
#include "eop/time_conversions.hpp"

namespace velunor::propagation {

// The commensurability class of the orbit, fixed at construction from the mean motion and the
// eccentricity: none, synchronous (24-hour) or half-day (12-hour, e > 0.5).
enum class PPT3Resonance : std::uint8_t { None = 0, Synchronous = 1, HalfDay = 2 };

// One body's lunisolar long-period coefficients (SDP4's se2…sh3 for the Sun, ee2…xh3 for the Moon).
struct PPT3LunisolarTerms {
    double e2 = 0.0, e3 = 0.0;                 // eccentricity
    double i2 = 0.0, i3 = 0.0;                 // inclination
    double l2 = 0.0, l3 = 0.0, l4 = 0.0;       // mean anomaly
    double gh2 = 0.0, gh3 = 0.0, gh4 = 0.0;    // perigee (with the node's cos i share)
    double h2 = 0.0, h3 = 0.0;                 // sin i times the node
};

// Everything construction derives from the element set. Angles in radians; lengths in Earth radii;
// "per TU" rates in canonical time units unless the name says per minute.
struct PPT3Elements {
    // Mean elements at the epoch.
    double e0 = 0.0, i0 = 0.0, cos_i0 = 0.0, sin_i0 = 0.0;
    double raan0 = 0.0, argp0 = 0.0, mean_anomaly0 = 0.0;
    double n0 = 0.0;         // mean motion, rad/min
    double n_tu = 0.0;       // mean motion, rad/TU
    double a_brouwer = 0.0;  // Brouwer mean semi-major axis a″
    double eta = 0.0, eta2 = 0.0, eta3 = 0.0;
    double t0 = 0.0;         // epoch, TU since MJD 51544.5 (UTC)

    // Secular rates.
    double argp_rate_ratio = 0.0;  // ω̇ / n₀
    double raan_rate_ratio = 0.0;  // Ω̇ / n₀
    double e_dot = 0.0;            // per minute
    double i_dot = 0.0;            // per TU
    double a_dot = 0.0;            // Earth radii per TU
    double ndot_half = 0.0;        // rad/min², the mean-anomaly drag coefficient

    PPT3LunisolarTerms sun;
    PPT3LunisolarTerms moon;

    // Brouwer long-period coefficients of (sin ω, cos 2ω, sin 3ω) for δe and δI, and of
    // (cos ω, sin 2ω, cos 3ω) for e·δl, sin i·δΩ and δL.
    double lp_de[3] = {}, lp_edl[3] = {}, lp_di[3] = {}, lp_sin_i_dnode[3] = {}, lp_dl[3] = {};

    // Short-period factors.
    double gamma2 = 0.0;               // k2 / (a″η²)²
    double eta_plus = 0.0;             // η + 1/(1 + η)
    double one_over_one_plus_eta = 0.0;
    double tan_half_i0 = 0.0;
    double three_cos2_minus_one = 0.0; // 3cos²i₀ − 1
    double one_minus_five_cos2 = 0.0;  // 1 − 5cos²i₀
    double sin2_i0 = 0.0;

    // Resonance: class, coefficients (del1…del3 in d[0..2] for the synchronous class; d2201,
    // d2211, d3210, d3222, d4410, d4422, d5220, d5232, d5421, d5433 for the half-day class; zeros
    // otherwise), the initial resonant mean longitude λ₀ and the rate offset.
    PPT3Resonance resonance = PPT3Resonance::None;
    double d[10] = {};
    double lambda0 = 0.0;
    double xfact = 0.0;
};

// Resonance-integration state a caller may keep across `propagate_minutes` calls on one
// propagator while it walks through epochs in one direction. It holds the state after whole
// 720-minute steps only, so resuming from it repeats exactly the steps a fresh integration takes:
// a cache changes the work done, never the result. A cache handed to another propagator, or
// asked for a time in the other direction or before the point it reached, starts over.
struct ResonanceCache {
    bool filled = false;
    bool forward = true;
    // The propagator it belongs to: epoch (TU), initial longitude and mean motion.
    double t0 = 0.0, lambda0 = 0.0, n_tu = 0.0;
    double time = 0.0;       // integration time reached, TU since MJD 51544.5
    double xli = 0.0;        // resonant mean longitude
    double xni = 0.0;        // resonant mean motion, rad/TU
    double longitude = 0.0;  // accumulated secular longitude

    void clear() noexcept { filled = false; }
};

// Position (km) and velocity (km/s) in TEME.
struct PPT3PositionVelocity {
    elements::CartesianVector position;
    elements::CartesianVector velocity;
};

class PPT3 {
public:
    // Initialises the propagator from an element set. The ephemeris type is not looked at (any
    // set is initialised), nor are B*, the second mean-motion derivative or agom. Failures, both
    // `InvalidPPT3State`: "failed to convert the epoch to UTC" (the set's epoch is not in UTC and
    // the time tables cannot convert it) and "recovered a non-positive semi-major axis". A
    // hyperbolic or NaN set is accepted; its propagation fails. `tables` supplies the leap-second
    // and Earth-orientation tables (the process-wide ones by default).
    [[nodiscard]] static Result<PPT3, CoreError> create(std::shared_ptr<const elements::TLE> tle,
                                                        const time::ConversionTables& tables = {});
    [[nodiscard]] static Result<PPT3, CoreError> create(elements::TLE tle, const time::ConversionTables& tables = {});

    // The TEME state at `epoch`, stamped with `epoch` exactly as given (its time system too), with
    // velocity and no acceleration. The epoch is converted to UTC to take the minutes since the
    // element-set epoch; each call integrates any resonance from the epoch (an empty cache).
    // Failures (`InvalidPPT3State`): "failed to convert the target epoch to UTC", then those of
    // `propagate_minutes`.
    [[nodiscard]] Result<elements::CartesianState, CoreError> get_state_at_epoch(
        const time::ModifiedJulianDate& epoch, const time::ConversionTables& tables = {}) const;

    // The TEME position and velocity `minutes` after the element-set epoch (negative before it).
    // `cache` is read and updated by resonant orbits only. Failures (`InvalidPPT3State`), tested
    // in this order: "eccentricity outside [0,1)" (the secular eccentricity at t),
    // "non-physical osculating elements" (semi-latus rectum ≤ 0 or eccentricity ≥ 1), "produced a
    // non-finite state". No allocation on success.
    [[nodiscard]] Result<PPT3PositionVelocity, CoreError> propagate_minutes(double minutes,
                                                                            ResonanceCache& cache) const;
    // The same with a fresh cache.
    [[nodiscard]] Result<PPT3PositionVelocity, CoreError> propagate_minutes(double minutes) const;

    // The element set the propagator was built from, shared with every copy of this value.
    [[nodiscard]] const elements::TLE& tle() const noexcept { return *tle_; }
    [[nodiscard]] const std::shared_ptr<const elements::TLE>& shared_tle() const noexcept { return tle_; }
    // The element-set epoch in UTC.
    [[nodiscard]] const time::ModifiedJulianDate& epoch_utc() const noexcept { return epoch_utc_; }
    [[nodiscard]] const PPT3Elements& elements() const noexcept { return elements_; }

private:
    PPT3() = default;

    std::shared_ptr<const elements::TLE> tle_;
    time::ModifiedJulianDate epoch_utc_{};
    PPT3Elements elements_{};
};

}  // namespace velunor::propagation
