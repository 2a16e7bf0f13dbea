// The atmosphere density models behind DragModel: the input record every model reads, the
// registry of named model records, and the routines the models share (the UTC date of an
// evaluation, the space-weather row and 3-hourly ap at an instant, ap to Kp, the Jacchia 1970
// exospheric temperature and the temperature correction of the simple models).
//
// Every density is in kg/m³ and no model fails: missing data, a missing epoch or an altitude
// outside the model's range give the model's defaults or 0.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/function_ref.hpp"
#include "core/result.hpp"
#include "environment/force_model_options.hpp"
#include "eop/solar_indices.hpp"
#include "eop/space_weather.hpp"
#include "eop/time_conversions.hpp"
#include "time/eop_error.hpp"
#include "time/modified_julian_date.hpp"

namespace velunor::bodies::atmosphere {

// The space-weather inputs of one NRLMSISE-00 evaluation.
struct NrlmsiseSpaceWeather {
    double f107a = 150.0;  // 81-day centred average F10.7 (sfu)
    double f107 = 150.0;   // daily F10.7 (sfu) of the previous UTC day
    double ap = 4.0;       // daily Ap
    // [0] daily Ap; [1] 3-hour ap of the current interval; [2], [3], [4] of 3, 6 and 9 hours
    // before; [5] mean of the eight 3-hour values 12 to 33 hours before; [6] 36 to 57 hours before.
    std::array<double, 7> ap_a{4.0, 4.0, 4.0, 4.0, 4.0, 4.0, 4.0};
    bool operator==(const NrlmsiseSpaceWeather&) const = default;
};

// The input of every density function.
struct AtmosphereContext {
    std::optional<std::array<double, 3>> position;      // Earth-fixed (ITRF) position, km
    std::optional<std::array<double, 3>> sun_position;  // Sun position or direction, same frame
    std::optional<double> inclination;                  // orbit inclination, rad
    std::optional<double> mjd_utc;                      // UTC MJD; preferred over `epoch`
    std::optional<NrlmsiseSpaceWeather> nrlmsise_inputs;
    std::optional<time::ModifiedJulianDate> epoch;  // any time system
    double altitude = 0.0;                          // above the reference ellipsoid, km
    double latitude = 0.0;                          // degrees
    double longitude = 0.0;                         // east, degrees
    bool use_space_weather = false;                 // false: every model uses its quiet defaults
};

// The tables the dated paths read: the process-wide ones by default; tests inject their own.
struct AtmosphereTables {
    using SpaceWeatherSource = Result<const eop::SpaceWeatherTable*, eop::EopError> (*)();
    using SolarIndexSource = Result<const eop::SolarIndexTable*, eop::EopError> (*)();
    using DtcSource = Result<const eop::DtcTable*, eop::EopError> (*)();
    SpaceWeatherSource space_weather = &eop::space_weather_table;
    SolarIndexSource solar_indices = &eop::solfsmy_table;
    DtcSource dtc = &eop::dtc_table;
    time::ConversionTables time{};
};

using DensityFunction = double (*)(const AtmosphereContext&, const AtmosphereTables&);

// One named model: a process-wide record, built on first use and never changed.
struct AtmosphereModel {
    std::string_view name;  // "Exponential", "HarrisPriester", "NRLMSISE00", "JacchiaRoberts71", "JacchiaBowman2008"
    DensityFunction density_function = nullptr;

