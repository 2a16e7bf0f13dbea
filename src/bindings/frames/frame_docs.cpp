/*
 * Builds the Python docstrings of frame conversions from three text patterns: one vector, a batch,
 * and a flat batch. A Conversion supplies the names, model text, input flags and optional error
 * text; compose fills a pattern with them, and keep stores the result for good. Callers receive
 * plain C pointers into that shared store, which is guarded by a mutex. Each call adds an entry,
 * so a docstring is meant to be composed once and its pointer kept.
 */
#include "bindings/frames/frame_docs.hpp"

#include <deque>
#include <mutex>
#include <string>

#include <fmt/format.h>

namespace velunor::bindings::frame_docs {
namespace {
namespace frames_frame_docs_local {

// The {epoch} value ends in its own line break, so leaving it out leaves no gap. {priority} stands
// on its own line, so one blank line precedes Returns whether it is filled or empty.
constexpr const char* kSingle = R"doc(Transforms a position (and optionally velocity) from {from} to {to}.

{model}

Args:
{epoch}    position (tuple[float, float, float]): the {from} position [km]; a list is refused.
    velocity (tuple[float, float, float] | None): the {from} velocity [km/s], or None to convert the position alone.
{priority}
Returns:
    tuple[tuple[float, float, float], tuple[float, float, float] | None]: the {to} position [km] and velocity [km/s]; the velocity is None when `velocity` is None. A NaN component gives NaN in the result.{raises})doc";

// Raises is already a heading here because of the length check, so {raises_line} adds just one
// more entry beneath it, where kSingle needs {raises} to bring the heading too.
constexpr const char* kBatch = R"doc(Batch variant of `{method}` sharing one matrix build across all inputs.

Every vector is converted at the one epoch: the epoch conversion, the Earth-orientation lookup and the rotation are made once, and the interpreter lock is released while the vectors are rotated. The results are those of `{method}` for each vector; a NaN component gives NaN in its vector's result.

Args:
{epoch}    positions (Sequence[tuple[float, float, float]]): the {from} positions [km].
    velocities (Sequence[tuple[float, float, float]] | None): the {from} velocities [km/s], one per position, or None.
{priority}
Returns:
    tuple[list[tuple[float, float, float]], list[tuple[float, float, float]] | None]: the {to} positions [km] and velocities [km/s] in input order; None in place of the velocities when `velocities` is None.

Raises:
    ValueError: when `velocities` and `positions` differ in length (checked before any data is read).{raises_line})doc";

// The _batch suffix is part of the pattern, so method must hold the bare name of the single
// conversion.
constexpr const char* kFlatBatch = R"doc(Flat columnar twin of `{method}_batch` (stride-3 `list[float]` I/O).

Takes and returns flat lists x0, y0, z0, x1, y1, z1, ... instead of lists of 3-tuples, which saves making and reading one tuple per vector; the numbers are those of `{method}_batch`, flattened (a NaN component gives NaN in its vector's result).

Args:
{epoch}    positions (Sequence[float]): the {from} positions [km], three values per vector.
    velocities (Sequence[float] | None): the {from} velocities [km/s] in the same layout with as many vectors, or None.
{priority}
Returns:
    tuple[list[float], list[float] | None]: the {to} positions [km] and velocities [km/s], flat in the input layout; None in place of the velocities when `velocities` is None.

Raises:
    ValueError: when a length is not a multiple of 3 (positions examined first) or the two lists hold different numbers of vectors.{raises_line})doc";

// The four leading spaces and the final line break belong to the value; the patterns add neither.
constexpr const char* kEpochLine = "    epoch (ModifiedJulianDate): the epoch of the vectors, in any time system.\n";
constexpr const char* kPriorityLine =
    "    priority (PerformancePriority): the precession-nutation model: Precision for the full IAU 2006/2000A "
    "series, Balanced or Speed for IAU 2000B.\n";

// The composed docs; the class tables keep pointers into them, so they never move.
const char* keep(std::string text) {
    // Guards the deque when docs are composed from several threads. Formatting is finished before
    // the lock is taken.
    static std::mutex mutex;
    // Appending to a deque leaves existing elements in place. A vector could relocate its strings,
    // and short ones hold their characters inside the object, so earlier pointers would dangle.
    static std::deque<std::string> docs;
    const std::lock_guard<std::mutex> lock(mutex);
    return docs.emplace_back(std::move(text)).c_str();
}

// Arguments a pattern does not mention are ignored, so one list serves all three.
const char* compose(const char* pattern, const Conversion& c) {
    // A null and an empty raises both mean that no error entry is written.
    const std::string raises = c.raises != nullptr ? std::string(c.raises) : std::string();
    // The pattern is a run-time value, hence fmt::runtime: a misspelt placeholder throws when
    // composed instead of failing to compile. The priority line needs every bit of
    // kEpochAndPriority, not just one of them.
    return keep(fmt::format(
        fmt::runtime(pattern), fmt::arg("method", c.method), fmt::arg("from", c.from), fmt::arg("to", c.to),
        fmt::arg("model", c.model), fmt::arg("epoch", (c.inputs & kEpoch) != 0 ? kEpochLine : ""),
        fmt::arg("priority", (c.inputs & kEpochAndPriority) == kEpochAndPriority ? kPriorityLine : ""),
        fmt::arg("raises", raises.empty() ? std::string() : "\n\nRaises:\n    ValueError: " + raises),
        fmt::arg("raises_line", raises.empty() ? std::string() : "\n    ValueError: " + raises)));
}

}  // namespace frames_frame_docs_local
}  // namespace

// The pointer stays valid until static destruction and must not be freed.
const char* single_doc(const Conversion& conversion) {
    return frames_frame_docs_local::compose(frames_frame_docs_local::kSingle, conversion);
}
const char* batch_doc(const Conversion& conversion) {
    return frames_frame_docs_local::compose(frames_frame_docs_local::kBatch, conversion);
}
const char* flat_batch_doc(const Conversion& conversion) {
    return frames_frame_docs_local::compose(frames_frame_docs_local::kFlatBatch, conversion);
}

}  // namespace velunor::bindings::frame_docs
