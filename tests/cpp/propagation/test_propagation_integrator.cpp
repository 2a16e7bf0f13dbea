// The numerical integrator core: the three steppers against Kepler's equation, the epoch context
// (table, memos, rotations against the frames library), the force-model switches, the entries'
// errors and texts, the Gauss-Jackson history rules and finite burns. Epochs lie in December 2016,
// inside the Earth-orientation excerpt of tests/data/eop.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <memory>
#include <string>
#include <vector>

#include "frames/teme.hpp"
#include "frames_fixtures.hpp"
#include "fresh_process.hpp"
#include "propagation/finite_burn.hpp"
#include "propagation/integrator/epoch_context.hpp"
#include "propagation/integrator/force_model.hpp"
#include "propagation/integrator/gauss_jackson.hpp"
#include "propagation/integrator/integrator.hpp"
#include "propagation/integrator/stepper.hpp"
#include "scratch_dir.hpp"
#include "eop/epoch_numbers.hpp"
#include "eop/time_conversions.hpp"

namespace velunor::propagation::integrator {
namespace {
namespace test_propagation_integrator {

using elements::CartesianState;
using elements::CartesianVector;
using frames::PerformancePriority;
using time::ModifiedJulianDate;
using time::TimeSystem;

constexpr double kMu = 398600.4415;  // EGM96, the table's μ the integrator uses
const ModifiedJulianDate kEpoch{57735, 0, TimeSystem::UTC};  // 2016-12-13T00:00:00Z

double norm(const Vector3& v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }
double distance(const Vector3& a, const Vector3& b) { return norm({a[0] - b[0], a[1] - b[1], a[2] - b[2]}); }

// An inclined, slightly eccentric LEO (a 7200 km, e 0.05) from its elements, perigee at epoch.
struct Elements {
    double a = 7200.0, e = 0.05, i = 0.9, raan = 0.7, argp = 1.3;
};

// Position and velocity at mean anomaly M, by Kepler's equation solved in long double.
std::pair<Vector3, Vector3> kepler_state(const Elements& el, double mean_anomaly) {
    long double E = mean_anomaly;
    for (int k = 0; k < 50; ++k) E -= (E - el.e * std::sin(E) - mean_anomaly) / (1.0L - el.e * std::cos(E));
    const double ce = std::cos(static_cast<double>(E)), se = std::sin(static_cast<double>(E));
    const double b = el.a * std::sqrt(1.0 - el.e * el.e);
    const double n = std::sqrt(kMu / (el.a * el.a * el.a));
    const double rr = el.a * (1.0 - el.e * ce);
    const double px = el.a * (ce - el.e), py = b * se;
    const double vx = -el.a * n * se / (rr / el.a), vy = b * n * ce / (rr / el.a);
    const double co = std::cos(el.raan), so = std::sin(el.raan), ci = std::cos(el.i), si = std::sin(el.i);
    const double cw = std::cos(el.argp), sw = std::sin(el.argp);
    const double P[3] = {co * cw - so * sw * ci, so * cw + co * sw * ci, sw * si};
    const double Q[3] = {-co * sw - so * cw * ci, -so * sw + co * cw * ci, cw * si};
    Vector3 r{}, v{};
    for (int k = 0; k < 3; ++k) {
        r[k] = px * P[k] + py * Q[k];
        v[k] = vx * P[k] + vy * Q[k];
    }
    return {r, v};
}

CartesianState teme_state(const ModifiedJulianDate& epoch, const Vector3& r, const Vector3& v) {
    CartesianState s;
    s.epoch = epoch;
    s.position = {r};
    s.velocity = CartesianVector{v};
    s.reference_frame = core::ReferenceFrame::TEME;
    return s;
}

// Degree 0 (the central term of the EGM96 table) and nothing else.
IntegratorSettings two_body_settings(IntegratorSettings settings) {
    settings.force_model.gravity_order = 0;
    settings.force_model.use_adaptive_gravity = false;
    settings.force_model.third_bodies.clear();
    settings.force_model.use_srp = false;
    settings.force_model.include_tides = false;
    settings.force_model.include_drag = false;
    return settings;
}

class IntegratorTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(testing::load_fixture_tables()); }
};

// ---- the steppers against Kepler ------------------------------------------------------------

TEST_F(IntegratorTest, ThreeSteppersMatchKeplerOverADayBothWays) {
    IntegratorSettings rk4 = two_body_settings(IntegratorSettings::preset(PerformancePriority::Precision));
    rk4.integrator_type = IntegratorType::RungeKutta4;
    rk4.step_size = 5.0;
    const struct {
        const char* name;
        IntegratorSettings settings;
    } cases[] = {
        {"GaussJackson8", two_body_settings(IntegratorSettings::preset(PerformancePriority::Precision))},
        {"DormandPrince54", two_body_settings(IntegratorSettings::new_dp54(PerformancePriority::Precision))},
        {"RungeKutta4 5 s", rk4},
    };
    const Elements el;
    const double n = std::sqrt(kMu / (el.a * el.a * el.a));
    const auto [r0, v0] = kepler_state(el, 0.0);
    for (const auto& c : cases) {
        for (const double dt : {86400.0, -86400.0}) {
            Integrator integrator(c.settings);
            const ModifiedJulianDate target = add_seconds(kEpoch, dt);
            auto result = propagate_to_epoch(integrator, target, teme_state(kEpoch, r0, v0), {});
            ASSERT_TRUE(result) << c.name << ": " << result.error().display();
            const auto [r, v] = kepler_state(el, n * dt);
            // Kepler's equation in long double is exact to far below the tolerance; 1 m.
            EXPECT_LT(distance(result->position.inner, r), 1e-3) << c.name << " dt " << dt;
            EXPECT_LT(distance(result->velocity->inner, v), 1e-6) << c.name << " dt " << dt;
            EXPECT_EQ(result->epoch, target);
        }
    }
}

TEST_F(IntegratorTest, NodeRegressionMatchesTheJ2Rate) {
    // Degree 2 of EGM96 alone; the ascending node measured in the integration frame, whose z axis is
    // the pole of the Earth rotation, averaged over the first and the last revolution of ten days.
    IntegratorSettings s = two_body_settings(IntegratorSettings::preset(PerformancePriority::Balanced));
    s.force_model.gravity_order = 2;
    const Elements el{7000.0, 0.001, 0.9, 0.7, 1.3};
    const auto [r0, v0] = kepler_state(el, 0.0);
    const double period = 2.0 * std::numbers::pi * std::sqrt(el.a * el.a * el.a / kMu);
    const auto mean_node = [&](double from) {
        Integrator integrator(s);
        double sum_sin = 0.0, sum_cos = 0.0;
        for (int k = 0; k < 24; ++k) {
            auto state = propagate_to_epoch(integrator, add_seconds(kEpoch, from + period * k / 24.0),
                                            teme_state(kEpoch, r0, v0), {});
            EXPECT_TRUE(state);
            const Vector3 h = frames::cross(state->position.inner, state->velocity->inner);
            const double node = std::atan2(h[0], -h[1]);
            sum_sin += std::sin(node);
            sum_cos += std::cos(node);
        }
        return std::atan2(sum_sin, sum_cos);
    };
    const double span = 10.0 * 86400.0;
    const double measured = (mean_node(span) - mean_node(0.0)) / span;
    // dΩ/dt = −(3/2) n J2 (R/p)² cos i with the EGM96 J2 and radius.
    const double j2 = 1.08262668355315e-3, radius = 6378.1363;
    const double p = el.a * (1.0 - el.e * el.e);
    const double expected = -1.5 * std::sqrt(kMu / (el.a * el.a * el.a)) * j2 * (radius / p) * (radius / p) *
                            std::cos(el.i);
    EXPECT_NEAR(measured / expected, 1.0, 0.005) << measured << " vs " << expected;
}

// ---- the epoch context ----------------------------------------------------------------------

TEST_F(IntegratorTest, EarthRotationMatchesTheFramesLibrary) {
    // The frames library builds TEME → ITRF from the same finals.1980 values by its own route.
    IntegrationWorkspace workspace;
    const ModifiedJulianDate epoch{57736, 12'345'678'901'234, TimeSystem::UTC};
    auto rotation = earth_rotation_at(epoch, workspace);
    ASSERT_TRUE(rotation);
    ASSERT_TRUE(rotation->mjd_utc.has_value());
    auto eop = frames::teme::itrf_eop_at(time::day_count(epoch));
    ASSERT_TRUE(eop);
    const auto expected = frames::teme::teme_to_itrf_matrix(eop->mjd_ut1, eop->polar_x, eop->polar_y);
    EXPECT_TRUE(testing::matrices_near(rotation->rotation, expected, 1e-12));
    // The second lookup comes from the memo and reports no UTC date.
    auto again = earth_rotation_at(epoch, workspace);
    ASSERT_TRUE(again);
    EXPECT_FALSE(again->mjd_utc.has_value());
    EXPECT_EQ(again->rotation, rotation->rotation);
}

TEST_F(IntegratorTest, EarthRotationOutsideTheFinalsTableFails) {
    IntegrationWorkspace workspace;
    auto rotation = earth_rotation_at({57900, 0, TimeSystem::UTC}, workspace);
    ASSERT_FALSE(rotation);
    EXPECT_EQ(rotation.error().kind(), CoreErrorKind::EOPUnavailable);
    EXPECT_EQ(rotation.error().display().rfind(
                  "Earth-orientation data is unavailable for propagation: Finals 1980 lookup failed: ", 0),
              0u)
        << rotation.error().display();
}

TEST_F(IntegratorTest, ContextTableServesOnlyItsOwnGridAndTimeSystem) {
    const ModifiedJulianDate start{57735, 0, TimeSystem::UTC};
    // 600 grid points: built in parallel chunks; every entry equals the direct computation.
    const auto table = build_epoch_context_table(start, add_seconds(start, 599 * 30.0), 30.0, false);
    ASSERT_EQ(table->rotations.size(), 600u);
    EXPECT_TRUE(table->sun.empty());
    IntegrationWorkspace direct;
    for (const std::size_t k : {0u, 149u, 150u, 451u, 599u}) {
        auto expected = earth_rotation_at(add_seconds(start, 30.0 * static_cast<double>(k)), direct);
        ASSERT_TRUE(expected && table->rotations[k]);
        EXPECT_EQ(*table->rotations[k], expected->rotation) << k;
    }
    EXPECT_EQ(table->index_of(add_seconds(start, 90.0)), std::optional<std::size_t>(3));
    // One nanosecond off the grid, past its end, or the same counts in another time system: not served.
    EXPECT_FALSE(table->index_of(time::add_span(add_seconds(start, 90.0), {0, 1})));
    EXPECT_FALSE(table->index_of(add_seconds(start, 600 * 30.0)));
    EXPECT_FALSE(table->index_of({start.days, start.nanoseconds + 90'000'000'000, TimeSystem::TAI}));

    // A TAI query through a workspace holding the UTC table gets the TAI instant's own rotation.
    IntegrationWorkspace workspace;
    workspace.reset(table);
    const ModifiedJulianDate tai{start.days, 90'000'000'000, TimeSystem::TAI};
    auto served = earth_rotation_at(tai, workspace);
    IntegrationWorkspace plain;
    auto computed = earth_rotation_at(tai, plain);
    ASSERT_TRUE(served && computed);
    EXPECT_EQ(served->rotation, computed->rotation);
    EXPECT_NE(served->rotation, *table->rotations[3]);

    // start = end and end before start: one epoch.
    EXPECT_EQ(build_epoch_context_table(start, start, 30.0, false)->rotations.size(), 1u);
    EXPECT_EQ(build_epoch_context_table(start, add_seconds(start, -300.0), 30.0, false)->rotations.size(), 1u);
}

// ---- force model switches --------------------------------------------------------------------

TEST_F(IntegratorTest, GravityDegreeFollowsOrderAndDistance) {
    ForceModelSettings s;
    s.gravity_order = 36;
    EXPECT_EQ(gravity_degree(s, 12000.0, 36), 30u);
    s.gravity_order = 20;
    EXPECT_EQ(gravity_degree(s, 12000.0, 36), 20u);
    EXPECT_EQ(gravity_degree(s, 45000.0, 36), 8u);
    s.gravity_order.reset();
    EXPECT_EQ(gravity_degree(s, 7000.0, 36), 36u);
    s.use_adaptive_gravity = false;
    EXPECT_EQ(gravity_degree(s, 45000.0, 36), 36u);
}

TEST_F(IntegratorTest, ForceModelTermsAndSwitches) {
    IntegratorSettings base = two_body_settings(IntegratorSettings::preset(PerformancePriority::Balanced));
    base.force_model.ephemeris_source = bodies::EphemerisSource::Analytical;
    const Vector3 r{7000.0, 100.0, 200.0}, v{0.1, 7.5, 0.5};
    PhysicalProperties props;
    const auto accel = [&](const IntegratorSettings& s, double mass) {
        IntegrationWorkspace workspace;
        return total_acceleration(s, kEpoch, r, v, props, workspace, mass);
    };
    auto central = accel(base, props.mass);
    ASSERT_TRUE(central);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR((*central)[k], -kMu * r[k] / std::pow(norm(r), 3), 1e-17);

    IntegratorSettings sun = base;
    sun.force_model.third_bodies = {bodies::CelestialBody::Sun};
    IntegratorSettings twice = base;
    twice.force_model.third_bodies = {bodies::CelestialBody::Sun, bodies::CelestialBody::Sun};
    auto a1 = accel(sun, props.mass), a2 = accel(twice, props.mass);
    ASSERT_TRUE(a1 && a2);
    // Each sum rounds at the 8e-3 km/s² scale of the central term.
    for (int k = 0; k < 3; ++k) EXPECT_NEAR((*a2)[k] - (*central)[k], 2.0 * ((*a1)[k] - (*central)[k]), 1e-17);

    // Mass 0: radiation pressure and drag drop out, the other terms stay.
    IntegratorSettings all = IntegratorSettings::preset(PerformancePriority::Balanced);
    all.force_model.ephemeris_source = bodies::EphemerisSource::Analytical;
    all.force_model.drag_model = bodies::DragModel::Exponential;
    IntegratorSettings no_srp_drag = all;
    no_srp_drag.force_model.use_srp = false;
    no_srp_drag.force_model.include_drag = false;
    auto massless = accel(all, 0.0), reference = accel(no_srp_drag, props.mass), full = accel(all, props.mass);
    ASSERT_TRUE(massless && reference && full);
    EXPECT_EQ(*massless, *reference);
    EXPECT_NE(*full, *reference);

    IntegratorSettings sun_centred = base;
    sun_centred.force_model.central_body = bodies::CelestialBody::Sun;
    auto refused = accel(sun_centred, props.mass);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().display(),
              "State conversion failed because Only Earth is currently supported as central body");
}

TEST_F(IntegratorTest, DragOutsideTheAtmosphereRadiusAndBallisticDensity) {
    IntegratorSettings s = two_body_settings(IntegratorSettings::preset(PerformancePriority::Balanced));
    s.force_model.include_drag = true;
    s.force_model.drag_model = bodies::DragModel::Ballistic;
    PhysicalProperties props;
    IntegrationWorkspace workspace;
    const Vector3 v{0.0, 7.6, 0.0};
    const auto drag_only = [&](const Vector3& r) {
        auto with = total_acceleration(s, kEpoch, r, v, props, workspace, props.mass);
        IntegratorSettings off = s;
        off.force_model.include_drag = false;
        auto without = total_acceleration(off, kEpoch, r, v, props, workspace, props.mass);
        return Vector3{(*with)[0] - (*without)[0], (*with)[1] - (*without)[1], (*with)[2] - (*without)[2]};
    };
    EXPECT_EQ(norm(drag_only({8878.001, 0.0, 0.0})), 0.0);
    EXPECT_EQ(norm(drag_only({6378.136 + 1300.0, 0.0, 0.0})), 0.0);
    // Below the surface: the base density, no temperature correction (Balanced, Ballistic).
    const Vector3 r{6378.136 - 5.0, 0.0, 0.0};
    const Vector3 d = drag_only(r);
    auto rotation = earth_rotation_at(kEpoch, workspace);
    const Vector3 r_e = frames::multiply(rotation->rotation, r), v_r = frames::multiply(rotation->rotation, v);
    const Vector3 v_e{v_r[0] + frames::kEarthRotationRate * r_e[1], v_r[1] - frames::kEarthRotationRate * r_e[0],
                      v_r[2]};
    const double expected = 0.5 * 3.725e-12 * 2.2 * (10.0 / 1000.0) * norm(v_e) * norm(v_e) * 1000.0;
    EXPECT_NEAR(norm(d), expected, expected * 1e-12);
}

// ---- entries and their errors ----------------------------------------------------------------

TEST_F(IntegratorTest, EntryErrorsAndShortCircuits) {
    const auto [r0, v0] = kepler_state(Elements{}, 0.0);
    IntegratorSettings zero_step = two_body_settings(IntegratorSettings::preset(PerformancePriority::Balanced));
    zero_step.step_size = 0.0;
    Integrator integrator(zero_step);
    const CartesianState start = teme_state(kEpoch, r0, v0);

    // 5e-10 s away: the state comes back with its own epoch, even with step 0.
    auto near = propagate_to_epoch(integrator, add_seconds(kEpoch, 5e-10), start, {});
    ASSERT_TRUE(near);
    EXPECT_EQ(near->epoch, kEpoch);
    EXPECT_EQ(near->position, start.position);

    auto refused = propagate_to_epoch(integrator, add_seconds(kEpoch, 60.0), start, {});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().display(), "Integrator step size 0 is not valid");

    CartesianState no_velocity = start;
    no_velocity.velocity.reset();
    auto velocity = propagate_to_epoch(integrator, add_seconds(kEpoch, 60.0), no_velocity, {});
    ASSERT_FALSE(velocity);
    EXPECT_EQ(velocity.error().display(), "Propagation requires a velocity state");

    // A negative step is used by its size; a state in ITRF comes back in ITRF.
    IntegratorSettings negative = two_body_settings(IntegratorSettings::preset(PerformancePriority::Balanced));
    negative.step_size = -60.0;
    Integrator backwards_step(negative);
    auto itrf = elements::to_reference_frame(start, core::ReferenceFrame::ITRF, PerformancePriority::Speed);
    ASSERT_TRUE(itrf);
    auto in_itrf = propagate_to_epoch(backwards_step, add_seconds(kEpoch, 600.0), *itrf, {});
    ASSERT_TRUE(in_itrf) << in_itrf.error().display();
    EXPECT_EQ(in_itrf->reference_frame, core::ReferenceFrame::ITRF);
    Integrator teme_integrator(negative);
    auto in_teme = propagate_to_epoch(teme_integrator, add_seconds(kEpoch, 600.0), start, {});
    auto converted = elements::to_reference_frame(*in_teme, core::ReferenceFrame::ITRF, PerformancePriority::Speed);
    EXPECT_LT(distance(converted->position.inner, in_itrf->position.inner), 1e-6);

    // Past the end of the Earth-orientation table.
    Integrator late(two_body_settings(IntegratorSettings::preset(PerformancePriority::Balanced)));
    auto outside = propagate_to_epoch(late, {57790, 0, TimeSystem::UTC}, start, {});
    ASSERT_FALSE(outside);
    EXPECT_EQ(outside.error().kind(), CoreErrorKind::EOPUnavailable);
    EXPECT_FALSE(late.workspace);  // a failed call drops the workspace
}

// Without the leap-second table a UTC state cannot be propagated to a TAI epoch: the call fails
// with the table's own refusal, naming the missing file, instead of stopping the process.
std::string difference_without_tables() {
    testing::ScratchDir empty;
    ::setenv("VELUNOR_ASSET_DIRECTORY", empty.path().c_str(), 1);
    ::setenv("VELUNOR_DATA_AUTO_UPDATE", "false", 1);
    ::setenv("VELUNOR_DATA_URL_TAI_UTC", "http://127.0.0.1:9/tai-utc.dat", 1);
    const auto [r0, v0] = kepler_state(Elements{}, 0.0);
    Integrator integrator(two_body_settings(IntegratorSettings::preset(PerformancePriority::Balanced)));
    auto result = propagate_to_epoch(integrator, {kEpoch.days, 3'600'000'000'000, TimeSystem::TAI},
                                     teme_state(kEpoch, r0, v0), {});
    if (result) return "propagated across time systems without tables";
    const std::string expected =
        "Leap-second data is unavailable for propagation: the time from 2016-12-13T00:00:00.000000000Z to "
        "2016-12-13T01:00:00.000000000 TAI needs TAI-UTC: Data file tai-utc.dat is not available at " +
        (empty.path() / "tai-utc.dat").string() +
        ": No such file or directory. Run velunor.data.load_data_files() first or configure "
        "VELUNOR_ASSET_DIRECTORY/VELUNOR_DATA_DIR.";
    if (result.error().display() != expected) return "text: " + result.error().display();
    return "";
}

TEST(IntegratorEntry, EpochDifferenceWithoutTablesFailsTheCall) { EXPECT_IN_FRESH_PROCESS(difference_without_tables); }

// A long Sun and Moon table with the demo's short finals snapshot (MJD 61000..61300): a propagation
// with both third bodies from the tables works at the epochs the finals cover, and one the finals
// do not cover fails as it would without the tables.
std::string third_bodies_with_a_short_finals_file() {
    const std::string data = VELUNOR_TEST_DATA_DIR "finals_window";
    ::setenv("VELUNOR_ASSET_DIRECTORY", data.c_str(), 1);
    ::setenv("VELUNOR_DATA_AUTO_UPDATE", "false", 1);
    IntegratorSettings settings = two_body_settings(IntegratorSettings::preset(PerformancePriority::Precision));
    settings.force_model.third_bodies = {bodies::CelestialBody::Sun, bodies::CelestialBody::Moon};
    settings.force_model.ephemeris_source = bodies::EphemerisSource::Horizons;
    const auto [r0, v0] = kepler_state(Elements{}, 0.0);
    const ModifiedJulianDate covered{61020, 0, TimeSystem::UTC}, uncovered{60995, 0, TimeSystem::UTC};
    Integrator integrator(settings);
    auto moved = propagate_to_epoch(integrator, add_seconds(covered, 3600.0), teme_state(covered, r0, v0), {});
    if (!moved) return "covered epoch: " + moved.error().display();
    // The Sun and the Moon move it off the two-body orbit by metres in an hour, not by nothing.
    Integrator two_body(two_body_settings(IntegratorSettings::preset(PerformancePriority::Precision)));
    auto kepler = propagate_to_epoch(two_body, add_seconds(covered, 3600.0), teme_state(covered, r0, v0), {});
    if (!kepler) return "two-body: " + kepler.error().display();
    const double offset = distance(moved->position.inner, kepler->position.inner);
    if (!(offset > 1e-4 && offset < 1.0)) return "third-body offset " + std::to_string(offset) + " km";
    Integrator outside(settings);
    auto refused = propagate_to_epoch(outside, add_seconds(uncovered, 3600.0), teme_state(uncovered, r0, v0), {});
    if (refused) return "uncovered epoch propagated";
    if (refused.error().kind() != CoreErrorKind::EOPUnavailable) return "uncovered: " + refused.error().display();
    return "";
}

TEST(IntegratorEntry, ThirdBodiesWithAShortFinalsFile) { EXPECT_IN_FRESH_PROCESS(third_bodies_with_a_short_finals_file); }

TEST_F(IntegratorTest, StepCapByOrbitClass) {
    const auto state = [](double a, double e) {
        const double rp = a * (1.0 - e);
        return std::pair<Vector3, Vector3>{{rp, 0.0, 0.0}, {0.0, std::sqrt(kMu * (1.0 + e) / rp), 0.0}};
    };
    const auto [r1, v1] = state(7000.0, 0.2);
    EXPECT_EQ(cap_step_for_orbit(r1, v1, 60.0), 15.0);
    const auto [r2, v2] = state(42164.0, 0.001);
    EXPECT_EQ(cap_step_for_orbit(r2, v2, 600.0), 240.0);
    const auto [r3, v3] = state(7000.0, 0.001);
    EXPECT_EQ(cap_step_for_orbit(r3, v3, 10.0), 10.0);
    EXPECT_EQ(cap_step_for_orbit(r3, v3, std::nan("")), 30.0);
    EXPECT_EQ(cap_step_for_orbit({7000.0, 0.0, 0.0}, {0.0, 12.0, 0.0}, 60.0), 15.0);  // hyperbolic
}

TEST_F(IntegratorTest, CollapsedStepBelowTheSurfaceReportsDecay) {
    IntegratorSettings s = two_body_settings(IntegratorSettings::new_dp54(PerformancePriority::Precision));
    auto workspace = std::make_unique<IntegrationWorkspace>();
    workspace->reset(nullptr);
    const PhysicalProperties properties;
    const ForceContext context{s, properties, *workspace};
    // 1 m from the centre: the step collapses at once.
    auto result = dormand_prince_interval(context, {kEpoch, {0.001, 0.0, 0.0}, {0.0, 0.001, 0.0}}, 60.0,
                                          s.absolute_tolerance, s.relative_tolerance, nullptr);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind(), CoreErrorKind::SatelliteDecayed);
    const std::string text = result.error().display();
    EXPECT_EQ(text.rfind("integrator adaptive step collapsed at a decayed state: geodetic altitude -6378.13", 0), 0u)
        << text;
    EXPECT_NE(text.find(" km at 2016-12-13T00:00:00"), std::string::npos) << text;
    EXPECT_NE(text.find("is below the Earth's surface (the reference ellipsoid); collapsed step "),
              std::string::npos)
        << text;
    EXPECT_EQ(text.substr(text.size() - 2), " s");
}

TEST_F(IntegratorTest, AStartBelowTheSurfaceIsRefusedAsDecayed) {
    // Every integrator, forward and backward, one state list and one target alike: the start is
    // refused before any step, with the decayed text, not integrated into non-finite numbers.
    const std::string text =
        "integrator started at a decayed state: geodetic altitude -6378.134 km at 2016-12-13T00:00:00.000000000Z "
        "is below the Earth's surface (the reference ellipsoid)";
    const CartesianState inside = teme_state(kEpoch, {0.001, 0.0, 0.0}, {0.0, 0.001, 0.0});
    for (const IntegratorType type :
         {IntegratorType::RungeKutta4, IntegratorType::DormandPrince54, IntegratorType::GaussJackson8}) {
        IntegratorSettings s = two_body_settings(IntegratorSettings::preset(PerformancePriority::Balanced));
        s.integrator_type = type;
        for (const double dt : {60.0, -60.0}) {
            Integrator integrator(s);
            auto result = propagate_to_epoch(integrator, add_seconds(kEpoch, dt), inside, {});
            ASSERT_FALSE(result) << variant_name(type);
            EXPECT_EQ(result.error().kind(), CoreErrorKind::SatelliteDecayed) << variant_name(type);
            EXPECT_EQ(result.error().display(), text) << variant_name(type) << " " << dt;
            const ModifiedJulianDate targets[] = {add_seconds(kEpoch, dt), add_seconds(kEpoch, 2.0 * dt)};
            auto listed = propagate_to_epochs(integrator, targets, inside, {});
            ASSERT_FALSE(listed) << variant_name(type);
            EXPECT_EQ(listed.error().display(), text) << variant_name(type) << " " << dt;
        }
    }
}

TEST_F(IntegratorTest, ANonFiniteStepErrorIsRejectedNeverAccepted) {
    // A velocity that is not a number makes every stage and so the error estimate not a number: the
    // step is rejected and shrinks until it collapses, and the interval fails with the non-finite
    // text naming the last trial state, instead of accepting a NaN state as an exact step.
    IntegratorSettings s = two_body_settings(IntegratorSettings::new_dp54(PerformancePriority::Balanced));
    auto workspace = std::make_unique<IntegrationWorkspace>();
    workspace->reset(nullptr);
    const PhysicalProperties properties;
    const ForceContext context{s, properties, *workspace};
    const IntegrationState start{kEpoch, {7000.0, 0.0, 0.0}, {std::nan(""), 7.5, 0.0}};
    auto result = dormand_prince_interval(context, start, 60.0, s.absolute_tolerance, s.relative_tolerance, nullptr);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind(), CoreErrorKind::SatelliteEscaped);
    const std::string text = result.error().display();
    EXPECT_EQ(text.rfind("integrator produced a non-finite state at 2016-12-13T00:00:00.0000000", 0), 0u) << text;
    EXPECT_NE(text.find(": position [NaN, "), std::string::npos) << text;
    // The same through the entry, for each integrator that steps adaptively.
    for (const IntegratorType type : {IntegratorType::DormandPrince54, IntegratorType::GaussJackson8}) {
        s.integrator_type = type;
        Integrator integrator(s);
        CartesianState state = teme_state(kEpoch, start.position, start.velocity);
        auto moved = propagate_to_epoch(integrator, add_seconds(kEpoch, 600.0), state, {});
        ASSERT_FALSE(moved) << variant_name(type);
        const std::string failure = moved.error().display();
        EXPECT_EQ(failure.rfind("integrator produced a non-finite state at 2016-12-13T00:00:00.0", 0), 0u) << failure;
    }
}

// ---- Gauss-Jackson history -------------------------------------------------------------------

TEST_F(IntegratorTest, WarmStartOnlyFromTheSameStateAndProperties) {
    const IntegratorSettings s = two_body_settings(IntegratorSettings::preset(PerformancePriority::Balanced));
    const auto [r0, v0] = kepler_state(Elements{}, 0.0);
    const CartesianState a = teme_state(kEpoch, r0, v0);
    CartesianState b = a;
    b.velocity->inner[1] += 0.01;  // another trial state at the same epoch
    const ModifiedJulianDate target = add_seconds(kEpoch, 60.0);

    Integrator integrator(s);
    ASSERT_TRUE(propagate_to_epoch(integrator, target, a, {}));
    ASSERT_TRUE(integrator.gj8_cache);
    // Mark the cached history: a call that starts warm interpolates the marked nodes.
    integrator.gj8_cache->history.nodes[3].position[0] += 1.0;
    integrator.gj8_cache->history.nodes[4].position[0] += 1.0;
    Integrator fresh(s);
    auto from_a_warm = propagate_to_epoch(integrator, add_seconds(kEpoch, 100.0), a, {});
    auto from_a_cold = propagate_to_epoch(fresh, add_seconds(kEpoch, 100.0), a, {});
    ASSERT_TRUE(from_a_warm && from_a_cold);
    EXPECT_GT(distance(from_a_warm->position.inner, from_a_cold->position.inner), 0.01) << "did not start warm";

    // Another state, or other properties, at the same epoch: a cold start, the result of a fresh integrator.
    auto from_b = propagate_to_epoch(integrator, target, b, {});
    Integrator fresh_b(s);
    auto expected_b = propagate_to_epoch(fresh_b, target, b, {});
    ASSERT_TRUE(from_b && expected_b);
    EXPECT_EQ(from_b->position, expected_b->position);
    EXPECT_EQ(from_b->velocity, expected_b->velocity);

    IntegratorSettings drag = IntegratorSettings::preset(PerformancePriority::Balanced);
    drag.force_model.ephemeris_source = bodies::EphemerisSource::Analytical;
    drag.force_model.drag_model = bodies::DragModel::Exponential;
    PhysicalProperties heavy, light;
    light.mass = 10.0;
    Integrator shared(drag), fresh_light(drag);
    const ModifiedJulianDate far = add_seconds(kEpoch, 3000.0);
    ASSERT_TRUE(propagate_to_epoch(shared, add_seconds(kEpoch, 100.0), a, heavy));
    auto reused = propagate_to_epoch(shared, far, a, light);
    auto expected = propagate_to_epoch(fresh_light, far, a, light);
    ASSERT_TRUE(reused && expected);
    EXPECT_EQ(reused->position, expected->position);
}

TEST_F(IntegratorTest, PecAndPeceShareTheStartUpAndAgree) {
    IntegratorSettings s = IntegratorSettings::preset(PerformancePriority::Balanced);
    s.force_model.ephemeris_source = bodies::EphemerisSource::Analytical;
    s.force_model.include_drag = false;
    const auto [r0, v0] = kepler_state(Elements{}, 0.0);
    Integrator pec(s), pece(s);
    pece.corrector_form = CorrectorForm::Pece;
    const ModifiedJulianDate target = add_seconds(kEpoch, 3 * 3600.0);
    auto a = propagate_to_epoch(pec, target, teme_state(kEpoch, r0, v0), {});
    auto b = propagate_to_epoch(pece, target, teme_state(kEpoch, r0, v0), {});
    ASSERT_TRUE(a && b);
    EXPECT_NE(a->position, b->position);
    EXPECT_LT(distance(a->position.inner, b->position.inner), 1e-4);
    EXPECT_EQ(pec.gj8_cache->history.spacing, 30.0);
}

TEST_F(IntegratorTest, TargetInsideTheStartUpWindowNeedsNoStep) {
    const IntegratorSettings s = two_body_settings(IntegratorSettings::preset(PerformancePriority::Balanced));
    const auto [r0, v0] = kepler_state(Elements{}, 0.0);
    Integrator integrator(s);
    ASSERT_TRUE(propagate_to_epoch(integrator, add_seconds(kEpoch, 100.0), teme_state(kEpoch, r0, v0), {}));
    const GaussJackson8History& history = integrator.gj8_cache->history;
    EXPECT_EQ(history.newest().epoch, add_seconds(kEpoch, 240.0));
    EXPECT_EQ(history.oldest().epoch, kEpoch);
}

// ---- epoch lists ------------------------------------------------------------------------------

// One march per direction serves a list straddling the state's epoch, and each of its states is the
// one a fresh integrator's own propagation to that target gives, to the bit: the fixed-step walks
// close every target from the same step grid, and Gauss-Jackson interpolates the same nodes. The
// list holds a target at the state's epoch, targets on the 240 s grid, 15600 s (whose nanoseconds
// make 15600 + 1.8e-12 s), and a TAI target stored after later UTC ones.
TEST_F(IntegratorTest, EpochListEqualsOnePropagationPerEpoch) {
    IntegratorSettings base = IntegratorSettings::preset(PerformancePriority::Balanced);
    base.force_model.ephemeris_source = bodies::EphemerisSource::Analytical;
    base.force_model.drag_model = bodies::DragModel::Exponential;
    std::vector<ModifiedJulianDate> targets;
    for (const double dt : {-7200.0, -3599.5, -60.0, 0.0, 45.25, 240.0, 480.0, 1000.0, 5400.5, 15600.0}) {
        targets.push_back(add_seconds(kEpoch, dt));
    }
    targets.push_back({kEpoch.days, 7'000'000'000'000, TimeSystem::TAI});  // UTC + 6964 s
    const auto [r0, v0] = kepler_state(Elements{}, 0.0);
    const CartesianState start = teme_state(kEpoch, r0, v0);
    for (const IntegratorType type :
         {IntegratorType::GaussJackson8, IntegratorType::DormandPrince54, IntegratorType::RungeKutta4}) {
        IntegratorSettings s = base;
        s.integrator_type = type;
        Integrator listed(s);
        auto states = propagate_to_epochs(listed, targets, start, {});
        ASSERT_TRUE(states) << variant_name(type) << ": " << states.error().display();
        ASSERT_EQ(states->size(), targets.size());
        for (std::size_t i = 0; i < targets.size(); ++i) {
            Integrator alone(s);
            auto expected = propagate_to_epoch(alone, targets[i], start, {});
            ASSERT_TRUE(expected) << expected.error().display();
            EXPECT_EQ((*states)[i].epoch, expected->epoch) << variant_name(type) << " target " << i;
            EXPECT_EQ((*states)[i].position, expected->position) << variant_name(type) << " target " << i;
            EXPECT_EQ((*states)[i].velocity, expected->velocity) << variant_name(type) << " target " << i;
        }
        EXPECT_EQ((*states)[3].position, start.position);
    }
}

// ---- rounding remainders ----------------------------------------------------------------------

// A remainder of rounding after whole steps (1.8e-12 s after 65 steps of 240 s, as 15600 s read
// when spans became seconds through a product with 1e-9) is folded into the last step, and a
// Dormand-Prince interval of that length completes instead of collapsing (its accepted step would
// grow to 3.6e-12 s, under the smallest step of 1e-9 s). Whole seconds now read exactly, so the
// 15600 s walk ends on its 65th step and the interval of 2^-39 s is taken directly below.
TEST_F(IntegratorTest, RoundingRemaindersNeverBecomeSteps) {
    const Elements el;
    const double n = std::sqrt(kMu / (el.a * el.a * el.a));
    const auto [r0, v0] = kepler_state(el, 0.0);
    const CartesianState start = teme_state(kEpoch, r0, v0);
    const ModifiedJulianDate target = add_seconds(kEpoch, 15600.0);
    ASSERT_EQ(time::in_seconds(time::canonical_difference(target, kEpoch)), 15600.0);
    const auto [r, v] = kepler_state(el, n * 15600.0);
    for (const PerformancePriority priority :
         {PerformancePriority::Speed, PerformancePriority::Balanced, PerformancePriority::Precision}) {
        for (const IntegratorType type : {IntegratorType::DormandPrince54, IntegratorType::RungeKutta4}) {
            IntegratorSettings s = two_body_settings(IntegratorSettings::preset(priority));
            s.integrator_type = type;
            if (type == IntegratorType::RungeKutta4) s.step_size = 10.0;
            Integrator integrator(s);
            auto result = propagate_to_epoch(integrator, target, start, {});
            ASSERT_TRUE(result) << variant_name(priority) << " " << variant_name(type) << ": "
                                << result.error().display();
            // Kepler to the preset's tolerance: 1 m at Precision and Balanced, 1 km at Speed.
            EXPECT_LT(distance(result->position.inner, r), priority == PerformancePriority::Speed ? 1.0 : 1e-3)
                << variant_name(priority) << " " << variant_name(type);
        }
    }

    IntegratorSettings s = two_body_settings(IntegratorSettings::new_dp54(PerformancePriority::Precision));
    auto workspace = std::make_unique<IntegrationWorkspace>();
    workspace->reset(nullptr);
    const PhysicalProperties properties;
    const ForceContext context{s, properties, *workspace};
    const IntegrationState y0{kEpoch, r0, v0};
    auto interval = dormand_prince_interval(context, y0, 0x1p-39, s.absolute_tolerance, s.relative_tolerance, nullptr);
    ASSERT_TRUE(interval) << interval.error().display();
    EXPECT_LT(distance(interval->state.position, r0), 1e-10);

    // Runge-Kutta 4, 30 s steps over 100 s + 4.8e-7 s: 30, 30, 30 and 10 + 4.8e-7 s, the steps of
    // 90 s and then of 10 + 4.8e-7 s, with no step of 4.8e-7 s after a 10 s one.
    s.integrator_type = IntegratorType::RungeKutta4;
    const double tail = 0x1p-21;
    auto whole = walk_fixed_step(context, y0, 100.0 + tail, 30.0);
    auto first = walk_fixed_step(context, y0, 90.0, 30.0);
    ASSERT_TRUE(whole && first);
    auto rest = walk_fixed_step(context, *first, 10.0 + tail, 30.0);
    ASSERT_TRUE(rest);
    EXPECT_EQ(whole->position, rest->position);
    EXPECT_EQ(whole->velocity, rest->velocity);
}

// ---- finite burns ----------------------------------------------------------------------------

TEST(FiniteBurn, ThrustMassAndDirection) {
    FiniteBurn burn;
    burn.direction = {2.0, 0.0, 0.0};
    burn.thrust = 10.0;
    burn.isp = 300.0;
    burn.initial_mass = 1000.0;
    burn.duration = 100.0;
    const Vector3 r{7000.0, 0.0, 0.0}, v{0.0, 7.5, 0.0};
    EXPECT_NEAR(burn_mass(burn, 100.0), 1000.0 - 10.0 * 100.0 / (300.0 * 9.80665), 1e-12);
    EXPECT_NEAR(thrust_acceleration(burn, 100.0, r, v)[0], 10.0 / (999.6600826 * 1000.0), 1e-12);
    EXPECT_EQ(thrust_acceleration(burn, 0.0, r, v)[0], 1e-5);
    EXPECT_EQ(norm(thrust_acceleration(burn, 100.0 + 2e-9, r, v)), 0.0);
    burn.frame = core::ReferenceFrame::RIC;
    burn.direction = {1.0, 0.0, 0.0};
    EXPECT_EQ(burn_direction_inertial(burn.direction, burn.frame, r, v), (Vector3{1.0, 0.0, 0.0}));
    EXPECT_EQ(burn_direction_inertial({0.0, 1.0, 0.0}, burn.frame, r, v), (Vector3{0.0, 1.0, 0.0}));
    EXPECT_EQ(burn_direction_inertial({0.0, 1.0, 0.0}, burn.frame, r, {1.0, 0.0, 0.0}), (Vector3{0.0, 0.0, 0.0}));
    // A vehicle emptied before the end: no thrust from the instant the mass reaches 0.
    burn.initial_mass = 0.1;
    EXPECT_EQ(norm(thrust_acceleration(burn, 50.0, r, v)), 0.0);
}

TEST_F(IntegratorTest, BurnArcsAndTheRocketEquation) {
    // Far from the Earth, so that gravity acts alike on the coasting and the burning state.
    IntegratorSettings s = two_body_settings(IntegratorSettings::new_dp54(PerformancePriority::Precision));
    const Vector3 r0{1.0e6, 0.0, 0.0}, v0{0.0, 0.6, 0.0};
    const CartesianState start = teme_state(kEpoch, r0, v0);
    FiniteBurn burn;
    burn.direction = {0.0, 0.0, 1.0};
    burn.thrust = 10.0;
    burn.isp = 300.0;
    burn.initial_mass = 1000.0;
    burn.duration = 100.0;
    burn.start = add_seconds(kEpoch, 50.0);
    // A gentle burn and one far shorter than the Gauss-Jackson node spacing (240 s here: 0.3 km/s in
    // 0.6 s), each under both integrators and the defaults.
    FiniteBurn strong = burn;
    strong.thrust = 5.0e7;
    strong.isp = 450.0;
    strong.initial_mass = 1.0e5;
    strong.duration = 0.6;
    const ModifiedJulianDate after_burns = add_seconds(kEpoch, 1200.0);
    IntegratorSettings dp = s, gj = s;
    dp.integrator_type = IntegratorType::DormandPrince54;
    gj.integrator_type = IntegratorType::GaussJackson8;
    const IntegratorSettings defaults = two_body_settings(IntegratorSettings::defaults());
    ASSERT_EQ(defaults.integrator_type, IntegratorType::GaussJackson8);
    for (const FiniteBurn& b : {burn, strong}) {
        const double rocket = b.isp * 9.80665 * std::log(b.initial_mass / burn_mass(b, b.duration)) / 1000.0;
        for (const IntegratorSettings& settings : {dp, gj, defaults}) {
            Integrator coast(settings), thrust(settings);
            auto without = propagate_to_epoch(coast, after_burns, start, {});
            auto with = propagate_through_burn(thrust, after_burns, start, {}, b);
            ASSERT_TRUE(without && with) << (with ? "" : with.error().display());
            const double dv = with->velocity->inner[2] - without->velocity->inner[2];
            EXPECT_NEAR(dv, rocket, 1e-6 * rocket) << variant_name(settings.integrator_type) << " " << b.duration;
        }
    }
    const ModifiedJulianDate target = add_seconds(kEpoch, 200.0);
    // A burn after the target: the plain coast. dt = 0: refused.
    Integrator plain(gj), late(gj);
    FiniteBurn after = burn;
    after.start = add_seconds(kEpoch, 1000.0);
    auto coasted = propagate_to_epoch(plain, target, start, {});
    auto with_late = propagate_through_burn(late, target, start, {}, after);
    ASSERT_TRUE(coasted && with_late);
    EXPECT_EQ(coasted->position, with_late->position);
    auto zero = propagate_through_burn(late, kEpoch, start, {}, burn);
    ASSERT_FALSE(zero);
    EXPECT_EQ(zero.error().display(),
              "Maneuver is invalid because backward propagation through a finite burn is not supported");
}

TEST_F(IntegratorTest, HardBurnsOfEveryNearbyLengthAreWalked) {
    // 5e7 N at isp 450 s from 1e5 kg in a 186 km circular orbit: about 0.5 km/s² for some 2.8 s.
    // The burn's length follows the commanded delta-v to the nanosecond, so a dense scan of
    // magnitudes (and of directions and centres, which change the step sequence) puts the arc's
    // end at every rounding of its stage epochs against the end of the thrust. Before stage epochs
    // were counted from the start of each interval, about 1 burn in 270 of such a scan stopped
    // with "Integrator step size 0.000002... is not valid".
    const IntegratorSettings settings = two_body_settings(IntegratorSettings::defaults());
    const double radius = 6378.137 + 186.0;
    const double speed = std::sqrt(kMu / radius);
    const CartesianState start =
        teme_state(kEpoch, {radius * 0.6, radius * 0.8, 0.0}, {-speed * 0.496, speed * 0.372, speed * 0.785});
    FiniteBurn burn;
    burn.thrust = 5.0e7;
    burn.isp = 450.0;
    burn.initial_mass = 1.0e5;
    const double flow = burn.thrust / (burn.isp * 9.80665);
    const Vector3 directions[] = {{0.3, 0.8, 0.5}, {1.0, 0.2, -0.1}, {-0.2, 0.9, 0.3}};
    for (const Vector3& direction : directions) {
        const double length = norm(direction);
        burn.direction = {direction[0] / length, direction[1] / length, direction[2] / length};
        for (const double centre_offset : {60.0, 97.000123457}) {
            const ModifiedJulianDate centre = add_seconds(kEpoch, centre_offset);
            for (int k = -150; k <= 150; ++k) {
                const double dv = 1.695952831991 + 1e-7 * k;  // km/s
                burn.duration = burn.initial_mass * -std::expm1(-dv / (burn.isp * 0.00980665)) / flow;
                burn.start = add_seconds(centre, -burn.duration / 2.0);
                const ModifiedJulianDate after = add_seconds(centre, burn.duration / 2.0 + 1.0);
                Integrator coast(settings), thrust(settings);
                auto without = propagate_to_epoch(coast, after, start, {});
                auto with = propagate_through_burn(thrust, after, start, {}, burn);
                ASSERT_TRUE(without);
                ASSERT_TRUE(with) << "delta-v " << dv << ": " << with.error().display();
                // The thrust is fixed in TEME: the velocity change is the rocket equation's along it,
                // up to the gravity difference over the few km the burn moves the state (a few
                // 1e-5 km/s).
                Vector3 change{};
                for (int i = 0; i < 3; ++i) change[i] = with->velocity->inner[i] - without->velocity->inner[i];
                EXPECT_NEAR(norm(change), dv, 1e-4) << dv;
            }
        }
    }
}

}  // namespace test_propagation_integrator
}  // namespace
}  // namespace velunor::propagation::integrator
