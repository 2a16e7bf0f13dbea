// Correlation of a batch of arcs with a catalog: per arc the best gate-passing satellite, the
// runners-up and the satellites it cannot have. Two arcs matching one object corroborate each
// other, except when one sensor would claim one object twice over overlapping spans: at a common
// instant that sensor recorded two distinct measurements and only one can be the object. Such
// contradictions are resolved in global score order; the arc that fits best keeps the satellite
// and the other falls through to its next surviving candidate.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "estimation/tracklet_association.hpp"
#include "time/modified_julian_date.hpp"

namespace velunor::estimation {

// One scored arc: candidates sorted by normalized offset, then satellite id; each satellite once.
struct CorrelationArc {
    std::string tracklet_id;
    std::string sensor_id;
    std::vector<ScoredAssociation> candidates;
    std::vector<std::string> covered_satellite_ids;  // ascending
    std::optional<time::ModifiedJulianDate> first_epoch;
    std::optional<time::ModifiedJulianDate> last_epoch;
};

struct TrackletCorrelation {
    std::string tracklet_id;
    std::string sensor_id;
    std::optional<TrackletAssociation> best;
    std::vector<TrackletAssociation> alternates;
    std::vector<std::string> covered_satellite_ids;
    std::vector<std::string> excluded_satellite_ids;  // ascending, no repeats

    bool operator==(const TrackletCorrelation&) const = default;
};

struct TrackletCorrelationReport {
    std::vector<TrackletCorrelation> correlations;
    std::vector<std::string> unique_satellite_ids;       // ascending
    std::vector<std::string> uncorrelated_tracklet_ids;  // ascending

    // Every record in order: the best satellites and the ids of the records without one, each
    // as an ascending list without repeats.
    [[nodiscard]] static TrackletCorrelationReport from_correlations(std::vector<TrackletCorrelation> correlations);

    bool operator==(const TrackletCorrelationReport&) const = default;
};

namespace tracklet_correlation {

// (arc index, candidate index)
struct Claim {
    std::size_t arc = 0;
    std::size_t candidate = 0;
};

// Satellite id to the arcs that hold it as their best, in the order they took it.
using SatelliteHolders = std::map<std::string, std::vector<std::size_t>, std::less<>>;

// Smaller normalized offset first (total order), then satellite id, then tracklet id.
[[nodiscard]] bool claim_precedes(const std::vector<CorrelationArc>& arcs, const Claim& a, const Claim& b) noexcept;

// Whether an arc other than `arc` holding `satellite_id` has the same sensor, another tracklet
// id, and a span that overlaps (closed intervals, epochs compared on their fields).
[[nodiscard]] bool has_conflicting_holder(const std::vector<CorrelationArc>& arcs, const SatelliteHolders& holders,
                                          std::size_t arc, std::string_view satellite_id);

// One record per arc, in input order.
[[nodiscard]] std::vector<TrackletCorrelation> resolve_correlations(std::vector<CorrelationArc> arcs);

[[nodiscard]] std::string correlation_repr(const TrackletCorrelation& correlation);
[[nodiscard]] std::string report_repr(const TrackletCorrelationReport& report);

// The first record with that tracklet id; the number of records whose best is that satellite; the
// tracklet ids of records with exclusions, ascending (repeats kept).
[[nodiscard]] std::optional<TrackletCorrelation> find_correlation(const TrackletCorrelationReport& report,
                                                                  std::string_view tracklet_id);
[[nodiscard]] std::size_t arc_count(const TrackletCorrelationReport& report, std::string_view satellite_id);
[[nodiscard]] std::vector<std::string> displaced_tracklet_ids(const TrackletCorrelationReport& report);
[[nodiscard]] std::size_t candidate_count(const TrackletCorrelation& correlation) noexcept;

}  // namespace tracklet_correlation
}  // namespace velunor::estimation
