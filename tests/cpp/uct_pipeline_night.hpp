// The evenings of real geostationary objects of tests/data/uct/pipeline_night*.txt (python-sgp4
// light-time angles of CelesTrak sets of 2026-05-30, one-arcsecond seeded noise, TEME, UTC) as
// observations, for the pipeline tests and benchmark. Free of GoogleTest.
#pragma once

#include <array>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "elements/observation.hpp"
#include "time/modified_julian_date.hpp"
#include "uct_fixtures.hpp"

namespace velunor::testing::uct {

// The observations of tests/data/<file_name> in file order, which is time order; the lines
// "truth" are skipped. None when the file is missing.
inline std::vector<estimation::Observation> read_pipeline_night(const std::string& file_name) {
    std::vector<estimation::Observation> out;
    std::ifstream file(std::string(VELUNOR_TEST_DATA_DIR) + file_name);
    std::string line;
    while (std::getline(file, line)) {
        if (line.rfind("truth", 0) == 0) continue;
        std::istringstream in(line);
        std::string group, sensor, id;
        time::ModifiedJulianDate epoch{};
        double ra = 0, dec = 0;
        std::array<double, 6> observer{};
        in >> group >> sensor >> id >> epoch.days >> epoch.nanoseconds >> ra >> dec;
        for (double& v : observer) in >> v;
        if (in.fail()) continue;
        out.push_back(angles_observation(std::move(sensor), std::move(id), epoch, ra, dec, observer));
    }
    return out;
}

}  // namespace velunor::testing::uct
