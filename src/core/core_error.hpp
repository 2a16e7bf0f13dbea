// CoreError: the library-wide error of propagation, satellites, constellations, the GPU paths and
// maneuvers. Its display text is exactly the message a Python user sees; the diagnostic text
// (kind name and payload, text quoted) is for logs and internal reports.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "core/reference_frame.hpp"

namespace velunor::core {

// Kinds in their fixed order; a kind's number is its position.
enum class CoreErrorKind : std::uint8_t {
    MissingSatellite,
    MissingSatelliteState,
    UnsupportedReferenceFrame,
    VelocityRequired,
    StateConversion,
    EphemerisUnavailable,
    EOPUnavailable,
    InvalidStepSize,
    UnsupportedTLEEphemerisType,
    InvalidSGP4State,
    SatelliteDecayed,
    SatelliteEscaped,
    InvalidXPState,
    InvalidPPT3State,
    GpuUnavailable,
    GpuUnsupportedSetting,
    InsufficientData,
    FuelExhausted,
    InvalidManeuver,
    MissingThruster,
    Generic,
};

inline constexpr std::size_t kCoreErrorKindCount = 21;

[[nodiscard]] std::string_view kind_name(CoreErrorKind kind) noexcept;

class CoreError {
public:
    // One constructor per kind, named after it; the argument is the kind's payload.
    [[nodiscard]] static CoreError missing_satellite(std::string satellite_id);
    [[nodiscard]] static CoreError missing_satellite_state(std::string satellite_id);
    [[nodiscard]] static CoreError unsupported_reference_frame(ReferenceFrame frame);
    [[nodiscard]] static CoreError velocity_required();
    [[nodiscard]] static CoreError state_conversion(std::string reason);
    // What is missing is a description fixed at the raising site, so the error refers to it
    // instead of owning a copy; taking a character array keeps temporaries out.
    template <std::size_t N>
    [[nodiscard]] static CoreError ephemeris_unavailable(const char (&what)[N]) {
        return CoreError(CoreErrorKind::EphemerisUnavailable,
                         StaticText{std::string_view(what, N - 1)});
    }
    [[nodiscard]] static CoreError eop_unavailable(std::string detail);
    [[nodiscard]] static CoreError invalid_step_size(double step_size);
    [[nodiscard]] static CoreError unsupported_tle_ephemeris_type(std::uint8_t ephemeris_type);
    // The next five, and generic, display their message alone: the raising code composes it.
    [[nodiscard]] static CoreError invalid_sgp4_state(std::string message);
    [[nodiscard]] static CoreError satellite_decayed(std::string message);
    [[nodiscard]] static CoreError satellite_escaped(std::string message);
    [[nodiscard]] static CoreError invalid_xp_state(std::string message);
    [[nodiscard]] static CoreError invalid_ppt3_state(std::string message);
    [[nodiscard]] static CoreError gpu_unavailable();
    [[nodiscard]] static CoreError gpu_unsupported_setting(std::string setting);
    [[nodiscard]] static CoreError insufficient_data();
    [[nodiscard]] static CoreError fuel_exhausted();
    [[nodiscard]] static CoreError invalid_maneuver(std::string reason);
    [[nodiscard]] static CoreError missing_thruster(std::string thruster_id);
    [[nodiscard]] static CoreError generic(std::string message);

    [[nodiscard]] CoreErrorKind kind() const noexcept { return kind_; }
    [[nodiscard]] std::uint8_t code() const noexcept { return static_cast<std::uint8_t>(kind_); }

    // Payload accessors: a value only for the kinds that carry that payload.
    [[nodiscard]] std::optional<std::string_view> text() const noexcept;  // owned or static text
    [[nodiscard]] std::optional<ReferenceFrame> frame() const noexcept;
    [[nodiscard]] std::optional<double> float_value() const noexcept;
    [[nodiscard]] std::optional<std::uint8_t> type_number() const noexcept;

    // "Satellite 25544 was not found in the constellation"
    void append_display(std::string& out) const;
    [[nodiscard]] std::string display() const;

    // MissingSatellite("25544"), InvalidStepSize(1e-5), VelocityRequired
    void append_diagnostic(std::string& out) const;
    [[nodiscard]] std::string diagnostic() const;

    friend bool operator==(const CoreError&, const CoreError&) = default;

private:
    struct StaticText {
        std::string_view text;
        friend bool operator==(const StaticText&, const StaticText&) = default;
    };
    using Payload =
        std::variant<std::monostate, std::string, StaticText, ReferenceFrame, double, std::uint8_t>;

    CoreError(CoreErrorKind kind, Payload payload) : kind_(kind), payload_(std::move(payload)) {}

    CoreErrorKind kind_;
    Payload payload_;
};

}  // namespace velunor::core

namespace velunor {
// The error is library-wide; subsystems name it beside Result without the core qualifier.
using core::CoreError;
using core::CoreErrorKind;
}  // namespace velunor
