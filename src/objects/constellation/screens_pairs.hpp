// What the catalog screens share inside: the per-member view (radius bound and window arrays), the
// enumeration of candidate pairs by the radius filter or the sorted radius sweep, and the timing
// and counting helpers of their log lines.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "objects/constellation/screens.hpp"
#include "objects/satellite/pair_separation.hpp"

namespace velunor::bodies::constellation::detail {

// One member as the close-approach screens read it: its bound, its TEME window arrays and the
// bounding balls of their segments, taken once per member and shared by all of its pairs.
struct MemberView {
    const Satellite* satellite = nullptr;
    RadiusBound bound;
    std::optional<elements::UniformWindowArrays> arrays;
    satellite::SegmentBalls balls;
};

// The window arrays of a member whose cached arc covers [start, end] with its first state in TEME
// on a uniform grid with velocities: exactly the samples the two-satellite grid screening reads.
[[nodiscard]] std::optional<elements::UniformWindowArrays> teme_window_arrays(const Satellite& member,
                                                                            const time::ModifiedJulianDate& start,
                                                                            const time::ModifiedJulianDate& end);

// Bounds of every member, in member order.
[[nodiscard]] std::vector<RadiusBound> bounds_of(std::span<const ScreenMember> members,
                                                 const time::ModifiedJulianDate& start,
                                                 const time::ModifiedJulianDate& end);

[[nodiscard]] bool all_bounded(std::span<const RadiusBound> bounds) noexcept;

// The partners of a primary among one side's members: the radius filter over every partner, or,
// when every member of both sides is bounded, the sorted radius sweep; both give the same indices
// in ascending order.
class PartnerFinder {
public:
    PartnerFinder(std::span<const RadiusBound> partners, double margin, bool sweep);

    // Appends to `out` (cleared first) the ascending partner indices j that accept(j) keeps and
    // whose shell may meet `primary`'s.
    template <class Accept>
    void find(const RadiusBound& primary, Accept&& accept, std::vector<std::uint32_t>& out) const {
        out.clear();
        if (sweep_) {
            const std::size_t m = leading_within(primary.r_max + margin_);
            for (std::size_t k = 0; k < m; ++k) {
                const std::uint32_t j = order_[k];
                if (accept(j) && shells_may_meet(primary, partners_[j], margin_)) out.push_back(j);
            }
            std::sort(out.begin(), out.end());
            return;
        }
        for (std::uint32_t j = 0; j < partners_.size(); ++j) {
            if (accept(j) && shells_may_meet(primary, partners_[j], margin_)) out.push_back(j);
        }
    }

    // The number of partner indices j that accept(j) keeps and whose shell may meet `primary`'s.
    template <class Accept>
    [[nodiscard]] std::size_t count(const RadiusBound& primary, Accept&& accept) const {
        std::size_t n = 0;
        if (sweep_) {
            const std::size_t m = leading_within(primary.r_max + margin_);
            for (std::size_t k = 0; k < m; ++k) {
                const std::uint32_t j = order_[k];
                if (accept(j) && shells_may_meet(primary, partners_[j], margin_)) ++n;
            }
            return n;
        }
        for (std::uint32_t j = 0; j < partners_.size(); ++j) {
            if (accept(j) && shells_may_meet(primary, partners_[j], margin_)) ++n;
        }
        return n;
    }

private:
    // The number of leading sorted r_min values at or below `limit`.
    [[nodiscard]] std::size_t leading_within(double limit) const noexcept;

    std::span<const RadiusBound> partners_;
    double margin_;
    bool sweep_;
    std::vector<std::uint32_t> order_;  // partner indices by r_min ascending (total order, stable)
    std::vector<double> sorted_r_min_;
};

// Seconds since `since` on the monotonic clock.
[[nodiscard]] inline double elapsed_seconds(std::chrono::steady_clock::time_point since) noexcept {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// n(n - 1) / 2 without overflow for any member count a screen can hold.
[[nodiscard]] inline std::uint64_t unordered_pairs(std::size_t n) noexcept {
    const auto m = static_cast<std::uint64_t>(n);
    return m < 2 ? 0 : (m % 2 == 0 ? (m / 2) * (m - 1) : m * ((m - 1) / 2));
}

}  // namespace velunor::bodies::constellation::detail
