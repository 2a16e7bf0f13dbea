// The Satellite record's own operations.
#include "bodies/satellite/satellite.hpp"

#include "elements/ephemeris/ephemeris.hpp"

namespace velunor::bodies {

std::int32_t Satellite::ephemeris_norad_id() const noexcept {
    // The ephemeris field is signed 32-bit; a larger override is stored as its bit pattern.
    return norad_id ? static_cast<std::int32_t>(*norad_id) : elements::kDefaultNoradId;
}

Satellite Satellite::with_cartesian_state(elements::CartesianState state) const {
    Satellite copy = *this;
    copy.cartesian_state = std::move(state);
    return copy;
}

}  // namespace velunor::bodies
