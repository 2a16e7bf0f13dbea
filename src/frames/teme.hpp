// TEME, PEF and ITRF: the road from an SGP4 state to an Earth-fixed one. TEME turns into PEF by the
// IAU 1982 Greenwich mean sidereal time (no equation of the equinoxes), PEF into ITRF by the
// polar motion of the finals.1980 table. Velocities lose or gain ω × r at the TEME/PEF boundary,
// with ω the constant kEarthRotationRate about z (no length-of-day correction); polar motion has
// no rate term.
//
// Single-state conversions take an MJD UTC and look up UT1-UTC and polar motion themselves; the
// batch kernels take MJD UT1 and the polar-motion angles (radians) from their caller, normally from
// one `itrf_eop_at` at the batch epoch. Epochs are day counts: days + nanoseconds / 8.64e13.
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "core/result.hpp"
#include "eop/finals_1980.hpp"
#include "frames/matrix3.hpp"
#include "frames/state_vectors.hpp"
#include "time/eop_error.hpp"

namespace velunor::frames {

// The rotation from ITRF to TEME at one epoch: r_teme = S (W r_itrf). Built once by
// `teme::teme_to_itrf_rotation` and applied to many positions (the ground sites of a coverage
// grid, the sensors of an access sweep).
struct ITRFToTEMERotation {
    Matrix3 polar_motion{};  // W: ITRF → PEF
    Matrix3 sidereal{};      // S: PEF → TEME

    // S (W r).
    [[nodiscard]] Vector3 apply(const Vector3& position) const noexcept {
        return multiply(sidereal, multiply(polar_motion, position));
    }
    // (S (W r), S (W v) + ω × r_teme): bit for bit what teme::from_itrf gives at the same epoch.
    [[nodiscard]] std::pair<Vector3, Vector3> apply_with_velocity(const Vector3& position,
                                                                  const Vector3& velocity) const noexcept {
        const Vector3 r = apply(position);
        const Vector3 rotated = multiply(sidereal, multiply(polar_motion, velocity));
        const Vector3 rate = earth_rate_cross(r);
        return {r, {rotated[0] + rate[0], rotated[1] + rate[1], rotated[2] + rate[2]}};
    }
    bool operator==(const ITRFToTEMERotation&) const = default;
};

namespace teme {

// The Earth-orientation values of the TEME–ITRF conversions at one epoch, from finals.1980.
struct ItrfEop {
    double mjd_ut1 = 0.0;  // MJD UTC + UT1-UTC (ns) / 8.64e13
    double polar_x = 0.0;  // xp [rad]
    double polar_y = 0.0;  // yp [rad]
    bool operator==(const ItrfEop&) const = default;
};

// The values at MJD UTC from the process-wide finals.1980 table (loaded on first use), or the
// EopError of the load (DataFileUnavailable) or of the lookup (FinalsIndexOutOfBounds).
[[nodiscard]] Result<ItrfEop, eop::EopError> itrf_eop_at(double mjd_utc);

// TEME ↔ ITRF with the values of one `itrf_eop_at`: what `to_itrf` and `from_itrf` compute after
// their lookup, for conversions that pass through TEME and must turn by the same UT1 and pole on
// every leg.
[[nodiscard]] PositionVelocity to_itrf_with(const ItrfEop& eop, const Vector3& position,
                                            const std::optional<Vector3>& velocity) noexcept;
[[nodiscard]] PositionVelocity from_itrf_with(const ItrfEop& eop, const Vector3& position,
                                              const std::optional<Vector3>& velocity) noexcept;

// IAU 1982 Greenwich mean sidereal time at MJD UT1, in [0, 2π), evaluated on a two-part date (the
// day count's difference from J2000.0 for the centuries, its fraction for the seconds of the day),
// in the arrangement of ERFA's gmst82.
[[nodiscard]] double gmst(double mjd_ut1) noexcept;

// R = Rz(GMST): TEME → PEF. Its transpose S maps PEF to TEME.
[[nodiscard]] Matrix3 teme_to_pef_matrix(double mjd_ut1) noexcept;
// W: ITRF → PEF, rows (cx, 0, −sx), (sx sy, cy, cx sy), (sx cy, −sy, cx cy); Wᵀ maps PEF to ITRF.
[[nodiscard]] Matrix3 itrf_to_pef_matrix(double polar_x, double polar_y) noexcept;
// Wᵀ R: TEME → ITRF, written out element by element from the sines and cosines of GMST, xp, yp.
[[nodiscard]] Matrix3 teme_to_itrf_matrix(double mjd_ut1, double polar_x, double polar_y) noexcept;

// PEF at a given UT1; no table involved, cannot fail.
[[nodiscard]] PositionVelocity teme_to_pef(double mjd_ut1, const Vector3& position,
                                           const std::optional<Vector3>& velocity) noexcept;
[[nodiscard]] PositionVelocity pef_to_teme(double mjd_ut1, const Vector3& position,
                                           const std::optional<Vector3>& velocity) noexcept;

// TEME ↔ ITRF at MJD UTC with the finals.1980 values; fails only with the table's EopError.
[[nodiscard]] Result<PositionVelocity, eop::EopError> to_itrf(double mjd_utc, const Vector3& position,
                                                              const std::optional<Vector3>& velocity);
[[nodiscard]] Result<PositionVelocity, eop::EopError> from_itrf(double mjd_utc, const Vector3& position,
                                                                const std::optional<Vector3>& velocity);
// `to_itrf` through the caller's interpolation stencil, for sweeps over many epochs of one day.
// The cache belongs to one caller and one thread.
[[nodiscard]] Result<PositionVelocity, eop::EopError> teme_to_itrf_cached(double mjd_utc, const Vector3& position,
                                                                          const std::optional<Vector3>& velocity,
                                                                          eop::FinalsStencilCache& cache);

// The ITRF → TEME rotation at MJD UTC, or the table's EopError.
[[nodiscard]] Result<ITRFToTEMERotation, eop::EopError> teme_to_itrf_rotation(double mjd_utc);

// Batch kernels: one epoch, many states, the sidereal angle and the combined matrix built once.
// Outputs are new arrays in input order, with velocities exactly when velocities were given. When
// the velocity count differs from the position count nothing is computed and the text is
// "<kernel name>: velocities slice length must match positions slice length".
[[nodiscard]] Result<BatchResult, std::string> to_pef_batch(double mjd_ut1, Vectors positions,
                                                            OptionalVectors velocities);
[[nodiscard]] Result<BatchResult, std::string> from_pef_batch(double mjd_ut1, Vectors positions,
                                                              OptionalVectors velocities);
[[nodiscard]] Result<BatchResult, std::string> to_itrf_batch(double mjd_ut1, Vectors positions,
                                                             OptionalVectors velocities, double polar_x,
                                                             double polar_y);
[[nodiscard]] Result<BatchResult, std::string> from_itrf_batch(double mjd_ut1, Vectors positions,
                                                               OptionalVectors velocities, double polar_x,
                                                               double polar_y);

}  // namespace teme
}  // namespace velunor::frames
