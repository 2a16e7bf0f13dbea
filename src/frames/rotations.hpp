// The classical IAU 1976 precession and IAU 1980 nutation chain, with the IAU 1994 equation of the
// equinoxes, that gives the J2000-to-TEME matrix; the IAU 2000 frame bias between GCRS and J2000.
#pragma once

#include <utility>

#include "frames/matrix3.hpp"

namespace velunor::frames::rotations {

// J2000 → mean of date (IAU 1976), at MJD TT.
[[nodiscard]] Matrix3 precession_1976_matrix(double mjd_tt) noexcept;
// (dpsi, deps) of the IAU 1980 theory (NUT80), at MJD TT, in radians.
[[nodiscard]] std::pair<double, double> nutation_1980(double mjd_tt) noexcept;
// J2000 → TEME: Rz(EqEq)·N·P with the finals.1980 corrections (memoised per thread).
[[nodiscard]] Matrix3 j2000_to_teme_matrix(double mjd_tt, double delta_epsilon, double delta_psi) noexcept;

// GCRS → J2000: the constant IAU 2000 frame bias B; Bᵀ maps J2000 to GCRS.
inline constexpr Matrix3 kFrameBias{{
    {0.9999999999999942, -7.078279744199197e-08, 8.056217146976131e-08},
    {7.078279477857336e-08, 0.9999999999999969, 3.306041454222136e-08},
    {-8.056217380986969e-08, -3.306040883980551e-08, 0.9999999999999962},
}};

}  // namespace velunor::frames::rotations

namespace velunor::frames::rotations::detail {

// For tests: the slot (0 to 2) of the calling thread's j2000_to_teme_matrix memo that holds these
// inputs, or -1 when none does.
[[nodiscard]] int j2000_to_teme_memo_slot(double mjd_tt, double delta_epsilon, double delta_psi) noexcept;

}  // namespace velunor::frames::rotations::detail
