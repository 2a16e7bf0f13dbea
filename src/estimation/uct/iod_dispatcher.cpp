#include "estimation/uct/iod_dispatcher.hpp"

#include <algorithm>
#include <cmath>

#include "core/thread_pool.hpp"
#include "elements/iod_common.hpp"
#include "estimation/iod/angles_only.hpp"
#include "estimation/iod/angles_only_methods.hpp"
#include "estimation/iod/gauss.hpp"
#include "estimation/iod/herrick_gibbs.hpp"
#include "estimation/iod/sighting_fit.hpp"
#include "core/float_text.hpp"
#include "propagation/two_body.hpp"

namespace velunor::estimation::uct::iod_dispatcher {
namespace {

using elements::CartesianState;
using elements::CartesianVector;

// A fit carries a measured topocentric range only on the radar path: a bistatic fit's range is the
// receiver → object → transmitter path length.
std::optional<double> measured_range(const TrackletFit& fit) noexcept {
    if (fit.modality == TrackletModality::Radar && fit.range) return fit.range->first;
    return std::nullopt;
}

// What the three-observation solvers read of a fit. The solvers treat the observer position as
// inertial axes without converting it; the caller has checked that all three share one frame and
// relabels the result with it.
AnglesOnlyTriplet angles_records(const TrackletFit& f0, const TrackletFit& f1, const TrackletFit& f2) {
    const auto record = [](const TrackletFit& fit) {
        return AnglesOnlyObservation{fit.right_ascension, fit.declination, fit.observer_state.position.inner,
                                     fit.epoch};
    };
    return {record(f0), record(f1), record(f2)};
}

Result<CartesianState, std::string> fail(std::string_view text) { return Err{std::string(text)}; }

// Gauss, then Herrick-Gibbs on the Gauss state flown to the outer epochs.
Result<CartesianState, std::string> solve_herrick_gibbs(const AnglesOnlyTriplet& obs, double mu) {
    auto gauss = GaussIOD::solve(obs[0], obs[1], obs[2], mu, kSolverIterations);
    if (!gauss) return gauss;
    if (!gauss->velocity) return fail(kGaussLacksVelocity);
    const auto dt0 = iod::seconds_between(obs[0].epoch, obs[1].epoch);
    if (!dt0) return Err{dt0.error()};
    const auto dt2 = iod::seconds_between(obs[2].epoch, obs[1].epoch);
    if (!dt2) return Err{dt2.error()};
    const auto& r1 = gauss->position.inner;
    const auto& v1 = gauss->velocity->inner;
    auto before = propagation::two_body::propagate(r1, v1, *dt0, mu, kPropagationIterations);
    if (!before) return Err{std::move(before).error()};
    auto after = propagation::two_body::propagate(r1, v1, *dt2, mu, kPropagationIterations);
    if (!after) return Err{std::move(after).error()};
    // The fixes are labelled TEME so that the guarded solve takes them as they are: their axes are
    // the fits' common frame, which the caller puts back on the result.
    const auto fix = [](const time::ModifiedJulianDate& epoch, const iod::Vector3& position) {
        return CartesianState{epoch, CartesianVector{position}, std::nullopt, std::nullopt, core::ReferenceFrame::TEME};
    };
    const HerrickGibbsIOD problem{
        {fix(obs[0].epoch, before->position), fix(obs[1].epoch, r1), fix(obs[2].epoch, after->position)}, mu};
    return problem.solve();
}

// The seed satellite: the defaults of an empty Satellite, the span's id, the state as its orbit.
bodies::Satellite seed_satellite(const UCTCandidateSpan& span, CartesianState state,
                                 std::optional<CovarianceMatrix> covariance) {
    bodies::Satellite satellite;
    satellite.id = span.id;
    satellite.set_cartesian_state(std::move(state));
    satellite.covariance = std::move(covariance);
    return satellite;
}

// The midpoint of the best particle pair of the first two clouds at the later cloud epoch, or none
// when no pair has a distance.
Result<std::optional<CartesianState>, GroupingFailure> pair_seed_state(const HypothesisCloud& a,
                                                                       const HypothesisCloud& b, double mu) {
    const auto b_minus_a = grouping_seconds_between(b.epoch, a.epoch);
    if (!b_minus_a) return Err{b_minus_a.error()};
    const time::ModifiedJulianDate common = *b_minus_a >= 0.0 ? b.epoch : a.epoch;
    auto a_particles = propagate_cloud(a, std::nullopt, common, mu);
    if (!a_particles) return Err{std::move(a_particles).error()};
    auto b_particles = propagate_cloud(b, std::nullopt, common, mu);
    if (!b_particles) return Err{std::move(b_particles).error()};

    const auto spreads = [](const std::vector<PropagatedParticle>& particles) {
        std::vector<ParticleSpread> out;
        out.reserve(particles.size());
        for (const auto& particle : particles) out.push_back(particle_spread(particle.covariance));
        return out;
    };
    const auto best = best_particle_pair(*a_particles, spreads(*a_particles), *b_particles, spreads(*b_particles));
    if (!best) return std::optional<CartesianState>{};

    const auto& pa = (*a_particles)[best->first];
    const auto& pb = (*b_particles)[best->second];
    CartesianState state;
    state.epoch = common;
    state.reference_frame = pa.reference_frame;
    CartesianVector velocity;
    for (int k = 0; k < 3; ++k) {
        state.position.inner[k] = (pa.state[k] + pb.state[k]) * 0.5;
        velocity.inner[k] = (pa.state[k + 3] + pb.state[k + 3]) * 0.5;
    }
    state.velocity = velocity;
    return std::optional<CartesianState>{std::move(state)};
}

}  // namespace

std::vector<SpanFit> span_fits(const UCTCandidateSpan& span, const FitsByTrackletId& fits) {
    std::vector<SpanFit> out;
    out.reserve(span.tracklet_ids.size());
    for (const std::string& id : span.tracklet_ids) {
        const auto found = fits.find(id);
        if (found != fits.end()) out.push_back({&found->second, &id});
    }
    // The stored (days, nanoseconds, time-system code) order; equal keys keep the span's order.
    std::stable_sort(out.begin(), out.end(),
                     [](const SpanFit& x, const SpanFit& y) { return x.fit->epoch < y.fit->epoch; });
    return out;
}

UCTIODMethod resolve_method(UCTIODMethod method, const TrackletFit& f0, const TrackletFit& f1,
                            const TrackletFit& f2) noexcept {
    if (method != UCTIODMethod::Auto) return method;
    const bool ranged = measured_range(f0) || measured_range(f1) || measured_range(f2);
    return ranged ? UCTIODMethod::KarimiMortari : UCTIODMethod::Gauss;
}

Result<CartesianState, std::string> solve_triplet(const UCTIODDispatcher& dispatcher, const TrackletFit& f0,
                                                  const TrackletFit& f1, const TrackletFit& f2) {
    const UCTIODMethod method = resolve_method(dispatcher.iod_method, f0, f1, f2);
    const auto frame = f1.observer_state.reference_frame;
    if (f0.observer_state.reference_frame != frame || f2.observer_state.reference_frame != frame) {
        return Err{std::string(kMixedFrames) + std::string(core::variant_name(frame))};
    }
    // Solving a rotating frame's positions and lines of sight with inertial two-body dynamics
    // would seed a wrong orbit under a correct-looking label.
    if (frame != core::ReferenceFrame::TEME && frame != core::ReferenceFrame::J2000 &&
        frame != core::ReferenceFrame::GCRS) {
        return Err{std::string(kNonInertialFrame) + std::string(core::variant_name(frame))};
    }
    const double mu = dispatcher.mu;
    const AnglesOnlyTriplet obs = angles_records(f0, f1, f2);

    Result<CartesianState, std::string> solved = fail("");
    switch (method) {
        case UCTIODMethod::Auto:  // resolved above
        case UCTIODMethod::Gauss:
            solved = GaussIOD::solve(obs[0], obs[1], obs[2], mu, kSolverIterations);
            break;
        case UCTIODMethod::Lambert:
            return fail(kLambertNeedsPositions);
        case UCTIODMethod::HerrickGibbs:
            solved = solve_herrick_gibbs(obs, mu);
            break;
        case UCTIODMethod::Laplace:
            solved = LaplaceIOD::solve(obs, mu);
            break;
        case UCTIODMethod::DoubleR:
            solved = DoubleRIOD::solve(obs, mu, kSolverIterations);
            break;
        case UCTIODMethod::Gooding:
            solved = GoodingIOD::solve(obs, mu, kSolverIterations);
            break;
        case UCTIODMethod::MultiRevGauss: {
            auto candidates = MultiRevGaussIOD::solve(obs, mu, 0, kSolverIterations);
            if (!candidates) return Err{std::move(candidates).error()};
            if (candidates->empty()) return fail(kNoMultiRevCandidates);
            solved = std::move(candidates->front());
            break;
        }
        case UCTIODMethod::KarimiMortari:
            solved = KarimiMortariIOD::solve({measured_range(f0), measured_range(f1), measured_range(f2)}, obs, mu);
            break;
        case UCTIODMethod::ARSeed:
            return fail(kARSeedIsEnsemble);
    }
    if (!solved) return solved;
    // Whatever the method, an answer is a seed only when its two-body flight meets the three fitted
    // lines of sight: a state degrees off them would otherwise seed a wrong object. Measured ranges
    // over-determine the orbit, so their fits leave the noise and meet the looser bound.
    if (solved->velocity) {
        const bool ranged = method == UCTIODMethod::KarimiMortari &&
                            (measured_range(f0) || measured_range(f1) || measured_range(f2));
        const double tolerance = ranged ? iod::kRangedTolerance : iod::kSightingTolerance;
        auto miss = iod::largest_sighting_miss(obs, solved->position.inner, solved->velocity->inner, mu);
        if (!miss) return Err{std::move(miss).error()};
        if (!(*miss <= tolerance)) {
            std::string message(kMissesSightings);
            core::append_float_display(message, *miss);
            message += " rad (tolerance ";
            core::append_float_display(message, tolerance);
            message += " rad)";
            return Err{std::move(message)};
        }
    }
    solved->reference_frame = frame;
    solved->acceleration.reset();
    return solved;
}

std::optional<SpanSeed> classical_seed(const UCTCandidateSpan& span, CartesianState state) {
    if (!state.velocity) return std::nullopt;
    return SpanSeed{seed_satellite(span, std::move(state), std::nullopt), 0};
}

std::optional<std::pair<std::size_t, std::size_t>> best_particle_pair(
    std::span<const PropagatedParticle> a, std::span<const ParticleSpread> a_spreads,
    std::span<const PropagatedParticle> b, std::span<const ParticleSpread> b_spreads) noexcept {
    std::optional<std::pair<std::size_t, std::size_t>> best;
    double best_distance = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const PropagatedParticle& pa = a[i];
        const ParticleSpread& sa = a_spreads[i];
        for (std::size_t j = 0; j < b.size(); ++j) {
            const PropagatedParticle& pb = b[j];
            if (pa.reference_frame != pb.reference_frame) continue;
            const ParticleSpread& sb = b_spreads[j];
            if (best && sa.positive_definite && sb.positive_definite) {
                // Δᵀ C⁻¹ Δ ≥ |Δr|² / λ_max(C) ≥ |Δr|² / trace(C), and trace(C) = τ_a + τ_b.
                double r2 = 0.0;
                for (int k = 0; k < 3; ++k) {
                    const double d = pa.state[k] - pb.state[k];
                    r2 += d * d;
                }
                if (r2 > best_distance * (sa.trace + sb.trace)) continue;
            }
            const auto distance = particle_pair_distance(pa, pb);
            if (distance && (!best || *distance < best_distance)) {
                best = std::pair{i, j};
                best_distance = *distance;
            }
        }
    }
    return best;
}

