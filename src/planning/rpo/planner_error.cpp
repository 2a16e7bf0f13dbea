/*
 * Writes the operator's text for planner errors by appending to a string the caller owns, so one
 * message can be embedded in another, and folds library-wide errors into the planner's own error
 * type.
 */
#include "planning/rpo/planner_error.hpp"

#include "core/float_text.hpp"

namespace velunor::propagation::rpo {

void MissingCartesianState::append_display(std::string& out) const {
    out += satellite;
    out += " carries no Cartesian state to plan from";
}

void NoHorizon::append_display(std::string& out) const {
    out += "the deadline leaves no horizon: ";
    core::append_float_display(out, seconds);
    out += " s from the earliest start; a profile's deadline must be after the epoch planning may begin";
}

void NoReachableFamily::append_display(std::string& out) const {
    out += "no relative-orbit family is reachable: both crossing permissions are withdrawn, and every natural "
           "geometry crosses or occupies one axis or the other";
}

void PhasingUnsatisfied::append_display(std::string& out) const {
    out += "no far-field composition satisfies the phasing constraints continuously from Lambert departure through "
           "the drift-coast handoff";
}

void NoFeasiblePlan::append_display(std::string& out) const {
    out += "no feasible plan: ";
    for (std::size_t i = 0; i < rejections.size(); ++i) {
        // The separator goes before each entry but the first, giving "first: reason; second:
        // reason" with nothing trailing. An empty list leaves the bare prefix.
        if (i > 0) out += "; ";
        out += name(rejections[i].first);
        out += ": ";
        out += rejections[i].second;
    }
}

// Wraps the display text instead of listing fields, so a change to the display wording changes the
// debug text too.
void NoFeasiblePlan::append_debug(std::string& out, const core::DebugOptions&) const {
    out += "NoFeasiblePlan(";
    append_display(out);
    out += ")";
}

void PropagationFailed::append_display(std::string& out) const {
    out += "propagation failed: ";
    out += text;
}

RPOPlanError RPOPlanError::from_core_error(const core::CoreError& error) {
    // Only the text survives the conversion, so a caller can no longer tell which kind of core
    // error it was.
    return PropagationFailed{error.display()};
}

}  // namespace velunor::propagation::rpo
