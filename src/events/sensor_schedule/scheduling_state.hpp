// The read-only working record of one scheduling run: the lowered requests, the knobs, the horizon,
// the network and the access geometry of every (sensor, target) pair, looked up through dense id
// numbers; and the index that matches committed observations back to the demand they serve.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "elements/ephemeris/ephemeris.hpp"
#include "elements/sensor_access.hpp"
#include "events/sensor_schedule/custody_revisit.hpp"
#include "events/sensor_schedule/scheduling_records.hpp"
#include "events/sensor_schedule/scheduling_results.hpp"
#include "objects/sensor_network/sensor_network.hpp"

namespace velunor::events::sensor_schedule {

using UnitVector = std::array<double, 3>;

// Where a sensor sits, for the line of sight at any epoch: a ground site (Earth-fixed, so its
// pointings are compared in the Earth-fixed frame its mount turns in) or an observer satellite's
// ephemeris (pointings compared in inertial axes).
struct SensorHost {
    std::optional<std::array<double, 3>> site;  // ITRF position of a ground host [km]
    const elements::Ephemeris* observer = nullptr;
};

struct PairKeyHash {
    std::size_t operator()(std::uint64_t key) const noexcept {
        // SplitMix64 finaliser: spreads the two packed numbers over the whole word.
        key ^= key >> 30;
        key *= 0xbf58476d1ce4e5b9ULL;
        key ^= key >> 27;
        key *= 0x94d049bb133111ebULL;
        key ^= key >> 31;
        return static_cast<std::size_t>(key);
    }
};

// The margin of every gate one sensor declares on one target at an epoch (elevation mask, Sun and
// Moon angles, lighting, range, ...), as the access sweep reads it to refine its window edges: at or
// above zero where all of them hold.
using GateMargin = std::function<double(const time::ModifiedJulianDate&)>;

struct SchedulingState {
    std::span<const SensorTaskRequest> requests;
    SensorSchedulingOptions options;
    // The work budget of the local search in place of the one its item count gives (not set by
    // runs; it lets a small problem reach the budget).
    std::optional<std::uint64_t> local_search_budget;
    std::optional<time::ModifiedJulianDate> horizon_start;
    std::optional<time::ModifiedJulianDate> horizon_end;
    const bodies::SensorNetwork* network = nullptr;
    TextMap<std::uint32_t> ids;
    std::unordered_map<std::uint64_t, std::vector<SensorAccess>, PairKeyHash> access;
    std::unordered_map<std::uint64_t, double, PairKeyHash> slant_ranges;
    std::unordered_map<std::uint64_t, UnitVector, PairKeyHash> lines_of_sight;
    // The gates of each pair between the access samples (none for windows given without them).
    std::unordered_map<std::uint64_t, std::shared_ptr<const GateMargin>, PairKeyHash> gate_margins;
    CustodyProbeTable custody_probes;  // by target id; empty unless effect requests were lowered
    TextMap<std::shared_ptr<const elements::Ephemeris>> target_ephemerides;
    TextMap<SensorHost> sensor_hosts;  // by sensor id; filled by `locate_sensor_hosts`
    // Names this run's Earth orientation for the per-thread cache of Earth-fixed rotations, so a
    // rotation is never reused by a later run, which may see other tables.
    std::uint64_t rotation_generation = next_rotation_generation();
    [[nodiscard]] static std::uint64_t next_rotation_generation() noexcept;

    // The number of an id, a new one (the count so far) for an id not seen before. Sensor and
    // target ids share the numbering.
    std::uint32_t intern_id(std::string_view id);

    // Read-only lookups of a (sensor id, target id) pair; nothing for an id never interned or a
    // pair without an entry.
    [[nodiscard]] const std::vector<SensorAccess>* access_windows(std::string_view sensor_id,
                                                                 std::string_view target_id) const;
    [[nodiscard]] std::optional<UnitVector> line_of_sight(std::string_view sensor_id, std::string_view target_id) const;
    [[nodiscard]] std::optional<double> slant_range(std::string_view sensor_id, std::string_view target_id) const;
    // The unit vector from the sensor to the target at `epoch`, in the host's turning frame
    // (Earth-fixed for a ground host, inertial for an observer satellite), from the target's
    // ephemeris; the pair's fixed `line_of_sight` when the host or the target ephemeris is unknown
    // or does not cover the epoch.
    [[nodiscard]] std::optional<UnitVector> line_of_sight_at(std::string_view sensor_id, std::string_view target_id,
                                                             const time::ModifiedJulianDate& epoch) const;
    // The same from a pair resolved once (`resolve_sight`), for callers that ask many epochs.
    struct ResolvedSight {
        const SensorHost* host = nullptr;
        const elements::Ephemeris* target = nullptr;
        std::optional<UnitVector> fixed;
        std::uint64_t rotation_generation = 0;
        const GateMargin* gates = nullptr;
    };
    [[nodiscard]] ResolvedSight resolve_sight(std::string_view sensor_id, std::string_view target_id) const;
    [[nodiscard]] static std::optional<UnitVector> line_of_sight_at(const ResolvedSight& sight,
                                                                    const time::ModifiedJulianDate& epoch);
    // Records the host of every sensor of the network (the network must be set); observer
    // satellites are found among `target_ephemerides` by their id.
    void locate_sensor_hosts();

private:
    [[nodiscard]] std::optional<std::uint64_t> pair_key(std::string_view sensor_id, std::string_view target_id) const;
};

[[nodiscard]] inline std::uint64_t pack_pair(std::uint32_t sensor, std::uint32_t target) noexcept {
    return (static_cast<std::uint64_t>(sensor) << 32) | target;
}

// What a committed observation, or one task type of a lowered request, stands for. Weights and
// separations compare by bit pattern.
struct DemandKey {
    std::string target_id;
    SensorTaskType task_type;
    std::uint32_t priority = 0;
    std::uint64_t weight_bits = 0;
    std::optional<std::uint32_t> request_index;
    std::optional<std::uint32_t> occurrence_index;

    [[nodiscard]] static DemandKey of_task(const SensorTask& task);
    [[nodiscard]] static DemandKey of_request(const SensorTaskRequest& request, const SensorTaskType& task_type);
    friend bool operator==(const DemandKey& a, const DemandKey& b) noexcept;
};

struct DemandKeyHash {
    std::size_t operator()(const DemandKey& key) const noexcept;
};

// Demand key -> first-in first-out queue of positions of the committed Goal observations carrying
// it, in list order.
class DemandKeyIndex {
public:
    [[nodiscard]] static DemandKeyIndex build(std::span<const ScheduledSensorTask> committed);
    // Removes and returns the front position of the key's queue.
    [[nodiscard]] std::optional<std::size_t> take(const DemandKey& key);

private:
    std::unordered_map<DemandKey, std::deque<std::size_t>, DemandKeyHash> queues_;
};

}  // namespace velunor::events::sensor_schedule
