// The SGP4-XP batch: per-target and pair paths give the single-set propagator's states, one result
// per target in order; the whole-request failures with their texts; the log lines.
#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "elements/tle/tle.hpp"
#include "fresh_process.hpp"
#include "propagation/batch_sgp4/xp_batch.hpp"
#include "propagation/sgp4/sgp4.hpp"
#include "test_time_fixtures.hpp"

namespace velunor::propagation {
namespace {
namespace test_batch_sgp4_xp {

using elements::CartesianState;
using elements::Ephemeris;
using time::ModifiedJulianDate;
using time::TimeSpan;
using time::TimeSystem;
using Frame = core::ReferenceFrame;
using Device = gpu::DevicePreference;

// The ISS as an SGP4-XP set (ephemeris type 4) and as the published type-0 set of the same day
// (tests/data/tle/stations_2026-05-30.tle).
constexpr const char* kXp1 = "1 25544U 98067A   26150.51748228  .00011776  00000+0  00000-0 4  9998";
constexpr const char* kIss1 = "1 25544U 98067A   26150.51748228  .00011776  00000+0  21767-3 0  9998";
constexpr const char* kIss2 = "2 25544  51.6337  27.5746 0007245 114.7080 245.4664 15.49496548569014";

SGP4 propagator(const char* line1) {
    return SGP4::create(*elements::TLE::from_lines(line1, kIss2), testing::kFixtureTables).value();
}

struct Fixture {
    SGP4 xp = propagator(kXp1);
    SGP4 gp = propagator(kIss1);
    // Both sides of the element epoch (2026-05-30 12:25 UTC).
    ModifiedJulianDate start{61190, 36'000'000'000'000, TimeSystem::UTC};
    ModifiedJulianDate end{61190, 58'500'000'000'000, TimeSystem::UTC};
    TimeSpan step{0, 1'800'000'000'000};
};

const CoreError* error_of(const BatchXPResult& r) { return std::get_if<CoreError>(&r.outcome); }

TEST(BatchXp, PathsGiveTheSingleSetStates) {
    const Fixture f;
    // A pool of 8 with two targets takes the pair path only when every target is SGP4-XP.
    for (const std::size_t threads : {1u, 8u}) {
        for (const bool with_gp : {false, true}) {
            std::vector<BatchSGP4Member> members{{"xp", &f.xp}, {"second", with_gp ? &f.gp : &f.xp}};
            BatchXP batch = BatchXP::create(members);
            const auto results = xp_batch::propagate_with_threads(batch, f.start, f.end, f.step, Frame::TEME,
                                                                  Device::CPU, threads);
            ASSERT_EQ(results.size(), 2u);
            for (std::size_t t = 0; t < 2; ++t) {
                EXPECT_EQ(results[t].satellite_id, members[t].id);
                const auto* e = std::get_if<Ephemeris>(&results[t].outcome);
                ASSERT_NE(e, nullptr) << error_of(results[t])->display();
                ASSERT_EQ(e->states.size(), 14u);
                EXPECT_EQ(e->norad_id, 99999);
                SGP4 single = *members[t].propagator;
                for (const CartesianState& s : e->states) {
                    const auto expected = single.get_state_at_epoch(s.epoch);
                    ASSERT_TRUE(expected.ok());
                    EXPECT_EQ(s.position.inner, expected->position.inner) << threads << " " << t;
                    EXPECT_EQ(s.velocity->inner, expected->velocity->inner) << threads << " " << t;
                }
                EXPECT_EQ(e->states.front().epoch, f.start);
                EXPECT_EQ(e->states.back().epoch, f.end);
            }
        }
    }
    BatchXPTarget target{"lonely", f.xp};
    const BatchXPResult none = xp_batch::propagate_target(target, {}, Frame::TEME, {});
    ASSERT_NE(error_of(none), nullptr);
    EXPECT_EQ(error_of(none)->display(), "Satellite lonely has neither a TLE nor a Cartesian state");
}

std::string requests_failing_as_a_whole() {
    const Fixture f;
    const auto& recorder = testing::install_log_recorder();
    const std::string target = "velunor::propagation::xp_batch";
    std::vector<BatchSGP4Member> members{{"a", &f.xp}, {"b", &f.gp}};
    BatchXP batch = BatchXP::create(members);
    struct Case {
        TimeSpan step;
        Frame frame;
        Device device;
        const char* text;
    };
    const Case cases[] = {
        {{0, 0}, Frame::TEME, Device::CPU, "Integrator step size 0 is not valid"},
        {{0, -1'000'000'000}, Frame::TEME, Device::Auto, "Integrator step size -1 is not valid"},
        {f.step, Frame::ITRF, Device::GPU,
         "GPU propagation does not support XP GPU output frame ITRF; only TEME is supported"},
        {f.step, Frame::TEME, Device::GPU, "No GPU is available for propagation"},
        {f.step, Frame::RIC, Device::CPU,
         "State conversion failed because TEMEFrameTransform does not support target frame RIC"},
    };
    for (const Case& c : cases) {
        const auto results = batch.propagate(f.start, f.end, c.step, c.frame, c.device);
        if (results.size() != 2 || results[0].satellite_id != "a" || results[1].satellite_id != "b") return "order";
        for (const auto& r : results) {
            if (!error_of(r) || error_of(r)->display() != c.text) return std::string("expected ") + c.text;
        }
    }
    const auto ok = batch.propagate(f.start, f.end, f.step, Frame::TEME, Device::CPU);
    for (const auto& r : ok) {
        if (error_of(r)) return "clean run: " + error_of(r)->display();
    }
    const std::string line = "INFO " + target + ": BatchXP propagating 2 satellites over 0.26 days (14 epochs, frame=";
    std::vector<std::string> records;
    for (const std::string& record : recorder.records()) {
        if (record.find(" " + target + ": ") != std::string::npos) records.push_back(record);
    }
    return testing::compare_records(
        records,
        {"INFO " + target + ": Building BatchXP from 2 XP satellites", line + "ITRF)", line + "TEME)",
         line + "RIC)", line + "TEME)",
         "INFO " + target + ": BatchXP propagation complete: all 2 satellites succeeded"});
}

TEST(BatchXp, RequestsFailingAsAWholeAndLogLines) { EXPECT_IN_FRESH_PROCESS(requests_failing_as_a_whole); }

}  // namespace test_batch_sgp4_xp
}  // namespace
}  // namespace velunor::propagation
