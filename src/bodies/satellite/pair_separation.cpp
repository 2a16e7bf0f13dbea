#include "bodies/satellite/pair_separation.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <utility>

#include "time/epoch_numbers.hpp"
#include "time/time_conversions.hpp"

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
constexpr int kOffsetIterations = 10;
constexpr int kTernaryIterations = 30;
constexpr int kSegmentIterations = 10;
constexpr double kSegmentGradientFloor = 1e-20;
constexpr double kSegmentStepTolerance = 1e-6;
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

// Whether the Hermite relative path of a segment may come within `threshold`. The path over
// [0, 1] lies in the convex hull of its Bézier control points dp0, dp0 + h dv0 / 3, dp1 - h dv1 / 3
// and dp1; when all four lie beyond the plane u·p = T |u|, with u the path at s0 (where the
// minimisation starts, so near the closest point), no point of the path comes within T and the
// minimisation could not find one. No square root is taken.
[[nodiscard]] inline bool hull_may_reach(const RelativeSample& lower, const RelativeSample& upper, double h, double s0,
                                         double threshold) noexcept {
    const Vector3 u = hermite_point(lower.dp, lower.dv, upper.dp, upper.dv, h, s0);
    const double third = h / 3.0;
    const double e0 = dot3(u, lower.dp), e3 = dot3(u, upper.dp);
    const double e1 = e0 + third * dot3(u, lower.dv), e2 = e3 - third * dot3(u, upper.dv);
    const double m = std::min(std::min(e0, e1), std::min(e2, e3));
    return !(m > 0.0 && m * m > kHullMargin * threshold * threshold * dot3(u, u));
}

