/*
 * Turns a list of tracklets into the per-tracklet evidence that blocking, scoring and assembly
 * later read by input index. build_grouping_evidence runs its steps in dependency order: fits come
 * first because exclusion, motion models, clouds and keys read them, spreads and orbit poles read
 * the clouds, and scatters read the rate stored in the keys. evidence_selection maps the
 * configuration to the optional lists, so costly ones are built only when something reads them. A
 * tracklet without a fit keeps an empty slot and joins the excluded set, while a GroupingFailure
 * abandons the whole build.
 */
#include "estimation/uct/grouping_evidence.hpp"

#include <algorithm>
#include <cmath>
#include <variant>

#include "core/thread_pool.hpp"
#include "estimation/tracklet_fitting.hpp"
#include "estimation/uct/folded_samples.hpp"
#include "estimation/uct/hypothesis_clouds.hpp"

namespace velunor::estimation::uct {
namespace {

constexpr std::string_view kFitChecked = "fit checked";
constexpr std::string_view kEvidenceNoEntry = "no entry found for key";

// body(i) for i in [0, n): on the pool from `threshold` entries, serially below. Each entry writes
// its own slot, so the result is the same either way.
template <class Body>
void for_each_entry(std::size_t n, std::size_t threshold, Body&& body) {
    if (n >= threshold) {
        core::parallel_for(n, body);
    } else {
        for (std::size_t i = 0; i < n; ++i) body(i);
    }
}

// The first failure of a list of per-entry results, in input order.
std::optional<GroupingFailure> first_failure(std::vector<std::optional<GroupingFailure>>& failures) {
    for (auto& failure : failures) {
        // Scanning from the front makes the reported failure independent of which worker finished
        // first. The message is moved out, so the list must not be read afterwards.
        if (failure) return std::move(*failure);
    }
    return std::nullopt;
}

// Haversine form, all angles in radians; it keeps its precision for the tiny separations found
// inside a tracklet. The squared half-angle sines also absorb a wrap in right ascension: on the
// equator, 0.1 and 2π − 0.1 give sin²(π − 0.1) = sin²(0.1), hence a separation of 0.2 and not 2π −
// 0.2.
double great_circle_separation(double ra1, double dec1, double ra2, double dec2) noexcept {
    const double s_dec = std::sin((dec2 - dec1) * 0.5);
    const double s_ra = std::sin((ra2 - ra1) * 0.5);
    const double h = s_dec * s_dec + std::cos(dec1) * std::cos(dec2) * s_ra * s_ra;
    // Rounding can lift the root just above 1 for nearly opposite points, where asin would return
    // NaN; the clamp holds it at π.
    return 2.0 * std::asin(std::min(1.0, std::sqrt(h)));
}

// The element at index ⌊n/2⌋ after an ascending sort (the upper middle for an even count); NaNs
// sort last, which keeps the order strict.
double upper_median(std::vector<double>& values) {
    // The list must not be empty, since the middle element is dereferenced below. Four values {1,
    // 2, 3, 4} give index 2 and so 3, not the mean 2.5. The call also reorders the caller's list.
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    // A plain less-than would treat NaN as equal to every number and break the ordering
    // nth_element requires. With NaNs last, {NaN, 1, 2} sorts as 1, 2, NaN and yields 2, so NaN
    // comes back only when it reaches the middle position.
    std::nth_element(values.begin(), middle, values.end(),
                     [](double a, double b) { return a < b || (!std::isnan(a) && std::isnan(b)); });
    return *middle;
}

// Missing angles are recognised by comparing the message itself, so these two constants must stay
// identical to the texts fit_motion_model returns.
bool is_missing_angle_text(const std::string& text) {
    return text == tracklet_formation::kMissingRightAscension || text == tracklet_formation::kMissingDeclination;
}

}  // namespace

void ExcludedSet::insert(std::size_t index) {
    // The flag list grows on demand, and count rises only when a flag changes from 0 to 1.
    // Inserting index 4 twice therefore leaves count at 1, which matters because the build
    // subtracts size() from the number of tracklets.
    if (index >= flags.size()) flags.resize(index + 1, 0);
    if (flags[index] == 0) {
        flags[index] = 1;
        ++count;
    }
}

std::vector<std::size_t> ExcludedSet::indices() const {
    std::vector<std::size_t> out;
    out.reserve(count);
    for (std::size_t i = 0; i < flags.size(); ++i) {
        if (flags[i] != 0) out.push_back(i);
    }
    return out;
}

TrackletIdCounts count_tracklet_ids(std::span<const Tracklet> tracklets) {
    TrackletIdCounts counts;
    counts.reserve(tracklets.size());
    // A new id starts from a zero made by operator[], so ids A, B, A end as A = 2 and B = 1.
    for (const Tracklet& tracklet : tracklets) ++counts[tracklet.id];
    return counts;
}

Result<TrackletEvidenceView, GroupingFailure> GroupingEvidence::view(std::span<const Tracklet> tracklets,
                                                                     std::size_t index) const {
    // Only the fit is required here, not validity: a duplicate id that was fitted still gets a
    // view, so callers that need valid tracklets must ask is_valid themselves.
    if (index >= tracklets.size() || index >= fits.size() || index >= keys.size() || !fits[index]) {
        return Err{GroupingFailure::invariant(kFitChecked)};
    }
    TrackletEvidenceView out;
    const CadenceRateKey& key = keys[index];
    // Without a usable gap the cadence stays empty, so readers can tell "unknown" from a cadence
    // of zero.
    if (key.has_cadence) out.cadence = key.median_cadence;
    out.tracklet = &tracklets[index];
    out.fit = &*fits[index];
    // An absent list and an empty entry both leave the pointer null. Set pointers refer directly
    // into the evidence, so it must outlive the view and its lists must not be moved or resized
    // meanwhile.
    if (motion_models && index < motion_models->size() && (*motion_models)[index]) {
        out.motion_model = &*(*motion_models)[index];
    }
    if (clouds && index < clouds->size() && (*clouds)[index]) out.cloud = &*(*clouds)[index];
    if (spreads && index < spreads->size() && (*spreads)[index]) out.spread = &*(*spreads)[index];
    out.max_apparent_rate = key.max_apparent_rate;
    return out;
}

EvidenceSelection evidence_selection(const UCTCandidateGroupingConfig& config) {
    using S = UCTPairScoring;
    using A = UCTSpanAssembly;
    const auto& scoring = config.pair_scoring.strategy;
    const auto& assembly = config.assembly.strategy;
    const bool measurement_space = std::holds_alternative<S::MeasurementSpace>(scoring);
    const bool measurement_then_particle = std::holds_alternative<S::MeasurementThenParticle>(scoring);
    const bool pole_scope = std::holds_alternative<UCTPairBlocking::SkyRateTimeOrOrbitPole>(config.blocking.scope);
    EvidenceSelection selection;
    selection.motion_models = measurement_space || measurement_then_particle;
    // Every scorer except MeasurementSpace needs clouds; with MeasurementSpace they are built only
    // if blocking, assembly or recovery asks. MeasurementSpace with SkyRateTime blocking,
    // FitCheckSplit assembly and no leftover recovery thus builds none.
    selection.clouds = !measurement_space || pole_scope || std::holds_alternative<A::JointFitVerify>(assembly) ||
                       std::holds_alternative<A::TimeOrderedVerify>(assembly) || config.leftover_recovery.has_value();
    // The scoring variant holds one alternative at a time, so whichever scorer sets this flag also
    // makes measurement_space false and clouds true. Spreads are therefore never selected without
    // the clouds they summarise.
    selection.spreads = std::holds_alternative<S::ParticleMahalanobis>(scoring) ||
                        std::holds_alternative<S::WeightedParticleMahalanobis>(scoring) ||
                        std::holds_alternative<S::GMM>(scoring) ||
                        std::holds_alternative<S::JointFitChiSquared>(scoring) || measurement_then_particle;
    selection.fit_check_scatters = std::holds_alternative<A::FitCheckSplit>(assembly);
    selection.orbit_poles = pole_scope;
    return selection;
}

Result<std::vector<std::optional<TrackletFit>>, GroupingFailure> fit_tracklets(std::span<const Tracklet> tracklets) {
    const std::size_t n = tracklets.size();
    std::vector<std::optional<TrackletFit>> fits(n);
    std::vector<std::optional<GroupingFailure>> failures(n);
    // Both lists are sized before the loop, so workers write to separate elements without a lock
    // and nothing reallocates under them.
    for_each_entry(n, kParallelFitThreshold, [&](std::size_t i) {
        auto fitted = tracklet_fitting::fit(tracklets[i]);
        if (fitted) {
            fits[i] = std::move(*fitted);
        } else {
            failures[i] = GroupingFailure::epoch_difference(std::move(fitted).error());
        }
    });
    if (auto failure = first_failure(failures)) return Err{std::move(*failure)};
    return fits;
}

Result<CadenceRateKey, GroupingFailure> cadence_rate_key(std::span<const Observation> observations,
                                                         const TrackletFit& fit) {
    CadenceRateKey key;
    std::vector<double> gaps;
    // The size is unsigned, so subtracting 1 from an empty list would wrap to a huge reservation.
    if (observations.size() >= 2) gaps.reserve(observations.size() - 1);
    // The fit's own rate is the starting value, which gives even a single observation a rate.
    // Right-ascension motion shrinks with the cosine of declination: at 60° a rate of 2e-4 rad/s
    // with no declination rate counts as 1e-4.
    const double great_circle_rate =
        std::hypot(std::cos(fit.declination) * fit.right_ascension_rate, fit.declination_rate);
    // The start must be a number, because a NaN would make every later "greater than" test false
    // and block the pairwise rates.
    key.max_apparent_rate = std::isfinite(great_circle_rate) ? great_circle_rate : 0.0;
    for (std::size_t k = 0; k + 1 < observations.size(); ++k) {
        const auto& first = observations[k].topocentric_state;
        const auto& second = observations[k + 1].topocentric_state;
        auto dt = grouping_seconds_between(second.epoch, first.epoch);
        if (!dt) return Err{std::move(dt).error()};
        const double gap = std::abs(*dt);
        // The gap is recorded before the angles are checked, so a pair lacking angles still counts
        // towards the cadence although it adds no rate.
        if (gap != 0.0 && std::isfinite(gap)) gaps.push_back(gap);
        // Two observations at one epoch give neither a gap nor a rate; going on would divide by
        // zero.
        if (*dt == 0.0) continue;
        const auto& e1 = first.elements;
        const auto& e2 = second.elements;
        if (!e1.right_ascension || !e1.declination || !e2.right_ascension || !e2.declination) continue;
        const double separation =
            great_circle_separation(*e1.right_ascension, *e1.declination, *e2.right_ascension, *e2.declination);
        const double rate = separation / gap;
        // The key keeps the larger of the fitted rate and the fastest step between neighbours, so
        // a pairwise rate can raise the value but not lower it.
        if (std::isfinite(rate) && rate > key.max_apparent_rate) key.max_apparent_rate = rate;
    }
    if (!gaps.empty()) {
        key.has_cadence = true;
        // Observation times 0, 10, 10 and 40 s leave gaps of 10 and 30 s once the zero gap is
        // dropped; index 1 of the two makes the cadence 30 s.
        key.median_cadence = upper_median(gaps);
    }
    return key;
}

Result<FitCheckScatter, GroupingFailure> fit_check_scatter(const Tracklet& tracklet, double max_apparent_rate) {
    FitCheckScatter scatter;
    scatter.rate = std::isfinite(max_apparent_rate) && max_apparent_rate >= 0.0 ? max_apparent_rate : 0.0;

    // The default stands in for a tracklet without observations, where upper_median would have no
    // element to return.
    double median_sigma = kDefaultAngularSigma;
    if (!tracklet.observations.empty()) {
        std::vector<double> sigmas;
        sigmas.reserve(tracklet.observations.size());
        for (const Observation& observation : tracklet.observations) sigmas.push_back(angular_sigma(observation));
        median_sigma = upper_median(sigmas);
    }
    // Stored before the track fit is tried, so both early returns below hand back the observation
    // sigma as the scatter.
    scatter.angular_scatter = median_sigma;

    // The sampling helper takes a group of members; a one-element tracklet span with index 0 lets
    // it work on this tracklet alone.
    const std::size_t member = 0;
    auto samples =
        folded_angular_samples(std::span<const Tracklet>(&tracklet, 1), std::span<const std::size_t>(&member, 1));
    if (!samples) return Err{std::move(samples).error()};
    // A failed epoch difference was returned as an error above. Having no samples, or no quadratic
    // below, is only a lack of evidence and keeps the sigma.
    if (!*samples) return scatter;
    const auto fit = grouping::fit_folded_quadratic(**samples);
    if (!fit) return scatter;
    std::vector<double> residuals;
    residuals.reserve((*samples)->size());
    for (const FoldedAngularSample& sample : **samples) {
        const double x = fit->normalised_time(sample.time);
        // Right-ascension offsets are scaled by the cosine of declination so that both offsets are
        // angles on the sky and can be combined as a distance.
        const double d_ra = (sample.right_ascension - fit->right_ascension_at(x)) * std::cos(sample.declination);
        const double d_dec = sample.declination - fit->declination_at(x);
        residuals.push_back(std::sqrt(d_ra * d_ra + d_dec * d_dec));
    }
    // The median keeps a single stray sample from inflating the scatter. With a median sigma of
    // 1e-5, a median residual of 2e-5 gives 2.9652e-5 and replaces it, while 0.5e-5 gives
    // 0.7413e-5 and the sigma stands.
    const double robust = kRobustScale * upper_median(residuals);
    scatter.angular_scatter = std::isnan(robust) ? median_sigma : std::max(median_sigma, robust);
    return scatter;
}

Result<std::optional<TrackletMotionModel>, GroupingFailure> evidence_motion_model(const Tracklet& tracklet,
                                                                                  const TrackletFit& fit) {
    auto model = tracklet_formation::fit_motion_model(tracklet.observations, fit);
    if (model) return std::move(*model);
    // A missing angle only means no model; what remains is the epoch difference.
    if (is_missing_angle_text(model.error())) return std::optional<TrackletMotionModel>{};
    // Any message other than the two missing-angle texts becomes a failure that stops the whole
    // evidence build, not just this tracklet's model.
    return Err{GroupingFailure::epoch_difference(std::move(model).error())};
}

HypothesisCloud evidence_cloud(const TrackletFit& fit, const ARBounds& ar_bounds,
                               const AdmissibleRegionSampling& ar_sampling) {
    UCTIODDispatcher dispatcher;
    dispatcher.ar_bounds = ar_bounds;
    dispatcher.ar_sampling = ar_sampling;
    // The clouds and the spreads computed from them must share one gravitational parameter, so
    // cloud_spread is given the same constant.
    dispatcher.mu = kGroupingMu;
    return dispatcher.hypothesize(fit);
}

Result<GroupingEvidence, GroupingFailure> build_grouping_evidence(
    std::span<const Tracklet> tracklets, const EvidenceSelection& selection, const ARBounds& ar_bounds,
    const AdmissibleRegionSampling& ar_sampling, const TrackletIdCounts& id_counts,
    std::optional<std::span<const std::optional<TrackletFit>>> precomputed_fits, bool force_spreads) {
    const std::size_t n = tracklets.size();
    GroupingEvidence evidence;

    // 1. Fits.
    if (precomputed_fits) {
        // Only the first n entries are copied, and the resize pads a shorter list with empty fits.
        // Three fits for five tracklets leave entries 3 and 4 unfitted, and step 2 then excludes
        // them.
        evidence.fits.assign(
            precomputed_fits->begin(),
            precomputed_fits->begin() + static_cast<std::ptrdiff_t>(std::min(n, precomputed_fits->size())));
        evidence.fits.resize(n);
    } else {
        auto fits = fit_tracklets(tracklets);
        if (!fits) return Err{std::move(fits).error()};
        evidence.fits = std::move(*fits);
    }

    // 2. Excluded set: every occurrence of a repeated id, then every failed fit.
    evidence.excluded.flags.assign(n, 0);
    for (std::size_t i = 0; i < n; ++i) {
        const auto found = id_counts.find(tracklets[i].id);
        if (found == id_counts.end()) return Err{GroupingFailure::invariant(kEvidenceNoEntry)};
        // All occurrences of a repeated id are dropped, because later stages report tracklets by
        // id and could not tell them apart. Ids A, B, A exclude indices 0 and 2.
        if (found->second > 1 || !evidence.fits[i]) evidence.excluded.insert(i);
    }

    // 3. Motion models.
    if (selection.motion_models) {
        std::vector<std::optional<TrackletMotionModel>> models(n);
        std::vector<std::optional<GroupingFailure>> failures(n);
        for_each_entry(n, kParallelFitThreshold, [&](std::size_t i) {
            // The test is on the fit, not on the excluded set, so a fitted duplicate still gets
            // its model; clouds, spreads and keys follow the same rule.
            if (!evidence.fits[i]) return;
            auto model = evidence_motion_model(tracklets[i], *evidence.fits[i]);
            if (model) {
                models[i] = std::move(*model);
            } else {
                failures[i] = std::move(model).error();
            }
        });
        if (auto failure = first_failure(failures)) return Err{std::move(*failure)};
        // Assigned even if every entry is empty: a present list means it was selected, an absent
        // one that it was not.
        evidence.motion_models = std::move(models);
    }

    // 4. Hypothesis clouds.
    if (selection.clouds) {
        std::vector<std::optional<HypothesisCloud>> clouds(n);
        for_each_entry(n, kParallelCloudThreshold, [&](std::size_t i) {
            if (evidence.fits[i]) clouds[i] = evidence_cloud(*evidence.fits[i], ar_bounds, ar_sampling);
        });
        evidence.clouds = std::move(clouds);
    }

    // 5. Cloud spreads, once per tracklet: every pair reads them.
    const std::size_t valid_count = n - evidence.excluded.size();
    // Two valid tracklets form a single pair, so a precomputed spread would be read once; from
    // three on, each can serve several pairs. The subtraction above cannot wrap, since only
    // indices below n were inserted.
    if (evidence.clouds && selection.spreads && (valid_count >= 3 || force_spreads)) {
        const auto& clouds = *evidence.clouds;
        std::vector<std::optional<CloudSpread>> spreads(n);
        for_each_entry(n, kParallelCloudThreshold, [&](std::size_t i) {
            if (clouds[i]) spreads[i] = cloud_spread(*clouds[i], kGroupingMu);
        });
        evidence.spreads = std::move(spreads);
    }

    // 6. Keys.
    evidence.keys.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        // Unfitted tracklets keep the default key, whose zero rate is what step 7 passes on for
        // them.
        if (!evidence.fits[i]) continue;
        auto key = cadence_rate_key(tracklets[i].observations, *evidence.fits[i]);
        if (!key) return Err{std::move(key).error()};
        evidence.keys[i] = *key;
    }

