// A screen's working cache: what the window re-cache of a screen replaces, taken before it and
// given back after, so that the coarse arcs the screen works on never answer a member's later
// point query.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "objects/constellation/constellation.hpp"

namespace velunor::bodies::constellation {

// Every member's arc (or none) and the cache description with its snapshot.
struct HeldCache {
    std::vector<std::pair<std::string, std::shared_ptr<const elements::Ephemeris>>> arcs;
    std::optional<time::ModifiedJulianDate> start;
    std::optional<time::ModifiedJulianDate> end;
    std::optional<time::TimeSpan> step;
    std::optional<core::ReferenceFrame> frame;
    std::optional<gpu::DevicePreference> device;
    std::optional<EphemerisCacheSnapshot> snapshot;
};

[[nodiscard]] HeldCache hold_cache(const Constellation& constellation);
// Gives every member still present its held arc back and restores the description; the working
// arcs the cache alone held become spare arcs (up to the cap), the others are released.
void restore_cache(Constellation& constellation, HeldCache held) noexcept;

}  // namespace velunor::bodies::constellation
