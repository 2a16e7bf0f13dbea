// The sorted, disjoint ranges of the code points the quoted text form escapes: the non-printable
// ones and the combining marks.
#pragma once

#include <cstddef>
#include <cstdint>

namespace velunor::core::detail {

struct CodePointRange {
    std::uint32_t first;
    std::uint32_t last;  // inclusive
};

extern const CodePointRange kNonPrintableRanges[];
extern const std::size_t kNonPrintableRangeCount;

}  // namespace velunor::core::detail
