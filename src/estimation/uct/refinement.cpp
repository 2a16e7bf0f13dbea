#include "estimation/uct/refinement.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>

#include <Eigen/LU>

#include "core/deferred_records.hpp"
#include "core/inline_loops.hpp"
#include "core/interrupt.hpp"
#include "core/thread_pool.hpp"
#include "elements/sun_moon.hpp"
#include "environment/earth_gravity_model.hpp"
#include "eop/space_weather.hpp"
#include "estimation/batch_least_squares.hpp"
#include "estimation/kalman/ekf.hpp"
#include "estimation/kalman/filter_core.hpp"
#include "estimation/kalman/ukf.hpp"
#include "estimation/process_noise.hpp"
#include "estimation/uct/expansion.hpp"
#include "estimation/uct/pipeline_stages.hpp"

namespace velunor::estimation::uct::refinement {
namespace {

// Copies of the observations of the span's tracklets, tracklet by tracklet in the span's id order;
// ids missing from the lookup contribute nothing.
std::vector<Observation> gather(const UCTCandidateSpan& span, const ObservationLookup& lookup) {
    std::size_t count = 0;
    for (const std::string& id : span.tracklet_ids) {
        if (const auto found = lookup.find(id); found != lookup.end()) count += found->second.size();
    }
    std::vector<Observation> out;
    out.reserve(count);
    for (const std::string& id : span.tracklet_ids) {
        const auto found = lookup.find(id);
        if (found == lookup.end()) continue;
        out.insert(out.end(), found->second.begin(), found->second.end());
    }
    return out;
}

struct Fit {
    bodies::Satellite satellite;
    std::vector<std::string> excluded;
    double chi_squared = 0.0;
};

std::optional<Fit> fit_batch(std::vector<Observation> observations, const bodies::Satellite& seed,
                             const UCTRefinementConfig& config) {
    BatchLeastSquares solver = BatchLeastSquares::create(BatchLeastSquares::share(std::move(observations)), seed);
    solver.max_iterations = config.max_iterations;
    solver.reject_bad_observations = config.reject_bad_observations;
    solver.estimate_drag = config.estimate_drag;
    solver.estimate_srp = config.estimate_srp;
    solver.output_type = elements::KeplerianType::Osculating;
    solver.reset();
    if (!solver.solve()) return std::nullopt;
    // Only a converged fit is a candidate, however small the residuals of a stopped one.
    if (solver.termination_reason != BLSTerminationReason::Converged) return std::nullopt;
    const double rms = solver.weighted_rms.value_or(0.0);  // no RMS reported: χ² 0
    return Fit{solver.current_estimate, solver.rejected_observation_ids(), rms * rms};
}

std::optional<Fit> fit_unscented(std::vector<Observation> observations, bodies::Satellite a_priori,
                                 const UCTRefinementConfig& config) {
    auto created = unscented_kalman_filter::create(std::move(observations), std::move(a_priori));
    if (!created) return std::nullopt;
    UnscentedKalmanFilter& filter = *created;
    configure_filter(filter.core, config);
    // A numerical update failure becomes an unaccepted step and the prior is carried on.
    filter.core.skip_failed_updates = true;
    filter.clear_cached_result();
    const auto run = unscented_kalman_filter::solve(filter);
    if (!run) return std::nullopt;
    auto estimate = unscented_kalman_filter::current_estimate(filter);
    if (!estimate) return std::nullopt;
    return Fit{std::move(*estimate), kalman_common::rejected_observation_ids(filter.core),
               filter_chi_squared(run->steps)};
}

std::optional<Fit> fit_extended(std::vector<Observation> observations, bodies::Satellite a_priori,
                                const UCTRefinementConfig& config) {
    auto created = extended_kalman_filter::create(std::move(observations), std::move(a_priori));
    if (!created) return std::nullopt;
    ExtendedKalmanFilter& filter = *created;
    configure_filter(filter.core, config);
    const auto run = extended_kalman_filter::solve(filter);
    if (!run) return std::nullopt;
    // No final state: "filter has not been run".
    if (!filter.core.current_state) return std::nullopt;
    auto estimate = extended_kalman_filter::current_estimate(filter, *filter.core.current_state);
    if (!estimate) return std::nullopt;
    return Fit{std::move(*estimate), kalman_common::rejected_observation_ids(filter.core),
               filter_chi_squared(run->steps)};
}

}  // namespace

void probe_environment() {
    if (bodies::preload_celestial_table(bodies::sun_table()))
        (void)bodies::preload_celestial_table(bodies::moon_table());
    (void)bodies::earth_model(bodies::EarthGravityModel::EGM96);
    (void)bodies::earth_model(bodies::EarthGravityModel::EGM2008);
    (void)eop::preload_tables();
}

// A filter that estimates drag or SRP carries a longer state than the default six-axis process
// noise covers, and its first time update would refuse every span.
void configure_filter(KalmanFilterCore& core, const UCTRefinementConfig& config) {
    core.innovation_gate_chi_squared = config.innovation_gate_chi_squared;
    kalman_common::set_innovation_gate_escalation(core, config.innovation_gate_escalation);
    core.estimate_drag = config.estimate_drag;
    core.estimate_srp = config.estimate_srp;
    if (config.estimate_drag && config.estimate_srp) {
        core.process_noise = ProcessNoise::default_cartesian_with_drag_srp();
    } else if (config.estimate_drag || config.estimate_srp) {
        core.process_noise = ProcessNoise::default_cartesian_with_drag();
    }
}

std::vector<std::string> observation_ids(std::span<const Observation> observations) {
    std::vector<std::string> out;
    out.reserve(observations.size());
    for (const Observation& o : observations) out.push_back(o.id);
    return out;
}

std::pair<std::vector<std::string>, std::vector<std::string>> partition_observation_ids(
    std::span<const std::string> ids, std::span<const std::string> excluded) {
    std::pair<std::vector<std::string>, std::vector<std::string>> out;
    if (excluded.empty()) {
        out.first.assign(ids.begin(), ids.end());
        return out;
    }
    // The excluded lists are short (outliers, gated steps): a sorted copy answers membership.
    std::vector<std::string_view> shed(excluded.begin(), excluded.end());
    std::sort(shed.begin(), shed.end());
    for (const std::string& id : ids) {
        if (std::binary_search(shed.begin(), shed.end(), std::string_view(id))) {
            out.second.push_back(id);
        } else {
            out.first.push_back(id);
        }
    }
    return out;
}

std::optional<CovarianceMatrix> default_a_priori_covariance(const bodies::Satellite& seed) {
    if (seed.covariance) return seed.covariance;
    if (!seed.cartesian_state) return std::nullopt;
    DenseMatrix p = DenseMatrix::zero(6, 6);
    for (std::size_t i = 0; i < 3; ++i) {
        p(i, i) = kPositionVariance;
        p(i + 3, i + 3) = kVelocityVariance;
    }
    // The filters start from it in the seed's frame, which must be inertial (not ITRF).
    const auto type = inertial_covariance_type(seed.cartesian_state->reference_frame);
    if (!type) return std::nullopt;
    auto covariance = CovarianceMatrix::create(std::move(p), *type);
    if (!covariance) return std::nullopt;
    return std::move(*covariance);
}

double filter_chi_squared(std::span<const FilterStepResult> steps) {
    double sum = 0.0;
    std::size_t count = 0;
    for (const FilterStepResult& step : steps) {
        if (!step.accepted) continue;
        const auto m = step.innovation.size();
        if (step.innovation_covariance.rows() != m || step.innovation_covariance.cols() != m) continue;
        const Eigen::MatrixXd s = step.innovation_covariance;
        const Eigen::FullPivLU<Eigen::MatrixXd> lu(s);
        if (!lu.isInvertible()) continue;
        const Eigen::VectorXd nu = step.innovation;
        const double w = nu.dot(lu.solve(nu));
        if (!std::isfinite(w)) continue;
        sum += w;
        count += static_cast<std::size_t>(m);
    }
    return count == 0 ? 0.0 : sum / static_cast<double>(count);
}

std::optional<UCTCandidate> refine_item(const RefinementItem& item, const ObservationLookup& lookup,
                                        UCTRefinementMethod method, const UCTRefinementConfig& config) {
    if (item.span == nullptr || item.seed == nullptr) return std::nullopt;
    std::vector<Observation> observations = gather(*item.span, lookup);
    if (observations.empty()) return std::nullopt;
    const std::vector<std::string> ids = observation_ids(observations);

    const auto run = [&](std::vector<Observation> list, const UCTRefinementConfig& settings) -> std::optional<Fit> {
        if (method == UCTRefinementMethod::BLS) return fit_batch(std::move(list), *item.seed, settings);
        auto covariance = default_a_priori_covariance(*item.seed);
        if (!covariance) return std::nullopt;
        bodies::Satellite a_priori = *item.seed;
        a_priori.covariance = std::move(*covariance);
        return method == UCTRefinementMethod::UKF ? fit_unscented(std::move(list), std::move(a_priori), settings)
                                                  : fit_extended(std::move(list), std::move(a_priori), settings);
    };
    // A span shorter than a revolution (one pass, as most are) cannot tell drag from the orbit, and
    // a fit that estimates it there runs off to coefficients that no object has; integrating those
    // afterwards, over the day of a batch, takes minutes. Such a span is fitted with the seed's drag
    // held, as is a span whose drag fit fails or ends unphysical.
    std::optional<Fit> fit;
    if (!config.estimate_drag) {
        fit = run(std::move(observations), config);
    } else {
        if (expansion::drag_observable(observations, *item.seed)) {
            fit = run(observations, config);
            if (fit && !expansion::physical_drag(fit->satellite)) fit.reset();
        }
        if (!fit) {
            UCTRefinementConfig held = config;
            held.estimate_drag = false;
            fit = run(std::move(observations), held);
        }
    }
    if (!fit) return std::nullopt;

    auto [kept, excluded] = partition_observation_ids(ids, fit->excluded);
    UCTCandidate candidate;
    candidate.satellite = std::move(fit->satellite);
    candidate.associated_observation_ids = std::move(kept);
    candidate.excluded_observation_ids = std::move(excluded);
    candidate.post_fit_chi_squared = fit->chi_squared;
    return candidate;
}

std::vector<RefinementItem> work_items(std::span<const UCTCandidateSpan> spans,
                                       std::span<const std::optional<SpanSeed>> seeds) {
    std::vector<RefinementItem> out;
    const std::size_t n = std::min(spans.size(), seeds.size());
    out.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        if (seeds[i]) out.push_back({&spans[i], &seeds[i]->satellite});
    }
    return out;
}

