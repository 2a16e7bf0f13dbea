// The classical IAU 1976 precession and IAU 1980 nutation chain, with the IAU 1994 equation of the
// equinoxes, that gives the J2000-to-TEME matrix; the IAU 2000 frame bias between GCRS and J2000.
#pragma once

#include <cstdint>
#include <utility>

#include "frames/matrix3.hpp"

namespace velunor::frames::rotations {

// J2000 → mean of date (IAU 1976), at MJD TT.
[[nodiscard]] Matrix3 precession_1976_matrix(double mjd_tt) noexcept;
// (dpsi, deps) of the IAU 1980 theory (NUT80), at MJD TT, in radians.
[[nodiscard]] std::pair<double, double> nutation_1980(double mjd_tt) noexcept;
// J2000 → TEME: Rz(EqEq)·N·P with the finals.1980 corrections (memoised per thread).
[[nodiscard]] Matrix3 j2000_to_teme_matrix(double mjd_tt, double delta_epsilon, double delta_psi) noexcept;

// The celestial-pole offsets (delta_epsilon, delta_psi) that put the pole of the 1976/1980 chain,
// applied to GCRS vectors, on the celestial intermediate pole of the IAU 2006/2000A model at MJD TT:
// what the finals.1980 offsets are once they stop. The 1980 theory alone is about 0.1″ from the
// pole today (the precession-rate error of IAU 1976 grows 3 mas a year), 3 m in LEO; VLBI
// observes only the pole's direction, so these two angles are the whole of the correction.
// Exact, not iterated: the chain's pole is P·Nᵀ·ẑ, solved for the two nutation angles.
[[nodiscard]] std::pair<double, double> model_pole_offsets_1980(double mjd_tt) noexcept;

// Whether the finals.1980 lookup at MJD UTC reads only rows up to `last_offsets_mjd`, the last row
// with published offsets: a whole day reads its own row, a fraction the rows a day before to two
// days after it.
[[nodiscard]] bool reads_published_offsets(double mjd_utc, std::int64_t last_offsets_mjd) noexcept;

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
