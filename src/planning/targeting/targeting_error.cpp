/*
 * Turns each targeting failure into a message by appending to a string the caller supplies, so a
 * message can be built inside a longer one. The append_display methods read only their own fields
 * and share the number helpers at the top, which keep times, speeds and ratios in one format.
 * Directions and relative events are worded by the name functions of the kinds header, so a change
 * of text there changes these messages too. Only the unreachable-directions failure also writes
 * its own debug form here.
 */
#include "planning/targeting/targeting_error.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "core/float_text.hpp"

namespace velunor::propagation::targeting {
namespace {

// Returns true when it has written a token, which tells the caller to stop; on false nothing has
// been appended and the value is finite.
bool append_non_finite(std::string& out, double value) {
    if (std::isnan(value)) {
        out += "NaN";
        return true;
    }
    if (std::isinf(value)) {
        out += value > 0.0 ? "inf" : "-inf";
        return true;
    }
    return false;
}

void append_count(std::string& out, std::uint64_t value) { out += std::to_string(value); }

// "radial position", "radial position and cross-track velocity", "a, b and c".
void append_direction_list(std::string& out, const std::vector<TargetDirection>& directions) {
    for (std::size_t i = 0; i < directions.size(); ++i) {
        // The separator goes before an item, so the first has none and " and " appears only before
        // the last: with three items, i = 1 gives ", " and i = 2 gives " and ".
        if (i > 0) out += i + 1 == directions.size() ? " and " : ", ";
        out += name(directions[i]);
    }
}

}  // namespace

void append_scientific6(std::string& out, double value) {
    // Must come first: printf's text for a NaN or infinity has no exponent, so the search for 'e'
    // below would find nothing to split at.
    if (append_non_finite(out, value)) return;
    // Ample for a finite double: the longest form, such as "-1.797693e+308", has 14 characters.
    char buffer[48];
    const int length = std::snprintf(buffer, sizeof buffer, "%.6e", value);
    const std::string_view text(buffer, static_cast<std::size_t>(length));
    const std::size_t e = text.find('e');
    out += text.substr(0, e + 1);
    // The C exponent is signed and at least two digits; write it bare.
    const long exponent = std::strtol(buffer + e + 1, nullptr, 10);
    // Parsing the exponent as a number drops its plus sign and leading zeros: 12345.678 prints as
    // "1.234568e+04", the text kept above is "1.234568e", and "+04" becomes 4, giving
    // "1.234568e4".
    out += std::to_string(exponent);
}

// Has no non-finite branch of its own, so the NaN and infinity tokens have to come from the core
// helper.
void append_fixed3(std::string& out, double value) { core::append_float_debug_fixed(out, value, 3); }

void InvalidMeanMotion::append_display(std::string& out) const {
    out += "mean motion ";
    append_scientific6(out, value);
    out += " rad/s must be finite and strictly positive";
}

void MissingVelocity::append_display(std::string& out) const {
    out += "the relative-dynamics layer requires a state carrying a velocity";
}

void StateNotRic::append_display(std::string& out) const {
    out += "targeting requires a chief-relative state tagged RIC, got ";
    out += frame;
}

void UnknownThruster::append_display(std::string& out) const {
    out += "the satellite carries no thruster named ";
    out += thruster;
    out += "; name one it carries";
}

void EmptyBurnSchedule::append_display(std::string& out) const {
    out += "the burn schedule is empty; at least one burn epoch is required";
}

void ArrivalNotAfterInitial::append_display(std::string& out) const {
    out += "the arrival epoch must be strictly after the initial epoch; span is ";
    append_scientific6(out, span);
    out += " s";
}

void BurnOutsideSpan::append_display(std::string& out) const {
    out += "burn ";
    // The index is printed as stored, with no offset added.
    append_count(out, burn);
    out += " falls ";
    append_scientific6(out, distance);
    out += " s outside the transfer span [initial, arrival]";
}

void BurnsOutOfOrder::append_display(std::string& out) const {
    out += "burn ";
    append_count(out, burn);
    out += " would fall ";
    append_scientific6(out, shortfall);
    out += " s before the burn it follows, so this arrival is too soon for the shape's burns to happen in the "
           "order that defines it; move the arrival ";
    // The same shortfall is given twice, first as the size of the overlap and then as the delay
    // that removes it.
    append_scientific6(out, shortfall);
    out += " s later, or ask for a shape with fewer burns";
}

void Overdetermined::append_display(std::string& out) const {
    append_count(out, constraints);
    out += " constraints against ";
    append_count(out, unknowns);
    out += " unknowns is overdetermined; add a burn or drop the velocity constraint";
}

void NoRelativeEvent::append_display(std::string& out) const {
    out += "this relative motion has no next ";
    out += name(event);
    out += ": the condition holds at every epoch, so there is nothing for a schedule to anchor to. Anchor the "
           "schedule on the other relative event, or on an epoch of the caller's choosing";
}

void UnreachableDirections::append_display(std::string& out) const {
    // An empty list means no single axis is to blame, so this text blames the spacing of the burns
    // and returns before the wording that needs named directions.
    if (directions.empty()) {
        out += "no burn at these epochs can reach this target: the schedule does not give independent control over "
               "every direction the target constrains, because its burns are placed too close together in the "
               "relative motion to act independently; spread the burns out, or move the arrival epoch";
        return;
    }
    out += "no burn at these epochs can reach this target's ";
    append_direction_list(out, directions);
    out += ": a \u0394v applied at any epoch in this schedule produces no change in ";
    out += directions.size() == 1 ? "it" : "them";
    out += " by arrival, so adding more burns at the same epochs will not help. The usual cause is a schedule "
           "spaced by whole half relative periods, where relative nodes recur \u2014 move a burn off the node, or "
           "shift the arrival epoch";
}

// Names are written bare and the options are ignored, so the text stays on one line whatever
// layout is requested: "UnreachableDirections([radial position, radial velocity])", or
// "UnreachableDirections([])" for none.
void UnreachableDirections::append_debug(std::string& out, const core::DebugOptions&) const {
    out += "UnreachableDirections([";
    for (std::size_t i = 0; i < directions.size(); ++i) {
        if (i > 0) out += ", ";
        out += name(directions[i]);
    }
    out += "])";
}

// The quantity opens the sentence, as in "target in-track velocity NaN km/s must be finite".
void NonFiniteValue::append_display(std::string& out) const {
    out += quantity;
    out += ' ';
    append_scientific6(out, value);
    out += ' ';
    out += unit;
    out += " must be finite";
}

void ImpulseOutOfReach::append_display(std::string& out) const {
    out += "burn ";
    append_count(out, burn);
    out += " would need an impulse of ";
    // The magnitude may itself be NaN or infinite, in which case the token stands in place of the
    // number.
    append_scientific6(out, magnitude);
    out += " km/s, not a finite speed below light's: no burn at these epochs reaches this target";
}

void ChiefPropagationFailed::append_display(std::string& out) const {
    out += "the chief could not be propagated across the targeting session: ";
    out += message;
}

void TrialPropagationFailed::append_display(std::string& out) const {
    out += "a trial propagation of the candidate plan failed: ";
    out += message;
}

void CorrectorStalled::append_display(std::string& out) const {
    out += "the corrector stalled after ";
    append_count(out, iterations);
    out += " iterations at ";
    append_fixed3(out, ratio);
    out += "\u00d7 the target's tolerance, ";
    // Every ordering test on a NaN is false, so without this branch a NaN ratio would fall through
    // to "unchanged from".
    if (std::isnan(ratio) || std::isnan(previous_ratio)) {
        out += "versus";
    } else if (ratio > previous_ratio) {
        out += "up from";
    } else if (ratio < previous_ratio) {
        out += "down from";
    } else {
        out += "unchanged from";
    }
    out += ' ';
    append_fixed3(out, previous_ratio);
    out += "\u00d7: this plan is outside the relative model's validity envelope, so the truth trajectory no longer "
           "agrees with it to first order. Check chief eccentricity, the number of revolutions J2 has to act over, "
           "and the separation relative to the chief's orbit radius";
}

void IterationLimitReached::append_display(std::string& out) const {
    out += "the corrector was still converging at ";
    append_fixed3(out, ratio);
    out += "\u00d7 the target's tolerance when it reached its ";
    append_count(out, limit);
    out += "-iteration limit; raise the limit";
}

}  // namespace velunor::propagation::targeting
