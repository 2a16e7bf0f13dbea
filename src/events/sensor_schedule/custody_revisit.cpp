/*
 * Turns the position uncertainty of a satellite into the longest wait before it should be looked
 * at again. The uncertainty is sampled at evenly spaced epochs of a window, and the samples reduce
 * to a starting error and a growth rate. The revisit interval is the tighter of a limit from that
 * growth and a limit from how far a maneuver could carry the object, raised to a floor. Probe 0,
 * at the window start, anchors both limits; without it there is no interval.
 */
#include "events/sensor_schedule/custody_revisit.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "elements/keplerian.hpp"
#include "estimation/covariance_propagation.hpp"
#include "events/sensor_schedule/feasibility.hpp"

namespace velunor::events::sensor_schedule {

namespace {

constexpr double kEgm96Mu = 398600.4415;  // km^3/s^2

// The steepest slope from probe 0 to a later probe, not a fit through all of them, so a temporary
// rise still counts. Error that only shrinks gives 0. The caller must have checked that probe 0 is
// present and the horizon positive.
double growth_rate(const CustodyProbes& probes, double horizon) noexcept {
    double rate = 0.0;
    const double p0 = *probes[0];
    for (std::size_t k = 1; k < kCustodyProbeCount; ++k) {
        if (!probes[k]) continue;
        // Probe k lies k/7 of the way into the window: with a horizon of 7000 s, probe 2 is at
        // 2000 s, and a rise from 1.0 to 1.5 gives 0.00025 per second.
        double candidate = (*probes[k] - p0) / ((static_cast<double>(k) * horizon) / 7.0);
        if (std::isnan(candidate)) continue;
        rate = std::max(rate, candidate);
    }
    return rate;
}

// Eccentricity for the escape bound: the element set's perigee and apogee radii, else the
// osculating value of the Cartesian state; 0 when neither answers.
double escape_eccentricity(const bodies::Satellite& target) {
    double e = 0.0;
    if (target.tle) {
        const auto& elements = target.tle->keplerian_state.keplerian_elements;
        const double a = elements.semi_major_axis;
        const double rp = a * (1.0 - elements.eccentricity);
        const double ra = a * (1.0 + elements.eccentricity);
        // Also turns away a negative semi-major axis, whose radii sum below zero. Such an element
        // set yields 0 and does not fall back to the Cartesian state.
        if (std::isfinite(rp) && std::isfinite(ra) && ra >= rp && ra + rp > 0.0) {
            e = std::max(0.0, (ra - rp) / (ra + rp));
        }
    } else if (target.cartesian_state) {
        auto keplerian = elements::to_keplerian(*target.cartesian_state, kEgm96Mu);
        e = keplerian.ok() ? keplerian->eccentricity : 0.0;
    }
    return std::isfinite(e) && e >= 0.0 ? e : 0.0;
}

}  // namespace

// Missing covariance or state is not an error: every probe comes back empty. Only a failing window
// span is reported as one.
Result<CustodyProbes, EpochSpanFailure> compute_custody_probes(const bodies::Satellite& target,
                                                              const time::ModifiedJulianDate& start,
                                                              const time::ModifiedJulianDate& end) {
    auto horizon = span_seconds(start, end);
    if (!horizon.ok()) return Err(horizon.error());
    CustodyProbes probes{};
    if (!target.covariance || !target.cartesian_state) return probes;
    for (std::size_t k = 0; k < kCustodyProbeCount; ++k) {
        double offset = static_cast<double>(k) / 7.0 * *horizon;
        // Zero times an infinite horizon is NaN; probe 0 must still land on the start.
        if (std::isnan(offset)) offset = 0.0;
        const time::ModifiedJulianDate epoch = time::add_span(start, time::TimeSpan::from_seconds(offset));
        auto propagated = estimation::covariance_propagation::propagate_covariance(target, *target.cartesian_state, *target.covariance, epoch,
                                                           frames::PerformancePriority::Speed);
        // A failed epoch leaves its slot empty and the later ones are still tried, so readers must
        // test each probe.
        if (!propagated.ok()) continue;
        auto sigma = propagated->position_sigma();
        if (!sigma.ok() || !std::isfinite(*sigma) || *sigma < 0.0) continue;
        probes[k] = *sigma;
    }
    return probes;
}

std::optional<CustodyGrowth> fit_custody_growth(const CustodyProbes& probes, double horizon) noexcept {
    // Written as a negation so that a NaN horizon is rejected too.
    if (!(horizon > 0.0) || !probes[0]) return std::nullopt;
    return CustodyGrowth{*probes[0], growth_rate(probes, horizon)};
}

Result<std::optional<CustodyGrowth>, EpochSpanFailure> custody_growth_model(const bodies::Satellite& target,
                                                                           const time::ModifiedJulianDate& start,
                                                                           const time::ModifiedJulianDate& end) {
    auto probes = compute_custody_probes(target, start, end);
    if (!probes.ok()) return Err(probes.error());
    auto horizon = span_seconds(start, end);
    if (!horizon.ok()) return Err(horizon.error());
    return fit_custody_growth(*probes, *horizon);
}

// The probes must come from the same start and end, because the growth rate divides by this
// window's length. The result is not capped at the window's end.
Result<std::optional<time::TimeSpan>, EpochSpanFailure> custody_revisit_interval(
    const bodies::Satellite& target, const time::ModifiedJulianDate& start, const time::ModifiedJulianDate& end,
    double max_position_error, double maneuver_delta_v_bound, const CustodyProbes& probes) {
    auto horizon = span_seconds(start, end);
    if (!horizon.ok()) return Err(horizon.error());
    const double d = *horizon;
    const double budget = max_position_error;
    const double dv = std::fabs(maneuver_delta_v_bound);

    // Growth limit: re-observe before the modelled error reaches the budget.
    std::optional<double> growth_limit;
    if (probes[0] && d > 0.0) {
        const double sigma0 = *probes[0];
        const double rate = growth_rate(probes, d);
        // With the budget already spent the limit is 0, which becomes the floor below. A flat
        // error sets no growth limit at all.
        if (sigma0 >= budget) {
            growth_limit = 0.0;
        } else if (rate > 0.0) {
            const double reach = seconds_of(time::TimeSpan::from_seconds(std::max(0.0, (budget - sigma0) / rate)));
            growth_limit = seconds_of(time::TimeSpan::from_seconds(reach * kCustodyGrowthSafety));
        }
    }

    // Escape limit: an object spending the delta-v bound drifts along-track secularly at 3 dv s^2
    // (s the perigee speed ratio) on top of an oscillation of amplitude 4 dv s / n.
    std::optional<double> escape_limit;
    if (probes[0]) {
        double n = 0.0;
        if (auto period = target.period(); period && std::isfinite(*period) && *period > 0.0) {
            n = 2.0 * std::numbers::pi / *period;
        }
        // The clamp bounds the speed ratio, which diverges as the eccentricity nears 1.
        const double e = std::clamp(escape_eccentricity(target), 0.0, kMaxEscapeEccentricity);
        const double s = std::sqrt((1.0 + e) / (1.0 - e));
        const double secular = 3.0 * dv * s * s;
        if (secular > 0.0) {
            const double box = std::max(3.0 * *probes[0], 0.0);
            const double oscillation = n > 0.0 ? 4.0 * dv * s / n : 0.0;
            // The oscillation is taken off the three-sigma box first. For sigma 1, dv 0.0001, n
            // 0.001 and a circular orbit: (3 - 0.4) / 0.0003, about 8667 s. An oscillation wider
            // than the box gives 0.
            const double t = std::max(0.0, (box - oscillation) / secular);
            escape_limit = seconds_of(time::TimeSpan::from_seconds(t));
        }
    }

    std::optional<double> chosen;
    if (growth_limit && escape_limit) {
        chosen = *growth_limit <= *escape_limit ? *growth_limit : *escape_limit;
    } else if (growth_limit) {
        chosen = growth_limit;
    } else if (escape_limit) {
        chosen = escape_limit;
    } else {
        // Neither limit applies, which is a successful empty answer, distinct from a zero limit.
        return std::optional<time::TimeSpan>{};
    }
    if (*chosen > 0.0) {
        return std::optional<time::TimeSpan>{time::TimeSpan::from_seconds(std::max(*chosen, kCustodyRevisitFloorSeconds))};
    }
    return std::optional<time::TimeSpan>{time::TimeSpan::from_seconds(kCustodyRevisitFloorSeconds)};
}

}  // namespace velunor::events::sensor_schedule
