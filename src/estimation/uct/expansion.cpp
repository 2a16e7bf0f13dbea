/*
 * Grows a candidate by repeated predict, gate and refit passes. expand_candidate propagates the
 * candidate to the epochs of the pool observations it does not hold, gate_observations keeps those
 * whose residuals fit the sensor noise, and refit_with_observations solves the orbit again on the
 * old and new observations together. The refitted satellite then predicts the next pass, so each
 * pass depends on the one before. Failures inside a pass come back as empty optionals, which drop
 * one observation or end the loop with the last good candidate. The refit path splits on the seed:
 * mean element sets are solved with drag, other seeds as osculating orbits.
 */
#include "estimation/uct/expansion.hpp"

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <numeric>
#include <unordered_set>
#include <utility>

#include "core/interrupt.hpp"
#include "core/reference_frame.hpp"
#include "core/thread_pool.hpp"
#include "elements/estimation_kinds.hpp"
#include "environment/earth_gravity_model.hpp"
#include "environment/keplerian_type.hpp"
#include "estimation/batch_least_squares.hpp"
#include "estimation/uct/pipeline_stages.hpp"

namespace velunor::estimation::uct::expansion {
namespace {

using core::ReferenceFrame;
using elements::CartesianState;

// Epochs field by field (days, nanoseconds, time-system code), no time-system conversion.
bool epoch_before(const time::ModifiedJulianDate& a, const time::ModifiedJulianDate& b) noexcept {
    // Comparing the stored fields in turn gives a strict order that the sort and minmax calls
    // below can rely on. Epochs of different time systems are ordered by their stored numbers, not
    // by the instants they denote; the system code only breaks ties.
    if (a.days != b.days) return a.days < b.days;
    if (a.nanoseconds != b.nanoseconds) return a.nanoseconds < b.nanoseconds;
    return static_cast<int>(a.time_system) < static_cast<int>(b.time_system);
}

// (component / noise)² when both are present and the noise is positive.
void add_term(double& sum, bool& any, const std::optional<double>& component, const std::optional<double>& noise) {
    // The negated comparison also turns away a NaN noise, so no term divides by zero or by NaN. A
    // residual of 0.3 against a noise of 0.1 adds 9 to the sum.
    if (!component || !noise || !(*noise > 0.0)) return;
    const double z = *component / *noise;
    sum += z * z;
    any = true;
}

// Whether the observation passes the gate against its predicted state.
bool passes_gate(const Observation& observation, const CartesianState& predicted, const std::string& satellite_id,
                 double gate_chi2) {
    // Two tests must pass: the association thresholds first, then the chi-squared limit. A failed
    // conversion or residual and a grading without association are treated alike here, as a
    // refusal.
    const auto graded = grade_observation_against_candidate(observation, satellite_id, predicted);
    if (!graded || !*graded) return false;
    // The original observation is enough even when grading converted a copy to TEME, because only
    // its sensor noises are read.
    const auto statistic = association_chi_squared(observation, (*graded)->association.residual);
    // A NaN statistic fails the comparison and is refused.
    return statistic && *statistic <= gate_chi2;
}

}  // namespace

ObservationIndex index_observations(std::span<const Observation> observations) {
    ObservationIndex index;
    index.reserve(observations.size());
    for (const Observation& o : observations) index.emplace(o.id, &o);
    return index;
}

Result<std::optional<GradedAssociation>, std::string> grade_observation_against_candidate(
    const Observation& observation, const std::string& satellite_id, const CartesianState& predicted) {
    // Filled only when a frame change is needed, so an observation already in TEME is used in
    // place without a copy.
    std::optional<Observation> converted;
    if (observation.topocentric_state.reference_frame != ReferenceFrame::TEME) {
        auto teme = observation::to_teme(observation);
        if (!teme) return Err(std::move(teme.error()));
        converted.emplace(std::move(*teme));
    }
    const Observation& teme_observation = converted ? *converted : observation;
    auto residual = observation_residual::from_observation(teme_observation, predicted);
    if (!residual) return Err(std::move(residual.error()));
    // Grading reads the residual before it is moved into the result below; the two steps cannot be
    // swapped.
    const auto grade = association::grade_residual(*residual);
    if (!grade) return std::optional<GradedAssociation>{};
    GradedAssociation out;
    out.association.observation_id = observation.id;
    out.association.satellite_id = satellite_id;
    out.association.residual = std::move(*residual);
    out.association.confidence = grade->confidence;
    out.score = grade->score;
    return std::optional<GradedAssociation>{std::move(out)};
}

std::optional<double> association_chi_squared(const Observation& observation,
                                              const ObservationResidual& residual) noexcept {
    const bodies::Sensor& sensor = observation.sensor;
    double sum = 0.0;
    // Tells a perfect match from no evidence. A residual of exactly zero gives 0 and passes a
    // gate, while a residual without any usable term gives none and is refused.
    bool any = false;
    add_term(sum, any, residual.range, sensor.range_noise);
    add_term(sum, any, residual.range_rate, sensor.range_rate_noise);
    add_term(sum, any, residual.angle, sensor.angular_noise);
    add_term(sum, any, residual.angular_rate, sensor.angular_rate_noise);
    add_term(sum, any, residual.tdoa, sensor.tdoa_noise);
    add_term(sum, any, residual.fdoa, sensor.fdoa_noise);
    // The sum is not divided by the number of terms, so observations with many components face the
    // same limit as those with one. Ratios of 3 and 2 give 9 + 4 = 13, which a gate of 9 refuses
    // although the first term alone would pass.
    if (!any) return std::nullopt;
    return sum;
}

bool physical_drag(const bodies::Satellite& satellite) noexcept {
    // Returning before the division keeps a satellite without drag acceptable even when its mass
    // is zero, where 0/0 would give NaN and fail the finite test.
    if (satellite.drag_coefficient == 0.0) return true;
    // With a coefficient of 2.2, an area of 10 m² and a mass of 500 kg this is 0.044 and passes;
    // with a mass of 10 kg it is 2.2 and is refused.
    const double ballistic = satellite.drag_coefficient * satellite.drag_area / satellite.mass;
    return std::isfinite(ballistic) && ballistic <= kMaxBallisticCoefficient;
}

bool drag_observable(std::span<const Observation> observations, const bodies::Satellite& satellite) {
    if (observations.size() < 2 || !satellite.cartesian_state || !satellite.cartesian_state->velocity) return false;
    // The observations need not arrive in time order, so the ends of the arc are searched for
    // rather than taken from the front and back.
    const auto [first, last] =
        std::minmax_element(observations.begin(), observations.end(), [](const Observation& a, const Observation& b) {
            return epoch_before(a.topocentric_state.epoch, b.topocentric_state.epoch);
        });
    const time::ModifiedJulianDate& t0 = first->topocentric_state.epoch;
    const time::ModifiedJulianDate& t1 = last->topocentric_state.epoch;
    // Days and nanoseconds are subtracted separately before they are joined, which keeps the
    // precision that a full epoch in seconds would lose in a double.
    const double arc = static_cast<double>(t1.days - t0.days) * 86400.0 +
                       static_cast<double>(t1.nanoseconds - t0.nanoseconds) * 1e-9;
    const auto& r = satellite.cartesian_state->position;
    const auto& v = *satellite.cartesian_state->velocity;
    const double mu = bodies::earth_model(bodies::EarthGravityModel::EGM96).mu;
    const double radius = std::sqrt(r.x() * r.x() + r.y() * r.y() + r.z() * r.z());
    const double speed2 = v.x() * v.x() + v.y() * v.y() + v.z() * v.z();
    const double inverse_a = 2.0 / radius - speed2 / mu;  // vis-viva
    // Parabolic and hyperbolic states have 1/a at or below zero and no period, so no arc counts as
    // a revolution. The negated form refuses NaN as well.
    if (!(inverse_a > 0.0)) return false;
    // Kepler's third law, T = 2π·√(a³/μ), written with 1/a. On a circular orbit v² = μ/r, so 1/a =
    // 1/r; at a radius of 7000 km T is about 5828 s, so an arc of 5400 s is too short and one of
    // 6000 s is enough.
    const double period = 2.0 * std::numbers::pi * std::sqrt(1.0 / (inverse_a * inverse_a * inverse_a) / mu);
    return arc >= period;
}

namespace {

// A seed without a TLE, or whose TLE holds another Keplerian type, takes the osculating path in
// both refit functions.
bool is_mean_gp_seed(const bodies::Satellite& seed) noexcept {
    return seed.tle && seed.tle->keplerian_state.keplerian_type == elements::KeplerianType::MeanKozaiGP;
}

// Shared end of both refits. The caller sets the iteration limit, output type and drag flag first,
// and the solver is spent afterwards because its estimate is moved out.
std::optional<ConvergedFit> solve_converged(BatchLeastSquares& solver) {
    solver.reset();
    if (!solver.solve().ok()) return std::nullopt;
    // A solve that returns without error may still have stopped for another reason, so the
    // termination reason is tested separately.
    if (solver.termination_reason != BLSTerminationReason::Converged) return std::nullopt;
    // Only an estimated drag term can have run away; a fixed one is the seed's.
    if (solver.estimate_drag && !physical_drag(solver.current_estimate)) return std::nullopt;
    // Being a squared RMS, this is a mean over the fit and not a sum like association_chi_squared.
    // A weighted RMS of 1.5 gives 2.25.
    const double chi_squared = solver.weighted_rms ? *solver.weighted_rms * *solver.weighted_rms : 0.0;
    return ConvergedFit{std::move(solver.current_estimate), chi_squared};
}

// Does not test whether the arc is long enough for drag; that is left to converged_mean_refit.
// Turning on the drag estimate also turns on the physical_drag test in solve_converged.
std::optional<ConvergedFit> mean_refit(std::vector<Observation> observations, const bodies::Satellite& seed) {
    BatchLeastSquares solver = BatchLeastSquares::create(BatchLeastSquares::share(std::move(observations)), seed);
    solver.max_iterations = kMeanRefitMaxIterations;
    solver.output_type = elements::KeplerianType::MeanKozaiGP;
    solver.estimate_drag = true;
    return solve_converged(solver);
}

}  // namespace

std::optional<ConvergedFit> converged_refit(std::vector<Observation> observations, const bodies::Satellite& seed) {
    // A mean seed stays mean through every refit, so a candidate does not change its kind of orbit
    // while it is expanded. The arc length is not asked for here.
    if (is_mean_gp_seed(seed)) return mean_refit(std::move(observations), seed);
    BatchLeastSquares solver = BatchLeastSquares::create(BatchLeastSquares::share(std::move(observations)), seed);
    solver.max_iterations = kRefitMaxIterations;
    solver.output_type = elements::KeplerianType::Osculating;
    return solve_converged(solver);
}

std::optional<ConvergedFit> converged_mean_refit(std::vector<Observation> observations, const bodies::Satellite& seed) {
    if (!is_mean_gp_seed(seed)) {
        // The revolution is judged on the osculating seed; a mean seed has already passed it.
        if (!drag_observable(observations, seed)) return std::nullopt;
    }
    return mean_refit(std::move(observations), seed);
}

std::optional<UCTCandidate> refit_with_observations(const UCTCandidate& candidate,
                                                    std::vector<Observation> new_observations,
                                                    const ObservationIndex& index, bool mean_elements) {
    std::vector<Observation> fit_list;
    fit_list.reserve(candidate.associated_observation_ids.size() + new_observations.size());
    // Every id met so far. It removes repeats among the held ids, skips new observations already
    // held, and later filters the excluded list. Held A, B, B with new B, C gives the fit list A,
    // B, C.
    std::unordered_set<std::string> seen;
    seen.reserve(fit_list.capacity());
    for (const std::string& id : candidate.associated_observation_ids) {
        // The id is marked before the lookup, so a held id the index lacks still blocks a new
        // observation with the same id.
        if (!seen.insert(id).second) continue;
        const auto found = index.find(id);
        if (found != index.end()) fit_list.push_back(*found->second);
    }
    for (Observation& o : new_observations) {
        if (!seen.insert(o.id).second) continue;
        fit_list.push_back(std::move(o));
    }
    if (fit_list.empty()) return std::nullopt;

    // Collected before the list is moved into the solver. These become the candidate's ids, so
    // they name exactly the observations that were fitted.
    std::vector<std::string> fit_ids;
    fit_ids.reserve(fit_list.size());
    for (const Observation& o : fit_list) fit_ids.push_back(o.id);

    auto fit = mean_elements ? converged_mean_refit(std::move(fit_list), candidate.satellite)
                             : converged_refit(std::move(fit_list), candidate.satellite);
    if (!fit) return std::nullopt;

    UCTCandidate out;
    out.satellite = std::move(fit->satellite);
    out.associated_observation_ids = std::move(fit_ids);
    // An excluded observation that has been taken into the fit leaves the excluded list, so no id
    // ends up in both.
    for (const std::string& id : candidate.excluded_observation_ids) {
        if (!seen.contains(id)) out.excluded_observation_ids.push_back(id);
    }
    out.recovered_satellite_id = candidate.recovered_satellite_id;
    out.validity_report = candidate.validity_report;
    out.post_fit_chi_squared = fit->chi_squared;
    return out;
}

std::vector<Observation> gate_observations(std::span<const Observation* const> observations,
                                           std::span<const std::optional<CartesianState>> predicted,
                                           const std::string& satellite_id, double gate_chi2, std::size_t split_count) {
    // The shorter span sets the work, so neither is read past its end. The empty case returns
    // before the split is computed.
    const std::size_t n = std::min(observations.size(), predicted.size());
    std::vector<Observation> accepted;
    if (n == 0) return accepted;
    const std::size_t per_split = pipeline::chunk_length(n, split_count == 0 ? core::thread_count() : split_count);
    // Division rounded up, so the remainder gets its own task: 10 observations in slices of 4 make
    // 3 tasks, covering 0–3, 4–7 and 8–9.
    const std::size_t task_count = (n + per_split - 1) / per_split;
    // One flag per observation, written by exactly one task; gathered below in input order.
    std::vector<unsigned char> pass(n, 0);
    core::parallel_for(task_count, [&](std::size_t task) {
        const std::size_t begin = task * per_split;
        const std::size_t end = std::min(n, begin + per_split);
        for (std::size_t i = begin; i < end; ++i) {
            core::throw_if_interrupted();
            // An observation without a predicted state keeps its 0 flag and is refused.
            // Neighbouring flags are separate bytes, so tasks can write them without a lock, which
            // the packed bits of vector<bool> would not allow.
            if (predicted[i] && passes_gate(*observations[i], *predicted[i], satellite_id, gate_chi2)) pass[i] = 1;
        }
    });
    for (std::size_t i = 0; i < n; ++i) {
        if (pass[i]) accepted.push_back(*observations[i]);
    }
    return accepted;
}

ExpansionOutcome expand_candidate(UCTCandidate candidate, std::span<const Observation> pool,
                                  const ObservationIndex& index, double gate_chi2,
                                  std::uint64_t max_expansion_iterations, std::size_t split_count) {
    const std::uint64_t limit = std::max<std::uint64_t>(max_expansion_iterations, 1);
    // Counts passes begun, while the limit applies to passes whose gate accepted something. Passes
    // accepting 4, 2 and 0 observations give 3 started and 2 productive. A pass that is not
    // productive ends the loop, so the started count never exceeds the limit.
    std::uint64_t started = 0;
    std::uint64_t productive = 0;
    std::unordered_set<std::string> held(candidate.associated_observation_ids.begin(),
                                         candidate.associated_observation_ids.end());
    std::vector<const Observation*> unassigned;
    std::vector<std::size_t> by_epoch;
    std::vector<std::optional<CartesianState>> predicted;
    while (productive < limit) {
        core::throw_if_interrupted();
        // Counted before the empty-pool and nothing-left exits, which is why the reported count is
        // at least 1.
        ++started;
        if (pool.empty()) break;
        unassigned.clear();
        for (const Observation& o : pool) {
            if (!held.contains(o.id)) unassigned.push_back(&o);
        }
        if (unassigned.empty()) break;

        // Prediction walks the epochs in ascending order on one working copy, after one ephemeris
        // over the whole span, so a numerically integrated orbit is integrated once per iteration.
        by_epoch.resize(unassigned.size());
        std::iota(by_epoch.begin(), by_epoch.end(), std::size_t{0});
        std::stable_sort(by_epoch.begin(), by_epoch.end(), [&](std::size_t a, std::size_t b) {
            return epoch_before(unassigned[a]->topocentric_state.epoch, unassigned[b]->topocentric_state.epoch);
        });
        // Caching and propagation act on this copy, leaving the candidate's satellite untouched as
        // the seed of the refit.
        bodies::Satellite working = candidate.satellite;
        if (unassigned.size() >= 2) {
            // A failed caching only means the states are propagated without it.
            (void)working.prepare_integrated_ephemeris(unassigned[by_epoch.front()]->topocentric_state.epoch,
                                                       unassigned[by_epoch.back()]->topocentric_state.epoch);
        }
        predicted.assign(unassigned.size(), std::nullopt);
        // States are computed in time order but stored at the observation's own position, so
        // predicted stays parallel to unassigned as the gate expects.
        for (const std::size_t i : by_epoch) {
            core::throw_if_interrupted();
            auto state = working.get_state_at_epoch(unassigned[i]->topocentric_state.epoch, ReferenceFrame::TEME);
            // A failed propagation only costs this observation the current pass; it is tried again
            // with the refitted orbit if there is another pass.
            if (state) predicted[i] = std::move(*state);
        }

        std::vector<Observation> accepted =
            gate_observations(unassigned, predicted, candidate.satellite.id, gate_chi2, split_count);
        // With nothing accepted the orbit would stay the same and the next pass would repeat this
        // one.
        if (accepted.empty()) break;
        ++productive;
        std::vector<std::string> accepted_ids;
        accepted_ids.reserve(accepted.size());
        // The ids are copied out first because the refit takes the observations over.
        for (const Observation& o : accepted) accepted_ids.push_back(o.id);
        auto refit = refit_with_observations(candidate, std::move(accepted), index);
        // On failure the candidate still holds its last converged orbit and matching ids, and that
        // is what is returned.
        if (!refit) break;
        for (std::string& id : accepted_ids) held.insert(std::move(id));
        candidate = std::move(*refit);
    }
    return {std::move(candidate), started};
}

}  // namespace velunor::estimation::uct::expansion
