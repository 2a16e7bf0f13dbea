/*
 * Puts a proposed merge of tracklets through two tests and counts how the second one ends.
 * check_union_fit draws one quadratic sky track through the combined samples and returns residuals
 * scaled by their expected scatter, leaving the threshold to the caller. verify_merge fits orbits
 * from seed pairs and reduces the result to a VerificationOutcome, which
 * UCTVerificationTally::count turns into a counter. Both hand a GroupingFailure from their helpers
 * back as an error, while missing evidence is an ordinary answer: an empty optional in the first,
 * a refusal outcome in the second.
 */
#include "estimation/uct/merge_checks.hpp"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include "core/thread_pool.hpp"
#include "estimation/uct/folded_samples.hpp"
#include "estimation/uct/grouping_config.hpp"
#include "estimation/uct/grouping_evidence.hpp"
#include "estimation/uct/joint_fit.hpp"

namespace velunor::estimation::uct {

std::string_view tally_field_name(VerificationOutcome outcome) noexcept {
    switch (outcome) {
        case VerificationOutcome::Verified:
            return "verified";
        case VerificationOutcome::Unhypothesizable:
            return "unhypothesizable";
        case VerificationOutcome::EmptyRegion:
            return "empty_region";
        case VerificationOutcome::Unverifiable:
            return "unverifiable";
        case VerificationOutcome::Contradicted:
            return "contradicted";
    }
    // Reached only by a value outside the enumerators; count adds nothing for such a value.
    return "unverifiable";
}

void UCTVerificationTally::count(VerificationOutcome outcome) noexcept {
    switch (outcome) {
        case VerificationOutcome::Verified:
            ++verified;
            break;
        case VerificationOutcome::Unhypothesizable:
            ++unhypothesizable;
            break;
        case VerificationOutcome::EmptyRegion:
            ++empty_region;
            break;
        case VerificationOutcome::Unverifiable:
            ++unverifiable;
            break;
        case VerificationOutcome::Contradicted:
            ++contradicted;
            break;
    }
}

std::uint64_t UCTVerificationTally::total() const noexcept { return verified + refused(); }

std::uint64_t UCTVerificationTally::refused() const noexcept {
    return unhypothesizable + empty_region + unverifiable + contradicted;
}

std::optional<double> UCTVerificationTally::evidence_starved_fraction() const noexcept {
    const std::uint64_t refused_count = refused();
    if (refused_count == 0) return std::nullopt;
    // Contradicted merges had evidence, so they count in the divisor but not here. With
    // unhypothesizable 1, unverifiable 2 and contradicted 1 the result is 3 / 4 = 0.75; verified
    // merges play no part.
    const std::uint64_t starved = unhypothesizable + empty_region + unverifiable;
    return static_cast<double>(starved) / static_cast<double>(refused_count);
}

std::string repr(const UCTVerificationTally& tally) {
    return "UCTVerificationTally(verified=" + std::to_string(tally.verified) +
           ", unhypothesizable=" + std::to_string(tally.unhypothesizable) +
           ", empty_region=" + std::to_string(tally.empty_region) +
           ", unverifiable=" + std::to_string(tally.unverifiable) +
           ", contradicted=" + std::to_string(tally.contradicted) + ")";
}

namespace grouping {

Result<std::optional<UnionFitCheck>, GroupingFailure> check_union_fit(std::span<const Tracklet> tracklets,
                                                                      std::span<const std::size_t> members,
                                                                      std::span<const FitCheckScatter> scatters,
                                                                      double k_sigma) {
    // Two layers are unwrapped in turn: the Result carries a failure, and the optional inside it
    // says whether there are samples. Both must be tested before the double dereference below.
    auto collected = folded_angular_samples(tracklets, members);
    if (!collected) return Err{std::move(collected).error()};
    if (!*collected) return std::optional<UnionFitCheck>{};
    const std::vector<FoldedAngularSample>& samples = **collected;
    const std::optional<FoldedQuadraticFit> fit = fit_folded_quadratic(samples);
    if (!fit) return std::optional<UnionFitCheck>{};

    // (member, sum of q, sample count), one entry per member in order of first appearance.
    std::vector<std::pair<std::size_t, std::pair<double, std::size_t>>> per_member;
    double total = 0.0;
    for (const FoldedAngularSample& sample : samples) {
        // A member without a scatter ends the check; skipping its samples would give a statistic
        // for a smaller set than was asked about.
        if (sample.member >= scatters.size()) return std::optional<UnionFitCheck>{};
        const double scatter = scatters[sample.member].angular_scatter;
        const double rate = scatters[sample.member].rate;
        const double x = fit->normalised_time(sample.time);
        // Leverage: the squared length of L⁻¹ (1, x, x²).
        const double z0 = 1.0 / fit->l00;
        // Forward substitution: each component uses the ones before it, so the order is fixed.
        const double z1 = (x - fit->l10 * z0) / fit->l11;
        const double z2 = (x * x - fit->l20 * z0 - fit->l21 * z1) / fit->l22;
        const double leverage = z0 * z0 + z1 * z1 + z2 * z2;
        // A quadratic holds the track near the centre; farther out the allowance grows with what
        // the tracklet's own rate could bend it by.
        const double lever = std::abs(sample.time - fit->centre);
        // The smaller of two growth laws is used. They cross where rate * lever is 1 / 7.5, about
        // 0.133: at 0.1 the quadratic gives 0.075 and wins over 0.1, at 0.2 it gives 0.3 and the
        // linear 0.2 is taken.
        const double linear = rate * lever;
        const double quadratic = 7.5 * rate * rate * lever * lever;
        const double curvature = std::isnan(quadratic) ? linear : std::min(linear, quadratic);
        // Dividing by k_sigma means that a residual as large as the bend scores at most k_sigma.
        // With curvature 0.03 and k_sigma 3 the allowance is 0.01, so a residual of 0.03 gives at
        // most sqrt(9) = 3.
        const double allowance = curvature / k_sigma;
        const double variance =
            scatter * scatter * (1.0 + leverage) + sample.sigma * sample.sigma + allowance * allowance;
        // The negated comparison also refuses a NaN variance, which a plain test for <= 0 would
        // let through.
        if (!(variance > 0.0) || !std::isfinite(variance)) return std::optional<UnionFitCheck>{};
        // The cosine turns a right ascension difference into an angle on the sky. Full turns are
        // not removed here, so the samples and the fit must share one continuous branch.
        const double residual =
            std::hypot((sample.right_ascension - fit->right_ascension_at(x)) * std::cos(sample.declination),
                       sample.declination - fit->declination_at(x));
        const double q = residual * residual / variance;
        total += q;
        auto found = std::find_if(per_member.begin(), per_member.end(),
                                  [&](const auto& entry) { return entry.first == sample.member; });
        if (found == per_member.end()) {
            per_member.push_back({sample.member, {q, 1}});
        } else {
            found->second.first += q;
            ++found->second.second;
        }
    }
    std::sort(per_member.begin(), per_member.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    UnionFitCheck check;
    // The mean runs over samples, not members. If one member has q of 1 and 1 and another a single
    // q of 16, this is sqrt(18 / 3) = 2.45, while their own residuals are 1 and 4.
    check.statistic = std::sqrt(total / static_cast<double>(samples.size()));
    check.member_residuals.reserve(per_member.size());
    for (const auto& [member, sum_count] : per_member) {
        check.member_residuals.emplace_back(member, std::sqrt(sum_count.first / static_cast<double>(sum_count.second)));
    }
    return std::optional<UnionFitCheck>{std::move(check)};
}

Result<VerificationOutcome, GroupingFailure> verify_merge(std::span<const Tracklet> tracklets,
                                                          const GroupingEvidence& evidence,
                                                          std::span<const std::size_t> members_a,
                                                          std::span<const std::size_t> members_b,
                                                          std::size_t endpoint_a, std::size_t endpoint_b,
                                                          double gate_chi2, std::uint64_t max_pairs) {
    // The first missing piece of evidence names the cause, so these checks must stay ahead of the
    // seed search.
    if (!evidence.clouds) return VerificationOutcome::Unhypothesizable;
    const auto& clouds = *evidence.clouds;
    const auto cloud_of = [&](std::size_t index) -> const HypothesisCloud* {
        return index < clouds.size() && clouds[index] ? &*clouds[index] : nullptr;
    };
    const HypothesisCloud* cloud_a = cloud_of(endpoint_a);
    const HypothesisCloud* cloud_b = cloud_of(endpoint_b);
    if (cloud_a == nullptr || cloud_b == nullptr) return VerificationOutcome::Unhypothesizable;
    if (cloud_a->hypotheses.empty() || cloud_b->hypotheses.empty()) return VerificationOutcome::EmptyRegion;

    std::vector<Observation> union_observations = member_observations(tracklets, members_a);
    std::vector<Observation> b_side = member_observations(tracklets, members_b);
    union_observations.insert(union_observations.end(), std::make_move_iterator(b_side.begin()),
                              std::make_move_iterator(b_side.end()));
    // Spreads are optional: a null here is passed on to the seed search, whereas a missing cloud
    // refuses the merge.
    const auto spread_of = [&](std::size_t index) -> const CloudSpread* {
        if (!evidence.spreads || index >= evidence.spreads->size() || !(*evidence.spreads)[index]) return nullptr;
        return &*(*evidence.spreads)[index];
    };
    auto searched = joint_fit_seeds(*cloud_a, *cloud_b, spread_of(endpoint_a), spread_of(endpoint_b),
                                    std::make_shared<const std::vector<Observation>>(std::move(union_observations)),
                                    max_pairs, kGroupingMu);
    if (!searched) return Err{std::move(searched).error()};
    if (!*searched) return VerificationOutcome::Unverifiable;
    const JointFitSetup& setup = **searched;

    // Seeds are fitted a pool's width at a time and examined in seed order, so the answer depends
    // only on the seed order: fits beyond the deciding seed of a batch are discarded.
    const std::size_t width = std::max<std::size_t>(1, core::thread_count());
    // One slot per fit of a batch, reused by the next batch. With width 4 and 10 seeds the batches
    // are 4, 4 and 2, and the last one rewrites and reads slots 0 and 1 only.
    std::vector<std::optional<double>> fitted(std::min(width, setup.seeds.size()));
    std::uint64_t exceeded = 0;
    for (std::size_t start = 0; start < setup.seeds.size(); start += width) {
        const std::size_t batch = std::min(width, setup.seeds.size() - start);
        // Each call writes its own slot of fitted, so parallel calls need no lock around it.
        const auto fit_one = [&](std::size_t i) {
            const JointFitSeed& seed = setup.seeds[start + i];
            fitted[i] = fit_seed(setup, seed.index_a, seed.index_b);
        };
        if (batch == 1) {
            fit_one(0);
        } else {
            core::parallel_for(batch, fit_one);
        }
        for (std::size_t i = 0; i < batch; ++i) {
            // A seed whose fit gave no RMS does not use up max_pairs.
            if (!fitted[i]) continue;
            const double rms = *fitted[i];
            // The gate applies to the squared RMS and equality passes: with gate_chi2 4 an RMS of
            // 2 verifies, while 2.1 gives 4.41 and counts as exceeded.
            if (rms * rms <= gate_chi2) return VerificationOutcome::Verified;
            if (++exceeded >= max_pairs) return VerificationOutcome::Contradicted;
        }
    }
    return exceeded > 0 ? VerificationOutcome::Contradicted : VerificationOutcome::Unverifiable;
}

}  // namespace grouping
}  // namespace velunor::estimation::uct
