#include "eop/space_weather.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <exception>
#include <limits>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "core/log.hpp"
#include "core/text_parse.hpp"
#include "data/data_directory.hpp"
#include "eop/day_index.hpp"
#include "eop/eop_tables.hpp"
#include "eop/finals_common.hpp"
#include "eop/solar_indices.hpp"
#include "eop/table_bounds.hpp"

namespace velunor::eop {
namespace {

constexpr std::string_view kSpaceWeatherLogTarget = "velunor::eop::space_weather";
constexpr std::string_view kInMemoryPath = "<in-memory CSV>";
constexpr std::size_t kWeatherBufferBytes = std::size_t{1} << 20;

// Cells of a Celestrak row (header: DATE,BSRN,ND,KP1..KP8,KP_SUM,AP1..AP8,AP_AVG,CP,C9,ISN,
// F10.7_OBS,F10.7_ADJ,F10.7_DATA_TYPE,F10.7_OBS_CENTER81,F10.7_OBS_LAST81,F10.7_ADJ_CENTER81,...).
constexpr std::size_t kCellCount = 30;  // cells 0..29 are required, later ones are ignored
constexpr std::size_t kFirstKpCell = 3;
constexpr std::size_t kFirstApCell = 12;
constexpr std::size_t kApAvgCell = 20;
constexpr std::size_t kF107ObsCell = 24;
constexpr std::size_t kF107AdjCell = 25;
constexpr std::size_t kF107TypeCell = 26;
constexpr std::size_t kF107ObsCenterCell = 27;
constexpr std::size_t kF107AdjCenterCell = 29;

constexpr double kDefaultAp = 4.0;
constexpr double kDefaultFlux = 150.0;
// An index a monthly prediction does not give (its Ap and Kp): no number stands in for it.
constexpr double kAbsent = std::numeric_limits<double>::quiet_NaN();

// Dates are "YYYY-MM-DD"; a year past 9999 is no such date, and refusing it keeps the day index
// of a table (one entry per day of its span) bounded.
constexpr std::int32_t kWeatherLastYear = 9999;

using Cells = std::array<std::string_view, kCellCount>;

// The first 30 cells of a row, split at every comma (no quoting); none when there are fewer.
std::optional<Cells> split_cells(std::string_view line) {
    Cells cells;
    std::size_t count = 0;
    std::size_t start = 0;
    while (count < kCellCount) {
        const std::size_t comma = line.find(',', start);
        cells[count++] = line.substr(start, comma == std::string_view::npos ? comma : comma - start);
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    if (count < kCellCount) return std::nullopt;
    return cells;
}

// A trimmed cell: none when empty, else its decimal value.
Result<std::optional<double>, EopError> optional_cell(std::string_view cell, std::string_view name,
                                                      std::string_view line) {
    const std::string_view text = core::trim_whitespace(cell);
    if (text.empty()) return std::optional<double>{};
    if (const auto value = space_weather::parse_decimal(text)) return std::optional<double>(*value);
    return Err{EopError(UnableToParseSpaceWeatherFloat{std::string(name), std::string(text), std::string(line)})};
}

Result<std::int64_t, EopError> parse_date(std::string_view cell, std::string_view line) {
    const auto failure = [&] {
        return Err{EopError(UnableToParseSpaceWeatherDate{std::string(cell), std::string(line)})};
    };
    std::array<std::int32_t, 3> parts{};
    std::size_t count = 0;
    std::string_view rest = cell;
    while (true) {
        const std::size_t dash = rest.find('-');
        const auto part = core::parse_i32(rest.substr(0, dash));
        if (!part || count == parts.size()) return failure();
        parts[count++] = *part;
        if (dash == std::string_view::npos) break;
        rest.remove_prefix(dash + 1);
    }
    const auto [year, month, day] = parts;
    if (count != 3 || month < 1 || month > 12 || day < 1 || day > 31 || year > kWeatherLastYear) return failure();
    return space_weather::mjd_from_ymd(year, month, day);
}

// Every member, for the blend.
constexpr std::array<double SpaceWeatherFields::*, 14> kWeatherMembers = {
    &SpaceWeatherFields::ap_avg,   &SpaceWeatherFields::ap1,       &SpaceWeatherFields::ap2,
    &SpaceWeatherFields::ap3,      &SpaceWeatherFields::ap4,       &SpaceWeatherFields::ap5,
    &SpaceWeatherFields::ap6,      &SpaceWeatherFields::ap7,       &SpaceWeatherFields::ap8,
    &SpaceWeatherFields::f107,     &SpaceWeatherFields::f107a,     &SpaceWeatherFields::kp_sum,
    &SpaceWeatherFields::f107_obs, &SpaceWeatherFields::f107a_obs,
};
static_assert(sizeof(SpaceWeatherFields) == kWeatherMembers.size() * sizeof(double));

// A monthly prediction: F10.7_DATA_TYPE PRM.
bool is_monthly(const Cells& cell) { return core::trim_whitespace(cell[kF107TypeCell]) == "PRM"; }

// What stands in for the cells a row leaves blank where the lookup takes a constant instead (Ap 4
// when neither AP_AVG nor any AP reads, 150 sfu for a blank F10.7_ADJ or F10.7_OBS); empty when
// the row gives them all. The monthly predictions at the end of a Celestrak file give F10.7 alone.
std::string stand_ins_of(const Cells& cell) {
    const auto blank = [&](std::size_t k) { return core::trim_whitespace(cell[k]).empty(); };
    std::string text;
    const auto add = [&](std::string_view what) {
        if (!text.empty()) text += ", ";
        text += what;
    };
    bool no_ap = blank(kApAvgCell);
    for (std::size_t k = 0; k < 8 && no_ap; ++k) no_ap = blank(kFirstApCell + k);
    if (no_ap && is_monthly(cell)) {
        add("no Ap or Kp (a monthly prediction: absent)");
    } else if (no_ap) {
        add(fmt::format("no Ap (Ap {} stands in)", kDefaultAp));
    }
    if (blank(kF107AdjCell)) add(fmt::format("no F10.7_ADJ ({} sfu stands in)", kDefaultFlux));
    if (blank(kF107ObsCell)) add(fmt::format("no F10.7_OBS ({} sfu stands in)", kDefaultFlux));
    return text;
}

// The row loop shared by the whole-text parse and the file load: line 1 is the header, blank lines
// are skipped. A row that does not read, whose values are not finite or lie outside their physical
// bounds, or that follows the row before after a gap the lookup cannot bridge fails the table,
// naming the file and the line. A file load (`notes`) also says which days the lookup fills with
// a stand-in: a DEBUG record per row and an INFO summary (the one-row texts of the download check
// say nothing).
class RowLoop {
public:
    RowLoop(std::string path_text, std::size_t reserve_rows, bool notes = false)
        : path_(std::move(path_text)), notes_(notes) {
        table_.rows.reserve(reserve_rows);
    }

    Status<EopError> add_line(std::string_view line) {
        ++line_number_;
        if (line_number_ == 1 || core::trim_whitespace(line).empty()) return Unit{};
        auto row = space_weather::parse_row(line);
        if (row) {
            if (auto fault = bounds::space_weather_row_fault(row->fields)) return Err{refusal(*fault)};
            if (auto fault = kp_fault(line)) return Err{refusal(*fault)};
            if (auto fault = gap_fault(line, row->day)) return Err{refusal(*fault)};
            if (auto fault = spike_fault(*row)) return Err{refusal_at(previous_line_, *fault)};
            table_.rows.push_back(*row);
            previous_day_ = row->day;
            previous_line_ = line_number_;
            if (notes_) note_stand_ins(line);
            return Unit{};
        }
        if (const auto* cell = row.error().get_if<UnableToParseSpaceWeatherFloat>()) {
            // The words nan and inf are no decimal numbers, but neither are they a malformed row.
            const auto value = core::parse_f64(cell->float_value);
            if (value && !std::isfinite(*value)) {
                return Err{refusal(fmt::format("{} {} is not a finite number", cell->float_name, cell->float_value))};
            }
        }
        // A row that does not read is a row cut short or mistyped: stepping over it would hand its
        // day the blend of its neighbours as if it were data. The table is refused at that line (the
        // row parser's reason goes to the DEBUG record).
        EopError error(UnableToParseSpaceWeatherRow{path_, line_number_, std::string(line)});
        VELUNOR_LOG(log::Level::Debug, kSpaceWeatherLogTarget, "{} ({})", error.display(), row.error().display());
        return Err{std::move(error)};
    }

    Result<SpaceWeatherTable, EopError> finish() && {
        // An empty file, or a header alone, would leave every model on its defaults unannounced.
        if (table_.rows.empty()) {
            return Err{EopError(DataFileUnavailable{std::string(kSpaceWeatherFileName), path_,
                                                    "the file holds no data rows", true})};
        }
        if (stand_in_rows_ > 0) {
            VELUNOR_LOG(log::Level::Info, kSpaceWeatherLogTarget,
                        "{} at {}: {} of {} rows leave indices blank, the first on line {} ({}); on their days the "
                        "lookup uses Ap {} for a blank Ap and {} sfu for a blank F10.7, and the monthly "
                        "predictions' Ap and Kp are absent",
                        kSpaceWeatherFileName, path_, stand_in_rows_, table_.rows.size(), first_stand_in_line_,
                        first_stand_in_date_, kDefaultAp, kDefaultFlux);
        }
        day_index::sort_and_index(table_.rows, table_.first_day, table_.last_day, table_.day_index);
        table_.source = path_;
        for (auto row = table_.rows.rbegin(); row != table_.rows.rend(); ++row) {
            if (row->fields.has_ap()) {
                table_.last_ap_day = row->day;
                break;
            }
        }
        return std::move(table_);
    }

private:
    void note_stand_ins(std::string_view line) {
        const auto cells = split_cells(line);
        if (!cells) return;
        const std::string stand_ins = stand_ins_of(*cells);
        if (stand_ins.empty()) return;
        if (stand_in_rows_++ == 0) {
            first_stand_in_line_ = line_number_;
            first_stand_in_date_ = std::string((*cells)[0]);
        }
        VELUNOR_LOG(log::Level::Debug, kSpaceWeatherLogTarget, "{} at {} line {} ({}): {}", kSpaceWeatherFileName,
                    path_, line_number_, (*cells)[0], stand_ins);
    }

    // Each 3-hourly Kp (cells 3 to 10, in tenths) within the scale: a sum within bounds can hide one.
    static std::optional<std::string> kp_fault(std::string_view line) {
        const auto cells = split_cells(line);
        if (!cells) return std::nullopt;
        for (std::size_t k = 0; k < 8; ++k) {
            const std::string_view text = core::trim_whitespace((*cells)[kFirstKpCell + k]);
            if (text.empty()) continue;
            if (const auto value = space_weather::parse_decimal(text)) {
                if (auto fault = bounds::kp_cell_fault(fmt::format("KP{}", k + 1), *value)) return fault;
            }
        }
        return std::nullopt;
    }

    // Daily rows follow each other a day apart; the lookup bridges a few days missing, but a longer
    // gap before a daily row is rows lost from the file. The monthly predictions (PRM) at its end
    // are a month apart by design.
    std::optional<std::string> gap_fault(std::string_view line, std::int64_t day) const {
        if (!previous_day_ || day - *previous_day_ <= bounds::kMaxSpaceWeatherGapDays) return std::nullopt;
        const auto cells = split_cells(line);
        if (cells && (*cells)[kF107TypeCell] == "PRM") return std::nullopt;
        return fmt::format("the row's day (MJD {}) comes {} days after the row of line {} (MJD {}): the days between "
                           "are missing, where a daily row follows at most {} days after the one before",
                           day, day - *previous_day_, previous_line_, *previous_day_,
                           bounds::kMaxSpaceWeatherGapDays);
    }

    // The fluxes of the row before `row`, when it lies between two daily rows of the days either
    // side: a day far above or below both neighbours is a damaged value, not the Sun. The table's
    // rows are still in file order here.
    std::optional<std::string> spike_fault(const SpaceWeatherRow& row) const {
        const std::size_t count = table_.rows.size();
        if (count < 2) return std::nullopt;
        const SpaceWeatherRow& before = table_.rows[count - 2];
        const SpaceWeatherRow& middle = table_.rows[count - 1];
        if (row.monthly || middle.monthly || before.monthly) return std::nullopt;
        const std::int64_t step = middle.day - before.day;
        if ((step != 1 && step != -1) || row.day - middle.day != step) return std::nullopt;
        static constexpr std::array<std::pair<std::string_view, double SpaceWeatherFields::*>, 4> kFluxes = {{
            {"F10.7_OBS", &SpaceWeatherFields::f107_obs},
            {"F10.7_ADJ", &SpaceWeatherFields::f107},
            {"F10.7_OBS_CENTER81", &SpaceWeatherFields::f107a_obs},
            {"F10.7_ADJ_CENTER81", &SpaceWeatherFields::f107a},
        }};
        for (const auto& [name, member] : kFluxes) {
            if (auto fault = bounds::flux_spike_fault(name, before.fields.*member, middle.fields.*member,
                                                      row.fields.*member, bounds::kMaxSpaceWeatherFluxSpike)) {
                return fault;
            }
        }
        return std::nullopt;
    }

    [[nodiscard]] EopError refusal(std::string_view what) const { return refusal_at(line_number_, what); }
    [[nodiscard]] EopError refusal_at(std::size_t line, std::string_view what) const {
        return DataFileUnavailable{std::string(kSpaceWeatherFileName), path_, fmt::format("line {}: {}", line, what),
                                   true};
    }

    std::string path_;
    SpaceWeatherTable table_;
    std::size_t line_number_ = 0;
    std::optional<std::int64_t> previous_day_;
    std::size_t previous_line_ = 0;
    bool notes_ = false;
    std::size_t stand_in_rows_ = 0;
    std::size_t first_stand_in_line_ = 0;
    std::string first_stand_in_date_;
};

// The rows around x (first_day <= x <= last_day, x on no row) when the row after it is a monthly
// prediction at most kMonthlyBridgeDays after the row before: the file's own forecast, a month
// apart by design. None otherwise.
std::optional<day_index::Bracket> monthly_bracket(const SpaceWeatherTable& table, double x) noexcept {
    const auto size = static_cast<std::int64_t>(table.day_index.size());
    const std::int64_t offset = static_cast<std::int64_t>(std::floor(x)) - table.first_day;
    day_index::Bracket found;
    for (std::int64_t k = offset + 1; k < size && k - offset <= kMonthlyBridgeDays; ++k) {
        if (table.day_index[static_cast<std::size_t>(k)] >= 0) {
            found.after = table.day_index[static_cast<std::size_t>(k)];
            found.after_day = table.first_day + k;
            break;
        }
    }
    if (found.after < 0 || !table.rows[static_cast<std::size_t>(found.after)].monthly) return std::nullopt;
    const std::int64_t earliest = found.after_day - kMonthlyBridgeDays - table.first_day;
    for (std::int64_t k = std::min(offset, size - 1); k >= 0 && k >= earliest; --k) {
        if (table.day_index[static_cast<std::size_t>(k)] >= 0) {
            found.before = table.day_index[static_cast<std::size_t>(k)];
            found.before_day = table.first_day + k;
            break;
        }
    }
    if (found.before < 0) return std::nullopt;
    return found;
}

std::size_t space_weather_reserve(std::optional<std::size_t> file_bytes) {
    return file_bytes ? std::max<std::size_t>(2048, *file_bytes / 220) : 8192;
}

}  // namespace

bool SpaceWeatherFields::operator==(const SpaceWeatherFields& other) const noexcept {
    for (const auto member : kWeatherMembers) {
        const double a = this->*member;
        const double b = other.*member;
        if (!(a == b) && !(std::isnan(a) && std::isnan(b))) return false;
    }
    return true;
}

namespace space_weather {

std::optional<double> parse_decimal(std::string_view text) noexcept {
    // parse_f64 also reads the words inf, infinity and nan, which are not decimal numbers.
    for (const char c : text) {
        if ((c >= 'a' && c <= 'z' && c != 'e') || (c >= 'A' && c <= 'Z' && c != 'E')) return std::nullopt;
    }
    return core::parse_f64(text);
}

std::int64_t mjd_from_ymd(std::int32_t year, std::int32_t month, std::int32_t day) noexcept {
    // Integer day number of the Gregorian calendar (truncating division), in 64 bits so that every
    // 32-bit year is exact.
    const std::int64_t a = (14 - static_cast<std::int64_t>(month)) / 12;
    const std::int64_t y = static_cast<std::int64_t>(year) + 4800 - a;
    const std::int64_t m = static_cast<std::int64_t>(month) + 12 * a - 3;
    const std::int64_t jdn = day + (153 * m + 2) / 5 + 365 * y + y / 4 - y / 100 + y / 400 - 32045;
    // Julian Date of 0 h is JDN - 0.5; MJD = JD - 2400000.5.
    return finals_detail::saturating_i64(static_cast<double>(jdn) - 0.5 - 2400000.5);
}

Result<SpaceWeatherRow, EopError> parse_row(std::string_view line) {
    const auto cells = split_cells(line);
    if (!cells) return Err{EopError(UnableToParseSpaceWeatherLine{std::string(line)})};
    const Cells& cell = *cells;

    auto day = parse_date(cell[0], line);
    if (!day) return Err{std::move(day).error()};
    const bool monthly = is_monthly(cell);

    SpaceWeatherFields fields;
    bool any_kp = false;
    for (std::size_t k = 0; k < 8; ++k) {
        auto kp = optional_cell(cell[kFirstKpCell + k], "KP_SUM", line);
        if (!kp) return Err{std::move(kp).error()};
        fields.kp_sum += kp->value_or(0.0);
        any_kp = any_kp || kp->has_value();
    }
    if (monthly && !any_kp) fields.kp_sum = kAbsent;
    std::array<std::optional<double>, 8> ap;
    for (std::size_t k = 0; k < ap.size(); ++k) {
        auto value = optional_cell(cell[kFirstApCell + k], "AP", line);
        if (!value) return Err{std::move(value).error()};
        ap[k] = *value;
    }
    // In the order the errors are reported: the adjusted flux first, then the observed flux.
    struct Named {
        std::size_t cell;
        std::string_view name;
    };
    constexpr std::array<Named, 5> kSingles = {{{kApAvgCell, "AP_AVG"},
                                                {kF107AdjCell, "F10.7_ADJ"},
                                                {kF107AdjCenterCell, "F10.7_ADJ_CENTER81"},
                                                {kF107ObsCell, "F10.7_OBS"},
                                                {kF107ObsCenterCell, "F10.7_OBS_CENTER81"}}};
    std::array<std::optional<double>, kSingles.size()> single;
    for (std::size_t k = 0; k < kSingles.size(); ++k) {
        auto value = optional_cell(cell[kSingles[k].cell], kSingles[k].name, line);
        if (!value) return Err{std::move(value).error()};
        single[k] = *value;
    }
    const auto& [ap_avg, f107_adj, f107_adj_center, f107_obs, f107_obs_center] = single;

    if (ap_avg) {
        fields.ap_avg = *ap_avg;
    } else {
        double sum = 0.0;
        int present = 0;
        for (const auto& value : ap) {
            if (value) {
                sum += *value;
                ++present;
            }
        }
        // A daily row without Ap takes the quiet-day value (noted at the load); a monthly
        // prediction gives no Ap by design, and none is made up for it.
        fields.ap_avg = present > 0 ? sum / present : (monthly ? kAbsent : kDefaultAp);
    }
    std::array<double*, 8> bins = {&fields.ap1, &fields.ap2, &fields.ap3, &fields.ap4,
                                   &fields.ap5, &fields.ap6, &fields.ap7, &fields.ap8};
    for (std::size_t k = 0; k < bins.size(); ++k) *bins[k] = ap[k].value_or(fields.ap_avg);
    fields.f107 = f107_adj.value_or(kDefaultFlux);
    fields.f107a = f107_adj_center.value_or(fields.f107);
    fields.f107_obs = f107_obs.value_or(kDefaultFlux);
    fields.f107a_obs = f107_obs_center.value_or(fields.f107_obs);
    return SpaceWeatherRow{*day, fields, monthly};
}

Result<SpaceWeatherTable, EopError> parse_text(std::string_view text) {
    RowLoop loop(std::string(kInMemoryPath), 0);
    Status<EopError> status = Unit{};
    core::for_each_line(text, [&](std::string_view line) {
        status = loop.add_line(line);
        return status.ok();
    });
    if (!status) return Err{std::move(status).error()};
    return std::move(loop).finish();
}

Result<SpaceWeatherFields, EopError> lookup(const SpaceWeatherTable& table, double mjd_utc) noexcept {
    const auto out_of_bounds = [&] {
        return Err{EopError(SpaceWeatherIndexOutOfBounds{mjd_utc, table.first_day, table.last_day})};
    };
    // Written so that NaN fails too.
    if (table.rows.empty() || !(mjd_utc >= static_cast<double>(table.first_day)) ||
        mjd_utc > static_cast<double>(table.last_day)) {
        return out_of_bounds();
    }
    const auto blend = [&](const day_index::Bracket& at) {
        const SpaceWeatherFields& a = table.rows[static_cast<std::size_t>(at.before)].fields;
        const SpaceWeatherFields& b = table.rows[static_cast<std::size_t>(at.after)].fields;
        const double w = day_index::weight(at, mjd_utc);
        SpaceWeatherFields blended;
        for (const auto member : kWeatherMembers) blended.*member = a.*member + w * (b.*member - a.*member);
        return blended;
    };
    const auto at = day_index::bracket(table.day_index, table.first_day, mjd_utc);
    if (at && at->exact) return table.rows[static_cast<std::size_t>(at->before)].fields;
    // A gap of more than a week between daily rows is missing data, not something to bridge.
    if (at && at->after >= 0 && at->after_day - at->before_day <= day_index::kDaysBack) return blend(*at);
    if (const auto monthly = monthly_bracket(table, mjd_utc)) return blend(*monthly);
    return out_of_bounds();
}

Result<SpaceWeatherFields, EopError> lookup(double mjd_utc) {
    auto table = space_weather_table();
    if (!table) return Err{std::move(table).error()};
    return lookup(**table, mjd_utc);
}

}  // namespace space_weather

Result<SpaceWeatherTable, EopError> read_space_weather_file(const std::filesystem::path& path,
                                                            std::string_view file_name) {
    std::optional<RowLoop> loop;
    const auto reserve = [&](std::optional<std::size_t> bytes) {
        loop.emplace(path.string(), space_weather_reserve(bytes), /*notes=*/true);
    };
    const auto add = [&](std::string_view line) { return loop->add_line(line); };
    if (auto status = tables_detail::read_table_lines(path, file_name, kWeatherBufferBytes, reserve, add); !status) {
        return Err{std::move(status).error()};
    }
    return std::move(*loop).finish();
}

Result<const SpaceWeatherTable*, EopError> space_weather_table() {
    return tables_detail::load_once<SpaceWeatherTable>(
        kSpaceWeatherFileName, [] { return data::resolve_data_dir() / kSpaceWeatherFileName; },
        [](const std::filesystem::path& path, std::string_view name) { return read_space_weather_file(path, name); });
}

namespace preload_detail {

Status<EopError> run_all(std::span<const core::FunctionRef<Status<EopError>()>, 4> loads) {
    struct Outcome {
        std::optional<EopError> error;
        std::exception_ptr fault;
    };
    std::array<Outcome, 4> outcomes;
    {
        // jthreads join on scope exit, also when starting a later thread throws.
        std::array<std::jthread, 4> threads;
        for (std::size_t i = 0; i < threads.size(); ++i) {
            threads[i] = std::jthread([&outcomes, &loads, i] {
                try {
                    if (auto status = loads[i](); !status) outcomes[i].error.emplace(std::move(status).error());
                } catch (...) {
                    outcomes[i].fault = std::current_exception();
                }
            });
        }
    }
    // A fault is a bug or an exhausted resource; it outranks any table's error so it is never lost.
    for (const Outcome& outcome : outcomes) {
        if (outcome.fault) std::rethrow_exception(outcome.fault);
    }
    for (Outcome& outcome : outcomes) {
        if (outcome.error) return Err{std::move(*outcome.error)};
    }
    return Unit{};
}

Status<EopError> run_pending(std::span<const core::FunctionRef<Status<EopError>()>, 4> loads,
                             const std::array<bool, 4>& in_memory) {
    std::size_t pending = 0;
    std::size_t last = 0;
    for (std::size_t i = 0; i < in_memory.size(); ++i) {
        if (!in_memory[i]) {
            ++pending;
            last = i;
        }
    }
    if (pending == 0) return Unit{};
    // The tables already in memory answer with success at once, so a lone pending load decides
    // the result alone; reading it here spares starting and joining four threads on every call.
    if (pending == 1) return loads[last]();
    return run_all(loads);
}

}  // namespace preload_detail

Status<EopError> preload_tables() {
    const auto status_of = [](auto table) -> Status<EopError> {
        if (!table) return Err{std::move(table).error()};
        return Unit{};
    };
    const auto leap = [&] { return status_of(leap_second_table()); };
    const auto finals80 = [&] { return status_of(finals_1980_table()); };
    const auto finals2000 = [&] { return status_of(finals_2000_table()); };
    const auto weather = [&] { return status_of(space_weather_table()); };
    const std::array<core::FunctionRef<Status<EopError>()>, 4> loads = {leap, finals80, finals2000, weather};
    const std::array<bool, 4> in_memory = {
        tables_detail::process_cell<LeapSecondTable>().peek() != nullptr,
        tables_detail::process_cell<Finals1980>().peek() != nullptr,
        tables_detail::process_cell<Finals2000>().peek() != nullptr,
        tables_detail::process_cell<SpaceWeatherTable>().peek() != nullptr,
    };
    return preload_detail::run_pending(loads, in_memory);
}

void reload_changed_tables() {
    const auto in_data_file_path = [](std::string_view name) { return [name] { return data_file_path(name); }; };
    const auto in_data_dir = [](std::string_view name) { return [name] { return data::resolve_data_dir() / name; }; };
    const auto report = [](std::string_view name, Result<bool, EopError> outcome) {
        if (!outcome) {
            VELUNOR_LOG(log::Level::Warn, "velunor::eop",
                        "{} changed on disk but could not be read again: {}; the table read before stays in use",
                        name, outcome.error().display());
        } else if (*outcome) {
            VELUNOR_LOG(log::Level::Info, "velunor::eop", "{} changed on disk; its table was read again", name);
        }
    };
    report(kLeapSecondsFileName, tables_detail::reload_if_changed<LeapSecondTable>(
                                     kLeapSecondsFileName, in_data_file_path(kLeapSecondsFileName), read_leap_second_file));
    report(kFinals1980FileName, tables_detail::reload_if_changed<Finals1980>(
                                    kFinals1980FileName, in_data_file_path(kFinals1980FileName), read_finals_1980_file));
    report(kFinals2000FileName, tables_detail::reload_if_changed<Finals2000>(
                                    kFinals2000FileName, in_data_file_path(kFinals2000FileName), read_finals_2000_file));
    report(kSpaceWeatherFileName,
           tables_detail::reload_if_changed<SpaceWeatherTable>(
               kSpaceWeatherFileName, in_data_dir(kSpaceWeatherFileName),
               [](const std::filesystem::path& path, std::string_view name) { return read_space_weather_file(path, name); }));
    report(kSolfsmyFileName,
           tables_detail::reload_if_changed<SolarIndexTable>(
               kSolfsmyFileName, in_data_dir(kSolfsmyFileName),
               [](const std::filesystem::path& path, std::string_view name) { return read_solfsmy_file(path, name); }));
    report(kDtcFileName,
           tables_detail::reload_if_changed<DtcTable>(
               kDtcFileName, in_data_dir(kDtcFileName),
               [](const std::filesystem::path& path, std::string_view name) { return read_dtc_file(path, name); }));
}

}  // namespace velunor::eop
