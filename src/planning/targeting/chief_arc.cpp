/*
 * Propagates a chief through a set of epochs once and keeps its TEME state and RIC axes at each.
 * The epochs, states and triads are parallel arrays sharing one index: the build fills them in
 * step, and the lookups find the index by binary search and read the other arrays with it. A
 * lookup for an epoch that is not held returns an empty optional.
 */
#include "planning/targeting/chief_arc.hpp"

#include <algorithm>
#include <utility>

#include "objects/satellite/satellite.hpp"
#include "frames/transform.hpp"

namespace velunor::propagation::targeting {

Result<ChiefArc, TargetingError> ChiefArc::build(const bodies::Satellite& chief,
                                                  std::span<const time::ModifiedJulianDate> epochs) {
    // An empty request returns before the chief is cloned.
    if (epochs.empty()) return ChiefArc{};
    return build_with(chief.clone(), epochs);
}

Result<ChiefArc, TargetingError> ChiefArc::build_with(bodies::Satellite walker,
                                                       std::span<const time::ModifiedJulianDate> epochs) {
    ChiefArc arc;
    arc.epochs_.assign(epochs.begin(), epochs.end());
    std::sort(arc.epochs_.begin(), arc.epochs_.end());
    // std::unique drops only adjacent duplicates, so the sort must come first. Epochs C, A, B, A
    // become A, B, C, which also gives find_epoch the strictly ascending order it searches.
    arc.epochs_.erase(std::unique(arc.epochs_.begin(), arc.epochs_.end()), arc.epochs_.end());
    if (arc.epochs_.empty()) return arc;

    // One private copy walks the epochs forward: an integrating chief continues from the state of
    // the previous epoch instead of starting over for each one.
    arc.states_.reserve(arc.epochs_.size());
    arc.triads_.reserve(arc.epochs_.size());
    for (const auto& epoch : arc.epochs_) {
        auto state = walker.get_state_at_epoch(epoch, core::ReferenceFrame::TEME);
        if (!state) return Err(TargetingError(ChiefPropagationFailed{state.error().display()}));
        if (!state->velocity) return Err(TargetingError(MissingVelocity{}));
        auto triad = frames::rotations::ric_rotation_from_state(state->position.inner,
                                                                 state->velocity->inner);
        // Axes can be undefined even with a velocity present, as when it is parallel to the
        // position; this reports the same error as a missing velocity.
        if (!triad) return Err(TargetingError(MissingVelocity{}));
        // State and triad are stored only after both have succeeded, which keeps their indices
        // aligned with the epochs.
        arc.states_.push_back(std::move(*state));
        arc.triads_.push_back(*triad);
    }
    arc.propagation_count_ = arc.epochs_.size();
    return arc;
}

std::optional<std::size_t> ChiefArc::find_epoch(const time::ModifiedJulianDate& epoch) const noexcept {
    const auto found = std::lower_bound(epochs_.begin(), epochs_.end(), epoch);
    // lower_bound yields the first epoch not before the one sought, which may be a later one, so
    // equality has to be confirmed.
    if (found == epochs_.end() || !(*found == epoch)) return std::nullopt;
    return static_cast<std::size_t>(found - epochs_.begin());
}

std::optional<elements::CartesianState> ChiefArc::get_state_at_epoch(const time::ModifiedJulianDate& epoch) const {
    const auto index = find_epoch(epoch);
    if (!index) return std::nullopt;
    return states_[*index];
}

std::optional<elements::CartesianVector> ChiefArc::to_inertial(const time::ModifiedJulianDate& epoch,
                                                               const elements::CartesianVector& ric) const noexcept {
    const auto index = find_epoch(epoch);
    if (!index) return std::nullopt;
    // The triad's rows are R̂, Î, Ĉ: the inertial vector is ric.x R̂ + ric.y Î + ric.z Ĉ.
    const frames::Matrix3& q = triads_[*index];
    elements::CartesianVector out{};
    for (std::size_t j = 0; j < 3; ++j) {
        // Indexing q[row][j] with j fixed applies the transpose of the triad, the inverse of a
        // rotation. A ric of (0, 1, 0) returns row 1, the in-track axis.
        out.inner[j] = ric.inner[0] * q[0][j] + ric.inner[1] * q[1][j] + ric.inner[2] * q[2][j];
    }
    return out;
}

std::string repr(const ChiefArc& arc) {
    return "ChiefArc(epochs=" + std::to_string(arc.epochs().size()) +
           ", propagation_count=" + std::to_string(arc.propagation_count()) + ")";
}

}  // namespace velunor::propagation::targeting
