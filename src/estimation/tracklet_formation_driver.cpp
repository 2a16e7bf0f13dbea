/*
 * Turns a batch of observations and the earlier tracklets into a report of tracklets, orphans with
 * reasons, and superseded ids. form_tracklets groups deliveries by id, decides which priors are
 * carried over unchanged, pools the observations of the others with the usable part of the batch,
 * then sorts, cuts and segments that pool. Formed tracklets take over ids of dissolved priors
 * through shared observations. Observations travel as pointers and are moved late, so the vectors
 * that own them must not be resized meanwhile. compare_keys and compare_observations follow the
 * same order and must be changed together.
 */
#include "estimation/tracklet_formation_driver.hpp"

#include <algorithm>
#include <map>
#include <numeric>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "core/debug_text.hpp"
#include "core/thread_pool.hpp"
#include "eop/epoch_numbers.hpp"

namespace velunor::estimation::tracklet_formation {
namespace {

using time::ModifiedJulianDate;

// Below this many observations ids are compared pairwise; above it a hash map groups them.
constexpr std::size_t kPairwiseGroupingLimit = 32;
// Parallel segmentation pays off from this many pooled observations (and two chunks) upward.
constexpr std::size_t kParallelPoolSize = 256;

// string_view::compare promises only the sign of its result, so it is reduced to -1, 0 or 1.
int compare_text(std::string_view a, std::string_view b) noexcept {
    const int c = a.compare(b);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

int compare_optional_text(const std::optional<std::string>& a, const std::optional<std::string>& b) noexcept {
    // The bools promote to int: absent against present gives 0 - 1 = -1, so a missing text sorts
    // first, and two missing ones give 0.
    if (!a || !b) return a.has_value() - b.has_value();
    return compare_text(*a, *b);
}

int compare_epochs(const ModifiedJulianDate& a, const ModifiedJulianDate& b) noexcept {
    // Needs only operator<; epochs of which neither is less count as equal.
    return a < b ? -1 : (b < a ? 1 : 0);
}

// None first, then Angles, Range, RangeRate.
int axis_rank(const Observation& o) noexcept {
    const auto axis = measurement_axis(o);
    // The shift by one keeps rank 0 free for an observation without an axis.
    return axis ? static_cast<int>(*axis) + 1 : 0;
}

void write_elements(std::string& out, const elements::TopocentricElements& e, const core::DebugOptions& options) {
    core::DebugStruct(out, "TopocentricElements", options)
        .field("range", e.range)
        .field("range_rate", e.range_rate)
        .field("right_ascension", e.right_ascension)
        .field("declination", e.declination)
        .field("right_ascension_rate", e.right_ascension_rate)
        .field("declination_rate", e.declination_rate)
        .finish();
}

// Every field in declaration order; only the last tie-break of the formation order reads it.
std::string render(const Observation& o) {
    std::string out;
    const core::DebugOptions options;
    const auto& state = o.topocentric_state;
    const auto topocentric = [&](std::string& text, const core::DebugOptions& inner) {
        core::DebugStruct(text, "TopocentricState", inner)
            .field("epoch", state.epoch)
            .field("elements",
                   [&](std::string& t, const core::DebugOptions& o2) { write_elements(t, state.elements, o2); })
            .field("reference_frame", state.reference_frame)
            .field("origin_state", state.origin_state)
            .finish();
    };
    const auto signal = [&](std::string& text, const core::DebugOptions& inner) {
        // The "None" and "Some(...)" forms keep an absent measurement distinct from a present one
        // whose fields are empty.
        if (!o.signal_measurement) {
            text += "None";
            return;
        }
        const auto& s = *o.signal_measurement;
        text += "Some(";
        core::DebugStruct(text, "SignalMeasurement", inner)
            .field("second_origin_state", s.second_origin_state)
            .field("tdoa", s.tdoa)
            .field("fdoa", s.fdoa)
            .field("transmission_frequency", s.transmission_frequency)
            .finish();
        text += ')';
    };
    core::DebugStruct(out, "Observation", options)
        .field("id", std::string_view(o.id))
        .field("sensor", o.sensor)
        .field("topocentric_state", topocentric)
        .field("light_time_correction", o.light_time_correction)
        .field("signal_measurement", signal)
        .field("observed_satellite_id", o.observed_satellite_id)
        .field("expected_satellite_id", o.expected_satellite_id)
        .field("visual_magnitude", o.visual_magnitude)
        .field("radar_cross_section", o.radar_cross_section)
        .finish();
    return out;
}

bool observation_less(const Observation& a, const Observation& b) { return compare_observations(a, b) < 0; }

// The formation order's keys of one observation, gathered once so that sorting reads small records.
struct PoolKey {
    // The text views borrow the observation's own strings, so they must not be read once the
    // observation has been moved.
    std::string_view sensor;
    std::string_view satellite;
    // Keeps a missing satellite id apart from an empty one, since both give an empty view in the
    // field above.
    bool attributed;
    int axis;
    ModifiedJulianDate epoch;
    std::string_view id;
    Observation* observation;
};

PoolKey pool_key(Observation& o) {
    return {o.sensor.id,
            o.observed_satellite_id ? std::string_view(*o.observed_satellite_id) : std::string_view(),
            o.observed_satellite_id.has_value(),
            axis_rank(o),
            o.topocentric_state.epoch,
            o.id,
            &o};
}

// Sensor, attribution and axis come before the epoch, so observations that may share a tracklet
// end up next to each other in time order. Rendering both sides is costly and happens only when
// all the other keys tie.
int compare_keys(const PoolKey& a, const PoolKey& b) {
    if (int c = compare_text(a.sensor, b.sensor)) return c;
    if (a.attributed != b.attributed) return a.attributed ? 1 : -1;
    if (int c = compare_text(a.satellite, b.satellite)) return c;
    if (a.axis != b.axis) return a.axis < b.axis ? -1 : 1;
    if (int c = compare_epochs(a.epoch, b.epoch)) return c;
    if (int c = compare_text(a.id, b.id)) return c;
    return compare_text(render(*a.observation), render(*b.observation));
}

// (sensor id, attribution) of the new-epoch index and the prior groups.
using TrackKey = std::pair<std::string, std::optional<std::string>>;

// evicted means that the batch took at least one observation away; dissolved means that what is
// left goes back into the formation pool. A prior with observations left that was evicted is
// dissolved as well, because it fails the self-check.
struct PriorState {
    Tracklet tracklet;
    bool evicted = false;
    bool dissolved = false;
};

// What remains of a prior after its observations have moved into the pool: enough to match formed
// tracklets to it and to break ties. start stays empty when the prior has no observations left.
struct DissolvedPrior {
    std::string id;
    std::vector<std::string> observation_ids;
    std::optional<ModifiedJulianDate> start;
};

}  // namespace

// The id is left out because the caller compares deliveries of one id. light_time_correction is
// not compared either, so two deliveries that differ only there count as the same.
bool same_delivery(const Observation& a, const Observation& b) {
    return a.sensor == b.sensor && a.topocentric_state == b.topocentric_state &&
           a.signal_measurement == b.signal_measurement && a.observed_satellite_id == b.observed_satellite_id &&
           a.expected_satellite_id == b.expected_satellite_id && a.visual_magnitude == b.visual_magnitude &&
           a.radar_cross_section == b.radar_cross_section;
}

// The result holds pointers into the given span, so the observations must outlive it and stay in
// place. A repeat that equals the first delivery appears in neither list. With deliveries A, B, A
// where the second A differs from the first, kept is {B} and conflicting holds both A's.
DeliveryGroups group_by_first_seen_id(std::span<const Observation> observations) {
    const std::size_t n = observations.size();
    // The first delivery of each id, in first-seen order, and each delivery's id group.
    std::vector<std::size_t> firsts;
    std::vector<std::size_t> group_of(n);
    if (n <= kPairwiseGroupingLimit) {
        for (std::size_t i = 0; i < n; ++i) {
            std::size_t g = 0;
            while (g < firsts.size() && observations[firsts[g]].id != observations[i].id) ++g;
            if (g == firsts.size()) firsts.push_back(i);
            group_of[i] = g;
        }
    } else {
        // The keys are views of the ids in the span, which spares copying them; nothing moves the
        // observations while the map lives.
        std::unordered_map<std::string_view, std::size_t> index;
        index.reserve(n);
        for (std::size_t i = 0; i < n; ++i) {
            // firsts.size() is the number the next new group will get. For an id already known,
            // try_emplace leaves the stored group number alone.
            const auto [it, inserted] = index.try_emplace(observations[i].id, firsts.size());
            if (inserted) firsts.push_back(i);
            group_of[i] = it->second;
        }
    }
    std::vector<unsigned char> conflict(firsts.size(), 0);
    bool any_conflict = false;
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t first = firsts[group_of[i]];
        // Later deliveries are compared with the first one only. A single mismatch marks the whole
        // group, the first delivery included, and further comparisons for that group are skipped.
        if (first != i && !conflict[group_of[i]] && !same_delivery(observations[first], observations[i])) {
            conflict[group_of[i]] = 1;
            any_conflict = true;
        }
    }
    DeliveryGroups out;
    out.kept.reserve(firsts.size());
    for (std::size_t g = 0; g < firsts.size(); ++g) {
        if (!conflict[g]) out.kept.push_back(&observations[firsts[g]]);
    }
    if (any_conflict) {
        std::vector<std::size_t> order;
        for (std::size_t i = 0; i < n; ++i) {
            if (conflict[group_of[i]]) order.push_back(i);
        }
        // The indices are collected in input order. Sorting by group brings the deliveries of one
        // id together, and stability keeps them in arrival order: with ids A, B, A, B all in
        // conflict, the order becomes 0, 2, 1, 3.
        std::stable_sort(order.begin(), order.end(),
                         [&](std::size_t a, std::size_t b) { return group_of[a] < group_of[b]; });
        for (std::size_t i : order) out.conflicting.push_back(&observations[i]);
    }
    return out;
}

int compare_observations(const Observation& a, const Observation& b) {
    if (int c = compare_text(a.sensor.id, b.sensor.id)) return c;
    if (int c = compare_optional_text(a.observed_satellite_id, b.observed_satellite_id)) return c;
    if (int c = axis_rank(a) - axis_rank(b)) return c < 0 ? -1 : 1;
    if (int c = compare_epochs(a.topocentric_state.epoch, b.topocentric_state.epoch)) return c;
    if (int c = compare_text(a.id, b.id)) return c;
    // Spares rendering one observation twice when a sort compares an element with itself.
    if (&a == &b) return 0;
    return compare_text(render(a), render(b));
}

// The order of the tests decides the answer: an observation with angles, a signal measurement and
// a range is Bistatic, not Radar. Without angles the range settles it, and DopplerOnly is what is
// left when there is no range; range_rate itself is not tested here.
TrackletModality modality_of(const Observation& first) noexcept {
    const auto& e = first.topocentric_state.elements;
    if (e.right_ascension || e.declination) {
        if (first.signal_measurement) return TrackletModality::Bistatic;
        if (e.range) return TrackletModality::Radar;
        if (e.right_ascension_rate || e.declination_rate) return TrackletModality::AngleRates;
        return TrackletModality::OpticalAngles;
    }
    return e.range ? TrackletModality::RangeOnly : TrackletModality::DopplerOnly;
}

std::vector<Result<SegmentationResult, std::string>> form_groups_in_parallel(std::span<const Observation> pool,
                                                                             std::span<const Chunk> chunks,
                                                                             const TrackletFormationConfig& config,
                                                                             std::size_t minimum) {
    std::vector<std::size_t> order(chunks.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    // Puts the longest chunks at the lowest task numbers; chunks of equal length keep their
    // relative order.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return chunks[a].end - chunks[a].start > chunks[b].end - chunks[b].start;
    });
    // The optional gives each slot an empty state until its task fills it. Each task writes one
    // slot of its own, so the tasks need no lock among themselves.
    std::vector<std::optional<Result<SegmentationResult, std::string>>> slots(chunks.size());
    core::parallel_for(order.size(), [&](std::size_t i) {
        const Chunk& chunk = chunks[order[i]];
        // Stored under the chunk's own number, not the task's, so the results come out in chunk
        // order whatever order the tasks finish in.
        slots[order[i]].emplace(segment_observations(pool, chunk.start, chunk.end, config, minimum));
    });
    std::vector<Result<SegmentationResult, std::string>> results;
    results.reserve(slots.size());
    // Dereferences each slot, which relies on parallel_for having run all indices before it
    // returned.
    for (auto& slot : slots) results.push_back(std::move(*slot));
    return results;
}

