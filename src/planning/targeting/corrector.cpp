/*
 * Refines a linear burn plan by flying it, measuring the arrival miss and solving again for that
 * miss. make() fixes the inputs that stay the same for every flight: the chief's arc and the
 * chaser's state at the earliest burn. correct() solves the seed and hands its impulses to
 * correct_stage(), which repeats rotate, fly, measure and re-solve; with a thruster set, a second
 * pass starts from the impulses of the first. The with_ methods return altered copies and leave
 * the arc as built, so they can be chained in any order. Failures of the solver, the arc and the
 * flights come back as TargetingError values, and the first one ends the call.
 */
#include "planning/targeting/corrector.hpp"

#include <algorithm>
#include <limits>
#include <utility>

#include "events/satellite/maneuvers.hpp"
#include "planning/targeting/correction.hpp"
#include "planning/targeting/error_floor.hpp"
#include "planning/targeting/feasibility.hpp"
#include "events/targeting/trial_flight.hpp"

namespace velunor::propagation::targeting {
namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr std::string_view kDynamicsModel = "Clohessy-Wiltshire";

elements::CartesianVector difference(const elements::CartesianVector& a, const elements::CartesianVector& b) noexcept {
    return {{a.inner[0] - b.inner[0], a.inner[1] - b.inner[1], a.inner[2] - b.inner[2]}};
}

// The seed's floor is judged against every axis the target constrains, by tolerance magnitude.
std::optional<TargetDirection> unachievable_axis(const AchievableErrorFloor& floor,
                                                 const elements::RelativeWaypointTarget& target) noexcept {
    std::optional<std::array<double, 3>> velocity_tolerance;
    if (target.velocity) velocity_tolerance = target.velocity->tolerance.inner;
    return floor.find_unachievable_axis(target.position_tolerance.inner, velocity_tolerance);
}

// Mean motion and arrival come from the assembler, so the seed and the corrected plan are measured
// on the same footing and their floors differ only through the impulses.
AchievableErrorFloor floor_of(const ManeuverPlan& plan, const ManeuverPlanAssembler& assembler, double fraction) {
    return AchievableErrorFloor::estimate(plan.burn_epochs, plan.delta_vs, assembler.mean_motion,
                                          assembler.arrival_epoch, fraction);
}

}  // namespace

Result<ManeuverPlanCorrector, TargetingError> ManeuverPlanCorrector::make(ManeuverPlanAssembler assembler,
                                                                         const bodies::Satellite& chaser,
                                                                         const bodies::Satellite& chief) {
    // This check has to come first: min_element on an empty list returns end(), which must not be
    // dereferenced.
    if (assembler.burn_epochs.empty()) return Err(TargetingError(EmptyBurnSchedule{}));
    const time::ModifiedJulianDate earliest =
        *std::min_element(assembler.burn_epochs.begin(), assembler.burn_epochs.end());

    // correct_stage() looks up the chief at each burn epoch and at the arrival, so the arc is
    // built over exactly these epochs. They are copied here because the assembler is moved away
    // further down.
    std::vector<time::ModifiedJulianDate> session = assembler.burn_epochs;
    session.push_back(assembler.arrival_epoch);
    auto arc = ChiefArc::build(chief, session);
    if (!arc) return Err(std::move(arc).error());

    // The state is taken from a clone, so the caller's chaser is left as it was. The earliest
    // epoch is used because the burn list need not be in time order, and a start at a later burn
    // would leave an earlier one behind the flight.
    bodies::Satellite copy = chaser.clone();
    auto state = copy.get_state_at_epoch(earliest, core::ReferenceFrame::TEME);
    if (!state) return Err(TargetingError(TrialPropagationFailed{state.error().display()}));

    ManeuverPlanCorrector corrector;
    // A satellite re-based on a Cartesian state starts integrating afresh from it (copies never
    // carry the integrator's working state); its settings stay.
    corrector.chaser_ = std::move(copy).with_cartesian_state(std::move(*state));
    corrector.assembler_ = std::move(assembler);
    corrector.maneuver_limits_ = chaser.maneuver_limits;
    corrector.chief_arc_ = std::move(*arc);
    corrector.chaser_mass_ = chaser.wet_mass();
    return corrector;
}

// The thruster is kept in two forms: its id goes to the trial flight, which burns the chaser's own
// engine, while the stored record goes to the feasibility check. Setting it is also what switches
// on the second stage in correct().
Result<ManeuverPlanCorrector, TargetingError> ManeuverPlanCorrector::with_thruster(const std::string& id) const {
    const auto& thrusters = chaser_.thrusters;
    const auto found = std::find_if(thrusters.begin(), thrusters.end(),
                                    [&id](const bodies::Thruster& thruster) { return thruster.id == id; });
    if (found == thrusters.end()) return Err(TargetingError(UnknownThruster{id}));
    ManeuverPlanCorrector copy = *this;
    copy.thruster_ = *found;
    return copy;
}

