#include "elements/sun_moon.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <memory>
#include <mutex>
#include <numbers>
#include <utility>

#include <fmt/format.h>

#include "core/host_lock.hpp"
#include "core/log.hpp"
#include "core/posix_file.hpp"
#include "data/data_directory.hpp"
#include "environment/acceleration_functions.hpp"
#include "environment/gravity_tables.hpp"
#include "eop/leap_seconds.hpp"
#include "eop/time_conversions.hpp"

namespace velunor::bodies {

struct CelestialTable {
    CelestialTable(std::string_view body, std::string_view file) noexcept : body_name(body), file_name(file) {}

    const std::string_view body_name;
    const std::string_view file_name;
    // Written once, never replaced or freed; readers that find it set use it without locking.
    std::atomic<const elements::Ephemeris*> table{nullptr};
    // Taken only while the lazy accessor reads the file; guards `failed_path`.
    std::mutex mutex;
    // The path of the last lazy load that failed: the accessor does not read it again.
    std::optional<std::filesystem::path> failed_path;
    // Why that load failed when the file was there (damaged, not missing); guarded by `mutex`.
    std::optional<TableRefusal> refusal;
};

namespace {

constexpr const char* kLogTarget = "velunor::bodies";
constexpr double kDegreesToRadians = 0.017453292519943295;

// Keeps the first table stored and records when; a later table (a concurrent preload that lost
// the race) is discarded.
const elements::Ephemeris* store(CelestialTable& table, elements::Ephemeris loaded) {
    auto owned = std::make_unique<const elements::Ephemeris>(std::move(loaded));
    const elements::Ephemeris* expected = nullptr;
    if (table.table.compare_exchange_strong(expected, owned.get(), std::memory_order_acq_rel)) {
        data::record_table_loaded(table.file_name, std::chrono::system_clock::now());
        VELUNOR_LOG(log::Level::Debug, kLogTarget, "{} table loaded: {} records", table.body_name,
                    owned->states.size());
        return owned.release();
    }
    return expected;
}

std::filesystem::path table_path(const CelestialTable& table) {
    return data::resolve_data_dir() / std::filesystem::path(table.file_name);
}

// 0 <= result < 360.
double reduce_degrees(double degrees) noexcept {
    double r = std::fmod(degrees, 360.0);
    if (r < 0.0) r += 360.0;
    return r;
}

// Days since J2000.0 (JD 2451545.0 TT), formed from the whole days and the fraction separately
// so that the day number does not swallow the fraction's digits.
std::optional<double> days_since_j2000_tt(const time::ModifiedJulianDate& epoch) {
    const auto tt = time::to_system(epoch, time::TimeSystem::TT);
    if (!tt) return std::nullopt;
    return static_cast<double>(tt->days - 51544) - 0.5 + static_cast<double>(tt->nanoseconds) / 8.64e13;
}

std::optional<elements::CartesianVector> table_position(CelestialTable& table, const time::ModifiedJulianDate& epoch) {
    const auto utc = time::to_system(epoch, time::TimeSystem::UTC);
    if (!utc) return std::nullopt;
    const elements::Ephemeris* ephemeris = celestial_table(table);
    if (ephemeris == nullptr) return std::nullopt;
    return tabulated_position(*ephemeris, *utc);
}

std::optional<elements::CartesianState> table_state(CelestialTable& table, const time::ModifiedJulianDate& epoch) {
    const auto utc = time::to_system(epoch, time::TimeSystem::UTC);
    if (!utc) return std::nullopt;
    const elements::Ephemeris* ephemeris = celestial_table(table);
    if (ephemeris == nullptr || ephemeris->states.empty()) return std::nullopt;
    // Outside the records a clamped answer would be a body frozen at the table's end: none instead.
    if (*utc < ephemeris->states.front().epoch || ephemeris->states.back().epoch < *utc) return std::nullopt;
    return ephemeris->get_state_at_epoch(*utc);
}

// Why a table whose file is there cannot be used. Its epochs are read through the leap-second
// table: where that table refuses them, the refusal is that table's (tai-utc.dat damaged, named
// with its line, or missing), not this file's.
TableRefusal refusal_of(const CelestialTable& table, const std::filesystem::path& path,
                        const elements::EphemerisReadError& error) {
    if (const auto* time = error.get_if<elements::EphemerisTime>();
        time != nullptr && eop::leap_seconds::is_table_failure(time->error)) {
        return {fmt::format("the epochs of {} at {} need TAI-UTC: {}", table.file_name, core::path_text(path),
                            time->error.display()),
                true};
    }
    return {fmt::format("{} at {} cannot be used: {}", table.file_name, core::path_text(path), error.display()),
            false};
}

}  // namespace

CelestialTable& sun_table() noexcept {
    static CelestialTable table{"sun", "sun.441"};
    return table;
}

CelestialTable& moon_table() noexcept {
    static CelestialTable table{"moon", "moon.441"};
    return table;
}

std::string_view body_name(const CelestialTable& table) noexcept { return table.body_name; }
std::string_view file_name(const CelestialTable& table) noexcept { return table.file_name; }

const elements::Ephemeris* celestial_table(CelestialTable& table) {
    if (const elements::Ephemeris* loaded = table.table.load(std::memory_order_acquire)) return loaded;
    std::filesystem::path path = table_path(table);
    // The read, or the wait for another thread's, runs outside the host's lock, and its records
    // leave once the table's lock is released (see eop::TableCell for why).
    core::HostLockReleased outside_host;
    log::DeferredRecords records;
    const std::lock_guard lock(table.mutex);
    if (const elements::Ephemeris* loaded = table.table.load(std::memory_order_acquire)) return loaded;
    if (table.failed_path && *table.failed_path == path) return nullptr;
    auto read = elements::Ephemeris::from_horizons_file(path, std::string(table.body_name));
    if (!read) {
        VELUNOR_LOG(log::Level::Warn, kLogTarget, "{} table unavailable from {}: {}", table.body_name,
                    core::path_text(path), read.error().display());
        std::error_code ignored;
        if (std::filesystem::exists(path, ignored)) {
            table.refusal = refusal_of(table, path, read.error());
        } else {
            table.refusal.reset();
        }
        table.failed_path = std::move(path);
        return nullptr;
    }
    table.failed_path.reset();
    table.refusal.reset();
    return store(table, std::move(read).value());
}

Status<elements::EphemerisReadError> preload_celestial_table(CelestialTable& table) {
    if (table.table.load(std::memory_order_acquire) != nullptr) return Unit{};
    auto read = elements::Ephemeris::from_horizons_file(table_path(table), std::string(table.body_name));
    if (!read) return Err{std::move(read).error()};
    {
        const std::lock_guard lock(table.mutex);
        table.failed_path.reset();
        table.refusal.reset();
    }
    (void)store(table, std::move(read).value());
    return Unit{};
}

std::optional<TableRefusal> table_refusal(CelestialTable& table) {
    if (table.table.load(std::memory_order_acquire) != nullptr) return std::nullopt;
    const std::filesystem::path path = table_path(table);
    // Another thread may hold the table's lock while it reads the file: wait for it outside the
    // host's lock.
    core::HostLockReleased outside_host;
    const std::lock_guard lock(table.mutex);
    if (!table.failed_path || *table.failed_path != path) return std::nullopt;
    return table.refusal;
}

std::optional<elements::CartesianVector> tabulated_position(const elements::Ephemeris& table,
                                                            const time::ModifiedJulianDate& utc) {
    if (table.states.empty()) return std::nullopt;
    if (utc < table.states.front().epoch || table.states.back().epoch < utc) return std::nullopt;
    return table.position_at_epoch(utc);
}

std::optional<std::string> analytic_refusal(const time::ModifiedJulianDate& epoch) {
    const auto tt = time::to_system(epoch, time::TimeSystem::TT);
    if (tt) return std::nullopt;
    const auto* file = tt.error().get_if<eop::DataFileUnavailable>();
    if (file == nullptr || !file->damaged) return std::nullopt;
    return tt.error().display();
}

// Low-precision solar coordinates (the Astronomical Almanac's series): within 0.012 degrees in
// direction and 13,200 km in distance of DE421 over 2000-2040 (0.0117 degrees and 13,112 km at
// worst against sun.441, every 6 hours).
std::optional<elements::CartesianVector> analytic_sun_position(const time::ModifiedJulianDate& epoch) {
    const auto days = days_since_j2000_tt(epoch);
    if (!days) return std::nullopt;
    const double d = *days;
    const double g = reduce_degrees(357.528 + 0.9856003 * d) * kDegreesToRadians;
    const double lambda =
        reduce_degrees(280.46 + 0.9856474 * d + 1.915 * std::sin(g) + 0.02 * std::sin(2.0 * g)) * kDegreesToRadians;
    const double epsilon = (23.439 - 4e-7 * d) * kDegreesToRadians;
    const double r = (1.00014 - 0.01671 * std::cos(g) - 0.00014 * std::cos(2.0 * g)) * kAstronomicalUnitKm;
    return elements::CartesianVector{
        {r * std::cos(lambda), r * std::cos(epsilon) * std::sin(lambda), r * std::sin(epsilon) * std::sin(lambda)}};
}

// Low-precision lunar coordinates: the main terms of longitude, latitude and distance, within 2.6
// degrees in direction and 7,700 km in distance of DE421 over 2000-2040 (2.600 degrees and 7,647 km
// at worst against moon.441, every 6 hours).
std::optional<elements::CartesianVector> analytic_moon_position(const time::ModifiedJulianDate& epoch) {
    const auto days = days_since_j2000_tt(epoch);
    if (!days) return std::nullopt;
    const double d = *days;
    const double t = d / 36525.0;
    const double mean_longitude = reduce_degrees(218.316 + 13.176396 * d);
    const double mean_anomaly = reduce_degrees(134.963 + 13.064993 * d) * kDegreesToRadians;
    const double latitude_argument = reduce_degrees(93.272 + 13.22935 * d) * kDegreesToRadians;
    const double lambda = (mean_longitude + 6.289 * std::sin(mean_anomaly)) * kDegreesToRadians;
    const double beta = 5.128 * std::sin(latitude_argument) * kDegreesToRadians;
    const double r = 385001.0 - 20905.0 * std::cos(mean_anomaly);
    const double epsilon = (23.439291 - 0.0130042 * t) * kDegreesToRadians;
    const double cb = std::cos(beta), sb = std::sin(beta), cl = std::cos(lambda), sl = std::sin(lambda);
    const double ce = std::cos(epsilon), se = std::sin(epsilon);
    return elements::CartesianVector{
        {r * cb * cl, r * cb * sl * ce - r * sb * se, r * sb * ce + r * cb * sl * se}};
}

std::optional<elements::CartesianVector> Sun::get_position_at_epoch(const time::ModifiedJulianDate& epoch,
                                                                    frames::PerformancePriority priority) {
    if (priority == frames::PerformancePriority::Precision) return table_position(sun_table(), epoch);
    return analytic_sun_position(epoch);
}

std::optional<elements::CartesianState> Sun::get_state_at_epoch(const time::ModifiedJulianDate& epoch) {
    return table_state(sun_table(), epoch);
}

std::optional<elements::CartesianVector> Moon::get_position_at_epoch(const time::ModifiedJulianDate& epoch,
                                                                     frames::PerformancePriority priority) {
    if (priority == frames::PerformancePriority::Precision) return table_position(moon_table(), epoch);
    return analytic_moon_position(epoch);
}

std::optional<elements::CartesianState> Moon::get_state_at_epoch(const time::ModifiedJulianDate& epoch) {
    return table_state(moon_table(), epoch);
}

elements::CartesianVector Sun::get_srp_acceleration(const elements::CartesianVector& satellite,
                                                    const elements::CartesianVector& sun, double cr,
                                                    double area_mass_ratio, bool use_shadow) noexcept {
    const elements::CartesianVector u = satellite - sun;
    const double g2 = elements::dot(u, u);
    if (g2 == 0.0) return {};
    const double g = std::sqrt(g2);

    double lit = 1.0;
    if (use_shadow && elements::dot(sun, sun) > 1e-24) {
        const double earth_radius = egm2008_table().radius;
        const double r_sat = elements::magnitude(satellite);
        if (g <= kSunRadiusKm || r_sat <= earth_radius) return {};
        // Apparent radii of the Sun (a) and the Earth (b), and their separation (c), seen from
        // the satellite.
        const double sin_a = kSunRadiusKm / g;
        const double sin_b = earth_radius / r_sat;
        double cos_c = -elements::dot(satellite, sun - satellite) / (r_sat * g);
        const double cos_a_plus_b =
            std::sqrt(1.0 - sin_a * sin_a) * std::sqrt(1.0 - sin_b * sin_b) - sin_a * sin_b;
        if (!(cos_c <= cos_a_plus_b - 1e-9)) {
            cos_c = std::clamp(cos_c, -1.0, 1.0);
            const double c = std::acos(cos_c);
            const double a = std::asin(sin_a);
            const double b = std::asin(sin_b);
            if (c - b + a <= 1e-10) return {};  // umbra
            if (c - b - a < -1e-10) {
                // Partial overlap of the discs: the lit fraction of the solar disc.
                const auto clamp1 = [](double v) { return std::clamp(v, -1.0, 1.0); };
                const double x = (c * c + a * a - b * b) / (2.0 * c);
                const double y = (c * c + b * b - a * a) / (2.0 * c);
                const double area = a * a * std::acos(clamp1(x / a)) - x * std::sqrt(std::max(a * a - x * x, 0.0)) +
                                    b * b * std::acos(clamp1(y / b)) - y * std::sqrt(std::max(b * b - y * y, 0.0));
                lit = 1.0 - area / (std::numbers::pi * a * a);
                if (lit <= 0.0) return {};
            }
        }
    }
    const double ratio = kAstronomicalUnitKm / g;
    const double k = ratio * ratio * cr * lit * kSolarPressureAt1Au * area_mass_ratio * 0.001 / g;
    return {{k * u.inner[0], k * u.inner[1], k * u.inner[2]}};
}

frames::Vector3 get_third_body_acceleration(CelestialBody body, const frames::Vector3& satellite,
                                            const frames::Vector3& body_position) noexcept {
    const double mu = body == CelestialBody::Earth ? egm2008_table().mu : gravitational_parameter(body);
    return acceleration_third_body(satellite, body_position, mu);
}

}  // namespace velunor::bodies
