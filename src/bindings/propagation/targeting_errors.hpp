// How a targeting failure reaches Python: kinds that reject the caller's input become ValueError,
// failed computations RuntimeError, with the display text as the one argument. A difference of
// epochs in two time systems whose conversion tables are not loaded stops the targeting call with
// the epoch subtraction's text, as ValueError.
#pragma once

#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "bindings/glue/error_conversion.hpp"
#include "core/result.hpp"
#include "planning/targeting/targeting_error.hpp"
#include "eop/time_conversions.hpp"

namespace velunor::bindings {

template <>
struct ErrorConversion<propagation::targeting::TargetingError> {
    static void raise_error(const propagation::targeting::TargetingError& error) {
        raise(error.is_input_error() ? PyExc_ValueError : PyExc_RuntimeError, error.display());
    }
};

// A targeting error, or the text of an epoch subtraction across time systems that failed.
struct TargetingFailure {
    std::optional<propagation::targeting::TargetingError> error;
    std::string epoch_text;
};

template <>
struct ErrorConversion<TargetingFailure> {
    static void raise_error(const TargetingFailure& failure) {
        if (failure.error) {
            ErrorConversion<propagation::targeting::TargetingError>::raise_error(*failure.error);
        } else {
            raise(PyExc_ValueError, failure.epoch_text);
        }
    }
};

// Runs a targeting computation that returns a value or a Result<T, TargetingError>.
template <class F>
auto run_targeting(F&& call) {
    using R = std::remove_cvref_t<std::invoke_result_t<F>>;
    if constexpr (is_result_v<R>) {
        using T = typename R::value_type;
        using Out = Result<T, TargetingFailure>;
        try {
            R result = call();
            if (!result) return Out(Err{TargetingFailure{std::move(result).error(), {}}});
            return Out(std::move(result).value());
        } catch (const time::EpochSubtractionError& error) {
            return Out(Err{TargetingFailure{std::nullopt, error.what()}});
        }
    } else {
        using Out = Result<R, TargetingFailure>;
        try {
            return Out(call());
        } catch (const time::EpochSubtractionError& error) {
            return Out(Err{TargetingFailure{std::nullopt, error.what()}});
        }
    }
}

}  // namespace velunor::bindings
