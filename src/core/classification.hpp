// The classification level of observation and orbit products; the index grows with sensitivity.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "core/variant_text.hpp"

namespace velunor::core {

enum class Classification : std::uint8_t { Unclassified, Confidential, Secret };
VELUNOR_VARIANT_TEXTS(Classification, "Unclassified", "Confidential", "Secret")

// A classification code: the first character of the trimmed text, U, C or S in any case (the rest
// is ignored). Fails with a message the caller wraps in its own error: "classification code is
// empty" or "unrecognized classification code 'X'; expected one of 'U', 'C', 'S'".
[[nodiscard]] Result<Classification, std::string> parse_classification(std::string_view text);

}  // namespace velunor::core
