// The failure texts the frame conversions share: a prefixed Earth-orientation error, the
// finals-table lookup failure with the UTC day count in its shortest decimal form, and the batch
// count mismatch.
#pragma once

#include <string>
#include <string_view>

#include "core/float_text.hpp"
#include "time/eop_error.hpp"
#include "frames/state_vectors.hpp"

namespace velunor::frames {

// "{prefix}{error}", e.g. "UTC conversion failed: …".
[[nodiscard]] inline std::string with_error(std::string_view prefix, const eop::EopError& error) {
    std::string text(prefix);
    error.append_display(text);
    return text;
}

// "IERS Finals {model} EOP lookup failed at MJD UTC {mjd}: {error}", model "1980" or "2000A".
[[nodiscard]] inline std::string finals_lookup_text(std::string_view model, double mjd_utc,
                                                    const eop::EopError& error) {
    std::string text = "IERS Finals ";
    text += model;
    text += " EOP lookup failed at MJD UTC ";
    core::append_float_display(text, mjd_utc);
    text += ": ";
    error.append_display(text);
    return text;
}

// The count test of every batch conversion: velocities, when given, pair one to one with the
// positions; nothing is computed when it fails.
[[nodiscard]] inline bool counts_match(Vectors positions, const OptionalVectors& velocities) noexcept {
    return !velocities || velocities->size() == positions.size();
}

// "{operation}: velocities slice length must match positions slice length".
[[nodiscard]] inline std::string count_mismatch(std::string_view operation) {
    std::string text(operation);
    text += ": velocities slice length must match positions slice length";
    return text;
}

}  // namespace velunor::frames
