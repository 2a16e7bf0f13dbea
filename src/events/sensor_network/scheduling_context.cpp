/*
 * Builds the context a sensor scheduling run works from. Input checks come first, then every
 * distinct target and every observer satellite is propagated on a 60 s step, and each sensor is
 * paired with each surviving target to find its access windows. A target that fails to propagate
 * is skipped and its id reported, while a failing observer ends the preparation. The pairs are
 * evaluated in parallel over shared samples that are read-only meanwhile, and those samples stay
 * alive through the gate functions stored in the entries. The windows are read again on a finer
 * step, so that gates closing between the coarse samples split them.
 */
#include "events/sensor_network/scheduling_context.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>
#include <optional>
#include <unordered_set>

#include "core/float_text.hpp"
#include "core/log.hpp"
#include "core/thread_pool.hpp"
#include "elements/ephemeris/access_grid.hpp"
#include "elements/ephemeris/access_requests.hpp"
#include "elements/ephemeris/access_windows.hpp"
#include "elements/geodetic.hpp"
#include "eop/epoch_numbers.hpp"
#include "math/root_refinement.hpp"
#include "objects/constellation/constellation.hpp"

namespace velunor::bodies {

using elements::CartesianVector;
using elements::Ephemeris;
using elements::SensorAccessGrid;
using time::ModifiedJulianDate;

// Equal start and end pass, as does a span of exactly kMaximumHorizonDays; only a longer one is
// refused.
Status<std::string> validate_scheduling_horizon(const ModifiedJulianDate& start, const ModifiedJulianDate& end) {
    if (end < start) return Err{std::string("scheduling horizon end epoch must be >= start epoch")};
    // Epochs become fractional days, 8.64e13 being the nanoseconds in a day: day 60000 with
    // 43'200'000'000'000 ns reads as 60000.5.
    double span = (static_cast<double>(end.days) + static_cast<double>(end.nanoseconds) / 8.64e13) -
                  (static_cast<double>(start.days) + static_cast<double>(start.nanoseconds) / 8.64e13);
    if (!std::isfinite(span) || span > kMaximumHorizonDays) {
        return Err{"scheduling horizon of " + core::float_display(span) + " days exceeds the maximum of " +
                   core::float_display(kMaximumHorizonDays) +
                   " days; split a longer campaign into successive schedule calls"};
    }
    return Unit{};
}

// One set of ids spans ground stations and observer satellites, so a repeat is caught within one
// host as well as between two hosts. Stations are walked first, and the first repeat found is the
// one named.
Status<std::string> check_distinct_sensor_ids(const SensorNetwork& network) {
    // The views borrow the id strings of `network`, which must not change while the set is in use.
    std::unordered_set<std::string_view> seen;
    const auto repeated = [&seen](const std::vector<Sensor>& sensors) -> const std::string* {
        for (const Sensor& sensor : sensors) {
            if (!seen.insert(sensor.id).second) return &sensor.id;
        }
        return nullptr;
    };
    const std::string* id = nullptr;
    for (const GroundStation& station : network.ground_stations) {
        // Once a repeat is known the remaining hosts are passed over, which keeps the first one
        // for the message.
        if (id == nullptr) id = repeated(station.sensors);
    }
    for (const Satellite& satellite : network.observer_satellites) {
        if (id == nullptr) id = repeated(satellite.sensors);
    }
    if (id == nullptr) return Unit{};
    return Err{"sensor id '" + *id + "' is carried by more than one sensor of the network; give every sensor a "
               "distinct id"};
}

namespace {

// `targets` points at the satellites of the requests, which must therefore outlive this struct.
// Ephemerides are keyed "t:" plus the id for a target and "o:" plus the position for an observer.
struct EphemerisPreload {
    std::vector<const Satellite*> targets;
    std::unordered_map<std::string, std::shared_ptr<const Ephemeris>> ephemerides;
    std::set<std::string> skipped_target_ids;
};

// Propagates copies, so the satellites of the caller stay as they are. Failures are weighed by
// role: a target is dropped and recorded, an observer makes the whole call fail.
Result<EphemerisPreload, std::string> preload_scheduler_ephemerides(
    std::span<const Satellite> observers, std::span<const events::sensor_schedule::SensorTaskRequest> requests,
    const ModifiedJulianDate& start, const ModifiedJulianDate& end) {
    EphemerisPreload preload;
    auto members = new_member_map<Satellite>();
    std::unordered_set<std::string> seen;
    for (const auto& request : requests) {
        const Satellite& target = *request.satellite;
        // Several requests may name one satellite. The first one with an id supplies the satellite
        // to propagate, and later ones add nothing.
        if (!seen.insert(target.id).second) continue;
        members.emplace("t:" + target.id, target.copy_for_span(start, end));
        preload.targets.push_back(&target);
    }
    for (std::size_t i = 0; i < observers.size(); ++i) {
        // Keying observers by position keeps two with the same id apart, and the prefix keeps a
        // satellite that is both target and observer as two members.
        members.emplace("o:" + std::to_string(i), observers[i].copy_for_span(start, end));
    }
    std::vector<GeneratedEphemeris> generated =
        constellation::generate_ephemerides(members, start, end, time::TimeSpan{0, 60'000'000'000}, gpu::DevicePreference::CPU);
    // Of several failing observers the one with the smallest key is reported, so the message
    // doesn't depend on the order of the records. Keys compare as text: "o:10" comes before "o:2".
    std::optional<std::pair<std::string, std::string>> observer_failure;  // (key, text)
    for (GeneratedEphemeris& record : generated) {
        if (auto* ephemeris = std::get_if<Ephemeris>(&record.outcome)) {
            preload.ephemerides.emplace(record.satellite_id, std::make_shared<const Ephemeris>(std::move(*ephemeris)));
            continue;
        }
        std::string& text = std::get<std::string>(record.outcome);
        if (record.satellite_id.starts_with("t:")) {
            std::string id = record.satellite_id.substr(2);
            VELUNOR_LOG(log::Level::Debug, kSensorNetworkLogTarget,
                        "Skipped target {} in scheduler ephemeris preload: {}", id, text);
            preload.skipped_target_ids.insert(std::move(id));
        } else if (!observer_failure || record.satellite_id < observer_failure->first) {
            observer_failure = std::pair(record.satellite_id, std::move(text));
        }
    }
    // Checked after the loop, so the skipped targets have been logged even when an observer fails
    // the call.
    if (observer_failure) return Err{std::move(observer_failure->second)};
    const std::size_t distinct = seen.size();
    const std::size_t skipped = preload.skipped_target_ids.size();
    if (skipped > 0) {
        VELUNOR_LOG(log::Level::Warn, kSensorNetworkLogTarget,
                    "scheduler ephemeris preload: {}/{} targets propagated, {} skipped", distinct - skipped, distinct,
                    skipped);
    } else {
        VELUNOR_LOG(log::Level::Info, kSensorNetworkLogTarget, "scheduler ephemeris preload: {}/{} targets propagated",
                    distinct, distinct);
    }
    // Drops the skipped targets so that those left have an ephemeris: later lookups use `at`,
    // which throws on a missing key.
    std::erase_if(preload.targets,
                  [&](const Satellite* target) { return preload.skipped_target_ids.contains(target->id); });
    return preload;
}

// One sensor against one target. All pointers are borrowed from the network, the preload and the
// samples. `target_position` indexes the sampled target positions, so it has to follow the order
// in which the targets were sampled.
struct AccessPair {
    const Sensor* sensor = nullptr;
    const Ephemeris* observer = nullptr;
    const SensorAccessGrid* grid = nullptr;
    const Ephemeris* target = nullptr;
    const std::string* target_id = nullptr;
    std::size_t target_position = 0;
    bool on_the_ground = false;  // a ground station's sensor: nothing below the horizon
};

// The sweep reads the margin every 60 s and refines the edges it sees: a gate that closes and opens
// again between two samples leaves no sign change there, and the window runs through it (the Sun
// exclusion of a low pass near culmination: a 30-degree gate closed for 42 s between two samples
// 60 s apart). A look placed in such a stretch would break the gate at its start or end. The
// scheduler's windows are therefore read again every kGateCheckStep seconds with the margin the
// sweep's edge refiner reads, and split around each closed stretch, whose edges are refined as the
// sweep refines its own. A window whose gates hold at every check keeps its bits.
constexpr double kGateCheckStep = 5.0;  // s

// Walks each window in 5 s steps, closing a part where the margin turns negative and opening the
// next where it recovers. With a window of 0 to 60 s and a gate closed from 21 to 43 s, the check
// at 25 s brackets the first edge and the one at 45 s the second, giving 0 to 21 and 43 to 60.
std::vector<events::SensorAccess> gate_checked_windows(std::vector<events::SensorAccess> windows,
                                                       const elements::AccessMarginContext& margins,
                                                       const SensorConstraints& constraints) {
    const auto margin_at = [&margins](const ModifiedJulianDate& t) {
        // An epoch without a margin counts as a closed gate.
        return elements::ephemeris::access_margin_at(margins, t).value_or(-std::numeric_limits<double>::infinity());
    };
    const double minimum = time::in_seconds(constraints.minimum_duration);
    std::vector<events::SensorAccess> checked;
    checked.reserve(windows.size());
    bool split = false;
    for (events::SensorAccess& window : windows) {
        const double length = math::seconds_between(window.end_epoch, window.start_epoch);
        // A window of 5 s or less would be checked at its end alone, and that edge counts as
        // inside anyway, so it passes through unchanged.
        if (!(length > kGateCheckStep)) {
            checked.push_back(std::move(window));
            continue;
        }
        // The window's own edges are refined zero crossings: they count as inside.
        std::vector<events::SensorAccess> parts;
        // Start of the stretch now open; empty while the gate is closed.
        std::optional<ModifiedJulianDate> open = window.start_epoch;
        ModifiedJulianDate previous = window.start_epoch;
        // The window starts on a zero crossing, so its margin is taken as zero instead of being
        // evaluated.
        double previous_margin = 0.0;
        // Rounded up so the last step lands on the end: a 12 s window is checked at 5, 10 and 12
        // s.
        const auto steps = static_cast<std::int64_t>(std::ceil(length / kGateCheckStep));
        for (std::int64_t k = 1; k <= steps; ++k) {
            const bool last = k == steps;
            const ModifiedJulianDate t =
                last ? window.end_epoch
                     : time::add_span(window.start_epoch,
                                      time::TimeSpan::from_seconds(kGateCheckStep * static_cast<double>(k)));
            const double m = margin_at(t);
            const bool inside = m >= 0.0;
            // The last check can't close a stretch, since rounding may leave the margin at the
            // refined end slightly negative.
            if (open && !inside && !last) {
                const ModifiedJulianDate edge = math::refine_epoch_root(
                    previous, t, previous_margin, m, [&](const ModifiedJulianDate& e) { return margin_at(e); });
                parts.push_back(events::SensorAccess{window.observer_id, window.target_id, *open, edge});
                open.reset();
            } else if (!open && inside) {
                open = math::refine_epoch_root(previous, t, previous_margin, m,
                                               [&](const ModifiedJulianDate& e) { return margin_at(e); });
            }
            previous = t;
            previous_margin = m;
        }
        if (open) parts.push_back(events::SensorAccess{window.observer_id, window.target_id, *open, window.end_epoch});
        // One part with both original edges means no check found a closed gate, so the original
        // window is kept.
        if (parts.size() == 1 && parts.front().start_epoch == window.start_epoch &&
            parts.front().end_epoch == window.end_epoch) {
            checked.push_back(std::move(window));
            continue;
        }
        split = true;
        // The minimum duration is applied again because splitting shortens windows: with a minimum
        // of 20 s, parts of 21 and 17 s leave only the first. A window may vanish altogether.
        for (events::SensorAccess& part : parts) {
            const double part_length = math::seconds_between(part.end_epoch, part.start_epoch);
            if (part_length > 0.0 && part_length >= minimum) checked.push_back(std::move(part));
        }
    }
    if (split) {
        // `checked` can be empty here if no part was long enough, hence the guards around `front`.
        VELUNOR_LOG(log::Level::Debug, "velunor::events::sensor_network",
                    "Split access windows of {} on {} around gates that close between the 60 s samples",
                    checked.empty() ? std::string() : checked.front().target_id,
                    checked.empty() ? std::string() : checked.front().observer_id);
    }
    return checked;
}

// What the gate margins of the pairs read after the sweep: the shared samples, the ground
// stations' observer ephemerides and every host's grid (which borrow the first two), and the
// ephemerides of the observer satellites and the targets.
struct AccessSamples {
    elements::SharedAccessContext shared;
    std::vector<Ephemeris> station_observers;
    std::vector<SensorAccessGrid> grids;
    // Shared ownership keeps the observer and target ephemerides alive behind the raw pointers
    // held by the gate functions, even after the preload is gone.
    std::vector<std::shared_ptr<const Ephemeris>> ephemerides;
};

// Sweeps one pair over the grid of its host, splits the windows found, and keeps a function that
// can read the same gate margin at other epochs. It only reads the samples, so pairs can run
// concurrently.
AccessFillEntry evaluate_access_pair(const AccessPair& pair, const std::shared_ptr<const AccessSamples>& samples) {
    const elements::SharedAccessContext& shared = samples->shared;
    AccessFillEntry entry;
    entry.sensor_id = pair.sensor->id;
    entry.target_id = *pair.target_id;
    const auto& target = *pair.target;
    // Without states there is nothing to sweep: the report carries the grid's span and the
    // constraints with no windows, and no gate function is set.
    if (target.states.empty()) {
        entry.report.start = pair.grid->start;
        entry.report.end = pair.grid->end;
        entry.report.constraints = pair.sensor->constraints;
    } else {
        auto bore = elements::AccessBore::target(target);
        auto bores = elements::fill_bores(*pair.grid, bore);
        // A view into the shared samples, valid only during the sweep; the gate function must not
        // capture it, because the positions are released afterwards.
        std::span<const CartesianVector> sampled(shared.target_positions[pair.target_position]);
        const SensorConstraints constraints =
            pair.on_the_ground ? on_the_ground(pair.sensor->constraints) : pair.sensor->constraints;
        entry.report = elements::ephemeris::sensor_access_over_grid(*pair.observer, *pair.grid, bores, target,
                                                                    constraints, bore, sampled);
        elements::AccessMarginContext margins;
        margins.observer = pair.observer;
        margins.target = &target;
        margins.grid = pair.grid;
        margins.bore = bore;
        margins.constraints = &constraints;
        margins.exclusion_tables = elements::ephemeris::exclusion_tables(constraints);
        entry.report.accesses = gate_checked_windows(std::move(entry.report.accesses), margins, constraints);
        // The report shows the constraints as the sensor carries them, not the variant applied for
        // a ground station.
        entry.report.constraints = pair.sensor->constraints;
        // Capturing `samples` keeps alive what the raw pointers refer to, and the constraints are
        // captured by value, so the function doesn't depend on the network or on this call's
        // locals.
        entry.gates = std::make_shared<const std::function<double(const ModifiedJulianDate&)>>(
            [samples, observer = pair.observer, target = pair.target, grid = pair.grid, bore,
             constraints](const ModifiedJulianDate& t) {
                // Built anew on each call so that its constraints pointer refers to the captured
                // copy; `margins` points at a local that ends with this call.
                elements::AccessMarginContext at;
                at.observer = observer;
                at.target = target;
                at.grid = grid;
                at.bore = bore;
                at.constraints = &constraints;
                return elements::ephemeris::access_margin_at(at, t).value_or(
                    -std::numeric_limits<double>::infinity());
            });
    }
    // The first look is taken at the start of the first window. Without a window, or without both
    // states at that epoch, `has_first_look` isn't set here.
    if (!entry.report.accesses.empty()) {
        const ModifiedJulianDate& at = entry.report.accesses.front().start_epoch;
        auto host = pair.observer->get_state_at_epoch(at);
        auto seen = target.get_state_at_epoch(at);
        if (host && seen) {
            double dx = seen->position.x() - host->position.x();
            double dy = seen->position.y() - host->position.y();
            double dz = seen->position.z() - host->position.z();
            double squared = dx * dx + dy * dy + dz * dz;
            double range = std::sqrt(squared);
            // Guards the division below against coincident positions and an overflowing range.
            if (squared > 0.0 && std::isfinite(range)) {
                entry.has_first_look = true;
                entry.first_look_range = range;
                // Unit vector from host to target: an offset of (300, 400, 0) has range 500 and
                // direction (0.6, 0.8, 0).
                entry.first_look_direction = {dx / range, dy / range, dz / range};
            }
        }
    }
    return entry;
}

// The grid is shared by all sensors of a host, so one sensor that disallows eclipse is enough to
// ask for shadow data. A host without sensors asks for none.
bool needs_shadow(std::span<const Sensor> sensors) {
    return std::any_of(sensors.begin(), sensors.end(),
                       [](const Sensor& s) { return !s.constraints.allow_sensor_eclipse; });
}

// Samples the targets once, builds one grid per host on those samples, then evaluates the pairs.
// Hosts are numbered with ground stations first and observer satellites after them, and the grids,
// the observer list and the pairs rely on that same numbering.
Result<std::vector<AccessFillEntry>, std::string> fill_sensor_access(const SensorNetwork& network,
                                                                      const ModifiedJulianDate& start,
                                                                      const ModifiedJulianDate& end,
                                                                      const EphemerisPreload& preload) {
    std::vector<const Ephemeris*> targets;
    targets.reserve(preload.targets.size());
    for (const Satellite* target : preload.targets) targets.push_back(preload.ephemerides.at("t:" + target->id).get());
    auto sampled = SensorAccessGrid::sample_epochs(targets, {}, start, end);
    if (!sampled) return Err{std::move(sampled).error()};
    // Allocated on the heap before anything borrows from it, so the addresses the grids and gate
    // functions hold stay fixed when this function returns.
    auto samples = std::make_shared<AccessSamples>();
    samples->shared = std::move(*sampled);
    const elements::SharedAccessContext* shared = &samples->shared;
    for (const auto& [id, ephemeris] : preload.ephemerides) samples->ephemerides.push_back(ephemeris);

    std::vector<Ephemeris>& station_observers = samples->station_observers;
    station_observers.reserve(network.ground_stations.size());
    for (const GroundStation& station : network.ground_stations) {
        elements::CartesianState origin;
        origin.epoch = start;
        origin.position = elements::geodetic::geodetic_to_earth_fixed(station.position);
        // A station is at rest in the Earth-fixed frame, so its velocity there is zero.
        origin.velocity = CartesianVector{};
        origin.reference_frame = core::ReferenceFrame::ITRF;
        auto observer = elements::ephemeris::earth_fixed_observer_at_epochs(origin, *shared);
        if (!observer) return Err{std::move(observer).error()};
        station_observers.push_back(std::move(*observer));
    }

    // The station observers are complete by now, so no later insertion can move one that a grid
    // borrows.
    std::vector<SensorAccessGrid>& grids = samples->grids;
    grids.reserve(network.ground_stations.size() + network.observer_satellites.size());
    std::vector<const Ephemeris*> host_observers;
    for (std::size_t s = 0; s < network.ground_stations.size(); ++s) {
        grids.push_back(SensorAccessGrid::build_borrowed(station_observers[s], *shared, false,
                                                         needs_shadow(network.ground_stations[s].sensors)));
        host_observers.push_back(&station_observers[s]);
    }
    for (std::size_t o = 0; o < network.observer_satellites.size(); ++o) {
        const Ephemeris& observer = *preload.ephemerides.at("o:" + std::to_string(o));
        grids.push_back(SensorAccessGrid::build_borrowed(observer, *shared, false,
                                                         needs_shadow(network.observer_satellites[o].sensors)));
        host_observers.push_back(&observer);
    }

    std::vector<AccessPair> pairs;
    // Takes pointers into `grids` and `host_observers`, so it may run only once both are fully
    // filled.
    auto add_host = [&](std::size_t host, std::span<const Sensor> sensors, bool ground) {
        for (const Sensor& sensor : sensors) {
            for (std::size_t t = 0; t < targets.size(); ++t) {
                pairs.push_back(
                    {&sensor, host_observers[host], &grids[host], targets[t], &preload.targets[t]->id, t, ground});
            }
        }
    };
    // The counter runs on across both loops: with two stations, the first observer satellite is
    // host 2.
    std::size_t host = 0;
    for (const GroundStation& station : network.ground_stations) add_host(host++, station.sensors, true);
    for (const Satellite& satellite : network.observer_satellites) add_host(host++, satellite.sensors, false);

    // Sized up front so each task writes its own slot without locking, and the result keeps the
    // order of the pairs whatever thread finishes first.
    std::vector<AccessFillEntry> fill(pairs.size());
    const std::shared_ptr<const AccessSamples> held = samples;
    core::parallel_for(pairs.size(), [&](std::size_t i) { fill[i] = evaluate_access_pair(pairs[i], held); });
    // The gate margins read the grids and the ephemerides only; the sampled target positions and
    // the frame rotations served the sweep and are let go.
    std::vector<std::vector<CartesianVector>>().swap(samples->shared.target_positions);
    // Swapping with an empty temporary gives the memory back, where `clear` would keep the
    // capacity. It has to follow the parallel loop, whose sweeps still read the samples.
    std::vector<frames::ITRFToTEMERotation>().swap(samples->shared.rotations);
    return fill;
}

}  // namespace

// Runs the checks, the preload and the access fill in that order, so bad input is refused before
// any propagation, and the first error is returned as it stands.
Result<SensorSchedulingContext, std::string> prepare_scheduling_core(
    const SensorNetwork& network, std::span<const events::sensor_schedule::SensorTaskRequest> requests,
    const ModifiedJulianDate& start, const ModifiedJulianDate& end) {
    if (auto valid = validate_scheduling_horizon(start, end); !valid) return Err{std::move(valid).error()};
    if (auto distinct = check_distinct_sensor_ids(network); !distinct) return Err{std::move(distinct).error()};
    auto preload = preload_scheduler_ephemerides(network.observer_satellites, requests, start, end);
    if (!preload) return Err{std::move(preload).error()};
    auto fill = fill_sensor_access(network, start, end, *preload);
    if (!fill) return Err{std::move(fill).error()};
    SensorSchedulingContext context;
    context.access_fill = std::move(*fill);
    context.start = start;
    context.end = end;
    // Only the skipped ids are moved out here; the targets and ephemerides of the preload are
    // still read below.
    context.skipped_target_ids = std::move(preload->skipped_target_ids);
    // Observers first, then targets, so a target's ephemeris wins an id both carry.
    context.ephemerides_by_id.reserve(preload->ephemerides.size());
    for (std::size_t o = 0; o < network.observer_satellites.size(); ++o) {
        context.ephemerides_by_id[network.observer_satellites[o].id] =
            preload->ephemerides.at("o:" + std::to_string(o));
    }
    for (const Satellite* target : preload->targets) {
        // Assignment through `operator[]` replaces an observer's entry under the same id, where
        // `emplace` would leave it in place.
        context.ephemerides_by_id[target->id] = preload->ephemerides.at("t:" + target->id);
    }
    return context;
}

}  // namespace velunor::bodies
