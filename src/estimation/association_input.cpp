/*
 * Associates the observations of sensor collections with the satellites of a constellation, with
 * the pair scoring done on the GPU and the final choice on the CPU. The constellation and the
 * collections are first flattened into index-based arrays: a state table of one row per distinct
 * epoch and one column per satellite, and one record per observation in TEME. Scoring returns
 * candidates that name an observation and a satellite by index only, so the assembly step needs
 * the same collections, in the same order, as the build step. It then drops candidates outside the
 * field of view, matches greedily, and makes one report per collection. Failures travel as texts,
 * and a failure yields no partial reports.
 */
#include "estimation/association_input.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <compare>
#include <map>
#include <mutex>
#include <numbers>
#include <optional>

#include <fmt/format.h>

#include "config/config.hpp"
#include "core/log.hpp"
#include "core/thread_pool.hpp"
#include "elements/ephemeris/ephemeris.hpp"
#include "eop/calendar.hpp"
#include "eop/time_conversions.hpp"
#include "estimation/observation_residual.hpp"

namespace velunor::gpu::association {
namespace {

using estimation::AssociationConfidence;
using estimation::CollectionAssociationReport;
using estimation::Observation;
using estimation::ObservationCollection;
using time::ModifiedJulianDate;

// In radians; the smallest half-angle the gate cone may have, however narrow the sensor's field of
// view.
constexpr double kOneDegree = 0.017453292519943295;
// The kernel's cone is this much wider than the field of view [rad]: a member on the cone's edge
// must not be lost to the rounding of a cosine, whose last bit spans 1e-14 rad near the axis. The
// candidates are then held to the exact view test of the CPU road.
constexpr double kGateMargin = 1e-9;
// The gate cosine of a collection without a line of sight: below -1, every direction passes.
constexpr double kOpenGate = -2.0;

// Writes three consecutive slots from `at` without growing the vector, so the caller must have
// sized it to at least at + 3.
void put(std::vector<double>& out, std::size_t at, const elements::CartesianVector& v) {
    out[at] = v.inner[0];
    out[at + 1] = v.inner[1];
    out[at + 2] = v.inner[2];
}

// Grouped by quantity, each as high, medium, low: range in entries 0 to 2, range rate in 3 to 5,
// angle rate in 6 to 8, FDOA in 9 to 11. The values carry no names past this point, so the order
// is the contract.
std::array<double, kThresholdCount> threshold_values(const estimation::AssociationConfig& t) {
    return {t.high_range,        t.medium_range,   t.low_range,       t.high_range_rate,
            t.medium_range_rate, t.low_range_rate, t.high_angle_rate, t.medium_angle_rate,
            t.low_angle_rate,    t.high_fdoa,      t.medium_fdoa,     t.low_fdoa};
}

// The member's cached state at the epoch; none without an arc, or when the epoch cannot be
// related to the arc's knots.
std::optional<elements::CartesianState> cached_state(const bodies::Satellite& member, const ModifiedJulianDate& epoch) {
    if (!member.ephemeris) return std::nullopt;
    // Only an epoch subtraction error becomes an empty result here; another exception would leave
    // through the calling task.
    try {
        return member.ephemeris->get_state_at_epoch(epoch);
    } catch (const time::EpochSubtractionError&) {
        return std::nullopt;
    }
}

// Fills the observation's record and meta; fails with a conversion text.
std::optional<std::string> encode_observation(const Observation& teme, std::uint32_t collection, std::uint32_t position,
                                              std::uint32_t row, double* slots, std::array<std::uint32_t, 4>& meta) {
    // The mask tells a missing value from a measured zero: absent values leave their slot
    // untouched, so the caller hands in zeroed slots.
    std::uint32_t mask = 0;
    const elements::TopocentricElements& e = teme.topocentric_state.elements;
    const auto take = [&](const std::optional<double>& value, std::uint32_t bit, std::size_t slot) {
        if (!value) return;
        mask |= bit;
        slots[slot] = *value;
    };
    // Slots by group: 0 to 5 observer position and velocity, 6 to 11 the second origin's, 12 to 14
    // line of sight, 15 and 16 the angles, 17 and 18 range and its rate, 19 and 20 the angle
    // rates, 21 to 23 the signal values.
    take(e.range, kMaskRange, 17);
    take(e.range_rate, kMaskRangeRate, 18);
    take(e.right_ascension, kMaskRa, 15);
    take(e.declination, kMaskDec, 16);
    take(e.right_ascension_rate, kMaskRaRate, 19);
    take(e.declination_rate, kMaskDecRate, 20);
    // A direction needs both angles; with one alone, only that angle's own bit is set. The result
    // is a unit vector: right ascension pi/2 with declination 0 gives (0, 1, 0), up to rounding.
    if (e.right_ascension && e.declination) {
        mask |= kMaskDirection;
        const double c = std::cos(*e.declination);
        slots[12] = c * std::cos(*e.right_ascension);
        slots[13] = c * std::sin(*e.right_ascension);
        slots[14] = std::sin(*e.declination);
    }
    const elements::CartesianState& origin = teme.topocentric_state.origin_state;
    for (std::size_t j = 0; j < 3; ++j) slots[j] = origin.position.inner[j];
    if (origin.velocity) {
        for (std::size_t j = 0; j < 3; ++j) slots[3 + j] = origin.velocity->inner[j];
        mask |= kMaskObserverVelocity;
    }
    if (teme.signal_measurement) {
        const estimation::SignalMeasurement& signal = *teme.signal_measurement;
        mask |= kMaskSignal;
        // A copy, so that the conversion leaves the observation's own second origin in its given
        // frame.
        elements::CartesianState second = signal.second_origin_state;
        if (second.reference_frame != core::ReferenceFrame::TEME) {
            auto converted =
                elements::to_reference_frame(second, core::ReferenceFrame::TEME, frames::PerformancePriority::Balanced);
            if (!converted) return std::move(converted).error();
            second = std::move(converted).value();
        }
        for (std::size_t j = 0; j < 3; ++j) slots[6 + j] = second.position.inner[j];
        if (second.velocity) {
            for (std::size_t j = 0; j < 3; ++j) slots[9 + j] = second.velocity->inner[j];
            mask |= kMaskSecondaryVelocity;
        }
        take(signal.tdoa, kMaskTdoa, 21);
        take(signal.fdoa, kMaskFdoa, 22);
        take(signal.transmission_frequency, kMaskTxFreq, 23);
    }
    // Written last, so a failed conversion leaves the meta entry as it was.
    meta = {collection, position, mask, row};
    return std::nullopt;
}

}  // namespace

Result<AssociationInput, std::string> build_association_input(const bodies::Constellation& constellation,
                                                              std::span<const ObservationCollection> collections) {
    AssociationInput in;
    in.n_collections = collections.size();
    in.satellite_ids.reserve(constellation.satellites.size());
    for (const auto& [key, member] : constellation.satellites) in.satellite_ids.push_back(key);
    // Sorting makes a satellite's column independent of the container's iteration order. It also
    // means that a later tie broken by satellite index is a tie broken by id.
    std::sort(in.satellite_ids.begin(), in.satellite_ids.end());
    const std::size_t n_sats = in.satellite_ids.size();

    in.gpu.collection_data.assign(collections.size() * kCollectionStride, 0.0);
    std::map<ModifiedJulianDate, std::size_t> rows;
    in.collection_epoch_row.reserve(collections.size());
    for (std::size_t c = 0; c < collections.size(); ++c) {
        const ObservationCollection& collection = collections[c];
        // The pointer stays valid because the array got its full size before the loop and is not
        // resized in it.
        double* record = &in.gpu.collection_data[c * kCollectionStride];
        put(in.gpu.collection_data, c * kCollectionStride, collection.sensor_position);
        if (collection.sensor_direction && collection.field_of_view) {
            put(in.gpu.collection_data, c * kCollectionStride + 3, *collection.sensor_direction);
            const double half = *collection.field_of_view * 0.5;
            // Half the full view angle, but at least one degree. A view of 0.2 rad gives 0.1 plus
            // the margin; a view of 0.01 rad has a half of 0.005 and is raised to about 0.01745
            // plus the margin.
            const double gate = (half > kOneDegree ? half : kOneDegree) + kGateMargin;  // NaN: one degree
            // The cosine rises again past pi, so a wider gate would shrink the cone: cos(3.5) is
            // about -0.94, not -1.
            record[6] = gate >= std::numbers::pi ? -1.0 : std::cos(gate);
        } else {
            record[6] = kOpenGate;
        }
        // Collections with an equal epoch share a row, and rows are numbered by first appearance,
        // not by time: epochs A, B, A give rows 0, 1, 0. The emplace changes nothing when the
        // epoch is already there, and `it` then points at the earlier row.
        const auto [it, added] = rows.emplace(collection.epoch, in.epochs.size());
        if (added) in.epochs.push_back(collection.epoch);
        in.collection_epoch_row.push_back(it->second);
    }

    // The state table, one epoch row per task; the first failure stops the others.
    const std::size_t n_rows = in.epochs.size();
    // Row-major: satellite s at epoch row r sits at r * n_sats + s. The tables get their full size
    // before the tasks start, so that each task writes only its own row's elements and just the
    // failure text needs a lock.
    in.states.assign(n_rows * n_sats, elements::CartesianState{});
    in.gpu.state_data.assign(n_rows * n_sats * kStateStride, 0.0);
    in.gpu.state_valid.assign(n_rows * n_sats, 0);
    std::mutex failure_mutex;
    std::optional<std::string> failure;
    std::atomic<bool> stop{false};
    core::parallel_for(n_rows, [&](std::size_t row) {
        const ModifiedJulianDate& epoch = in.epochs[row];
        for (std::size_t s = 0; s < n_sats; ++s) {
            // Checked for each satellite, so the other rows give up early. Relaxed order is enough
            // because the flag carries no data; the text itself is guarded by the mutex.
            if (stop.load(std::memory_order_relaxed)) return;
            const std::string& id = in.satellite_ids[s];
            std::optional<std::string> text;
            const auto member = constellation.satellites.find(id);
            std::optional<elements::CartesianState> state;
            if (member == constellation.satellites.end()) {
                // The lookup in the arc runs only for a member that was found. One satellite
                // without a state at one epoch fails the whole build rather than leaving a hole in
                // the table.
                text = fmt::format("satellite {} disappeared during association input build", id);
            } else if (!(state = cached_state(member->second, epoch))) {
                text = fmt::format("satellite {} has no cached state at {}", id, time::to_iso(epoch));
            }
            if (text) {
                const std::lock_guard lock(failure_mutex);
                // The first task to take the lock decides the text, so with several failures the
                // reported one can differ between runs.
                if (!failure) failure = std::move(*text);
                stop.store(true, std::memory_order_relaxed);
                return;
            }
            const std::size_t k = row * n_sats + s;
            put(in.gpu.state_data, k * kStateStride, state->position);
            // A state without velocity still delivers its position; its velocity slots stay zero
            // and its valid flag stays 0.
            if (state->velocity) {
                put(in.gpu.state_data, k * kStateStride + 3, *state->velocity);
                in.gpu.state_valid[k] = 1;
            }
            // Moved only after position and velocity have been copied out above.
            in.states[k] = std::move(*state);
        }
    });
    if (failure) return Err{std::move(*failure)};

    std::size_t n_observations = 0;
    for (const ObservationCollection& collection : collections) n_observations += collection.observations.size();
    in.gpu.observation_meta.resize(n_observations);
    in.gpu.observation_data.assign(n_observations * kObservationStride, 0.0);
    in.observations.reserve(n_observations);
    in.observation_collection.reserve(n_observations);
    in.observation_position.reserve(n_observations);
    // The flattened observation index, running on across collections: with 2 and 3 observations,
    // the last one of the second collection has index 4. The meta, the records and the three lists
    // filled below all use it.
    std::size_t o = 0;
    for (std::size_t c = 0; c < collections.size(); ++c) {
        const auto& observations = collections[c].observations;
        for (std::size_t p = 0; p < observations.size(); ++p, ++o) {
            auto teme = estimation::observation::to_teme(observations[p]);
            if (!teme) return Err{std::move(teme).error()};
            if (auto bad =
                    encode_observation(teme.value(), static_cast<std::uint32_t>(c), static_cast<std::uint32_t>(p),
                                       static_cast<std::uint32_t>(in.collection_epoch_row[c]),
                                       &in.gpu.observation_data[o * kObservationStride], in.gpu.observation_meta[o])) {
                return Err{std::move(*bad)};
            }
            // The TEME form is kept so that the residuals are later computed in the same frame as
            // the scoring input.
            in.observations.push_back(std::move(teme).value());
            in.observation_collection.push_back(c);
            in.observation_position.push_back(p);
        }
    }
    in.gpu.thresholds = threshold_values(config::association_config());
    in.gpu.n_observations = n_observations;
    in.gpu.n_sats = n_sats;
    return in;
}

Result<std::vector<CollectionAssociationReport>, std::string> assemble_association_reports(
    std::span<const ObservationCollection> collections, const AssociationInput& input,
    std::span<const AssociationCandidate> candidates) {
    // Holds pointers into `candidates`, which must therefore outlive this call's work.
    std::vector<std::vector<const AssociationCandidate*>> per_collection(collections.size());
    const std::size_t n_sats = input.satellite_ids.size();
    for (const AssociationCandidate& c : candidates) {
        // An index outside the input is skipped before it is used to address a table.
        if (c.observation >= input.observations.size() || c.satellite >= n_sats) continue;
        const std::size_t collection = input.observation_collection[c.observation];
        if (collection >= per_collection.size()) continue;
        // The view test of the CPU road decides a member near the edge of the field of view.
        const elements::CartesianState& state =
            input.states[input.collection_epoch_row[collection] * n_sats + c.satellite];
        if (!estimation::association::is_visible(collections[collection], state.position)) continue;
        per_collection[collection].push_back(&c);
    }
    // The first flattened index of each collection's observations.
    std::vector<std::size_t> first(collections.size() + 1, 0);
    // Running sums: sizes 2 and 3 give 0, 2, 5, so flattened index 4 is position 4 - 2 = 2 in the
    // second collection.
    for (std::size_t c = 0; c < collections.size(); ++c) first[c + 1] = first[c] + collections[c].observations.size();

    std::vector<CollectionAssociationReport> reports;
    reports.reserve(collections.size());
    std::vector<const AssociationCandidate*> level;
    std::vector<char> taken_satellites(n_sats, 0);
    for (std::size_t c = 0; c < collections.size(); ++c) {
        const std::size_t count = collections[c].observations.size();
        std::vector<char> taken_observations(count, 0);
        // Reset for each collection: a satellite is matched at most once within a collection but
        // may be matched again in the next.
        std::fill(taken_satellites.begin(), taken_satellites.end(), 0);
        const auto taken = [&](const AssociationCandidate& a) {
            return taken_observations[a.observation - first[c]] != 0 || taken_satellites[a.satellite] != 0;
        };
        std::vector<estimation::ObservationAssociation> associations;
        // A level is settled completely before the next one starts, so a High pair wins over a
        // Medium pair with a lower score for the same observation or satellite.
        for (const AssociationConfidence confidence :
             {AssociationConfidence::High, AssociationConfidence::Medium, AssociationConfidence::Low}) {
            level.clear();
            for (const AssociationCandidate* a : per_collection[c]) {
                if (a->confidence == confidence && !taken(*a)) level.push_back(a);
            }
            std::sort(level.begin(), level.end(), [](const AssociationCandidate* a, const AssociationCandidate* b) {
                // A total order even for NaN, which a plain less-than would not give and std::sort
                // requires. The index ties make the outcome independent of the order in which
                // candidates arrive.
                const auto order = std::strong_order(a->score, b->score);
                if (order != 0) return order < 0;
                if (a->observation != b->observation) return a->observation < b->observation;
                return a->satellite < b->satellite;
            });
            for (const AssociationCandidate* a : level) {
                // Checked again because an earlier pick in this level may have used either side.
                // With scores 0.1 for (0, 1), 0.2 for (0, 0) and 0.3 for (1, 1), the first is
                // taken, the other two are skipped, and observation 1 stays unmatched. The choice
                // is greedy, not the smallest total score.
                if (taken(*a)) continue;
                taken_observations[a->observation - first[c]] = 1;
                taken_satellites[a->satellite] = 1;
                const Observation& observation = input.observations[a->observation];
                const std::size_t state = input.collection_epoch_row[c] * n_sats + a->satellite;
                // The reported residual is computed here from the stored state, not taken from the
                // candidate; if it fails, the reports finished so far are dropped too.
                auto residual = estimation::observation_residual::from_observation(observation, input.states[state]);
                if (!residual) return Err{std::move(residual).error()};
                associations.push_back(
                    {observation.id, input.satellite_ids[a->satellite], std::move(residual).value(), a->confidence});
            }
        }
        std::vector<Observation> orphans;
        for (std::size_t p = 0; p < count; ++p) {
            // Orphans are copied from the caller's collection, in its order and in their original
            // frame, not from the TEME copies.
            if (taken_observations[p] == 0) orphans.push_back(collections[c].observations[p]);
        }
        std::vector<std::string> moving;
        for (const auto& a : associations) {
            // Satellites matched with Medium or Low confidence are passed on separately; a High
            // match does not put a satellite on this list.
            if (a.confidence != AssociationConfidence::High) moving.push_back(a.satellite_id);
        }
        reports.push_back(
            estimation::association::make_report(std::move(orphans), std::move(associations), std::move(moving)));
    }
    return reports;
}

Result<std::vector<CollectionAssociationReport>, std::string> associate_collections_gpu(
    const GpuContext& context, const bodies::Constellation& constellation,
    std::span<const ObservationCollection> collections) {
    const auto clock = std::chrono::steady_clock::now();
    auto input = build_association_input(constellation, collections);
    if (!input) return Err{std::move(input).error()};
    VELUNOR_LOG(log::Level::Info, kAssociationLogTarget,
                "Prepared GPU association input for {} observations, {} satellites, {} epochs in {:.3f}s",
                input->gpu.n_observations, input->gpu.n_sats, input->epochs.size(),
                std::chrono::duration<double>(std::chrono::steady_clock::now() - clock).count());

    // Tested after the build, so an observation that cannot be converted is an error even with an
    // empty constellation.
    if (input->gpu.n_sats == 0) {
        // Nothing to score against: the CPU association with no states makes every observation an orphan.
        std::vector<CollectionAssociationReport> reports;
        reports.reserve(collections.size());
        const std::vector<std::pair<std::string, elements::CartesianState>> none;
        for (const ObservationCollection& collection : collections) {
            auto report = estimation::association::associate_cached_states(collection, none);
            if (!report) return Err{std::move(report).error()};
            reports.push_back(std::move(report).value());
        }
        return reports;
    }
    // With no observations the scoring is skipped, and each collection still gets its report, with
    // nothing associated and no orphans.
    if (input->gpu.n_observations == 0) return assemble_association_reports(collections, *input, {});
    auto candidates = score_association_pairs(context, input->gpu);
    if (!candidates) return Err{std::move(candidates).error()};
    return assemble_association_reports(collections, *input, *candidates);
}

}  // namespace velunor::gpu::association
