// The plot data of a TLE catalog: its first entry's snapshot at the element set's epoch.
#pragma once

#include <string>

#include "catalogs/tle_catalog.hpp"
#include "core/result.hpp"
#include "elements/orbit_plot_data.hpp"

namespace velunor::catalogs {

// A one-row series under the smallest key (by bytes): the TEME state of that key's element set at
// its epoch, made into a snapshot. Texts: "catalog is empty", the display text of the element
// set's state failure, or the snapshot's own text. The catalog is not changed.
[[nodiscard]] Result<elements::OrbitPlotData, std::string> get_plot_data(const TLECatalog& catalog);

}  // namespace velunor::catalogs
