/*
 * Cuts one formation group into segments, then into the groups and orphans that are reported. The
 * first observation fixes the axis, all observations are checked for what that axis needs, the
 * configured strategy fills a Segmenter, and its finalize step splits long segments, drops short
 * ones and lists what is left over. The Segmenter works in positions relative to the group's
 * start, and only finalize adds the start back. An epoch failure does not stop a loop: it is
 * remembered and becomes an error once cutting or finalizing has ended.
 */
#include "estimation/tracklet_segmentation.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <variant>

#include "elements/iod_common.hpp"
#include "math/angles.hpp"
#include "estimation/regime_cascade.hpp"
#include "eop/epoch_numbers.hpp"
#include "eop/time_conversions.hpp"

namespace velunor::estimation::tracklet_formation {

std::optional<MeasurementAxis> measurement_axis(const Observation& observation) noexcept {
    const auto& e = observation.topocentric_state.elements;
    const bool signal = observation.signal_measurement.has_value();
    if (e.right_ascension && e.declination) {
        if (!signal || e.range) return MeasurementAxis::Angles;
        return std::nullopt;
    }
    // A lone angle also rules out the two range axes: an observation with a declination and a
    // range but no right ascension has no axis at all.
    if (e.right_ascension || e.declination || signal) return std::nullopt;
    if (e.range) return MeasurementAxis::Range;
    if (e.range_rate) return MeasurementAxis::RangeRate;
    return std::nullopt;
}

Result<double, std::string> seconds_between(const time::ModifiedJulianDate& b, const time::ModifiedJulianDate& a) {
    // A canonical pair is differenced directly, with no error to handle. Other pairs take the
    // route that can fail, and whatever its error says is replaced by one fixed text.
    if (time::canonical_pair(b, a)) return time::in_seconds(time::canonical_difference(b, a));
    auto span = time::difference(b, a);
    if (!span) return Err{std::string(iod::kEpochDifferenceFailure)};
    return time::in_seconds(*span);
}

double angular_separation(double alpha1, double delta1, double alpha2, double delta2) noexcept {
    const double sd = std::sin((delta2 - delta1) / 2.0);
    const double sa = std::sin((alpha2 - alpha1) / 2.0);
    // The angles enter only through squared sines of half differences and through cosines of
    // declination, so a right ascension that is off by a full turn gives the same separation. The
    // extrapolation in extend_by_motion_continuity relies on this.
    const double haversine = sd * sd + std::cos(delta1) * std::cos(delta2) * sa * sa;
    // Rounding can lift the root slightly above 1 for nearly opposite directions, and asin would
    // then return NaN.
    return 2.0 * std::asin(std::min(1.0, std::sqrt(haversine)));
}

namespace {

using F = TrackletFormation;
// As a gap or a sigma factor this switches the test off, because no finite value exceeds it.
constexpr double kUnbounded = std::numeric_limits<double>::infinity();

bool usable(const std::optional<double>& noise) noexcept { return noise && std::isfinite(*noise) && *noise > 0.0; }


// Per-thread working lists of the segmenter, reused from call to call so that segmenting many
// formation groups allocates only for the results.
struct SegmentScratch {
    // Relative positions of all segments, back to back; the tail after the last entry of `ends` is
    // the open segment.
    std::vector<std::size_t> members;
    // One past each closed segment's last entry in `members`.
    std::vector<std::size_t> ends;
    // One flag per group position, set once finalize has reported it in a group or as a short arc.
    std::vector<unsigned char> placed;
};

// All calls on one thread share these lists, so only one Segmenter may be in use per thread at a
// time: constructing a second one clears the segments of the first.
SegmentScratch& segment_scratch() {
    thread_local SegmentScratch scratch;
    return scratch;
}

// The working state of one call: the formation group, the segments closed so far (relative
// positions back to back) and the first epoch failure met.
class Segmenter {
public:
    Segmenter(std::span<const Observation> pool, std::size_t start, std::size_t end, SegmentScratch& scratch)
        : group_(pool.subspan(start, end - start)),
          members_(scratch.members),
          ends_(scratch.ends),
          placed_(scratch.placed) {
        // Clearing drops the previous call's segments but keeps the capacity. The placed flags are
        // reset in finalize, where the group size is applied.
        members_.clear();
        ends_.clear();
    }

