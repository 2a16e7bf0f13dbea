// The batch integrator: its log line, its grid, roster order with a failing satellite in place,
// agreement with one integrator marching the same grid, and the call-wide failures. Run in fresh
// processes on tests/data/sun_moon, a data directory with the tabulated Sun and Moon the presets read.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <variant>

#include "fresh_process.hpp"
#include "propagation/batch_integrator.hpp"
#include "propagation/integrator/integrator.hpp"

namespace velunor::propagation {
namespace {
namespace test_propagation_batch_integrator {

using elements::CartesianState;
using elements::CartesianVector;
using time::ModifiedJulianDate;
using time::TimeSystem;

// Both the epoch of each satellite's state and the start of each grid, so the first grid epoch is
// the entry's own epoch.
const ModifiedJulianDate kStart{57540, 0, TimeSystem::UTC};  // 2016-06-01, inside the tables

// Sets variables for the whole process, so it has to run before anything reads the data tables.
// The final 1 overwrites values inherited from the caller's environment.
void use_sun_moon_data() {
    ::setenv("VELUNOR_ASSET_DIRECTORY", VELUNOR_TEST_DATA_DIR "sun_moon", 1);
    ::setenv("VELUNOR_DATA_AUTO_UPDATE", "false", 1);
}

// Builds a circular orbit: the position lies on x and the velocity in the y-z plane, at right
// angles to it. Because 0.6² + 0.8² = 1, the speed stays v; at 6878 km that is about 7.61 km/s,
// split into 4.57 and 6.09. Without a velocity the optional stays empty, which makes the entry
// fail.
BatchSatellite satellite(std::string id, double radius, bool with_velocity = true) {
    BatchSatellite entry;
    entry.satellite_id = std::move(id);
    entry.state.epoch = kStart;
    entry.state.position = {{radius, 0.0, 0.0}};
    const double v = std::sqrt(398600.4415 / radius);
    if (with_velocity) entry.state.velocity = CartesianVector{{0.0, 0.6 * v, 0.8 * v}};
    return entry;
}

// Returns an empty string when all checks hold, otherwise a short name for the first one that
// failed.
std::string roster_order_log_and_grid() {
    use_sun_moon_data();
    // Installed before the propagation, so that the batch's log line is captured.
    const auto& recorder = testing::install_log_recorder();
    BatchIntegrator batch = BatchIntegrator::create(frames::PerformancePriority::Balanced, false);
    // The entry without a velocity sits in the middle, so the checks show that a failure keeps its
    // slot and does not stop the satellite after it.
    batch.satellites = {satellite("a", 6878.0), satellite("broken", 7000.0, false), satellite("c", 7200.0)};
    const ModifiedJulianDate end{57540, 100'000'000'000, TimeSystem::UTC};
    const auto results = propagate_ephemeris(batch, kStart, end, {0, 30'000'000'000}, core::ReferenceFrame::TEME,
                                             gpu::DevicePreference::CPU);
    if (results.size() != 3 || results[0].satellite_id != "a" || results[1].satellite_id != "broken" ||
        results[2].satellite_id != "c") {
        return "roster order";
    }
    const auto* broken = std::get_if<CoreError>(&results[1].outcome);
    if (broken == nullptr || broken->display() != "Propagation requires a velocity state") return "broken entry";
    const auto* c = std::get_if<elements::Ephemeris>(&results[2].outcome);
    // 100 s in 30 s steps gives epochs at 0, 30, 60, 90 and 100 s: the end is added as a shorter
    // last step.
    if (c == nullptr || c->states.size() != 5) return "five states";
    if (c->states.back().epoch != end || c->states[3].epoch != ModifiedJulianDate{57540, 90'000'000'000}) {
        return "grid epochs";
    }
    // One integrator marching the grid gives the same states.
    integrator::Integrator single(batch.settings);
    CartesianState state = batch.satellites[2].state;
    // Index 0 is the start itself, so marching begins at 1, each step continuing from the previous
    // result. The tolerance is 1 mm, on the x component.
    for (std::size_t k = 1; k < c->states.size(); ++k) {
        auto next = integrator::propagate_to_epoch(single, c->states[k].epoch, state, {});
        if (!next) return "single: " + next.error().display();
        state = *next;
        if (std::abs(state.position.inner[0] - c->states[k].position.inner[0]) > 1e-6) return "state differs";
    }
    // 100 s is about 0.0012 days and prints as 0.00. The count of 3 includes the satellite that
    // fails.
    const std::string batch_line =
        "INFO velunor::propagation::batch_integrator: BatchIntegrator propagating 3 satellites over 0.00 days "
        "(5 epochs, frame=TEME)";
    bool seen = false;
    for (const std::string& record : recorder.records()) seen = seen || record == batch_line;
    if (!seen) return testing::compare_records(recorder.records(), {batch_line});

    // A zero step: every entry fails, and nothing is logged.
    const auto before = recorder.records().size();
    // The entry without a velocity must report the step size too, so the step is checked before
    // the state.
    const auto zero = propagate_ephemeris(batch, kStart, end, {0, 0}, core::ReferenceFrame::TEME,
                                          gpu::DevicePreference::CPU);
    for (const auto& result : zero) {
        const auto* error = std::get_if<CoreError>(&result.outcome);
        if (error == nullptr || error->display() != "Integrator step size 0 is not valid") return "zero step";
    }
    if (recorder.records().size() != before) return "a zero step logged";
    batch.satellites.clear();
    if (!propagate_ephemeris(batch, kStart, end, {0, 30'000'000'000}, core::ReferenceFrame::TEME,
                             gpu::DevicePreference::CPU)
             .empty()) {
        return "empty roster";
    }
    return "";
}

TEST(BatchIntegrator, RosterOrderLogAndGrid) { EXPECT_IN_FRESH_PROCESS(roster_order_log_and_grid); }

// No GPU may be present here: the checks expect the refusal for a missing one.
std::string devices() {
    use_sun_moon_data();
    BatchIntegrator batch = BatchIntegrator::create(frames::PerformancePriority::Balanced, true);
    batch.settings.force_model.drag_model = bodies::DragModel::HarrisPriester;
    batch.satellites = {satellite("a", 6878.0)};
    const ModifiedJulianDate end{57540, 60'000'000'000, TimeSystem::UTC};
    // Captures batch by reference, so later changes to its settings reach the next run.
    const auto run = [&](gpu::DevicePreference device) {
        return propagate_ephemeris(batch, kStart, end, {0, 30'000'000'000}, core::ReferenceFrame::TEME, device);
    };
    // Kept in a variable because the error pointer below points into it.
    const auto gpu_refused = run(gpu::DevicePreference::GPU);
    const auto* refused = std::get_if<CoreError>(&gpu_refused[0].outcome);
    if (refused == nullptr || refused->display() != "GPU propagation does not support drag model HarrisPriester (GPU "
                                                    "supports NRLMSISE-00 only in Phase 2)") {
        return "drag gate";
    }
    // Auto accepts the same drag model that an explicit GPU request refuses.
    if (!std::holds_alternative<elements::Ephemeris>(run(gpu::DevicePreference::Auto)[0].outcome)) return "auto";
    // The drag refusal comes before the search for a device, so drag must be off for the missing
    // GPU to be reported.
    batch.settings.force_model.include_drag = false;
    const auto unavailable = run(gpu::DevicePreference::GPU);
    const auto* none = std::get_if<CoreError>(&unavailable[0].outcome);
    if (none == nullptr || none->display() != "No GPU is available for propagation") return "no GPU";
    if (!std::holds_alternative<elements::Ephemeris>(run(gpu::DevicePreference::Auto)[0].outcome)) return "fallback";
    return "";
}

TEST(BatchIntegrator, DeviceChoiceWithoutAGpu) { EXPECT_IN_FRESH_PROCESS(devices); }

}  // namespace test_propagation_batch_integrator
}  // namespace
}  // namespace velunor::propagation
