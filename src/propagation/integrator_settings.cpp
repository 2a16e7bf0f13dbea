// The presets of the integrator settings and their text forms.
#include "propagation/integrator_settings.hpp"

#include "core/float_text.hpp"

namespace velunor::propagation {

using frames::PerformancePriority;

// These assignments repeat the member initialisers in the header for Balanced, so a changed
// default has to be changed in both places to keep a default-constructed record equal to that
// preset.
ForceModelSettings ForceModelSettings::preset(PerformancePriority priority) {
    ForceModelSettings settings;
    settings.third_bodies = {bodies::CelestialBody::Sun, bodies::CelestialBody::Moon};
    // A cap is set for every priority, so no preset falls back to the gravity table's maximum
    // degree.
    settings.gravity_order = priority == PerformancePriority::Speed ? 12u : 36u;
    settings.atmosphere_radius = 8878.0;
    settings.use_adaptive_gravity = true;
    settings.include_tides = priority != PerformancePriority::Speed;
    settings.include_drag = true;
    settings.use_srp = true;
    settings.use_shadow = true;
    settings.ephemeris_source = bodies::EphemerisSource::Horizons;
    settings.gravity_model = bodies::EarthGravityModel::EGM96;
    settings.central_body = bodies::CelestialBody::Earth;
    // Balanced shares the Speed frame transformations; passing `priority` straight through would
    // change it.
    settings.frame_transform_priority =
        priority == PerformancePriority::Precision ? PerformancePriority::Precision : PerformancePriority::Speed;
    settings.drag_model = priority == PerformancePriority::Precision ? bodies::DragModel::JacchiaBowman2008
                                                                     : bodies::DragModel::NRLMSISE00;
    return settings;
}

IntegratorSettings IntegratorSettings::preset(PerformancePriority priority) {
    IntegratorSettings settings;
    settings.force_model = ForceModelSettings::preset(priority);
    settings.step_size = 240.0;
    settings.performance_priority = priority;
    settings.integrator_type = IntegratorType::GaussJackson8;
    // The tolerances are filled in although the type is Gauss-Jackson, because new_dp54 starts
    // from this record. Each relative tolerance is 100 times the absolute one.
    switch (priority) {
        case PerformancePriority::Precision:
            settings.absolute_tolerance = 1e-13;
            settings.relative_tolerance = 1e-11;
            break;
        case PerformancePriority::Balanced:
            settings.absolute_tolerance = 1e-10;
            settings.relative_tolerance = 1e-8;
            break;
        case PerformancePriority::Speed:
            settings.absolute_tolerance = 1e-8;
            settings.relative_tolerance = 1e-6;
            break;
    }
    return settings;
}

IntegratorSettings IntegratorSettings::new_dp54(PerformancePriority priority) {
    IntegratorSettings settings = preset(priority);
    settings.integrator_type = IntegratorType::DormandPrince54;
    return settings;
}

// Shows only three of the fields, so unequal records can give the same text.
std::string repr(const ForceModelSettings& settings) {
    std::string out = "ForceModelSettings(drag_model=";
    out += variant_name(settings.drag_model);
    out += ", gravity_order=";
    // Tests whether a cap is present, not its value: a cap of 0 prints "Some(0)".
    if (settings.gravity_order) {
        out += "Some(" + std::to_string(*settings.gravity_order) + ")";
    } else {
        out += "None";
    }
    out += ", include_drag=";
    out += settings.include_drag ? "true" : "false";
    out += ')';
    return out;
}

// The integrator type and tolerances are left out: preset(Balanced) and new_dp54(Balanced) differ
// but both read "IntegratorSettings(priority=Balanced, step_size=240)".
std::string repr(const IntegratorSettings& settings) {
    std::string out = "IntegratorSettings(priority=";
    out += variant_name(settings.performance_priority);
    out += ", step_size=";
    core::append_float_display(out, settings.step_size);
    out += ')';
    return out;
}

}  // namespace velunor::propagation
