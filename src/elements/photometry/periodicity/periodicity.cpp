/*
 * Prepares the input that the period searches share: a normalised light curve, the observation
 * span and a bounded list of candidate periods. Curve and span both go through one epoch ordering,
 * so the input may arrive in any order. The span then sets how finely the period grid is stepped.
 */
#include "elements/photometry/periodicity/periodicity.hpp"

#include <algorithm>
#include <cmath>
#include <tuple>

#include "elements/topocentric_state/solar_phase_angle.hpp"
#include "elements/iod_common.hpp"

namespace velunor::bodies::periodicity {
namespace {

// Compares the stored numbers without converting between time systems; the system only breaks
// ties.
bool earlier(const time::ModifiedJulianDate& a, const time::ModifiedJulianDate& b) {
    return std::tuple(a.days, a.nanoseconds, static_cast<int>(a.time_system)) <
           std::tuple(b.days, b.nanoseconds, static_cast<int>(b.time_system));
}

// The pointers refer to the caller's vector, which must stay alive and unchanged while they are
// used.
std::vector<const estimation::Observation*> in_epoch_order(const std::vector<estimation::Observation>& observations) {
    std::vector<const estimation::Observation*> ordered;
    ordered.reserve(observations.size());
    for (const auto& o : observations) ordered.push_back(&o);
    std::stable_sort(ordered.begin(), ordered.end(), [](const auto* a, const auto* b) {
        return earlier(a->topocentric_state.epoch, b->topocentric_state.epoch);
    });
    return ordered;
}

}  // namespace

Result<LightCurve, std::string> light_curve_from_observations(
    const std::vector<estimation::Observation>& observations) {
    LightCurve curve;
    const estimation::Observation* first = nullptr;
    for (const auto* o : in_epoch_order(observations)) {
        if (!o->visual_magnitude) continue;
        double m = *o->visual_magnitude;
        if (const auto& range = o->topocentric_state.elements.range) {
            // Magnitude 8 at 2000 km becomes 8 − 1.505 = 6.495; a phase of 60° then adds 2.5
            // log10(1.5) = 0.440, giving 6.935. The phase is applied only when a range exists.
            m -= 5.0 * std::log10(*range / 1000.0);
            if (const auto phase = elements::topocentric_state::solar_phase_angle(o->topocentric_state)) {
                m += 2.5 * std::log10(1.0 + std::cos(*phase));
            }
        }
        // A zero range or a phase angle of π makes the magnitude infinite or NaN; such a point would
        // poison every score and force a "stable" verdict, so it is left out.
        if (!std::isfinite(m)) continue;
        // The origin is set after the filters, so the first kept point has time 0.
        if (first == nullptr) first = o;
        auto t = estimation::iod::seconds_between(o->topocentric_state.epoch, first->topocentric_state.epoch);
        if (!t) return Err{std::move(t).error()};
        curve.times.push_back(*t);
        curve.magnitudes.push_back(m);
    }
    return curve;
}

Result<double, std::string> observation_span_seconds(const std::vector<estimation::Observation>& observations) {
    if (observations.size() < 2) return 0.0;
    const auto ordered = in_epoch_order(observations);
    return estimation::iod::seconds_between(ordered.back()->topocentric_state.epoch,
                                            ordered.front()->topocentric_state.epoch);
}

std::vector<double> period_grid(double span_seconds, double min_period, double max_period,
                                double max_fractional_error) {
    const double t = std::max(span_seconds, 1.0);
    const double eps = max_fractional_error;
    std::vector<double> grid;
    // The left side estimates the number of adaptive steps. With a span of 3600 s and ε = 0.01,
    // periods 100 to 600 give 3000 and are stepped adaptively, while 60 to 600 give 5400 and take
    // the logarithmic grid. Crossed positive bounds make it negative for positive ε, and the loop
    // then adds nothing.
    if (min_period > 0.0 && (1.0 / min_period - 1.0 / max_period) * (t / eps) <= 5000.0) {
        for (double p = min_period; p <= max_period;) {
            grid.push_back(p);
            const double step = eps * p / std::max(t / p, 1.0);
            // A negative ε would otherwise walk the period downwards and never reach the maximum.
            if (!(step > 0.0)) break;
            p += step;
        }
    } else if (min_period > 0.0 && min_period < max_period) {
        grid.reserve(5000);
        const double lo = std::log(min_period), span = std::log(max_period) - lo;
        // Dividing by 4999 puts the first and last of the 5000 points on the two bounds, up to
        // rounding.
        for (int k = 0; k < 5000; ++k) grid.push_back(std::exp(lo + k * span / 4999.0));
    }
    return grid;
}

}  // namespace velunor::bodies::periodicity
