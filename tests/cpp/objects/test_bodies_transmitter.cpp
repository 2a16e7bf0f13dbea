// Bistatic link budgets: the largest detectable range product against the bistatic radar
// equation formed independently (Willis, "Bistatic Radar", eq. 4.1; Skolnik, "Radar Handbook",
// ch. 23) in extended precision, and the illumination gate built for the access sweeps.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "objects/transmitter.hpp"
#include "elements/geodetic.hpp"

namespace velunor::bodies {
namespace {
namespace test_bodies_transmitter {

Transmitter transmitter_at(double latitude, double longitude, double altitude, double eirp, double frequency,
                           double mask) {
    return Transmitter{elements::GeodeticPosition::make(latitude, longitude, altitude), eirp, frequency, mask};
}

// (Rt·Rr)² [km⁴] at which the signal-to-noise ratio of the bistatic radar equation
//   SNR = EIRP·G_r·λ²·σ / ((4π)³·Rt²·Rr²·k·T·B·L)
// equals the threshold, in long double with (4π)³ and k = 1.380649e-23 J/K taken separately.
long double reference_product_squared(const BistaticLinkBudget& b, double eirp, double frequency) {
    const long double k = 1.380649e-23L;
    const long double four_pi = 4.0L * std::numbers::pi_v<long double>;
    const long double lambda = 299792458.0L / static_cast<long double>(frequency);
    const long double received_over_range4 = static_cast<long double>(eirp) * b.receive_gain * lambda * lambda *
                                             b.target_rcs / (four_pi * four_pi * four_pi);
    const long double noise = k * b.system_noise_temperature * b.noise_bandwidth * b.system_losses;
    const long double metres4 = received_over_range4 / (noise * b.minimum_snr);
    return metres4 / 1e12L;  // (1000 m)^4 per km^4
}

TEST(BistaticLinkBudget, RangeProductMatchesTheBistaticRadarEquation) {
    struct Case {
        BistaticLinkBudget budget;
        double eirp;
        double frequency;
    };
    const Case cases[] = {
        {BistaticLinkBudget::illustrative(), 1000.0, 100e6},
        // FM broadcast illuminator with a modest Yagi receiver.
        {BistaticLinkBudget{20.0, 600.0, 50e3, 3.2, 15.8, 10.0}, 250e3, 98.1e6},
        // DVB-T illuminator, phased-array receiver, small target.
        {BistaticLinkBudget{3162.3, 420.0, 7.6e6, 5.0, 20.0, 0.01}, 10e3, 626e6},
        // Dedicated UHF illuminator, cold receiver, large target.
        {BistaticLinkBudget{1e5, 60.0, 1e4, 1.26, 12.6, 25.0}, 5e6, 435.5e6},
    };
    for (const Case& c : cases) {
        const Transmitter tx = transmitter_at(0.5, -1.2, 0.3, c.eirp, c.frequency, 0.1);
        const double got = c.budget.max_range_product_squared(tx);
        const long double want = reference_product_squared(c.budget, c.eirp, c.frequency);
        EXPECT_LE(std::fabs(static_cast<long double>(got) - want) / want, 1e-13L) << c.eirp << " " << c.frequency;

        // At the product just found the equation gives the threshold back.
        const long double product_m2 = std::sqrt(static_cast<long double>(got)) * 1e6L;
        const long double lambda = 299792458.0L / c.frequency;
        const long double four_pi = 4.0L * std::numbers::pi_v<long double>;
        const long double snr = c.eirp * c.budget.receive_gain * lambda * lambda * c.budget.target_rcs /
                                (four_pi * four_pi * four_pi * product_m2 * product_m2 * 1.380649e-23L *
                                 c.budget.system_noise_temperature * c.budget.noise_bandwidth *
                                 c.budget.system_losses);
        EXPECT_LE(std::fabs(snr - c.budget.minimum_snr) / c.budget.minimum_snr, 1e-13L);
    }
}

TEST(BistaticLinkBudget, DegenerateInputsAreReturnedNotRefused) {
    const BistaticLinkBudget b = BistaticLinkBudget::illustrative();
    EXPECT_TRUE(std::isinf(b.max_range_product_squared(transmitter_at(0, 0, 0, 1000.0, 0.0, 0.0))));
    EXPECT_LT(b.max_range_product_squared(transmitter_at(0, 0, 0, -1000.0, 100e6, 0.0)), 0.0);
    BistaticLinkBudget zero = b;
    zero.minimum_snr = 0.0;
    EXPECT_TRUE(std::isinf(zero.max_range_product_squared(transmitter_at(0, 0, 0, 1000.0, 100e6, 0.0))));
    EXPECT_EQ(transmitter_at(0, 0, 0, 1.0, 299792458.0, 0.0).wavelength(), 1.0);
}

TEST(BistaticLinkBudget, AccessTransmittersKeepOrderSitesMasksAndRangeProducts) {
    BistaticLinkBudget budget = BistaticLinkBudget::illustrative();
    budget.target_rcs = 3.0;
    const std::vector<Transmitter> transmitters = {
        transmitter_at(0.9, 0.2, 0.05, 2e5, 95e6, 0.05),
        transmitter_at(-0.4, 2.9, 1.2, 5e3, 650e6, 0.2),
        transmitter_at(0.0, -3.0, 0.0, 1e6, 220e6, 0.0),
    };
    const elements::AccessTransmitters gate = access_transmitters(transmitters, budget);
    ASSERT_EQ(gate.earth_fixed.size(), transmitters.size());
    ASSERT_EQ(gate.minimum_elevations.size(), transmitters.size());
    ASSERT_EQ(gate.maximum_range_products.size(), transmitters.size());
    for (std::size_t i = 0; i < transmitters.size(); ++i) {
        const Transmitter& t = transmitters[i];
        // The site on the WGS-84 ellipsoid, formed here from the prime-vertical radius.
        const double a = 6378.137;
        const double f = 1.0 / 298.257223563;
        const double e2 = f * (2.0 - f);
        const double n = a / std::sqrt(1.0 - e2 * std::sin(t.position.latitude) * std::sin(t.position.latitude));
        const double x = (n + t.position.altitude) * std::cos(t.position.latitude) * std::cos(t.position.longitude);
        const double y = (n + t.position.altitude) * std::cos(t.position.latitude) * std::sin(t.position.longitude);
        const double z = (n * (1.0 - e2) + t.position.altitude) * std::sin(t.position.latitude);
        EXPECT_NEAR(gate.earth_fixed[i].inner[0], x, 1e-9);
        EXPECT_NEAR(gate.earth_fixed[i].inner[1], y, 1e-9);
        EXPECT_NEAR(gate.earth_fixed[i].inner[2], z, 1e-9);
        EXPECT_EQ(gate.minimum_elevations[i], t.minimum_elevation);
        const long double want = std::sqrt(reference_product_squared(budget, t.eirp, t.carrier_frequency));
        EXPECT_LE(std::fabs(gate.maximum_range_products[i] - want) / want, 1e-13L);
        EXPECT_EQ(gate.maximum_range_products[i], std::sqrt(budget.max_range_product_squared(t)));
    }
    EXPECT_TRUE(access_transmitters({}, budget).earth_fixed.empty());
}

}  // namespace test_bodies_transmitter
}  // namespace
}  // namespace velunor::bodies
