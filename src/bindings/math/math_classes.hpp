// The classes of `velunor.math`, for the bindings that take or return them.
#pragma once

#include "bindings/glue/wrapper.hpp"
#include "math/interpolation.hpp"

namespace velunor::bindings {

template <>
struct ClassInfo<math::HermiteEndpoint> {
    static constexpr bool bound = true;
    static constexpr const char* name = "HermiteEndpoint";
    static constexpr const char* module_text = "velunor.math";
    static constexpr bool is_mutable = true;
    static const ClassTypeSpec& spec();  // defined beside its binding table in math_module.cpp
};

}  // namespace velunor::bindings
