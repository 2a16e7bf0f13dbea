// The Satellite member that gives its orbit as a two-line element set of a requested theory.
#include <string>

#include "bindings/bodies/satellite/satellite_items.hpp"
#include "bindings/elements/elements_classes.hpp"
#include "bindings/enums/keplerian_type.hpp"
#include "bindings/glue/errors.hpp"
#include "bodies/satellite/element_set_fit.hpp"

namespace velunor::bindings::satellite_items {
namespace {

Result<elements::TLE, std::string> to_tle_entry(bodies::Satellite& satellite, elements::KeplerianType keplerian_type) {
    AllowThreads released;
    return bodies::satellite::to_tle(satellite, keplerian_type);
}

}  // namespace

ClassItem to_tle() {
    return B::method<&to_tle_entry, "to_tle($self, keplerian_type)">(
        R"doc(Returns the satellite's orbit as a two-line element set of the requested theory.

An element set the satellite carries in that theory is returned as it is (with norad_id as its satellite number when set). Osculating elements come straight from the current state (the Cartesian state, else the element set's state at its epoch). A mean theory (MeanKozaiGP, MeanBrouwerGP, MeanBrouwerXP, MeanKozaiPPT3) is fitted by batch least squares, with drag (and radiation pressure for MeanBrouwerXP), to geocentric range, angle and range-rate samples of the satellite's own trajectory every 28 minutes over the 7 days ending at the current state; that arc is left as the satellite's cached ephemeris. The interpreter lock is released meanwhile.

Args:
    keplerian_type (KeplerianType): the theory of the element set.

Returns:
    TLE: the element set.

Raises:
    ValueError: when the satellite has no orbit, its propagation fails, or the fit fails.)doc");
}

}  // namespace velunor::bindings::satellite_items
