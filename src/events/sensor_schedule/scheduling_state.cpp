#include "events/sensor_schedule/scheduling_state.hpp"

#include <atomic>
#include <bit>
#include <cmath>
#include <functional>
#include <vector>

#include "elements/geodetic.hpp"
#include "frames/transform.hpp"

namespace velunor::events::sensor_schedule {

std::uint32_t SchedulingState::intern_id(std::string_view id) {
    auto found = ids.find(id);
    if (found != ids.end()) return found->second;
    auto number = static_cast<std::uint32_t>(ids.size());
    ids.emplace(std::string(id), number);
    return number;
}

std::optional<std::uint64_t> SchedulingState::pair_key(std::string_view sensor_id, std::string_view target_id) const {
    if (ids.empty()) return std::nullopt;
    auto sensor = ids.find(sensor_id);
    if (sensor == ids.end()) return std::nullopt;
    auto target = ids.find(target_id);
    if (target == ids.end()) return std::nullopt;
    return pack_pair(sensor->second, target->second);
}

const std::vector<SensorAccess>* SchedulingState::access_windows(std::string_view sensor_id,
                                                                 std::string_view target_id) const {
    auto key = pair_key(sensor_id, target_id);
    if (!key) return nullptr;
    auto found = access.find(*key);
    return found == access.end() ? nullptr : &found->second;
}

std::optional<UnitVector> SchedulingState::line_of_sight(std::string_view sensor_id, std::string_view target_id) const {
    auto key = pair_key(sensor_id, target_id);
    if (!key) return std::nullopt;
    auto found = lines_of_sight.find(*key);
    if (found == lines_of_sight.end()) return std::nullopt;
    return found->second;
}

std::optional<double> SchedulingState::slant_range(std::string_view sensor_id, std::string_view target_id) const {
    auto key = pair_key(sensor_id, target_id);
    if (!key) return std::nullopt;
    auto found = slant_ranges.find(*key);
    if (found == slant_ranges.end()) return std::nullopt;
    return found->second;
}

namespace {

bool covers_epoch(const elements::Ephemeris& ephemeris, const time::ModifiedJulianDate& epoch) {
    return !ephemeris.states.empty() && !(epoch < ephemeris.states.front().epoch) &&
           !(ephemeris.states.back().epoch < epoch);
}

std::optional<UnitVector> unit(const std::array<double, 3>& d) {
    const double length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    if (!(length > 0.0) || !std::isfinite(length)) return std::nullopt;
    return UnitVector{d[0] / length, d[1] / length, d[2] / length};
}

}  // namespace

void SchedulingState::locate_sensor_hosts() {
    sensor_hosts.clear();
    if (network == nullptr) return;
    for (const bodies::GroundStation& station : network->ground_stations) {
        const elements::CartesianVector site = elements::geodetic::geodetic_to_earth_fixed(station.position);
        for (const bodies::Sensor& sensor : station.sensors) {
            sensor_hosts.insert_or_assign(sensor.id, SensorHost{site.inner, nullptr});
        }
    }
    for (const bodies::Satellite& satellite : network->observer_satellites) {
        auto found = target_ephemerides.find(satellite.id);
        const elements::Ephemeris* observer =
            found == target_ephemerides.end() || !found->second ? nullptr : found->second.get();
        for (const bodies::Sensor& sensor : satellite.sensors) {
            sensor_hosts.insert_or_assign(sensor.id, SensorHost{std::nullopt, observer});
        }
    }
}

SchedulingState::ResolvedSight SchedulingState::resolve_sight(std::string_view sensor_id,
                                                             std::string_view target_id) const {
    ResolvedSight sight;
    sight.fixed = line_of_sight(sensor_id, target_id);
    if (!gate_margins.empty()) {
        if (auto key = pair_key(sensor_id, target_id)) {
            auto found = gate_margins.find(*key);
            if (found != gate_margins.end()) sight.gates = found->second.get();
        }
    }
    if (sensor_hosts.empty() || target_ephemerides.empty()) return sight;
    auto host = sensor_hosts.find(sensor_id);
    auto target = target_ephemerides.find(target_id);
    if (host == sensor_hosts.end() || target == target_ephemerides.end() || !target->second) return sight;
    sight.host = &host->second;
    sight.target = target->second.get();
    sight.rotation_generation = rotation_generation;
    return sight;
}

std::uint64_t SchedulingState::next_rotation_generation() noexcept {
    static std::atomic<std::uint64_t> next{1};
    return next.fetch_add(1, std::memory_order_relaxed);
}

namespace {

// Results of one run kept per thread, one entry per hash: a new result replaces the entry its key
// hashes to. A run that asks for many more keys than the table holds would replace entries as
// fast as it makes them, so the table doubles (emptied) each time the run has replaced four times
// as many entries as it holds, up to kMost; the next run starts afresh at kLeast, so that the
// table of a large run is not kept for the small ones after it. Both sizes are powers of two.
template <class Entry, std::size_t kLeast, std::size_t kMost>
class RunTable {
public:
    // The entry `hash` falls in for the run `generation`; valid until the next call.
    Entry& slot(std::uint64_t generation, std::uint64_t hash) {
        if (generation != generation_) {
            // The entries of earlier runs never match this one's (each run has a generation of
            // its own), so a table of the first size is taken as it is.
            generation_ = generation;
            replaced_ = 0;
            if (entries_.size() != kLeast) entries_ = std::vector<Entry>(kLeast);
        } else if (replaced_ > 4 * entries_.size() && entries_.size() < kMost) {
            entries_ = std::vector<Entry>(2 * entries_.size());
            replaced_ = 0;
        }
        return entries_[hash & (entries_.size() - 1)];
    }
    // Counts an entry written over with a new result.
    void replaced() noexcept { ++replaced_; }

private:
    std::vector<Entry> entries_;
    std::uint64_t generation_ = 0;
    std::size_t replaced_ = 0;
};

// The TEME to Earth-fixed rotation at an epoch, kept per thread: the slot searches of a run ask
// for the lines of sight at the same epochs over and over (the ends of committed looks and the
// slews after them), and the rotation (UT1, sidereal time, polar motion) is most of the cost of
// one. Entries of another run (generation) are never used. A night of 8,000 one-off requests asks
// for about 52,000 epochs: a table of 1,024 entries worked out 1.57 M rotations, this one 159,000.
std::optional<frames::rotations::TEMEFrameTransform> earth_fixed_rotation(std::uint64_t generation,
                                                               const time::ModifiedJulianDate& epoch) {
    struct Entry {
        std::uint64_t generation = 0;
        time::ModifiedJulianDate epoch;
        frames::rotations::TEMEFrameTransform rotation;
    };
    if (generation == 0) {
        auto rotation = frames::rotations::rotation_between(epoch, core::ReferenceFrame::ITRF);
        if (!rotation) return std::nullopt;
        return *rotation;
    }
    thread_local RunTable<Entry, 1024, 16384> cache;
    const auto key = static_cast<std::uint64_t>(epoch.days) * 0x9e3779b97f4a7c15ULL ^
                     static_cast<std::uint64_t>(epoch.nanoseconds);
    Entry& entry = cache.slot(generation, PairKeyHash{}(key));
    if (entry.generation == generation && entry.epoch == epoch) return entry.rotation;
    auto rotation = frames::rotations::rotation_between(epoch, core::ReferenceFrame::ITRF);
    if (!rotation) return std::nullopt;
    entry = Entry{generation, epoch, *rotation};
    cache.replaced();
    return *rotation;
}

// The lines of sight from ground sites worked out lately on this thread, by run, site, target and
// epoch: the local search asks the same epochs of a target again in one trial after another. A
// line of sight found here is the one worked out before, bit for bit. The night of 8,000 requests
// above asks for about 140,000 of them: a table of 4,096 entries worked out 1.80 M, this one 499,000.
struct SightMemo {
    struct Entry {
        std::uint64_t generation = 0;
        const void* host = nullptr;
        const elements::Ephemeris* target = nullptr;
        time::ModifiedJulianDate epoch;
        UnitVector direction{};
    };
    using Table = RunTable<Entry, 4096, 65536>;

