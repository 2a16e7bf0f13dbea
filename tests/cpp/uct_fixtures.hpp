// Real tracklets for the UCT suites: telescope arcs of geostationary objects from
// tests/data/uct/geo_pairs.txt (python-sgp4 2.27 light-time angles of CelesTrak sets of
// 2026-05-30, one-arcsecond seeded noise, TEME, UTC), each with its fit and the object's
// python-sgp4 TEME state at the arc's middle observation. Free of GoogleTest, so that the
// benchmarks read the same arcs.
#pragma once

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "estimation/tracklet_fitting.hpp"
#include "time/modified_julian_date.hpp"

#ifndef VELUNOR_TEST_DATA_DIR
#define VELUNOR_TEST_DATA_DIR VELUNOR_SOURCE_DIR "tests/data/"
#endif

namespace velunor::testing::uct {

struct GeoArc {
    estimation::Tracklet tracklet;
    estimation::TrackletFit fit;
    time::ModifiedJulianDate truth_epoch{};
    std::array<double, 6> truth{};  // position [km], velocity [km/s], TEME
};

// A0..A4 and S1: ASTRA 1KR (A from 48.0 N 11.0 E at t0, +600 s, +1500 s, +5000 s and a sidereal
// day + 600 s; S1 from 44.0 N 5.0 E at +600 s); B0: ASTRA 1N; C1: EUTELSAT 36B. Parsed and fitted
// once per process; an arc whose fit fails, or every arc when the file is missing, is left out.
inline const std::map<std::string, GeoArc>& geo_arcs() {
    static const std::map<std::string, GeoArc> arcs = [] {
        constexpr double kArcsecond = 4.848136811095359e-6;
        std::map<std::string, GeoArc> out;
        std::ifstream file(VELUNOR_TEST_DATA_DIR "uct/geo_pairs.txt");
        std::string line;
        while (std::getline(file, line)) {
            std::istringstream in(line);
            std::string tag;
            in >> tag;
            if (tag == "truth") {
                std::string id;
                in >> id;
                GeoArc& arc = out[id];
                in >> arc.truth_epoch.days >> arc.truth_epoch.nanoseconds;
                for (double& v : arc.truth) in >> v;
                continue;
            }
            estimation::Observation o;
            std::string sensor;
            double ra = 0, dec = 0;
            std::array<double, 6> observer{};
            in >> sensor >> o.id >> o.topocentric_state.epoch.days >> o.topocentric_state.epoch.nanoseconds >> ra >>
                dec;
            for (double& v : observer) in >> v;
            if (in.fail()) continue;
            o.sensor.id = sensor;
            o.sensor.angular_noise = kArcsecond;
            o.topocentric_state.elements.right_ascension = ra;
            o.topocentric_state.elements.declination = dec;
            o.topocentric_state.reference_frame = core::ReferenceFrame::TEME;
            o.topocentric_state.origin_state.epoch = o.topocentric_state.epoch;
            o.topocentric_state.origin_state.reference_frame = core::ReferenceFrame::TEME;
            o.topocentric_state.origin_state.position = {{observer[0], observer[1], observer[2]}};
            o.topocentric_state.origin_state.velocity =
                elements::CartesianVector{{observer[3], observer[4], observer[5]}};
            GeoArc& arc = out[tag];
            arc.tracklet.id = tag;
            arc.tracklet.sensor_id = sensor;
            arc.tracklet.observations.push_back(std::move(o));
        }
        std::map<std::string, GeoArc> fitted;
        for (auto& [id, arc] : out) {
            auto fit = estimation::tracklet_fitting::fit(arc.tracklet);
            if (!fit || !*fit) continue;
            arc.fit = **fit;
            fitted.emplace(id, std::move(arc));
        }
        return fitted;
    }();
    return arcs;
}

// One arc; a missing arc ends the process (the suites check the full set first).
inline const GeoArc& geo_arc(const std::string& id) {
    const auto& arcs = geo_arcs();
    const auto found = arcs.find(id);
    if (found == arcs.end()) {
        std::fprintf(stderr, "geostationary arc %s missing from tests/data/uct/geo_pairs.txt\n", id.c_str());
        std::abort();
    }
    return found->second;
}

}  // namespace velunor::testing::uct
