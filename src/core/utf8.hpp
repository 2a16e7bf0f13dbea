// UTF-8 checks for bytes that come from outside the library (environment values, HTTP bodies,
// file names): whether they are well-formed, and their text with every ill-formed part replaced.
#pragma once

#include <string>
#include <string_view>

namespace velunor::core {

// Whether the bytes are well-formed UTF-8 (no overlong forms, surrogates or code points beyond
// U+10FFFF).
[[nodiscard]] bool is_valid_utf8(std::string_view bytes) noexcept;

// The bytes as text: each maximal ill-formed subsequence becomes one U+FFFD, as Unicode's
// recommended practice for conversion (so "\xF0\x9F" followed by "A" gives one U+FFFD and "A").
void append_lossy_utf8(std::string& out, std::string_view bytes);
[[nodiscard]] std::string lossy_utf8(std::string_view bytes);

}  // namespace velunor::core
