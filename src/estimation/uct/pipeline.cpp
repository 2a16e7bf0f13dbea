#include "estimation/uct/pipeline.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include "core/interrupt.hpp"
#include "core/log.hpp"
#include "core/thread_pool.hpp"
#include "environment/earth_gravity_model.hpp"
#include "estimation/constellation/uct_validity.hpp"
#include "estimation/observation_collection.hpp"
#include "estimation/tracklet_formation_driver.hpp"
#include "estimation/uct/ar_respawn.hpp"
#include "estimation/uct/catalog_prefilter.hpp"
#include "estimation/uct/claim_resolution.hpp"
#include "estimation/uct/expansion.hpp"
#include "estimation/uct/grouping_evidence.hpp"
#include "estimation/uct/grouping_pass.hpp"
#include "estimation/uct/iod_dispatcher.hpp"
#include "estimation/uct/pipeline_stages.hpp"
#include "estimation/uct/refinement.hpp"

namespace velunor::estimation::uct::pipeline {

time::TimeSpan stage_duration(StageClock::duration elapsed) noexcept {
    return time::TimeSpan::from_seconds(std::chrono::duration<double>(elapsed).count());
}

std::size_t chunk_length(std::size_t n, std::size_t workers) noexcept {
    const std::size_t t = std::max<std::size_t>(workers, 1);
    return std::max<std::size_t>((n + t - 1) / t, 1);
}

bool seeding_shares_grouping_clouds(const UCTGeneratorSettings& settings) noexcept {
    // The records' equality is field-wise IEEE equality, which is the rule: a NaN bound never
    // matches, and an absent curvature gate matches only an absent one.
    return settings.ar_bounds == settings.candidate_grouping.ar_bounds &&
           settings.ar_sampling == settings.candidate_grouping.ar_sampling;
}

std::optional<std::string> recovered_satellite_id(const events::UCTValidityReport& report) {
    switch (report.validity) {
        case UCTValidity::PossibleCrossTag:
            if (report.possible_cross_tags.empty()) return std::nullopt;
            return report.possible_cross_tags.front().primary_id;
        case UCTValidity::PossibleManeuver:
            if (report.possible_origins.empty()) return std::nullopt;
            return report.possible_origins.front().primary_id;
        case UCTValidity::LikelyReal:
        case UCTValidity::Inconclusive:
            return std::nullopt;
    }
    return std::nullopt;
}

namespace {

// The invariant texts of the construction.
constexpr std::string_view kParallelSlices = "spans and seed_satellites must be parallel slices";
constexpr std::string_view kNonEmptyBatch = "non-empty observation batch";

class StageTimer {
public:
    StageTimer() : start_(StageClock::now()) {}
    [[nodiscard]] time::TimeSpan stop() const noexcept { return stage_duration(StageClock::now() - start_); }

private:
    StageClock::time_point start_;
};

// A list of observations that is either the caller's (nothing had to be removed) or owned.
class ObservationList {
public:
    static ObservationList borrowed(std::span<const Observation> observations) {
        ObservationList out;
        out.borrowed_ = observations;
        return out;
    }
    static ObservationList own(std::vector<Observation> observations) {
        ObservationList out;
        out.owned_ = std::move(observations);
        out.is_owned_ = true;
        return out;
    }
    [[nodiscard]] std::span<const Observation> view() const noexcept {
        return is_owned_ ? std::span<const Observation>(owned_) : borrowed_;
    }

private:
    std::vector<Observation> owned_;
    std::span<const Observation> borrowed_;
    bool is_owned_ = false;
};

// Stage 1: the first delivery of every id whose deliveries all agree, in first-seen order; the
// batch itself when no id repeats.
ObservationList collapse_duplicates(std::span<const Observation> observations) {
    const tracklet_formation::DeliveryGroups groups = tracklet_formation::group_by_first_seen_id(observations);
    if (groups.kept.size() == observations.size()) return ObservationList::borrowed(observations);
    std::vector<Observation> distinct;
    distinct.reserve(groups.kept.size());
    for (const Observation* o : groups.kept) distinct.push_back(*o);
    return ObservationList::own(std::move(distinct));
}

// Stage 2: the catalog's claims as (observation id, satellite id) in batch order, and the batch
// without the claimed observations (the batch itself when nothing was claimed).
struct PrefilterOutcome {
    std::vector<CatalogPair> catalog_pairs;
    ObservationList working;
};

PrefilterOutcome prefilter(std::span<const Observation> distinct, const bodies::Constellation& catalog) {
    const std::vector<ObservationCollection> collections =
        observation_collection::get_list(std::vector<Observation>(distinct.begin(), distinct.end()));
    const std::vector<std::vector<CatalogPair>> per_collection = prefilter_collections(collections, catalog);
    // A later pair for the same id replaces an earlier one.
    std::unordered_map<std::string_view, const std::string*> claimed;
    for (const auto& pairs : per_collection) {
        for (const CatalogPair& pair : pairs) claimed.insert_or_assign(pair.first, &pair.second);
    }
    PrefilterOutcome out;
    if (claimed.empty()) {
        out.working = ObservationList::borrowed(distinct);
        return out;
    }
    std::vector<Observation> working;
    working.reserve(distinct.size());
    for (const Observation& o : distinct) {
        const auto found = claimed.find(o.id);
        if (found != claimed.end()) {
            out.catalog_pairs.emplace_back(o.id, *found->second);
        } else {
            working.push_back(o);
        }
    }
    out.working = ObservationList::own(std::move(working));
    return out;
}

// Stage 3: the formation report's tracklets; its orphans are dropped (their ids surface among the
// unassociated ones unless expansion takes them in).
Result<std::vector<Tracklet>, GroupingFailure> form_tracklets(std::span<const Observation> working,
                                                              const TrackletFormationConfig& config) {
    auto report =
        tracklet_formation::form_tracklets(std::vector<Observation>(working.begin(), working.end()), {}, config);
    // Without prior tracklets the only failure is an epoch difference lacking its tables.
    if (!report) return Err{GroupingFailure::epoch_difference(std::move(report).error())};
    return std::move(report->tracklets);
}

// Stage 6.1: the grouping clouds by tracklet id, when seeding may reuse them.
std::optional<CloudsByTrackletId> cloud_table(
    const UCTGeneratorSettings& settings, std::span<const Tracklet> tracklets,
    const std::optional<std::vector<std::optional<HypothesisCloud>>>& clouds) {
    if (!clouds || !seeding_shares_grouping_clouds(settings)) return std::nullopt;
    CloudsByTrackletId table;
    const std::size_t n = std::min(clouds->size(), tracklets.size());
    table.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        if ((*clouds)[i]) table.insert_or_assign(tracklets[i].id, &*(*clouds)[i]);
    }
    return table;
}

// Stage 6.2: the successful fits by tracklet id.
FitsByTrackletId fit_table(std::span<const Tracklet> tracklets, std::span<const std::optional<TrackletFit>> fits) {
    FitsByTrackletId table;
    const std::size_t n = std::min(fits.size(), tracklets.size());
    table.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        if (fits[i]) table.insert_or_assign(tracklets[i].id, *fits[i]);
    }
    return table;
}

