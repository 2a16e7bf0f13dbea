// ForceModelSettings and IntegratorSettings: presets of a PerformancePriority, then editable field
// by field. The getters come from the records' field lists; the float setters refuse what no
// propagation can use (a NaN or infinite step, a tolerance or drag radius that is not finite and
// > 0); the other failures show when the settings are used.
#include "bindings/enums/celestial_body.hpp"
#include "bindings/enums/drag_model.hpp"
#include "bindings/enums/earth_gravity_model.hpp"
#include "bindings/enums/ephemeris_source.hpp"
#include "bindings/enums/integrator_type.hpp"
#include "bindings/enums/performance_priority.hpp"
#include "bindings/glue/bind.hpp"
#include "bindings/glue/checked_values.hpp"
#include "bindings/propagation/integrator_classes.hpp"

namespace velunor::bindings {
namespace {
namespace propagation_integrator_settings_local {

using frames::PerformancePriority;
using propagation::ForceModelSettings;
using propagation::IntegratorSettings;

// propagation::repr serves several record types; this wrapper fixes one of them, so that
// &force_model_repr names a single function that can be a template argument of F::repr.
std::string force_model_repr(const ForceModelSettings& settings) { return propagation::repr(settings); }
std::string integrator_repr(const IntegratorSettings& settings) { return propagation::repr(settings); }

using F = Bind<ForceModelSettings>;
// The one way to construct the record here is from a priority, so a Python object starts from a
// complete preset and is then edited. Only atmosphere_radius goes through checked_set: 8878.0 is
// stored, while 0.0, -1.0, NaN and infinity are refused and the old value stays. The other setters
// name the member directly, with no range rule in this table; a new float field that needs one
// must get its own checked_set. The field name is written twice there, as the template argument
// and as the Python name, and the two must stay the same.
const ClassItem kForceModelItems[] = {
    F::constructor<&ForceModelSettings::preset, "(priority)">(),
    F::setter<&ForceModelSettings::third_bodies>("third_bodies"),
    F::setter<&ForceModelSettings::gravity_order>("gravity_order"),
    F::setter<&checked_set<&ForceModelSettings::atmosphere_radius, "atmosphere_radius", ValueRule::Positive>>(
        "atmosphere_radius"),
    F::setter<&ForceModelSettings::use_adaptive_gravity>("use_adaptive_gravity"),
    F::setter<&ForceModelSettings::include_tides>("include_tides"),
    F::setter<&ForceModelSettings::include_drag>("include_drag"),
    F::setter<&ForceModelSettings::use_srp>("use_srp"),
    F::setter<&ForceModelSettings::use_shadow>("use_shadow"),
    F::setter<&ForceModelSettings::ephemeris_source>("ephemeris_source"),
    F::setter<&ForceModelSettings::gravity_model>("gravity_model"),
    F::setter<&ForceModelSettings::central_body>("central_body"),
    F::setter<&ForceModelSettings::frame_transform_priority>("frame_transform_priority"),
    F::setter<&ForceModelSettings::drag_model>("drag_model"),
    F::repr<&force_model_repr>(),
};

using I = Bind<IntegratorSettings>;
// Two value rules are in use. The step is Finite, so -240.0 and 0.0 pass the setter; the
// tolerances are Positive, so 0.0 and -1e-10 are refused at once. The C++ function is called
// defaults because default is a keyword, while Python sees default(). The entries for
// performance_priority and integrator_type name those members alone and no preset: to move to
// another priority's tolerances and force model, construct a new record rather than assign
// performance_priority.
const ClassItem kIntegratorItems[] = {
    I::constructor<&IntegratorSettings::preset, "(priority)">(),
    I::static_method<&IntegratorSettings::defaults, "default()">(
        "Returns the Balanced preset, the same value as IntegratorSettings(PerformancePriority.Balanced)."),
    I::static_method<&IntegratorSettings::new_dp54, "new_dp54(priority)">(
        R"doc(Returns the preset of a priority with the Dormand-Prince 5(4) stepper.

Args:
    priority (PerformancePriority): the preset.)doc"),
    I::setter<&IntegratorSettings::force_model>("force_model"),
    // The step is used by its absolute value: the integration runs towards whichever epoch is asked
    // for, so a negative step is the same step backwards or forwards.
    I::setter<&checked_set<&IntegratorSettings::step_size, "step_size", ValueRule::Finite>>(
        "step_size", "Sets the upper bound of the integration step [s]; must be finite. Its absolute value is used "
                     "(the direction follows the requested epoch); a zero step is refused when integrating."),
    I::setter<&checked_set<&IntegratorSettings::absolute_tolerance, "absolute_tolerance", ValueRule::Positive>>(
        "absolute_tolerance"),
    I::setter<&checked_set<&IntegratorSettings::relative_tolerance, "relative_tolerance", ValueRule::Positive>>(
        "relative_tolerance"),
    I::setter<&IntegratorSettings::performance_priority>("performance_priority"),
    I::setter<&IntegratorSettings::integrator_type>("integrator_type"),
    I::repr<&integrator_repr>(),
};

}  // namespace propagation_integrator_settings_local
}  // namespace

// The spec is a function-local static, built by the first call and kept until the program ends, so
// the returned reference stays valid and each call gives the same object. The type is written
// through its local namespace because the using declarations that shorten it live there.
const ClassTypeSpec& ClassInfo<propagation_integrator_settings_local::ForceModelSettings>::spec() {
    static const ClassTypeSpec spec = Bind<propagation_integrator_settings_local::ForceModelSettings>::spec(
        R"doc(Which perturbations the numerical force model evaluates, and with which models.

Built from a `PerformancePriority` preset (Sun and Moon third bodies, the EGM96 field to degree 36, 12 under Speed, with the distance-dependent cap, solid tides except under Speed, drag inside 8878 km with JacchiaBowman2008 under Precision and NRLMSISE00 otherwise, radiation pressure with the conical shadow, Horizons Sun and Moon positions), then editable field by field. Every object that takes it keeps a copy.

Args:
    priority (PerformancePriority): the preset.)doc",
        propagation_integrator_settings_local::kForceModelItems);
    return spec;
}

// The numbers in the docstring are plain text, not read from IntegratorSettings::preset, so a
// change to the preset needs the same change here. In each preset the relative tolerance is 100
// times the absolute one: 1e-13 goes with 1e-11, 1e-10 with 1e-8 and 1e-8 with 1e-6.
const ClassTypeSpec& ClassInfo<propagation_integrator_settings_local::IntegratorSettings>::spec() {
    static const ClassTypeSpec spec = Bind<propagation_integrator_settings_local::IntegratorSettings>::spec(
        R"doc(The configuration of a numerical propagation: stepper, step, tolerances and force model.

`IntegratorSettings(priority)` is the Gauss-Jackson 8 preset with a 240 s step cap and the priority's Dormand-Prince tolerances (absolute 1e-13, 1e-10, 1e-8 and relative 1e-11, 1e-8, 1e-6 for Precision, Balanced, Speed) and force model. The `force_model` getter returns a copy: edit it, then assign it back.

Args:
    priority (PerformancePriority): the preset.)doc",
        propagation_integrator_settings_local::kIntegratorItems);
    return spec;
}

}  // namespace velunor::bindings
