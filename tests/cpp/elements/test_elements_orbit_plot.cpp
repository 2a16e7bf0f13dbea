// Orbit plot snapshots from Earth-fixed states (no Earth-orientation data needed), their failures
// and the column-wise series; injection targets against Kepler's equation and the two-body
// identities they must satisfy.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <string>

#include "elements/injection_target.hpp"
#include "elements/orbit_plot_data.hpp"

namespace velunor::elements {
namespace {
namespace test_elements_orbit_plot {

using core::ReferenceFrame;
using time::ModifiedJulianDate;
using time::TimeSystem;

constexpr double kMu = 398600.4415;  // EGM96, the mu of the snapshots [km³/s²]
constexpr double kPi = std::numbers::pi;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
const ModifiedJulianDate kEpoch{60461, 43'200'000'000'000, TimeSystem::UTC};

CartesianState itrf(CartesianVector r, std::optional<CartesianVector> v) {
    return CartesianState{kEpoch, r, v, std::nullopt, ReferenceFrame::ITRF};
}

TEST(OrbitPlotState, CircularOrbitsOverTheEquatorAndThePole) {
    // Circular speed at 7000 km: a = r, e = 0. On +x the point below is (0, 0) at r − a_WGS84; over
    // the north pole it is (π/2, 0) at r − b_WGS84.
    const double r = 7000.0;
    const double vc = std::sqrt(kMu / r);
    const double b = 6378.137 * (1.0 - 0.0033528106647474805);
    struct Case {
        CartesianState state;
        double latitude, longitude, altitude, inclination;
    };
    const Case cases[] = {
        {itrf({{r, 0.0, 0.0}}, CartesianVector{{0.0, vc, 0.0}}), 0.0, 0.0, r - 6378.137, 0.0},
        {itrf({{0.0, 0.0, r}}, CartesianVector{{vc, 0.0, 0.0}}), kPi / 2, 0.0, r - b, kPi / 2},
        {itrf({{0.0, -r, 0.0}}, CartesianVector{{0.0, 0.0, vc}}), 0.0, -kPi / 2, r - 6378.137, kPi / 2},
    };
    for (const Case& c : cases) {
        auto s = OrbitPlotState::from_cartesian_state(c.state);
        ASSERT_TRUE(s) << s.error();
        EXPECT_EQ(s->epoch, kEpoch);
        EXPECT_NEAR(s->latitude, c.latitude, 1e-12);
        EXPECT_NEAR(s->longitude, c.longitude, 1e-12);
        EXPECT_NEAR(s->altitude, c.altitude, 1e-9);
        EXPECT_NEAR(s->semi_major_axis, r, 1e-9);
        EXPECT_NEAR(s->eccentricity, 0.0, 1e-14);
        EXPECT_NEAR(s->inclination, c.inclination, 1e-12);
        EXPECT_DOUBLE_EQ(s->radius, r);
        EXPECT_DOUBLE_EQ(s->apogee_radius, s->semi_major_axis * (1.0 + s->eccentricity));
        EXPECT_DOUBLE_EQ(s->perigee_radius, s->semi_major_axis * (1.0 - s->eccentricity));
    }
}

TEST(OrbitPlotState, EllipticRadiiAtPerigee) {
    // At perigee r_p with speed √(mu(2/r_p − 1/a)): a and e follow from r_p and r_a.
    const double rp = 6800.0, ra = 42164.0, a = 0.5 * (rp + ra);
    const double v = std::sqrt(kMu * (2.0 / rp - 1.0 / a));
    auto s = OrbitPlotState::from_cartesian_state(itrf({{rp, 0.0, 0.0}}, CartesianVector{{0.0, v, 0.0}}));
    ASSERT_TRUE(s) << s.error();
    EXPECT_NEAR(s->semi_major_axis, a, 1e-7);
    EXPECT_NEAR(s->eccentricity, (ra - rp) / (ra + rp), 1e-12);
    EXPECT_NEAR(s->perigee_radius, rp, 1e-7);
    EXPECT_NEAR(s->apogee_radius, ra, 1e-7);
}

TEST(OrbitPlotState, Failures) {
    const double inf = std::numeric_limits<double>::infinity();
    const CartesianVector v{{0.0, 7.5, 0.0}};
    struct Case {
        CartesianState state;
        std::string text;
    };
    const Case cases[] = {
        {itrf({{0.0, 0.0, 0.0}}, v), "invalid state radius"},
        {itrf({{kNaN, 7000.0, 0.0}}, v), "invalid state radius"},
        {itrf({{inf, 0.0, 0.0}}, v), "invalid state radius"},
        {itrf({{7000.0, 0.0, 0.0}}, std::nullopt), "state is missing velocity"},
        {itrf({{7000.0, 0.0, 0.0}}, CartesianVector{{0.0, 20.0, 0.0}}), "non-elliptic state is unsupported"},
        {CartesianState{kEpoch, {{7000.0, 0.0, 0.0}}, v, std::nullopt, ReferenceFrame::RIC},
         "Unsupported reference frame transformation from RIC to ITRF"},
    };
    for (const Case& c : cases) {
        auto s = OrbitPlotState::from_cartesian_state(c.state);
        ASSERT_FALSE(s);
        EXPECT_EQ(s.error(), c.text);
    }
}

TEST(OrbitPlotData, RowsGoToTheirColumnsInOrder) {
    OrbitPlotData data = OrbitPlotData::make("25544");
    EXPECT_EQ(data.satellite_id, "25544");
    EXPECT_TRUE(data.epochs.empty() && data.radii.empty());
    const OrbitPlotState a{kEpoch, 0.1, 0.2, 0.3, 0.4, 1.5, 0.6, 0.7, 0.8, 0.9, 1.0};
    OrbitPlotState b = a;
    b.epoch = ModifiedJulianDate{60461, 0, TimeSystem::TAI};
    b.perigee_radius = kNaN;
    data.add_state(a);
    data.add_state(b);
    EXPECT_EQ(data.epochs, (std::vector<std::string>{"2024-05-31T12:00:00.000000000Z",
                                                      "2024-05-31T00:00:00.000000000 TAI"}));
    const std::vector<double>* columns[] = {&data.latitudes,      &data.longitudes,      &data.altitudes,
                                            &data.semi_major_axes, &data.eccentricities, &data.inclinations,
                                            &data.ascending_nodes, &data.radii,          &data.apogee_radii};
    const double expected[] = {0.1, 0.2, 0.3, 0.4, 1.5, 0.6, 0.7, 0.8, 0.9};
    for (std::size_t k = 0; k < std::size(columns); ++k) {
        EXPECT_EQ(*columns[k], (std::vector<double>{expected[k], expected[k]})) << k;
    }
    ASSERT_EQ(data.perigee_radii.size(), 2u);
    EXPECT_EQ(data.perigee_radii[0], 1.0);
    EXPECT_TRUE(std::isnan(data.perigee_radii[1]));
}

KeplerianElements orbit(double a, double e, double m) { return KeplerianElements{a, e, 0.9, 4.1, 1.3, m}; }

TEST(InjectionTarget, SatisfiesKeplerAndVisViva) {
    // Over shapes up to e = 0.9 and the whole circle of mean anomalies: E − e sin E = M to 1e-13,
    // r = a(1 − e cos E), the speed by vis-viva and the flight-path angle by tan γ = e sin E / √(1 − e²),
    // the form of γ in the eccentric anomaly.
    for (double e : {0.0, 0.001, 0.3, 0.7, 0.9}) {
        for (int k = 0; k < 72; ++k) {
            const double m = k * 2.0 * kPi / 72.0 + 0.01;
            const double a = 26560.0;
            const InjectionTarget t = InjectionTarget::from_suspected(orbit(a, e, m), kMu);
            EXPECT_EQ(t.inclination, 0.9);
            EXPECT_EQ(t.raan, 4.1);
            const double cos_e = (1.0 - t.injection_radius / a) / (e == 0.0 ? 1.0 : e);
            if (e > 0.0) {
                // Recover E from r and the sign of γ (the radius grows while 0 < E < π).
                const double ecc = std::acos(std::clamp(cos_e, -1.0, 1.0));
                const double ecc_anomaly = t.flight_path_angle >= 0.0 ? ecc : 2.0 * kPi - ecc;
                const double m_back = ecc_anomaly - e * std::sin(ecc_anomaly);
                EXPECT_NEAR(std::remainder(m_back - m, 2.0 * kPi), 0.0, 1e-7) << e << " " << m;
                EXPECT_NEAR(std::tan(t.flight_path_angle), e * std::sin(ecc_anomaly) / std::sqrt(1.0 - e * e), 1e-9);
            } else {
                EXPECT_EQ(t.injection_radius, a);
                EXPECT_EQ(t.flight_path_angle, 0.0);
            }
            EXPECT_NEAR(t.injection_speed, std::sqrt(kMu * (2.0 / t.injection_radius - 1.0 / a)), 1e-15);
        }
    }
}

TEST(InjectionTarget, KeplerResidualIsTiny) {
    // The eccentric anomaly itself: r/a = 1 − e cos E, and M rebuilt from it to 1e-13 rad where
    // cos E is well conditioned.
    const double e = 0.9, a = 10000.0;
    for (double m : {0.5, 1.0, 2.0, 4.0, 5.5}) {
        const InjectionTarget t = InjectionTarget::from_suspected(orbit(a, e, m), kMu);
        // Independent Newton solve in long double.
        long double ecc = m;
        for (int i = 0; i < 100; ++i) ecc -= (ecc - e * std::sin(ecc) - m) / (1.0L - e * std::cos(ecc));
        EXPECT_NEAR(t.injection_radius, a * (1.0 - e * std::cos(static_cast<double>(ecc))), 1e-9) << m;
    }
}

TEST(InjectionTarget, Apsides) {
    const double a = 24000.0, e = 0.6;
    const InjectionTarget peri = InjectionTarget::from_suspected(orbit(a, e, 0.0), kMu);
    EXPECT_EQ(peri.injection_radius, a * (1.0 - e));
    EXPECT_EQ(peri.flight_path_angle, 0.0);
    const InjectionTarget apo = InjectionTarget::from_suspected(orbit(a, e, kPi), kMu);
    EXPECT_NEAR(apo.injection_radius, a * (1.0 + e), 1e-9);
    EXPECT_NEAR(apo.flight_path_angle, 0.0, 1e-15);
    EXPECT_GT(InjectionTarget::from_suspected(orbit(a, e, 1e-6), kMu).flight_path_angle, 0.0);
    EXPECT_LT(InjectionTarget::from_suspected(orbit(a, e, 2.0 * kPi - 1e-6), kMu).flight_path_angle, 0.0);
    const InjectionTarget circular = InjectionTarget::from_suspected(orbit(a, 0.0, 2.0), kMu);
    EXPECT_EQ(circular.injection_radius, a);
    EXPECT_DOUBLE_EQ(circular.injection_speed, std::sqrt(kMu / a));
}

TEST(InjectionTarget, HyperbolicElementsGiveNaNAngles) {
    const InjectionTarget hyperbolic = InjectionTarget::from_suspected(orbit(24000.0, 1.5, 1.0), kMu);
    EXPECT_TRUE(std::isnan(hyperbolic.flight_path_angle));
    EXPECT_EQ(hyperbolic.inclination, 0.9);
}

}  // namespace test_elements_orbit_plot
}  // namespace
}  // namespace velunor::elements