// Stage 8: every seeded span refined from its seed, one task per span on the pool, candidates in
// span order.
std::vector<UCTCandidate> refine(std::span<const RefinementItem> items, std::span<const Tracklet> tracklets,
                                 const UCTGeneratorSettings& settings) {
    refinement::probe_environment();
    ObservationLookup lookup;
    lookup.reserve(tracklets.size());
    for (const Tracklet& t : tracklets) lookup.insert_or_assign(t.id, std::span<const Observation>(t.observations));
    return refinement::refine_in_parallel(items, lookup, settings.refinement, settings.refinement_config);
}

// Stage 9: the working batch less every observation a refined candidate holds.
std::vector<Observation> unassigned_pool(std::span<const Observation> working,
                                         std::span<const UCTCandidate> candidates) {
    std::unordered_set<std::string_view> claimed;
    for (const UCTCandidate& c : candidates)
        claimed.insert(c.associated_observation_ids.begin(), c.associated_observation_ids.end());
    std::vector<Observation> pool;
    pool.reserve(working.size());
    for (const Observation& o : working) {
        if (!claimed.contains(o.id)) pool.push_back(o);
    }
    return pool;
}

// Stage 10.2: an unordered pool is visited out of time order by every candidate's propagation, so
// each candidate caches its ephemeris over the pool's window first. Failures leave the satellite
// as it was.
Status<GroupingFailure> prepare_ephemerides(std::span<const Observation> pool, std::vector<UCTCandidate>& candidates) {
    if (pool.size() < 2 || candidates.size() < 2) return Unit{};
    const auto earlier = [](const Observation& a, const Observation& b) {
        return a.topocentric_state.epoch < b.topocentric_state.epoch;
    };
    if (std::is_sorted(pool.begin(), pool.end(), earlier)) return Unit{};
    const auto [first, last] = std::minmax_element(pool.begin(), pool.end(), earlier);
    if (first == pool.end()) return Err{GroupingFailure::invariant(kNonEmptyBatch)};
    for (UCTCandidate& c : candidates) {
        core::throw_if_interrupted();
        (void)c.satellite.prepare_integrated_ephemeris(first->topocentric_state.epoch, last->topocentric_state.epoch);
    }
    return Unit{};
}

