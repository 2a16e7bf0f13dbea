// The JB2008 solar-index tables: daily F10, S10, M10 and Y10 with their 81-day centred averages
// (file "SOLFSMY.TXT") and the hourly temperature correction dTc (file "DTCFILE.TXT"), both from
// Space Environment Technologies, answered at any UTC epoch for the JB2008 atmosphere.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "time/eop_error.hpp"

namespace velunor::eop {

inline constexpr std::string_view kSolfsmyFileName = "SOLFSMY.TXT";
inline constexpr std::string_view kDtcFileName = "DTCFILE.TXT";

// The SOLFSMY values of one day, or a blend of two days; solar flux units, as in the file.
struct SolarIndices {
    double f10 = 0.0;
    double f81c = 0.0;
    double s10 = 0.0;
    double s81c = 0.0;
    double m10 = 0.0;
    double m81c = 0.0;
    double y10 = 0.0;
    double y81c = 0.0;
    bool operator==(const SolarIndices&) const = default;
};

struct SolarIndexRow {
    std::int64_t day = 0;  // MJD of 0 h UTC
    SolarIndices values;
    bool operator==(const SolarIndexRow&) const = default;
};

struct DtcRow {
    std::int64_t day = 0;
    std::array<double, 24> hours{};  // dTc (K) at 0 h, 1 h, ... 23 h UTC
    bool operator==(const DtcRow&) const = default;
};

// Rows sorted by day (stably); day_index holds, for each day from first_day to last_day, the
// position of that day's last row in file order, or -1. Empty: first_day = last_day = 0.
struct SolarIndexTable {
    std::vector<SolarIndexRow> rows;
    std::int64_t first_day = 0;
    std::int64_t last_day = 0;
    std::vector<std::int32_t> day_index;
};

struct DtcTable {
    std::vector<DtcRow> rows;
    std::int64_t first_day = 0;
    std::int64_t last_day = 0;
    std::vector<std::int32_t> day_index;
};

namespace solar_indices {

// MJD of a year (1957 to 2100) and day of the year (1 to 366; day 366 of a common year is 1
// January of the next). Out of range: UnableToParseSpaceWeatherDate with date "YYYY-DDD".
[[nodiscard]] Result<std::int64_t, EopError> mjd_from_year_doy(std::int32_t year, std::int32_t day_of_year,
                                                               std::string_view line);

// One line: none when it is skipped (blank, a "#" comment, or for DTCFILE a line that does not
// start with the token DTC), else its row, or the error of a malformed line.
[[nodiscard]] Result<std::optional<SolarIndexRow>, EopError> parse_solfsmy_line(std::string_view line);
[[nodiscard]] Result<std::optional<DtcRow>, EopError> parse_dtc_line(std::string_view line);

// A whole file's text; the first malformed line fails it.
[[nodiscard]] Result<SolarIndexTable, EopError> parse_solfsmy_text(std::string_view text);
[[nodiscard]] Result<DtcTable, EopError> parse_dtc_text(std::string_view text);

// The indices at a UTC day count: a day's row, the blend of the nearest rows within 7 days before
// and 8 days after, or after the last day the last day's values held.
[[nodiscard]] Result<SolarIndices, EopError> lookup(const SolarIndexTable& table, double mjd_utc) noexcept;
[[nodiscard]] Result<SolarIndices, EopError> lookup(double mjd_utc);

// dTc at a UTC day count, interpolated between the hourly values of that day's row (hour 23 runs
// toward hour 0 of the next day); after the last day, hour 0 of the last day.
[[nodiscard]] Result<double, EopError> dtc_at(const DtcTable& table, double mjd_utc) noexcept;
[[nodiscard]] Result<double, EopError> dtc_at(double mjd_utc);

}  // namespace solar_indices

// Read a file now, without touching the process-wide cells. A file without a single row fails as
// DataFileUnavailable ("the file holds no data rows"), as the space-weather file does.
[[nodiscard]] Result<SolarIndexTable, EopError> read_solfsmy_file(const std::filesystem::path& path,
                                                                  std::string_view file_name = kSolfsmyFileName);
[[nodiscard]] Result<DtcTable, EopError> read_dtc_file(const std::filesystem::path& path,
                                                       std::string_view file_name = kDtcFileName);

// The process-wide tables from the data directory, loaded once on first use (see eop_tables.hpp).
[[nodiscard]] Result<const SolarIndexTable*, EopError> solfsmy_table();
[[nodiscard]] Result<const DtcTable*, EopError> dtc_table();

}  // namespace velunor::eop
