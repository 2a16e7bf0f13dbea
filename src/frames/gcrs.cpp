#include "frames/gcrs.hpp"

#include <string_view>
#include <utility>

#include "core/float_text.hpp"
#include "eop/eop_tables.hpp"
#include "eop/finals_2000.hpp"
#include "eop/time_conversions.hpp"
#include "frames/frame_messages.hpp"
#include "frames/teme.hpp"

namespace velunor::frames {
namespace {

using time::ModifiedJulianDate;

Result<ModifiedJulianDate, std::string> to_utc(const ModifiedJulianDate& epoch) {
    auto utc = time::to_system(epoch, time::TimeSystem::UTC);
    if (!utc) return Err{with_error("UTC conversion failed: ", utc.error())};
    return *utc;
}

Result<eop::Finals2000Fields, std::string> finals_2000_at(double mjd_utc) {
    auto table = eop::finals_2000_table();
    if (!table) return Err{finals_lookup_text("2000A", mjd_utc, table.error())};
    auto fields = eop::finals_2000::lookup(**table, mjd_utc, false);
    if (!fields) return Err{finals_lookup_text("2000A", mjd_utc, fields.error())};
    return *std::move(fields);
}

Vector3 plus(const Vector3& a, const Vector3& b) noexcept { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
Vector3 minus(const Vector3& a, const Vector3& b) noexcept { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }

// The GCRS → ITRS rotation of one conversion: with its rate when Precision carries a velocity,
// otherwise the matrix of the priority's model and the constant Earth rate. The Earth turns about
// the celestial intermediate pole, which polar motion tilts away from the ITRS z axis by xp, yp
// (about 0.3″ today): ω taken about the ITRS z axis instead misplaces ω × r by |r|·ω·0.3″, 1 mm/s
// in LEO and 30 mm/s at 180,000 km.
struct CelestialRotation {
    Matrix3 matrix{};
    std::optional<Matrix3> rate;  // dM/dt per second
    Vector3 omega{};              // the Earth rotation vector in ITRS, km-free (rad/s)
};

// ω along the CIP expressed in ITRS: the third column of the polar-motion matrix [ITRS] = W [TIRS].
Vector3 earth_rotation_vector(const gcrs::EarthOrientation& o) noexcept {
    const Matrix3 w = cio::polar_motion_matrix(o.polar_x, o.polar_y, cio::tio_locator_sp00(o.tt_mjd));
    return {w[0][2] * kEarthRotationRate, w[1][2] * kEarthRotationRate, w[2][2] * kEarthRotationRate};
}

CelestialRotation celestial_rotation(const gcrs::EarthOrientation& o, PerformancePriority priority,
                                     bool with_velocity) noexcept {
    if (priority == PerformancePriority::Precision && with_velocity) {
        const cio::MatrixAndRate m =
            cio::gcrs_to_itrs_matrix_and_rate(o.tt_mjd, o.ut1_mjd, o.polar_x, o.polar_y, o.dx, o.dy);
        return {m.matrix, m.rate, {}};
    }
    return {cio::gcrs_to_itrs_matrix(o.tt_mjd, o.ut1_mjd, o.polar_x, o.polar_y, o.dx, o.dy,
                                     gcrs::model_code(priority)),
            std::nullopt, with_velocity ? earth_rotation_vector(o) : Vector3{}};
}

// GCRS → ITRF: r' = M r; v' = M v + Ṁ r, or M v − ω × r' with ω along the CIP.
std::pair<Vector3, Vector3> celestial_to_terrestrial(const CelestialRotation& c, const Vector3& r,
                                                     const Vector3& v) noexcept {
    const Vector3 r_out = multiply(c.matrix, r);
    if (c.rate) return {r_out, plus(multiply(c.matrix, v), multiply(*c.rate, r))};
    return {r_out, minus(multiply(c.matrix, v), cross(c.omega, r_out))};
}

// ITRF → GCRS: r' = Mᵀ r; v' = Mᵀ v + Ṁᵀ r, or Mᵀ (v + ω × r) with ω along the CIP.
std::pair<Vector3, Vector3> terrestrial_to_celestial(const CelestialRotation& c, const Vector3& r,
                                                     const Vector3& v) noexcept {
    const Vector3 r_out = multiply_transposed(c.matrix, r);
    if (c.rate) return {r_out, plus(multiply_transposed(c.matrix, v), multiply_transposed(*c.rate, r))};
    return {r_out, multiply_transposed(c.matrix, plus(v, cross(c.omega, r)))};
}

template <class Convert, class PositionOnly>
PositionVelocity convert_state(const Vector3& position, const std::optional<Vector3>& velocity, Convert&& convert,
                               PositionOnly&& position_only) {
    if (!velocity) return {position_only(position), std::nullopt};
    auto [r, v] = convert(position, *velocity);
    return {r, v};
}

PositionVelocity gcrs_to_itrf_with(const gcrs::EarthOrientation& o, const Vector3& position,
                                   const std::optional<Vector3>& velocity, PerformancePriority priority) {
    const CelestialRotation c = celestial_rotation(o, priority, velocity.has_value());
    return convert_state(
        position, velocity, [&](const Vector3& r, const Vector3& v) { return celestial_to_terrestrial(c, r, v); },
        [&](const Vector3& r) { return multiply(c.matrix, r); });
}

PositionVelocity itrf_to_gcrs_with(const gcrs::EarthOrientation& o, const Vector3& position,
                                   const std::optional<Vector3>& velocity, PerformancePriority priority) {
    const CelestialRotation c = celestial_rotation(o, priority, velocity.has_value());
    return convert_state(
        position, velocity, [&](const Vector3& r, const Vector3& v) { return terrestrial_to_celestial(c, r, v); },
        [&](const Vector3& r) { return multiply_transposed(c.matrix, r); });
}

// The orientation of the GCRS leg of a conversion through TEME: TT, dX and dY as looked up, UT1 and
// the pole those of the TEME leg (finals.1980). The two legs then turn by one UT1 and one pole,
// which cancel (GMST against the Earth rotation angle, polar motion against itself): TEME ↔ GCRS
// does not depend on which table predicts UT1 (their predictions differ by up to 30 ms a year
// ahead, 15 m in LEO), as the road through J2000, which uses no UT1, does not.
gcrs::EarthOrientation through_teme(gcrs::EarthOrientation o, const teme::ItrfEop& eop) noexcept {
    o.ut1_mjd = eop.mjd_ut1;
    o.polar_x = eop.polar_x;
    o.polar_y = eop.polar_y;
    return o;
}

// One rotation for the whole batch, then one pass over the vectors.
template <class Convert, class PositionOnly>
BatchResult convert_batch(Vectors positions, const OptionalVectors& velocities, Convert&& convert,
                          PositionOnly&& position_only) {
    BatchResult out;
    out.positions.resize(positions.size());
    if (!velocities) {
        for (std::size_t i = 0; i < positions.size(); ++i) out.positions[i] = position_only(positions[i]);
        return out;
    }
    std::vector<Vector3> v_out(positions.size());
    const std::span<const Vector3> v_in = *velocities;
    for (std::size_t i = 0; i < positions.size(); ++i) {
        auto [r, v] = convert(positions[i], v_in[i]);
        out.positions[i] = r;
        v_out[i] = v;
    }
    out.velocities = std::move(v_out);
    return out;
}

}  // namespace

namespace gcrs {

Result<EarthOrientation, std::string> earth_orientation_at(const ModifiedJulianDate& epoch) {
    auto utc = to_utc(epoch);
    if (!utc) return Err{std::move(utc).error()};
    return earth_orientation_at_utc(*utc);
}

Result<EarthOrientation, std::string> earth_orientation_at_utc(const ModifiedJulianDate& utc_epoch) {
    const double mjd_utc = time::day_count(utc_epoch);
    auto fields = finals_2000_at(mjd_utc);
    if (!fields) return Err{std::move(fields).error()};
    auto tt = time::to_system(utc_epoch, time::TimeSystem::TT);
    if (!tt) return Err{with_error("TT conversion failed: ", tt.error())};
    return EarthOrientation{time::day_count(*tt),
                            mjd_utc + fields->ut1_utc / time::kNanosPerDayF64,
                            fields->polar_x,
                            fields->polar_y,
                            fields->dx,
                            fields->dy};
}

Result<Matrix3, std::string> gcrs_to_itrs_matrix(const ModifiedJulianDate& epoch, PerformancePriority priority) {
    auto o = earth_orientation_at(epoch);
    if (!o) return Err{std::move(o).error()};
    return cio::gcrs_to_itrs_matrix(o->tt_mjd, o->ut1_mjd, o->polar_x, o->polar_y, o->dx, o->dy,
                                    model_code(priority));
}

Result<PositionVelocity, std::string> gcrs_to_itrf_utc(const ModifiedJulianDate& utc_epoch, const Vector3& position,
                                                       const std::optional<Vector3>& velocity,
                                                       PerformancePriority priority) {
    auto o = earth_orientation_at_utc(utc_epoch);
    if (!o) return Err{std::move(o).error()};
    return gcrs_to_itrf_with(*o, position, velocity, priority);
}

Result<PositionVelocity, std::string> itrf_to_gcrs_utc(const ModifiedJulianDate& utc_epoch, const Vector3& position,
                                                       const std::optional<Vector3>& velocity,
                                                       PerformancePriority priority) {
    auto o = earth_orientation_at_utc(utc_epoch);
    if (!o) return Err{std::move(o).error()};
    return itrf_to_gcrs_with(*o, position, velocity, priority);
}

Result<PositionVelocity, std::string> to_itrf(const ModifiedJulianDate& epoch, const Vector3& position,
                                              const std::optional<Vector3>& velocity, PerformancePriority priority) {
    auto utc = to_utc(epoch);
    if (!utc) return Err{std::move(utc).error()};
    return gcrs_to_itrf_utc(*utc, position, velocity, priority);
}

Result<PositionVelocity, std::string> from_itrf(const ModifiedJulianDate& epoch, const Vector3& position,
                                                const std::optional<Vector3>& velocity,
                                                PerformancePriority priority) {
    auto utc = to_utc(epoch);
    if (!utc) return Err{std::move(utc).error()};
    return itrf_to_gcrs_utc(*utc, position, velocity, priority);
}

Result<PositionVelocity, std::string> to_teme(const ModifiedJulianDate& epoch, const Vector3& position,
                                              const std::optional<Vector3>& velocity, PerformancePriority priority) {
    auto utc = to_utc(epoch);
    if (!utc) return Err{std::move(utc).error()};
    auto o = earth_orientation_at_utc(*utc);
    if (!o) return Err{std::move(o).error()};
    auto eop = teme::itrf_eop_at(time::day_count(*utc));
    if (!eop) return Err{eop.error().display()};
    const PositionVelocity itrf = gcrs_to_itrf_with(through_teme(*o, *eop), position, velocity, priority);
    return teme::from_itrf_with(*eop, itrf.position, itrf.velocity);
}

Result<PositionVelocity, std::string> from_teme(const ModifiedJulianDate& epoch, const Vector3& position,
                                                const std::optional<Vector3>& velocity,
                                                PerformancePriority priority) {
    auto utc = to_utc(epoch);
    if (!utc) return Err{std::move(utc).error()};
    auto eop = teme::itrf_eop_at(time::day_count(*utc));
    if (!eop) return Err{eop.error().display()};
    const PositionVelocity itrf = teme::to_itrf_with(*eop, position, velocity);
    auto o = earth_orientation_at_utc(*utc);
    if (!o) return Err{std::move(o).error()};
    return itrf_to_gcrs_with(through_teme(*o, *eop), itrf.position, itrf.velocity, priority);
}

Result<BatchResult, std::string> to_itrf_batch(const ModifiedJulianDate& epoch, Vectors positions,
                                               OptionalVectors velocities, PerformancePriority priority) {
    if (!counts_match(positions, velocities)) return Err{count_mismatch("to_itrf_batch")};
    auto o = earth_orientation_at(epoch);
    if (!o) return Err{std::move(o).error()};
    const CelestialRotation c = celestial_rotation(*o, priority, velocities.has_value());
    return convert_batch(
        positions, velocities, [&](const Vector3& r, const Vector3& v) { return celestial_to_terrestrial(c, r, v); },
        [&](const Vector3& r) { return multiply(c.matrix, r); });
}

Result<BatchResult, std::string> from_itrf_batch(const ModifiedJulianDate& epoch, Vectors positions,
                                                 OptionalVectors velocities, PerformancePriority priority) {
    if (!counts_match(positions, velocities)) return Err{count_mismatch("from_itrf_batch")};
    auto o = earth_orientation_at(epoch);
    if (!o) return Err{std::move(o).error()};
    const CelestialRotation c = celestial_rotation(*o, priority, velocities.has_value());
    return convert_batch(
        positions, velocities, [&](const Vector3& r, const Vector3& v) { return terrestrial_to_celestial(c, r, v); },
        [&](const Vector3& r) { return multiply_transposed(c.matrix, r); });
}

}  // namespace gcrs

namespace itrf {
namespace {

// The finals.1980 polar motion at the epoch, that of the TEME–PEF–ITRF chain, so that TEME → PEF →
// ITRF is TEME → ITRF: the matrix Wᵀ (ITRF → PEF).
Result<Matrix3, std::string> itrf_to_pef_at(const ModifiedJulianDate& epoch) {
    auto utc = to_utc(epoch);
    if (!utc) return Err{std::move(utc).error()};
    const double mjd_utc = time::day_count(*utc);
    auto eop = teme::itrf_eop_at(mjd_utc);
    if (!eop) return Err{finals_lookup_text("1980", mjd_utc, eop.error())};
    return teme::itrf_to_pef_matrix(eop->polar_x, eop->polar_y);
}

}  // namespace

Result<PositionVelocity, std::string> to_pef(const ModifiedJulianDate& epoch, const Vector3& position,
                                             const std::optional<Vector3>& velocity) {
    auto w = itrf_to_pef_at(epoch);
    if (!w) return Err{std::move(w).error()};
    PositionVelocity out{multiply(*w, position), std::nullopt};
    if (velocity) out.velocity = multiply(*w, *velocity);
    return out;
}

Result<PositionVelocity, std::string> from_pef(const ModifiedJulianDate& epoch, const Vector3& position,
                                               const std::optional<Vector3>& velocity) {
    auto w = itrf_to_pef_at(epoch);
    if (!w) return Err{std::move(w).error()};
    PositionVelocity out{multiply_transposed(*w, position), std::nullopt};
    if (velocity) out.velocity = multiply_transposed(*w, *velocity);
    return out;
}

}  // namespace itrf
}  // namespace velunor::frames
