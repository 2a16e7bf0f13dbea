/*
 * Reads JSON text in place, moving a cursor forward through the text and reporting each fault with
 * its line and column. Callers ask for what they expect: each typed read first classifies the
 * coming value by its first character, then either parses it or builds an error naming what was
 * found. Objects and arrays are walked one key or element at a time, and the value of each must be
 * read or skipped before the next is asked for. The walk shares a nesting budget, a first-member
 * flag, a pending-colon flag and one buffer for unescaped strings. Vector and reference frame
 * readers are built on top.
 */
#include "core/json_reader.hpp"

#include <charconv>
#include <iterator>
#include <limits>
#include <system_error>

#include "core/float_text.hpp"
#include "core/quoted_text.hpp"

namespace velunor::core {
namespace {

constexpr bool is_digit(char c) noexcept { return c >= '0' && c <= '9'; }

// The four whitespace characters JSON allows. Other blanks, such as a form feed, are refused
// wherever a token is expected.
constexpr bool is_whitespace(char c) noexcept {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Returns -1 for a character that is no hex digit, so callers must test the sign before using the
// result as a value.
int hex_value(char c) noexcept {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Writes one code point in one to four UTF-8 bytes, six payload bits per continuation byte. U+20AC
// gives E2 82 AC and U+1F600 gives F0 9F 98 80. Surrogate halves are not tested for here:
// parse_string has already joined or refused them, and a joined pair cannot exceed U+10FFFF.
void append_utf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

template <class Integer>
void append_reader_integer(std::string& out, Integer value) {
    // The longest 64-bit values, 18446744073709551615 and -9223372036854775808, take 20
    // characters, so to_chars cannot run out of room and its error code need not be tested. A
    // wider integer type would need a larger buffer.
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

// Names a number by the way it was stored, not by how it was written: an integer too large for 64
// bits is held as a float and is therefore described as a floating point.
std::string describe_number(const JsonNumber& number) {
    std::string found;
    switch (number.kind) {
        case JsonNumber::Kind::Unsigned:
            found = "integer `";
            append_reader_integer(found, number.unsigned_value);
            break;
        case JsonNumber::Kind::Negative:
            found = "integer `";
            append_reader_integer(found, number.negative_value);
            break;
        case JsonNumber::Kind::Float:
            found = "floating point `";
            append_float_debug(found, number.float_value);
            break;
    }
    found += '`';
    return found;
}

// Decides, for a well-formed number token the decimal conversion refused as out of range,
// whether it overflowed: its leading significant digit stands at a non-negative power of ten
// (overflow starts near 1e308, underflow below 1e-323, so the sign of that power separates them).
bool overflows(const char* p, const char* end) {
    // Computes the decimal position of the first nonzero digit, then adds the written exponent.
    // 1234 has its lead at 3, and 0.00123 at -3. So 1e400 gives 400 and has overflowed, while
    // 0.001e-400 gives -403 and has underflowed.
    if (*p == '-') ++p;
    long long lead = 0;
    bool found = false;
    const char* whole = p;
    while (p != end && is_digit(*p)) ++p;
    for (const char* q = whole; q != p; ++q) {
        if (*q != '0') {
            // Digits from q up to the end of the whole part number p - q, so the first of them
            // stands for 10 to the power p - q - 1.
            lead = static_cast<long long>(p - q) - 1;
            found = true;
            break;
        }
    }
    if (p != end && *p == '.') {
        ++p;
        const char* fraction = p;
        while (p != end && is_digit(*p)) ++p;
        for (const char* q = fraction; !found && q != p; ++q) {
            if (*q != '0') {
                // The first fraction digit stands for 10^-1, hence the extra -1. This search is
                // skipped when the whole part already supplied the leading digit.
                lead = -static_cast<long long>(q - fraction) - 1;
                found = true;
            }
        }
    }
    if (!found) return false;  // a zero never leaves the range
    long long exponent = 0;
    if (p != end && (*p == 'e' || *p == 'E')) {
        ++p;
        const bool negative = *p == '-';
        if (*p == '-' || *p == '+') ++p;
        // Saturate: any exponent past a billion decides the outcome on its own.
        for (; p != end && is_digit(*p); ++p) {
            // The test comes before the multiplication, so the value stays below 10^10, well
            // inside a long long, however many exponent digits follow.
            if (exponent < 1'000'000'000) exponent = exponent * 10 + (*p - '0');
        }
        if (negative) exponent = -exponent;
    }
    return lead + exponent >= 0;
}

// Exact powers of ten as doubles: 10^22 is the largest with an exact double.
constexpr double kExactPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                        1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                        1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// Besides a text that ends where a value should start, this covers an end inside a literal such as
// `tru` and an end right after a comma in an array or object. The list and object texts below
// serve an end where a separator or closing bracket was due.
constexpr std::string_view kEofValue = "EOF while parsing a value";
constexpr std::string_view kEofList = "EOF while parsing a list";
constexpr std::string_view kEofObject = "EOF while parsing an object";
constexpr std::string_view kEofString = "EOF while parsing a string";
constexpr std::string_view kTrailingComma = "trailing comma";
constexpr std::string_view kTrailingCharacters = "trailing characters";
constexpr std::string_view kInvalidNumber = "invalid number";
constexpr std::string_view kInvalidEscape = "invalid escape";
constexpr std::string_view kLoneLeading = "lone leading surrogate in hex escape";
constexpr std::string_view kControlCharacter =
    "control character (\\u0000-\\u001F) found while parsing a string";

}  // namespace

// ---- JsonError ---------------------------------------------------------------------------------

void JsonError::append_display(std::string& out) const {
    out += message_;
    if (line_ == 0) return;
    out += " at line ";
    append_reader_integer(out, line_);
    out += " column ";
    append_reader_integer(out, column_);
}

// Wraps append_display for callers with no string of their own to extend.
std::string JsonError::display() const {
    std::string out;
    append_display(out);
    return out;
}

// Integers beyond 2^53 may be rounded, since a double holds 53 significant bits: 9007199254740993
// becomes 9007199254740992.
double JsonNumber::to_f64() const noexcept {
    switch (kind) {
        case Kind::Unsigned: return static_cast<double>(unsigned_value);
        // parse_number stores the text `-0` as Negative with value 0. An integer cannot carry that
        // sign, so it is restored here, making `-0` and `-0.0` read as the same double.
        case Kind::Negative: return negative_value == 0 ? -0.0 : static_cast<double>(negative_value);
        case Kind::Float: return float_value;
    }
    return float_value;
}

// ---- positions and errors ----------------------------------------------------------------------

// Positions are worked out only when an error is made, so reading pays nothing for them.
JsonError JsonReader::error_ending_at(const char* end, std::string_view message) const {
    std::size_t line = 1;
    const char* line_start = begin_;
    for (const char* q = begin_; q != end; ++q) {
        if (*q == '\n') {
            ++line;
            line_start = q + 1;
        }
    }
    return JsonError(std::string(message), line, static_cast<std::size_t>(end - line_start));
}

// For faults found after something was consumed: the column is that of the last character read.
JsonError JsonReader::error(std::string_view message) const { return error_ending_at(p_, message); }

// For faults in the character about to be read: ending one past the cursor gives that character's
// own column. In `[1,]` the cursor is at offset 3 when the bracket is refused, so column 4 is
// reported. At the end of the text there is no such character, and the position stays on the last
// one.
JsonError JsonReader::peek_error(std::string_view message) const {
    return error_ending_at(p_ < end_ ? p_ + 1 : end_, message);
}

// The value described by `found` must already have been consumed, because the position is taken
// from the cursor. invalid_type instead reads the value itself.
JsonError JsonReader::unexpected_value(std::string_view found, std::string_view expected) const {
    std::string message = "invalid type: ";
    message += found;
    message += ", expected ";
    message += expected;
    return error(message);
}

// Builds the error for a value of the wrong kind. A scalar is read in full first, which lets the
// message quote it and places the position at its end. If the scalar is itself malformed, that
// fault is returned in place of the type error. The cursor has then moved, so the reader cannot
// retry the value as another kind.
JsonError JsonReader::invalid_type(std::string_view expected) {
    // Callers have usually peeked already. Peeking again is harmless: the colon was consumed and
    // its flag cleared the first time, and the cursor still stands on the value.
    auto kind = peek_value();
    if (!kind) return std::move(kind).error();
    switch (*kind) {
        case JsonValueKind::Null:
            if (auto s = read_literal("null"); !s) return std::move(s).error();
            return unexpected_value("null", expected);
        case JsonValueKind::Bool: {
            const bool value = *p_ == 't';
            if (auto s = read_literal(value ? "true" : "false"); !s) return std::move(s).error();
            return unexpected_value(value ? "boolean `true`" : "boolean `false`", expected);
        }
        case JsonValueKind::String: {
            auto text = parse_string(true);
            if (!text) return std::move(text).error();
            std::string found = "string ";
            // The text is quoted after unescaping, so the message is built from the decoded
            // content and not from the characters of the document.
            append_quoted(found, *text);
            return unexpected_value(found, expected);
        }
        case JsonValueKind::Number: {
            auto number = parse_number();
            if (!number) return std::move(number).error();
            return unexpected_value(describe_number(*number), expected);
        }
        case JsonValueKind::Array: {
            // Nothing of a compound is read: its bracket is the place to point at.
            std::string message = "invalid type: sequence, expected ";
            message += expected;
            return peek_error(message);
        }
        case JsonValueKind::Object: {
            std::string message = "invalid type: map, expected ";
            message += expected;
            return peek_error(message);
        }
    }
    return peek_error("expected value");
}

// For a value of the right kind that lies outside the accepted range. read_u64 on -5 gives
// "invalid value: integer `-5`, expected u64", whereas a float there is reported as an invalid
// type.
JsonError JsonReader::invalid_value(std::string_view found, std::string_view expected) const {
    std::string message = "invalid value: ";
    message += found;
    message += ", expected ";
    message += expected;
    return error(message);
}

JsonError JsonReader::invalid_length(std::size_t length, std::string_view expected) const {
    std::string message = "invalid length ";
    append_reader_integer(message, length);
    message += ", expected ";
    message += expected;
    return error(message);
}

// Record readers can only know this once next_key has consumed the closing brace, so the position
// falls on that brace.
JsonError JsonReader::missing_field(std::string_view name) const {
    std::string message = "missing field `";
    message += name;
    message += '`';
    return error(message);
}

// When called straight after next_key, the cursor is just past the key's closing quote, so the
// error points at the repeated key and not at its value.
JsonError JsonReader::duplicate_field(std::string_view name) const {
    std::string message = "duplicate field `";
    message += name;
    message += '`';
    return error(message);
}

// "unknown <what> `found`, expected ..." with the accepted names listed as serde-style readers do.
std::string json_unknown_name_message(std::string_view what, std::string_view found,
                                     std::span<const std::string_view> names) {
    std::string message = "unknown ";
    message += what;
    message += " `";
    message += found;
    message += "`, ";
    // The wording depends on the number of names. None gives "there are no variants", one gives
    // "expected `A`", two give "expected `A` or `B`", and three or more give "expected one of `A`,
    // `B`, `C`". The plural is formed by adding an s, so `what` must be a noun that allows it.
    if (names.empty()) {
        message += "there are no ";
        message += what;
        message += 's';
    } else if (names.size() == 1) {
        message += "expected `";
        message += names[0];
        message += '`';
    } else if (names.size() == 2) {
        message += "expected `";
        message += names[0];
        message += "` or `";
        message += names[1];
        message += '`';
    } else {
        message += "expected one of ";
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (i > 0) message += ", ";
            message += '`';
            message += names[i];
            message += '`';
        }
    }
    return message;
}

// `found` may be a view into scratch_. It is copied into the message here, so the error stays
// valid after the reader goes on or is gone.
JsonError JsonReader::unknown_name(std::string_view what, std::string_view found,
                                   std::span<const std::string_view> names) const {
    return error(json_unknown_name_message(what, found, names));
}

JsonError JsonReader::unknown_variant(std::string_view found,
                                      std::span<const std::string_view> variants) const {
    return unknown_name("variant", found, variants);
}

JsonError JsonReader::unknown_field(std::string_view found, std::span<const std::string_view> fields) const {
    return unknown_name("field", found, fields);
}

// ---- tokens ------------------------------------------------------------------------------------

void JsonReader::skip_whitespace() noexcept {
    while (p_ != end_ && is_whitespace(*p_)) ++p_;
}

// next_key leaves the colon unread and peek_value calls this before looking at the value. The
// delay lets a caller refuse an unknown or duplicate key with the position still at the key, even
// when the colon after it is missing.
JsonStatus JsonReader::consume_pending_colon() {
    colon_pending_ = false;
    skip_whitespace();
    if (p_ == end_) return Err(peek_error(kEofObject));
    if (*p_ != ':') return Err(peek_error("expected `:`"));
    ++p_;
    return Unit{};
}

// Classifies the next value by its first character and leaves the cursor on that character; only
// whitespace and an owed colon are consumed. The rest of the value is unchecked, so `nope` counts
// as Null until read_literal refuses it. The parsing helpers rely on this call having placed the
// cursor, so they must not be used without it.
JsonResult<JsonValueKind> JsonReader::peek_value() {
    if (colon_pending_) {
        if (auto s = consume_pending_colon(); !s) return Err(std::move(s).error());
    }
    skip_whitespace();
    if (p_ == end_) return Err(peek_error(kEofValue));
    switch (*p_) {
        case 'n': return JsonValueKind::Null;
        case 't':
        case 'f': return JsonValueKind::Bool;
        case '"': return JsonValueKind::String;
        case '[': return JsonValueKind::Array;
        case '{': return JsonValueKind::Object;
        default:
            if (*p_ == '-' || is_digit(*p_)) return JsonValueKind::Number;
            return Err(peek_error("expected value"));
    }
}

// Nothing after the last letter is looked at: `nullx` leaves the cursor on the x, which the next
// separator check or finish() refuses.
JsonStatus JsonReader::read_literal(std::string_view literal) {
    // The first character was matched by peek_value.
    for (std::size_t i = 1; i < literal.size(); ++i) {
        const char* q = p_ + i;
        if (q == end_) {
            p_ = end_;
            return Err(peek_error(kEofValue));
        }
        if (*q != literal[i]) {
            // Moving the cursor to the mismatch makes the error point there: `nulx` is refused at
            // its fourth character.
            p_ = q;
            return Err(peek_error("expected ident"));
        }
    }
    p_ += literal.size();
    return Unit{};
}

// Checks the number grammar from p_ and returns the end of the number; p_ is left at its start.
// A refusal points at the first character that breaks the grammar.
JsonResult<const char*> JsonReader::scan_number() {
    const char* q = p_;
    const auto refuse = [&](const char* at) {
        p_ = at;
        return Err(peek_error(kInvalidNumber));
    };
    if (*q == '-') ++q;
    if (q == end_ || !is_digit(*q)) return refuse(q);
    // A leading zero must be the whole integer part. `0.5` goes on to the fraction, while `01` is
    // refused at the 1.
    if (*q == '0') {
        ++q;
        if (q != end_ && is_digit(*q)) return refuse(q);
    } else {
        while (q != end_ && is_digit(*q)) ++q;
    }
    if (q != end_ && *q == '.') {
        ++q;
        if (q == end_ || !is_digit(*q)) return refuse(q);
        while (q != end_ && is_digit(*q)) ++q;
    }
    if (q != end_ && (*q == 'e' || *q == 'E')) {
        ++q;
        if (q != end_ && (*q == '+' || *q == '-')) ++q;
        if (q == end_ || !is_digit(*q)) return refuse(q);
        while (q != end_ && is_digit(*q)) ++q;
    }
    return q;
}

// One pass over the number: the grammar is checked while the digits are accumulated, so the
// common cases (integers, short decimals) never look at a character twice.
JsonResult<JsonNumber> JsonReader::parse_number() {
    // Kept because the general conversion further down runs over the token's text again, sign
    // included.
    const char* const start = p_;
    const char* q = p_;
    const auto refuse = [&](const char* at) {
        p_ = at;
        return Err(peek_error(kInvalidNumber));
    };

    std::uint64_t mantissa = 0;  // all digits, integer and fraction, while they fit 64 bits
    bool fits = true;
    const auto accumulate = [&](char c) {
        // After an overflow mantissa holds a wrapped value and must not be used, which is why each
        // later use tests `fits` first. 18446744073709551615 still fits, and one more does not.
        if (fits && (__builtin_mul_overflow(mantissa, 10u, &mantissa) ||
                     __builtin_add_overflow(mantissa, static_cast<unsigned>(c - '0'), &mantissa))) {
            fits = false;
        }
    };

    const bool negative = *q == '-';
    if (negative) ++q;
    if (q == end_ || !is_digit(*q)) return refuse(q);
    // The lone zero need not be accumulated, since mantissa already starts at 0.
    if (*q == '0') {
        ++q;
        if (q != end_ && is_digit(*q)) return refuse(q);
    } else {
        while (q != end_ && is_digit(*q)) accumulate(*q++);
    }
    bool integer = true;
    int fraction_digits = 0;
    if (q != end_ && *q == '.') {
        integer = false;
        ++q;
        if (q == end_ || !is_digit(*q)) return refuse(q);
        // Fraction digits extend the same mantissa, and their count is taken off the exponent
        // later. 6378.137 becomes mantissa 6378137 with 3 fraction digits, hence 6378137 / 10^3,
        // and 1.5e3 becomes 15 * 10^2.
        for (; q != end_ && is_digit(*q); ++q, ++fraction_digits) accumulate(*q);
    }
    int exponent = 0;  // saturates far beyond any exponent the fast path takes
    if (q != end_ && (*q == 'e' || *q == 'E')) {
        integer = false;
        ++q;
        const bool negative_exponent = q != end_ && *q == '-';
        if (q != end_ && (*q == '+' || *q == '-')) ++q;
        if (q == end_ || !is_digit(*q)) return refuse(q);
        for (; q != end_ && is_digit(*q); ++q) {
            // Testing before multiplying keeps the exponent at 999,999 or less, so the int cannot
            // overflow on a long run of digits.
            if (exponent < 100'000) exponent = exponent * 10 + (*q - '0');
        }
        if (negative_exponent) exponent = -exponent;
    }
    // The token is consumed before its range is judged, so "number out of range" points at the
    // number's last character.
    p_ = q;

    JsonNumber number{JsonNumber::Kind::Float, 0, 0, 0.0};
    // A fraction or exponent makes the number a Float even when its value is whole, so `1.0` and
    // `1e2` are not integers. Integers outside -2^63 .. 2^64-1 also fall through and become
    // floats, losing digits beyond double precision.
    if (integer && fits) {
        constexpr std::uint64_t kNegativeLimit = std::uint64_t{1} << 63;
        if (!negative) {
            number.kind = JsonNumber::Kind::Unsigned;
            number.unsigned_value = mantissa;
            return number;
        }
        if (mantissa <= kNegativeLimit) {
            number.kind = JsonNumber::Kind::Negative;
            // 2^63 has no positive int64_t counterpart to negate, so the smallest value is
            // supplied directly. Every smaller mantissa converts and negates without overflow.
            number.negative_value = mantissa == kNegativeLimit ? std::numeric_limits<std::int64_t>::min()
                                                               : -static_cast<std::int64_t>(mantissa);
            return number;
        }
    }

    // The exact fast path for the short decimals that fill most documents (6378.137, -0.5,
    // 1e-6): with the digits an integer m <= 2^53 and the power of ten p within 22 of zero, m and
    // 10^|p| are exact doubles, so one multiplication or division is correctly rounded.
    const int power = exponent - fraction_digits;
    if (fits && mantissa <= (std::uint64_t{1} << 53) && power >= -22 && power <= 22) {
        const double m = static_cast<double>(mantissa);
        const double magnitude = power < 0 ? m / kExactPowersOfTen[-power] : m * kExactPowersOfTen[power];
        // The sign is applied last, so `-0.0` yields negative zero: its magnitude is 0 / 10, which
        // is then negated.
        number.float_value = negative ? -magnitude : magnitude;
        return number;
    }

    // std::from_chars is correctly rounded and takes exactly the JSON forms once the grammar
    // has been checked (it never sees a plus sign or a leading point).
    double value = 0.0;
    const auto [ptr, ec] = std::from_chars(start, q, value, std::chars_format::general);
    (void)ptr;
    // from_chars reports overflow and underflow with the same code and leaves `value` untouched,
    // so overflows() has to tell them apart. 1e400 is an error, while 1e-400 becomes 0.0 and
    // -1e-400 becomes -0.0.
    if (ec == std::errc::result_out_of_range) {
        if (overflows(start, q)) return Err(error("number out of range"));
        value = negative ? -0.0 : 0.0;
    }
    number.float_value = value;
    return number;
}

// Consumes exactly four hex digits in either case. The cursor stops on the first bad character so
// that the error points at it; on success it stands after the fourth digit, where the surrogate
// errors in parse_string take their position.
JsonResult<std::uint32_t> JsonReader::parse_hex4() {
    std::uint32_t unit = 0;
    for (int i = 0; i < 4; ++i) {
        if (p_ == end_) return Err(peek_error(kEofString));
        const int digit = hex_value(*p_);
        if (digit < 0) return Err(peek_error(kInvalidEscape));
        unit = unit * 16 + static_cast<std::uint32_t>(digit);
        ++p_;
    }
    return unit;
}

// Reads a string from its opening quote. With `keep` the content is returned (a view of the text
// when there are no escapes, else of scratch_); without it the string is only checked.
JsonResult<std::string_view> JsonReader::parse_string(bool keep) {
    // The opening quote is skipped untested: peek_value must have found it. `run` then marks the
    // start of the stretch not yet copied, and it moves forward after each escape.
    ++p_;
    const char* run = p_;
    bool copied = false;
    for (;;) {
        while (p_ != end_) {
            // The cast matters where char is signed: UTF-8 bytes from 0x80 up would otherwise
            // compare below 0x20 and be refused as control characters. They pass through
            // unchanged.
            const auto c = static_cast<unsigned char>(*p_);
            if (c < 0x20 || c == '"' || c == '\\') break;
            ++p_;
        }
        if (p_ == end_) return Err(peek_error(kEofString));
        const char c = *p_;
        if (c == '"') {
            std::string_view content;
            if (!keep) {
                content = {};
            } else if (!copied) {
                content = {run, static_cast<std::size_t>(p_ - run)};
            } else {
                // The stretch after the last escape is still uncopied at this point. For `a\nb`
                // scratch_ already holds the a and the newline, and the b is added here.
                scratch_.append(run, p_);
                content = scratch_;
            }
            ++p_;
            return content;
        }
        if (c != '\\') return Err(peek_error(kControlCharacter));

        if (keep) {
            if (!copied) {
                // scratch_ is cleared at the first escape, not at the start of each string. That
                // escape is where a view returned for an earlier escaped string stops being valid;
                // views into the document itself are unaffected.
                scratch_.clear();
                copied = true;
            }
            scratch_.append(run, p_);
        }
        ++p_;
        if (p_ == end_) return Err(peek_error(kEofString));
        const char escape = *p_;
        ++p_;
        char plain = 0;
        switch (escape) {
            case '"': plain = '"'; break;
            case '\\': plain = '\\'; break;
            case '/': plain = '/'; break;
            case 'b': plain = '\b'; break;
            case 'f': plain = '\f'; break;
            case 'n': plain = '\n'; break;
            case 'r': plain = '\r'; break;
            case 't': plain = '\t'; break;
            case 'u': {
                auto unit = parse_hex4();
                if (!unit) return Err(std::move(unit).error());
                std::uint32_t code_point = *unit;
                // A trailing half may only follow a leading one, and that pairing is handled
                // below, so meeting one here means it stands alone.
                if (code_point >= 0xDC00 && code_point <= 0xDFFF) {
                    return Err(error("lone trailing surrogate in hex escape"));
                }
                if (code_point >= 0xD800 && code_point <= 0xDBFF) {
                    // A leading surrogate must be followed at once by an escaped trailing one.
                    if (p_ == end_) return Err(peek_error(kEofString));
                    if (*p_ != '\\') return Err(peek_error(kLoneLeading));
                    ++p_;
                    if (p_ == end_) return Err(peek_error(kEofString));
                    if (*p_ != 'u') return Err(peek_error(kLoneLeading));
                    ++p_;
                    auto trailing = parse_hex4();
                    if (!trailing) return Err(std::move(trailing).error());
                    if (*trailing < 0xDC00 || *trailing > 0xDFFF) return Err(error(kLoneLeading));
                    code_point = 0x10000 + ((code_point - 0xD800) << 10) + (*trailing - 0xDC00);
                }
                if (keep) append_utf8(scratch_, code_point);
                break;
            }
            default:
                // The cursor had already passed the escape letter. Stepping back makes the error
                // point at that letter.
                --p_;
                return Err(peek_error(kInvalidEscape));
        }
        if (plain != 0 && keep) scratch_.push_back(plain);
        run = p_;
    }
}

// ---- scalars -----------------------------------------------------------------------------------

JsonResult<JsonNumber> JsonReader::read_number() {
    auto kind = peek_value();
    if (!kind) return Err(std::move(kind).error());
    if (*kind != JsonValueKind::Number) return Err(invalid_type("a number"));
    return parse_number();
}

// Accepts integers as well as floats, and `-0` keeps its sign through to_f64.
JsonResult<double> JsonReader::read_f64() {
    auto kind = peek_value();
    if (!kind) return Err(std::move(kind).error());
    if (*kind != JsonValueKind::Number) return Err(invalid_type("f64"));
    auto number = parse_number();
    if (!number) return Err(std::move(number).error());
    return number->to_f64();
}

JsonResult<std::int64_t> JsonReader::read_i64() {
    constexpr std::string_view kExpected = "i64";
    auto kind = peek_value();
    if (!kind) return Err(std::move(kind).error());
    if (*kind != JsonValueKind::Number) return Err(invalid_type(kExpected));
    auto number = parse_number();
    if (!number) return Err(std::move(number).error());
    switch (number->kind) {
        case JsonNumber::Kind::Unsigned:
            // From 9223372036854775808 up the number is an integer that does not fit, so it is an
            // invalid value and not an invalid type.
            if (number->unsigned_value > std::uint64_t{std::numeric_limits<std::int64_t>::max()}) {
                return Err(invalid_value(describe_number(*number), kExpected));
            }
            return static_cast<std::int64_t>(number->unsigned_value);
        case JsonNumber::Kind::Negative: return number->negative_value;
        // Floats are refused even when whole, such as `1.0`. Integers too large for 64 bits arrive
        // here too, because parse_number stores them as floats.
        case JsonNumber::Kind::Float: break;
    }
    return Err(unexpected_value(describe_number(*number), kExpected));
}

JsonResult<std::uint64_t> JsonReader::read_u64() {
    constexpr std::string_view kExpected = "u64";
    auto kind = peek_value();
    if (!kind) return Err(std::move(kind).error());
    if (*kind != JsonValueKind::Number) return Err(invalid_type(kExpected));
    auto number = parse_number();
    if (!number) return Err(std::move(number).error());
    switch (number->kind) {
        case JsonNumber::Kind::Unsigned: return number->unsigned_value;
        case JsonNumber::Kind::Negative:
            // The text `-0` is stored as Negative, yet its value is in range, so it is accepted as
            // 0.
            if (number->negative_value == 0) return std::uint64_t{0};
            return Err(invalid_value(describe_number(*number), kExpected));
        case JsonNumber::Kind::Float: break;
    }
    return Err(unexpected_value(describe_number(*number), kExpected));
}

JsonResult<bool> JsonReader::read_bool() {
    auto kind = peek_value();
    if (!kind) return Err(std::move(kind).error());
    if (*kind != JsonValueKind::Bool) return Err(invalid_type("a boolean"));
    // Must be read before read_literal, which moves the cursor off the first letter. That letter
    // alone decides which word the rest is checked against.
    const bool value = *p_ == 't';
    if (auto s = read_literal(value ? "true" : "false"); !s) return Err(std::move(s).error());
    return value;
}

JsonStatus JsonReader::read_null() {
    auto kind = peek_value();
    if (!kind) return Err(std::move(kind).error());
    if (*kind != JsonValueKind::Null) return Err(invalid_type("unit"));
    return read_literal("null");
}

// The view points into the document, or into scratch_ if the string had escapes. In the second
// case it lasts only until the next kept string with an escape, keys included, so copy it before
// reading on if it is needed longer.
JsonResult<std::string_view> JsonReader::read_string() {
    auto kind = peek_value();
    if (!kind) return Err(std::move(kind).error());
    if (*kind != JsonValueKind::String) return Err(invalid_type("a string"));
    return parse_string(true);
}

// ---- compounds ---------------------------------------------------------------------------------

JsonStatus JsonReader::take_level() {
    // Tested before the cursor moves, so the error points at the bracket that goes too deep. The
    // budget also bounds the recursion of skip_value.
    if (remaining_depth_ <= 0) return Err(peek_error("recursion limit exceeded"));
    --remaining_depth_;
    ++p_;
    // One flag serves all levels without a stack. It is set on opening, cleared before the first
    // member is read, and cleared again on closing, because the enclosing compound has then had at
    // least the member just closed.
    first_ = true;
    return Unit{};
}

void JsonReader::close_compound() noexcept {
    ++p_;
    ++remaining_depth_;
    first_ = false;
}

JsonStatus JsonReader::enter_object(std::string_view expected) {
    auto kind = peek_value();
    if (!kind) return Err(std::move(kind).error());
    if (*kind != JsonValueKind::Object) return Err(invalid_type(expected));
    return take_level();
}

JsonStatus JsonReader::enter_array(std::string_view expected) {
    auto kind = peek_value();
    if (!kind) return Err(std::move(kind).error());
    if (*kind != JsonValueKind::Array) return Err(invalid_type(expected));
    return take_level();
}

// Returns the next key, or an empty optional once the closing brace has been consumed and its
// level given back. An escaped key is a view of scratch_, so compare or copy it before reading its
// value.
JsonResult<std::optional<std::string_view>> JsonReader::next_key() {
    skip_whitespace();
    if (p_ == end_) return Err(peek_error(kEofObject));
    if (*p_ == '}') {
        close_compound();
        return std::optional<std::string_view>();
    }
    if (!first_) {
        if (*p_ != ',') return Err(peek_error("expected `,` or `}`"));
        ++p_;
        skip_whitespace();
        if (p_ == end_) return Err(peek_error(kEofValue));
        // `{"a":1,}` gets its own message here; otherwise the brace would be reported as a key
        // that is not a string.
        if (*p_ == '}') return Err(peek_error(kTrailingComma));
    }
    first_ = false;
    if (*p_ != '"') return Err(peek_error("key must be a string"));
    auto key = parse_string(true);
    if (!key) return Err(std::move(key).error());
    // From here the value must be read or skipped before the next call. If it is left alone,
    // next_key meets the colon and fails expecting a comma or a brace.
    colon_pending_ = true;
    return std::optional<std::string_view>(*key);
}

// True means an element is due at the cursor, not that a valid one is there: `[,1]` returns true
// and the read that follows refuses the comma. False means the closing bracket was consumed and
// its level given back.
JsonResult<bool> JsonReader::next_element() {
    skip_whitespace();
    if (p_ == end_) return Err(peek_error(kEofList));
    if (*p_ == ']') {
        close_compound();
        return false;
    }
    if (!first_) {
        if (*p_ != ',') return Err(peek_error("expected `,` or `]`"));
        ++p_;
        skip_whitespace();
        if (p_ == end_) return Err(peek_error(kEofValue));
        if (*p_ == ']') return Err(peek_error(kTrailingComma));
    }
    first_ = false;
    return true;
}

// Closes an array whose elements the caller has all read. Anything but the bracket is an error:
// after a comma the position is that of the surplus element, or of the bracket itself if the comma
// was a trailing one.
JsonStatus JsonReader::end_array() {
    skip_whitespace();
    if (p_ == end_) return Err(peek_error(kEofList));
    if (*p_ == ']') {
        close_compound();
        return Unit{};
    }
    if (*p_ == ',') {
        ++p_;
        skip_whitespace();
        if (p_ != end_ && *p_ == ']') return Err(peek_error(kTrailingComma));
    }
    return Err(peek_error(kTrailingCharacters));
}

// Checks a value's grammar without keeping it. Compounds recurse through the same key and element
// steps as a real read, so nesting limits, commas and colons are enforced in skipped parts as
// well.
JsonStatus JsonReader::skip_value() {
    auto kind = peek_value();
    if (!kind) return Err(std::move(kind).error());
    switch (*kind) {
        case JsonValueKind::Null: return read_literal("null");
        case JsonValueKind::Bool: return read_literal(*p_ == 't' ? "true" : "false");
        case JsonValueKind::String: {
            // Escapes are still checked, but scratch_ is not touched.
            auto s = parse_string(false);
            if (!s) return Err(std::move(s).error());
            return Unit{};
        }
        case JsonValueKind::Number: {
            auto end = scan_number();
            if (!end) return Err(std::move(end).error());
            p_ = *end;
            return Unit{};
        }
        case JsonValueKind::Array: {
            if (auto s = take_level(); !s) return s;
            for (;;) {
                auto more = next_element();
                if (!more) return Err(std::move(more).error());
                if (!*more) return Unit{};
                if (auto s = skip_value(); !s) return s;
            }
        }
        case JsonValueKind::Object: {
            if (auto s = take_level(); !s) return s;
            for (;;) {
                auto key = next_key();
                if (!key) return Err(std::move(key).error());
                if (!*key) return Unit{};
                if (auto s = skip_value(); !s) return s;
            }
        }
    }
    return Unit{};
}

// To be called after the top-level value. The value readers stop at the end of their own value, so
// without this `1 2` would be accepted as 1.
JsonStatus JsonReader::finish() {
    skip_whitespace();
    if (p_ != end_) return Err(peek_error(kTrailingCharacters));
    return Unit{};
}

// ---- vectors -----------------------------------------------------------------------------------

JsonResult<std::array<double, 3>> read_json_f64_triple(JsonReader& reader) {
    constexpr std::string_view kExpected = "a matrix array";
    if (auto s = reader.enter_array(kExpected); !s) return Err(std::move(s).error());
    std::array<double, 3> components{};
    for (std::size_t i = 0; i < components.size(); ++i) {
        auto more = reader.next_element();
        if (!more) return Err(std::move(more).error());
        // The closing bracket has been consumed by then, so `[1,2]` reports length 2 with the
        // position on the bracket.
        if (!*more) return Err(reader.invalid_length(i, kExpected));
        auto value = reader.read_f64();
        if (!value) return Err(std::move(value).error());
        components[i] = *value;
    }
    // This call is needed even after three good values: it consumes the closing bracket and gives
    // back the nesting level.
    auto more = reader.next_element();
    if (!more) return Err(std::move(more).error());
    if (*more) {
        // A fourth element is read first, so a malformed one reports its own fault.
        auto extra = reader.read_f64();
        if (!extra) return Err(std::move(extra).error());
        return Err(reader.invalid_length(3, kExpected));
    }
    return components;
}

// Accepts the object form {"inner":[x,y,z]} and the array form [[x,y,z]], whose single element is
// the triple. A bare [1,2,3] is refused, because its first element is a number where the inner
// array is expected.
JsonResult<std::array<double, 3>> read_json_vector3(JsonReader& reader) {
    constexpr std::string_view kExpected = "struct CartesianVector";
    auto kind = reader.peek_value();
    if (!kind) return Err(std::move(kind).error());

    if (*kind == JsonValueKind::Object) {
        if (auto s = reader.enter_object(kExpected); !s) return Err(std::move(s).error());
        // Stays empty until the field is met, which is how both a repeated and an absent "inner"
        // are detected, even for a vector of zeros.
        std::optional<std::array<double, 3>> inner;
        for (;;) {
            auto key = reader.next_key();
            if (!key) return Err(std::move(key).error());
            if (!*key) break;
            if (**key == "inner") {
                // Refused before its colon or value is looked at.
                if (inner) return Err(reader.duplicate_field("inner"));
                auto components = read_json_f64_triple(reader);
                if (!components) return Err(std::move(components).error());
                inner = *components;
            } else if (auto s = reader.skip_value(); !s) {
                return Err(std::move(s).error());
            }
        }
        if (!inner) return Err(reader.missing_field("inner"));
        return *inner;
    }

    if (*kind == JsonValueKind::Array) {
        if (auto s = reader.enter_array(kExpected); !s) return Err(std::move(s).error());
        auto more = reader.next_element();
        if (!more) return Err(std::move(more).error());
        if (!*more) return Err(reader.invalid_length(0, "struct CartesianVector with 1 element"));
        auto components = read_json_f64_triple(reader);
        if (!components) return Err(std::move(components).error());
        // The record has a single field, so a second element is refused here without being read.
        if (auto s = reader.end_array(); !s) return Err(std::move(s).error());
        return *components;
    }

    return Err(reader.invalid_type(kExpected));
}

// Takes the frame by name only; names are compared exactly, including case.
JsonResult<ReferenceFrame> read_json_frame(JsonReader& reader) {
    auto kind = reader.peek_value();
    if (!kind) return Err(std::move(kind).error());
    if (*kind != JsonValueKind::String) return Err(reader.invalid_type("enum ReferenceFrame"));
    auto text = reader.read_string();
    if (!text) return Err(std::move(text).error());
    for (std::size_t i = 0; i < std::size(kReferenceFrameNames); ++i) {
        // The two tables are matched by position, so a frame added or moved in one must be added
        // or moved in the other.
        if (kReferenceFrameNames[i] == *text) return kReferenceFrames[i];
    }
    return Err(reader.unknown_variant(*text, kReferenceFrameNames));
}

// Gives other code the same number wording as this reader's own errors.
std::string describe_json_number(const JsonNumber& number) { return describe_number(number); }

}  // namespace velunor::core
