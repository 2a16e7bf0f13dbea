// UTF-8 validity and the lossy conversion of arbitrary bytes (file names, environment values) to
// text: every ill-formed sequence becomes U+FFFD.
#pragma once

#include <string>
#include <optional>
#include <string_view>

namespace velunor::core {

// Whether the bytes are well-formed UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF).
[[nodiscard]] bool is_valid_utf8(std::string_view bytes) noexcept;
// The index of the first byte that does not start a well-formed sequence, or none when `bytes`
// is valid UTF-8.
[[nodiscard]] std::optional<std::size_t> first_invalid_utf8(std::string_view bytes) noexcept;

// Appends the bytes with each maximal ill-formed subpart replaced by one U+FFFD (the substitution
// Unicode recommends, chapter 3 "U+FFFD Substitution of Maximal Subparts"): a truncated sequence
// is one replacement character, a stray continuation byte another.
void append_lossy_utf8(std::string& out, std::string_view bytes);
[[nodiscard]] std::string lossy_utf8(std::string_view bytes);

}  // namespace velunor::core
