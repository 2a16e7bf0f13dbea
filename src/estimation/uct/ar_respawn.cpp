/*
 * Expands a candidate in two passes, using leftover pool observations to help when the first pass
 * gains nothing. The leftovers are formed into tracklets and fitted, each fit becomes a cloud of
 * orbit hypotheses, and each non-empty cloud is judged against a one-hypothesis cloud built from
 * the candidate's own state. Observations of compatible tracklets feed a single refit, from which
 * the second pass starts. Running out of material before the judging returns the first pass's
 * outcome, while errors from forming, fitting or scoring go to the caller.
 */
#include "estimation/uct/ar_respawn.hpp"

#include <type_traits>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include "core/interrupt.hpp"
#include "estimation/tracklet_fitting.hpp"
#include "estimation/tracklet_formation_driver.hpp"
#include "estimation/uct/admissible_region_sampler.hpp"
#include "estimation/uct/pair_scoring_dispatch.hpp"
#include "estimation/uct/statistical_scorers.hpp"

namespace velunor::estimation::uct {
namespace ar_respawn {

Result<CovarianceMatrix, std::string> respawn_covariance(const elements::CartesianState& state, double position_sigma,
                                                         double velocity_sigma) {
    // The matrix is diagonal: entries 0 to 2 hold position variances and 3 to 5 velocity
    // variances. The arguments are sigmas and are squared here, so a position sigma of 2 gives
    // entries of 4.
    DenseMatrix matrix = DenseMatrix::zero(6, 6);
    for (std::size_t i = 0; i < 3; ++i) {
        matrix(i, i) = position_sigma * position_sigma;
        matrix(i + 3, i + 3) = velocity_sigma * velocity_sigma;
    }
    // Two-body dynamics act on the hypothesis, so its axes must be inertial (not ITRF).
    const auto type = inertial_covariance_type(state.reference_frame);
    if (!type) {
        return Err("CovarianceType::Inertial requires an inertial ReferenceFrame (TEME, J2000, or GCRS); got " +
                   std::string(core::variant_name(state.reference_frame)));
    }
    auto made = CovarianceMatrix::create(std::move(matrix), *type);
    if (!made) return Err(made.error().display());
    return std::move(*made);
}

HypothesisCloud respawn_cloud(const elements::CartesianState& state, CovarianceMatrix covariance) {
    HypothesisCloud cloud;
    cloud.epoch = state.epoch;
    cloud.hypotheses.push_back(Hypothesis{state.epoch, state, std::move(covariance), 1.0});
    return cloud;
}

// Maps the configured strategy to one that can compare two clouds. Two strategies are swapped for
// a particle test, and the rest run with their own settings.
Result<PairVerdict, GroupingFailure> judge_orphan_tracklet(const HypothesisCloud& respawned,
                                                           const HypothesisCloud& tracklet_cloud,
                                                           std::span<const Observation> tracklet_observations,
                                                           const UCTPairScoring& configured, double mu) {
    const auto statistical = [&](const UCTPairScoring& scoring) {
        return score_statistical_pair(respawned, tracklet_cloud, nullptr, nullptr, {}, tracklet_observations, scoring,
                                      mu);
    };
    return std::visit(
        [&](const auto& variant) -> Result<PairVerdict, GroupingFailure> {
            using V = std::decay_t<decltype(variant)>;
            if constexpr (std::is_same_v<V, UCTPairScoring::MeasurementSpace>) {
                // The gate here is the fixed respawn constant; nothing is read from the configured
                // measurement-space variant.
                return statistical({UCTPairScoring::ParticleMahalanobis{kRespawnParticleGateChi2}});
            } else if constexpr (std::is_same_v<V, UCTPairScoring::ElementRangeOverlap>) {
                return score_element_range_overlap(&respawned, &tracklet_cloud, variant, mu);
            } else if constexpr (std::is_same_v<V, UCTPairScoring::BoundaryValueIOD>) {
                return score_boundary_value_iod(&respawned, &tracklet_cloud, variant, mu);
            } else if constexpr (std::is_same_v<V, UCTPairScoring::MeasurementThenParticle>) {
                // Only the particle half of the two-step strategy runs, with the gate taken from
                // the variant itself.
                return statistical({UCTPairScoring::ParticleMahalanobis{variant.gate_chi2}});
            } else {
                return statistical(configured);
            }
        },
        configured.strategy);
}

}  // namespace ar_respawn

Result<ExpansionOutcome, GroupingFailure> ar_respawn_expand(const UCTCandidate& candidate,
                                                            std::span<const Observation> pool,
                                                            const ObservationIndex& index,
                                                            const ARRespawnSettings& settings) {
    // These four are dereferenced further down, so they are checked up front, even for calls that
    // the first pass would settle alone.
    if (!settings.tracklet_formation || !settings.ar_bounds || !settings.ar_sampling || !settings.pair_scoring) {
        return Err(GroupingFailure::invariant("respawn settings are complete"));
    }
    const double gate_chi2 = settings.method.gate_chi2;
    // 1-2. The first pass; a gain ends the call.
    ExpansionOutcome first =
        expansion::expand_candidate(candidate, pool, index, gate_chi2, settings.max_expansion_iterations);
    // A reference into the first outcome, which must therefore stay in place until the second pass
    // has its starting candidate.
    const UCTCandidate& p = first.candidate;
    // Gain is judged by count alone: 5 ids growing to 6 returns here, while 5 staying at 5 goes on
    // to the respawn.
    if (p.associated_observation_ids.size() > candidate.associated_observation_ids.size()) return first;

    // 3. Orphans: pool observations the first pass's candidate does not hold.
    if (pool.empty()) return first;
    const std::unordered_set<std::string> held(p.associated_observation_ids.begin(),
                                               p.associated_observation_ids.end());
    std::vector<Observation> orphans;
    for (const Observation& o : pool) {
        if (!held.contains(o.id)) orphans.push_back(o);
    }
    if (orphans.empty()) return first;

    // 4-5. Their tracklets and fits.
    auto report = tracklet_formation::form_tracklets(std::move(orphans), {}, *settings.tracklet_formation);
    if (!report) return Err(GroupingFailure::epoch_difference(std::move(report.error())));
    const std::vector<Tracklet>& tracklets = report->tracklets;
    // Each fit carries its tracklet's index because tracklets without a fit are left out: if the
    // second of three has none, the stored indices are 0 and 2.
    std::vector<std::pair<std::size_t, TrackletFit>> fits;
    for (std::size_t i = 0; i < tracklets.size(); ++i) {
        auto fit = tracklet_fitting::fit(tracklets[i]);
        if (!fit) return Err(GroupingFailure::epoch_difference(std::move(fit.error())));
        // A successful result may still hold no fit, which only skips this tracklet; an error
        // above ends the whole call.
        if (*fit) fits.emplace_back(i, std::move(**fit));
    }
    if (fits.empty()) return first;

    // 6-8. The respawned cloud around the first pass's state.
    if (!p.satellite.cartesian_state) return first;
    const elements::CartesianState& state = *p.satellite.cartesian_state;
    auto covariance =
        ar_respawn::respawn_covariance(state, settings.method.position_sigma, settings.method.velocity_sigma);
    // A non-inertial frame or a rejected matrix is not an error for the expansion: the message is
    // dropped and the first pass stands.
    if (!covariance) return first;
    const HypothesisCloud respawned = ar_respawn::respawn_cloud(state, std::move(*covariance));

    // 9. Every fitted orphan tracklet against it; compatible ones give all their observations.
    std::vector<Observation> gathered;
    for (const auto& [i, fit] : fits) {
        // Checked once per tracklet, before its sampling and scoring, so a long list can be
        // stopped midway; this exit is an exception, not an Err.
        core::throw_if_interrupted();
        if (i >= tracklets.size()) return Err(GroupingFailure::invariant("respawn fit indexes a formed tracklet"));
        const AdmissibleRegion region =
            admissible_region::sample_particles(fit, *settings.ar_bounds, *settings.ar_sampling, settings.mu);
        const HypothesisCloud cloud =
            admissible_region::promote_particles(fit, region.particles, kRespawnRangeSigma, kRespawnRangeRateSigma);
        // Sampling and promotion report trouble only by yielding less, so an empty cloud means
        // there is nothing to judge for this tracklet.
        if (cloud.is_empty()) continue;
        auto verdict = ar_respawn::judge_orphan_tracklet(respawned, cloud, tracklets[i].observations,
                                                         *settings.pair_scoring, settings.mu);
        if (!verdict) return Err(std::move(verdict.error()));
        if (verdict->is_compatible()) {
            gathered.insert(gathered.end(), tracklets[i].observations.begin(), tracklets[i].observations.end());
        }
    }

    // 10-12. The refit on what was gathered (P kept on failure), then the second pass.
    std::optional<UCTCandidate> refit;
    // With nothing gathered, or when the refit fails, this stays empty and the second pass starts
    // from the first pass's candidate.
    if (!gathered.empty()) refit = expansion::refit_with_observations(p, std::move(gathered), index);
    ExpansionOutcome second = expansion::expand_candidate(refit ? std::move(*refit) : p, pool, index, gate_chi2,
                                                          settings.max_expansion_iterations);
    // The total covers both passes plus one for the respawn between them, counted even without a
    // refit: 3 and 2 iterations give 6.
    second.iteration_count += first.iteration_count + 1;
    return second;
}

}  // namespace velunor::estimation::uct
