#include "schemas/ccsds/kvn_writer.hpp"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "core/text_parse.hpp"

namespace velunor::schemas::ccsds {
namespace {

// Non-finite values take the same tokens in both number forms.
bool append_non_finite(std::string& out, double value) {
    if (std::isnan(value)) {
        out += "NaN";
        return true;
    }
    if (std::isinf(value)) {
        out += value < 0 ? "-inf" : "inf";
        return true;
    }
    return false;
}

// Scientific text of to_chars ("1.234568e+03") in the message layout ("1.234568E3"), with at
// least six decimals.
void append_exp_layout(std::string& out, std::string_view text) {
    const std::size_t e = text.find('e');
    std::string_view mantissa = text.substr(0, e);
    out += mantissa;
    const std::size_t point = mantissa.find('.');
    const std::size_t decimals = point == std::string_view::npos ? 0 : mantissa.size() - point - 1;
    if (point == std::string_view::npos) out += '.';
    if (decimals < 6) out.append(6 - decimals, '0');
    out += 'E';
    std::string_view exponent = text.substr(e + 1);
    if (exponent.front() == '-') out += '-';
    exponent.remove_prefix(1);  // the sign
    while (exponent.size() > 1 && exponent.front() == '0') exponent.remove_prefix(1);
    out += exponent;
}

// True when the text reads back, through the readers' number parser, to the value bit for bit.
bool reads_back(std::string_view text, double value) {
    const auto read = core::parse_f64(text);
    return read && std::bit_cast<std::uint64_t>(*read) == std::bit_cast<std::uint64_t>(value);
}

// The shortest digits that read back to the value, in exponent form.
void append_exp_shortest(std::string& out, double value) {
    char buffer[40];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    (void)ec;  // 17 digits, sign and exponent fit
    append_exp_layout(out, std::string_view(buffer, static_cast<std::size_t>(end - buffer)));
}

}  // namespace

void append_exp(std::string& out, double value) {
    if (append_non_finite(out, value)) return;
    // to_chars rounds the exact binary value to nearest, ties to even, and carries 9.9999995 into
    // the next exponent itself; only the exponent's layout differs ("e+03" becomes "E3").
    char buffer[32];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific, 6);
    (void)ec;  // "-d.dddddde-ddd" fits
    const std::string_view text(buffer, static_cast<std::size_t>(end - buffer));
    // Seven digits lose what a propagated covariance or a catalog term needs (a covariance rounded
    // to them can stop being positive definite): a value they do not hold is written with the
    // shortest digits that read back to it.
    const std::size_t start = out.size();
    append_exp_layout(out, text);
    if (reads_back(std::string_view(out).substr(start), value)) return;
    out.resize(start);
    append_exp_shortest(out, value);
}

void append_exp_places(std::string& out, double value, int places) {
    if (append_non_finite(out, value)) return;
    char buffer[48];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific,
                                         places < 6 ? 6 : (places > 20 ? 20 : places));
    (void)ec;  // "-d." with at most 20 digits and "e-ddd" fit
    append_exp_layout(out, std::string_view(buffer, static_cast<std::size_t>(end - buffer)));
}

std::string format_exp(double value) {
    std::string out;
    append_exp(out, value);
    return out;
}

void append_fixed(std::string& out, double value, int decimals) {
    if (append_non_finite(out, value)) return;
    if (decimals < 0) decimals = 0;
    // Up to 309 integer digits, the sign, the point and the decimals.
    std::vector<char> buffer(static_cast<std::size_t>(decimals) + 320);
    const auto [end, ec] =
        std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed, decimals);
    (void)ec;  // the buffer holds every finite double at this precision
    const std::string_view text(buffer.data(), static_cast<std::size_t>(end - buffer.data()));
    if (reads_back(text, value)) {
        out += text;
        return;
    }
    // The decimals do not hold the value (6.6e-24 rev/day would be 0.00000000, a mean motion the
    // reader refuses): between 1e-4 and 1e17 the shortest plain digits that read back, padded to
    // the decimals; beyond, where plain digits run to hundreds, the exponent form.
    const double magnitude = std::abs(value);
    if (magnitude >= 1e-4 && magnitude < 1e17) {
        const auto [short_end, short_ec] =
            std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed);
        (void)short_ec;  // at most 17 significant digits and 20 integer digits
        std::string_view digits(buffer.data(), static_cast<std::size_t>(short_end - buffer.data()));
        out += digits;
        const std::size_t point = digits.find('.');
        const std::size_t have = point == std::string_view::npos ? 0 : digits.size() - point - 1;
        if (have < static_cast<std::size_t>(decimals)) {
            if (point == std::string_view::npos) out += '.';
            out.append(static_cast<std::size_t>(decimals) - have, '0');
        }
        return;
    }
    append_exp(out, value);
}

std::string format_fixed(double value, int decimals) {
    std::string out;
    append_fixed(out, value, decimals);
    return out;
}

void KvnWriter::start_line() {
    if (started_) text_ += '\n';
    started_ = true;
}

bool KvnWriter::single_line(std::string_view text, std::string_view field) {
    if (text.find_first_of("\n\r") == std::string_view::npos) return true;
    if (!error_) {
        error_ = CcsdsError(InvalidValue{std::string(field), std::string(text), "KVN values must be single-line"});
    }
    return false;
}

Result<std::string, CcsdsError> KvnWriter::finish() && {
    if (error_) return Err{std::move(*error_)};
    return std::move(text_);
}

void KvnWriter::start_keyword(std::string_view keyword) {
    // The field names what was refused; a forged keyword itself is no name to show.
    single_line(keyword, "keyword");
    start_line();
    text_ += keyword;
    text_ += " = ";
}

void KvnWriter::write_text(std::string_view keyword, std::string_view text) {
    single_line(text, keyword);
    start_keyword(keyword);
    text_ += text;
}

void KvnWriter::write_exp(std::string_view keyword, double value) {
    start_keyword(keyword);
    append_exp(text_, value);
}

void KvnWriter::write_exp_with_unit(std::string_view keyword, double value, std::string_view unit) {
    write_exp(keyword, value);
    text_ += " [";
    text_ += unit;
    text_ += ']';
}

void KvnWriter::write_number_with_unit(std::string_view keyword, std::string_view number, std::string_view unit) {
    start_keyword(keyword);
    text_ += number;
    text_ += " [";
    text_ += unit;
    text_ += ']';
}

void KvnWriter::write_fixed_with_unit(std::string_view keyword, double value, int decimals, std::string_view unit) {
    start_keyword(keyword);
    append_fixed(text_, value, decimals);
    text_ += " [";
    text_ += unit;
    text_ += ']';
}

void KvnWriter::write_comment(std::string_view text) {
    single_line(text, "COMMENT");
    start_line();
    text_ += "COMMENT";
    if (!text.empty()) {
        text_ += ' ';
        text_ += text;
    }
}

}  // namespace velunor::schemas::ccsds