Result<std::optional<SpanSeed>, GroupingFailure> seed_span(const UCTIODDispatcher& dispatcher,
                                                           const UCTCandidateSpan& span, const FitsByTrackletId& fits,
                                                           const CloudsByTrackletId* clouds) {
    using Seed = std::optional<SpanSeed>;
    const std::vector<SpanFit> members = span_fits(span, fits);
    if (members.empty()) return Seed{};

    if (members.size() >= 3) {
        auto state = solve_triplet(dispatcher, *members[0].fit, *members[1].fit, *members[2].fit);
        // A state without velocity counts as a failed solve: the clouds seed the span instead.
        if (state) {
            if (auto seed = classical_seed(span, std::move(*state))) return seed;
        }
    }

    // The clouds of every member, borrowed from the map where it has them; each computed one is
    // owned here until the span is done.
    std::vector<HypothesisCloud> computed;
    computed.reserve(members.size());
    std::vector<const HypothesisCloud*> member_clouds;
    member_clouds.reserve(members.size());
    const bool use_map = clouds != nullptr && !clouds->empty();
    for (const SpanFit& member : members) {
        const HypothesisCloud* cloud = nullptr;
        if (use_map) {
            const auto found = clouds->find(*member.tracklet_id);
            if (found != clouds->end()) cloud = found->second;
        }
        if (cloud == nullptr) {
            computed.push_back(dispatcher.hypothesize(*member.fit));
            cloud = &computed.back();
        }
        member_clouds.push_back(cloud);
    }
    std::uint64_t particle_count = 0;
    for (const HypothesisCloud* cloud : member_clouds) particle_count += cloud->size();

    if (member_clouds.size() >= 2) {
        auto midpoint = pair_seed_state(*member_clouds[0], *member_clouds[1], dispatcher.mu);
        if (!midpoint) return Err{std::move(midpoint).error()};
        if (*midpoint) {
            return Seed{SpanSeed{seed_satellite(span, std::move(**midpoint), std::nullopt), particle_count}};
        }
    }
    const HypothesisCloud& first = *member_clouds.front();
    if (first.is_empty()) return Seed{};
    const Hypothesis& hypothesis = first.hypotheses.front();
    return Seed{SpanSeed{seed_satellite(span, hypothesis.state, hypothesis.covariance), particle_count}};
}

Result<std::vector<std::optional<SpanSeed>>, GroupingFailure> seed_spans(const UCTIODDispatcher& dispatcher,
                                                                         std::span<const UCTCandidateSpan> spans,
                                                                         const FitsByTrackletId& fits,
                                                                         const CloudsByTrackletId* clouds) {
    // One slot per span, each written by its own task: the join is in span order whatever the
    // number of workers.
    std::vector<std::optional<Result<std::optional<SpanSeed>, GroupingFailure>>> slots(spans.size());
    core::parallel_for(spans.size(),
                       [&](std::size_t i) { slots[i].emplace(seed_span(dispatcher, spans[i], fits, clouds)); });
    std::vector<std::optional<SpanSeed>> seeds;
    seeds.reserve(spans.size());
    for (auto& slot : slots) {
        if (!*slot) return Err{std::move(*slot).error()};
        seeds.push_back(std::move(**slot));
    }
    return seeds;
}

std::uint64_t total_ar_particle_count(std::span<const std::optional<SpanSeed>> seeds) noexcept {
    std::uint64_t total = 0;
    for (const auto& seed : seeds) {
        if (seed) total += seed->ar_particle_count;
    }
    return total;
}

}  // namespace velunor::estimation::uct::iod_dispatcher