// The budget applies to each stage separately, so a limit of 12 allows up to 24 truth flights when
// a thruster is set. A limit of zero makes correct() fail before its first flight.
ManeuverPlanCorrector ManeuverPlanCorrector::with_maximum_iterations(std::uint64_t maximum_iterations) const {
    ManeuverPlanCorrector copy = *this;
    copy.maximum_iterations_ = maximum_iterations;
    return copy;
}

// The fraction feeds only the two error floors and has no effect on the iteration or the impulses.
// Its sign does not matter, because the estimate takes the magnitude: -0.02 gives the same floors
// as 0.02.
ManeuverPlanCorrector ManeuverPlanCorrector::with_execution_error_fraction(double execution_fraction) const {
    ManeuverPlanCorrector copy = *this;
    copy.execution_fraction_ = execution_fraction;
    return copy;
}

// Works as a fixed-point loop on its own copy of the impulses: the linear model proposes a change,
// the full flight judges it. Without a thruster id the burns are flown as impulses. The caller
// owns `flight` and may pass the same object to both stages, since its orbit is reset before each
// flight.
Result<ManeuverPlanCorrector::StageResult, TargetingError> ManeuverPlanCorrector::correct_stage(
    bodies::Satellite& flight, std::vector<elements::CartesianVector> delta_vs,
    const std::optional<std::string>& thruster) const {
    const auto& epochs = assembler_.burn_epochs;
    const auto& target = assembler_.target;
    const double n = assembler_.mean_motion;
    const std::size_t count = std::min(epochs.size(), delta_vs.size());

    std::vector<TrialBurn> burns(count);
    // The plan's impulses are in the chief's RIC axes at each burn: the chief's triad, not the
    // chaser's, turns them into TEME.
    const auto rotate = [&]() -> std::optional<TargetingError> {
        // `burns` holds TEME copies of the RIC impulses, so this has to run again after every
        // change to delta_vs.
        for (std::size_t i = 0; i < count; ++i) {
            const auto inertial = chief_arc_.to_inertial(epochs[i], delta_vs[i]);
            if (!inertial) return TargetingError(ChiefPropagationFailed{"the chief arc does not cover a burn epoch"});
            burns[i] = TrialBurn{thruster, epochs[i], *inertial};
        }
        return std::nullopt;
    };
    if (auto failure = rotate()) return Err(std::move(*failure));

    const auto chief_index = chief_arc_.find_epoch(assembler_.arrival_epoch);
    double previous = std::numeric_limits<double>::infinity();
    for (std::uint64_t flights = 1;; ++flights) {
        // Reached only with a budget of zero, where the reported ratio is still infinity; for
        // larger budgets the check at the end of the loop returns first.
        if (flights > maximum_iterations_) {
            return Err(TargetingError(IterationLimitReached{maximum_iterations_, previous}));
        }
        const bool last = flights >= maximum_iterations_;
        // Without this reset the next flight would start from wherever the previous one ended, and
        // its miss would say nothing about the new impulses.
        flight.assign_orbit_from(chaser_);
        auto flown = bodies::trial_flight(flight, burns, assembler_.arrival_epoch, core::ReferenceFrame::TEME, true);
        if (!flown) return Err(TargetingError(TrialPropagationFailed{flown.error().display()}));
        if (!chief_index) {
            return Err(TargetingError(ChiefPropagationFailed{"the chief arc does not cover the arrival epoch"}));
        }
        const elements::CartesianState& chief = chief_arc_.states()[*chief_index];
        auto relative = elements::relative_to(flown->arrival_state, chief, frames::RelativeFrame::Rotating);
        if (!relative) return Err(TargetingError(TrialPropagationFailed{std::move(relative).error()}));

        // A NaN in either the position or the velocity norm makes the ratio NaN: never converged.
        const double ratio = target.tolerance_ratio(*relative);
        const elements::CartesianVector& r = relative->position;
        const elements::CartesianVector v = relative->velocity.value_or(elements::CartesianVector{});
        const elements::CartesianVector position_miss = difference(target.center, r);
        std::optional<elements::CartesianVector> velocity_miss;
        if (target.velocity) velocity_miss = difference(target.velocity->center, v);

        // Tested before anything is solved, so a seed that already lands inside the tolerance is
        // returned unchanged with one flight counted. A ratio of exactly 1 is accepted.
        if (ratio <= 1.0) {
            return StageResult{velocity_miss, std::move(delta_vs), flights,
                               position_miss, ratio,   flown->longest_burn_duration(),
                               flown->fuel_consumed};
        }
        // Each flight must cut the ratio by more than a tenth. After a ratio of 10, a flight at
        // 8.9 goes on and one at 9.5 stalls. The negated comparison also stops on NaN, and the
        // first flight is exempt because it has no predecessor.
        if (!(ratio < kDefaultStallContraction * previous) && flights >= 2) {
            return Err(TargetingError(CorrectorStalled{flights, ratio, previous}));
        }

        // The miss as the change the burns must still produce: position, then (for a velocity
        // target) the velocity miss in the rotating convention.
        RequiredChange change{};
        const auto& p = target.center.inner;
        const auto& rr = r.inner;
        for (std::size_t axis = 0; axis < 3; ++axis) change[axis] = position_miss.inner[axis];
        if (target.velocity) {
            const auto& u = target.velocity->center.inner;
            const auto& vv = v.inner;
            // The n terms couple position into velocity on both the target and the flown side, so
            // a position miss also shows up in the velocity rows. With n = 0.001 rad/s, an
            // in-track miss of 2 km adds 0.002 km/s to the radial row. Without a velocity target
            // these three rows stay zero.
            change[3] = u[0] + n * p[1] - vv[0] - n * rr[1];
            change[4] = u[1] - n * p[0] - vv[1] + n * rr[0];
            change[5] = u[2] - vv[2];
        }
        // The system is linear, so solving it for the remaining miss gives an increment to add to
        // the impulses, not a replacement for them.
        auto corrections = assembler_.solve_system(change);
        if (!corrections) return Err(std::move(corrections).error());
        const std::size_t common = std::min(delta_vs.size(), corrections->impulses.size());
        for (std::size_t i = 0; i < common; ++i) {
            for (std::size_t axis = 0; axis < 3; ++axis) {
                delta_vs[i].inner[axis] += corrections->impulses[i].inner[axis];
            }
        }
        if (auto failure = rotate()) return Err(std::move(*failure));

        previous = ratio;
        // The ratio belongs to the flight just made; the impulses updated above are not flown.
        // Because the solve and the rotation come first, a failure in either is reported in place
        // of the spent budget.
        if (last) return Err(TargetingError(IterationLimitReached{maximum_iterations_, ratio}));
    }
}

