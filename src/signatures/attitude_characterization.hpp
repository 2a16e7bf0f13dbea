// The record of a light-curve stability characterisation and its Python class.
#pragma once

#include <optional>

#include "bindings/glue/wrapper.hpp"

namespace velunor::signatures {

struct AttitudeCharacterization {
    bool is_stable = true;               // no rotation period detected
    std::optional<double> period;        // detected rotation period [s]
    std::optional<double> log_odds;      // log Bayes factor [nats]; absent for the string-length method
};

}  // namespace velunor::signatures

template <>
struct velunor::bindings::ClassInfo<velunor::signatures::AttitudeCharacterization> {
    static constexpr bool bound = true;
    static constexpr const char* name = "AttitudeCharacterization";
    static constexpr const char* module_text = "velunor.signatures";
    static constexpr bool is_mutable = false;
    static const ClassTypeSpec& spec();
};
