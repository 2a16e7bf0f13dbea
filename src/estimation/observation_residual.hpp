// Observed minus expected for one observation against an expected satellite state at its epoch.
// Two views at once: the difference of every measured channel (with the great-circle angle and
// the angular-rate magnitude), and the closure of an observed pseudo-position on the expected
// position in the expected state's radial, in-track and cross-track axes. Association, batch least
// squares, the filters and tracklet correlation all form residuals through `from_observation`.
#pragma once

#include <optional>
#include <string>

#include "core/record_fields.hpp"
#include "core/result.hpp"
#include "elements/cartesian.hpp"
#include "elements/observation.hpp"
#include "time/modified_julian_date.hpp"

namespace velunor::bodies {
struct Satellite;
}

namespace velunor::estimation {

struct ObservationResidual {
    time::ModifiedJulianDate epoch{};
    std::optional<double> cross_line_of_sight;  // km, absent when no position is constrained
    double time = 0.0;                          // s, along-track time offset
    double radial = 0.0;                        // km
    double in_track = 0.0;                      // km
    double cross_track = 0.0;                   // km
    double velocity = 0.0;                      // km/s
    double radial_velocity = 0.0;               // km/s
    double in_track_velocity = 0.0;             // km/s
    double cross_track_velocity = 0.0;          // km/s
    double beta = 0.0;                          // rad
    double height = 0.0;                        // km
    std::optional<double> right_ascension;       // rad, in [−π, π)
    std::optional<double> declination;           // rad
    std::optional<double> range;                 // km
    std::optional<double> range_rate;            // km/s
    std::optional<double> right_ascension_rate;  // rad/s
    std::optional<double> declination_rate;      // rad/s
    std::optional<double> tdoa;                  // s
    std::optional<double> fdoa;                  // Hz
    std::optional<double> angle;                 // rad
    std::optional<double> angular_rate;          // rad/s

    bool operator==(const ObservationResidual&) const = default;
};

namespace observation_residual {

// The residual of `observation` against `expected` (with velocity, at the observation's origin
// epoch exactly; any frame, converted to the observation's). Texts: "observation and expected
// state epochs must match", the non-finite and non-positive expected-range texts, the closure's
// texts, and those of the frame conversion, relative state and light time.
[[nodiscard]] Result<ObservationResidual, std::string> from_observation(const Observation& observation,
                                                                        const elements::CartesianState& expected);

// The closure of `observed` on `expected` in the expected state's RIC axes; the channel fields
// absent. Texts: "expected velocity magnitude must be positive", "expected position magnitude
// must be positive", and those of the relative state.
[[nodiscard]] Result<ObservationResidual, std::string> ric_closure(const elements::CartesianState& observed,
                                                                   const elements::CartesianState& expected);

// The position miss [km] along the gradient of the range difference that a TDOA residual `dt` [s]
// implies: |dt|·c / |u1 − u2|, with u1, u2 the unit vectors from the observer and the second site
// to the expected position; 0 when either distance or |u1 − u2| is zero.
[[nodiscard]] double tdoa_closure_distance(const elements::CartesianVector& expected_position,
                                           const elements::CartesianVector& observer_position,
                                           const elements::CartesianVector& second_position, double dt) noexcept;

// The residual of `observation` against a copy of `satellite` propagated to the observation epoch
// in TEME, the observation first re-expressed in TEME when it is held in another frame. The
// satellite itself is not changed; a propagation failure gives its display text.
[[nodiscard]] Result<ObservationResidual, std::string> against_satellite(const Observation& observation,
                                                                         const bodies::Satellite& satellite);

// x wrapped into [−π, π).
[[nodiscard]] double wrap_angle(double x) noexcept;

}  // namespace observation_residual
}  // namespace velunor::estimation

template <>
struct velunor::core::RecordFields<velunor::estimation::ObservationResidual> {
    using R = velunor::estimation::ObservationResidual;
    static constexpr std::string_view name = "ObservationResidual";
    static constexpr std::tuple fields{
        field("epoch", &R::epoch, "Epoch of the comparison."),
        field("cross_line_of_sight", &R::cross_line_of_sight,
              "Magnitude of the closure vector [km]; None when no position is constrained."),
        field("time", &R::time, "Along-track time offset [s]."),
        field("radial", &R::radial, "Radial component of the closure [km]."),
        field("in_track", &R::in_track, "In-track component of the closure [km]."),
        field("cross_track", &R::cross_track, "Cross-track component of the closure [km]."),
        field("velocity", &R::velocity, "Magnitude of the relative velocity in RIC axes [km/s]."),
        field("radial_velocity", &R::radial_velocity, "Radial relative velocity [km/s]."),
        field("in_track_velocity", &R::in_track_velocity, "In-track relative velocity [km/s]."),
        field("cross_track_velocity", &R::cross_track_velocity, "Cross-track relative velocity [km/s]."),
        field("beta", &R::beta, "Cross-track beta angle [rad]."),
        field("height", &R::height, "Height residual [km]."),
        field("right_ascension", &R::right_ascension, "Right-ascension residual in [-pi, pi) [rad]."),
        field("declination", &R::declination, "Declination residual [rad]."),
        field("range", &R::range, "Range residual [km]."),
        field("range_rate", &R::range_rate, "Range-rate residual [km/s]."),
        field("right_ascension_rate", &R::right_ascension_rate, "Right-ascension-rate residual [rad/s]."),
        field("declination_rate", &R::declination_rate, "Declination-rate residual [rad/s]."),
        field("tdoa", &R::tdoa, "Time-difference-of-arrival residual [s]."),
        field("fdoa", &R::fdoa, "Frequency-difference-of-arrival residual [Hz]."),
        field("angle", &R::angle, "Great-circle separation of observed and expected pointing [rad]."),
        field("angular_rate", &R::angular_rate, "Angular-rate residual magnitude, cos(declination)-scaled [rad/s]."),
    };
};
