// The builders of the launch configurations refuse a value outside its meaning where it enters,
// naming the argument, instead of leaving it for the screen or sweep to find when it runs:
//
//   WC::method<&checked_with<WindowSweepConfig, &WindowSweepConfig::divert_fraction, "fraction",
//                            ValueRule::Fraction>, "with_divert_fraction($self, fraction)">(doc),
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "bindings/glue/checked_values.hpp"

namespace velunor::bindings {

// A copy of `config` with one number replaced, when the number passes `Rule`.
template <class Config, auto Field, FixedString Name, ValueRule Rule>
Result<Config, std::string> checked_with(const Config& config, double value) {
    if (auto ok = check_value<Rule>(Name.view(), value); !ok) return Err{std::move(ok).error()};
    Config copy = config;
    copy.*Field = value;
    return copy;
}

// The revolutions a co-orbital chase may span: at least one, as the screen requires.
[[nodiscard]] inline Status<std::string> check_max_revs(std::uint64_t max_revs) {
    if (max_revs >= 1) return Unit{};
    return Err{std::string("max_revs must be >= 1; got 0")};
}

}  // namespace velunor::bindings
