// The result of one tracklet formation call: the tracklets, the observations that formed none
// with the reason for each, and the ids of dissolved prior tracklets that no formed tracklet
// inherited. A real-time caller hands `tracklets` back as priors and delivers the retryable
// orphans again with its next batch.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "elements/observation.hpp"
#include "estimation/tracklet.hpp"
#include "estimation/tracklet_kinds.hpp"

namespace velunor::estimation {

struct TrackletFormationReport {
    // Ordered by start epoch, then sensor id, then tracklet id.
    std::vector<Tracklet> tracklets;
    // Ordered by sensor id, attribution, measurement axis, epoch, id.
    std::vector<Observation> orphans;
    // Ascending bytewise, each once.
    std::vector<std::string> superseded_ids;
    // One entry per distinct orphan id; the copies of a conflicting delivery share theirs.
    std::unordered_map<std::string, TrackletOrphanReason> orphan_reasons;

    bool operator==(const TrackletFormationReport&) const = default;
};

namespace tracklet_formation_report {

[[nodiscard]] std::size_t get_orphan_count(const TrackletFormationReport& report) noexcept;

// The observations summed over the tracklets, carried priors included.
[[nodiscard]] std::size_t get_observation_count(const TrackletFormationReport& report) noexcept;

[[nodiscard]] std::optional<TrackletOrphanReason> get_orphan_reason(const TrackletFormationReport& report,
                                                                    std::string_view observation_id);

// Copies of the orphans, in stored order, except those whose recorded reason is terminal
// (UnsupportedMeasurement, ConflictingDelivery); an orphan without an entry is kept.
[[nodiscard]] std::vector<Observation> get_retryable_orphans(const TrackletFormationReport& report);

// "TrackletFormationReport(tracklets=1, observations=3, orphans=2, superseded=0)".
[[nodiscard]] std::string repr(const TrackletFormationReport& report);

}  // namespace tracklet_formation_report
}  // namespace velunor::estimation
