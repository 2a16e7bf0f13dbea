/*
 * Turns a launch opportunity into two flown truth arcs, interceptor and target, with a report. The
 * two public entry points at the end search for a crossing, one from the injection state of a
 * guided ascent and one straight from the pad, and pass an InterceptSeed to
 * build_intercept_scenario. There the departure burn is refined in stages, each starting from the
 * last answer: a two-body Lambert velocity, an impulsive correction under the satellite's own
 * propagation, then the finite-burn solvers. The solvers work on copies; the resulting command is
 * flown on the real interceptor, and burn, coast and tail are joined into one ephemeris.
 */
#include "events/launch/scenario/intercept_scenario.hpp"

#include <Eigen/Dense>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "elements/ephemeris/ephemeris.hpp"
#include "estimation/iod/lambert.hpp"
#include "events/launch/interceptor_satellite.hpp"
#include "events/launch/scenario_propulsion.hpp"
#include "events/launch/screen/intercept_solvers.hpp"
#include "propagation/maneuver.hpp"

namespace velunor::events::launch {
namespace {

using bodies::Satellite;
using core::ReferenceFrame;
using elements::CartesianState;
using elements::CartesianVector;
using time::ModifiedJulianDate;

constexpr double kInterceptMu = 398600.4418;  // km³/s², every Lambert solve
constexpr std::uint64_t kLambertIterations = 100;
constexpr double kDifferenceStep = 1e-4;   // km/s, every Jacobian column
constexpr int kUpdates = 12;
// The damped fallback: its updates (the slowest chase of a 120 s liftoff scan over a day, 2 km/s
// from its seed, takes 95), the trials per update (each doubles the damping's growth), and the
// damping's start relative to the largest diagonal term of JᵀJ, the along-track scale.
constexpr int kDampedUpdates = 200;
constexpr int kDampingTrials = 12;
constexpr double kInitialDamping = 1e-3;
// At or below this size the scenario flies no burn, and hit_target_with_departure_burn counts the
// command as one that cannot be evaluated.
constexpr double kNegligibleDeltaV = 1e-12;  // km/s
const std::string kInterceptorId = "interceptor";

// Failures to build or read an arc are reported through these two overloads, while solvers that
// find no answer are reported as NoLambertSeed or CorrectionNotConverged.
LaunchScenarioError truth_arc(std::string message) { return TruthArcPropagation{std::move(message)}; }
LaunchScenarioError truth_arc(const CoreError& error) { return TruthArcPropagation{error.display()}; }

CartesianVector scaled_by(const CartesianVector& v, double factor) {
    return {{v.inner[0] * factor, v.inner[1] * factor, v.inner[2] * factor}};
}

CartesianVector unit(std::size_t j) {
    CartesianVector e{};
    e.inner[j] = 1.0;
    return e;
}

using Columns = std::array<CartesianVector, 3>;

// Column c holds the change of the residual with component c of the unknown, so the columns must
// not be laid down as rows: J times a step would then no longer predict the change in the miss.
Eigen::Matrix3d matrix_of(const Columns& columns) {
    Eigen::Matrix3d j;
    for (int c = 0; c < 3; ++c) {
        for (int r = 0; r < 3; ++r) j(r, c) = columns[static_cast<std::size_t>(c)].inner[static_cast<std::size_t>(r)];
    }
    return j;
}

Eigen::Vector3d vector_of(const CartesianVector& v) { return {v.inner[0], v.inner[1], v.inner[2]}; }

// Shortens a step that is too long but keeps its direction. With a limit of 0.5 km/s, a step of
// (0.6, 0.8, 0) has length 1 and becomes (0.3, 0.4, 0). Without a limit the step passes unchanged.
CartesianVector limited(const CartesianVector& delta, std::optional<double> step_limit) {
    if (!step_limit) return delta;
    const double length = elements::magnitude(delta);
    return length > *step_limit ? scaled_by(delta, *step_limit / length) : delta;
}

// J x = b by LU with partial pivoting; none when a pivot is exactly zero.
std::optional<CartesianVector> solve_columns(const Columns& columns, const CartesianVector& b) {
    const Eigen::PartialPivLU<Eigen::Matrix3d> lu(matrix_of(columns));
    // The diagonal of matrixLU holds the pivots. Just an exact zero is refused, so a nearly
    // singular Jacobian still yields a step, which can be very long; damped_newton is there for
    // such seeds.
    for (int i = 0; i < 3; ++i) {
        if (lu.matrixLU()(i, i) == 0.0) return std::nullopt;
    }
    const Eigen::Vector3d x = lu.solve(vector_of(b));
    return CartesianVector{{x(0), x(1), x(2)}};
}

propagation::Maneuver impulse_at(const ModifiedJulianDate& epoch, const CartesianVector& delta_v) {
    return propagation::Maneuver{epoch, delta_v, ReferenceFrame::TEME, elements::magnitude(delta_v)};
}

// The forward-difference Jacobian at x, whose residual is f; none when an evaluation fails.
template <class Residual>
std::optional<Columns> jacobian(const CartesianVector& x, const CartesianVector& f, Residual& residual) {
    Columns columns{};
    for (std::size_t j = 0; j < 3; ++j) {
        // Three more evaluations are spent per Jacobian, one per velocity component, and a single
        // failed one voids the whole matrix.
        const std::optional<CartesianVector> fj = residual(x + scaled_by(unit(j), kDifferenceStep));
        if (!fj) return std::nullopt;
        // For a position residual the slope comes out in seconds: if 1e-4 km/s more on one axis
        // moves the arrival by 0.3 km, the entry is 3000 s.
        columns[j] = scaled_by(*fj - f, 1.0 / kDifferenceStep);
    }
    return columns;
}

// The Newton scheme every correction shares: at most 12 updates by forward differences, then one
// last evaluation against the final tolerance. `residual` returns none when an evaluation fails.
template <class Residual>
std::optional<CartesianVector> newton(CartesianVector x, Residual&& residual, double loop_tolerance,
                                      double final_tolerance, std::optional<double> step_limit, bool inclusive_final) {
    // An update costs four evaluations, one for the miss and three for the Jacobian, so a full run
    // takes at most 12 * 4 + 1 = 49. That matters where the residual itself runs a solver, as in
    // hit_target_with_rendezvous.
    for (int update = 0; update < kUpdates; ++update) {
        const std::optional<CartesianVector> f = residual(x);
        if (!f) return std::nullopt;
        if (elements::magnitude(*f) < loop_tolerance) return x;
        const std::optional<Columns> columns = jacobian(x, *f, residual);
        if (!columns) return std::nullopt;
        const std::optional<CartesianVector> delta = solve_columns(*columns, -*f);
        if (!delta) return std::nullopt;
        // The step is taken without testing that it lowers the miss. A step that makes things
        // worse is left for later updates to recover, or for the final test to reject.
        x = x + limited(*delta, step_limit);
    }
    const std::optional<CartesianVector> f = residual(x);
    if (!f) return std::nullopt;
    const double norm = elements::magnitude(*f);
    // The looser final tolerance lets a stalled solve count. With 1e-9 in the loop and 1e-6 at the
    // end, a residual stuck at 5e-8 uses up its 12 updates and is still accepted. The inclusive
    // flag matters just when the norm equals the tolerance.
    if (inclusive_final ? norm <= final_tolerance : norm < final_tolerance) return x;
    return std::nullopt;
}

// Levenberg-Marquardt on the same residual, for the seeds the plain scheme cannot finish from. A
// chase that ends near the antipode of its departure point is the case in point: while a trial arc
// arrives off along track, at almost exactly half a revolution, the miss hardly moves with the
// out-of-plane velocity, and the full step divides kilometres of miss by that near-zero slope (a
// step of 2.4 km/s, against a solved burn only 0.36 km/s larger than the seed). The damped step
// follows the well-determined directions first and trusts the linear model only as far as the
// trials bear it out: the damping falls as the achieved drop in the squared miss matches the
// model's, and grows, ever faster, after a trial that misses more or cannot be flown.
template <class Residual>
std::optional<CartesianVector> damped_newton(CartesianVector x, Residual&& residual, double loop_tolerance,
                                             double final_tolerance, std::optional<double> step_limit) {
    // From here on f is the residual at the current x. The two must change together, because the
    // accepted trial's residual is reused for the next update instead of being evaluated again.
    std::optional<CartesianVector> f = residual(x);
    if (!f) return std::nullopt;
    double damping = -1.0;  // set from the first Jacobian's scale
    double growth = 2.0;
    // The negated comparison keeps a NaN residual from passing as converged: the loop then runs,
    // its trials are rejected, and the final test returns none.
    for (int update = 0; update < kDampedUpdates && !(elements::magnitude(*f) < loop_tolerance); ++update) {
        const std::optional<Columns> columns = jacobian(x, *f, residual);
        if (!columns) return std::nullopt;
        const Eigen::Matrix3d j = matrix_of(*columns);
        const Eigen::Vector3d now = vector_of(*f);
        const Eigen::Matrix3d normal = j.transpose() * j;
        const Eigen::Vector3d gradient = j.transpose() * now;
        // The scale is taken once, from the first Jacobian, and later changes build on it. If its
        // longest column is 3000 s, the largest diagonal term is 9e6 and the damping starts at
        // 9000.
        if (damping < 0.0) damping = kInitialDamping * normal.diagonal().maxCoeff();
        bool accepted = false;
        for (int trial = 0; trial < kDampingTrials && !accepted; ++trial) {
            // With positive damping this matrix is positive definite, so the solve has an answer
            // even where J itself is singular. The more damping, the shorter the step and the
            // closer it turns to the steepest descent direction.
            const Eigen::Vector3d d = (normal + damping * Eigen::Matrix3d::Identity()).ldlt().solve(-gradient);
            const CartesianVector step = limited(CartesianVector{{d(0), d(1), d(2)}}, step_limit);
            const std::optional<CartesianVector> trial_f = residual(x + step);
            // A trial that cannot be flown scores -1 and is rejected like one that misses more, so
            // it shortens the next step instead of ending the solve. A failure inside the Jacobian
            // does end it.
            const double achieved = trial_f ? now.squaredNorm() - vector_of(*trial_f).squaredNorm() : -1.0;
            // The prediction uses the step after limiting, the one actually flown. Taken from d
            // instead, the ratio would compare a shortened flight with the drop expected of the
            // full step.
            const double modelled = now.squaredNorm() - (now + j * vector_of(step)).squaredNorm();
            if (achieved > 0.0 && modelled > 0.0) {
                const double ratio = achieved / modelled;
                x = x + step;
                f = trial_f;
                // A ratio of 1 (model exact) gives max(1/3, 0) and cuts the damping to a third. A
                // ratio of 0.5 leaves it unchanged, and 0.1 gives 1 + 0.512, so a poor but
                // accepted step still raises it.
                damping *= std::max(1.0 / 3.0, 1.0 - std::pow(2.0 * ratio - 1.0, 3));
                growth = 2.0;
                accepted = true;
            } else {
                // Rejections in a row multiply the damping by 2, 4, 8 and so on, so after three of
                // them it is 64 times larger. An accepted step sets the growth back to 2.
                damping *= growth;
                growth *= 2.0;
            }
        }
        // Twelve rejected trials mean that no useful step was found from here. Leaving the loop
        // keeps the best x so far, which the test below may still accept, as the final tolerance
        // can be looser than the loop's.
        if (!accepted) break;
    }
    if (elements::magnitude(*f) < final_tolerance) return x;
    return std::nullopt;
}

// The plain scheme, and from the same seed the damped one where the plain one fails.
template <class Residual>
std::optional<CartesianVector> solve_burn(const CartesianVector& initial, Residual&& residual, double loop_tolerance,
                                          double final_tolerance, std::optional<double> step_limit) {
    // The residual is called by both schemes, so it must give the same answer for the same x
    // however often it has run before. The solvers below ensure this by resetting their bench
    // before a burn. The damped run starts again from the initial guess, not from where the plain
    // one stopped.
    if (auto solved = newton(initial, residual, loop_tolerance, final_tolerance, step_limit, false)) return solved;
    return damped_newton(initial, residual, loop_tolerance, final_tolerance, step_limit);
}

// A reference satellite with the scenario propulsion and one working copy reset from it before
// every evaluation, so each evaluation starts from the same state, mass and tank contents.
struct BurnBench {
    // Declaration order matters: working is initialised from reference, so reference has to come
    // first.
    Satellite reference;
    Satellite working;

