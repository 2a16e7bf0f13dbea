#include "elements/ephemeris/continuous_timeline.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "eop/eop_tables.hpp"
#include "eop/leap_seconds.hpp"
#include "eop/time_conversions.hpp"
#include "math/root_refinement.hpp"

namespace velunor::elements {
namespace {

using Rows = std::span<const eop::LeapSecondRow>;

// The row of the leap-second table that applies on the UTC day of `utc`: the last one starting on
// or before that day, as the time conversions pick it; none before the table.
const eop::LeapSecondRow* row_of_day(Rows rows, const time::ModifiedJulianDate& utc) {
    if (rows.empty()) return nullptr;
    const double day = static_cast<double>(utc.days);
    if (day >= rows.back().start) return &rows.back();
    const auto after = std::upper_bound(rows.begin(), rows.end(), day,
                                        [](double value, const eop::LeapSecondRow& row) { return value < row.start; });
    if (after == rows.begin()) return nullptr;
    return &*(after - 1);
}

// TAI-UTC in nanoseconds at the instant `utc`, as the time conversions take it: a drifting row of
// 1961 to 1971 is evaluated at the fraction of the day (erfa's eraDat rule), a whole-second row
// gives its offset all day.
std::optional<std::int64_t> tai_minus_utc(const time::ModifiedJulianDate& utc) {
    const auto tai = time::to_system(utc, time::TimeSystem::TAI);
    if (!tai) return std::nullopt;
    return (tai->days - utc.days) * time::kNanosPerDay + (tai->nanoseconds - utc.nanoseconds);
}

// TAI-UTC of `row` in nanoseconds at 0h of UTC day `mjd`.
std::int64_t row_value(const eop::LeapSecondRow& row, double mjd) noexcept {
    return time::round_to_nanoseconds(((mjd - row.reference) * row.drift + row.offset) * 1e9);
}

// Whether TAI-UTC jumps at the start of a row after `from` up to `to` (rows of one table, in
// either order). A row of 1961 to 1971 that changes only the drift rate continues the value of the
// row before it and makes no step; the others step it (by -0.1 s on 1968-02-01), as every row from
// 1972 on does by its leap second.
bool rows_step(const eop::LeapSecondRow* from, const eop::LeapSecondRow* to) noexcept {
    const eop::LeapSecondRow* first = std::min(from, to);
    const eop::LeapSecondRow* last = std::max(from, to);
    for (const eop::LeapSecondRow* row = first + 1; row <= last; ++row) {
        if (row_value(*row, row->start) != row_value(*(row - 1), row->start)) return true;
    }
    return false;
}

// TAI-UTC at `utc` minus TAI-UTC at the anchor, in seconds, taken at the instants as the tags take
// it, when `utc` lies on a day of a drifting row (1961 to 1971): the offset then changes through
// every day, which the leap steps do not hold. Nothing otherwise, or without the table: on a
// whole-second row the last leap step holds the offset (the step that ends the drifting rows, at
// 1972, is recorded from the anchor's value at its instant).
std::optional<double> drifting_offset(const ContinuousTimeline& timeline, const time::ModifiedJulianDate& utc) {
    // Every lookup on the timeline passes here: the table a build loaded is read without the loader.
    const eop::LeapSecondTable* table = eop::loaded_leap_second_table();
    if (table == nullptr) {
        const auto loaded = eop::leap_second_table();
        if (!loaded) return std::nullopt;
        table = *loaded;
    }
    const eop::LeapSecondRow* row = row_of_day(table->rows, utc);
    if (row == nullptr || row->drift == 0.0) return std::nullopt;
    const auto now = tai_minus_utc(utc);
    const auto at_anchor = tai_minus_utc(timeline.anchor_utc);
    if (!now || !at_anchor) return std::nullopt;
    return static_cast<double>(*now - *at_anchor) / 1e9;
}

std::uint64_t timeline_knot_u64(double value) noexcept {
    if (!(value > 0.0)) return 0;
    if (value >= 1.8446744073709551615e19) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(value);
}

}  // namespace

double ContinuousTimeline::knots_per_second_of(std::span<const double> tags) noexcept {
    if (tags.size() < 2) return 0.0;
    return static_cast<double>(tags.size() - 1) / (tags.back() - tags.front());
}

std::optional<ContinuousTimeline> ContinuousTimeline::build(std::span<const CartesianState> knots) {
    if (knots.empty()) return std::nullopt;
    const auto table = eop::leap_second_table();
    if (!table) return std::nullopt;
    const auto anchor = time::to_system(knots.front().epoch, time::TimeSystem::UTC);
    if (!anchor) return std::nullopt;
    const Rows rows = (*table)->rows;
    const auto anchor_offset = tai_minus_utc(*anchor);
    if (!anchor_offset) return std::nullopt;
    const eop::LeapSecondRow* previous = row_of_day(rows, *anchor);
    if (previous == nullptr) return std::nullopt;

    ContinuousTimeline timeline;
    timeline.anchor_utc = *anchor;
    timeline.tags_seconds.reserve(knots.size());
    for (const CartesianState& knot : knots) {
        const auto utc = time::to_system(knot.epoch, time::TimeSystem::UTC);
        if (!utc) return std::nullopt;
        const auto offset = tai_minus_utc(*utc);
        if (!offset) return std::nullopt;
        const eop::LeapSecondRow* row = row_of_day(rows, *utc);
        if (row == nullptr) return std::nullopt;
        if (rows_step(previous, row)) {
            const time::ModifiedJulianDate midnight{utc->days, 0, time::TimeSystem::UTC};
            const auto at_midnight = tai_minus_utc(midnight);
            if (!at_midnight) return std::nullopt;
            timeline.leap_steps.push_back(LeapStep{math::seconds_between(midnight, *anchor),
                                                   static_cast<double>(*at_midnight - *anchor_offset) / 1e9});
        }
        // UTC seconds plus the change of TAI-UTC: TAI seconds since the anchor.
        timeline.tags_seconds.push_back(math::seconds_between(*utc, *anchor) +
                                        static_cast<double>(*offset - *anchor_offset) / 1e9);
        previous = row;
    }
    timeline.knots_per_second = knots_per_second_of(timeline.tags_seconds);
    return timeline;
}

std::optional<TimelineBracket> find_timeline_bracket(const ContinuousTimeline& timeline,
                                                     const time::ModifiedJulianDate& t) {
    const auto utc = time::to_system(t, time::TimeSystem::UTC);
    if (!utc) return std::nullopt;
    const std::vector<double>& tags = timeline.tags_seconds;
    const std::size_t n = tags.size();
    if (n == 0) return std::nullopt;

    const double u = math::seconds_between(*utc, timeline.anchor_utc);
    // The offset of the last leap step at or before u. A table holds a handful of steps; a plain
    // scan also serves a timeline read back with its steps out of order.
    double offset = 0.0;
    for (const LeapStep& step : timeline.leap_steps) {
        if (step.at_seconds <= u) offset = step.offset_seconds;
    }
    if (const auto drifting = drifting_offset(timeline, *utc)) offset = *drifting;
    const double tau = u + offset;

    if (tau <= tags.front()) return TimelineBracket{TimelineBracket::Place::BeforeFirst};
    if (tau >= tags.back()) return TimelineBracket{TimelineBracket::Place::AfterLast};

    // n >= 2 here. The guess lands on the interval for evenly tagged tables; the walks correct it
    // near leap seconds and uneven rows.
    std::size_t g = static_cast<std::size_t>(
        std::min<std::uint64_t>(timeline_knot_u64((tau - tags.front()) * timeline.knots_per_second), n - 2));
    while (g > 0 && tags[g] > tau) --g;
    while (g < n - 2 && tags[g + 1] <= tau) ++g;
    const double interval = tags[g + 1] - tags[g];
    return TimelineBracket{TimelineBracket::Place::Inside, g, interval, (tau - tags[g]) / interval};
}

}  // namespace velunor::elements
