/*
 * Judges the text of a downloaded data file before it may replace a present copy; an empty
 * optional means accepted, a string gives the reason for refusal. validate_download checks the
 * bytes, picks a format from the exact file name and gives each line to that format's rules, which
 * count it, skip it or reject it. What lines cannot show alone is then checked for most formats by
 * parsing the whole body with the table's own reader. Horizons files take a separate path through
 * validate_horizons. coverage_refusal comes after validation, since it lets a body without a
 * readable last day pass.
 */
#include "eop/validation.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <span>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/text_parse.hpp"
#include "core/utf8_text.hpp"
#include "eop/finals_1980.hpp"
#include "eop/finals_2000.hpp"
#include "eop/leap_seconds.hpp"
#include "eop/solar_indices.hpp"
#include "eop/space_weather.hpp"
#include "eop/table_bounds.hpp"
#include "time/modified_julian_date.hpp"

namespace velunor::data {
namespace {

// The rejection texts.
constexpr std::string_view kNotUtf8 = "response is not UTF-8 text";
// Covers four cases: an empty body, a last line without its newline, a NUL byte, and a byte of
// 0x80 or above.
constexpr std::string_view kNotAsciiLines = "expected complete ASCII text lines";
constexpr std::string_view kMissingHeader = "missing space-weather header";
constexpr std::string_view kUnexpectedHeader = "unexpected space-weather header";
constexpr std::string_view kTruncatedCsvRow = "truncated CSV row";
constexpr std::string_view kInvalidFluxSource = "invalid flux source";
constexpr std::string_view kInvalidNumber = "invalid numeric field";
constexpr std::string_view kTruncatedRecord = "truncated record";
constexpr std::string_view kNonDailyEpoch = "non-daily EOP epoch";
constexpr std::string_view kPartialSolfsmyRow = "partial SOLFSMY row";
constexpr std::string_view kPartialDtcRow = "partial DTC row";
constexpr std::string_view kRecordNotLoaded = "record could not be loaded";
constexpr std::string_view kUnknownFormat = "unknown managed format";
constexpr std::string_view kNoRecords = "response contains no usable records";
constexpr std::string_view kMissingSection = "missing Horizons section";
constexpr std::string_view kMissingEpoch = "missing Horizons epoch";
constexpr std::string_view kUnorderedEpochs = "unordered Horizons epochs";
constexpr std::string_view kPartialRecord = "partial Horizons record";
constexpr std::string_view kNotThreeComponents = "expected three vector components";
constexpr std::string_view kTooFewRecords = "expected at least two Horizons records";

enum class Format { Finals1980, Finals2000, LeapSeconds, SpaceWeather, Solfsmy, Dtc, Horizons, Unknown };

// The match is exact and case-sensitive, so a name with a directory in front or in other letter
// case comes out as Unknown.
Format format_of(std::string_view file_name) noexcept {
    struct Name {
        std::string_view file;
        Format format;
    };
    constexpr std::array<Name, 8> kFormats = {{
        {"finals.1980", Format::Finals1980},
        {"finals.2000", Format::Finals2000},
        {"tai-utc.dat", Format::LeapSeconds},
        {"space-weather.csv", Format::SpaceWeather},
        {"SOLFSMY.TXT", Format::Solfsmy},
        {"DTCFILE.TXT", Format::Dtc},
        {"sun.441", Format::Horizons},
        {"moon.441", Format::Horizons},
    }};
    for (const Name& name : kFormats) {
        if (name.file == file_name) return name.format;
    }
    return Format::Unknown;
}

// A fixed ASCII set: the answer does not depend on the locale, and a negative char needs no cast
// as it would for std::isspace.
constexpr bool is_space(char c) noexcept {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Gives a view into the caller's text, so the result lives only as long as that text; an all-blank
// line comes out empty.
std::string_view trim(std::string_view text) noexcept {
    while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
    return text;
}

bool is_blank(std::string_view line) noexcept { return trim(line).empty(); }

// A finite decimal number after trimming; NaN and the infinities are not numbers.
bool is_number(std::string_view text) noexcept {
    const auto value = core::parse_f64(trim(text));
    return value && std::isfinite(*value);
}

// Runs of white space count as one separator, so no token is ever empty: "  a  b " gives "a" and
// "b". The vector is cleared, not replaced, so a caller can reuse its storage from line to line.
// The tokens are views into the line.
void split_tokens(std::string_view line, std::vector<std::string_view>& tokens) {
    tokens.clear();
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && is_space(line[i])) ++i;
        const std::size_t start = i;
        while (i < line.size() && !is_space(line[i])) ++i;
        if (i > start) tokens.push_back(line.substr(start, i - start));
    }
}

// Each comma ends a field, so n commas always give n + 1 fields: "a,,b" gives "a", "" and "b", and
// an empty line gives one empty field. That makes the field count comparable with the header's.
// Quotes have no special meaning here.
void split_fields(std::string_view line, std::vector<std::string_view>& fields) {
    fields.clear();
    while (true) {
        const std::size_t comma = line.find(',');
        // Without a further comma the length is npos, and substr then takes the whole rest of the
        // line as the last field.
        fields.push_back(line.substr(0, comma));
        if (comma == std::string_view::npos) return;
        line.remove_prefix(comma + 1);
    }
}

// What one line comes to: counted (true), skipped (false), or the rejection text.
using LineVerdict = Result<bool, std::string>;

// Turns a table error into the string error that a LineVerdict carries.
template <class E>
Err<std::string> message_of(E&& error) {
    return Err{std::forward<E>(error).to_message()};
}

// ---- finals ------------------------------------------------------------------------------------

struct Column {
    // Zero-based offset of the first character.
    std::size_t start;
    // One past the last character: {18, 27} is the nine characters 18 to 26.
    std::size_t end;
};
// Polar motion x and its error, polar motion y and its error, UT1-UTC and its error.
constexpr std::array<Column, 6> kFinalsColumns = {{{18, 27}, {27, 36}, {37, 46}, {46, 55}, {58, 68}, {68, 78}}};
// The IAU 1980 nutation corrections and their errors, which only the finals.1980 table reads.
constexpr std::array<Column, 4> kNutationColumns = {{{97, 106}, {106, 115}, {116, 125}, {125, 134}}};

// The line rules follow the table readers exactly: a line the reader skips is skipped here (the
// published files end in prediction rows without nutation or without any values, blank-padded to
// full width), and every column the reader takes must hold a finite number.
// A rejection at a line of the body, as the table loaders word it.
std::string at_line(std::size_t line_number, std::string_view what) { return fmt::format("line {}: {}", line_number, what); }

// The rejection text of a table error: a loader's refusal of a line (DataFileUnavailable naming
// the line) by its message alone, since a download has no path yet; any other error by its text.
std::string rejection_of(eop::EopError error) {
    // The pointer refers into the local error, so the message is copied into the result before the
    // error goes away.
    if (const auto* refusal = error.get_if<eop::DataFileUnavailable>()) return refusal->message;
    return std::move(error).to_message();
}

// The checks run from narrow to wide: is the line read at all, is its epoch a whole day, do its
// columns hold numbers, are the values within bounds, and does the table's reader and lookup
// accept it. A damaged column is thus reported as such before a later stage can refuse the line in
// more general words.
LineVerdict finals_line(std::string_view line, std::size_t line_number, bool iau1980) {
    const bool read_by_table =
        iau1980 ? eop::finals_1980::is_table_line(line) : eop::finals_2000::table_row(line).has_value();
    // A skipped line is no fault, but it does not add to the record count either.
    if (!read_by_table) return false;

    auto mjd = fixed_field(line, 7, 15);
    if (!mjd) return Err{std::move(mjd).error()};
    // Rows are daily, so the epoch must be a whole number: 41684.00 passes and 41684.50 is
    // refused.
    if (*mjd != std::trunc(*mjd)) return Err{std::string(kNonDailyEpoch)};
    // Gives the text of the first column that fails, or nothing when all hold numbers. The last
    // column also sets the least line length: 78 characters for the common columns, 134 with the
    // nutation columns, and a shorter line is a truncated record.
    const auto columns_hold_numbers = [&](std::span<const Column> columns) -> std::optional<std::string> {
        for (const Column& column : columns) {
            if (auto value = fixed_field(line, column.start, column.end); !value) return std::move(value).error();
        }
        return std::nullopt;
    };
    if (auto rejection = columns_hold_numbers(kFinalsColumns)) return Err{std::move(*rejection)};
    if (iau1980) {
        if (auto rejection = columns_hold_numbers(kNutationColumns)) return Err{std::move(*rejection)};
    }
    // The physical bounds, as the loaders check them, at this line of the body.
    if (auto row = iau1980 ? eop::finals_1980::parse_line(line) : eop::finals_2000::parse_line(line)) {
        const bool offsets_read = !iau1980 || eop::finals_1980::is_table_line(line);
        if (auto fault = eop::bounds::finals_row_fault(line, *row, iau1980, offsets_read)) {
            return Err{at_line(line_number, *fault)};
        }
    }

    // The line alone through the reader and the lookup the tables use.
    if (iau1980) {
        // A table of this one line, asked for the line's own day: it shows that the reader keeps
        // the row and that the lookup can answer from it.
        auto table = eop::finals_1980::parse_text(line);
        if (!table) return message_of(std::move(table).error());
        auto values = eop::finals_1980::lookup(*table, *mjd);
        if (!values) return message_of(std::move(values).error());
    } else {
        auto table = eop::finals_2000::parse_text(line);
        if (!table) return message_of(std::move(table).error());
        auto values = eop::finals_2000::lookup(*table, *mjd);
        if (!values) return message_of(std::move(values).error());
    }
    return true;
}

// The whole body through the table reader: what the lines cannot show alone, such as a day
// missing from finals.2000, which fails the table.
std::optional<std::string> finals_table(std::string_view body, bool iau1980) {
    if (iau1980) {
        if (auto table = eop::finals_1980::parse_text(body); !table) return rejection_of(std::move(table).error());
    } else {
        if (auto table = eop::finals_2000::parse_text(body); !table) return rejection_of(std::move(table).error());
    }
    return std::nullopt;
}

// ---- tai-utc.dat -------------------------------------------------------------------------------

LineVerdict leap_second_line(std::string_view line) {
    // There is no skipping in this format: a non-blank line that lacks the date or the offset
    // field rejects the file.
    auto jd = fixed_field(line, 17, 27);
    if (!jd) return Err{std::move(jd).error()};
    // Only checked to be a number; the value itself is read again by parse_line below.
    if (auto offset = fixed_field(line, 37, 49); !offset) return Err{std::move(offset).error()};
    // The line alone as a row: a line that is no whole row leaves no row, which the lookup reports.
    // (The rules that concern the whole table, such as the order of the rows, are checked on the
    // whole body.)
    std::vector<eop::LeapSecondRow> rows;
    if (auto row = eop::leap_seconds::parse_line(line)) rows.push_back(*row);
    // The field is a Julian Date while rows start at Modified Julian Dates, hence the shift:
    // 2441317.5 becomes 41317.0. The lookup falls on the row's own start, so a row that was read
    // should answer for it.
    if (auto value = eop::leap_seconds::lookup(rows, *jd - time::kJulianDateMinusMjd); !value) {
        return message_of(std::move(value).error());
    }
    return true;
}

// The whole body through the table reader: rows out of order, or a table that ends before the
// leap-second era, which no line shows alone.
std::optional<std::string> leap_second_table(std::string_view body) {
    if (auto table = eop::leap_seconds::parse_text(body); !table) return rejection_of(std::move(table).error());
    return std::nullopt;
}

// ---- space-weather.csv -------------------------------------------------------------------------

class SpaceWeatherRules {
public:
    // The first non-blank line.
    std::optional<std::string> header(std::string_view line) {
        // The first three columns must stand in this order, while F10.7_OBS may be anywhere after
        // them.
        if (!line.starts_with("DATE,BSRN,ND,") || line.find("F10.7_OBS") == std::string_view::npos) {
            return std::string(kUnexpectedHeader);
        }
        // Only an accepted header is stored, which is what has_header tests. Both members hold
        // views, so the buffer behind the line must outlive this object.
        header_line_ = line;
        split_fields(line, header_);
        return std::nullopt;
    }

