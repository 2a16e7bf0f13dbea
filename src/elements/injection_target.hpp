// Injection targets: the boundary conditions an ascent must meet to inject onto a suspected orbit,
// taken at the point the suspected elements describe.
#pragma once

#include "core/record_fields.hpp"
#include "elements/keplerian.hpp"

namespace velunor::elements {

struct InjectionTarget {
    double inclination = 0.0;        // [rad], the elements' own
    double raan = 0.0;               // [rad], the elements' own ascending node
    double injection_radius = 0.0;   // a(1 − e cos E) [km]
    double injection_speed = 0.0;    // vis-viva speed [km/s]
    double flight_path_angle = 0.0;  // [rad], positive while the radius grows

    // The target at the elements' mean anomaly for mu [km³/s²]. Kepler's equation is solved from
    // E = M by Halley steps (Newton where Halley's denominator vanishes), at most 20, stopping once a
    // step is below 1e-14 rad. Bound elliptic elements are assumed and not checked: others give NaN
    // or infinite fields. The argument of periapsis is not used.
    [[nodiscard]] static InjectionTarget from_suspected(const KeplerianElements& elements, double mu) noexcept;
};

}  // namespace velunor::elements

template <>
struct velunor::core::RecordFields<velunor::elements::InjectionTarget> {
    using R = velunor::elements::InjectionTarget;
    static constexpr std::string_view name = "InjectionTarget";
    static constexpr std::tuple fields{
        field("inclination", &R::inclination, "Inclination of the suspected orbit [rad; 0..π]."),
        field("raan", &R::raan, "Right ascension of the ascending node of the suspected orbit [rad; 0..2π)."),
        field("injection_radius", &R::injection_radius,
              "Geocentric radius a(1 − e cos E) at the injection point [km]."),
        field("injection_speed", &R::injection_speed,
              "Inertial speed √(mu(2/r − 1/a)) at the injection point [km/s]."),
        field("flight_path_angle", &R::flight_path_angle,
              "Flight-path angle atan2(e sin ν, 1 + e cos ν), positive while the radius grows [rad; -π/2..π/2]."),
    };
};