    [[nodiscard]] std::size_t size() const noexcept { return group_.size(); }
    [[nodiscard]] const Observation& at(std::size_t i) const noexcept { return group_[i]; }
    [[nodiscard]] std::span<const Observation> group() const noexcept { return group_; }
    [[nodiscard]] const std::string& failure() const noexcept { return failure_; }

    // dt(j, i) in seconds; a failed conversion is kept and reads as 0 until the call gives up.
    double dt(std::size_t j, std::size_t i) {
        const auto& b = group_[j].topocentric_state.epoch;
        const auto& a = group_[i].topocentric_state.epoch;
        if (time::canonical_pair(b, a)) return time::in_seconds(time::canonical_difference(b, a));
        auto seconds = seconds_between(b, a);
        if (!seconds) {
            // Only the first failure is kept. The 0 returned below exceeds no nonnegative gap and
            // gives no positive span, so the loops run on to their end, and segment_observations
            // discards their result.
            if (failure_.empty()) failure_ = std::move(seconds).error();
            return 0.0;
        }
        return *seconds;
    }

    // Dereferences without a check, as delta does; missing_measurement must have passed for the
    // angular axis first.
    double alpha(std::size_t i) const noexcept { return *group_[i].topocentric_state.elements.right_ascension; }
    double delta(std::size_t i) const noexcept { return *group_[i].topocentric_state.elements.declination; }

    void push(std::size_t relative) { members_.push_back(relative); }
    void close() {
        // Closes only when something was pushed since the last end, so an empty segment never
        // arises and a repeated call does nothing.
        if (ends_.empty() ? !members_.empty() : ends_.back() != members_.size()) ends_.push_back(members_.size());
    }
    std::size_t open_size() const noexcept { return members_.size() - (ends_.empty() ? 0 : ends_.back()); }
    // Needs a non-empty open segment. Right after close() this would index past the end, which is
    // why the cutting loops push the next position immediately after closing.
    std::size_t open_first() const noexcept { return members_[ends_.empty() ? 0 : ends_.back()]; }
    std::size_t open_last() const noexcept { return members_.back(); }

    // Range or range-rate cut along a straight line through the segment's first and last members.
    void axis_cut(MeasurementAxis axis, double gap, double k) {
        const auto value = [&](std::size_t i) {
            const auto& e = group_[i].topocentric_state.elements;
            return axis == MeasurementAxis::Range ? *e.range : *e.range_rate;
        };
        const auto& sensor = group_.front().sensor;
        const auto& noise = axis == MeasurementAxis::Range ? sensor.range_noise : sensor.range_rate_noise;
        const double fallback = axis == MeasurementAxis::Range ? kDefaultRangeNoise : kDefaultRangeRateNoise;
        // The first observation's sensor sets the noise for the whole group.
        const double sigma = usable(noise) ? *noise : fallback;
        const double threshold = k * sigma;
        push(0);
        for (std::size_t p = 1; p < group_.size(); ++p) {
            const std::size_t last = open_last();
            const std::size_t first = open_first();
            bool cut = dt(p, last) > gap;
            // A line needs two members, so the second member of a segment is tested by the gap
            // alone.
            if (!cut && open_size() >= 2) {
                const double span = dt(last, first);
                // Members that share one epoch define no rate; the position then joins without a
                // prediction test.
                if (span > 0.0) {
                    // The line runs from the first to the latest member, so its baseline grows
                    // with the segment. With 1000 km at 0 s and 1010 km at 10 s, the prediction at
                    // 20 s is 1020 km; for a noise of 0.1 km and k = 5, 1020.4 km stays and 1020.6
                    // km starts a new segment.
                    const double predicted = value(first) + (value(last) - value(first)) / span * dt(p, first);
                    cut = std::abs(value(p) - predicted) > threshold;
                }
            }
            if (cut) close();
            push(p);
        }
        close();
    }

    void fixed_thresholds(double gap, double max_jump) {
        push(0);
        for (std::size_t p = 1; p < group_.size(); ++p) {
            const std::size_t last = open_last();
            // Each observation is compared only with the one before it, so a steady drift in small
            // steps is never cut, however far it leads.
            if (dt(p, last) > gap || angular_separation(alpha(last), delta(last), alpha(p), delta(p)) > max_jump) {
                close();
            }
            push(p);
        }
        close();
    }

