/*
 * Turns scored arcs into one correlation record each by flattening the candidates of all arcs into
 * claims, sorting the claims across arcs and granting them greedily. A map from satellite to the
 * arcs holding it carries the state: each grant adds to it and the conflict test reads it. A
 * second pass tests the candidates not granted against the finished map, and the arcs' strings are
 * moved into the records after that. The report builder and the small queries work on finished
 * records.
 */
#include "estimation/tracklet_correlation.hpp"

#include <algorithm>
#include <compare>
#include <set>
#include <utility>

namespace velunor::estimation {
namespace tracklet_correlation {

bool claim_precedes(const std::vector<CorrelationArc>& arcs, const Claim& a, const Claim& b) noexcept {
    const ScoredAssociation& ca = arcs[a.arc].candidates[a.candidate];
    const ScoredAssociation& cb = arcs[b.arc].candidates[b.candidate];
    // strong_order also places NaN and tells -0 from +0, so the sort gets a consistent order for
    // every pair; a plain < would break that once a NaN appears.
    const auto offset = std::strong_order(ca.normalized_offset, cb.normalized_offset);
    if (offset != 0) return offset < 0;
    const int satellite = ca.association.satellite_id.compare(cb.association.satellite_id);
    if (satellite != 0) return satellite < 0;
    return arcs[a.arc].tracklet_id.compare(arcs[b.arc].tracklet_id) < 0;
}

bool has_conflicting_holder(const std::vector<CorrelationArc>& arcs, const SatelliteHolders& holders,
                            std::size_t arc, std::string_view satellite_id) {
    const auto found = holders.find(satellite_id);
    if (found == holders.end()) return false;
    const CorrelationArc& k = arcs[arc];
    for (const std::size_t h : found->second) {
        if (h == arc) continue;
        const CorrelationArc& other = arcs[h];
        // Arcs with the same tracklet id do not compete, so repeats of one tracklet can hold a
        // satellite together.
        if (other.sensor_id != k.sensor_id || other.tracklet_id == k.tracklet_id) continue;
        // An arc without both epochs has no span to overlap, so it neither blocks another arc nor
        // is blocked.
        if (!k.first_epoch || !k.last_epoch || !other.first_epoch || !other.last_epoch) continue;
        // Touching ends overlap: spans 0 to 10 and 10 to 20 conflict, 0 to 10 and 11 to 20 do not.
        if (*k.first_epoch <= *other.last_epoch && *other.first_epoch <= *k.last_epoch) return true;
    }
    return false;
}

// For example, arcs A and B share a sensor and overlap; A offers S1 at 0.2, B offers S1 at 0.3 and
// S2 at 0.6. The claims run A/S1, B/S1, B/S2: A takes S1, B is refused S1 and takes S2, and S1
// ends up in B's excluded list.
std::vector<TrackletCorrelation> resolve_correlations(std::vector<CorrelationArc> arcs) {
    std::vector<Claim> claims;
    for (std::size_t a = 0; a < arcs.size(); ++a) {
        for (std::size_t c = 0; c < arcs[a].candidates.size(); ++c) claims.push_back({a, c});
    }
    std::stable_sort(claims.begin(), claims.end(),
                     [&](const Claim& x, const Claim& y) { return claim_precedes(arcs, x, y); });

    SatelliteHolders holders;
    std::vector<std::optional<std::size_t>> taken(arcs.size());
    for (const Claim& claim : claims) {
        const std::string& satellite = arcs[claim.arc].candidates[claim.candidate].association.satellite_id;
        // Holders are added and never removed, so a claim refused here would be refused later too
        // and one pass is enough.
        if (has_conflicting_holder(arcs, holders, claim.arc, satellite)) continue;
        if (taken[claim.arc]) continue;
        taken[claim.arc] = claim.candidate;
        holders[satellite].push_back(claim.arc);
    }

    // Every excluded set is decided against the final holders before any arc is moved from.
    std::vector<std::set<std::string, std::less<>>> excluded(arcs.size());
    for (std::size_t a = 0; a < arcs.size(); ++a) {
        for (std::size_t c = 0; c < arcs[a].candidates.size(); ++c) {
            // The other candidates are tested even when the arc got its top choice, so an arc can
            // have exclusions without having lost its best.
            if (taken[a] && *taken[a] == c) continue;
            const std::string& satellite = arcs[a].candidates[c].association.satellite_id;
            if (has_conflicting_holder(arcs, holders, a, satellite)) excluded[a].insert(satellite);
        }
    }

    std::vector<TrackletCorrelation> out;
    out.reserve(arcs.size());
    for (std::size_t a = 0; a < arcs.size(); ++a) {
        CorrelationArc& arc = arcs[a];
        TrackletCorrelation record;
        record.tracklet_id = std::move(arc.tracklet_id);
        record.sensor_id = std::move(arc.sensor_id);
        record.covered_satellite_ids = std::move(arc.covered_satellite_ids);
        for (std::size_t c = 0; c < arc.candidates.size(); ++c) {
            TrackletAssociation& association = arc.candidates[c].association;
            if (taken[a] && *taken[a] == c) {
                record.best = std::move(association);
            } else if (!excluded[a].contains(association.satellite_id)) {
                record.alternates.push_back(std::move(association));
            }
        }
        record.excluded_satellite_ids.assign(excluded[a].begin(), excluded[a].end());
        out.push_back(std::move(record));
    }
    return out;
}

std::string correlation_repr(const TrackletCorrelation& c) {
    std::string out = "TrackletCorrelation(tracklet_id='" + c.tracklet_id + "', best=";
    out += c.best ? "'" + c.best->satellite_id + "'" : std::string("None");
    out += ", candidates=" + std::to_string(candidate_count(c));
    out += ", covered=" + std::to_string(c.covered_satellite_ids.size());
    out += ", excluded=" + std::to_string(c.excluded_satellite_ids.size()) + ")";
    return out;
}

std::string report_repr(const TrackletCorrelationReport& r) {
    return "TrackletCorrelationReport(arcs=" + std::to_string(r.correlations.size()) +
           ", unique_satellites=" + std::to_string(r.unique_satellite_ids.size()) +
           ", uncorrelated=" + std::to_string(r.uncorrelated_tracklet_ids.size()) + ")";
}

std::optional<TrackletCorrelation> find_correlation(const TrackletCorrelationReport& report,
                                                    std::string_view tracklet_id) {
    for (const TrackletCorrelation& c : report.correlations) {
        if (c.tracklet_id == tracklet_id) return c;
    }
    return std::nullopt;
}

std::size_t arc_count(const TrackletCorrelationReport& report, std::string_view satellite_id) {
    return static_cast<std::size_t>(std::count_if(
        report.correlations.begin(), report.correlations.end(),
        [&](const TrackletCorrelation& c) { return c.best && c.best->satellite_id == satellite_id; }));
}

std::vector<std::string> displaced_tracklet_ids(const TrackletCorrelationReport& report) {
    std::vector<std::string> ids;
    for (const TrackletCorrelation& c : report.correlations) {
        if (!c.excluded_satellite_ids.empty()) ids.push_back(c.tracklet_id);
    }
    std::sort(ids.begin(), ids.end());
    return ids;
}

// Excluded satellites are not counted: a best and two alternates give 3, however many were
// excluded.
std::size_t candidate_count(const TrackletCorrelation& correlation) noexcept {
    return correlation.alternates.size() + (correlation.best ? 1 : 0);
}

}  // namespace tracklet_correlation

TrackletCorrelationReport TrackletCorrelationReport::from_correlations(std::vector<TrackletCorrelation> correlations) {
    std::set<std::string, std::less<>> unique, uncorrelated;
    // The ids are copied into the sets before the records are moved. A tracklet id that occurs
    // both with and without a best is still listed as uncorrelated.
    for (const TrackletCorrelation& c : correlations) {
        if (c.best) {
            unique.insert(c.best->satellite_id);
        } else {
            uncorrelated.insert(c.tracklet_id);
        }
    }
    TrackletCorrelationReport report;
    report.correlations = std::move(correlations);
    report.unique_satellite_ids.assign(unique.begin(), unique.end());
    report.uncorrelated_tracklet_ids.assign(uncorrelated.begin(), uncorrelated.end());
    return report;
}

}  // namespace velunor::estimation
