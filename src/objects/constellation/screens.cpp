#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <utility>

#include "eop/time_conversions.hpp"
#include "objects/constellation/screens.hpp"
#include "objects/constellation/screens_pairs.hpp"
#include "objects/satellite/pair_separation.hpp"

namespace velunor::bodies::constellation {
namespace {

using time::ModifiedJulianDate;

// The arc step of a window arc built for a screen: 300 s.
constexpr time::TimeSpan kWindowArcStep{0, 300'000'000'000};

// The IEEE total-order key of a double: negative values reversed below the positive ones, NaNs at
// the ends by sign.
[[nodiscard]] std::int64_t screen_order_key(double value) noexcept {
    const auto bits = std::bit_cast<std::int64_t>(value);
    return bits ^ static_cast<std::int64_t>(static_cast<std::uint64_t>(bits >> 63) >> 1);
}

}  // namespace

void sort_by_key(std::vector<ScreenMember>& members) {
    // std::string_view orders by char_traits<char>, which compares as unsigned bytes and puts a
    // proper prefix first.
    std::sort(members.begin(), members.end(),
              [](const ScreenMember& a, const ScreenMember& b) { return a.key < b.key; });
}

RadiusBound radius_bound_of(const elements::Ephemeris& ephemeris) noexcept {
    // A position that is not finite leaves the member's range unknown while it holds, so the arc
    // bounds nothing: the pair stays for the later stages, which meet such states on their own
    // terms. (Skipped over, all-NaN knots read as the inverted bound [inf, 0] and dismissed every
    // pair.)
    for (const elements::CartesianState& state : ephemeris.states) {
        const auto& p = state.position.inner;
        if (!std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2])) return RadiusBound{};
    }
    if (ephemeris.cached_radius_bounds) {
        const auto [low, high] = *ephemeris.cached_radius_bounds;
        // Stored bounds are taken as stored when they form an interval (a record read back from
        // JSON may carry anything).
        if (!(low >= 0.0 && low <= high && std::isfinite(high))) return RadiusBound{};
        return RadiusBound{true, low, high};
    }
    if (ephemeris.states.empty()) return RadiusBound{};
    double lowest = std::numeric_limits<double>::infinity();
    double highest = 0.0;
    for (const elements::CartesianState& state : ephemeris.states) {
        const auto& p = state.position.inner;
        const double r2 = p[0] * p[0] + p[1] * p[1] + p[2] * p[2];
        if (r2 < lowest) lowest = r2;
        if (r2 > highest) highest = r2;
    }
    if (!(lowest <= highest && std::isfinite(highest))) return RadiusBound{};  // squares past the double range
    return RadiusBound{true, std::sqrt(lowest), std::sqrt(highest)};
}

RadiusBound screen_radius_bound(const Satellite& member, const ModifiedJulianDate& start,
                                const ModifiedJulianDate& end) noexcept {
    const elements::Ephemeris* arc = member.ephemeris.get();
    if (!ephemeris_covers(arc, start, end)) return RadiusBound{};
    return radius_bound_of(*arc);
}

bool shells_may_meet(const RadiusBound& a, const RadiusBound& b, double margin) noexcept {
    if (!a.bounded || !b.bounded) return true;
    return !(a.r_min > b.r_max + margin || b.r_min > a.r_max + margin);
}

bool may_approach(const elements::Ephemeris* a, const elements::Ephemeris* b, double margin) noexcept {
    if (a == nullptr || b == nullptr) return true;
    return shells_may_meet(radius_bound_of(*a), radius_bound_of(*b), margin);
}

Status<CoreError> ensure_teme_window_arc(Satellite& satellite, const ModifiedJulianDate& start,
                                         const ModifiedJulianDate& end) {
    const elements::Ephemeris* arc = satellite.ephemeris.get();
    if (ephemeris_covers(arc, start, end) && arc->states.front().reference_frame == core::ReferenceFrame::TEME) {
        return Unit{};
    }
    std::shared_ptr<const elements::Ephemeris> previous = std::move(satellite.ephemeris);
    satellite.ephemeris.reset();
    auto built = satellite.build_ephemeris(start, end, kWindowArcStep, core::ReferenceFrame::TEME);
    if (!built) {
        satellite.ephemeris = std::move(previous);
        return Err{std::move(built).error()};
    }
    return Unit{};
}

namespace detail {

std::optional<elements::UniformWindowArrays> teme_window_arrays(const Satellite& member,
                                                               const ModifiedJulianDate& start,
                                                               const ModifiedJulianDate& end) {
    const elements::Ephemeris* arc = member.ephemeris.get();
    if (!ephemeris_covers(arc, start, end) || arc->states.front().reference_frame != core::ReferenceFrame::TEME) {
        return std::nullopt;
    }
    try {
        return arc->uniform_window_arrays(start, end);
    } catch (const time::EpochSubtractionError&) {
        // A window in another time system than the knots, without the tables to relate them.
        return std::nullopt;
    }
}

std::vector<RadiusBound> bounds_of(std::span<const ScreenMember> members, const ModifiedJulianDate& start,
                                   const ModifiedJulianDate& end) {
    std::vector<RadiusBound> bounds;
    bounds.reserve(members.size());
    for (const ScreenMember& member : members) bounds.push_back(screen_radius_bound(*member.satellite, start, end));
    return bounds;
}

bool all_bounded(std::span<const RadiusBound> bounds) noexcept {
    return std::all_of(bounds.begin(), bounds.end(), [](const RadiusBound& b) { return b.bounded; });
}

PartnerFinder::PartnerFinder(std::span<const RadiusBound> partners, double margin, bool sweep)
    : partners_(partners), margin_(margin), sweep_(sweep) {
    if (!sweep_) return;
    order_.resize(partners_.size());
    std::iota(order_.begin(), order_.end(), std::uint32_t{0});
    std::stable_sort(order_.begin(), order_.end(), [&](std::uint32_t a, std::uint32_t b) {
        return screen_order_key(partners_[a].r_min) < screen_order_key(partners_[b].r_min);
    });
    sorted_r_min_.reserve(order_.size());
    for (std::uint32_t j : order_) sorted_r_min_.push_back(partners_[j].r_min);
}

std::size_t PartnerFinder::leading_within(double limit) const noexcept {
    const std::size_t count = sorted_r_min_.size();
    std::size_t m = 0;
    std::size_t size = count;
    while (size > 1) {
        const std::size_t half = size / 2;
        if (limit >= sorted_r_min_[m + half]) m += half;
        size -= half;
    }
    if (count >= 1 && limit >= sorted_r_min_[m]) m += 1;
    return m;
}

}  // namespace detail

std::vector<std::pair<const Satellite*, const Satellite*>> pair_by_key(std::span<const ScreenMember> current,
                                                                      std::span<const ScreenMember> future) {
    std::vector<std::pair<const Satellite*, const Satellite*>> pairs;
    for (const ScreenMember& member : current) {
        const auto it = std::lower_bound(future.begin(), future.end(), member.key,
                                         [](const ScreenMember& f, std::string_view key) { return f.key < key; });
        if (it != future.end() && it->key == member.key) pairs.emplace_back(member.satellite, it->satellite);
    }
    return pairs;
}

}  // namespace velunor::bodies::constellation
