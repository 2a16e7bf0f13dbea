// The Celestrak space-weather table (file "space-weather.csv"): daily geomagnetic indices and
// 10.7 cm solar radio flux, answered at any UTC epoch for the thermospheric density models.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "core/function_ref.hpp"
#include "core/record_fields.hpp"
#include "core/result.hpp"
#include "time/eop_error.hpp"

namespace velunor::eop {

inline constexpr std::string_view kSpaceWeatherFileName = "space-weather.csv";

// The longest span the lookup bridges toward a monthly prediction: CelesTrak's monthly rows fall on
// the 1st of each month and the first may skip the month after the daily forecast ends (2026-06-30
// to 2026-08-01 in the file of 2026-05), so up to two months and a day; a longer span is rows lost.
inline constexpr std::int64_t kMonthlyBridgeDays = 62;

// The indices of one UTC day, or a blend of two days. Values are as the file gives them: Kp in
// tenths (Celestrak writes Kp 4+ as 43), Ap dimensionless, flux in solar flux units. The monthly
// predictions (PRM rows) give the flux alone: their Ap and Kp are absent, held as NaN (a number the
// file never gave would pass for a forecast), and so is any blend toward such a row.
struct SpaceWeatherFields {
    double ap_avg = 0.0;  // AP_AVG; else the mean of the present 3-hourly values; else 4 (NaN on a PRM row)
    double ap1 = 0.0;     // 3-hourly Ap, 00-03 h UTC; blank: ap_avg
    double ap2 = 0.0;
    double ap3 = 0.0;
    double ap4 = 0.0;
    double ap5 = 0.0;
    double ap6 = 0.0;
    double ap7 = 0.0;
    double ap8 = 0.0;     // 21-24 h UTC
    double f107 = 0.0;    // F10.7_ADJ, the flux adjusted to 1 AU; blank: 150
    double f107a = 0.0;   // F10.7_ADJ_CENTER81; blank: f107
    double kp_sum = 0.0;  // sum of KP1..KP8, blank values counting 0 (NaN on a PRM row without Kp)
    // The observed flux, which NRLMSISE-00 is defined on; blank defaults as for the adjusted flux.
    double f107_obs = 0.0;   // F10.7_OBS; blank: 150
    double f107a_obs = 0.0;  // F10.7_OBS_CENTER81; blank: f107_obs
    // Equal member by member, an absent (NaN) index equal to an absent one.
    [[nodiscard]] bool operator==(const SpaceWeatherFields& other) const noexcept;
    // Whether Ap is given (not absent as in a monthly prediction).
    [[nodiscard]] bool has_ap() const noexcept { return ap_avg == ap_avg; }
};

struct SpaceWeatherRow {
    std::int64_t day = 0;  // MJD of 0 h UTC
    SpaceWeatherFields fields;
    bool monthly = false;  // a monthly prediction (F10.7_DATA_TYPE PRM), a month from its neighbours
    bool operator==(const SpaceWeatherRow&) const = default;
};

// Rows sorted by day (a stable sort: rows of one day keep their file order), so a file in
// descending or mixed date order reads like the same rows in ascending order. day_index holds, for
// each day from first_day to last_day, the position of that day's last row in file order, or -1.
// An empty table has first_day = last_day = 0 and no index.
struct SpaceWeatherTable {
    std::vector<SpaceWeatherRow> rows;
    std::int64_t first_day = 0;
    std::int64_t last_day = 0;
    std::vector<std::int32_t> day_index;
    // Where the rows were read (the file's path, or "<in-memory CSV>"), for the texts that name it.
    std::string source;
    // The day of the last row that gives Ap: the file's last geomagnetic forecast; none when no row
    // does.
    std::optional<std::int64_t> last_ap_day;
};

namespace space_weather {

// A decimal number (optional sign, digits with an optional point, optional exponent); the words
// inf and nan are not numbers here. The cell readers of the space-weather and solar-index files.
[[nodiscard]] std::optional<double> parse_decimal(std::string_view text) noexcept;

// MJD of 0 h UTC of a proleptic Gregorian date. Day numbers past the month's end carry into the
// next month (2024-02-30 is 2024-03-01).
[[nodiscard]] std::int64_t mjd_from_ymd(std::int32_t year, std::int32_t month, std::int32_t day) noexcept;

// One data row of at least 30 comma-separated cells.
[[nodiscard]] Result<SpaceWeatherRow, EopError> parse_row(std::string_view line);

// A whole file's text: the first line is the header, blank lines are skipped, malformed rows are
// skipped and logged. Fails when every data row (at least one) is malformed, when there is no data
// row, and at the first row whose values are not finite or lie outside their physical bounds
// (DataFileUnavailable naming the line; see table_bounds.hpp).
[[nodiscard]] Result<SpaceWeatherTable, EopError> parse_text(std::string_view text);

// The indices at a UTC day count: a day's row, or the linear blend of the nearest rows before
// (within 7 days) and after (within 8 days, and at most 7 days after the row before). Between the
// monthly predictions (and from the last daily row to the first monthly one), a month apart by
// design, the blend bridges the two rows when the later one is a monthly prediction at most
// kMonthlyBridgeDays after the one before; its Ap and Kp are absent (NaN) there. Gaps between daily
// rows are refused as SpaceWeatherIndexOutOfBounds.
[[nodiscard]] Result<SpaceWeatherFields, EopError> lookup(const SpaceWeatherTable& table, double mjd_utc) noexcept;
// The same on the process-wide table, loaded on first use.
[[nodiscard]] Result<SpaceWeatherFields, EopError> lookup(double mjd_utc);

}  // namespace space_weather

// Reads a space-weather file now, without touching the process-wide cell.
[[nodiscard]] Result<SpaceWeatherTable, EopError> read_space_weather_file(
    const std::filesystem::path& path, std::string_view file_name = kSpaceWeatherFileName);

// The process-wide table from the data directory, loaded once (see eop_tables.hpp).
[[nodiscard]] Result<const SpaceWeatherTable*, EopError> space_weather_table();

// Loads the leap-second, finals.1980, finals.2000 and space-weather tables at once, one thread
// each, and waits for all four. The first failure in that order is returned; an exception thrown
// by a load is rethrown here once all four have ended. Tables already in memory are not loaded
// again, and a single table left to load is loaded on the calling thread (run_pending).
[[nodiscard]] Status<EopError> preload_tables();

namespace preload_detail {

// Runs the four loads on four threads of their own and waits for all of them; the result is that
// of preload_tables for these loads.
[[nodiscard]] Status<EopError> run_all(std::span<const core::FunctionRef<Status<EopError>()>, 4> loads);

// The loads whose table is not yet in memory (`in_memory[i]` false), with the result of run_all:
// none runs nothing and succeeds; a single one runs on the calling thread (a table that failed to
// load answers from its record of the failure, a check that costs less than starting a thread);
// two or more go to run_all.
[[nodiscard]] Status<EopError> run_pending(std::span<const core::FunctionRef<Status<EopError>()>, 4> loads,
                                           const std::array<bool, 4>& in_memory);

}  // namespace preload_detail

}  // namespace velunor::eop

