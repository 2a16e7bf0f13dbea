// The records that configure a numerical propagation: which perturbations the force model
// evaluates (ForceModelSettings), how the equations of motion are stepped (IntegratorSettings), and
// the physical quantities of the spacecraft the force model reads (PhysicalProperties). All three
// are plain values, copied into every object that integrates.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "environment/celestial_body.hpp"
#include "environment/earth_gravity_model.hpp"
#include "environment/force_model_options.hpp"
#include "core/record_fields.hpp"
#include "frames/model_fidelity.hpp"
#include "propagation/integrator_options.hpp"

namespace velunor::propagation {

// Default-constructed records equal the Balanced presets.
struct ForceModelSettings {
    // Point masses summed in order; Earth entries add nothing.
    std::vector<bodies::CelestialBody> third_bodies{bodies::CelestialBody::Sun, bodies::CelestialBody::Moon};
    std::optional<std::uint32_t> gravity_order = 36;  // degree cap; none: the table's maximum
    double atmosphere_radius = 8878.0;                // km; no drag beyond this geocentric radius
    bool use_adaptive_gravity = true;
    bool include_tides = true;
    bool include_drag = true;
    bool use_srp = true;
    bool use_shadow = true;
    bodies::EphemerisSource ephemeris_source = bodies::EphemerisSource::Horizons;
    bodies::EarthGravityModel gravity_model = bodies::EarthGravityModel::EGM96;
    bodies::CelestialBody central_body = bodies::CelestialBody::Earth;
    frames::PerformancePriority frame_transform_priority = frames::PerformancePriority::Speed;
    bodies::DragModel drag_model = bodies::DragModel::NRLMSISE00;

    // The preset of a priority: Sun and Moon, EGM96 to degree 36 (12 for Speed) with the adaptive
    // cap, tides (not for Speed), drag inside 8878 km (JacchiaBowman2008 for Precision, NRLMSISE00
    // otherwise), radiation pressure with shadow, Horizons Sun and Moon positions.
    [[nodiscard]] static ForceModelSettings preset(frames::PerformancePriority priority);

    bool operator==(const ForceModelSettings&) const = default;
};

struct IntegratorSettings {
    ForceModelSettings force_model;
    double step_size = 240.0;             // s; upper bound of the step
    double absolute_tolerance = 1e-10;    // km, km/s (Dormand-Prince)
    double relative_tolerance = 1e-8;     // Dormand-Prince
    frames::PerformancePriority performance_priority = frames::PerformancePriority::Balanced;
    IntegratorType integrator_type = IntegratorType::GaussJackson8;

    // Gauss-Jackson 8 with a 240 s step cap and the priority's tolerances and force model.
    [[nodiscard]] static IntegratorSettings preset(frames::PerformancePriority priority);
    // The same record with the Dormand-Prince 5(4) stepper.
    [[nodiscard]] static IntegratorSettings new_dp54(frames::PerformancePriority priority);
    // The Balanced preset.
    [[nodiscard]] static IntegratorSettings defaults() { return preset(frames::PerformancePriority::Balanced); }

    bool operator==(const IntegratorSettings&) const = default;
};

// The spacecraft quantities of the drag and radiation-pressure terms, in this order.
struct PhysicalProperties {
    double drag_area = 10.0;  // m²
    double drag_coefficient = 2.2;
    double srp_area = 10.0;  // m²
    double srp_coefficient = 1.2;
    double mass = 1000.0;  // kg

    bool operator==(const PhysicalProperties&) const = default;
};

// "ForceModelSettings(drag_model=NRLMSISE00, gravity_order=Some(36), include_drag=true)".
[[nodiscard]] std::string repr(const ForceModelSettings& settings);
// "IntegratorSettings(priority=Balanced, step_size=240)".
[[nodiscard]] std::string repr(const IntegratorSettings& settings);

}  // namespace velunor::propagation

template <>
struct velunor::core::RecordFields<velunor::propagation::ForceModelSettings> {
    using R = velunor::propagation::ForceModelSettings;
    static constexpr std::string_view name = "ForceModelSettings";
    static constexpr std::tuple fields{
        field("third_bodies", &R::third_bodies,
              "Perturbing bodies whose point-mass accelerations are summed; Earth entries contribute nothing."),
        field("gravity_order", &R::gravity_order,
              "Spherical-harmonic degree cap; None selects the gravity model's own maximum."),
        field("atmosphere_radius", &R::atmosphere_radius, "Geocentric radius above which drag is not evaluated [km]."),
        field("use_adaptive_gravity", &R::use_adaptive_gravity,
              "Apply the distance-dependent degree cap on top of `gravity_order`."),
        field("include_tides", &R::include_tides, "Add the solid Earth tide."),
        field("include_drag", &R::include_drag, "Add atmospheric drag."),
        field("use_srp", &R::use_srp, "Add solar radiation pressure."),
        field("use_shadow", &R::use_shadow, "Apply the conical Earth shadow to radiation pressure."),
        field("ephemeris_source", &R::ephemeris_source,
              "Source of the Sun and Moon positions: the analytical series or the tabulated Horizons data."),
        field("gravity_model", &R::gravity_model, "Earth gravity model and coefficient table."),
        field("central_body", &R::central_body, "Central body; only Earth is accepted by the force model."),
        field("frame_transform_priority", &R::frame_transform_priority,
              "Preset handed to the frame transformations."),
        field("drag_model", &R::drag_model, "Atmosphere density model used when drag is on."),
    };
};

template <>
struct velunor::core::RecordFields<velunor::propagation::IntegratorSettings> {
    using R = velunor::propagation::IntegratorSettings;
    static constexpr std::string_view name = "IntegratorSettings";
    static constexpr std::tuple fields{
        field("force_model", &R::force_model, "The force-model settings (a copy)."),
        field("step_size", &R::step_size, "Upper bound of the integration step [s]."),
        field("absolute_tolerance", &R::absolute_tolerance,
              "Absolute error tolerance of the adaptive Dormand-Prince 5(4) stepper [km; km/s]."),
        field("relative_tolerance", &R::relative_tolerance, "Relative error tolerance of the same stepper."),
        field("performance_priority", &R::performance_priority, "Preset the record was built from."),
        field("integrator_type", &R::integrator_type, "RungeKutta4, DormandPrince54 or GaussJackson8."),
    };
};
