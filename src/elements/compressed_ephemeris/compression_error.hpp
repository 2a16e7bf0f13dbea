// CompressionError: why an ephemeris could not be compressed into Chebyshev segments. Its display
// texts are the messages Python users see (as ValueError).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/error_family.hpp"
#include "math/chebyshev.hpp"

namespace velunor::elements {

// "compression needs at least 2 source knots to span a time interval but got {count}"
struct CompressionTooFewKnots {
    static constexpr std::string_view kind_name = "TooFewKnots";
    std::uint64_t count = 0;
    void append_display(std::string& out) const;
    void debug_fields(core::DebugTuple& fields) const { fields.field(count); }
    bool operator==(const CompressionTooFewKnots&) const = default;
};

// "segment span must be strictly positive but got {seconds} s"
struct CompressionNonPositiveSpan {
    static constexpr std::string_view kind_name = "NonPositiveSpan";
    double seconds = 0.0;
    void append_display(std::string& out) const;
    void debug_fields(core::DebugTuple& fields) const { fields.field(seconds); }
    bool operator==(const CompressionNonPositiveSpan&) const = default;
};

// "source knot {index} is out of chronological order; compression requires non-decreasing knot
// epochs"
struct CompressionKnotOutOfOrder {
    static constexpr std::string_view kind_name = "KnotOutOfOrder";
    std::uint64_t index = 0;
    void append_display(std::string& out) const;
    void debug_fields(core::DebugTuple& fields) const { fields.field(index); }
    bool operator==(const CompressionKnotOutOfOrder&) const = default;
};

// "source knot {index} has no velocity; all six Cartesian components are required for compression"
struct CompressionMissingVelocity {
    static constexpr std::string_view kind_name = "MissingVelocity";
    std::uint64_t index = 0;
    void append_display(std::string& out) const;
    void debug_fields(core::DebugTuple& fields) const { fields.field(index); }
    bool operator==(const CompressionMissingVelocity&) const = default;
};

// "segment {segment} could not be fitted: {fit error}"
struct CompressionSegmentFit {
    static constexpr std::string_view kind_name = "SegmentFit";
    std::uint64_t segment = 0;
    math::ChebyshevFitError error;
    void append_display(std::string& out) const;
    void debug_fields(core::DebugTuple& fields) const;
    bool operator==(const CompressionSegmentFit&) const = default;
};

enum class CompressionErrorKind : std::uint8_t {
    TooFewKnots,
    NonPositiveSpan,
    KnotOutOfOrder,
    MissingVelocity,
    SegmentFit,
};

class CompressionError
    : public core::ErrorFamily<CompressionErrorKind, CompressionTooFewKnots, CompressionNonPositiveSpan,
                               CompressionKnotOutOfOrder, CompressionMissingVelocity, CompressionSegmentFit> {
public:
    using ErrorFamily::ErrorFamily;
};

}  // namespace velunor::elements
