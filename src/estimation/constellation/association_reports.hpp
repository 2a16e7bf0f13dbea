// Association of a batch of observation collections with every member of a constellation at
// once, from the members' cached TEME arcs only: nothing is propagated. The cache is checked
// first (TEME, covering every collection epoch); then the collections are grouped by epoch, the
// members' states are interpolated once per distinct epoch, and each collection of the group is
// paired one to one with the members in view.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "objects/constellation/constellation.hpp"
#include "core/result.hpp"
#include "elements/cartesian.hpp"
#include "estimation/observation_association.hpp"
#include "estimation/observation_collection.hpp"
#include "gpu/device_preference.hpp"
#include "time/modified_julian_date.hpp"

namespace velunor::bodies::constellation {

inline constexpr const char* kGpuAssociationUnavailable = "GPU association unavailable for the current adapter";

// Whether the cache can serve an association over [start, end]: the recorded frame (or, with
// none recorded, the first state of every non-empty member arc) must be TEME, and every member's
// arc must reach from at or before `start` to at or after `end` (epochs compared field by field).
// The failure text, or none. The frame is checked first; a coverage failure is preceded by a
// DEBUG record naming the members. An empty constellation passes.
[[nodiscard]] std::optional<std::string> validate_association_cache(const Constellation& constellation,
                                                                    const time::ModifiedJulianDate& start,
                                                                    const time::ModifiedJulianDate& end);

// The members' TEME states at one epoch, keyed by member key, in the map's order.
using MemberStates = std::vector<std::pair<std::string, elements::CartesianState>>;

// One collection's outcome: its position in the batch with its report or its failure text.
using CollectionOutcome = std::pair<std::size_t, Result<estimation::CollectionAssociationReport, std::string>>;

// The collections at `group` (positions into `collections`) associated with the states, in
// parallel; the outcomes in the order of `group`. A failing collection does not stop the others.
[[nodiscard]] std::vector<CollectionOutcome> associate_collection_group(
    std::span<const estimation::ObservationCollection> collections, std::span<const std::size_t> group,
    const MemberStates& states);

// The work of an association batch: all collections' observations times the members, saturating.
[[nodiscard]] std::uint64_t association_work_items(std::span<const estimation::ObservationCollection> collections,
                                                   std::size_t satellites) noexcept;

// The work from which Auto takes the GPU: the configured integrator_work_items, else
// ⌈√T⌉ × 4000 with T the pool's threads.
[[nodiscard]] std::uint64_t gpu_association_threshold();

// One report per collection, in input order. Empty input gives an empty list without looking at
// the cache. Otherwise fails with the cache check's text. GPU, and Auto from the threshold, run
// on the device when it has 64-bit float shaders: without them GPU fails with the unavailable-GPU
// text and Auto runs on the CPU; a failure of the device road is GPU's error, while Auto logs it
// (DEBUG) and runs on the CPU. The CPU road fails with "{n} satellites missing cached states at
// association epoch {iso}" for an epoch at which some member gives no state; or with the association failure of the
// lowest failing position.
[[nodiscard]] Result<std::vector<estimation::CollectionAssociationReport>, std::string> association_reports(
    const Constellation& constellation, std::span<const estimation::ObservationCollection> collections,
    gpu::DevicePreference device);

}  // namespace velunor::bodies::constellation
