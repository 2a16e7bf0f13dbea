/*
 * Builds errors from operating-system codes and writes their debug text, with Os errors showing
 * the numeric code and the other kinds showing their name.
 */
#include "core/io_error.hpp"

#include <cerrno>

namespace velunor::core {
namespace {

std::string_view kind_name(IoError::Kind kind) noexcept {
    switch (kind) {
        case IoError::Kind::Os: return "Os";
        case IoError::Kind::Other: return "Other";
        case IoError::Kind::InvalidData: return "InvalidData";
        case IoError::Kind::UnexpectedEof: return "UnexpectedEof";
    }
    return "Other";
}

}  // namespace

IoError IoError::from_errno(int error_number) {
    return from_code(std::error_code(error_number, std::system_category()));
}

// The system category's message is strerror's text, produced thread-safely.
IoError IoError::from_code(std::error_code code) { return IoError(Kind::Os, code, code.message()); }

// Reads errno at the moment of the call, so call it straight after the failing operation, before
// another library call can overwrite the value.
IoError IoError::last_os_error() { return from_errno(errno); }

void write_debug_text(std::string& out, const IoError& error, const DebugOptions& options) {
    if (error.kind() == IoError::Kind::Os) {
        DebugStruct(out, "Os", options)
            .field("code", error.code().value())
            .field("message", std::string_view(error.display()))
            .finish();
        return;
    }
    // These kinds are built with an empty code, so the kind name stands in its place, written bare
    // while the message is quoted.
    DebugStruct(out, "Custom", options)
        .field("kind", debug_verbatim(kind_name(error.kind())))
        .field("error", std::string_view(error.display()))
        .finish();
}

}  // namespace velunor::core
