// Preparation of observation sets for residuals (epoch order without conversion, stable for equal
// epochs, the failure first in epoch order), the span ephemeris of a numerically integrated
// satellite, and the measurement weights of the weighted RMS.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "estimation/satellite/residuals.hpp"
#include "estimation/measurement_weights.hpp"
#include "frames_fixtures.hpp"

namespace {
namespace test_bodies_satellite_residuals {

using velunor::bodies::PreparedObservations;
using velunor::core::ReferenceFrame;
using velunor::estimation::MeasurementChannel;
using velunor::estimation::Observation;
using velunor::time::ModifiedJulianDate;
using velunor::time::TimeSpan;
using velunor::time::TimeSystem;

Observation observation(ModifiedJulianDate epoch, std::string id, ReferenceFrame frame = ReferenceFrame::TEME) {
    Observation o;
    o.id = std::move(id);
    o.topocentric_state.epoch = epoch;
    o.topocentric_state.reference_frame = frame;
    o.topocentric_state.origin_state.epoch = epoch;
    o.topocentric_state.origin_state.reference_frame = frame;
    o.topocentric_state.elements.right_ascension = 0.1;
    o.topocentric_state.elements.declination = 0.2;
    return o;
}

std::vector<std::string> ids(const PreparedObservations& prepared) {
    std::vector<std::string> out;
    for (const Observation& o : prepared.observations) out.push_back(o.id);
    return out;
}

TEST(PreparedObservations, SortsByDaysThenNanosecondsThenTimeSystemStably) {
    // TAI sorts after UTC at the same numbers although it is the earlier instant: nothing converts.
    const std::vector<Observation> input = {
        observation({60000, 5, TimeSystem::TAI}, "tai"), observation({60000, 5, TimeSystem::UTC}, "utc-a"),
        observation({59999, 9, TimeSystem::UTC}, "day-before"), observation({60000, 5, TimeSystem::UTC}, "utc-b"),
        observation({60000, 4, TimeSystem::GPS}, "ns-before")};
    auto prepared = PreparedObservations::make(input);
    ASSERT_TRUE(prepared);
    EXPECT_EQ(ids(*prepared), (std::vector<std::string>{"day-before", "ns-before", "utc-a", "utc-b", "tai"}));
    EXPECT_EQ(prepared->input_index, (std::vector<std::size_t>{2, 4, 1, 3, 0}));
    EXPECT_FALSE(prepared->in_input_order);
    EXPECT_EQ(prepared->count, 5u);
    EXPECT_EQ(prepared->earliest_epoch, (ModifiedJulianDate{59999, 9, TimeSystem::UTC}));
    EXPECT_EQ(prepared->latest_epoch, (ModifiedJulianDate{60000, 5, TimeSystem::TAI}));
}

TEST(PreparedObservations, EmptyAndOrderedInputs) {
    auto empty = PreparedObservations::make({});
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->count, 0u);
    EXPECT_FALSE(empty->earliest_epoch);
    EXPECT_FALSE(empty->latest_epoch);
    EXPECT_TRUE(empty->in_input_order);

