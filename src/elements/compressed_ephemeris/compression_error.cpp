/*
 * Builds the message texts for the ways a compression can fail. Each append_display adds to the
 * end of the caller's string and leaves what is already there.
 */
#include "elements/compressed_ephemeris/compression_error.hpp"

#include <fmt/format.h>

#include "core/float_text.hpp"

namespace velunor::elements {

void CompressionTooFewKnots::append_display(std::string& out) const {
    out += fmt::format("compression needs at least 2 source knots to span a time interval but got {}", count);
}

void CompressionNonPositiveSpan::append_display(std::string& out) const {
    // The value goes through core::append_float_display, not fmt, so its digits follow that
    // helper's rules.
    out += "segment span must be strictly positive but got ";
    core::append_float_display(out, seconds);
    out += " s";
}

void CompressionKnotOutOfOrder::append_display(std::string& out) const {
    out += fmt::format(
        "source knot {} is out of chronological order; compression requires non-decreasing knot epochs", index);
}

void CompressionMissingVelocity::append_display(std::string& out) const {
    out += fmt::format(
        "source knot {} has no velocity; all six Cartesian components are required for compression", index);
}

void CompressionSegmentFit::append_display(std::string& out) const {
    out += fmt::format("segment {} could not be fitted: ", segment);
    out += error.display();
}

// The nested fit error is passed as its display text, so the debug form shows the segment number
// followed by that message.
void CompressionSegmentFit::debug_fields(core::DebugTuple& fields) const {
    fields.field(segment).field(std::string_view(error.display()));
}

}  // namespace velunor::elements
