/*
 * Builds the display sentences of the error records, wraps each record into a CoreError, and reads
 * payloads back out. A factory moves its argument into the matching record, which then converts to
 * CoreError. The display functions append to the caller's string without clearing it, and insert
 * texts as they stand, without quotes. The accessors share one template that visits the stored
 * record and compares its payload's type with the one asked for, so a new record with a single
 * field needs no accessor change if its payload type is already covered.
 */
#include "core/core_error.hpp"

#include <charconv>
#include <type_traits>

#include "core/float_text.hpp"
#include "core/quoted_text.hpp"

namespace velunor::core {
namespace {

// Writes the byte as a number; appending a std::uint8_t straight to the string would add the
// character with that code instead.
void append_decimal(std::string& out, std::uint8_t value) {
    char digits[3];
    const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, value);
    (void)ec;  // three digits hold any byte
    // to_chars writes no terminator, so the end pointer alone marks how many digits are valid: 2
    // gives one, 255 gives three.
    out.append(digits, end);
}

// The payload of a record in the form the accessors hand out: texts as views, other values as
// they are.
std::string_view payload_view(const std::string& text) noexcept { return text; }
// The two plain overloads win over the template below on an equal match, so both text forms come
// out as std::string_view. The string one takes a reference, so the view points into the record
// and not into a copy.
std::string_view payload_view(StaticText text) noexcept { return text.view(); }
template <class T>
T payload_view(T value) noexcept {
    return value;
}

// Every record holds one field at most, so its payload is the one member a structured binding
// finds; the accessor answers when that payload has the asked form.
template <class Want>
std::optional<Want> payload_as(const CoreError::Variant& value) noexcept {
    // std::visit throws on a valueless variant, and a throw out of this noexcept function would
    // end the program.
    if (value.valueless_by_exception()) return std::nullopt;
    return std::visit(
        [](const auto& record) -> std::optional<Want> {
            // A record without fields has nothing to bind, so the binding must not even be
            // compiled for it.
            if constexpr (!std::is_empty_v<std::decay_t<decltype(record)>>) {
                const auto& [payload] = record;
                // The type must match exactly, with no conversion: InvalidStepSize{1e-5} answers a
                // request for double, but a request for std::uint8_t or text gets none. A returned
                // text view borrows from the visited variant and must not outlive it.
                if constexpr (std::is_same_v<decltype(payload_view(payload)), Want>) return payload_view(payload);
            }
            return std::nullopt;
        },
        value);
}

}  // namespace

// Quotes the text as a debug form needs; the options have no influence on it.
void write_debug_text(std::string& out, StaticText text, const DebugOptions&) { append_quoted(out, text.view()); }

void MissingSatellite::append_display(std::string& out) const {
    out += "Satellite ";
    out += satellite_id;
    out += " was not found in the constellation";
}
void MissingSatelliteState::append_display(std::string& out) const {
    out += "Satellite ";
    out += satellite_id;
    out += " has neither a TLE nor a Cartesian state";
}
// The frame is shown by its variant name, not by its number.
void UnsupportedReferenceFrame::append_display(std::string& out) const {
    out += "Reference frame ";
    out += variant_name(frame);
    out += " is not supported for propagation";
}
void VelocityRequired::append_display(std::string& out) const { out += "Propagation requires a velocity state"; }
void StateConversion::append_display(std::string& out) const {
    out += "State conversion failed because ";
    out += reason;
}
void EphemerisUnavailable::append_display(std::string& out) const {
    out += "Ephemeris data is unavailable for ";
    out += what.view();
}
void EOPUnavailable::append_display(std::string& out) const {
    out += "Earth-orientation data is unavailable for propagation: ";
    out += detail;
}
// The rejected value goes through the shared float formatter, so its spelling is decided there.
void InvalidStepSize::append_display(std::string& out) const {
    out += "Integrator step size ";
    append_float_display(out, step_size);
    out += " is not valid";
}
// Type 4 reads "TLE ephemeris type 4 is not supported by internal SGP4, which requires type 0 or
// 2".
void UnsupportedTLEEphemerisType::append_display(std::string& out) const {
    out += "TLE ephemeris type ";
    append_decimal(out, ephemeris_type);
    out += " is not supported by internal SGP4, which requires type 0 or 2";
}
void GpuUnavailable::append_display(std::string& out) const { out += "No GPU is available for propagation"; }
void GpuUnsupportedSetting::append_display(std::string& out) const {
    out += "GPU propagation does not support ";
    out += setting;
}
void InsufficientData::append_display(std::string& out) const { out += "There is insufficient data for propagation"; }
void FuelExhausted::append_display(std::string& out) const {
    out += "Fuel was exhausted before the maneuver completed";
}
void InvalidManeuver::append_display(std::string& out) const {
    out += "Maneuver is invalid because ";
    out += reason;
}
void MissingThruster::append_display(std::string& out) const {
    out += "Thruster ";
    out += thruster_id;
    out += " was not found";
}