    const std::vector<Observation> ordered = {observation({60000, 0, TimeSystem::UTC}, "a"),
                                              observation({60000, 0, TimeSystem::UTC}, "b")};
    auto prepared = PreparedObservations::make(ordered);
    ASSERT_TRUE(prepared);
    EXPECT_TRUE(prepared->in_input_order);
    EXPECT_EQ(ids(*prepared), (std::vector<std::string>{"a", "b"}));
}

TEST(PreparedObservations, ReportsTheFailureFirstInEpochOrder) {
    // J2000 observations outside the Earth-orientation fixture tables cannot be carried into TEME,
    // each failing with its own date in the text. Many good observations spread the conversions
    // over the workers; the two failing ones come last in input order, the later date first.
    ASSERT_TRUE(velunor::testing::load_fixture_tables());
    std::vector<Observation> input;
    for (int i = 0; i < 200; ++i) input.push_back(observation({60000, 1000 + i, TimeSystem::UTC}, "ok"));
    const Observation late = observation({59500, 0, TimeSystem::UTC}, "late", ReferenceFrame::J2000);
    const Observation early = observation({59000, 0, TimeSystem::UTC}, "early", ReferenceFrame::J2000);
    input.push_back(late);
    input.push_back(early);
    auto early_alone = PreparedObservations::make(std::vector<Observation>{early});
    auto late_alone = PreparedObservations::make(std::vector<Observation>{late});
    ASSERT_FALSE(early_alone);
    ASSERT_FALSE(late_alone);
    ASSERT_NE(early_alone.error(), late_alone.error());
    for (int run = 0; run < 5; ++run) {
        auto prepared = PreparedObservations::make(input);
        ASSERT_FALSE(prepared);
        EXPECT_EQ(prepared.error(), early_alone.error());
    }
}

TEST(MeasurementWeights, ChannelsInOrderWithTheirWeights) {
    Observation o = observation({60000, 0, TimeSystem::UTC}, "w");
    auto& e = o.topocentric_state.elements;
    e.declination = std::acos(0.5);  // s = 0.5
    e.range = 7000.0;
    e.right_ascension_rate = 1e-3;
    o.sensor.angular_noise = 1e-4;
    o.sensor.range_noise = std::nan("");  // not a usable figure: weight 1
    o.sensor.angular_rate_noise = 2e-5;
    o.signal_measurement.emplace();
    o.signal_measurement->tdoa = 1e-6;
    o.signal_measurement->fdoa = 3.0;  // no transmission frequency: not a channel
    o.sensor.tdoa_noise = 0.0;         // not positive: weight 1

    const auto w = velunor::estimation::observation::measurement_weights(o);
    ASSERT_EQ(w.count, 5u);
    const MeasurementChannel expected[] = {MeasurementChannel::RightAscension, MeasurementChannel::Declination,
                                           MeasurementChannel::Range, MeasurementChannel::RightAscensionRate,
                                           MeasurementChannel::Tdoa};
    const double values[] = {0.1, std::acos(0.5), 7000.0, 1e-3, 1e-6};
    const double weights[] = {1.0 / (2e-4 * 2e-4), 1.0 / (1e-4 * 1e-4), 1.0, 1.0 / (4e-5 * 4e-5), 1.0};
    for (std::size_t i = 0; i < w.count; ++i) {
        EXPECT_EQ(w.channels[i], expected[i]) << i;
        EXPECT_DOUBLE_EQ(w.values[i], values[i]) << i;
        EXPECT_NEAR(w.weights[i], weights[i], 1e-6 * weights[i]) << i;
    }

    o.signal_measurement->transmission_frequency = 1e9;
    EXPECT_EQ(velunor::estimation::observation::measurement_weights(o).count, 6u);
    o.topocentric_state.elements = {};
    o.signal_measurement.reset();
    EXPECT_EQ(velunor::estimation::observation::measurement_weights(o).count, 0u);
}

// Two-body settings (degree 0 of EGM96 alone) so that integration needs no data beyond the
// Earth-orientation fixture tables.
velunor::bodies::Satellite two_body_leo(ModifiedJulianDate epoch) {
    velunor::elements::CartesianState state;
    state.epoch = epoch;
    state.position = {{6778.0, 0.0, 0.0}};
    state.velocity = velunor::elements::CartesianVector{{0.0, 5.0, 5.8}};
    velunor::bodies::Satellite s = velunor::bodies::Satellite{}.with_cartesian_state(state);
    auto& model = s.integrator.settings.force_model;
    model.gravity_order = 0;
    model.use_adaptive_gravity = false;
    model.third_bodies.clear();
    model.use_srp = false;
    model.include_tides = false;
    model.include_drag = false;
    return s;
}

Observation geocentric(ModifiedJulianDate epoch) {
    Observation o = observation(epoch, "g");
    o.topocentric_state.origin_state.velocity = velunor::elements::CartesianVector{};
    o.topocentric_state.elements = {7000.0, std::nullopt, 0.5, 0.4, std::nullopt, std::nullopt};
    return o;
}

TEST(SatelliteResiduals, IntegratedSatelliteSpanEphemerisMatchesPropagatedCopiesAndChangesNothing) {
    ASSERT_TRUE(velunor::testing::load_fixture_tables());
    const ModifiedJulianDate epoch{57750, 0, TimeSystem::UTC};
    const velunor::bodies::Satellite s = two_body_leo(epoch);
    std::vector<Observation> observations;
    for (double seconds : {600.0, 60.0, 300.0, 45.0}) {
        observations.push_back(geocentric(epoch + TimeSpan::from_seconds(seconds)));
    }
    // Several observations: one span ephemeris integrated at most 30 s apart, then interpolated.
    auto batch = velunor::bodies::satellite::get_residuals(s, observations);
    ASSERT_TRUE(batch) << batch.error();
    // One observation at a time: a copy propagated straight to the epoch.
    const auto single = velunor::bodies::satellite::get_residuals_per_observation(s, observations);
    ASSERT_EQ(batch->size(), observations.size());
    for (std::size_t i = 0; i < observations.size(); ++i) {
        ASSERT_TRUE(single[i]) << single[i].error();
        EXPECT_EQ((*batch)[i].epoch, observations[i].topocentric_state.epoch);
        // Interpolation between 30-s knots of a LEO arc: well below a metre.
        EXPECT_NEAR(*(*batch)[i].range, *single[i]->range, 1e-4) << i;
        EXPECT_NEAR(*(*batch)[i].cross_line_of_sight, *single[i]->cross_line_of_sight, 1e-4) << i;
    }
    EXPECT_FALSE(s.ephemeris);
    EXPECT_FALSE(s.last_integrated_state);

    // A satellite without an orbit: the dispatcher's display text, whichever statistic asks.
    velunor::bodies::Satellite none;
    none.id = "lost";
    auto failed = velunor::bodies::satellite::rms(none, observations);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "Satellite lost has neither a TLE nor a Cartesian state");
}

}  // namespace test_bodies_satellite_residuals
}  // namespace

namespace {
namespace test_bodies_satellite_residuals {

// A residual without a range rate under weights for right ascension, declination, range rate and
// right-ascension rate: each present component meets its own channel's weight; the range-rate
// weight is dropped rather than passed on to the right-ascension rate.
TEST(WeightedRms, PairsWeightsWithTheirOwnChannels) {
    velunor::estimation::ObservationResidual residual;
    residual.right_ascension = 0.001;
    residual.declination = -0.002;
    residual.right_ascension_rate = 3e-5;
    velunor::estimation::MeasurementWeights weights;
    weights.count = 4;
    weights.channels = {MeasurementChannel::RightAscension, MeasurementChannel::Declination,
                        MeasurementChannel::RangeRate, MeasurementChannel::RightAscensionRate};
    weights.weights = {1e6, 4e6, 1e2, 1e8};
    const auto [sum, count] = velunor::bodies::satellite::weighted_square_sum(residual, weights);
    EXPECT_EQ(count, 3u);
    EXPECT_NEAR(sum, 1e6 * 1e-6 + 4e6 * 4e-6 + 1e8 * 9e-10, 1e-12 * 17.09);
}

}  // namespace test_bodies_satellite_residuals
}  // namespace
