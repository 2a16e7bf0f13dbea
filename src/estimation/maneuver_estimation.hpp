// Single impulsive maneuver estimation of the batch least-squares fit. The object is assumed to
// have made one impulsive maneuver before its first observation: for a candidate epoch t the
// post-maneuver orbit is fitted to the observations after t while synthetic angle observations from
// fictitious sites under the a-priori satellite pin its position at t (so only the velocity may
// change there), and the fit's RMS is its cost. A golden-section search over the window before the
// first observation picks the epoch, the fit there becomes the estimate, and the velocity change is
// the difference from the a-priori orbit at that epoch in its radial, in-track and cross-track axes.
// When the a-priori orbit explains the first observations, the maneuver came later: the search
// then covers the gap before the first observation it misses, scanned and refined, with the
// candidate fits started from a fit of the observations past the gap.
#pragma once

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "core/result.hpp"
#include "elements/cartesian.hpp"
#include "estimation/batch_least_squares.hpp"
#include "time/modified_julian_date.hpp"

namespace velunor::estimation::maneuver_estimation {

// The cost of a candidate whose fit leaves no RMS.
inline constexpr double kNoRmsCost = 1.7976931348623157e308;
inline constexpr double kGoldenRatio = 1.618033988749895;
// The search stops once its interval is no longer than this [s].
inline constexpr double kSearchResolution = 60.0;
// A smaller velocity change [km/s] is not reported as a maneuver.
inline constexpr double kDeltaVThreshold = 5e-5;
// The anchor sites spread over ±0.2° of longitude; each anchor angle carries 0.001° of noise.
inline constexpr double kAnchorLongitudeSpan = 0.006981317007977318;
inline constexpr double kAnchorAngularNoise = 1.7453292519943296e-05;
inline constexpr std::size_t kMinimumAnchors = 5;

// Seconds as a span of whole nanoseconds, truncated toward zero; values past the signed 64-bit
// range saturate and NaN gives the zero span.
[[nodiscard]] time::TimeSpan truncated_span(double seconds) noexcept;

// The default search window before the first observation: 0.75 of the two-body period of the
// a-priori element set's semi-major axis (7000 km without a set; μ 398600.4415 km³/s²), 4050 s
// when that axis is not a finite positive number.
[[nodiscard]] time::TimeSpan search_window(const bodies::Satellite& a_priori) noexcept;

// The longitude offset [rad] of anchor j of n: n evenly spaced offsets from −0.2° to +0.2°.
[[nodiscard]] double anchor_longitude_offset(std::size_t j, std::size_t n) noexcept;

// The velocity of `estimate` relative to `a_priori` at `epoch`, in the a-priori orbit's radial,
// in-track and cross-track axes [km/s]; none when either state lacks a velocity.
[[nodiscard]] Result<std::optional<elements::CartesianVector>, std::string> maneuver_delta_v(
    const BatchLeastSquares& estimator, const bodies::Satellite& estimate, const time::ModifiedJulianDate& epoch);

// The fit of a maneuver at `epoch`: a new estimator over the anchors and the observations after
// the epoch, solved, and its cost (its RMS, plus the radial velocity change weighted by the
// estimator's radial penalty). The estimator passed in is only read. The fit starts from `seed`
// when given (an orbit already fitted to the observations after the epoch), else from the
// a-priori satellite; the anchors always come from the a-priori satellite.
[[nodiscard]] Result<std::pair<double, BatchLeastSquares>, std::string> maneuver_candidate_fit(
    const BatchLeastSquares& estimator, const time::ModifiedJulianDate& epoch,
    const bodies::Satellite* seed = nullptr);

// Where the a-priori orbit stops explaining the observations (in epoch order, each observation's
// residual RMS within 5 measurement sigmas): (epoch of the last explained observation before it,
// epoch of the first unexplained one). None when the first observation is already unexplained,
// when all are explained, or when the observations cannot be screened.
[[nodiscard]] std::optional<std::pair<time::ModifiedJulianDate, time::ModifiedJulianDate>> unexplained_break(
    const BatchLeastSquares& estimator);

// The whole search, run by the solve in place of a plain fit when `estimate_maneuver` is set.
[[nodiscard]] Status<std::string> search_maneuver_epoch(BatchLeastSquares& estimator);

// One probed epoch of the search with its cost and what its evaluation made.
template <class Candidate>
struct EpochProbe {
    time::ModifiedJulianDate epoch;
    double cost = 0.0;
    Candidate candidate;
};

// Golden-section search over [lo, hi] for the epoch of least cost: probes c = hi − Δ and d = lo + Δ
// with Δ = (hi − lo)/φ, then one new probe per pass while the interval is longer than the
// resolution; the lower cost wins, c on a tie. `evaluate(epoch)` returns (cost, candidate) or a
// text, which ends the search; so does an epoch difference that cannot be formed.
template <class Candidate, class Evaluate>
[[nodiscard]] Result<EpochProbe<Candidate>, std::string> golden_section_search(time::ModifiedJulianDate lo,
                                                                              time::ModifiedJulianDate hi,
                                                                              Evaluate&& evaluate);

namespace detail {
[[nodiscard]] Result<double, std::string> interval_seconds(const time::ModifiedJulianDate& hi,
                                                           const time::ModifiedJulianDate& lo);
}  // namespace detail

template <class Candidate, class Evaluate>
Result<EpochProbe<Candidate>, std::string> golden_section_search(time::ModifiedJulianDate lo,
                                                                 time::ModifiedJulianDate hi, Evaluate&& evaluate) {
    auto probe = [&](const time::ModifiedJulianDate& epoch) -> Result<EpochProbe<Candidate>, std::string> {
        auto evaluated = evaluate(epoch);
        if (!evaluated) return Err{std::move(evaluated).error()};
        return EpochProbe<Candidate>{epoch, evaluated->first, std::move(evaluated->second)};
    };
    auto step = [&]() -> Result<time::TimeSpan, std::string> {
        auto seconds = detail::interval_seconds(hi, lo);
        if (!seconds) return Err{std::move(seconds).error()};
        return truncated_span(*seconds / kGoldenRatio);
    };
    auto first_step = step();
    if (!first_step) return Err{std::move(first_step).error()};
    auto c = probe(hi - *first_step);
    if (!c) return c;
    auto d = probe(lo + *first_step);
    if (!d) return d;
    while (true) {
        auto width = detail::interval_seconds(hi, lo);
        if (!width) return Err{std::move(width).error()};
        if (!(*width > kSearchResolution)) break;
        if (d->cost > c->cost) {
            hi = d->epoch;
            d = std::move(c);
            auto delta = step();
            if (!delta) return Err{std::move(delta).error()};
            c = probe(hi - *delta);
            if (!c) return c;
        } else {
            lo = c->epoch;
            c = std::move(d);
            auto delta = step();
            if (!delta) return Err{std::move(delta).error()};
            d = probe(lo + *delta);
            if (!d) return d;
        }
    }
    if (d->cost >= c->cost) return std::move(*c);
    return std::move(*d);
}

}  // namespace velunor::estimation::maneuver_estimation
