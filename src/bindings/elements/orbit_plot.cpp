// OrbitPlotState and OrbitPlotData: the Python faces of orbit plot snapshots and their series.
#include <array>
#include <string>
#include <utility>

#include "bindings/elements/geodetic_classes.hpp"
#include "bindings/elements/orbit_plot_classes.hpp"
#include "bindings/elements/element_value_checks.hpp"
#include "bindings/glue/bind.hpp"
#include "bindings/time/time_classes.hpp"

namespace velunor::bindings {
namespace {
namespace elements_orbit_plot_local {

using elements::GeodeticPosition;
using elements::OrbitPlotData;
using elements::OrbitPlotState;

// The site's identifier and name are not kept; the tuples are (a, e, i, Ω) and (r, r_apogee, r_perigee).
// The elements are those of a closed orbit (osculating elements of a bound state): a > 0 with
// e < 1, i within [0, pi], a finite node; the radii are lengths, finite and > 0.
Result<OrbitPlotState, std::string> make_state(const time::ModifiedJulianDate& epoch, const GeodeticPosition& geodetic,
                                               std::array<double, 4> orbital, std::array<double, 3> radii) {
    if (auto ok = element_checks::keplerian_values(orbital[0], orbital[1], orbital[2], orbital[3], 0.0, 0.0); !ok) {
        return Err{"orbital: " + std::move(ok).error()};
    }
    if (auto ok = element_checks::closed_orbit_shape(orbital[0], orbital[1]); !ok) {
        return Err{"orbital: " + std::move(ok).error()};
    }
    if (auto ok = check_value<ValueRule::Positive>("radii", radii); !ok) return Err{std::move(ok).error()};
    return OrbitPlotState{epoch,      geodetic.latitude, geodetic.longitude, geodetic.altitude,
                          orbital[0], orbital[1],        orbital[2],         orbital[3],
                          radii[0],   radii[1],          radii[2]};
}

OrbitPlotData make_data(std::string satellite_id) { return OrbitPlotData::make(std::move(satellite_id)); }

void add_state(OrbitPlotData& data, const OrbitPlotState& plot_state) { data.add_state(plot_state); }

const ClassItem kStateItems[] = {
    Bind<OrbitPlotState>::constructor<&make_state, "(epoch, geodetic, orbital, radii)">(),
};

const ClassItem kDataItems[] = {
    Bind<OrbitPlotData>::constructor<&make_data, "(satellite_id)">(),
    Bind<OrbitPlotData>::method<&add_state, "add_state($self, plot_state)">(
        R"doc(Appends one snapshot as a new row of every column.

The epoch is stored as its ISO text; the other values are stored as given, without any check.

Args:
    plot_state (OrbitPlotState): the snapshot.)doc"),
};

}  // namespace elements_orbit_plot_local
}  // namespace

const ClassTypeSpec& ClassInfo<elements::OrbitPlotState>::spec() {
    static const ClassTypeSpec spec = Bind<elements::OrbitPlotState>::spec(
        R"doc(One snapshot of an orbit: its epoch, the geodetic point below the object, osculating elements and radii.

The constructor stores the latitude, longitude and altitude of `geodetic` (not its identifier or name), `orbital` as (semi-major axis [km], eccentricity, inclination [rad], ascending node [rad]) and `radii` as (radius, apogee radius, perigee radius) [km]. It refuses (ValueError naming the value) elements of no closed orbit and a radius that is not finite and > 0: a non-finite a, a negative or non-finite e, an i outside [0, pi] or a non-finite node is named on its own ("orbital: inclination must be finite and within [0, pi] rad; got 4"); a pair that is no closed orbit (a <= 0, or e >= 1) reads "orbital: semi_major_axis and eccentricity must describe a closed orbit (semi_major_axis > 0 with eccentricity < 1); got semi_major_axis=-7000, eccentricity=0.1", the hyperbolic pair (a < 0 with e > 1) included.

Args:
    epoch (ModifiedJulianDate): the epoch of the snapshot.
    geodetic (GeodeticPosition): the point below the object.
    orbital (tuple[float, float, float, float]): (a [km], e, i [rad], ascending node [rad]), a > 0 and 0 <= e < 1.
    radii (tuple[float, float, float]): (radius, apogee radius, perigee radius) [km].)doc",
        elements_orbit_plot_local::kStateItems);
    return spec;
}

const ClassTypeSpec& ClassInfo<elements::OrbitPlotData>::spec() {
    static const ClassTypeSpec spec = Bind<elements::OrbitPlotData>::spec(
        R"doc(The series of orbit snapshots of one satellite, kept column by column for plotting.

Every column has one entry per snapshot appended, in order; each getter returns a new list, so changing it leaves the series unchanged.)doc",
        elements_orbit_plot_local::kDataItems);
    return spec;
}

}  // namespace velunor::bindings
