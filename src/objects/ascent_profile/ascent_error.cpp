/*
 * Turns each ascent error's stored values into one English sentence, appended to a string the
 * caller owns. Nothing here clears that string, so text already in it stays in front, which is
 * what lets an outer error put its own prefix first. Messages with a floating-point value go
 * through one shared helper, while those with counts or ready-made text append directly.
 */
#include "objects/ascent_profile/ascent_error.hpp"

#include "core/float_text.hpp"

namespace velunor::elements {
namespace {

void append_with_value(std::string& out, std::string_view before, double value, std::string_view after) {
    out += before;
    core::append_float_display(out, value);
    out += after;
}

}  // namespace

void AzimuthOutsideCorridor::append_display(std::string& out) const {
    append_with_value(out, "launch azimuth ", azimuth, " rad is outside the site range-safety corridor");
}
void LiftoffThrustToWeight::append_display(std::string& out) const {
    append_with_value(out, "liftoff thrust-to-weight ratio ", ratio, " <= 1; vehicle cannot lift off");
}
void InvalidKickAngle::append_display(std::string& out) const {
    append_with_value(out, "kick angle ", kick_angle, " rad is not finite and within [0, pi/2]");
}
void InvalidKickThreshold::append_display(std::string& out) const {
    append_with_value(out, "kick trigger threshold ", threshold, " is not finite and non-negative");
}
void InvalidCutoff::append_display(std::string& out) const {
    append_with_value(out, "commanded cutoff time ", cutoff, " s is not finite and strictly positive");
}
void InvalidCoastDuration::append_display(std::string& out) const {
    append_with_value(out, "inter-stage coast duration ", duration, " s is not finite and non-negative");
}
void CoastCountMismatch::append_display(std::string& out) const {
    out += "expected ";
    // Counts are integers and go through std::to_string; a three-stage vehicle given one coast
    // reads "expected 2 inter-stage coast durations, got 1".
    out += std::to_string(expected);
    out += " inter-stage coast durations, got ";
    out += std::to_string(given);
}
void InvalidPitchTable::append_display(std::string& out) const {
    out += "invalid pitch(t) override table: ";
    out += message;
}
void LiftoffStateFailure::append_display(std::string& out) const {
    out += "failed to build the liftoff state: ";
    out += message;
}

void TooManySteps::append_display(std::string& out) const {
    // The limit in the text is a literal, so it has to change together with kMaxFlightSteps in
    // ascent_profile.cpp.
    append_with_value(out, "ascent flight needs ", steps, " integration steps of ");
    append_with_value(out, "", step, " s, more than the limit of 10000000");
}

void GroundImpact::append_display(std::string& out) const {
    // The height is normally negative here, as the sample lies below the ellipsoid.
    append_with_value(out, "ascent path meets the ground ", time, " s after liftoff (height ");
    append_with_value(out, "", altitude, " km above the WGS-84 ellipsoid)");
}

}  // namespace velunor::elements