// Stage 10: every refined candidate expanded against the whole pool, then the observations
// several candidates absorbed settled.
struct ExpansionStage {
    std::vector<UCTCandidate> candidates;
    std::uint64_t iteration_count = 0;
};

Result<ExpansionStage, GroupingFailure> expand(std::vector<UCTCandidate> refined, std::span<const Observation> pool,
                                               std::span<const Observation> working,
                                               const UCTGeneratorSettings& settings, double mu) {
    if (auto prepared = prepare_ephemerides(pool, refined); !prepared) return Err{std::move(prepared).error()};
    std::vector<UCTCandidate> snapshot;
    if (refined.size() >= 2) {
        snapshot.reserve(refined.size());
        for (const UCTCandidate& c : refined) snapshot.push_back(candidate_records::clone(c));
    }
    const ObservationIndex index = expansion::index_observations(working);

    ExpansionStage out;
    out.candidates.reserve(refined.size());
    for (UCTCandidate& candidate : refined) {
        core::throw_if_interrupted();
        ExpansionOutcome outcome;
        if (const auto* gate = std::get_if<UCTExpansionMethod::MahalanobisGate>(&settings.expansion.method)) {
            outcome = expansion::expand_candidate(std::move(candidate), pool, index, gate->gate_chi2,
                                                  settings.max_expansion_iterations);
        } else {
            const ARRespawnSettings respawn{std::get<UCTExpansionMethod::ARRespawn>(settings.expansion.method),
                                            settings.max_expansion_iterations,
                                            &settings.tracklet_formation,
                                            &settings.ar_bounds,
                                            &settings.ar_sampling,
                                            &settings.candidate_grouping.pair_scoring,
                                            mu};
            auto respawned = ar_respawn_expand(candidate, pool, index, respawn);
            if (!respawned) return Err{std::move(respawned).error()};
            outcome = std::move(*respawned);
        }
        out.iteration_count += outcome.iteration_count;
        out.candidates.push_back(std::move(outcome.candidate));
    }
    if (!snapshot.empty()) {
        if (auto resolved = expansion::resolve_claims(out.candidates, snapshot, pool, index); !resolved) {
            return Err{std::move(resolved).error()};
        }
    }
    // Candidates of one object (spans that grouping left apart) join, and the joined one expands
    // again with its longer arc.
    const double gate_chi2 = std::visit([](const auto& method) { return method.gate_chi2; }, settings.expansion.method);
    (void)expansion::merge_same_object(out.candidates, working, index, gate_chi2, settings.max_expansion_iterations,
                                       out.iteration_count);
    return out;
}

using IdSet = std::unordered_set<std::string_view>;

// Every id a final candidate holds; views into the candidates, which must stay unchanged.
IdSet final_ids(std::span<const UCTCandidate> candidates) {
    IdSet ids;
    for (const UCTCandidate& c : candidates)
        ids.insert(c.associated_observation_ids.begin(), c.associated_observation_ids.end());
    return ids;
}

