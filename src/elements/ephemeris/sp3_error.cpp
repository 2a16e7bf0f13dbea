/*
 * Builds the message text of each SP3 failure by appending to the caller's string, so a message
 * can be nested inside a longer one. A fixed lead-in comes first, then the quoted id, the stored
 * message or the wrapped error's text.
 */
#include "elements/ephemeris/sp3_error.hpp"

#include "core/quoted_text.hpp"

namespace velunor::elements {

void Sp3InvalidSatelliteId::append_display(std::string& out) const {
    out += "SP3 satellite id must be exactly 3 characters, got ";
    core::append_quoted(out, sat_id);
}

void Sp3Empty::append_display(std::string& out) const { out += "Cannot write SP3: ephemeris contains no states"; }

void Sp3Epoch::append_display(std::string& out) const {
    out += "SP3 epoch conversion to GPS failed: ";
    error.append_display(out);
}

void Sp3Frame::append_display(std::string& out) const {
    out += "SP3 TEME->ITRF frame conversion failed: ";
    out += message;
}

void Sp3Io::append_display(std::string& out) const {
    out += "I/O error while writing SP3 file: ";
    out += error.display();
}

}  // namespace velunor::elements