    // Greedy extension over the relative positions [begin, end) by constant angular rates through
    // the segment's first and last members.
    void extend_by_motion_continuity(std::size_t begin, std::size_t end, double gap, double k) {
        if (begin >= end) return;
        // The gate is an angle in radians, taken from the noise of the first observation in this
        // run; under two_pass each bucket therefore has its own.
        const double gate = k * angular_noise(group_[begin]);
        push(begin);
        for (std::size_t p = begin + 1; p < end; ++p) {
            const std::size_t last = open_last();
            const std::size_t first = open_first();
            bool cut = dt(p, last) > gap;
            if (!cut && open_size() >= 2) {
                const double span = dt(last, first);
                if (span > 0.0) {
                    const double elapsed = dt(p, first);
                    const double predicted_delta = delta(first) + (delta(last) - delta(first)) / span * elapsed;
                    // Takes the short way across the 0/2π seam: from 6.28 to 0.01 rad the raw
                    // difference is −6.27, the wrapped one about +0.013. Without it the rate would
                    // point backwards around the whole circle.
                    const double w = math::wrap_delta_angle(alpha(last) - alpha(first));
                    const double predicted_alpha = alpha(first) + w / span * elapsed;
                    cut = angular_separation(alpha(p), delta(p), predicted_alpha, predicted_delta) > gate;
                }
            }
            if (cut) close();
            push(p);
        }
        close();
    }

    void two_pass(double coarse_gap, double k) {
        std::size_t bucket = 0;
        for (std::size_t p = 1; p <= group_.size(); ++p) {
            // The extra turn at p == size closes the last bucket, and testing it first keeps dt
            // from reading past the group.
            if (p == group_.size() || dt(p, p - 1) > coarse_gap) {
                // No gap limit is needed here, as neighbours within a bucket are already no
                // further apart than the coarse gap.
                extend_by_motion_continuity(bucket, p, kUnbounded, k);
                bucket = p;
            }
        }
    }

    void add_segments(const std::vector<std::vector<std::size_t>>& segments) {
        for (const auto& segment : segments) {
            // Positions that the tracker put in no segment are never pushed; finalize reports them
            // as unsegmented.
            for (std::size_t p : segment) push(p);
            close();
        }
    }

