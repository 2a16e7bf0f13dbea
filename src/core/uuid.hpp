// Random version-4 UUIDs, the identifiers the library gives temporaries and records.
#pragma once

#include <string>

namespace velunor::core {

// A random version-4 UUID in its lower-case hyphenated form (36 characters, 8-4-4-4-12), drawn
// from the kernel's random source; safe to call from several threads at once.
[[nodiscard]] std::string random_uuid();

}  // namespace velunor::core
