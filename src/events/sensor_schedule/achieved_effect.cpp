/*
 * Credits committed looks to the lowered requests, scores how well their goals were met and
 * decides whether their demand was covered. A first pass over the requests matches demands to
 * looks by demand key, then asks pick_credit for a substitute for each demand left over. What it
 * hands out is remembered, so requests with the same request index do not share a substitute.
 * Quality starts as the share of demanded looks credited, and discrimination, characterization and
 * custody goals can replace it. Custody margins follow in a second pass grouped by target, and the
 * reports are assembled last.
 */
#include "events/sensor_schedule/achieved_effect.hpp"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "events/sensor_schedule/feasibility.hpp"
#include "events/sensor_schedule/look_substitution.hpp"
#include "events/sensor_schedule/sda_effect_request.hpp"

namespace velunor::events::sensor_schedule {

namespace {

using E = SDAMissionEffect;

bool contains(std::span<const std::size_t> positions, std::size_t p) {
    return std::find(positions.begin(), positions.end(), p) != positions.end();
}

// A look outside the request's cadence interval, or on a sensor outside its allowlist, cannot
// serve it.
bool eligible(const SensorTaskRequest& request, const ScheduledSensorTask& look) {
    if (request.earliest_start && look.start < *request.earliest_start) return false;
    if (!ends_in_interval(look.start, look.end, request.interval_end)) return false;
    // An absent allowlist admits any sensor, while one that is present but empty admits none.
    if (request.allowed_sensors) {
        const auto& allowed = *request.allowed_sensors;
        if (std::find(allowed.begin(), allowed.end(), look.sensor.id) == allowed.end()) return false;
    }
    return true;
}

// Compares the summed length of the dwell looks with the required arc; looks of other types add
// nothing. Two dwells of 300 s against a required 900 s give 600 / 900, about 0.67, and a longer
// total than required is capped at 1.
double characterization_quality(const std::vector<ScheduledSensorTask>& looks, const time::TimeSpan& required_arc) {
    double arc = 0.0;
    for (const ScheduledSensorTask& look : looks) {
        if (const auto* dwell = std::get_if<SensorTaskType::Dwell>(&look.task.task_type.task)) {
            arc += seconds_of(dwell->duration);
        }
    }
    // A NaN sum counts as no arc at all. Any other sum passes through TimeSpan, so both sides of
    // the ratio are read back by seconds_of.
    arc = std::isnan(arc) ? 0.0 : seconds_of(time::TimeSpan::from_seconds(arc));
    const double required = seconds_of(required_arc);
    // Returning here also keeps a zero arc out of the division below.
    if (required <= 0.0) return 1.0;
    return std::min(1.0, std::max(0.0, arc / required));
}

// Scores how far the angle subtended by the separation exceeds the sensor's resolution, with the
// small-angle ratio separation / range. A separation of 0.01 at range 1000, in the same unit,
// subtends 1e-5; a resolution of 2.5e-6 then gives (1e-5 - 2.5e-6) / 1e-5 = 0.75. An angle at or
// below the resolution scores 0, and so does a missing resolution or range.
double discrimination_quality(const SchedulingState& state, const ScheduledSensorTask& first, double separation) {
    const auto resolution = first.sensor.angular_resolution;
    // Written as a negated comparison so that NaN fails it as well as zero and negative values.
    if (!resolution || !std::isfinite(*resolution) || !(*resolution > 0.0)) return 0.0;
    auto range = state.slant_range(first.sensor.id, first.task.target->id);
    if (!range || !(*range > 0.0)) return 0.0;
    const double subtended = separation / *range;
    if (!std::isfinite(subtended) || !(subtended > 0.0)) return 0.0;
    return std::min(1.0, std::max(0.0, (subtended - *resolution) / subtended));
}

// True when the required arc needs more chunks than the maximum. An arc of exactly the maximum
// number of chunks still passes, and anything longer does not. Such a request is never reported
// satisfied, even if all its looks were credited.
bool characterization_truncated(const SDAMissionEffect& effect) {
    const auto* goal = std::get_if<E::Characterization>(&effect.effect);
    if (goal == nullptr) return false;
    const double required = seconds_of(goal->required_arc);
    return required > 0.0 &&
           std::ceil(required / kCharacterizationChunkSeconds) > static_cast<double>(kMaximumCharacterizationChunks);
}

// A custody request whose quality is still to be refined. `request` indexes state.requests and the
// quality list, while `first_credit` is a position in the committed looks.
struct CustodyJob {
    std::size_t request = 0;
    std::size_t first_credit = 0;
    double max_position_error = 0.0;
};

// Replaces the committed fraction of each custody job by the share of its error budget left at
// the start of its first credited look, when the target has a growth model.
Status<EpochSpanFailure> custody_margins(const SchedulingState& state, std::span<const ScheduledSensorTask> committed,
                                         const CollateralMap& collateral, const std::vector<CustodyJob>& jobs,
                                         std::vector<double>& quality) {
    // Both horizon ends must be set, since they are dereferenced unchecked; the caller tests them
    // before calling.
    const time::ModifiedJulianDate& start = *state.horizon_start;
    const time::ModifiedJulianDate& end = *state.horizon_end;
    // Groups by target id, in first-seen order.
    TextMap<std::size_t> group_of;
    std::vector<std::vector<const CustodyJob*>> groups;
    for (const CustodyJob& job : jobs) {
        // groups.size() is the index the new group will get, so the group has to be appended
        // exactly when the insertion succeeded.
        auto [it, inserted] = group_of.try_emplace(state.requests[job.request].satellite->id, groups.size());
        if (inserted) groups.emplace_back();
        groups[it->second].push_back(&job);
    }
    for (const auto& group : groups) {
        const SensorTaskRequest& first_request = state.requests[group.front()->request];
        const std::string& target = first_request.satellite->id;
        std::optional<CustodyGrowth> growth;
        // Probes already held for the target are fitted directly; otherwise the model is built
        // from the satellite of the group's first request, which then stands for the whole group.
        if (auto probes = state.custody_probes.find(target); probes != state.custody_probes.end()) {
            auto horizon = span_seconds(start, end);
            if (!horizon.ok()) return Err(horizon.error());
            growth = fit_custody_growth(probes->second, *horizon);
        } else {
            auto model = custody_growth_model(*first_request.satellite, start, end);
            if (!model.ok()) return Err(model.error());
            growth = *model;
        }
        // Without a growth model these requests keep the committed fraction they came in with.
        if (!growth) continue;
        const auto listed = collateral.find(target);
        for (const CustodyJob* job : group) {
            const ScheduledSensorTask& look = committed[job->first_credit];
            const auto& type = look.task.task_type.task;
            // The look must be a sample or dwell on the target itself, or be listed as a
            // collateral capture of it. With any other look the committed fraction stays.
            const bool custody_look = (look.task.target->id == target && (std::holds_alternative<SensorTaskType::Sample>(type) ||
                                                                         std::holds_alternative<SensorTaskType::Dwell>(type))) ||
                                      (listed != collateral.end() && contains(listed->second, job->first_credit));
            if (!custody_look) continue;
            auto offset = span_seconds(start, look.start);
            if (!offset.ok()) return Err(offset.error());
            // Error grows linearly from the horizon start, and a look before that start counts as
            // offset zero. With sigma0 1, rate 0.0005 per second and a look at 2000 s, the error
            // is 2.
            double error = growth->sigma0 + growth->rate * std::max(*offset, 0.0);
            // The error never drops below sigma0, even with a negative rate. NaN, which an
            // infinite rate at offset zero would produce, also falls back to sigma0.
            error = std::isnan(error) ? growth->sigma0 : std::max(error, growth->sigma0);
            if (!std::isfinite(error)) {
                quality[job->request] = 0.0;
                continue;
            }
            const double budget = job->max_position_error;
            // An error of 2 against a budget of 5 leaves 1 - 2 / 5 = 0.6. An error at or over the
            // budget scores 0, as does a budget that is not positive.
            quality[job->request] = budget > 0.0 ? std::min(1.0, std::max(0.0, 1.0 - error / budget)) : 0.0;
        }
    }
    return Unit{};
}

}  // namespace

std::optional<Credit> pick_credit(const SensorTaskRequest& request, const SensorTaskType& demanded,
                                  std::span<const std::size_t> same_target, std::span<const std::size_t> collateral,
                                  std::span<const ScheduledSensorTask> committed, std::span<const std::size_t> credited,
                                  const PositionSet* shared, const PositionSet* excluded) {
    // A request without a mission effect therefore keeps just the looks matched by its own demand
    // key.
    if (!request.mission_effect) return std::nullopt;
    auto taken = [&](std::size_t p) {
        return contains(credited, p) || (shared != nullptr && shared->contains(p)) ||
               (excluded != nullptr && excluded->contains(p));
    };
    for (std::size_t p : same_target) {
        if (taken(p)) continue;
        const ScheduledSensorTask& look = committed[p];
        if (!look_covers(look.task.task_type, demanded) || !eligible(request, look)) continue;
        // Tested before the request index, so a backfill look is credited whatever index it
        // carries.
        if (look.provenance == SensorTaskProvenance::Backfill) return Credit{p, CreditKind::Opportunistic};
        // A look tasked under the same request index is passed over here, so it does not count as
        // help from other demand.
        if (look.task.request_index == request.request_index) continue;
        return Credit{p, CreditKind::Contributing};
    }
    // Collateral captures stand in for Sample demand alone, and unlike the looks above they are
    // not tested with look_covers.
    if (!std::holds_alternative<SensorTaskType::Sample>(demanded.task)) return std::nullopt;
    for (std::size_t p : collateral) {
        if (taken(p)) continue;
        if (!eligible(request, committed[p])) continue;
        return Credit{p, CreditKind::Collateral};
    }
    return std::nullopt;
}

Result<std::vector<AchievedEffect>, EpochSpanFailure> account_achieved_effects(
    const SchedulingState& state, std::span<const ScheduledSensorTask> committed, const CollateralMap& collateral) {
    DemandKeyIndex index = DemandKeyIndex::build(committed);
    std::optional<TextMap<std::vector<std::size_t>>> same_target;  // built on first need
    // Substitutes handed out so far, by request index. Requests with different indexes may be
    // credited with the same look, and a request without an index neither reads nor adds to this
    // map.
    std::unordered_map<std::uint32_t, PositionSet> shared;
    std::vector<std::vector<Credit>> credits(state.requests.size());
    std::vector<double> quality(state.requests.size(), 0.0);
    std::vector<bool> satisfied(state.requests.size(), false);
    std::vector<CustodyJob> custody_jobs;
    // Gives the references below something to bind to when a target has no looks, without copying
    // a list.
    const std::vector<std::size_t> none;

    for (std::size_t r = 0; r < state.requests.size(); ++r) {
        const SensorTaskRequest& request = state.requests[r];
        std::vector<Credit>& mine = credits[r];
        std::vector<SensorTaskType> residual;
        for (const SensorTaskType& task_type : request.task_types) {
            if (auto position = index.take(DemandKey::of_request(request, task_type))) {
                mine.push_back({*position, CreditKind::Dedicated});
            } else {
                residual.push_back(task_type);
            }
        }
        // The absorbed demand skips the key lookup, so it can be met by a substitute but never by
        // a Dedicated credit.
        if (request.absorbed_task_type) residual.push_back(*request.absorbed_task_type);
        if (!residual.empty()) {
            if (!same_target) {
                same_target.emplace();
                for (std::size_t p = 0; p < committed.size(); ++p) (*same_target)[committed[p].task.target->id].push_back(p);
            }
            auto on_target = same_target->find(request.satellite->id);
            const std::vector<std::size_t>& candidates = on_target == same_target->end() ? none : on_target->second;
            auto captured = collateral.find(request.satellite->id);
            const std::vector<std::size_t>& captures = captured == collateral.end() ? none : captured->second;
            const PositionSet* taken = nullptr;
            if (request.request_index) {
                if (auto it = shared.find(*request.request_index); it != shared.end()) taken = &it->second;
            }
            std::vector<std::size_t> credited;
            for (const Credit& credit : mine) credited.push_back(credit.position);
            std::vector<std::size_t> substitutes;
            for (const SensorTaskType& demanded : residual) {
                auto credit = pick_credit(request, demanded, candidates, captures, committed, credited, taken);
                if (!credit) continue;
                mine.push_back(*credit);
                // Marks the look as used for this request's remaining demands; `shared` is updated
                // only after the loop.
                credited.push_back(credit->position);
                substitutes.push_back(credit->position);
            }
            if (request.request_index && !substitutes.empty()) {
                shared[*request.request_index].insert(substitutes.begin(), substitutes.end());
            }
        }
        // Puts the lowest committed position in front, which is the look the discrimination and
        // custody scores are taken from.
        std::sort(mine.begin(), mine.end(), [](const Credit& a, const Credit& b) { return a.position < b.position; });

        const std::uint32_t requested = request.requested_task_type_count();
        const std::size_t count = mine.size();
        // Three credits for four demanded looks give 0.75. A request that demands nothing scores
        // 1, which also avoids dividing by zero.
        double q = requested == 0 ? 1.0 : std::min(1.0, static_cast<double>(count) / static_cast<double>(requested));
        if (count > 0 && request.mission_effect) {
            if (const auto* goal = std::get_if<E::Discrimination>(&request.mission_effect->effect)) {
                q = discrimination_quality(state, committed[mine.front().position], goal->minimum_separation);
            } else if (const auto* arc = std::get_if<E::Characterization>(&request.mission_effect->effect)) {
                std::vector<ScheduledSensorTask> looks;
                for (const Credit& credit : mine) looks.push_back(committed[credit.position]);
                q = characterization_quality(looks, arc->required_arc);
            } else if (const auto* custody = std::get_if<E::Custody>(&request.mission_effect->effect)) {
                // Until the second pass replaces it, the committed fraction in `q` serves as the
                // custody quality.
                custody_jobs.push_back({r, mine.front().position, custody->max_position_error});
            }
        }
        quality[r] = q;
        bool truncated = request.cadence_truncated ||
                         (request.mission_effect && characterization_truncated(*request.mission_effect));
        // Depends on the count of credits and not on quality, so a request can be satisfied and
        // still score low.
        satisfied[r] = !truncated && count >= requested;
    }

    if (!custody_jobs.empty() && state.horizon_start && state.horizon_end) {
        if (auto margins = custody_margins(state, committed, collateral, custody_jobs, quality); !margins) {
            return Err(margins.error());
        }
    }

    std::vector<AchievedEffect> effects;
    effects.reserve(state.requests.size());
    for (std::size_t r = 0; r < state.requests.size(); ++r) {
        AchievedEffect effect;
        effect.request = state.requests[r];
        // The two lists grow together, so the kind at an index belongs to the task at the same
        // index.
        for (const Credit& credit : credits[r]) {
            effect.contributing_tasks.push_back(committed[credit.position]);
            effect.credit_kinds.push_back(credit.kind);
        }
        effect.achieved_quality = quality[r];
        effect.satisfied = satisfied[r];
        effects.push_back(std::move(effect));
    }
    return effects;
}

}  // namespace velunor::events::sensor_schedule
