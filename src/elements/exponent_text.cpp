/*
 * Writes doubles in exponent form by letting printf format them and then trimming the exponent.
 * Both public functions append to the caller's string and deal with NaN and infinities first,
 * because the trimming step expects an 'e' followed by digits.
 */
#include "elements/exponent_text.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace velunor::estimation {
namespace {

// True means the text is already written and the caller must stop.
bool append_non_finite(std::string& out, double value) {
    if (std::isnan(value)) {
        out += "NaN";
        return true;
    }
    if (std::isinf(value)) {
        out += value < 0.0 ? "-inf" : "inf";
        return true;
    }
    return false;
}

// printf's "%.*e" text with its exponent rewritten: "1.633e+16" becomes "1.633e16", "1.0e-03"
// becomes "1.0e-3".
void append_printf_exponent(std::string& out, std::string_view text) {
    const std::size_t e = text.find('e');
    out += text.substr(0, e + 1);
    std::size_t digits = e + 1;
    // A minus is copied and a plus dropped; the loop below spares the last digit, so "e+00" ends
    // as "e0".
    if (text[digits] == '-') out += '-';
    if (text[digits] == '-' || text[digits] == '+') ++digits;
    while (digits + 1 < text.size() && text[digits] == '0') ++digits;
    out += text.substr(digits);
}

}  // namespace

void append_exponent_fixed(std::string& out, double value, int decimals) {
    if (append_non_finite(out, value)) return;
    char buffer[64];
    // printf would read a negative precision as its default of six decimals, so it becomes 0.
    const int length = std::snprintf(buffer, sizeof buffer, "%.*e", decimals < 0 ? 0 : decimals, value);
    append_printf_exponent(out, std::string_view(buffer, static_cast<std::size_t>(length)));
}

void append_exponent_shortest(std::string& out, double value) {
    if (append_non_finite(out, value)) return;
    char buffer[64];
    int length = 0;
    // The fewest mantissa decimals that read back to the same double (17 significant digits
    // always do).
    for (int decimals = 0; decimals <= 16; ++decimals) {
        // 1500 first prints as "2e+03", which reads back as 2000; one decimal gives "1.5e+03",
        // which matches and ends as "1.5e3".
        length = std::snprintf(buffer, sizeof buffer, "%.*e", decimals, value);
        if (std::strtod(buffer, nullptr) == value) break;
    }
    append_printf_exponent(out, std::string_view(buffer, static_cast<std::size_t>(length)));
}

}  // namespace velunor::estimation
