// The check of the epoch list every get_states_at_epochs entry makes before propagating.
#pragma once

#include <span>
#include <string>

#include "core/result.hpp"
#include "time/modified_julian_date.hpp"

namespace velunor::propagation {

enum class EpochListError { Empty, NotIncreasing };

[[nodiscard]] std::string display(EpochListError error);

// At least one epoch, each strictly later than the one before it. Epochs compare by their stored
// days, nanoseconds and time-system order, with nothing converted.
[[nodiscard]] Status<EpochListError> validate_states_at_epochs_input(std::span<const time::ModifiedJulianDate> epochs);

}  // namespace velunor::propagation
