/*
 * Turns the text of the two solar-index files into day-indexed tables and answers epochs from
 * them. Each line goes through a parser that yields a row, a skip or an error; TableBuilder then
 * checks the row's bounds and its neighbours before storing it, and sorts and indexes the rows
 * when the input ends. The file readers and the in-memory parsers share that builder, and the file
 * readers also refuse a table without rows. Lookups take a finished table, because they find rows
 * through first_day, last_day and day_index, which are filled by the final sort. The overloads
 * without a table argument fetch the process-wide one first.
 */
#include "eop/table_text.hpp"
#include "eop/solar_indices.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "core/text_parse.hpp"
#include "data/data_directory.hpp"
#include "eop/day_index.hpp"
#include "eop/eop_tables.hpp"
#include "eop/space_weather.hpp"
#include "eop/table_bounds.hpp"

namespace velunor::eop {
namespace {

constexpr std::size_t kBufferBytes = 64 * 1024;
// Room for about 22 years of daily rows before the vector has to grow.
constexpr std::size_t kReserveRows = 8192;
// These limits also bound day_index, which has one entry per day of the span: 1957 to 2100 is 144
// years, so fewer than 53,000 entries even if a mistyped year passes.
constexpr std::int32_t kFirstYear = 1957;
constexpr std::int32_t kLastYear = 2100;
constexpr std::string_view kInMemoryText = "<in-memory text>";

constexpr bool is_separator(char c) noexcept {
    return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

// The tokens of a line, separated by runs of ASCII white space.
class Tokens {
public:
    // Holds a view, not a copy: the line must outlive this object and the tokens taken from it.
    explicit Tokens(std::string_view text) : rest_(text) {}

    // Gives the next token and moves past it, or none once nothing but separators is left. Calls
    // therefore have to follow the column order of the file.
    std::optional<std::string_view> next() noexcept {
        while (!rest_.empty() && is_separator(rest_.front())) rest_.remove_prefix(1);
        if (rest_.empty()) return std::nullopt;
        std::size_t end = 0;
        while (end < rest_.size() && !is_separator(rest_[end])) ++end;
        const std::string_view token = rest_.substr(0, end);
        rest_.remove_prefix(end);
        return token;
    }

private:
    std::string_view rest_;
};

EopError missing(std::string_view name, std::string_view line) {
    return UnableToParseSpaceWeatherLine{fmt::format("missing {}: {}", name, line)};
}

// Keeps the column name, the token and the whole line, copied into strings so that the error can
// outlive the line buffer.
EopError unreadable(std::string_view name, std::string_view token, std::string_view line) {
    return UnableToParseSpaceWeatherFloat{std::string(name), std::string(token), std::string(line)};
}

// Tells a line that ended too early (missing) from a token that is no 32-bit integer (unreadable).
// The token is consumed in both the good and the unreadable case.
Result<std::int32_t, EopError> next_int(Tokens& tokens, std::string_view name, std::string_view line) {
    const auto token = tokens.next();
    if (!token) return Err{missing(name, line)};
    if (const auto value = core::parse_i32(*token)) return *value;
    return Err{unreadable(name, *token, line)};
}

Result<double, EopError> next_float(Tokens& tokens, std::string_view name, std::string_view line) {
    const auto token = tokens.next();
    if (!token) return Err{missing(name, line)};
    // parse_decimal refuses the words nan and inf, so they end up as unreadable here instead of
    // entering a table as values.
    if (const auto value = space_weather::parse_decimal(*token)) return *value;
    return Err{unreadable(name, *token, line)};
}

// The text of a data line, or none for a blank or comment line.
std::optional<std::string_view> content(std::string_view line) noexcept {
    // Trimming first lets an indented "#" count as a comment and a line of blanks count as empty.
    const std::string_view text = core::trim_whitespace(line);
    if (text.empty() || text.front() == '#') return std::nullopt;
    return text;
}

// TableBuilder calls row_fault and spike_fault by overload on the row type, so a new kind of row
// needs one of each.
std::optional<std::string> row_fault(const SolarIndexRow& row) { return bounds::solar_index_row_fault(row.values); }
std::optional<std::string> row_fault(const DtcRow& row) { return bounds::dtc_row_fault(row); }

// The indices of `middle` against the days either side: a day far above or below both is a damaged
// value. dTc has no such rule: it follows the storms' hours.
std::optional<std::string> spike_fault(const SolarIndexRow& before, const SolarIndexRow& middle,
                                       const SolarIndexRow& after) {
    static constexpr std::array<std::pair<std::string_view, double SolarIndices::*>, 8> kIndices = {{
        {"F10", &SolarIndices::f10},
        {"F81c", &SolarIndices::f81c},
        {"S10", &SolarIndices::s10},
        {"S81c", &SolarIndices::s81c},
        {"M10", &SolarIndices::m10},
        {"M81c", &SolarIndices::m81c},
        {"Y10", &SolarIndices::y10},
        {"Y81c", &SolarIndices::y81c},
    }};
    // Checked in file column order; the first index at fault is the one reported.
    for (const auto& [name, member] : kIndices) {
        if (auto fault = bounds::flux_spike_fault(name, before.values.*member, middle.values.*member,
                                                  after.values.*member, bounds::kMaxSolarIndexSpike)) {
            return fault;
        }
    }
    return std::nullopt;
}
std::optional<std::string> spike_fault(const DtcRow&, const DtcRow&, const DtcRow&) { return std::nullopt; }

// Rows in file order, then sorted and indexed; the first failing line ends the table. A row whose
// values lie outside their physical bounds fails it as DataFileUnavailable naming the file and line.
template <class Table, class Parse>
class TableBuilder {
public:
    TableBuilder(Parse parse, std::string_view file_name, std::string path, std::size_t reserve_rows = 0)
        : parse_(parse), file_name_(file_name), path_(std::move(path)) {
        table_.rows.reserve(reserve_rows);
    }

    // Parses, checks bounds, checks for a spike, then stores. The row is pushed after every check
    // has passed, so a refused line adds nothing to the table.
    Status<EopError> add_line(std::string_view line) {
        // Counted before the parse so that skipped lines count too and errors give the line's true
        // position in the file.
        ++line_number_;
        auto row = parse_(line);
        if (!row) return Err{std::move(row).error()};
        // A skipped line leaves previous_line_ alone, so a comment between two rows does not
        // disturb the spike check's line number.
        if (!*row) return Unit{};
        if (auto fault = row_fault(**row)) return Err{refusal(line_number_, *fault)};
        // The row before this one, between two rows of the days either side (file order).
        const std::size_t count = table_.rows.size();
        // The spike check runs one row late, since a row can be judged once its successor is
        // known. The first and the last row of a file are thus never the middle one.
        if (count >= 2) {
            const auto& before = table_.rows[count - 2];
            const auto& middle = table_.rows[count - 1];
            // Both steps must be the same single day, in either direction: days 100, 101, 102 or
            // 102, 101, 100 are checked, while 100, 101, 103 or a repeated day are not, as their
            // values need not lie close together.
            const std::int64_t step = middle.day - before.day;
            if ((step == 1 || step == -1) && (**row).day - middle.day == step) {
                // The middle row is the suspect, so the error names its line and not the current
                // one.
                if (auto fault = spike_fault(before, middle, **row)) return Err{refusal(previous_line_, *fault)};
            }
        }
        table_.rows.push_back(**row);
        previous_line_ = line_number_;
        return Unit{};
    }

    // Sorting waits until here because the spike check in add_line relies on rows being in file
    // order. The builder is spent afterwards: its table is moved out.
    Table finish() && {
        day_index::sort_and_index(table_.rows, table_.first_day, table_.last_day, table_.day_index);
        return std::move(table_);
    }

private:
    [[nodiscard]] EopError refusal(std::size_t line, std::string_view what) const {
        return EopError(DataFileUnavailable{file_name_, path_, fmt::format("line {}: {}", line, what), true});
    }

    Parse parse_;
    std::string file_name_;
    std::string path_;
    std::size_t line_number_ = 0;
    std::size_t previous_line_ = 0;  // the line of the last row taken
    Table table_;
};

template <class Table, class Parse>
Result<Table, EopError> read_file(const std::filesystem::path& path, std::string_view file_name, Parse parse) {
    TableBuilder<Table, Parse> builder(parse, file_name, path.string(), kReserveRows);
    const auto reserve = [](std::optional<std::size_t>) {};  // a fixed reserve, made above
    std::size_t line_number = 0;
    // A line that does not read fails the file; the file's error names the line as well as quoting it.
    const auto add = [&](std::string_view line) -> Status<EopError> {
        // Runs in step with the builder's own private count, for the errors that the builder
        // passes on from the parser without a line number.
        ++line_number;
        auto status = builder.add_line(line);
        // DataFileUnavailable from the builder already names the file and line, so it passes
        // unchanged; a parser's error is wrapped to add them.
        if (status || status.error().template get_if<DataFileUnavailable>()) return status;
        return Err{tables_detail::content_error(file_name, path, line_number, status.error().display())};
    };
    if (auto status = tables_detail::read_table_lines(path, file_name, kBufferBytes, reserve, add); !status) {
        return Err{std::move(status).error()};
    }
    Table table = std::move(builder).finish();
    // An empty file, comments alone, or another file's content under this name (a SOLFSMY.TXT
    // saved as DTCFILE.TXT has no line starting with DTC) would leave the model on its defaults.
    if (table.rows.empty()) {
        return Err{EopError(DataFileUnavailable{std::string(file_name), path.string(), "the file holds no data rows", true})};
    }
    return table;
}

// The order must match kNames in parse_solfsmy_line, which pairs the two by position; swapping two
// entries would store a column in the wrong member. The lookup's blend walks the same list.
constexpr std::array<double SolarIndices::*, 8> kMembers = {
    &SolarIndices::f10, &SolarIndices::f81c, &SolarIndices::s10, &SolarIndices::s81c,
    &SolarIndices::m10, &SolarIndices::m81c, &SolarIndices::y10, &SolarIndices::y81c,
};
// Breaks the build if SolarIndices gains a member that kMembers lacks, which would otherwise be
// neither parsed nor blended.
static_assert(sizeof(SolarIndices) == kMembers.size() * sizeof(double));

}  // namespace

namespace solar_indices {

Result<std::int64_t, EopError> mjd_from_year_doy(std::int32_t year, std::int32_t day_of_year, std::string_view line) {
    if (year < kFirstYear || year > kLastYear || day_of_year < 1 || day_of_year > 366) {
        const std::string date = fmt::format("{}-{:03}", year, day_of_year);
        return Err{EopError(UnableToParseSpaceWeatherDate{date, std::string(line)})};
    }
    // Day 1 is 1 January, hence the minus one: 2000 day 60 is 51544 + 60 - 1 = 51603, which is 29
    // February.
    return space_weather::mjd_from_ymd(year, 1, 1) + day_of_year - 1;
}

Result<std::optional<SolarIndexRow>, EopError> parse_solfsmy_line(std::string_view line) {
    const auto text = content(line);
    if (!text) return std::optional<SolarIndexRow>{};
    Tokens tokens(*text);
    auto year = next_int(tokens, "YEAR", line);
    if (!year) return Err{std::move(year).error()};
    auto doy = next_int(tokens, "DOY", line);
    if (!doy) return Err{std::move(doy).error()};
    // The JD column must be present and readable, but its value is dropped: the row's day comes
    // from YEAR and DOY.
    if (auto jd = next_float(tokens, "JD", line); !jd) return Err{std::move(jd).error()};
    constexpr std::array<std::string_view, 8> kNames = {"F10", "F81c", "S10", "S81c", "M10", "M81c", "Y10", "Y81c"};
    SolarIndexRow row;
    for (std::size_t k = 0; k < kNames.size(); ++k) {
        auto value = next_float(tokens, kNames[k], line);
        if (!value) return Err{std::move(value).error()};
        row.values.*kMembers[k] = *value;
    }
    // The date's range is checked after the values, so a line with both an unreadable value and a
    // bad date reports the value. Tokens after the last column are not read.
    auto day = mjd_from_year_doy(*year, *doy, line);
    if (!day) return Err{std::move(day).error()};
    row.day = *day;
    return std::optional<SolarIndexRow>(row);
}

Result<std::optional<DtcRow>, EopError> parse_dtc_line(std::string_view line) {
    const auto text = content(line);
    if (!text) return std::optional<DtcRow>{};
    Tokens tokens(*text);
    // The whole first token must equal DTC, with case; any other line is skipped and not treated
    // as malformed.
    if (tokens.next() != std::optional<std::string_view>("DTC")) return std::optional<DtcRow>{};
    auto year = next_int(tokens, "YEAR", line);
    if (!year) return Err{std::move(year).error()};
    auto doy = next_int(tokens, "DOY", line);
    if (!doy) return Err{std::move(doy).error()};
    DtcRow row;
    // All 24 hours are required, so a row cut short fails and cannot leave zeros in its tail.
    for (std::size_t hour = 0; hour < row.hours.size(); ++hour) {
        const auto value = next_float(tokens, "dTc", line);
        if (!value) {
            // The reader's own error gives way to the hour that is missing.
            return Err{EopError(UnableToParseSpaceWeatherLine{fmt::format("DTC row missing hour {}: {}", hour, line)})};
        }
        row.hours[hour] = *value;
    }
    auto day = mjd_from_year_doy(*year, *doy, line);
    if (!day) return Err{std::move(day).error()};
    row.day = *day;
    return std::optional<DtcRow>(row);
}

// No check for an empty result is made here; that refusal belongs to read_file.
Result<SolarIndexTable, EopError> parse_solfsmy_text(std::string_view text) {
    return parse_text_with(text, TableBuilder<SolarIndexTable, decltype(&parse_solfsmy_line)>(
                                     parse_solfsmy_line, kSolfsmyFileName, std::string(kInMemoryText)));
}

Result<DtcTable, EopError> parse_dtc_text(std::string_view text) {
    return parse_text_with(text, TableBuilder<DtcTable, decltype(&parse_dtc_line)>(parse_dtc_line, kDtcFileName,
                                                                                   std::string(kInMemoryText)));
}

Result<SolarIndices, EopError> lookup(const SolarIndexTable& table, double mjd_utc) noexcept {
    // An empty table has first_day = last_day = 0, so without this test epoch 0 would pass the
    // range check and later epochs would read back() of an empty vector.
    const bool has_rows = !table.rows.empty();
    if (has_rows && mjd_utc >= static_cast<double>(table.first_day) &&
        mjd_utc <= static_cast<double>(table.last_day)) {
        if (const auto at = day_index::bracket(table.day_index, table.first_day, mjd_utc)) {
            const SolarIndices& a = table.rows[static_cast<std::size_t>(at->before)].values;
            if (at->exact) return a;
            if (at->after >= 0) {
                // No limit on the gap beyond the two search windows: rows up to 15 days apart blend.
                const SolarIndices& b = table.rows[static_cast<std::size_t>(at->after)].values;
                const double w = day_index::weight(*at, mjd_utc);
                SolarIndices blended;
                // Linear per member: with w = 0.25, a value of 100 before and 120 after gives 100
                // + 0.25 * 20 = 105.
                for (const auto member : kMembers) blended.*member = a.*member + w * (b.*member - a.*member);
                return blended;
            }
        }
    }
    // The last day's indices hold for every later epoch.
    if (has_rows && mjd_utc > static_cast<double>(table.last_day)) return table.rows.back().values;
    // Reached by an empty table, an epoch before the first day, a NaN (which fails each comparison
    // above), and a gap without a usable row on both sides.
    return Err{EopError(SpaceWeatherIndexOutOfBounds{mjd_utc, table.first_day, table.last_day})};
}

Result<SolarIndices, EopError> lookup(double mjd_utc) {
    auto table = solfsmy_table();
    if (!table) return Err{std::move(table).error()};
    return lookup(**table, mjd_utc);
}

Result<double, EopError> dtc_at(const DtcTable& table, double mjd_utc) noexcept {
    const bool has_rows = !table.rows.empty();
    // The row of the epoch's own day only: no fallback to an earlier day.
    const auto row_of = [&](std::int64_t day) -> const DtcRow* {
        // Needed because the caller also asks for day + 1, which lies past the end of day_index
        // when the epoch is on the last day.
        if (day < table.first_day || day > table.last_day) return nullptr;
        const std::int32_t at = table.day_index[static_cast<std::size_t>(day - table.first_day)];
        return at < 0 ? nullptr : &table.rows[static_cast<std::size_t>(at)];
    };
    // The extra day lets the hours of the last day interpolate too. At exactly last_day + 1 no row
    // is found, and the hold further down answers.
    if (has_rows && mjd_utc >= static_cast<double>(table.first_day) &&
        mjd_utc <= static_cast<double>(table.last_day) + 1.0) {
        const double floor_x = std::floor(mjd_utc);
        const auto day = static_cast<std::int64_t>(floor_x);
        if (const DtcRow* row = row_of(day)) {
            // Hours since 0 h: epoch 100.3125 gives t = 7.5, so hour 7 and halfway to hour 8; with
            // 40 K and 50 K there, the result is 45 K.
            const double t = (mjd_utc - floor_x) * 24.0;
            // The cap keeps the index inside the 24 hourly values.
            const auto hour = std::min<std::size_t>(static_cast<std::size_t>(t), 23);
            const double p = row->hours[hour];
            // Stays equal to p in hour 23 when the next day has no row, so dTc holds flat until
            // midnight.
            double q = p;
            if (hour < 23) {
                q = row->hours[hour + 1];
            } else if (const DtcRow* next = row_of(day + 1)) {
                q = next->hours[0];
            }
            return p + (t - static_cast<double>(hour)) * (q - p);
        }
    }
    if (has_rows && mjd_utc > static_cast<double>(table.last_day)) return table.rows.back().hours[0];
    // A day missing inside the table's span ends here too, although the error's bounds then
    // enclose the epoch.
    return Err{EopError(SpaceWeatherIndexOutOfBounds{mjd_utc, table.first_day, table.last_day})};
}

Result<double, EopError> dtc_at(double mjd_utc) {
    auto table = dtc_table();
    if (!table) return Err{std::move(table).error()};
    return dtc_at(**table, mjd_utc);
}

}  // namespace solar_indices

Result<SolarIndexTable, EopError> read_solfsmy_file(const std::filesystem::path& path, std::string_view file_name) {
    return read_file<SolarIndexTable>(path, file_name, solar_indices::parse_solfsmy_line);
}

Result<DtcTable, EopError> read_dtc_file(const std::filesystem::path& path, std::string_view file_name) {
    return read_file<DtcTable>(path, file_name, solar_indices::parse_dtc_line);
}

Result<const SolarIndexTable*, EopError> solfsmy_table() {
    // The path is given as a callable, so the data directory is resolved when load_once calls it
    // and not fixed beforehand.
    return tables_detail::load_once<SolarIndexTable>(
        kSolfsmyFileName, [] { return data::resolve_data_dir() / kSolfsmyFileName; },
        [](const std::filesystem::path& path, std::string_view name) { return read_solfsmy_file(path, name); });
}

Result<const DtcTable*, EopError> dtc_table() {
    return tables_detail::load_once<DtcTable>(
        kDtcFileName, [] { return data::resolve_data_dir() / kDtcFileName; },
        [](const std::filesystem::path& path, std::string_view name) { return read_dtc_file(path, name); });
}

}  // namespace velunor::eop
