/*
 * Formats numbers and state indices for the filter's error messages.
 */
#include "estimation/kalman/ukf_text.hpp"

#include <fmt/format.h>

#include "elements/exponent_text.hpp"
#include "estimation/kalman/equinoctial_state.hpp"

namespace velunor::estimation::unscented_kalman_filter {

std::string mjd_text(const time::ModifiedJulianDate& epoch) { return kalman_common::mjd_text(epoch); }

// The helper appends to its string, so it starts from an empty one.
std::string exponent_text(double value) {
    std::string out;
    append_exponent_fixed(out, value, 6);
    return out;
}

std::string fixed6(double value) { return fmt::format("{:.6f}", value); }

// Indices 6 and 7 share one name, because which coefficient sits at 6 depends on the estimation
// flags, unknown here. The returned literals live for the whole program and must not be freed.
const char* state_element_name(std::size_t index) noexcept {
    switch (index) {
        case 0: return "semi-major axis `a`";
        case 1: return "eccentricity vector `af`";
        case 2: return "eccentricity vector `ag`";
        case 3: return "node vector `chi`";
        case 4: return "node vector `psi`";
        case 5: return "mean longitude `L`";
        default: return "drag / SRP parameter";
    }
}

}  // namespace velunor::estimation::unscented_kalman_filter
