/*
 * Builds the transform from TEME to a target frame at one epoch and, separately, the RIC axes of a
 * reference state. rotation_between picks a builder by target; the builder converts the epoch to
 * UTC (and TT where needed), reads the Earth-orientation tables and composes its matrices. The
 * first failing step ends the build with a TEMEFrameTransformError. GCRS is reached in two stages
 * through the Earth-fixed frame, the other targets by one matrix. RIC depends on a state and not
 * on an epoch, so it has its own function with plain text errors.
 */
#include "frames/transform.hpp"

#include <cmath>
#include <cstdio>

#include "core/variant_text.hpp"
#include "eop/eop_tables.hpp"
#include "eop/finals_1980.hpp"
#include "eop/finals_2000.hpp"
#include "eop/time_conversions.hpp"
#include "frames/cio.hpp"
#include "frames/j2000.hpp"
#include "frames/rotations.hpp"
#include "frames/teme.hpp"

namespace velunor::frames::rotations {

void UnsupportedTarget::append_display(std::string& out) const {
    out += "TEMEFrameTransform does not support target frame ";
    out += core::variant_name(frame);
}

// `text` arrives already worded by conversion_failed or table_failed, so only the prefix is added.
void MissingEop::append_display(std::string& out) const {
    out += "TEMEFrameTransform missing EOP data: ";
    out += text;
}

namespace {

using time::ModifiedJulianDate;
using BuildResult = Result<TEMEFrameTransform, TEMEFrameTransformError>;

// A time conversion that fails shows its error's debug text (kind and fields); a table that is
// missing or does not cover the epoch shows its display text.
TEMEFrameTransformError conversion_failed(const eop::EopError& error) { return MissingEop{error.debug()}; }
TEMEFrameTransformError table_failed(const eop::EopError& error) { return MissingEop{error.display()}; }

// A failed load and an epoch the table does not cover both become MissingEop, so callers can tell
// them apart only by the text.
Result<eop::Finals1980Fields, TEMEFrameTransformError> finals_1980_at(double mjd_utc) {
    auto table = eop::finals_1980_table();
    if (!table) return Err{table_failed(table.error())};
    auto fields = eop::finals_1980::lookup(**table, mjd_utc, false);
    if (!fields) return Err{table_failed(fields.error())};
    return *fields;
}

// A = W·Rz(GMST), W = Ry(−xp)·Rx(−yp), with UT1 and polar motion from finals.1980.
Matrix3 teme_to_itrf_of(const eop::Finals1980Fields& fields, double mjd_utc) {
    const double mjd_ut1 = mjd_utc + fields.ut1_utc / time::kNanosPerDayF64;
    // The transpose of teme::itrf_to_pef_matrix: undoing Rx(yp)·Ry(xp) reverses the order and
    // flips both signs.
    const Matrix3 w = multiply(rotation_y(-fields.polar_x), rotation_x(-fields.polar_y));
    return multiply(w, rotation_z(teme::gmst(mjd_ut1)));
}

Result<Matrix3, TEMEFrameTransformError> teme_to_itrf_at(double mjd_utc) {
    auto fields = finals_1980_at(mjd_utc);
    if (!fields) return Err{std::move(fields).error()};
    return teme_to_itrf_of(*fields, mjd_utc);
}

Result<ModifiedJulianDate, TEMEFrameTransformError> convert(const ModifiedJulianDate& epoch,
                                                            time::TimeSystem system) {
    auto converted = time::to_system(epoch, system);
    if (!converted) return Err{conversion_failed(converted.error())};
    return *converted;
}

BuildResult to_itrf(const ModifiedJulianDate& epoch) {
    auto utc = convert(epoch, time::TimeSystem::UTC);
    if (!utc) return Err{std::move(utc).error()};
    auto a = teme_to_itrf_at(time::day_count(*utc));
    if (!a) return Err{std::move(a).error()};
    // The second matrix matters only for the two-stage GCRS transform; the one-matrix builders
    // pass the identity.
    return TEMEFrameTransform{TransformKind::EarthFixed, *a, kIdentity3};
}

BuildResult to_pef(const ModifiedJulianDate& epoch) {
    // UT1 from finals.1980, as on the TEME–ITRF road, so that PEF and ITRF differ by polar motion alone.
    auto utc = convert(epoch, time::TimeSystem::UTC);
    if (!utc) return Err{std::move(utc).error()};
    const double mjd_utc = time::day_count(*utc);
    auto fields = finals_1980_at(mjd_utc);
    if (!fields) return Err{std::move(fields).error()};
    return TEMEFrameTransform{TransformKind::EarthFixed,
                              rotation_z(teme::gmst(mjd_utc + fields->ut1_utc / time::kNanosPerDayF64)), kIdentity3};
}

BuildResult to_j2000(const ModifiedJulianDate& epoch) {
    auto utc = convert(epoch, time::TimeSystem::UTC);
    if (!utc) return Err{std::move(utc).error()};
    auto tt = convert(*utc, time::TimeSystem::TT);
    if (!tt) return Err{std::move(tt).error()};
    const double mjd_utc = time::day_count(*utc);
    // The table is opened here and not through finals_1980_at, because pole_offsets needs the
    // table itself as well as the interpolated fields.
    auto table = eop::finals_1980_table();
    if (!table) return Err{table_failed(table.error())};
    auto fields = eop::finals_1980::lookup(**table, mjd_utc, false);
    if (!fields) return Err{table_failed(fields.error())};
    // As J2000 ↔ TEME: the corrected chain starts from the GCRS, so the frame bias closes it.
    const double mjd_tt = time::day_count(*tt);
    // Both offsets are plain doubles, obliquity first, as j2000_to_teme_matrix takes them.
    // nutation_1980 returns its pair the other way round, and a swap would still compile.
    const auto [delta_epsilon, delta_psi] = j2000::pole_offsets(**table, *fields, mjd_utc, mjd_tt);
    // Read from the right: the transposed bias takes J2000 to GCRS, and the corrected chain takes
    // that to TEME.
    const Matrix3 m = multiply(j2000_to_teme_matrix(mjd_tt, delta_epsilon, delta_psi), transpose(kFrameBias));
    // m is a rotation, so its transpose is its inverse and gives TEME to J2000.
    return TEMEFrameTransform{TransformKind::Inertial, transpose(m), kIdentity3};
}

BuildResult to_gcrs(const ModifiedJulianDate& epoch) {
    auto utc = convert(epoch, time::TimeSystem::UTC);
    if (!utc) return Err{std::move(utc).error()};
    const double mjd_utc = time::day_count(*utc);
    // Both tables must cover the epoch: finals.1980 supplies UT1 and the pole, finals.2000 only
    // the dX and dY used below.
    auto f1980 = finals_1980_at(mjd_utc);
    if (!f1980) return Err{std::move(f1980).error()};
    auto table = eop::finals_2000_table();
    if (!table) return Err{table_failed(table.error())};
    auto fields = eop::finals_2000::lookup(**table, mjd_utc, false);
    if (!fields) return Err{table_failed(fields.error())};
    auto tt = convert(*utc, time::TimeSystem::TT);
    if (!tt) return Err{std::move(tt).error()};
    // Both stages turn by the finals.1980 UT1 and pole, which then cancel: the transform is the
    // UT1-free TEME → GCRS relation whatever the two tables predict. finals.2000 gives dX and dY.
    const double mjd_ut1 = mjd_utc + f1980->ut1_utc / time::kNanosPerDayF64;
    // This matrix runs from GCRS to ITRS, against the direction of travel, and is handed on
    // untransposed as the second stage.
    const Matrix3 c = cio::gcrs_to_itrs_matrix_speed(time::day_count(*tt), mjd_ut1, f1980->polar_x, f1980->polar_y,
                                                     fields->dx, fields->dy);
    const Matrix3 w = cio::polar_motion_matrix(f1980->polar_x, f1980->polar_y,
                                               cio::tio_locator_sp00(time::day_count(*tt)));
    // The third column of w times the rate is w·(0, 0, ω), the Earth's rotation vector in ITRF
    // axes. With the pole at zero it is (0, 0, ω); otherwise polar motion tilts it slightly, so a
    // plain z rate would not fit the intermediate frame.
    return TEMEFrameTransform{TransformKind::TwoStage, teme_to_itrf_of(*f1980, mjd_utc), c,
                              {w[0][2] * kEarthRotationRate, w[1][2] * kEarthRotationRate,
                               w[2][2] * kEarthRotationRate}};
}

// |x| in the form 1.234e-13: three decimals, the exponent without sign for positive powers and
// without leading zeros.
void append_magnitude(std::string& out, double value) {
    // Ample room: a finite double in this format takes at most 11 characters, as in -1.234e-308.
    char buffer[64];
    const int length = std::snprintf(buffer, sizeof buffer, "%.3e", value);
    // A negative length signals a formatting error and gives an empty view, which then appends
    // nothing.
    const std::string_view text(buffer, length > 0 ? static_cast<std::size_t>(length) : 0);
    const std::size_t e = text.find('e');
    if (e == std::string_view::npos) {  // inf, nan
        out += text;
        return;
    }
    // 5e-13 prints as 5.000e-13 and stays so; 1e-5 prints as 1.000e-05 and becomes 1.000e-5. Zero
    // prints as 0.000e+00 and becomes 0.000e0, since the loop below leaves the last digit in
    // place.
    out += text.substr(0, e + 1);
    std::size_t digits = e + 1;
    if (text[digits] == '-') out += '-';
    if (text[digits] == '-' || text[digits] == '+') ++digits;
    while (digits + 1 < text.size() && text[digits] == '0') ++digits;
    out += text.substr(digits);
}

double norm(const Vector3& v) noexcept { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

}  // namespace

BuildResult rotation_between(const ModifiedJulianDate& epoch, core::ReferenceFrame target) {
    switch (target) {
        // Needs neither the epoch nor a table, so this case cannot fail.
        case core::ReferenceFrame::TEME: return TEMEFrameTransform{};
        case core::ReferenceFrame::ITRF: return to_itrf(epoch);
        case core::ReferenceFrame::PEF: return to_pef(epoch);
        case core::ReferenceFrame::J2000: return to_j2000(epoch);
        case core::ReferenceFrame::GCRS: return to_gcrs(epoch);
        // Leaves the switch for the error below, as would a value outside the enumeration. With no
        // default case, compilers that check switches over enumerations can point out a frame
        // added later.
        case core::ReferenceFrame::RIC: break;
    }
    return Err{TEMEFrameTransformError(UnsupportedTarget{target})};
}

// The rows are the radial, in-track and cross-track unit vectors, so the matrix takes a vector
// from the state's frame to RIC and its transpose takes it back. With r = (7000, 0, 0) and v = (0,
// 7.5, 0), h is (0, 0, 52500) and the result is the identity.
Result<Matrix3, std::string> ric_rotation_from_state(const Vector3& position, const std::optional<Vector3>& velocity) {
    constexpr double kSingularityTolerance = 1e-12;
    if (!velocity) return Err{std::string("reference state must carry a velocity to define RIC axes")};
    const double r_norm = norm(position);
    // Tested before the angular momentum, which also vanishes when r does; the message then names
    // the position as the cause.
    if (r_norm < kSingularityTolerance) {
        std::string text = "reference state position magnitude ";
        append_magnitude(text, r_norm);
        text += " km is below singularity tolerance";
        return Err{std::move(text)};
    }
    const Vector3 h = cross(position, *velocity);
    const double h_norm = norm(h);
    // h vanishes when v is zero or lies along r, as for r = (7000, 0, 0) and v = (1, 0, 0). No
    // orbital plane exists then, and the division below would have no meaning.
    if (h_norm < kSingularityTolerance) {
        std::string text = "reference state angular momentum magnitude ";
        append_magnitude(text, h_norm);
        text += " km²/s is below singularity tolerance (r and v are nearly parallel)";
        return Err{std::move(text)};
    }
    const Vector3 radial{position[0] / r_norm, position[1] / r_norm, position[2] / r_norm};
    const Vector3 cross_track{h[0] / h_norm, h[1] / h_norm, h[2] / h_norm};
    // The in-track axis needs no scaling, being the cross product of two perpendicular unit
    // vectors. It follows v exactly only where v has no radial part.
    return Matrix3{radial, cross(cross_track, radial), cross_track};
}

}  // namespace velunor::frames::rotations
