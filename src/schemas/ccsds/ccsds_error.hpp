// The error of reading and writing CCSDS OEM, OMM and CDM messages in KVN and XML.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "eop/eop_error.hpp"

namespace velunor::schemas::ccsds {

struct KvnSyntax {
    std::uint64_t line_number;
    std::string message;
    std::string line;
};
struct XmlSyntax {
    std::uint64_t offset;
    std::string message;
};
struct UnsupportedVersion {
    std::string message_type;
    std::string version;
};
struct MissingField {
    std::string keyword;
    std::string block;
};
struct InvalidValue {
    std::string keyword;
    std::string value;
    std::string reason;
};
struct UnitMismatch {
    std::string keyword;
    std::string expected;
    std::string found;
};
struct UnsupportedReferenceFrame {
    std::string name;
};
struct UnsupportedTimeSystem {
    std::string name;
};
struct UnsupportedCenter {
    std::string name;
};
struct UnsupportedTheory {
    std::string name;
};
struct InconsistentCovariance {
    std::string detail;
};
struct FrameTransform {
    std::string detail;
};

class CcsdsError {
public:
    using Value = std::variant<KvnSyntax, XmlSyntax, UnsupportedVersion, MissingField, InvalidValue, UnitMismatch,
                               UnsupportedReferenceFrame, UnsupportedTimeSystem, UnsupportedCenter, UnsupportedTheory,
                               InconsistentCovariance, FrameTransform, eop::EopError>;

    template <class V>
    CcsdsError(V value) : value_(std::move(value)) {}

    [[nodiscard]] const Value& value() const noexcept { return value_; }

    // The message Python users see. Texts read from a message (lines, values, names) are quoted so
    // that blanks and control characters in them stay visible.
    void fmt_display(std::string& out) const;
    [[nodiscard]] std::string display() const;

private:
    Value value_;
};

}  // namespace velunor::schemas::ccsds
