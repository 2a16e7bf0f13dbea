// What the OEM KVN and XML writers share: the digits of the state numbers and the state row.
#pragma once

#include <string>

#include "core/result.hpp"
#include "elements/cartesian.hpp"
#include "schemas/ccsds/ccsds_error.hpp"

namespace velunor::schemas::ccsds {
struct OEM;
}

namespace velunor::schemas::ccsds::oem {

// Digits after the point of the fixed-form state numbers: km, km/s, km/s².
inline constexpr int kPositionDecimals = 6;
inline constexpr int kVelocityDecimals = 9;
inline constexpr int kAccelerationDecimals = 12;

// A state number in the fixed form of append_fixed with `decimals` digits after the point,
// formatted without allocating.
void append_state_number(std::string& out, double value, int decimals);

// The data line of a state, without line feed: its epoch text, then the position, the velocity
// (zeros when it has none) and, only when it has one, the acceleration, each number after a blank.
[[nodiscard]] std::string format_state_row(const elements::CartesianState& state);

// Every epoch of the message, in writing order, checked by ndm::check_writable before either
// writer writes anything.
[[nodiscard]] Status<CcsdsError> check_epochs(const OEM& message);

}  // namespace velunor::schemas::ccsds::oem