std::vector<std::size_t> costliest_first(std::span<const RefinementItem> items, const ObservationLookup& lookup) {
    // A span's fit costs about in proportion to its observations; ties keep span order.
    std::vector<std::size_t> weight(items.size(), 0);
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (items[i].span == nullptr) continue;
        for (const std::string& id : items[i].span->tracklet_ids) {
            if (const auto found = lookup.find(id); found != lookup.end()) weight[i] += found->second.size();
        }
    }
    std::vector<std::size_t> order(items.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return weight[a] > weight[b]; });
    return order;
}

std::vector<UCTCandidate> refine_in_chunks(std::span<const RefinementItem> items, const ObservationLookup& lookup,
                                           UCTRefinementMethod method, const UCTRefinementConfig& config,
                                           std::size_t chunk_count) {
    const std::size_t n = items.size();
    if (n == 0) return {};
    const std::size_t per_chunk = pipeline::chunk_length(n, chunk_count);
    const std::size_t chunks = (n + per_chunk - 1) / per_chunk;
    std::vector<std::vector<UCTCandidate>> results(chunks);
    // Several chunks keep the workers busy with whole spans, so each estimator's own loops (a few
    // dozen observations per pass) run on its chunk's thread: split as well, they would hand work
    // between threads several times per iteration and make the chunks wait on one another's
    // pieces. A single chunk (one span, or one worker) keeps those loops on the pool.
    const bool inline_inner_loops = chunks > 1;
    core::parallel_for(chunks, [&](std::size_t c) {
        std::optional<core::InlineLoopsScope> inner;
        if (inline_inner_loops) inner.emplace();
        const std::size_t begin = c * per_chunk;
        const std::size_t end = std::min(n, begin + per_chunk);
        for (std::size_t i = begin; i < end; ++i) {
            if (auto candidate = refine_item(items[i], lookup, method, config)) {
                results[c].push_back(std::move(*candidate));
            }
        }
    });
    std::vector<UCTCandidate> out;
    std::size_t total = 0;
    for (const auto& chunk : results) total += chunk.size();
    out.reserve(total);
    for (auto& chunk : results) std::move(chunk.begin(), chunk.end(), std::back_inserter(out));
    return out;
}

