/*
 * Builds the message for a requirement that needs too many samples by appending to the caller's
 * string, so text already there is kept.
 */
#include "planning/rpo/success_error.hpp"

#include "core/float_text.hpp"

namespace velunor::propagation::rpo {

void TooManySamples::append_display(std::string& out) const {
    out += "requirement '";
    out += label;
    out += "' needs ";
    out += std::to_string(samples);
    out += " samples at a ";
    core::append_float_display(out, step);
    out += " s step; at most ";
    out += std::to_string(kMaximumRequirementSamples);
    out += " are allowed";
}

}  // namespace velunor::propagation::rpo
