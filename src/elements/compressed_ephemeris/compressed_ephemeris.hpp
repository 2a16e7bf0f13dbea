// The compressed ephemeris: an arc of states as contiguous fixed-span segments, each a
// least-squares Chebyshev series of x, y, z, vx, vy, vz over its own time interval. A smooth arc
// keeps degree + 1 coefficients per component and segment instead of every knot.
//
// Segment b covers [S b, min(S (b + 1), L)] seconds from the first knot (S the span, L the offset
// of the last knot); there are max(ceil(L / S), 1) of them. A knot on a seam is fitted by both
// neighbours, which keeps the reconstruction continuous across seams to fit accuracy; offsets are
// measured so that a whole number of seconds is exact, and a knot on a seam is on it exactly.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "core/reference_frame.hpp"
#include "core/result.hpp"
#include "elements/cartesian.hpp"
#include "elements/compressed_ephemeris/compression_error.hpp"
#include "time/modified_julian_date.hpp"

namespace velunor::elements {

// The six components of the state vector, in the order of the coefficients.
inline constexpr std::size_t kCompressedComponents = 6;

struct ChebyshevSegment {
    // Coefficient-major: element 6 k + c is coefficient k of component c (x, y, z, vx, vy, vz).
    std::vector<double> coefficients;
    double start = 0.0;  // s from the reference epoch
    double end = 0.0;    // s from the reference epoch
    bool operator==(const ChebyshevSegment&) const = default;
};

struct CompressedEphemeris {
    std::vector<ChebyshevSegment> segments;  // in time order; at least one after compress
    time::ModifiedJulianDate reference_epoch{};  // the first knot's epoch, in its time system
    time::TimeSpan segment_span{};               // as passed to compress
    std::uint64_t degree = 0;
    core::ReferenceFrame reference_frame = core::ReferenceFrame::TEME;  // the first knot's frame

    // Fits the states (stored order, frames not compared) segment by segment. Errors in this
    // order: fewer than two knots, a span that is not positive, a knot earlier than the one before
    // it, then per segment a knot without velocity or a failed fit (a segment holding fewer than
    // degree + 1 knots among them); the first ends the call. Offsets across time systems use the
    // epoch subtraction and stop the call with time::EpochSubtractionError without the tables.
    [[nodiscard]] static Result<CompressedEphemeris, CompressionError> compress(
        std::span<const CartesianState> states, const time::TimeSpan& segment_span, std::uint64_t degree);

    // The state at `epoch` (any time system; it is stamped on the result unchanged) in the stored
    // frame, without acceleration; none outside [first segment start, last segment end].
    [[nodiscard]] std::optional<CartesianState> get_state_at_epoch(const time::ModifiedJulianDate& epoch) const;

    // The covered epochs, in the reference epoch's time system; none without segments.
    [[nodiscard]] std::optional<std::pair<time::ModifiedJulianDate, time::ModifiedJulianDate>> epoch_range() const;

    bool operator==(const CompressedEphemeris&) const = default;
};

// The span's length: days x 86,400 (saturating at the 64-bit limits) plus nanoseconds / 1e9.
// Knot offsets, segment bounds and queries are all measured this way.
[[nodiscard]] double span_seconds(const time::TimeSpan& span) noexcept;

}  // namespace velunor::elements
