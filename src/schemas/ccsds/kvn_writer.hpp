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

#include <bit>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "core/text_parse.hpp"
#include "schemas/ccsds/ccsds_error.hpp"

namespace velunor::schemas::ccsds {

// Scientific notation with one digit before the point and six after it, `E` and the exponent
// without `+` or leading zeros: 1234.5678 is 1.234568E3, 0 is 0.000000E0. Exactly rounded from
// the binary value, ties to even; infinities are inf / -inf, NaN is NaN.
void append_exp(std::string& out, double value);
[[nodiscard]] std::string format_exp(double value);
// The same layout with `places` digits after the point (at least six), exactly rounded.
void append_exp_places(std::string& out, double value, int places);

// Plain decimal notation with exactly `decimals` digits after the point (no point for 0), never an
// exponent; exactly rounded, ties to even; a negative value that rounds to zero keeps its sign.
void append_fixed(std::string& out, double value, int decimals);
[[nodiscard]] std::string format_fixed(double value, int decimals);

// The number to print for a record value that the reader turns back with `read` (its unit
// conversion: degrees to radians, metres to kilometres). `converted` is the value in the message's
// unit; when `read` does not give the value back from it (a product rounds twice), the nearest
// double to it that does, so that the text reads back bit for bit; `converted` when none of its
// neighbours does (a value no text of the message unit reaches).
template <class Read>
[[nodiscard]] double message_value(double value, double converted, Read read) {
    if (!std::isfinite(value)) return converted;
    if (std::isinf(converted)) converted = std::copysign(std::numeric_limits<double>::max(), converted);
    // Several neighbours can read back to the value (a division by 1e6 is not one to one): the one
    // with the fewest digits is the one a file holding the value was written with.
    const auto same = [](double a, double b) { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); };
    const auto digits = [](double candidate) {
        char buffer[40];
        const auto end = std::to_chars(buffer, buffer + sizeof buffer, candidate, std::chars_format::scientific).ptr;
        return static_cast<std::size_t>(end - buffer);
    };
    if (same(read(converted), value)) return converted;
    double best = converted;
    std::size_t best_digits = std::numeric_limits<std::size_t>::max();
    double below = converted;
    double above = converted;
    for (int step = 0; step < 8; ++step) {
        below = std::nextafter(below, -std::numeric_limits<double>::infinity());
        above = std::nextafter(above, std::numeric_limits<double>::infinity());
        for (const double candidate : {below, above}) {
            if (std::isfinite(candidate) && same(read(candidate), value) && digits(candidate) < best_digits) {
                best = candidate;
                best_digits = digits(candidate);
            }
        }
    }
    return best;
}

// The fixed form, with at least `decimals` decimals, of a record value that the reader turns back
// with `read`: the fewest decimals whose text reads back to the value bit for bit. A product such
// as 30 degrees read into radians and multiplied back gives 29.999999999999996, whose own digits
// are not needed: "30.00000000" reads back to the same radians. Where no plain text of up to 17
// decimals does (a value beyond the plain range, or no text reaches it), the fixed form of
// message_value.
template <class Read>
[[nodiscard]] std::string format_fixed_reading_back(double value, double converted, int decimals, Read read) {
    const double written = message_value(value, converted, read);
    const double magnitude = std::abs(written);
    if (std::isfinite(written) && magnitude >= 1e-4 && magnitude < 1e17) {
        // At most 17 integer digits, the sign, the point and 17 decimals.
        char buffer[48];
        for (int places = decimals < 0 ? 0 : decimals; places <= 17; ++places) {
            const auto end = std::to_chars(buffer, buffer + sizeof buffer, written, std::chars_format::fixed, places).ptr;
            const std::string_view text(buffer, static_cast<std::size_t>(end - buffer));
            const auto parsed = core::parse_f64(text);
            if (parsed && std::bit_cast<std::uint64_t>(read(*parsed)) == std::bit_cast<std::uint64_t>(value)) {
                return std::string(text);
            }
        }
    }
    return format_fixed(written, decimals);
}

// The exponent form of a record value that the reader turns back with `read`: the fewest digits,
// from the seven of format_exp up, whose text reads back to the value bit for bit (a covariance
// entry of -1.903E-6 m²/s², held in km², is -1.9029999999999998E-6 when multiplied back, yet
// "-1.903000E-6" reads back to the same km²); the form of message_value where none does.
template <class Read>
[[nodiscard]] std::string format_exp_reading_back(double value, double converted, Read read) {
    const double written = message_value(value, converted, read);
    if (std::isfinite(written)) {
        for (int places = 6; places <= 16; ++places) {
            std::string text;
            append_exp_places(text, written, places);
            const auto parsed = core::parse_f64(text);
            if (parsed && std::bit_cast<std::uint64_t>(read(*parsed)) == std::bit_cast<std::uint64_t>(value)) {
                return text;
            }
        }
    }
    return format_exp(written);
}

class KvnWriter {
public:
    // keyword = text, both as given.
    void write_text(std::string_view keyword, std::string_view text);
    // keyword = number in exponent form.
    void write_exp(std::string_view keyword, double value);
    // keyword = number in exponent form [unit].
    void write_exp_with_unit(std::string_view keyword, double value, std::string_view unit);
    // keyword = number text as given [unit].
    void write_number_with_unit(std::string_view keyword, std::string_view number, std::string_view unit);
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
