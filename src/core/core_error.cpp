#include "core/core_error.hpp"

#include <charconv>
#include <type_traits>

#include "core/float_text.hpp"
#include "core/quoted_text.hpp"

namespace velunor::core {
namespace {

// Each display text is a fixed prefix, the payload in its display form (when the kind has one)
// and a fixed suffix.
struct KindText {
    std::string_view name;
    std::string_view prefix;
    std::string_view suffix;
};

constexpr KindText kKindTexts[kCoreErrorKindCount] = {
    {"MissingSatellite", "Satellite ", " was not found in the constellation"},
    {"MissingSatelliteState", "Satellite ", " has neither a TLE nor a Cartesian state"},
    {"UnsupportedReferenceFrame", "Reference frame ", " is not supported for propagation"},
    {"VelocityRequired", "Propagation requires a velocity state", ""},
    {"StateConversion", "State conversion failed because ", ""},
    {"EphemerisUnavailable", "Ephemeris data is unavailable for ", ""},
    {"EOPUnavailable", "Earth-orientation data is unavailable for propagation: ", ""},
    {"InvalidStepSize", "Integrator step size ", " is not valid"},
    {"UnsupportedTLEEphemerisType", "TLE ephemeris type ",
     " is not supported by internal SGP4, which requires type 0 or 2"},
    {"InvalidSGP4State", "", ""},
    {"SatelliteDecayed", "", ""},
    {"SatelliteEscaped", "", ""},
    {"InvalidXPState", "", ""},
    {"InvalidPPT3State", "", ""},
    {"GpuUnavailable", "No GPU is available for propagation", ""},
    {"GpuUnsupportedSetting", "GPU propagation does not support ", ""},
    {"InsufficientData", "There is insufficient data for propagation", ""},
    {"FuelExhausted", "Fuel was exhausted before the maneuver completed", ""},
    {"InvalidManeuver", "Maneuver is invalid because ", ""},
    {"MissingThruster", "Thruster ", " was not found"},
    {"Generic", "", ""},
};

const KindText& texts_of(CoreErrorKind kind) { return kKindTexts[static_cast<std::size_t>(kind)]; }

void append_decimal(std::string& out, std::uint8_t value) {
    char digits[3];
    const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, value);
    (void)ec;  // three digits hold any byte
    out.append(digits, end);
}

}  // namespace

std::string_view kind_name(CoreErrorKind kind) noexcept {
    const auto index = static_cast<std::size_t>(kind);
    return index < kCoreErrorKindCount ? kKindTexts[index].name : std::string_view("?");
}

CoreError CoreError::missing_satellite(std::string satellite_id) {
    return {CoreErrorKind::MissingSatellite, std::move(satellite_id)};
}
CoreError CoreError::missing_satellite_state(std::string satellite_id) {
    return {CoreErrorKind::MissingSatelliteState, std::move(satellite_id)};
}
CoreError CoreError::unsupported_reference_frame(ReferenceFrame frame) {
    return {CoreErrorKind::UnsupportedReferenceFrame, frame};
}
CoreError CoreError::velocity_required() { return {CoreErrorKind::VelocityRequired, {}}; }
CoreError CoreError::state_conversion(std::string reason) {
    return {CoreErrorKind::StateConversion, std::move(reason)};
}
CoreError CoreError::eop_unavailable(std::string detail) {
    return {CoreErrorKind::EOPUnavailable, std::move(detail)};
}
CoreError CoreError::invalid_step_size(double step_size) {
    return {CoreErrorKind::InvalidStepSize, step_size};
}
CoreError CoreError::unsupported_tle_ephemeris_type(std::uint8_t ephemeris_type) {
    return {CoreErrorKind::UnsupportedTLEEphemerisType, ephemeris_type};
}
CoreError CoreError::invalid_sgp4_state(std::string message) {
    return {CoreErrorKind::InvalidSGP4State, std::move(message)};
}
CoreError CoreError::satellite_decayed(std::string message) {
    return {CoreErrorKind::SatelliteDecayed, std::move(message)};
}
CoreError CoreError::satellite_escaped(std::string message) {
    return {CoreErrorKind::SatelliteEscaped, std::move(message)};
}
CoreError CoreError::invalid_xp_state(std::string message) {
    return {CoreErrorKind::InvalidXPState, std::move(message)};
}
CoreError CoreError::invalid_ppt3_state(std::string message) {
    return {CoreErrorKind::InvalidPPT3State, std::move(message)};
}
CoreError CoreError::gpu_unavailable() { return {CoreErrorKind::GpuUnavailable, {}}; }
CoreError CoreError::gpu_unsupported_setting(std::string setting) {
    return {CoreErrorKind::GpuUnsupportedSetting, std::move(setting)};
}
CoreError CoreError::insufficient_data() { return {CoreErrorKind::InsufficientData, {}}; }
CoreError CoreError::fuel_exhausted() { return {CoreErrorKind::FuelExhausted, {}}; }
CoreError CoreError::invalid_maneuver(std::string reason) {
    return {CoreErrorKind::InvalidManeuver, std::move(reason)};
}
CoreError CoreError::missing_thruster(std::string thruster_id) {
    return {CoreErrorKind::MissingThruster, std::move(thruster_id)};
}
CoreError CoreError::generic(std::string message) {
    return {CoreErrorKind::Generic, std::move(message)};
}

