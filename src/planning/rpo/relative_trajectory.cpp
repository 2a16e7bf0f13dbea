/*
 * Cuts a relative motion into segments at impulse epochs and answers for the state at an epoch.
 * The closed-form kind validates, sorts and merges its burns, then chains the coasts once, storing
 * a start vector per segment so that later queries need a single transition. The propagated kind
 * stores only boundaries and the common coverage of two borrowed arcs, and differences those arcs
 * at query time. Both supply their boundary list to the base class, which derives segment count,
 * end points and impulse epochs from it.
 */
#include "planning/rpo/relative_trajectory.hpp"

#include <algorithm>
#include <utility>

#include "frames/relative_frame.hpp"
#include "planning/targeting/epoch_seconds.hpp"

namespace velunor::propagation::rpo {

using elements::CartesianState;
using elements::CartesianVector;
using time::ModifiedJulianDate;
using targeting::ArrivalNotAfterInitial;
using targeting::BurnOutsideSpan;
using targeting::TargetingError;
using targeting::seconds_between;

// The empty case is tested first because size() - 1 would wrap around on an unsigned zero.
std::size_t RelativeTrajectory::segment_count() const noexcept {
    const auto boundaries = segment_boundaries();
    return boundaries.empty() ? 0 : boundaries.size() - 1;
}

std::optional<ModifiedJulianDate> RelativeTrajectory::start_epoch() const noexcept {
    const auto boundaries = segment_boundaries();
    if (boundaries.size() < 2) return std::nullopt;
    return boundaries.front();
}

std::optional<ModifiedJulianDate> RelativeTrajectory::end_epoch() const noexcept {
    const auto boundaries = segment_boundaries();
    if (boundaries.size() < 2) return std::nullopt;
    return boundaries.back();
}

// Two boundaries give an empty span and five give the middle three. The result points into the
// trajectory's own storage, so it must not outlive it.
std::span<const ModifiedJulianDate> RelativeTrajectory::impulse_epochs() const noexcept {
    const auto boundaries = segment_boundaries();
    if (boundaries.size() < 2) return {};
    return boundaries.subspan(1, boundaries.size() - 2);
}

Result<ClosedFormTrajectory, TargetingError> ClosedFormTrajectory::polygonal(const CartesianState& initial,
                                                                            double mean_motion,
                                                                            std::span<const RelativeBurn> burns,
                                                                            const ModifiedJulianDate& end) {
    // This check has to come first: the velocity is dereferenced further down without another
    // test.
    if (auto checked = targeting::check_relative_state(initial); !checked) return Err{std::move(checked).error()};
    const double span = seconds_between(end, initial.epoch);
    if (!(span > 0.0)) return Err{TargetingError(ArrivalNotAfterInitial{span})};

    std::vector<RelativeBurn> sorted(burns.begin(), burns.end());
    // A stable sort keeps burns of equal epoch in the caller's order, so the reported index and
    // the order of summation are predictable.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const RelativeBurn& a, const RelativeBurn& b) { return a.epoch < b.epoch; });
    for (std::size_t k = 0; k < sorted.size(); ++k) {
        const double before = seconds_between(initial.epoch, sorted[k].epoch);
        const double after = seconds_between(sorted[k].epoch, end);
        // At most one of the two is positive, and it tells how far outside the span the burn lies.
        // On a span of 0 to 600 s, a burn at 630 gives before = -630 and after = 30, so the excess
        // is 30; a burn at either end gives 0 and passes.
        const double excess = std::max(before, after);
        if (excess > 0.0) return Err{TargetingError(BurnOutsideSpan{k, excess})};
    }

    // Same stored epoch: one burn carrying the summed kick.
    std::vector<RelativeBurn> merged;
    merged.reserve(sorted.size());
    for (const RelativeBurn& burn : sorted) {
        // Comparing with the last merged burn is enough because the list is sorted. Without
        // merging, two burns at one epoch would open a segment of zero length.
        if (!merged.empty() && merged.back().epoch == burn.epoch) {
            merged.back().delta_v = merged.back().delta_v + burn.delta_v;
        } else {
            merged.push_back(burn);
        }
    }

    CartesianVector first_velocity = *initial.velocity;
    // These pointers refer to elements of merged, which must not be modified or resized while they
    // are in use.
    std::vector<const RelativeBurn*> interior;
    interior.reserve(merged.size());
    for (const RelativeBurn& burn : merged) {
        if (burn.epoch == initial.epoch) {
            first_velocity = first_velocity + burn.delta_v;
        } else if (burn.epoch < end) {
            // A burn at the end has no coast after it, so it changes no segment. With burns at 0,
            // 200, 200 and 600 on a span of 0 to 600 s, the first goes into the initial velocity,
            // the middle two become one interior burn and the last is left out, giving boundaries
            // 0, 200, 600.
            interior.push_back(&burn);
        }
    }

    ClosedFormTrajectory trajectory;
    trajectory.mean_motion_ = mean_motion;
    trajectory.boundaries_.reserve(interior.size() + 2);
    trajectory.states_.reserve(interior.size() + 1);
    trajectory.vectors_.reserve(interior.size() + 1);
    trajectory.boundaries_.push_back(initial.epoch);
    trajectory.states_.push_back(
        CartesianState{initial.epoch, initial.position, first_velocity, std::nullopt, core::ReferenceFrame::RIC});
    trajectory.vectors_.push_back(targeting::hill_state_from_static(mean_motion, initial.position, first_velocity));
    for (const RelativeBurn* burn : interior) {
        // The last boundary is still the start of the segment being left, since the burn's own
        // epoch is appended only at the end of the pass.
        const double dt = seconds_between(burn->epoch, trajectory.boundaries_.back());
        CartesianState state = targeting::ClohessyWiltshireModel::propagate_state(
            mean_motion, trajectory.vectors_.back(), dt, burn->epoch);
        // The kick is added before the vector is built, so the stored vector describes the motion
        // after the burn; the position carries over unchanged. The vector must also be taken
        // before the state is moved away.
        state.velocity = *state.velocity + burn->delta_v;
        trajectory.vectors_.push_back(targeting::hill_state_from_static(mean_motion, state.position, *state.velocity));
        trajectory.states_.push_back(std::move(state));
        trajectory.boundaries_.push_back(burn->epoch);
    }
    trajectory.boundaries_.push_back(end);
    return trajectory;
}

std::optional<CartesianState> ClosedFormTrajectory::relative_state_at(std::size_t segment,
                                                                      const ModifiedJulianDate& epoch) const {
    // There is one vector fewer than boundaries, so the index of the final boundary is refused
    // too.
    if (segment >= boundaries_.size() || segment >= vectors_.size()) return std::nullopt;
    const double dt = seconds_between(epoch, boundaries_[segment]);
    return targeting::ClohessyWiltshireModel::propagate_state(mean_motion_, vectors_[segment], dt, epoch);
}

std::optional<CartesianState> PropagatedTrajectory::relative_state_at(std::size_t /*segment*/,
                                                                       const ModifiedJulianDate& epoch) const {
    // An empty coverage start means the arcs share no epoch, and then every query yields none.
    if (!coverage_start_ || epoch < *coverage_start_ || coverage_end_ < epoch) return std::nullopt;
    const auto chief = chief_->get_state_at_epoch(epoch);
    if (!chief) return std::nullopt;
    const auto chaser = chaser_->get_state_at_epoch(epoch);
    if (!chaser) return std::nullopt;
    auto relative = elements::relative_to(*chaser, *chief, frames::RelativeFrame::Rotating);
    if (!relative) return std::nullopt;
    return std::move(relative).value();
}

Result<PropagatedTrajectory, TargetingError> segment_boundaries(const elements::Ephemeris& chief,
                                                                const elements::Ephemeris& chaser,
                                                                const ModifiedJulianDate& start,
                                                                const ModifiedJulianDate& end,
                                                                std::span<const ModifiedJulianDate> burn_epochs) {
    const double span = seconds_between(end, start);
    if (!(span > 0.0)) return Err{TargetingError(ArrivalNotAfterInitial{span})};

    PropagatedTrajectory view(chief, chaser);
    view.boundaries_.reserve(burn_epochs.size() + 2);
    view.boundaries_.push_back(start);
    for (const ModifiedJulianDate& epoch : burn_epochs) {
        // Burns on either end are left out, as they would create segments of zero length.
        if (start < epoch && epoch < end) view.boundaries_.push_back(epoch);
    }
    // The start stays out of the sort and the end is appended afterwards, so both keep their
    // places. Sorting must precede unique, which removes only adjacent duplicates.
    std::sort(view.boundaries_.begin() + 1, view.boundaries_.end());
    view.boundaries_.erase(std::unique(view.boundaries_.begin() + 1, view.boundaries_.end()), view.boundaries_.end());
    view.boundaries_.push_back(end);

    // Coverage is the overlap of the arcs and may be narrower than the requested span: 0 to 1000 s
    // and 100 to 900 s give 100 to 900. With an empty arc or no overlap the view is still
    // returned, but it answers no query. Reading the front and back states relies on both arcs
    // being in time order.
    if (!chief.states.empty() && !chaser.states.empty()) {
        const ModifiedJulianDate first = std::max(chief.states.front().epoch, chaser.states.front().epoch);
        const ModifiedJulianDate last = std::min(chief.states.back().epoch, chaser.states.back().epoch);
        if (!(last < first)) {
            view.coverage_start_ = first;
            view.coverage_end_ = last;
        }
    }
    return view;
}

}  // namespace velunor::propagation::rpo
