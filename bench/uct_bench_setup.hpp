// Set-up the UCT benchmarks share: the worker pool; the fit tables and a start state a few km and a
// few tenths of a m/s off an arc's python-sgp4 state (refinement, expansion); the 199 element sets
// of tests/data/batch_sgp4/sets.tle as a catalog and angles observations of its members from a site
// on the equator (validity, catalog pre-filter).
#pragma once

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "objects/constellation/constellation.hpp"
#include "core/thread_pool.hpp"
#include "elements/cartesian.hpp"
#include "elements/tle/tle.hpp"
#include "elements/topocentric_state/topocentric_state.hpp"
#include "elements/observation.hpp"
#include "estimation/uct/refinement.hpp"
#include "uct_fixtures.hpp"

namespace velunor::bench {

// The pool gets $VELUNOR_BENCH_THREADS workers (default 1) when the caller is the first to use it.
inline void init_bench_pool() {
    const char* threads = std::getenv("VELUNOR_BENCH_THREADS");
    static_cast<void>(core::init_thread_pool(threads ? std::strtoull(threads, nullptr, 10) : 1));
}

// The tables come from tests/data/uct/fit_data unless a data directory is given; the pool as
// init_bench_pool. Once per run.
inline void prepare_uct_fit_data() {
    static const bool ready = [] {
        if (!std::getenv("VELUNOR_ASSET_DIRECTORY") && !std::getenv("VELUNOR_DATA_DIR")) {
            ::setenv("VELUNOR_ASSET_DIRECTORY", VELUNOR_SOURCE_DIR "tests/data/uct/fit_data", 1);
            ::setenv("VELUNOR_DATA_AUTO_UPDATE", "false", 1);
        }
        init_bench_pool();
        estimation::uct::refinement::probe_environment();
        return true;
    }();
    static_cast<void>(ready);
}

// The arc's truth moved by (3, −2, 1.5) km and (0.3, −0.2, 0.1) m/s.
inline elements::CartesianState offset_truth(const testing::uct::GeoArc& arc) {
    elements::CartesianState start;
    start.epoch = arc.truth_epoch;
    start.position = {{arc.truth[0] + 3.0, arc.truth[1] - 2.0, arc.truth[2] + 1.5}};
    start.velocity = elements::CartesianVector{{arc.truth[3] + 3e-4, arc.truth[4] - 2e-4, arc.truth[5] + 1e-4}};
    return start;
}

// The element sets of tests/data/batch_sgp4/sets.tle (two-line, 2013-10 epochs), each under its
// catalog number; a set that does not parse is left out. No ephemeris is cached.
inline bodies::Constellation batch_sets_catalog() {
    std::ifstream file(VELUNOR_SOURCE_DIR "tests/data/batch_sgp4/sets.tle");
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) lines.push_back(line);
    }
    bodies::Constellation out = bodies::Constellation::new_unnamed();
    for (std::size_t k = 0; k + 1 < lines.size(); k += 2) {
        auto tle = elements::TLE::from_lines(lines[k], lines[k + 1]);
        if (tle.ok()) out.add_satellite(lines[k].substr(2, 5), bodies::Satellite::from_tle(std::move(tle).value()));
    }
    return out;
}

// A site on the equator at angle `angle` [rad] from the TEME x axis, 6378 km out, moving with the
// Earth's rotation (0.465 km/s), at `epoch`.
inline elements::CartesianState equator_site(const time::ModifiedJulianDate& epoch, double angle) {
    return {epoch, elements::CartesianVector{{6378.0 * std::cos(angle), 6378.0 * std::sin(angle), 0.0}},
            elements::CartesianVector{{-0.465 * std::sin(angle), 0.465 * std::cos(angle), 0.0}}, std::nullopt,
            core::ReferenceFrame::TEME};
}

// The geometric angles observation (no light-time correction) of `target` [km, TEME] from `site`
// at the site's epoch, by sensor "site", its right ascension shifted by `offset` [rad].
inline estimation::Observation pointed_observation(std::string id, const elements::CartesianState& site,
                                                   const elements::CartesianVector& target, double offset = 0.0) {
    elements::CartesianVector d{};
    for (int k = 0; k < 3; ++k) d.inner[k] = target.inner[k] - site.position.inner[k];
    estimation::Observation o;
    o.id = std::move(id);
    o.sensor.id = "site";
    o.light_time_correction = false;
    o.topocentric_state = elements::TopocentricState{
        site.epoch,
        elements::TopocentricElements{std::nullopt, std::nullopt, std::atan2(d.inner[1], d.inner[0]) + offset,
                                      std::atan2(d.inner[2], std::hypot(d.inner[0], d.inner[1])), std::nullopt,
                                      std::nullopt},
        core::ReferenceFrame::TEME, site};
    return o;
}

}  // namespace velunor::bench
