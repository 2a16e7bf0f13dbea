// The epoch-taking and composed functions of `velunor.frames` (the others bind core operations
// directly in module.cpp). An epoch that cannot be converted fails with the EopError of the
// conversion, raised as ValueError with its display text.
#pragma once

#include <array>
#include <string>

#include <tuple>
#include <utility>

#include "bindings/frames/frames_support.hpp"
#include "core/result.hpp"
#include "time/eop_error.hpp"
#include "frames/matrix3.hpp"
#include "frames/model_fidelity.hpp"
#include "time/modified_julian_date.hpp"

namespace velunor::elements {
// A forward declaration is enough because the functions below take the state by reference only.
// Code that builds or reads a state needs the full definition.
struct CartesianState;
}

namespace velunor::bindings::frames_functions {

using frames::Matrix3;
using frames::PerformancePriority;
using time::ModifiedJulianDate;

// Returns a bare matrix, as the two bias functions do, because without an epoch there is no
// conversion that could fail.
[[nodiscard]] Matrix3 get_pef_to_itrf_matrix(double polar_x, double polar_y);
[[nodiscard]] Result<Matrix3, eop::EopError> get_teme_to_pef_matrix(const ModifiedJulianDate& epoch);
// The polar-motion angles are taken from the caller even though the epoch is converted to UT1
// internally.
[[nodiscard]] Result<Matrix3, eop::EopError> get_teme_to_itrf_matrix(const ModifiedJulianDate& epoch, double polar_x,
                                                                     double polar_y);
[[nodiscard]] Result<Matrix3, eop::EopError> get_j2000_to_teme_matrix(const ModifiedJulianDate& epoch,
                                                                      double delta_epsilon, double delta_psi);
// The bias is a constant rotation, so this function and the next take no arguments and return
// transposes of each other.
[[nodiscard]] Matrix3 get_gcrs_to_j2000_bias_matrix();
[[nodiscard]] Matrix3 get_j2000_to_gcrs_bias_matrix();
[[nodiscard]] Result<Matrix3, eop::EopError> get_1976_precession_matrix(const ModifiedJulianDate& epoch);
[[nodiscard]] Result<Matrix3, eop::EopError> get_2006_precession_matrix(const ModifiedJulianDate& epoch);
// The tuple holds gamb, phib, psib, epsa in that order. Callers unpack it by position, so
// reordering it would break them without a type error.
[[nodiscard]] Result<std::tuple<double, double, double, double>, eop::EopError> get_2006_precession_angles(
    const ModifiedJulianDate& epoch);
[[nodiscard]] Result<double, eop::EopError> get_2006_mean_obliquity(const ModifiedJulianDate& epoch);
// Both corrections are in radians and are added to the 1980 model's own values; pass zeros for the
// model alone. Note that obliquity comes before longitude.
[[nodiscard]] Result<Matrix3, eop::EopError> get_1980_nutation_matrix(const ModifiedJulianDate& epoch,
                                                                      double delta_epsilon, double delta_psi);
[[nodiscard]] Result<std::pair<double, double>, eop::EopError> get_nutation(const ModifiedJulianDate& epoch,
                                                                            PerformancePriority priority);
[[nodiscard]] Result<double, eop::EopError> get_era(const ModifiedJulianDate& epoch);
// Unlike its neighbours, this one needs x and y from the caller, for example from get_xy_06 at the
// same epoch.
[[nodiscard]] Result<double, eop::EopError> get_cio_locator_s06(const ModifiedJulianDate& epoch, double x, double y);
[[nodiscard]] Result<double, eop::EopError> get_tio_locator_sp00(const ModifiedJulianDate& epoch);
[[nodiscard]] Result<std::pair<double, double>, eop::EopError> get_xy_06(const ModifiedJulianDate& epoch);
// Speed (IAU 2000B) for the forms without a priority; the ITRS-to-GCRS forms are the transposes.
[[nodiscard]] Result<Matrix3, eop::EopError> get_gcrs_to_itrs_matrix(const ModifiedJulianDate& epoch, double xp,
                                                                     double yp, double dx, double dy);
// The epoch is converted to TT and then to UT1, and the first failure is returned. The matrix is
// not evaluated unless both succeed.
[[nodiscard]] Result<Matrix3, eop::EopError> get_gcrs_to_itrs_matrix_with_model(const ModifiedJulianDate& epoch,
                                                                                double xp, double yp, double dx,
                                                                                double dy,
                                                                                PerformancePriority priority);
[[nodiscard]] Result<Matrix3, eop::EopError> get_itrs_to_gcrs_matrix(const ModifiedJulianDate& epoch, double xp,
                                                                     double yp, double dx, double dy);
// Fails exactly when the forward function fails for the same arguments, since it transposes that
// function's result.
[[nodiscard]] Result<Matrix3, eop::EopError> get_itrs_to_gcrs_matrix_with_model(const ModifiedJulianDate& epoch,
                                                                                double xp, double yp, double dx,
                                                                                double dy,
                                                                                PerformancePriority priority);

// The RIC axes of a reference state (rows R̂, Î = Ĉ × R̂, Ĉ) and their 6×6 block-diagonal forms.
[[nodiscard]] Result<Matrix3, std::string> ric_rotation_from_inertial(const elements::CartesianState& reference_state);
// The error is text rather than an EopError because a state is taken, not an epoch to convert. In
// a block-diagonal form the off-diagonal 3×3 blocks are zero, so position and velocity are rotated
// alike and no term for the turning of the RIC axes enters the velocity.
[[nodiscard]] Result<std::array<std::array<double, 6>, 6>, std::string> ric_rotation_from_inertial_6(
    const elements::CartesianState& reference_state);
// The inverse of the form above. For a block-diagonal matrix of rotations that is the transpose,
// each 3×3 block being transposed in place.
[[nodiscard]] Result<std::array<std::array<double, 6>, 6>, std::string> ric_rotation_to_inertial_6(
    const elements::CartesianState& reference_state);

}  // namespace velunor::bindings::frames_functions
