// Real tracklets for the UCT suites: telescope arcs of geostationary objects from
// tests/data/uct/geo_pairs.txt (python-sgp4 2.27 light-time angles of CelesTrak sets of
// 2026-05-30, one-arcsecond seeded noise, TEME, UTC), each with its fit and the object's
// python-sgp4 TEME state at the arc's middle observation; and the tracklets of
// tests/data/uct/cloud_truth.txt with their true ranges. Free of GoogleTest, so that the
// benchmarks read the same arcs.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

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

inline constexpr double kArcsecond = 4.848136811095359e-6;

// The angles-only observation of one fixture line: right ascension and declination [rad] in TEME
// at `epoch`, seen from `observer` (position [km], velocity [km/s], TEME, at the same epoch), with
// one-arcsecond angle noise.
inline estimation::Observation angles_observation(std::string sensor_id, std::string id,
                                                  const time::ModifiedJulianDate& epoch, double ra, double dec,
                                                  const std::array<double, 6>& observer) {
    estimation::Observation o;
    o.id = std::move(id);
    o.sensor.id = std::move(sensor_id);
    o.sensor.angular_noise = kArcsecond;
    o.topocentric_state.epoch = epoch;
    o.topocentric_state.elements.right_ascension = ra;
    o.topocentric_state.elements.declination = dec;
    o.topocentric_state.reference_frame = core::ReferenceFrame::TEME;
    o.topocentric_state.origin_state.epoch = epoch;
    o.topocentric_state.origin_state.reference_frame = core::ReferenceFrame::TEME;
    o.topocentric_state.origin_state.position = {{observer[0], observer[1], observer[2]}};
    o.topocentric_state.origin_state.velocity = elements::CartesianVector{{observer[3], observer[4], observer[5]}};
    return o;
}

// A tracklet `id` from sensor `sensor_id` holding `observations` as given.
inline estimation::Tracklet make_tracklet(std::string id, std::string sensor_id,
                                          std::vector<estimation::Observation> observations) {
    estimation::Tracklet t;
    t.id = std::move(id);
    t.sensor_id = std::move(sensor_id);
    t.observations = std::move(observations);
    return t;
}

// The arcs of tests/data/uct/geo_pairs.txt as the file lists them, unfitted, each with its
// observations in file order; none when the file is missing. A line that does not parse is skipped.
inline std::vector<GeoArc> read_geo_pairs() {
    std::vector<GeoArc> out;
    std::map<std::string, std::size_t> at;  // arc id -> place in out
    const auto arc_of = [&](const std::string& id) -> GeoArc& {
        const auto [found, added] = at.emplace(id, out.size());
        if (added) out.emplace_back().tracklet.id = id;
        return out[found->second];
    };
    std::ifstream file(VELUNOR_TEST_DATA_DIR "uct/geo_pairs.txt");
    std::string line;
    while (std::getline(file, line)) {
        std::istringstream in(line);
        std::string tag;
        in >> tag;
        if (tag == "truth") {
            std::string id;
            in >> id;
            GeoArc& arc = arc_of(id);
            in >> arc.truth_epoch.days >> arc.truth_epoch.nanoseconds;
            for (double& v : arc.truth) in >> v;
            continue;
        }
        std::string sensor, id;
        time::ModifiedJulianDate epoch{};
        double ra = 0, dec = 0;
        std::array<double, 6> observer{};
        in >> sensor >> id >> epoch.days >> epoch.nanoseconds >> ra >> dec;
        for (double& v : observer) in >> v;
        if (in.fail()) continue;
        GeoArc& arc = arc_of(tag);
        arc.tracklet.sensor_id = sensor;
        arc.tracklet.observations.push_back(angles_observation(sensor, std::move(id), epoch, ra, dec, observer));
    }
    return out;
}

// A0..A4 and S1: ASTRA 1KR (A from 48.0 N 11.0 E at t0, +600 s, +1500 s, +5000 s and a sidereal
// day + 600 s; S1 from 44.0 N 5.0 E at +600 s); B0: ASTRA 1N; C1: EUTELSAT 36B. Parsed and fitted
// once per process; an arc whose fit fails, or every arc when the file is missing, is left out.
inline const std::map<std::string, GeoArc>& geo_arcs() {
    static const std::map<std::string, GeoArc> arcs = [] {
        std::map<std::string, GeoArc> fitted;
        for (GeoArc& arc : read_geo_pairs()) {
            auto fit = estimation::tracklet_fitting::fit(arc.tracklet);
            if (!fit || !*fit) continue;
            arc.fit = **fit;
            const std::string id = arc.tracklet.id;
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

// A telescope tracklet of tests/data/uct/cloud_truth.txt (python-sgp4 detections of ASTRA 1KR,
// TDRS 3 and the ISS from one site, TEME, UTC) with the true range and range rate at its middle
// detection.
struct CloudTruthTracklet {
    std::string name;
    estimation::Tracklet tracklet;
    double range = 0.0;       // km
    double range_rate = 0.0;  // km/s
};

// The tracklets of tests/data/uct/cloud_truth.txt in file order; none when the file is missing.
inline std::vector<CloudTruthTracklet> read_cloud_truth() {
    std::ifstream in(VELUNOR_TEST_DATA_DIR "uct/cloud_truth.txt");
    std::vector<CloudTruthTracklet> out;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string tag;
        fields >> tag;
        if (tag == "T") {
            CloudTruthTracklet t;
            std::size_t n = 0;
            fields >> t.name >> n >> t.range >> t.range_rate;
            t.tracklet.id = t.name;
            t.tracklet.sensor_id = "site";
            out.push_back(std::move(t));
        } else if (tag == "O" && !out.empty()) {
            std::int64_t days = 0, nanoseconds = 0;
            double ra = 0, dec = 0;
            std::array<double, 6> observer{};
            fields >> days >> nanoseconds >> ra >> dec;
            for (double& v : observer) fields >> v;
            const time::ModifiedJulianDate epoch{days, nanoseconds, time::TimeSystem::UTC};
            out.back().tracklet.observations.push_back(
                angles_observation("", out.back().name + std::to_string(nanoseconds), epoch, ra, dec, observer));
        }
    }
    return out;
}

// The tracklet `name` of tests/data/uct/cloud_truth.txt ("ASTRA_1KR", "TDRS_3", "ISS_(ZARYA)"); a
// missing one ends the process.
inline estimation::Tracklet cloud_truth_tracklet(const std::string& name) {
    for (CloudTruthTracklet& t : read_cloud_truth()) {
        if (t.name == name) return std::move(t.tracklet);
    }
    std::fprintf(stderr, "tracklet %s missing from tests/data/uct/cloud_truth.txt\n", name.c_str());
    std::abort();
}

}  // namespace velunor::testing::uct
