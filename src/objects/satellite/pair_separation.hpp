// The separation of two satellites over a time window: what the close-approach search, the
// proximity check and the maneuver detector share. Cached TEME states and pair separations read
// the satellites' cached ephemerides; the grid screening differences the stored states of two
// uniform grids; the scans walk the window on a step short enough that no extremum of the
// separation hides between two samples, and refine every bracket in which the range rate changes
// sign. Positions are always compared in TEME. Nothing here keeps state between calls or touches a
// satellite: the scans over propagated states receive state queries that the caller builds on its
// own copies.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "core/core_error.hpp"
#include "core/function_ref.hpp"
#include "core/result.hpp"
#include "elements/cartesian.hpp"
#include "elements/ephemeris/ephemeris.hpp"
#include "frames/matrix3.hpp"
#include "frames/model_fidelity.hpp"
#include "objects/close_approach.hpp"
#include "objects/proximity_event.hpp"
#include "time/modified_julian_date.hpp"

namespace velunor::bodies::satellite {

// Base scan step before any cache refines it, and its floor, s.
inline constexpr double kMaxScanStep = 600.0;
inline constexpr double kMinScanStep = 1.0;
// The smallest offset at which a refinement evaluates after the start of its bracket, s.
inline constexpr double kMinRefineOffset = 1e-6;
// Two uniform grids feed the direct screening when their steps differ by at most this, s.
inline constexpr double kGridStepTolerance = 0.001;
// The longest step of a scan that samples range rates, s, and the fewest samples it takes per
// orbital period of either satellite: between two samples this close the separation of two
// Earth orbits has at most one extremum, so every minimum and maximum shows as a change of sign
// of the range rate.
inline constexpr double kRangeRateStep = 60.0;
inline constexpr double kSamplesPerPeriod = 20.0;
// The refusal of a window whose start is later than its end, the text the access and coverage
// computations give for it too.
inline constexpr std::string_view kReversedWindow = "start epoch must be <= end epoch";

// The distance [km] of two satellites at an epoch and the time [s] from it to the closest approach
// of their straight-line relative motion.
struct Separation {
    double distance = 0.0;
    double offset = 0.0;
};

// One sample of two TEME states at an epoch: the distance [km], the range rate [km/s] (none unless
// both states carry a velocity) and the linear closest-approach offset [s] (0 without velocities
// or with a relative speed squared at or below 1e-20).
struct PairSample {
    double distance = 0.0;
    std::optional<double> range_rate;
    double offset = 0.0;
};

// A refined extremum: its offset [s] from the start of the bracket and the distance there [km].
struct Refined {
    double offset = 0.0;
    double distance = 0.0;
};

enum class Extremum : std::uint8_t { Minimum, Maximum };

struct ScanStep {
    double seconds = kMaxScanStep;
    time::TimeSpan span{};
};

// One satellite of a pair as the cached paths see it: its identifier, its cached ephemeris (none
// when it carries none) and the priority its frame conversions use.
struct PairMember {
    std::string_view id;
    const elements::Ephemeris* cache = nullptr;
    frames::PerformancePriority priority = frames::PerformancePriority::Balanced;
};

// The TEME state of one satellite at an epoch, from whatever its owner propagates (a private copy
// of the satellite); a failure ends the scan that asked with that failure.
using TemeStateQuery = core::FunctionRef<Result<elements::CartesianState, CoreError>(const time::ModifiedJulianDate&)>;

// ---- cached states ---------------------------------------------------------------------------

// Whether a cache holds a state and its stored epochs reach from at or before start to at or after
// end, compared in epoch order without converting time systems.
[[nodiscard]] bool cache_covers(const elements::Ephemeris* cache, const time::ModifiedJulianDate& start,
                                const time::ModifiedJulianDate& end) noexcept;

// The cached state at `t` in TEME: none without a cache, outside its stored epochs (bounds
// inclusive), or when the lookup or the conversion to TEME fails.
[[nodiscard]] std::optional<elements::CartesianState> cached_teme_state(const elements::Ephemeris* cache,
                                                                        frames::PerformancePriority priority,
                                                                        const time::ModifiedJulianDate& t);

// Distance of the two TEME positions at `t` and the linear closest-approach offset (0 unless both
// states carry a velocity and the relative speed squared exceeds 1e-20); none when either cached
// state is absent.
[[nodiscard]] std::optional<Separation> cached_pair_separation(frames::PerformancePriority priority_a,
                                                               const elements::Ephemeris* cache_a,
                                                               frames::PerformancePriority priority_b,
                                                               const elements::Ephemeris* cache_b,
                                                               const time::ModifiedJulianDate& t);

// The range rate [km/s] of two TEME states at one epoch: none unless both carry a velocity; 0 when
// the positions lie within 1e-10 km of each other.
[[nodiscard]] std::optional<double> range_rate(const elements::CartesianState& a, const elements::CartesianState& b);

// Distance, range rate and linear closest-approach offset of two TEME states at one epoch.
[[nodiscard]] PairSample pair_sample(const elements::CartesianState& a, const elements::CartesianState& b);

// The osculating two-body period [s] of a state (mu 398600.4415 km³/s²): none without a velocity or
// for an orbit that is not elliptic.
[[nodiscard]] std::optional<double> osculating_period(const elements::CartesianState& state);

// The mean knot spacing over a window: (end - start) / (knots - 1) with the knots of the whole
// cache. None unless the cache covers the window, holds two knots, the window is longer than zero
// and the estimate is finite and positive (a window whose length cannot be measured gives none).
[[nodiscard]] std::optional<double> cached_spacing(const elements::Ephemeris* cache,
                                                   const time::ModifiedJulianDate& start,
                                                   const time::ModifiedJulianDate& end);

// 600 s, lowered to each present spacing, raised to 1 s (a NaN gives 1 s).
[[nodiscard]] ScanStep base_scan_step(std::optional<double> spacing_a, std::optional<double> spacing_b) noexcept;

// The step of a range-rate scan over a window of `window` seconds: the base step lowered to a fifth
// of the window, to 60 s and to a twentieth of each present orbital period, raised to 1 s (NaN
// candidates are passed over).
[[nodiscard]] ScanStep range_rate_scan_step(double window, const ScanStep& base, std::optional<double> period_a,
                                            std::optional<double> period_b) noexcept;

// The checks that open every search, each refusal naming what it refuses: the threshold finite and
// not below zero ("distance_threshold must be finite and non-negative, got {}"; -0.0 passes), then
// start not later than end (kReversedWindow).
[[nodiscard]] Status<CoreError> search_prologue(double distance_threshold, const time::ModifiedJulianDate& start,
                                                const time::ModifiedJulianDate& end);

// The velocity-change gate of a maneuver search, finite and not below zero (core::check_non_negative's
// text, in m/s): a NaN gate would admit no change and report none found.
[[nodiscard]] Status<CoreError> check_velocity_threshold(double velocity_threshold);

// end - start in seconds, the earlier epoch brought into the later one's time system; a conversion
// that needs tables it cannot load fails with EOPUnavailable.
[[nodiscard]] Result<double, CoreError> seconds_between(const time::ModifiedJulianDate& start,
                                                        const time::ModifiedJulianDate& end);

// The samples of a window: start, start + step, ... while earlier than end, then end itself (with
// start equal to end: start, then end). The step must be a positive span.
class SampleSequence {
public:
    SampleSequence(const time::ModifiedJulianDate& start, const time::ModifiedJulianDate& end,
                   const time::TimeSpan& step) noexcept
        : next_(start), end_(end), step_(step) {}