    // Emptiness can serve as the flag because an accepted header starts with "DATE," and so is
    // never empty.
    [[nodiscard]] bool has_header() const noexcept { return !header_line_.empty(); }

    // Needs an accepted header first: the field count is compared with it, the column names come
    // from it, and the one-row table is built under it.
    LineVerdict line(std::string_view line, std::size_t line_number) {
        split_fields(line, fields_);
        // Too many fields are refused as well as too few, under the same text. Equal counts are
        // also what lets header_[i] name fields_[i] in the loop below.
        if (fields_.size() != header_.size()) return Err{std::string(kTruncatedCsvRow)};
        // Starts at 1 because column 0 is the date, which is not a plain number and is left to the
        // table's reader.
        for (std::size_t i = 1; i < fields_.size(); ++i) {
            if (header_[i] == "F10.7_DATA_TYPE") {
                // Compared without trimming, so an empty source or one with a blank beside it is
                // refused. The numeric fields below are more lenient: they are trimmed and may be
                // empty.
                const std::string_view source = fields_[i];
                if (source != "OBS" && source != "INT" && source != "PRD" && source != "PRM") {
                    return Err{std::string(kInvalidFluxSource)};
                }
            } else if (const std::string_view value = trim(fields_[i]); !value.empty() && !is_number(value)) {
                return Err{std::string(kInvalidNumber)};
            }
        }
        // A row that parse_row does not take is not reported here; the one-row table below has the
        // last word on it.
        if (auto row = eop::space_weather::parse_row(line)) {
            if (auto fault = eop::bounds::space_weather_row_fault(row->fields)) return Err{at_line(line_number, *fault)};
        }
        // Builds a two-line text, header and then this row, because the reader finds its columns
        // by a header. The string is a member so that its storage is reused for each row.
        text_.assign(header_line_);
        text_ += '\n';
        text_ += line;
        text_ += '\n';
        if (auto table = eop::space_weather::parse_text(text_); !table) {
            // A refusal of the one-row text names its line 2: name the body's line instead.
            eop::EopError error = std::move(table).error();
            if (const auto* refusal = error.get_if<eop::DataFileUnavailable>()) {
                std::string_view message = refusal->message;
                if (message.starts_with("line 2: ")) message.remove_prefix(8);
                return Err{at_line(line_number, message)};
            }
            return message_of(std::move(error));
        }
        return true;
    }

private:
    std::string_view header_line_;
    std::vector<std::string_view> header_;
    // Scratch for the current line; its views are replaced by the next call of line().
    std::vector<std::string_view> fields_;
    std::string text_;
};

// ---- SOLFSMY.TXT and DTCFILE.TXT ---------------------------------------------------------------

LineVerdict solar_index_line(std::string_view line, std::size_t line_number, Format format,
                             std::vector<std::string_view>& tokens) {
    // A comment line may be indented; it is skipped and not counted as a record.
    if (trim(line).starts_with('#')) return false;
    split_tokens(line, tokens);
    std::size_t first_number = 0;
    if (format == Format::Solfsmy) {
        // Twelve tokens, of which the last is dropped, leave eleven that must all be numbers.
        if (tokens.size() != 12) return Err{std::string(kPartialSolfsmyRow)};
        tokens.pop_back();  // the source flags
    } else {
        // The label "DTC" and 26 numbers; the number check below therefore starts at token 1.
        if (tokens.size() != 27 || tokens.front() != "DTC") return Err{std::string(kPartialDtcRow)};
        first_number = 1;
    }
    for (std::size_t i = first_number; i < tokens.size(); ++i) {
        if (!is_number(tokens[i])) return Err{std::string(kInvalidNumber)};
    }
    std::optional<std::string> fault;
    if (format == Format::Solfsmy) {
        // Two tests because the parser can fail or can succeed without giving a row. Neither is
        // reported at this point: the one-line table below turns the first into its error and the
        // second into "record could not be loaded".
        if (auto row = eop::solar_indices::parse_solfsmy_line(line); row && *row) {
            fault = eop::bounds::solar_index_row_fault((*row)->values);
        }
    } else if (auto row = eop::solar_indices::parse_dtc_line(line); row && *row) {
        fault = eop::bounds::dtc_row_fault(**row);
    }
    if (fault) return Err{at_line(line_number, *fault)};
    // The reader may accept a text and still keep no row from it, so success alone does not prove
    // that the line was loaded.
    bool has_row = false;
    if (format == Format::Solfsmy) {
        auto table = eop::solar_indices::parse_solfsmy_text(line);
        if (!table) return message_of(std::move(table).error());
        has_row = !table->rows.empty();
    } else {
        auto table = eop::solar_indices::parse_dtc_text(line);
        if (!table) return message_of(std::move(table).error());
        has_row = !table->rows.empty();
    }
    if (!has_row) return Err{std::string(kRecordNotLoaded)};
    return true;
}

}  // namespace

