// The quoted text form: a text between double quotes, escaped so that every character it holds
// is visible and unambiguous. Error messages quote user-supplied values in this form (a CCSDS
// keyword value, a frame name) and error diagnostics quote their text payloads.
//
// Escapes: backslash \\, double quote \", tab \t, carriage return \r, line feed \n, NUL \0.
// Any other non-printable code point is written \u{hex} with lowercase hex digits and no leading
// zeros (U+007F is \u{7f}). Non-printable means a Unicode general category of Cc (the C0 and C1
// controls, DEL), Cf (invisible format characters such as U+200B or U+FEFF), Zl, Zp, Zs other
// than the plain space (so a no-break space shows as \u{a0}), Co (private use) or Cn (unassigned
// and noncharacters) in the Unicode version of the generated table (see quoted_text_tables.cpp).
// Combining (Grapheme_Extend) marks are escaped too: printed bare, a mark at the start of a value
// would fuse with the opening quote and one after a letter would hide as an accent on it.
// Everything else, the single quote and all printable non-ASCII characters included, is copied.
//
// The input is taken as UTF-8. A byte that does not belong to a well-formed UTF-8 sequence
// (stray continuation, overlong form, encoded surrogate, beyond U+10FFFF, truncated sequence) is
// written \x{hh}, so the output is always valid UTF-8 and the original bytes stay recoverable.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace velunor::core {

void append_quoted(std::string& out, std::string_view text);
[[nodiscard]] std::string quoted(std::string_view text);

// Whether the quoted form writes this code point unchanged.
[[nodiscard]] bool is_printable_code_point(std::uint32_t code_point) noexcept;

}  // namespace velunor::core
