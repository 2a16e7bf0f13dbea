// One azimuth/elevation look at a target from an observer held in ITRF, measured in the observer's
// local east-north-up frame on the WGS-84 ellipsoid; and the conversions between horizon and
// topocentric states.
#pragma once

#include <optional>
#include <string>

#include "core/record_fields.hpp"
#include "core/reference_frame.hpp"
#include "core/result.hpp"
#include "elements/cartesian.hpp"
#include "elements/topocentric_state/observation_state_error.hpp"
#include "elements/topocentric_state/topocentric_elements.hpp"
#include "elements/topocentric_state/topocentric_state.hpp"
#include "time/modified_julian_date.hpp"

namespace velunor::elements {

// Immutable once built. `epoch` equals the epoch of `origin_state` field by field, and
// `origin_state` is held in ITRF.
struct HorizonState {
    time::ModifiedJulianDate epoch{};
    HorizonElements elements{};
    CartesianState origin_state{};

    bool operator==(const HorizonState&) const = default;
};

// The rates of a target from its local (E, N, U) [km] and their rates [km/s], h² = E² + N²,
// ρ² = h² + U²: range rate (E Ė + N Ṅ + U U̇) / ρ (0 unless ρ² > 0), azimuth rate
// (N Ė − E Ṅ) / h² when h² > 1e-9 km², elevation rate (h U̇ − U (E Ė + N Ṅ) / h) / ρ² when
// ρ² > 1e-9 km² and h > 1e-9 km.
struct HorizonRates {
    double range_rate = 0.0;                // km/s
    std::optional<double> azimuth_rate;     // rad/s
    std::optional<double> elevation_rate;   // rad/s

    bool operator==(const HorizonRates&) const = default;
};

namespace horizon_state {

// The record with `origin_state` in ITRF (Balanced). An epoch that differs from the observer's is
// refused with EpochMismatch "horizon epoch must match origin_state epoch"; a failed conversion
// gives its message.
[[nodiscard]] Result<HorizonState, ObservationStateError> make(const time::ModifiedJulianDate& epoch,
                                                               const HorizonElements& elements,
                                                               const CartesianState& origin_state);

// The look from `observer` at `target` (any frames, velocities optional), both taken to ITRF.
// Texts: "observer and target must share the same epoch" (checked before anything is converted),
// "observer and target positions coincide", and the conversion's message. Azimuth in [0, 2π),
// range always present; the rates only when both states carry a velocity.
[[nodiscard]] Result<HorizonState, std::string> from_cartesian(const CartesianState& observer,
                                                               const CartesianState& target);

// The look of a topocentric state, re-expressed in ITRF first (which carries its direction rate
// into the Earth-fixed frame). Texts: "right_ascension and declination are required" and the
// re-expression's message. Range is copied (absent stays absent); the rates are derived when the
// range rate and both angle rates are present and |cos δ| > 1e-9, otherwise the range rate is
// copied and the angle rates are absent.
[[nodiscard]] Result<HorizonState, std::string> from_topocentric_state(const TopocentricState& state);

[[nodiscard]] HorizonRates rates_from_enu(const CartesianVector& enu, const CartesianVector& enu_rate) noexcept;

}  // namespace horizon_state

namespace topocentric_state {

// The look of a horizon state as right ascension and declination in `reference_frame`, with the
// observer converted there (Balanced). Range becomes |ρ| when the horizon state has one; the range
// rate and angle rates are derived when the horizon state has all three rates, |cos el| > 1e-9
// and the observer a velocity, otherwise the range rate is copied and the angle rates are absent.
// A failed conversion gives its message.
[[nodiscard]] Result<TopocentricState, std::string> from_horizon_state(const HorizonState& state,
                                                                       core::ReferenceFrame reference_frame);

}  // namespace topocentric_state
}  // namespace velunor::elements

template <>
struct velunor::core::RecordFields<velunor::elements::HorizonState> {
    using R = velunor::elements::HorizonState;
    static constexpr std::string_view name = "HorizonState";
    static constexpr std::tuple fields{
        field("epoch", &R::epoch, "Epoch of the observation."),
        field("elements", &R::elements, "Azimuth, elevation, range and rates in the observer's horizon frame."),
        field("origin_state", &R::origin_state, "The observer's state at the epoch, in ITRF."),
    };
};
