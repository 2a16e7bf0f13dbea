// What the bindings of `velunor.frames` share: the Python forms of the conversion results, the one
// text error they raise, the epoch steps, the checks and splits of batch inputs, and the runners
// that release the interpreter lock around a batch kernel.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bindings/glue/bind.hpp"
#include "core/result.hpp"
#include "time/eop_error.hpp"
#include "frames/model_fidelity.hpp"
#include "frames/state_vectors.hpp"
#include "frames/teme.hpp"
#include "time/modified_julian_date.hpp"

namespace velunor::bindings {

// (position, velocity): two 3-tuples, the second None when no velocity was converted.
template <>
struct IntoPython<frames::PositionVelocity> {
    static PyObject* convert(frames::PositionVelocity value) {
        return tuple_into_python(value.position, std::move(value.velocity));
    }
};

// (positions, velocities): two lists of 3-tuples, the second None when no velocities were given.
template <>
struct IntoPython<frames::BatchResult> {
    static PyObject* convert(frames::BatchResult value) {
        return tuple_into_python(std::move(value.positions), std::move(value.velocities));
    }
};

namespace frames_support {

using frames::Vector3;
using VectorList = std::vector<Vector3>;
using FlatList = std::vector<double>;
// (flat positions, flat velocities or None).
using FlatResult = std::pair<FlatList, std::optional<FlatList>>;

// A failure raised as ValueError with its text unchanged: the texts of the frame conversions, the
// display texts of Earth-orientation errors and the batch-shape messages.
struct TextError {
    std::string text;
    [[nodiscard]] const std::string& display() const noexcept { return text; }
};

[[nodiscard]] inline TextError text_error(TextError error) { return error; }
[[nodiscard]] inline TextError text_error(std::string text) { return TextError{std::move(text)}; }
[[nodiscard]] inline TextError text_error(const eop::EopError& error) { return TextError{error.display()}; }

template <class T, class E>
[[nodiscard]] Result<T, TextError> with_text(Result<T, E>&& result) {
    if (!result) return Err{text_error(std::move(result).error())};
    return std::move(result).value();
}

// The day count (days + nanoseconds / 8.64e13) of the epoch converted into `system`.
[[nodiscard]] Result<double, eop::EopError> day_count_in(const time::ModifiedJulianDate& epoch,
                                                         time::TimeSystem system);

// The finals.1980 values of the TEME–ITRF batches: the epoch to UTC, then one table lookup
// (without the error columns) giving MJD UT1 and the polar-motion angles.
[[nodiscard]] Result<frames::teme::ItrfEop, eop::EopError> teme_itrf_batch_eop(const time::ModifiedJulianDate& epoch);

// "velocities length ({nv}) must match positions length ({np})".
[[nodiscard]] Status<TextError> check_batch_lengths(std::size_t positions, std::size_t velocities);

// Stride-3 floats as vectors: "{name} length ({n}) must be a multiple of 3 (flattened [x, y, z]
// triples)" when the count is not a multiple of 3.
[[nodiscard]] Result<VectorList, TextError> parse_flat_vectors(std::span<const double> values, std::string_view name);

struct FlatStates {
    VectorList positions;
    std::optional<VectorList> velocities;
};
// Positions, then velocities when given, then "velocities triple count ({nv}) must match
// positions triple count ({np})".
[[nodiscard]] Result<FlatStates, TextError> extract_flat_states(
    std::span<const double> positions, std::optional<std::span<const double>> velocities);

struct FlatPairs {
    VectorList positions;
    VectorList velocities;
};
// The same with velocities required.
[[nodiscard]] Result<FlatPairs, TextError> extract_flat_pairs(std::span<const double> positions,
                                                              std::span<const double> velocities);

// x0, y0, z0, x1, ... of the vectors in order.
[[nodiscard]] FlatList flatten_vectors(std::span<const Vector3> vectors);

[[nodiscard]] inline frames::OptionalVectors optional_span(const std::optional<VectorList>& vectors) {
    if (!vectors) return std::nullopt;
    return frames::Vectors(*vectors);
}

// The tuple form of a batch method, after its arguments are converted: the length check, then
// `prepare()` (the epoch step, with the interpreter lock held), then `kernel(prepared, positions,
// velocities)` once for the whole batch with the lock released.
template <class Prepare, class Kernel>
Result<frames::BatchResult, TextError> run_batch(const VectorList& positions,
                                                 const std::optional<VectorList>& velocities, Prepare&& prepare,
                                                 Kernel&& kernel) {
    if (velocities) {
        if (auto checked = check_batch_lengths(positions.size(), velocities->size()); !checked) {
            return Err{std::move(checked).error()};
        }
    }
    auto prepared = with_text(prepare());
    if (!prepared) return Err{std::move(prepared).error()};
    AllowThreads released;
    return with_text(kernel(*prepared, frames::Vectors(positions), optional_span(velocities)));
}

// The flat form: the flat inputs split into vectors (with their own checks), then as `run_batch`,
// the results flattened before the lock is taken back.
template <class Prepare, class Kernel>
Result<FlatResult, TextError> run_flat_batch(std::span<const double> positions,
                                             const std::optional<FlatList>& velocities, Prepare&& prepare,
                                             Kernel&& kernel) {
    auto states = extract_flat_states(
        positions, velocities ? std::optional<std::span<const double>>(*velocities) : std::nullopt);
    if (!states) return Err{std::move(states).error()};
    auto prepared = with_text(prepare());
    if (!prepared) return Err{std::move(prepared).error()};
    AllowThreads released;
    auto result = kernel(*prepared, frames::Vectors(states->positions), optional_span(states->velocities));
    if (!result) return Err{text_error(std::move(result).error())};
    FlatResult flat{flatten_vectors(result->positions), std::nullopt};
    if (result->velocities) flat.second = flatten_vectors(*result->velocities);
    return flat;
}

// The batches with a model priority (GCRS and J2000), whose kernels convert the epoch themselves.
template <auto Kernel>
Result<frames::BatchResult, TextError> priority_batch(const time::ModifiedJulianDate& epoch,
                                                      const VectorList& positions,
                                                      const std::optional<VectorList>& velocities,
                                                      frames::PerformancePriority priority) {
    return run_batch(
        positions, velocities, [&] { return Result<time::ModifiedJulianDate, TextError>(epoch); },
        [priority](const time::ModifiedJulianDate& at, frames::Vectors p, frames::OptionalVectors v) {
            return Kernel(at, p, v, priority);
        });
}

template <auto Kernel>
Result<FlatResult, TextError> priority_flat_batch(const time::ModifiedJulianDate& epoch,
                                                  std::span<const double> positions,
                                                  const std::optional<FlatList>& velocities,
                                                  frames::PerformancePriority priority) {
    return run_flat_batch(
        positions, velocities, [&] { return Result<time::ModifiedJulianDate, TextError>(epoch); },
        [priority](const time::ModifiedJulianDate& at, frames::Vectors p, frames::OptionalVectors v) {
            return Kernel(at, p, v, priority);
        });
}

// A single-state conversion with the interpreter lock released around the core call.
template <class Call>
auto without_lock(Call&& call) {
    AllowThreads released;
    return with_text(call());
}

// The single-state conversions that take an epoch and a model priority, run without the lock.
template <auto Convert>
Result<frames::PositionVelocity, TextError> with_priority(const time::ModifiedJulianDate& epoch,
                                                          const Vector3& position,
                                                          const std::optional<Vector3>& velocity,
                                                          frames::PerformancePriority priority) {
    return without_lock([&] { return Convert(epoch, position, velocity, priority); });
}

}  // namespace frames_support
}  // namespace velunor::bindings
