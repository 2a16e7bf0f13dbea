/*
 * Searches a grid of arrival times for the two-body transfer that reaches a target with the least
 * departure delta-v. Both solvers share one path: the target's TEME state is fetched for an
 * arrival, a perigee bound may end the search before any transfer is solved, Lambert's problem is
 * solved prograde and retrograde, and the cheapest result is kept. Direct ascent departs from the
 * site at launch, while the co-orbital search departs from an injection state and sizes its steps
 * by the target's period.
 */
#include "events/launch/screen/intercept_solvers.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <utility>

#include "elements/ephemeris/ephemeris.hpp"
#include "eop/time_conversions.hpp"
#include "estimation/iod/lambert.hpp"

namespace velunor::events::launch::screen {
namespace {

using elements::CartesianState;
using elements::CartesianVector;

CartesianVector cross(const CartesianVector& a, const CartesianVector& b) noexcept {
    return {{a.inner[1] * b.inner[2] - a.inner[2] * b.inner[1], a.inner[2] * b.inner[0] - a.inner[0] * b.inner[2],
             a.inner[0] * b.inner[1] - a.inner[1] * b.inner[0]}};
}

double norm(const CartesianVector& a) noexcept { return std::sqrt(elements::dot(a, a)); }

// base + t seconds, rounded to whole nanoseconds, saturating.
time::ModifiedJulianDate offset_epoch(const time::ModifiedJulianDate& base, double seconds) noexcept {
    return time::add_span(base, time::TimeSpan::from_seconds(seconds));
}

// floor(quotient) as a count: 0 for a negative or NaN quotient, saturated when too large.
std::uint64_t arrival_count(double quotient) noexcept {
    const double whole = std::floor(quotient);
    // The negated comparison also sends NaN here.
    if (!(whole >= 1.0)) return 0;
    // The bound is 2^64, one past the largest count; converting a double that large to the integer
    // type would be undefined.
    if (whole >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(whole);
}

// The decay ellipsoid of the numerical integrator (equatorial radius [km], WGS-84 eccentricity²),
// below which a flown arc ends; and the samples of a transfer arc checked against it.
constexpr double kGroundRadius = 6378.135;
constexpr double kGroundEccentricity2 = 0.0066943799901413165;
constexpr int kArcSamples = 64;

// Height of r above that ellipsoid along its own radius [km] (the ellipsoid is symmetric about the
// z axis, so the frame's rotation about it does not matter).
double ground_height(const CartesianVector& r) noexcept {
    // The ellipsoid's radius is taken at the geocentric latitude whose sine is s: 6378.135 km at
    // the equator (s = 0) and about 6356.75 km at a pole (s = 1).
    const double radius = norm(r);
    const double s = r.inner[2] / radius;
    return radius -
           kGroundRadius * std::sqrt((1.0 - kGroundEccentricity2) / (1.0 - kGroundEccentricity2 * (1.0 - s * s)));
}

// Whether the zero-revolution two-body arc that leaves p0 with velocity v1 and reaches p1 stays
// above the ground (the ellipsoid, or the departure's own height when that lies lower): its conic
// sampled evenly in true anomaly from departure to arrival, and at the periapsis when the arc
// passes it. An arc that leaves a pad downwards, or whose periapsis lies inside the Earth between
// the two ends, cannot be flown.
bool clears_ground(const CartesianVector& p0, const CartesianVector& v1, const CartesianVector& p1) noexcept {
    // A pad 0.1 km below the ellipsoid lowers the limit to -0.1 km; with a fixed limit of zero its
    // first samples could reject every ascent.
    const double floor = std::min(0.0, ground_height(p0));
    const CartesianVector h = cross(p0, v1);
    const double h2 = elements::dot(h, h);
    const double r0 = norm(p0);
    // With almost no angular momentum the motion is along a radius and has no orbital plane to
    // sample, so only the departure direction decides: upward or level passes, downward fails.
    if (!(h2 >= kMomentumDegeneracy) || !(r0 >= kPositionDegeneracy)) return elements::dot(p0, v1) >= 0.0;
    const double h_norm = std::sqrt(h2);
    const CartesianVector w{{h.inner[0] / h_norm, h.inner[1] / h_norm, h.inner[2] / h_norm}};
    const CartesianVector vxh = cross(v1, h);
    // This eccentricity vector points from the Earth's centre to the periapsis, and its length is
    // the eccentricity.
    const CartesianVector e{{vxh.inner[0] / kInterceptMu - p0.inner[0] / r0,
                             vxh.inner[1] / kInterceptMu - p0.inner[1] / r0,
                             vxh.inner[2] / kInterceptMu - p0.inner[2] / r0}};
    const double ecc = norm(e);
    // The in-plane axes: toward the periapsis and 90 degrees ahead of it (a circle starts at p0).
    const CartesianVector along = ecc > 1e-12 ? CartesianVector{{e.inner[0] / ecc, e.inner[1] / ecc, e.inner[2] / ecc}}
                                              : CartesianVector{{p0.inner[0] / r0, p0.inner[1] / r0, p0.inner[2] / r0}};
    const CartesianVector ahead = cross(w, along);
    const double p = h2 / kInterceptMu;
    const double nu0 = std::atan2(elements::dot(p0, ahead), elements::dot(p0, along));
    // The angle is measured about the arc's own angular momentum, so it follows the motion for
    // prograde and retrograde arcs alike. An arrival 90 degrees behind the departure gives -90,
    // which becomes a sweep of 270.
    double sweep = std::atan2(elements::dot(w, cross(p0, p1)), elements::dot(p0, p1));
    if (sweep < 0.0) sweep += elements::kTwoPi;
    auto above = [&](double nu) {
        const double denominator = 1.0 + ecc * std::cos(nu);
        if (!(denominator > 0.0)) return true;  // beyond a hyperbola's asymptote: not on the arc
        const double radius = p / denominator;
        const double c = std::cos(nu);
        const double s = std::sin(nu);
        const CartesianVector r{{radius * (c * along.inner[0] + s * ahead.inner[0]),
                                 radius * (c * along.inner[1] + s * ahead.inner[1]),
                                 radius * (c * along.inner[2] + s * ahead.inner[2])}};
        return !(ground_height(r) < floor);
    };
    // Sampling starts at 1 because the departure point meets the limit by construction; the last
    // sample is the arrival.
    for (int k = 1; k <= kArcSamples; ++k) {
        if (!above(nu0 + sweep * static_cast<double>(k) / static_cast<double>(kArcSamples))) return false;
    }
    // The periapsis lies on the arc when the sweep carries the true anomaly through a whole turn.
    const double to_periapsis = nu0 > 0.0 ? elements::kTwoPi - nu0 : -nu0;
    // The lowest point can fall between two samples, so it is tested by itself. A departure at -30
    // degrees meets it after 30 degrees of sweep, one at 170 degrees after 190.
    if (to_periapsis <= sweep && !above(0.0)) return false;
    return true;
}

// The cost covers the departure burn alone; the arrival velocity is carried along for the solution
// and adds nothing to delta_v.
struct Candidate {
    double delta_v = 0.0;
    CartesianVector arrival_velocity;
};

// The cheaper of the prograde and retrograde single-revolution transfers from (E0, P0) to
// (E1, P1), measured against the departure velocity V0; prograde wins ties.
std::optional<Candidate> cheapest_lambert_departure(const time::ModifiedJulianDate& e0, const CartesianVector& p0,
                                                    const CartesianVector& v0, const time::ModifiedJulianDate& e1,
                                                    const CartesianVector& p1, bool clear_of_ground) {
    estimation::LambertIOD problem;
    problem.state_1.epoch = e0;
    problem.state_1.position = p0;
    problem.state_1.reference_frame = core::ReferenceFrame::TEME;
    problem.state_2.epoch = e1;
    problem.state_2.position = p1;
    problem.state_2.reference_frame = core::ReferenceFrame::TEME;
    problem.mu = kInterceptMu;
    problem.max_iterations = kLambertIterations;

    std::optional<Candidate> best;
    problem.prograde = true;
    // A failed solve or an arc that strikes the ground merely drops this direction; the other one
    // may still supply the candidate.
    if (auto solved = estimation::iod::lambert_universal_variable(problem);
        solved && (!clear_of_ground || clears_ground(p0, solved->v1, p1))) {
        best = Candidate{norm(solved->v1 - v0), solved->v2};
    }
    problem.prograde = false;
    if (auto solved = estimation::iod::lambert_universal_variable(problem);
        solved && (!clear_of_ground || clears_ground(p0, solved->v1, p1))) {
        const double delta_v = norm(solved->v1 - v0);
        if (!best || delta_v < best->delta_v) best = Candidate{delta_v, solved->v2};
    }
    return best;
}

// Whether the reach bound rejects the target for this budget (a NaN bound never does).
bool unreachable(const CartesianState& target_state, double r0, double s0, double budget) noexcept {
    // Without a velocity there is no orbit to bound, so the target stays in the search.
    if (!target_state.velocity) return false;
    const auto bound = perigee_reach_bound(target_state.position, *target_state.velocity, r0, s0);
    return bound && *bound > budget;
}

void keep_if_cheaper(std::optional<InterceptSolution>& best, const Candidate& candidate, double time_to_intercept,
                     const time::ModifiedJulianDate& arrival) {
    // The strict comparison lets the earliest arrival win a tie, as both solvers visit arrivals in
    // increasing time.
    if (!best || candidate.delta_v < best->min_delta_v) {
        best = InterceptSolution{candidate.delta_v, time_to_intercept, candidate.arrival_velocity, arrival};
    }
}

}  // namespace

void ArrivalGridTooLarge::append_display(std::string& out) const {
    out += "the intercept search would solve ";
    out += std::to_string(count);
    out += " arrival times per target, more than the ";
    out += std::to_string(limit);
    out += " allowed";
}

// Only whole steps count: 3600 s with a 700 s step gives 5 arrivals, the last at 3500 s.
std::uint64_t direct_ascent_arrivals(double max_time_of_flight, double crossing_step) noexcept {
    return arrival_count(max_time_of_flight / crossing_step);
}

std::uint64_t co_orbital_arrivals(std::uint64_t max_revs, std::uint64_t transfers_per_revolution) noexcept {
    // The product is checked by division first, because unsigned multiplication would wrap to a
    // small count and slip under the arrival limit.
    if (transfers_per_revolution != 0 && max_revs > std::numeric_limits<std::uint64_t>::max() / transfers_per_revolution) {
        return std::numeric_limits<std::uint64_t>::max();
    }
    return max_revs * transfers_per_revolution;
}

// An epoch within the cached ephemeris, ends included, is read from the target itself. Otherwise
// the slot receives one clone, reused by later calls, and the const target is left alone. The slot
// does not record whose clone it holds, so each target needs its own.
Result<CartesianState, CoreError> target_state_at(TargetSlot& slot, const bodies::Satellite& target,
                                                  const time::ModifiedJulianDate& epoch) {
    const elements::Ephemeris* cached = target.ephemeris.get();
    if (cached != nullptr && !cached->states.empty() && cached->states.front().epoch <= epoch &&
        epoch <= cached->states.back().epoch) {
        return target.state_at_epoch(epoch, core::ReferenceFrame::TEME);
    }
    if (!slot) slot.emplace(target.clone_without_caches());
    return slot->get_state_at_epoch(epoch, core::ReferenceFrame::TEME);
}

// Energy conservation gives the least speed at r0 that can coast up to the perigee less a margin;
// subtracting s0 is valid because a burn raises speed by at most its magnitude. From 6378 km to a
// floor of 6778 km takes about 2.72 km/s, so a site moving at 0.46 km/s needs at least 2.25 km/s.
// A degenerate orbit yields no bound.
std::optional<double> perigee_reach_bound(const CartesianVector& r, const CartesianVector& v, double r0,
                                          double s0) noexcept {
    const double radius = norm(r);
    const CartesianVector h = cross(r, v);
    const double h2 = elements::dot(h, h);
    if (radius < kPositionDegeneracy || h2 < kMomentumDegeneracy) return std::nullopt;
    const double p = h2 / kInterceptMu;
    const CartesianVector vxh = cross(v, h);
    const CartesianVector e{{vxh.inner[0] / kInterceptMu - r.inner[0] / radius,
                             vxh.inner[1] / kInterceptMu - r.inner[1] / radius,
                             vxh.inner[2] / kInterceptMu - r.inner[2] / radius}};
    const double perigee = p / (1.0 + norm(e));
    const double floor = perigee - kPerigeeMargin;
    // A departure already at or above the floor is never rejected, and this return keeps a zero or
    // negative floor out of the division and the root real.
    if (r0 >= floor) return -std::numeric_limits<double>::infinity();
    return std::sqrt(2.0 * kInterceptMu * (1.0 / r0 - 1.0 / floor)) - s0;
}

// The site's velocity is credited to the launch. The budget serves only the early rejection, so a
// returned solution may cost more than it. None covers an empty or oversized grid as well as a
// search without a transfer; direct_ascent_arrivals tells these apart.
std::optional<InterceptSolution> solve_direct_ascent(const CartesianVector& site_position,
                                                     const CartesianVector& site_velocity,
                                                     const time::ModifiedJulianDate& launch_epoch,
                                                     const bodies::Satellite& target, double max_time_of_flight,
                                                     double crossing_step, double budget, bool clear_of_ground) {
    const std::uint64_t count = direct_ascent_arrivals(max_time_of_flight, crossing_step);
    if (count == 0 || count > kMaxArrivals) return std::nullopt;
    const double r0 = norm(site_position);
    const double s0 = norm(site_velocity);
    TargetSlot slot;
    std::optional<InterceptSolution> best;
    bool bounded = false;
    for (std::uint64_t k = 1; k <= count; ++k) {
        const double t = static_cast<double>(k) * crossing_step;
        const time::ModifiedJulianDate arrival = offset_epoch(launch_epoch, t);
        auto state = target_state_at(slot, target, arrival);
        // A failed state costs only this arrival and leaves the reach check for the next state
        // obtained.
        if (!state) continue;
        if (!bounded) {
            // The bound is judged on the first state obtained only.
            bounded = true;
            if (unreachable(*state, r0, s0, budget)) return std::nullopt;
        }
        if (auto candidate = cheapest_lambert_departure(launch_epoch, site_position, site_velocity, arrival,
                                                        state->position, clear_of_ground)) {
            keep_if_cheaper(best, *candidate, t, arrival);
        }
        if (k == std::numeric_limits<std::uint64_t>::max()) break;
    }
    return best;
}

// Every transfer leaves at the injection epoch and only the arrival varies, over up to max_revs
// target periods. The time of flight is counted from launch, so the time spent reaching injection
// is taken off first. As in the direct ascent, the budget only rejects early.
std::optional<InterceptSolution> solve_co_orbital(const CartesianState& injection_state,
                                                  const time::ModifiedJulianDate& launch_epoch,
                                                  const bodies::Satellite& target, double max_time_of_flight,
                                                  std::uint64_t max_revs, std::uint64_t transfers_per_revolution,
                                                  double budget, bool clear_of_ground) {
    if (!injection_state.velocity || transfers_per_revolution == 0 || max_revs == 0) return std::nullopt;
    if (co_orbital_arrivals(max_revs, transfers_per_revolution) > kMaxArrivals) return std::nullopt;
    auto elapsed = time::difference(injection_state.epoch, launch_epoch);
    if (!elapsed) return std::nullopt;
    const double t_inj = static_cast<double>(elapsed->days) * 86400.0 + static_cast<double>(elapsed->nanoseconds) / 1e9;
    const double remaining = max_time_of_flight - t_inj;
    if (!(remaining > 0.0)) return std::nullopt;

    const CartesianVector& p0 = injection_state.position;
    const CartesianVector& v0 = *injection_state.velocity;
    TargetSlot slot;
    // This fallback serves a target with no usable injection state or no bound orbit: 7200 s
    // remaining and 24 transfers per revolution give 300 s steps, and the second revolution ends
    // the search.
    double period = remaining;
    auto at_injection = target_state_at(slot, target, injection_state.epoch);
    if (at_injection && at_injection->velocity && norm(at_injection->position) >= kPositionDegeneracy) {
        const CartesianVector& r = at_injection->position;
        const CartesianVector& v = *at_injection->velocity;
        if (unreachable(*at_injection, norm(p0), norm(v0), budget)) return std::nullopt;
        const double energy = elements::dot(v, v) / 2.0 - kInterceptMu / norm(r);
        if (energy < kBoundEnergy) {
            // The semi-major axis follows from the orbital energy, and Kepler's third law turns it
            // into the period: 7000 km gives about 5830 s, or 243 s steps at 24 per revolution.
            const double a = -kInterceptMu / (2.0 * energy);
            if (a > 0.0) period = elements::kTwoPi * std::sqrt(a * a * a / kInterceptMu);
        }
    }
    if (!std::isfinite(period) || !(period > 0.0)) return std::nullopt;

    const double step = period / static_cast<double>(transfers_per_revolution);
    std::optional<InterceptSolution> best;
    for (std::uint64_t rev = 1; rev <= max_revs; ++rev) {
        for (std::uint64_t k = 1; k <= transfers_per_revolution; ++k) {
            // The index runs on across revolutions (with 24 per revolution, rev 2 and k 1 give
            // 25), so offsets only grow and the first one past the remaining time can end the
            // whole search.
            const std::uint64_t j = (rev - 1) * transfers_per_revolution + k;
            const double offset = static_cast<double>(j) * step;
            if (offset > remaining) return best;
            const time::ModifiedJulianDate arrival = offset_epoch(injection_state.epoch, offset);
            auto state = target_state_at(slot, target, arrival);
            if (!state) continue;
            if (auto candidate = cheapest_lambert_departure(injection_state.epoch, p0, v0, arrival, state->position,
                                                            clear_of_ground)) {
                // Adding t_inj restates the time from launch, matching what the direct ascent
                // reports.
                keep_if_cheaper(best, *candidate, t_inj + offset, arrival);
            }
        }
        if (rev == std::numeric_limits<std::uint64_t>::max()) break;
    }
    return best;
}

}  // namespace velunor::events::launch::screen