// Reads the characters from start up to, not including, end. A line that stops before end is a
// truncated record, even when the part that is there would parse; a line of exactly end characters
// is long enough.
Result<double, std::string> fixed_field(std::string_view line, std::size_t start, std::size_t end) {
    // The first test also keeps end - start from wrapping round, as both are unsigned.
    if (end < start || line.size() < end) return Err{std::string(kTruncatedRecord)};
    const std::string_view text = line.substr(start, end - start);
    if (!is_number(text)) return Err{std::string(kInvalidNumber)};
    // The same trimmed text has just passed is_number, so the parse has a value to take.
    return *core::parse_f64(trim(text));
}

// The byte checks come first, so the line rules can index columns as characters. The line pass
// follows and stops at the first rejection, and the whole-table passes run only on a body whose
// lines have all passed.
std::optional<std::string> validate_download(std::string_view file_name, std::string_view body) {
    // Tested before the ASCII rule so that bytes in another encoding get their own text; valid
    // UTF-8 with an accented letter fails further down instead.
    if (!core::is_valid_utf8(body)) return std::string(kNotUtf8);
    // A transfer cut off inside its last line is caught here, even when the cut line still looks
    // like a shorter valid number.
    if (body.empty() || body.back() != '\n') return std::string(kNotAsciiLines);
    for (const char c : body) {
        // char may be signed, and a byte of 0x80 or above would then compare as negative; the cast
        // makes the comparison hold on either kind of platform.
        if (c == '\0' || static_cast<unsigned char>(c) >= 0x80) return std::string(kNotAsciiLines);
    }

    const Format format = format_of(file_name);
    // Only two names map to Horizons, so whatever is not the sun file is the moon file.
    if (format == Format::Horizons) return validate_horizons(body, file_name == "sun.441" ? "sun" : "moon");

    std::optional<std::string> rejection;
    std::size_t records = 0;
    SpaceWeatherRules space_weather;
    std::vector<std::string_view> tokens;
    std::size_t line_number = 0;
    core::for_each_line(body, [&](std::string_view line) {
        // Counted before the blank test, so that messages give the line's number in the body as it
        // stands.
        ++line_number;
        if (is_blank(line)) return true;
        // The header line ends its turn here, so a file with a header and no rows has zero
        // records.
        if (format == Format::SpaceWeather && !space_weather.has_header()) {
            rejection = space_weather.header(line);
            return !rejection;
        }
        LineVerdict verdict = false;
        switch (format) {
            case Format::Finals1980: verdict = finals_line(line, line_number, true); break;
            case Format::Finals2000: verdict = finals_line(line, line_number, false); break;
            case Format::LeapSeconds: verdict = leap_second_line(line); break;
            case Format::SpaceWeather: verdict = space_weather.line(line, line_number); break;
            case Format::Solfsmy:
            case Format::Dtc: verdict = solar_index_line(line, line_number, format, tokens); break;
            case Format::Horizons:
            // An unknown file is refused at its first non-blank line. Horizons has returned above
            // and is listed to keep the switch complete.
            case Format::Unknown: verdict = Err{std::string(kUnknownFormat)}; break;
        }
        if (!verdict) {
            rejection = std::move(verdict).error();
            return false;
        }
        if (*verdict) ++records;
        return true;
    });
    if (rejection) return rejection;
    // Reached when the body holds nothing but blank lines, as the first other line is either taken
    // as the header or rejected.
    if (format == Format::SpaceWeather && !space_weather.has_header()) return std::string(kMissingHeader);
    // Run even when no line was counted, so a finals body without usable rows may be refused in
    // the reader's words rather than by the record count below.
    if (format == Format::Finals1980 || format == Format::Finals2000) {
        if (auto table_rejection = finals_table(body, format == Format::Finals1980)) return table_rejection;
    }
    if (format == Format::LeapSeconds) {
        if (auto table_rejection = leap_second_table(body)) return table_rejection;
    }
    if (format == Format::SpaceWeather && records > 0) {
        // Days missing between rows show only in the whole table (read from its header line on).
        std::string_view from_header = body;
        // Drops leading blank lines so that the reader meets the header first: from "\n
        // \nDATE,..." two lines are removed. If no newline is left, the view is emptied and the
        // loop ends.
        while (!from_header.empty()) {
            const std::size_t end = from_header.find('\n');
            if (!is_blank(from_header.substr(0, end))) break;
            from_header.remove_prefix(end == std::string_view::npos ? from_header.size() : end + 1);
        }
        if (auto table = eop::space_weather::parse_text(from_header); !table) {
            return rejection_of(std::move(table).error());
        }
    }
    if (format == Format::Solfsmy && records > 0) {
        // A day far from both neighbouring days shows only against them: the whole table as its
        // reader reads it.
        if (auto table = eop::solar_indices::parse_solfsmy_text(body); !table) {
            return rejection_of(std::move(table).error());
        }
    }
    // Lines that were all skipped lead here, such as a SOLFSMY body made only of '#' comments, and
    // so does a space-weather file with a header alone.
    if (records == 0) return std::string(kNoRecords);
    return std::nullopt;
}

