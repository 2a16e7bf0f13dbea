// The error conversion of the propagators' state entries: a missing velocity is a bad value, every
// other failure of the propagation itself a runtime error.
#pragma once

#include "bindings/glue/error_conversion.hpp"
#include "core/core_error.hpp"

namespace velunor::bindings {

// A CoreError returned by a propagator's get_state_at_epoch / get_states_at_epochs.
struct PropagationFailure {
    core::CoreError error;
};

template <>
struct ErrorConversion<PropagationFailure> {
    static void raise_error(const PropagationFailure& failure) {
        PyObject* type = failure.error.kind() == core::CoreErrorKind::VelocityRequired ? PyExc_ValueError
                                                                                        : PyExc_RuntimeError;
        raise(type, failure.error.display());
    }
};

}  // namespace velunor::bindings
