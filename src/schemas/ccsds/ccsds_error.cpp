#include "schemas/ccsds/ccsds_error.hpp"

#include <type_traits>

#include "core/quoted_text.hpp"

namespace velunor::schemas::ccsds {

void CcsdsError::fmt_display(std::string& out) const {
    std::visit(
        [&](const auto& e) {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, KvnSyntax>) {
                out += "KVN syntax error on line " + std::to_string(e.line_number) + ": " + e.message + " (line: ";
                core::append_quoted(out, e.line);
                out += ")";
            } else if constexpr (std::is_same_v<E, XmlSyntax>) {
                out += "XML syntax error at offset " + std::to_string(e.offset) + ": " + e.message;
            } else if constexpr (std::is_same_v<E, UnsupportedVersion>) {
                out += "unsupported " + e.message_type + " version ";
                core::append_quoted(out, e.version);
            } else if constexpr (std::is_same_v<E, MissingField>) {
                out += "missing required field ";
                core::append_quoted(out, e.keyword);
                out += " in " + e.block + " block";
            } else if constexpr (std::is_same_v<E, InvalidValue>) {
                out += "invalid value ";
                core::append_quoted(out, e.value);
                out += " for " + e.keyword + ": " + e.reason;
            } else if constexpr (std::is_same_v<E, UnitMismatch>) {
                out += "unit mismatch for " + e.keyword + ": expected ";
                core::append_quoted(out, e.expected);
                out += ", found ";
                core::append_quoted(out, e.found);
            } else if constexpr (std::is_same_v<E, UnsupportedReferenceFrame>) {
                out += "unsupported reference frame ";
                core::append_quoted(out, e.name);
            } else if constexpr (std::is_same_v<E, UnsupportedTimeSystem>) {
                out += "unsupported time system ";
                core::append_quoted(out, e.name);
            } else if constexpr (std::is_same_v<E, UnsupportedCenter>) {
                out += "unsupported center of motion ";
                core::append_quoted(out, e.name);
                out += " (only EARTH is supported)";
            } else if constexpr (std::is_same_v<E, UnsupportedTheory>) {
                out += "unsupported mean-element theory ";
                core::append_quoted(out, e.name);
                out += " (expected SGP4 or SGP4-XP)";
            } else if constexpr (std::is_same_v<E, InconsistentCovariance>) {
                out += "inconsistent covariance: " + e.detail;
            } else if constexpr (std::is_same_v<E, FrameTransform>) {
                out += "frame transform failed: " + e.detail;
            } else {
                e.fmt_display(out);  // an Earth-orientation failure shows its own text alone
            }
        },
        value_);
}

std::string CcsdsError::display() const {
    std::string out;
    fmt_display(out);
    return out;
}

}  // namespace velunor::schemas::ccsds