// The factories take strings by value and move them on, so a caller that passes a temporary pays
// for no copy. None of them checks its argument: an empty id is stored and shown as it is.
CoreError CoreError::missing_satellite(std::string satellite_id) { return MissingSatellite{std::move(satellite_id)}; }
CoreError CoreError::missing_satellite_state(std::string satellite_id) {
    return MissingSatelliteState{std::move(satellite_id)};
}
CoreError CoreError::unsupported_reference_frame(ReferenceFrame frame) { return UnsupportedReferenceFrame{frame}; }
CoreError CoreError::velocity_required() { return VelocityRequired{}; }
CoreError CoreError::state_conversion(std::string reason) { return StateConversion{std::move(reason)}; }
CoreError CoreError::eop_unavailable(std::string detail) { return EOPUnavailable{std::move(detail)}; }
CoreError CoreError::invalid_step_size(double step_size) { return InvalidStepSize{step_size}; }
CoreError CoreError::unsupported_tle_ephemeris_type(std::uint8_t ephemeris_type) {
    return UnsupportedTLEEphemerisType{ephemeris_type};
}
CoreError CoreError::invalid_sgp4_state(std::string message) { return InvalidSGP4State{std::move(message)}; }
CoreError CoreError::satellite_decayed(std::string message) { return SatelliteDecayed{std::move(message)}; }
CoreError CoreError::satellite_escaped(std::string message) { return SatelliteEscaped{std::move(message)}; }
CoreError CoreError::invalid_xp_state(std::string message) { return InvalidXPState{std::move(message)}; }
CoreError CoreError::invalid_ppt3_state(std::string message) { return InvalidPPT3State{std::move(message)}; }
CoreError CoreError::gpu_unavailable() { return GpuUnavailable{}; }
CoreError CoreError::gpu_unsupported_setting(std::string setting) { return GpuUnsupportedSetting{std::move(setting)}; }
CoreError CoreError::insufficient_data() { return InsufficientData{}; }
CoreError CoreError::fuel_exhausted() { return FuelExhausted{}; }
CoreError CoreError::invalid_maneuver(std::string reason) { return InvalidManeuver{std::move(reason)}; }
CoreError CoreError::missing_thruster(std::string thruster_id) { return MissingThruster{std::move(thruster_id)}; }
CoreError CoreError::generic(std::string message) { return Generic{std::move(message)}; }

// Ids, reasons, settings, details and composed messages all come out here, so the kind is needed
// to tell what the text means.
std::optional<std::string_view> CoreError::text() const noexcept { return payload_as<std::string_view>(value()); }
std::optional<ReferenceFrame> CoreError::frame() const noexcept { return payload_as<ReferenceFrame>(value()); }
std::optional<double> CoreError::float_value() const noexcept { return payload_as<double>(value()); }
std::optional<std::uint8_t> CoreError::type_number() const noexcept { return payload_as<std::uint8_t>(value()); }

}  // namespace velunor::core