// Reads the part between the $$SOE and $$EOE markers as records of three lines: epoch, position,
// velocity. The four vectors grow in step, one entry per record, so that the final comparison of
// neighbours can find its way back from a record's index to its line.
std::optional<std::string> validate_horizons(std::string_view body, std::string_view body_name) {
    const std::size_t start = body.find("$$SOE");
    if (start == std::string_view::npos) return std::string(kMissingSection);
    // Searched from behind the five characters of the start marker, so an end marker that stands
    // only before it does not count, and the section length below cannot go negative.
    const std::size_t end = body.find("$$EOE", start + 5);
    if (end == std::string_view::npos) return std::string(kMissingSection);
    const std::string_view section = body.substr(start + 5, end - start - 5);

    std::vector<std::string_view> tokens;
    std::optional<std::string> rejection;
    std::size_t records = 0;
    // Also tells what the next line must be: 0 an epoch, 1 a position, 2 a velocity.
    std::size_t components = 0;  // component lines read of the current record
    // Has a meaning only once a record is complete; the records > 0 test keeps the initial zero
    // from being compared.
    double previous_epoch = 0.0;
    eop::bounds::HorizonsEpochs epochs;
    std::vector<double> epochs_read;
    std::vector<std::size_t> epoch_lines;
    std::vector<std::array<double, 3>> positions;
    std::vector<std::array<double, 3>> velocities;
    // The section's first piece is the rest of the $$SOE line.
    std::size_t line_number = static_cast<std::size_t>(std::count(body.begin(), body.begin() + start, '\n'));
    core::for_each_line(section, [&](std::string_view line) {
        // With $$SOE on the body's third line, two newlines precede it, and the first piece is
        // given number 3.
        ++line_number;
        if (is_blank(line)) return true;
        split_tokens(line, tokens);
        if (components == 0) {
            // The epoch line: its first token is the epoch, the rest (the calendar text) is not read.
            if (tokens.empty()) {
                rejection = std::string(kMissingEpoch);
                return false;
            }
            // NAN stands in for a token that does not parse, so that one finite test covers it
            // together with infinities.
            const double epoch = core::parse_f64(tokens.front()).value_or(NAN);
            if (!std::isfinite(epoch)) {
                rejection = std::string(kInvalidNumber);
            } else if (records > 0 && !(epoch > previous_epoch)) {
                // Epochs must strictly increase: a repeated epoch is refused just like an earlier
                // one.
                rejection = std::string(kUnorderedEpochs);
            } else if (auto fault = epochs.next(epoch)) {
                rejection = at_line(line_number, *fault);
            }
            // These steps run after a rejection too, but the return below then ends the walk and
            // nothing reads them.
            previous_epoch = epoch;
            epochs_read.push_back(epoch);
            epoch_lines.push_back(line_number);
            components = 1;
        } else {
            if (tokens.size() != 3) {
                rejection = std::string(kNotThreeComponents);
            } else if (!is_number(tokens[0]) || !is_number(tokens[1]) || !is_number(tokens[2])) {
                rejection = std::string(kInvalidNumber);
            } else if (components == 1) {
                // The position line: the body's distance from the geocentre.
                double squares = 0.0;
                std::array<double, 3> position{};
                for (std::size_t k = 0; k < 3; ++k) {
                    // All three tokens have passed is_number, so there is a value to take.
                    const double value = *core::parse_f64(tokens[k]);
                    position[k] = value;
                    squares += value * value;
                }
                positions.push_back(position);
                // The bound is on the length of the vector, the root of the summed squares, so it
                // does not depend on the direction of the axes.
                if (auto fault = eop::bounds::body_distance_fault(body_name, std::sqrt(squares))) {
                    rejection = at_line(line_number, *fault);
                }
            } else {
                // The velocity line, in km/day: the body's speed.
                double squares = 0.0;
                std::array<double, 3> velocity{};
                for (std::size_t k = 0; k < 3; ++k) {
                    const double value = *core::parse_f64(tokens[k]);
                    velocity[k] = value;
                    squares += value * value;
                }
                velocities.push_back(velocity);
                // Divided by the seconds of a day to give km/s: 2,592,000 km/day becomes 30 km/s.
                if (auto fault = eop::bounds::body_speed_fault(body_name, std::sqrt(squares) / 86400.0)) {
                    rejection = at_line(line_number, *fault);
                }
            }
            // The epoch line set the count to 1 and the position line made it 2, so the velocity
            // line reaches 3, completes the record and makes the next line an epoch again.
            if (++components == 3) {
                components = 0;
                ++records;
            }
        }
        return !rejection;
    });
    if (rejection) return rejection;
    // The section ended after an epoch or a position line, so the last record lacks one or two of
    // its lines.
    if (components != 0) return std::string(kPartialRecord);
    if (records < 2) return std::string(kTooFewRecords);
    // Comes after the partial-record test, which ensures that the vectors have equal lengths.
    if (auto fault = eop::bounds::horizons_neighbour_fault(epochs_read, positions, velocities)) {
        return at_line(epoch_lines[fault->record] + (fault->velocity ? 2 : 1), fault->what);
    }
    return std::nullopt;
}

}  // namespace velunor::data

