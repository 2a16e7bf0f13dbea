/*
 * Builds the per-epoch force inputs of the GPU integrator on the processor, as one flat float
 * array with a fixed-length record per epoch. A record takes the Earth rotation and the Sun and
 * Moon positions from the processor integrator's services, followed by time values and constants.
 * The batch function loads the shared tables on the calling thread, then lets tasks fill separate
 * parts that are joined in epoch order. One failing epoch fails the whole batch.
 */
#include "gpu/gj8_force_precompute.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

#include "core/thread_pool.hpp"
#include "gpu/ds_host.hpp"
#include "time/calendar.hpp"
#include "time/time_conversions.hpp"

namespace velunor::gpu::gj8_force_precompute {
namespace {

constexpr std::size_t kEpochsPerTask = 256;

void append_pair(std::vector<float>& out, double value) {
    const DsPair pair = ds_split(value);
    out.push_back(pair.hi);
    out.push_back(pair.lo);
}

}  // namespace

// A complete record is 18 floats of rotation, 12 of bodies, then 1 + 2 + 2 + 7 + 6, which makes
// 48. On error `out` is left as long as it was on entry.
Result<bool, CoreError> append_epoch_record(std::vector<float>& out, const time::ModifiedJulianDate& epoch,
                                            const ContextFlags& flags,
                                            propagation::integrator::IntegrationWorkspace& workspace) {
    // The rotation and the bodies come from the processor integrator's own services, so both paths
    // see the same Earth orientation and the same Sun and Moon (the epoch is converted to UTC
    // there, whatever its time system).
    auto earth = propagation::integrator::earth_rotation_at(epoch, workspace);
    if (!earth) return Err{std::move(earth).error()};
    const std::size_t first = out.size();
    for (std::size_t i = 0; i < 3; ++i) {
        for (std::size_t k = 0; k < 3; ++k) append_pair(out, earth->rotation[i][k]);
    }
    for (const auto& [wanted, body] : {std::pair{flags.sun, bodies::CelestialBody::Sun},
                                      std::pair{flags.moon, bodies::CelestialBody::Moon}}) {
        if (!wanted) {
            // A body switched off still takes its six floats, so the fields after it keep their
            // offsets.
            out.insert(out.end(), 6, 0.0F);
            continue;
        }
        auto position = propagation::integrator::body_position(flags.source, body, epoch, workspace);
        if (!position) {
            out.resize(first);
            return Err{std::move(position).error()};
        }
        for (const double x : *position) append_pair(out, x);
    }
    auto tt = time::to_system(epoch, time::TimeSystem::TT);
    // Days from J2000 in TT: MJD 51544.5 gives 0. A failed conversion also gives 0, not an error.
    out.push_back(tt ? static_cast<float>(time::day_count(*tt) + 2400000.5 - 2451545.0) : 0.0F);
    // These values stand when the UTC conversion fails. Otherwise 1 January gives day 1 and 1
    // February gives 31 + 1 = 32.
    float doy = 172.0F;
    float seconds = 43200.0F;
    if (auto utc = time::to_system(epoch, time::TimeSystem::UTC)) {
        const time::CalendarComponents date = time::to_calendar_components(*utc);
        time::CalendarComponents january{};
        january.year = date.year;
        january.month = 1;
        january.day = 1;
        const auto new_year = time::from_calendar_components(january, time::TimeSystem::UTC);
        doy = static_cast<float>(utc->days - new_year.days + 1);
        seconds = static_cast<float>(static_cast<double>(utc->nanoseconds) * 1e-9);
    }
    out.push_back(doy);
    out.push_back(seconds);
    out.insert(out.end(), {150.0F, 150.0F});
    out.insert(out.end(), 7, 4.0F);
    out.insert(out.end(), 6, 0.0F);
    return true;
}

Result<std::vector<float>, CoreError> build_epoch_records(const std::vector<time::ModifiedJulianDate>& epochs,
                                                          const ContextFlags& flags) {
    if (epochs.empty()) return std::vector<float>{};
    {
        // The first record on the calling thread loads the tables the workers then share.
        std::vector<float> scratch;
        propagation::integrator::IntegrationWorkspace workspace;
        // The result is dropped because the first task builds the same epoch again and records its
        // failure.
        static_cast<void>(append_epoch_record(scratch, epochs.front(), flags, workspace));
    }
    // Rounds up: 600 epochs make 3 tasks of 256, 256 and 88.
    const std::size_t tasks = (epochs.size() + kEpochsPerTask - 1) / kEpochsPerTask;
    // Each task writes only the slot of its own index, so the workers need no lock.
    std::vector<std::vector<float>> parts(tasks);
    std::vector<std::optional<CoreError>> errors(tasks);
    core::parallel_for(tasks, [&](std::size_t t) {
        propagation::integrator::IntegrationWorkspace workspace;
        const std::size_t begin = t * kEpochsPerTask;
        const std::size_t end = std::min(begin + kEpochsPerTask, epochs.size());
        std::vector<float>& part = parts[t];
        part.reserve((end - begin) * kEpochDataStride);
        for (std::size_t i = begin; i < end; ++i) {
            auto appended = append_epoch_record(part, epochs[i], flags, workspace);
            if (!appended) {
                errors[t] = std::move(appended).error();
                return;
            }
        }
    });
    // Scanned in task order, so with several failures the lowest failing task's error is returned,
    // whichever finished first.
    for (auto& error : errors) {
        if (error) return Err{std::move(*error)};
    }
    std::vector<float> records;
    records.reserve(epochs.size() * kEpochDataStride);
    for (const auto& part : parts) records.insert(records.end(), part.begin(), part.end());
    return records;
}

}  // namespace velunor::gpu::gj8_force_precompute
