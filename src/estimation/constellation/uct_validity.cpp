// The validity of an uncorrelated-track candidate against the catalog: the analysis window of its
// last orbital period, its associations with orphan observations (collections or tracklets), its
// observability, the proximity and close-approach screens against the members, and the verdict.
#include "estimation/constellation/uct_validity.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>
#include <utility>

#include "core/log.hpp"
#include "core/thread_pool.hpp"
#include "elements/ephemeris/ephemeris.hpp"
#include "elements/keplerian.hpp"
#include "environment/earth_gravity_model.hpp"
#include "eop/epoch_numbers.hpp"
#include "eop/time_conversions.hpp"
#include "estimation/observation_residual.hpp"
#include "estimation/tracklet_coverage.hpp"
#include "objects/constellation/screens_constellation.hpp"

namespace velunor::bodies::constellation {
namespace {

using estimation::ObservationAssociation;
using estimation::uct::UCTObservability;
using estimation::uct::UCTValidity;
using log::Level;
using time::ModifiedJulianDate;

constexpr const char* kSatelliteLogTarget = "velunor::bodies::satellite";

constexpr double kFallbackPeriodSeconds = 5400.0;
constexpr double kWindowStepSeconds = 300.0;
constexpr double kRegimeRadiusKm = 7500.0;
constexpr std::size_t kMinimumAssociations = 5;
constexpr double kMaximumResidualRmsKm = 5.0;
constexpr double kMinimumSpanMinutes = 15.0;

// The reference orbit of a candidate: its epoch, a, e and the period.
struct ReferenceOrbit {
    ModifiedJulianDate epoch{};
    double semi_major_axis = 0.0;
    double eccentricity = 0.0;
    double period = kFallbackPeriodSeconds;
};

double default_mu() { return earth_model(EarthGravityModel::WGS84).mu; }

// 2π√(a³/μ) with the default μ for a positive finite a, else the fallback period.
double two_body_period(double a) {
    if (std::isfinite(a) && a > 0.0) return 2.0 * std::numbers::pi * std::sqrt(a * a * a / default_mu());
    return kFallbackPeriodSeconds;
}

// Osculating a, e of a Cartesian state with the default μ; the conversion's text on failure.
Result<ReferenceOrbit, std::string> osculating_orbit(const elements::CartesianState& state) {
    auto keplerian = elements::to_keplerian(state, default_mu());
    if (!keplerian) return Err{std::move(keplerian).error()};
    ReferenceOrbit orbit;
    orbit.epoch = state.epoch;
    orbit.semi_major_axis = keplerian->semi_major_axis;
    orbit.eccentricity = keplerian->eccentricity;
    orbit.period = two_body_period(orbit.semi_major_axis);
    return orbit;
}

// The candidate's reference elements, epoch and period by what it carries: element set, else
// Cartesian state, else the first state of its cached ephemeris.
Result<ReferenceOrbit, std::string> reference_orbit(const Satellite& uct) {
    if (uct.tle) {
        const elements::KeplerianState& mean = uct.tle->keplerian_state;
        ReferenceOrbit orbit;
        orbit.epoch = mean.epoch;
        orbit.semi_major_axis = mean.keplerian_elements.semi_major_axis;
        orbit.eccentricity = mean.keplerian_elements.eccentricity;
        const double n = elements::mean_motion(mean);  // rev/day; NaN for a ≤ 0
        orbit.period = std::isfinite(n) && n != 0.0 ? 86400.0 / std::abs(n) : two_body_period(orbit.semi_major_axis);
        return orbit;
    }
    if (uct.cartesian_state) return osculating_orbit(*uct.cartesian_state);
    if (!uct.ephemeris) return Err{"UCT satellite " + uct.id + " has no valid orbit state"};
    if (uct.ephemeris->states.empty()) return Err{std::string("UCT ephemeris has no states")};
    const ModifiedJulianDate first = uct.ephemeris->states.front().epoch;
    const auto state = uct.ephemeris->get_state_at_epoch(first);
    if (!state) return Err{std::string("UCT ephemeris state lookup failed")};
    return osculating_orbit(*state);
}

// 25 km above the regime radius, 50 km for an orbit crossing it, 5 km below it (and for a perigee
// that is not a number).
double screening_distance(double perigee, double apogee) {
    if (std::isnan(perigee)) return 5.0;
    if (perigee >= kRegimeRadiusKm) return 25.0;
    if (apogee > kRegimeRadiusKm) return 50.0;
    return 5.0;
}

// Whether `test` holds for some index of [0, n), tested in input order block by block on the pool:
// each block is evaluated in parallel and the scan stops after the first block with a hit, so the
// answer is the serial one and at most one block's tests go beyond the first hit.
template <class Test>
bool any_in_order(std::size_t n, Test test) {
    const std::size_t block = std::max<std::size_t>(1, 4 * core::thread_count());
    std::vector<char> hits;
    for (std::size_t first = 0; first < n; first += block) {
        const std::size_t size = std::min(block, n - first);
        hits.assign(size, 0);
        core::parallel_for(size, [&](std::size_t i) { hits[i] = test(first + i) ? 1 : 0; });
        if (std::find(hits.begin(), hits.end(), 1) != hits.end()) return true;
    }
    return false;
}

// Confirmed when some orphan observation associates, else Possible when `seen` holds for one of
// the `n` observation sets of the batch, else Unavailable.
template <class Seen>
UCTObservability observability_of(bool associated, std::size_t n, Seen seen) {
    if (associated) return UCTObservability::Confirmed;
    return any_in_order(n, seen) ? UCTObservability::Possible : UCTObservability::Unavailable;
}

}  // namespace

Result<UCTValidityWindow, std::string> prepare_uct_validity_window(const Constellation& constellation,
                                                                   const Satellite& uct) {
    auto orbit = reference_orbit(uct);
    if (!orbit) return Err{std::move(orbit).error()};
    const double perigee = orbit->semi_major_axis * (1.0 - orbit->eccentricity);
    const double apogee = orbit->semi_major_axis * (1.0 + orbit->eccentricity);

    UCTValidityWindow window;
    window.end = constellation.ephemeris_cache_end.value_or(orbit->epoch);
    window.start = window.end - time::TimeSpan::from_seconds(orbit->period);
    if (constellation.ephemeris_cache_start && window.start < *constellation.ephemeris_cache_start) {
        window.start = *constellation.ephemeris_cache_start;
    }
    window.screening_distance = screening_distance(perigee, apogee);

    if (ephemeris_covers(uct.ephemeris.get(), window.start, window.end)) {
        window.satellite = uct.clone();
        return window;
    }
    // The propagation copy: a Cartesian-only Gauss-Jackson candidate starts from its own state,
    // never from an integration point the candidate happened to keep.
    window.satellite = uct.copy_for_span(window.start, window.end);
    auto built = window.satellite.build_ephemeris(
        window.start, window.end, time::TimeSpan::from_seconds(kWindowStepSeconds), core::ReferenceFrame::TEME);
    if (!built) return Err{built.error().display()};
    return window;
}

// At least 5 associations, a cross-line-of-sight RMS of at most 5 km over those that carry one
// (at least one must), and residual epochs spanning at least 15 minutes (the earlier epoch taken
// into the later one's time system; when that conversion fails the span counts as too short).
bool associations_support_likely_real(std::span<const ObservationAssociation> associations) {
    if (associations.size() < kMinimumAssociations) return false;
    double sum = 0.0;
    std::size_t count = 0;
    for (const ObservationAssociation& a : associations) {
        if (!a.residual.cross_line_of_sight) continue;
        sum += *a.residual.cross_line_of_sight * *a.residual.cross_line_of_sight;
        ++count;
    }
    if (count == 0) return false;
    const double rms = std::sqrt(sum / static_cast<double>(count));
    if (!(rms <= kMaximumResidualRmsKm)) return false;
    ModifiedJulianDate earliest = associations.front().residual.epoch;
    ModifiedJulianDate latest = earliest;
    for (const ObservationAssociation& a : associations) {
        if (a.residual.epoch < earliest) earliest = a.residual.epoch;
        if (latest < a.residual.epoch) latest = a.residual.epoch;
    }
    const auto span = time::difference(latest, earliest);
    if (!span) return false;
    return time::in_minutes(*span) >= kMinimumSpanMinutes;
}

Result<events::UCTValidityReport, std::string> assess_uct_validity(const Constellation& constellation,
                                                                   const Satellite& uct,
                                                                   const UCTValidityWindow& window,
                                                                   std::vector<ObservationAssociation> associations,
                                                                   UCTObservability observability,
                                                                   bool warn_uncached) {
    const bool cache_covers = constellation.ephemeris_cache_start && constellation.ephemeris_cache_end &&
                              !(window.start < *constellation.ephemeris_cache_start) &&
                              !(*constellation.ephemeris_cache_end < window.end);
    if (!cache_covers && warn_uncached && !constellation.satellites.empty()) {
        VELUNOR_LOG(Level::Warn, kConstellationLogTarget,
                    "Constellation {} ephemeris cache does not cover the UCT validity window for {}; proximity and "
                    "close-approach sweeps will re-propagate each candidate per pair (radius-bounds fast path "
                    "disabled). Cache the constellation over the analysis window before requesting UCT validity.",
                    constellation.id, uct.id);
    }
    // The screens may refresh the copy's arc; the window itself stays as the caller holds it.
    Satellite screened = window.satellite;
    auto proximity =
        get_proximity_report_vs_one(constellation, screened, window.start, window.end, window.screening_distance);
    if (!proximity) return Err{proximity.error().display()};
    auto approaches = get_ca_report_vs_one(constellation, screened, window.start, window.end, window.screening_distance,
                                           gpu::DevicePreference::CPU);
    if (!approaches) return Err{approaches.error().display()};

    events::UCTValidityReport report;
    report.satellite_id = uct.id;
    report.possible_cross_tags = std::move(proximity.value().events);
    report.possible_origins = std::move(approaches.value().close_approaches);
    if (associations_support_likely_real(associations)) {
        report.validity = UCTValidity::LikelyReal;
    } else if (!report.possible_cross_tags.empty()) {
        report.validity = UCTValidity::PossibleCrossTag;
    } else if (!report.possible_origins.empty()) {
        report.validity = UCTValidity::PossibleManeuver;
    } else {
        report.validity = UCTValidity::Inconclusive;
    }
    report.associations = std::move(associations);
    report.observability = observability;
    VELUNOR_LOG(Level::Info, kConstellationLogTarget, "UCT validity result for {}: {} (observability: {})", uct.id,
                estimation::uct::name(report.validity), estimation::uct::name(report.observability));
    return report;
}

Result<events::UCTValidityReport, std::string> get_uct_validity(
    const Constellation& constellation, const Satellite& uct,
    std::span<const estimation::ObservationCollection> all_collections,
    std::span<const estimation::ObservationCollection> orphan_collections, bool warn_uncached) {
    VELUNOR_LOG(Level::Info, kConstellationLogTarget,
                "Computing UCT validity for satellite {} against {} constellation members", uct.id,
                constellation.satellites.size());
    auto prepared = prepare_uct_validity_window(constellation, uct);
    if (!prepared) return Err{std::move(prepared).error()};
    const UCTValidityWindow& window = prepared.value();

    // One slot per orphan collection, filled on the pool and read in input order.
    std::vector<std::optional<ObservationAssociation>> found(orphan_collections.size());
    core::parallel_for(orphan_collections.size(), [&](std::size_t i) {
        auto association = estimation::association::associate_satellite(orphan_collections[i], window.satellite);
        if (!association) {
            VELUNOR_LOG(Level::Debug, kSatelliteLogTarget, "Skipping collection during satellite association: {}",
                        association.error());
            return;
        }
        found[i] = std::move(association).value();
    });
    std::vector<ObservationAssociation> associations;
    for (auto& slot : found) {
        if (slot) associations.push_back(std::move(*slot));
    }

    const UCTObservability observability =
        observability_of(!associations.empty(), all_collections.size(), [&](std::size_t i) {
            return estimation::observation_collection::get_visibility(all_collections[i], window.satellite);
        });
    return assess_uct_validity(constellation, uct, window, std::move(associations), observability, warn_uncached);
}

Result<std::vector<ObservationAssociation>, std::string> associate_uct_with_tracklet(
    const UCTValidityWindow& window, const estimation::Tracklet& tracklet) {
    std::vector<ObservationAssociation> out;
    for (const estimation::Observation& observation : tracklet.observations) {
        auto teme = estimation::observation::to_teme(observation);
        if (!teme) return Err{std::move(teme).error()};
        const estimation::Observation& o = teme.value();
        auto expected = window.satellite.state_at_epoch(o.topocentric_state.epoch, core::ReferenceFrame::TEME);
        if (!expected) continue;
        auto residual = estimation::observation_residual::from_observation(o, expected.value());
        if (!residual) continue;
        const auto grade = estimation::association::grade_residual(residual.value());
        if (!grade) continue;
        out.push_back(
            ObservationAssociation{o.id, window.satellite.id, std::move(residual).value(), grade->confidence});
    }
    return out;
}

Result<events::UCTValidityReport, std::string> get_uct_validity_from_tracklets(
    const Constellation& constellation, const Satellite& uct, std::span<const estimation::Tracklet> all_tracklets,
    std::span<const estimation::Tracklet> orphan_tracklets) {
    VELUNOR_LOG(Level::Info, kConstellationLogTarget,
                "Computing UCT validity for satellite {} against {} constellation members from {} arcs", uct.id,
                constellation.satellites.size(), orphan_tracklets.size());
    auto prepared = prepare_uct_validity_window(constellation, uct);
    if (!prepared) return Err{std::move(prepared).error()};
    const UCTValidityWindow& window = prepared.value();

    std::vector<std::optional<Result<std::vector<ObservationAssociation>, std::string>>> per_tracklet(
        orphan_tracklets.size());
    core::parallel_for(orphan_tracklets.size(), [&](std::size_t i) {
        per_tracklet[i].emplace(associate_uct_with_tracklet(window, orphan_tracklets[i]));
    });
    std::vector<ObservationAssociation> associations;
    for (auto& slot : per_tracklet) {
        // The first failing tracklet in input order names the failure, whatever the thread count.
        if (!slot->ok()) return Err{std::move(*slot).error()};
        for (ObservationAssociation& a : slot->value()) associations.push_back(std::move(a));
    }

    // A tracklet whose coverage report fails is passed over.
    const UCTObservability observability =
        observability_of(!associations.empty(), all_tracklets.size(), [&](std::size_t i) {
            auto coverage = estimation::tracklet_coverage::build_coverage_report(all_tracklets[i], window.satellite);
            return coverage.ok() && coverage->covered;
        });
    return assess_uct_validity(constellation, uct, window, std::move(associations), observability);
}

}  // namespace velunor::bodies::constellation
