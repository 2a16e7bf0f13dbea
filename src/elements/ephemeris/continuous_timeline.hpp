// The leap-second-free time axis of a tabulated ephemeris. Tables such as the Sun and Moon
// vectors are stamped in a uniform scale (TDB) and stored at UTC epochs; across a leap second
// their UTC labels are no longer evenly spaced. The timeline tags every knot with its elapsed
// TAI seconds from the first knot, so bracketing and interpolation run on true elapsed time while
// callers keep asking in UTC. From 1961 to 1971, when UTC drifted against TAI, TAI-UTC is taken at
// each instant as the time conversions take it, so the tags run on through every midnight.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "elements/cartesian.hpp"
#include "time/modified_julian_date.hpp"

namespace velunor::elements {

// A jump of TAI-UTC between successive knots: a leap second, or a row of 1961 to 1971 that steps
// the value (the rows that change only the drift rate make none).
struct LeapStep {
    double at_seconds = 0.0;      // UTC seconds from the anchor to 00:00 UTC of the day the new value applies
    double offset_seconds = 0.0;  // TAI-UTC at that 00:00 UTC minus TAI-UTC at the anchor
    bool operator==(const LeapStep&) const = default;
};

struct ContinuousTimeline {
    time::ModifiedJulianDate anchor_utc{};  // epoch of knot 0 in UTC
    std::vector<LeapStep> leap_steps;       // in knot order
    std::vector<double> tags_seconds;       // one per knot, seconds from the anchor on the continuous axis
    double knots_per_second = 0.0;          // (n - 1) / (last tag - first tag), 0 below two tags

    // The timeline of the knots, from the process-wide leap-second table; none when the table is
    // unavailable, an epoch cannot be brought to UTC, a day lies before the table, or there are
    // no knots.
    [[nodiscard]] static std::optional<ContinuousTimeline> build(std::span<const CartesianState> knots);

    // The guess factor of the bracket search for a list of tags (readers recompute it).
    [[nodiscard]] static double knots_per_second_of(std::span<const double> tags) noexcept;

    // Whether lookups on an ephemeris of `knot_count` knots may use this timeline.
    [[nodiscard]] bool usable_for(std::size_t knot_count) const noexcept {
        return knot_count >= 1 && tags_seconds.size() == knot_count;
    }

    bool operator==(const ContinuousTimeline&) const = default;
};

// Where a query falls on the timeline.
struct TimelineBracket {
    enum class Place { BeforeFirst, AfterLast, Inside };
    Place place = Place::Inside;
    std::size_t lower = 0;  // knot index i of the bracket [i, i + 1] when inside
    double interval = 0.0;  // tag(i + 1) - tag(i), s
    double fraction = 0.0;  // (tau - tag(i)) / interval
};

// The bracket of epoch `t` on a timeline usable for its ephemeris; none when `t` cannot be
// converted to UTC (the caller then looks up without the timeline).
[[nodiscard]] std::optional<TimelineBracket> find_timeline_bracket(const ContinuousTimeline& timeline,
                                                                   const time::ModifiedJulianDate& t);

}  // namespace velunor::elements
