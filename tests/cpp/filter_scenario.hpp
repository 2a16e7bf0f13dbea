// The scenario shared by the filter suites and benchmarks: a two-body satellite (the central term of
// the gravity field alone) observed in range and angles from an observer at 86 % of its position,
// optionally after an impulsive Δv. Epochs lie in December 2016, inside the Earth-orientation
// excerpt of tests/data/eop.
#pragma once

#include <algorithm>
#include <cmath>
#include <fstream>
#include <initializer_list>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "objects/satellite/satellite.hpp"
#include "elements/covariance_matrix.hpp"
#include "elements/observation.hpp"

#ifndef VELUNOR_TEST_DATA_DIR
#define VELUNOR_TEST_DATA_DIR VELUNOR_SOURCE_DIR "tests/data/"
#endif

namespace velunor::estimation::filter_scenario {

using bodies::Satellite;
using core::ReferenceFrame;
using elements::CartesianState;
using elements::CartesianVector;
using time::ModifiedJulianDate;

inline const ModifiedJulianDate kEpoch{57745, 0, time::TimeSystem::UTC};
// The truth's TEME position [km] and velocity [km/s] at kEpoch.
inline const CartesianVector kR{{7000.0, 100.0, 50.0}};
inline const CartesianVector kV{{0.1, 7.4, 1.0}};

inline ModifiedJulianDate at(double seconds) { return kEpoch + time::TimeSpan::from_seconds(seconds); }

inline CartesianState teme(double seconds, CartesianVector r, CartesianVector v) {
    return CartesianState{at(seconds), r, v, std::nullopt, ReferenceFrame::TEME};
}

inline CovarianceMatrix teme_diagonal(double position_variance, double velocity_variance, std::size_t n = 6) {
    DenseMatrix p = DenseMatrix::zero(n, n);
    for (std::size_t i = 0; i < n; ++i) p(i, i) = i < 3 ? position_variance : (i < 6 ? velocity_variance : 1.0);
    return CovarianceMatrix{p, CovarianceType{static_cast<std::uint8_t>(ReferenceFrame::TEME)}};
}

inline Satellite two_body(CartesianState state) {
    Satellite s = Satellite{}.with_cartesian_state(std::move(state));
    auto& f = s.integrator.settings.force_model;
    f.gravity_order = 0;
    f.use_adaptive_gravity = false;
    f.third_bodies.clear();
    f.use_srp = false;
    f.include_tides = false;
    f.include_drag = false;
    return s;
}

// The two-body satellite at r, v at kEpoch.
inline Satellite two_body(CartesianVector r, CartesianVector v) { return two_body(teme(0.0, r, v)); }

inline Satellite truth() { return two_body(kR, kV); }

// The truth with `dv` [km/s] added to its velocity at `seconds`.
inline Satellite after_burn(double seconds, CartesianVector dv) {
    Satellite before = truth();
    auto s = before.get_state_at_epoch(at(seconds), ReferenceFrame::TEME).value();
    for (std::size_t i = 0; i < 3; ++i) s.velocity->inner[i] += dv.inner[i];
    return two_body(s);
}

// The radar's standard deviations: angles [rad] and range [km].
struct RadarNoise {
    double angular = 1e-5;
    double range = 0.01;
};

// Noise-free range and angles of the TEME state `s` (at t seconds after kEpoch) seen from an
// observer at 86 % of its position.
inline Observation radar_observation(const CartesianState& s, double t, std::string id, RadarNoise noise = {}) {
    CartesianVector site = s.position;
    for (auto& c : site.inner) c *= 0.86;
    const double dx = s.position.inner[0] - site.inner[0], dy = s.position.inner[1] - site.inner[1],
                 dz = s.position.inner[2] - site.inner[2];
    const double range = std::sqrt(dx * dx + dy * dy + dz * dz);
    Observation o;
    o.id = std::move(id);
    o.sensor.id = "radar";
    o.sensor.angular_noise = noise.angular;
    o.sensor.range_noise = noise.range;
    o.light_time_correction = false;
    elements::TopocentricElements e;
    e.range = range;
    e.right_ascension = std::atan2(dy, dx);
    e.declination = std::asin(dz / range);
    o.topocentric_state = elements::TopocentricState{at(t), e, ReferenceFrame::TEME, teme(t, site, {{0, 0, 0}})};
    return o;
}

// One observation of a fresh copy of `source` at t seconds after kEpoch.
inline Observation radar(Satellite source, double t, std::string id, RadarNoise noise = {}) {
    const auto s = source.get_state_at_epoch(at(t), ReferenceFrame::TEME).value();
    return radar_observation(s, t, std::move(id), noise);
}

// Observations of one copy of `source`, propagated in turn to each time [s after kEpoch], named
// prefix + 1, 2, ...
inline std::vector<Observation> observe(Satellite source, const std::vector<double>& times,
                                        const std::string& prefix = "obs-", RadarNoise noise = {}) {
    std::vector<Observation> out;
    int k = 0;
    for (const double t : times) {
        const auto s = source.get_state_at_epoch(at(t), ReferenceFrame::TEME).value();
        out.push_back(radar_observation(s, t, prefix + std::to_string(++k), noise));
    }
    return out;
}

inline std::vector<double> every(double start, double step, int count) {
    std::vector<double> out;
    for (int k = 0; k < count; ++k) out.push_back(start + step * k);
    return out;
}

// The a priori 0.4 km and 0.5 m/s off the truth with 1 km and 1 m/s standard deviations.
inline Satellite offset_a_priori() {
    Satellite s = two_body(teme(0.0, {{7000.4, 100.3, 50.0}}, {{0.1, 7.4005, 1.0}}));
    s.covariance = teme_diagonal(1.0, 1e-6);
    return s;
}

// One block of a reference file of tests/data/estimation (written by scripts/gen_*_reference.py):
// the word that opened it and the numbers of each of its keyed lines.
struct ReferenceBlock {
    std::string kind;
    std::map<std::string, std::vector<double>> values;
};

// The blocks of kind `kind` in tests/data/estimation/`file`, in file order: a line whose first word
// is one of `openers` opens a block, "end" closes it, any other line adds its numbers under its
// first word; blank lines and '#' lines are skipped. None when the file is missing.
inline std::vector<ReferenceBlock> read_reference_blocks(const std::string& file, const std::string& kind,
                                                         std::initializer_list<std::string_view> openers) {
    std::ifstream in(VELUNOR_TEST_DATA_DIR "estimation/" + file);
    std::vector<ReferenceBlock> blocks;
    std::string line;
    ReferenceBlock current;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream words(line);
        std::string key;
        words >> key;
        if (std::find(openers.begin(), openers.end(), key) != openers.end()) {
            current = ReferenceBlock{key, {}};
        } else if (key == "end") {
            if (current.kind == kind) blocks.push_back(current);
        } else {
            double v = 0.0;
            while (words >> v) current.values[key].push_back(v);
        }
    }
    return blocks;
}

}  // namespace velunor::estimation::filter_scenario
