// The time scales an epoch can be counted in.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/debug_text.hpp"
#include "core/json_writer.hpp"

namespace velunor::time {

// Codes are part of the ordering of epochs and of the JSON variant index: never reorder.
enum class TimeSystem : std::uint8_t { UTC = 0, TAI = 1, TT = 2, UT1 = 3, TDB = 4, GPS = 5 };

inline constexpr std::array<TimeSystem, 6> kAllTimeSystems = {
    TimeSystem::UTC, TimeSystem::TAI, TimeSystem::TT, TimeSystem::UT1, TimeSystem::TDB, TimeSystem::GPS};

// Display, debug, JSON and ISO-suffix text of a time system.
[[nodiscard]] constexpr std::string_view name(TimeSystem system) noexcept {
    switch (system) {
        case TimeSystem::UTC: return "UTC";
        case TimeSystem::TAI: return "TAI";
        case TimeSystem::TT: return "TT";
        case TimeSystem::UT1: return "UT1";
        case TimeSystem::TDB: return "TDB";
        case TimeSystem::GPS: return "GPS";
    }
    return "UTC";
}

// The same text as an owned string (CCSDS writers, Python string forms).
[[nodiscard]] inline std::string variant_name(TimeSystem system) { return std::string(name(system)); }

// Debug texts and JSON documents write the name: `time_system: UTC`, `"time_system":"UTC"`.
inline void write_debug_text(std::string& out, TimeSystem system, const core::DebugOptions& options) {
    core::write_debug_text(out, core::debug_verbatim(name(system)), options);
}
inline void append_json_value(std::string& out, TimeSystem system) { core::append_json_string(out, name(system)); }

// Exact, case-sensitive match of one of the six names.
[[nodiscard]] constexpr std::optional<TimeSystem> time_system_from_name(std::string_view text) noexcept {
    for (TimeSystem system : kAllTimeSystems) {
        if (name(system) == text) return system;
    }
    return std::nullopt;
}

[[nodiscard]] constexpr std::optional<TimeSystem> time_system_from_code(std::int64_t code) noexcept {
    if (code < 0 || code > 5) return std::nullopt;
    return static_cast<TimeSystem>(code);
}

}  // namespace velunor::time
