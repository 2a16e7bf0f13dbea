// NRLMSISE-00 density with its space-weather inputs.
//
// The inputs follow the model's published definitions (the header of the NRL release; Picone et
// al. 2002): F10.7 is the previous day's, F10.7A and Ap the current day's, and ap_a[1..6] come
// from the 3-hour slots holding t, t − 3 h, ... t − 57 h, each value from the row of the day that
// slot lies in. Nothing is blended toward the next day by the time of day, so the inputs are
// constant inside a 3-hour slot, which is what lets a window serve the whole slot.
#include "environment/atmosphere/nrlmsise/nrlmsise00_density.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "environment/atmosphere/nrlmsise/nrlmsise00_model.hpp"
#include "core/float_text.hpp"
#include "eop/calendar.hpp"

namespace velunor::bodies::atmosphere {
namespace {

// The UTC day and 3-hour slot of an instant.
struct DaySlot {
    std::int64_t day;
    std::int32_t slot;
};

DaySlot day_slot(double mjd_utc) noexcept {
    const double day = std::floor(mjd_utc);
    const double hour = 24.0 * (mjd_utc - day);
    const double slot = std::floor(hour / 3.0);
    return {static_cast<std::int64_t>(day), slot >= 0.0 && slot < 7.0 ? static_cast<std::int32_t>(slot) : 7};
}

double slot_ap(const eop::SpaceWeatherFields& row, std::int32_t slot) noexcept {
    const double bins[8] = {row.ap1, row.ap2, row.ap3, row.ap4, row.ap5, row.ap6, row.ap7, row.ap8};
    return bins[slot];
}

// The rows of the few days a window reaches back to (the slot's day and up to three before),
// each looked up once.
class DayRows {
public:
    DayRows(const eop::SpaceWeatherTable& table, std::int64_t first) : table_(table), first_(first) {}

