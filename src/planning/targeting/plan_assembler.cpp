/*
 * Solves in closed form for the impulses that put a chaser on its target at arrival. Control runs
 * from make or from_schedule, which only store inputs, to solve, which wraps the impulses of
 * solve_system in a plan. There, after the input checks, each burn contributes a three-column
 * block, the Gram matrix of the blocks is summed, and its condition decides whether the schedule
 * is accepted. A square system is solved from the stacked blocks, a wider one through the Gram
 * matrix. Position rows are scaled by the mean motion in both block_of and drift_residual, so the
 * two must change together.
 */
#include "planning/targeting/plan_assembler.hpp"

#include <cmath>
#include <optional>
#include <string>
#include <utility>

#include "planning/targeting/epoch_seconds.hpp"

namespace velunor::propagation::targeting {
namespace {

using elements::CartesianVector;
using Square = std::array<double, 36>;  // m x m, row-major with stride 6

// A 3 x 3 system occupies the top-left corner of the 6 x 6 storage, so entry (1, 0) sits at index
// 6 for either size, and the helpers take m to know how much of it to use.
constexpr std::size_t kStride = 6;

// The m x 3 block of one burn: n times the position-from-velocity part of the transition over
// tau (so every row is in km/s) and, for m = 6, its velocity-from-velocity part.
struct Block {
    std::array<std::array<double, 3>, 6> rows;
};

// theta is n times the time left until arrival, so a burn fired at arrival (s = 0, c = 1, theta =
// 0) has zero position rows and an identity in its velocity rows: it changes the velocity one for
// one but can no longer move the position.
Block block_of(double s, double c, double theta) noexcept {
    return {{{
        {s, 2.0 * (1.0 - c), 0.0},
        {-2.0 * (1.0 - c), 4.0 * s - 3.0 * theta, 0.0},
        {0.0, 0.0, s},
        {c, 2.0 * s, 0.0},
        {-2.0 * s, 4.0 * c - 3.0, 0.0},
        {0.0, 0.0, c},
    }}};
}

// Largest absolute column sum; a NaN entry makes it NaN.
double norm1(const Square& a, std::size_t m) noexcept {
    double best = 0.0;
    for (std::size_t j = 0; j < m; ++j) {
        double sum = 0.0;
        for (std::size_t i = 0; i < m; ++i) sum += std::fabs(a[i * kStride + j]);
        if (!(sum <= best)) best = sum;
    }
    return best;
}

// Inverse of a 3 x 3 by cofactors over the determinant expanded along the first row.
bool inverse3(const Square& g, Square& inv) noexcept {
    auto at = [&](std::size_t i, std::size_t j) { return g[i * kStride + j]; };
    const double c00 = at(1, 1) * at(2, 2) - at(1, 2) * at(2, 1);
    const double c01 = at(1, 2) * at(2, 0) - at(1, 0) * at(2, 2);
    const double c02 = at(1, 0) * at(2, 1) - at(1, 1) * at(2, 0);
    const double det = at(0, 0) * c00 + at(0, 1) * c01 + at(0, 2) * c02;
    // Only a determinant of exactly zero is refused. A nearly singular matrix passes with huge
    // entries in inv, which solve_system then catches through the condition number.
    if (det == 0.0) return false;
    const double c10 = at(0, 2) * at(2, 1) - at(0, 1) * at(2, 2);
    const double c11 = at(0, 0) * at(2, 2) - at(0, 2) * at(2, 0);
    const double c12 = at(0, 1) * at(2, 0) - at(0, 0) * at(2, 1);
    const double c20 = at(0, 1) * at(1, 2) - at(0, 2) * at(1, 1);
    const double c21 = at(0, 2) * at(1, 0) - at(0, 0) * at(1, 2);
    const double c22 = at(0, 0) * at(1, 1) - at(0, 1) * at(1, 0);
    // The inverse is the transposed cofactor matrix over the determinant.
    const double cof[3][3] = {{c00, c01, c02}, {c10, c11, c12}, {c20, c21, c22}};
    for (std::size_t i = 0; i < 3; ++i) {
        for (std::size_t j = 0; j < 3; ++j) inv[i * kStride + j] = cof[j][i] / det;
    }
    return true;
}

// Inverse of an m x m by Gauss-Jordan elimination with partial pivoting.
bool inverse_gauss_jordan(Square a, Square& inv, std::size_t m) noexcept {
    // The row operations that turn a into the identity turn the identity into the inverse. The
    // parameter a is a by-value copy because it is destroyed on the way.
    inv = {};
    for (std::size_t i = 0; i < m; ++i) inv[i * kStride + i] = 1.0;
    for (std::size_t col = 0; col < m; ++col) {
        std::size_t pivot = col;
        for (std::size_t r = col + 1; r < m; ++r) {
            if (std::fabs(a[r * kStride + col]) > std::fabs(a[pivot * kStride + col])) pivot = r;
        }
        // The pivot is the largest entry left in the column, so for finite entries a zero here
        // means the rest of the column is zero and no row swap can help.
        if (a[pivot * kStride + col] == 0.0) return false;
        if (pivot != col) {
            for (std::size_t j = 0; j < m; ++j) {
                std::swap(a[pivot * kStride + j], a[col * kStride + j]);
                std::swap(inv[pivot * kStride + j], inv[col * kStride + j]);
            }
        }
        const double p = a[col * kStride + col];
        for (std::size_t j = 0; j < m; ++j) {
            a[col * kStride + j] /= p;
            inv[col * kStride + j] /= p;
        }
        for (std::size_t r = 0; r < m; ++r) {
            if (r == col) continue;
            const double f = a[r * kStride + col];
            if (f == 0.0) continue;
            for (std::size_t j = 0; j < m; ++j) {
                a[r * kStride + j] -= f * a[col * kStride + j];
                inv[r * kStride + j] -= f * inv[col * kStride + j];
            }
        }
    }
    return true;
}

// Solves a x = b (m x m) by LU decomposition with partial pivoting; false on an exactly zero pivot.
bool lu_solve(Square a, std::array<double, 6>& b, std::size_t m) noexcept {
    // Elimination keeps its multipliers in a, below the diagonal, and b is permuted along with the
    // rows, so the two substitution passes need no separate record of the swaps. The solution
    // replaces b.
    for (std::size_t col = 0; col < m; ++col) {
        std::size_t pivot = col;
        for (std::size_t r = col + 1; r < m; ++r) {
            if (std::fabs(a[r * kStride + col]) > std::fabs(a[pivot * kStride + col])) pivot = r;
        }
        if (a[pivot * kStride + col] == 0.0) return false;
        if (pivot != col) {
            // Whole rows are swapped, from column 0, so that multipliers already stored move with
            // their row. Swapping only from col onwards would pair them with the wrong entries of
            // b.
            for (std::size_t j = 0; j < m; ++j) std::swap(a[pivot * kStride + j], a[col * kStride + j]);
            std::swap(b[pivot], b[col]);
        }
        const double p = a[col * kStride + col];
        for (std::size_t r = col + 1; r < m; ++r) {
            const double f = a[r * kStride + col] / p;
            a[r * kStride + col] = f;
            for (std::size_t j = col + 1; j < m; ++j) a[r * kStride + j] -= f * a[col * kStride + j];
        }
    }
    for (std::size_t col = 0; col < m; ++col) {
        for (std::size_t r = col + 1; r < m; ++r) b[r] -= a[r * kStride + col] * b[col];
    }
    // The test comes before the decrement, so i runs from m - 1 down to 0 and the unsigned index
    // is not used after it wraps.
    for (std::size_t i = m; i-- > 0;) {
        double sum = b[i];
        for (std::size_t j = i + 1; j < m; ++j) sum -= a[i * kStride + j] * b[j];
        b[i] = sum / a[i * kStride + i];
    }
    return true;
}

TargetingError unreachable(const Square& gram, std::size_t m) {
    return UnreachableDirections{unreachable_directions(gram, m)};
}

constexpr const char* kAxes[3] = {"radial", "in-track", "cross-track"};
constexpr double kSpeedOfLight = 299792.458;  // km/s

// The first NaN or infinite component of a RIC vector, named "<whose> <axis> <what>".
std::optional<TargetingError> non_finite(const CartesianVector& v, const char* whose, const char* what,
                                         const char* unit) {
    for (std::size_t i = 0; i < 3; ++i) {
        if (std::isfinite(v.inner[i])) continue;
        return TargetingError(NonFiniteValue{std::string(whose) + ' ' + kAxes[i] + ' ' + what, v.inner[i], unit});
    }
    return std::nullopt;
}

// The relative state and the target the solve reads, position before velocity.
std::optional<TargetingError> non_finite_input(const elements::CartesianState& state,
                                               const elements::RelativeWaypointTarget& target) {
    if (auto bad = non_finite(state.position, "initial", "position", "km")) return bad;
    // The velocity is dereferenced without a test, so check_relative_state must have passed before
    // this runs.
    if (auto bad = non_finite(*state.velocity, "initial", "velocity", "km/s")) return bad;
    if (auto bad = non_finite(target.center, "target", "position", "km")) return bad;
    if (target.velocity) return non_finite(target.velocity->center, "target", "velocity", "km/s");
    return std::nullopt;
}

}  // namespace

// Only the mean motion is taken from the model. The conditioning limit starts at the default, and
// a caller may change it before solving, since solve_system reads the field at call time.
ManeuverPlanAssembler ManeuverPlanAssembler::make(const ClohessyWiltshireModel& model,
                                                  elements::CartesianState initial_state,
                                                  std::vector<time::ModifiedJulianDate> burn_epochs,
                                                  elements::RelativeWaypointTarget target,
                                                  const time::ModifiedJulianDate& arrival_epoch) {
    ManeuverPlanAssembler out;
    out.initial_state = std::move(initial_state);
    out.target = std::move(target);
    out.burn_epochs = std::move(burn_epochs);
    out.arrival_epoch = arrival_epoch;
    out.mean_motion = model.mean_motion;
    out.conditioning_limit = kConditioningLimit;
    return out;
}

ManeuverPlanAssembler ManeuverPlanAssembler::from_schedule(const ClohessyWiltshireModel& model,
                                                           elements::CartesianState initial_state,
                                                           const BurnSchedule& schedule,
                                                           elements::RelativeWaypointTarget target) {
    return make(model, std::move(initial_state), schedule.burn_epochs, std::move(target), schedule.arrival_epoch);
}

// Drifts the initial state over span and subtracts the result from the target. After one full
// period (s = 0, c = 1, theta = 2 pi) x and z are back where they began, while y has shifted by
// -12 pi x - 6 pi v / n, which vanishes only for v = -2 n x. n divides several terms, so it must
// not be zero.
RequiredChange ManeuverPlanAssembler::drift_residual(double span) const noexcept {
    const double n = mean_motion;
    // A missing velocity counts as zero here. solve_system turns such a state away before calling,
    // so this matters only to direct callers.
    const CartesianVector velocity = initial_state.velocity.value_or(CartesianVector{});
    const auto [x, y, z, u, v, w] = hill_state_from_static(n, initial_state.position, velocity);
    const double theta = n * span;
    const double s = std::sin(theta);
    const double c = std::cos(theta);
    const std::array<double, 6> f = {
        (4.0 - 3.0 * c) * x + (s / n) * u + (2.0 * (1.0 - c) / n) * v,
        6.0 * (s - theta) * x + y - (2.0 * (1.0 - c) / n) * u + ((4.0 * s - 3.0 * theta) / n) * v,
        c * z + (s / n) * w,
        3.0 * n * s * x + c * u + 2.0 * s * v,
        -6.0 * n * (1.0 - c) * x - 2.0 * s * u + (4.0 * c - 3.0) * v,
        -n * s * z + c * w,
    };
    RequiredChange r{};
    // The factor n puts the position rows in km/s like the scaled blocks, so one solver and one
    // condition number serve both kinds of row. The velocity entries stay zero for a position-only
    // target.
    for (std::size_t i = 0; i < 3; ++i) r[i] = n * (target.center.inner[i] - f[i]);
    if (target.velocity) {
        // The commanded velocity is static; the equations are written in the rotating convention.
        const HillState t = hill_state_from_static(n, target.center, target.velocity->center);
        for (std::size_t i = 3; i < 6; ++i) r[i] = t[i] - f[i];
    }
    return r;
}

Result<PlanSolution, TargetingError> ManeuverPlanAssembler::solve_system(
    const std::optional<RequiredChange>& required_change) const {
    const std::size_t m = target.velocity ? 6 : 3;
    const std::size_t count = burn_epochs.size();
    const double span = seconds_between(arrival_epoch, initial_state.epoch);
    // The comparison is negated so that a NaN span is refused as well.
    if (!(span > 0.0)) return Err{TargetingError(ArrivalNotAfterInitial{span})};
    if (count == 0) return Err{TargetingError(EmptyBurnSchedule{})};
    // Each burn brings three unknowns and at least one burn is present, so the only possible
    // shortfall is one burn against six constraints. That is why the numbers in the error are
    // fixed.
    if (3 * count < m) return Err{TargetingError(Overdetermined{6, 3})};
    if (auto checked = check_relative_state(initial_state); !checked) return Err{std::move(checked).error()};
    if (auto bad = non_finite_input(initial_state, target)) return Err{std::move(*bad)};

    // The impulse list is the one allocation; until the solve fills it, each entry holds its
    // burn's (sin, cos, theta), so the blocks are formed once per burn with one sine and cosine.
    PlanSolution solution;
    solution.is_determined = 3 * count == m;
    solution.impulses.resize(count);
    for (std::size_t k = 0; k < count; ++k) {
        const double tau = seconds_between(arrival_epoch, burn_epochs[k]);
        // tau is the time from the burn to arrival and must lie in [0, span], ends included. With
        // a span of 600 s, a tau of -20 is a burn 20 s after arrival and a tau of 650 is one 50 s
        // before the initial state; the error carries that excess as a positive number.
        if (tau < 0.0) return Err{TargetingError(BurnOutsideSpan{k, -tau})};
        if (!(tau <= span)) return Err{TargetingError(BurnOutsideSpan{k, tau - span})};
        solution.impulses[k].inner[0] = tau;
    }

    const double n = mean_motion;
    RequiredChange r{};
    if (required_change) {
        // The caller gives the position change in km, so it needs the same factor n that
        // drift_residual applies by itself. The velocity change is already in km/s.
        for (std::size_t i = 0; i < 3; ++i) r[i] = n * (*required_change)[i];
        for (std::size_t i = 3; i < 6; ++i) r[i] = (*required_change)[i];
    } else {
        r = drift_residual(span);
    }

    Square gram{};
    Square stacked{};  // the square case's [B_1] or [B_1 B_2]
    for (std::size_t k = 0; k < count; ++k) {
        const double theta = n * solution.impulses[k].inner[0];
        const double s = std::sin(theta);
        const double c = std::cos(theta);
        solution.impulses[k].inner = {s, c, theta};
        const Block b = block_of(s, c, theta);
        for (std::size_t i = 0; i < m; ++i) {
            // Only the upper triangle is accumulated. It is mirrored after the loop, which saves
            // products and keeps the matrix exactly symmetric.
            for (std::size_t j = i; j < m; ++j) {
                const double g = b.rows[i][0] * b.rows[j][0] + b.rows[i][1] * b.rows[j][1] +
                                 b.rows[i][2] * b.rows[j][2];
                gram[i * kStride + j] += g;
            }
        }
        if (solution.is_determined) {
            for (std::size_t i = 0; i < m; ++i) {
                // Burn k fills columns 3k to 3k + 2, the layout by which the solution vector is
                // later split back into impulses.
                for (std::size_t j = 0; j < 3; ++j) stacked[i * kStride + 3 * k + j] = b.rows[i][j];
            }
        }
    }
    for (std::size_t i = 0; i < m; ++i) {
        for (std::size_t j = 0; j < i; ++j) gram[i * kStride + j] = gram[j * kStride + i];
    }

    Square inverse{};
    const bool invertible = m == 3 ? inverse3(gram, inverse) : inverse_gauss_jordan(gram, inverse, m);
    if (!invertible) return Err{unreachable(gram, m)};
    // Forming the Gram matrix squares the condition of the blocks behind it, so the root brings
    // the estimate back to their scale: norms whose product is 1e16 give a kappa of 1e8, exactly
    // the default limit.
    const double kappa = std::sqrt(norm1(gram, m) * norm1(inverse, m));

    std::array<double, 6> x = r;
    if (solution.is_determined) {
        // Solving the stacked blocks directly avoids the squared condition of the Gram matrix.
        // gram itself stays intact in both branches, because lu_solve works on a copy, and can
        // still be used to name the directions.
        if (!lu_solve(stacked, x, m)) return Err{unreachable(gram, m)};
        for (std::size_t k = 0; k < count; ++k) solution.impulses[k].inner = {x[3 * k], x[3 * k + 1], x[3 * k + 2]};
    } else {
        if (!lu_solve(gram, x, m)) return Err{unreachable(gram, m)};
        if (m == 3) x[3] = x[4] = x[5] = 0.0;
        // The least-norm impulses: each burn's block transposed onto the multipliers.
        for (auto& impulse : solution.impulses) {
            // The three values are copied, because the loop below overwrites the very components
            // that hold them.
            const auto [s, c, theta] = impulse.inner;
            const Block b = block_of(s, c, theta);
            for (std::size_t j = 0; j < 3; ++j) {
                double sum = 0.0;
                for (std::size_t i = 0; i < m; ++i) sum += b.rows[i][j] * x[i];
                impulse.inner[j] = sum;
            }
        }
    }
    // Nearly singular schedules pass the exact zero tests and stop here, as does a NaN kappa
    // thanks to the negated test. For one burn against a position, half a period before arrival,
    // theta is about pi and s about 1e-16: the cross-track row all but vanishes, kappa goes far
    // above 1e8 and cross-track is the direction reported.
    if (!(kappa <= conditioning_limit)) return Err{unreachable(gram, m)};
    // Finite inputs can still ask for impulses no burn gives (or a caller's change be non-finite):
    // such a plan is refused, not returned solved.
    for (std::size_t k = 0; k < count; ++k) {
        const auto& [a, b, c] = solution.impulses[k].inner;
        if (a * a + b * b + c * c < kSpeedOfLight * kSpeedOfLight) continue;  // false for NaN and overflow
        // hypot keeps the reported size finite where the sum of squares would overflow, for
        // example with components near 1e200.
        return Err{TargetingError(ImpulseOutOfReach{k, std::hypot(a, b, c)})};
    }
    return solution;
}

Result<ManeuverPlan, TargetingError> ManeuverPlanAssembler::solve() const {
    auto solution = solve_system();
    if (!solution) return Err{std::move(solution).error()};
    // The plan's feasibility and correction stay empty here, since this solve knows nothing of
    // propulsion limits.
    ManeuverPlan plan;
    plan.burn_epochs = burn_epochs;
    plan.delta_vs = std::move(solution->impulses);
    plan.dynamics_model = std::string(ClohessyWiltshireModel::kName);
    plan.is_determined = solution->is_determined;
    return plan;
}

std::string repr(const ManeuverPlanAssembler& assembler) {
    std::string out = "ManeuverPlanAssembler(burn_count=";
    out += std::to_string(assembler.burn_epochs.size());
    out += ", constraint_count=";
    out += std::to_string(assembler.constraint_count());
    out += ')';
    return out;
}

// Each diagonal entry is the squared length of one row of the scaled system, so its root measures
// how strongly all burns together act on that direction. Diagonals of 4, 1 and 1e-18 give roots of
// 2, 1 and 1e-9, and the last one, below 2e-8, is reported.
std::vector<TargetDirection> unreachable_directions(const std::array<double, 36>& gram, std::size_t m) {
    std::array<double, 6> d{};
    double d_max = 0.0;
    for (std::size_t i = 0; i < m; ++i) {
        const double g = gram[i * kStride + i];
        d[i] = g > 0.0 ? std::sqrt(g) : 0.0;  // a NaN diagonal counts as 0
        if (d[i] > d_max) d_max = d[i];
    }
    std::vector<TargetDirection> out;
    for (std::size_t i = 0; i < m; ++i) {
        // A single burn fired exactly at arrival against a position makes all the roots zero. The
        // first test then reports every direction, where the second alone would compare 0 < 0 and
        // report none.
        if (!(d_max > 0.0) || d[i] < 1e-8 * d_max) out.push_back(static_cast<TargetDirection>(i));
    }
    return out;
}

}  // namespace velunor::propagation::targeting
