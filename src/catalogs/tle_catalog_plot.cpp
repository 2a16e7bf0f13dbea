/*
 * Turns the catalog entry with the smallest key into a one-row plot series, stopping at the first
 * step that fails and passing its failure on as text.
 */
#include "catalogs/tle_catalog_plot.hpp"

#include <utility>

#include "propagation/tle_state.hpp"

namespace velunor::catalogs {

Result<elements::OrbitPlotData, std::string> get_plot_data(const TLECatalog& catalog) {
    // The smallest key by bytes, found without sorting the whole key list.
    auto first = catalog.entries.end();
    for (auto it = catalog.entries.begin(); it != catalog.entries.end(); ++it) {
        // end() stands for "no candidate yet" and is tested first, because first->first cannot be
        // read through it. Keys compare as text, so "10000" comes before "5".
        if (first == catalog.entries.end() || it->first < first->first) first = it;
    }
    if (first == catalog.entries.end()) return Err{std::string("catalog is empty")};

    auto state = propagation::tle_cartesian_state(first->second);
    if (!state) return Err{state.error().display()};
    auto snapshot = elements::OrbitPlotState::from_cartesian_state(*state);
    if (!snapshot) return Err{std::move(snapshot).error()};

    elements::OrbitPlotData data = elements::OrbitPlotData::make(first->first);
    data.add_state(*snapshot);
    return data;
}

}  // namespace velunor::catalogs
