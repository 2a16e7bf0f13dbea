/*
 * Converts filter state between satellite objects, Cartesian TEME vectors and equinoctial vectors,
 * and guards the values on the way. A state enters through state_vector_at_epoch or
 * state_vector_from_cartesian, can move to equinoctial form and back through Keplerian elements,
 * and returns to a satellite through satellite_from_state_vector. The first six entries hold the
 * orbit in each form, and estimated coefficients follow, drag before SRP, untouched by the orbit
 * conversions. Nothing is shared between calls, so epoch, mu and the estimate flags have to match
 * from one call to the next. Failures come back as error strings.
 */
#include "estimation/kalman/equinoctial_state.hpp"

#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>

#include <fmt/format.h>

#include "elements/keplerian.hpp"
#include "eop/time_conversions.hpp"

namespace velunor::estimation::kalman_common {
namespace {

using core::ReferenceFrame;

// x mod 2π brought into [0, 2π).
double reduce_angle(double x) noexcept {
    // fmod keeps the sign of x, so a negative remainder needs one more turn: -0.5 becomes about
    // 5.783.
    double r = std::fmod(x, kTwoPi);
    if (r < 0.0) r += kTwoPi;
    return r;
}

}  // namespace

// The vector carries no frame tag, so the state is brought to TEME here, and
// cartesian_state_from_vector later restores that tag by convention.
Result<FilterVector, std::string> state_vector_from_cartesian(const elements::CartesianState& state,
                                                              double drag_coefficient, double srp_coefficient,
                                                              bool estimate_drag, bool estimate_srp) {
    auto teme = elements::to_reference_frame(state, ReferenceFrame::TEME, frames::PerformancePriority::Balanced);
    if (!teme) return Err{std::move(teme).error()};
    if (!teme->velocity) return Err{std::string("state is missing velocity")};
    const Eigen::Index n = 6 + (estimate_drag ? 1 : 0) + (estimate_srp ? 1 : 0);
    FilterVector v(n);
    for (int i = 0; i < 3; ++i) {
        v(i) = teme->position.inner[i];
        v(3 + i) = teme->velocity->inner[i];
    }
    // SRP sits at index 7 when drag is also estimated and at index 6 when it is alone, so readers
    // must use the same flags.
    Eigen::Index next = 6;
    if (estimate_drag) v(next++) = drag_coefficient;
    if (estimate_srp) v(next) = srp_coefficient;
    return v;
}

// Reads v[0] to v[5] without checking the length, so callers must pass at least six entries.
// Entries after those are ignored.
elements::CartesianState cartesian_state_from_vector(std::span<const double> v, const time::ModifiedJulianDate& epoch) {
    elements::CartesianState s;
    s.epoch = epoch;
    s.position = elements::CartesianVector{{v[0], v[1], v[2]}};
    s.velocity = elements::CartesianVector{{v[3], v[4], v[5]}};
    s.reference_frame = ReferenceFrame::TEME;
    return s;
}

elements::CartesianState cartesian_state_from_vector(const FilterVector& vector,
                                                     const time::ModifiedJulianDate& epoch) {
    return cartesian_state_from_vector(std::span<const double>(vector.data(), static_cast<std::size_t>(vector.size())),
                                       epoch);
}

// Forms equinoctial elements from Keplerian ones. Angles that become ill-defined for circular or
// equatorial orbits appear only in products that shrink to zero with e or tan(i/2), or summed in
// the mean longitude x(5). With e = 0.1 and a longitude of periapsis of 90°, x(1) is about 0 and
// x(2) is 0.1.
Result<FilterVector, std::string> cartesian_to_equinoctial_vector(const FilterVector& vector,
                                                                  const time::ModifiedJulianDate& epoch, double mu) {
    auto k = elements::to_keplerian(cartesian_state_from_vector(vector, epoch), mu);
    if (!k) return Err{std::move(k).error()};
    const double e = k->eccentricity;
    const double node = k->ascending_node;
    const double longitude_of_periapsis = k->argument_of_periapsis + node;
    const double t = std::tan(k->inclination / 2.0);
    // Copying the whole input carries any drag and SRP entries over, since only the first six are
    // overwritten.
    FilterVector x = vector;
    x(0) = k->semi_major_axis;
    x(1) = e * std::cos(longitude_of_periapsis);
    x(2) = e * std::sin(longitude_of_periapsis);
    x(3) = t * std::sin(node);
    x(4) = t * std::cos(node);
    x(5) = reduce_angle(node + k->argument_of_periapsis + k->mean_anomaly);
    return x;
}

// Inverts cartesian_to_equinoctial_vector. Eccentricity and inclination come from the lengths of
// the two component pairs, node and longitude of periapsis from their directions. For a zero pair
// atan2 gives 0, and the mean anomaly then absorbs the rest of x(5), so the position along the
// orbit is kept.
Result<FilterVector, std::string> equinoctial_to_cartesian_vector(const FilterVector& x,
                                                                  const time::ModifiedJulianDate& epoch, double mu) {
    elements::KeplerianElements k;
    k.semi_major_axis = x(0);
    k.eccentricity = std::hypot(x(1), x(2));
    k.inclination = 2.0 * std::atan(std::hypot(x(3), x(4)));
    const double node = std::atan2(x(3), x(4));
    const double longitude_of_periapsis = std::atan2(x(2), x(1));
    k.ascending_node = reduce_angle(node);
    k.argument_of_periapsis = reduce_angle(longitude_of_periapsis - node);
    k.mean_anomaly = reduce_angle(x(5) - longitude_of_periapsis);
    auto s = elements::to_cartesian(k, epoch, ReferenceFrame::TEME, mu);
    if (!s) return Err{std::move(s).error()};
    if (!s->velocity) return Err{std::string("equinoctial state produced no velocity")};
    FilterVector v = x;
    for (int i = 0; i < 3; ++i) {
        v(i) = s->position.inner[i];
        v(3 + i) = s->velocity->inner[i];
    }
    return v;
}

void clamp_equinoctial(std::span<double> x) noexcept {
    // max(a, 1) with a NaN semi-major axis becoming 1, as the time update promises.
    x[0] = x[0] >= kSemiMajorAxisFloor ? x[0] : kSemiMajorAxisFloor;
    const double r = std::hypot(x[1], x[2]);
    // Scaling both components by the same factor shortens the eccentricity to the limit while
    // keeping the direction of periapsis. A NaN length fails this comparison and leaves both
    // components as they are.
    if (r >= kEccentricityLimit) {
        x[1] *= kEccentricityLimit / r;
        x[2] *= kEccentricityLimit / r;
    }
    x[5] = reduce_angle(x[5]);
}

// Shifts one element and then clamps the whole vector, so the change obtained can be smaller than
// delta near the semi-major axis floor or the eccentricity limit. An index outside 0 to 5 adds
// nothing, but the clamp still runs.
void perturb_equinoctial_element(std::span<double, 6> x, int k, double delta) noexcept {
    if (k == 0) {
        const double a = x[0] + delta;
        x[0] = a >= kSemiMajorAxisFloor ? a : kSemiMajorAxisFloor;
    } else if (k >= 1 && k <= 4) {
        x[static_cast<std::size_t>(k)] += delta;
    } else if (k == 5) {
        x[5] = reduce_angle(x[5] + delta);
    }
    clamp_equinoctial(std::span<double>(x));
}

// Keeps the top-left block and fills new rows and columns with zeros. Growing 6 × 6 to 8 × 8 gives
// the two added parameters zero variance and no correlation with the orbit; shrinking drops the
// trailing ones.
FilterMatrix resize_covariance(const FilterMatrix& matrix, Eigen::Index n) {
    if (matrix.rows() == n && matrix.cols() == n) return matrix;
    FilterMatrix out = FilterMatrix::Zero(n, n);
    const Eigen::Index rows = std::min(matrix.rows(), n);
    const Eigen::Index cols = std::min(matrix.cols(), n);
    out.topLeftCorner(rows, cols) = matrix.topLeftCorner(rows, cols);
    return out;
}

std::string mjd_text(const time::ModifiedJulianDate& epoch) {
    // A day has 8.64e13 nanoseconds, so day 60000 with 4.32e13 ns prints as 60000.500000.
    const double day = static_cast<double>(epoch.days) + static_cast<double>(epoch.nanoseconds) / 8.64e13;
    return fmt::format("{:.6f}", day);
}

namespace {

Status<std::string> non_finite(std::string_view label, const time::ModifiedJulianDate& epoch) {
    return Err{std::string(label) + " is non-finite (NaN or infinity) at MJD " + mjd_text(epoch)};
}

}  // namespace

Status<std::string> check_finite_vector(const FilterVector& values, const time::ModifiedJulianDate& epoch,
                                        std::string_view label) {
    if (!values.allFinite()) return non_finite(label, epoch);
    return Unit{};
}

Status<std::string> check_finite_matrix(const FilterMatrix& matrix, const time::ModifiedJulianDate& epoch,
                                        std::string_view label) {
    if (!matrix.allFinite()) return non_finite(label, epoch);
    return Unit{};
}

// Works on a clone, so the a priori stays unchanged and supplies everything the vector doesn't
// carry.
Result<bodies::Satellite, std::string> satellite_from_state_vector(const FilterVector& v,
                                                                   const time::ModifiedJulianDate& epoch,
                                                                   const bodies::Satellite& a_priori,
                                                                   bool estimate_drag, bool estimate_srp) {
    const Eigen::Index n = v.size();
    if (n < 6) return Err{std::string("cartesian state vector must have at least 6 elements")};
    bodies::Satellite satellite = a_priori.clone();
    // A drag-estimating vector of six entries carries no coefficient at all.
    if (!(estimate_drag && n == 6)) {
        Eigen::Index next = 6;
        if (estimate_drag) satellite.drag_coefficient = v(next++);
        // The bound check covers a vector too short for both coefficients: with both flags set and
        // seven entries, drag takes v(6) and SRP keeps its a priori value.
        if (estimate_srp && next < n) satellite.srp_coefficient = v(next);
    }
    return std::move(satellite).with_cartesian_state(cartesian_state_from_vector(v, epoch));
}

// The coefficients are read from the satellite itself, not from the propagated state, which holds
// only the orbit.
Result<FilterVector, std::string> state_vector_at_epoch(bodies::Satellite& satellite,
                                                        const time::ModifiedJulianDate& epoch, bool estimate_drag,
                                                        bool estimate_srp) {
    auto state = satellite.get_state_at_epoch(epoch, ReferenceFrame::TEME);
    if (!state) return Err{state.error().display()};
    return state_vector_from_cartesian(*state, satellite.drag_coefficient, satellite.srp_coefficient, estimate_drag,
                                       estimate_srp);
}

// Moves a near-circular or near-equatorial state slightly off the point where Keplerian angles
// lose their meaning. Both tests are independent, so one state can receive both nudges.
Result<elements::CartesianState, std::string> nudged_reference_state(const elements::CartesianState& state,
                                                                      double mu) {
    auto k = elements::to_keplerian(state, mu);
    if (!k) return Err{std::move(k).error()};
    bool nudged = false;
    if (k->eccentricity < kNudgeEccentricity) {
        k->eccentricity = kNudgeEccentricity;
        nudged = true;
    }
    if (std::abs(std::tan(k->inclination / 2.0)) < kNudgeTanHalfInclination) {
        k->inclination = kNudgedInclination;
        nudged = true;
    }
    // Returning the input itself spares ordinary states the rounding of a trip through Keplerian
    // elements.
    if (!nudged) return state;
    return elements::to_cartesian(*k, state.epoch, ReferenceFrame::TEME, mu);
}

// Copies by row and column index, so the result doesn't depend on how either matrix type orders
// its storage.
DenseMatrix to_dense_matrix(const FilterMatrix& matrix) {
    DenseMatrix m = DenseMatrix::zero(static_cast<std::size_t>(matrix.rows()), static_cast<std::size_t>(matrix.cols()));
    for (Eigen::Index i = 0; i < matrix.rows(); ++i) {
        for (Eigen::Index j = 0; j < matrix.cols(); ++j) {
            m(static_cast<std::size_t>(i), static_cast<std::size_t>(j)) = matrix(i, j);
        }
    }
    return m;
}

FilterMatrix from_dense_matrix(const DenseMatrix& m) {
    FilterMatrix out(static_cast<Eigen::Index>(m.rows), static_cast<Eigen::Index>(m.columns));
    for (std::size_t i = 0; i < m.rows; ++i) {
        for (std::size_t j = 0; j < m.columns; ++j) {
            out(static_cast<Eigen::Index>(i), static_cast<Eigen::Index>(j)) = m(i, j);
        }
    }
    return out;
}

// Gives later minus earlier in seconds, negative when the arguments are reversed. A canonical pair
// takes the path that cannot return an error; other pairs go through the difference that can fail.
Result<double, std::string> seconds_between(const time::ModifiedJulianDate& later,
                                            const time::ModifiedJulianDate& earlier) {
    time::TimeSpan span;
    if (time::canonical_pair(later, earlier)) {
        span = time::canonical_difference(later, earlier);
    } else {
        auto difference = time::difference(later, earlier);
        if (!difference) return Err{difference.error().display()};
        span = *difference;
    }
    // The largest day count whose product with 86400 still fits in 64 bits. Beyond it the whole
    // seconds saturate at the integer extremes, because signed overflow would be undefined
    // behaviour.
    constexpr std::int64_t kLimit = std::numeric_limits<std::int64_t>::max() / 86400;
    double whole;
    if (span.days > kLimit) {
        whole = static_cast<double>(std::numeric_limits<std::int64_t>::max());
    } else if (span.days < -kLimit) {
        whole = static_cast<double>(std::numeric_limits<std::int64_t>::min());
    } else {
        whole = static_cast<double>(span.days * 86400);
    }
    // Whole seconds and nanoseconds are joined only here: 1 day and 500000000 ns give 86400.5.
    return whole + static_cast<double>(span.nanoseconds) / 1e9;
}

}  // namespace velunor::estimation::kalman_common