    [[nodiscard]] double density(const AtmosphereContext& context, const AtmosphereTables& tables = {}) const {
        return density_function(context, tables);
    }
};

[[nodiscard]] const AtmosphereModel& exponential_model();
[[nodiscard]] const AtmosphereModel& harris_priester_model();
[[nodiscard]] const AtmosphereModel& nrlmsise00_model();
[[nodiscard]] const AtmosphereModel& jacchia_roberts_71_model();
[[nodiscard]] const AtmosphereModel& jacchia_bowman_2008_model();
// The record a DragModel selects; none for Ballistic, whose density the force evaluation makes.
[[nodiscard]] const AtmosphereModel* model_for(DragModel drag_model);

// ---- the models of this file's source --------------------------------------------------------

// The US Standard Atmosphere 1976 piecewise-exponential model times the temperature factor:
// 1.225 below 0 km, 0 from 1000 km up.
[[nodiscard]] double exponential_density(const AtmosphereContext& context, const AtmosphereTables& tables = {});
// The Harris-Priester envelopes at the effective flux, with the bulge of the Sun direction or of
// the local solar time; 0 above 1000 km, negative altitudes evaluated at 0.
[[nodiscard]] double harris_priester_density(const AtmosphereContext& context, const AtmosphereTables& tables = {});

// ---- shared routines --------------------------------------------------------------------------

// The UTC MJD of an evaluation: `mjd_utc` when present, else `epoch` converted to UTC; none when
// neither gives one.
[[nodiscard]] std::optional<double> utc_date(const AtmosphereContext& context, const AtmosphereTables& tables);

// The tables the models read their solar and geomagnetic inputs from; none when the table cannot
// be loaded, and the models then run on their default inputs. That is no silent choice: the first
// time each table fails to load, one WARN record says so (once per process and table).
[[nodiscard]] const eop::SpaceWeatherTable* space_weather_table_or_defaults(const AtmosphereTables& tables);
[[nodiscard]] const eop::SolarIndexTable* solar_index_table_or_defaults(const AtmosphereTables& tables);
[[nodiscard]] const eop::DtcTable* dtc_table_or_defaults(const AtmosphereTables& tables);

// Why a drag evaluation must not run on defaults: the space-weather table (with
// `use_space_weather`, for every model but JacchiaBowman2008, which does not read it) or, for
// JacchiaBowman2008, the SOLFSMY.TXT and DTCFILE.TXT tables failed to
// load although their file is present, that is the file is damaged. The text names the file (and
// the line where the loader found the damage). JacchiaBowman2008 is refused as well when its files
// are missing; the space-weather models run on their documented defaults without their file.
[[nodiscard]] std::optional<std::string> damaged_inputs(DragModel drag_model, bool use_space_weather,
                                                        const AtmosphereTables& tables = {});

// The daily Ap the models hold past the file's last geomagnetic forecast, where the monthly
// predictions give F10.7 alone: the AP_AVG of the last row that gives Ap, and its day.
struct HeldAp {
    double ap = 0.0;
    std::int64_t day = 0;
};

// The held Ap of a table; none when no row gives Ap. Its first use in a process says so in one INFO
// record naming the file and the day whose Ap is held.
[[nodiscard]] std::optional<HeldAp> held_ap(const eop::SpaceWeatherTable& table);

// A row's fields as the models read them: unchanged where the row gives Ap; where Ap is absent (a
// monthly prediction, or a blend toward one) its Ap fields take the held Ap. None when Ap is
// absent and the table gives none to hold.
[[nodiscard]] std::optional<eop::SpaceWeatherFields> with_held_ap(const eop::SpaceWeatherFields& fields,
                                                                  const eop::SpaceWeatherTable& table);

// The space-weather row of the UTC day of the instant (the day's own values, never blended with
// the next day's; between the monthly predictions their interpolated flux with the held Ap); none
// when the table or the row is missing.
[[nodiscard]] std::optional<eop::SpaceWeatherFields> space_weather_at(double mjd_utc, const AtmosphereTables& tables);

// Why a model that reads the space-weather row of the day (Harris-Priester, Jacchia-Roberts 1971, and
// the temperature correction of the simple models) cannot have its inputs from a loaded table at a
// UTC MJD, in one text naming the model, the file, the date and the lookup's reason: past the
// file's last row, in a gap of its daily rows, or where no Ap can be held. None where space_weather_at
// gives the row, where no table is loaded (a missing file leaves the defaults; damaged_inputs
// refuses a damaged one) and before the file's first row (the defaults, as without the file).
// Propagation refuses drag with it instead of running on the defaults.
[[nodiscard]] std::optional<std::string> space_weather_refusal(std::string_view model, double mjd_utc,
                                                               const AtmosphereTables& tables = {});
// The same refusal for a model whose inputs come from the table by its own rule: `has_inputs`
// says whether the loaded table gives them at the date.
[[nodiscard]] std::optional<std::string> space_weather_refusal(
    std::string_view model, double mjd_utc, const AtmosphereTables& tables,
    core::FunctionRef<bool(const eop::SpaceWeatherTable&)> has_inputs);

// The 3-hourly ap of the slot holding the instant's UTC hour, from a row of that day.
[[nodiscard]] double ap_at_instant(const eop::SpaceWeatherFields& row, double mjd_utc) noexcept;

// Kp from ap by the published breakpoints, interpolated linearly; 0 at or below ap 0, 9 from 400.
[[nodiscard]] double ap_to_kp(double ap) noexcept;

// The Jacchia 1970 exospheric temperature (K); 893.08 K without space weather.
[[nodiscard]] double exospheric_temperature(const AtmosphereContext& context, const AtmosphereTables& tables = {});

inline constexpr double kReferenceExosphericTemperature = 893.08;

// The density ratio of an exospheric temperature to the reference one at altitude h (km); 1 at
// or below 120 km, for T <= 0 and for the reference temperature.
[[nodiscard]] double temperature_density_factor(double altitude_km, double exospheric_temperature_k) noexcept;

}  // namespace velunor::bodies::atmosphere
