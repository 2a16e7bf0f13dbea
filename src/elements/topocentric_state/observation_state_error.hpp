// The failures of building a topocentric or horizon state: an epoch that differs from the
// observer's (a caller's broken promise, which the Python face reports as an internal failure,
// not as a bad value), or a failed change of frame or geodetic inversion, whose message passes
// through unchanged.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/core_error.hpp"
#include "core/error_family.hpp"

namespace velunor::elements {

struct EpochMismatch {
    static constexpr std::string_view kind_name = "EpochMismatch";
    core::StaticText message;  // "topocentric epoch must match origin_state epoch" or the horizon one
    void append_display(std::string& out) const;
    void debug_fields(core::DebugTuple& fields) const { fields.field(message); }
    bool operator==(const EpochMismatch&) const = default;
};

struct Conversion {
    static constexpr std::string_view kind_name = "Conversion";
    std::string text;
    void append_display(std::string& out) const;
    void debug_fields(core::DebugTuple& fields) const { fields.field(text); }
    bool operator==(const Conversion&) const = default;
};

enum class ObservationStateErrorKind : std::uint8_t { EpochMismatch, Conversion };

class ObservationStateError
    : public core::ErrorFamily<ObservationStateErrorKind, EpochMismatch, Conversion> {
public:
    using ErrorFamily::ErrorFamily;
};

}  // namespace velunor::elements