    static Table& table() {
        thread_local Table entries;
        return entries;
    }
    static Entry& slot(std::uint64_t generation, const void* host, const elements::Ephemeris* target,
                       const time::ModifiedJulianDate& epoch) {
        std::uint64_t key = static_cast<std::uint64_t>(epoch.days) * 0x9e3779b97f4a7c15ULL ^
                            static_cast<std::uint64_t>(epoch.nanoseconds);
        key ^= std::bit_cast<std::uintptr_t>(target) * 0xc2b2ae3d27d4eb4fULL;
        key ^= std::bit_cast<std::uintptr_t>(host) + generation;
        return table().slot(generation, PairKeyHash{}(key));
    }
};

}  // namespace

std::optional<UnitVector> SchedulingState::line_of_sight_at(std::string_view sensor_id, std::string_view target_id,
                                                            const time::ModifiedJulianDate& epoch) const {
    return line_of_sight_at(resolve_sight(sensor_id, target_id), epoch);
}

std::optional<UnitVector> SchedulingState::line_of_sight_at(const ResolvedSight& sight,
                                                            const time::ModifiedJulianDate& epoch) {
    if (sight.host == nullptr || sight.target == nullptr) return sight.fixed;
    const elements::Ephemeris& seen = *sight.target;
    if (!covers_epoch(seen, epoch)) return sight.fixed;
    // Only a run's own lines of sight are kept (a generation names one run).
    SightMemo::Entry* memo = nullptr;
    if (sight.host->site && sight.rotation_generation != 0) {
        memo = &SightMemo::slot(sight.rotation_generation, sight.host, sight.target, epoch);
        if (memo->generation == sight.rotation_generation && memo->host == sight.host &&
            memo->target == sight.target && memo->epoch == epoch) {
            return memo->direction;
        }
    }
    auto position = seen.position_at_epoch(epoch);
    if (!position) return sight.fixed;
    const core::ReferenceFrame frame = seen.states.front().reference_frame;
    if (sight.host->site) {
        // A ground mount turns in the Earth-fixed frame: the slew between two looks is the angle
        // between their Earth-fixed directions, whatever the Earth turned in between.
        std::array<double, 3> fixed_position = position->inner;
        if (frame == core::ReferenceFrame::TEME) {
            auto rotation = earth_fixed_rotation(sight.rotation_generation, epoch);
            if (!rotation) return sight.fixed;
            fixed_position = frames::rotations::apply_rotation_position(*rotation, position->inner);
        } else if (frame != core::ReferenceFrame::ITRF) {
            return sight.fixed;
        }
        const auto& site = *sight.host->site;
        const auto direction =
            unit({fixed_position[0] - site[0], fixed_position[1] - site[1], fixed_position[2] - site[2]});
        if (memo != nullptr && direction) {
            *memo = SightMemo::Entry{sight.rotation_generation, sight.host, sight.target, epoch, *direction};
            SightMemo::table().replaced();
        }
        return direction;
    }
    const elements::Ephemeris* observer = sight.host->observer;
    if (observer == nullptr || !covers_epoch(*observer, epoch) || observer->states.front().reference_frame != frame) {
        return sight.fixed;
    }
    auto origin = observer->position_at_epoch(epoch);
    if (!origin) return sight.fixed;
    return unit({position->inner[0] - origin->inner[0], position->inner[1] - origin->inner[1],
                 position->inner[2] - origin->inner[2]});
}

DemandKey DemandKey::of_task(const SensorTask& task) {
    return DemandKey{task.target ? task.target->id : std::string(), task.task_type, task.priority,
                     std::bit_cast<std::uint64_t>(task.effect_weight), task.request_index, task.occurrence_index};
}

DemandKey DemandKey::of_request(const SensorTaskRequest& request, const SensorTaskType& task_type) {
    return DemandKey{request.satellite ? request.satellite->id : std::string(),
                     task_type,
                     request.priority,
                     std::bit_cast<std::uint64_t>(request.task_effect_weight()),
                     request.request_index,
                     request.occurrence_index};
}

namespace {

bool same_span(const std::optional<time::TimeSpan>& a, const std::optional<time::TimeSpan>& b) noexcept {
    if (a.has_value() != b.has_value()) return false;
    return !a || (a->days == b->days && a->nanoseconds == b->nanoseconds);
}

bool same_task_type(const SensorTaskType& a, const SensorTaskType& b) noexcept {
    if (a.index() != b.index()) return false;
    using T = SensorTaskType;
    if (const auto* x = std::get_if<T::Sample>(&a.task)) {
        return same_span(x->revisit_interval, std::get<T::Sample>(b.task).revisit_interval);
    }
    if (const auto* x = std::get_if<T::Dwell>(&a.task)) {
        const auto& y = std::get<T::Dwell>(b.task);
        return x->duration == y.duration && same_span(x->revisit_interval, y.revisit_interval);
    }
    if (const auto* x = std::get_if<T::TimeSearch>(&a.task)) return x->window == std::get<T::TimeSearch>(b.task).window;
    if (const auto* x = std::get_if<T::Resolve>(&a.task)) {
        return std::bit_cast<std::uint64_t>(x->minimum_separation) ==
               std::bit_cast<std::uint64_t>(std::get<T::Resolve>(b.task).minimum_separation);
    }
    return true;  // GridSearch
}

void mix(std::size_t& seed, std::uint64_t value) noexcept {
    seed ^= PairKeyHash{}(value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

void mix_span(std::size_t& seed, const std::optional<time::TimeSpan>& span) noexcept {
    mix(seed, span ? 1 : 0);
    if (span) {
        mix(seed, static_cast<std::uint64_t>(span->days));
        mix(seed, static_cast<std::uint64_t>(span->nanoseconds));
    }
}

}  // namespace

bool operator==(const DemandKey& a, const DemandKey& b) noexcept {
    return a.priority == b.priority && a.weight_bits == b.weight_bits && a.request_index == b.request_index &&
           a.occurrence_index == b.occurrence_index && a.target_id == b.target_id &&
           same_task_type(a.task_type, b.task_type);
}

std::size_t DemandKeyHash::operator()(const DemandKey& key) const noexcept {
    std::size_t seed = std::hash<std::string_view>{}(key.target_id);
    mix(seed, key.priority);
    mix(seed, key.weight_bits);
    mix(seed, key.request_index ? (std::uint64_t{1} << 32) | *key.request_index : 0);
    mix(seed, key.occurrence_index ? (std::uint64_t{1} << 32) | *key.occurrence_index : 0);
    mix(seed, key.task_type.index());
    using T = SensorTaskType;
    if (const auto* x = std::get_if<T::Sample>(&key.task_type.task)) mix_span(seed, x->revisit_interval);
    if (const auto* x = std::get_if<T::Dwell>(&key.task_type.task)) {
        mix_span(seed, x->duration);
        mix_span(seed, x->revisit_interval);
    }
    if (const auto* x = std::get_if<T::TimeSearch>(&key.task_type.task)) mix_span(seed, x->window);
    if (const auto* x = std::get_if<T::Resolve>(&key.task_type.task)) {
        mix(seed, std::bit_cast<std::uint64_t>(x->minimum_separation));
    }
    return seed;
}

DemandKeyIndex DemandKeyIndex::build(std::span<const ScheduledSensorTask> committed) {
    DemandKeyIndex index;
    for (std::size_t position = 0; position < committed.size(); ++position) {
        const ScheduledSensorTask& look = committed[position];
        if (look.provenance != SensorTaskProvenance::Goal) continue;
        index.queues_[DemandKey::of_task(look.task)].push_back(position);
    }
    return index;
}

std::optional<std::size_t> DemandKeyIndex::take(const DemandKey& key) {
    auto found = queues_.find(key);
    if (found == queues_.end() || found->second.empty()) return std::nullopt;
    std::size_t front = found->second.front();
    found->second.pop_front();
    return front;
}

}  // namespace velunor::events::sensor_schedule