// Both stages must converge for a plan to come back; if the finite stage fails, the impulsive
// answer is dropped and the error is returned.
Result<ManeuverPlan, TargetingError> ManeuverPlanCorrector::correct() const {
    auto seed = assembler_.solve();
    if (!seed) return Err(std::move(seed).error());
    // The axis is judged on the seed's floor, while the floor stored in the record is computed
    // later from the corrected impulses, so the two rest on different delta-v values.
    const AchievableErrorFloor seed_floor = floor_of(*seed, assembler_, execution_fraction_);
    const std::optional<TargetDirection> axis = unachievable_axis(seed_floor, assembler_.target);

    bodies::Satellite flight = chaser_.clone();
    auto first = correct_stage(flight, seed->delta_vs, std::nullopt);
    if (!first) return Err(std::move(first).error());
    std::uint64_t truth_propagations = first->flights;
    StageResult reporting = std::move(*first);
    if (thruster_) {
        auto second = correct_stage(flight, reporting.delta_vs, thruster_->id);
        if (!second) return Err(std::move(second).error());
        // The total covers both stages while `iterations` follows the reporting one: 3 impulsive
        // and 2 finite flights give 5 truth propagations and 2 iterations.
        truth_propagations += second->flights;
        reporting = std::move(*second);
    }

    ManeuverPlan plan;
    plan.burn_epochs = assembler_.burn_epochs;
    // Only the impulses are moved out of `reporting`; its other fields are still read below.
    plan.delta_vs = std::move(reporting.delta_vs);
    plan.dynamics_model = std::string(kDynamicsModel);
    plan.is_determined = seed->is_determined;

    ManeuverPlanCorrection correction;
    correction.achievable_error = floor_of(plan, assembler_, execution_fraction_);
    // The verdict is attached only when the chaser carries limits. With no thruster the null
    // pointer makes every burn duration zero, so spacing is then judged between the burn epochs
    // themselves.
    if (maneuver_limits_) {
        plan = plan.with_feasibility(ManeuverPlanFeasibility::evaluate(
            plan.burn_epochs, plan.delta_vs, *maneuver_limits_, thruster_ ? &*thruster_ : nullptr, chaser_mass_));
    }
    correction.velocity_residual = reporting.velocity_residual;
    correction.iterations = reporting.flights;
    correction.truth_propagations = truth_propagations;
    correction.position_residual = reporting.position_residual;
    correction.residual_ratio = reporting.residual_ratio;
    // The relative period is 2π / n, so the fraction is duration × n / 2π. A 300 s burn at n =
    // 0.001 rad/s gives 0.3 / 6.283, about 0.048.
    correction.burn_duration_fraction = reporting.longest_burn_duration * assembler_.mean_motion / kTwoPi;
    correction.fuel_consumed = reporting.fuel_consumed;
    correction.stage = thruster_ ? CorrectionStage::Finite : CorrectionStage::Impulsive;
    correction.unachievable_axis = axis;
    return plan.with_correction(std::move(correction));
}

std::string repr(const ManeuverPlanCorrector& corrector) {
    return "ManeuverPlanCorrector(burn_count=" + std::to_string(corrector.assembler().burn_epochs.size()) +
           ", chief_propagations=" + std::to_string(corrector.chief_arc().propagation_count()) + ")";
}

}  // namespace velunor::propagation::targeting
