/*
 * Builds the message text of each ephemeris read error. Each append_display adds to the end of the
 * caller's string and leaves what is already there, so a message can be nested inside a longer
 * one. The fields are written as they stand, with no escaping or check.
 */
#include "elements/ephemeris/ephemeris_read_error.hpp"

#include <string>

#include "core/float_text.hpp"

namespace velunor::elements {

void EphemerisIo::append_display(std::string& out) const {
    out += "I/O error while reading ephemeris: ";
    out += error.display();
}

void EphemerisTime::append_display(std::string& out) const {
    out += "Ephemeris time error: ";
    // The nested error appends itself straight after the prefix, whereas the I/O error above hands
    // back its text to be added.
    error.append_display(out);
}

void EphemerisMissingSection::append_display(std::string& out) const {
    out += "Ephemeris file missing $$SOE/$$EOE section";
}

void EphemerisInvalidRecord::append_display(std::string& out) const { out += "Ephemeris record is invalid"; }

void EphemerisEpochOutOfRange::append_display(std::string& out) const {
    out += "Epoch out of range: ";
    core::append_float_display(out, epoch);
    out += " not in [";
    core::append_float_display(out, start);
    out += ", ";
    core::append_float_display(out, end);
    out += ']';
}

void EphemerisFrameTransform::append_display(std::string& out) const {
    out += "Ephemeris frame transform failed: ";
    out += message;
}

void EphemerisNoOverlap::append_display(std::string& out) const {
    out += "Cannot stitch ephemerides: arcs are empty or do not overlap in time";
}

void EphemerisImplausibleRecord::append_display(std::string& out) const {
    out += "Ephemeris record at line ";
    out += std::to_string(line);
    out += ": ";
    out += what;
}

void EphemerisUnsupportedFrame::append_display(std::string& out) const {
    out += "Ephemeris file ";
    out += path;
    out += ", line ";
    out += std::to_string(line);
    out += ": ";
    out += key;
    out += " \"";
    out += frame;
    out += "\" is neither ICRF nor the J2000 mean equator (FK5/J2000); the table's vectors would be read on the "
           "wrong axes";
}

}  // namespace velunor::elements