    // The next sample, or none after end.
    [[nodiscard]] std::optional<time::ModifiedJulianDate> next() noexcept {
        if (done_) return std::nullopt;
        if (!first_) {
            next_ = next_ + step_;
            if (!(next_ < end_)) {
                done_ = true;
                return end_;
            }
        }
        first_ = false;
        return next_;
    }

private:
    time::ModifiedJulianDate next_;
    time::ModifiedJulianDate end_;
    time::TimeSpan step_;
    bool first_ = true;
    bool done_ = false;
};

// ---- refinements -----------------------------------------------------------------------------

// The sample of the two satellites at an epoch, or the failure of the queries behind it.
using PairSampleQuery = core::FunctionRef<Result<PairSample, CoreError>(const time::ModifiedJulianDate&)>;
// A distance between the two satellites at an epoch, or the failure of the queries behind it.
using DistanceQuery = core::FunctionRef<Result<double, CoreError>(const time::ModifiedJulianDate&)>;

// The extremum inside [a, a + length] between two samples whose closest-approach offsets have
// opposite signs (closing then opening around a minimum, the reverse around a maximum): the root of
// the offset, the time to the linear closest approach, kept inside the bracket the signs give. A
// minimum takes the offset's own step (the offset iteration, exact for straight-line motion) while
// it lands inside the bracket and at least halves the offset; otherwise, and always for a maximum,
// false position with the Illinois correction, which converges where the relative path curves (a
// slow encounter). Stops when the offset or the bracket falls below 1e-6 s, after at most 40
// samples; the best distance evaluated, the lower end's included (offset 0). Ends whose offsets do
// not have opposite signs give the lower end. The first failure of the query ends it.
[[nodiscard]] Result<Refined, CoreError> bracket_refinement(PairSampleQuery sample, const time::ModifiedJulianDate& a,
                                                            double length, const PairSample& lower,
                                                            const PairSample& upper, Extremum extremum);

// Thirty ternary steps over [lo, lo + length] given f(lo): exactly 60 evaluations of f, every one
// at least 1e-6 s after lo. The first failure of f ends it with that failure.
[[nodiscard]] Result<Refined, CoreError> ternary_refinement(DistanceQuery f, const time::ModifiedJulianDate& lo,
                                                            double length, double f_lo, Extremum extremum);

// ---- grid screening --------------------------------------------------------------------------

// Bounding balls of one satellite's cubic Hermite path on a uniform grid, one per segment: over
// segment k (samples k and k + 1, `step` seconds apart) the path stays within balls[k].radius km of
// the ball's centre. The radii are padded far beyond rounding, so the relative path of two
// satellites on one step lies within the difference of their centres plus both radii.
struct SegmentBall {
    double x = 0.0, y = 0.0, z = 0.0, radius = 0.0;  // km
};
struct SegmentBalls {
    double step = 0.0;  // s
    std::vector<SegmentBall> balls;
};

// The balls of the segments between consecutive samples that both sequences hold; empty for a
// step that is not positive.
[[nodiscard]] SegmentBalls segment_balls(std::span<const frames::Vector3> positions,
                                         std::span<const frames::Vector3> velocities, double step);

// One satellite's samples on a uniform grid, all in one frame, and optionally the bounding balls
// of its segments (taken once per satellite by a caller that screens it against many others).
struct GridSampleSet {
    std::string_view id;
    std::span<const frames::Vector3> positions;   // km
    std::span<const frames::Vector3> velocities;  // km/s
    const SegmentBalls* balls = nullptr;
};

struct SegmentMinimum {
    double s = 0.0;         // normalised time in [0, 1]
    double distance = 0.0;  // km
};

// The smallest separation of the cubic Hermite relative position between two samples (h seconds
// apart) over s in [0, 1]: every stationary point of its squared norm is isolated on the Bernstein
// form of the derivative (a quintic) and solved by safeguarded Newton; the smallest of |P(s0)|, the
// two ends and the interior minima wins, s0 kept on ties.
[[nodiscard]] SegmentMinimum hermite_segment_minimum(const frames::Vector3& dp0, const frames::Vector3& dv0,
                                                     const frames::Vector3& dp1, const frames::Vector3& dv1, double h,
                                                     double s0) noexcept;

// Screens two sample sets paired index by index on one uniform step [s] with `epoch0` at sample 0.
// Only indices that every one of the four sequences holds are read. None for a step that is not
// positive, fewer than two samples, or a smallest separation above the threshold (or NaN). Every
// segment whose Hermite relative path may come within the threshold (a bound on the hull of its
// Bézier control points) is minimised, so an approach within the threshold is always reported at
// the minimum of the interpolated path. When both sets carry balls built on exactly this step and
// covering every segment, segments whose balls lie farther apart than the threshold are passed
// over unread; the answer is the same.
[[nodiscard]] std::optional<events::CloseApproach> grid_close_approach(const GridSampleSet& a, const GridSampleSet& b,
                                                                       double step,
                                                                       const time::ModifiedJulianDate& epoch0,
                                                                       double distance_threshold);

// One segment of the grid screening taken on its own (the relative states at its two samples, h
// seconds apart), as the screening walks it: the squared separations at both samples and, when
// the segment's hull bounds admit the threshold, the smallest of those and of the interior minimum
// with its fraction of the segment (0 when the lower sample holds it, 1 the upper one). Before the
// segment's own bounds, pieces [first_piece, last_piece) of its kGridSegmentPieces equal pieces
// are bounded one by one (the hull of each piece's Bézier control points); the caller vouches that
// the relative path stays beyond the threshold outside them. A caller that screens segments in any
// order and keeps, of the values within the threshold, the smallest (ties to the earliest segment,
// then lower sample, combined minimum, upper sample) answers as grid_close_approach does.
inline constexpr int kGridSegmentPieces = 8;
struct GridSegmentScreen {
    double q0 = 0.0;
    double q1 = 0.0;
    bool minimised = false;
    double combined = 0.0;
    double fraction = 0.0;
};
[[nodiscard]] GridSegmentScreen screen_grid_segment(const frames::Vector3& dp0, const frames::Vector3& dv0,
                                                    const frames::Vector3& dp1, const frames::Vector3& dv1, double h,
                                                    double distance_threshold, int first_piece = 0,
                                                    int last_piece = kGridSegmentPieces) noexcept;

// The approach that the grid screening reports for its best squared separation at `fraction` of
// `segment`: none unless its distance is within the threshold.
[[nodiscard]] std::optional<events::CloseApproach> grid_approach(std::string_view a, std::string_view b,
                                                                 double distance_squared, std::size_t segment,
                                                                 double fraction, double step,
                                                                 const time::ModifiedJulianDate& epoch0,
                                                                 double distance_threshold);

// ---- two-satellite searches ------------------------------------------------------------------

// Whether both caches cover [start, end] and store their first state in TEME: the cached scans may
// then answer.
[[nodiscard]] bool cached_paths_eligible(const PairMember& a, const PairMember& b,
                                         const time::ModifiedJulianDate& start, const time::ModifiedJulianDate& end);

// The direct grid screening of two covering TEME caches over [start, end]: none when their uniform
// windows cannot be paired sample by sample (no window, steps more than 1 ms apart, fewer than two
// samples, no velocity on a first sample, or windows that do not start at one epoch); otherwise
// its final answer, found or not. Samples where either stored state lacks a velocity are left out;
// the runs between them are screened separately so that no segment spans a gap.
[[nodiscard]] std::optional<std::optional<events::CloseApproach>> direct_grid_close_approach(
    const PairMember& a, const PairMember& b, const time::ModifiedJulianDate& start,
    const time::ModifiedJulianDate& end, double distance_threshold);

// The closest approach found by sampling the two caches on range_rate_scan_step (the base step
// `step`, a fifth of the window, 60 s and a twentieth of either osculating period at start: a
// cache coarser than that may hide an extremum between samples) and refining every bracket in
// which the range rate turns from negative to zero or positive (bracket_refinement); where a state
// lacks a velocity, every local minimum of the sampled distances is refined by ternary search over
// its two intervals instead. The window ends are samples. None above the threshold.
[[nodiscard]] Result<std::optional<events::CloseApproach>, CoreError> cached_close_approach(
    const PairMember& a, const PairMember& b, const time::ModifiedJulianDate& start,
    const time::ModifiedJulianDate& end, double distance_threshold, const ScanStep& step);

// The closest approach of the propagated TEME states, scanned as the cached scan scans on
// range_rate_scan_step (the base step, a fifth of the window, 60 s and a twentieth of either
// satellite's osculating period at start); none above the threshold.
[[nodiscard]] Result<std::optional<events::CloseApproach>, CoreError> general_close_approach(
    std::string_view id_a, TemeStateQuery state_a, std::string_view id_b, TemeStateQuery state_b,
    const time::ModifiedJulianDate& start, const time::ModifiedJulianDate& end, double distance_threshold,
    const ScanStep& step);

// The reported closest approach moved to the minimum of the separation of the two queried
// positions (golden section to 1 ms on a bracket walked out from the reported epoch, inside
// [start, end]); its distance is the one measured there.
[[nodiscard]] Result<events::CloseApproach, CoreError> polish_close_approach(TemeStateQuery state_a,
                                                                           TemeStateQuery state_b,
                                                                           const events::CloseApproach& found,
                                                                           const time::ModifiedJulianDate& start,
                                                                           const time::ModifiedJulianDate& end);

// The whole close-approach search: prologue, then the direct screening, the cached scan or the
// general scan, whichever the caches allow. The state queries are called only by the general scan.
[[nodiscard]] Result<std::optional<events::CloseApproach>, CoreError> close_approach(
    const PairMember& a, TemeStateQuery state_a, const PairMember& b, TemeStateQuery state_b,
    const time::ModifiedJulianDate& start, const time::ModifiedJulianDate& end, double distance_threshold);

// The whole proximity check: one event over [start, end] with the extreme separations when the
// pair never separates beyond the threshold, else a report without events. Both scans sample on
// range_rate_scan_step, as the close-approach scans do; every bracket in which the range
// rate changes sign is refined (bracket_refinement, maximising or minimising), and a refined
// maximum beyond the threshold ends the check. The state queries are called only by the general
// scan.
[[nodiscard]] Result<events::ProximityReport, CoreError> proximity_report(
    const PairMember& a, TemeStateQuery state_a, const PairMember& b, TemeStateQuery state_b,
    const time::ModifiedJulianDate& start, const time::ModifiedJulianDate& end, double distance_threshold);

}  // namespace velunor::bodies::satellite
