// The contents of `velunor.constants`, in order.
//
// Literal doubles, not values computed at run time: ARCSECONDS_TO_RADIANS is one unit in the last
// place below pi/648000 as computed in double precision, for instance.
#include "bindings/glue/module_items.hpp"
#include "bindings/submodules.hpp"
#include "propagation/b_star.hpp"

namespace velunor::bindings {
namespace {
namespace constants_module_local {

// Pairs the Python names of the module with their values at compile time, and
// constants_module_items hands the whole array out as one span in this order. The last entry is
// taken from propagation::kBStarToBTerm instead of being written out, so the Python value follows
// the C++ one. Several literals depend on each other and must be changed together: 0.0005 degrees
// times DEG_TO_RAD gives the 8.726646259971648e-06 of the radian noise default, and the
// milliarcsecond factor is a thousandth of the arcsecond factor.
constexpr ModuleItem kItems[] = {
    float_constant("ARCSECONDS_TO_RADIANS", 4.848136811095359e-06),
    float_constant("RADIANS_TO_ARCSECONDS", 206264.8062470964),
    float_constant("DEG_TO_RAD", 0.017453292519943295),
    float_constant("DEFAULT_ANGULAR_NOISE_DEG", 0.0005),
    float_constant("DEFAULT_ANGULAR_NOISE_RAD", 8.726646259971648e-06),
    float_constant("DEFAULT_RANGE_NOISE_KM", 0.1),
    float_constant("DEFAULT_RANGE_RATE_NOISE_KM_PER_S", 0.001),
    float_constant("MILLIARCSECONDS_TO_RADIANS", 4.848136811095359e-09),
    float_constant("TENTH_MICROARCSECOND_TO_RADIANS", 4.848136811095359e-13),
    float_constant("TURNAS", 1296000.0),
    float_constant("EARTH_ROTATION_RATE_RAD_PER_SEC", 7.2921158553e-05),
    float_constant("WGS72_RADIUS", 6378.135),
    float_constant("WGS72_MU", 398600.8),
    float_constant("WGS72_J2", 0.001082616),
    float_constant("WGS84_RADIUS", 6378.137),
    float_constant("WGS84_MU", 398600.4418),
    float_constant("SECONDS_PER_DAY", 86400.0),
    float_constant("MINUTES_PER_DAY", 1440.0),
    float_constant("XPDOTP", 229.1831180523293),
    float_constant("SPEED_OF_LIGHT_KM_PER_S", 299792.458),
    float_constant("SOLAR_VISMAG", -26.74),
    float_constant("AU_KM", 149597870.7),
    float_constant("G0_M_S2", 9.80665),
    float_constant("G0_KM_S2", 0.00980665),
    float_constant("MAD_TO_SIGMA", 1.482602218505602),
    float_constant("AUDIT_STATUS_NOISE_RATIO", 2.0),
    float_constant("AUDIT_STATUS_BIAS_MARGIN_K", 2.0),
    float_constant("B_STAR_TO_B_TERM", propagation::kBStarToBTerm),
};

}  // namespace constants_module_local
}  // namespace

// The span only points at the array. It stays valid for the whole process because kItems has
// static storage.
std::span<const ModuleItem> constants_module_items() { return constants_module_local::kItems; }

}  // namespace velunor::bindings