namespace velunor::data {

// Parses the whole text with the format's own reader and gives the last day as a Modified Julian
// Date. Nothing comes back for a text that the reader refuses, a table without rows, or a format
// that has no such day here.
std::optional<std::int64_t> last_covered_day(std::string_view file_name, std::string_view text) {
    switch (format_of(file_name)) {
        case Format::Finals1980:
            if (auto table = eop::finals_1980::parse_text(text); table && !table->rows.empty()) return table->last_mjd;
            return std::nullopt;
        case Format::Finals2000:
            if (auto table = eop::finals_2000::parse_text(text); table && !table->rows.empty()) return table->last_mjd;
            return std::nullopt;
        case Format::LeapSeconds:
            if (auto table = eop::leap_seconds::parse_text(text); table && !table->rows.empty()) {
                // The day on which the last row starts, not the end of its use: its offset goes on
                // holding afterwards. It can therefore rank two copies but says nothing about how
                // current the table is.
                return static_cast<std::int64_t>(std::floor(table->rows.back().start));
            }
            return std::nullopt;
        case Format::SpaceWeather:
            if (auto table = eop::space_weather::parse_text(text); table && !table->rows.empty()) return table->last_day;
            return std::nullopt;
        case Format::Solfsmy:
            if (auto table = eop::solar_indices::parse_solfsmy_text(text); table && !table->rows.empty()) {
                return table->last_day;
            }
            return std::nullopt;
        case Format::Dtc:
            if (auto table = eop::solar_indices::parse_dtc_text(text); table && !table->rows.empty()) {
                return table->last_day;
            }
            return std::nullopt;
        case Format::Horizons:
        case Format::Unknown: return std::nullopt;
    }
    return std::nullopt;
}

// Day 0 is 1858-11-17, and the calendar types take care of leap years: 41317 gives "1972-01-01".
std::string mjd_date_text(std::int64_t mjd) {
    using namespace std::chrono;
    const year_month_day date{sys_days{year{1858} / November / 17} + days{mjd}};
    return fmt::format("{:04}-{:02}-{:02}", static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                       static_cast<unsigned>(date.day()));
}

// Answers whether a body that passed validation reaches far enough to be stored; nothing means no
// objection. The comparison with the present copy comes first, so its message is given when both
// tests would refuse.
std::optional<std::string> coverage_refusal(std::string_view file_name, std::string_view body,
                                            std::optional<std::string_view> present, std::int64_t today_mjd) {
    const Format format = format_of(file_name);
    if (format == Format::Horizons || format == Format::Unknown) return std::nullopt;
    const std::optional<std::int64_t> last = last_covered_day(file_name, body);
    if (!last) return std::nullopt;  // validate_download has judged the body already
    if (present) {
        // Only a strictly earlier end is refused: against a copy running to 61000, a response
        // ending at 60990 is turned away and one ending at 61000 passes. A present copy whose last
        // day cannot be read does not stand in the way.
        if (const auto present_last = last_covered_day(file_name, *present); present_last && *last < *present_last) {
            return fmt::format("response ends at MJD {} ({}), before the present copy, which runs to MJD {} ({}); "
                               "keeping the present copy",
                               *last, mjd_date_text(*last), *present_last, mjd_date_text(*present_last));
        }
    }
    // Asked of the finals files only, whose rows run on into predictions. A last day equal to
    // today still passes; the other formats may end in the past.
    if ((format == Format::Finals1980 || format == Format::Finals2000) && *last < today_mjd) {
        return fmt::format("response ends at MJD {} ({}), before today (MJD {}, {}); a current {} runs past today",
                           *last, mjd_date_text(*last), today_mjd, mjd_date_text(today_mjd), file_name);
    }
    return std::nullopt;
}

}  // namespace velunor::data
