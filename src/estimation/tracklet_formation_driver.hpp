// Tracklet formation: a batch of observations, optionally with the tracklets of the previous call
// as priors, turned into tracklets and accounted orphans. Repeated deliveries of one id collapse
// (or, when they disagree, all become orphans); observations without a measurement axis become
// orphans; priors that no new observation, neighbour or failed self-check touches are carried
// unchanged, the others are dissolved and re-segmented with the new observations. Feeding batches
// one at a time with the previous tracklets and the retryable orphans groups the observations as
// one call over their union would; a tracklet that grows keeps its earlier id.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "elements/observation.hpp"
#include "estimation/tracklet.hpp"
#include "estimation/tracklet_formation_config.hpp"
#include "estimation/tracklet_formation_report.hpp"
#include "estimation/tracklet_segmentation.hpp"

namespace velunor::estimation::tracklet_formation {

// Whether two deliveries are the same: every field but `id` and `light_time_correction` equal,
// reals by numeric equality (a NaN never equals).
[[nodiscard]] bool same_delivery(const Observation& a, const Observation& b);

// The deliveries of each id in first-seen order of the ids: `kept` holds the first delivery of
// every id whose deliveries all agree; `conflicting` every delivery of the other ids, grouped by
// id, input order within an id.
struct DeliveryGroups {
    std::vector<const Observation*> kept;
    std::vector<const Observation*> conflicting;
};
[[nodiscard]] DeliveryGroups group_by_first_seen_id(std::span<const Observation> observations);

// The formation order: sensor id, attribution (absent first), measurement axis (none first), epoch
// by its stored fields, id, then a full rendering of every field. Negative, zero or positive.
[[nodiscard]] int compare_observations(const Observation& a, const Observation& b);

// The modality of a tracklet whose first observation this is.
[[nodiscard]] TrackletModality modality_of(const Observation& first) noexcept;

// A half-open range of pool positions segmented as one unit.
struct Chunk {
    std::size_t start = 0;
    std::size_t end = 0;
};

// Segments every chunk on the shared pool, largest chunks dispatched first; the results come back
// in chunk order whatever the number of threads.
[[nodiscard]] std::vector<Result<SegmentationResult, std::string>> form_groups_in_parallel(
    std::span<const Observation> pool, std::span<const Chunk> chunks, const TrackletFormationConfig& config,
    std::size_t minimum);

// The formation call; the observations are taken over (each moved once into the pool, a tracklet or
// the orphans). Fails only with the epoch subtraction's text (epochs of different time
// systems without the tables to convert them) or, for a hand-built prior whose observations lack
// the measurement their axis needs, with the segmentation's text.
[[nodiscard]] Result<TrackletFormationReport, std::string> form_tracklets(std::vector<Observation> observations,
                                                                          std::vector<Tracklet> prior_tracklets,
                                                                          const TrackletFormationConfig& config);

}  // namespace velunor::estimation::tracklet_formation
