// Batch least squares: the epoch order, the Levenberg-Marquardt kernel against hand-solved
// systems, the step limits and updates, the covariance (orbit block of the full inverse), and
// whole fits of the ISS element set (CelesTrak stations.tle of 2026-05-30) to noise-free
// observations simulated from it, where the fit must return the truth.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "elements/keplerian.hpp"
#include "elements/tle/tle.hpp"
#include "elements/topocentric_state/topocentric_state.hpp"
#include "estimation/batch_least_squares.hpp"
#include "frames_fixtures.hpp"

namespace velunor::estimation {
namespace {
namespace test_batch_least_squares {

namespace bls = batch_least_squares;
using core::ReferenceFrame;
using elements::CartesianState;
using elements::CartesianVector;
using elements::KeplerianType;
using time::ModifiedJulianDate;
using time::TimeSystem;

// ISS (ZARYA), CelesTrak stations.tle of 2026-05-30 (tests/data/tle/stations_2026-05-30.tle).
constexpr const char* kIssLine1 = "1 25544U 98067A   26150.51748228  .00011776  00000+0  21767-3 0  9998";
// The columns are fixed and some points are implied: 0007245 is an eccentricity of 0.0007245. The
// last field runs three numbers together: 15.49496548 revolutions a day, revolution 56901 and
// checksum 4. One revolution thus takes about 5576 s, or 93 minutes.
constexpr const char* kIssLine2 = "2 25544  51.6337  27.5746 0007245 114.7080 245.4664 15.49496548569014";

elements::TLE iss_tle() {
    auto tle = elements::TLE::from_lines(kIssLine1, kIssLine2);
    // The ASSERT macros return from the enclosing function without a value, so a helper that
    // returns something has to use EXPECT.
    EXPECT_TRUE(tle);
    return std::move(tle).value();
}

ModifiedJulianDate shifted(const ModifiedJulianDate& epoch, double seconds) {
    return epoch + time::TimeSpan::from_seconds(seconds);
}

// A ground site turning with the Earth, as a TEME state at `epoch` (z-axis rotation only; the
// sites need only be plausible observers, not geodetically exact ones).
CartesianState site(double longitude_at_epoch, double latitude, const ModifiedJulianDate& epoch, double seconds) {
    // Lengths are in km and times in seconds throughout, so the velocities below come out in km/s.
    constexpr double kRadius = 6378.137;
    constexpr double kOmega = 7.292115e-5;
    // The rotation angle depends on seconds alone; epoch only stamps the returned state. The
    // caller must therefore pass the seconds elapsed since the instant at which longitude_at_epoch
    // holds, and the epoch that belongs to them.
    const double lon = longitude_at_epoch + kOmega * seconds;
    const CartesianVector r{{kRadius * std::cos(latitude) * std::cos(lon), kRadius * std::cos(latitude) * std::sin(lon),
                             kRadius * std::sin(latitude)}};
    // This is the cross product of the rotation vector (0, 0, ω) with r. On the equator it gives
    // 6378.137 · 7.292115e-5 ≈ 0.465 km/s. Leaving it out would put that motion straight into the
    // simulated range rates.
    const CartesianVector v{{-kOmega * r.y(), kOmega * r.x(), 0.0}};
    return CartesianState{epoch, r, v, std::nullopt, ReferenceFrame::TEME};
}

// The sigmas are 20 m in range, 1 cm/s in range rate and 1e-4 rad in angle. The simulations below
// fill only range and range rate for this sensor, so its angular figure has no measured angle to
// go with.
bodies::Sensor radar_sensor() {
    bodies::Sensor s;
    s.id = "radar";
    s.angular_noise = 1e-4;
    s.range_noise = 0.02;
    s.range_rate_noise = 1e-5;
    return s;
}

// Only the angular sigma is set, because telescope observations here carry right ascension and
// declination and nothing else.
bodies::Sensor telescope_sensor() {
    bodies::Sensor s;
    s.id = "telescope";
    s.angular_noise = 1e-5;
    return s;
}

// Noise-free observations of `truth` over ~80 minutes from two sites: radar (range, range rate)
// and telescope angles, alternating, without light time so that the model is exact.
std::vector<Observation> simulate(const bodies::Satellite& truth, int count) {
    // The truth must hold an element set: its epoch is time zero for both the observations and the
    // rotation of the sites.
    const ModifiedJulianDate t0 = truth.tle->keplerian_state.epoch;
    std::vector<Observation> list;
    for (int k = 0; k < count; ++k) {
        // Observations are one minute apart, so the span is count − 1 minutes: 6 observations
        // cover exactly 300 s, which the fit-span test relies on, and 40 cover 2340 s.
        const double seconds = 60.0 * k;
        const ModifiedJulianDate epoch = shifted(t0, seconds);
        // Each epoch is propagated from a fresh copy of the truth, so no observation can depend on
        // the propagation done for an earlier one.
        bodies::Satellite copy = truth;
        auto target = copy.get_state_at_epoch(epoch, ReferenceFrame::TEME);
        EXPECT_TRUE(target);
        // Even indices are radar and odd ones telescope. Other tests count on this: ten
        // observations hold five radar ones, and index 2 has a range that can be overwritten.
        const bool radar = k % 2 == 0;
        const CartesianState origin = radar ? site(0.3, 0.5, epoch, seconds) : site(-0.4, 0.2, epoch, seconds);
        const elements::TopocentricElements look = elements::topocentric_state::look_elements(origin, *target);
        // The components are optional, and those left unset are not measurements. Each observation
        // therefore contributes two values to the fit.
        elements::TopocentricElements measured;
        if (radar) {
            measured.range = look.range;
            measured.range_rate = look.range_rate;
        } else {
            measured.right_ascension = look.right_ascension;
            measured.declination = look.declination;
        }
        Observation o = observation::make(radar ? radar_sensor() : telescope_sensor(),
                                          elements::TopocentricState{epoch, measured, ReferenceFrame::TEME, origin});
        // The target was evaluated at the observation epoch itself. A light-time correction in the
        // fit would disagree with that: at 1000 km the signal takes about 3.3 ms, in which the
        // station moves some 25 m, far more than the 1 m the fits are held to.
        o.light_time_correction = false;
        list.push_back(std::move(o));
    }
    return list;
}

// The truth with its mean anomaly and mean motion moved: a few tens of km off along track.
bodies::Satellite apriori_from(const elements::TLE& truth) {
    elements::TLE moved = truth;
    // An angle of 0.004 rad on an orbit of about 6796 km radius is a displacement of roughly 27 km
    // ahead of the truth.
    moved.keplerian_state.keplerian_elements.mean_anomaly += 0.004;
    // A larger orbit is slower: 2 km more lowers the mean motion by 1.5 · 2 / 6796 ≈ 4.4e-4 of its
    // value, which over 39 minutes takes back about 8 km of the 27 km lead. The offset thus varies
    // along the arc, and no single shift in anomaly can remove it.
    moved.keplerian_state.keplerian_elements.semi_major_axis += 2.0;
    return bodies::Satellite::from_tle(moved);
}

double separation(const CartesianVector& a, const CartesianVector& b) {
    return std::hypot(a.x() - b.x(), a.y() - b.y(), a.z() - b.z());
}

// Tests that propagate or convert time systems hang on this fixture. The BatchLeastSquaresKernel
// tests are plain TESTs, since they need no loaded tables.
class BatchLeastSquaresFit : public ::testing::Test {
protected:
    // GoogleTest runs this once before the first test of the suite, so the tables are loaded a
    // single time and shared by its tests.
    static void SetUpTestSuite() { ASSERT_TRUE(velunor::testing::load_fixture_tables()); }
};

// ---- Epoch order -----------------------------------------------------------------------------

Observation at(ModifiedJulianDate epoch, std::string id) {
    Observation o;
    o.id = std::move(id);
    // The measurement and the site state each carry an epoch. Both are set so that the observation
    // is consistent in time whichever of them is read.
    o.topocentric_state.epoch = epoch;
    o.topocentric_state.origin_state.epoch = epoch;
    return o;
}

TEST_F(BatchLeastSquaresFit, EpochOrderConvertsTimeSystemsAndKeepsTiesInInputOrder) {
    // TAI 61190.0 + 20 s is the instant UTC 61190.0 − 17 s (37 leap seconds): it sorts before the
    // UTC epoch at 61190.0 although its raw numbers are larger.
    const std::vector<Observation> list = {
        at({61190, 0, TimeSystem::UTC}, "utc"), at({61190, 20'000'000'000, TimeSystem::TAI}, "tai"),
        at({61189, 0, TimeSystem::UTC}, "early"), at({61190, 0, TimeSystem::UTC}, "utc-tie")};
    // The result lists positions in the input, not the observations themselves. Indices 0 and 3
    // share one instant and keep that order, which a sort that is not stable would not guarantee.
    EXPECT_EQ(bls::order_by_epoch(list), (std::vector<std::size_t>{2, 1, 0, 3}));
    EXPECT_TRUE(bls::order_by_epoch({}).empty());
    EXPECT_TRUE(bls::epoch_is_less({61190, 20'000'000'000, TimeSystem::TAI}, {61190, 0, TimeSystem::UTC}));
    // An epoch is not less than itself. Sorting needs this strict ordering; a comparison that held
    // for equal epochs would break the sort's precondition.
    EXPECT_FALSE(bls::epoch_is_less({61190, 0, TimeSystem::UTC}, {61190, 0, TimeSystem::UTC}));
}

// ---- Normal equations and the damped step ------------------------------------------------------

TEST(BatchLeastSquaresKernel, NormalEquationsAndLinearCost) {
    FitMatrix j = FitMatrix::zero(3, 2);
    j(0, 0) = 1.0, j(0, 1) = 2.0, j(1, 0) = -1.0, j(1, 1) = 0.5, j(2, 0) = 3.0, j(2, 1) = 0.0;
    // The third weight is zero while its residual is the largest, so a row that leaked into the
    // sums would show at once.
    const std::vector<double> w = {2.0, 1.0, 0.0};
    const std::vector<double> r = {1.0, -2.0, 5.0};
    const bls::NormalEquations ne = bls::normal_equations(j, w, r);
    // Jᵀ W J and Jᵀ W r by hand; the zero-weight row contributes nothing.
    EXPECT_DOUBLE_EQ(ne.normal(0, 0), 3.0);
    // The entries are sums over the weighted rows: N00 = 2·1·1 + 1·(−1)·(−1) = 3, N01 = 2·1·2 +
    // 1·(−1)·0.5 = 3.5 and N11 = 2·2·2 + 1·0.5·0.5 = 8.25.
    EXPECT_DOUBLE_EQ(ne.normal(0, 1), 3.5);
    EXPECT_DOUBLE_EQ(ne.normal(1, 0), 3.5);
    EXPECT_DOUBLE_EQ(ne.normal(1, 1), 8.25);
    // With residuals 1 and −2 the gradient is 2·1·1 + (−1)·(−2) = 4 and 2·2·1 + 0.5·(−2) = 3. It
    // carries the sign of r, so the step that solves N δ = g reduces the residuals r − Jδ.
    EXPECT_DOUBLE_EQ(ne.gradient[0], 4.0);
    EXPECT_DOUBLE_EQ(ne.gradient[1], 3.0);
    // The cost is the plain weighted sum 2·1² + 1·(−2)² = 6 without a factor of one half. The
    // linearized cost below uses the same convention, so the two can be compared directly.
    EXPECT_DOUBLE_EQ(ne.cost, 6.0);
    // This step raises the cost from 6 to 8.25. The function only predicts the cost of a given
    // step and passes no judgement on it.
    const std::vector<double> delta = {1.0, -1.0};
    // r − Jδ = (2, −0.5, 8): 2·4 + 0.25 (the last row has no weight).
    EXPECT_DOUBLE_EQ(bls::linearized_cost(j, w, r, delta), 8.25);
    EXPECT_EQ(bls::active_measurement_count(&w, 3), 2u);
    // With every weight zero the count is still 1, so a mean taken over it does not divide by
    // zero. A null weight pointer means that nothing is weighted out, and all rows count.
    const std::vector<double> none = {0.0, 0.0};
    EXPECT_EQ(bls::active_measurement_count(&none, 2), 1u);
    EXPECT_EQ(bls::active_measurement_count(nullptr, 4), 4u);
}

TEST(BatchLeastSquaresKernel, RelativeGradientCases) {
    FitMatrix n = FitMatrix::zero(2, 2);
    n(0, 0) = 4.0, n(1, 1) = 1.0;
    // The expected 1 is the larger of 2 / √(4 · 1) = 1 and 0.5 / √(1 · 1) = 0.5: each gradient
    // component is measured against its own diagonal entry and the cost, which makes the figure
    // independent of the parameters' units.
    EXPECT_DOUBLE_EQ(bls::relative_gradient(n, std::vector<double>{2.0, 0.5}, 1.0), 1.0);
    // At zero cost the ratio has no finite value. A gradient that is still non-zero gives
    // infinity, so it cannot pass for convergence, whereas a zero gradient gives 0 and not the NaN
    // of 0/0.
    EXPECT_TRUE(std::isinf(bls::relative_gradient(n, std::vector<double>{2.0, 0.0}, 0.0)));
    EXPECT_EQ(bls::relative_gradient(n, std::vector<double>{0.0, 0.0}, 0.0), 0.0);
    EXPECT_EQ(bls::relative_gradient(FitMatrix::zero(0, 0), std::vector<double>{}, 1.0), 0.0);
}

TEST(BatchLeastSquaresKernel, DampedStepSolvesTheDampedSystem) {
    FitMatrix n = FitMatrix::zero(2, 2);
    // The diagonal entry 0.5 shows the floor in the damping: λ multiplies max(Nᵢᵢ, 1), so the
    // second diagonal becomes 0.5 + 0.1·1 = 0.6 and not 0.55. With determinant 4.4·0.6 − 1 = 1.64
    // the step is about (−0.854, 4.756).
    n(0, 0) = 4.0, n(0, 1) = 1.0, n(1, 0) = 1.0, n(1, 1) = 0.5;
    const std::vector<double> g = {1.0, 2.0};
    const double lambda = 0.1;
    auto delta = bls::solve_damped_normal_equations(n, g, lambda);
    ASSERT_TRUE(delta);
    // (N + diag(0.1·4, 0.1·1)) δ = g, solved by Cramer's rule.
    const double a = 4.4, b = 1.0, d = 0.6;
    const double det = a * d - b * b;
    EXPECT_NEAR((*delta)[0], (g[0] * d - b * g[1]) / det, 1e-14);
    EXPECT_NEAR((*delta)[1], (a * g[1] - b * g[0]) / det, 1e-14);

    // A parameter without sensitivity: its damped diagonal is λ and its step g/λ = 0.
    FitMatrix z = FitMatrix::zero(2, 2);
    z(0, 0) = 2.0;
    auto zero_step = bls::solve_damped_normal_equations(z, std::vector<double>{2.0, 0.0}, 1e-3);
    ASSERT_TRUE(zero_step);
    EXPECT_NEAR((*zero_step)[0], 2.0 / 2.002, 1e-15);
    EXPECT_EQ((*zero_step)[1], 0.0);

    // Not positive definite, and singular after damping: LU meets an exact zero pivot.
    FitMatrix s = FitMatrix::zero(2, 2);
    // With λ = 0 nothing is added to the diagonal. The second row is the negative of the first, so
    // elimination leaves −1 + 1 = 0 exactly as the last pivot, and the solver must report an error
    // instead of dividing by it.
    s(0, 0) = -1.0, s(0, 1) = 1.0, s(1, 0) = 1.0, s(1, 1) = -1.0;
    auto failed = bls::solve_damped_normal_equations(s, std::vector<double>{1.0, 1.0}, 0.0);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "unable to solve LM normal equations");

    // Indefinite but regular: the LU path answers.
    FitMatrix t = FitMatrix::zero(2, 2);
    // Both diagonal entries are zero, so elimination works only after exchanging the rows. The
    // equations then read 2·δ₁ = 4 and 2·δ₀ = 6, which gives (3, 2).
    t(0, 0) = 0.0, t(0, 1) = 2.0, t(1, 0) = 2.0, t(1, 1) = 0.0;
    auto lu = bls::solve_damped_normal_equations(t, std::vector<double>{4.0, 6.0}, 0.0);
    ASSERT_TRUE(lu);
    EXPECT_DOUBLE_EQ((*lu)[0], 3.0);
    EXPECT_DOUBLE_EQ((*lu)[1], 2.0);
}

// ---- Step limits and updates -------------------------------------------------------------------

BatchLeastSquares fit_on(const bodies::Satellite& satellite, KeplerianType type, bool drag, bool srp) {
    // The observation list is empty because the tests using this helper call the step functions
    // directly and never run a solve.
    BatchLeastSquares fit = BatchLeastSquares::create(BatchLeastSquares::share({}), satellite);
    fit.output_type = type;
    fit.estimate_drag = drag;
    fit.estimate_srp = srp;
    // No solve runs to fix the epoch, so it is set here from whichever state the satellite has.
    // One of the two must be present: without an element set the Cartesian state is dereferenced
    // unchecked.
    fit.solve_epoch = satellite.tle ? satellite.tle->keplerian_state.epoch : satellite.cartesian_state->epoch;
    return fit;
}

TEST_F(BatchLeastSquaresFit, DragStepIsClampedAgainstTheValueItIsAddedTo) {
    elements::TLE tle = iss_tle();
    tle.force_terms.b_term = 1e-4;  // ballistic 1.2741621e-3
    BatchLeastSquares fit = fit_on(bodies::Satellite::from_tle(tle), KeplerianType::MeanKozaiGP, true, false);
    struct Case {
        double step;
        double clamped;
    };
    // A decrease within the ballistic value passes unchanged; a larger one stops at zero.
    for (const Case c : {Case{-1e-3, -1e-3}, Case{-2e-3, -1e-4 * bls::kBStarToBallistic}, Case{5e-4, 5e-4}}) {
        // Slots 0 to 5 are the orbit elements and slot 6 is drag, which is why a fit with drag
        // alone takes seven entries.
        std::vector<double> delta(7, 0.0);
        delta[6] = c.step;
        ASSERT_TRUE(bls::clamp_parameter_step(fit, delta));
        EXPECT_NEAR(delta[6], c.clamped, 1e-18) << c.step;
    }
    // The updated B*: 1.2741621e-3 − 1e-3 in ballistic units, then back.
    std::vector<double> delta(7, 0.0);
    // Worked through, 1.2741621e-3 − 1e-3 = 2.741621e-4 in ballistic units, and dividing by
    // 12.741621 gives a B* of about 2.152e-5. The increase further down gives 1e-4 + 1e-3 /
    // 12.741621 ≈ 1.7848e-4.
    delta[6] = -1e-3;
    auto next = bls::updated_estimate(fit, delta);
    ASSERT_TRUE(next);
    EXPECT_NEAR(next->tle->force_terms.b_term, (1e-4 * bls::kBStarToBallistic - 1e-3) / bls::kBStarToBallistic, 1e-15);
    EXPECT_NEAR(next->drag_coefficient, 1e-4 * bls::kBStarToBallistic - 1e-3, 1e-15);
    delta[6] = 1e-3;
    next = bls::updated_estimate(fit, delta);
    ASSERT_TRUE(next);
    EXPECT_NEAR(next->tle->force_terms.b_term, 1.7848e-4, 1e-8);

    // Eight entries would fit drag and radiation pressure together, but this fit estimates only
    // drag. Both functions check the length before they use any entry.
    std::vector<double> wrong(8, 0.0);
    EXPECT_EQ(bls::clamp_parameter_step(fit, wrong).error(), "delta vector size does not match parameterization");
    EXPECT_EQ(bls::updated_estimate(fit, wrong).error(), "delta vector size does not match parameterization");
}

TEST_F(BatchLeastSquaresFit, OsculatingStepsLimitElementsAndCoefficients) {
    const CartesianState state{{61190, 0, TimeSystem::UTC},
                               {{7000.0, 0.0, 0.0}},
                               CartesianVector{{0.0, 5.0, 5.5}},
                               std::nullopt,
                               ReferenceFrame::TEME};
    bodies::Satellite sat;
    sat.set_cartesian_state(state);
    // Without an element set the clamp works against this coefficient itself, with no B*
    // conversion: a step of −5 from 2 stops at −2, which leaves zero.
    sat.drag_coefficient = 2.0;
    BatchLeastSquares fit = fit_on(sat, KeplerianType::Osculating, true, true);

    std::vector<double> delta(8, 0.0);
    delta[6] = -5.0;
    ASSERT_TRUE(bls::clamp_parameter_step(fit, delta));
    EXPECT_EQ(delta[6], -2.0);

    // The same gravity parameter has to serve for the conversion before and after the update;
    // another value would change the semi-major axis read back from an unchanged state.
    const double mu = elements::theory_gravity_parameter(KeplerianType::Osculating);
    auto base = elements::to_keplerian(state, mu);
    ASSERT_TRUE(base);
    const bls::Equinoctial e0 = bls::equinoctial_from_keplerian(*base);
    struct Case {
        std::size_t index;
        double step;
        double expected_a;
    };
    // The state has a semi-major axis of about 6798 km. A step of −1000 km is taken whole, while
    // −1e6 km would make it negative and stops at the floor of 1 km.
    for (const Case c : {Case{0, -1000.0, e0[0] - 1000.0}, Case{0, -1e6, 1.0}}) {
        std::vector<double> d(8, 0.0);
        d[c.index] = c.step;
        auto next = bls::updated_estimate(fit, d);
        ASSERT_TRUE(next) << next.error();
        auto k = elements::to_keplerian(*next->cartesian_state, mu);
        ASSERT_TRUE(k);
        // The tolerance is relative because the two expected values differ by a factor of several
        // thousand: about 6 m for the first case and 1 mm for the second.
        EXPECT_NEAR(k->semi_major_axis, c.expected_a, 1e-6 * c.expected_a);
    }
    // An eccentricity step past 1 stops at 0.999999 in the direction of (af, ag).
    bls::Equinoctial e = e0;
    bls::perturb_equinoctial(e, bls::FitParameter::Af, 1.2);
    EXPECT_NEAR(std::hypot(e[1], e[2]), 0.999999, 1e-12);
    e = e0;
    // The longitude is wrapped into one turn: 6.2 + 0.2 = 6.4, less 2π, leaves 0.1168.
    e[5] = 6.2;
    bls::perturb_equinoctial(e, bls::FitParameter::L, 0.2);
    EXPECT_NEAR(e[5], 0.116814692820414, 1e-12);
}

TEST_F(BatchLeastSquaresFit, FiniteDifferenceStepsAndParameterLayout) {
    bodies::Satellite sat = bodies::Satellite::from_tle(iss_tle());
    // One percent of 0.0005 is 5e-6, below the floor, so the drag step is 1e-5. The zero
    // radiation-pressure coefficient needs the floor even more, since a step of zero would make
    // the difference quotient undefined.
    sat.drag_coefficient = 0.0005;
    sat.srp_coefficient = 0.0;
    BatchLeastSquares fit = fit_on(sat, KeplerianType::MeanKozaiGP, true, true);
    const auto codes = bls::fit_parameters(true, true);
    ASSERT_EQ(codes.size(), 8u);
    EXPECT_EQ(codes[6], bls::FitParameter::Drag);
    EXPECT_EQ(codes[7], bls::FitParameter::Srp);
    EXPECT_EQ(bls::fit_parameters(false, false).size(), 6u);
    // Drag and radiation pressure: 1 % of the value, at least 1e-5.
    EXPECT_EQ(bls::finite_difference_steps(fit, codes),
              (std::vector<double>{0.001, 1e-6, 1e-6, 1e-6, 1e-6, 1e-8, 1e-5, 1e-5}));
    fit.current_estimate.drag_coefficient = 0.02;
    EXPECT_DOUBLE_EQ(bls::finite_difference_step(fit, bls::FitParameter::Drag), 2e-4);
    // For this type the drag step follows the element set's mean_motion_dot and not the
    // coefficient: 4e-9 gives 2e-9. Once the element set is removed, the step falls back to 1e-9.
    fit.output_type = KeplerianType::MeanKozaiPPT3;
    fit.current_estimate.tle->force_terms.mean_motion_dot = 4e-9;
    EXPECT_EQ(bls::finite_difference_step(fit, bls::FitParameter::Drag), 2e-9);
    fit.current_estimate.tle.reset();
    EXPECT_EQ(bls::finite_difference_step(fit, bls::FitParameter::Drag), 1e-9);

    // A GP drag perturbation moves b_term through the ballistic factor and sets the coefficient.
    BatchLeastSquares gp = fit_on(bodies::Satellite::from_tle(iss_tle()), KeplerianType::MeanKozaiGP, true, false);
    // The coefficient sets only the size of the step, 1 % of 0.02 = 2e-4. The value being
    // perturbed comes from b_term: 2.1767e-4 is about 2.7735e-3 in ballistic units, so the new
    // coefficient is about 2.9735e-3 and not 0.0202.
    gp.current_estimate.drag_coefficient = 0.02;
    auto perturbed = bls::perturbed_estimate(gp, bls::FitParameter::Drag);
    ASSERT_TRUE(perturbed);
    const double b0 = gp.current_estimate.tle->force_terms.b_term;
    EXPECT_NEAR(perturbed->tle->force_terms.b_term, (b0 * bls::kBStarToBallistic + 2e-4) / bls::kBStarToBallistic, 1e-15);
    EXPECT_NEAR(perturbed->drag_coefficient, b0 * bls::kBStarToBallistic + 2e-4, 1e-15);
}

TEST(BatchLeastSquaresKernel, MeanElementSetDefaults) {
    const bls::Equinoctial e = {6800.0, 0.001, 0.0, 0.1, 0.2, 1.0};
    const elements::TLE tle = bls::mean_element_set_from_equinoctial(e, {61190, 0, TimeSystem::UTC},
                                                                     KeplerianType::MeanBrouwerXP, {}, nullptr, {});
    EXPECT_EQ(tle.satellite_number, 99999u);
    EXPECT_EQ(tle.classification, core::Classification::Unclassified);
    EXPECT_EQ(tle.element_set_number, 0u);
    // 36 characters is the length of a UUID in text form, so a set built without an identifier
    // still receives one. The value itself differs between runs and is not compared.
    EXPECT_EQ(tle.id.size(), 36u);
    EXPECT_EQ(tle.ephemeris_type, 4);
    EXPECT_EQ(tle.keplerian_state.mu, 398600.4415);
    // The gravity parameter and the ephemeris type both follow the requested theory. Were one
    // parameter used for both theories, the same semi-major axis would stand for a slightly wrong
    // mean motion in one of them.
    const elements::TLE with_number = bls::mean_element_set_from_equinoctial(
        e, {61190, 0, TimeSystem::UTC}, KeplerianType::MeanKozaiPPT3, {}, nullptr, 25544u);
    EXPECT_EQ(with_number.satellite_number, 25544u);
    EXPECT_EQ(with_number.ephemeris_type, 3);
    EXPECT_EQ(with_number.keplerian_state.mu, 398600.8);
}

// ---- Whole fits --------------------------------------------------------------------------------

TEST_F(BatchLeastSquaresFit, EmptyListAndZeroIterations) {
    const bodies::Satellite truth = bodies::Satellite::from_tle(iss_tle());
    BatchLeastSquares empty = BatchLeastSquares::create(BatchLeastSquares::share({}), truth);
    EXPECT_EQ(empty.solve().error(), "batch least squares requires at least one observation");
    EXPECT_EQ(empty.covariance().error(), "covariance unavailable: solve() has not been called or did not converge");
    ASSERT_TRUE(empty.residuals());
    // Having no observations is an error for solve() but not for residuals(), which succeeds with
    // an empty list. rms() returns no value, as there is nothing to average.
    EXPECT_TRUE(empty.residuals()->empty());
    EXPECT_FALSE(empty.rms());

    BatchLeastSquares fit = BatchLeastSquares::create(BatchLeastSquares::share(simulate(truth, 6)), truth);
    // A limit of zero still counts as a successful solve, so success alone does not mean a fit was
    // made; callers have to look at converged or termination_reason.
    fit.max_iterations = 0;
    ASSERT_TRUE(fit.solve());
    EXPECT_EQ(fit.termination_reason, BLSTerminationReason::IterationLimit);
    EXPECT_FALSE(fit.converged);
    EXPECT_FALSE(fit.weighted_rms);
}

TEST_F(BatchLeastSquaresFit, RecoversTheTruthFromNoiseFreeObservations) {
    const elements::TLE truth_tle = iss_tle();
    const bodies::Satellite truth = bodies::Satellite::from_tle(truth_tle);
    const std::vector<Observation> observations = simulate(truth, 40);
    // The analytic and the finite-difference Jacobian must both lead to the same orbit. The flag
    // is streamed into the messages to show which pass failed.
    for (const bool analytic : {true, false}) {
        BatchLeastSquares fit = BatchLeastSquares::create(BatchLeastSquares::share(observations),
                                                          apriori_from(truth_tle));
        fit.analytic_jacobian = analytic;
        ASSERT_TRUE(fit.solve()) << analytic;
        EXPECT_TRUE(fit.converged) << analytic;
        EXPECT_EQ(fit.termination_reason, BLSTerminationReason::Converged);
        ASSERT_TRUE(fit.current_estimate.tle);
        EXPECT_EQ(fit.current_estimate.tle->keplerian_state.keplerian_type, KeplerianType::MeanKozaiGP);
        EXPECT_EQ(fit.current_estimate.tle->satellite_number, 25544u);
        EXPECT_LT(*fit.weighted_rms, 1e-3);
        // The start is far enough off to need several steps. A count of two or less would mean
        // that the loop stopped early or the a-priori offset was lost.
        EXPECT_GT(fit.iteration_count, 2u);
        bodies::Satellite a = fit.current_estimate;
        bodies::Satellite b = truth;
        auto fitted = a.get_state_at_epoch(*fit.solve_epoch, ReferenceFrame::TEME);
        auto expected = b.get_state_at_epoch(*fit.solve_epoch, ReferenceFrame::TEME);
        ASSERT_TRUE(fitted && expected);
        EXPECT_LT(separation(fitted->position, expected->position), 1e-3) << analytic;  // 1 m

        // Residuals come back in the caller's order, and every one is tiny.
        auto residuals = fit.residuals();
        ASSERT_TRUE(residuals);
        ASSERT_EQ(residuals->size(), observations.size());
        for (std::size_t i = 0; i < observations.size(); ++i) {
            EXPECT_EQ((*residuals)[i].epoch, observations[i].topocentric_state.epoch);
        }
        ASSERT_TRUE(fit.rms());
        EXPECT_LT(*fit.rms(), 1e-3);

        auto covariance = fit.covariance();
        ASSERT_TRUE(covariance) << covariance.error();
        EXPECT_EQ(covariance->dimension(), 6u);
        EXPECT_TRUE(covariance->covariance_type == CovarianceType::relative());
        for (std::size_t i = 0; i < 6; ++i) EXPECT_GT(covariance->matrix(i, i), 0.0);
    }
}

TEST_F(BatchLeastSquaresFit, OsculatingFitRecoversAnIntegratedTruth) {
    // A numerically integrated truth (EGM96 to degree 4 only, so that the Earth-orientation
    // fixture of December 2016 is all it needs), observed with noise at the sensors' sigmas from a
    // fixed seed; the osculating fit starts 2 km and 1 m/s away and must end within a few metres of
    // the truth's state at the solve epoch.
    const ModifiedJulianDate t0{57745, 0, TimeSystem::UTC};
    // The start is perpendicular to the radius at 7.70 km/s, slightly above the circular 7.67
    // km/s. It is therefore the perigee of an orbit with a semi-major axis near 6836 km and an
    // eccentricity near 0.008.
    const CartesianState state{t0, {{6778.0, 0.0, 0.0}}, CartesianVector{{0.0, 4.79, 6.03}}, std::nullopt,
                               ReferenceFrame::TEME};
    bodies::Satellite truth;
    truth.id = "integrated";
    // This is a reference into truth, so the lines below change its force model in place. The
    // a-priori satellite is copied from truth later and inherits it, which leaves noise and the
    // starting offset as the differences between the fit and the simulation.
    auto& force = truth.integrator.settings.force_model;
    force.third_bodies.clear();
    force.include_tides = false;
    force.include_drag = false;
    force.use_srp = false;
    force.gravity_order = 4;
    force.ephemeris_source = bodies::EphemerisSource::Analytical;
    truth.set_cartesian_state(state);

    std::vector<Observation> observations;
    // The generator's sequence is fixed by the standard, but the way normal_distribution uses it
    // is not. Other standard libraries draw different noise from this seed, so the checks below
    // are statistical bounds and not exact values.
    std::mt19937_64 random(57745);
    std::normal_distribution<double> noise;
    for (int k = 0; k < 60; ++k) {
        // Sixty observations 90 s apart span 5310 s, a little less than one revolution of about
        // 5625 s.
        const double seconds = 90.0 * k;
        const ModifiedJulianDate epoch = shifted(t0, seconds);
        bodies::Satellite copy = truth;
        auto target = copy.get_state_at_epoch(epoch, ReferenceFrame::TEME);
        ASSERT_TRUE(target) << target.error().display();
        const bool radar = k % 2 == 0;
        const CartesianState origin = radar ? site(0.3, 0.5, epoch, seconds) : site(2.4, -0.3, epoch, seconds);
        const elements::TopocentricElements look = elements::topocentric_state::look_elements(origin, *target);
        elements::TopocentricElements measured;
        if (radar) {
            // The noise has the sigmas the sensors declare, so each weighted residual has unit
            // variance. Changing either side alone moves the weighted RMS away from 1.
            measured.range = *look.range + 0.02 * noise(random);
            measured.range_rate = *look.range_rate + 1e-5 * noise(random);
        } else {
            // Lines of right ascension converge towards the pole, so dividing by the cosine keeps
            // the error on the sky at 1e-5 rad. At a declination of 60° the right ascension itself
            // scatters by 2e-5.
            measured.right_ascension = *look.right_ascension + 1e-5 * noise(random) / std::cos(*look.declination);
            measured.declination = *look.declination + 1e-5 * noise(random);
        }
        Observation o = observation::make(radar ? radar_sensor() : telescope_sensor(),
                                          elements::TopocentricState{epoch, measured, ReferenceFrame::TEME, origin});
        o.light_time_correction = false;
        observations.push_back(std::move(o));
    }
    CartesianState start = state;
    start.position.inner[1] += 2.0;
    start.velocity->inner[2] += 0.001;
    bodies::Satellite a_priori = truth;
    a_priori.set_cartesian_state(start);

    BatchLeastSquares fit = BatchLeastSquares::create(BatchLeastSquares::share(observations), a_priori);
    fit.output_type = KeplerianType::Osculating;
    ASSERT_TRUE(fit.solve());
    EXPECT_TRUE(fit.converged);
    // The 120 measurements should give a weighted RMS near 1 with a scatter of about 1/√240 ≈
    // 0.065. The bounds leave wide room for chance, but a wrong weight would still cross them.
    EXPECT_GT(*fit.weighted_rms, 0.7);
    EXPECT_LT(*fit.weighted_rms, 1.3);
    EXPECT_FALSE(fit.current_estimate.tle);
    ASSERT_TRUE(fit.current_estimate.cartesian_state);
    bodies::Satellite a = fit.current_estimate;
    bodies::Satellite b = truth;
    auto fitted = a.get_state_at_epoch(*fit.solve_epoch, ReferenceFrame::TEME);
    auto expected = b.get_state_at_epoch(*fit.solve_epoch, ReferenceFrame::TEME);
    ASSERT_TRUE(fitted && expected);
    // Within four times the post-fit position sigma (the RSS of the RIC position sigmas).
    auto covariance = fit.covariance();
    ASSERT_TRUE(covariance);
    const double sigma = covariance->position_sigma().value();
    EXPECT_LT(separation(fitted->position, expected->position), 4.0 * sigma) << sigma;
    EXPECT_LT(sigma, 0.05);
    // The estimate carries the integrator's shared table over the observation span.
    EXPECT_TRUE(fit.current_estimate.integrator.context_table);

    // With drag estimated the seed carries the ballistic term with unit mass and area:
    // Cd·A/m = 2.2 · 10 m² / 1000 kg.
    fit.estimate_drag = true;
    // With no iterations allowed, solve() only builds the starting estimate, so the values checked
    // below are the seed itself, untouched by any step.
    fit.max_iterations = 0;
    ASSERT_TRUE(fit.solve());
    EXPECT_EQ(fit.current_estimate.mass, 1.0);
    EXPECT_EQ(fit.current_estimate.drag_area, 1.0);
    EXPECT_NEAR(fit.current_estimate.drag_coefficient, 0.022, 1e-15);
    // The mass has become 1, so the radiation-pressure area is divided by the old mass to keep its
    // area-to-mass ratio of 0.01 m²/kg.
    EXPECT_EQ(fit.current_estimate.srp_area, 10.0 / 1000.0);
}

TEST_F(BatchLeastSquaresFit, ResidualsFollowTheCallersOrderForShuffledInput) {
    const elements::TLE truth_tle = iss_tle();
    const bodies::Satellite truth = bodies::Satellite::from_tle(truth_tle);
    std::vector<Observation> observations = simulate(truth, 10);
    std::swap(observations[0], observations[7]);
    std::swap(observations[3], observations[9]);
    // No solve is needed here: residuals() evaluates the current estimate, which at this point is
    // the a-priori satellite, the truth itself.
    BatchLeastSquares fit = BatchLeastSquares::create(BatchLeastSquares::share(observations), truth);
    auto residuals = fit.residuals();
    ASSERT_TRUE(residuals);
    for (std::size_t i = 0; i < observations.size(); ++i) {
        EXPECT_EQ((*residuals)[i].epoch, observations[i].topocentric_state.epoch);
    }
    // rms ignores the rejected observations: flag the radar ones and only angle closures remain.
    const std::optional<double> all = fit.rms();
    // The flags are indexed like the caller's list and not by time, so they can be set from the
    // shuffled input directly.
    fit.rejected.assign(observations.size(), false);
    for (std::size_t i = 0; i < observations.size(); ++i) fit.rejected[i] = observations[i].sensor.id == "radar";
    ASSERT_TRUE(all);
    ASSERT_TRUE(fit.rms());
    EXPECT_LT(*fit.rms(), 1e-6);  // the truth fits the telescope angles exactly
    EXPECT_EQ(fit.rejected_observation_ids().size(), 5u);
}

TEST_F(BatchLeastSquaresFit, DragFitCovarianceIsTheOrbitBlockOfTheFullInverse) {
    const elements::TLE truth_tle = iss_tle();
    const bodies::Satellite truth = bodies::Satellite::from_tle(truth_tle);
    BatchLeastSquares fit = BatchLeastSquares::create(BatchLeastSquares::share(simulate(truth, 40)), truth);
    fit.estimate_drag = true;
    ASSERT_TRUE(fit.solve()) << "solve";
    ASSERT_TRUE(fit.normal_matrix);
    EXPECT_EQ(fit.normal_matrix->rows, 7u);
    auto with_drag = fit.covariance();
    ASSERT_TRUE(with_drag) << with_drag.error();
    // The same normal matrix with the drag row and column cut off: the inverse of the orbit block,
    // which ignores the drag uncertainty and must be no larger in any direction.
    BatchLeastSquares cut = fit;
    // With A the orbit block, b the drag column and d the drag diagonal, the orbit part of the
    // full inverse is (A − b bᵀ/d)⁻¹. Subtracting b bᵀ/d can only take information away, so its
    // variances are at least those of A⁻¹.
    FitMatrix orbit = FitMatrix::zero(6, 6);
    for (std::size_t r = 0; r < 6; ++r) {
        for (std::size_t c = 0; c < 6; ++c) orbit(r, c) = (*fit.normal_matrix)(r, c);
    }
    // covariance() works from the stored normal matrix, so replacing that matrix is enough and no
    // new solve is needed.
    cut.normal_matrix = orbit;
    auto orbit_only = cut.covariance();
    ASSERT_TRUE(orbit_only);
    double trace_full = 0.0;
    double trace_block = 0.0;
    for (std::size_t i = 0; i < 3; ++i) {
        trace_full += with_drag->matrix(i, i);
        trace_block += orbit_only->matrix(i, i);
        // The factor allows for rounding in directions where drag and orbit are hardly correlated
        // and the two variances nearly coincide.
        EXPECT_GE(with_drag->matrix(i, i), orbit_only->matrix(i, i) * (1.0 - 1e-9));
    }
    EXPECT_GT(trace_full, trace_block);

    // A full matrix that is not positive definite while its orbit block is: the block's inverse.
    BatchLeastSquares broken = fit;
    (*broken.normal_matrix)(6, 6) = -1.0;
    // A positive definite matrix has only positive diagonal entries, so a single −1 is enough to
    // rule it out. It sits in the drag slot here and leaves the orbit block intact.
    auto fallback = broken.covariance();
    ASSERT_TRUE(fallback);
    for (std::size_t i = 0; i < 36; ++i) EXPECT_NEAR(fallback->matrix.values[i], orbit_only->matrix.values[i], 1e-12);

    // Neither is positive definite.
    (*broken.normal_matrix)(0, 0) = -1.0;
    EXPECT_EQ(broken.covariance().error(), "normal matrix is not positive definite; cannot compute covariance");
}

TEST_F(BatchLeastSquaresFit, IterateStepsAndRestoresMaxIterations) {
    const elements::TLE truth_tle = iss_tle();
    const bodies::Satellite truth = bodies::Satellite::from_tle(truth_tle);
    BatchLeastSquares fit =
        BatchLeastSquares::create(BatchLeastSquares::share(simulate(truth, 20)), apriori_from(truth_tle));
    // The limit of 9 is different from the single step that iterate() takes, so the check at the
    // end shows that the caller's setting was put back.
    fit.max_iterations = 9;
    ASSERT_TRUE(fit.iterate());
    EXPECT_EQ(fit.iteration_count, 1u);
    // The flag makes the next call continue from the current estimate. Without it the second call
    // would start over and the count would be 1 again.
    EXPECT_TRUE(fit.warm_start);
    ASSERT_TRUE(fit.iterate());
    EXPECT_EQ(fit.iteration_count, 2u);
    EXPECT_EQ(fit.max_iterations, 9u);

    BatchLeastSquares empty = BatchLeastSquares::create(BatchLeastSquares::share({}), truth);
    empty.max_iterations = 4;
    // The failing path has to restore the limit as well, and it must not set warm_start, since
    // there is no estimate to continue from.
    EXPECT_FALSE(empty.iterate());
    EXPECT_EQ(empty.max_iterations, 4u);
    EXPECT_FALSE(empty.warm_start);
}

TEST_F(BatchLeastSquaresFit, NonFiniteMeasurementsExhaustTheDamping) {
    // A measured range that is not a number makes every damped step non-finite: seven rejected
    // trials, λ raised tenfold each time from 1e-3.
    const bodies::Satellite truth = bodies::Satellite::from_tle(iss_tle());
    std::vector<Observation> observations = simulate(truth, 6);
    // Index 2 is a radar observation and so has a range to replace. The NaN enters the gradient
    // through its residual, and more damping cannot remove it from the step.
    observations[2].topocentric_state.elements.range = std::nan("");
    BatchLeastSquares fit = BatchLeastSquares::create(BatchLeastSquares::share(observations), truth);
    auto outcome = fit.solve();
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error(),
              "batch least squares exhausted Levenberg-Marquardt damping at iteration 1: all 7 trials rejected "
              "(final lambda=1.000e4); last trial failed: non-finite linear trial cost");
    EXPECT_EQ(fit.termination_reason, BLSTerminationReason::DampingExhausted);
    // The iteration counts as begun although none of its trials was accepted. The final λ in the
    // message is 1e-3 · 10⁷ = 1e4, so the last rejection raises it too.
    EXPECT_EQ(fit.iteration_count, 1u);
    EXPECT_FALSE(fit.converged);
}

TEST_F(BatchLeastSquaresFit, FitSpanCheck) {
    const bodies::Satellite truth = bodies::Satellite::from_tle(iss_tle());
    BatchLeastSquares fit = BatchLeastSquares::create(BatchLeastSquares::share(simulate(truth, 6)), truth);
    // Six observations span 5 · 60 = 300 s. The limit is inclusive: a span equal to the minimum
    // passes, and only a shorter one is refused.
    fit.minimum_fit_span = time::TimeSpan{0, 300'000'000'000};  // exactly the 300 s span
    EXPECT_TRUE(fit.solve());
    fit.minimum_fit_span = time::TimeSpan{0, 400'000'000'000};
    EXPECT_EQ(fit.solve().error(), "observation rejection left a fit span of 300.0s, need at least 400.0s");
    fit.minimum_fit_span = time::TimeSpan{0, 1};
    fit.rejected.assign(6, true);
    // A fresh solve empties the flags; set them through a resumed solve instead.
    fit.max_iterations = 0;
    // The argument asks solve() to resume, which keeps the flags just set. With every observation
    // flagged no span can be formed, and that case has its own message. It is reported even though
    // no iteration is allowed.
    EXPECT_EQ(fit.solve(true).error(), "observation rejection left no active observations");
}

}  // namespace test_batch_least_squares
}  // namespace
}  // namespace velunor::estimation
