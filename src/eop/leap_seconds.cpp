#include "eop/leap_seconds.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "core/float_text.hpp"
#include "core/text_parse.hpp"
#include "eop/table_bounds.hpp"
#include "eop/table_text.hpp"
#include "time/modified_julian_date.hpp"

namespace velunor::eop::leap_seconds {
namespace {

constexpr std::string_view kReferenceMarker = "MJD - ";
constexpr std::string_view kDriftMarker = ") X ";
// 1972 January 1 (MJD 41317), from which TAI-UTC is a whole number of seconds.
constexpr double kWholeSecondEra = 41317.0;

// The text after the first `marker`, up to the next `marker` or the end of the line.
std::optional<std::string_view> after_marker(std::string_view line, std::string_view marker) {
    const std::size_t at = line.find(marker);
    if (at == std::string_view::npos) return std::nullopt;
    std::string_view rest = line.substr(at + marker.size());
    return rest.substr(0, rest.find(marker));
}

EopError field_error(std::string_view line, std::string_view field, std::string_view name) {
    return UnableToParseLeapSecondFloat{std::string(name), std::string(field), std::string(line)};
}

Result<double, EopError> parse_column(std::string_view line, std::size_t begin, std::size_t end,
                                      std::string_view name) {
    if (const auto value = core::parse_column(line, begin, end)) return *value;
    return Err{field_error(line, core::byte_range(line, begin, end).value_or(std::string_view{}), name)};
}

}  // namespace

Result<double, EopError> parse_float(std::string_view line, std::string_view field, std::string_view field_name) {
    if (const auto value = core::parse_f64(core::trim_whitespace(field))) return *value;
    return Err{field_error(line, field, field_name)};
}

Result<LeapSecondRow, EopError> parse_line(std::string_view line) {
    auto jd = parse_column(line, 17, 27, "JD");
    if (!jd) return Err{std::move(jd).error()};
    auto offset = parse_column(line, 37, 49, "TAI-UTC");
    if (!offset) return Err{std::move(offset).error()};

    const auto reference_text = after_marker(line, kReferenceMarker);
    if (!reference_text) return Err{field_error(line, {}, "MJD0")};
    std::string_view reference_field = core::trim_whitespace(reference_text->substr(0, reference_text->find(')')));
    // The published table writes the reference day as "37300.".
    while (!reference_field.empty() && reference_field.back() == '.') reference_field.remove_suffix(1);
    auto reference = parse_float(line, reference_field, "MJD0");
    if (!reference) return Err{std::move(reference).error()};

    const auto drift_text = after_marker(line, kDriftMarker);
    if (!drift_text) return Err{field_error(line, {}, "drift rate")};
    std::string_view drift_field = *drift_text;
    // The unit letter ends a whole row; without it the line was cut inside its last field.
    if (!drift_field.ends_with('S')) return Err{field_error(line, drift_field, "drift rate")};
    while (!drift_field.empty() && drift_field.back() == 'S') drift_field.remove_suffix(1);
    auto drift = parse_float(line, drift_field, "drift rate");
    if (!drift) return Err{std::move(drift).error()};

    return LeapSecondRow{*jd - time::kJulianDateMinusMjd, *offset, *reference, *drift};
}

TableBuilder::TableBuilder(std::string_view file_name, std::string path)
    : file_name_(file_name), path_(std::move(path)) {}

EopError TableBuilder::refusal(std::size_t line_number, std::string message) const {
    return DataFileUnavailable{file_name_, path_, fmt::format("line {}: {}", line_number, message), true};
}

Status<EopError> TableBuilder::add_line(std::string_view line) {
    ++line_number_;
    if (core::trim_whitespace(line).empty()) return Unit{};
    auto row = parse_line(line);
    if (!row) return Err{refusal(line_number_, fmt::format("not a whole row ({})", row.error().display()))};
    if (!table_.rows.empty() && !(row->start > table_.rows.back().start)) {
        return Err{refusal(line_number_, fmt::format("the row starts at MJD {}, not after the row before it (MJD {})",
                                                     core::float_display(row->start),
                                                     core::float_display(table_.rows.back().start)))};
    }
    if (!std::isfinite(row->offset) || !std::isfinite(row->reference) || !std::isfinite(row->drift)) {
        return Err{refusal(line_number_, "the row holds a value that is not a finite number")};
    }
    // The date text and the Julian date say the same day twice; a row where they differ has one of
    // them wrong, and the offset would apply from a day the table does not mean.
    if (auto fault = bounds::leap_second_date_fault(line, row->start)) return Err{refusal(line_number_, *fault)};
    // From 1972 on UTC runs in whole seconds of TAI, and each row adds one leap second to the row
    // before: a row that steps by anything else (backwards, or a shifted column that reads 999 s)
    // is damage. The rate-based rows of 1961 to 1971 are taken as published.
    if (row->start >= kWholeSecondEra) {
        if (row->drift != 0.0 || row->offset != std::trunc(row->offset)) {
            return Err{refusal(line_number_, fmt::format("TAI-UTC {} s drifting {} s per day, where every row from "
                                                         "1972 on gives whole seconds without drift",
                                                         core::float_display(row->offset),
                                                         core::float_display(row->drift)))};
        }
        if (!table_.rows.empty() && table_.rows.back().start >= kWholeSecondEra &&
            row->offset - table_.rows.back().offset != 1.0) {
            return Err{refusal(line_number_,
                               fmt::format("TAI-UTC steps from {} s to {} s, where each leap second adds exactly 1 s",
                                           core::float_display(table_.rows.back().offset),
                                           core::float_display(row->offset)))};
        }
    }
    table_.rows.push_back(*row);
    last_row_line_ = line_number_;
    return Unit{};
}

Result<LeapSecondTable, EopError> TableBuilder::finish() && {
    if (!table_.rows.empty()) {
        const LeapSecondRow& last = table_.rows.back();
        if (last.drift != 0.0 || last.offset != std::trunc(last.offset)) {
            return Err{refusal(last_row_line_,
                               fmt::format("the last row gives TAI-UTC {} s drifting {} s per day, where a "
                                           "complete table ends in whole seconds without drift",
                                           core::float_display(last.offset), core::float_display(last.drift)))};
        }
    }
    return std::move(table_);
}

Result<LeapSecondTable, EopError> parse_text(std::string_view text) {
    return parse_text_with(text, TableBuilder(kLeapSecondsFileName, "<in-memory text>"));
}

Result<std::int64_t, EopError> lookup(std::span<const LeapSecondRow> rows, double mjd) {
    if (rows.empty()) return Err{EopError(LeapSecondsNotLoaded{})};
    std::size_t count = 0;
    if (mjd >= rows.back().start) {
        // Nearly every epoch a program meets is after the latest leap second.
        count = rows.size();
    } else if (!std::isnan(mjd)) {
        count = static_cast<std::size_t>(
            std::upper_bound(rows.begin(), rows.end(), mjd,
                             [](double value, const LeapSecondRow& row) { return value < row.start; }) -
            rows.begin());
    }
    if (count == 0) return Err{EopError(LeapSecondsEntryNotFound{mjd, rows.front().start})};
    const LeapSecondRow& row = rows[count - 1];
    const double seconds = (mjd - row.reference) * row.drift + row.offset;
    return time::round_to_nanoseconds(seconds * 1e9);
}

bool is_table_failure(const EopError& error) noexcept {
    if (const auto* file = error.get_if<DataFileUnavailable>()) return file->filename == kLeapSecondsFileName;
    return error.get_if<LeapSecondsNotLoaded>() != nullptr || error.get_if<LeapSecondsEntryNotFound>() != nullptr ||
           error.get_if<UnableToParseLeapSecondFloat>() != nullptr;
}

}  // namespace velunor::eop::leap_seconds
