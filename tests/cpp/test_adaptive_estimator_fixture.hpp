// Shared by the adaptive-estimator suites: a two-body satellite (the central term of the gravity
// field alone) observed in range and angles from an observer 14 % below it, optionally after an
// impulsive Δv. Epochs lie in December 2016, inside the Earth-orientation excerpt of tests/data/eop.
#pragma once

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "bodies/satellite/satellite.hpp"
#include "estimation/covariance_matrix.hpp"
#include "estimation/observation.hpp"

namespace velunor::estimation::adaptive_fixture {

using bodies::Satellite;
using core::ReferenceFrame;
using elements::CartesianState;
using elements::CartesianVector;
using time::ModifiedJulianDate;

inline const ModifiedJulianDate kEpoch{57745, 0, time::TimeSystem::UTC};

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

inline Satellite truth() { return two_body(teme(0.0, {{7000.0, 100.0, 50.0}}, {{0.1, 7.4, 1.0}})); }

// The truth with `dv` [km/s] added to its velocity at `seconds`.
inline Satellite after_burn(double seconds, CartesianVector dv) {
    Satellite before = truth();
    auto s = before.get_state_at_epoch(at(seconds), ReferenceFrame::TEME).value();
    for (std::size_t i = 0; i < 3; ++i) s.velocity->inner[i] += dv.inner[i];
    return two_body(s);
}

// Noise-free range and angles of `source` at each time [s after kEpoch].
inline std::vector<Observation> observe(Satellite source, const std::vector<double>& times,
                                        const std::string& prefix = "obs-") {
    std::vector<Observation> out;
    int k = 0;
    for (const double t : times) {
        const auto s = source.get_state_at_epoch(at(t), ReferenceFrame::TEME).value();
        CartesianVector site = s.position;
        for (auto& c : site.inner) c *= 0.86;
        const double dx = s.position.inner[0] - site.inner[0], dy = s.position.inner[1] - site.inner[1],
                     dz = s.position.inner[2] - site.inner[2];
        const double range = std::sqrt(dx * dx + dy * dy + dz * dz);
        Observation o;
        o.id = prefix + std::to_string(++k);
        o.sensor.id = "radar";
        o.sensor.angular_noise = 1e-5;
        o.sensor.range_noise = 0.01;
        o.light_time_correction = false;
        elements::TopocentricElements e;
        e.range = range;
        e.right_ascension = std::atan2(dy, dx);
        e.declination = std::asin(dz / range);
        o.topocentric_state = elements::TopocentricState{at(t), e, ReferenceFrame::TEME, teme(t, site, {{0, 0, 0}})};
        out.push_back(std::move(o));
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

}  // namespace velunor::estimation::adaptive_fixture
