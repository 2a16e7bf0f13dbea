// VeluNorData: the registry of the data tables. Its class attributes hand out a new, stateless
// handle on every read.
#include <string>

#include "bindings/data/data_classes.hpp"
#include "bindings/data/space_weather_classes.hpp"
#include "bindings/glue/bind.hpp"

namespace velunor::bindings {
namespace {
namespace data_registry_local {

using data_handles::Registry;

// Gives Python its way to the data tables: each attribute runs a small lambda that makes an empty
// handle, and the handle's lookup method then goes to the process-wide table. Since the handles
// hold nothing, making one loads no file, and a missing file shows up only at the lookup. Two
// reads of an attribute give separate objects, so Python code should not compare them by identity.
const ClassItem kItems[] = {
    Bind<Registry>::fresh_class_attribute<[] { return data_handles::Finals1980Table{}; }>("finals1980"),
    Bind<Registry>::fresh_class_attribute<[] { return data_handles::Finals2000Table{}; }>("finals2000"),
    Bind<Registry>::fresh_class_attribute<[] { return data_handles::SpaceWeatherTable{}; }>("space_weather"),
    Bind<Registry>::repr<[](const Registry&) { return std::string("VeluNorData"); }>(),
};

}  // namespace data_registry_local
}  // namespace

// Built at the first call and kept, so every caller gets the same spec and may hold on to the
// reference.
const ClassTypeSpec& ClassInfo<data_handles::Registry>::spec() {
    static const ClassTypeSpec spec = Bind<data_handles::Registry>::spec(
        R"doc(Registry of the astrodynamics data tables.

Its class-level attributes give stateless handles on the process-wide tables; use their lookup methods (`at`):

    finals1980: the IERS IAU 1980 EOP table (polar motion, UT1-UTC and the dPsi/dEpsilon nutation offsets).
    finals2000: the IERS IAU 2000A EOP table (polar motion, UT1-UTC and the CIP offsets dX/dY).
    space_weather: the Celestrak Ap, Kp and F10.7 indices for the drag models.)doc",
        data_registry_local::kItems);
    return spec;
}

}  // namespace velunor::bindings