    // The clone in the initialiser list is taken before the propulsion is configured, so the
    // second clone is what gives the working copy its thruster and tank setup.
    explicit BurnBench(Satellite base) : reference(std::move(base)), working(reference.clone()) {
        configure_scenario_propulsion(reference);
        working = reference.clone();
    }

    // Flies x as an undispersed finite burn; the post-burn state, or none.
    std::optional<CartesianState> fly(const ModifiedJulianDate& epoch, const CartesianVector& x, bool ends_at_epoch) {
        // The reset comes before the burn, not after it, so that working is left in its post-burn
        // state. The two hit_target solvers rely on this and propagate bench.working onwards after
        // calling fly.
        working.assign_orbit_from(reference);
        // No dispersion is passed: random burn errors would differ between evaluations and swamp
        // the small differences from which the Jacobian is formed.
        auto flown = execute_scenario_burn(impulse_at(epoch, x), working, BurnExecutionMode::Finite, std::nullopt,
                                           ends_at_epoch);
        if (!flown) return std::nullopt;
        return flown->state;
    }
};

// A burn that failed, or a state without velocity, becomes a failed evaluation here, so the solver
// does not mistake it for a residual.
std::optional<CartesianVector> velocity_residual(const std::optional<CartesianState>& state,
                                                 const CartesianVector& wanted) {
    if (!state || !state->velocity) return std::nullopt;
    return *state->velocity - wanted;
}

// ---- the four finite-burn solvers -------------------------------------------------------------

std::optional<CartesianVector> match_departure_velocity(const CartesianState& departure, const CartesianVector& initial,
                                                        const CartesianVector& wanted) {
    // Finds the command whose finite burn ends with the wanted velocity, starting from the
    // impulsive Δv. The solve aims for 1e-9 km/s, settles for 1e-6 km/s (1 mm/s) and moves by at
    // most 0.5 km/s per step. Where the burn ends is not constrained, which is why a position
    // solve follows.
    BurnBench bench(new_interceptor_satellite(departure));
    return solve_burn(
        initial, [&](const CartesianVector& x) { return velocity_residual(bench.fly(departure.epoch, x, false), wanted); },
        1e-9, 1e-6, 0.5);
}

// Adjusts the departure command until the coast after the finite burn passes within 1e-3 km (1 m)
// of the target position at the intercept epoch. The seed should already be near the answer, as
// the steps here have no length limit.
std::optional<CartesianVector> hit_target_with_departure_burn(const CartesianState& departure,
                                                              const CartesianVector& initial,
                                                              const CartesianVector& target_position,
                                                              const ModifiedJulianDate& intercept_epoch) {
    BurnBench bench(new_interceptor_satellite(departure));
    auto residual = [&](const CartesianVector& x) -> std::optional<CartesianVector> {
        // A command this small counts as a failed evaluation, and so does NaN, thanks to the
        // negated comparison. If the seed itself is that small, both schemes return none.
        if (!(elements::magnitude(x) > kNegligibleDeltaV)) return std::nullopt;
        if (!bench.fly(departure.epoch, x, false)) return std::nullopt;
        // The state is read from the satellite that fly has just burned, so this line depends on
        // the call above it.
        auto at = bench.working.get_state_at_epoch(intercept_epoch, ReferenceFrame::TEME);
        if (!at) return std::nullopt;
        return at->position - target_position;
    };
    return solve_burn(initial, residual, 1e-3, 1e-3, std::nullopt);
}

// Finds the command for a burn that ends at the given epoch with the wanted velocity. It works on
// a clone, so the caller's satellite has not burned afterwards and the returned command still has
// to be flown on it. The position reached at the epoch is not constrained.
std::optional<CartesianVector> match_arrival_velocity(const Satellite& interceptor, const ModifiedJulianDate& epoch,
                                                      const CartesianVector& initial, const CartesianVector& wanted) {
    BurnBench bench(interceptor.clone());
    return solve_burn(
        initial, [&](const CartesianVector& x) { return velocity_residual(bench.fly(epoch, x, true), wanted); }, 1e-9,
        1e-6, 0.5);
}

// Corrects the departure burn for the path flown during the arrival burn. That burn is spread over
// time before the intercept epoch, so it bends the arc away from the pure coast the previous solve
// aimed with. One evaluation here flies the departure, solves a complete arrival burn, flies that
// and measures the remaining position miss, which makes this by far the costliest solver.
std::optional<CartesianVector> hit_target_with_rendezvous(const CartesianState& departure,
                                                          const CartesianVector& initial,
                                                          const CartesianVector& target_position,
                                                          const CartesianVector& target_velocity,
                                                          const ModifiedJulianDate& intercept_epoch) {
    BurnBench bench(new_interceptor_satellite(departure));
    auto residual = [&](const CartesianVector& x) -> std::optional<CartesianVector> {
        if (!bench.fly(departure.epoch, x, false)) return std::nullopt;
        auto at = bench.working.get_state_at_epoch(intercept_epoch, ReferenceFrame::TEME);
        if (!at || !at->velocity) return std::nullopt;
        // The inner solve starts from the impulsive answer, the velocity difference at the
        // intercept epoch. If it finds no command, the outer evaluation fails too.
        const std::optional<CartesianVector> arrival = match_arrival_velocity(
            bench.working, intercept_epoch, target_velocity - *at->velocity, target_velocity);
        if (!arrival) return std::nullopt;
        // The solve above burned its own clone, so the command is flown here on bench.working to
        // see where the arrival burn really ends.
        auto flown = execute_scenario_burn(impulse_at(intercept_epoch, *arrival), bench.working,
                                           BurnExecutionMode::Finite, std::nullopt, true);
        if (!flown) return std::nullopt;
        return flown->state.position - target_position;
    };
    return solve_burn(initial, residual, 1e-3, 1e-3, 0.5);
}

// ---- the impulsive seed and correction --------------------------------------------------------

std::optional<CartesianVector> lambert_seed(const CartesianState& departure, const CartesianVector& target_position,
                                            const ModifiedJulianDate& intercept_epoch, double departure_delta_v) {
    // The velocity is dereferenced unchecked; build_intercept_scenario refuses a departure state
    // without one before calling.
    const CartesianVector& v_dep = *departure.velocity;
    CartesianState from{departure.epoch, departure.position, std::nullopt, std::nullopt, ReferenceFrame::TEME};
    CartesianState to{intercept_epoch, target_position, std::nullopt, std::nullopt, ReferenceFrame::TEME};
    std::optional<CartesianVector> chosen;
    double chosen_mismatch = 0.0;
    // Both directions of travel are tried, and the one whose Δv size lies nearer the screen's
    // figure wins. With 2.0 km/s from the screen, solutions needing 2.1 and 14.8 km/s mismatch by
    // 0.1 and 12.8, so the first is kept. A tie keeps the prograde one, and none is returned just
    // when both directions fail.
    for (const bool prograde : {true, false}) {
        auto solved = estimation::LambertIOD{from, to, kInterceptMu, prograde, kLambertIterations}.solve();
        if (!solved) continue;
        const double mismatch = std::fabs(elements::magnitude(solved->v1 - v_dep) - departure_delta_v);
        if (!chosen || chosen_mismatch > mismatch) {
            chosen = solved->v1;
            chosen_mismatch = mismatch;
        }
    }
    return chosen;
}

// Moves the two-body velocity to one that reaches the target position under the satellite's own
// propagation, treating the burn as instantaneous. The tolerance is 1e-6 km (1 mm). Just the plain
// scheme runs here, with no damped fallback.
std::optional<CartesianVector> correct_departure_velocity(const CartesianState& departure, CartesianVector v,
                                                          const CartesianVector& target_position,
                                                          const ModifiedJulianDate& intercept_epoch) {
    const Satellite reference = new_interceptor_satellite(
        CartesianState{departure.epoch, departure.position, v, std::nullopt, ReferenceFrame::TEME});
    Satellite working = reference.clone();
    auto miss = [&](const CartesianVector& u) -> std::optional<CartesianVector> {
        // The working copy is reset first and then given the trial velocity. In the other order
        // the reset would wipe out the trial.
        working.assign_orbit_from(reference);
        working.set_cartesian_state(
            CartesianState{departure.epoch, departure.position, u, std::nullopt, ReferenceFrame::TEME});
        auto at = working.get_state_at_epoch(intercept_epoch, ReferenceFrame::TEME);
        if (!at) return std::nullopt;
        return at->position - target_position;
    };
    return newton(v, miss, 1e-6, 1e-6, std::nullopt, true);
}

// The ground impact of a coast that comes down within `tail` after `after`: the latest epoch, to
// the millisecond, to which the coast from `start` can be built, found by halving the tail. The
// satellite keeps the ephemeris built to that epoch. A failure other than the arc meeting the
// ground is returned as it is.
constexpr double kImpactResolution = 1e-3;  // s

Result<ModifiedJulianDate, CoreError> coast_to_ground(Satellite& satellite, const ModifiedJulianDate& start,
                                                      const ModifiedJulianDate& after, const time::TimeSpan& tail,
                                                      const time::TimeSpan& step) {
    // Tells three outcomes apart: the arc reaches the epoch, it meets the ground first, or
    // something else failed. Just the second steers the search; the third ends it. A successful
    // probe also leaves its ephemeris on the satellite.
    auto reaches = [&](const ModifiedJulianDate& end) -> Result<bool, CoreError> {
        auto built = satellite.build_ephemeris(start, end, step, ReferenceFrame::TEME);
        if (built) return true;
        if (built.error().kind() == CoreErrorKind::SatelliteDecayed) return false;
        return Err(std::move(built).error());
    };
    // The search keeps the impact between `above`, taken as reachable, and `below`, known to fail
    // because the caller's build over the full tail has just decayed. Reaching the intercept
    // itself, offset 0, is assumed here and tested after the loop.
    double above = 0.0;
    double below = static_cast<double>(tail.days) * 86400.0 + static_cast<double>(tail.nanoseconds) / 1e9;
    // The bracket halves on each pass, so a 3600 s tail takes 22 builds to come under a
    // millisecond. With a zero tail the loop does not run and the intercept epoch alone is tested.
    while (below - above > kImpactResolution) {
        const double middle = 0.5 * (above + below);
        auto reached = reaches(after + time::TimeSpan::from_seconds(middle));
        if (!reached) return Err(std::move(reached).error());
        (*reached ? above : below) = middle;
    }
    // The arc is built once more, because the last probe may have been one that met the ground and
    // the satellite has to end up with the ephemeris of the epoch returned.
    const ModifiedJulianDate impact = after + time::TimeSpan::from_seconds(above);
    auto reached = reaches(impact);
    if (!reached) return Err(std::move(reached).error());
    // This covers an arc that fails even at offset 0: the ground lies before the intercept, so
    // there is no hit to report.
    if (!*reached) return Err(CoreError::satellite_decayed("the coast meets the ground before the intercept"));
    return impact;
}

}  // namespace

// Expects a seed with the departure state, intercept epoch and Δv of a screen solution, and works
// on a clone of the target. The interceptor returned is burned once at departure and, for a
// rendezvous, once at arrival. A configured dispersion enters in these real burns and not in the
// solving, so it shows up as a miss instead of being corrected away.
Result<LaunchScenario, LaunchScenarioError> build_intercept_scenario(InterceptSeed seed, const Satellite& target,
                                                                     const ScenarioConfig& config) {
    const bool rendezvous = config.endgame == InterceptEndgame::Rendezvous;
    // 1-2. Tail end and the departure velocity.
    ModifiedJulianDate tail_end = seed.intercept_epoch + config.post_intercept_tail;
    if (!seed.departure_state.velocity) return Err(truth_arc("departure state has no velocity"));
    const CartesianState& departure = seed.departure_state;
    const CartesianVector v_dep = *departure.velocity;

    // 3. The target's truth arc and its state at the intercept epoch.
    Satellite target_copy = target.clone();
    // The arc starts at launch, not at departure, so it also covers the ascent to injection. It is
    // built before anything else because the target's state at the intercept is what the solvers
    // aim at.
    if (auto built = target_copy.build_ephemeris(seed.launch_epoch, tail_end, config.ephemeris_step,
                                                 ReferenceFrame::TEME);
        !built) {
        return Err(truth_arc(built.error()));
    }
    auto target_at = target_copy.get_state_at_epoch(seed.intercept_epoch, ReferenceFrame::TEME);
    if (!target_at) return Err(truth_arc(target_at.error()));
    if (!target_at->velocity) return Err(truth_arc("target intercept state has no velocity"));
    const CartesianVector r_t = target_at->position;
    const CartesianVector v_t = *target_at->velocity;

    // 4-5. Lambert seed, then the full-force impulsive correction.
    const std::optional<CartesianVector> seed_velocity =
        lambert_seed(departure, r_t, seed.intercept_epoch, seed.departure_delta_v);
    if (!seed_velocity) return Err(LaunchScenarioError(NoLambertSeed{}));
    const std::optional<CartesianVector> v_c =
        correct_departure_velocity(departure, *seed_velocity, r_t, seed.intercept_epoch);
    if (!v_c) return Err(LaunchScenarioError(CorrectionNotConverged{}));

    // 6-7. The interceptor and its departure burn command.
    Satellite interceptor = new_interceptor_satellite(departure);
    // In impulsive mode this difference is flown as it stands; in finite mode it is just the first
    // guess.
    CartesianVector delta_v = *v_c - v_dep;
    if (config.burn_mode == BurnExecutionMode::Finite) {
        // The order matters: the velocity match gives the position solve a close start, and its
        // answer in turn starts the rendezvous solve. A stage without a result stops the chain,
        // and the scenario fails as not converged.
        std::optional<CartesianVector> command = match_departure_velocity(departure, delta_v, *v_c);
        if (command) command = hit_target_with_departure_burn(departure, *command, r_t, seed.intercept_epoch);
        if (command && rendezvous) {
            command = hit_target_with_rendezvous(departure, *command, r_t, v_t, seed.intercept_epoch);
        }
        if (!command) return Err(LaunchScenarioError(CorrectionNotConverged{}));
        delta_v = *command;
    }

    // 8. The departure burn.
    std::vector<CartesianState> departure_burn;
    double fuel = 0.0;
    double duration = 0.0;
    // When the burn is skipped, the burn states stay empty, fuel and duration stay 0, and the
    // coast starts from the unchanged departure state.
    if (elements::magnitude(delta_v) > kNegligibleDeltaV) {
        auto flown = execute_scenario_burn(impulse_at(departure.epoch, delta_v), interceptor, config.burn_mode,
                                           config.dispersion, false);
        if (!flown) return Err(truth_arc(flown.error()));
        departure_burn = std::move(flown->burn_states);
        fuel = flown->fuel_consumed;
        duration = flown->duration;
    }

    // 9. The coast after the burn, joined to the burn's own states.
    const ModifiedJulianDate coast_start =
        interceptor.cartesian_state ? interceptor.cartesian_state->epoch : departure.epoch;
    // A rendezvous coast stops at the intercept, since the tail can be built just after the
    // arrival burn. A kinetic hit has no second burn, so one coast covers the tail as well.
    const ModifiedJulianDate coast_end = rendezvous ? seed.intercept_epoch : tail_end;
    if (auto built = interceptor.build_ephemeris(coast_start, coast_end, config.ephemeris_step, ReferenceFrame::TEME);
        !built) {
        // A kinetic hit's ballistic arc may come down to the ground within the tail: the arc, and
        // the tail with it, ends at the impact. Meeting the ground before the intercept is a failure.
        if (rendezvous || built.error().kind() != CoreErrorKind::SatelliteDecayed) return Err(truth_arc(built.error()));
        // This shortens the interceptor's arc and the reported tail end. The target's arc was
        // built earlier and still runs to the full tail.
        auto impact = coast_to_ground(interceptor, coast_start, seed.intercept_epoch, config.post_intercept_tail,
                                      config.ephemeris_step);
        // If the search for the impact fails, the error returned is that of the first build, not
        // that of the search.
        if (!impact || !interceptor.ephemeris || interceptor.ephemeris->states.empty()) {
            return Err(truth_arc(built.error()));
        }
        // The arc as built: its last state is the one nearest the ground.
        tail_end = interceptor.ephemeris->states.back().epoch;
    }
    if (!departure_burn.empty()) {
        if (!interceptor.ephemeris) return Err(truth_arc("missing post-burn coast"));
        // The burn's last state is left out because the coast begins at that same moment. Burn
        // states at 0, 10 and 20 s with a coast at 20, 80 and 140 s join to 0, 10, 20, 80 and 140
        // s. Stepping back from end() needs at least one state, hence the test above.
        std::vector<CartesianState> states(departure_burn.begin(), departure_burn.end() - 1);
        states.insert(states.end(), interceptor.ephemeris->states.begin(), interceptor.ephemeris->states.end());
        auto joined = elements::Ephemeris::from_states(kInterceptorId, std::move(states));
        if (!joined) return Err(truth_arc("missing post-burn coast"));
        interceptor.ephemeris = std::make_shared<const elements::Ephemeris>(std::move(*joined));
    }

    // 10. The intercept geometry.
    auto interceptor_at = interceptor.get_state_at_epoch(seed.intercept_epoch, ReferenceFrame::TEME);
    if (!interceptor_at) return Err(truth_arc(interceptor_at.error()));
    if (!interceptor_at->velocity) return Err(truth_arc("interceptor intercept state has no velocity"));
    const CartesianVector v_i = *interceptor_at->velocity;
    // For a kinetic hit this is the value reported; for a rendezvous it is the speed the arrival
    // burn has to remove.
    double closing_speed = elements::magnitude(v_i - v_t);

    // 11. The rendezvous arrival burn.
    if (rendezvous && closing_speed > kNegligibleDeltaV) {
        if (!interceptor.ephemeris) return Err(truth_arc("missing pre-arrival ephemeris"));
        // The states are copied because the tail build below replaces the satellite's ephemeris,
        // and the coast would be lost with it.
        const std::vector<CartesianState> before = interceptor.ephemeris->states;
        // The arrival burn is solved anew from the arc really flown, so velocity errors of a
        // dispersed departure are taken up here. A position miss stays, as this solve matches
        // velocity alone.
        const std::optional<CartesianVector> arrival =
            match_arrival_velocity(interceptor, seed.intercept_epoch, v_t - v_i, v_t);
        if (!arrival) return Err(LaunchScenarioError(CorrectionNotConverged{}));
        // The arrival burn is flown as a finite burn whatever config.burn_mode says; that setting
        // governs the departure burn.
        auto flown = execute_scenario_burn(impulse_at(seed.intercept_epoch, *arrival), interceptor,
                                           BurnExecutionMode::Finite, config.dispersion, true);
        if (!flown) return Err(truth_arc(flown.error()));
        // Fuel adds up over both burns, whereas the duration in the report remains that of the
        // departure burn.
        fuel += flown->fuel_consumed;
        // The arrival burn ends at the intercept epoch, so it starts before it and overlaps the
        // coast. With ignition at 5940 s and coast states at 5880, 5940 and 6000 s, just 5880 s is
        // kept; burn states follow from 5940 s and the tail takes over at 6000 s. Without burn
        // states the coast is kept up to the intercept.
        const ModifiedJulianDate cutoff =
            flown->burn_states.empty() ? seed.intercept_epoch : flown->burn_states.front().epoch;
        if (auto built = interceptor.build_ephemeris(seed.intercept_epoch, tail_end, config.ephemeris_step,
                                                     ReferenceFrame::TEME);
            !built) {
            return Err(truth_arc(built.error()));
        }
        if (!interceptor.ephemeris) return Err(truth_arc("missing rendezvous tail"));
        std::vector<CartesianState> states;
        for (const CartesianState& state : before) {
            if (state.epoch < cutoff) states.push_back(state);
        }
        if (!flown->burn_states.empty()) {
            // As with the departure burn, the last burn state gives way to the first state of the
            // arc that follows.
            states.insert(states.end(), flown->burn_states.begin(), flown->burn_states.end() - 1);
        }
        states.insert(states.end(), interceptor.ephemeris->states.begin(), interceptor.ephemeris->states.end());
        auto joined = elements::Ephemeris::from_states(kInterceptorId, std::move(states));
        if (!joined) return Err(truth_arc("missing rendezvous tail"));
        interceptor.ephemeris = std::make_shared<const elements::Ephemeris>(std::move(*joined));
        if (!flown->state.velocity) return Err(truth_arc("rendezvous result has no velocity"));
        // For a rendezvous the reported closing speed is what remains after the burn, so it is
        // near zero unless dispersion disturbs it.
        closing_speed = elements::magnitude(*flown->state.velocity - v_t);
    }

    // 12-13. The result and its report.
    LaunchScenarioReport report;
    report.kind = seed.kind;
    report.launch_epoch = seed.launch_epoch;
    report.injection_epoch = seed.injection_epoch;
    report.tail_end_epoch = tail_end;
    report.intercept_epoch = seed.intercept_epoch;
    // This is the screen's estimate carried through, not the size of the command that was solved
    // and flown.
    report.departure_delta_v = seed.departure_delta_v;
    report.closing_speed = closing_speed;
    report.departure_burn_duration = duration;
    report.propellant_consumed = fuel;
    report.endgame = config.endgame;
    return LaunchScenario{std::move(interceptor), std::move(target_copy), std::move(report)};
}

// The vehicle's ascent is flown first, and the interceptor departs from its injection state. The
// departure epoch is therefore the injection epoch, while launch_epoch marks where the target's
// arc begins.
Result<LaunchScenario, LaunchScenarioError> co_orbital_intercept(
    const bodies::LaunchVehicle& vehicle, const bodies::LaunchSite& site, double launch_azimuth,
    const elements::GravityTurnSteering& steering, const ModifiedJulianDate& launch_epoch, const Satellite& target,
    const ScenarioConfig& config) {
    // The size of the search grid is checked before the ascent is flown, so an oversized request
    // is refused without that work.
    if (const std::uint64_t count = screen::co_orbital_arrivals(config.max_revs, config.samples_per_rev);
        count > screen::kMaxArrivals) {
        return Err(LaunchScenarioError(screen::ArrivalGridTooLarge{count, screen::kMaxArrivals}));
    }
    auto injection = elements::AscentProfile::fly_to_injection(vehicle, site, launch_azimuth, launch_epoch,
                                                               elements::ascent_step(config.priority),
                                                               elements::AscentSteering{steering}, std::nullopt);
    if (!injection) return Err(LaunchScenarioError(InjectionAscentFailed{std::move(injection).error()}));
    const CartesianState& departure = injection->state;
    auto solution = screen::solve_co_orbital(departure, launch_epoch, target, config.max_time_of_flight,
                                             config.max_revs, config.samples_per_rev,
                                             std::numeric_limits<double>::infinity(), true);
    if (!solution) return Err(LaunchScenarioError(NoCrossing{}));
    InterceptSeed seed;
    seed.departure_state = departure;
    seed.launch_epoch = launch_epoch;
    seed.intercept_epoch = solution->intercept_epoch;
    seed.injection_epoch = departure.epoch;
    seed.departure_delta_v = solution->min_delta_v;
    seed.kind = LaunchScenarioKind::CoOrbital;
    return build_intercept_scenario(std::move(seed), target, config);
}

// No ascent is flown here: the liftoff state on the pad is itself the departure state, and the
// departure burn is solved from there at the launch epoch.
Result<LaunchScenario, LaunchScenarioError> high_velocity_intercept(const bodies::LaunchSite& site,
                                                                    const ModifiedJulianDate& launch_epoch,
                                                                    const Satellite& target,
                                                                    const ScenarioConfig& config) {
    // A rendezvous is refused before anything is computed, so build_intercept_scenario gets just
    // the other endgame from this path.
    if (config.endgame == InterceptEndgame::Rendezvous) return Err(LaunchScenarioError(RendezvousNeedsCoOrbital{}));
    if (const std::uint64_t count = screen::direct_ascent_arrivals(config.max_time_of_flight, config.crossing_step);
        count > screen::kMaxArrivals) {
        return Err(LaunchScenarioError(screen::ArrivalGridTooLarge{count, screen::kMaxArrivals}));
    }
    auto pad = elements::ascent_liftoff_state(site, launch_epoch);
    if (!pad) return Err(LaunchScenarioError(InjectionAscentFailed{std::move(pad).error()}));
    if (!pad->velocity) return Err(truth_arc("pad state has no velocity"));
    auto solution = screen::solve_direct_ascent(pad->position, *pad->velocity, launch_epoch, target,
                                                config.max_time_of_flight, config.crossing_step,
                                                std::numeric_limits<double>::infinity(), true);
    if (!solution) return Err(LaunchScenarioError(NoCrossing{}));
    // The injection epoch is left at its default, as this launch has no injection.
    InterceptSeed seed;
    // The pad state is moved into the seed, so this has to stay after the search above, which
    // reads its position and velocity.
    seed.departure_state = std::move(*pad);
    seed.launch_epoch = launch_epoch;
    seed.intercept_epoch = solution->intercept_epoch;
    seed.departure_delta_v = solution->min_delta_v;
    seed.kind = LaunchScenarioKind::HighVelocity;
    return build_intercept_scenario(std::move(seed), target, config);
}

}  // namespace velunor::events::launch
