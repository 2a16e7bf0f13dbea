/*
 * Rewrites a propagation error so that its message names the satellite and the epoch: the error
 * kind picks the theory name, and the matching factory rebuilds the error around the composed
 * text.
 */
#include "propagation/propagation_error.hpp"

#include <string>

#include "eop/calendar.hpp"

namespace velunor::propagation::propagation_error {

namespace {

std::string with_satellite(std::string_view satellite_id, std::string_view theory, std::string_view message,
                           const time::ModifiedJulianDate& epoch) {
    std::string out;
    // The fixed words take at most 48 characters with a four-letter theory name, which leaves 32
    // of the 80 for the epoch before the string has to grow.
    out.reserve(satellite_id.size() + message.size() + 80);
    out += "Satellite ";
    out += satellite_id;
    out += ' ';
    out += theory;
    out += " propagation ";
    out += message;
    out += " when propagated to ";
    time::append_iso(out, epoch);
    return out;
}

}  // namespace

CoreError fmt_with_satellite(CoreError error, std::string_view satellite_id, const time::ModifiedJulianDate& epoch) {
    // An error without text is still wrapped, with nothing between "propagation" and "when".
    const std::string_view message = error.text().value_or(std::string_view{});
    switch (error.kind()) {
        case CoreErrorKind::InvalidSGP4State:
            return CoreError::invalid_sgp4_state(with_satellite(satellite_id, "SGP4", message, epoch));
        case CoreErrorKind::SatelliteDecayed:
            return CoreError::satellite_decayed(with_satellite(satellite_id, "SGP4", message, epoch));
        case CoreErrorKind::InvalidXPState:
            return CoreError::invalid_xp_state(with_satellite(satellite_id, "XP", message, epoch));
        case CoreErrorKind::InvalidPPT3State:
            return CoreError::invalid_ppt3_state(with_satellite(satellite_id, "PPT3", message, epoch));
        default: return error;
    }
}

}  // namespace velunor::propagation::propagation_error
