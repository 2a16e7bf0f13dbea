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

#include "core/debug_text.hpp"
#include "core/error_family.hpp"
#include "core/reference_frame.hpp"

namespace velunor::core {

// A description fixed at the raising site (a string literal or another static character array):
// the error refers to it instead of owning a copy, and taking a character array keeps temporaries
// out.
class StaticText {
public:
    // N counts the terminating zero, so "abc" arrives with N = 4 and gives a view of 3 characters.
    // A std::string or a plain pointer does not match the parameter. A local array would, though,
    // and the view would dangle once it goes out of scope, so the array must have static storage.
    // A buffer longer than its text keeps its trailing bytes in the view.
    template <std::size_t N>
    constexpr StaticText(const char (&text)[N]) noexcept : text_(text, N - 1) {}

    // Stays valid after the StaticText itself is gone, as it points to the array and not into this
    // object.
    [[nodiscard]] constexpr std::string_view view() const noexcept { return text_; }
    // Compares characters, not addresses: equal literals from two raising sites are equal.
    friend bool operator==(const StaticText&, const StaticText&) = default;

private:
    // Borrowed, never freed here; copying a StaticText copies the view and not the characters.
    std::string_view text_;
};

// Declared in the namespace of StaticText so that argument-dependent lookup can find it from
// generic debug code.
void write_debug_text(std::string& out, StaticText text, const DebugOptions& options);

// The records carry one payload at most; their diagnostic is `Kind(payload)`. The display texts
// are in core_error.cpp. Records that show a message alone (the five state failures and Generic)
// display the message the raising code composed.
struct MissingSatellite {
    // The name used in diagnostics; it matches the enumerator of the same kind in CoreErrorKind.
    static constexpr std::string_view kind_name = "MissingSatellite";
    // The single payload. A second field would break the one-name structured binding with which
    // core_error.cpp reads payloads.
    std::string satellite_id;
    void append_display(std::string& out) const;
    void debug_fields(DebugTuple& fields) const { fields.field(satellite_id); }
    bool operator==(const MissingSatellite&) const = default;
};
// Differs from MissingSatellite in that the id is known but there is nothing to propagate from: no
// TLE and no Cartesian state.
struct MissingSatelliteState {
    static constexpr std::string_view kind_name = "MissingSatelliteState";
    std::string satellite_id;
    void append_display(std::string& out) const;
    void debug_fields(DebugTuple& fields) const { fields.field(satellite_id); }
    bool operator==(const MissingSatelliteState&) const = default;
};
struct UnsupportedReferenceFrame {
    static constexpr std::string_view kind_name = "UnsupportedReferenceFrame";
    // The default only gives the record a defined value; it does not say that TEME is unsupported.
    // Factories always set the frame.
    ReferenceFrame frame = ReferenceFrame::TEME;
    void append_display(std::string& out) const;
    void debug_fields(DebugTuple& fields) const { fields.field(frame); }
    bool operator==(const UnsupportedReferenceFrame&) const = default;
};
// A record without fields: it needs no debug_fields, its diagnostic is the bare kind name, and all
// payload accessors return none for it.
struct VelocityRequired {
    static constexpr std::string_view kind_name = "VelocityRequired";
    void append_display(std::string& out) const;
    bool operator==(const VelocityRequired&) const = default;
};
struct StateConversion {
    static constexpr std::string_view kind_name = "StateConversion";
    // Completes the sentence "State conversion failed because ...", so it reads best as a clause
    // without a capital or a final full stop.
    std::string reason;
    void append_display(std::string& out) const;
    void debug_fields(DebugTuple& fields) const { fields.field(reason); }
    bool operator==(const StateConversion&) const = default;
};
struct EphemerisUnavailable {
    static constexpr std::string_view kind_name = "EphemerisUnavailable";
    // StaticText has no default constructor, so this record cannot be created without a
    // description, unlike the records that own a string.
    StaticText what;
    void append_display(std::string& out) const;
    void debug_fields(DebugTuple& fields) const { fields.field(what); }
    bool operator==(const EphemerisUnavailable&) const = default;
};
struct EOPUnavailable {
    static constexpr std::string_view kind_name = "EOPUnavailable";
    // Shown after a colon, so it may be a full message from a lower layer as well as a short
    // phrase.
    std::string detail;
    void append_display(std::string& out) const;
    void debug_fields(DebugTuple& fields) const { fields.field(detail); }
    bool operator==(const EOPUnavailable&) const = default;
};
struct InvalidStepSize {
    static constexpr std::string_view kind_name = "InvalidStepSize";
    // The rejected value as it was given. The defaulted comparison follows floating-point rules,
    // so two records holding NaN are not equal.
    double step_size = 0.0;
    void append_display(std::string& out) const;
    void debug_fields(DebugTuple& fields) const { fields.field(step_size); }
    bool operator==(const InvalidStepSize&) const = default;
};
struct UnsupportedTLEEphemerisType {
    static constexpr std::string_view kind_name = "UnsupportedTLEEphemerisType";
    // A number, although std::uint8_t is a character type: the display code formats it as decimal
    // digits. The default 0 is itself a supported type, so it only serves as an initial value.
    std::uint8_t ephemeris_type = 0;
    void append_display(std::string& out) const;
    void debug_fields(DebugTuple& fields) const { fields.field(ephemeris_type); }
    bool operator==(const UnsupportedTLEEphemerisType&) const = default;
};
// First of the records that show their message unchanged. They share one shape, so the type alone
// tells them apart, and two of them with the same message are still different errors.
struct InvalidSGP4State {
    static constexpr std::string_view kind_name = "InvalidSGP4State";
    std::string message;
    void append_display(std::string& out) const { out += message; }
    void debug_fields(DebugTuple& fields) const { fields.field(message); }
    bool operator==(const InvalidSGP4State&) const = default;
};
struct SatelliteDecayed {
    static constexpr std::string_view kind_name = "SatelliteDecayed";
    // The complete sentence for the user; nothing is put before or after it, so it has to name its
    // subject itself.
    std::string message;
    void append_display(std::string& out) const { out += message; }
    void debug_fields(DebugTuple& fields) const { fields.field(message); }
    bool operator==(const SatelliteDecayed&) const = default;
};
struct SatelliteEscaped {
    static constexpr std::string_view kind_name = "SatelliteEscaped";
    std::string message;
    void append_display(std::string& out) const { out += message; }
    void debug_fields(DebugTuple& fields) const { fields.field(message); }
    bool operator==(const SatelliteEscaped&) const = default;
};
// Kept apart from InvalidSGP4State so that callers can branch on the kind without reading the
// message.
struct InvalidXPState {
    static constexpr std::string_view kind_name = "InvalidXPState";
    std::string message;
    void append_display(std::string& out) const { out += message; }
    void debug_fields(DebugTuple& fields) const { fields.field(message); }
    bool operator==(const InvalidXPState&) const = default;
};
struct InvalidPPT3State {
    static constexpr std::string_view kind_name = "InvalidPPT3State";
    std::string message;
    void append_display(std::string& out) const { out += message; }
    void debug_fields(DebugTuple& fields) const { fields.field(message); }
    bool operator==(const InvalidPPT3State&) const = default;
};
// Concerns the device as a whole; a setting that the GPU path cannot handle is reported by
// GpuUnsupportedSetting.
struct GpuUnavailable {
    static constexpr std::string_view kind_name = "GpuUnavailable";
    void append_display(std::string& out) const;
    bool operator==(const GpuUnavailable&) const = default;
};
struct GpuUnsupportedSetting {
    static constexpr std::string_view kind_name = "GpuUnsupportedSetting";
    // Ends the sentence "GPU propagation does not support ...", so it should be a noun phrase.
    std::string setting;
    void append_display(std::string& out) const;
    void debug_fields(DebugTuple& fields) const { fields.field(setting); }
    bool operator==(const GpuUnsupportedSetting&) const = default;
};
// Has no room for details: which data were lacking cannot be learned from the error.
struct InsufficientData {
    static constexpr std::string_view kind_name = "InsufficientData";
    void append_display(std::string& out) const;
    bool operator==(const InsufficientData&) const = default;
};
struct FuelExhausted {
    static constexpr std::string_view kind_name = "FuelExhausted";
    void append_display(std::string& out) const;
    bool operator==(const FuelExhausted&) const = default;
};
struct InvalidManeuver {
    static constexpr std::string_view kind_name = "InvalidManeuver";
    // Follows "Maneuver is invalid because", so it takes the same form as the reason of
    // StateConversion.
    std::string reason;
    void append_display(std::string& out) const;
    void debug_fields(DebugTuple& fields) const { fields.field(reason); }
    bool operator==(const InvalidManeuver&) const = default;
};
struct MissingThruster {
    static constexpr std::string_view kind_name = "MissingThruster";
    // Stands unquoted in the middle of the display sentence; an empty id would leave a double
    // space there.
    std::string thruster_id;
    void append_display(std::string& out) const;
    void debug_fields(DebugTuple& fields) const { fields.field(thruster_id); }
    bool operator==(const MissingThruster&) const = default;
};
// Carries any message that has no kind of its own. Callers can tell such errors apart by text
// alone, so a failure that code must react to is better served by a separate record.
struct Generic {
    static constexpr std::string_view kind_name = "Generic";
    std::string message;
    void append_display(std::string& out) const { out += message; }
    void debug_fields(DebugTuple& fields) const { fields.field(message); }
    bool operator==(const Generic&) const = default;
};

// Kinds in their fixed order; a kind's number is its position.
enum class CoreErrorKind : std::uint8_t {
    // Numbered from 0 here to 20 at Generic. The record list of CoreError below stands in the same
    // order and has to change together with this one; a kind inserted in the middle shifts the
    // codes of all later ones.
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

// Holds one of the listed records and adds named factories and typed payload access to the shared
// family behaviour. The inherited constructors are what let a factory return a bare record. A new
// kind needs its record, its enumerator and its place in this list, and a factory if it is to be
// raised like the others.
class CoreError
    : public ErrorFamily<CoreErrorKind, MissingSatellite, MissingSatelliteState, UnsupportedReferenceFrame,
                         VelocityRequired, StateConversion, EphemerisUnavailable, EOPUnavailable, InvalidStepSize,
                         UnsupportedTLEEphemerisType, InvalidSGP4State, SatelliteDecayed, SatelliteEscaped,
                         InvalidXPState, InvalidPPT3State, GpuUnavailable, GpuUnsupportedSetting, InsufficientData,
                         FuelExhausted, InvalidManeuver, MissingThruster, Generic> {
public:
    using ErrorFamily::ErrorFamily;

    // One constructor per kind, named after it; the argument is the kind's payload.
    [[nodiscard]] static CoreError missing_satellite(std::string satellite_id);
    [[nodiscard]] static CoreError missing_satellite_state(std::string satellite_id);
    [[nodiscard]] static CoreError unsupported_reference_frame(ReferenceFrame frame);
    [[nodiscard]] static CoreError velocity_required();
    [[nodiscard]] static CoreError state_conversion(std::string reason);
    // A template defined in the header, because the array length must reach StaticText: a const
    // char* parameter would lose it. Pass a literal or another static array, since the error keeps
    // only a reference to the characters.
    template <std::size_t N>
    [[nodiscard]] static CoreError ephemeris_unavailable(const char (&what)[N]) {
        return EphemerisUnavailable{StaticText(what)};
    }
    [[nodiscard]] static CoreError eop_unavailable(std::string detail);
    // Takes the offending value and does no check of its own; deciding that a step is invalid is
    // the caller's part.
    [[nodiscard]] static CoreError invalid_step_size(double step_size);
    [[nodiscard]] static CoreError unsupported_tle_ephemeris_type(std::uint8_t ephemeris_type);
    // The next five, and generic, display their message alone: the raising code composes it.
    [[nodiscard]] static CoreError invalid_sgp4_state(std::string message);
    // The text is stored unchanged, so any figures the user should see must already be in it.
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

    // The position of the kind as a plain number: 0 for MissingSatellite, 7 for InvalidStepSize.
    // It depends on the enumerator order, so reordering changes it.
    [[nodiscard]] std::uint8_t code() const noexcept { return static_cast<std::uint8_t>(kind()); }

    // Payload accessors: a value only for the kinds that carry that payload.
    [[nodiscard]] std::optional<std::string_view> text() const noexcept;  // owned or static text
    // Answers for UnsupportedReferenceFrame alone, the one record that holds a frame.
    [[nodiscard]] std::optional<ReferenceFrame> frame() const noexcept;
    // Answers for InvalidStepSize alone; a value of 0.0 is still a value, so test the optional and
    // not the number.
    [[nodiscard]] std::optional<double> float_value() const noexcept;
    // Answers for UnsupportedTLEEphemerisType alone; this is the type from the TLE, not the number
    // of the error kind, which code() gives.
    [[nodiscard]] std::optional<std::uint8_t> type_number() const noexcept;

    // MissingSatellite("25544"), InvalidStepSize(1e-5), VelocityRequired
    void append_diagnostic(std::string& out) const { append_debug(out); }
    // Returns a new string; append_diagnostic adds the same kind of text to an existing one.
    [[nodiscard]] std::string diagnostic() const { return debug(); }
};

// Taken from the family instead of written as a number, so it needs no edit when a kind is added.
inline constexpr std::size_t kCoreErrorKindCount = CoreError::kind_count;

// The qualifier matters: an unqualified call here would find this function again and recurse
// without end.
[[nodiscard]] constexpr std::string_view kind_name(CoreErrorKind kind) noexcept { return CoreError::kind_name(kind); }

}  // namespace velunor::core

namespace velunor {
// The error is library-wide; subsystems name it beside Result without the core qualifier.
using core::CoreError;
using core::CoreErrorKind;
}  // namespace velunor
