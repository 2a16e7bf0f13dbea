// Observation segmentation: one formation group (a run of one sensor's observations with one
// attribution and one measurement axis, ascending by epoch then id) cut into the groups that become
// tracklets, by the configured strategy, then split at the longest allowed span and filtered by
// the minimum size. Every position of the formation group is reported once: in one group, or as an
// orphan with its reason.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.hpp"
#include "elements/observation.hpp"
#include "estimation/tracklet_formation_config.hpp"
#include "estimation/tracklet_kinds.hpp"
#include "estimation/tracklet_motion.hpp"

namespace velunor::estimation::tracklet_formation {

// The axis along which an observation can be segmented; an observation without one (an absent
// optional) cannot be formed into a tracklet.
enum class MeasurementAxis : std::uint8_t { Angles, Range, RangeRate };

// Angles: both angles, and a range whenever a signal measurement is present. Range: no angle, no
// signal measurement, a range. RangeRate: the same without a range but with a range rate.
[[nodiscard]] std::optional<MeasurementAxis> measurement_axis(const Observation& observation) noexcept;

// Default 1-sigma noises for sensors that declare none usable (the angular one is
// kDefaultAngularNoise of the motion models).
inline constexpr double kDefaultRangeNoise = 0.1;        // km
inline constexpr double kDefaultRangeRateNoise = 0.001;  // km/s

// The angular paths fail with kMissingRightAscension and kMissingDeclination of the motion models.
inline constexpr std::string_view kRangeRequired = "range-axis segmentation requires a range on every observation";
inline constexpr std::string_view kRangeRateRequired =
    "range-rate-axis segmentation requires a range-rate on every observation";

// Groups stored back to back: group i holds members[group_ends[i - 1], group_ends[i]).
struct SegmentationResult {
    std::vector<std::size_t> members;     // pool positions, each group in its gathering order
    std::vector<std::size_t> group_ends;  // one past each group's last member in `members`
    std::vector<std::pair<std::size_t, TrackletOrphanReason>> orphans;  // ascending position

    [[nodiscard]] std::size_t group_count() const noexcept { return group_ends.size(); }
    [[nodiscard]] std::span<const std::size_t> group(std::size_t i) const noexcept {
        const std::size_t begin = i == 0 ? 0 : group_ends[i - 1];
        return std::span<const std::size_t>(members).subspan(begin, group_ends[i] - begin);
    }
};

// Segments the pool positions [start, end) (start ≤ end ≤ pool size) with the configuration's
// strategy, the duration split and `minimum` (the effective minimum group size). Fails with the
// text naming the first missing measurement when an observation lacks what the first observation's
// axis needs, or with the epoch subtraction's text when epochs of different time systems cannot be
// converted.
[[nodiscard]] Result<SegmentationResult, std::string> segment_observations(std::span<const Observation> pool,
                                                                           std::size_t start, std::size_t end,
                                                                           const TrackletFormationConfig& config,
                                                                           std::size_t minimum);

// b − a in seconds (a brought into b's time system): whole days × 86400 saturating, plus
// nanoseconds / 1e9; the epoch subtraction's text across time systems without tables.
[[nodiscard]] Result<double, std::string> seconds_between(const time::ModifiedJulianDate& b,
                                                          const time::ModifiedJulianDate& a);

// The great-circle separation of two directions [rad], in the haversine form.
[[nodiscard]] double angular_separation(double alpha1, double delta1, double alpha2, double delta2) noexcept;

}  // namespace velunor::estimation::tracklet_formation
