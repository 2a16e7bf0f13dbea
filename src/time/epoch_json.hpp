// The JSON form of an epoch, {"days":60000,"nanoseconds":0,"time_system":"TT"}, written and read
// by every document that carries epochs.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/json_content.hpp"
#include "core/json_reader.hpp"
#include "core/json_writer.hpp"
#include "time/modified_julian_date.hpp"

namespace velunor::time {

// Appends {"days":..,"nanoseconds":..,"time_system":".."} with no blanks.
void append_epoch_json(std::string& out, const ModifiedJulianDate& epoch);
[[nodiscard]] std::string epoch_to_json(const ModifiedJulianDate& epoch);
// A member holding an epoch, or null when absent.
void write_json_optional_epoch_field(core::JsonCompound& c, std::string_view key,
                                     const std::optional<ModifiedJulianDate>& epoch);

// One epoch at the reader's position: an object with the three members in any order (others
// skipped, each required member exactly once) or the array [days, nanoseconds, time system]. The
// time system is one of the six names (case-sensitive) or {"NAME":null}. Days and nanoseconds
// must be 64-bit integers; the result is normalised (nanoseconds carried, days saturated).
[[nodiscard]] core::JsonResult<ModifiedJulianDate> read_json_epoch(core::JsonReader& reader);

// One epoch from buffered content: the same forms, and in addition fields given by index (days 0,
// nanoseconds 1, time system 2) and the time system given by its variant index (UTC 0 .. GPS 5).
[[nodiscard]] core::JsonResult<ModifiedJulianDate> read_buffered_epoch(const core::JsonContent& content);

// A whole document holding one epoch.
[[nodiscard]] core::JsonResult<ModifiedJulianDate> epoch_from_json_text(std::string_view text);

}  // namespace velunor::time
