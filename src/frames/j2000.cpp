/*
 * Converts positions and optional velocities between J2000 and the GCRS, ITRF and TEME frames, by
 * the constant frame bias alone or combined with a rotation that depends on the epoch. Towards
 * ITRF the bias is undone first and the gcrs functions do the rest; on the way back they run first
 * and the bias comes last. Both TEME directions share one matrix, applied as it stands or
 * transposed, so they fail alike. The first failing step ends a conversion and its text goes to
 * the caller.
 */
#include "frames/j2000.hpp"

#include <string_view>
#include <utility>
#include <vector>

#include "core/float_text.hpp"
#include "eop/eop_tables.hpp"
#include "eop/finals_1980.hpp"
#include "eop/time_conversions.hpp"
#include "frames/frame_messages.hpp"
#include "frames/gcrs.hpp"

namespace velunor::frames::j2000 {
namespace {

using time::ModifiedJulianDate;

// Velocity gets the same matrix as position, with no ω × r term, so this fits only frames treated
// as not rotating against each other. A missing velocity stays missing rather than becoming zero.
PositionVelocity rotate(const Matrix3& m, const Vector3& position, const std::optional<Vector3>& velocity) noexcept {
    PositionVelocity out{multiply(m, position), std::nullopt};
    if (velocity) out.velocity = multiply(m, *velocity);
    return out;
}

// The transpose undoes rotate only because the matrices passed here are pure rotations; one with
// scale or shear would not round-trip.
PositionVelocity rotate_transposed(const Matrix3& m, const Vector3& position,
                                   const std::optional<Vector3>& velocity) noexcept {
    PositionVelocity out{multiply_transposed(m, position), std::nullopt};
    if (velocity) out.velocity = multiply_transposed(m, *velocity);
    return out;
}

// Fills a new list because the input is a view of the caller's data, which must stay unchanged.
std::vector<Vector3> unbias(Vectors vectors) {
    std::vector<Vector3> out(vectors.size());
    for (std::size_t i = 0; i < vectors.size(); ++i) out[i] = multiply_transposed(frame_bias_matrix, vectors[i]);
    return out;
}

// Overwriting is fine element by element: multiply returns a complete new vector before v is
// assigned, so no component is read after it has changed.
void bias_in_place(std::vector<Vector3>& vectors) noexcept {
    for (Vector3& v : vectors) v = multiply(frame_bias_matrix, v);
}

}  // namespace

PositionVelocity from_gcrs(const Vector3& position, const std::optional<Vector3>& velocity) noexcept {
    return rotate(frame_bias_matrix, position, velocity);
}

PositionVelocity to_gcrs(const Vector3& position, const std::optional<Vector3>& velocity) noexcept {
    return rotate_transposed(frame_bias_matrix, position, velocity);
}

// The Earth-rotation part of the velocity is added inside gcrs::to_itrf, so it must receive GCRS
// vectors, not J2000 ones.
Result<PositionVelocity, std::string> to_itrf(const ModifiedJulianDate& epoch, const Vector3& position,
                                              const std::optional<Vector3>& velocity, PerformancePriority priority) {
    const PositionVelocity gcrs = to_gcrs(position, velocity);
    return gcrs::to_itrf(epoch, gcrs.position, gcrs.velocity, priority);
}

Result<PositionVelocity, std::string> from_itrf(const ModifiedJulianDate& epoch, const Vector3& position,
                                                const std::optional<Vector3>& velocity,
                                                PerformancePriority priority) {
    auto gcrs = gcrs::from_itrf(epoch, position, velocity, priority);
    if (!gcrs) return Err{std::move(gcrs).error()};
    return from_gcrs(gcrs->position, gcrs->velocity);
}

Result<BatchResult, std::string> to_itrf_batch(const ModifiedJulianDate& epoch, Vectors positions,
                                               OptionalVectors velocities, PerformancePriority priority) {
    // Checked before unbias, so 3 positions with 2 velocities are refused without copying either
    // list.
    if (!counts_match(positions, velocities)) return Err{count_mismatch("to_itrf_batch")};
    const std::vector<Vector3> gcrs_positions = unbias(positions);
    std::optional<std::vector<Vector3>> gcrs_velocities;
    if (velocities) gcrs_velocities = unbias(*velocities);
    // This view borrows from gcrs_velocities, which must therefore live until the batch call
    // returns. Without velocities it stays disengaged, which differs from an engaged view of zero
    // vectors.
    OptionalVectors gcrs_velocity_view;
    if (gcrs_velocities) gcrs_velocity_view = std::span<const Vector3>(*gcrs_velocities);
    return gcrs::to_itrf_batch(epoch, gcrs_positions, gcrs_velocity_view, priority);
}

Result<BatchResult, std::string> from_itrf_batch(const ModifiedJulianDate& epoch, Vectors positions,
                                                 OptionalVectors velocities, PerformancePriority priority) {
    if (!counts_match(positions, velocities)) return Err{count_mismatch("from_itrf_batch")};
    auto out = gcrs::from_itrf_batch(epoch, positions, velocities, priority);
    if (!out) return out;
    bias_in_place(out->positions);
    if (out->velocities) bias_in_place(*out->velocities);
    return out;
}

// The pair is (Δε, Δψ), the argument order of j2000_to_teme_matrix; both are doubles, so a swap
// would compile unnoticed. UTC decides the branch, while TT feeds the model.
std::pair<double, double> pole_offsets(const eop::Finals1980& table, const eop::Finals1980Fields& fields,
                                       double mjd_utc, double mjd_tt) noexcept {
    if (rotations::reads_published_offsets(mjd_utc, table.last_offsets_mjd)) {
        return {fields.delta_epsilon, fields.delta_psi};
    }
    return rotations::model_pole_offsets_1980(mjd_tt);
}

Result<Matrix3, std::string> j2000_to_teme_matrix_at(const ModifiedJulianDate& epoch) {
    auto utc = time::to_system(epoch, time::TimeSystem::UTC);
    if (!utc) return Err{with_error("UTC conversion failed: ", utc.error())};
    // Used both as lookup key and in the error text: 06:00 UTC on day 61000 gives 61000.25.
    const double mjd_utc = time::day_count(*utc);
    auto tt = time::to_system(*utc, time::TimeSystem::TT);
    if (!tt) return Err{with_error("TT conversion failed: ", tt.error())};
    auto table = eop::finals_1980_table();
    // A missing table and a failed lookup share the same prefix; only the appended error tells
    // them apart.
    if (!table) return Err{finals_lookup_text("1980", mjd_utc, table.error())};
    auto fields = eop::finals_1980::lookup(**table, mjd_utc, false);
    if (!fields) return Err{finals_lookup_text("1980", mjd_utc, fields.error())};
    // The finals.1980 dPsi and dEps are celestial-pole offsets measured in the GCRS: with them the
    // 1976/1980 chain starts from the GCRS, not from the mean J2000 frame, so J2000 enters it
    // through the frame bias first.
    const double mjd_tt = time::day_count(*tt);
    const auto [delta_epsilon, delta_psi] = pole_offsets(**table, *fields, mjd_utc, mjd_tt);
    // The product acts right to left on a vector: Bᵀ first, then the chain. Matrix multiplication
    // does not commute, so the factors cannot trade places.
    return multiply(rotations::j2000_to_teme_matrix(mjd_tt, delta_epsilon, delta_psi), transpose(frame_bias_matrix));
}

// Does no finals.1980 lookup, so the UTC and TT texts are its only failures.
Result<Matrix3, std::string> j2000_to_teme_matrix_with_model_pole(const ModifiedJulianDate& epoch) {
    auto utc = time::to_system(epoch, time::TimeSystem::UTC);
    if (!utc) return Err{with_error("UTC conversion failed: ", utc.error())};
    // UTC serves only as the step to TT here; the matrix itself depends on TT alone.
    auto tt = time::to_system(*utc, time::TimeSystem::TT);
    if (!tt) return Err{with_error("TT conversion failed: ", tt.error())};
    const double mjd_tt = time::day_count(*tt);
    const auto [delta_epsilon, delta_psi] = rotations::model_pole_offsets_1980(mjd_tt);
    return multiply(rotations::j2000_to_teme_matrix(mjd_tt, delta_epsilon, delta_psi), transpose(frame_bias_matrix));
}

// Each call builds the matrix anew; for many vectors at one epoch, take it once from
// j2000_to_teme_matrix_at.
Result<PositionVelocity, std::string> to_teme(const ModifiedJulianDate& epoch, const Vector3& position,
                                              const std::optional<Vector3>& velocity) {
    auto m = j2000_to_teme_matrix_at(epoch);
    if (!m) return Err{std::move(m).error()};
    return rotate(*m, position, velocity);
}

Result<PositionVelocity, std::string> from_teme(const ModifiedJulianDate& epoch, const Vector3& position,
                                                const std::optional<Vector3>& velocity) {
    auto m = j2000_to_teme_matrix_at(epoch);
    if (!m) return Err{std::move(m).error()};
    return rotate_transposed(*m, position, velocity);
}

}  // namespace velunor::frames::j2000
