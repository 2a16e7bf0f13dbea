// Tabulated J2000 rows (Julian dates in TDB, km and km/day) as TEME knots at UTC epochs: the
// conversion the vector-table reader drives for the Sun and Moon tables.
#include <algorithm>
#include <optional>
#include <vector>

#include "core/log.hpp"
#include "core/thread_pool.hpp"
#include "elements/ephemeris/ephemeris.hpp"
#include "eop/eop_tables.hpp"
#include "eop/epoch_numbers.hpp"
#include "eop/finals_1980.hpp"
#include "eop/time_conversions.hpp"
#include "frames/j2000.hpp"

namespace velunor::elements {

namespace ephemeris {

bool past_finals_end(double mjd_utc) {
    const auto finals = eop::finals_1980_table();
    // Nearer the last day than the first: a lookup failing at the start (its stencil reaches before
    // the first row) is before the table, not past it.
    return finals && !(*finals)->rows.empty() &&
           2.0 * mjd_utc > static_cast<double>((*finals)->first_mjd + (*finals)->last_mjd) &&
           !eop::finals_1980::lookup(**finals, mjd_utc, false);
}

namespace {

// The J2000 -> TEME rotation at a UTC epoch: with the finals.1980 pole offsets where the table
// serves the epoch, with the IAU 2006/2000A model's past its end.
Result<frames::Matrix3, std::string> teme_rotation(const time::ModifiedJulianDate& utc) {
    auto m = frames::j2000::j2000_to_teme_matrix_at(utc);
    if (m || !past_finals_end(time::day_count(utc))) return m;
    return frames::j2000::j2000_to_teme_matrix_with_model_pole(utc);
}

}  // namespace

Result<std::pair<frames::Vector3, frames::Vector3>, std::string> j2000_state_to_teme(const time::ModifiedJulianDate& t,
                                                                                      const frames::Vector3& position,
                                                                                      const frames::Vector3& velocity) {
    auto m = teme_rotation(t);
    if (!m) return Err{std::move(m).error()};
    const frames::Vector3 teme_position = frames::multiply(*m, position);
    frames::Vector3 teme_velocity = frames::multiply(*m, velocity);
    // The TEME axes drift against J2000 (precession and nutation): the rate of the rotated
    // position, by central difference over two hours, joins the rotated velocity.
    const time::TimeSpan hour{0, 3'600'000'000'000};
    const auto later = teme_rotation(time::add_span(t, hour));
    const auto earlier = teme_rotation(time::sub_span(t, hour));
    if (later && earlier) {
        const frames::Vector3 ahead = frames::multiply(*later, position);
        const frames::Vector3 behind = frames::multiply(*earlier, position);
        for (int i = 0; i < 3; ++i) teme_velocity[i] += (ahead[i] - behind[i]) / 7200.0;
    }
    return std::pair{teme_position, teme_velocity};
}

Result<std::optional<CartesianState>, EphemerisReadError> tabulated_row_state(const TabulatedRows& table,
                                                                              std::size_t row) {
    if (!table.consistent() || row >= table.size()) return Err{EphemerisReadError(EphemerisInvalidRecord{})};
    const time::ModifiedJulianDate tdb =
        time::from_float_days(table.julian_dates[row] - time::kJulianDateMinusMjd, time::TimeSystem::TDB);
    auto utc = time::to_system(tdb, time::TimeSystem::UTC);
    if (!utc) return Err{EphemerisReadError(std::move(utc).error())};

    // A row before the Earth-orientation table ends the table; it is not an error. A row past its
    // end is converted with the model's pole offsets (a Sun or Moon in TEME needs no UT1 or polar
    // motion), so the tables serve to their own end.
    const auto finals = eop::finals_1980_table();
    if (!finals) return std::optional<CartesianState>{};
    const double day = time::day_count(*utc);
    if (!eop::finals_1980::lookup(**finals, day, false) && !past_finals_end(day)) {
        return std::optional<CartesianState>{};
    }

    const frames::Vector3& v = table.velocities[row];
    const frames::Vector3 velocity{v[0] / 86400.0, v[1] / 86400.0, v[2] / 86400.0};
    auto teme = j2000_state_to_teme(*utc, table.positions[row], velocity);
    if (!teme) return Err{EphemerisReadError(EphemerisFrameTransform{std::move(teme).error()})};
    return std::optional<CartesianState>{CartesianState{*utc, CartesianVector{teme->first},
                                                        CartesianVector{teme->second}, std::nullopt,
                                                        core::ReferenceFrame::TEME}};
}

}  // namespace ephemeris

Status<EphemerisReadError> Ephemeris::append_tabulated_rows(const TabulatedRows& table) {
    if (!table.consistent()) return Err{EphemerisReadError(EphemerisInvalidRecord{})};
    const std::size_t n = table.size();
    if (n <= 1) return Unit{};
    using RowResult = Result<std::optional<CartesianState>, EphemerisReadError>;
    // One buffer of at most a chunk of results, reused chunk after chunk.
    std::vector<std::optional<RowResult>> results(std::min(ephemeris::kTabulatedChunkRows, n - 1));
    states.reserve(states.size() + n - 1);
    for (std::size_t first = 1; first < n; first += ephemeris::kTabulatedChunkRows) {
        const std::size_t count = std::min(ephemeris::kTabulatedChunkRows, n - first);
        core::parallel_for(count, [&](std::size_t i) {
            results[i].emplace(ephemeris::tabulated_row_state(table, first + i));
        });
        for (std::size_t i = 0; i < count; ++i) {
            RowResult& result = *results[i];
            if (!result) return Err{std::move(result).error()};
            if (!*result) {
                VELUNOR_LOG(log::Level::Debug, "velunor::elements::ephemeris",
                            "tabulated table ends at row {} of {}: outside the Earth-orientation table", first + i, n);
                return Unit{};
            }
            add_state(std::move(**result));
        }
        for (std::size_t i = 0; i < count; ++i) results[i].reset();
    }
    return Unit{};
}

}  // namespace velunor::elements
