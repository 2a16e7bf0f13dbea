// The host side of double-single values: how a double travels to a kernel as two floats and how a
// kernel's pair comes back as one double.
#pragma once

namespace velunor::gpu {

struct DsPair {
    float hi;
    float lo;
};

// hi = v rounded to float; lo = (v - hi), computed in double, rounded to float.
[[nodiscard]] constexpr DsPair ds_split(double value) noexcept {
    const auto hi = static_cast<float>(value);
    return {hi, static_cast<float>(value - static_cast<double>(hi))};
}

// hi + lo evaluated in double.
[[nodiscard]] constexpr double ds_join(DsPair pair) noexcept {
    return static_cast<double>(pair.hi) + static_cast<double>(pair.lo);
}

}  // namespace velunor::gpu
