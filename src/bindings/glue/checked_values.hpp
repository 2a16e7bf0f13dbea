// Physical values checked where they enter a record: a constructor argument or a setter refuses a
// value outside its meaning with the one text per rule of core/value_checks, naming the argument
// (or the property):
//
//   B::checked_setter<&Thruster::thrust, "thrust", ValueRule::Positive>("Sets the thrust [N]."),
//   if (auto ok = check_value<ValueRule::Positive>("thrust", thrust); !ok) return Err{...};
//
// An optional field takes None unchecked: absence keeps the meaning its doc gives it.
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "bindings/glue/signature.hpp"
#include "core/float_text.hpp"
#include "core/result.hpp"
#include "core/value_checks.hpp"

namespace velunor::bindings {

enum class ValueRule {
    Finite,              // any finite value: a signed offset, a gain in decibels
    NonNegative,         // finite and >= 0: a sigma, a weight, a duration
    Positive,            // finite and > 0: a mass, a thrust, a tolerance, a threshold
    PositiveOrInfinite,  // > 0, where +inf means no bound
    NonNegativeOrInfinite,  // >= 0, where +inf means no bound
    Fraction,            // finite and within [0, 1]
    OpenFraction,        // within (0, 1): a confidence level
    Percent,             // finite and within [0, 100]
    HalfPi,              // an elevation or latitude, within [-pi/2, pi/2] rad
    Pi,                  // an angle between two directions, within [0, pi] rad
    FiniteOrNaN,         // finite, or NaN where the field's doc gives NaN a meaning ("not computed")
    NonNegativeOrNaN,    // >= 0, or NaN where the field's doc gives NaN a meaning
    PercentOrNaN,        // within [0, 100], or NaN where the field's doc gives NaN a meaning
};

template <ValueRule Rule>
[[nodiscard]] Status<std::string> check_value(std::string_view name, double value) {
    if constexpr (Rule == ValueRule::Finite) {
        return core::check_finite(name, value);
    } else if constexpr (Rule == ValueRule::NonNegative) {
        return core::check_non_negative(name, value);
    } else if constexpr (Rule == ValueRule::Positive) {
        return core::check_positive(name, value);
    } else if constexpr (Rule == ValueRule::PositiveOrInfinite) {
        return core::check_positive_or_infinite(name, value);
    } else if constexpr (Rule == ValueRule::NonNegativeOrInfinite) {
        return core::check_non_negative_or_infinite(name, value);
    } else if constexpr (Rule == ValueRule::Fraction) {
        return core::check_within(name, value, 0.0, 1.0, "0", "1");
    } else if constexpr (Rule == ValueRule::OpenFraction) {
        if (value > 0.0 && value < 1.0) return Unit{};
        return Err{std::string(name) + " must be in (0, 1); got " + core::float_display(value)};
    } else if constexpr (Rule == ValueRule::Percent) {
        return core::check_within(name, value, 0.0, 100.0, "0", "100", " %");
    } else if constexpr (Rule == ValueRule::HalfPi) {
        return core::check_half_pi(name, value);
    } else if constexpr (Rule == ValueRule::FiniteOrNaN) {
        if (std::isnan(value)) return Unit{};
        return core::check_finite(name, value);
    } else if constexpr (Rule == ValueRule::NonNegativeOrNaN) {
        if (std::isnan(value)) return Unit{};
        return core::check_non_negative(name, value);
    } else if constexpr (Rule == ValueRule::PercentOrNaN) {
        if (std::isnan(value)) return Unit{};
        return core::check_within(name, value, 0.0, 100.0, "0", "100", " %");
    } else {
        static_assert(Rule == ValueRule::Pi);
        return core::check_within(name, value, 0.0, 3.141592653589793, "0", "pi", " rad");
    }
}

template <ValueRule Rule>
[[nodiscard]] Status<std::string> check_value(std::string_view name, const std::optional<double>& value) {
    if (!value) return Unit{};
    return check_value<Rule>(name, *value);
}

template <ValueRule Rule, std::size_t N>
[[nodiscard]] Status<std::string> check_value(std::string_view name, const std::array<double, N>& values) {
    for (double value : values) {
        if (auto checked = check_value<Rule>(name, value); !checked) return checked;
    }
    return Unit{};
}

template <class M>
struct checked_member;
template <class C, class F>
struct checked_member<F C::*> {
    using owner = C;
    using field = F;
};

// The setter of one checked field: the value is stored only when it passes.
template <auto Field, FixedString Name, ValueRule Rule>
Status<std::string> checked_set(typename checked_member<decltype(Field)>::owner& record,
                                typename checked_member<decltype(Field)>::field value) {
    if (auto checked = check_value<Rule>(Name.view(), value); !checked) return checked;
    record.*Field = std::move(value);
    return Unit{};
}

}  // namespace velunor::bindings
