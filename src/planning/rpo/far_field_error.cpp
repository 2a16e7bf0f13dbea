/*
 * Writes the messages of the far field's refusals and decides which of them blame the caller's
 * input. Each text is appended to the caller's string, so it can be nested in a longer message.
 */
#include "planning/rpo/far_field_error.hpp"

#include "core/float_text.hpp"

namespace velunor::propagation::rpo {
namespace far_field {

void Targeting::append_debug(std::string& out, const core::DebugOptions& options) const {
    out += kind_name;
    out += '(';
    // The options are handed on so that the inner error is printed in the same style as its
    // wrapper.
    error.append_debug(out, options);
    out += ')';
}

void DriftRadiusNotPositive::append_display(std::string& out) const {
    out += "the drift orbit's radius ";
    core::append_float_display(out, radius);
    out += " km must be positive";
}

void DriftRecedes::append_display(std::string& out) const {
    out += "the drift orbit never closes its gap: an offset of ";
    core::append_float_display(out, offset);
    out += " km drifts away from a gap of ";
    core::append_float_display(out, gap);
    out += " km";
}

void SweepGridTooLarge::append_display(std::string& out) const {
    out += "the sweep grid holds ";
    out += std::to_string(candidates);
    // The limit is literal text, so it must be changed together with the bound the sweep enforces.
    out += " candidates, more than the 1000000 allowed; use longer steps";
}

void CoastBeyondDeadline::append_display(std::string& out) const {
    out += "the drift coast alone needs ";
    core::append_float_display(out, coast);
    out += " s and the deadline leaves ";
    core::append_float_display(out, horizon);
    out += " s";
}

void NoLegFits::append_display(std::string& out) const {
    out += "no Lambert leg into the drift orbit fits before the deadline: ";
    out += std::to_string(reached);
    out += " of ";
    out += std::to_string(examined);
    out += " candidates reached it";
}

}  // namespace far_field

bool FarFieldError::is_input_error() const noexcept {
    switch (kind()) {
        // The kind has just been matched, so the pointer from get_if is not null.
        case FarFieldErrorKind::Targeting: return get_if<far_field::Targeting>()->error.is_input_error();
        case FarFieldErrorKind::CoastBeyondDeadline:
        case FarFieldErrorKind::NoLegFits: return false;
        // A kind added later counts as an input error until it gets its own case above.
        default: return true;
    }
}

}  // namespace velunor::propagation::rpo
