/*
 * Carries states between TEME and the Earth-fixed frames PEF and ITRF, one at a time or as a batch
 * at one epoch. The single-state ITRF calls take UTC, turn one finals.1980 lookup into UT1 and
 * polar motion, and chain a sidereal turn with a polar-motion turn. The batch kernels take UT1 and
 * the pole from their caller, merge the turns into one matrix and share a single loop. On both
 * paths ω × r is formed from the TEME position, because ω lies along z there.
 */
#include "frames/teme.hpp"
#include "frames/frame_messages.hpp"

#include <cmath>

#include "eop/eop_tables.hpp"
#include "time/modified_julian_date.hpp"

namespace velunor::frames::teme {
namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr double kSecondsPerDay = 86400.0;
constexpr double kRadiansPerSecondOfTime = 7.27220521664304e-5;  // 2π / 86400

Vector3 minus(const Vector3& a, const Vector3& b) noexcept { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
Vector3 plus(const Vector3& a, const Vector3& b) noexcept { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }

ItrfEop itrf_eop_from(double mjd_utc, const eop::Finals1980Fields& fields) noexcept {
    // ut1_utc is in nanoseconds and is scaled to days before the sum: −0.1 s is −1e8 ns, or about
    // −1.157e-6 days. Near MJD 60000 a double steps by about 0.6 µs, which bounds the resolution
    // of the UT1 kept here.
    return {mjd_utc + fields.ut1_utc / time::kNanosPerDayF64, fields.polar_x, fields.polar_y};
}

// PEF → ITRF by Wᵀ, and back by W; polar motion has no rate term, so velocities turn alike.
PositionVelocity pef_to_itrf(const PositionVelocity& pef, const Matrix3& w) noexcept {
    PositionVelocity out{multiply_transposed(w, pef.position), std::nullopt};
    if (pef.velocity) out.velocity = multiply_transposed(w, *pef.velocity);
    return out;
}

// One pass over the states with the matrix built once: r' = M r and, with velocities, either
// v' = M (v − ω × r) (into a rotating frame) or v' = M v + ω × r' (out of one).
enum class RateTerm { Remove, Add };

// Velocities are indexed by the position count with no check here, so a caller must have compared
// the two counts first. `rate` has to agree with the direction of `m`: Remove when the input is
// TEME, Add when the output is.
BatchResult rotate_batch(const Matrix3& m, RateTerm rate, Vectors positions, const OptionalVectors& velocities) {
    BatchResult out;
    out.positions.resize(positions.size());
    if (!velocities) {
        for (std::size_t i = 0; i < positions.size(); ++i) out.positions[i] = multiply(m, positions[i]);
        return out;
    }
    // An engaged but empty velocity span still yields an engaged, empty vector, which BatchResult
    // equality tells apart from no velocities.
    std::vector<Vector3> v_out(positions.size());
    const std::span<const Vector3> v_in = *velocities;
    if (rate == RateTerm::Remove) {
        for (std::size_t i = 0; i < positions.size(); ++i) {
            out.positions[i] = multiply(m, positions[i]);
            v_out[i] = multiply(m, minus(v_in[i], earth_rate_cross(positions[i])));
        }
    } else {
        for (std::size_t i = 0; i < positions.size(); ++i) {
            // The rate is taken from the rotated position, since the output frame is the one whose
            // z axis carries ω; the ITRF input is tilted from it by polar motion.
            const Vector3 r = multiply(m, positions[i]);
            out.positions[i] = r;
            v_out[i] = plus(multiply(m, v_in[i]), earth_rate_cross(r));
        }
    }
    out.velocities = std::move(v_out);
    return out;
}

}  // namespace

Result<ItrfEop, eop::EopError> itrf_eop_at(double mjd_utc) {
    auto table = eop::finals_1980_table();
    if (!table) return Err{std::move(table).error()};
    auto fields = eop::finals_1980::lookup(**table, mjd_utc, false);
    if (!fields) return Err{std::move(fields).error()};
    return itrf_eop_from(mjd_utc, *fields);
}

PositionVelocity to_itrf_with(const ItrfEop& eop, const Vector3& position,
                              const std::optional<Vector3>& velocity) noexcept {
    return pef_to_itrf(teme_to_pef(eop.mjd_ut1, position, velocity), itrf_to_pef_matrix(eop.polar_x, eop.polar_y));
}

PositionVelocity from_itrf_with(const ItrfEop& eop, const Vector3& position,
                                const std::optional<Vector3>& velocity) noexcept {
    // The inverse of to_itrf_with runs in reverse order: W turns position and velocity alike, then
    // the sidereal step adds the rate from the TEME position.
    const Matrix3 w = itrf_to_pef_matrix(eop.polar_x, eop.polar_y);
    std::optional<Vector3> v_pef;
    if (velocity) v_pef = multiply(w, *velocity);
    return pef_to_teme(eop.mjd_ut1, multiply(w, position), v_pef);
}

double gmst(double mjd_ut1) noexcept {
    // The date in two parts, as ERFA's gmst82 takes it: the centuries from the MJD itself (its
    // difference from J2000.0 is exact) and the seconds of the day from its fraction alone. A Julian
    // date formed as one double (MJD + 2400000.5) resolves only 40 µs near 2.46e6: 0.3 mas of angle.
    const double t = (mjd_ut1 - 51544.5) / 36525.0;
    // Counted from the preceding noon, hence the 0.5. At MJD 51544.5 this is 86400 s and t is 0,
    // so the sum with g is 67310.54841 s, or about 4.89496 rad (280.46°).
    const double day_seconds = kSecondsPerDay * (std::fmod(mjd_ut1, 1.0) + 0.5);
    // 24110.54841 s at 0h UT1 of J2000.0, less the half day the fraction above starts at.
    const double g = (24110.54841 - kSecondsPerDay / 2.0) + (8640184.812866 + (0.093104 - 6.2e-6 * t) * t) * t;
    double theta = std::fmod(kRadiansPerSecondOfTime * (g + day_seconds), kTwoPi);
    // fmod keeps the sign of its dividend, and the sum is negative for early dates: at t = −1 it
    // is near −8.6e6 s. One added turn brings the angle into range.
    if (theta < 0.0) theta += kTwoPi;
    return theta;
}

Matrix3 teme_to_pef_matrix(double mjd_ut1) noexcept { return rotation_z(gmst(mjd_ut1)); }

// The product Rx(yp)·Ry(xp) written out. With both angles zero it is the identity, and PEF and
// ITRF coincide.
Matrix3 itrf_to_pef_matrix(double polar_x, double polar_y) noexcept {
    const double cx = std::cos(polar_x), sx = std::sin(polar_x);
    const double cy = std::cos(polar_y), sy = std::sin(polar_y);
    return {{{cx, 0.0, -sx}, {sx * sy, cy, cx * sy}, {sx * cy, -sy, cx * cy}}};
}

// Agrees with the product of the two separate matrices up to rounding, so a comparison with the
// matrix of to_itrf_batch needs a tolerance.
Matrix3 teme_to_itrf_matrix(double mjd_ut1, double polar_x, double polar_y) noexcept {
    const double theta = gmst(mjd_ut1);
    const double ct = std::cos(theta), st = std::sin(theta);
    const double cx = std::cos(polar_x), sx = std::sin(polar_x);
    const double cy = std::cos(polar_y), sy = std::sin(polar_y);
    return {{{cx * ct - st * sy * sx, st * cx + sy * sx * ct, cy * sx},
             {-st * cy, cy * ct, -sy},
             {-sx * ct - st * sy * cx, sy * cx * ct - st * sx, cy * cx}}};
}

PositionVelocity teme_to_pef(double mjd_ut1, const Vector3& position,
                             const std::optional<Vector3>& velocity) noexcept {
    const Matrix3 r = teme_to_pef_matrix(mjd_ut1);
    PositionVelocity out{multiply(r, position), std::nullopt};
    // The rate is subtracted before the turn, while velocity and position are both in TEME axes.
    // For a position of (7000, 0, 0) km it is about (0, 0.51, 0) km/s.
    if (velocity) out.velocity = multiply(r, minus(*velocity, earth_rate_cross(position)));
    return out;
}

PositionVelocity pef_to_teme(double mjd_ut1, const Vector3& position,
                             const std::optional<Vector3>& velocity) noexcept {
    const Matrix3 s = transpose(teme_to_pef_matrix(mjd_ut1));
    PositionVelocity out{multiply(s, position), std::nullopt};
    // Reads out.position, which must therefore already hold the TEME position. A site at rest at
    // 6378 km on the equator gains about 0.465 km/s eastward here.
    if (velocity) out.velocity = plus(multiply(s, *velocity), earth_rate_cross(out.position));
    return out;
}

Result<PositionVelocity, eop::EopError> to_itrf(double mjd_utc, const Vector3& position,
                                                const std::optional<Vector3>& velocity) {
    auto eop = itrf_eop_at(mjd_utc);
    if (!eop) return Err{std::move(eop).error()};
    return to_itrf_with(*eop, position, velocity);
}

Result<PositionVelocity, eop::EopError> from_itrf(double mjd_utc, const Vector3& position,
                                                  const std::optional<Vector3>& velocity) {
    auto eop = itrf_eop_at(mjd_utc);
    if (!eop) return Err{std::move(eop).error()};
    return from_itrf_with(*eop, position, velocity);
}

Result<PositionVelocity, eop::EopError> teme_to_itrf_cached(double mjd_utc, const Vector3& position,
                                                            const std::optional<Vector3>& velocity,
                                                            eop::FinalsStencilCache& cache) {
    // Only the lookup differs from to_itrf; the UT1 sum and the rotations go through the same
    // helpers. The cache is passed by mutable reference, so concurrent sweeps need one each.
    auto fields = eop::finals_1980::lookup_cached(mjd_utc, cache);
    if (!fields) return Err{std::move(fields).error()};
    return to_itrf_with(itrf_eop_from(mjd_utc, *fields), position, velocity);
}

Result<ITRFToTEMERotation, eop::EopError> teme_to_itrf_rotation(double mjd_utc) {
    auto eop = itrf_eop_at(mjd_utc);
    if (!eop) return Err{std::move(eop).error()};
    // W and S stay separate instead of being multiplied together: a merged matrix would round
    // differently and lose the bitwise match with from_itrf. Only the sidereal matrix is
    // transposed, as W already maps ITRF to PEF.
    return ITRFToTEMERotation{itrf_to_pef_matrix(eop->polar_x, eop->polar_y),
                              transpose(teme_to_pef_matrix(eop->mjd_ut1))};
}

// The epoch must be UT1. Passing UTC when the two differ by 0.1 s turns the result by about 7.3e-6
// rad, some 50 m at 7000 km.
Result<BatchResult, std::string> to_pef_batch(double mjd_ut1, Vectors positions, OptionalVectors velocities) {
    if (!counts_match(positions, velocities)) return Err{count_mismatch("to_pef_batch")};
    return rotate_batch(teme_to_pef_matrix(mjd_ut1), RateTerm::Remove, positions, velocities);
}

Result<BatchResult, std::string> from_pef_batch(double mjd_ut1, Vectors positions, OptionalVectors velocities) {
    if (!counts_match(positions, velocities)) return Err{count_mismatch("from_pef_batch")};
    return rotate_batch(transpose(teme_to_pef_matrix(mjd_ut1)), RateTerm::Add, positions, velocities);
}

Result<BatchResult, std::string> to_itrf_batch(double mjd_ut1, Vectors positions, OptionalVectors velocities,
                                               double polar_x, double polar_y) {
    if (!counts_match(positions, velocities)) return Err{count_mismatch("to_itrf_batch")};
    // Wᵀ·R, with the sidereal turn applied first. Merging the turns saves a matrix product per
    // vector, but the last bits can differ from to_itrf_with, which applies them one after the
    // other.
    const Matrix3 m = multiply(transpose(itrf_to_pef_matrix(polar_x, polar_y)), teme_to_pef_matrix(mjd_ut1));
    return rotate_batch(m, RateTerm::Remove, positions, velocities);
}

Result<BatchResult, std::string> from_itrf_batch(double mjd_ut1, Vectors positions, OptionalVectors velocities,
                                                 double polar_x, double polar_y) {
    if (!counts_match(positions, velocities)) return Err{count_mismatch("from_itrf_batch")};
    // S·W, the transpose of the to_itrf_batch matrix. Its output is TEME, so RateTerm::Add forms ω
    // × r in the right axes.
    const Matrix3 n = multiply(transpose(teme_to_pef_matrix(mjd_ut1)), itrf_to_pef_matrix(polar_x, polar_y));
    return rotate_batch(n, RateTerm::Add, positions, velocities);
}

}  // namespace velunor::frames::teme
