// The failure texts the frame conversions share: a prefixed Earth-orientation error, and the
// finals-table lookup failure with the UTC day count in its shortest decimal form.
#pragma once

#include <string>
#include <string_view>

#include "core/float_text.hpp"
#include "eop/eop_error.hpp"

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

}  // namespace velunor::frames
