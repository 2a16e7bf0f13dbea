#include "core/float_text.hpp"

#include <charconv>
#include <cmath>
#include <cstring>
#include <string_view>
#include <system_error>

namespace velunor::core {
namespace {

// A finite double as its shortest round-trip digits: value = ±d0.d1d2… × 10^exponent.
// Zero is the single digit 0 with exponent 0.
struct ShortestDecimal {
    char digits[17];
    int count;
    int exponent;
    bool negative;
};

// std::to_chars in scientific form without a precision yields exactly the shortest round-trip
// digits (nearest of the candidates) as "[-]d[.ddd]e±XX"; every layout below is rebuilt from them.
ShortestDecimal decompose(double value) {
    char buffer[32];
    const auto [end, ec] =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    (void)ec;  // 24 characters always suffice for a finite double

    ShortestDecimal d;
    const char* p = buffer;
    d.negative = *p == '-';
    p += d.negative ? 1 : 0;
    // The exponent always has two or three digits after its sign: "e+05", "e-308".
    const char* e = end[-5] == 'e' ? end - 5 : end - 4;
    d.digits[0] = *p;
    d.count = 1;
    if (e - p > 1) {  // "d.ddd"
        const int rest = static_cast<int>(e - p - 2);
        std::memcpy(d.digits + 1, p + 2, static_cast<std::size_t>(rest));
        d.count += rest;
    }
    int exponent = 0;
    for (const char* q = e + 2; q != end; ++q) exponent = exponent * 10 + (*q - '0');
    d.exponent = e[1] == '-' ? -exponent : exponent;
    return d;
}

// The longest shortest-digit text: "-0." then 323 zeros and 17 digits for the smallest
// subnormals written positionally; DBL_MAX positionally needs 309 digits.
constexpr std::size_t kMaxText = 352;

// Returns true when `value` is not finite, after writing the token the caller's form uses.
bool append_non_finite(std::string& out, double value, std::string_view nan_token,
                       std::string_view inf_token, std::string_view negative_inf_token) {
    if (std::isnan(value)) {
        out.append(nan_token);
        return true;
    }
    if (std::isinf(value)) {
        out.append(value < 0 ? negative_inf_token : inf_token);
        return true;
    }
    return false;
}

// Positional layout of the digits. `fraction_floor` is 1 when a whole value must still show
// ".0". Returns the end of the text written at `p`.
char* write_positional(char* p, const ShortestDecimal& d, int fraction_floor) {
    if (d.negative) *p++ = '-';
    if (d.exponent >= 0) {
        const int whole_digits = d.exponent + 1;
        if (d.count > whole_digits) {
            std::memcpy(p, d.digits, static_cast<std::size_t>(whole_digits));
            p += whole_digits;
            *p++ = '.';
            const int fraction_digits = d.count - whole_digits;
            std::memcpy(p, d.digits + whole_digits, static_cast<std::size_t>(fraction_digits));
            return p + fraction_digits;
        }
        std::memcpy(p, d.digits, static_cast<std::size_t>(d.count));
        p += d.count;
        std::memset(p, '0', static_cast<std::size_t>(whole_digits - d.count));
        p += whole_digits - d.count;
        if (fraction_floor > 0) {
            *p++ = '.';
            *p++ = '0';
        }
        return p;
    }
    // 0.000ddd: a zero, the point, -exponent-1 zeros, then the digits.
    const int leading_zeros = -d.exponent - 1;
    *p++ = '0';
    *p++ = '.';
    std::memset(p, '0', static_cast<std::size_t>(leading_zeros));
    p += leading_zeros;
    std::memcpy(p, d.digits, static_cast<std::size_t>(d.count));
    return p + d.count;
}

// d[.ddd]e[sign]X with the exponent free of leading zeros; `plus_sign` also signs positive
// exponents ("e+16"), as the JSON form does.
char* write_exponential(char* p, const ShortestDecimal& d, bool plus_sign) {
    if (d.negative) *p++ = '-';
    *p++ = d.digits[0];
    if (d.count > 1) {
        *p++ = '.';
        std::memcpy(p, d.digits + 1, static_cast<std::size_t>(d.count - 1));
        p += d.count - 1;
    }
    *p++ = 'e';
    if (d.exponent < 0) {
        *p++ = '-';
    } else if (plus_sign) {
        *p++ = '+';
    }
    const int magnitude = d.exponent < 0 ? -d.exponent : d.exponent;
    return std::to_chars(p, p + 3, magnitude).ptr;  // at most three digits
}

bool is_zero(const ShortestDecimal& d) { return d.count == 1 && d.digits[0] == '0'; }

}  // namespace

void append_float_display(std::string& out, double value) {
    if (append_non_finite(out, value, "NaN", "inf", "-inf")) return;
    char text[kMaxText];
    out.append(text, write_positional(text, decompose(value), 0));
}

// The magnitude thresholds are applied to the exponent of the shortest digits. That is the same
// as comparing the double with 1e-4 and 1e16: a double's shortest digits lie inside its own
// rounding interval, and the intervals of the doubles nearest 1e-4 and 1e16 contain those exact
// decimals, so no double on one side of a threshold prints with an exponent of the other side.
void append_float_debug(std::string& out, double value) {
    if (append_non_finite(out, value, "NaN", "inf", "-inf")) return;
    const ShortestDecimal d = decompose(value);
    char text[kMaxText];
    const bool positional = is_zero(d) || (d.exponent >= -4 && d.exponent < 16);
    out.append(text, positional ? write_positional(text, d, 1) : write_exponential(text, d, false));
}

void append_float_json(std::string& out, double value) {
    if (append_non_finite(out, value, "null", "null", "null")) return;
    const ShortestDecimal d = decompose(value);
    char text[kMaxText];
    const bool positional = is_zero(d) || (d.exponent >= -5 && d.exponent < 16);
    out.append(text, positional ? write_positional(text, d, 1) : write_exponential(text, d, true));
}

void append_float_debug_fixed(std::string& out, double value, int precision) {
    if (append_non_finite(out, value, "NaN", "inf", "-inf")) return;
    if (precision < 0) precision = 0;
    // Sign, up to 309 whole digits of DBL_MAX, the point and the requested fraction.
    // The precision is the caller's, so the text is written in place at the end of `out`.
    const std::size_t at = out.size();
    const std::size_t room = 312 + static_cast<std::size_t>(precision);
    out.resize(at + room);
    char* first = out.data() + at;
    const auto [end, ec] =
        std::to_chars(first, first + room, value, std::chars_format::fixed, precision);
    (void)ec;  // the room above always suffices
    out.resize(at + static_cast<std::size_t>(end - first));
}

std::string float_display(double value) {
    std::string out;
    append_float_display(out, value);
    return out;
}

std::string float_debug(double value) {
    std::string out;
    append_float_debug(out, value);
    return out;
}

std::string float_json(double value) {
    std::string out;
    append_float_json(out, value);
    return out;
}

std::string float_debug_fixed(double value, int precision) {
    std::string out;
    append_float_debug_fixed(out, value, precision);
    return out;
}

}  // namespace velunor::core
