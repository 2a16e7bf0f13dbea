// An I/O failure of the file and network code: the operating system's error, or a failure the
// library names itself (a short write, an oversized or malformed state file). Its display text is
// the operating system's message, or the library's own text.
#pragma once

#include <string>
#include <system_error>
#include <utility>

#include "core/debug_text.hpp"

namespace velunor::core {

class IoError {
public:
    enum class Kind : unsigned char {
        Os,             // an operating-system error (errno)
        Other,          // a failure named by the library ("failed to write whole buffer")
        InvalidData,    // content that does not have the expected form
        UnexpectedEof,  // content that ends too early
    };

    // The operating system's error: the text is its strerror message.
    [[nodiscard]] static IoError from_errno(int error_number);
    [[nodiscard]] static IoError from_code(std::error_code code);
    // The current errno.
    [[nodiscard]] static IoError last_os_error();
    [[nodiscard]] static IoError other(std::string text) { return IoError(Kind::Other, {}, std::move(text)); }
    [[nodiscard]] static IoError invalid_data(std::string text) {
        return IoError(Kind::InvalidData, {}, std::move(text));
    }
    [[nodiscard]] static IoError unexpected_eof(std::string text) {
        return IoError(Kind::UnexpectedEof, {}, std::move(text));
    }

    [[nodiscard]] Kind kind() const noexcept { return kind_; }
    // The operating-system error; empty for the library's own kinds.
    [[nodiscard]] std::error_code code() const noexcept { return code_; }
    [[nodiscard]] const std::string& display() const noexcept { return text_; }

    friend bool operator==(const IoError&, const IoError&) = default;
    // The debug text: `Os { code: 2, message: "No such file or directory" }` for the operating
    // system's errors, `Custom { kind: InvalidData, error: "..." }` for the library's own.
    friend void write_debug_text(std::string& out, const IoError& error, const DebugOptions& options);

private:
    IoError(Kind kind, std::error_code code, std::string text)
        : kind_(kind), code_(code), text_(std::move(text)) {}

    Kind kind_;
    std::error_code code_;
    std::string text_;
};

}  // namespace velunor::core
