/*
 * Renders the settings as one line of text in constructor-call form, the integer fields through
 * std::to_string and the two doubles through the shared float formatter, in declaration order.
 */
#include "estimation/innovation_gate_escalation.hpp"

#include "core/float_text.hpp"

namespace velunor::estimation {

std::string repr(const InnovationGateEscalation& settings) {
    std::string out = "InnovationGateEscalation(window=" + std::to_string(settings.window) + ", trigger_fraction=";
    core::append_float_display(out, settings.trigger_fraction);
    out += ", inflation_factor=";
    core::append_float_display(out, settings.inflation_factor);
    out += ", maximum_rungs=" + std::to_string(settings.maximum_rungs) + ")";
    return out;
}

}  // namespace velunor::estimation
