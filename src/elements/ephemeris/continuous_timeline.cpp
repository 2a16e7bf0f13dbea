#include "elements/ephemeris/continuous_timeline.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "eop/eop_tables.hpp"
#include "eop/leap_seconds.hpp"
#include "math/root_refinement.hpp"
#include "eop/time_conversions.hpp"

namespace velunor::elements {
namespace {

// TAI-UTC in nanoseconds for the whole UTC day of `utc` (the fraction of the day left out).
std::optional<std::int64_t> tai_minus_utc(const eop::LeapSecondTable& table, const time::ModifiedJulianDate& utc) {
    const auto value = eop::leap_seconds::lookup(table.rows, static_cast<double>(utc.days));
    if (!value) return std::nullopt;
    return *value;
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
    const auto anchor_offset = tai_minus_utc(**table, *anchor);
    if (!anchor_offset) return std::nullopt;

    ContinuousTimeline timeline;
    timeline.anchor_utc = *anchor;
    timeline.tags_seconds.reserve(knots.size());
    std::int64_t previous = *anchor_offset;
    for (const CartesianState& knot : knots) {
        const auto utc = time::to_system(knot.epoch, time::TimeSystem::UTC);
        if (!utc) return std::nullopt;
        const auto offset = tai_minus_utc(**table, *utc);
        if (!offset) return std::nullopt;
        const double leap = static_cast<double>(*offset - *anchor_offset) / 1e9;
        if (*offset != previous) {
            const time::ModifiedJulianDate midnight{utc->days, 0, time::TimeSystem::UTC};
            timeline.leap_steps.push_back(LeapStep{math::seconds_between(midnight, *anchor), leap});
        }
        timeline.tags_seconds.push_back(math::seconds_between(*utc, *anchor) + leap);
        previous = *offset;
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
