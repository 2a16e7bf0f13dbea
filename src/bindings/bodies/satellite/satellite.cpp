// Satellite: the Python class of velunor.bodies. Its item table is satellite_items.def: each
// member's item comes from the .cpp file of its group (satellite_members.cpp for the record's
// builders and properties, satellite_states.cpp for states and the ephemeris cache, ...).
#include <vector>

#include "bindings/bodies/satellite/satellite_items.hpp"

namespace velunor::bindings {
namespace {
namespace bodies_satellite_satellite_local {

bodies::Satellite make() { return bodies::Satellite{}; }

const std::vector<ClassItem>& items() {
    static const std::vector<ClassItem> table = {
        satellite_items::B::constructor<&make, "()">(),
#define VELUNOR_SATELLITE_ITEM(name) satellite_items::name(),
#include "bindings/bodies/satellite/satellite_items.def"
#undef VELUNOR_SATELLITE_ITEM
    };
    return table;
}

}  // namespace bodies_satellite_satellite_local
}  // namespace

const ClassTypeSpec& ClassInfo<bodies::Satellite>::spec() {
    static const ClassTypeSpec spec = Bind<bodies::Satellite>::spec(
        R"doc(A spacecraft that can be propagated, analyzed, and used for event detection.

A satellite's orbit comes from one of three sources: a two-line element set (`from_tle`, `with_tle` or the `tle` property), from which the SGP4/SGP4-XP or PPT3 propagator its kind calls for is prepared (an osculating set becomes a Cartesian state; SGP4 runs in the AFSPC-compatible operation mode, where python-sgp4's default improved mode moves deep-space sets by up to about 2.17 km a day); a Cartesian state (`with_cartesian_state` or the `cartesian_state` property), propagated numerically with the satellite's physical properties; or a precomputed ephemeris (`cache_ephemeris`, `with_ephemeris` or the `ephemeris` property), which answers every epoch it covers before any propagator. The `with_...` builders return a new satellite and leave this one unchanged; the settable properties and the `add_...` methods change this one in place. A new satellite has the identifier "", no orbit, dry mass 0 kg, mass 1000 kg, drag area 10 m², drag coefficient 2.2, radiation-pressure area 10 m² and coefficient 1.2, no tanks, thrusters or limits, and the default integrator settings.)doc",
        bodies_satellite_satellite_local::items());
    return spec;
}

}  // namespace velunor::bindings
