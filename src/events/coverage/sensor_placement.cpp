/*
 * Scores each sensor at each candidate site, then picks a site per sensor from the resulting
 * matrix. The matrix is one flat list in sensor-major order, and the evaluation, the per-sensor
 * grids and both selection modes index it the same way. Multisite selection is greedy: it carries
 * the identifiers covered so far from one sensor to the next, so sensor order affects the result.
 * Co-located selection adds up the sensors' records at a site and compares the totals. Both modes
 * share one comparison rule, which settles ties by site order.
 */
#include "events/coverage/sensor_placement.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "core/log.hpp"

namespace velunor::events::sensor_placement {

namespace {

constexpr const char* kLogTarget = "velunor::events::sensor_placement";
// Starting below every finite score lets the first candidate win even with a score of zero or
// less.
constexpr double kNegInf = -std::numeric_limits<double>::infinity();

// The running best of the comparison rule: a candidate wins with a greater primary, or an equal
// primary and a strictly greater secondary; NaN never wins. Candidates come in ascending index,
// so among equal pairs the lowest index stays.
struct Best {
    double primary = kNegInf;
    double secondary = kNegInf;
    // Stays empty until an offer wins, which is how the selectors notice that no score was
    // comparable.
    std::optional<std::size_t> index;

    void offer(std::size_t j, double p, double s) noexcept {
        // From (3, 100), an offer of (3, 120) replaces the best, while (3, 100) or (2, 500) leaves
        // it.
        if (p > primary || (p == primary && s > secondary)) {
            primary = p;
            secondary = s;
            index = j;
        }
    }
};

bool multisite_has_secondary(CoverageMetric metric) noexcept {
    return metric == CoverageMetric::UniqueThenAccessTime || metric == CoverageMetric::TotalVisibilitiesThenAccessTime;
}

// Places the sensors one by one without revisiting earlier choices, so the result is the best next
// step each time and not necessarily the best combination. Needs sites >= sensors, which
// optimize_sensor_locations checks before the evaluation.
std::vector<std::size_t> select_multisite(std::span<const SiteCoverage> records, std::size_t sensors,
                                          std::size_t sites, const PlacementOptions& options,
                                          std::unordered_set<std::string>& union_ids) {
    std::vector<bool> taken(sites, false);
    // Counts, per identifier, how many sensors placed so far cover it; `union_ids` records just
    // whether one does.
    std::unordered_map<std::string, std::uint32_t> seen_by;
    std::vector<std::size_t> chosen;
    chosen.reserve(sensors);
    const double bonus = options.co_detection_bonus;
    for (std::size_t s = 0; s < sensors; ++s) {
        Best best;
        std::optional<std::size_t> lowest_free;
        for (std::size_t j = 0; j < sites; ++j) {
            if (taken[j]) continue;
            if (!lowest_free) lowest_free = j;
            const SiteCoverage& r = records[s * sites + j];
            double primary = 0.0;
            switch (options.metric) {
                case CoverageMetric::UniqueSatellitesCovered:
                case CoverageMetric::UniqueThenAccessTime: {
                    std::size_t fresh = 0;
                    // With A and B already covered, a site that sees B, C and D scores 2.
                    for (const std::string& id : r.covered_ids) fresh += union_ids.contains(id) ? 0 : 1;
                    primary = static_cast<double>(fresh);
                    break;
                }
                case CoverageMetric::PassCount:
                    primary = static_cast<double>(r.pass_count);
                    break;
                case CoverageMetric::TotalAccessTime:
                    primary = r.total_access_time;
                    break;
                case CoverageMetric::MultiSensorCoverage:
                    for (const std::string& id : r.covered_ids) {
                        const auto it = seen_by.find(id);
                        const double k = it == seen_by.end() ? 0.0 : static_cast<double>(it->second);
                        // An identifier seen by k earlier sensors is worth 1 + bonus * k. At bonus
                        // 0.5 three sensors on the same satellite add 1, 1.5 and 2, in total 4.5,
                        // the same as the closed form in select_colocated.
                        primary += 1.0 + bonus * k;
                    }
                    break;
                case CoverageMetric::TotalVisibilitiesThenAccessTime:
                    // Not a marginal score: a satellite that earlier sensors already cover counts
                    // again.
                    primary = static_cast<double>(r.covered_ids.size());
                    break;
            }
            // A constant secondary for the other metrics means equal primaries cannot displace the
            // earlier site.
            const double secondary = multisite_has_secondary(options.metric) ? r.covered_dwell : 0.0;
            best.offer(j, primary, secondary);
        }
        // A free site always exists (sites >= sensors); when no free site qualifies (a NaN score
        // from a non-finite bonus) the sensor takes the lowest free one.
        const std::size_t j = best.index ? *best.index : lowest_free.value_or(0);
        taken[j] = true;
        // The coverage state changes only after the choice is made, so all candidates of one
        // sensor are compared against the same earlier placements.
        for (const std::string& id : records[s * sites + j].covered_ids) {
            union_ids.insert(id);
            ++seen_by[id];
        }
        chosen.push_back(j);
    }
    return chosen;
}

std::size_t select_colocated(std::span<const SiteCoverage> records, std::size_t sensors, std::size_t sites,
                             const PlacementOptions& options) {
    Best best;
    // The keys are views into the strings held by `records`, which must therefore stay unchanged
    // while this map is in use.
    std::unordered_map<std::string_view, std::uint32_t> counts;
    for (std::size_t j = 0; j < sites; ++j) {
        counts.clear();
        std::uint32_t passes = 0;
        double total_time = 0.0;
        double dwell = 0.0;
        std::size_t visibilities = 0;
        for (std::size_t s = 0; s < sensors; ++s) {
            const SiteCoverage& r = records[s * sites + j];
            // After the sensor loop, counts.size() is the number of distinct satellites at the
            // site and each value is the number of sensors that see that satellite.
            for (const std::string& id : r.covered_ids) ++counts[id];
            passes += r.pass_count;
            total_time += r.total_access_time;
            dwell += r.covered_dwell;
            visibilities += r.covered_ids.size();
        }
        double primary = 0.0;
        double secondary = 0.0;
        switch (options.metric) {
            case CoverageMetric::UniqueSatellitesCovered:
                primary = static_cast<double>(counts.size());
                break;
            case CoverageMetric::PassCount:
                primary = static_cast<double>(passes);
                break;
            case CoverageMetric::TotalAccessTime:
                primary = total_time;
                break;
            case CoverageMetric::MultiSensorCoverage:
                for (const auto& [id, count] : counts) {
                    const double k = static_cast<double>(count);
                    // This is k + bonus * k(k - 1) / 2, one bonus for each pair of sensors sharing
                    // the satellite: k = 3 at bonus 0.5 gives 3 + 1.5 = 4.5.
                    primary += (k - 1.0) * (options.co_detection_bonus * k) * 0.5 + k;
                }
                break;
            case CoverageMetric::UniqueThenAccessTime:
                primary = static_cast<double>(counts.size());
                secondary = dwell;
                break;
            case CoverageMetric::TotalVisibilitiesThenAccessTime:
                // Two sensors that both see one satellite make two visibilities here, but one
                // entry in `counts`.
                primary = static_cast<double>(visibilities);
                secondary = dwell;
                break;
        }
        best.offer(j, primary, secondary);
    }
    return best.index.value_or(0);
}

}  // namespace

std::vector<std::size_t> select_sites(std::span<const SiteCoverage> records, std::size_t sensors, std::size_t sites,
                                      const PlacementOptions& options, std::vector<std::string>& covered) {
    std::unordered_set<std::string> union_ids;
    std::vector<std::size_t> chosen;
    // Also keeps the selectors' fallback to index 0 from reading a record that does not exist.
    if (sensors == 0 || sites == 0) {
        covered.clear();
        return chosen;
    }
    if (options.allow_multisite) {
        chosen = select_multisite(records, sensors, sites, options, union_ids);
    } else {
        const std::size_t j = select_colocated(records, sensors, sites, options);
        chosen.assign(sensors, j);
        for (std::size_t s = 0; s < sensors; ++s) {
            for (const std::string& id : records[s * sites + j].covered_ids) union_ids.insert(id);
        }
    }
    covered.assign(union_ids.begin(), union_ids.end());
    // The set has no defined iteration order; sorting makes the list the same from run to run.
    std::sort(covered.begin(), covered.end());
    return chosen;
}

Result<SensorPlacementReport, std::string> optimize_sensor_locations(
    std::span<const bodies::Sensor> sensors, std::span<const elements::GeodeticPosition> sites,
    std::span<const elements::Ephemeris* const> targets, const time::ModifiedJulianDate& start,
    const time::ModifiedJulianDate& end, const PlacementOptions& options,
    std::span<const bodies::Transmitter> transmitters, const bodies::BistaticLinkBudget* link_budget) {
    if (sensors.empty()) return Err{std::string("optimize_sensor_locations requires at least one sensor")};
    if (sites.empty()) return Err{std::string("optimize_sensor_locations requires at least one candidate site")};
    if (options.allow_multisite && sites.size() < sensors.size()) {
        return Err{"multisite placement needs at least as many sites (" + std::to_string(sites.size()) +
                   ") as sensors (" + std::to_string(sensors.size()) + ")"};
    }

    const std::optional<elements::SharedAccessContext> context =
        coverage_grid::shared_context(targets, transmitters, start, end, kLogTarget, "placement");
    // Points into `context`, so that optional has to live until evaluate_pairs returns; null means
    // there is nothing to share.
    const elements::SharedAccessContext* shared = context ? &*context : nullptr;
    std::vector<bodies::SensorConstraints> constraints;
    constraints.reserve(sensors.size());
    // Kept in sensor order, because the position here becomes the sensor index s of the matrix.
    for (const bodies::Sensor& sensor : sensors) constraints.push_back(coverage_grid::steerable_constraints(sensor));
    const auto prepared = coverage_grid::prepare_sites(sites, start, end, shared);
    const std::vector<SiteCoverage> records =
        coverage_grid::evaluate_pairs(constraints, sites, prepared, targets, start, end, options.min_observations,
                                      shared, transmitters, link_budget, kLogTarget);

    SensorPlacementReport report;
    report.per_sensor_grids.reserve(sensors.size());
    for (std::size_t s = 0; s < sensors.size(); ++s) {
        // Each sensor owns a consecutive run of records: with 3 sites, sensor 1 has records 3 to
        // 5.
        report.per_sensor_grids.push_back(coverage_grid::grid_from_records(
            sites, std::span(records).subspan(s * sites.size(), sites.size()), options.metric));
    }
    // Also fills report.covered_satellite_ids, so the count below must be taken after this call.
    const std::vector<std::size_t> chosen =
        select_sites(records, sensors.size(), sites.size(), options, report.covered_satellite_ids);
    report.selected_sites.reserve(chosen.size());
    // Co-located mode repeats one index, so the same site appears once per sensor.
    for (std::size_t j : chosen) report.selected_sites.push_back(sites[j]);
    report.covered_satellite_count = report.covered_satellite_ids.size();
    return report;
}

}  // namespace velunor::events::sensor_placement
