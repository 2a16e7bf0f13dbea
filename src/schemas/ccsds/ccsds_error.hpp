// The error of reading and writing CCSDS OEM, OMM and CDM messages in KVN and XML.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "core/debug_text.hpp"
#include "core/error_family.hpp"
#include "time/eop_error.hpp"

namespace velunor::schemas::ccsds {

// The error records share one shape: a kind_name, an append_display for the sentence, a
// debug_fields for the debug form and memberwise equality. A new kind needs the same set, plus an
// entry in CcsdsErrorKind and in the base list of CcsdsError.
struct KvnSyntax {
    // Spelled exactly like the struct and its CcsdsErrorKind enumerator; a rename has to touch all
    // three.
    static constexpr std::string_view kind_name = "KvnSyntax";
    std::uint64_t line_number = 0;
    std::string message;
    std::string line;
    void append_display(std::string& out) const;
    void debug_fields(core::DebugStruct& fields) const;
    // Compares every member, so the same fault on two different lines gives unequal errors.
    bool operator==(const KvnSyntax&) const = default;
};
struct XmlSyntax {
    static constexpr std::string_view kind_name = "XmlSyntax";
    // XML faults are located by an offset into the input instead of a line number, and no excerpt
    // of the text is kept.
    std::uint64_t offset = 0;
    std::string message;
    void append_display(std::string& out) const;
    void debug_fields(core::DebugStruct& fields) const;
    bool operator==(const XmlSyntax&) const = default;
};
struct UnsupportedVersion {
    static constexpr std::string_view kind_name = "UnsupportedVersion";
    std::string message_type;
    std::string version;
    void append_display(std::string& out) const;
    void debug_fields(core::DebugStruct& fields) const;
    bool operator==(const UnsupportedVersion&) const = default;
};
struct MissingField {
    static constexpr std::string_view kind_name = "MissingField";
    std::string keyword;
    // The sentence adds the word "block" after this name, so the name should not contain it.
    std::string block;
    void append_display(std::string& out) const;
    void debug_fields(core::DebugStruct& fields) const;
    bool operator==(const MissingField&) const = default;
};
struct InvalidValue {
    static constexpr std::string_view kind_name = "InvalidValue";
    // Not always a CCSDS keyword: CDM::from_conjunction also stores labels such as "state1 X_DOT",
    // "state2 epoch" and "covariance1".
    std::string keyword;
    // Held as text, so a number is formatted by whoever creates the error; cdm.cpp uses
    // core::float_display for that.
    std::string value;
    // A phrase that follows a colon in the sentence, such as "value must be finite".
    std::string reason;
    void append_display(std::string& out) const;
    void debug_fields(core::DebugStruct& fields) const;
    bool operator==(const InvalidValue&) const = default;
};
// Expected and found are both unit spellings, kept as text so that the sentence can show them side
// by side.
struct UnitMismatch {
    static constexpr std::string_view kind_name = "UnitMismatch";
    std::string keyword;
    std::string expected;
    std::string found;
    void append_display(std::string& out) const;
    void debug_fields(core::DebugStruct& fields) const;
    bool operator==(const UnitMismatch&) const = default;
};
struct UnsupportedReferenceFrame {
    static constexpr std::string_view kind_name = "UnsupportedReferenceFrame";
    std::string name;
    void append_display(std::string& out) const;
    void debug_fields(core::DebugStruct& fields) const;
    bool operator==(const UnsupportedReferenceFrame&) const = default;
};
struct UnsupportedTimeSystem {
    static constexpr std::string_view kind_name = "UnsupportedTimeSystem";
    std::string name;
    void append_display(std::string& out) const;
    void debug_fields(core::DebugStruct& fields) const;
    bool operator==(const UnsupportedTimeSystem&) const = default;
};
struct UnsupportedCenter {
    static constexpr std::string_view kind_name = "UnsupportedCenter";
    std::string name;
    void append_display(std::string& out) const;
    void debug_fields(core::DebugStruct& fields) const;
    bool operator==(const UnsupportedCenter&) const = default;
};
struct UnsupportedTheory {
    static constexpr std::string_view kind_name = "UnsupportedTheory";
    std::string name;
    void append_display(std::string& out) const;
    void debug_fields(core::DebugStruct& fields) const;
    bool operator==(const UnsupportedTheory&) const = default;
};
struct InconsistentCovariance {
    static constexpr std::string_view kind_name = "InconsistentCovariance";
    std::string detail;
    void append_display(std::string& out) const;
    void debug_fields(core::DebugStruct& fields) const;
    bool operator==(const InconsistentCovariance&) const = default;
};
// Wider than its name: CDM::from_conjunction also uses it for states in two different frames, a
// state without velocity, a failed RTN rotation and a covariance that cannot be brought into RTN
// axes. Only the detail text tells these cases apart.
struct FrameTransform {
    static constexpr std::string_view kind_name = "FrameTransform";
    std::string detail;
    void append_display(std::string& out) const;
    void debug_fields(core::DebugStruct& fields) const;
    bool operator==(const FrameTransform&) const = default;
};

// A message file that cannot be opened, read or written, or whose bytes are not UTF-8: the path
// and the cause ("cannot read \"/tmp/a.oem\": No such file or directory").
struct FileAccess {
    static constexpr std::string_view kind_name = "FileAccess";
    std::string action;  // "read" or "write"
    std::string path;
    std::string detail;

