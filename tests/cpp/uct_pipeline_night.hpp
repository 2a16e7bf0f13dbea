// The evenings of real geostationary objects of tests/data/uct/pipeline_night*.txt (python-sgp4
// light-time angles of CelesTrak sets of 2026-05-30, one-arcsecond seeded noise, TEME, UTC) as
// observations, for the pipeline tests and benchmark. Free of GoogleTest.
#pragma once

#include <array>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "estimation/observation.hpp"

#ifndef VELUNOR_TEST_DATA_DIR
#define VELUNOR_TEST_DATA_DIR VELUNOR_SOURCE_DIR "tests/data/"
#endif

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
        std::string group, sensor;
        estimation::Observation o;
        double ra = 0, dec = 0;
        std::array<double, 6> observer{};
        in >> group >> sensor >> o.id >> o.topocentric_state.epoch.days >> o.topocentric_state.epoch.nanoseconds >>
            ra >> dec;
        for (double& v : observer) in >> v;
        if (in.fail()) continue;
        o.sensor.id = sensor;
        o.sensor.angular_noise = 4.848136811095359e-6;  // one arcsecond
        o.topocentric_state.elements.right_ascension = ra;
        o.topocentric_state.elements.declination = dec;
        o.topocentric_state.reference_frame = core::ReferenceFrame::TEME;
        o.topocentric_state.origin_state.epoch = o.topocentric_state.epoch;
        o.topocentric_state.origin_state.reference_frame = core::ReferenceFrame::TEME;
        o.topocentric_state.origin_state.position = {{observer[0], observer[1], observer[2]}};
        o.topocentric_state.origin_state.velocity = elements::CartesianVector{{observer[3], observer[4], observer[5]}};
        out.push_back(std::move(o));
    }
    return out;
}

}  // namespace velunor::testing::uct
