// The model registry and the routines the density models share.
#include "environment/atmosphere/atmosphere_model.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "core/float_text.hpp"
#include "core/log.hpp"
#include "core/posix_file.hpp"
#include "data/data_directory.hpp"
#include "environment/atmosphere/jacchia.hpp"
#include "environment/atmosphere/nrlmsise/nrlmsise00_density.hpp"
#include "eop/calendar.hpp"

namespace velunor::bodies::atmosphere {
namespace {

constexpr std::string_view kLogTarget = "velunor::bodies::atmosphere";

// The table of a load result, or none after the one WARN record of the table's first failure.
template <class Table>
const Table* table_or_defaults(Result<const Table*, eop::EopError> table, std::atomic<bool>& reported,
                               std::string_view inputs) {
    if (table) return *table;
    // The atomic exchange lets one caller see false even when several threads fail at once, so the
    // record is written once. Relaxed order is enough because the flag guards no other data.
    if (!reported.exchange(true, std::memory_order_relaxed)) {
        VELUNOR_LOG(log::Level::Warn, kLogTarget, "atmosphere models use default {}: {}", inputs,
                    table.error().display());
    }
    return nullptr;
}

// Each table has its own flag, so a warning about one does not silence the others. The flags are
// process-wide and are not reset, even when a caller passes different tables.
std::atomic<bool> g_space_weather_reported{false};
std::atomic<bool> g_solar_indices_reported{false};
std::atomic<bool> g_dtc_reported{false};

}  // namespace

const eop::SpaceWeatherTable* space_weather_table_or_defaults(const AtmosphereTables& tables) {
    return table_or_defaults(tables.space_weather(), g_space_weather_reported, "space-weather inputs");
}

const eop::SolarIndexTable* solar_index_table_or_defaults(const AtmosphereTables& tables) {
    return table_or_defaults(tables.solar_indices(), g_solar_indices_reported, "solar indices");
}

const eop::DtcTable* dtc_table_or_defaults(const AtmosphereTables& tables) {
    return table_or_defaults(tables.dtc(), g_dtc_reported, "temperature corrections (dTc)");
}

namespace {

// The refusal of a table whose file is present, as text naming the file; none when it loaded or
// its file is missing.
template <class Table>
std::optional<std::string> refusal_of(const Result<const Table*, eop::EopError>& table, std::string_view file_name) {
    if (table) return std::nullopt;
    const eop::EopError& error = table.error();
    if (const auto* unavailable = error.get_if<eop::DataFileUnavailable>()) {
        // The error_code overload keeps the check from throwing. If the check itself fails, exists
        // returns false and the file counts as missing.
        std::error_code ignored;
        if (!std::filesystem::exists(unavailable->path, ignored)) return std::nullopt;
        return error.display();
    }
    // Errors of other kinds are reported against the path in the data directory, built here from
    // the file name.
    const std::filesystem::path path = data::resolve_data_dir() / file_name;
    return fmt::format("{} at {} cannot be used: {}", file_name, core::path_text(path), error.display());
}

// The refusal of a JacchiaBowman2008 evaluation whose index file is missing.
std::string jb2008_missing(const eop::EopError& error, std::string_view file_name) {
    return fmt::format("JacchiaBowman2008 drag needs {}: {} (ensure_data_file(\"{}\") fetches it; NRLMSISE00 drag "
                       "runs on space-weather.csv instead)",
                       file_name, error.display(), file_name);
}

}  // namespace

std::optional<std::string> damaged_inputs(DragModel drag_model, bool use_space_weather,
                                          const AtmosphereTables& tables) {
    // JacchiaBowman2008 reads its own index files alone: space-weather.csv is not its input.
    if (use_space_weather && drag_model != DragModel::JacchiaBowman2008) {
        if (auto refusal = refusal_of(tables.space_weather(), eop::kSpaceWeatherFileName)) return refusal;
    }
    // The index files are required whatever use_space_weather says.
    if (drag_model == DragModel::JacchiaBowman2008) {
        const auto solar_indices = tables.solar_indices();
        const auto dtc = tables.dtc();
        // Both tables are tested for damage before either is tested for absence. With SOLFSMY
        // missing and DTC damaged, the first test passes, the second returns the DTC damage, and
        // the missing file is not mentioned.
        if (auto refusal = refusal_of(solar_indices, eop::kSolfsmyFileName)) return refusal;
        if (auto refusal = refusal_of(dtc, eop::kDtcFileName)) return refusal;
        // Without its index files the model would run on indices nobody measured (70 sfu, dTc 0):
        // a missing file is refused as a damaged one is, naming the file and the other model.
        if (!solar_indices) return jb2008_missing(solar_indices.error(), eop::kSolfsmyFileName);
        if (!dtc) return jb2008_missing(dtc.error(), eop::kDtcFileName);
    }
    return std::nullopt;
}

// Each record is a function-local constant: built by its first caller under the language's
// one-time initialisation guard, then read without locking.
const AtmosphereModel& exponential_model() {
    static const AtmosphereModel record{"Exponential", &exponential_density};
    return record;
}

const AtmosphereModel& harris_priester_model() {
    static const AtmosphereModel record{"HarrisPriester", &harris_priester_density};
    return record;
}

const AtmosphereModel& nrlmsise00_model() {
    static const AtmosphereModel record{"NRLMSISE00", &nrlmsise00_density};
    return record;
}

const AtmosphereModel& jacchia_roberts_71_model() {
    static const AtmosphereModel record{"JacchiaRoberts71", &jacchia_roberts_71_density};
    return record;
}

const AtmosphereModel& jacchia_bowman_2008_model() {
    static const AtmosphereModel record{"JacchiaBowman2008", &jacchia_bowman_2008_density};
    return record;
}

// The pointer refers to a static record, so the caller does not own it and may keep it. It must be
// tested for null before density is called.
const AtmosphereModel* model_for(DragModel drag_model) {
    switch (drag_model) {
        case DragModel::Ballistic: return nullptr;
        case DragModel::Exponential: return &exponential_model();
        case DragModel::HarrisPriester: return &harris_priester_model();
        case DragModel::NRLMSISE00: return &nrlmsise00_model();
        case DragModel::JacchiaRoberts71: return &jacchia_roberts_71_model();
        case DragModel::JacchiaBowman2008: return &jacchia_bowman_2008_model();
    }
    // Reached only by a value outside the listed enumerators. Leaving out a default case lets a
    // compiler warn when a new enumerator is not handled.
    return nullptr;
}

std::optional<double> utc_date(const AtmosphereContext& context, const AtmosphereTables& tables) {
    if (context.mjd_utc) return *context.mjd_utc;
    if (!context.epoch) return std::nullopt;
    auto utc = time::to_system(*context.epoch, time::TimeSystem::UTC, tables.time);
    // A failed conversion is reduced to no date, and exospheric_temperature then returns its
    // reference value.
    if (!utc) return std::nullopt;
    // Days and day fraction are joined in one double: day 60000 with 43,200,000,000,000 ns gives
    // 60000.5. At that size a double resolves about 0.6 microseconds.
    return static_cast<double>(utc->days) + static_cast<double>(utc->nanoseconds) / time::kNanosPerDayF64;
}

namespace {

std::atomic<bool> g_held_ap_reported{false};

std::string held_ap_day_text(std::int64_t mjd_day) {
    const auto date = time::to_calendar_components(time::ModifiedJulianDate{mjd_day, 0, time::TimeSystem::UTC});
    return fmt::format("{:04}-{:02}-{:02}", date.year, date.month, date.day);
}

}  // namespace

std::optional<HeldAp> held_ap(const eop::SpaceWeatherTable& table) {
    if (!table.last_ap_day) return std::nullopt;
    // day_index is addressed by days since first_day. A last_ap_day before first_day would wrap to
    // a huge unsigned offset, which the bound check below rejects.
    const auto offset = static_cast<std::size_t>(*table.last_ap_day - table.first_day);
    // A negative entry marks a day without a row; it has to be rejected before it is used as an
    // index into rows.
    if (offset >= table.day_index.size() || table.day_index[offset] < 0) return std::nullopt;
    const HeldAp held{table.rows[static_cast<std::size_t>(table.day_index[offset])].fields.ap_avg, *table.last_ap_day};
    // The flag is shared by all tables, so the first table that yields a held Ap is the one named
    // in the log.
    if (!g_held_ap_reported.exchange(true, std::memory_order_relaxed)) {
        VELUNOR_LOG(log::Level::Info, kLogTarget,
                    "{} at {} gives no Ap after {} (its monthly predictions give F10.7 alone): past that day the "
                    "atmosphere models run on the predicted F10.7 and hold that day's daily Ap {}, the file's last "
                    "geomagnetic forecast",
                    eop::kSpaceWeatherFileName, table.source, held_ap_day_text(held.day), core::float_display(held.ap));
    }
    return held;
}

std::optional<eop::SpaceWeatherFields> with_held_ap(const eop::SpaceWeatherFields& fields,
                                                    const eop::SpaceWeatherTable& table) {
    if (fields.has_ap()) return fields;
    const auto held = held_ap(table);
    if (!held) return std::nullopt;
    // Work on a copy so the flux values of the row survive; just the daily Ap and the eight 3-hour
    // values are replaced. With a held Ap of 12 all nine become 12, and ap_at_instant then returns
    // 12 at any hour.
    eop::SpaceWeatherFields out = fields;
    for (double* ap : {&out.ap_avg, &out.ap1, &out.ap2, &out.ap3, &out.ap4, &out.ap5, &out.ap6, &out.ap7, &out.ap8}) {
        *ap = held->ap;
    }
    return out;
}

std::optional<eop::SpaceWeatherFields> space_weather_at(double mjd_utc, const AtmosphereTables& tables) {
    // Infinity and NaN have no day to look up, so they are turned away before floor and the table
    // access.
    if (!std::isfinite(mjd_utc)) return std::nullopt;
    const eop::SpaceWeatherTable* table = space_weather_table_or_defaults(tables);
    if (table == nullptr) return std::nullopt;
    // The whole day: its row as published (a day missing inside the table is bridged from its
    // neighbours by the lookup), never a blend toward the next day by the time of day.
    auto row = eop::space_weather::lookup(*table, std::floor(mjd_utc));
    // The lookup's reason is dropped here; space_weather_refusal repeats the lookup when it needs
    // the text.
    if (!row) return std::nullopt;
    return with_held_ap(*row, *table);
}

std::optional<std::string> space_weather_refusal(std::string_view model, double mjd_utc,
                                                const AtmosphereTables& tables) {
    // Delegates with the predicate that the day's row can be had. Using space_weather_at itself
    // keeps the refusal in step with what the models read.
    return space_weather_refusal(model, mjd_utc, tables, [&](const eop::SpaceWeatherTable&) {
        return space_weather_at(mjd_utc, tables).has_value();
    });
}

std::optional<std::string> space_weather_refusal(std::string_view model, double mjd_utc,
                                                const AtmosphereTables& tables,
                                                core::FunctionRef<bool(const eop::SpaceWeatherTable&)> has_inputs) {
    // The source is called directly, not through space_weather_table_or_defaults, so asking for a
    // refusal does not write the warning or use up its flag.
    const auto loaded = tables.space_weather();
    if (!loaded) return std::nullopt;
    const eop::SpaceWeatherTable& table = **loaded;
    const auto refusal = [&](std::string_view date, std::string_view reason) {
        return fmt::format("{} at {} gives no {} inputs for {}: {}", eop::kSpaceWeatherFileName, table.source, model,
                           date, reason);
    };
    // The size limit also keeps the later cast of the day to a 64-bit integer, and the calendar
    // conversion after it, within range.
    if (!std::isfinite(mjd_utc) || std::fabs(mjd_utc) > 1e12) {
        return refusal(fmt::format("MJD {}", core::float_display(mjd_utc)), "the date is not a finite day count");
    }
    const double day = std::floor(mjd_utc);
    // Before the file's first row the models keep their defaults, as without the file.
    if (table.rows.empty() || day < static_cast<double>(table.first_day)) return std::nullopt;
    // Asked only after the dates before the first row have been let through, so a custom predicate
    // is not called for them.
    if (has_inputs(table)) return std::nullopt;
    const auto date = time::to_calendar_components(
        time::ModifiedJulianDate{static_cast<std::int64_t>(day), 0, time::TimeSystem::UTC});
    const std::string when = fmt::format("{:04}-{:02}-{:02} (MJD {})", date.year, date.month, date.day,
                                         core::float_display(mjd_utc));
    // The second lookup separates the two causes. If it fails, its own error is the reason; if it
    // succeeds under the default predicate, what failed was with_held_ap, hence the text about Ap.
    auto row = eop::space_weather::lookup(table, day);
    if (!row) return refusal(when, row.error().display());
    return refusal(when, "its rows give no Ap to hold where the monthly predictions give F10.7 alone");
}

double ap_at_instant(const eop::SpaceWeatherFields& row, double mjd_utc) noexcept {
    double hour = std::fmod(24.0 * (mjd_utc - std::floor(mjd_utc)), 24.0);
    if (hour < 0.0) hour += 24.0;
    const double slot = std::floor(hour / 3.0);
    // Slot 7 and anything outside 0 to 6 take the last bin. A NaN fails both comparisons and lands
    // there too, so it is never cast to an integer. For MJD 60000.6 the hour is 14.4, the slot is
    // 4 and the value is ap5, which covers 12 to 15 h.
    const int s = slot >= 0.0 && slot < 7.0 ? static_cast<int>(slot) : 7;
    const double bins[8] = {row.ap1, row.ap2, row.ap3, row.ap4, row.ap5, row.ap6, row.ap7, row.ap8};
    return bins[s];
}

double ap_to_kp(double ap) noexcept {
    // The published (ap, Kp) breakpoints; the thirds as 0.333 and 0.667.
    static constexpr double kAp[] = {0,  2,  3,  4,  5,  6,   7,   9,   12,  15,  18,  22,  27,  32,
                                     39, 48, 56, 67, 80, 94, 111, 132, 154, 179, 207, 236, 300, 400};
    static constexpr double kKp[] = {0,     0.333, 0.667, 1.0,   1.333, 1.667, 2.0,   2.333, 2.667, 3.0,
                                     3.333, 3.667, 4.0,   4.333, 4.667, 5.0,   5.333, 5.667, 6.0,   6.333,
                                     6.667, 7.0,   7.333, 7.667, 8.0,   8.333, 8.667, 9.0};
    if (ap <= 0.0) return 0.0;
    if (ap >= 400.0) return 9.0;
    // NaN passes both tests above. It must leave here, since lower_bound would return the first
    // entry for it and k - 1 would wrap.
    if (std::isnan(ap)) return ap;
    // With ap strictly between 0 and 400, the first breakpoint not below it has an index from 1 to
    // 27, so k - 1 is valid. For ap 10 the bracket is 9 to 12, and Kp is 2.333 + 0.334 * 1 / 3,
    // about 2.444.
    const auto* upper = std::lower_bound(std::begin(kAp), std::end(kAp), ap);
    const auto k = static_cast<std::size_t>(upper - std::begin(kAp));
    return kKp[k - 1] + (kKp[k] - kKp[k - 1]) * (ap - kAp[k - 1]) / (kAp[k] - kAp[k - 1]);
}

double exospheric_temperature(const AtmosphereContext& context, const AtmosphereTables& tables) {
    if (!context.use_space_weather) return kReferenceExosphericTemperature;
    const auto date = utc_date(context, tables);
    if (!date) return kReferenceExosphericTemperature;
    const auto row = space_weather_at(*date, tables);
    if (!row) return kReferenceExosphericTemperature;
    // The same date selects both the row and the 3-hour slot, as ap_at_instant expects a row of
    // that very day.
    const double kp = ap_to_kp(ap_at_instant(*row, *date));
    // With both fluxes at 150 and ap 4, Kp is 1 and the sum is 379 + 486 + 0 + 28 + 0.08 = 893.08,
    // the reference temperature. Those quiet inputs therefore leave temperature_density_factor at
    // about 1.
    return 379.0 + 3.24 * row->f107a + 1.3 * (row->f107 - row->f107a) + 28.0 * kp + 0.03 * std::exp(kp);
}

double temperature_density_factor(double altitude_km, double exospheric_temperature_k) noexcept {
    const double h = altitude_km;
    const double t = exospheric_temperature_k;
    // Returning early for a non-positive temperature also avoids the division by t below.
    if (h <= 120.0 || t <= 0.0) return 1.0;
    double molecular_mass;
    // The mean molecular mass falls linearly with height, and the bands meet at their edges: 28 at
    // 200 km, 16 at 500, 8 at 1000 and 4 from 1500 up. An edited band must keep these joins, or
    // the density would jump there.
    if (h <= 200.0) {
        molecular_mass = 28.0;
    } else if (h <= 500.0) {
        molecular_mass = 28.0 - 12.0 * (h - 200.0) / 300.0;
    } else if (h <= 1000.0) {
        molecular_mass = 16.0 - 8.0 * (h - 500.0) / 500.0;
    } else if (h <= 1500.0) {
        molecular_mass = 8.0 - 4.0 * (h - 1000.0) / 500.0;
    } else {
        molecular_mass = 4.0;
    }
    // Ratio of two isothermal barometric profiles that agree at 120 km; the 1000 turns km into m,
    // and 8314.32 is the gas constant per kmol. A hotter exosphere gives more than 1. At 400 km
    // and 1000 K the mass is 20, the exponent about 0.79 and the factor about 2.2.
    return std::exp((1.0 / kReferenceExosphericTemperature - 1.0 / t) * (h - 120.0) * 1000.0 * molecular_mass *
                    9.80665 / 8314.32);
}

}  // namespace velunor::bodies::atmosphere