    // The row of a day no later than `first` and at most 3 days before it.
    const eop::SpaceWeatherFields* get(std::int64_t day) {
        const auto k = static_cast<std::size_t>(first_ - day);
        if (!looked_up_[k]) {
            looked_up_[k] = true;
            // Past the file's last geomagnetic forecast (the monthly predictions) a row gives the
            // interpolated predicted flux with the held Ap.
            auto row = eop::space_weather::lookup(table_, static_cast<double>(day));
            if (row) rows_[k] = with_held_ap(*row, table_);
        }
        return rows_[k] ? &*rows_[k] : nullptr;
    }

private:
    const eop::SpaceWeatherTable& table_;
    std::int64_t first_;
    std::array<bool, 4> looked_up_{};
    std::array<std::optional<eop::SpaceWeatherFields>, 4> rows_{};
};

enum class Missing { NoWindow, Substitute };

// The window of the slot holding t. With Missing::NoWindow any missing row gives none; with
// Missing::Substitute a missing previous day gives the day's own flux and a missing sample row the
// daily Ap, and only a missing current day gives none.
std::optional<NrlmsiseApWindow> make_window(const eop::SpaceWeatherTable& table, double mjd_utc, Missing missing) {
    if (!std::isfinite(mjd_utc) || std::fabs(mjd_utc) > 1e12) return std::nullopt;
    const DaySlot at = day_slot(mjd_utc);
    DayRows rows(table, at.day);
    const eop::SpaceWeatherFields* today = rows.get(at.day);
    if (today == nullptr) return std::nullopt;
    const eop::SpaceWeatherFields* yesterday = rows.get(at.day - 1);
    if (yesterday == nullptr && missing == Missing::NoWindow) return std::nullopt;

    NrlmsiseApWindow window;
    window.day = at.day;
    window.slot = at.slot;
    window.f107 = yesterday != nullptr ? yesterday->f107_obs : today->f107_obs;
    window.f107a = today->f107a_obs;
    window.ap = today->ap_avg;
    // Slot k steps back k slots: counting slots from MJD 0 keeps the stepping exact.
    const std::int64_t slot_count = at.day * 8 + at.slot;
    for (std::int64_t k = 0; k < 20; ++k) {
        const std::int64_t s = slot_count - k;
        const std::int64_t day = s >= 0 ? s / 8 : -((-s + 7) / 8);
        const auto slot = static_cast<std::int32_t>(s - day * 8);
        const eop::SpaceWeatherFields* row = rows.get(day);
        if (row == nullptr) {
            if (missing == Missing::NoWindow) return std::nullopt;
            window.samples[static_cast<std::size_t>(k)] = today->ap_avg;
        } else {
            window.samples[static_cast<std::size_t>(k)] = slot_ap(*row, slot);
        }
    }
    window.valid = true;
    return window;
}

// The day of year (1 to 366) of a UTC MJD day, remembered for the last day asked on this thread.
double day_of_year(std::int64_t mjd_day) {
    thread_local std::int64_t last_day = 0;
    thread_local double last_doy = 0.0;
    if (last_doy == 0.0 || last_day != mjd_day) {
        const auto year =
            time::to_calendar_components(time::ModifiedJulianDate{mjd_day, 0, time::TimeSystem::UTC}).year;
        last_doy = static_cast<double>(mjd_day - time::start_of_year_mjd(year) + 1);
        last_day = mjd_day;
    }
    return last_doy;
}

// The direct inputs at t through a per-thread memo of the last slot: the inputs are constant in a
// slot, so successive evaluations in one slot share one set of lookups. Keyed by the table's
// address, which is stable because a loaded table is never replaced.
std::optional<NrlmsiseSpaceWeather> memoised_inputs(const eop::SpaceWeatherTable& table, double mjd_utc) {
    struct Memo {
        const eop::SpaceWeatherTable* table = nullptr;
        std::int64_t day = 0;
        std::int32_t slot = 0;
        std::optional<NrlmsiseSpaceWeather> inputs;
    };
    thread_local Memo memo;
    if (!std::isfinite(mjd_utc)) return std::nullopt;
    const DaySlot at = day_slot(mjd_utc);
    if (memo.table != &table || memo.day != at.day || memo.slot != at.slot) {
        const auto window = make_window(table, mjd_utc, Missing::Substitute);
        memo = Memo{&table, at.day, at.slot, window ? std::optional(window->inputs_at(mjd_utc)) : std::nullopt};
    }
    return memo.inputs;
}

}  // namespace

std::optional<NrlmsiseApWindow> NrlmsiseApWindow::build(double mjd_utc, const AtmosphereTables& tables) {
    const eop::SpaceWeatherTable* table = space_weather_table_or_defaults(tables);
    if (table == nullptr) return std::nullopt;
    return make_window(*table, mjd_utc, Missing::NoWindow);
}

bool NrlmsiseApWindow::covers(double mjd_utc) const noexcept {
    if (!valid || !std::isfinite(mjd_utc)) return false;
    const DaySlot at = day_slot(mjd_utc);
    return at.day == day && at.slot == slot;
}

NrlmsiseSpaceWeather NrlmsiseApWindow::inputs_at(double) const noexcept {
    NrlmsiseSpaceWeather inputs;
    inputs.f107a = f107a;
    inputs.f107 = f107;
    inputs.ap = ap;
    inputs.ap_a[0] = ap;
    for (std::size_t k = 0; k < 4; ++k) inputs.ap_a[k + 1] = samples[k];
    double recent = 0.0;
    for (std::size_t k = 4; k < 12; ++k) recent += samples[k];
    double older = 0.0;
    for (std::size_t k = 12; k < 20; ++k) older += samples[k];
    inputs.ap_a[5] = recent / 8.0;
    inputs.ap_a[6] = older / 8.0;
    return inputs;
}

std::optional<NrlmsiseSpaceWeather> nrlmsise_inputs_at(double mjd_utc, const AtmosphereTables& tables) {
    const eop::SpaceWeatherTable* table = space_weather_table_or_defaults(tables);
    if (table == nullptr) return std::nullopt;
    const auto window = make_window(*table, mjd_utc, Missing::Substitute);
    if (!window) return std::nullopt;
    return window->inputs_at(mjd_utc);
}

std::optional<std::string> nrlmsise_inputs_refusal(double mjd_utc, const AtmosphereTables& tables) {
    return space_weather_refusal("NRLMSISE-00", mjd_utc, tables, [&](const eop::SpaceWeatherTable& table) {
        return make_window(table, mjd_utc, Missing::Substitute).has_value();
    });
}

std::optional<std::string> nrlmsise_range_refusal(const NrlmsiseSpaceWeather& inputs, double mjd_utc,
                                                  const AtmosphereTables& tables) {
    const double excess = inputs.f107 - inputs.f107a;
    if (!(excess > kNrlmsiseMaxFluxExcessSfu)) return std::nullopt;
    const auto loaded = tables.space_weather();
    if (!loaded || !std::isfinite(mjd_utc) || std::fabs(mjd_utc) > 1e12) return std::nullopt;
    const auto day = static_cast<std::int64_t>(std::floor(mjd_utc));
    const auto date_text = [](std::int64_t mjd) {
        const auto date = time::to_calendar_components(time::ModifiedJulianDate{mjd, 0, time::TimeSystem::UTC});
        return fmt::format("{:04}-{:02}-{:02}", date.year, date.month, date.day);
    };
    return fmt::format(
        "NRLMSISE-00 cannot take the inputs of {} from {} at {}: F10.7 of {} is {} sfu, {} sfu above the 81-day mean "
        "F10.7A of {} sfu, where the model holds within {} sfu of it (beyond, its exospheric temperature falls as the "
        "flux rises, and turns negative); a reading so far above the mean is most likely flare-contaminated",
        date_text(day), eop::kSpaceWeatherFileName, (*loaded)->source, date_text(day - 1),
        core::float_display(inputs.f107), core::float_display(std::round(excess * 10.0) / 10.0),
        core::float_display(inputs.f107a), core::float_display(kNrlmsiseMaxFluxExcessSfu));
}

double nrlmsise00_density(const AtmosphereContext& context, const AtmosphereTables& tables) {
    const double h = context.altitude;
    if (std::max(h, 0.0) >= 1500.0) return 0.0;

    nrlmsise::ModelInput input;
    input.alt = h;
    input.g_lat = context.latitude;
    input.g_long = context.longitude;

    const std::optional<double> date = utc_date(context, tables);
    if (date && std::isfinite(*date) && std::fabs(*date) < 1e12) {
        const double day = std::floor(*date);
        const double fraction = *date - day;
        input.sec = std::fmod(86400.0 * fraction, 86400.0);
        input.doy = day_of_year(static_cast<std::int64_t>(day));
        double lst = std::fmod(std::fmod(24.0 * fraction, 24.0) + context.longitude / 15.0, 24.0);
        if (lst < 0.0) lst += 24.0;
        input.lst = lst;
    } else {
        input.sec = 43200.0;
        input.doy = 172.0;
        input.lst = context.longitude / 15.0 + 12.0;
    }

    NrlmsiseSpaceWeather weather;
    if (context.use_space_weather) {
        if (context.nrlmsise_inputs) {
            weather = *context.nrlmsise_inputs;
        } else if (date) {
            if (const eop::SpaceWeatherTable* table = space_weather_table_or_defaults(tables)) {
                if (auto looked_up = memoised_inputs(*table, *date)) weather = *looked_up;
            }
        }
    }
    input.f107a = weather.f107a;
    input.f107 = weather.f107;
    input.ap = weather.ap;
    input.ap_a = weather.ap_a;

    const nrlmsise::ModelOutput out = nrlmsise::gtd7d(input, nrlmsise::kApHistorySwitches);
    // g/cm³ to kg/m³
    const double rho = out.d[5] * 1000.0;
    return rho < 0.0 ? 0.0 : rho;
}

}  // namespace velunor::bodies::atmosphere
