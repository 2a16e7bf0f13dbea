// The day-indexed layout shared by the space-weather and solar-index tables: rows sorted by day
// and, for every day of the covered span, the position of that day's row (-1 for a day without
// one). Lookups probe the index in constant time and step a few days back and forth from there.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace velunor::eop::day_index {

// Sorts `rows` by their `day` member, stably (rows of one day keep their file order), and builds
// the index over [first_day, last_day]: of several rows of one day the last in file order is the
// one found. The span is bounded by the parsers' date ranges, so the index stays small.
template <class Row>
void sort_and_index(std::vector<Row>& rows, std::int64_t& first_day, std::int64_t& last_day,
                    std::vector<std::int32_t>& index) {
    const auto by_day = [](const Row& a, const Row& b) { return a.day < b.day; };
    if (!std::is_sorted(rows.begin(), rows.end(), by_day)) std::stable_sort(rows.begin(), rows.end(), by_day);
    index.clear();
    if (rows.empty()) {
        first_day = 0;
        last_day = 0;
        return;
    }
    first_day = rows.front().day;
    last_day = rows.back().day;
    index.assign(static_cast<std::size_t>(last_day - first_day) + 1, -1);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        index[static_cast<std::size_t>(rows[i].day - first_day)] = static_cast<std::int32_t>(i);
    }
}

// The rows around a day count x: row A (day a), the nearest at or before floor(x) within 7 days,
// and row B (day b), the nearest after floor(x) within 8 days, or -1 when there is none. B is not
// searched when x falls exactly on a.
struct Bracket {
    std::int32_t before = -1;
    std::int64_t before_day = 0;
    std::int32_t after = -1;
    std::int64_t after_day = 0;
    bool exact = false;
};

inline constexpr std::int64_t kDaysBack = 7;
inline constexpr std::int64_t kDaysForward = 8;

// For first_day <= x <= last_day; none when no row lies within the 7 days before.
[[nodiscard]] inline std::optional<Bracket> bracket(std::span<const std::int32_t> index, std::int64_t first_day,
                                                    double x) noexcept {
    const auto size = static_cast<std::int64_t>(index.size());
    const std::int64_t offset = static_cast<std::int64_t>(std::floor(x)) - first_day;
    Bracket found;
    for (std::int64_t k = 0; k <= kDaysBack && offset - k >= 0; ++k) {
        if (offset - k < size && index[static_cast<std::size_t>(offset - k)] >= 0) {
            found.before = index[static_cast<std::size_t>(offset - k)];
            found.before_day = first_day + offset - k;
            break;
        }
    }
    if (found.before < 0) return std::nullopt;
    if (x == static_cast<double>(found.before_day)) {
        found.exact = true;
        return found;
    }
    for (std::int64_t k = 1; k <= kDaysForward && offset + k < size; ++k) {
        if (offset + k >= 0 && index[static_cast<std::size_t>(offset + k)] >= 0) {
            found.after = index[static_cast<std::size_t>(offset + k)];
            found.after_day = first_day + offset + k;
            break;
        }
    }
    return found;
}

// The blend weight of B: (x - a) / (b - a) limited to [0, 1].
[[nodiscard]] inline double weight(const Bracket& at, double x) noexcept {
    const double span = static_cast<double>(at.after_day - at.before_day);
    if (span < 1.0) return 0.0;
    return std::clamp((x - static_cast<double>(at.before_day)) / span, 0.0, 1.0);
}

}  // namespace velunor::eop::day_index
