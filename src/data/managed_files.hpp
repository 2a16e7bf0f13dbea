// The eight managed reference files: how old each may grow, which variable overrides its URL,
// whether a stale copy is refreshed and whether it is required; the auto-update switch and the
// staleness test the ensure driver decides on.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string_view>

namespace velunor::data {

struct ManagedFile {
    std::uint64_t max_age_seconds;
    std::uint32_t max_age_nanoseconds;
    std::string_view file_name;  // inside the data directory; last component of the URL
    std::string_view url_env;    // variable that overrides the whole URL
    bool refresh_on_stale;
    bool required;
};

inline constexpr std::array<ManagedFile, 8> kManagedFiles{{
    {86'400, 0, "finals.1980", "VELUNOR_DATA_URL_FINALS_1980", true, true},
    {86'400, 0, "finals.2000", "VELUNOR_DATA_URL_FINALS_2000", true, true},
    {604'800, 0, "tai-utc.dat", "VELUNOR_DATA_URL_TAI_UTC", true, true},
    {2'592'000, 0, "moon.441", "VELUNOR_DATA_URL_MOON_441", false, true},
    {2'592'000, 0, "sun.441", "VELUNOR_DATA_URL_SUN_441", false, true},
    {86'400, 0, "space-weather.csv", "VELUNOR_DATA_URL_SW_ALL", true, true},
    {86'400, 0, "SOLFSMY.TXT", "VELUNOR_DATA_URL_SOLFSMY", true, false},
    {86'400, 0, "DTCFILE.TXT", "VELUNOR_DATA_URL_DTC", true, false},
}};

// The row of a managed file name (byte for byte), or null.
[[nodiscard]] const ManagedFile* find_managed_file(std::string_view file_name) noexcept;

// VELUNOR_DATA_AUTO_UPDATE: off only for 0, no, off or false (any ASCII case, surrounding Unicode
// white space ignored); on when unset, empty, not valid UTF-8 or anything else.
[[nodiscard]] bool auto_update_enabled();

// Whether a present file needs a refresh: missing or at least max_age old, unless a recent
// conditional request confirmed it and it is unchanged since (its HTTP cache state).
[[nodiscard]] bool is_stale(const std::filesystem::path& path, const ManagedFile& file);

}  // namespace velunor::data
