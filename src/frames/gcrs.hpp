// GCRS ↔ ITRF by the CIO-based IAU 2006/2000A rotation with the finals.2000 values; GCRS ↔ TEME
// through ITRF with one UT1 and pole on both legs; ITRF ↔ PEF by the finals.1980 polar motion
// alone. Epochs are ModifiedJulianDates of any time system; every failure is a message text that
// embeds the EopError's display text:
//
//   "UTC conversion failed: {}"                              the epoch has no UTC
//   "IERS Finals 2000A EOP lookup failed at MJD UTC {}: {}"  no table, or the day outside it
//   "TT conversion failed: {}"                               the UTC epoch has no TT
//
// with the MJD UTC in its shortest round-trip decimal form (61000.25, 61001). The first failing
// step decides the text, in that order; the TEME legs add the finals.1980 EopError's display text
// with no prefix.
#pragma once

#include <optional>
#include <string>

#include "core/result.hpp"
#include "frames/cio.hpp"
#include "frames/matrix3.hpp"
#include "frames/model_fidelity.hpp"
#include "frames/state_vectors.hpp"
#include "time/modified_julian_date.hpp"

namespace velunor::frames {
namespace gcrs {

// The values one GCRS–ITRF conversion needs at one epoch.
struct EarthOrientation {
    double tt_mjd = 0.0;   // the epoch in TT, days + nanoseconds / 8.64e13
    double ut1_mjd = 0.0;  // MJD UTC + UT1-UTC (ns, finals.2000) / 8.64e13
    double polar_x = 0.0;  // xp [rad]
    double polar_y = 0.0;  // yp [rad]
    double dx = 0.0;       // celestial-pole offset dX [rad]
    double dy = 0.0;       // celestial-pole offset dY [rad]
    bool operator==(const EarthOrientation&) const = default;
};

// The model code of a priority: the full IAU 2006/2000A series for Precision, IAU 2000B (Speed)
// for Balanced and Speed.
[[nodiscard]] constexpr cio::ModelCode model_code(PerformancePriority priority) noexcept {
    return priority == PerformancePriority::Precision ? cio::ModelCode::Precision : cio::ModelCode::Speed;
}

[[nodiscard]] Result<EarthOrientation, std::string> earth_orientation_at(const time::ModifiedJulianDate& epoch);
// The same for an epoch already in UTC (no UTC step).
[[nodiscard]] Result<EarthOrientation, std::string> earth_orientation_at_utc(
    const time::ModifiedJulianDate& utc_epoch);

// The GCRS → ITRS matrix at the epoch with the model of `priority` (memoised per thread).
[[nodiscard]] Result<Matrix3, std::string> gcrs_to_itrs_matrix(const time::ModifiedJulianDate& epoch,
                                                               PerformancePriority priority);

// GCRS ↔ ITRF. At Precision with a velocity, v' = M v + Ṁ r with Ṁ the rate of the Earth-rotation
// factor alone (the Earth rotation angle at its nominal rate, precession-nutation held fixed, no
// length-of-day term): the full derivative differs by at most 0.06 mm/s in LEO (6,778 km), 0.08 mm/s
// at 9,500 km and 3.3 mm/s at lunar distance (3.14 at 374,000 km, 3.23 at 384,400 km). The bound is
// the largest singular value of the neglected rate, 8.4e-12 rad/s, over four epochs a day of
// 2000-2026 against ERFA's 2006/2000A chain differenced over ±1 s: the worst direction of r. Otherwise ω × r
// with the constant kEarthRotationRate about the pole of date.
[[nodiscard]] Result<PositionVelocity, std::string> to_itrf(const time::ModifiedJulianDate& epoch,
                                                            const Vector3& position,
                                                            const std::optional<Vector3>& velocity,
                                                            PerformancePriority priority);
[[nodiscard]] Result<PositionVelocity, std::string> from_itrf(const time::ModifiedJulianDate& epoch,
                                                              const Vector3& position,
                                                              const std::optional<Vector3>& velocity,
                                                              PerformancePriority priority);
// The same for an epoch already in UTC.
[[nodiscard]] Result<PositionVelocity, std::string> gcrs_to_itrf_utc(const time::ModifiedJulianDate& utc_epoch,
                                                                     const Vector3& position,
                                                                     const std::optional<Vector3>& velocity,
                                                                     PerformancePriority priority);
[[nodiscard]] Result<PositionVelocity, std::string> itrf_to_gcrs_utc(const time::ModifiedJulianDate& utc_epoch,
                                                                     const Vector3& position,
                                                                     const std::optional<Vector3>& velocity,
                                                                     PerformancePriority priority);

// GCRS ↔ TEME through ITRF; `priority` only chooses the model of the GCRS–ITRF leg. Both legs take
// UT1 and polar motion from finals.1980 (the TEME leg's values) and only TT, dX and dY from the
// finals.2000 step, so UT1 and the pole cancel: the result does not depend on which table predicts
// UT1, like the road through J2000, which it differs from only by the two precession-nutation
// models (15 mm in LEO with the tables' nutation corrections; past them the road through J2000
// takes the IAU 2006/2000A pole, 1 mm).
[[nodiscard]] Result<PositionVelocity, std::string> to_teme(const time::ModifiedJulianDate& epoch,
                                                            const Vector3& position,
                                                            const std::optional<Vector3>& velocity,
                                                            PerformancePriority priority);
[[nodiscard]] Result<PositionVelocity, std::string> from_teme(const time::ModifiedJulianDate& epoch,
                                                              const Vector3& position,
                                                              const std::optional<Vector3>& velocity,
                                                              PerformancePriority priority);

// Batches at one epoch: one Earth-orientation lookup and one matrix for all vectors. A velocity
// count other than the position count is refused with "to_itrf_batch: velocities slice length
// must match positions slice length" (from_itrf_batch likewise) before anything is looked up.
[[nodiscard]] Result<BatchResult, std::string> to_itrf_batch(const time::ModifiedJulianDate& epoch,
                                                             Vectors positions, OptionalVectors velocities,
                                                             PerformancePriority priority);
[[nodiscard]] Result<BatchResult, std::string> from_itrf_batch(const time::ModifiedJulianDate& epoch,
                                                               Vectors positions, OptionalVectors velocities,
                                                               PerformancePriority priority);

}  // namespace gcrs

namespace itrf {

// ITRF ↔ PEF by the finals.1980 polar motion alone, the pole of the TEME–PEF–ITRF chain (TEME → PEF
// → ITRF is then TEME → ITRF): W = Ry(−xp)·Rx(−yp) maps PEF to ITRF; no TIO locator, no
// Earth-rotation term. Texts: the UTC text, then "IERS Finals 1980 EOP lookup failed at MJD UTC {}: {}".
[[nodiscard]] Result<PositionVelocity, std::string> to_pef(const time::ModifiedJulianDate& epoch,
                                                           const Vector3& position,
                                                           const std::optional<Vector3>& velocity);
[[nodiscard]] Result<PositionVelocity, std::string> from_pef(const time::ModifiedJulianDate& epoch,
                                                             const Vector3& position,
                                                             const std::optional<Vector3>& velocity);

}  // namespace itrf
}  // namespace velunor::frames
