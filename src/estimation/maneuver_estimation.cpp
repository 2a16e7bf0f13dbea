#include "estimation/maneuver_estimation.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <span>
#include <vector>

#include "core/log.hpp"
#include "elements/geodetic.hpp"
#include "elements/iod_common.hpp"
#include "elements/sensor.hpp"
#include "elements/topocentric_state/topocentric_state.hpp"
#include "eop/calendar.hpp"
#include "estimation/orbit_determination_report.hpp"

namespace velunor::estimation::maneuver_estimation {
namespace {

namespace bls = batch_least_squares;
using time::ModifiedJulianDate;

// The search window is a property of the orbit, not of the fit's theory.
constexpr double kWindowMu = 398600.4415;
constexpr double kDefaultSemiMajorAxis = 7000.0;
constexpr double kFallbackWindowSeconds = 4050.0;
// An observation whose a-priori residuals exceed this RMS in measurement sigmas is not explained
// by the pre-maneuver orbit (noise reaches it with a probability far below 1e-9).
constexpr double kExplainedSigmas = 5.0;
// The dips of a scanned gap refined by a golden section.
constexpr std::size_t kRefinedDips = 3;

}  // namespace

namespace detail {

Result<double, std::string> interval_seconds(const ModifiedJulianDate& hi, const ModifiedJulianDate& lo) {
    return iod::seconds_between(hi, lo);
}

}  // namespace detail

time::TimeSpan truncated_span(double seconds) noexcept {
    const double nanoseconds = std::trunc(seconds * 1e9);
    std::int64_t whole = 0;
    if (nanoseconds >= 9223372036854775807.0) {
        whole = std::numeric_limits<std::int64_t>::max();
    } else if (nanoseconds <= -9223372036854775808.0) {
        whole = std::numeric_limits<std::int64_t>::min();
    } else if (!std::isnan(nanoseconds)) {
        whole = static_cast<std::int64_t>(nanoseconds);
    }
    std::int64_t days = whole / time::kNanosPerDay;
    std::int64_t rest = whole % time::kNanosPerDay;
    if (rest < 0) {
        rest += time::kNanosPerDay;
        --days;
    }
    return time::TimeSpan{days, rest};
}

time::TimeSpan search_window(const bodies::Satellite& a_priori) noexcept {
    const double a = a_priori.tle ? a_priori.tle->keplerian_state.keplerian_elements.semi_major_axis
                                  : kDefaultSemiMajorAxis;
    if (!std::isfinite(a) || !(a > 0.0)) return truncated_span(kFallbackWindowSeconds);
    return truncated_span(0.75 * elements::kTwoPi * std::sqrt(a * a * a / kWindowMu));
}

double anchor_longitude_offset(std::size_t j, std::size_t n) noexcept {
    return static_cast<double>(j) * kAnchorLongitudeSpan / static_cast<double>(n - 1) - kAnchorLongitudeSpan / 2.0;
}

Result<std::optional<elements::CartesianVector>, std::string> maneuver_delta_v(const BatchLeastSquares& estimator,
                                                                              const bodies::Satellite& estimate,
                                                                              const ModifiedJulianDate& epoch) {
    bodies::Satellite before = estimator.a_priori;
    auto a = before.get_state_at_epoch(epoch, core::ReferenceFrame::TEME);
    if (!a) return Err{a.error().display()};
    bodies::Satellite after = estimate;
    auto b = after.get_state_at_epoch(epoch, core::ReferenceFrame::TEME);
    if (!b) return Err{b.error().display()};
    auto relative = elements::relative_to(*b, *a, frames::RelativeFrame::Rotating);
    if (!relative) {
        if (relative.error().find("requires velocity") != std::string::npos) {
            return std::optional<elements::CartesianVector>{};
        }
        return Err{std::move(relative).error()};
    }
    return relative->velocity;
}

std::optional<std::pair<ModifiedJulianDate, ModifiedJulianDate>> unexplained_break(const BatchLeastSquares& fit) {
    if (!fit.observations || fit.observations->empty()) return std::nullopt;
    BatchLeastSquares screen = BatchLeastSquares::create(fit.observations, fit.a_priori);
    screen.output_type = fit.output_type;
    if (!screen.ensure_normalized_observations() || !screen.ensure_measurement_cache()) return std::nullopt;
    const std::vector<Observation>& ordered = *screen.normalized_observations;
    const std::vector<double>& measured = *screen.cached_measurements;
    const std::vector<double>& weights = *screen.cached_weights;
    const std::vector<std::size_t>& sizes = *screen.cached_measurement_sizes;
    const std::vector<std::size_t>& offsets = *screen.cached_measurement_offsets;
    bodies::Satellite satellite = fit.a_priori;
    std::optional<ModifiedJulianDate> explained;
    std::vector<double> predicted;
    for (std::size_t k = 0; k < ordered.size() && k < sizes.size(); ++k) {
        const ModifiedJulianDate& epoch = ordered[k].topocentric_state.epoch;
        const std::span<const double> block(measured.data() + offsets[k], sizes[k]);
        predicted.assign(sizes[k], 0.0);
        double chi2 = 0.0;
        std::size_t rows = 0;
        bool answered = static_cast<bool>(bls::predict_observation(ordered[k], satellite, block, predicted));
        for (std::size_t i = 0; answered && i < sizes[k]; ++i) {
            const double w = weights[offsets[k] + i];
            if (!(w > 0.0)) continue;
            const double r = block[i] - predicted[i];
            chi2 += w * r * r;
            ++rows;
        }
        if (rows == 0 && answered) continue;  // nothing measured with weight: no evidence either way
        const bool fits = answered && std::isfinite(chi2) &&
                          std::sqrt(chi2 / static_cast<double>(rows)) <= kExplainedSigmas;
        if (fits) {
            explained = epoch;
            continue;
        }
        // The first observation the a-priori orbit misses. A maneuver lies after the explained
        // observations before it; when there are none, the window before the first observation stays.
        if (!explained || !(*explained < epoch)) return std::nullopt;
        return std::pair{*explained, epoch};
    }
    return std::nullopt;
}

Result<std::pair<double, BatchLeastSquares>, std::string> maneuver_candidate_fit(const BatchLeastSquares& estimator,
                                                                                  const ModifiedJulianDate& epoch,
                                                                                  const bodies::Satellite* seed) {
    std::vector<Observation> after;
    if (estimator.observations) {
        for (const Observation& observation : *estimator.observations) {
            if (epoch < observation.topocentric_state.epoch) after.push_back(observation);
        }
    }
    if (after.empty()) return Err{std::string("No observations after maneuver epoch")};

    bodies::Satellite pre_maneuver = estimator.a_priori;
    auto state = pre_maneuver.get_state_at_epoch(epoch, core::ReferenceFrame::TEME);
    if (!state) return Err{state.error().display()};
    const elements::CartesianVector r = state->position;
    auto under = elements::GeodeticPosition::from_cartesian_state(*state);
    if (!under) return Err{std::move(under).error()};

    // The anchors pin the position at the epoch: angles from sites under the satellite, spread in
    // longitude so that their lines of sight cross at the satellite.
    const std::size_t n = std::max(after.size(), kMinimumAnchors);
    std::vector<Observation> candidate_observations;
    candidate_observations.reserve(n + after.size());
    for (std::size_t j = 0; j < n; ++j) {
        const elements::GeodeticPosition site = elements::GeodeticPosition::make(
            under->latitude, under->longitude + anchor_longitude_offset(j, n), 0.0);
        const elements::CartesianState fixed{epoch, elements::geodetic::geodetic_to_earth_fixed(site),
                                             elements::CartesianVector{{0.0, 0.0, 0.0}}, std::nullopt,
                                             core::ReferenceFrame::ITRF};
        auto origin =
            elements::to_reference_frame(fixed, core::ReferenceFrame::TEME, frames::PerformancePriority::Balanced);
        if (!origin) return Err{std::move(origin).error()};
        const elements::CartesianVector d = r - origin->position;
        elements::TopocentricElements angles;
        angles.right_ascension = std::atan2(d.y(), d.x());
        angles.declination = std::atan2(d.z(), std::hypot(d.x(), d.y()));
        auto topocentric = elements::topocentric_state::make(epoch, angles, core::ReferenceFrame::TEME, *origin);
        if (!topocentric) return Err{topocentric.error().display()};
        candidate_observations.push_back(
            observation::make(bodies::sensor::make(kAnchorAngularNoise), std::move(topocentric).value()));
    }
    for (Observation& observation : after) candidate_observations.push_back(std::move(observation));

    BatchLeastSquares candidate =
        BatchLeastSquares::create(BatchLeastSquares::share(std::move(candidate_observations)),
                                  seed ? *seed : estimator.a_priori);
    candidate.output_type = estimator.output_type;
    candidate.max_iterations = estimator.max_iterations;
    candidate.analytic_jacobian = estimator.analytic_jacobian;
    if (auto solved = candidate.solve(false); !solved) return Err{std::move(solved).error()};

    double cost = candidate.rms().value_or(kNoRmsCost);
    const double penalty = estimator.radial_delta_v_penalty;
    if (penalty > 0.0) {
        auto delta_v = maneuver_delta_v(estimator, candidate.current_estimate, epoch);
        if (!delta_v) return Err{std::move(delta_v).error()};
        if (*delta_v) cost += penalty * std::abs((*delta_v)->x());
    }
    return std::pair<double, BatchLeastSquares>{cost, std::move(candidate)};
}

Status<std::string> search_maneuver_epoch(BatchLeastSquares& fit) {
    const auto span = fit.observations ? bls::observation_epoch_span(*fit.observations) : std::nullopt;
    if (!span) return Err{std::string("No observations")};
    const ModifiedJulianDate first = span->first;
    ModifiedJulianDate lower =
        fit.minimum_maneuver_epoch ? *fit.minimum_maneuver_epoch : first - search_window(fit.a_priori);
    if (!(lower < first)) return Err{std::string("minimum_maneuver_epoch must be before the first observation")};

    // When the a-priori (pre-maneuver) orbit explains the first observations, the maneuver came
    // after them: the search moves to the gap between the last observation it explains and the
    // first one it misses. Fits over observations on both sides of a maneuver cannot succeed.
    ModifiedJulianDate upper = first;
    const auto gap = unexplained_break(fit);
    if (gap) {
        // (A minimum epoch is before the first observation, so before this gap as well.)
        lower = gap->first;
        upper = gap->second;
        VELUNOR_LOG(log::Level::Info, bls::kLogTarget,
                    "maneuver search: the a-priori orbit explains the observations up to {} and misses the one at {}",
                    time::to_iso(gap->first), time::to_iso(upper));
    }
    // After a maneuver inside the arc the a-priori orbit can be far from the observations past the
    // gap (a day of drift after a burn of metres per second is thousands of kilometres along track).
    // Started there, the anchored candidate fits wander; the observations past the gap alone fit
    // well from it, and that orbit starts every candidate instead.
    std::optional<bodies::Satellite> seed;
    if (gap) {
        std::vector<Observation> after;
        for (const Observation& observation : *fit.observations) {
            if (gap->first < observation.topocentric_state.epoch) after.push_back(observation);
        }
        BatchLeastSquares post = BatchLeastSquares::create(BatchLeastSquares::share(std::move(after)), fit.a_priori);
        post.output_type = fit.output_type;
        post.max_iterations = fit.max_iterations;
        post.analytic_jacobian = fit.analytic_jacobian;
        if (auto solved = post.solve(false); solved && post.weighted_rms && std::isfinite(*post.weighted_rms)) {
            VELUNOR_LOG(log::Level::Debug, bls::kLogTarget, "maneuver search: post-gap fit wrms={} converged={}",
                        *post.weighted_rms, post.converged);
            seed = std::move(post.current_estimate);
        }
    }
    const auto evaluate = [&](const ModifiedJulianDate& epoch) {
        auto probed = maneuver_candidate_fit(fit, epoch, seed ? &*seed : nullptr);
        if (probed) {
            VELUNOR_LOG(log::Level::Debug, bls::kLogTarget, "maneuver candidate at {}: cost={} converged={}",
                        time::to_iso(epoch), probed->first, probed->second.converged);
        }
        return probed;
    };

    // A gap inside the arc can span many revolutions, and the cost dips wherever the post-maneuver
    // orbit passes near the a-priori one, once or twice a revolution; the dip of the true epoch is
    // the narrower the larger the velocity change. A scan at a sixteenth of the period maps the
    // dips, and the golden section refines around each of the deepest few; the cheapest fit wins.
    std::optional<EpochProbe<BatchLeastSquares>> best;
    const auto keep = [&](EpochProbe<BatchLeastSquares>&& probe) {
        if (!best || probe.cost < best->cost) best = std::move(probe);
    };
    bool scanned = false;
    if (gap) {
        const time::TimeSpan window = search_window(fit.a_priori);
        const auto seconds_of = [](const time::TimeSpan& span) {
            return static_cast<double>(span.days) * 86400.0 + static_cast<double>(span.nanoseconds) * 1e-9;
        };
        const time::TimeSpan step = truncated_span(seconds_of(window) / 12.0);
        auto width = detail::interval_seconds(upper, lower);
        if (!width) return Err{std::move(width).error()};
        if (seconds_of(step) > 0.0 && *width > 2.0 * seconds_of(step)) {
            scanned = true;
            std::optional<std::string> failure;
            std::vector<EpochProbe<std::optional<BatchLeastSquares>>> scan;
            for (ModifiedJulianDate epoch = lower; epoch < upper; epoch = epoch + step) {
                auto probed = evaluate(epoch);
                if (!probed) {
                    // A revolution of the gap whose fit fails does not end the scan.
                    if (!failure) failure = std::move(probed).error();
                    scan.push_back({epoch, kNoRmsCost, std::nullopt});
                    continue;
                }
                scan.push_back({epoch, probed->first, std::move(probed->second)});
            }
            // The local minima of the scan, deepest first.
            std::vector<std::size_t> dips;
            for (std::size_t i = 0; i < scan.size(); ++i) {
                if (!scan[i].candidate) continue;
                const bool left = i == 0 || scan[i - 1].cost >= scan[i].cost;
                const bool right = i + 1 == scan.size() || scan[i + 1].cost > scan[i].cost;
                if (left && right) dips.push_back(i);
            }
            if (dips.empty()) return Err{failure.value_or(std::string("No observations after maneuver epoch"))};
            std::stable_sort(dips.begin(), dips.end(),
                             [&](std::size_t a, std::size_t b) { return scan[a].cost < scan[b].cost; });
            if (dips.size() > kRefinedDips) dips.resize(kRefinedDips);
            for (std::size_t i : dips) {
                ModifiedJulianDate below = scan[i].epoch - step;
                ModifiedJulianDate above = scan[i].epoch + step;
                if (below < lower) below = lower;
                if (upper < above) above = upper;
                keep({scan[i].epoch, scan[i].cost, std::move(*scan[i].candidate)});
                auto refined = golden_section_search<BatchLeastSquares>(below, above, evaluate);
                if (refined) keep(std::move(refined).value());
            }
        }
    }
    if (!scanned) {
        auto refined = golden_section_search<BatchLeastSquares>(lower, upper, evaluate);
        if (!refined) return Err{std::move(refined).error()};
        best = std::move(refined).value();
    }
    EpochProbe<BatchLeastSquares>* const found = &*best;

    BatchLeastSquares& chosen = found->candidate;
    fit.current_estimate = std::move(chosen.current_estimate);
    fit.converged = chosen.converged;
    fit.termination_reason = chosen.termination_reason;
    fit.iteration_count = chosen.iteration_count;
    fit.weighted_rms = chosen.weighted_rms;
    fit.normal_matrix = std::move(chosen.normal_matrix);
    fit.solve_epoch = chosen.solve_epoch;

    auto delta_v = maneuver_delta_v(fit, fit.current_estimate, found->epoch);
    if (!delta_v) return Err{std::move(delta_v).error()};
    const std::optional<elements::CartesianVector>& v = *delta_v;
    if (v && std::sqrt(elements::dot(*v, *v)) >= kDeltaVThreshold) {
        fit.maneuver_epoch = found->epoch;
        fit.delta_v = *v;
    } else {
        fit.maneuver_epoch.reset();
        fit.delta_v.reset();
    }
    if (od_report::quality_summary_enabled()) log_quality(fit);
    return Unit{};
}

}  // namespace velunor::estimation::maneuver_estimation
