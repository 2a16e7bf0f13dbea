// The maneuver screen: the maneuver detector of bodies::satellite on every pair of a current member
// and its post-maneuver counterpart, on the worker pool, events in pair order.
#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "core/log.hpp"
#include "core/interrupt.hpp"
#include "core/thread_pool.hpp"
#include "objects/constellation/screens.hpp"
#include "objects/constellation/screens_pairs.hpp"
#include "objects/satellite/pair_search.hpp"

namespace velunor::bodies::constellation {

events::ManeuverReport maneuver_events(std::span<const std::pair<const Satellite*, const Satellite*>> pairs,
                                       const time::ModifiedJulianDate& start, const time::ModifiedJulianDate& end,
                                       double distance_threshold, double velocity_threshold, std::size_t left_out) {
    using log::Level;
    VELUNOR_LOG(Level::Info, kScreenLogTarget, "{} satellites matched between current and future constellations",
                pairs.size());
    const auto clock = std::chrono::steady_clock::now();
    using Answer = Result<std::optional<events::ManeuverEvent>, CoreError>;
    std::vector<Answer> answers(pairs.size(), Answer{std::optional<events::ManeuverEvent>{}});
    core::parallel_for(pairs.size(), [&](std::size_t k) {
        core::throw_if_interrupted();
        answers[k] = satellite::get_maneuver_event(*pairs[k].first, *pairs[k].second, start, end, distance_threshold,
                                                   velocity_threshold);
    });
    events::ManeuverReport report;
    report.start = start;
    report.end = end;
    report.distance_threshold = distance_threshold;
    report.velocity_threshold = velocity_threshold;
    std::size_t skipped = 0;
    for (Answer& answer : answers) {
        if (!answer) {
            ++skipped;
            VELUNOR_LOG(Level::Debug, kScreenLogTarget, "Skipped a maneuver candidate because {}",
                        answer.error().display());
        } else if (*answer) {
            report.maneuvers.push_back(std::move(**answer));
        }
    }
    VELUNOR_LOG(Level::Info, kScreenLogTarget, "Generated {} maneuver events from {} matched satellites in {:.3f}s",
                report.maneuvers.size(), pairs.size(), detail::elapsed_seconds(clock));
    if (const std::size_t total = skipped + left_out; total != 0) {
        VELUNOR_LOG(Level::Info, kScreenLogTarget, "Skipped {} satellites in maneuver screening", total);
    }
    return report;
}

}  // namespace velunor::bodies::constellation
