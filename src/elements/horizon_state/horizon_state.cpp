/*
 * Converts sightings between Cartesian states, azimuth and elevation over a site, and right
 * ascension and declination. On the way in, the line of sight is found in ITRF, turned into the
 * site's east-north-up axes, and its angles and rates are read off there. The way back rebuilds a
 * target point in ITRF from the look, takes observer and target separately to the requested frame
 * and differences them. Rates travel as velocity vectors rather than angle by angle, and the angle
 * rates are left absent when an input they need is missing. The first conversion that fails ends
 * the call with its error.
 */
#include "elements/keplerian.hpp"
#include "elements/horizon_state/horizon_state.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "elements/horizon_state/local_horizon.hpp"

namespace velunor::elements {
namespace {

using core::ReferenceFrame;
using frames::PerformancePriority;

// Azimuth (from north through east, [0, 2π)) and elevation of a local (E, N, U) at distance ρ.
void look_angles(const CartesianVector& enu, double rho, HorizonElements& out) noexcept {
    // East comes first because azimuth is counted from north towards east: (1, 0, 0) gives
    // atan2(1, 0) = π/2, while due west gives −π/2, which wraps to 3π/2.
    out.azimuth = elements::wrap_two_pi(std::atan2(enu.x(), enu.y()));
    // Rounding can carry |U| / ρ just past 1 for a target at the zenith, where asin would return
    // NaN; the clamp holds it at ±π/2.
    out.elevation = std::asin(std::clamp(enu.z() / rho, -1.0, 1.0));
}

}  // namespace

namespace horizon_state {

Result<HorizonState, ObservationStateError> make(const time::ModifiedJulianDate& epoch,
                                                 const HorizonElements& elements,
                                                 const CartesianState& origin_state) {
    if (epoch != origin_state.epoch) {
        return Err{ObservationStateError(EpochMismatch{"horizon epoch must match origin_state epoch"})};
    }
    // Only the observer is converted. The elements are stored as given, so they must already be
    // measured in this site's horizon frame.
    auto origin = to_reference_frame(origin_state, ReferenceFrame::ITRF, PerformancePriority::Balanced);
    if (!origin) return Err{ObservationStateError(Conversion{std::move(origin).error()})};
    return HorizonState{epoch, elements, std::move(*origin)};
}

// Both vectors must be in the same local axes. With enu (3, 4, 0) km and a rate of (1, 0, 0) km/s,
// h² = ρ² = 25, so the range rate is 3 / 5 = 0.6 km/s, the azimuth rate 4 / 25 = 0.16 rad/s and
// the elevation rate 0.
HorizonRates rates_from_enu(const CartesianVector& enu, const CartesianVector& enu_rate) noexcept {
    const double e = enu.x();
    const double n = enu.y();
    const double u = enu.z();
    const double de = enu_rate.x();
    const double dn = enu_rate.y();
    const double du = enu_rate.z();
    const double h2 = e * e + n * n;
    const double rho2 = h2 + u * u;
    const double h = std::sqrt(h2);

    HorizonRates rates;
    rates.range_rate = rho2 > 0.0 ? (e * de + n * dn + u * du) / std::sqrt(rho2) : 0.0;
    // Azimuth has no meaning straight overhead, so its rate stays absent there instead of growing
    // without bound. The two guards differ: at 400 km up with h = 1e-5 km, h² is 1e-10 and the
    // azimuth rate is dropped, while the elevation rate is still given.
    if (h2 > 1e-9) rates.azimuth_rate = (n * de - e * dn) / h2;
    if (rho2 > 1e-9 && h > 1e-9) rates.elevation_rate = (h * du - u * (e * de + n * dn) / h) / rho2;
    return rates;
}

Result<HorizonState, std::string> from_cartesian(const CartesianState& observer, const CartesianState& target) {
    if (observer.epoch != target.epoch) return Err{std::string("observer and target must share the same epoch")};
    auto site = to_reference_frame(observer, ReferenceFrame::ITRF, PerformancePriority::Balanced);
    if (!site) return Err{std::move(site).error()};
    auto seen = to_reference_frame(target, ReferenceFrame::ITRF, PerformancePriority::Balanced);
    if (!seen) return Err{std::move(seen).error()};

    const LocalHorizon axes = local_horizon_at(site->position);
    // The axes expect Earth-fixed components, so both positions have to be in ITRF before they are
    // subtracted.
    const CartesianVector enu = axes.to_enu(seen->position - site->position);
    const double rho2 = dot(enu, enu);
    // Coinciding points have no direction, and look_angles would divide by zero.
    if (rho2 == 0.0) return Err{std::string("observer and target positions coincide")};

    HorizonElements elements;
    const double rho = std::sqrt(rho2);
    look_angles(enu, rho, elements);
    elements.range = rho;
    // Velocities differenced in ITRF give the motion as seen from the rotating Earth. If either is
    // missing, all three rates stay absent.
    if (site->velocity && seen->velocity) {
        const HorizonRates rates = rates_from_enu(enu, axes.to_enu(*seen->velocity - *site->velocity));
        elements.range_rate = rates.range_rate;
        elements.azimuth_rate = rates.azimuth_rate;
        elements.elevation_rate = rates.elevation_rate;
    }
    // The epoch is the observer's and the observer is in ITRF already: nothing can be refused.
    return HorizonState{observer.epoch, elements, std::move(*site)};
}

Result<HorizonState, std::string> from_topocentric_state(const TopocentricState& state) {
    auto fixed = topocentric_state::to_frame(state, ReferenceFrame::ITRF);
    if (!fixed) return Err{std::move(fixed).error()};
    const TopocentricElements& source = fixed->elements;
    if (!source.right_ascension || !source.declination) {
        return Err{std::string("right_ascension and declination are required")};
    }
    // Without a range the direction is treated as a vector of length 1. The angles do not depend
    // on that length, nor do the angle rates: the range-rate term lies along the line of sight and
    // cancels out of them.
    const double rho = source.range.value_or(1.0);
    const double alpha = *source.right_ascension;
    const double delta = *source.declination;
    const double ca = std::cos(alpha);
    const double sa = std::sin(alpha);
    const double cd = std::cos(delta);
    const double sd = std::sin(delta);

    const LocalHorizon axes = local_horizon_at(fixed->origin_state.position);
    const CartesianVector enu = axes.to_enu(CartesianVector{{rho * cd * ca, rho * cd * sa, rho * sd}});

    HorizonElements elements;
    look_angles(enu, rho, elements);
    // Copied from the input instead of taken from rho, so the substitute length 1.0 is not
    // reported as a range.
    elements.range = state.elements.range;
    // Near the frame's poles right ascension degenerates as cos δ goes to zero, so the angle rates
    // are not derived from it.
    if (std::abs(cd) > 1e-9 && source.right_ascension_rate && source.declination_rate && source.range_rate) {
        const double da = *source.right_ascension_rate;
        const double dd = *source.declination_rate;
        const double dr = *source.range_rate;
        // The time derivative of ρ(cos δ cos α, cos δ sin α, sin δ) by the product rule. With α =
        // δ = 0, ρ = 1000 km and only a right ascension rate of 0.001 rad/s, it is (0, 1, 0) km/s.
        const CartesianVector line_rate{{dr * cd * ca + rho * (-dd * sd * ca - da * cd * sa),
                                         dr * cd * sa + rho * (da * cd * ca - dd * sd * sa), dr * sd + rho * dd * cd}};
        const HorizonRates rates = rates_from_enu(enu, axes.to_enu(line_rate));
        elements.range_rate = rates.range_rate;
        elements.azimuth_rate = rates.azimuth_rate;
        elements.elevation_rate = rates.elevation_rate;
    } else {
        elements.range_rate = source.range_rate;
    }
    return HorizonState{fixed->epoch, elements, std::move(fixed->origin_state)};
}

}  // namespace horizon_state

namespace topocentric_state {

Result<TopocentricState, std::string> from_horizon_state(const HorizonState& state, ReferenceFrame reference_frame) {
    const HorizonElements& look = state.elements;
    const LocalHorizon axes = local_horizon_at(state.origin_state.position);
    const double az = look.azimuth;
    const double el = look.elevation;
    // A look without a range puts the target 1 km out, only to carry the direction through the
    // conversion.
    const double d = look.range.value_or(1.0);
    const double sa = std::sin(az);
    const double ca = std::cos(az);
    const double se = std::sin(el);
    const double ce = std::cos(el);
    const CartesianVector offset = axes.from_enu(CartesianVector{{d * ce * sa, d * ce * ca, d * se}});

    // The observer's velocity is needed because the target's is built on top of it.
    const bool rates = std::abs(ce) > 1e-9 && look.range_rate && look.azimuth_rate && look.elevation_rate &&
                       state.origin_state.velocity.has_value();
    CartesianState point{state.epoch, state.origin_state.position + offset, std::nullopt, std::nullopt,
                         ReferenceFrame::ITRF};
    if (rates) {
        const double dd = *look.range_rate;
        const double da = *look.azimuth_rate;
        const double de = *look.elevation_rate;
        const CartesianVector local_rate{{dd * ce * sa + d * (-se * de * sa + ce * ca * da),
                                          dd * ce * ca + d * (-se * de * ca - ce * sa * da), dd * se + d * ce * de}};
        // The local rate is relative to the site, so the site's own ITRF velocity is added to get
        // the target's.
        point.velocity = *state.origin_state.velocity + axes.from_enu(local_rate);
    }

    // Observer and target are converted as whole states, so that a velocity difference taken
    // afterwards belongs to the requested frame and not to the Earth-fixed one.
    auto observer = to_reference_frame(state.origin_state, reference_frame, PerformancePriority::Balanced);
    if (!observer) return Err{std::move(observer).error()};
    auto target = to_reference_frame(point, reference_frame, PerformancePriority::Balanced);
    if (!target) return Err{std::move(target).error()};

    const CartesianVector rho = target->position - observer->position;
    TopocentricElements elements;
    elements.right_ascension = elements::wrap_two_pi(std::atan2(rho.y(), rho.x()));
    // Using atan2 on the horizontal length needs neither a division by the range nor a clamp.
    elements.declination = std::atan2(rho.z(), std::sqrt(rho.x() * rho.x() + rho.y() * rho.y()));
    if (look.range) elements.range = magnitude(rho);
    if (rates) {
        // Both velocities are dereferenced unchecked; this rests on `rates`, which is true only
        // when both states entered the conversion with one.
        const LineOfSightRates los = line_of_sight_rates(rho, *target->velocity - *observer->velocity);
        elements.range_rate = los.range_rate;
        elements.right_ascension_rate = los.right_ascension_rate;
        elements.declination_rate = los.declination_rate;
    } else {
        elements.range_rate = look.range_rate;
    }
    // The epoch is the observer's and the observer is in reference_frame already: nothing can be
    // refused or converted again.
    return TopocentricState{state.epoch, elements, reference_frame, std::move(*observer)};
}

}  // namespace topocentric_state
}  // namespace velunor::elements
