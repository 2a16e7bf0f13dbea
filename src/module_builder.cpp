#include "module_builder.hpp"

#include <array>

#include "bindings/glue/module_ops.hpp"
#include "bindings/registrars.hpp"

namespace velunor {
namespace {

using bindings::PyRef;

struct Constant {
    const char* name;
    double value;
};

// Literal doubles, not values computed at run time: ARCSECONDS_TO_RADIANS is one unit in the
// last place below pi/648000 as computed in double precision, for instance.
constexpr std::array<Constant, 28> kConstants{{
    {"ARCSECONDS_TO_RADIANS", 4.848136811095359e-06},
    {"RADIANS_TO_ARCSECONDS", 206264.8062470964},
    {"DEG_TO_RAD", 0.017453292519943295},
    {"DEFAULT_ANGULAR_NOISE_DEG", 0.0005},
    {"DEFAULT_ANGULAR_NOISE_RAD", 8.726646259971648e-06},
    {"DEFAULT_RANGE_NOISE_KM", 0.1},
    {"DEFAULT_RANGE_RATE_NOISE_KM_PER_S", 0.001},
    {"MILLIARCSECONDS_TO_RADIANS", 4.848136811095359e-09},
    {"TENTH_MICROARCSECOND_TO_RADIANS", 4.848136811095359e-13},
    {"TURNAS", 1296000.0},
    {"EARTH_ROTATION_RATE_RAD_PER_SEC", 7.2921158553e-05},
    {"WGS72_RADIUS", 6378.135},
    {"WGS72_MU", 398600.8},
    {"WGS72_J2", 0.001082616},
    {"WGS84_RADIUS", 6378.137},
    {"WGS84_MU", 398600.4418},
    {"SECONDS_PER_DAY", 86400.0},
    {"MINUTES_PER_DAY", 1440.0},
    {"XPDOTP", 229.1831180523293},
    {"SPEED_OF_LIGHT_KM_PER_S", 299792.458},
    {"SOLAR_VISMAG", -26.74},
    {"AU_KM", 149597870.7},
    {"G0_M_S2", 9.80665},
    {"G0_KM_S2", 0.00980665},
    {"MAD_TO_SIGMA", 1.482602218505602},
    {"AUDIT_STATUS_NOISE_RATIO", 2.0},
    {"AUDIT_STATUS_BIAS_MARGIN_K", 2.0},
    {"B_STAR_TO_B_TERM", 12.741621},
}};

// Creates a submodule, lets `fill` add to it, and attaches it to the root. On failure the
// submodule is released without being attached.
template <class Fill>
bool build_submodule(PyObject* root, const char* name, Fill&& fill) {
    PyRef module = PyRef::steal(bindings::new_submodule(name));
    if (!module) return false;
    if (!fill(module.get())) return false;
    return bindings::add_submodule(root, module.get());
}

bool fill_constants(PyObject* module) {
    for (const Constant& c : kConstants) {
        if (!bindings::add_float_constant(module, c.name, c.value)) return false;
    }
    return true;
}

}  // namespace

bool build_module(PyObject* root) {
    using namespace bindings;
    return build_submodule(root, "constants", fill_constants) &&
           build_submodule(root, "data", fill_data_module) &&
           build_submodule(root, "bodies", fill_bodies_module) &&
           build_submodule(root, "catalogs", fill_catalogs_module) &&
           build_submodule(root, "enums", fill_enums_module) &&
           build_submodule(root, "estimation", fill_estimation_module) &&
           register_events_module(root) && register_time_module(root) && register_elements_module(root) &&
           register_frames_module(root) && register_math_module(root) && register_propagation_module(root) &&
           register_schemas_module(root) && register_signatures_module(root) && add_root_functions(root);
}

}  // namespace velunor