// Stage 11: every final candidate judged against the catalog on the observations of the working
// batch (all of them for observability, those no candidate holds for association), one chunk of
// candidates per worker. A candidate whose check fails carries no verdict.
void postcheck(std::vector<UCTCandidate>& candidates, std::span<const Observation> working, const IdSet& final,
               const bodies::Constellation& catalog) {
    const std::size_t n = candidates.size();
    if (n == 0) return;
    const std::vector<ObservationCollection> all =
        observation_collection::get_list(std::vector<Observation>(working.begin(), working.end()));
    std::vector<Observation> orphans;
    for (const Observation& o : working) {
        if (!final.contains(o.id)) orphans.push_back(o);
    }
    const std::vector<ObservationCollection> orphan_collections = observation_collection::get_list(std::move(orphans));
    refinement::probe_environment();
    // Each candidate's screens re-propagate the catalog pair by pair where its ephemeris cache does
    // not reach the batch: said once here, not once per candidate.
    auto [first, last] = std::minmax_element(working.begin(), working.end(), [](const Observation& a, const Observation& b) {
        return a.topocentric_state.epoch < b.topocentric_state.epoch;
    });
    const bool cached = catalog.ephemeris_cache_start && catalog.ephemeris_cache_end && first != working.end() &&
                        !(first->topocentric_state.epoch < *catalog.ephemeris_cache_start) &&
                        !(*catalog.ephemeris_cache_end < last->topocentric_state.epoch);
    if (!cached && !catalog.satellites.empty()) {
        VELUNOR_LOG(log::Level::Warn, bodies::kConstellationLogTarget,
                    "Constellation {} ephemeris cache does not cover the observations of the UCT batch; each "
                    "candidate's catalog check re-propagates the members pair by pair. Cache the constellation over "
                    "the observations' span first for a faster check.",
                    catalog.id);
    }

    const std::size_t per_chunk = chunk_length(n, core::thread_count());
    const std::size_t chunks = (n + per_chunk - 1) / per_chunk;
    core::parallel_for(chunks, [&](std::size_t chunk) {
        const std::size_t end = std::min(n, (chunk + 1) * per_chunk);
        for (std::size_t i = chunk * per_chunk; i < end; ++i) {
            core::throw_if_interrupted();
            UCTCandidate& c = candidates[i];
            auto report =
                bodies::constellation::get_uct_validity(catalog, c.satellite, all, orphan_collections, false);
            if (report) {
                c.recovered_satellite_id = recovered_satellite_id(*report);
                c.validity_report = std::move(*report);
            } else {
                c.recovered_satellite_id.reset();
                c.validity_report.reset();
            }
        }
    });
}

// Stage 12: the input ids nothing explained, once each, in input order.
std::vector<std::string> unassociated_ids(std::span<const Observation> observations, const IdSet& final,
                                          std::span<const CatalogPair> catalog_pairs) {
    IdSet skipped = final;
    for (const CatalogPair& pair : catalog_pairs) skipped.insert(pair.first);
    std::vector<std::string> out;
    for (const Observation& o : observations) {
        if (skipped.insert(o.id).second) out.push_back(o.id);
    }
    return out;
}

}  // namespace

