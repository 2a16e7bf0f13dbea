// The BatchLeastSquares record: construction, the epoch order, reset, single steps and the
// results computed on demand (residuals, RMS, rejected identifiers).
#include "estimation/batch_least_squares.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

#include "core/log.hpp"
#include "core/thread_pool.hpp"
#include "eop/time_conversions.hpp"

namespace velunor::estimation {

using time::ModifiedJulianDate;
namespace bls = batch_least_squares;

// A null list is replaced by an empty one, so code that dereferences `observations` after creation
// has a vector to read.
BatchLeastSquares BatchLeastSquares::create(ObservationList observations, const bodies::Satellite& a_priori) {
    BatchLeastSquares fit;
    if (!observations) observations = std::make_shared<const std::vector<Observation>>();
    // The order is built before the list is moved into the record, because the move leaves the
    // local pointer null.
    fit.epoch_order = bls::order_by_epoch(*observations);
    fit.observations = std::move(observations);
    fit.a_priori = a_priori;
    fit.current_estimate = a_priori;
    fit.output_type = a_priori.tle ? a_priori.tle->keplerian_state.keplerian_type : elements::KeplerianType::MeanKozaiGP;
    return fit;
}

ObservationList BatchLeastSquares::share(std::vector<Observation> observations) {
    return std::make_shared<const std::vector<Observation>>(std::move(observations));
}

// `epoch_order` holds indices into the list, so the two must change together. The reset then drops
// the rejection flags and stacked caches, which are laid out for the old list.
void BatchLeastSquares::set_observations(ObservationList list) {
    if (!list) list = share({});
    epoch_order = bls::order_by_epoch(*list);
    observations = std::move(list);
    reset();
}

// Everything derived from the observations or the estimate is dropped here, so a new cache member
// needs a line here too. `epoch_order` stays because it depends on the list alone.
void BatchLeastSquares::reset() {
    current_estimate = a_priori;
    normalized_observations.reset();
    iteration_count = 0;
    converged = false;
    termination_reason.reset();
    weighted_rms.reset();
    solve_epoch.reset();
    cached_measurements.reset();
    cached_weights.reset();
    cached_measurement_sizes.reset();
    cached_measurement_offsets.reset();
    cached_predicted_measurements.reset();
    cached_jacobian.reset();
    maneuver_epoch.reset();
    delta_v.reset();
    normal_matrix.reset();
    rejected.clear();
    original_weights.reset();
    warm_start = false;
}

Status<std::string> BatchLeastSquares::iterate() {
    VELUNOR_LOG(log::Level::Info, bls::kLogTarget, "Starting BLS single iteration for satellite {} (current iter={})",
                a_priori.id, iteration_count);
    // `solve` takes its iteration limit from the record, so the caller's limit is set aside for
    // this one call.
    const std::uint64_t saved = max_iterations;
    max_iterations = 1;
    auto outcome = solve(warm_start);
    max_iterations = saved;
    // The flag is raised only on success and not lowered on failure: a failed first step lets the
    // next call start afresh, while a failure after an earlier success still resumes.
    if (outcome.ok()) warm_start = true;
    return outcome;
}

// Works in epoch order, as the propagation and the normalised cache do, and puts the results back
// into the caller's order at the end.
Result<std::vector<ObservationResidual>, std::string> BatchLeastSquares::residuals() const {
    const std::size_t n = observation_count();
    if (n == 0) return std::vector<ObservationResidual>{};

    std::vector<Observation> converted;
    const std::vector<Observation>* ordered = nullptr;
    if (normalized_observations) {
        ordered = &*normalized_observations;
    } else {
        // Passing `epoch_order` gives the same order as the cached list, so the code below treats
        // both alike. The method is const, so this conversion is not kept for the next call.
        auto list = normalize_selected(epoch_order);
        if (!list) return Err{std::move(list).error()};
        converted = std::move(list).value();
        ordered = &converted;
    }

    bodies::Satellite copy = current_estimate;
    // For osculating output the ephemeris is prepared once over the whole observation span, before
    // any state is requested from the copy.
    if (output_type == elements::KeplerianType::Osculating) {
        if (auto span = bls::observation_epoch_span(*observations)) {
            auto prepared = bls::ensure_ephemeris_span(copy, output_type, span->first, span->second);
            if (!prepared) return Err{std::move(prepared).error()};
        }
    }

    // One copy answers every state in order, so its propagation caches carry from one to the next.
    std::vector<elements::CartesianState> states;
    states.reserve(ordered->size());
    for (const Observation& o : *ordered) {
        auto state = copy.get_state_at_epoch(o.topocentric_state.epoch, core::ReferenceFrame::TEME);
        if (!state) return Err{bls::error_display_text(state.error())};
        states.push_back(std::move(state).value());
    }

    // Each task writes only its own slot, so no lock is needed. Failures are examined afterwards
    // in epoch order, which makes the reported error independent of thread timing.
    std::vector<std::optional<Result<ObservationResidual, std::string>>> computed(ordered->size());
    core::parallel_for(ordered->size(), [&](std::size_t k) {
        computed[k].emplace(observation_residual::from_observation((*ordered)[k], states[k]));
    });

    std::vector<std::optional<ObservationResidual>> unsorted(n);
    for (std::size_t k = 0; k < computed.size(); ++k) {
        auto& r = *computed[k];
        if (!r) return Err{std::move(r).error()};
        // Slot k belongs to the observation at `epoch_order[k]`: with an order of {2, 0, 1}, the
        // first computed residual goes to index 2 of the result.
        if (k < epoch_order.size() && epoch_order[k] < n) unsorted[epoch_order[k]] = std::move(r).value();
    }
    std::vector<ObservationResidual> result;
    result.reserve(n);
    for (auto& r : unsorted) {
        if (!r) return Err{std::string("missing residual after unsort")};
        result.push_back(std::move(*r));
    }
    return result;
}

// Unweighted, unlike `weighted_rms`: ranges of 3 and 4 km give sqrt(25 / 2), about 3.54 km. There
// is no value when the residuals fail or when none is left to count.
std::optional<double> BatchLeastSquares::rms() const {
    auto list = residuals();
    if (!list) return std::nullopt;
    double sum = 0.0;
    std::size_t count = 0;
    for (std::size_t i = 0; i < list->size(); ++i) {
        // The index i fits both lists, since residuals and rejection flags follow the caller's
        // order.
        if (is_rejected(i)) continue;
        const ObservationResidual& r = (*list)[i];
        // A residual that constrains no position (range rate alone) is left out rather than
        // counted as zero.
        const std::optional<double> value = r.range ? r.range : r.cross_line_of_sight;
        if (!value) continue;
        sum += *value * *value;
        ++count;
    }
    if (count == 0) return std::nullopt;
    return std::sqrt(sum / static_cast<double>(count));
}

std::vector<std::string> BatchLeastSquares::rejected_observation_ids() const {
    std::vector<std::string> ids;
    const std::size_t n = observation_count();
    // Both bounds are needed, as the flag vector may be shorter than the observation list, and is
    // empty after a reset.
    for (std::size_t i = 0; i < rejected.size() && i < n; ++i) {
        if (rejected[i]) ids.push_back((*observations)[i].id);
    }
    return ids;
}

namespace batch_least_squares {

bool epoch_is_less(const ModifiedJulianDate& a, const ModifiedJulianDate& b) {
    if (a.time_system == b.time_system) {
        return a.days < b.days || (a.days == b.days && a.nanoseconds < b.nanoseconds);
    }
    // Only b is converted, so a mixed comparison takes place in the system of whichever epoch is
    // passed first.
    auto converted = time::to_system(b, a.time_system);
    if (converted) return a < converted.value();
    return a < b;
}

std::vector<std::size_t> order_by_epoch(std::span<const Observation> observations) {
    // One key per observation, computed before the sort: every comparison then sees the same
    // epochs, which keeps the comparator a strict weak ordering even when some conversions fail.
    std::vector<ModifiedJulianDate> keys;
    keys.reserve(observations.size());
    for (const Observation& o : observations) {
        const ModifiedJulianDate& epoch = o.topocentric_state.epoch;
        auto tai = time::to_system(epoch, time::TimeSystem::TAI);
        keys.push_back(tai ? tai.value() : epoch);
    }
    std::vector<std::size_t> order(observations.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    // The sort moves indices and leaves the observations in place. Stability keeps ties in input
    // order: epochs at 30, 10 and 10 s give {1, 2, 0}.
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t i, std::size_t j) { return epoch_is_less(keys[i], keys[j]); });
    return order;
}

// Compares epochs with their own operator and converts none. Both ends start at the first epoch,
// so a single observation yields a span of zero length.
std::optional<std::pair<ModifiedJulianDate, ModifiedJulianDate>> observation_epoch_span(
    std::span<const Observation> observations) {
    if (observations.empty()) return std::nullopt;
    ModifiedJulianDate earliest = observations.front().topocentric_state.epoch;
    ModifiedJulianDate latest = earliest;
    for (const Observation& o : observations) {
        const ModifiedJulianDate& epoch = o.topocentric_state.epoch;
        if (epoch < earliest) earliest = epoch;
        if (latest < epoch) latest = epoch;
    }
    return std::pair{earliest, latest};
}

std::string error_display_text(const CoreError& error) { return error.display(); }

std::string missing_normalized_observations() { return "normalized observations cache not initialized"; }

}  // namespace batch_least_squares
}  // namespace velunor::estimation
