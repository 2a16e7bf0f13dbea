// The encounter-plane probability of collision of two bodies at their time of closest approach
// (Foster's linear-encounter method): the combined position covariance is projected onto the plane
// normal to the relative velocity and the bivariate Gaussian of the miss vector is integrated over
// the hard-body region. Also the input contract every Pc method of the library shares.
//
// Every function here is pure, allocates nothing on success (only error texts) and may run on any
// thread.
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "elements/cartesian.hpp"
#include "elements/covariance_matrix.hpp"
#include "events/collision_probability/pc_records.hpp"

namespace velunor::events::probability_of_collision {

using Vec3 = std::array<double, 3>;
using Mat3 = std::array<double, 9>;  // column-major

// The checks shared by the analytic, Monte Carlo and sweep methods, in this order: one reference
// frame; epochs at most 1 ms apart (the second converted into the first's time system); both
// covariances at least 6 x 6; both Inertial; both radii (metres) positive and finite.
[[nodiscard]] Status<std::string> validate_encounter_inputs(const elements::CartesianState& state_a,
                                                            const elements::CartesianState& state_b,
                                                            std::size_t n_a, estimation::CovarianceType type_a,
                                                            std::size_t n_b, estimation::CovarianceType type_b,
                                                            double hbr_a, double hbr_b);

// A correlation may exceed ±1 by this much and still be rounding: a correlation of exactly 1 whose
// values were written with seven significant digits reads back within 1e-6 of it.
inline constexpr double kCorrelationSlack = 1e-6;

// The check of the leading n x n block (column-major, leading dimension `ld`) of the covariance
// `name` that a Pc method is about to use, before any sum or factorisation could hide it: no
// negative variance, mirrored entries equal up to rounding (the rule of CovarianceMatrix), and
// every correlation Pij / √(Pii·Pjj) within ±(1 + kCorrelationSlack). Messages from real producers
// carry correlations beyond ±1, mostly between position and velocity; such a covariance is
// refused here rather than turned into a probability. Texts, e.g. "cov_a is not a covariance: the
// correlation of x and y is 2, beyond ±1". Non-finite values pass, for the methods' own texts.
[[nodiscard]] Status<std::string> check_used_block(const double* block, std::size_t ld, std::size_t n,
                                                   std::string_view name);

// The check that the position block (the leading 3 x 3, column-major, leading dimension `ld`) of
// the covariance `name` is positive semidefinite, which the pairwise correlations of
// check_used_block cannot tell: variances 1e-3 km² with correlations 0.9, 0.9 and -0.9 have a
// smallest eigenvalue of -8e-4 km², and their sum with another object's block may still factor.
// The slack is the rounding that check_used_block admits: entries each off by up to
// kCorrelationSlack·σi·σj move no eigenvalue by more than kCorrelationSlack times the trace (the
// Frobenius norm of such a perturbation). Text "cov_a is not a covariance: its position block has a
// negative eigenvalue (-8e-4 km^2)", the eigenvalue to six significant digits. Non-finite values
// pass, for the methods' own texts.
[[nodiscard]] Status<std::string> check_position_semidefinite(const double* block, std::size_t ld,
                                                              std::string_view name);

// The leading 3 x 3 block of a covariance of at least 3 x 3, column-major.
[[nodiscard]] Mat3 position_block(const estimation::CovarianceMatrix& covariance) noexcept;

// The Pc of a relative state r [km], v [km/s], combined position covariance C [km², column-major]
// and combined hard-body radius R [km] over the region `shape`.
[[nodiscard]] Result<PcReport, std::string> foster_pc(const Vec3& relative_position, const Vec3& relative_velocity,
                                                      const Mat3& combined_covariance, double hard_body_radius,
                                                      HBRShape shape);

// The Pc of two states with their covariances and radii [m]: the shared checks, each position
// block checked (check_used_block and check_position_semidefinite, as "cov_a" and "cov_b") and the
// two summed, then each state's
// velocity, then foster_pc.
[[nodiscard]] Result<PcReport, std::string> encounter_pc(const elements::CartesianState& state_a,
                                                         const elements::CartesianState& state_b,
                                                         const estimation::CovarianceMatrix& cov_a,
                                                         const estimation::CovarianceMatrix& cov_b, double hbr_a,
                                                         double hbr_b, HBRShape shape);

// The error function by its Maclaurin series (relative term cut-off 1e-18), ±1 from |z| >= 6.
// The probabilities below take their tails from the library's erfc instead, which keeps digits
// where this series, differenced, has none.
[[nodiscard]] double erf(double z) noexcept;

// Probability that (u, w) with u ~ N(mu1, s1²), w ~ N(mu2, s2²) independent lies in the disc of
// the given radius about the origin (s1 >= s2: u along the major axis), to about 1e-8 of its own
// value down to 1e-300, however narrow the Gaussian and wherever it lies beside the disc.
[[nodiscard]] double integrate_disk(double mu1, double mu2, double s1, double s2, double radius) noexcept;

// The same for the square |u| <= s, |w| <= s, in closed form (each factor from the tail on its
// own side, so a small probability keeps its digits).
[[nodiscard]] double square_pc(double mu1, double mu2, double s1, double s2, double half_side) noexcept;

// Shortest round-trip mantissa, "e", decimal exponent: 2e-3, 1.5e0, 8.64e4 (NaN, inf, -inf).
[[nodiscard]] std::string float_exponent(double value);

}  // namespace velunor::events::probability_of_collision