Result<UCTCandidateReport, GroupingFailure> generate(const UCTGeneratorSettings& settings,
                                                     std::span<const Observation> observations) {
    UCTGenerationDiagnostics diagnostics;
    const double mu = bodies::earth_model(bodies::EarthGravityModel::EGM96).mu;

    // 1. Duplicate collapse.
    const ObservationList distinct = collapse_duplicates(observations);

    // 2. Catalog pre-filter.
    std::vector<CatalogPair> catalog_pairs;
    ObservationList working_list;
    if (settings.a_priori_satellites) {
        const StageTimer timer;
        PrefilterOutcome prefiltered = prefilter(distinct.view(), *settings.a_priori_satellites);
        catalog_pairs = std::move(prefiltered.catalog_pairs);
        working_list = std::move(prefiltered.working);
        diagnostics.catalog_prefilter_duration = timer.stop();
        diagnostics.catalog_prefilter_associated_count = catalog_pairs.size();
    } else {
        working_list = ObservationList::borrowed(distinct.view());
    }
    const std::span<const Observation> working = working_list.view();

    // 3. Formation.
    StageTimer timer;
    auto formed = form_tracklets(working, settings.tracklet_formation);
    if (!formed) return Err{std::move(formed).error()};
    const std::vector<Tracklet> tracklets = std::move(*formed);
    diagnostics.tracklet_formation_duration = timer.stop();
    diagnostics.tracklet_count = tracklets.size();

    // 4. Fitting.
    timer = StageTimer{};
    auto fitted = fit_tracklets(tracklets);
    if (!fitted) return Err{std::move(fitted).error()};
    const std::vector<std::optional<TrackletFit>> fits = std::move(*fitted);
    diagnostics.tracklet_fitting_duration = timer.stop();

    // 5. Grouping, timed by the pass itself.
    auto grouped = grouping::run_grouping_pass(tracklets, settings.candidate_grouping,
                                               std::span<const std::optional<TrackletFit>>(fits));
    if (!grouped) return Err{std::move(grouped).error()};
    const GroupingPassResult grouping = std::move(*grouped);
    const std::vector<UCTCandidateSpan>& spans = grouping.report.spans;
    diagnostics.candidate_grouping_duration = grouping.report.duration;
    diagnostics.candidate_span_count = spans.size();
    diagnostics.candidate_span_size_distribution.reserve(spans.size());
    for (const UCTCandidateSpan& span : spans) {
        diagnostics.candidate_span_size_distribution.push_back(span.tracklet_ids.size());
        if (span.tracklet_ids.size() == 1) ++diagnostics.singleton_span_count;
    }
    diagnostics.ungrouped_tracklet_count = grouping.report.ungrouped_tracklet_ids.size();

    // 6. Lookup tables of span seeding.
    const std::optional<CloudsByTrackletId> clouds = cloud_table(settings, tracklets, grouping.clouds);
    const FitsByTrackletId fit_lookup = fit_table(tracklets, fits);

    // 7. Hypotheses and initial orbits.
    timer = StageTimer{};
    const UCTIODDispatcher dispatcher{settings.ar_bounds, settings.ar_sampling, mu, settings.iod_method};
    auto seeded = iod_dispatcher::seed_spans(dispatcher, spans, fit_lookup, clouds ? &*clouds : nullptr);
    if (!seeded) return Err{std::move(seeded).error()};
    const std::vector<std::optional<SpanSeed>> seeds = std::move(*seeded);
    if (seeds.size() != spans.size()) return Err{GroupingFailure::invariant(kParallelSlices)};
    // One item per seeded span, span and seed borrowed side by side.
    const std::vector<RefinementItem> items = refinement::work_items(spans, seeds);
    diagnostics.ar_particle_count = iod_dispatcher::total_ar_particle_count(seeds);
    diagnostics.hypothesis_generation_duration = timer.stop();
    diagnostics.iod_duration = diagnostics.hypothesis_generation_duration;

    // 8. Refinement.
    timer = StageTimer{};
    std::vector<UCTCandidate> refined = refine(items, tracklets, settings);
    diagnostics.refinement_duration = timer.stop();

    // 9. Unassigned pool; 10. expansion.
    const std::vector<Observation> pool = unassigned_pool(working, refined);
    timer = StageTimer{};
    auto expanded = expand(std::move(refined), pool, working, settings, mu);
    if (!expanded) return Err{std::move(expanded).error()};
    std::vector<UCTCandidate> candidates = std::move(expanded->candidates);
    diagnostics.expansion_iteration_count = expanded->iteration_count;
    diagnostics.expansion_duration = timer.stop();

    // 11. Catalog post-check; it changes no associated ids, so the final ids hold across it.
    timer = StageTimer{};
    const IdSet final = final_ids(candidates);
    if (settings.a_priori_satellites) {
        postcheck(candidates, working, final, *settings.a_priori_satellites);
        diagnostics.catalog_postcheck_duration = timer.stop();
    }

    // 12. Unassociated ids; 13. the report.
    std::vector<std::string> unassociated = unassociated_ids(observations, final, catalog_pairs);
    return candidate_records::assemble_report(std::move(candidates), std::move(unassociated), std::move(catalog_pairs),
                                              std::move(diagnostics));
}

}  // namespace velunor::estimation::uct::pipeline
