// The Satellite record: an identifier, its orbit and the physical quantities that numerical
// propagation reads. This holds the part the integrators use; element sets, propagators, sensors,
// propulsion and the cached ephemeris join it with the satellite operations.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "elements/cartesian.hpp"
#include "propagation/integrator_settings.hpp"

namespace velunor::bodies {

struct Satellite {
    std::string id;                                          // used in messages, ephemerides, reports
    std::optional<std::uint32_t> norad_id;                   // catalog-number override
    std::optional<elements::CartesianState> cartesian_state;  // initial state of numerical propagation
    double mass = 1000.0;                                    // kg; scales drag and radiation pressure
    double drag_area = 10.0;                                 // m²
    double drag_coefficient = 2.2;
    double srp_area = 10.0;  // m²
    double srp_coefficient = 1.2;

    // drag_area, drag_coefficient, srp_area, srp_coefficient, mass, as the force model reads them.
    [[nodiscard]] propagation::PhysicalProperties physical_properties() const noexcept {
        return {drag_area, drag_coefficient, srp_area, srp_coefficient, mass};
    }

    // The catalog number an ephemeris of this satellite carries: the override, else 99999.
    [[nodiscard]] std::int32_t ephemeris_norad_id() const noexcept;

    // The satellite with `state` as its orbit; everything else kept.
    [[nodiscard]] Satellite with_cartesian_state(elements::CartesianState state) const;
};

}  // namespace velunor::bodies