// The Python-visible fields, in their Python order; the observed-flux members are core-only.
template <>
struct velunor::core::RecordFields<velunor::eop::SpaceWeatherFields> {
    using R = velunor::eop::SpaceWeatherFields;
    static constexpr std::string_view name = "SpaceWeatherFields";
    static constexpr std::tuple fields{
        field("ap_avg", &R::ap_avg,
              "Daily mean Ap index [dimensionless; 0..=400]; NaN"
              " (absent) in the monthly predictions."),
        field("ap1", &R::ap1,
              "3-hourly Ap index, 00:00-03:00 UT [dimensionless; 0..=400]; NaN"
              " (absent) in the monthly predictions."),
        field("ap2", &R::ap2,
              "3-hourly Ap index, 03:00-06:00 UT [dimensionless; 0..=400]; NaN"
              " (absent) in the monthly predictions."),
        field("ap3", &R::ap3,
              "3-hourly Ap index, 06:00-09:00 UT [dimensionless; 0..=400]; NaN"
              " (absent) in the monthly predictions."),
        field("ap4", &R::ap4,
              "3-hourly Ap index, 09:00-12:00 UT [dimensionless; 0..=400]; NaN"
              " (absent) in the monthly predictions."),
        field("ap5", &R::ap5,
              "3-hourly Ap index, 12:00-15:00 UT [dimensionless; 0..=400]; NaN"
              " (absent) in the monthly predictions."),
        field("ap6", &R::ap6,
              "3-hourly Ap index, 15:00-18:00 UT [dimensionless; 0..=400]; NaN"
              " (absent) in the monthly predictions."),
        field("ap7", &R::ap7,
              "3-hourly Ap index, 18:00-21:00 UT [dimensionless; 0..=400]; NaN"
              " (absent) in the monthly predictions."),
        field("ap8", &R::ap8,
              "3-hourly Ap index, 21:00-24:00 UT [dimensionless; 0..=400]; NaN"
              " (absent) in the monthly predictions."),
        field("f107", &R::f107, "Adjusted F10.7 solar radio flux [SFU; >= 0]; 150 when the row lacks it."),
        field("f107a", &R::f107a,
              "81-day centred average of the adjusted F10.7 [SFU]; the daily f107 when the row lacks it."),
        field("kp_sum", &R::kp_sum,
              "Sum of the eight 3-hourly Kp values of the day, in the table's tenths of a Kp unit "
              "[dimensionless; 0..=720]; missing values count as zero; NaN (absent) in the monthly predictions."),
    };
};