// The screening of samples k0 .. k1 (inclusive, global indices) with `sample(k)` giving the relative
// state of sample k and `may_reach(k)` false only for a segment k (samples k, k + 1) whose Hermite
// path certainly stays beyond the threshold: such segments are passed over unread. |Δp|², Δp·Δv
// and |Δv|² are taken once per sample and carried in registers from a segment's upper end to the
// next one's lower end; a candidate segment reads its lower sample again. Non-candidate segments
// cost one sample's three products and the cheap reach bound; no square root is taken on them. A
// candidate (a local minimum of the sampled separation, or a segment whose ends the reach bound
// admits) is minimised only when the hull bound of its Hermite path admits the threshold.
//
// Segments and samples left out this way lie beyond the threshold, and the screening answers only
// within it: whenever the best separation is within the threshold it is the same record, found
// in the same order, as with nothing left out.
template <class Sample, class Reach>
void screen_run(std::size_t k0, std::size_t k1, double x, double threshold, Sample&& sample, Reach&& may_reach,
                GridBest& best) {
    const double half = 0.5 * x;
    const double reach2 = 2.0 * half * half;
    const double t2 = 2.0 * threshold * threshold;
    if (k0 == k1) {
        const RelativeSample only = sample(k0);
        const double q = dot3(only.dp, only.dp);
        if (best.distance_squared > q) best = GridBest{q, k0, 0.0};
        return;
    }
    std::size_t k = k0;
    while (k < k1) {
        if (!may_reach(k)) {
            ++k;
            continue;
        }
        // A stretch of segments that may reach, from its lower sample on.
        const RelativeSample first = sample(k);
        double q0 = dot3(first.dp, first.dp), c0 = dot3(first.dp, first.dv), w0 = dot3(first.dv, first.dv);
        if (best.distance_squared > q0) best = GridBest{q0, k, 0.0};
        do {
            const RelativeSample upper = sample(k + 1);
            const double q1 = dot3(upper.dp, upper.dp), c1 = dot3(upper.dp, upper.dv), w1 = dot3(upper.dv, upper.dv);
            bool candidate = c0 <= 0.0 && c1 >= 0.0;
            // (T + |v| x/2)² <= 2T² + 2(x/2)²|v|²: only pairs under the cheap bound can reach.
            if (!candidate && (q0 <= t2 + reach2 * w0 || q1 <= t2 + reach2 * w1)) {
                const double r0 = threshold + std::sqrt(w0) * half;
                const double r1 = threshold + std::sqrt(w1) * half;
                candidate = q0 <= r0 * r0 || q1 <= r1 * r1;
            }
            if (candidate) {
                const RelativeSample lower = sample(k);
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
            if (best.distance_squared > q1) best = GridBest{q1, k + 1, 0.0};
            q0 = q1;
            c0 = c1;
            w0 = w1;
            ++k;
        } while (k < k1 && may_reach(k));
    }
}

std::optional<events::CloseApproach> grid_result(std::string_view a, std::string_view b, const GridBest& best,
                                                 double x, const ModifiedJulianDate& epoch0, double threshold) {
    const double dmin = std::sqrt(best.distance_squared);
    if (!(threshold >= dmin)) return std::nullopt;
    const double offset = (static_cast<double>(best.segment) + best.fraction) * x;
    const ModifiedJulianDate epoch = offset < kGridEpochFloor ? epoch0 : epoch0 + TimeSpan::from_seconds(offset);
    return make_approach(a, b, epoch, dmin);
}

Result<double, CoreError> measured(const ModifiedJulianDate& from, const ModifiedJulianDate& to) {
    return seconds_between(from, to);
}

// One sample of a scan: the distance of the two TEME positions and the range rate, when both
// states carry a velocity.
struct PairSample {
    double distance = 0.0;
    std::optional<double> range_rate;
};

PairSample pair_sample(const CartesianState& a, const CartesianState& b) {
    return PairSample{elements::distance(a.position, b.position), satellite::range_rate(a, b)};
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
    const CartesianVector dr = a->position - b->position;
    Separation out{elements::magnitude(dr), 0.0};
    if (a->velocity && b->velocity) {
        const CartesianVector dv = *a->velocity - *b->velocity;
        const double w = elements::dot(dv, dv);
        if (w > kTinySpeedSquared) out.offset = -elements::dot(dv, dr) / w;
    }
    return out;
}

std::optional<double> range_rate(const CartesianState& a, const CartesianState& b) {
    if (!a.velocity || !b.velocity) return std::nullopt;
    const CartesianVector dr = a.position - b.position;
    const double d = elements::magnitude(dr);
    if (!(d > kCoincident)) return 0.0;
    return elements::dot(*a.velocity - *b.velocity, dr) / d;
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

Status<CoreError> search_prologue(double distance_threshold, const ModifiedJulianDate& start,
                                  const ModifiedJulianDate& end) {
    if (!std::isfinite(distance_threshold) || distance_threshold < 0.0) {
        return Err{CoreError::invalid_step_size(distance_threshold)};
    }
    if (end < start) return Err{CoreError::invalid_step_size(-1.0)};
    return Unit{};
}

Result<double, CoreError> seconds_between(const ModifiedJulianDate& start, const ModifiedJulianDate& end) {
    if (time::canonical_pair(end, start)) return time::in_seconds(time::canonical_difference(end, start));
    auto span = time::difference(end, start);
    if (!span) return Err{CoreError::eop_unavailable(span.error().display())};
    return time::in_seconds(*span);
}

// ---- refinements -----------------------------------------------------------------------------

Result<Refined, CoreError> offset_iteration(SeparationQuery separation, const ModifiedJulianDate& a, double length,
                                            Extremum extremum, std::string_view failing_id) {
    const auto missing = [&] { return Err{CoreError::missing_satellite_state(std::string(failing_id))}; };
    // A bracket measured negative (epochs of two time systems) is taken as empty.
    const double h = std::max(length, 0.0);
    const auto first = separation(a);
    if (!first) return missing();
    Refined best{0.0, first->distance};
    double tau = 0.0;
    for (int i = 0; i < kOffsetIterations; ++i) {
        const auto s = separation(after(a, tau));
        if (!s) return missing();
        if (better(s->distance, best.distance, extremum)) best = Refined{tau, s->distance};
        if (std::abs(s->offset) < kOffsetTolerance) break;
        tau = std::min(h, std::max(0.0, tau + s->offset));
    }
    const auto last = separation(after(a, tau));
    if (!last) return missing();
    if (better(last->distance, best.distance, extremum)) best = Refined{tau, last->distance};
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
    const auto position = [&](double s) { return hermite_point(dp0, dv0, dp1, dv1, h, s); };
    const auto derivative = [&](double s) {
        const double s2 = s * s;
        const double g00 = 6.0 * s2 - 6.0 * s, g10 = h * (3.0 * s2 - 4.0 * s + 1.0);
        const double g01 = 6.0 * s - 6.0 * s2, g11 = h * (3.0 * s2 - 2.0 * s);
        return Vector3{g00 * dp0[0] + g10 * dv0[0] + g01 * dp1[0] + g11 * dv1[0],
                       g00 * dp0[1] + g10 * dv0[1] + g01 * dp1[1] + g11 * dv1[1],
                       g00 * dp0[2] + g10 * dv0[2] + g01 * dp1[2] + g11 * dv1[2]};
    };
    const auto norm = [](const Vector3& v) { return std::sqrt(dot3(v, v)); };

    SegmentMinimum best{s0, norm(position(s0))};
    double s = s0;
    for (int i = 0; i < kSegmentIterations; ++i) {
        const Vector3 d = derivative(s);
        const double g = dot3(d, d);
        if (g < kSegmentGradientFloor) break;
        const Vector3 p = position(s);
        const double distance = norm(p);
        if (distance < best.distance) best = SegmentMinimum{s, distance};
        const double delta = -dot3(p, d) / g;
        if (std::abs(delta) < kSegmentStepTolerance) break;
        s = std::min(1.0, std::max(0.0, s + delta));
    }
    const double final_distance = norm(position(s));
    if (final_distance < best.distance) best = SegmentMinimum{s, final_distance};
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

Result<std::optional<events::CloseApproach>, CoreError> cached_close_approach(const PairMember& a,
                                                                              const PairMember& b,
                                                                              const ModifiedJulianDate& start,
                                                                              const ModifiedJulianDate& end,
                                                                              double distance_threshold,
                                                                              const ScanStep& step) {
    const auto separation = [&](const ModifiedJulianDate& t) {
        return cached_pair_separation(a.priority, a.cache, b.priority, b.cache, t);
    };
    ModifiedJulianDate best_epoch = start;
    double best_distance = kInfinity;
    bool found = false;
    std::optional<double> previous_rate;
    ModifiedJulianDate previous = start;
    SampleSequence samples(start, end, step.span);
    while (const auto t = samples.next()) {
        auto sample = cached_sample(a, b, *t);
        if (!sample) return Err{std::move(sample).error()};
        if (previous_rate && sample->range_rate && *previous_rate < 0.0 && *sample->range_rate >= 0.0) {
            auto length = measured(previous, *t);
            if (!length) return Err{std::move(length).error()};
            auto refined = offset_iteration(separation, previous, *length, Extremum::Minimum, a.id);
            if (!refined) return Err{std::move(refined).error()};
            if (best_distance > refined->distance) {
                best_distance = refined->distance;
                best_epoch = after(previous, refined->offset);
                found = true;
            }
        }
        if (best_distance > sample->distance) {
            best_distance = sample->distance;
            best_epoch = *t;
            found = true;
        }
        previous_rate = sample->range_rate;
        previous = *t;
    }
    if (!found || !(distance_threshold >= best_distance)) return std::optional<events::CloseApproach>{};
    return std::optional{make_approach(a.id, b.id, best_epoch, best_distance)};
}

Result<std::optional<events::CloseApproach>, CoreError> general_close_approach(
    std::string_view id_a, TemeStateQuery state_a, std::string_view id_b, TemeStateQuery state_b,
    const ModifiedJulianDate& start, const ModifiedJulianDate& end, double distance_threshold, const ScanStep& step) {
    const auto distance = [&](const ModifiedJulianDate& t) -> Result<double, CoreError> {
        auto a = state_a(t);
        if (!a) return Err{std::move(a).error()};
        auto b = state_b(t);
        if (!b) return Err{std::move(b).error()};
        return elements::distance(a->position, b->position);
    };
    auto window = seconds_between(start, end);
    if (!window) return Err{std::move(window).error()};
    const double h = std::max(kMinScanStep, std::min(*window / 5.0, step.seconds));
    const TimeSpan h_span = TimeSpan::from_seconds(h);

    auto first = distance(start);
    if (!first) return Err{std::move(first).error()};
    ModifiedJulianDate best_epoch = start;
    double best_distance = *first;
    for (ModifiedJulianDate t = start + h_span; t < end; t = t + h_span) {
        auto d = distance(t);
        if (!d) return Err{std::move(d).error()};
        if (*d < best_distance) {
            best_distance = *d;
            best_epoch = t;
        }
    }
    auto at_end = distance(end);
    if (!at_end) return Err{std::move(at_end).error()};
    if (*at_end < best_distance) {
        best_distance = *at_end;
        best_epoch = end;
    }

    ModifiedJulianDate lo = best_epoch - h_span;
    if (lo < start) lo = start;
    ModifiedJulianDate hi = best_epoch + h_span;
    if (end < hi) hi = end;
    if (lo < hi) {
        auto length = seconds_between(lo, hi);
        if (!length) return Err{std::move(length).error()};
        auto f_lo = distance(lo);
        if (!f_lo) return Err{std::move(f_lo).error()};
        auto refined = ternary_refinement(distance, lo, *length, *f_lo, Extremum::Minimum);
        if (!refined) return Err{std::move(refined).error()};
        ModifiedJulianDate refined_epoch = after(lo, refined->offset);
        double refined_distance = refined->distance;
        auto at_hi = distance(hi);
        if (!at_hi) return Err{std::move(at_hi).error()};
        if (refined_distance > *at_hi) {
            refined_epoch = hi;
            refined_distance = *at_hi;
        }
        if (best_distance > refined_distance) {
            best_distance = refined_distance;
            best_epoch = refined_epoch;
        }
    }
    if (!(distance_threshold >= best_distance)) return std::optional<events::CloseApproach>{};
    return std::optional{make_approach(id_a, id_b, best_epoch, best_distance)};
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
    const bool cached = cached_paths_eligible(a, b, start, end);
    const auto separation = [&](const ModifiedJulianDate& t) {
        return cached_pair_separation(a.priority, a.cache, b.priority, b.cache, t);
    };
    const auto distance = [&](const ModifiedJulianDate& t) -> Result<double, CoreError> {
        auto sample = general_sample(state_a, state_b, t);
        if (!sample) return Err{std::move(sample).error()};
        return sample->distance;
    };
    // The extreme distance of the bracket [t0, t1] that ends at a sample of distance d1.
    const auto refine = [&](const ModifiedJulianDate& t0, const ModifiedJulianDate& t1, double d1,
                            Extremum extremum) -> Result<double, CoreError> {
        auto length = measured(t0, t1);
        if (!length) return Err{std::move(length).error()};
        if (cached) {
            auto refined = offset_iteration(separation, t0, *length, extremum, a.id);
            if (!refined) return Err{std::move(refined).error()};
            return refined->distance;
        }
        auto f0 = distance(t0);
        if (!f0) return Err{std::move(f0).error()};
        auto refined = ternary_refinement(distance, t0, *length, *f0, extremum);
        if (!refined) return Err{std::move(refined).error()};
        return better(d1, refined->distance, extremum) ? d1 : refined->distance;
    };

    double minimum = kInfinity;
    double maximum = 0.0;
    std::optional<double> previous_rate;
    ModifiedJulianDate previous = start;
    SampleSequence samples(start, end, step.span);
    while (const auto t = samples.next()) {
        auto sample = cached ? cached_sample(a, b, *t) : general_sample(state_a, state_b, *t);
        if (!sample) return Err{std::move(sample).error()};
        const double d = sample->distance;
        if (d > distance_threshold) return report;
        if (d < minimum) minimum = d;
        if (d > maximum) maximum = d;
        if (previous_rate && sample->range_rate) {
            if (*previous_rate > 0.0 && *sample->range_rate <= 0.0) {
                auto peak = refine(previous, *t, d, Extremum::Maximum);
                if (!peak) return Err{std::move(peak).error()};
                if (*peak > distance_threshold) return report;
                if (*peak > maximum) maximum = *peak;
            } else if (*previous_rate < 0.0 && *sample->range_rate >= 0.0) {
                auto trough = refine(previous, *t, d, Extremum::Minimum);
                if (!trough) return Err{std::move(trough).error()};
                if (*trough < minimum) minimum = *trough;
            }
        }
        previous_rate = sample->range_rate;
        previous = *t;
    }
    report.events.push_back(events::ProximityEvent{std::string(a.id), std::string(b.id), start, end, minimum, maximum});
    return report;
}

}  // namespace velunor::bodies::satellite
