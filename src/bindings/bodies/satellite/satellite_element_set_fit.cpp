// The Satellite members that give its orbit as a two-line element set of a requested theory and as
// the bundle of its current state with two fitted mean sets.
#include <string>

#include "bindings/bodies/satellite/satellite_items.hpp"
#include "bindings/elements/elements_classes.hpp"
#include "bindings/elements/orbit_plot_classes.hpp"
#include "bindings/enums/keplerian_type.hpp"
#include "bindings/glue/errors.hpp"
#include "estimation/satellite/element_set_fit.hpp"

namespace velunor::bindings::satellite_items {
namespace {
namespace bodies_satellite_satellite_element_set_fit_local {

// Gives Python two ways to turn a satellite's orbit into element sets. A Python call reaches one
// of the entry functions, which drops the interpreter lock and hands the satellite to the
// estimation code; the items further down attach the signature and doc to each entry. Both entries
// take the satellite by mutable reference, because a fit flies it and leaves the flown arc behind
// as its cached ephemeris, so a call can change the object it is made on. Failures travel back as
// a string inside the Result.
Result<elements::TLE, std::string> to_tle_entry(bodies::Satellite& satellite, elements::KeplerianType keplerian_type) {
    // The guard lives until the return value has been built, so the whole fit runs without the
    // interpreter lock. Nothing placed under it may touch Python objects.
    AllowThreads released;
    return bodies::satellite::to_tle(satellite, keplerian_type);
}

// Takes no theory argument because the two fitted theories are fixed. Success carries the complete
// bundle and one failed fit turns the whole result into an error.
Result<elements::AdvancedStateBundle, std::string> bundle_entry(bodies::Satellite& satellite) {
    AllowThreads released;
    return bodies::satellite::to_advanced_state_bundle(satellite);
}

}  // namespace bodies_satellite_satellite_element_set_fit_local
}  // namespace

ClassItem to_tle() {
    // The entry's first parameter plays the part of $self and the remaining names in the signature
    // string follow its parameter order, so a parameter added to the entry has to be added to the
    // string as well.
    return B::method<&bodies_satellite_satellite_element_set_fit_local::to_tle_entry, "to_tle($self, keplerian_type)">(
        R"doc(Returns the satellite's orbit as a two-line element set of the requested theory.

An element set the satellite carries in that theory is returned as it is (with norad_id as its satellite number when set). Osculating elements come straight from the current state (the Cartesian state, else the element set's state at its epoch). A mean theory (MeanKozaiGP, MeanBrouwerGP, MeanBrouwerXP, MeanKozaiPPT3) is fitted by batch least squares, with drag (and radiation pressure for MeanBrouwerXP), to geocentric range, angle and range-rate samples of the satellite's own trajectory every 28 minutes over the 7 days ending at the current state; that arc is left as the satellite's cached ephemeris. The interpreter lock is released meanwhile.

Args:
    keplerian_type (KeplerianType): the theory of the element set.

Returns:
    TLE: the element set.

Raises:
    ValueError: when the satellite has no orbit, a physical property the set is computed from (mass, drag or radiation-pressure area or coefficient) is not finite, its propagation fails, or the fit fails.
    RuntimeError: "Already borrowed" when another thread is using the same satellite at that moment (this call changes it and holds it throughout); give each thread its own Satellite, or guard a shared one with a lock.)doc");
}

ClassItem to_advanced_state_bundle() {
    // Only $self appears in the signature, matching an entry whose single parameter is the
    // satellite.
    return B::method<&bodies_satellite_satellite_element_set_fit_local::bundle_entry,
                     "to_advanced_state_bundle($self)">(
        R"doc(Returns the current state with its osculating elements and two fitted mean element sets.

The source state is the Cartesian state, else the element set's state at its epoch. The bundle holds that state, its osculating Keplerian elements (in the state's own frame), and a MeanKozaiGP and a MeanBrouwerXP element set fitted by batch least squares to the same 7-day arc (see `to_tle`), plus the satellite's drag and radiation-pressure coefficients. The interpreter lock is released meanwhile.

Returns:
    AdvancedStateBundle: the bundle.

Raises:
    ValueError: when the satellite has no orbit, a physical property a fit is computed from is not finite, its propagation or conversion fails, or either fit fails; no partial bundle is returned.
    RuntimeError: "Already borrowed" when another thread is using the same satellite at that moment (this call changes it and holds it throughout); give each thread its own Satellite, or guard a shared one with a lock.)doc");
}

}  // namespace velunor::bindings::satellite_items