    // The duration split, the minimum and the orphans; positions become absolute.
    SegmentationResult finalize(double max_duration, std::size_t minimum, std::size_t start) {
        SegmentationResult result;
        result.members.reserve(members_.size());
        std::vector<unsigned char>& placed = placed_;
        placed.assign(group_.size(), 0);
        const auto place = [&](std::span<const std::size_t> members) {
            // Marked before the size test, so members of a short arc are not reported a second
            // time as unsegmented below.
            for (std::size_t p : members) placed[p] = 1;
            if (members.size() >= minimum) {
                for (std::size_t p : members) result.members.push_back(p + start);
                result.group_ends.push_back(result.members.size());
            } else {
                for (std::size_t p : members) {
                    result.orphans.emplace_back(p + start, TrackletOrphanReason::ArcBelowMinimum);
                }
            }
        };
        std::size_t begin = 0;
        for (std::size_t end : ends_) {
            // A view into the member list, so nothing may be pushed to that list while the windows
            // are cut.
            const std::span<const std::size_t> segment(members_.data() + begin, end - begin);
            begin = end;
            if (segment.size() >= 2 && dt(segment.back(), segment.front()) > max_duration) {
                std::size_t window = 0;
                while (window < segment.size()) {
                    // Each window holds at least its first member, which guarantees progress. The
                    // window is anchored at that member: times 0, 40, 70 and 110 s with a limit of
                    // 60 s give {0, 40} and {70, 110}.
                    std::size_t next = window + 1;
                    while (next < segment.size() && dt(segment[next], segment[window]) <= max_duration) ++next;
                    place(segment.subspan(window, next - window));
                    window = next;
                }
            } else {
                place(segment);
            }
        }
        for (std::size_t p = 0; p < group_.size(); ++p) {
            if (!placed[p]) result.orphans.emplace_back(p + start, TrackletOrphanReason::Unsegmented);
        }
        // Short arcs were added segment by segment and the unsegmented ones after them, so the
        // promised ascending order needs this sort.
        std::sort(result.orphans.begin(), result.orphans.end(),
                  [](const auto& a, const auto& b) { return a.first < b.first; });
        return result;
    }

private:
    std::span<const Observation> group_;
    std::vector<std::size_t>& members_;
    std::vector<std::size_t>& ends_;
    std::vector<unsigned char>& placed_;
    std::string failure_;
};

// The text of the first observation that lacks what the axis needs, or empty.
std::string_view missing_measurement(std::span<const Observation> group, MeasurementAxis axis) {
    // Stops at the first observation with a gap in its data; within one observation right
    // ascension is checked before declination.
    for (const Observation& o : group) {
        const auto& e = o.topocentric_state.elements;
        switch (axis) {
            case MeasurementAxis::Angles:
                if (!e.right_ascension) return kMissingRightAscension;
                if (!e.declination) return kMissingDeclination;
                break;
            case MeasurementAxis::Range:
                if (!e.range) return kRangeRequired;
                break;
            case MeasurementAxis::RangeRate:
                if (!e.range_rate) return kRangeRateRequired;
                break;
        }
    }
    return {};
}

// The first observation's axis as segmentation reads it: range or range rate only without angles
// and signal; every other observation takes the angular path.
MeasurementAxis path_axis(const Observation& first) noexcept {
    const auto axis = measurement_axis(first);
    // An observation without any axis also falls through to the angular path. If it lacks an
    // angle, missing_measurement then turns it into an error.
    if (axis == MeasurementAxis::Range || axis == MeasurementAxis::RangeRate) return *axis;
    return MeasurementAxis::Angles;
}

}  // namespace

Result<SegmentationResult, std::string> segment_observations(std::span<const Observation> pool, std::size_t start,
                                                             std::size_t end, const TrackletFormationConfig& config,
                                                             std::size_t minimum) {
    if (start >= end) return SegmentationResult{};
    Segmenter s(pool, start, end, segment_scratch());
    const MeasurementAxis axis = path_axis(s.at(0));
    if (const auto text = missing_measurement(s.group(), axis); !text.empty()) return Err{std::string(text)};
    const auto& strategy = config.strategy.strategy;
    if (axis != MeasurementAxis::Angles) {
        double gap = 0.0;
        double k = 0.0;
        if (const auto* a = std::get_if<F::AdaptiveMotionContinuity>(&strategy)) {
            gap = time::in_seconds(a->max_gap);
            k = a->k_sigma_gate;
        } else if (const auto* f = std::get_if<F::FixedThresholds>(&strategy)) {
            gap = time::in_seconds(f->max_gap);
            // Fixed thresholds have no sigma gate, so on a range axis only the gap cuts; the
            // angular jump limit plays no part.
            k = kUnbounded;
        } else if (const auto* t = std::get_if<F::TwoPass>(&strategy)) {
            gap = time::in_seconds(t->coarse_gap);
            k = t->motion_k_sigma_gate;
        } else {
            // Off the angular axis the cascade's tracker is not run; its gap and gate feed the
            // same straight-line cut as the other strategies.
            const auto& c = std::get<F::RegimeCascade>(strategy);
            gap = time::in_seconds(c.max_gap);
            k = c.k_sigma_gate;
        }
        s.axis_cut(axis, gap, k);
    } else if (const auto* a = std::get_if<F::AdaptiveMotionContinuity>(&strategy)) {
        s.extend_by_motion_continuity(0, s.size(), time::in_seconds(a->max_gap), a->k_sigma_gate);
    } else if (const auto* f = std::get_if<F::FixedThresholds>(&strategy)) {
        s.fixed_thresholds(time::in_seconds(f->max_gap), f->max_angular_jump);
    } else if (const auto* t = std::get_if<F::TwoPass>(&strategy)) {
        s.two_pass(time::in_seconds(t->coarse_gap), t->motion_k_sigma_gate);
    } else {
        const auto& c = std::get<F::RegimeCascade>(strategy);
        auto segments = track_regime_cascade(s.group(), c, minimum);
        if (!segments) return Err{std::move(segments).error()};
        s.add_segments(*segments);
    }
    // Checked before finalize, since segments cut with a failed time difference mean nothing. The
    // second check is needed because the duration split compares pairs of epochs that cutting may
    // not have compared.
    if (!s.failure().empty()) return Err{s.failure()};
    SegmentationResult result = s.finalize(time::in_seconds(config.max_track_duration), minimum, start);
    if (!s.failure().empty()) return Err{s.failure()};
    return result;
}

}  // namespace velunor::estimation::tracklet_formation
