// The chaser's motion relative to the chief over one closed span cut into coasts at impulse
// epochs. Every proximity-operations scan reads it through RelativeTrajectory: the closed-form
// kind chains Clohessy-Wiltshire coasts, the propagated kind differences two numerical arcs.
// States handed out are tagged RIC in the static velocity convention (the inertial velocity
// difference rotated onto the chief's RIC axes).
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "core/result.hpp"
#include "elements/cartesian.hpp"
#include "elements/ephemeris/ephemeris.hpp"
#include "planning/targeting/clohessy_wiltshire.hpp"
#include "planning/targeting/targeting_error.hpp"
#include "time/modified_julian_date.hpp"

namespace velunor::propagation::rpo {

class RelativeTrajectory {
public:
    virtual ~RelativeTrajectory() = default;

    // Start, impulse epochs, end: ascending in stored-field order.
    [[nodiscard]] virtual std::span<const time::ModifiedJulianDate> segment_boundaries() const noexcept = 0;
    // The chaser relative to the chief at `epoch`, evaluated on `segment`; none when the
    // trajectory cannot answer there.
    [[nodiscard]] virtual std::optional<elements::CartesianState> relative_state_at(
        std::size_t segment, const time::ModifiedJulianDate& epoch) const = 0;

    // Boundaries minus one; 0 for fewer than two boundaries.
    [[nodiscard]] std::size_t segment_count() const noexcept;
    // First and last boundaries; none for fewer than two.
    [[nodiscard]] std::optional<time::ModifiedJulianDate> start_epoch() const noexcept;
    [[nodiscard]] std::optional<time::ModifiedJulianDate> end_epoch() const noexcept;
    // The boundaries strictly between the first and the last.
    [[nodiscard]] std::span<const time::ModifiedJulianDate> impulse_epochs() const noexcept;

protected:
    RelativeTrajectory() = default;
    RelativeTrajectory(const RelativeTrajectory&) = default;
    RelativeTrajectory(RelativeTrajectory&&) = default;
    RelativeTrajectory& operator=(const RelativeTrajectory&) = default;
    RelativeTrajectory& operator=(RelativeTrajectory&&) = default;
};

// An impulse: a delta-v [km/s] in RIC axes at its own epoch, static convention.
struct RelativeBurn {
    time::ModifiedJulianDate epoch{};
    elements::CartesianVector delta_v{};
    bool operator==(const RelativeBurn&) const = default;
};

// Clohessy-Wiltshire coasts joined by exact velocity kicks. Each segment keeps its starting
// state (after the burn that opens it) in both velocity conventions, so an evaluation anywhere
// is one transition off that segment's own vector.
class ClosedFormTrajectory final : public RelativeTrajectory {
public:
    // From a RIC state with velocity, mean motion n [rad/s], burns in any order, to `end`.
    // Checks in order: StateNotRic, MissingVelocity, ArrivalNotAfterInitial (span in seconds),
    // BurnOutsideSpan (sorted index, excess in seconds). Burns at one stored epoch are summed;
    // one at the initial epoch kicks the first segment, one at or after the end is dropped. Epoch
    // differences across time systems without tables throw time::EpochSubtractionError.
    [[nodiscard]] static Result<ClosedFormTrajectory, targeting::TargetingError> polygonal(
        const elements::CartesianState& initial, double mean_motion, std::span<const RelativeBurn> burns,
        const time::ModifiedJulianDate& end);

    [[nodiscard]] std::span<const time::ModifiedJulianDate> segment_boundaries() const noexcept override {
        return boundaries_;
    }
    // Segment k's vector carried over epoch - boundary k (negative spans extrapolate back);
    // none when k names no segment.
    [[nodiscard]] std::optional<elements::CartesianState> relative_state_at(
        std::size_t segment, const time::ModifiedJulianDate& epoch) const override;

    [[nodiscard]] const std::vector<elements::CartesianState>& segment_states() const noexcept { return states_; }
    [[nodiscard]] const std::vector<targeting::HillState>& segment_vectors() const noexcept { return vectors_; }
    [[nodiscard]] double mean_motion() const noexcept { return mean_motion_; }

    bool operator==(const ClosedFormTrajectory&) const = default;

private:
    std::vector<time::ModifiedJulianDate> boundaries_;
    std::vector<elements::CartesianState> states_;
    std::vector<targeting::HillState> vectors_;
    double mean_motion_ = 0.0;
};

// A borrowed view of two numerical arcs (chief and chaser, one inertial frame) cut at burn
// epochs. The arcs must outlive the view; building one copies only the boundary list.
class PropagatedTrajectory final : public RelativeTrajectory {
public:
    [[nodiscard]] std::span<const time::ModifiedJulianDate> segment_boundaries() const noexcept override {
        return boundaries_;
    }
    // The segment is ignored: the arcs are differenced at `epoch` inside their common coverage
    // (ends included) and rotated onto the chief's RIC axes; none outside it or on any failure.
    [[nodiscard]] std::optional<elements::CartesianState> relative_state_at(
        std::size_t segment, const time::ModifiedJulianDate& epoch) const override;

    [[nodiscard]] const std::optional<time::ModifiedJulianDate>& coverage_start() const noexcept {
        return coverage_start_;
    }
    [[nodiscard]] const time::ModifiedJulianDate& coverage_end() const noexcept { return coverage_end_; }

private:
    friend Result<PropagatedTrajectory, targeting::TargetingError> segment_boundaries(
        const elements::Ephemeris& chief, const elements::Ephemeris& chaser, const time::ModifiedJulianDate& start,
        const time::ModifiedJulianDate& end, std::span<const time::ModifiedJulianDate> burn_epochs);

    PropagatedTrajectory(const elements::Ephemeris& chief, const elements::Ephemeris& chaser)
        : chief_(&chief), chaser_(&chaser) {}

    std::vector<time::ModifiedJulianDate> boundaries_;
    std::optional<time::ModifiedJulianDate> coverage_start_;
    time::ModifiedJulianDate coverage_end_{};
    const elements::Ephemeris* chief_;
    const elements::Ephemeris* chaser_;
};

// The propagated view over [start, end] cut at the burn epochs strictly inside (sorted, exact
// duplicates removed, input order irrelevant). ArrivalNotAfterInitial when end - start is not
// strictly positive.
[[nodiscard]] Result<PropagatedTrajectory, targeting::TargetingError> segment_boundaries(
    const elements::Ephemeris& chief, const elements::Ephemeris& chaser, const time::ModifiedJulianDate& start,
    const time::ModifiedJulianDate& end, std::span<const time::ModifiedJulianDate> burn_epochs);

}  // namespace velunor::propagation::rpo
