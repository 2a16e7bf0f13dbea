// The leap-second table the filter benchmarks need: read from the excerpt the tests use unless a
// data directory is given; a missing table ends the run, since every number after it would be void.
#pragma once

#include <cstdlib>

#include "eop/eop_tables.hpp"

namespace velunor::bench {

inline void ensure_leap_seconds() {
    static const bool ready = [] {
        if (!std::getenv("VELUNOR_ASSET_DIRECTORY") && !std::getenv("VELUNOR_DATA_DIR")) {
            ::setenv("VELUNOR_ASSET_DIRECTORY", VELUNOR_SOURCE_DIR "tests/data/eop", 1);
        }
        return eop::leap_second_table().ok();
    }();
    if (!ready) std::abort();
}

}  // namespace velunor::bench