std::optional<std::string_view> CoreError::text() const noexcept {
    if (const auto* owned = std::get_if<std::string>(&payload_)) return std::string_view(*owned);
    if (const auto* fixed = std::get_if<StaticText>(&payload_)) return fixed->text;
    return std::nullopt;
}

std::optional<ReferenceFrame> CoreError::frame() const noexcept {
    if (const auto* frame = std::get_if<ReferenceFrame>(&payload_)) return *frame;
    return std::nullopt;
}

std::optional<double> CoreError::float_value() const noexcept {
    if (const auto* value = std::get_if<double>(&payload_)) return *value;
    return std::nullopt;
}

std::optional<std::uint8_t> CoreError::type_number() const noexcept {
    if (const auto* number = std::get_if<std::uint8_t>(&payload_)) return *number;
    return std::nullopt;
}

void CoreError::append_display(std::string& out) const {
    const KindText& texts = texts_of(kind_);
    out.append(texts.prefix);
    std::visit(
        [&out](const auto& payload) {
            using P = std::decay_t<decltype(payload)>;
            if constexpr (std::is_same_v<P, std::string>) {
                out.append(payload);
            } else if constexpr (std::is_same_v<P, StaticText>) {
                out.append(payload.text);
            } else if constexpr (std::is_same_v<P, ReferenceFrame>) {
                out.append(variant_name(payload));
            } else if constexpr (std::is_same_v<P, double>) {
                append_float_display(out, payload);
            } else if constexpr (std::is_same_v<P, std::uint8_t>) {
                append_decimal(out, payload);
            }
        },
        payload_);
    out.append(texts.suffix);
}

std::string CoreError::display() const {
    std::string out;
    append_display(out);
    return out;
}

void CoreError::append_diagnostic(std::string& out) const {
    out.append(texts_of(kind_).name);
    if (std::holds_alternative<std::monostate>(payload_)) return;
    out.push_back('(');
    std::visit(
        [&out](const auto& payload) {
            using P = std::decay_t<decltype(payload)>;
            if constexpr (std::is_same_v<P, std::string>) {
                append_quoted(out, payload);
            } else if constexpr (std::is_same_v<P, StaticText>) {
                append_quoted(out, payload.text);
            } else if constexpr (std::is_same_v<P, ReferenceFrame>) {
                out.append(variant_name(payload));
            } else if constexpr (std::is_same_v<P, double>) {
                append_float_debug(out, payload);
            } else if constexpr (std::is_same_v<P, std::uint8_t>) {
                append_decimal(out, payload);
            }
        },
        payload_);
    out.push_back(')');
}

std::string CoreError::diagnostic() const {
    std::string out;
    append_diagnostic(out);
    return out;
}

}  // namespace velunor::core
