// J2000 (EME2000, the mean equator and equinox of J2000.0) and the other frames. J2000 and GCRS
// differ by the constant IAU 2000 frame bias B (GCRS → J2000; Bᵀ back), applied alike to
// positions and velocities. J2000–ITRF goes through GCRS and the CIO-based rotation (finals.2000);
// J2000–TEME through IAU 1976 precession and IAU 1980 nutation with the finals.1980 corrections,
// TEME taken as inertial (no Earth rotation, UT1 or polar motion).
//
// Failures are texts: those of gcrs.hpp, and for the TEME conversions "UTC conversion failed: {}",
// "TT conversion failed: {}" and "IERS Finals 1980 EOP lookup failed at MJD UTC {}: {}", in the
// order UTC, TT, table and lookup.
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "core/result.hpp"
#include "frames/matrix3.hpp"
#include "frames/model_fidelity.hpp"
#include "frames/rotations.hpp"
#include "frames/state_vectors.hpp"
#include "time/modified_julian_date.hpp"

namespace velunor::eop {
struct Finals1980;
struct Finals1980Fields;
}  // namespace velunor::eop

namespace velunor::frames::j2000 {

// B: GCRS → J2000.
inline constexpr const Matrix3& frame_bias_matrix = rotations::kFrameBias;

// Epoch-free and infallible: B and Bᵀ.
[[nodiscard]] PositionVelocity from_gcrs(const Vector3& position, const std::optional<Vector3>& velocity) noexcept;
[[nodiscard]] PositionVelocity to_gcrs(const Vector3& position, const std::optional<Vector3>& velocity) noexcept;

// J2000 ↔ ITRF: Bᵀ then gcrs::to_itrf; gcrs::from_itrf then B. Texts of gcrs::to_itrf unchanged.
[[nodiscard]] Result<PositionVelocity, std::string> to_itrf(const time::ModifiedJulianDate& epoch,
                                                            const Vector3& position,
                                                            const std::optional<Vector3>& velocity,
                                                            PerformancePriority priority);
[[nodiscard]] Result<PositionVelocity, std::string> from_itrf(const time::ModifiedJulianDate& epoch,
                                                              const Vector3& position,
                                                              const std::optional<Vector3>& velocity,
                                                              PerformancePriority priority);
// Batches through the GCRS batches, with the same count-mismatch texts ("to_itrf_batch: ...",
// "from_itrf_batch: ...") checked first.
[[nodiscard]] Result<BatchResult, std::string> to_itrf_batch(const time::ModifiedJulianDate& epoch,
                                                             Vectors positions, OptionalVectors velocities,
                                                             PerformancePriority priority);
[[nodiscard]] Result<BatchResult, std::string> from_itrf_batch(const time::ModifiedJulianDate& epoch,
                                                               Vectors positions, OptionalVectors velocities,
                                                               PerformancePriority priority);

// J2000 ↔ TEME: M = rotations::j2000_to_teme_matrix(MJD TT, Δε, Δψ) · Bᵀ with the finals.1980
// corrections at MJD UTC (pole_offsets) (those corrections refer the chain to the GCRS, which B maps to J2000);
// M r, M v and Mᵀ r, Mᵀ v.
[[nodiscard]] Result<PositionVelocity, std::string> to_teme(const time::ModifiedJulianDate& epoch,
                                                            const Vector3& position,
                                                            const std::optional<Vector3>& velocity);
[[nodiscard]] Result<PositionVelocity, std::string> from_teme(const time::ModifiedJulianDate& epoch,
                                                              const Vector3& position,
                                                              const std::optional<Vector3>& velocity);

// The (Δε, Δψ) the chain takes at an epoch from finals.1980 and its `fields` there: the table's
// where the lookup reads only rows with published offsets; past them (the IERS predictions carry
// UT1 and the pole about nine months further) the offsets that put the chain's pole on the
// IAU 2006/2000A pole, rotations::model_pole_offsets_1980. Zero offsets there would leave the
// 1980 theory's 0.1″ error (3 m in LEO), which the GCRS road through ITRF does not have.
[[nodiscard]] std::pair<double, double> pole_offsets(const eop::Finals1980& table,
                                                     const eop::Finals1980Fields& fields, double mjd_utc,
                                                     double mjd_tt) noexcept;

// The J2000 → TEME matrix at the epoch (the matrix of to_teme), or its text.
[[nodiscard]] Result<Matrix3, std::string> j2000_to_teme_matrix_at(const time::ModifiedJulianDate& epoch);

// The same chain with the model's pole offsets (rotations::model_pole_offsets_1980, as past the
// table's nutation corrections), for epochs past the end of the table: a J2000 vector in TEME needs
// the precession and nutation of the epoch, no UT1 and no polar motion. The model pole is within
// about 0.5 mas of the observed one (0.4 km at the Sun's distance, 1 m at the Moon's).
[[nodiscard]] Result<Matrix3, std::string> j2000_to_teme_matrix_with_model_pole(
    const time::ModifiedJulianDate& epoch);

}  // namespace velunor::frames::j2000
