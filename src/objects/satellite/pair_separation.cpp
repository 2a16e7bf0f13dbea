#include "objects/satellite/pair_separation.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <utility>

#include "core/float_text.hpp"
#include "core/interrupt.hpp"
#include "core/value_checks.hpp"
#include "eop/epoch_numbers.hpp"
#include "eop/time_conversions.hpp"
#include "objects/satellite/satellite.hpp"
#include "propagation/integrator/stepper.hpp"

namespace velunor::bodies::satellite {
namespace {

using elements::CartesianState;
using elements::CartesianVector;
using elements::Ephemeris;
using frames::Vector3;
using time::ModifiedJulianDate;
using time::TimeSpan;

constexpr double kInfinity = std::numeric_limits<double>::infinity();
// Relative speeds squared at or below this leave the linear offset at zero, (km/s)².
constexpr double kTinySpeedSquared = 1e-20;
// Positions closer than this give a zero range rate, km.
constexpr double kCoincident = 1e-10;
constexpr double kOffsetTolerance = 1e-6;  // s
// A bracket refinement takes at most this many samples: false position with the Illinois
// correction closes a bracket of 60 s to 1e-6 s in far fewer, even on a curved path (the
// co-planar OneWeb neighbours that close at 1 m/s take 7 to 10; a fast crossing 1 or 2).
constexpr int kBracketSamples = 40;
constexpr int kTernaryIterations = 30;
// The stationary points of a Hermite segment are solved to this fraction of the segment; pieces of
// the isolation narrower than this width are no longer split.
constexpr double kRootTolerance = 1e-12;
constexpr double kIsolationWidth = 1e-6;
constexpr int kRootIterations = 60;
// A grid offset below this reports the grid's first epoch exactly, s.
constexpr double kGridEpochFloor = 1e-6;
// Segment balls are widened by this factor and this many km: far beyond the rounding of the
// relative Hermite path that a ball stands for.
constexpr double kBallPadFactor = 1.0 + 1e-9;
constexpr double kBallPad = 1e-6;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

[[nodiscard]] constexpr double dot3(const Vector3& a, const Vector3& b) noexcept {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
[[nodiscard]] constexpr Vector3 sub3(const Vector3& a, const Vector3& b) noexcept {
    return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}

[[nodiscard]] bool better(double candidate, double best, Extremum extremum) noexcept {
    return extremum == Extremum::Minimum ? candidate < best : candidate > best;
}

[[nodiscard]] ModifiedJulianDate after(const ModifiedJulianDate& t, double offset) noexcept {
    return t + TimeSpan::from_seconds(std::max(offset, kMinRefineOffset));
}

events::CloseApproach make_approach(std::string_view a, std::string_view b, const ModifiedJulianDate& epoch,
                                    double distance) {
    return events::CloseApproach{std::string(a), std::string(b), epoch, distance};
}

// Relative position and velocity of stored sample k (the caller guarantees both velocities).
struct RelativeSample {
    Vector3 dp;
    Vector3 dv;
};

// The best of the grid screening so far: the squared separation and where it lies (segment and
// fraction of it).
struct GridBest {
    double distance_squared = kInfinity;
    std::size_t segment = 0;
    double fraction = 0.0;
};

// The cubic Hermite relative position at normalised time s of a segment h seconds long.
[[nodiscard]] inline Vector3 hermite_point(const Vector3& dp0, const Vector3& dv0, const Vector3& dp1,
                                           const Vector3& dv1, double h, double s) noexcept {
    const double s2 = s * s, s3 = s2 * s;
    const double h00 = 2.0 * s3 - 3.0 * s2 + 1.0, h10 = h * (s3 - 2.0 * s2 + s);
    const double h01 = 3.0 * s2 - 2.0 * s3, h11 = h * (s3 - s2);
    return Vector3{h00 * dp0[0] + h10 * dv0[0] + h01 * dp1[0] + h11 * dv1[0],
                   h00 * dp0[1] + h10 * dv0[1] + h01 * dp1[1] + h11 * dv1[1],
                   h00 * dp0[2] + h10 * dv0[2] + h01 * dp1[2] + h11 * dv1[2]};
}

// A skipped segment's smallest separation exceeds the threshold by at least this factor on the
// squares, far above the rounding of the Hermite evaluation it spares.
constexpr double kHullMargin = 1.0 + 1e-6;

// The hull bound of hull_may_reach on the plane normal to the chord's midpoint direction
// u = dp0 + dp1: no square root, no division and no point of the path to evaluate, so it runs
// before the sharper bound along the path's own near point.
[[nodiscard]] inline bool midpoint_plane_may_reach(const RelativeSample& lower, const RelativeSample& upper, double h,
                                                   double t2) noexcept {
    const Vector3 u{lower.dp[0] + upper.dp[0], lower.dp[1] + upper.dp[1], lower.dp[2] + upper.dp[2]};
    const double third = h / 3.0;
    const double e0 = dot3(u, lower.dp), e3 = dot3(u, upper.dp);
    const double e1 = e0 + third * dot3(u, lower.dv), e2 = e3 - third * dot3(u, upper.dv);
    const double m = std::min(std::min(e0, e1), std::min(e2, e3));
    return !(m > 0.0 && m * m > kHullMargin * t2 * dot3(u, u));
}

// Whether the Hermite relative path of a segment may come within `threshold`. The path over
// [0, 1] lies in the convex hull of its Bézier control points dp0, dp0 + h dv0 / 3, dp1 - h dv1 / 3
// and dp1; when all four lie beyond the plane u·p = T |u|, with u the path at s0 (the linear
// estimate of the closest point), no point of the path comes within T. The bound holds however the
// relative velocity turns over the segment. No square root is taken.
[[nodiscard]] inline bool hull_may_reach(const RelativeSample& lower, const RelativeSample& upper, double h, double s0,
                                         double threshold) noexcept {
    const Vector3 u = hermite_point(lower.dp, lower.dv, upper.dp, upper.dv, h, s0);
    const double third = h / 3.0;
    const double e0 = dot3(u, lower.dp), e3 = dot3(u, upper.dp);
    const double e1 = e0 + third * dot3(u, lower.dv), e2 = e3 - third * dot3(u, upper.dv);
    const double m = std::min(std::min(e0, e1), std::min(e2, e3));
    return !(m > 0.0 && m * m > kHullMargin * threshold * threshold * dot3(u, u));
}

// Whether a segment may come within `threshold` by the cheapest bound that holds for any Hermite
// path: every control point lies within R = |dp1 - dp0| + h/3 max(|dv0|, |dv1|) of either end
// sample, so the path keeps at least |dp| - R from the origin. (T + R)² is bounded above by
// 3(T² + |dp1 - dp0|² + h²/9 max(|dv0|², |dv1|²)), which keeps square roots off: a segment is ruled
// out when either end's |dp|² exceeds that.
[[nodiscard]] inline bool ends_may_reach(const Vector3& dp0, const Vector3& dp1, double q0, double q1, double w0,
                                         double w1, double h2_9, double t2) noexcept {
    const Vector3 chord = sub3(dp1, dp0);
    const double bound = 3.0 * (t2 + dot3(chord, chord) + h2_9 * std::max(w0, w1));
    return !(std::max(q0, q1) > bound);
}

// The screening of samples k0 .. k1 (inclusive, global indices) with `sample(k)` giving the relative
// state of sample k and `may_reach(k)` false only for a segment k (samples k, k + 1) whose Hermite
// path certainly stays beyond the threshold: such segments are passed over unread. |Δp|² and |Δv|²
// are taken once per sample and carried, with Δp, from a segment's upper end to the next one's
// lower end; a segment that passes the cheapest bound reads its lower sample again. Every sample is compared; every segment whose hull bound admits
// the threshold is minimised: a segment passes the end-ball bound, then the hull bound on the
// chord's midpoint direction, then the hull bound on the path's near point, before its minimum is
// sought (each cheaper and looser than the next). No square root is taken on the segments these
// bounds rule out.
//
// Segments left out this way lie beyond the threshold, and the screening answers only within it:
// whenever the best separation is within the threshold it is the same record, found in the same
// order, as with nothing left out.
template <class Sample, class Reach>
void screen_run(std::size_t k0, std::size_t k1, double x, double threshold, Sample&& sample, Reach&& may_reach,
                GridBest& best) {
    if (k0 == k1) {
        const RelativeSample only = sample(k0);
        const double q = dot3(only.dp, only.dp);
        if (best.distance_squared > q) best = GridBest{q, k0, 0.0};
        return;
    }
    const double h2_9 = x * x / 9.0;
    const double t2 = threshold * threshold;
    std::size_t k = k0;
    while (k < k1) {
        if (!may_reach(k)) {
            ++k;
            continue;
        }
        // A stretch of segments that may reach, from its lower sample on.
        const RelativeSample first = sample(k);
        Vector3 p0 = first.dp;
        double q0 = dot3(first.dp, first.dp), w0 = dot3(first.dv, first.dv);
        if (best.distance_squared > q0) best = GridBest{q0, k, 0.0};
        do {
            const RelativeSample upper = sample(k + 1);
            const double q1 = dot3(upper.dp, upper.dp);
            const double w1 = dot3(upper.dv, upper.dv);
            if (ends_may_reach(p0, upper.dp, q0, q1, w0, w1, h2_9, t2)) {
                const RelativeSample lower = sample(k);
                if (midpoint_plane_may_reach(lower, upper, x, t2)) {
                    const double c0 = dot3(lower.dp, lower.dv);
                    const double s0 = w0 > kTinySpeedSquared ? std::clamp(-c0 / (x * w0), 0.0, 1.0) : 0.5;
                    if (hull_may_reach(lower, upper, x, s0, threshold)) {
                        const SegmentMinimum minimum =
                            hermite_segment_minimum(lower.dp, lower.dv, upper.dp, upper.dv, x, s0);
                        const double d2 = minimum.distance * minimum.distance;
                        const double m0 = q0 < d2 ? q0 : d2;
                        const double m = q1 < m0 ? q1 : m0;
                        if (best.distance_squared > m) {
                            best = GridBest{m, k, q1 < m0 ? 1.0 : (q0 < d2 ? 0.0 : minimum.s)};
                        }
                    }
                }
            }
            if (best.distance_squared > q1) best = GridBest{q1, k + 1, 0.0};
            p0 = upper.dp;
            q0 = q1;
            w0 = w1;
            ++k;
        } while (k < k1 && may_reach(k));
    }
}

std::optional<events::CloseApproach> grid_result(std::string_view a, std::string_view b, const GridBest& best,
                                                 double x, const ModifiedJulianDate& epoch0, double threshold) {
    return grid_approach(a, b, best.distance_squared, best.segment, best.fraction, x, epoch0, threshold);
}

Result<double, CoreError> measured(const ModifiedJulianDate& from, const ModifiedJulianDate& to) {
    return seconds_between(from, to);
}

Result<PairSample, CoreError> cached_sample(const PairMember& a, const PairMember& b, const ModifiedJulianDate& t) {
    const auto state_a = cached_teme_state(a.cache, a.priority, t);
    if (!state_a) return Err{CoreError::missing_satellite_state(std::string(a.id))};
    const auto state_b = cached_teme_state(b.cache, b.priority, t);
    if (!state_b) return Err{CoreError::missing_satellite_state(std::string(b.id))};
    return pair_sample(*state_a, *state_b);
}

Result<PairSample, CoreError> general_sample(TemeStateQuery state_a, TemeStateQuery state_b,
                                             const ModifiedJulianDate& t) {
    auto a = state_a(t);
    if (!a) return Err{std::move(a).error()};
    auto b = state_b(t);
    if (!b) return Err{std::move(b).error()};
    return pair_sample(*a, *b);
}

}  // namespace

// ---- cached states ---------------------------------------------------------------------------

bool cache_covers(const Ephemeris* cache, const ModifiedJulianDate& start, const ModifiedJulianDate& end) noexcept {
    return cache != nullptr && !cache->states.empty() && cache->states.front().epoch <= start &&
           !(cache->states.back().epoch < end);
}

std::optional<CartesianState> cached_teme_state(const Ephemeris* cache, frames::PerformancePriority priority,
                                                const ModifiedJulianDate& t) {
    if (cache == nullptr || cache->states.empty()) return std::nullopt;
    if (t < cache->states.front().epoch || cache->states.back().epoch < t) return std::nullopt;
    std::optional<CartesianState> state;
    try {
        state = cache->get_state_at_epoch(t);
    } catch (const time::EpochSubtractionError&) {
        // Knots and query in two time systems without the tables that relate them: no answer.
        return std::nullopt;
    }
    if (!state) return std::nullopt;
    if (state->reference_frame == core::ReferenceFrame::TEME) return state;
    auto teme = elements::to_reference_frame(*state, core::ReferenceFrame::TEME, priority);
    if (!teme) return std::nullopt;
    return std::move(*teme);
}

std::optional<Separation> cached_pair_separation(frames::PerformancePriority priority_a, const Ephemeris* cache_a,
                                                 frames::PerformancePriority priority_b, const Ephemeris* cache_b,
                                                 const ModifiedJulianDate& t) {
    const auto a = cached_teme_state(cache_a, priority_a, t);
    if (!a) return std::nullopt;
    const auto b = cached_teme_state(cache_b, priority_b, t);
    if (!b) return std::nullopt;
    const PairSample sample = pair_sample(*a, *b);
    return Separation{sample.distance, sample.offset};
}

std::optional<double> range_rate(const CartesianState& a, const CartesianState& b) {
    if (!a.velocity || !b.velocity) return std::nullopt;
    const CartesianVector dr = a.position - b.position;
    const double d = elements::magnitude(dr);
    if (!(d > kCoincident)) return 0.0;
    return elements::dot(*a.velocity - *b.velocity, dr) / d;
}

PairSample pair_sample(const CartesianState& a, const CartesianState& b) {
    const CartesianVector dr = a.position - b.position;
    PairSample out{elements::magnitude(dr), std::nullopt, 0.0};
    if (a.velocity && b.velocity) {
        const CartesianVector dv = *a.velocity - *b.velocity;
        const double closing = elements::dot(dv, dr);
        out.range_rate = out.distance > kCoincident ? closing / out.distance : 0.0;
        const double w = elements::dot(dv, dv);
        if (w > kTinySpeedSquared) out.offset = -closing / w;
    }
    return out;
}

std::optional<double> osculating_period(const CartesianState& state) {
    const auto period = elements::get_period(state, kSatelliteMu);
    if (!period || !std::isfinite(*period) || !(*period > 0.0)) return std::nullopt;
    return *period;
}

std::optional<double> cached_spacing(const Ephemeris* cache, const ModifiedJulianDate& start,
                                     const ModifiedJulianDate& end) {
    if (!cache_covers(cache, start, end) || cache->states.size() < 2) return std::nullopt;
    const auto window = seconds_between(start, end);
    if (!window || !(*window > 0.0)) return std::nullopt;
    const double estimate = *window / static_cast<double>(cache->states.size() - 1);
    if (!std::isfinite(estimate) || !(estimate > 0.0)) return std::nullopt;
    return estimate;
}

ScanStep base_scan_step(std::optional<double> spacing_a, std::optional<double> spacing_b) noexcept {
    double b = kMaxScanStep;
    if (spacing_a) b = std::min(*spacing_a, b);
    // std::min keeps its first argument on a NaN comparison; a NaN step takes B's estimate.
    if (spacing_b) b = std::isnan(b) ? *spacing_b : std::min(*spacing_b, b);
    b = std::isnan(b) ? kMinScanStep : std::max(b, kMinScanStep);
    return ScanStep{b, TimeSpan::from_seconds(b)};
}

ScanStep range_rate_scan_step(double window, const ScanStep& base, std::optional<double> period_a,
                              std::optional<double> period_b) noexcept {
    // std::min keeps its first argument on a NaN comparison: a NaN candidate is passed over.
    double h = std::min(kRangeRateStep, base.seconds);
    h = std::min(h, window / 5.0);
    if (period_a) h = std::min(h, *period_a / kSamplesPerPeriod);
    if (period_b) h = std::min(h, *period_b / kSamplesPerPeriod);
    h = std::max(h, kMinScanStep);
    return ScanStep{h, TimeSpan::from_seconds(h)};
}

Status<CoreError> search_prologue(double distance_threshold, const ModifiedJulianDate& start,
                                  const ModifiedJulianDate& end) {
    if (!std::isfinite(distance_threshold) || distance_threshold < 0.0) {
        return Err{CoreError::generic("distance_threshold must be finite and non-negative, got " +
                                      core::float_display(distance_threshold))};
    }
    if (end < start) return Err{CoreError::generic(std::string(kReversedWindow))};
    return Unit{};
}

Status<CoreError> check_velocity_threshold(double velocity_threshold) {
    if (auto ok = core::check_non_negative("velocity_threshold", velocity_threshold, " m/s"); !ok) {
        return Err{CoreError::generic(std::move(ok).error())};
    }
    return Unit{};
}

Result<double, CoreError> seconds_between(const ModifiedJulianDate& start, const ModifiedJulianDate& end) {
    if (time::canonical_pair(end, start)) return time::in_seconds(time::canonical_difference(end, start));
    auto span = time::difference(end, start);
    if (!span) return Err{propagation::integrator::epoch_difference_unavailable(end, start, span.error())};
    return time::in_seconds(*span);
}

// ---- refinements -----------------------------------------------------------------------------

Result<Refined, CoreError> bracket_refinement(PairSampleQuery sample, const ModifiedJulianDate& a, double length,
                                              const PairSample& lower, const PairSample& upper, Extremum extremum) {
    Refined best{0.0, lower.distance};
    // The offset is positive while the pair closes and negative while it opens; its root inside
    // the bracket is the extremum. A bracket measured negative (epochs of two time systems) is
    // taken as empty.
    double lo = 0.0, hi = std::max(length, 0.0);
    double o_lo = lower.offset, o_hi = upper.offset;
    const auto positive = [](double o) { return o > 0.0; };
    if (!(hi > 0.0) || !(o_lo != 0.0 && o_hi != 0.0 && positive(o_lo) != positive(o_hi))) return best;
    double tau = 0.0, o = o_lo;
    double previous_size = kInfinity;
    int kept = 0;  // the end the last update kept: -1 lower, +1 upper
    for (int i = 0; i < kBracketSamples && hi - lo > kOffsetTolerance; ++i) {
        // The offset iteration's step lands on the linear closest approach: taken for a minimum
        // while it stays inside and the offset at least halves.
        double next = tau + o;
        if (extremum != Extremum::Minimum || !(next > lo && next < hi) || !(std::abs(o) <= 0.5 * previous_size)) {
            next = lo + (hi - lo) * (o_lo / (o_lo - o_hi));
            if (!(next > lo && next < hi)) next = 0.5 * (lo + hi);
        }
        auto s = sample(after(a, next));
        if (!s) return Err{std::move(s).error()};
        if (better(s->distance, best.distance, extremum)) best = Refined{next, s->distance};
        previous_size = std::abs(o);
        tau = next;
        o = s->offset;
        if (std::abs(o) < kOffsetTolerance) break;
        // Illinois: an end kept twice running has its offset halved, so the next false position
        // moves it.
        if (positive(o) == positive(o_lo)) {
            lo = tau;
            o_lo = o;
            if (kept == 1) o_hi *= 0.5;
            kept = 1;
        } else {
            hi = tau;
            o_hi = o;
            if (kept == -1) o_lo *= 0.5;
            kept = -1;
        }
    }
    return best;
}

Result<Refined, CoreError> ternary_refinement(DistanceQuery f, const ModifiedJulianDate& lo, double length,
                                              double f_lo, Extremum extremum) {
    Refined best{0.0, f_lo};
    double a = 0.0;
    double b = std::max(length, 0.0);
    for (int i = 0; i < kTernaryIterations; ++i) {
        const double m1 = a + (b - a) / 3.0;
        const double m2 = b - (b - a) / 3.0;
        auto f1 = f(after(lo, m1));
        if (!f1) return Err{std::move(f1).error()};
        auto f2 = f(after(lo, m2));
        if (!f2) return Err{std::move(f2).error()};
        if (better(*f1, *f2, extremum)) {
            if (better(*f1, best.distance, extremum)) best = Refined{m1, *f1};
            b = m2;
        } else {
            if (better(*f2, best.distance, extremum)) best = Refined{m2, *f2};
            a = m1;
        }
    }
    return best;
}

// ---- grid screening --------------------------------------------------------------------------

SegmentMinimum hermite_segment_minimum(const Vector3& dp0, const Vector3& dv0, const Vector3& dp1, const Vector3& dv1,
                                       double h, double s0) noexcept {
    // The path in power form, P(s) = A0 + A1 s + A2 s² + A3 s³, and g(s) = P(s)·P'(s), half the
    // derivative of |P|²: a quintic whose sign changes from - to + mark the interior minima.
    Vector3 a1, a2, a3;
    for (int c = 0; c < 3; ++c) {
        a1[c] = h * dv0[c];
        a2[c] = 3.0 * (dp1[c] - dp0[c]) - h * (2.0 * dv0[c] + dv1[c]);
        a3[c] = 2.0 * (dp0[c] - dp1[c]) + h * (dv0[c] + dv1[c]);
    }
    const Vector3& a0 = dp0;
    const std::array<double, 6> g{dot3(a0, a1),
                                  2.0 * dot3(a0, a2) + dot3(a1, a1),
                                  3.0 * (dot3(a0, a3) + dot3(a1, a2)),
                                  4.0 * dot3(a1, a3) + 2.0 * dot3(a2, a2),
                                  5.0 * dot3(a2, a3),
                                  3.0 * dot3(a3, a3)};
    const auto g_at = [&g](double s) {
        return ((((g[5] * s + g[4]) * s + g[3]) * s + g[2]) * s + g[1]) * s + g[0];
    };
    const auto slope_at = [&g](double s) {
        return (((5.0 * g[5] * s + 4.0 * g[4]) * s + 3.0 * g[3]) * s + 2.0 * g[2]) * s + g[1];
    };
    const auto norm_at = [&](double s) {
        const Vector3 p = hermite_point(dp0, dv0, dp1, dv1, h, s);
        return std::sqrt(dot3(p, p));
    };
    SegmentMinimum best{s0, norm_at(s0)};
    const auto consider = [&](double s) {
        const double d = norm_at(s);
        if (d < best.distance) best = SegmentMinimum{s, d};
    };
    consider(0.0);
    consider(1.0);

    // The root of g in [lo, hi], where g turns from negative to positive: Newton on the quintic,
    // bisecting whenever a step would leave the bracket.
    const auto solve = [&](double lo, double hi, double s) {
        for (int i = 0; i < kRootIterations; ++i) {
            const double value = g_at(s);
            if (value == 0.0) break;
            (value < 0.0 ? lo : hi) = s;
            const double slope = slope_at(s);
            double next = s - value / slope;
            if (!(slope > 0.0) || !(next > lo && next < hi)) next = 0.5 * (lo + hi);
            const bool settled = std::abs(next - s) <= kRootTolerance || hi - lo <= kRootTolerance;
            s = next;
            if (settled) break;
        }
        return s;
    };

    // Root isolation on the Bernstein form of g: the number of sign changes of its coefficients
    // over a piece bounds the roots inside and has their parity; a piece with more than one is
    // split in halves by de Casteljau's rule. The pieces wait on a fixed stack (depth-first, at
    // most one piece per level waits), so nothing is allocated.
    struct Piece {
        double lo, hi;
        std::array<double, 6> b;
    };
    constexpr int kMaxPieces = 64;
    std::array<Piece, kMaxPieces> stack;
    int top = 0;
    stack[top++] = Piece{0.0,
                         1.0,
                         {g[0], g[0] + g[1] / 5.0, g[0] + 2.0 * g[1] / 5.0 + g[2] / 10.0,
                          g[0] + 3.0 * g[1] / 5.0 + 3.0 * g[2] / 10.0 + g[3] / 10.0,
                          g[0] + 4.0 * g[1] / 5.0 + 6.0 * g[2] / 10.0 + 4.0 * g[3] / 10.0 + g[4] / 5.0,
                          g[0] + g[1] + g[2] + g[3] + g[4] + g[5]}};
    while (top > 0) {
        const Piece piece = stack[--top];
        // A stationary point exactly on a piece's end shows only as a zero coefficient there.
        if (piece.b[0] == 0.0) consider(piece.lo);
        if (piece.b[5] == 0.0) consider(piece.hi);
        int changes = 0;
        double first = 0.0, last = 0.0;
        for (const double c : piece.b) {
            if (!(c < 0.0 || c > 0.0)) continue;  // zero or NaN
            if (last != 0.0 && (c < 0.0) != (last < 0.0)) ++changes;
            if (first == 0.0) first = c;
            last = c;
        }
        if (changes == 0) continue;
        const bool narrow = piece.hi - piece.lo <= kIsolationWidth || top + 2 > kMaxPieces;
        if (changes == 1 || narrow) {
            if (first < 0.0 && last > 0.0) {
                const double guess = piece.lo + (piece.hi - piece.lo) * piece.b[0] / (piece.b[0] - piece.b[5]);
                const double s = std::isfinite(guess) && guess > piece.lo && guess < piece.hi
                                     ? guess
                                     : 0.5 * (piece.lo + piece.hi);
                consider(solve(piece.lo, piece.hi, s));
            } else if (changes > 1) {
                consider(0.5 * (piece.lo + piece.hi));  // a minimum and a maximum too close to part
            }
            continue;
        }
        // de Casteljau at the middle: the left half's coefficients are the first of each row, the
        // right half's the last.
        std::array<double, 6> row = piece.b;
        Piece left{piece.lo, 0.5 * (piece.lo + piece.hi), {}}, right{left.hi, piece.hi, {}};
        for (int level = 0; level < 6; ++level) {
            left.b[level] = row[0];
            right.b[5 - level] = row[5 - level];
            for (int i = 0; i + level < 5; ++i) row[i] = 0.5 * (row[i] + row[i + 1]);
        }
        stack[top++] = right;
        stack[top++] = left;
    }
    return best;
}

SegmentBalls segment_balls(std::span<const Vector3> positions, std::span<const Vector3> velocities, double step) {
    SegmentBalls balls;
    balls.step = step;
    const std::size_t n = std::min(positions.size(), velocities.size());
    if (!(step > 0.0) || n < 2) return balls;
    balls.balls.resize(n - 1);
    const double third = step / 3.0;
    for (std::size_t k = 0; k + 1 < n; ++k) {
        // The Bézier control points of the segment's Hermite path: their hull holds the path, and
        // the ball about the chord's midpoint through the farthest of them holds the hull.
        const Vector3& p0 = positions[k];
        const Vector3& p3 = positions[k + 1];
        const Vector3 p1{p0[0] + third * velocities[k][0], p0[1] + third * velocities[k][1],
                         p0[2] + third * velocities[k][2]};
        const Vector3 p2{p3[0] - third * velocities[k + 1][0], p3[1] - third * velocities[k + 1][1],
                         p3[2] - third * velocities[k + 1][2]};
        const Vector3 c{0.5 * (p0[0] + p3[0]), 0.5 * (p0[1] + p3[1]), 0.5 * (p0[2] + p3[2])};
        double r2 = 0.0;
        bool undefined = false;
        for (const Vector3* p : {&p0, &p1, &p2, &p3}) {
            const Vector3 d = sub3(*p, c);
            const double d2 = dot3(d, d);
            undefined = undefined || std::isnan(d2);
            r2 = std::max(r2, d2);
        }
        // A NaN in the samples gives a NaN radius, which rules nothing out.
        balls.balls[k] = SegmentBall{c[0], c[1], c[2], undefined ? kNaN : std::sqrt(r2) * kBallPadFactor + kBallPad};
    }
    return balls;
}

namespace {

// Whether the Hermite relative path of a segment may come within the threshold over pieces
// [first, last) of its kGridSegmentPieces equal pieces: each piece is a Bézier curve of its own, whose control points all lie
// beyond the plane normal to its chord's midpoint direction at the threshold when the piece stays
// beyond it (the hull bound of midpoint_plane_may_reach on a piece short enough that the path
// barely curves over it). Sharper than the bounds on the whole segment once the path curves.
[[nodiscard]] bool pieces_may_reach(const Vector3& dp0, const Vector3& dv0, const Vector3& dp1, const Vector3& dv1,
                                    double h, double t2, int first, int last) noexcept {
    Vector3 a1, a2, a3;
    for (int c = 0; c < 3; ++c) {
        a1[c] = h * dv0[c];
        a2[c] = 3.0 * (dp1[c] - dp0[c]) - h * (2.0 * dv0[c] + dv1[c]);
        a3[c] = 2.0 * (dp0[c] - dp1[c]) + h * (dv0[c] + dv1[c]);
    }
    constexpr double kDelta = 1.0 / kGridSegmentPieces;
    const auto point = [&](double s) {
        return Vector3{dp0[0] + s * (a1[0] + s * (a2[0] + s * a3[0])), dp0[1] + s * (a1[1] + s * (a2[1] + s * a3[1])),
                       dp0[2] + s * (a1[2] + s * (a2[2] + s * a3[2]))};
    };
    const auto slope = [&](double s) {
        return Vector3{a1[0] + s * (2.0 * a2[0] + 3.0 * s * a3[0]), a1[1] + s * (2.0 * a2[1] + 3.0 * s * a3[1]),
                       a1[2] + s * (2.0 * a2[2] + 3.0 * s * a3[2])};
    };
    const double s_first = static_cast<double>(first) * kDelta;
    Vector3 b0 = point(s_first), d0 = slope(s_first);
    for (int u = first + 1; u <= last; ++u) {
        const double s = static_cast<double>(u) * kDelta;
        const Vector3 b3 = point(s), d3 = slope(s);
        const Vector3 b1{b0[0] + d0[0] * (kDelta / 3.0), b0[1] + d0[1] * (kDelta / 3.0), b0[2] + d0[2] * (kDelta / 3.0)};
        const Vector3 b2{b3[0] - d3[0] * (kDelta / 3.0), b3[1] - d3[1] * (kDelta / 3.0), b3[2] - d3[2] * (kDelta / 3.0)};
        const Vector3 n{b0[0] + b3[0], b0[1] + b3[1], b0[2] + b3[2]};
        const double m = std::min(std::min(dot3(n, b0), dot3(n, b1)), std::min(dot3(n, b2), dot3(n, b3)));
        if (!(m > 0.0 && m * m > kHullMargin * t2 * dot3(n, n))) return true;
        b0 = b3;
        d0 = d3;
    }
    return false;
}

}  // namespace

GridSegmentScreen screen_grid_segment(const Vector3& dp0, const Vector3& dv0, const Vector3& dp1, const Vector3& dv1,
                                      double h, double distance_threshold, int first_piece, int last_piece) noexcept {
    // The steps of screen_run's inner loop, on one segment, with the piecewise hull bound before
    // them: a segment it rules out stays beyond the threshold, so its minimum could not have
    // been within it.
    GridSegmentScreen out;
    const double t2 = distance_threshold * distance_threshold;
    const double q0 = dot3(dp0, dp0), w0 = dot3(dv0, dv0);
    const double q1 = dot3(dp1, dp1), w1 = dot3(dv1, dv1);
    out.q0 = q0;
    out.q1 = q1;
    if (!ends_may_reach(dp0, dp1, q0, q1, w0, w1, h * h / 9.0, t2)) return out;
    if (!pieces_may_reach(dp0, dv0, dp1, dv1, h, t2, first_piece, last_piece)) return out;
    const RelativeSample lower{dp0, dv0};
    const RelativeSample upper{dp1, dv1};
    if (!midpoint_plane_may_reach(lower, upper, h, t2)) return out;
    const double c0 = dot3(dp0, dv0);
    const double s0 = w0 > kTinySpeedSquared ? std::clamp(-c0 / (h * w0), 0.0, 1.0) : 0.5;
    if (!hull_may_reach(lower, upper, h, s0, distance_threshold)) return out;
    const SegmentMinimum minimum = hermite_segment_minimum(dp0, dv0, dp1, dv1, h, s0);
    const double d2 = minimum.distance * minimum.distance;
    const double m0 = q0 < d2 ? q0 : d2;
    out.minimised = true;
    out.combined = q1 < m0 ? q1 : m0;
    out.fraction = q1 < m0 ? 1.0 : (q0 < d2 ? 0.0 : minimum.s);
    return out;
}

std::optional<events::CloseApproach> grid_approach(std::string_view a, std::string_view b, double distance_squared,
                                                   std::size_t segment, double fraction, double step,
                                                   const ModifiedJulianDate& epoch0, double distance_threshold) {
    const double dmin = std::sqrt(distance_squared);
    if (!(distance_threshold >= dmin)) return std::nullopt;
    const double offset = (static_cast<double>(segment) + fraction) * step;
    const ModifiedJulianDate epoch = offset < kGridEpochFloor ? epoch0 : epoch0 + TimeSpan::from_seconds(offset);
    return make_approach(a, b, epoch, dmin);
}

std::optional<events::CloseApproach> grid_close_approach(const GridSampleSet& a, const GridSampleSet& b, double step,
                                                         const ModifiedJulianDate& epoch0, double distance_threshold) {
    // Pairing stops at the shortest of the four sequences: nothing past it is read.
    const std::size_t n = std::min({a.positions.size(), b.positions.size(), a.velocities.size(), b.velocities.size()});
    if (!(step > 0.0) || n < 2) return std::nullopt;
    GridBest best;
    const auto sample = [&](std::size_t k) {
        return RelativeSample{sub3(a.positions[k], b.positions[k]), sub3(a.velocities[k], b.velocities[k])};
    };
    const auto usable = [&](const SegmentBalls* balls) {
        return balls != nullptr && balls->step == step && balls->balls.size() >= n - 1;
    };
    if (usable(a.balls) && usable(b.balls)) {
        const SegmentBall* const ba = a.balls->balls.data();
        const SegmentBall* const bb = b.balls->balls.data();
        const auto may_reach = [ba, bb, distance_threshold](std::size_t k) {
            const SegmentBall& u = ba[k];
            const SegmentBall& w = bb[k];
            const double dx = u.x - w.x, dy = u.y - w.y, dz = u.z - w.z;
            const double r = u.radius + w.radius + distance_threshold;
            return !(dx * dx + dy * dy + dz * dz > r * r);
        };
        screen_run(0, n - 1, step, distance_threshold, sample, may_reach, best);
    } else {
        screen_run(0, n - 1, step, distance_threshold, sample, [](std::size_t) { return true; }, best);
    }
    return grid_result(a.id, b.id, best, step, epoch0, distance_threshold);
}

// ---- scans ------------------------------------------------------------------------------------

namespace {

struct ScanPoint {
    ModifiedJulianDate t;
    PairSample sample;
};

// A stretch of the window to refine: between two samples whose range rates show the extremum
// inside (refined on the offset's root), or, where a state lacks a velocity, around a sample that
// is a local extremum of the sampled distances (refined by ternary search).
struct Bracket {
    ScanPoint lo;
    ScanPoint hi;
    bool by_rate = true;
};

// Whether the range rate turns between two consecutive samples as it does around the extremum:
// from below zero to zero or above for a minimum, from above zero to zero or below for a maximum.
bool rate_turns(const ScanPoint& previous, const ScanPoint& current, Extremum extremum) noexcept {
    if (!previous.sample.range_rate || !current.sample.range_rate) return false;
    const double r0 = *previous.sample.range_rate, r1 = *current.sample.range_rate;
    return extremum == Extremum::Minimum ? r0 < 0.0 && r1 >= 0.0 : r0 > 0.0 && r1 <= 0.0;
}

// Where a range rate is missing beside sample `mid`: the bracket over its two intervals when its
// distance is a local extremum of the sampled ones (strictly beyond the left neighbour, at least
// level with the right one; a neighbour past the window's end is passed over).
std::optional<Bracket> distance_bracket(const ScanPoint* left, const ScanPoint& mid, const ScanPoint* right,
                                        Extremum extremum) {
    const bool rates = mid.sample.range_rate && (left == nullptr || left->sample.range_rate) &&
                       (right == nullptr || right->sample.range_rate);
    if (rates || (left == nullptr && right == nullptr)) return std::nullopt;
    const double d = mid.sample.distance;
    const auto beyond = [&](const ScanPoint* neighbour, bool strict) {
        if (neighbour == nullptr) return true;
        const double n = neighbour->sample.distance;
        return strict ? better(d, n, extremum) : !better(n, d, extremum) && !std::isnan(n);
    };
    if (!beyond(left, true) || !beyond(right, false)) return std::nullopt;
    return Bracket{left != nullptr ? *left : mid, right != nullptr ? *right : mid, false};
}

struct Candidate {
    ModifiedJulianDate epoch;
    double distance = 0.0;
};

Result<Candidate, CoreError> refine(PairSampleQuery probe, const Bracket& bracket, Extremum extremum) {
    auto length = measured(bracket.lo.t, bracket.hi.t);
    if (!length) return Err{std::move(length).error()};
    const auto distance = [&](const ModifiedJulianDate& t) -> Result<double, CoreError> {
        auto s = probe(t);
        if (!s) return Err{std::move(s).error()};
        return s->distance;
    };
    auto refined = bracket.by_rate ? bracket_refinement(probe, bracket.lo.t, *length, bracket.lo.sample,
                                                        bracket.hi.sample, extremum)
                                   : ternary_refinement(distance, bracket.lo.t, *length, bracket.lo.sample.distance,
                                                        extremum);
    if (!refined) return Err{std::move(refined).error()};
    return Candidate{after(bracket.lo.t, refined->offset), refined->distance};
}

// The brackets of one extremum kind that the arrival of `current` settles (none at the end of the
// window): the interval from `mid` when the range rate turns, and the local extremum at `mid` where
// a rate is missing. Each refined extremum goes to `visit`, whose false ends the scan: false then.
template <class Visit>
Result<bool, CoreError> settle(PairSampleQuery probe, const std::optional<ScanPoint>& left, const ScanPoint& mid,
                               const ScanPoint* current, Extremum extremum, Visit&& visit) {
    if (current != nullptr && rate_turns(mid, *current, extremum)) {
        auto found = refine(probe, Bracket{mid, *current, true}, extremum);
        if (!found) return Err{std::move(found).error()};
        if (!visit(*found)) return false;
    }
    if (const auto bracket = distance_bracket(left ? &*left : nullptr, mid, current, extremum)) {
        auto found = refine(probe, *bracket, extremum);
        if (!found) return Err{std::move(found).error()};
        if (!visit(*found)) return false;
    }
    return true;
}

struct Nearest {
    ModifiedJulianDate epoch;
    double distance = kInfinity;
    bool found = false;
};

// The closest sample or refined minimum of a scan whose first sample (at start) is known. Ties keep
// the earlier; a refinement is offered before the sample that closed its bracket.
Result<Nearest, CoreError> scan_nearest(PairSampleQuery sample, PairSampleQuery probe, const ModifiedJulianDate& start,
                                        const ModifiedJulianDate& end, const TimeSpan& step, const PairSample& first) {
    Nearest nearest{start};
    const auto offer = [&](const ModifiedJulianDate& t, double d) {
        if (nearest.distance > d) nearest = Nearest{t, d, true};
    };
    const auto offer_refined = [&](const Candidate& c) {
        offer(c.epoch, c.distance);
        return true;
    };
    offer(start, first.distance);
    std::optional<ScanPoint> left;
    ScanPoint mid{start, first};
    SampleSequence samples(start, end, step);
    (void)samples.next();  // start, already sampled
    while (const auto t = samples.next()) {
        core::poll_interrupt();
        auto s = sample(*t);
        if (!s) return Err{std::move(s).error()};
        const ScanPoint current{*t, *s};
        if (auto settled = settle(probe, left, mid, &current, Extremum::Minimum, offer_refined); !settled) {
            return Err{std::move(settled).error()};
        }
        offer(current.t, current.sample.distance);
        left = mid;
        mid = current;
    }
    if (auto settled = settle(probe, left, mid, nullptr, Extremum::Minimum, offer_refined); !settled) {
        return Err{std::move(settled).error()};
    }
    return nearest;
}

// The extremes of a proximity scan whose first sample (at start) is known; none as soon as a
// sample or a refined maximum lies beyond the threshold. A NaN distance leaves them unchanged.
struct Extremes {
    double minimum = kInfinity;
    double maximum = 0.0;
};

Result<std::optional<Extremes>, CoreError> scan_extremes(PairSampleQuery sample, PairSampleQuery probe,
                                                         const ModifiedJulianDate& start,
                                                         const ModifiedJulianDate& end, const TimeSpan& step,
                                                         const PairSample& first, double threshold) {
    Extremes extremes;
    const auto take = [&](double d) {
        if (d < extremes.minimum) extremes.minimum = d;
        if (d > extremes.maximum) extremes.maximum = d;
    };
    const auto peak = [&](const Candidate& c) {
        if (c.distance > threshold) return false;
        if (c.distance > extremes.maximum) extremes.maximum = c.distance;
        return true;
    };
    const auto trough = [&](const Candidate& c) {
        if (c.distance < extremes.minimum) extremes.minimum = c.distance;
        return true;
    };
    // Whether the scan goes on after the brackets that `current` settles.
    const auto settle_both = [&](const std::optional<ScanPoint>& left, const ScanPoint& mid,
                                 const ScanPoint* current) -> Result<bool, CoreError> {
        auto within = settle(probe, left, mid, current, Extremum::Maximum, peak);
        if (!within || !*within) return within;
        return settle(probe, left, mid, current, Extremum::Minimum, trough);
    };

    if (first.distance > threshold) return std::optional<Extremes>{};
    take(first.distance);
    std::optional<ScanPoint> left;
    ScanPoint mid{start, first};
    SampleSequence samples(start, end, step);
    (void)samples.next();  // start, already sampled
    while (const auto t = samples.next()) {
        core::poll_interrupt();
        auto s = sample(*t);
        if (!s) return Err{std::move(s).error()};
        const ScanPoint current{*t, *s};
        if (current.sample.distance > threshold) return std::optional<Extremes>{};
        take(current.sample.distance);
        auto within = settle_both(left, mid, &current);
        if (!within) return Err{std::move(within).error()};
        if (!*within) return std::optional<Extremes>{};
        left = mid;
        mid = current;
    }
    auto within = settle_both(left, mid, nullptr);
    if (!within) return Err{std::move(within).error()};
    if (!*within) return std::optional<Extremes>{};
    return std::optional{extremes};
}

}  // namespace

// ---- two-satellite searches ------------------------------------------------------------------

bool cached_paths_eligible(const PairMember& a, const PairMember& b, const ModifiedJulianDate& start,
                           const ModifiedJulianDate& end) {
    return cache_covers(a.cache, start, end) && cache_covers(b.cache, start, end) &&
           a.cache->states.front().reference_frame == core::ReferenceFrame::TEME &&
           b.cache->states.front().reference_frame == core::ReferenceFrame::TEME;
}

std::optional<std::optional<events::CloseApproach>> direct_grid_close_approach(const PairMember& a,
                                                                               const PairMember& b,
                                                                               const ModifiedJulianDate& start,
                                                                               const ModifiedJulianDate& end,
                                                                               double distance_threshold) {
    if (a.cache == nullptr || b.cache == nullptr) return std::nullopt;
    std::optional<elements::UniformWindow> window_a, window_b;
    try {
        window_a = a.cache->uniform_window(start, end);
        window_b = b.cache->uniform_window(start, end);
    } catch (const time::EpochSubtractionError&) {
        // A window in another time system than the knots, without the tables to relate them.
        return std::nullopt;
    }
    if (!window_a || !window_b) return std::nullopt;
    if (!(std::abs(window_a->step_seconds - window_b->step_seconds) <= kGridStepTolerance)) return std::nullopt;
    const std::span<const CartesianState> knots_a = window_a->knots;
    const std::span<const CartesianState> knots_b = window_b->knots;
    const std::size_t n = std::min(knots_a.size(), knots_b.size());
    if (n < 2 || !knots_a[0].velocity || !knots_b[0].velocity) return std::nullopt;
    // Samples are paired by index: that pairs equal epochs only when both windows start together.
    // Grids offset from each other go to the cached scan, which interpolates both at one epoch.
    if (!(knots_a[0].epoch == knots_b[0].epoch)) return std::nullopt;

    const double x = window_a->step_seconds;
    const auto usable = [&](std::size_t k) { return knots_a[k].velocity && knots_b[k].velocity; };
    const auto sample = [&](std::size_t k) {
        return RelativeSample{sub3(knots_a[k].position.inner, knots_b[k].position.inner),
                              sub3(knots_a[k].velocity->inner, knots_b[k].velocity->inner)};
    };
    GridBest best;
    // Each run of consecutive samples with velocities is screened on its own: a sample without a
    // velocity is neither compared nor used as a segment end, and no segment spans it.
    std::size_t k = 0;
    while (k < n) {
        if (!usable(k)) {
            ++k;
            continue;
        }
        std::size_t last = k;
        while (last + 1 < n && usable(last + 1)) ++last;
        screen_run(k, last, x, distance_threshold, sample, [](std::size_t) { return true; }, best);
        k = last + 1;
    }
    return grid_result(a.id, b.id, best, x, knots_a[0].epoch, distance_threshold);
}

namespace {

// The pair sample of two caches during a refinement: an absent state fails with the calling
// satellite's identifier.
Result<PairSample, CoreError> cached_refinement_sample(const PairMember& a, const PairMember& b,
                                                       const ModifiedJulianDate& t) {
    const auto state_a = cached_teme_state(a.cache, a.priority, t);
    const auto state_b = state_a ? cached_teme_state(b.cache, b.priority, t) : std::nullopt;
    if (!state_a || !state_b) return Err{CoreError::missing_satellite_state(std::string(a.id))};
    return pair_sample(*state_a, *state_b);
}

// The range-rate scan step of two covering caches: the periods come from their states at start.
// Sampled on the caches' own spacing instead, 600-s caches of the OneWeb group (grids 20 s apart)
// hid minima of the interpolated separation 22 to 48 m below the reported ones for 3 of its 622
// approaching pairs; on this step none, for about 0.2 ms more per pair and day.
Result<ScanStep, CoreError> cached_scan_step(const PairMember& a, const PairMember& b, const ModifiedJulianDate& start,
                                             const ModifiedJulianDate& end, const ScanStep& base) {
    auto window = seconds_between(start, end);
    if (!window) return Err{std::move(window).error()};
    const auto period = [&](const PairMember& m) -> std::optional<double> {
        const auto state = cached_teme_state(m.cache, m.priority, start);
        return state ? osculating_period(*state) : std::nullopt;
    };
    return range_rate_scan_step(*window, base, period(a), period(b));
}

std::optional<events::CloseApproach> within(std::string_view a, std::string_view b, const Nearest& nearest,
                                            double threshold) {
    if (!nearest.found || !(threshold >= nearest.distance)) return std::nullopt;
    return make_approach(a, b, nearest.epoch, nearest.distance);
}

}  // namespace

Result<std::optional<events::CloseApproach>, CoreError> cached_close_approach(const PairMember& a,
                                                                              const PairMember& b,
                                                                              const ModifiedJulianDate& start,
                                                                              const ModifiedJulianDate& end,
                                                                              double distance_threshold,
                                                                              const ScanStep& step) {
    const auto sample = [&](const ModifiedJulianDate& t) { return cached_sample(a, b, t); };
    const auto probe = [&](const ModifiedJulianDate& t) { return cached_refinement_sample(a, b, t); };
    auto first = sample(start);
    if (!first) return Err{std::move(first).error()};
    auto scan = cached_scan_step(a, b, start, end, step);
    if (!scan) return Err{std::move(scan).error()};
    auto nearest = scan_nearest(sample, probe, start, end, scan->span, *first);
    if (!nearest) return Err{std::move(nearest).error()};
    return within(a.id, b.id, *nearest, distance_threshold);
}

Result<std::optional<events::CloseApproach>, CoreError> general_close_approach(
    std::string_view id_a, TemeStateQuery state_a, std::string_view id_b, TemeStateQuery state_b,
    const ModifiedJulianDate& start, const ModifiedJulianDate& end, double distance_threshold, const ScanStep& step) {
    auto window = seconds_between(start, end);
    if (!window) return Err{std::move(window).error()};
    // The states at start give the first sample and the periods that bound the step.
    auto a0 = state_a(start);
    if (!a0) return Err{std::move(a0).error()};
    auto b0 = state_b(start);
    if (!b0) return Err{std::move(b0).error()};
    const ScanStep scan = range_rate_scan_step(*window, step, osculating_period(*a0), osculating_period(*b0));
    const auto sample = [&](const ModifiedJulianDate& t) { return general_sample(state_a, state_b, t); };
    auto nearest = scan_nearest(sample, sample, start, end, scan.span, pair_sample(*a0, *b0));
    if (!nearest) return Err{std::move(nearest).error()};
    return within(id_a, id_b, *nearest, distance_threshold);
}

namespace {

// Golden-section reduction of a bracket to this width, s: far below the 1-s accuracy asked of a
// time of closest approach, and reached in about 30 evaluations from a 100-s bracket.
constexpr double kPolishTolerance = 1e-3;
// The first probe on each side of the reported epoch, s; the step doubles while the distance falls.
constexpr double kPolishFirstStep = 1.0;
// Doublings of the probe step: 2^24 s is beyond any window a screen is asked about.
constexpr int kPolishExpansions = 24;
constexpr double kInvGolden = 0.6180339887498949;

}  // namespace

Result<events::CloseApproach, CoreError> polish_close_approach(TemeStateQuery state_a, TemeStateQuery state_b,
                                                               const events::CloseApproach& found,
                                                               const ModifiedJulianDate& start,
                                                               const ModifiedJulianDate& end) {
    // The offset root found on the states' velocities is not the minimum of the separation of
    // their positions: SGP4's velocities are not the exact derivative of its positions, which
    // moves the root by tens of seconds for a slow pair (a GEO neighbour closing at metres per second). The
    // distance itself is minimised here, in offsets [s] from the reported epoch, kept inside the
    // window.
    auto before_start = seconds_between(start, found.epoch);
    if (!before_start) return Err{std::move(before_start).error()};
    auto before_end = seconds_between(found.epoch, end);
    if (!before_end) return Err{std::move(before_end).error()};
    const double lo_limit = -std::max(*before_start, 0.0);
    const double hi_limit = std::max(*before_end, 0.0);
    const auto at = [&](double offset) { return found.epoch + TimeSpan::from_seconds(offset); };
    const auto distance = [&](double offset) -> Result<double, CoreError> {
        const ModifiedJulianDate t = at(offset);
        auto a = state_a(t);
        if (!a) return Err{std::move(a).error()};
        auto b = state_b(t);
        if (!b) return Err{std::move(b).error()};
        const Vector3 d = sub3(a->position.inner, b->position.inner);
        return std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    };
    auto d0 = distance(0.0);
    if (!d0) return Err{std::move(d0).error()};
    double best_x = 0.0, best_d = *d0;
    const auto keep = [&](double x, double d) {
        if (d < best_d) best_x = x, best_d = d;
    };
    // Walk downhill with a doubling step until the distance rises or the window ends: the minimum
    // then lies between the point before the last and the last.
    const auto clamp = [&](double x) { return std::min(std::max(x, lo_limit), hi_limit); };
    const double plus_x = clamp(kPolishFirstStep), minus_x = clamp(-kPolishFirstStep);
    auto plus_d = distance(plus_x);
    if (!plus_d) return Err{std::move(plus_d).error()};
    auto minus_d = distance(minus_x);
    if (!minus_d) return Err{std::move(minus_d).error()};
    keep(plus_x, *plus_d);
    keep(minus_x, *minus_d);
    double lo = minus_x, hi = plus_x;
    const bool up = *plus_d < *d0 && *plus_d <= *minus_d;
    if (up || *minus_d < *d0) {
        const double side = up ? 1.0 : -1.0;
        const double limit = up ? hi_limit : lo_limit;
        double previous = 0.0, current = up ? plus_x : minus_x, current_d = up ? *plus_d : *minus_d;
        double step = 2.0 * kPolishFirstStep;
        double far = current;
        for (int i = 0; i < kPolishExpansions && current != limit; ++i) {
            const double next = clamp(current + side * step);
            auto dn = distance(next);
            if (!dn) return Err{std::move(dn).error()};
            keep(next, *dn);
            far = next;
            if (!(*dn < current_d)) break;
            previous = current;
            current = next;
            current_d = *dn;
            step *= 2.0;
        }
        lo = std::min(previous, far);
        hi = std::max(previous, far);
    }
    // Golden-section search of the bracket on the distance.
    double x1 = hi - kInvGolden * (hi - lo), x2 = lo + kInvGolden * (hi - lo);
    auto f1 = distance(x1);
    if (!f1) return Err{std::move(f1).error()};
    auto f2 = distance(x2);
    if (!f2) return Err{std::move(f2).error()};
    double d1 = *f1, d2 = *f2;
    keep(x1, d1);
    keep(x2, d2);
    for (int i = 0; i < 100 && hi - lo > kPolishTolerance; ++i) {
        if (d1 < d2) {
            hi = x2, x2 = x1, d2 = d1;
            x1 = hi - kInvGolden * (hi - lo);
            auto f = distance(x1);
            if (!f) return Err{std::move(f).error()};
            d1 = *f;
            keep(x1, d1);
        } else {
            lo = x1, x1 = x2, d1 = d2;
            x2 = lo + kInvGolden * (hi - lo);
            auto f = distance(x2);
            if (!f) return Err{std::move(f).error()};
            d2 = *f;
            keep(x2, d2);
        }
    }
    return make_approach(found.primary_id, found.secondary_id, at(best_x), best_d);
}

Result<std::optional<events::CloseApproach>, CoreError> close_approach(const PairMember& a, TemeStateQuery state_a,
                                                                       const PairMember& b, TemeStateQuery state_b,
                                                                       const ModifiedJulianDate& start,
                                                                       const ModifiedJulianDate& end,
                                                                       double distance_threshold) {
    if (auto checked = search_prologue(distance_threshold, start, end); !checked) {
        return Err{std::move(checked).error()};
    }
    const ScanStep step = base_scan_step(cached_spacing(a.cache, start, end), cached_spacing(b.cache, start, end));
    if (!cached_paths_eligible(a, b, start, end)) {
        return general_close_approach(a.id, state_a, b.id, state_b, start, end, distance_threshold, step);
    }
    if (auto direct = direct_grid_close_approach(a, b, start, end, distance_threshold)) return std::move(*direct);
    return cached_close_approach(a, b, start, end, distance_threshold, step);
}

Result<events::ProximityReport, CoreError> proximity_report(const PairMember& a, TemeStateQuery state_a,
                                                            const PairMember& b, TemeStateQuery state_b,
                                                            const ModifiedJulianDate& start,
                                                            const ModifiedJulianDate& end, double distance_threshold) {
    if (auto checked = search_prologue(distance_threshold, start, end); !checked) {
        return Err{std::move(checked).error()};
    }
    events::ProximityReport report;
    report.start = start;
    report.end = end;
    report.distance_threshold = distance_threshold;

    const ScanStep step = base_scan_step(cached_spacing(a.cache, start, end), cached_spacing(b.cache, start, end));
    Result<std::optional<Extremes>, CoreError> extremes = std::optional<Extremes>{};
    if (cached_paths_eligible(a, b, start, end)) {
        const auto sample = [&](const ModifiedJulianDate& t) { return cached_sample(a, b, t); };
        const auto probe = [&](const ModifiedJulianDate& t) { return cached_refinement_sample(a, b, t); };
        auto first = sample(start);
        if (!first) return Err{std::move(first).error()};
        auto scan = cached_scan_step(a, b, start, end, step);
        if (!scan) return Err{std::move(scan).error()};
        extremes = scan_extremes(sample, probe, start, end, scan->span, *first, distance_threshold);
    } else {
        auto window = seconds_between(start, end);
        if (!window) return Err{std::move(window).error()};
        auto a0 = state_a(start);
        if (!a0) return Err{std::move(a0).error()};
        auto b0 = state_b(start);
        if (!b0) return Err{std::move(b0).error()};
        const ScanStep scan = range_rate_scan_step(*window, step, osculating_period(*a0), osculating_period(*b0));
        const auto sample = [&](const ModifiedJulianDate& t) { return general_sample(state_a, state_b, t); };
        extremes = scan_extremes(sample, sample, start, end, scan.span, pair_sample(*a0, *b0), distance_threshold);
    }
    if (!extremes) return Err{std::move(extremes).error()};
    if (*extremes) {
        report.events.push_back(events::ProximityEvent{std::string(a.id), std::string(b.id), start, end,
                                                       (*extremes)->minimum, (*extremes)->maximum});
    }
    return report;
}

}  // namespace velunor::bodies::satellite
