// The IAU 2006/2000A CIO-based chain (IERS Conventions 2010): CIP X, Y, the CIO locator s, the
// Earth rotation angle, the TIO locator s', polar motion and the GCRS-to-ITRS matrix with its
// time derivative. Pure functions of day counts (MJD as days + nanoseconds / 8.64e13: TT for the
// series and locators, UT1 for the rotation angle) and of the Earth-orientation values the caller
// looked up; angles in radians. Each follows the SOFA routine named beside it.
#pragma once

#include <utility>

#include "frames/matrix3.hpp"

namespace velunor::frames::cio {

// The model selector: the PerformancePriority code. Precision = 0 takes the full IAU 2000A series;
// Balanced = 1 and Speed = 2 take IAU 2006 precession with IAU 2000B nutation.
enum class ModelCode : unsigned char { Precision = 0, Balanced = 1, Speed = 2 };

struct PrecessionAngles {
    double gamb, phib, psib, epsa;
};

// Rx(−eps)·Rz(−psi)·Rx(phib)·Rz(gamb) (FW2M), and its row 2, columns 0 and 1 (FW2XY).
[[nodiscard]] Matrix3 fw2m(double gamb, double phib, double psi, double eps) noexcept;
[[nodiscard]] std::pair<double, double> fw2xy(double gamb, double phib, double psi, double eps) noexcept;

[[nodiscard]] PrecessionAngles precession_angles_2006(double mjd_tt) noexcept;  // PFW06
[[nodiscard]] double mean_obliquity_2006(double mjd_tt) noexcept;               // OBL06
// (dpsi, deps): NUT06A for Precision, IAU 2000B with the IAU 2006 adjustment otherwise.
[[nodiscard]] std::pair<double, double> nutation(double mjd_tt, ModelCode code) noexcept;
[[nodiscard]] std::pair<double, double> xy06(double mjd_tt) noexcept;           // XY06
[[nodiscard]] double s06(double mjd_tt, double x, double y) noexcept;           // S06
[[nodiscard]] double tio_locator_sp00(double mjd_tt) noexcept;                  // SP00
[[nodiscard]] double earth_rotation_angle(double mjd_ut1) noexcept;             // ERA00, in [0, 2π)
[[nodiscard]] Matrix3 c2ixys(double x, double y, double s) noexcept;            // C2IXYS
[[nodiscard]] Matrix3 polar_motion_matrix(double xp, double yp, double sp) noexcept;  // POM00

// RC2I with the celestial-pole offsets applied (memoised per thread).
[[nodiscard]] Matrix3 celestial_to_intermediate(double mjd_tt, double dx, double dy, ModelCode code) noexcept;
// Polar motion · Rz(ERA).
[[nodiscard]] Matrix3 earth_rotation_matrix(double mjd_tt, double mjd_ut1, double xp, double yp) noexcept;
// [TRS] = RPOM·Rz(ERA)·RC2I·[CRS] (memoised per thread).
[[nodiscard]] Matrix3 gcrs_to_itrs_matrix(double mjd_tt, double mjd_ut1, double xp, double yp, double dx,
                                          double dy, ModelCode code) noexcept;
[[nodiscard]] Matrix3 gcrs_to_itrs_matrix_speed(double mjd_tt, double mjd_ut1, double xp, double yp, double dx,
                                                double dy) noexcept;

struct MatrixAndRate {
    Matrix3 matrix;
    Matrix3 rate;  // per second
};
// M and dM/dt by central differences of the Earth-rotation part over ±1 s, Precision model.
[[nodiscard]] MatrixAndRate gcrs_to_itrs_matrix_and_rate(double mjd_tt, double mjd_ut1, double xp, double yp,
                                                         double dx, double dy) noexcept;

}  // namespace velunor::frames::cio
