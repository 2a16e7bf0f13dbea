#include "math/random.hpp"

#include <cmath>

namespace velunor::math {

double standard_normal(std::uint64_t& state) noexcept {
    constexpr double two_pi = 6.283185307179586;
    for (;;) {
        const double u1 = uniform_unit(state);
        const double u2 = uniform_unit(state);
        // ln(u1) must stay finite; such rounds are astronomically rare, never biased.
        if (u1 <= 1e-300) {
            continue;
        }
        return std::sqrt(-2.0 * std::log(u1)) * std::cos(two_pi * u2);
    }
}

}  // namespace velunor::math
