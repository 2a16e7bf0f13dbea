// Set-up the UCT refinement and expansion benchmarks share: the fit tables and the worker pool, and
// a start state a few km and a few tenths of a m/s off an arc's python-sgp4 state.
#pragma once

#include <cstdlib>

#include "core/thread_pool.hpp"
#include "elements/cartesian.hpp"
#include "estimation/uct/refinement.hpp"
#include "uct_fixtures.hpp"

namespace velunor::bench {

// The tables come from tests/data/uct/fit_data unless a data directory is given; the pool gets
// $VELUNOR_BENCH_THREADS workers (default 1) when the caller is the first to use it. Once per run.
inline void prepare_uct_fit_data() {
    static const bool ready = [] {
        if (!std::getenv("VELUNOR_ASSET_DIRECTORY") && !std::getenv("VELUNOR_DATA_DIR")) {
            ::setenv("VELUNOR_ASSET_DIRECTORY", VELUNOR_SOURCE_DIR "tests/data/uct/fit_data", 1);
            ::setenv("VELUNOR_DATA_AUTO_UPDATE", "false", 1);
        }
        const char* threads = std::getenv("VELUNOR_BENCH_THREADS");
        static_cast<void>(core::init_thread_pool(threads ? std::strtoull(threads, nullptr, 10) : 1));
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

}  // namespace velunor::bench
