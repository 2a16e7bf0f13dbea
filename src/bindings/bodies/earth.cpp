// Earth and EarthModel: the four Earth model presets and the read-only view of one.
#include "bindings/bodies/bodies_classes.hpp"
#include "bindings/glue/bind.hpp"

namespace velunor::bindings {
namespace {
namespace bodies_earth_local {

using bodies_classes::EarthModelView;
using bodies_classes::EarthNamespace;

using BM = Bind<EarthModelView>;
// Each getter follows the view's pointer and returns the number by value, so the view must hold a
// non-null pointer; none of them checks it. There are getters only, which is what makes the view
// read-only from Python. The units in the texts are prose: no conversion takes place.
const ClassItem kEarthModelItems[] = {
    BM::attribute<[](const EarthModelView& v) { return v.model->equatorial_radius; }>("equatorial_radius",
                                                                                       "Equatorial radius [km]."),
    BM::attribute<[](const EarthModelView& v) { return v.model->mu; }>("mu", "Gravitational parameter GM [km³/s²]."),
    BM::attribute<[](const EarthModelView& v) { return v.model->j2; }>(
        "j2", "Second zonal harmonic coefficient [dimensionless]."),
    BM::attribute<[](const EarthModelView& v) { return v.model->j3; }>(
        "j3", "Third zonal harmonic coefficient [dimensionless]."),
    BM::attribute<[](const EarthModelView& v) { return v.model->j4; }>(
        "j4", "Fourth zonal harmonic coefficient [dimensionless]."),
    BM::attribute<[](const EarthModelView& v) { return v.model->flattening; }>(
        "flattening", "Flattening factor f = (a − b) / a [dimensionless]."),
};

// Each preset becomes one object when the Earth type is created, so every read of an attribute
// gives the same object.
using BE = Bind<EarthNamespace>;
// Each view stores just the address of a preset, so the presets must outlive the Python objects
// that point to them. WGS-72 comes from a function of its own, the other three from the lookup by
// EarthGravityModel. A further preset needs an entry here and a line in the class text below,
// which lists them by hand.
const ClassItem kEarthItems[] = {
    BE::class_attribute<[] { return EarthModelView{&bodies::wgs72_earth_model()}; }>("wgs_72"),
    BE::class_attribute<[] { return EarthModelView{&bodies::earth_model(bodies::EarthGravityModel::WGS84)}; }>(
        "wgs_84"),
    BE::class_attribute<[] { return EarthModelView{&bodies::earth_model(bodies::EarthGravityModel::EGM96)}; }>(
        "egm_96"),
    BE::class_attribute<[] { return EarthModelView{&bodies::earth_model(bodies::EarthGravityModel::EGM2008)}; }>(
        "egm_2008"),
};

}  // namespace bodies_earth_local
}  // namespace

// The specification is a function-local static: it is built on the first call, once even if
// several threads arrive together, and the returned reference stays valid until the program ends.
const ClassTypeSpec& ClassInfo<bodies_earth_local::EarthModelView>::spec() {
    static const ClassTypeSpec spec = bodies_earth_local::BM::spec(
        R"doc(Constant parameters for an Earth gravity and geodetic model.

A read-only view of one process-wide preset (see Earth and EarthGravityModel.earth_model); the spherical-harmonic coefficient table that goes with the preset is used by the force models and is not exposed.)doc",
        bodies_earth_local::kEarthModelItems);
    return spec;
}

// Follows the same build-once pattern for the type that carries the presets. Its items are class
// attributes alone, with no constructor among them, so the presets are read from the type itself.
const ClassTypeSpec& ClassInfo<bodies_earth_local::EarthNamespace>::spec() {
    static const ClassTypeSpec spec = bodies_earth_local::BE::spec(
        R"doc(Factory for Earth gravity and geodetic model constants.

Class attributes, each an EarthModel:
    wgs_72: WGS-72 (6378.135 km, 398600.8 km³/s²), the constants of SGP4/SDP4; use it for SGP4/SDP4 propagation.
    wgs_84: WGS-84 (6378.137 km, 398600.4418 km³/s²), with the EGM-96 coefficient table.
    egm_96: EGM-96 (6378.1363 km, 398600.4415 km³/s²), degree and order 36; use it or egm_2008 for numerical (XP) propagation.
    egm_2008: EGM-2008 tide-free (6378.136 km, 398600.4415 km³/s²), degree and order 36.)doc",
        bodies_earth_local::kEarthItems);
    return spec;
}

}  // namespace velunor::bindings
