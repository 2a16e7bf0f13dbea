#include "objects/satellite/pair_search.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "elements/ephemeris/ephemeris.hpp"
#include "propagation/propagation_error.hpp"
#include "propagation/sgp4/sgp4_constants.hpp"

namespace velunor::bodies::satellite {
namespace {

using elements::CartesianState;
using time::ModifiedJulianDate;

constexpr double kMetresPerKilometre = 1000.0;

// Private copies of a pair, made on the first state query: the cached paths never propagate and
// so never pay for a copy. The dispatcher may remember integration results in a copy; the
// callers' satellites stay as they were.
class WorkingCopies {
public:
    WorkingCopies(const Satellite& a, const Satellite& b) noexcept : a_(a), b_(b) {}

    Result<CartesianState, CoreError> state_a(const ModifiedJulianDate& t) { return state(a_, copy_a_, t); }
    Result<CartesianState, CoreError> state_b(const ModifiedJulianDate& t) { return state(b_, copy_b_, t); }

private:
    static Result<CartesianState, CoreError> state(const Satellite& source, std::optional<Satellite>& copy,
                                                   const ModifiedJulianDate& t) {
        if (!copy) copy.emplace(source.clone());
        return copy->teme_state_at_epoch(t);
    }

    const Satellite& a_;
    const Satellite& b_;
    std::optional<Satellite> copy_a_;
    std::optional<Satellite> copy_b_;
};

// A closed interval of reals, for bounding SGP4's secular terms over an interval of time.
struct Bounds {
    double lo = 0.0;
    double hi = 0.0;
};

Bounds plus(const Bounds& a, const Bounds& b) noexcept { return {a.lo + b.lo, a.hi + b.hi}; }

Bounds scaled(double c, const Bounds& a) noexcept { return c >= 0.0 ? Bounds{c * a.lo, c * a.hi} : Bounds{c * a.hi, c * a.lo}; }

Bounds times(const Bounds& a, const Bounds& b) noexcept {
    const double p[] = {a.lo * b.lo, a.lo * b.hi, a.hi * b.lo, a.hi * b.hi};
    return {std::min({p[0], p[1], p[2], p[3]}), std::max({p[0], p[1], p[2], p[3]})};
}

double magnitude_of(const Bounds& a) noexcept { return std::max(std::abs(a.lo), std::abs(a.hi)); }

// The interval widened by `by` on both sides.
Bounds widened(const Bounds& a, double by) noexcept { return {a.lo - by, a.hi + by}; }

}  // namespace

bool sgp4_carries(const propagation::Satrec& s, double from, double to) noexcept {
    using propagation::sgp4_constants::kJ2;
    // Relative slack for rounding and for the length of a computed unit pair (sine, cosine), and
    // the margin kept from each limit: far beyond the rounding of the few dozen operations behind
    // each checked quantity.
    constexpr double kSlack = 1e-9;
    constexpr double kMargin = 1e-7;
    if (s.method != 'n' || !std::isfinite(from) || !std::isfinite(to) || !(from <= to)) return false;
    if (!(s.no_unkozai > 0.0)) return false;  // near Earth the mean motion stays the epoch's

    // The drag polynomials: tempa = 1 - cc1 t - d2 t^2 - d3 t^3 - d4 t^4 and tempe = bstar cc4 t +
    // bstar cc5 (sin mm - sin mo), where the sine of the drag-moved mean anomaly lies within [-1, 1].
    const Bounds t{from, to};
    const Bounds t2 = times(t, t);
    const Bounds t3 = times(t2, t);
    const Bounds t4 = times(t3, t);
    Bounds tempa = plus(Bounds{1.0, 1.0}, scaled(-s.cc1, t));
    Bounds tempe = scaled(s.bstar * s.cc4, t);
    double size_a = 1.0 + magnitude_of(scaled(s.cc1, t));
    double size_e = magnitude_of(tempe);
    if (s.isimp != 1) {
        const Bounds d2 = scaled(-s.d2, t2), d3 = scaled(-s.d3, t3), d4 = scaled(-s.d4, t4);
        tempa = plus(tempa, plus(d2, plus(d3, d4)));
        size_a += magnitude_of(d2) + magnitude_of(d3) + magnitude_of(d4);
        const double sine = 1.0 + kSlack;
        const Bounds periodic = scaled(s.bstar * s.cc5, Bounds{-sine - s.sinmao, sine - s.sinmao});
        tempe = plus(tempe, periodic);
        size_e += magnitude_of(periodic);
    }
    tempa = widened(tempa, kSlack * size_a);
    tempe = widened(tempe, kSlack * (1.0 + size_e));

    // am = ao tempa^2 (the mean axis in Earth radii) and em = ecco - tempe.
    const double low_a = tempa.lo > 0.0 ? tempa.lo : (tempa.hi < 0.0 ? -tempa.hi : 0.0);
    const double high_a = magnitude_of(tempa);
    const double am_lo = s.ao * low_a * low_a * (1.0 - kSlack);
    const double am_hi = s.ao * high_a * high_a * (1.0 + kSlack);
    if (!(am_lo > 0.0) || !std::isfinite(am_hi)) return false;
    const double em_lo = s.ecco - tempe.hi;
    const double em_hi = s.ecco - tempe.lo;
    if (!(em_lo > -0.001 + kMargin) || !(em_hi < 1.0 - kMargin)) return false;

    // The long-period eccentricity vector (axnl, aynl) = ep (cos w, sin w) + (0, aycof / (am (1 -
    // ep^2))), ep the eccentricity raised to 1e-6: its length el, bounded, keeps the orbit bound.
    const double ep_hi = std::max(em_hi, 1.0e-6);
    const double el = (ep_hi * (1.0 + kSlack) + std::abs(s.aycof) / (am_lo * (1.0 - ep_hi * ep_hi))) * (1.0 + kSlack);
    if (!(el <= 0.5)) return false;
    // Whatever eccentric anomaly the Kepler solution gives: e cos E and e sin E lie within el, so
    // rl = am (1 - e cos E) > 0 and pl = am (1 - el^2) > 0; sin u = am / rl (sin E - aynl - axnl
    // esine / (1 + betal)) is bounded by the lengths.
    const double ecose = el * (1.0 + kSlack);
    const double pl_lo = am_lo * (1.0 - el * el);
    const double pl_hi = am_hi;
    const double rl_lo = am_lo * (1.0 - ecose);
    const double betal_lo = std::sqrt(1.0 - el * el);
    const double temp1_lo = 0.5 * kJ2 / pl_hi;
    const double temp1_hi = 0.5 * kJ2 / pl_lo;
    const double temp2_hi = temp1_hi / pl_lo;
    // mrt = rl (1 - 1.5 temp2 betal con41) + 0.5 temp1 x1mth2 cos 2u, with betal within [0, 1].
    const double factor_lo = s.con41 > 0.0 ? 1.0 - 1.5 * temp2_hi * s.con41 : 1.0;
    if (!(factor_lo > 0.0) || !(s.x1mth2 >= 0.0)) return false;
    const double sin_u = (1.0 + kSlack + el + el * ecose / (1.0 + betal_lo)) / (1.0 - ecose);
    const double cos2u_lo = 1.0 - 2.0 * sin_u * sin_u;
    const double periodic_lo = 0.5 * s.x1mth2 * (cos2u_lo < 0.0 ? temp1_hi * cos2u_lo : temp1_lo * cos2u_lo);
    const double mrt_lo = rl_lo * factor_lo * (1.0 - kSlack) + periodic_lo - kSlack;
    return mrt_lo >= 1.0 + kMargin;
}

PairMember pair_member(const Satellite& satellite) noexcept {
    return PairMember{satellite.id, satellite.ephemeris.get(), satellite.integrator.settings.performance_priority};
}

ScanStep base_scan_step(const Satellite& a, const Satellite& b, const ModifiedJulianDate& start,
                        const ModifiedJulianDate& end) {
    return satellite::base_scan_step(cached_spacing(a.ephemeris.get(), start, end),
                                     cached_spacing(b.ephemeris.get(), start, end));
}

Result<std::optional<events::CloseApproach>, CoreError> search_close_approach(const Satellite& satellite,
                                                                              const Satellite& other,
                                                                              const ModifiedJulianDate& start,
                                                                              const ModifiedJulianDate& end,
                                                                              double distance_threshold) {
    WorkingCopies copies(satellite, other);
    const auto state_a = [&](const ModifiedJulianDate& t) { return copies.state_a(t); };
    const auto state_b = [&](const ModifiedJulianDate& t) { return copies.state_b(t); };
    return close_approach(pair_member(satellite), state_a, pair_member(other), state_b, start, end,
                          distance_threshold);
}

Result<CartesianState, CoreError> PropagatedStates::operator()(const ModifiedJulianDate& epoch) {
    if (member_.sgp4_propagator || member_.ppt3_propagator) {
        Result<CartesianState, CoreError> state = [&]() -> Result<CartesianState, CoreError> {
            if (!member_.sgp4_propagator) return member_.ppt3_propagator->get_state_at_epoch(epoch);
            // A copy: SGP4-XP extends its integration cache as it answers.
            if (!sgp4_) sgp4_.emplace(*member_.sgp4_propagator);
            return sgp4_->get_state_at_epoch(epoch);
        }();
        if (!state) {
            return Err{propagation::propagation_error::fmt_with_satellite(std::move(state).error(), member_.id, epoch)};
        }
        return state;
    }
    if (!copy_) copy_.emplace(member_.clone());
    return copy_->teme_state_at_epoch(epoch);
}

Result<events::CloseApproach, CoreError> refine_on_propagators(const Satellite& satellite, const Satellite& other,
                                                               const events::CloseApproach& found,
                                                               const ModifiedJulianDate& start,
                                                               const ModifiedJulianDate& end) {
    PropagatedStates states_a(satellite);
    PropagatedStates states_b(other);
    const auto state_a = [&](const ModifiedJulianDate& t) { return states_a(t); };
    const auto state_b = [&](const ModifiedJulianDate& t) { return states_b(t); };
    return polish_close_approach(state_a, state_b, found, start, end);
}

Result<std::optional<events::CloseApproach>, CoreError> get_close_approach(const Satellite& satellite,
                                                                           const Satellite& other,
                                                                           const ModifiedJulianDate& start,
                                                                           const ModifiedJulianDate& end,
                                                                           double distance_threshold) {
    auto found = search_close_approach(satellite, other, start, end, distance_threshold);
    if (!found || !*found) return found;
    // Only a found approach pays for the refinement. The search kept it on the states it read; the
    // propagators decide whether it stays within the threshold.
    auto refined = refine_on_propagators(satellite, other, **found, start, end);
    if (!refined) return Err{std::move(refined).error()};
    if (!(refined->distance <= distance_threshold)) return std::optional<events::CloseApproach>{};
    return std::optional{*std::move(refined)};
}

Result<events::ProximityReport, CoreError> get_proximity_report(const Satellite& satellite, const Satellite& other,
                                                                const ModifiedJulianDate& start,
                                                                const ModifiedJulianDate& end,
                                                                double distance_threshold) {
    WorkingCopies copies(satellite, other);
    const auto state_a = [&](const ModifiedJulianDate& t) { return copies.state_a(t); };
    const auto state_b = [&](const ModifiedJulianDate& t) { return copies.state_b(t); };
    return proximity_report(pair_member(satellite), state_a, pair_member(other), state_b, start, end,
                            distance_threshold);
}

Result<std::optional<events::ManeuverEvent>, CoreError> get_maneuver_event(const Satellite& satellite,
                                                                           const Satellite& future,
                                                                           const ModifiedJulianDate& start,
                                                                           const ModifiedJulianDate& end,
                                                                           double distance_threshold,
                                                                           double velocity_threshold) {
    if (auto checked = check_velocity_threshold(velocity_threshold); !checked) return Err{std::move(checked).error()};
    auto approach = get_close_approach(satellite, future, start, end, distance_threshold);
    if (!approach) return Err{std::move(approach).error()};
    if (!*approach) return std::optional<events::ManeuverEvent>{};
    const ModifiedJulianDate t = (*approach)->epoch;

    const PairMember a = pair_member(satellite);
    const PairMember b = pair_member(future);
    std::optional<CartesianState> before = cached_teme_state(a.cache, a.priority, t);
    std::optional<CartesianState> after = cached_teme_state(b.cache, b.priority, t);
    if (!before || !after) {
        // Fresh copies for the two states, the satellite's first.
        WorkingCopies copies(satellite, future);
        auto state_a = copies.state_a(t);
        if (!state_a) return Err{std::move(state_a).error()};
        auto state_b = copies.state_b(t);
        if (!state_b) return Err{std::move(state_b).error()};
        before = std::move(*state_a);
        after = std::move(*state_b);
    }
    if (!before->velocity || !after->velocity) return Err{CoreError::velocity_required()};

    const elements::CartesianVector change = *after->velocity - *before->velocity;
    const elements::CartesianVector delta_v{{change.x() * kMetresPerKilometre, change.y() * kMetresPerKilometre,
                                             change.z() * kMetresPerKilometre}};
    if (velocity_threshold > elements::magnitude(delta_v)) return std::optional<events::ManeuverEvent>{};
    return std::optional{events::ManeuverEvent{satellite.id, t, delta_v}};
}

}  // namespace velunor::bodies::satellite
