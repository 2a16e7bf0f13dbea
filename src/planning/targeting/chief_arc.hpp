// The chief of a targeting session over the few epochs the session asks about (its burn epochs
// and its arrival): the chief is propagated once, in ascending epoch order, and the arc then
// answers exact lookups of the chief's TEME state and of its radial / in-track / cross-track
// axes. Nothing is interpolated: an epoch the arc was not built over is simply not held.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "elements/cartesian.hpp"
#include "frames/matrix3.hpp"
#include "planning/targeting/targeting_error.hpp"
#include "time/modified_julian_date.hpp"

namespace velunor::bodies {
struct Satellite;
}

namespace velunor::propagation::targeting {

class ChiefArc {
public:
    ChiefArc() = default;

    // Propagates a private copy of `chief` to every distinct epoch, in ascending stored-field
    // order (days, nanoseconds, time-system code; no conversion between systems), so that an
    // integrating propagator advances monotonically. The chief passed in is not changed. The
    // first failing epoch ends the build and nothing is kept: ChiefPropagationFailed with the
    // propagator's display text, or MissingVelocity for a state without velocity or RIC axes.
    [[nodiscard]] static Result<ChiefArc, TargetingError> build(const bodies::Satellite& chief,
                                                                 std::span<const time::ModifiedJulianDate> epochs);
    // The same, walking `walker` itself: for callers that already hold a private copy.
    [[nodiscard]] static Result<ChiefArc, TargetingError> build_with(bodies::Satellite walker,
                                                                      std::span<const time::ModifiedJulianDate> epochs);

    // The index of an epoch held exactly (days, nanoseconds and time system), by binary search.
    [[nodiscard]] std::optional<std::size_t> find_epoch(const time::ModifiedJulianDate& epoch) const noexcept;
    // A copy of the chief's TEME state at a held epoch.
    [[nodiscard]] std::optional<elements::CartesianState> get_state_at_epoch(
        const time::ModifiedJulianDate& epoch) const;
    // `ric` (components along the chief's R̂, Î, Ĉ at the epoch) in TEME components; units pass
    // through unchanged.
    [[nodiscard]] std::optional<elements::CartesianVector> to_inertial(const time::ModifiedJulianDate& epoch,
                                                                       const elements::CartesianVector& ric) const
        noexcept;

    [[nodiscard]] const std::vector<time::ModifiedJulianDate>& epochs() const noexcept { return epochs_; }
    [[nodiscard]] const std::vector<elements::CartesianState>& states() const noexcept { return states_; }
    // How many chief states the build computed: the number of distinct epochs.
    [[nodiscard]] std::uint64_t propagation_count() const noexcept { return propagation_count_; }

private:
    std::vector<time::ModifiedJulianDate> epochs_;  // strictly ascending
    std::vector<elements::CartesianState> states_;  // TEME, with velocity
    std::vector<frames::Matrix3> triads_;           // rows R̂, Î, Ĉ in TEME components
    std::uint64_t propagation_count_ = 0;
};

// ChiefArc(epochs=3, propagation_count=3)
[[nodiscard]] std::string repr(const ChiefArc& arc);

}  // namespace velunor::propagation::targeting
