/*
 * Renders the two maneuver records as one-line text, passing each number through the shared float
 * formatter; a maneuver's epoch and frame and a result's states are left out, so unequal records
 * can read alike.
 */
#include "propagation/maneuver.hpp"

#include "core/float_text.hpp"

namespace velunor::propagation {

std::string repr(const Maneuver& maneuver) {
    std::string out = "Maneuver(magnitude=";
    core::append_float_display(out, maneuver.magnitude);
    out += ", direction=[";
    core::append_float_display(out, maneuver.direction.x());
    out += ", ";
    core::append_float_display(out, maneuver.direction.y());
    out += ", ";
    core::append_float_display(out, maneuver.direction.z());
    out += "])";
    return out;
}

std::string repr(const ManeuverResult& result) {
    std::string out = "ManeuverResult(fuel_consumed=";
    core::append_float_display(out, result.fuel_consumed);
    out += ", duration=";
    core::append_float_display(out, result.duration);
    out += ')';
    return out;
}

}  // namespace velunor::propagation