    // 7. Fit-check scatters.
    if (selection.fit_check_scatters) {
        evidence.fit_check_scatters.reserve(n);
        for (std::size_t i = 0; i < n; ++i) {
            // Runs for unfitted and excluded tracklets too. Each turn either appends one entry or
            // ends the build, which keeps the list aligned with the input index.
            auto scatter = fit_check_scatter(tracklets[i], evidence.keys[i].max_apparent_rate);
            if (!scatter) return Err{std::move(scatter).error()};
            evidence.fit_check_scatters.push_back(*scatter);
        }
    }

    // 8. Orbit poles.
    if (selection.orbit_poles && evidence.clouds) {
        evidence.orbit_poles.reserve(n);
        for (const auto& cloud : *evidence.clouds) {
            // A tracklet without a cloud still appends an empty entry, so that later poles do not
            // shift to the wrong index.
            evidence.orbit_poles.push_back(cloud ? orbit_pole_cap(cloud->hypotheses) : std::nullopt);
        }
    }
    return evidence;
}

Result<GroupingEvidence, GroupingFailure> build_grouping_evidence(
    std::span<const Tracklet> tracklets, const UCTCandidateGroupingConfig& config, const TrackletIdCounts& id_counts,
    std::optional<std::span<const std::optional<TrackletFit>>> precomputed_fits, bool force_spreads) {
    return build_grouping_evidence(tracklets, evidence_selection(config), config.ar_bounds, config.ar_sampling,
                                   id_counts, precomputed_fits, force_spreads);
}

std::vector<Observation> member_observations(std::span<const Tracklet> tracklets,
                                             std::span<const std::size_t> members) {
    std::size_t total = 0;
    // Members must be valid indices into the tracklet list. Counting first lets the copy below
    // allocate once; a member listed twice is counted and copied twice.
    for (std::size_t member : members) total += tracklets[member].observations.size();
    std::vector<Observation> out;
    out.reserve(total);
    for (std::size_t member : members) {
        const auto& observations = tracklets[member].observations;
        out.insert(out.end(), observations.begin(), observations.end());
    }
    return out;
}

}  // namespace velunor::estimation::uct
