// CoverageGrid and SensorPlacementReport: the per-site scores of one sensor, and the outcome of a
// sensor placement. Both are made by the library only; every getter builds a new list (of new
// objects) from the stored record.
#include <vector>

#include "bindings/elements/geodetic_classes.hpp"
#include "bindings/events/coverage_classes.hpp"
#include "bindings/glue/bind.hpp"

namespace velunor::bindings {
namespace {
namespace events_coverage_local {

using events::CoverageGrid;
using events::SensorPlacementReport;

using G = Bind<CoverageGrid>;
// The length is taken from scores alone, which stands for the whole grid only because the three
// vectors hold one entry per site. No constructor or setter is listed, so Python cannot break that
// alignment through this table.
const ClassItem kGridItems[] = {
    G::attribute<&CoverageGrid::latitudes>("latitudes", "Site latitudes [deg; -90..90], a new list at every read."),
    G::attribute<&CoverageGrid::longitudes>("longitudes",
                                            "Site longitudes [deg; -180..180], a new list at every read."),
    G::attribute<&CoverageGrid::scores>("scores", "Per-site score; units depend on the metric."),
    G::len<[](const CoverageGrid& g) { return g.scores.size(); }>(),
};

// One coordinate of every selected site, in sensor order.
template <auto Field>
std::vector<double> site_column(const SensorPlacementReport& report) {
    // Field is a pointer to a member of GeodeticPosition fixed at compile time, so one body serves
    // latitude, longitude and altitude. With no selected sites the result is an empty vector, not
    // an error.
    std::vector<double> out;
    out.reserve(report.selected_sites.size());
    // Values are copied without conversion, so angles stay in radians here while CoverageGrid
    // reports degrees: a site at 45 degrees north reads 0.7854 in this column and 45.0 in a grid's
    // latitudes.
    for (const elements::GeodeticPosition& site : report.selected_sites) out.push_back(site.*Field);
    return out;
}

using P = Bind<SensorPlacementReport>;
// The three column attributes are computed by site_column from selected_sites at each read, so
// entry i of a column belongs to selected_sites[i] and there is no second copy to keep in step.
// The length counts sensors, not satellites: three sensors that cover forty satellites give 3.
const ClassItem kPlacementItems[] = {
    P::attribute<&SensorPlacementReport::selected_sites>("selected_sites", "Chosen site per sensor, in input order."),
    P::attribute<&SensorPlacementReport::covered_satellite_count>(
        "covered_satellite_count", "Number of distinct satellites covered by the chosen placement."),
    P::attribute<&SensorPlacementReport::covered_satellite_ids>(
        "covered_satellite_ids", "Sorted, de-duplicated identifiers of the covered satellites."),
    P::attribute<&SensorPlacementReport::per_sensor_grids>(
        "per_sensor_grids", "Per-sensor coverage heatmap over all candidate sites, in input order."),
    P::attribute<&site_column<&elements::GeodeticPosition::latitude>>(
        "selected_site_latitudes",
        "Selected-site latitudes as a column [rad], one per sensor.\n\nIndex-aligned with selected_sites."),
    P::attribute<&site_column<&elements::GeodeticPosition::longitude>>(
        "selected_site_longitudes",
        "Selected-site longitudes as a column [rad], one per sensor.\n\nIndex-aligned with selected_sites."),
    P::attribute<&site_column<&elements::GeodeticPosition::altitude>>(
        "selected_site_altitudes",
        "Selected-site altitudes as a column [km], one per sensor.\n\nIndex-aligned with selected_sites."),
    P::len<[](const SensorPlacementReport& r) { return r.selected_sites.size(); }>(),
};

}  // namespace events_coverage_local
}  // namespace

// The attributes return the stored vectors as they are, so the move into -180..180 described here
// has already happened when the record reaches this binding. A site given at 270 degrees, for
// example, is listed at 270 - 360 = -90, and a search for the original value in longitudes would
// not find it.
const ClassTypeSpec& ClassInfo<events_coverage_local::CoverageGrid>::spec() {
    static const ClassTypeSpec spec = Bind<events_coverage_local::CoverageGrid>::spec(
        R"doc(Per-location sensor-coverage scores ready for a globe or 2-D heatmap.

latitudes, longitudes and scores are index-aligned, one entry per candidate site in the order the sites were given; latitudes and longitudes are the sites' in degrees, a longitude given beyond ±π (the 0..2π convention) moved one turn into -180..180. What a score counts follows the CoverageMetric of the call: distinct covered satellites, passes, or seconds of access. len() is the number of sites. Grids come from Satellite.get_coverage_grid and the placement reports.)doc",
        events_coverage_local::kGridItems);
    return spec;
}

// Built once on first use and kept for the life of the program, like the grid's spec above. Two
// orders meet in this class: sites, columns and grids follow the sensors, whereas
// covered_satellite_ids is sorted by identifier, so its indices must not be matched with the
// others.
const ClassTypeSpec& ClassInfo<events_coverage_local::SensorPlacementReport>::spec() {
    static const ClassTypeSpec spec = Bind<events_coverage_local::SensorPlacementReport>::spec(
        R"doc(Result of optimizing where to place a list of sensors to observe a target.

selected_sites holds the chosen site of each sensor, in sensor order: one shared site when the sensors are co-located, distinct sites in multisite mode. covered_satellite_ids are the satellites the chosen placement covers, sorted; per_sensor_grids the coverage heatmap of each sensor over all candidate sites. The selected_site_ columns carry the sites' radians and kilometres. len() is the number of sensors. Reports come from Satellite.optimize_sensor_locations.)doc",
        events_coverage_local::kPlacementItems);
    return spec;
}

}  // namespace velunor::bindings
