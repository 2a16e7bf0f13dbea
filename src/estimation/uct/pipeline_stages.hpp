// The small rules the candidate pipeline applies between its stages, kept apart from the driver so
// that each can be checked on its own: the stage clock, the chunking of the per-candidate stages,
// whether span seeding may reuse the grouping pass's hypothesis clouds, and which catalog object a
// post-check verdict names.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

#include "estimation/uct/generator_settings.hpp"
#include "estimation/uct_validity_report.hpp"
#include "time/modified_julian_date.hpp"

namespace velunor::estimation::uct::pipeline {

using StageClock = std::chrono::steady_clock;

// An elapsed monotonic time as a span: its seconds times 1e9, rounded half away from zero to whole
// nanoseconds.
[[nodiscard]] time::TimeSpan stage_duration(StageClock::duration elapsed) noexcept;

// The length of the chunks that give every worker one chunk: ⌈n / workers⌉ with a pool of no
// workers taken as one, at least 1.
[[nodiscard]] std::size_t chunk_length(std::size_t n, std::size_t workers) noexcept;

// Whether span seeding works on the same admissible regions as the grouping pass: the generator's
// and the grouping configuration's bounds are equal field by field (exact equality, so a NaN never
// matches; both curvature gates absent or both present and equal) and their samplings are the same
// variant with equal parameters. The clouds are reused only when this holds and grouping built them.
[[nodiscard]] bool seeding_shares_grouping_clouds(const UCTGeneratorSettings& settings) noexcept;

// The catalog object a post-check report names: for PossibleCrossTag the catalogued object of the
// first cross-tag event, for PossibleManeuver that of the first origin approach (none when the
// list is empty). The screens run the catalog against the candidate, so the catalogued object is
// the event's `primary_id` (its `secondary_id` is the candidate). LikelyReal and Inconclusive name
// none: a likely-real candidate is a new object, its associations carry its own id.
[[nodiscard]] std::optional<std::string> recovered_satellite_id(const events::UCTValidityReport& report);

}  // namespace velunor::estimation::uct::pipeline