std::vector<UCTCandidate> refine_in_parallel(std::span<const RefinementItem> items, const ObservationLookup& lookup,
                                             UCTRefinementMethod method, const UCTRefinementConfig& config) {
    const std::size_t n = items.size();
    if (n == 0) return {};
    // A lone span keeps its estimator's loops on the pool; the one-chunk path does just that.
    if (n == 1 || core::thread_count() == 1) return refine_in_chunks(items, lookup, method, config, 1);
    // A span takes the better part of a millisecond, and spans differ in cost by their observation
    // count and iterations. One runner per worker (the calling thread among them) claims the next
    // span from a shared counter until none is left, so a worker that wakes late, or is held up,
    // finds the spans already taken by the others instead of holding a share of them; the costliest
    // spans go first, so that the last ones to finish are short. The slots keep span order, so the
    // candidates are those of any chunking.
    const std::vector<std::size_t> order = costliest_first(items, lookup);
    std::vector<std::optional<UCTCandidate>> slots(n);
    // Each span's log records (the estimator's iterations and quality summary) are held on its
    // worker and emitted here afterwards, in span order: forwarded from every worker at once they
    // would queue for a logger that serialises its callers (the Python bridge takes the interpreter
    // lock for each record) in the middle of the fits.
    std::vector<log::HeldRecords> records(n);
    std::atomic<std::size_t> next_claim{0};
    const std::size_t runners = std::min(n, core::thread_count());
    core::parallel_for_each_task(runners, [&](std::size_t) {
        // Each runner holds whole spans: their estimators' own loops stay on its worker.
        const core::InlineLoopsScope inner;
        for (;;) {
            core::throw_if_interrupted();
            const std::size_t k = next_claim.fetch_add(1, std::memory_order_relaxed);
            if (k >= n) break;
            const std::size_t i = order[k];
            log::RecordCapture capture;
            slots[i] = refine_item(items[i], lookup, method, config);
            records[i] = capture.take();
        }
    });
    for (log::HeldRecords& held : records) held.emit();
    std::vector<UCTCandidate> out;
    out.reserve(n);
    for (auto& slot : slots) {
        if (slot) out.push_back(std::move(*slot));
    }
    return out;
}

}  // namespace velunor::estimation::uct::refinement
