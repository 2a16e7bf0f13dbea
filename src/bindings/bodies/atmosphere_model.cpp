// AtmosphereModel: a read-only view of one process-wide density model record, evaluated with the
// altitude-only context (no date, position, Sun or space weather: each model's defaults).
#include <cmath>
#include <limits>
#include <string>

#include "bindings/bodies/bodies_classes.hpp"
#include "bindings/elements/elements_classes.hpp"
#include "bindings/glue/bind.hpp"

namespace velunor::bindings {
namespace {
namespace bodies_atmosphere_model_local {

using bodies_classes::AtmosphereModelView;
namespace atmosphere = bodies::atmosphere;

// Both functions below return this instead of reporting an error, so a NaN argument reaches Python
// as a NaN result and raises no exception.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A NaN altitude gives a NaN density: a model whose height bands all compare false would
// otherwise read it as "outside every band" and answer 0.
double density(const AtmosphereModelView& view, double altitude) {
    if (std::isnan(altitude)) return kNaN;
    // Only the altitude is filled in. A field added to the context later reaches the models with
    // its default value until it is set here.
    atmosphere::AtmosphereContext context;
    context.altitude = altitude;
    return view.model->density(context);
}

// a = −½ ρ Cd (A/m) |v| v, the factor 1000 reconciling kg/m³ and m²/kg with km/s.
elements::CartesianVector drag_acceleration(const AtmosphereModelView& view, double altitude,
                                            const elements::CartesianVector& velocity_rel, double cd,
                                            double area_mass_ratio) {
    // NaN in, NaN out: neither a vacuum nor a zero velocity may turn a NaN argument into zero.
    const auto& v = velocity_rel.inner;
    // These tests must come before the early zero below. With velocity (0, 0, 0) a NaN altitude
    // would give rho = NaN and v2 = 0 and leave as a zero vector; in a vacuum a NaN cd or
    // area_mass_ratio would be lost the same way.
    if (std::isnan(altitude) || std::isnan(cd) || std::isnan(area_mass_ratio) || std::isnan(v[0]) ||
        std::isnan(v[1]) || std::isnan(v[2])) {
        // All three components are NaN even if a single velocity component was, so testing one
        // component of the result is enough.
        return elements::CartesianVector{{kNaN, kNaN, kNaN}};
    }
    const double rho = density(view, altitude);
    const double v2 = elements::dot(velocity_rel, velocity_rel);
    // A negative density counts as a vacuum too, so with positive cd and area the result never
    // points along the velocity. Leaving here also keeps an infinite cd times a zero density from
    // becoming NaN.
    if (rho <= 0.0 || v2 == 0.0) return elements::CartesianVector{};
    // k is negative for positive inputs, so k times v opposes the motion. |v| v in km²/s² is 10^6
    // times its value in m²/s², and going from m/s² to km/s² takes back 10^3, which leaves 1000.
    // For rho = 1e-12, cd = 2.2, A/m = 0.01 and v = (7.5, 0, 0), k is -8.25e-11 and the x
    // acceleration -6.1875e-10 km/s².
    const double k = std::sqrt(v2) * (area_mass_ratio * (cd * (rho * -0.5))) * 1000.0;
    return elements::CartesianVector{{k * velocity_rel.inner[0], k * velocity_rel.inner[1], k * velocity_rel.inner[2]}};
}

// Shows the model's identifier only. The text cannot be evaluated to get the object back, because
// the class has no constructor.
std::string repr(const AtmosphereModelView& view) {
    return "AtmosphereModel(name=" + std::string(view.model->name) + ")";
}

using B = Bind<AtmosphereModelView>;
// The four static methods store the address of what the model functions return, so those must
// return references to objects that outlive every handle. The signature text beside a method lists
// the parameters in the order of the C++ function; reordering one means changing both.
const ClassItem kItems[] = {
    B::getter<[](const AtmosphereModelView& v) { return std::string(v.model->name); }>("name",
                                                                                        "Model identifier string."),
    B::static_method<[] { return AtmosphereModelView{&atmosphere::exponential_model()}; }, "exponential()">(
        "Returns the piecewise-exponential model of the US Standard Atmosphere 1976 (0 from 1000 km up)."),
    B::static_method<[] { return AtmosphereModelView{&atmosphere::nrlmsise00_model()}; }, "nrlmsise00()">(
        "Returns the NRLMSISE-00 empirical model (0 from 1500 km up)."),
    B::static_method<[] { return AtmosphereModelView{&atmosphere::harris_priester_model()}; }, "harris_priester()">(
        "Returns the Harris-Priester model (0 above 1000 km)."),
    B::static_method<[] { return AtmosphereModelView{&atmosphere::jacchia_bowman_2008_model()}; },
                     "jacchia_bowman_2008()">("Returns the Jacchia-Bowman 2008 model (0 outside 90 to 2500 km)."),
    B::method<&density, "density($self, altitude)">(
        R"doc(Returns the mass density at an altitude, with the model's quiet defaults.

No date, position, Sun direction or space weather is supplied: each model falls back on its own defaults (for example NRLMSISE-00 uses day 172, 12 h local solar time at longitude 0, fluxes of 150 sfu and ap 4).

Args:
    altitude (float): height above the reference ellipsoid [km]; passed through unchecked.

Returns:
    float: mass density [kg/m³]; NaN for a NaN altitude.)doc"),
    B::method<&drag_acceleration, "drag_acceleration($self, altitude, velocity_rel, cd, area_mass_ratio)">(
        R"doc(Returns the drag acceleration -½ ρ Cd (A/m) |v| v at an altitude.

Args:
    altitude (float): height above the reference ellipsoid [km].
    velocity_rel (CartesianVector): velocity relative to the rotating atmosphere [km/s].
    cd (float): drag coefficient.
    area_mass_ratio (float): area-to-mass ratio [m²/kg].

Returns:
    CartesianVector: acceleration [km/s²]; the zero vector where the density is zero or the velocity is zero. A NaN argument gives a NaN vector.)doc"),
    B::repr<&repr>(),
};

}  // namespace bodies_atmosphere_model_local
}  // namespace

// The spec is built on the first call and the same object is returned from then on, so callers may
// keep the reference. The language makes that first initialisation run once even when threads race
// for it.
const ClassTypeSpec& ClassInfo<bodies_atmosphere_model_local::AtmosphereModelView>::spec() {
    static const ClassTypeSpec spec = bodies_atmosphere_model_local::B::spec(
        R"doc(Atmospheric density model for drag computations.

A read-only handle on one of the library's process-wide density models, evaluated without date, position or space weather. Model identifiers: "Exponential" (piecewise-exponential US Standard Atmosphere 1976), "NRLMSISE00" (NRLMSISE-00), "HarrisPriester" (Harris-Priester) and "JacchiaBowman2008" (Jacchia-Bowman 2008). Objects come from the static methods; there is no constructor.)doc",
        bodies_atmosphere_model_local::kItems);
    return spec;
}

}  // namespace velunor::bindings
