// A tabulated state table as the vector-table reader hands it over: three parallel columns of n
// rows, all in J2000.
#pragma once

#include <cstddef>
#include <vector>

#include "frames/matrix3.hpp"

namespace velunor::elements {

struct TabulatedRows {
    std::vector<double> julian_dates;           // Julian date, TDB
    std::vector<frames::Vector3> velocities;    // km/day
    std::vector<frames::Vector3> positions;     // km

    [[nodiscard]] std::size_t size() const noexcept { return julian_dates.size(); }
    // Whether the three columns hold the same number of rows.
    [[nodiscard]] bool consistent() const noexcept {
        return velocities.size() == julian_dates.size() && positions.size() == julian_dates.size();
    }
};

}  // namespace velunor::elements
