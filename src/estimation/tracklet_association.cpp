/*
 * Scores one tracklet against a list of satellites and ranks those that fit. associate_tracklet
 * calls score_tracklet, which prepares the observations, their time offsets and the declination
 * cosine once, then works on the satellites in parallel: residuals are reduced to arc means and
 * slopes, gated against the config's thresholds and graded. A satellite that fails one of these
 * steps is left out, while a failure in preparing the tracklet fails the call. Residuals and
 * offsets are matched by position, so both must keep the tracklet's list order.
 */
#include "estimation/tracklet_association.hpp"

#include <algorithm>
#include <cmath>
#include <compare>

#include "estimation/satellite/residuals.hpp"
#include "core/thread_pool.hpp"
#include "elements/iod_common.hpp"

namespace velunor::estimation {
namespace tracklet_correlation {

Result<ArcGeometry, std::string> prepare_arc_geometry(std::span<const Observation> observations) {
    ArcGeometry geometry;
    if (observations.empty()) return geometry;
    geometry.epoch_offsets.reserve(observations.size());
    // Offsets are counted from the first listed observation, not the earliest;
    // reduce_residual_series relies on this when it adds an offset to the first residual's epoch.
    const time::ModifiedJulianDate& first = observations.front().topocentric_state.epoch;
    double declination_sum = 0.0;
    bool every_declination = true;
    for (const Observation& observation : observations) {
        auto seconds = iod::seconds_between(observation.topocentric_state.epoch, first);
        if (!seconds) return Err{std::move(seconds).error()};
        geometry.epoch_offsets.push_back(*seconds);
        const auto& declination = observation.topocentric_state.elements.declination;
        if (declination) {
            declination_sum += *declination;
        } else {
            every_declination = false;
        }
    }
    // One missing declination leaves the cosine at its default rather than averaging a part of the
    // arc. Declinations of 0.2 and 0.4 rad give cos(0.3), about 0.955. The early return for an
    // empty list keeps the divisor above zero.
    if (every_declination) {
        geometry.declination_cosine = std::cos(declination_sum / static_cast<double>(observations.size()));
    }
    return geometry;
}

}  // namespace tracklet_correlation

namespace tracklet_association {
namespace {

struct MeanSlope {
    double mean;
    double slope;
};

// The arc mean and the least-squares slope per second of one member of every residual; none
// when a residual lacks it or the epochs do not spread.
template <class Member>
std::optional<MeanSlope> series(std::span<const ObservationResidual> residuals, std::span<const double> t,
                                Member member) {
    double st = 0.0, sy = 0.0, stt = 0.0, sty = 0.0;
    for (std::size_t i = 0; i < residuals.size(); ++i) {
        const std::optional<double>& y = residuals[i].*member;
        if (!y) return std::nullopt;
        st += t[i];
        sy += *y;
        stt += t[i] * t[i];
        sty += t[i] * *y;
    }
    const auto n = static_cast<double>(residuals.size());
    // For t = 0, 10, 20 and y = 1, 2, 3, d = 3 * 500 - 30 * 30 = 600, the mean is 2 and the slope
    // (3 * 80 - 30 * 6) / 600 = 0.1 per second.
    const double d = n * stt - st * st;
    // Written as a negated comparison so that a NaN denominator is refused along with one too near
    // zero to divide by.
    if (!(std::abs(d) >= 1e-18)) return std::nullopt;
    return MeanSlope{sy / n, (n * sty - st * sy) / d};
}

// Stores the magnitude, so thresholds bound both signs alike. No bound is checked here: items must
// have room for the up to nine entries gated_components adds.
void add(GatedComponents& list, const std::optional<double>& value, double high, double medium, double low) noexcept {
    if (!value) return;
    list.items[list.count++] = {std::abs(*value), high, medium, low};
}

void add_optional(GatedComponents& list, const std::optional<double>& value, const std::optional<double>& high,
                  const std::optional<double>& medium, const std::optional<double>& low) noexcept {
    // A component with an incomplete set of thresholds is left out of the grading and so can't
    // reject a satellite.
    if (high && medium && low) add(list, value, *high, *medium, *low);
}

}  // namespace

std::optional<TrackletResidual> reduce_residual_series(std::span<const ObservationResidual> residuals,
                                                       std::span<const double> t, double c) {
    const std::size_t n = residuals.size();
    // A single observation has no slope, and the offsets must pair one to one with the residuals.
    if (n <= 1 || t.size() != n) return std::nullopt;
    TrackletResidual out;
    bool any = false;
    const auto ra = series(residuals, t, &ObservationResidual::right_ascension);
    const auto dec = series(residuals, t, &ObservationResidual::declination);
    // The angles count only as a pair, since the combined offset needs both. The factor c scales
    // right ascension to the declination's scale: with c = 0.5, means of 0.006 and 0.004 become
    // 0.003 and 0.004, giving an angular position of 0.005.
    if (ra && dec) {
        out.right_ascension = c * ra->mean;
        out.right_ascension_slope = c * ra->slope;
        out.declination = dec->mean;
        out.declination_slope = dec->slope;
        out.angular_position = std::sqrt(*out.right_ascension * *out.right_ascension + dec->mean * dec->mean);
        out.angular_rate =
            std::sqrt(*out.right_ascension_slope * *out.right_ascension_slope + dec->slope * dec->slope);
        any = true;
    }
    if (const auto range = series(residuals, t, &ObservationResidual::range)) {
        out.range = range->mean;
        out.range_slope = range->slope;
        any = true;
    }
    // Only the mean is kept, yet series still needs epochs that spread, so a range rate without
    // them is dropped too.
    if (const auto rate = series(residuals, t, &ObservationResidual::range_rate)) {
        out.range_rate = rate->mean;
        any = true;
    }
    if (const auto tdoa = series(residuals, t, &ObservationResidual::tdoa)) {
        out.tdoa = tdoa->mean;
        out.tdoa_slope = tdoa->slope;
        any = true;
    }
    if (const auto fdoa = series(residuals, t, &ObservationResidual::fdoa)) {
        out.fdoa = fdoa->mean;
        out.fdoa_slope = fdoa->slope;
        any = true;
    }
    if (!any) return std::nullopt;
    out.observation_count = n;
    out.mid_epoch = residuals.front().epoch;
    // Halfway between the first and last offsets by position: 0 and 120 s move the epoch 60 s past
    // the first residual's. A NaN leaves it at that first epoch.
    const double half = (t.front() + t.back()) / 2.0;
    if (!std::isnan(half)) out.mid_epoch = time::add_span(out.mid_epoch, time::TimeSpan::from_seconds(half));
    return out;
}

GatedComponents gated_components(const TrackletResidual& r, const TrackletAssociationConfig& c) noexcept {
    GatedComponents list;
    add(list, r.angular_position, c.high_angle, c.medium_angle, c.low_angle);
    add(list, r.angular_rate, c.high_angle_rate, c.medium_angle_rate, c.low_angle_rate);
    add(list, r.range, c.high_range, c.medium_range, c.low_range);
    add(list, r.range_slope, c.high_range_slope, c.medium_range_slope, c.low_range_slope);
    add(list, r.range_rate, c.high_range_rate, c.medium_range_rate, c.low_range_rate);
    add(list, r.tdoa, c.high_tdoa, c.medium_tdoa, c.low_tdoa);
    add(list, r.tdoa_slope, c.high_tdoa_slope, c.medium_tdoa_slope, c.low_tdoa_slope);
    add_optional(list, r.fdoa, c.high_fdoa, c.medium_fdoa, c.low_fdoa);
    add_optional(list, r.fdoa_slope, c.high_fdoa_slope, c.medium_fdoa_slope, c.low_fdoa_slope);
    return list;
}

// The worst component sets the grade, and one beyond its low threshold rejects the whole set, as
// does a NaN offset, which fails each comparison. With high/medium/low of 1/3/5 and 1/2/4, offsets
// 2 and 0.5 grade Medium and High, so the result is Medium with a normalized offset of max(0.4,
// 0.125) = 0.4.
std::optional<std::pair<AssociationConfidence, double>> grade_components(
    std::span<const GatedComponent> components) noexcept {
    if (components.empty()) return std::nullopt;
    AssociationConfidence worst = AssociationConfidence::High;
    double normalized = 0.0;
    for (const GatedComponent& g : components) {
        AssociationConfidence grade;
        if (g.offset <= g.high) {
            grade = AssociationConfidence::High;
        } else if (g.offset <= g.medium) {
            grade = AssociationConfidence::Medium;
        } else if (g.offset <= g.low) {
            grade = AssociationConfidence::Low;
        } else {
            return std::nullopt;
        }
        // High, Medium, Low are declared best first.
        if (static_cast<int>(grade) > static_cast<int>(worst)) worst = grade;
        // A low threshold of zero can't be divided by, so the raw offset stands in.
        normalized = std::max(normalized, g.low > 0.0 ? g.offset / g.low : g.offset);
    }
    return std::pair{worst, normalized};
}

Result<std::vector<ScoredAssociation>, std::string> score_tracklet(const Tracklet& tracklet,
                                                                   std::span<const SatelliteEntry> entries,
                                                                   const TrackletAssociationConfig& config) {
    // Observations that cannot be brought into TEME fail the call with the conversion's text: an
    // empty list would read as "matches nothing".
    auto prepared = bodies::PreparedObservations::make(tracklet.observations);
    if (!prepared) return Err{std::move(prepared).error()};
    auto geometry = tracklet_correlation::prepare_arc_geometry(tracklet.observations);
    if (!geometry) return Err{std::move(geometry).error()};

    // One slot per entry lets each task write only its own element without a lock, and keeps the
    // results in entry order however the tasks are scheduled.
    std::vector<std::optional<ScoredAssociation>> slots(entries.size());
    core::parallel_for(entries.size(), [&](std::size_t i) {
        const SatelliteEntry& entry = entries[i];
        if (entry.id == nullptr || entry.satellite == nullptr) return;
        auto residuals = bodies::satellite::residuals_for_prepared(*entry.satellite, *prepared);
        // A failure here concerns this satellite alone, so it is skipped and the others are still
        // scored.
        if (!residuals) return;
        // Residuals come back in input order, though computed from the epoch-sorted list, and so
        // line up with offsets taken from the tracklet's own list.
        auto residual = reduce_residual_series(*residuals, geometry->epoch_offsets, geometry->declination_cosine);
        if (!residual) return;
        const auto grade = grade_components(gated_components(*residual, config).view());
        if (!grade) return;
        slots[i] = ScoredAssociation{{*entry.id, std::move(*residual), grade->first}, grade->second};
    });
    std::vector<ScoredAssociation> scored;
    for (auto& slot : slots) {
        if (slot) scored.push_back(std::move(*slot));
    }
    return scored;
}

Result<std::vector<TrackletAssociation>, std::string> associate_tracklet(const Tracklet& tracklet,
                                                                         std::span<const SatelliteEntry> entries,
                                                                         const TrackletAssociationConfig& config) {
    auto scored = score_tracklet(tracklet, entries, config);
    if (!scored) return Err{std::move(scored).error()};
    // The smallest normalized offset comes first, and the stable sort leaves ties in entry order.
    // strong_order ranks every double, NaN included, so the comparison meets the sort's ordering
    // requirement.
    std::stable_sort(scored->begin(), scored->end(), [](const ScoredAssociation& a, const ScoredAssociation& b) {
        return std::strong_order(a.normalized_offset, b.normalized_offset) < 0;
    });
    std::vector<TrackletAssociation> out;
    out.reserve(scored->size());
    // The normalized offset serves only the ranking and is dropped here; callers needing it use
    // score_tracklet.
    for (ScoredAssociation& s : *scored) out.push_back(std::move(s.association));
    return out;
}

}  // namespace tracklet_association
}  // namespace velunor::estimation
