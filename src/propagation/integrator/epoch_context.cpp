// The epoch context of the force evaluation: the shared grid table, the workspace memos, and the
// Earth rotation and body positions computed from the tables.
#include "propagation/integrator/epoch_context.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "core/thread_pool.hpp"
#include "elements/sun_moon.hpp"
#include "eop/epoch_numbers.hpp"
#include "frames/teme.hpp"
#include "eop/leap_seconds.hpp"
#include "eop/time_conversions.hpp"

namespace velunor::propagation::integrator {
namespace {

using time::ModifiedJulianDate;

constexpr std::int64_t kMaxTableDays = 100'000;

[[nodiscard]] std::uint32_t body_tag(bodies::CelestialBody body, bool horizons) noexcept {
    return static_cast<std::uint32_t>(body) * 2u + (horizons ? 1u : 0u);
}

// The rotation computed from the tables (steps 3 to 7 of the lookup), without any memo.
[[nodiscard]] Result<EarthRotation, CoreError> compute_rotation(const ModifiedJulianDate& epoch,
                                                                eop::FinalsStencilCache& finals_cache) {
    auto utc = time::to_system(epoch, time::TimeSystem::UTC);
    if (!utc) {
        // Only the leap-second table stands between TT, TAI or GPS and UTC: a failure there is not
        // the Earth-orientation table's.
        if (eop::leap_seconds::is_table_failure(utc.error())) {
            return Err{CoreError::generic("Leap-second data is unavailable for propagation: UTC conversion failed: " +
                                          utc.error().display())};
        }
        return Err{CoreError::eop_unavailable("UTC conversion failed: " + utc.error().display())};
    }
    const double mjd_utc = time::day_count(*utc);
    auto eop = eop::finals_1980::lookup_cached(mjd_utc, finals_cache);
    if (!eop) return Err{CoreError::eop_unavailable("Finals 1980 lookup failed: " + eop.error().display())};
    const double mjd_ut1 = mjd_utc + eop->ut1_utc / time::kNanosPerDayF64;
    const Matrix3 rotation = frames::multiply(
        frames::multiply(frames::rotation_y(-eop->polar_x), frames::rotation_x(-eop->polar_y)),
        frames::rotation_z(frames::teme::gmst(mjd_ut1)));  // the frames library's GMST, to the bit
    return EarthRotation{rotation, mjd_utc};
}

// The tabulated position of a body at an epoch (converted to UTC), or none.
[[nodiscard]] std::optional<Vector3> tabulated_body(const elements::Ephemeris* table, const ModifiedJulianDate& epoch) {
    if (table == nullptr) return std::nullopt;
    auto utc = time::to_system(epoch, time::TimeSystem::UTC);
    if (!utc) return std::nullopt;
    auto position = table->position_at_epoch(*utc);
    if (!position) return std::nullopt;
    return position->inner;
}

// start + k·spacing, exactly (a zero spacing keeps every grid point at the start).
[[nodiscard]] ModifiedJulianDate grid_epoch(const ModifiedJulianDate& start, std::int64_t spacing, std::size_t k) {
    const __int128 offset = static_cast<__int128>(spacing) * static_cast<__int128>(k);
    const auto days = static_cast<std::int64_t>(offset / time::kNanosPerDay);
    const auto nanoseconds = static_cast<std::int64_t>(offset % time::kNanosPerDay);
    return start + time::TimeSpan{days, nanoseconds};
}

}  // namespace

std::optional<std::size_t> EpochContextTable::index_of(const ModifiedJulianDate& epoch) const noexcept {
    // Grid epochs are counted in the start's time system; another system's day and nanosecond
    // counts name another instant.
    if (spacing <= 0 || epoch.time_system != start.time_system) return std::nullopt;
    const std::int64_t days = epoch.days - start.days;
    if (days < 0 || days > kMaxTableDays) return std::nullopt;
    const std::int64_t offset = days * time::kNanosPerDay + (epoch.nanoseconds - start.nanoseconds);
    if (offset < 0 || offset % spacing != 0) return std::nullopt;
    const auto index = static_cast<std::uint64_t>(offset / spacing);
    if (index >= rotations.size()) return std::nullopt;
    return static_cast<std::size_t>(index);
}

std::shared_ptr<const EpochContextTable> build_epoch_context_table(const ModifiedJulianDate& start,
                                                                   const ModifiedJulianDate& end,
                                                                   double step_seconds, bool tabulate_bodies) {
    auto table = std::make_shared<EpochContextTable>();
    table->start = start;
    table->spacing = std::isnan(step_seconds) ? 0 : time::round_to_nanoseconds(step_seconds * 1e9);

    double quotient = 0.0;
    if (auto span = time::difference(end, start)) quotient = time::in_seconds(*span) / step_seconds;
    std::size_t n = 1;
    if (quotient > 0.0 && std::isfinite(quotient)) {
        const double points = std::ceil(quotient) + 1.0;
        n = points >= static_cast<double>(kMaxContextTableEntries) ? kMaxContextTableEntries
                                                                   : static_cast<std::size_t>(points);
    }
    table->rotations.assign(n, std::nullopt);
    if (tabulate_bodies) {
        table->sun.assign(n, std::nullopt);
        table->moon.assign(n, std::nullopt);
    }
    // Loaded here, on the calling thread, so that no worker reads a file.
    const elements::Ephemeris* sun = tabulate_bodies ? bodies::celestial_table(bodies::sun_table()) : nullptr;
    const elements::Ephemeris* moon = tabulate_bodies ? bodies::celestial_table(bodies::moon_table()) : nullptr;

    EpochContextTable& out = *table;
    const auto fill = [&](std::size_t begin, std::size_t stop) {
        eop::FinalsStencilCache finals_cache;
        for (std::size_t k = begin; k < stop; ++k) {
            const ModifiedJulianDate epoch = grid_epoch(start, out.spacing, k);
            if (auto rotation = compute_rotation(epoch, finals_cache)) out.rotations[k] = rotation->rotation;
            if (tabulate_bodies) {
                out.sun[k] = tabulated_body(sun, epoch);
                out.moon[k] = tabulated_body(moon, epoch);
            }
        }
    };
    if (n <= 511) {
        fill(0, n);
    } else {
        const std::size_t threads = std::max<std::size_t>(core::thread_count(), 1);
        const std::size_t chunk = (n + threads - 1) / threads;
        const std::size_t chunks = (n + chunk - 1) / chunk;
        core::parallel_for(chunks, [&](std::size_t c) { fill(c * chunk, std::min(n, (c + 1) * chunk)); });
    }
    return table;
}

void IntegrationWorkspace::reset(std::shared_ptr<const EpochContextTable> context_table) noexcept {
    density.valid = false;
    inclination.reset();
    tide.valid = false;
    sun_cache.valid = false;
    moon_cache.valid = false;
    space_weather.valid = false;
    third_body.valid = false;
    rotation_memo.clear();
    position_memo.clear();
    finals_cache = eop::FinalsStencilCache{};
    table = std::move(context_table);
}

Result<EarthRotation, CoreError> earth_rotation_at(const ModifiedJulianDate& epoch, IntegrationWorkspace& workspace) {
    if (workspace.table) {
        if (auto index = workspace.table->index_of(epoch)) {
            if (const auto& rotation = workspace.table->rotations[*index]) {
                return EarthRotation{*rotation, std::nullopt};
            }
        }
    }
    const EpochKey key = EpochKey::of(epoch);
    if (const Matrix3* memo = workspace.rotation_memo.find(key)) return EarthRotation{*memo, std::nullopt};
    auto computed = compute_rotation(epoch, workspace.finals_cache);
    if (!computed) return computed;
    workspace.rotation_memo.insert(key, computed->rotation);
    return computed;
}

Result<Vector3, CoreError> body_position(bodies::EphemerisSource source, bodies::CelestialBody body,
                                         const ModifiedJulianDate& epoch, IntegrationWorkspace& workspace) {
    const bool horizons = source == bodies::EphemerisSource::Horizons;
    const bool is_sun = body == bodies::CelestialBody::Sun;
    if (horizons && workspace.table) {
        const auto& list = is_sun ? workspace.table->sun : workspace.table->moon;
        if (!list.empty()) {
            if (auto index = workspace.table->index_of(epoch)) {
                if (const auto& position = list[*index]) return *position;
            }
        }
    }
    IntegrationWorkspace::BodyCache& cache = is_sun ? workspace.sun_cache : workspace.moon_cache;
    if (cache.valid && cache.epoch == epoch && cache.horizons == horizons) return cache.position;
    const EpochKey key = EpochKey::of(epoch, body_tag(body, horizons));
    if (const Vector3* memo = workspace.position_memo.find(key)) {
        cache = {true, epoch, horizons, *memo};
        return *memo;
    }
    const auto priority = horizons ? frames::PerformancePriority::Precision : frames::PerformancePriority::Speed;
    const auto position = is_sun ? bodies::Sun::get_position_at_epoch(epoch, priority)
                                 : bodies::Moon::get_position_at_epoch(epoch, priority);
    if (!position) {
        // A table that is present but unusable (a record that does not read, a body at a distance it
        // never has) is refused by its file and line; a missing one by its body alone. One whose
        // epochs the leap-second table could not convert is refused by that table.
        if (horizons) {
            if (auto refusal = bodies::table_refusal(is_sun ? bodies::sun_table() : bodies::moon_table())) {
                if (refusal->leap_seconds) {
                    return Err{CoreError::generic("Leap-second data is unavailable for propagation: " + refusal->text)};
                }
                return Err{CoreError::generic(fmt::format("{} ephemeris data is unavailable for propagation: {}",
                                                          is_sun ? "Sun" : "Moon", refusal->text))};
            }
        }
        // The analytic series fails only when the epoch cannot reach TT: a time-table refusal
        // (tai-utc.dat damaged or missing), which names its file.
        if (auto tt = time::to_system(epoch, time::TimeSystem::TT); !tt) {
            return Err{CoreError::generic(fmt::format("Leap-second data is unavailable for propagation: the {} "
                                                      "position needs TT: {}",
                                                      is_sun ? "Sun" : "Moon", tt.error().display()))};
        }
        return Err{is_sun ? CoreError::ephemeris_unavailable("Sun") : CoreError::ephemeris_unavailable("Moon")};
    }
    workspace.position_memo.insert(key, position->inner);
    cache = {true, epoch, horizons, position->inner};
    return position->inner;
}

}  // namespace velunor::propagation::integrator
