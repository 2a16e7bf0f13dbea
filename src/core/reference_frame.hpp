// The reference frames a state can be expressed in. The numbering (declaration order) is part of
// the library's interface: enumeration codes, covariance kinds and error payloads rely on it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string_view>

namespace velunor::core {

enum class ReferenceFrame : std::uint8_t { TEME, ITRF, PEF, J2000, GCRS, RIC };

inline constexpr ReferenceFrame kReferenceFrames[] = {
    ReferenceFrame::TEME, ReferenceFrame::ITRF, ReferenceFrame::PEF,
    ReferenceFrame::J2000, ReferenceFrame::GCRS, ReferenceFrame::RIC,
};

// The frame's name, which is also its text in messages, debug texts and JSON documents.
[[nodiscard]] constexpr std::string_view variant_name(ReferenceFrame frame) noexcept {
    switch (frame) {
        case ReferenceFrame::TEME: return "TEME";
        case ReferenceFrame::ITRF: return "ITRF";
        case ReferenceFrame::PEF: return "PEF";
        case ReferenceFrame::J2000: return "J2000";
        case ReferenceFrame::GCRS: return "GCRS";
        case ReferenceFrame::RIC: return "RIC";
    }
    return "?";
}

// The names in declaration order: a name's position is its frame's variant index.
inline constexpr std::string_view kReferenceFrameNames[] = {"TEME", "ITRF", "PEF", "J2000", "GCRS", "RIC"};
static_assert([] {
    for (std::size_t i = 0; i < std::size(kReferenceFrames); ++i) {
        if (variant_name(kReferenceFrames[i]) != kReferenceFrameNames[i]) return false;
        if (static_cast<std::size_t>(kReferenceFrames[i]) != i) return false;
    }
    return std::size(kReferenceFrames) == std::size(kReferenceFrameNames);
}());

}  // namespace velunor::core
