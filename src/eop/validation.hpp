// The content check of a downloaded managed file, run before the body replaces the file on disk:
// error pages, truncated transfers and files of the wrong kind stay out of the data directory.
// Table files go through the same parsers and lookups that later load them, so a body that passes
// also loads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace velunor::data {

// None when `body` is acceptable for the managed file `file_name` (matched byte for byte), else
// the reason it is not: one of the fixed rejection texts, or the display text of the parser or
// lookup error the body would meet when loaded.
[[nodiscard]] std::optional<std::string> validate_download(std::string_view file_name, std::string_view body);

// The Sun and Moon tables: a Horizons vector table (epoch line, position line, velocity line per
// record, between $$SOE and $$EOE) of at least two records in increasing time. With `body_name`
// "sun" or "moon" every position must lie at that body's distance (rejected as "line N: ...").
[[nodiscard]] std::optional<std::string> validate_horizons(std::string_view body, std::string_view body_name = {});

// The last day (MJD) a managed table file covers, as its table reads it: the last finals row with
// polar motion and UT1-UTC, the start of the last leap-second row, the last space-weather or
// solar-index day. None for the Sun and Moon files, for other names and for a text that does not
// load.
[[nodiscard]] std::optional<std::int64_t> last_covered_day(std::string_view file_name, std::string_view text);

// Whether a body that passed validate_download may replace what the data directory holds: none
// when it may, else the reason it may not. A body whose last day lies before the present copy's
// (`present`: that copy's text, none when there is none) would take days away from every user of
// the directory; a finals table, which the service publishes with predictions a year ahead, that
// ends before `today_mjd` (the UTC day now) cannot convert today's epochs. A present copy that
// does not load is no reference: any valid body may replace it.
[[nodiscard]] std::optional<std::string> coverage_refusal(std::string_view file_name, std::string_view body,
                                                          std::optional<std::string_view> present,
                                                          std::int64_t today_mjd);

// "2026-12-17" for MJD 61391.
[[nodiscard]] std::string mjd_date_text(std::int64_t mjd);

// The finite decimal number in the characters [start, end) of a line, trimmed; "truncated record"
// when the line is shorter than `end` (or end < start), "invalid numeric field" when the text is
// not a number.
[[nodiscard]] Result<double, std::string> fixed_field(std::string_view line, std::size_t start, std::size_t end);

}  // namespace velunor::data
