/*
 * Builds the two text forms of each CCSDS error record that has no inline version in the header: a
 * one-line sentence for people and a list of named fields for debugging. Both kinds of method only
 * read the record. The sentence is appended to a string the caller owns, so text already in it
 * stays and nothing ends the line. The debug methods hand their fields over in declaration order,
 * which can differ from the order in the sentence.
 */
#include "schemas/ccsds/ccsds_error.hpp"

#include "core/quoted_text.hpp"

namespace velunor::schemas::ccsds {

// ---- display texts ---------------------------------------------------------------------------

void KvnSyntax::append_display(std::string& out) const {
    out += "KVN syntax error on line " + std::to_string(line_number) + ": " + message + " (line: ";
    core::append_quoted(out, line);
    out += ")";
}
void XmlSyntax::append_display(std::string& out) const {
    out += "XML syntax error at offset " + std::to_string(offset) + ": " + message;
}
void UnsupportedVersion::append_display(std::string& out) const {
    // The message type goes in unquoted as part of the sentence: type CDM with version 2.0 gives
    // unsupported CDM version "2.0".
    out += "unsupported " + message_type + " version ";
    core::append_quoted(out, version);
}
void MissingField::append_display(std::string& out) const {
    out += "missing required field ";
    core::append_quoted(out, keyword);
    out += " in " + block + " block";
}
void InvalidValue::append_display(std::string& out) const {
    // The value comes before the keyword here, unlike in the debug form. A probability of 1.5
    // refused by CDM::from_conjunction ends as: for COLLISION_PROBABILITY: collision probability
    // must be in [0, 1].
    out += "invalid value ";
    core::append_quoted(out, value);
    out += " for " + keyword + ": " + reason;
}
void UnitMismatch::append_display(std::string& out) const {
    out += "unit mismatch for " + keyword + ": expected ";
    core::append_quoted(out, expected);
    out += ", found ";
    core::append_quoted(out, found);
}
void UnsupportedReferenceFrame::append_display(std::string& out) const {
    out += "unsupported reference frame ";
    core::append_quoted(out, name);
}
void UnsupportedTimeSystem::append_display(std::string& out) const {
    out += "unsupported time system ";
    core::append_quoted(out, name);
}
void UnsupportedCenter::append_display(std::string& out) const {
    out += "unsupported center of motion ";
    core::append_quoted(out, name);
    // The accepted center is a literal in this text, so a change to the set of accepted centers
    // needs this sentence changed too.
    out += " (only EARTH is supported)";
}
void UnsupportedTheory::append_display(std::string& out) const {
    out += "unsupported mean-element theory ";
    core::append_quoted(out, name);
    // As with the center, these theory names are literals that must be kept in step by hand.
    out += " (expected SGP4 or SGP4-XP)";
}
void InconsistentCovariance::append_display(std::string& out) const { out += "inconsistent covariance: " + detail; }
// The detail is appended as it stands, so it has to read well after the colon, as "state1 has no
// velocity" does.
void FrameTransform::append_display(std::string& out) const { out += "frame transform failed: " + detail; }

void FileAccess::append_display(std::string& out) const {
    out += "cannot " + action + " ";
    core::append_quoted(out, path);
    out += ": " + detail;
}

// ---- debug fields ----------------------------------------------------------------------------

void KvnSyntax::debug_fields(core::DebugStruct& fields) const {
    // The strings are passed as views into this record, so they are valid only while the record
    // lives. The field names are literals and do not follow a renamed member.
    fields.field("line_number", line_number)
        .field("message", std::string_view(message))
        .field("line", std::string_view(line));
}
void XmlSyntax::debug_fields(core::DebugStruct& fields) const {
    fields.field("offset", offset).field("message", std::string_view(message));
}
void UnsupportedVersion::debug_fields(core::DebugStruct& fields) const {
    fields.field("message_type", std::string_view(message_type)).field("version", std::string_view(version));
}
void MissingField::debug_fields(core::DebugStruct& fields) const {
    fields.field("keyword", std::string_view(keyword)).field("block", std::string_view(block));
}
void InvalidValue::debug_fields(core::DebugStruct& fields) const {
    fields.field("keyword", std::string_view(keyword))
        .field("value", std::string_view(value))
        .field("reason", std::string_view(reason));
}
void UnitMismatch::debug_fields(core::DebugStruct& fields) const {
    fields.field("keyword", std::string_view(keyword))
        .field("expected", std::string_view(expected))
        .field("found", std::string_view(found));
}
void UnsupportedReferenceFrame::debug_fields(core::DebugStruct& fields) const {
    fields.field("name", std::string_view(name));
}
void UnsupportedTimeSystem::debug_fields(core::DebugStruct& fields) const {
    fields.field("name", std::string_view(name));
}
void UnsupportedCenter::debug_fields(core::DebugStruct& fields) const { fields.field("name", std::string_view(name)); }
void UnsupportedTheory::debug_fields(core::DebugStruct& fields) const { fields.field("name", std::string_view(name)); }
void InconsistentCovariance::debug_fields(core::DebugStruct& fields) const {
    fields.field("detail", std::string_view(detail));
}
void FrameTransform::debug_fields(core::DebugStruct& fields) const { fields.field("detail", std::string_view(detail)); }

void FileAccess::debug_fields(core::DebugStruct& fields) const {
    fields.field("action", std::string_view(action))
        .field("path", std::string_view(path))
        .field("detail", std::string_view(detail));
}

}  // namespace velunor::schemas::ccsds
