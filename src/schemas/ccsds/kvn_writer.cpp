#include "schemas/ccsds/kvn_writer.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <vector>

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

}  // namespace

void append_exp(std::string& out, double value) {
    if (append_non_finite(out, value)) return;
    // to_chars rounds the exact binary value to nearest, ties to even, and carries 9.9999995 into
    // the next exponent itself; only the exponent's layout differs ("e+03" becomes "E3").
    char buffer[32];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific, 6);
    (void)ec;  // "-d.dddddde-ddd" fits
    const std::string_view text(buffer, static_cast<std::size_t>(end - buffer));
    const std::size_t e = text.find('e');
    out += text.substr(0, e);
    out += 'E';
    std::string_view exponent = text.substr(e + 1);
    if (exponent.front() == '-') out += '-';
    exponent.remove_prefix(1);  // the sign
    while (exponent.size() > 1 && exponent.front() == '0') exponent.remove_prefix(1);
    out += exponent;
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
    out.append(buffer.data(), end);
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
