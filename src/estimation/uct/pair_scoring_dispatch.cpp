/*
 * Judges whether two tracklets can be one object, giving compatible with a score in [0, 1],
 * incompatible, or cannot-judge, while errors such as a failed epoch difference travel separately
 * as failures. `score_pair` is the entry: it gathers both evidence views, lets the same-sensor
 * contradiction test reject the pair, and only then hands it to the configured strategy. The
 * strategies compare motion on the sky, orbital element ranges, Lambert transfers or hypothesis
 * clouds, and the cascade falls from the first of these to the last when the first can't decide.
 * Nothing is kept between calls, so a verdict depends on the arguments alone.
 */
#include "estimation/uct/pair_scoring_dispatch.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <type_traits>
#include <variant>
#include <vector>

#include "elements/keplerian.hpp"
#include "estimation/iod/lambert.hpp"
#include "estimation/uct/statistical_scorers.hpp"
#include "eop/epoch_numbers.hpp"

namespace velunor::estimation::uct {
namespace {

constexpr double kDefaultSigma = 4.848136811095359e-6;  // one arcsecond [rad]

// The haversine separation of two directions [rad].
[[nodiscard]] double sky_separation(double ra1, double dec1, double ra2, double dec2) noexcept {
    // Half-angle sines keep precision for tiny separations, where the arccosine of a cosine near 1
    // would lose digits. Right ascensions on either side of the 0/2π wrap need no care: a shift of
    // 2π only flips the sign of `sa`, which is squared.
    const double sd = std::sin((dec2 - dec1) / 2.0);
    const double sa = std::sin((ra2 - ra1) / 2.0);
    const double h = sd * sd + std::cos(dec1) * std::cos(dec2) * sa * sa;
    // Rounding can lift the root slightly above 1 for nearly opposite directions, and asin would
    // then return NaN.
    return 2.0 * std::asin(std::min(1.0, std::sqrt(h)));
}

// The sensor's angular noise when present, finite and positive, else one arcsecond.
[[nodiscard]] double pair_angular_sigma(const Observation& observation) noexcept {
    const auto& sigma = observation.sensor.angular_noise;
    if (sigma && std::isfinite(*sigma) && *sigma > 0.0) return *sigma;
    return kDefaultSigma;
}

// Accepts both strategies that hold these four fields, so the first stage of the cascade runs
// exactly the test of the plain measurement strategy. The cascade's `gate_chi2` isn't part of it
// and is used later, in `score_pair`.
[[nodiscard]] MeasurementGates gates_of(const auto& strategy) noexcept {
    return {strategy.max_angular_residual, strategy.max_rate_residual, strategy.max_gap,
            strategy.cross_night_tolerance};
}

// Both clouds present with at least one hypothesis each.
[[nodiscard]] bool clouds_usable(const TrackletEvidenceView& a, const TrackletEvidenceView& b) noexcept {
    return a.cloud != nullptr && b.cloud != nullptr && !a.cloud->hypotheses.empty() && !b.cloud->hypotheses.empty();
}

[[nodiscard]] Result<PairVerdict, GroupingFailure> statistical(const TrackletEvidenceView& a,
                                                               const TrackletEvidenceView& b,
                                                               const UCTPairScoring& scoring) {
    // Must come before the call below, which dereferences both clouds. A missing tracklet, by
    // contrast, is tolerated and passed on as an empty observation span.
    if (!clouds_usable(a, b)) return PairVerdict::cannot_judge();
    const std::span<const Observation> none;
    return score_statistical_pair(*a.cloud, *b.cloud, a.spread, b.spread,
                                  a.tracklet != nullptr ? std::span<const Observation>(a.tracklet->observations) : none,
                                  b.tracklet != nullptr ? std::span<const Observation>(b.tracklet->observations) : none,
                                  scoring, kGroupingMu);
}

// One (product, i, j) candidate of the boundary-value strategy.
struct WeightedPair {
    double product;
    std::size_t i;
    std::size_t j;
};

// Greatest product first; equal products by smaller i, then smaller j. NaN products come last
// (in index order) so that the order stays total.
[[nodiscard]] bool heavier(const WeightedPair& x, const WeightedPair& y) noexcept {
    // NaN compares false both ways, so without this step it would count as equal to 0.3 and to 0.2
    // although those two differ, and the sorts in `score_boundary_value_iod` need a consistent
    // order. When just one product is NaN, x goes first exactly if y holds it.
    const bool x_nan = std::isnan(x.product);
    const bool y_nan = std::isnan(y.product);
    if (x_nan != y_nan) return y_nan;
    if (!x_nan && x.product != y.product) return x.product > y.product;
    if (x.i != y.i) return x.i < y.i;
    return x.j < y.j;
}

// Whether Δt exceeds the period of a bound orbit through this state.
[[nodiscard]] bool longer_than_period(const elements::CartesianVector& r, const elements::CartesianVector& v, double dt,
                                      double mu) noexcept {
    const double radius = elements::magnitude(r);
    // Avoids dividing by zero below. False means only that no period rules the pair out.
    if (radius == 0.0) return false;
    const double energy = elements::dot(v, v) / 2.0 - mu / radius;
    // Parabolic and hyperbolic orbits have no period; the negated test also sends a NaN energy
    // this way.
    if (!(energy < 0.0)) return false;
    // Semi-major axis from the orbital energy, then Kepler's third law. A circular orbit at 7000
    // km with mu = 398600.4 km³/s² has an energy of about -28.47 km²/s², so a = 7000 km and the
    // period is about 5828 s.
    const double a = -mu / (2.0 * energy);
    const double period = 2.0 * std::numbers::pi * std::sqrt(a * a * a / mu);
    return dt > period;
}

}  // namespace

// Returns the first band whose upper edge the rate doesn't exceed, so a rate equal to an edge
// belongs to the lower band. This relies on the edges being in ascending order.
std::optional<unsigned> scoring_rate_band(double rate) noexcept {
    for (unsigned band = 0; band < 4; ++band) {
        if (rate <= kScoringRateBandEdges[band]) return band;
    }
    return std::nullopt;  // above the last edge, or NaN
}

// True only when the evidence shows that one object can't have made both arcs; false covers "no
// conflict" as well as "not enough data", so the caller goes on to its strategy. Both `tracklet`
// pointers must be set, and the observations must be in time order, because the arc ends and the
// walk in step 3 depend on it.
Result<bool, GroupingFailure> same_sensor_contradiction(const TrackletEvidenceView& first,
                                                        const TrackletEvidenceView& second) {
    const Tracklet& a = *first.tracklet;
    const Tracklet& b = *second.tracklet;
    if (a.sensor_id != b.sensor_id) return false;
    // 1. The shorter cadence, or the one there is.
    std::optional<double> cadence;
    if (first.cadence && second.cadence) {
        cadence = std::min(*first.cadence, *second.cadence);
    } else if (first.cadence) {
        cadence = first.cadence;
    } else {
        cadence = second.cadence;
    }
    if (!cadence) return false;
    const double limit = *cadence;
    // 2. The arcs must overlap or come within one cadence of each other.
    if (a.observations.empty() || b.observations.empty()) return false;
    const auto epoch = [](const Observation& o) -> const time::ModifiedJulianDate& {
        return o.topocentric_state.epoch;
    };
    // Start of b minus end of a, and below the reverse; overlapping arcs make both negative. With
    // a over 0–60 s and b over 75–120 s, g1 is 15 s: a 10 s cadence ends the test here, a 20 s
    // cadence lets it go on.
    auto g1 = grouping_seconds_between(epoch(b.observations.front()), epoch(a.observations.back()));
    if (!g1) return Err{std::move(g1).error()};
    auto g2 = grouping_seconds_between(epoch(a.observations.front()), epoch(b.observations.back()));
    if (!g2) return Err{std::move(g2).error()};
    if (*g1 > limit || *g2 > limit) return false;
    // 3. The closest observations in time, by a merge walk.
    std::size_t i = 0;
    std::size_t j = 0;
    std::size_t best_i = 0;
    std::size_t best_j = 0;
    double best = std::numeric_limits<double>::infinity();
    bool found = false;
    // Moves past the earlier of the two observations at each step, since later ones of the other
    // arc can only be farther from it; this takes linear time. For a at 0, 10, 20 s and b at 14,
    // 24 s the gaps are 14, 4, 6 and 4 s, so the pair (10, 14) is kept: an equal gap doesn't
    // replace the first.
    while (i < a.observations.size() && j < b.observations.size()) {
        auto d = grouping_seconds_between(epoch(b.observations[j]), epoch(a.observations[i]));
        if (!d) return Err{std::move(d).error()};
        const double gap = std::abs(*d);
        if (!found || gap < best) {
            best = gap;
            best_i = i;
            best_j = j;
            found = true;
        }
        if (*d > 0.0) {
            ++i;
        } else {
            ++j;
        }
    }
    // Needed although step 2 passed: overlapping arcs can still have no two observations within a
    // cadence, for instance when b lies inside a long hole in a.
    if (!found || !(best <= limit)) return false;
    // 4. Both must carry angles.
    const auto& ea = a.observations[best_i].topocentric_state.elements;
    const auto& eb = b.observations[best_j].topocentric_state.elements;
    if (!ea.right_ascension || !ea.declination || !eb.right_ascension || !eb.declination) return false;
    // 5. The faster apparent rate.
    const double ra = first.max_apparent_rate;
    const double rb = second.max_apparent_rate;
    // Checked before the maximum because std::max with a NaN returns one or the other depending on
    // argument order.
    if (std::isnan(ra) || std::isnan(rb)) return false;
    const double rate = std::max(ra, rb);
    if (!std::isfinite(rate) || rate < 0.0) return false;
    // 6. The motion allowance plus five sigma of the two measurements.
    const double s1 = pair_angular_sigma(a.observations[best_i]);
    const double s2 = pair_angular_sigma(b.observations[best_j]);
    const double reach = best * rate;
    // The curvature term is capped at the reach, so motion can contribute at most twice the reach.
    // With 10 s between the observations and 1e-4 rad/s, the reach is 1e-3 rad and the motion part
    // at most 2e-3 rad, before the measurement noise is added.
    const double allowance = std::min(reach, kPositionCurvatureFactor * rate * rate * best * best) + reach +
                             kFiveSigma * std::sqrt(s1 * s1 + s2 * s2);
    if (!std::isfinite(allowance)) return false;
    // 7. Farther apart than that contradicts one object.
    const double separation =
        sky_separation(*ea.right_ascension, *ea.declination, *eb.right_ascension, *eb.declination);
    // Two directions are never more than π apart, so an allowance of π or more can't produce a
    // contradiction.
    return separation > std::min(allowance, std::numbers::pi);
}

// Missing or unusable inputs give cannot-judge, while a failed rate or position test gives
// incompatible; the cascade depends on this difference. Both tracklets must be set, and so must
// both fits once the sensors match, whereas motion models may be null.
Result<PairVerdict, GroupingFailure> score_measurement_space(const TrackletEvidenceView& a,
                                                             const TrackletEvidenceView& b,
                                                             const MeasurementGates& gates) {
    // 1. Only arcs of one sensor are compared in its measurement space.
    if (a.tracklet->sensor_id != b.tracklet->sensor_id) return PairVerdict::cannot_judge();
    // 2.-3. The fit-epoch gap, folded by whole sidereal days beyond max_gap.
    auto gap = grouping_seconds_between(b.fit->epoch, a.fit->epoch);
    if (!gap) return Err{std::move(gap).error()};
    double t = *gap;
    // With a max_gap of 3600 s, a tolerance of 1800 s and a sidereal day of about 86164 s, a gap
    // of 173000 s rounds to 2 days and leaves about 672 s, which is accepted and becomes the
    // prediction time.
    if (std::abs(t) > time::in_seconds(gates.max_gap)) {
        const double days = std::round(t / kSiderealDay);
        t -= days * kSiderealDay;
        // A gap that rounds to zero days hasn't been folded, so it stays beyond max_gap and is
        // refused here even if the cross-night tolerance is wider than max_gap.
        if (std::abs(days) < 1.0 || std::abs(t) > time::in_seconds(gates.cross_night_tolerance)) {
            return PairVerdict::cannot_judge();
        }
    }
    // A NaN gap fails both comparisons above and would otherwise reach the motion models.
    if (!std::isfinite(t)) return PairVerdict::cannot_judge();
    // 4. Both motion models.
    if (a.motion_model == nullptr || b.motion_model == nullptr) return PairVerdict::cannot_judge();
    // 5.-6. Forward prediction and the rate bands.
    const auto forward = tracklet_formation::motion_continuity(*a.motion_model, *b.motion_model, t);
    const double u = forward.rate_a;
    const double w = forward.rate_b;
    const auto band_u = scoring_rate_band(u);
    const auto band_w = scoring_rate_band(w);
    if (!band_u || !band_w) return PairVerdict::cannot_judge();
    // Neighbouring bands pass, since a rate near an edge may fall on either side: 1 and 2 go on, 0
    // and 2 don't. The bands are unsigned, so the smaller is subtracted from the larger to avoid
    // wrapping.
    if ((*band_u > *band_w ? *band_u - *band_w : *band_w - *band_u) > 1) return PairVerdict::incompatible();
    // 7. Reverse prediction.
    const auto reverse = tracklet_formation::motion_continuity(*b.motion_model, *a.motion_model, -t);
    // 8. The envelope rate and lever arm.
    const double rate = std::isnan(u) ? w : (std::isnan(w) ? u : std::max(u, w));
    const double tau = std::abs(t);
    // 9. Rate test.
    const double rate_sigma = gates.max_rate_residual / kFiveSigma;
    // The allowed rate change grows with the time gap but is capped at the rate itself; at zero
    // gap it vanishes.
    const double curvature_rate = std::min(rate, kRateCurvatureFactor * rate * rate * tau) / kFiveSigma;
    const double rate_variance = curvature_rate * curvature_rate + rate_sigma * rate_sigma + forward.rate_variance;
    if (!(rate_variance > 0.0) || !std::isfinite(rate_variance)) return PairVerdict::cannot_judge();
    const double z_rate = std::abs(w - u) / std::sqrt(rate_variance) / kFiveSigma;
    if (z_rate > 1.0) return PairVerdict::incompatible();
    // 10. Position allowance per axis.
    const double curvature = std::min(tau * rate, kPositionCurvatureFactor * rate * rate * tau * tau) / kFiveSigma;
    const double along_allowance = curvature * curvature;
    const double cross_allowance = kCrossTrackCurvatureShare * kCrossTrackCurvatureShare * curvature * curvature;
    const double angular_sigma_sq =
        (gates.max_angular_residual / kFiveSigma) * (gates.max_angular_residual / kFiveSigma);
    // 11.-12. Forward and reverse position tests.
    double z_position[2] = {0.0, 0.0};
    const MotionContinuityEvidence* sides[2] = {&forward, &reverse};
    for (int k = 0; k < 2; ++k) {
        const auto& e = *sides[k];
        const double g_along = angular_sigma_sq + e.along_variance + along_allowance;
        const double g_cross = angular_sigma_sq + e.cross_variance + cross_allowance;
        if (!(g_along > 0.0) || !std::isfinite(g_along) || !(g_cross > 0.0) || !std::isfinite(g_cross)) {
            return PairVerdict::cannot_judge();
        }
        // Each axis is normalised by its own variance and the two are combined as an ellipse.
        // Residuals at 0.6 of the along limit and 0.8 of the cross limit give z = 1, the very
        // edge, because only values above 1 are rejected.
        const double z =
            std::sqrt(e.along_residual * e.along_residual / g_along + e.cross_residual * e.cross_residual / g_cross) /
            kFiveSigma;
        if (z > 1.0) return PairVerdict::incompatible();
        z_position[k] = z;
    }
    // 13. The worst of the three normalised tests decides the score.
    const double worst = std::max({z_position[0], z_rate, z_position[1]});
    return PairVerdict::compatible(std::clamp(1.0 - worst, 0.0, 1.0));
}

std::optional<CloudElementRanges> cloud_element_ranges(const HypothesisCloud& cloud, double mu) {
    std::optional<CloudElementRanges> ranges;
    for (const auto& hypothesis : cloud.hypotheses) {
        auto elements = elements::to_keplerian(hypothesis.state, mu);
        // A state without Keplerian elements is left out instead of failing the cloud; if none
        // converts, the result stays empty and the overlap scorer answers cannot-judge.
        if (!elements) continue;
        const double a = elements->semi_major_axis;
        const double e = elements->eccentricity;
        const double i = elements->inclination;
        if (!ranges) {
            // The first converted hypothesis seeds all six bounds, so no artificial starting value
            // can end up in a range.
            ranges = CloudElementRanges{a, a, e, e, i, i};
            continue;
        }
        ranges->semi_major_axis_min = std::min(ranges->semi_major_axis_min, a);
        ranges->semi_major_axis_max = std::max(ranges->semi_major_axis_max, a);
        ranges->eccentricity_min = std::min(ranges->eccentricity_min, e);
        ranges->eccentricity_max = std::max(ranges->eccentricity_max, e);
        ranges->inclination_min = std::min(ranges->inclination_min, i);
        ranges->inclination_max = std::max(ranges->inclination_max, i);
    }
    return ranges;
}

PairVerdict score_element_range_overlap(const HypothesisCloud* a, const HypothesisCloud* b,
                                        const UCTPairScoring::ElementRangeOverlap& parameters, double mu) {
    if (a == nullptr || b == nullptr) return PairVerdict::cannot_judge();
    const auto ra = cloud_element_ranges(*a, mu);
    if (!ra) return PairVerdict::cannot_judge();
    const auto rb = cloud_element_ranges(*b, mu);
    if (!rb) return PairVerdict::cannot_judge();
    // The overlapping share of the two padded intervals' hull.
    const auto fraction = [](double lo_a, double hi_a, double lo_b, double hi_b, double tolerance) {
        // Semi-major axes of 7000–7100 km and 7080–7200 km with a tolerance of 10 km become
        // 6990–7110 and 7070–7210: 40 km shared out of a 220 km hull, a fraction of about 0.18.
        lo_a -= tolerance;
        hi_a += tolerance;
        lo_b -= tolerance;
        hi_b += tolerance;
        const double span = std::max(hi_a, hi_b) - std::min(lo_a, lo_b);
        // Two point-like ranges with no padding would give 0/0, so they count as full overlap when
        // they coincide.
        if (span <= kDegenerateIntervalSpan) return std::abs(lo_a - lo_b) <= kDegenerateIntervalSpan ? 1.0 : 0.0;
        const double shared = std::max(0.0, std::min(hi_a, hi_b) - std::max(lo_a, lo_b));
        return std::clamp(shared / span, 0.0, 1.0);
    };
    const double fa = fraction(ra->semi_major_axis_min, ra->semi_major_axis_max, rb->semi_major_axis_min,
                               rb->semi_major_axis_max, parameters.semi_major_axis_tolerance);
    const double fe = fraction(ra->eccentricity_min, ra->eccentricity_max, rb->eccentricity_min, rb->eccentricity_max,
                               parameters.eccentricity_tolerance);
    const double fi = fraction(ra->inclination_min, ra->inclination_max, rb->inclination_min, rb->inclination_max,
                               parameters.inclination_tolerance);
    // The worst of the three elements decides, so good agreement in two can't hide a mismatch in
    // the third. NaN is tested on each fraction because std::min may drop it, depending on its
    // position.
    const double overlap = std::min({fa, fe, fi});
    if (std::isnan(fa) || std::isnan(fe) || std::isnan(fi) || !(overlap >= parameters.min_overlap_fraction)) {
        return PairVerdict::incompatible();
    }
    return PairVerdict::compatible(overlap);
}

Result<PairVerdict, GroupingFailure> score_boundary_value_iod(const HypothesisCloud* a, const HypothesisCloud* b,
                                                              const UCTPairScoring::BoundaryValueIOD& parameters,
                                                              double mu) {
    if (a == nullptr || b == nullptr || a->hypotheses.empty() || b->hypotheses.empty()) {
        return PairVerdict::cannot_judge();
    }
    const std::size_t na = a->hypotheses.size();
    const std::size_t nb = b->hypotheses.size();
    // 2. The max_pairs heaviest hypothesis pairs, heaviest first.
    const std::uint64_t total = (na > std::numeric_limits<std::uint64_t>::max() / nb)
                                    ? std::numeric_limits<std::uint64_t>::max()
                                    : static_cast<std::uint64_t>(na) * nb;
    const std::uint64_t kept = std::min<std::uint64_t>(parameters.max_pairs, total);
    if (kept == 0) return PairVerdict::cannot_judge();
    std::vector<WeightedPair> candidates;
    candidates.reserve(na * nb);
    for (std::size_t i = 0; i < na; ++i) {
        for (std::size_t j = 0; j < nb; ++j) {
            candidates.push_back({a->hypotheses[i].weight * b->hypotheses[j].weight, i, j});
        }
    }
    const auto keep = static_cast<std::size_t>(kept);
    // Only the kept head needs sorting. Since `heavier` also orders ties by index, both branches
    // select the same pairs on every run. Weights {0.7, 0.3} and {0.6, 0.4} with a limit of 2 keep
    // the products 0.42 and 0.28.
    if (keep < candidates.size()) {
        std::partial_sort(candidates.begin(), candidates.begin() + static_cast<std::ptrdiff_t>(keep), candidates.end(),
                          heavier);
        candidates.resize(keep);
    } else {
        std::sort(candidates.begin(), candidates.end(), heavier);
    }
    // 3. Lambert transfers between the kept pairs, prograde then retrograde.
    double best = std::numeric_limits<double>::infinity();
    bool any = false;
    for (const auto& pair : candidates) {
        const Hypothesis& hi = a->hypotheses[pair.i];
        const Hypothesis& hj = b->hypotheses[pair.j];
        if (!hi.state.velocity || !hj.state.velocity) continue;
        // Velocities are compared component by component: both states must share a frame.
        if (hi.state.reference_frame != hj.state.reference_frame) continue;
        auto flight = grouping_seconds_between(hj.epoch, hi.epoch);
        if (!flight) return Err{std::move(flight).error()};
        const double dt = *flight;
        // The transfer runs from a's hypothesis to b's, so b's must be strictly later; a NaN time
        // is skipped too.
        if (!(dt > 0.0)) continue;
        // A flight longer than a period includes at least one full turn, and the problem set up
        // below carries no revolution count, so its residual would say little about the pair.
        if (longer_than_period(hi.state.position, *hi.state.velocity, dt, mu) ||
            longer_than_period(hj.state.position, *hj.state.velocity, dt, mu)) {
            continue;
        }
        LambertIOD problem;
        problem.state_1 = hi.state;
        // The hypothesis epochs replace those stored in the states, so that the solver works with
        // the same time of flight that was checked above.
        problem.state_1.epoch = hi.epoch;
        problem.state_2 = hj.state;
        problem.state_2.epoch = hj.epoch;
        problem.mu = mu;
        problem.max_iterations = kBoundaryValueLambertIterations;
        for (const bool prograde : {true, false}) {
            problem.prograde = prograde;
            const auto solution = iod::lambert_universal_variable(problem);
            if (!solution) continue;
            const double dv1 = elements::magnitude(solution->v1 - *hi.state.velocity);
            const double dv2 = elements::magnitude(solution->v2 - *hj.state.velocity);
            // Root mean square of the velocity mismatch at both ends: 0.3 and 0.4 km/s give about
            // 0.354 km/s.
            const double residual = std::sqrt((dv1 * dv1 + dv2 * dv2) / 2.0);
            // A NaN accepted as the first residual would stay in `best` for good, as no later
            // value compares less than it.
            if (!std::isfinite(residual)) continue;
            if (!any || residual < best) best = residual;
            any = true;
        }
    }
    // 4. The best transfer decides.
    if (!any) return PairVerdict::cannot_judge();
    // A residual exactly at the limit is compatible with score 0; 0.05 km/s against a limit of 0.2
    // scores 0.75.
    if (best > parameters.max_velocity_residual) return PairVerdict::incompatible();
    return PairVerdict::compatible(std::clamp(1.0 - best / parameters.max_velocity_residual, 0.0, 1.0));
}

Result<PairVerdict, GroupingFailure> score_pair(std::size_t first, std::size_t second,
                                                std::span<const Tracklet> tracklets, const GroupingEvidence& evidence,
                                                const UCTCandidateGroupingConfig& config) {
    auto view_a = evidence.view(tracklets, first);
    if (!view_a) return Err{std::move(view_a).error()};
    auto view_b = evidence.view(tracklets, second);
    if (!view_b) return Err{std::move(view_b).error()};
    const TrackletEvidenceView& a = *view_a;
    const TrackletEvidenceView& b = *view_b;
    // 1. Two arcs of one sensor that contradict each other are never one object.
    auto contradiction = same_sensor_contradiction(a, b);
    if (!contradiction) return Err{std::move(contradiction).error()};
    if (*contradiction) return PairVerdict::incompatible();
    // 2. The configured strategy.
    const UCTPairScoring& scoring = config.pair_scoring;
    // The lambda states its return type because the branches differ: the element-range scorer
    // returns a plain verdict, the others a result.
    return std::visit(
        [&](const auto& strategy) -> Result<PairVerdict, GroupingFailure> {
            using S = std::decay_t<decltype(strategy)>;
            if constexpr (std::is_same_v<S, UCTPairScoring::MeasurementSpace>) {
                return score_measurement_space(a, b, gates_of(strategy));
            } else if constexpr (std::is_same_v<S, UCTPairScoring::ElementRangeOverlap>) {
                return score_element_range_overlap(a.cloud, b.cloud, strategy, kGroupingMu);
            } else if constexpr (std::is_same_v<S, UCTPairScoring::BoundaryValueIOD>) {
                return score_boundary_value_iod(a.cloud, b.cloud, strategy, kGroupingMu);
            } else if constexpr (std::is_same_v<S, UCTPairScoring::MeasurementThenParticle>) {
                auto measured = score_measurement_space(a, b, gates_of(strategy));
                // A failure or a decided verdict ends the cascade. Cannot-judge, as for arcs of
                // two different sensors, passes the pair on to the clouds.
                if (!measured || measured->is_decided()) return measured;
                // Wrapped as a strategy of its own, so the second stage scores just as a
                // configured ParticleMahalanobis with this gate would.
                const UCTPairScoring particle{UCTPairScoring::ParticleMahalanobis{strategy.gate_chi2}};
                return statistical(a, b, particle);
            } else {
                // Takes the remaining four alternatives, the three cloud distances and the joint
                // fit. A new alternative would also land here unless it gets its own branch.
                return statistical(a, b, scoring);
            }
        },
        scoring.strategy);
}

}  // namespace velunor::estimation::uct
