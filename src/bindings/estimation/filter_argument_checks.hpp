// The float arguments the filters' tuning methods take, checked before anything is stored: a NaN
// gate, scale or bound would otherwise be swallowed by the comparisons and clamps that read it.
#pragma once

#include <optional>
#include <string>

#include "core/result.hpp"
#include "core/value_checks.hpp"

namespace velunor::bindings::filter_argument_checks {

// A chi-square gate: >= 0, +inf for no gate at all (None disables it as well).
[[nodiscard]] inline Status<std::string> gate(const char* name, const std::optional<double>& value) {
    if (!value) return Unit{};
    return core::check_non_negative_or_infinite(name, *value);
}

// The adaptive process-noise bounds and step exponent.
[[nodiscard]] inline Status<std::string> adaptive_parameters(double scale_min, double scale_max, double ewma) {
    if (auto ok = core::check_non_negative("scale_min", scale_min); !ok) return ok;
    if (auto ok = core::check_positive_or_infinite("scale_max", scale_max); !ok) return ok;
    return core::check_finite("ewma", ewma);
}

}  // namespace velunor::bindings::filter_argument_checks
