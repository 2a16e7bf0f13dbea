/*
 * Scoring turns windows and visits into requirements, gathers the impulses into one success model
 * and evaluates it along the trajectory; an evaluation error ends the call before any score is
 * built. The completion epoch and verdict are then worked out from the same windows and visits,
 * with the same duration test that picked the required window. A verdict flag that fails is
 * recorded in the score and is not an error.
 */
#include "planning/rpo/candidate_scoring.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "planning/targeting/epoch_seconds.hpp"
#include "eop/epoch_numbers.hpp"
#include "eop/time_conversions.hpp"

namespace velunor::propagation::rpo::success {

using time::ModifiedJulianDate;

namespace {

// A window qualifies when it lasts at least the gate set's minimum duration.
bool qualifies(const RPOWindow& w, double minimum) {
    return targeting::seconds_between(w.end_epoch, w.start_epoch) >= minimum;
}

}  // namespace

std::vector<RPORequirement> candidate_requirements(const RPOConstraints& constraints,
                                                   std::span<const RPOWindow> windows,
                                                   std::span<const CandidateVisit> visits) {
    std::vector<RPORequirement> requirements;
    requirements.reserve(visits.size() + 1);
    const double minimum = time::in_seconds(constraints.minimum_duration);
    // Only the first qualifying window in the given order becomes a requirement. If none is long
    // enough the list holds visits alone, and the missing window shows up later as
    // window_satisfied being false.
    for (const RPOWindow& w : windows) {
        if (qualifies(w, minimum)) {
            requirements.push_back({"condition window", w.start_epoch, w.end_epoch, constraints.minimum_duration,
                                    std::nullopt});
            break;
        }
    }
    for (std::size_t i = 0; i < visits.size(); ++i) {
        const CandidateVisit& v = visits[i];
        requirements.push_back({"visit " + std::to_string(i + 1), v.start_epoch, v.end_epoch, v.waypoint.dwell,
                                v.waypoint});
    }
    return requirements;
}

Result<CandidateScore, SuccessError> score_candidate(const CandidateSettings& settings,
                                                     const ClosedFormTrajectory& trajectory,
                                                     const CandidateBurns& burns, std::span<const RPOWindow> windows,
                                                     std::span<const CandidateVisit> visits,
                                                     const RPOConstraints& constraints,
                                                     const CandidateContext& context) {
    try {
        const std::vector<RPORequirement> requirements = candidate_requirements(constraints, windows, visits);

        // Every impulse disperses whatever it was for: transfer, geometry, hops.
        std::vector<RelativeBurn> dispersing;
        if (burns.transfer) {
            // Epochs and delta-vs are parallel lists; pairing stops at the shorter one, so 3
            // epochs with 2 delta-vs yield 2 burns and no read past the end.
            const std::size_t pairs = std::min(burns.transfer->burn_epochs.size(), burns.transfer->delta_vs.size());
            for (std::size_t k = 0; k < pairs; ++k) {
                dispersing.push_back({burns.transfer->burn_epochs[k], burns.transfer->delta_vs[k]});
            }
        }
        dispersing.insert(dispersing.end(), burns.family.begin(), burns.family.end());
        dispersing.insert(dispersing.end(), burns.hops.begin(), burns.hops.end());

        RPOSuccessModel model;
        model.chief = context.target_arc;
        model.dispersion = RPODispersion::create(settings.navigation_sigmas, settings.execution_error_fraction);
        model.reference_epoch = context.near_field_start;
        model.mean_motion = context.mean_motion;
        model.step = settings.scan_step;
        // The burns are handed over last, and the model that with_burns returns replaces the one
        // configured above.
        model = model.with_burns(std::move(dispersing));

        auto scored = model.evaluate(trajectory, constraints, requirements);
        if (!scored) return Err(std::move(scored).error());

        CandidateScore score;
        score.gate_margins = std::move(scored->gates);
        score.success_probability = scored->probability;

        const double minimum = time::in_seconds(constraints.minimum_duration);
        bool window_found = false;
        std::optional<ModifiedJulianDate> completion;
        for (const RPOWindow& w : windows) {
            if (!qualifies(w, minimum)) continue;
            window_found = true;
            const ModifiedJulianDate done = time::add_span(w.start_epoch, constraints.minimum_duration);
            // The earliest completion wins whatever order the windows come in. With a 600 s
            // minimum, a window from 0 to 500 s is skipped, one from 1000 to 2000 s completes at
            // 1600 s, and one starting at 3000 s cannot improve on that.
            if (!completion || done < *completion) completion = done;
        }
        const bool all_visited = visits.size() == settings.waypoint_count;
        // The effect completes when the window's minimum duration has run and the last visit has
        // ended: a window done at 1600 s with a visit ending at 1900 s gives 1900 s. Without a
        // qualifying window, or with a visit count other than waypoint_count, the epoch stays
        // empty. A profile of zero waypoints and no visits completes with the window alone.
        if (all_visited && completion) {
            for (const CandidateVisit& v : visits) {
                if (*completion < v.end_epoch) completion = v.end_epoch;
            }
            score.effect_completion = completion;
        }
        score.verdict.window_satisfied = window_found;
        score.verdict.visits_satisfied = all_visited;
        // An empty completion epoch fails the deadline; finishing exactly at the deadline meets
        // it.
        score.verdict.deadline_satisfied = score.effect_completion && !(context.deadline < *score.effect_completion);
        score.verdict.success_floor_satisfied = score.success_probability >= settings.minimum_success_probability;

        // These two impulses go into the score's own list and are not among the dispersing burns
        // given to the model. Without a far field the list stays empty.
        if (context.far_field) {
            score.far_field_burns.push_back(
                targeting::TrialBurn::impulsive(context.far_field->departure_epoch, context.far_field->departure_delta_v));
            score.far_field_burns.push_back(
                targeting::TrialBurn::impulsive(context.far_field->arrival_epoch, context.far_field->arrival_delta_v));
        }
        return score;
    } catch (const time::EpochSubtractionError& e) {
        return Err(SuccessError(EpochSubtraction{e.what()}));
    }
}

}  // namespace velunor::propagation::rpo::success
