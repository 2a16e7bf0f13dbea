/*
 * Answers read-only queries over a finished report: sizes, the reason recorded for an orphan, the
 * orphans worth delivering again, and a one-line text. The retry list is built on the reason
 * lookup, where an id without an entry comes back as an empty optional.
 */
#include "estimation/tracklet_formation_report.hpp"

namespace velunor::estimation::tracklet_formation_report {

std::size_t get_orphan_count(const TrackletFormationReport& report) noexcept { return report.orphans.size(); }

std::size_t get_observation_count(const TrackletFormationReport& report) noexcept {
    std::size_t count = 0;
    for (const Tracklet& tracklet : report.tracklets) count += tracklet.observations.size();
    return count;
}

std::optional<TrackletOrphanReason> get_orphan_reason(const TrackletFormationReport& report,
                                                      std::string_view observation_id) {
    if (report.orphan_reasons.empty()) return std::nullopt;
    // The map is keyed by std::string with the default hash, so the view must be copied into a
    // string to search; the empty check above spares that copy.
    const auto found = report.orphan_reasons.find(std::string(observation_id));
    if (found == report.orphan_reasons.end()) return std::nullopt;
    return found->second;
}

std::vector<Observation> get_retryable_orphans(const TrackletFormationReport& report) {
    std::vector<Observation> out;
    for (const Observation& orphan : report.orphans) {
        const auto reason = get_orphan_reason(report, orphan.id);
        // The empty case has to be tested first, because dereferencing an empty optional is
        // undefined.
        if (!reason || is_retryable(*reason)) out.push_back(orphan);
    }
    return out;
}

std::string repr(const TrackletFormationReport& report) {
    return "TrackletFormationReport(tracklets=" + std::to_string(report.tracklets.size()) +
           ", observations=" + std::to_string(get_observation_count(report)) +
           ", orphans=" + std::to_string(report.orphans.size()) +
           ", superseded=" + std::to_string(report.superseded_ids.size()) + ")";
}

}  // namespace velunor::estimation::tracklet_formation_report