// Both vectors are taken by value because their observations are moved into the pool and the
// report. A failed time difference or segmentation ends the whole call with its error, and no
// partial report is returned.
Result<TrackletFormationReport, std::string> form_tracklets(std::vector<Observation> observations,
                                                            std::vector<Tracklet> prior_tracklets,
                                                            const TrackletFormationConfig& config) {
    // 1. Limits.
    const std::size_t minimum = static_cast<std::size_t>(std::max<std::uint64_t>(config.min_obs_in_track, 2));
    const time::TimeSpan reach = tracklet_formation_config::get_max_reach(config);
    // The span form of the reach shifts epochs in step 4.4, while the form in seconds is compared
    // with measured gaps.
    const double reach_seconds = time::in_seconds(reach);
    const double max_duration_seconds = time::in_seconds(config.max_track_duration);

    // 2. Delivery grouping; 3. measurement screen.
    const DeliveryGroups deliveries = group_by_first_seen_id(observations);
    // The batch element a grouping entry points at, to be moved out once.
    const auto owned = [&](const Observation* o) -> Observation& {
        // The grouping hands out const pointers; the offset from data() leads back to the mutable
        // element. This holds only while the batch vector is not resized.
        return observations[static_cast<std::size_t>(o - observations.data())];
    };
    std::vector<const Observation*> supported;
    std::vector<const Observation*> unsupported;
    supported.reserve(deliveries.kept.size());
    // An observation without a measurement axis stays out of the pool and is reported as an orphan
    // in step 11.
    for (const Observation* o : deliveries.kept) (measurement_axis(*o) ? supported : unsupported).push_back(o);

    // 4. Priors.
    // The observations of the formation pool where they live until the pool is built: in the
    // dissolved priors, then in the batch.
    std::vector<Observation*> sources;
    std::vector<DissolvedPrior> dissolved_records;
    std::vector<Tracklet> carried;
    std::vector<PriorState> priors;
    if (!prior_tracklets.empty()) {
        priors.reserve(prior_tracklets.size());
        for (Tracklet& t : prior_tracklets) priors.push_back({std::move(t), false, false});
        // 4.1 Eviction by every id of the batch, every delivery alike.
        if (!observations.empty()) {
            std::unordered_set<std::string_view> batch_ids;
            batch_ids.reserve(observations.size());
            for (const Observation& o : observations) batch_ids.insert(o.id);
            for (PriorState& prior : priors) {
                auto& list = prior.tracklet.observations;
                // A prior loses its copy even if the batch's delivery turns out unsupported or
                // conflicting, so one id never sits in both a prior and the batch. The partition
                // is stable because front() and back() are read further down as the first and last
                // epoch.
                const auto kept_end = std::stable_partition(list.begin(), list.end(), [&](const Observation& o) {
                    return !batch_ids.contains(o.id);
                });
                if (kept_end != list.end()) {
                    list.erase(kept_end, list.end());
                    prior.evicted = true;
                }
            }
        }
        // 4.2 New-epoch index.
        std::map<TrackKey, std::vector<ModifiedJulianDate>> new_epochs;
        // Only supported observations count here, so one without an axis cannot dissolve a prior
        // by its epoch.
        for (const Observation* o : supported) {
            new_epochs[TrackKey{o->sensor.id, o->observed_satellite_id}].push_back(o->topocentric_state.epoch);
        }
        // The reach window below searches these lists with lower_bound, which needs them sorted.
        for (auto& [key, epochs] : new_epochs) std::sort(epochs.begin(), epochs.end());
        // 4.3 Prior groups, each ordered by start epoch then id; emptied priors set aside.
        std::map<TrackKey, std::vector<std::size_t>> groups;
        for (std::size_t i = 0; i < priors.size(); ++i) {
            const Tracklet& t = priors[i].tracklet;
            auto& group = groups[TrackKey{t.sensor_id, t.satellite_id}];
            // Members of a group therefore have at least one observation, which the front() and
            // back() calls below depend on.
            if (!t.observations.empty()) group.push_back(i);
        }
        for (auto& [key, members] : groups) {
            std::sort(members.begin(), members.end(), [&](std::size_t a, std::size_t b) {
                const Tracklet& ta = priors[a].tracklet;
                const Tracklet& tb = priors[b].tracklet;
                const auto& ea = ta.observations.front().topocentric_state.epoch;
                const auto& eb = tb.observations.front().topocentric_state.epoch;
                if (ea != eb) return ea < eb;
                return ta.id < tb.id;
            });
            const auto found = new_epochs.find(key);
            // Null when the batch brings no supported observation for this sensor and satellite,
            // in which case the reach window is skipped.
            const std::vector<ModifiedJulianDate>* epochs = found == new_epochs.end() ? nullptr : &found->second;
            // 4.4 Self-check, reach window, bridge.
            for (std::size_t m = 0; m < members.size(); ++m) {
                PriorState& prior = priors[members[m]];
                const Tracklet& t = prior.tracklet;
                const ModifiedJulianDate& start = t.observations.front().topocentric_state.epoch;
                const ModifiedJulianDate& end = t.observations.back().topocentric_state.epoch;
                // A prior is clean when segmenting its own observations under the current
                // configuration would give the same tracklet back. Each test runs only if the ones
                // before it passed, so the segmentation, the heaviest of them, comes last.
                bool clean = !prior.evicted && t.observations.size() >= minimum;
                if (clean) {
                    auto span = seconds_between(end, start);
                    if (!span) return Err{std::move(span).error()};
                    clean = *span <= max_duration_seconds;
                }
                if (clean) {
                    // A prior without a satellite id must consist of unattributed observations
                    // only; one with an id needs that id on all of them.
                    clean = std::all_of(t.observations.begin(), t.observations.end(), [&](const Observation& o) {
                        return t.satellite_id ? o.observed_satellite_id == t.satellite_id
                                              : !o.observed_satellite_id.has_value();
                    });
                }
                if (clean) {
                    auto own = segment_observations(t.observations, 0, t.observations.size(), config, minimum);
                    if (!own) return Err{std::move(own).error()};
                    clean = own->orphans.empty() && own->group_count() == 1 &&
                            own->members.size() == t.observations.size();
                    // The one group must also list the positions in their stored order. For three
                    // observations 0, 1, 2 passes, while 0, 2, 1 dissolves the prior.
                    for (std::size_t k = 0; clean && k < own->members.size(); ++k) clean = own->members[k] == k;
                }
                // dissolved is only ever set to true from here on, so a mark left by the preceding
                // neighbour survives this prior's own turn.
                if (!clean) prior.dissolved = true;
                if (epochs != nullptr) {
                    // A new observation within reach of either end could join this prior, so the
                    // prior must be formed again together with it. The window includes both
                    // limits: with a reach of 300 s and a prior from 1000 s to 1200 s it runs from
                    // 700 s to 1500 s, so an epoch at 1500 s dissolves the prior and one at 1501 s
                    // does not.
                    const ModifiedJulianDate low = time::sub_span(start, reach);
                    const ModifiedJulianDate high = time::add_span(end, reach);
                    const auto first = std::lower_bound(epochs->begin(), epochs->end(), low);
                    // first is the earliest epoch not before low. If it lies beyond high, so do
                    // all later ones, and one test is enough.
                    if (first != epochs->end() && !(high < *first)) prior.dissolved = true;
                }
                if (m + 1 < members.size()) {
                    PriorState& next = priors[members[m + 1]];
                    auto gap = seconds_between(next.tracklet.observations.front().topocentric_state.epoch, end);
                    if (!gap) return Err{std::move(gap).error()};
                    // Two priors this close could form one tracklet, so both go back to the pool.
                    // Overlapping priors give a negative gap and qualify too. A gap equal to the
                    // reach counts as bridged, in line with step 6, which cuts only at wider gaps.
                    if (reach_seconds >= *gap) prior.dissolved = next.dissolved = true;
                }
            }
        }
        // 4.5 Sorting out, in input order.
        for (PriorState& prior : priors) {
            // An emptied prior was in no group and may not be marked dissolved, so emptiness is
            // tested as well. Its record has no observation ids and therefore makes no claim in
            // step 9.
            if (!prior.dissolved && !prior.tracklet.observations.empty()) {
                carried.push_back(std::move(prior.tracklet));
                continue;
            }
            DissolvedPrior record;
            record.id = std::move(prior.tracklet.id);
            record.observation_ids.reserve(prior.tracklet.observations.size());
            if (!prior.tracklet.observations.empty()) {
                record.start = prior.tracklet.observations.front().topocentric_state.epoch;
            }
            for (Observation& o : prior.tracklet.observations) {
                // The id is copied because the observation itself moves into the pool later.
                record.observation_ids.push_back(o.id);
                // Points into the prior's own vector, so priors must stay untouched until step 5
                // has moved the observations out.
                sources.push_back(&o);
            }
            dissolved_records.push_back(std::move(record));
        }
    }

    // 5. Formation pool, sorted once.
    // Kept, dropped and conflicting deliveries are distinct elements of the batch, so each kept one
    // can move into the pool. The keys are sorted, then every observation moves once.
    sources.reserve(sources.size() + supported.size());
    for (const Observation* o : supported) sources.push_back(&owned(o));
    std::vector<PoolKey> keys;
    keys.reserve(sources.size());
    for (Observation* o : sources) keys.push_back(pool_key(*o));
    // Observations that tie on all keys keep the order of sources, where those of the priors come
    // before those of the batch.
    std::stable_sort(keys.begin(), keys.end(),
                     [](const PoolKey& a, const PoolKey& b) { return compare_keys(a, b) < 0; });
    std::vector<Observation> pool;
    pool.reserve(keys.size());
    std::vector<int> pool_axis;
    pool_axis.reserve(keys.size());
    for (const PoolKey& key : keys) {
        // After this move the key's text views no longer describe the observation. The axis is a
        // plain int and can still be read on the next line.
        pool.push_back(std::move(*key.observation));
        pool_axis.push_back(key.axis);
    }
    keys.clear();

    // 6. Chunks at changes of sensor, attribution or axis and at gaps wider than the reach.
    std::vector<Chunk> chunks;
    // Chunks are half-open ranges. A chunk opens with a provisional end, which is set when the
    // next cut is found or after the loop: cuts at 0 and 5 in a pool of 8 give {0, 5} and {5, 8}.
    for (std::size_t i = 0; i < pool.size(); ++i) {
        bool cut = i == 0;
        if (!cut) {
            const Observation& a = pool[i - 1];
            const Observation& b = pool[i];
            cut = a.sensor.id != b.sensor.id || a.observed_satellite_id != b.observed_satellite_id ||
                  pool_axis[i - 1] != pool_axis[i];
            if (!cut) {
                // Both observations share sensor, attribution and axis at this point, so the sort
                // has put them in epoch order and b is not the earlier one.
                auto gap = seconds_between(b.topocentric_state.epoch, a.topocentric_state.epoch);
                if (!gap) return Err{std::move(gap).error()};
                // A gap exactly as long as the reach does not cut, because one tracklet can still
                // bridge it.
                cut = *gap > reach_seconds;
            }
        }
        if (cut) {
            if (!chunks.empty()) chunks.back().end = i;
            chunks.push_back({i, i});
        }
    }
    if (!chunks.empty()) chunks.back().end = pool.size();

    // 7. Segmentation.
    std::vector<Result<SegmentationResult, std::string>> results;
    // Both paths leave the results in chunk order, so the steps below do not depend on which one
    // ran.
    if (pool.size() >= kParallelPoolSize && chunks.size() >= 2) {
        results = form_groups_in_parallel(pool, chunks, config, minimum);
    } else {
        results.reserve(chunks.size());
        for (const Chunk& chunk : chunks) {
            results.push_back(segment_observations(pool, chunk.start, chunk.end, config, minimum));
        }
    }
    // Checked in chunk order, so with several failures the error of the earliest chunk is the one
    // returned.
    for (auto& result : results) {
        if (!result) return Err{std::move(result).error()};
    }

    // 8. Tracklets, each pool position moved out once.
    TrackletFormationReport report;
    // Shared with step 11: a position goes into the report at most once, and a group takes
    // precedence over an orphan entry for the same position.
    std::vector<unsigned char> moved(pool.size(), 0);
    std::vector<Tracklet> formed;
    for (const auto& result : results) {
        for (std::size_t g = 0; g < result->group_count(); ++g) {
            std::vector<Observation> members;
            for (std::size_t position : result->group(g)) {
                if (moved[position]) continue;
                moved[position] = 1;
                members.push_back(std::move(pool[position]));
            }
            // A group whose positions were all taken before forms no tracklet; this also guards
            // the front() calls below.
            if (members.empty()) continue;
            const TrackletModality modality = modality_of(members.front());
            // Read before the call below, because members is moved into that same call.
            std::string sensor_id = members.front().sensor.id;
            formed.push_back(tracklet::make(std::move(sensor_id), std::move(members), modality));
        }
    }

    // 9. Identity inheritance; 10. superseded ids.
    if (!dissolved_records.empty()) {
        // Both maps hold views of strings in dissolved_records, which must not change while they
        // are in use.
        std::unordered_map<std::string_view, std::string_view> prior_of;
        std::unordered_map<std::string_view, std::optional<ModifiedJulianDate>> start_of;
        for (const DissolvedPrior& record : dissolved_records) {
            // If two records list the same observation id, the later record wins.
            for (const std::string& id : record.observation_ids) prior_of[id] = record.id;
            start_of[record.id] = record.start;
        }
        // A formed tracklet's claim on the id of a dissolved prior, weighted by the number of
        // observations the two share.
        struct Claim {
            std::size_t count;
            std::size_t tracklet;
            std::string_view prior;
            std::optional<ModifiedJulianDate> start;
        };
        std::vector<Claim> claims;
        for (std::size_t i = 0; i < formed.size(); ++i) {
            std::vector<std::pair<std::string_view, std::size_t>> counts;
            for (const Observation& o : formed[i].observations) {
                const auto found = prior_of.find(o.id);
                // Observations from the batch are absent from the map, including redelivered ones
                // that were evicted from a prior, so they add no weight. A tracklet made up of
                // such observations makes no claim and keeps the id it was made with.
                if (found == prior_of.end()) continue;
                auto entry = std::find_if(counts.begin(), counts.end(),
                                          [&](const auto& c) { return c.first == found->second; });
                if (entry == counts.end()) {
                    counts.emplace_back(found->second, 1);
                } else {
                    ++entry->second;
                }
            }
            for (const auto& [prior, count] : counts) claims.push_back({count, i, prior, start_of.at(prior)});
        }
        // The strongest claim comes first, then the prior that started earlier, then the smaller
        // prior id, then the lower tracklet position. A tracklet has one claim per prior id, so no
        // two claims tie completely and the unstable sort still gives one fixed order.
        std::sort(claims.begin(), claims.end(), [](const Claim& a, const Claim& b) {
            if (a.count != b.count) return a.count > b.count;
            if (a.start != b.start) return !a.start || (b.start && *a.start < *b.start);
            if (a.prior != b.prior) return a.prior < b.prior;
            return a.tracklet < b.tracklet;
        });
        std::vector<unsigned char> paired(formed.size(), 0);
        std::unordered_set<std::string_view> inherited;
        std::vector<std::pair<std::size_t, std::string>> renames;
        // Walks the claims from strongest to weakest and pairs one to one. Say T0 shares 6
        // observations with P, and T1 shares 4 with P and 3 with Q: T0 takes P, the claim of 4 is
        // skipped because P is taken, and T1 takes Q.
        for (const Claim& claim : claims) {
            if (paired[claim.tracklet] || inherited.contains(claim.prior)) continue;
            paired[claim.tracklet] = 1;
            inherited.insert(claim.prior);
            renames.emplace_back(claim.tracklet, std::string(claim.prior));
        }
        // A prior that no tracklet inherited from is superseded: it shared nothing with the formed
        // tracklets, or lost to stronger claims.
        for (const DissolvedPrior& record : dissolved_records) {
            if (!inherited.contains(record.id)) report.superseded_ids.push_back(record.id);
        }
        for (auto& [position, id] : renames) formed[position].id = std::move(id);
        // Sorting brings equal ids together, which std::unique needs to drop repeats, and makes
        // the list independent of the order of the priors.
        std::sort(report.superseded_ids.begin(), report.superseded_ids.end());
        report.superseded_ids.erase(std::unique(report.superseded_ids.begin(), report.superseded_ids.end()),
                                    report.superseded_ids.end());
    }

    // 11. Orphans.
    for (const auto& result : results) {
        for (const auto& [position, reason] : result->orphans) {
            if (moved[position]) continue;
            moved[position] = 1;
            // The id has to be read before the next line moves the observation away.
            report.orphan_reasons.insert_or_assign(pool[position].id, reason);
            report.orphans.push_back(std::move(pool[position]));
        }
    }
    for (const Observation* o : unsupported) {
        report.orphan_reasons.insert_or_assign(o->id, TrackletOrphanReason::UnsupportedMeasurement);
        report.orphans.push_back(std::move(owned(o)));
    }
    for (const Observation* o : deliveries.conflicting) {
        // All deliveries of a conflicting id become orphans, but they share one entry here: two
        // conflicting deliveries of A give two orphans and one reason.
        report.orphan_reasons.insert_or_assign(o->id, TrackletOrphanReason::ConflictingDelivery);
        report.orphans.push_back(std::move(owned(o)));
    }
    // Orphans were gathered by cause; this puts them into the formation order whatever their
    // reason.
    std::stable_sort(report.orphans.begin(), report.orphans.end(), observation_less);

    // 12. Tracklets of the report.
    report.tracklets = std::move(carried);
    report.tracklets.reserve(report.tracklets.size() + formed.size());
    for (Tracklet& t : formed) report.tracklets.push_back(std::move(t));
    std::stable_sort(report.tracklets.begin(), report.tracklets.end(), [](const Tracklet& a, const Tracklet& b) {
        // Tracklets without observations go last and tie with one another. The test must come
        // first, since the lines below call front() on both sides.
        if (a.observations.empty() || b.observations.empty()) return !a.observations.empty() && b.observations.empty();
        const auto& ea = a.observations.front().topocentric_state.epoch;
        const auto& eb = b.observations.front().topocentric_state.epoch;
        if (ea != eb) return ea < eb;
        if (int c = compare_text(a.sensor_id, b.sensor_id)) return c < 0;
        // The id is compared after the renaming in step 9, so an inherited id decides the place of
        // tracklets that tie on start epoch and sensor.
        return a.id < b.id;
    });
    return report;
}

}  // namespace velunor::estimation::tracklet_formation
