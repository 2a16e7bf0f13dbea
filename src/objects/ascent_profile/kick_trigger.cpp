/*
 * Renders a pitch-over trigger as one line of text.
 */
#include "objects/ascent_profile/kick_trigger.hpp"

#include "core/float_text.hpp"

namespace velunor::elements {

std::string repr(const KickTrigger& trigger) {
    std::string out = "KickTrigger.";
    out += name(trigger.kind);
    out += '(';
    // No unit is written: the kind alone tells metres from seconds.
    core::append_float_display(out, trigger.threshold);
    out += ')';
    return out;
}

}  // namespace velunor::elements
