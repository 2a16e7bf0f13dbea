// The force evaluation: gravity field, third bodies, radiation pressure, solid tides and drag, in
// that order, each per-epoch quantity taken from the workspace memos first.
#include "propagation/integrator/force_model.hpp"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "core/float_text.hpp"
#include "core/posix_file.hpp"
#include "data/data_directory.hpp"
#include "elements/sun_moon.hpp"
#include "environment/atmosphere/nrlmsise/nrlmsise00_density.hpp"
#include "eop/solar_indices.hpp"
#include "eop/time_conversions.hpp"

namespace velunor::propagation::integrator {
namespace {

using bodies::CelestialBody;
using bodies::DragModel;
using time::ModifiedJulianDate;

constexpr double kDragEquatorialRadius = 6378.136;  // the EGM2008 table's radius, whatever the model
constexpr double kOneMinusE2 = 0.9933056200098587;
constexpr double kE2 = 0.0066943799901413165;
constexpr double kDegreesPerRadian = 57.29577951308232;
constexpr double kBallisticDensity400 = 3.725e-12;  // kg/m³
constexpr double kBallisticScaleHeight = 60.0;      // km
constexpr double kMuSunTides = 132712440041.27942;
constexpr double kMuMoonTides = 4902.80011845755;

[[nodiscard]] double norm(const Vector3& v) noexcept { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

void add_to(Vector3& a, const Vector3& b) noexcept {
    a[0] += b[0];
    a[1] += b[1];
    a[2] += b[2];
}

[[nodiscard]] std::optional<double> utc_mjd(const ModifiedJulianDate& epoch, const std::optional<double>& known) {
    if (known) return known;
    auto utc = time::to_system(epoch, time::TimeSystem::UTC);
    if (!utc) return std::nullopt;
    return time::day_count(*utc);
}

// The drag model's inputs cannot be had: named as space-weather data, which is what the user has to
// fix (the solar-index or space-weather file), not Earth orientation.
[[nodiscard]] CoreError space_weather_unavailable(std::string_view detail) {
    return CoreError::generic("Space-weather data is unavailable for propagation: " + std::string(detail));
}

// The day an index file must hold for an epoch, against the file's last day: a failure naming the
// file when the day lies past it, as the finals lookups fail past their last row.
template <typename Table>
[[nodiscard]] Status<CoreError> index_day_covered(const char* file, const Table& table, double mjd) {
    if (table.rows.empty() || std::floor(mjd) <= static_cast<double>(table.last_day)) return Unit{};
    const eop::EopError error(eop::SpaceWeatherIndexOutOfBounds{mjd, table.first_day, table.last_day});
    return Err{space_weather_unavailable(std::string(file) + " lookup failed: " + error.display())};
}

// The days around `mjd` at which a day-indexed table's rows stop and start again: the last row
// day at or before it and the first after it.
template <typename Table>
[[nodiscard]] std::pair<std::int64_t, std::int64_t> gap_around(const Table& table, double mjd) {
    const auto size = static_cast<std::int64_t>(table.day_index.size());
    const std::int64_t offset =
        std::clamp<std::int64_t>(static_cast<std::int64_t>(std::floor(mjd)) - table.first_day, 0, size - 1);
    std::int64_t before = table.first_day;
    std::int64_t after = table.last_day;
    for (std::int64_t k = offset; k >= 0; --k) {
        if (table.day_index[static_cast<std::size_t>(k)] >= 0) {
            before = table.first_day + k;
            break;
        }
    }
    for (std::int64_t k = offset + 1; k < size; ++k) {
        if (table.day_index[static_cast<std::size_t>(k)] >= 0) {
            after = table.first_day + k;
            break;
        }
    }
    return {before, after};
}

// The line of the index file at `path` holding the (last) row of `day`, found by reading the file
// again for the refusal's text: the tables keep no line numbers. None when the file cannot be read
// or has no such row.
[[nodiscard]] std::optional<std::size_t> line_of_day(const std::filesystem::path& path, bool dtc, std::int64_t day) {
    std::ifstream in(path);
    std::optional<std::size_t> found;
    std::size_t number = 0;
    for (std::string line; std::getline(in, line);) {
        ++number;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::optional<std::int64_t> row_day;
        if (dtc) {
            if (auto row = eop::solar_indices::parse_dtc_line(line); row && *row) row_day = (*row)->day;
        } else if (auto row = eop::solar_indices::parse_solfsmy_line(line); row && *row) {
            row_day = (*row)->day;
        }
        if (row_day == day) found = number;
    }
    return found;
}

// A lookup the model is about to make, or the refusal naming the file when it fails: before the
// first day as SpaceWeatherIndexOutOfBounds, inside a gap of the rows with the gap's ends.
template <typename Table, typename Lookup>
[[nodiscard]] Status<CoreError> lookup_succeeds(const char* file, const Table& table, double mjd, Lookup lookup,
                                                const char* window) {
    auto found = lookup(table, mjd);
    if (found) return Unit{};
    std::string detail = found.error().display();
    if (mjd >= static_cast<double>(table.first_day) && mjd <= static_cast<double>(table.last_day) + 1.0) {
        const auto [before, after] = gap_around(table, mjd);
        detail = fmt::format("no row {} MJD {}; the rows skip from day {} to day {}", window, core::float_display(mjd),
                             before, after);
        const std::filesystem::path path = data::resolve_data_dir() / file;
        const bool dtc = std::string_view(file) == eop::kDtcFileName;
        const auto first = line_of_day(path, dtc, before);
        const auto second = line_of_day(path, dtc, after);
        if (first && second) detail += fmt::format(" (lines {} and {} of {})", *first, *second, core::path_text(path));
    }
    return Err{space_weather_unavailable(std::string(file) + " lookup failed: " + detail)};
}

// JacchiaBowman2008 reads the solar indices of the UTC day before the epoch (and of two and five
// days before) from SOLFSMY.TXT and dTc at the epoch from DTCFILE.TXT. Wherever a lookup fails the
// model would run on its defaults (indices 70, dTc 0), and past a file's last day its lookups hold
// that day's values for any later epoch, years later and in another solar cycle alike: drag would
// run on indices nobody measured. The evaluation fails instead, naming the file: an epoch past the
// last day or before the first, or one that falls in a gap of the rows (a damaged or empty file is
// refused with its line before this, and so is a missing one).
[[nodiscard]] Status<CoreError> jb2008_indices_cover(double mjd_utc) {
    auto solfsmy = eop::solfsmy_table();
    auto dtc = eop::dtc_table();
    if (!solfsmy || !dtc) return Unit{};
    if (auto covered = index_day_covered("SOLFSMY.TXT", **solfsmy, mjd_utc - 1.0); !covered) return covered;
    if (auto covered = index_day_covered("DTCFILE.TXT", **dtc, mjd_utc); !covered) return covered;
    const auto indices = [](const eop::SolarIndexTable& table, double mjd) {
        return eop::solar_indices::lookup(table, mjd);
    };
    for (const double days_back : {1.0, 2.0, 5.0}) {
        if (auto found = lookup_succeeds("SOLFSMY.TXT", **solfsmy, mjd_utc - days_back, indices,
                                         "within 7 days before and 8 days after");
            !found) {
            return found;
        }
    }
    const auto temperature = [](const eop::DtcTable& table, double mjd) { return eop::solar_indices::dtc_at(table, mjd); };
    return lookup_succeeds("DTCFILE.TXT", **dtc, mjd_utc, temperature, "for the day of");
}

// A space-weather table (or, for JacchiaBowman2008, a SOLFSMY.TXT or DTCFILE.TXT) whose file is
// present but refused as damaged fails the evaluation naming the file and line: drag never runs on
// defaults in place of indices the file was meant to give. A missing space-weather file leaves the
// defaults; a missing JacchiaBowman2008 file is refused too.
// Checked where the density is worked out, not per force evaluation (the density is memoised).
[[nodiscard]] Status<CoreError> refused_inputs(DragModel drag_model) {
    if (auto refusal = bodies::atmosphere::damaged_inputs(drag_model, true)) {
        return Err{space_weather_unavailable(*refusal)};
    }
    return Unit{};
}

// The models that read the space-weather row of the day (Harris-Priester, Jacchia-Roberts 1971, and
// the exospheric-temperature correction of the ballistic and exponential densities) refuse drag
// where a loaded table cannot give it (past its last row, in a gap of its daily rows): their
// defaults would pass for the file's. NRLMSISE-00 is refused through its own inputs, JB2008 through
// its index files.
[[nodiscard]] Status<CoreError> space_weather_covers(DragModel drag_model, std::optional<double> mjd_utc) {
    std::string_view model;
    switch (drag_model) {
        case DragModel::Ballistic: model = "ballistic drag temperature"; break;
        case DragModel::Exponential: model = "exponential drag temperature"; break;
        case DragModel::HarrisPriester: model = "Harris-Priester"; break;
        case DragModel::JacchiaRoberts71: model = "Jacchia-Roberts 1971"; break;
        default: return Unit{};
    }
    if (!mjd_utc) return Unit{};
    if (auto refusal = bodies::atmosphere::space_weather_refusal(model, *mjd_utc)) {
        return Err{space_weather_unavailable(*refusal)};
    }
    return Unit{};
}

// The NRLMSISE-00 inputs of the 3-hour UTC slot holding the MJD, through the workspace memo.
const std::optional<bodies::atmosphere::NrlmsiseSpaceWeather>& nrlmsise_inputs(double mjd_utc,
                                                                               IntegrationWorkspace& workspace) {
    const double day = std::floor(mjd_utc);
    double hour = std::fmod((mjd_utc - std::trunc(mjd_utc)) * 24.0, 24.0);
    if (hour < 0.0) hour += 24.0;
    const auto slot = static_cast<std::int64_t>(std::floor(hour / 3.0));
    const auto day_number = static_cast<std::int64_t>(day);
    auto& memo = workspace.space_weather;
    if (!memo.valid || memo.day != day_number || memo.slot != slot) {
        // The window of the slot when every row it needs exists; the direct lookup with its
        // substitutions otherwise (none when the day itself is missing).
        if (auto window = bodies::atmosphere::NrlmsiseApWindow::build(mjd_utc)) {
            memo.inputs = window->inputs_at(mjd_utc);
        } else {
            memo.inputs = bodies::atmosphere::nrlmsise_inputs_at(mjd_utc);
        }
        memo.valid = true;
        memo.day = day_number;
        memo.slot = slot;
    }
    return memo.inputs;
}

// Drag (km/s², TEME), step 8 of the evaluation.
[[nodiscard]] Result<Vector3, CoreError> drag_acceleration(const IntegratorSettings& settings,
                                                           const ModifiedJulianDate& epoch, const Vector3& position,
                                                           const Vector3& velocity,
                                                           const PhysicalProperties& properties,
                                                           IntegrationWorkspace& workspace, double mass,
                                                           const EarthRotation& earth) {
    const ForceModelSettings& force = settings.force_model;
    const Matrix3& rotation = earth.rotation;
    const Vector3 r_e = frames::multiply(rotation, position);
    const Vector3 v = frames::multiply(rotation, velocity);
    const double omega = frames::kEarthRotationRate;
    const Vector3 v_e{v[0] + omega * r_e[1], v[1] - omega * r_e[0], v[2]};

    const double radius = norm(r_e);
    double latitude = 0.0;
    double longitude = 0.0;
    double altitude = -kDragEquatorialRadius;
    if (radius > 0.0) {
        const double s = r_e[2] / radius;
        latitude = std::asin(std::clamp(s, -1.0, 1.0)) * kDegreesPerRadian;
        longitude = std::atan2(r_e[1], r_e[0]) * kDegreesPerRadian;
        altitude = radius - kDragEquatorialRadius * std::sqrt(kOneMinusE2 / (1.0 - kE2 * (1.0 - s * s)));
    }
    const double area_mass = properties.drag_area / mass;
    const bool fidelity = settings.performance_priority == frames::PerformancePriority::Precision ||
                          force.drag_model == DragModel::NRLMSISE00 ||
                          force.drag_model == DragModel::JacchiaRoberts71 ||
                          force.drag_model == DragModel::JacchiaBowman2008;
    const double speed = norm(v_e);

    double density = 0.0;
    if (force.drag_model == DragModel::Ballistic) {
        if (speed == 0.0) return Vector3{};
        double base = kBallisticDensity400;
        if (altitude >= 0.0) {
            if (altitude > 1200.0) return Vector3{};
            base = kBallisticDensity400 * std::exp(-(altitude - 400.0) / kBallisticScaleHeight);
            if (base == 0.0) return Vector3{};
        }
        double factor = 1.0;
        if (altitude > 120.0) {
            if (fidelity) {
                if (auto refused = refused_inputs(force.drag_model); !refused) return Err{std::move(refused).error()};
                if (auto covered = space_weather_covers(force.drag_model, utc_mjd(epoch, earth.mjd_utc)); !covered) {
                    return Err{std::move(covered).error()};
                }
            }
            bodies::atmosphere::AtmosphereContext query;
            query.epoch = epoch;
            query.mjd_utc = earth.mjd_utc;
            query.use_space_weather = fidelity;
            query.altitude = altitude;
            factor = bodies::atmosphere::temperature_density_factor(
                altitude, bodies::atmosphere::exospheric_temperature(query));
        }
        density = factor * base;
    } else {
        if (!workspace.inclination) {
            const Vector3 h = frames::cross(position, velocity);
            const double h_norm = norm(h);
            workspace.inclination = h_norm == 0.0 ? 0.0 : std::acos(std::clamp(h[2] / h_norm, -1.0, 1.0));
        }
        auto& memo = workspace.density;
        if (memo.valid && memo.epoch == epoch && std::fabs(memo.altitude - altitude) < 0.001) {
            density = memo.density;
        } else {
            if (fidelity) {
                if (auto refused = refused_inputs(force.drag_model); !refused) return Err{std::move(refused).error()};
            }
            bodies::atmosphere::AtmosphereContext query;
            const std::optional<double> mjd = utc_mjd(epoch, earth.mjd_utc);
            if (force.drag_model == DragModel::HarrisPriester) {
                auto sun = body_position(force.ephemeris_source, CelestialBody::Sun, epoch, workspace);
                if (!sun) return Err{std::move(sun).error()};
                query.sun_position = frames::multiply(rotation, *sun);
            }
            if (force.drag_model == DragModel::JacchiaBowman2008 && fidelity && mjd) {
                if (auto covered = jb2008_indices_cover(*mjd); !covered) return Err{std::move(covered).error()};
            }
            if (fidelity && mjd) {
                if (auto covered = space_weather_covers(force.drag_model, *mjd); !covered) {
                    return Err{std::move(covered).error()};
                }
            }
            if (force.drag_model == DragModel::NRLMSISE00 && mjd) {
                query.nrlmsise_inputs = nrlmsise_inputs(*mjd, workspace);
                // A loaded table that cannot give the inputs (past its last row, in a gap of its
                // daily rows) refuses drag: the reference inputs would pass for the file's.
                if (!query.nrlmsise_inputs) {
                    if (auto refusal = bodies::atmosphere::nrlmsise_inputs_refusal(*mjd)) {
                        return Err{space_weather_unavailable(*refusal)};
                    }
                } else if (auto refusal = bodies::atmosphere::nrlmsise_range_refusal(*query.nrlmsise_inputs, *mjd)) {
                    return Err{space_weather_unavailable(*refusal)};
                }
            }
            query.position = r_e;
            query.altitude = altitude;
            query.longitude = longitude;
            query.latitude = latitude;
            query.use_space_weather = fidelity;
            query.inclination = workspace.inclination;
            query.mjd_utc = mjd;
            query.epoch = epoch;
            const auto* model = bodies::atmosphere::model_for(force.drag_model);
            density = model != nullptr ? model->density(query) : 0.0;
            memo = {true, epoch, altitude, density};
        }
    }
    if (!(density > 0.0) || !(speed > 0.0)) return Vector3{};
    const double k = -0.5 * density * properties.drag_coefficient * area_mass * speed * 1000.0;
    return frames::multiply_transposed(rotation, Vector3{k * v_e[0], k * v_e[1], k * v_e[2]});
}

}  // namespace

std::uint32_t gravity_degree(const ForceModelSettings& settings, double radius,
                             std::uint32_t table_max_degree) noexcept {
    if (settings.use_adaptive_gravity) {
        std::uint32_t cap = 8;
        if (radius < 10000.0) {
            cap = 36;
        } else if (radius < 15000.0) {
            cap = 30;
        } else if (radius < 20000.0) {
            cap = 25;
        } else if (radius < 30000.0) {
            cap = 15;
        } else if (radius < 40000.0) {
            cap = 10;
        }
        return settings.gravity_order && *settings.gravity_order <= cap ? *settings.gravity_order : cap;
    }
    return settings.gravity_order ? *settings.gravity_order : table_max_degree;
}

Result<Vector3, CoreError> total_acceleration(const IntegratorSettings& settings, const ModifiedJulianDate& epoch,
                                              const Vector3& position, const Vector3& velocity,
                                              const PhysicalProperties& properties, IntegrationWorkspace& workspace,
                                              double mass) {
    const ForceModelSettings& force = settings.force_model;
    if (force.central_body != CelestialBody::Earth) {
        return Err{CoreError::state_conversion("Only Earth is currently supported as central body")};
    }
    const bodies::EarthModel& model = bodies::earth_model(force.gravity_model);
    const bodies::GravityCoefficientTable& table = model.gravity_field;
    const double radius = norm(position);
    const std::uint32_t degree = gravity_degree(force, radius, table.max_degree);

    auto earth = earth_rotation_at(epoch, workspace);
    if (!earth) return Err{std::move(earth).error()};
    const Matrix3& rotation = earth->rotation;

    if (!workspace.gravity) workspace.gravity.emplace(table.max_degree);
    Vector3 a = bodies::spherical_harmonic_acceleration(*workspace.gravity, position, rotation, table, degree);

    if (!force.third_bodies.empty() || force.use_srp) {
        auto& memo = workspace.third_body;
        if (!memo.valid || memo.epoch != epoch) {
            Vector3 sum{};
            std::optional<Vector3> sun;
            for (const CelestialBody body : force.third_bodies) {
                if (body == CelestialBody::Earth) continue;
                auto p = body_position(force.ephemeris_source, body, epoch, workspace);
                if (!p) return Err{std::move(p).error()};
                add_to(sum, bodies::get_third_body_acceleration(body, position, *p));
                if (body == CelestialBody::Sun) sun = *p;
            }
            memo = {true, epoch, sum, sun};
        }
        add_to(a, memo.sum);
        if (mass > 0.0 && force.use_srp) {
            Vector3 sun_position{};
            if (memo.sun) {
                sun_position = *memo.sun;
            } else {
                auto sun = body_position(force.ephemeris_source, CelestialBody::Sun, epoch, workspace);
                if (!sun) return Err{std::move(sun).error()};
                sun_position = *sun;
            }
            const auto srp = bodies::Sun::get_srp_acceleration({position}, {sun_position}, properties.srp_coefficient,
                                                               properties.srp_area / mass, force.use_shadow);
            add_to(a, srp.inner);
        }
    }

    if (force.include_tides) {
        const Vector3 r_e = frames::multiply(rotation, position);
        auto& memo = workspace.tide;
        if (!memo.valid || memo.epoch != epoch) {
            auto sun = body_position(force.ephemeris_source, CelestialBody::Sun, epoch, workspace);
            if (!sun) return Err{std::move(sun).error()};
            auto moon = body_position(force.ephemeris_source, CelestialBody::Moon, epoch, workspace);
            if (!moon) return Err{std::move(moon).error()};
            memo = {true, epoch,
                    bodies::solid_tide_coefficient_deltas(*sun, *moon, rotation, model.equatorial_radius, model.mu,
                                                          kMuSunTides, kMuMoonTides)};
        }
        add_to(a, bodies::solid_tide_acceleration(r_e, rotation, model.equatorial_radius, model.mu, memo.deltas));
    }

    if (mass > 0.0 && force.include_drag && radius <= force.atmosphere_radius) {
        auto drag = drag_acceleration(settings, epoch, position, velocity, properties, workspace, mass, *earth);
        if (!drag) return drag;
        add_to(a, *drag);
    }
    return a;
}

}  // namespace velunor::propagation::integrator
