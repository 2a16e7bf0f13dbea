/*
 * Corrects a Lambert leg by repeated flight: fly it, measure the arrival miss, shift the aim point
 * by that miss and solve Lambert again. The leg under correction lives inside the result, so the
 * leg returned is the one whose flight gave the last recorded miss. Arrival epoch and arrival
 * velocity stay fixed; the aim point, both burns and the departure epoch change.
 */
#include "planning/rpo/reaim.hpp"

#include <limits>
#include <utility>

#include "events/satellite/maneuvers.hpp"
#include "estimation/iod/lambert.hpp"

namespace velunor::propagation::rpo {

// Infinity keeps a leg that was never flown from passing a finite tolerance.
double ReAimedLeg::final_miss() const noexcept {
    return misses.empty() ? std::numeric_limits<double>::infinity() : misses.back();
}

Result<ReAimedLeg, targeting::TargetingError> reaim_leg(const bodies::Satellite& chaser, const LambertLeg& leg,
                                                        const elements::CartesianVector& desired_arrival, double mu,
                                                        std::uint64_t max_iterations, double tolerance) {
    using targeting::TargetingError;
    ReAimedLeg result{{}, leg};
    LambertLeg& current = result.leg;
    // The exits are inside the body; i counts the re-solves made so far, so a budget of 6 allows
    // flights at i = 0 to 6.
    for (std::uint64_t i = 0;; ++i) {
        const auto burns = current.trial_burns();
        bodies::Satellite flown = chaser;
        auto flight = bodies::trial_flight(flown, burns, current.arrival_epoch, core::ReferenceFrame::TEME, false);
        if (!flight) return Err{TargetingError(targeting::TrialPropagationFailed{flight.error().display()})};
        const elements::CartesianVector offset = desired_arrival - flight->arrival_state.position;
        const double miss = elements::magnitude(offset);
        if (!result.misses.empty()) {
            const double previous = result.misses.back();
            // Written as a negation so that an equal miss or a NaN also stops the loop. It cannot
            // reject a converged flight, since the previous miss was above the tolerance or the
            // loop would have returned.
            if (!(previous > miss)) {
                return Err{TargetingError(targeting::CorrectorStalled{i, miss / tolerance, previous / tolerance})};
            }
        }
        result.misses.push_back(miss);
        if (miss <= tolerance) return result;
        if (i == max_iterations) return Err{TargetingError(targeting::IterationLimitReached{i, miss / tolerance})};

        bodies::Satellite queried = chaser;
        auto departure = queried.get_state_at_epoch(current.departure_epoch, core::ReferenceFrame::TEME);
        if (!departure) return Err{TargetingError(targeting::TrialPropagationFailed{departure.error().display()})};
        if (!departure->velocity) return Err{TargetingError(targeting::UnreachableDirections{})};
        // Offsets accumulate on the aim point, not on the desired arrival: aiming at 100 and
        // landing at 103 moves the aim to 97; landing next at 100.2 moves it to 96.8.
        current.aim_point = current.aim_point + offset;
        estimation::LambertIOD problem;
        problem.state_1 = *departure;
        problem.state_2 = elements::CartesianState{current.arrival_epoch, current.aim_point, current.arrival_velocity,
                                                   std::nullopt, core::ReferenceFrame::TEME};
        problem.mu = mu;
        problem.prograde = true;
        problem.max_iterations = 100;
        const auto solution = estimation::iod::lambert_universal_variable(problem);
        if (!solution) return Err{TargetingError(targeting::UnreachableDirections{})};
        current.departure_delta_v = solution->v1 - *departure->velocity;
        // The second burn absorbs the new Lambert arrival velocity, so the velocity aimed for
        // after arrival is unchanged.
        current.arrival_delta_v = current.arrival_velocity - solution->v2;
        current.departure_epoch = departure->epoch;
    }
}

}  // namespace velunor::propagation::rpo
