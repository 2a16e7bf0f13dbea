// The error conversion of the propagators' state entries: a missing velocity is a bad value, every
// other failure of the propagation itself a runtime error.
#pragma once

#include "bindings/glue/error_conversion.hpp"
#include <variant>

#include "core/core_error.hpp"
#include "propagation/epoch_list.hpp"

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

// A failure of get_states_at_epochs: the epoch list refused (ValueError with its text) or the
// first propagation failure (as PropagationFailure).
struct ListOrPropagationFailure {
    std::variant<propagation::EpochListError, PropagationFailure> failure;
};

template <>
struct ErrorConversion<ListOrPropagationFailure> {
    static void raise_error(const ListOrPropagationFailure& error) {
        if (const auto* list = std::get_if<propagation::EpochListError>(&error.failure)) {
            raise(PyExc_ValueError, propagation::display(*list));
        } else {
            ErrorConversion<PropagationFailure>::raise_error(std::get<PropagationFailure>(error.failure));
        }
    }
};

}  // namespace velunor::bindings
