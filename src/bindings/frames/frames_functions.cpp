// The functions of `velunor.frames`: elementary rotations, the IAU 1976/1980 and IAU 2006/2000
// quantities and the CIO-based celestial-to-terrestrial matrices. Each converts its arguments, then
// the epoch into the time scale its quantity needs (TT before UT1 where both are), and evaluates
// one core operation.
#include "bindings/frames/frames_functions.hpp"

#include <tuple>
#include <utility>

#include "frames/cio.hpp"
#include "frames/matrix3.hpp"
#include "frames/rotations.hpp"
#include "frames/teme.hpp"

namespace velunor::bindings::frames_functions {
namespace {
namespace frames_frames_functions_local {

using frames::Matrix3;
using frames_support::day_count_in;
using time::TimeSystem;
namespace cio = frames::cio;
namespace rotations = frames::rotations;

// This is π / 648000. The constant obliquity term of 84381.448 arcseconds used further down
// becomes about 0.4090928 rad.
constexpr double kArcsecondToRadians = 4.848136811095359e-6;

// `evaluate(MJD)` at the epoch's day count in `System`.
template <TimeSystem System, class Evaluate>
auto at_epoch(const ModifiedJulianDate& epoch, Evaluate&& evaluate)
    -> Result<decltype(evaluate(0.0)), eop::EopError> {
    // The 0.0 in the return type is never evaluated; it only names the callable's result type, so
    // `evaluate` must accept a double and return a plain value, which is wrapped in the Result
    // here. On a failed conversion `evaluate` is not called and the conversion's error is returned
    // as it is. The call finishes before this function returns, which is why callers may pass
    // lambdas that capture their parameters by reference.
    auto mjd = day_count_in(epoch, System);
    if (!mjd) return Err{std::move(mjd).error()};
    return evaluate(*mjd);
}

// The cast carries the numeric value over unchanged, so the numbering of PerformancePriority has
// to agree with what cio::ModelCode expects. Renumbering either one would select a different model
// without a compile error.
cio::ModelCode model_code(PerformancePriority priority) { return static_cast<cio::ModelCode>(priority); }

}  // namespace frames_frames_functions_local
}  // namespace

// No epoch is involved, so there is no conversion to fail and the matrix is returned without a
// Result. With both angles zero the matrix is the identity.
Matrix3 get_pef_to_itrf_matrix(double polar_x, double polar_y) {
    // The transpose of W (ITRF to PEF): rows (cx, sx·sy, sx·cy), (0, cy, −sy), (−sx, cx·sy, cx·cy).
    return frames::transpose(frames::teme::itrf_to_pef_matrix(polar_x, polar_y));
}

// UT1 is the scale needed because this step follows the Earth's rotation. Polar motion is left
// out; get_teme_to_itrf_matrix takes it as well.
Result<Matrix3, eop::EopError> get_teme_to_pef_matrix(const ModifiedJulianDate& epoch) {
    return frames_frames_functions_local::at_epoch<frames_frames_functions_local::TimeSystem::UT1>(
        epoch, [](double mjd_ut1) { return frames::teme::teme_to_pef_matrix(mjd_ut1); });
}

Result<Matrix3, eop::EopError> get_teme_to_itrf_matrix(const ModifiedJulianDate& epoch, double polar_x,
                                                       double polar_y) {
    // Only the day count comes from the epoch. The polar-motion angles are the caller's and are
    // not looked up or checked against that epoch.
    return frames_frames_functions_local::at_epoch<frames_frames_functions_local::TimeSystem::UT1>(
        epoch, [&](double mjd_ut1) { return frames::teme::teme_to_itrf_matrix(mjd_ut1, polar_x, polar_y); });
}

// The obliquity correction comes before the longitude correction. Both are doubles, so swapped
// arguments compile and give a wrong matrix.
Result<Matrix3, eop::EopError> get_j2000_to_teme_matrix(const ModifiedJulianDate& epoch, double delta_epsilon,
                                                        double delta_psi) {
    return frames_frames_functions_local::at_epoch<frames_frames_functions_local::TimeSystem::TT>(
        epoch, [&](double mjd_tt) {
            return frames_frames_functions_local::rotations::j2000_to_teme_matrix(mjd_tt, delta_epsilon, delta_psi);
        });
}

Matrix3 get_gcrs_to_j2000_bias_matrix() { return frames_frames_functions_local::rotations::kFrameBias; }
// A rotation's inverse is its transpose, so both directions derive from the one constant and
// cannot drift apart.
Matrix3 get_j2000_to_gcrs_bias_matrix() {
    return frames::transpose(frames_frames_functions_local::rotations::kFrameBias);
}

Result<Matrix3, eop::EopError> get_1976_precession_matrix(const ModifiedJulianDate& epoch) {
    return frames_frames_functions_local::at_epoch<frames_frames_functions_local::TimeSystem::TT>(
        epoch, [](double mjd_tt) { return frames_frames_functions_local::rotations::precession_1976_matrix(mjd_tt); });
}

Result<Matrix3, eop::EopError> get_2006_precession_matrix(const ModifiedJulianDate& epoch) {
    return frames_frames_functions_local::at_epoch<frames_frames_functions_local::TimeSystem::TT>(
        epoch, [](double mjd_tt) {
            const frames_frames_functions_local::cio::PrecessionAngles a =
                frames_frames_functions_local::cio::precession_angles_2006(mjd_tt);
            // fw2m takes four doubles, so the compiler does not check their order: gamb, phib,
            // psib, epsa.
            return frames_frames_functions_local::cio::fw2m(a.gamb, a.phib, a.psib, a.epsa);
        });
}

Result<std::tuple<double, double, double, double>, eop::EopError> get_2006_precession_angles(
    const ModifiedJulianDate& epoch) {
    return frames_frames_functions_local::at_epoch<frames_frames_functions_local::TimeSystem::TT>(
        epoch, [](double mjd_tt) {
            const frames_frames_functions_local::cio::PrecessionAngles a =
                frames_frames_functions_local::cio::precession_angles_2006(mjd_tt);
            // This is the order in which fw2m takes its arguments, so feeding the tuple to it
            // gives the matrix of get_2006_precession_matrix for the same epoch.
            return std::tuple{a.gamb, a.phib, a.psib, a.epsa};
        });
}

Result<double, eop::EopError> get_2006_mean_obliquity(const ModifiedJulianDate& epoch) {
    return frames_frames_functions_local::at_epoch<frames_frames_functions_local::TimeSystem::TT>(
        epoch, [](double mjd_tt) { return frames_frames_functions_local::cio::mean_obliquity_2006(mjd_tt); });
}

Result<Matrix3, eop::EopError> get_1980_nutation_matrix(const ModifiedJulianDate& epoch, double delta_epsilon,
                                                        double delta_psi) {
    return frames_frames_functions_local::at_epoch<frames_frames_functions_local::TimeSystem::TT>(
        epoch, [&](double mjd_tt) {
            // The nutation matrix N of the J2000-to-TEME chain, without precession and without the
            // equation of the equinoxes.
            const double t = (mjd_tt - 51544.5) / 36525.0;
            // The model yields longitude first and obliquity second, the reverse of this
            // function's own delta_epsilon, delta_psi parameters.
            const auto [dpsi, deps] = frames_frames_functions_local::rotations::nutation_1980(mjd_tt);
            // Mean obliquity as a cubic in t, the Julian centuries of TT since J2000 (MJD
            // 51544.5), evaluated in nested form in arcseconds and then scaled to radians. At MJD
            // 60675.75, t is 0.25 and the sum is about 84369.744 arcseconds, or 0.409036 rad.
            const double eps0 = (84381.448 + (-46.8150 + (-0.00059 + 0.001813 * t) * t) * t) *
                                frames_frames_functions_local::kArcsecondToRadians;
            // The caller's corrections are added to the model's values, so they must be in radians
            // like eps0. Zero corrections leave the plain model.
            const double eps = eps0 + (delta_epsilon + deps);
            const double psi = delta_psi + dpsi;
            // The rightmost rotation acts first: by the mean obliquity from the mean equator to
            // the ecliptic, then by the nutation in longitude, then back to the true equator by
            // the true obliquity. Using eps0 on the right and eps on the left is what brings in
            // the nutation in obliquity. If psi is zero and eps equals eps0, the product reduces
            // to the identity.
            return frames::multiply(frames::rotation_x(-eps),
                                    frames::multiply(frames::rotation_z(-psi), frames::rotation_x(eps0)));
        });
}

Result<std::pair<double, double>, eop::EopError> get_nutation(const ModifiedJulianDate& epoch,
                                                              PerformancePriority priority) {
    return frames_frames_functions_local::at_epoch<frames_frames_functions_local::TimeSystem::TT>(
        epoch, [&](double mjd_tt) {
            // The pair is passed on in the order cio::nutation gives it, with no corrections
            // added, unlike get_1980_nutation_matrix.
            return frames_frames_functions_local::cio::nutation(mjd_tt,
                                                                frames_frames_functions_local::model_code(priority));
        });
}

Result<double, eop::EopError> get_era(const ModifiedJulianDate& epoch) {
    // The angle grows by about 15 arcseconds per second of UT1, so a TT day count here would turn
    // the result by the whole TT−UT1 difference.
    return frames_frames_functions_local::at_epoch<frames_frames_functions_local::TimeSystem::UT1>(
        epoch, [](double mjd_ut1) { return frames_frames_functions_local::cio::earth_rotation_angle(mjd_ut1); });
}

Result<double, eop::EopError> get_cio_locator_s06(const ModifiedJulianDate& epoch, double x, double y) {
    // The locator depends on x and y as well as on time, so they should belong to the same epoch;
    // get_xy_06 supplies model values. Nothing here checks that they match.
    return frames_frames_functions_local::at_epoch<frames_frames_functions_local::TimeSystem::TT>(
        epoch, [&](double mjd_tt) { return frames_frames_functions_local::cio::s06(mjd_tt, x, y); });
}

Result<double, eop::EopError> get_tio_locator_sp00(const ModifiedJulianDate& epoch) {
    return frames_frames_functions_local::at_epoch<frames_frames_functions_local::TimeSystem::TT>(
        epoch, [](double mjd_tt) { return frames_frames_functions_local::cio::tio_locator_sp00(mjd_tt); });
}

Result<std::pair<double, double>, eop::EopError> get_xy_06(const ModifiedJulianDate& epoch) {
    return frames_frames_functions_local::at_epoch<frames_frames_functions_local::TimeSystem::TT>(
        epoch, [](double mjd_tt) { return frames_frames_functions_local::cio::xy06(mjd_tt); });
}

Result<Matrix3, eop::EopError> get_gcrs_to_itrs_matrix_with_model(const ModifiedJulianDate& epoch, double xp,
                                                                  double yp, double dx, double dy,
                                                                  PerformancePriority priority) {
    // Two day counts are needed, so at_epoch, which supplies one, does not fit. TT is converted
    // first; if both conversions would fail, the caller sees the TT error.
    auto mjd_tt = frames_frames_functions_local::day_count_in(epoch, frames_frames_functions_local::TimeSystem::TT);
    if (!mjd_tt) return Err{std::move(mjd_tt).error()};
    auto mjd_ut1 = frames_frames_functions_local::day_count_in(epoch, frames_frames_functions_local::TimeSystem::UT1);
    if (!mjd_ut1) return Err{std::move(mjd_ut1).error()};
    // The two day counts are adjacent doubles, TT before UT1. Swapping them would compile and give
    // the wrong Earth rotation.
    return frames_frames_functions_local::cio::gcrs_to_itrs_matrix(*mjd_tt, *mjd_ut1, xp, yp, dx, dy,
                                                                   frames_frames_functions_local::model_code(priority));
}

Result<Matrix3, eop::EopError> get_gcrs_to_itrs_matrix(const ModifiedJulianDate& epoch, double xp, double yp,
                                                       double dx, double dy) {
    // get_itrs_to_gcrs_matrix names the same priority separately. Both must change together, or
    // the two default forms stop being inverses of each other.
    return get_gcrs_to_itrs_matrix_with_model(epoch, xp, yp, dx, dy, PerformancePriority::Speed);
}

Result<Matrix3, eop::EopError> get_itrs_to_gcrs_matrix_with_model(const ModifiedJulianDate& epoch, double xp,
                                                                  double yp, double dx, double dy,
                                                                  PerformancePriority priority) {
    // Building the forward matrix and transposing it keeps the two directions exact transposes for
    // equal arguments, whatever the priority. Its error passes through unchanged.
    auto matrix = get_gcrs_to_itrs_matrix_with_model(epoch, xp, yp, dx, dy, priority);
    if (!matrix) return Err{std::move(matrix).error()};
    return frames::transpose(*matrix);
}

Result<Matrix3, eop::EopError> get_itrs_to_gcrs_matrix(const ModifiedJulianDate& epoch, double xp, double yp,
                                                       double dx, double dy) {
    return get_itrs_to_gcrs_matrix_with_model(epoch, xp, yp, dx, dy, PerformancePriority::Speed);
}

}  // namespace velunor::bindings::frames_functions