    void append_display(std::string& out) const;
    void debug_fields(core::DebugStruct& fields) const;
    bool operator==(const FileAccess&) const = default;
};

// A failure of the Earth-orientation tables met while reading or converting a message; it shows
// the Earth-orientation text alone.
struct EarthOrientation {
    static constexpr std::string_view kind_name = "EarthOrientation";
    // Held by value, so equality of two records comes down to equality of the wrapped errors.
    eop::EopError error;
    void append_display(std::string& out) const { error.append_display(out); }
    // Takes a DebugTuple where the other records take a DebugStruct, because the single wrapped
    // error is shown without a field name.
    void debug_fields(core::DebugTuple& fields) const { fields.field(error); }
    bool operator==(const EarthOrientation&) const = default;
};

// Listed in the same order as the record types in the base list of CcsdsError. Keep the two lists
// in step: add a kind at the same position in both.
enum class CcsdsErrorKind : std::uint8_t {
    KvnSyntax,
    XmlSyntax,
    UnsupportedVersion,
    MissingField,
    InvalidValue,
    UnitMismatch,
    UnsupportedReferenceFrame,
    UnsupportedTimeSystem,
    UnsupportedCenter,
    UnsupportedTheory,
    InconsistentCovariance,
    FrameTransform,
    EarthOrientation,
    FileAccess,
};

// The message Python users see. Texts read from a message (lines, values, names) are quoted so
// that blanks and control characters in them stay visible.
class CcsdsError
    : public core::ErrorFamily<CcsdsErrorKind, KvnSyntax, XmlSyntax, UnsupportedVersion, MissingField, InvalidValue,
                               UnitMismatch, UnsupportedReferenceFrame, UnsupportedTimeSystem, UnsupportedCenter,
                               UnsupportedTheory, InconsistentCovariance, FrameTransform, EarthOrientation,
                               FileAccess> {
public:
    using ErrorFamily::ErrorFamily;
    // Wraps the Earth-orientation error in its record, since EopError itself is not among the
    // base's types. The constructor is not explicit, so code that returns a CcsdsError can hand
    // over an EopError directly.
    CcsdsError(eop::EopError error) : ErrorFamily(EarthOrientation{std::move(error)}) {}

    // Forwards to the append_display inherited from ErrorFamily, so the formatted text and the
    // display text cannot drift apart.
    void fmt_display(std::string& out) const { append_display(out); }
};

}  // namespace velunor::schemas::ccsds
