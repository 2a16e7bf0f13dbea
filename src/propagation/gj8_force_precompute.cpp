#include "propagation/gj8_force_precompute.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

#include "core/thread_pool.hpp"
#include "environment/atmosphere/atmosphere_model.hpp"
#include "environment/atmosphere/nrlmsise/nrlmsise00_density.hpp"
#include "eop/calendar.hpp"
#include "eop/time_conversions.hpp"
#include "gpu/ds_host.hpp"

namespace velunor::gpu::gj8_force_precompute {
namespace {

constexpr std::size_t kEpochsPerTask = 256;

void append_pair(std::vector<float>& out, double value) {
    const DsPair pair = ds_split(value);
    out.push_back(pair.hi);
    out.push_back(pair.lo);
}

// The NRLMSISE-00 inputs of the 3-hour UTC slot holding the MJD, looked up once per slot through
// the workspace: the slot's window where every row it needs exists, else the direct lookup with
// its substitutions (none when the day itself is missing) — the processor drag's inputs.
const std::optional<bodies::atmosphere::NrlmsiseSpaceWeather>& space_weather(
    double mjd_utc, propagation::integrator::IntegrationWorkspace& workspace) {
    double hour = std::fmod((mjd_utc - std::trunc(mjd_utc)) * 24.0, 24.0);
    if (hour < 0.0) hour += 24.0;
    const auto slot = static_cast<std::int64_t>(std::floor(hour / 3.0));
    const auto day = static_cast<std::int64_t>(std::floor(mjd_utc));
    auto& memo = workspace.space_weather;
    if (!memo.valid || memo.day != day || memo.slot != slot) {
        if (auto window = bodies::atmosphere::NrlmsiseApWindow::build(mjd_utc)) {
            memo.inputs = window->inputs_at(mjd_utc);
        } else {
            memo.inputs = bodies::atmosphere::nrlmsise_inputs_at(mjd_utc);
        }
        memo.valid = true;
        memo.day = day;
        memo.slot = slot;
    }
    return memo.inputs;
}

}  // namespace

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
    out.push_back(tt ? static_cast<float>(time::day_count(*tt) + 2400000.5 - 2451545.0) : 0.0F);
    float doy = 172.0F;
    float seconds = 43200.0F;
    std::optional<double> utc_mjd;
    if (auto utc = time::to_system(epoch, time::TimeSystem::UTC)) {
        utc_mjd = time::day_count(*utc);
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
    std::optional<bodies::atmosphere::NrlmsiseSpaceWeather> inputs;
    if (flags.nrlmsise && utc_mjd) {
        inputs = space_weather(*utc_mjd, workspace);
        // As the processor drag: a loaded table that cannot give the inputs refuses the records.
        if (!inputs) {
            if (auto refusal = bodies::atmosphere::nrlmsise_inputs_refusal(*utc_mjd)) {
                out.resize(first);
                return Err{CoreError::generic("Space-weather data is unavailable for propagation: " + *refusal)};
            }
        } else if (auto refusal = bodies::atmosphere::nrlmsise_range_refusal(*inputs, *utc_mjd)) {
            out.resize(first);
            return Err{CoreError::generic("Space-weather data is unavailable for propagation: " + *refusal)};
        }
    }
    if (inputs) {
        out.insert(out.end(), {static_cast<float>(inputs->f107a), static_cast<float>(inputs->f107)});
        for (const double ap : inputs->ap_a) out.push_back(static_cast<float>(ap));
    } else {
        out.insert(out.end(), {150.0F, 150.0F});
        out.insert(out.end(), 7, 4.0F);
    }
    out.insert(out.end(), 6, 0.0F);
    return true;
}

Result<std::vector<float>, CoreError> build_epoch_records(const std::vector<time::ModifiedJulianDate>& epochs,
                                                          const ContextFlags& flags) {
    if (epochs.empty()) return std::vector<float>{};
    // A space-weather file that is present but refused as damaged fails the records by its name
    // and line, as the processor drag does, instead of the default inputs standing in for it.
    if (flags.nrlmsise) {
        if (auto refusal = bodies::atmosphere::damaged_inputs(bodies::DragModel::NRLMSISE00, true)) {
            return Err{CoreError::generic("Space-weather data is unavailable for propagation: " + *refusal)};
        }
    }
    {
        // The first record on the calling thread loads the tables the workers then share.
        std::vector<float> scratch;
        propagation::integrator::IntegrationWorkspace workspace;
        static_cast<void>(append_epoch_record(scratch, epochs.front(), flags, workspace));
    }
    const std::size_t tasks = (epochs.size() + kEpochsPerTask - 1) / kEpochsPerTask;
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
    for (auto& error : errors) {
        if (error) return Err{std::move(*error)};
    }
    std::vector<float> records;
    records.reserve(epochs.size() * kEpochDataStride);
    for (const auto& part : parts) records.insert(records.end(), part.begin(), part.end());
    return records;
}

}  // namespace velunor::gpu::gj8_force_precompute
