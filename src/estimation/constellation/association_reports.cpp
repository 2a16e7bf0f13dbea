/*
 * Turns a batch of collections into one report each, on the GPU when the device choice and the
 * amount of work call for it, and otherwise on the thread pool. The batch's earliest and latest
 * epochs are checked against the cache before either road is chosen. The CPU road is parallel on
 * two levels: one task per distinct epoch builds the member states, and within it the group's
 * collections are scored against that shared table. Outcomes carry their batch position all the
 * way, so the last pass can restore input order whichever task finished first.
 */
#include "estimation/constellation/association_reports.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <map>

#include "config/gpu_thresholds.hpp"
#include "core/log.hpp"
#include "core/thread_pool.hpp"
#include "elements/ephemeris/ephemeris.hpp"
#include "eop/calendar.hpp"
#include "eop/time_conversions.hpp"
#include "estimation/association_input.hpp"
#include "gpu/gpu.hpp"

namespace velunor::bodies::constellation {
namespace {

using estimation::CollectionAssociationReport;
using estimation::ObservationCollection;
using log::Level;
using time::ModifiedJulianDate;

// CPU breaks out to the shared return, which also serves a value outside the three enumerators.
const char* device_text(gpu::DevicePreference device) noexcept {
    switch (device) {
        case gpu::DevicePreference::GPU: return "GPU";
        case gpu::DevicePreference::Auto: return "Auto";
        case gpu::DevicePreference::CPU: break;
    }
    return "CPU";
}

// The steady clock never runs backwards, so a change of the system time cannot distort the logged
// durations.
double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The member's cached state at the epoch; none without an arc, or when the epoch cannot be
// related to the arc's knots (another time system without the tables).
std::optional<elements::CartesianState> cached_state(const Satellite& member, const ModifiedJulianDate& epoch) {
    if (!member.ephemeris) return std::nullopt;
    try {
        return member.ephemeris->get_state_at_epoch(epoch);
    } catch (const time::EpochSubtractionError&) {
        // Only a failed epoch subtraction counts as "no state"; any other exception leaves the
        // function.
        return std::nullopt;
    }
}

}  // namespace

std::uint64_t association_work_items(std::span<const ObservationCollection> collections,
                                     std::size_t satellites) noexcept {
    std::uint64_t observations = 0;
    for (const ObservationCollection& c : collections) observations += c.observations.size();
    // Dividing first finds the overflow before the product can wrap. The zero test guards that
    // division, and no satellites then gives 0 work. 1000 observations and 8 satellites give 8000.
    // A saturated result still reaches any threshold, so a huge batch is not mistaken for a small
    // one.
    if (satellites != 0 && observations > UINT64_MAX / satellites) return UINT64_MAX;
    return observations * satellites;
}

std::uint64_t gpu_association_threshold() {
    if (const config::GPUThresholds* thresholds = config::gpu_thresholds()) return thresholds->integrator_work_items;
    // Rounding up makes the threshold move in steps: 10 threads have a root of 3.16, taken as 4,
    // and so share the threshold of 16 threads, 16000.
    const double root = std::ceil(std::sqrt(static_cast<double>(core::thread_count())));
    const double threshold = root * 4000.0;
    // The literal rounds to 2^64 as a double, the first value that does not fit. Converting it or
    // anything larger to the integer type would be undefined, hence the >= and the saturation.
    return threshold >= 18446744073709551615.0 ? UINT64_MAX : static_cast<std::uint64_t>(threshold);
}

std::optional<std::string> validate_association_cache(const Constellation& constellation,
                                                      const ModifiedJulianDate& start, const ModifiedJulianDate& end) {
    // Starting from true means that a constellation with no recorded frame and no filled arc
    // passes the frame check. Its members are then reported by the coverage check below.
    bool teme = true;
    // A recorded frame decides alone; the arcs' own states are not looked at.
    if (constellation.ephemeris_cache_frame) {
        teme = *constellation.ephemeris_cache_frame == core::ReferenceFrame::TEME;
    } else {
        for (const auto& [key, member] : constellation.satellites) {
            if (member.ephemeris && !member.ephemeris->states.empty() &&
                member.ephemeris->states.front().reference_frame != core::ReferenceFrame::TEME) {
                teme = false;
                break;
            }
        }
    }
    if (!teme) {
        return "constellation ephemeris cache is not in TEME; association requires TEME states (re-cache with "
               "ReferenceFrame::TEME over " +
               time::to_iso(start) + " to " + time::to_iso(end) + ")";
    }
    // All failing members are collected, not just the first, because the message gives their
    // count.
    std::vector<std::string> failing;
    for (const auto& [key, member] : constellation.satellites) {
        const elements::Ephemeris* arc = member.ephemeris.get();
        // The null and empty tests must stay ahead of front() and back(). Both bounds are
        // inclusive: for a range of 10:00 to 12:00 an arc with exactly those end epochs passes,
        // and one that starts at 10:01 fails.
        const bool covers = arc != nullptr && !arc->states.empty() && arc->states.front().epoch <= start &&
                            arc->states.back().epoch >= end;
        if (!covers) failing.push_back(key);
    }
    if (failing.empty()) return std::nullopt;
    // The list of names can be as long as the constellation, so it is joined only when a DEBUG
    // record would be written.
    if (log::passes(Level::Debug, log::max_level())) {
        std::string joined;
        for (const std::string& id : failing) {
            if (!joined.empty()) joined += ", ";
            joined += id;
        }
        VELUNOR_LOG(Level::Debug, kConstellationLogTarget, "Association cache validation failed for {} satellites: {}",
                    failing.size(), joined);
    }
    return std::to_string(failing.size()) + " satellites missing valid ephemeris cache bounds for association range " +
           time::to_iso(start) + " to " + time::to_iso(end);
}

std::vector<CollectionOutcome> associate_collection_group(std::span<const ObservationCollection> collections,
                                                          std::span<const std::size_t> group,
                                                          const MemberStates& states) {
    // Each task fills only its own slot, so no lock is needed. The optional lets the vector have
    // its full size before any result exists.
    std::vector<std::optional<Result<CollectionAssociationReport, std::string>>> slots(group.size());
    core::parallel_for(group.size(), [&](std::size_t k) {
        slots[k].emplace(estimation::association::associate_cached_states(collections[group[k]], states));
    });
    std::vector<CollectionOutcome> out;
    out.reserve(group.size());
    // The dereference relies on the loop above having filled every slot.
    for (std::size_t k = 0; k < group.size(); ++k) out.emplace_back(group[k], std::move(*slots[k]));
    return out;
}

Result<std::vector<CollectionAssociationReport>, std::string> association_reports(
    const Constellation& constellation, std::span<const ObservationCollection> collections,
    gpu::DevicePreference device) {
    if (collections.empty()) return std::vector<CollectionAssociationReport>{};

    // The range; among equal epochs the first in input order stands for them.
    ModifiedJulianDate start = collections.front().epoch;
    ModifiedJulianDate end = start;
    for (const ObservationCollection& c : collections) {
        if (c.epoch < start) start = c.epoch;
        if (c.epoch > end) end = c.epoch;
    }
    // Checking the two extremes is enough for the epochs between them, since an arc that reaches
    // both ends spans the whole range.
    if (auto failure = validate_association_cache(constellation, start, end)) return Err{std::move(*failure)};

    const std::size_t members = constellation.satellites.size();
    VELUNOR_LOG(Level::Info, kConstellationLogTarget,
                "Associating {} cached collections to {} satellites with {}; this may take a while",
                collections.size(), members, device_text(device));
    const auto clock = std::chrono::steady_clock::now();

    // An explicit GPU request skips the threshold. Under Auto, 1000 observations and 16 satellites
    // make 16000 items, which just reaches the default threshold of a 16-thread pool.
    const bool try_gpu = device == gpu::DevicePreference::GPU ||
                         (device == gpu::DevicePreference::Auto &&
                          association_work_items(collections, members) >= gpu_association_threshold());
    if (try_gpu) {
        // The GPU road needs a device with 64-bit float shaders and the scoring pipeline. Without
        // them an explicit request is refused and Auto takes the CPU path without a record.
        const gpu::GpuContext* context = gpu::gpu_context();
        // The null test must come first, because the pipeline lookup dereferences the context.
        const bool available =
            context != nullptr && gpu::association::association_pipeline(*context).program != nullptr;
        if (!available && device == gpu::DevicePreference::GPU) {
            return Err{std::string(kGpuAssociationUnavailable)};
        }
        if (available) {
            auto reports = gpu::association::associate_collections_gpu(*context, constellation, collections);
            if (reports) {
                VELUNOR_LOG(Level::Info, kConstellationLogTarget,
                            "Generated {} cached association reports from {} collections and {} satellites on GPU "
                            "in {:.3f}s",
                            reports->size(), collections.size(), members, seconds_since(clock));
                return reports;
            }
            if (device == gpu::DevicePreference::GPU) return Err{std::move(reports).error()};
            // Auto carries on into the CPU code below with the same clock, so the time logged
            // there includes the failed GPU attempt.
            VELUNOR_LOG(Level::Debug, kConstellationLogTarget, "GPU association fell back to CPU because {}",
                        reports.error());
        }
    }

    // Positions grouped by epoch (fields compared as stored), groups ascending.
    std::map<ModifiedJulianDate, std::vector<std::size_t>> by_epoch;
    // Positions are added in rising order, so each group keeps input order: epochs A, B, A give A
    // the positions 0 and 2, and B the position 1.
    for (std::size_t i = 0; i < collections.size(); ++i) by_epoch[collections[i].epoch].push_back(i);
    // The tasks pick their group by index, which a map does not offer.
    std::vector<std::pair<ModifiedJulianDate, std::vector<std::size_t>>> groups(by_epoch.begin(), by_epoch.end());

    // The entries point at the constellation's own keys and members, so it must stay unchanged
    // until the tasks are done.
    const auto entries = collect_satellite_entries(constellation);
    std::vector<std::vector<CollectionOutcome>> per_group(groups.size());
    core::parallel_for_each_task(groups.size(), [&](std::size_t g) {
        const auto& [epoch, positions] = groups[g];
        // Interpolated once per distinct epoch, shared read-only by the group's collections.
        MemberStates states;
        states.reserve(entries.size());
        std::size_t missing = 0;
        for (const auto& [key, member] : entries) {
            if (auto state = cached_state(*member, epoch)) {
                states.emplace_back(*key, std::move(*state));
            } else {
                ++missing;
            }
        }
        if (missing != 0) {
            const std::string text = std::to_string(missing) + " satellites missing cached states at association epoch " +
                                     time::to_iso(epoch);
            // One member without a state fails the whole epoch. Every position still receives an
            // outcome, because the final pass dereferences them all; the other epochs go on.
            for (const std::size_t i : positions) per_group[g].emplace_back(i, Err{text});
            return;
        }
        per_group[g] = associate_collection_group(collections, positions, states);
    });

    std::vector<std::optional<Result<CollectionAssociationReport, std::string>>> by_position(collections.size());
    for (auto& outcomes : per_group) {
        // The groups split the batch without overlap, so each position is filled once.
        for (auto& [i, outcome] : outcomes) by_position[i].emplace(std::move(outcome));
    }
    std::vector<CollectionAssociationReport> reports;
    reports.reserve(collections.size());
    for (auto& outcome : by_position) {
        // The first dereference opens the optional, the second the result. Scanning in rising
        // position makes the reported error repeatable: if positions 2 and 5 fail, the text is
        // always that of 2.
        if (!*outcome) return Err{std::move(*outcome).error()};
        reports.push_back(std::move(**outcome));
    }
    VELUNOR_LOG(Level::Info, kConstellationLogTarget,
                "Generated {} cached association reports from {} collections and {} satellites in {:.3f}s",
                reports.size(), collections.size(), members, seconds_since(clock));
    return reports;
}

}  // namespace velunor::bodies::constellation
