// The line builder of the KVN message writers and the two number forms they print.
//
//   KvnWriter w;
//   w.write_text("CCSDS_OMM_VERS", "3.0");
//   w.write_exp_with_unit("SEMI_MAJOR_AXIS", 7000.0, "km");   // SEMI_MAJOR_AXIS = 7.000000E3 [km]
//   std::string text = std::move(w).finish();
//
// Lines are separated by one line feed and the text has none after its last line; a writer that
// wants an empty line or a final line feed appends one through `raw`.
//
// A keyword, value or comment holding a line feed or carriage return would start a line of its
// own (`ORIGINATOR = ME\nMESSAGE_ID = FORGED` reads back as two keywords), so the writer refuses
// it: the first such text is kept as the error and `finish` returns it instead of any text.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "schemas/ccsds/ccsds_error.hpp"

namespace velunor::schemas::ccsds {

// Scientific notation with one digit before the point and six after it, `E` and the exponent
// without `+` or leading zeros: 1234.5678 is 1.234568E3, 0 is 0.000000E0. Exactly rounded from
// the binary value, ties to even; infinities are inf / -inf, NaN is NaN.
void append_exp(std::string& out, double value);
[[nodiscard]] std::string format_exp(double value);

// Plain decimal notation with exactly `decimals` digits after the point (no point for 0), never an
// exponent; exactly rounded, ties to even; a negative value that rounds to zero keeps its sign.
void append_fixed(std::string& out, double value, int decimals);
[[nodiscard]] std::string format_fixed(double value, int decimals);

class KvnWriter {
public:
    // keyword = text, both as given.
    void write_text(std::string_view keyword, std::string_view text);
    // keyword = number in exponent form.
    void write_exp(std::string_view keyword, double value);
    // keyword = number in exponent form [unit].
    void write_exp_with_unit(std::string_view keyword, double value, std::string_view unit);
    // keyword = number in fixed form with `decimals` digits [unit].
    void write_fixed_with_unit(std::string_view keyword, double value, int decimals, std::string_view unit);
    // "COMMENT text", or "COMMENT" alone for an empty text.
    void write_comment(std::string_view text);

    // Appends characters as they are (an extra line feed, say); starts no line.
    void raw(std::string_view text) { text_ += text; }

    [[nodiscard]] const std::string& text() const noexcept { return text_; }
    // The whole text, or the first refusal: InvalidValue(text, keyword or "COMMENT", "KVN values
    // must be single-line").
    [[nodiscard]] Result<std::string, CcsdsError> finish() &&;

private:
    void start_line();
    void start_keyword(std::string_view keyword);
    // Records the refusal of a text holding a line break; true when the text is single-line.
    bool single_line(std::string_view text, std::string_view field);

    std::string text_;
    bool started_ = false;
    std::optional<CcsdsError> error_;
};

}  // namespace velunor::schemas::ccsds
