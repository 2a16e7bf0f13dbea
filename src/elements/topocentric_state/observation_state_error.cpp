/*
 * Writes each failure's display text by appending its stored message, with nothing added.
 */
#include "elements/topocentric_state/observation_state_error.hpp"

namespace velunor::elements {

void EpochMismatch::append_display(std::string& out) const { out += message.view(); }

void Conversion::append_display(std::string& out) const { out += text; }

}  // namespace velunor::elements
