// One observer-centred observation at an epoch: right ascension, declination, range and their
// rates (TopocentricElements), the frame whose axes the angles refer to, and the observer's state
// held in that frame. `to_frame` is the one re-expression of an observation in another frame;
// estimation, initial orbits, tracklets and the UCT pipeline pass every observation through it.
#pragma once

#include <optional>
#include <string>

#include "core/record_fields.hpp"
#include "core/reference_frame.hpp"
#include "core/result.hpp"
#include "elements/cartesian.hpp"
#include "elements/topocentric_state/observation_state_error.hpp"
#include "elements/topocentric_state/topocentric_elements.hpp"
#include "time/modified_julian_date.hpp"

namespace velunor::elements {

// Immutable once built: every operation returns a new record. `epoch` equals the epoch of
// `origin_state` field by field, and `origin_state` is held in `reference_frame`.
struct TopocentricState {
    time::ModifiedJulianDate epoch{};
    TopocentricElements elements{};
    core::ReferenceFrame reference_frame = core::ReferenceFrame::TEME;
    CartesianState origin_state{};

    bool operator==(const TopocentricState&) const = default;
};

// The rates of a target seen from an observer, from its position ρ [km] and velocity w [km/s]
// relative to the observer in one frame. The angle rates are absent where they are undefined: the
// right-ascension rate when ρx² + ρy² ≤ 1e-9 km², the declination rate when |ρ|² ≤ 1e-9 km² or
// √(ρx² + ρy²) ≤ 1e-9 km. The range rate is 0 for a zero ρ.
struct LineOfSightRates {
    std::optional<double> right_ascension_rate;  // rad/s
    double range_rate = 0.0;                     // km/s
    std::optional<double> declination_rate;      // rad/s

    bool operator==(const LineOfSightRates&) const = default;
};

namespace topocentric_state {

// The record, with `origin_state` converted into `reference_frame` (Balanced). An epoch that
// differs from the observer's in days, nanoseconds or time system is refused with EpochMismatch
// "topocentric epoch must match origin_state epoch" before anything is converted; a failed
// conversion gives its message.
[[nodiscard]] Result<TopocentricState, ObservationStateError> make(const time::ModifiedJulianDate& epoch,
                                                                   const TopocentricElements& elements,
                                                                   core::ReferenceFrame reference_frame,
                                                                   const CartesianState& origin_state);

// The same observation with its angles and observer in `target`. The same frame returns an exact
// copy. With both angles present, they are re-measured from a point on the line of sight (at the
// range, or 1 km without one) and a present range is re-measured too; right ascension comes back
// in [0, 2π). With both angle rates present as well, the direction's rate is carried through the
// change of frame like a velocity (so the Earth's rotation enters between Earth-fixed and
// inertial frames) and the rates are re-measured; the range rate is the same in every frame. A
// lone angle or a lone angle rate cannot be rotated and stays as given. A failed conversion of
// the observer or of the line-of-sight point gives its message.
[[nodiscard]] Result<TopocentricState, std::string> to_frame(const TopocentricState& state,
                                                             core::ReferenceFrame target);

// The target as seen from the origin in their common axes: range, right ascension as the raw
// atan2 (in [−π, π]), declination and, when both states carry a velocity, the range rate; no
// angle rates. The frames and epochs are not compared.
[[nodiscard]] TopocentricElements look_elements(const CartesianState& origin, const CartesianState& target) noexcept;

[[nodiscard]] LineOfSightRates line_of_sight_rates(const CartesianVector& relative_position,
                                                   const CartesianVector& relative_velocity) noexcept;

}  // namespace topocentric_state
}  // namespace velunor::elements

template <>
struct velunor::core::RecordFields<velunor::elements::TopocentricState> {
    using R = velunor::elements::TopocentricState;
    static constexpr std::string_view name = "TopocentricState";
    static constexpr std::tuple fields{
        field("epoch", &R::epoch, "Epoch of the observation."),
        field("elements", &R::elements, "Angles, range and rates; the angles refer to the axes of reference_frame."),
        field("reference_frame", &R::reference_frame, "Frame of the angles and of origin_state."),
        field("origin_state", &R::origin_state, "The observer's state at the epoch, in reference_frame."),
    };
};
