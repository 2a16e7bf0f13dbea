// The filters' state vectors and the rest of the library: Cartesian filter vectors [x, y, z, vx,
// vy, vz] (TEME, km, km/s) and equinoctial ones [a, af, ag, chi, psi, L], each followed by the
// drag coefficient when drag is estimated and then the SRP coefficient when SRP is estimated; the
// parameter entries pass every conversion unchanged. Also the clamp that keeps equinoctial
// vectors in the elements' domain, the finiteness checks with their texts, the satellite a filter
// vector describes, and the signed seconds between two epochs.
//
// Elements: af = e·cos(ω + Ω), ag = e·sin(ω + Ω), chi = tan(i/2)·sin Ω, psi = tan(i/2)·cos Ω,
// L = Ω + ω + M in [0, 2π).
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "objects/satellite/satellite.hpp"
#include "core/result.hpp"
#include "elements/cartesian.hpp"
#include "elements/covariance_matrix.hpp"
#include "estimation/kalman/filter_records.hpp"
#include "time/modified_julian_date.hpp"

namespace velunor::estimation::kalman_common {

inline constexpr double kEccentricityLimit = 0.999999;
inline constexpr double kSemiMajorAxisFloor = 1.0;  // km
inline constexpr double kTwoPi = 6.283185307179586;

// [position, velocity] of the state in TEME, then the coefficients the flags ask for. Texts: the
// frame conversion's; "state is missing velocity".
[[nodiscard]] Result<FilterVector, std::string> state_vector_from_cartesian(const elements::CartesianState& state,
                                                                           double drag_coefficient,
                                                                           double srp_coefficient, bool estimate_drag,
                                                                           bool estimate_srp);

// The TEME state of entries 0..5 (at least six) at the epoch, with velocity and no acceleration.
[[nodiscard]] elements::CartesianState cartesian_state_from_vector(std::span<const double> vector,
                                                                   const time::ModifiedJulianDate& epoch);
[[nodiscard]] elements::CartesianState cartesian_state_from_vector(const FilterVector& vector,
                                                                   const time::ModifiedJulianDate& epoch);

// Cartesian → equinoctial through the osculating Keplerian elements; the Keplerian conversion's
// texts.
[[nodiscard]] Result<FilterVector, std::string> cartesian_to_equinoctial_vector(const FilterVector& vector,
                                                                               const time::ModifiedJulianDate& epoch,
                                                                               double mu);
// Equinoctial → Cartesian; texts: the Keplerian conversion's ("eccentricity {} must be in [0,1)",
// "semi-major axis must be positive"), "equinoctial state produced no velocity".
[[nodiscard]] Result<FilterVector, std::string> equinoctial_to_cartesian_vector(const FilterVector& vector,
                                                                               const time::ModifiedJulianDate& epoch,
                                                                               double mu);

// In place on entries 0..5: a ≥ 1 km (NaN gives 1), |(af, ag)| scaled back to 0.999999 when it
// reaches it, L reduced into [0, 2π). chi and psi are not limited.
void clamp_equinoctial(std::span<double> elements) noexcept;
inline void clamp_equinoctial(FilterVector& elements) noexcept {
    clamp_equinoctial(std::span<double>(elements.data(), static_cast<std::size_t>(elements.size())));
}
// Element k of the six moved by δ (a kept ≥ 1, L wrapped), then the clamp; another k changes
// nothing but the clamp.
void perturb_equinoctial_element(std::span<double, 6> elements, int k, double delta) noexcept;

// The n × n matrix with the overlapping top-left block of `matrix` and zeros elsewhere.
[[nodiscard]] FilterMatrix resize_covariance(const FilterMatrix& matrix, Eigen::Index n);

// "{label} is non-finite (NaN or infinity) at MJD {epoch, six decimals}" at the first NaN or
// infinity (a matrix scanned column by column).
[[nodiscard]] Status<std::string> check_finite_vector(const FilterVector& values, const time::ModifiedJulianDate& epoch,
                                                      std::string_view label);
[[nodiscard]] Status<std::string> check_finite_matrix(const FilterMatrix& matrix, const time::ModifiedJulianDate& epoch,
                                                      std::string_view label);
// The epoch as a Modified Julian Date number with six decimals, "60000.500000".
[[nodiscard]] std::string mjd_text(const time::ModifiedJulianDate& epoch);

// A copy of the a priori carrying only the TEME state of the Cartesian filter vector, with the
// estimated coefficients taken from the vector (a drag-estimating vector of six entries sets
// neither). Texts: "cartesian state vector must have at least 6 elements".
[[nodiscard]] Result<bodies::Satellite, std::string> satellite_from_state_vector(const FilterVector& vector,
                                                                                const time::ModifiedJulianDate& epoch,
                                                                                const bodies::Satellite& a_priori,
                                                                                bool estimate_drag, bool estimate_srp);

// The satellite's Cartesian filter vector at the epoch (TEME, then its coefficients as the flags
// ask); the propagation error's display text on failure.
[[nodiscard]] Result<FilterVector, std::string> state_vector_at_epoch(bodies::Satellite& satellite,
                                                                     const time::ModifiedJulianDate& epoch,
                                                                     bool estimate_drag, bool estimate_srp);

// The state to map covariances about: the state itself, or its osculating orbit nudged to
// e ≥ 1e-4 and |tan(i/2)| ≥ 1e-4 (inclination 2·atan(1e-4)), where the equinoctial Jacobian is
// regular; rebuilt at the same epoch in TEME. The Keplerian conversions' texts.
inline constexpr double kNudgeEccentricity = 1e-4;
inline constexpr double kNudgeTanHalfInclination = 1e-4;
inline constexpr double kNudgedInclination = 0.00019999999933333334;  // 2·atan(1e-4)
[[nodiscard]] Result<elements::CartesianState, std::string> nudged_reference_state(
    const elements::CartesianState& state, double mu);

// Between the filters' fixed-capacity matrices and the library's row-major DenseMatrix (at most
// 8 × 8 is the caller's guarantee for the second).
[[nodiscard]] DenseMatrix to_dense_matrix(const FilterMatrix& matrix);
[[nodiscard]] FilterMatrix from_dense_matrix(const DenseMatrix& matrix);

// (later − earlier) in seconds, whole days × 86400 saturating at the 64-bit limits plus the
// nanoseconds; earlier is first expressed in later's time system. Fails with the time tables'
// text when that conversion cannot be made.
[[nodiscard]] Result<double, std::string> seconds_between(const time::ModifiedJulianDate& later,
                                                          const time::ModifiedJulianDate& earlier);

}  // namespace velunor::estimation::kalman_common
