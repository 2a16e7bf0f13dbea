// FilterState, FilterStepResult and FilterResult: the read-only Python faces of the sequential
// filters' output. Python cannot construct them; every getter builds a new object from a copy,
// so an object handed out never changes and never shares data with its filter.
#include <cstdint>
#include <utility>
#include <vector>

#include "bindings/estimation/covariance_classes.hpp"
#include "bindings/estimation/filter_record_classes.hpp"
#include "bindings/glue/bind.hpp"
#include "bindings/time/time_classes.hpp"
#include "estimation/kalman/equinoctial_state.hpp"

namespace velunor::bindings {
namespace {
namespace estimation_filter_records_local {

using estimation::CovarianceMatrix;
using estimation::FilterMatrix;
using estimation::FilterResult;
using estimation::FilterState;
using estimation::FilterStepResult;
using estimation::FilterVector;

// Copies the half-open range from data() to data() + size() into a vector that owns its numbers,
// so the Python list has one entry per component and an empty filter vector gives an empty list.
// Both the state_vector and the innovation getter go through here: a state with the drag
// coefficient estimated gives 7 entries, while the innovation has the length of its measurement.
std::vector<double> values(const FilterVector& v) { return std::vector<double>(v.data(), v.data() + v.size()); }

// Returns a Result because building the covariance can be refused; the getter table binds this
// function directly, so the error arm is left to the binding layer. The tag is read from the state
// passed in, which is why steps() has to set the tags before its states reach Python.
Result<CovarianceMatrix, CoreError> covariance(const FilterState& s) {
    return CovarianceMatrix::create(estimation::kalman_common::to_dense_matrix(s.covariance), s.covariance_type);
}

// The steps as new objects whose states carry the result's covariance tag.
std::vector<FilterStepResult> steps(const FilterResult& r) {
    // Copies the whole vector because r is const and the retagging below must not reach the stored
    // result. Each read of the property pays for this: indexing steps[i] in a loop over 1000 steps
    // makes 1000 × 1000 = 1,000,000 step copies.
    std::vector<FilterStepResult> out = r.steps;
    // Iterates by reference; a by-value loop variable would take the tags and then drop them.
    for (FilterStepResult& step : out) {
        // Only the label changes, the matrix entries are not converted. This is right as long as
        // the run keeps its states in the same coordinates as its final state; a filter that
        // changed basis midway would need a real conversion here.
        step.pre_fit_state.covariance_type = r.final_state.covariance_type;
        step.post_fit_state.covariance_type = r.final_state.covariance_type;
    }
    return out;
}

using BS = Bind<FilterState>;
// Only getters are listed, with no constructor or setter, which is what keeps the class read-only
// from Python. The covariance entry binds a named function since it can fail; the others are plain
// reads returned by value.
const ClassItem kStateItems[] = {
    BS::getter<[](const FilterState& s) { return s.epoch; }>("epoch", "Epoch of this filter state."),
    BS::getter<[](const FilterState& s) { return values(s.state_vector); }>(
        "state_vector", "State vector components in the producing filter's coordinates."),
    BS::getter<&covariance>(
        "covariance",
        R"doc(State covariance as a ``CovarianceMatrix`` tagged with the coordinates the producing filter maintains it in.

For the extended and unscented filters the tag is ``Equinoctial``; convert with ``CovarianceMatrix.to_type`` when another basis is needed.)doc"),
};

using BT = Bind<FilterStepResult>;
// The two state getters return FilterState copies, which Python then sees through the table above.
// Reading result.steps[0].pre_fit_state.covariance therefore runs steps(), this getter and
// covariance() in turn, and the last one uses the tag that the first one set. Matrices leave as
// rows, not as a CovarianceMatrix, because they carry no coordinate tag.
const ClassItem kStepItems[] = {
    BT::getter<[](const FilterStepResult& s) { return s.observation_id; }>(
        "observation_id", "Identifier of the processed observation."),
    BT::getter<[](const FilterStepResult& s) { return s.pre_fit_state; }>(
        "pre_fit_state", "Predicted state and covariance before applying the measurement update."),
    BT::getter<[](const FilterStepResult& s) { return s.post_fit_state; }>(
        "post_fit_state",
        "State and covariance after the measurement update, or the predicted state when the observation was "
        "rejected."),
    BT::getter<[](const FilterStepResult& s) { return values(s.innovation); }>(
        "innovation", "Measurement innovation ``z − h(x)`` in observation units."),
    BT::getter<[](const FilterStepResult& s) { return estimation::matrix_rows(s.innovation_covariance); }>(
        "innovation_covariance", "Innovation covariance matrix ``S`` in measurement units squared."),
    BT::getter<[](const FilterStepResult& s) { return estimation::matrix_rows(s.kalman_gain); }>(
        "kalman_gain", "Kalman gain matrix used for the accepted update."),
    BT::getter<[](const FilterStepResult& s) { return s.innovation_chi_squared; }>(
        "innovation_chi_squared", "Normalized innovation squared ``innovationᵀ S⁻¹ innovation``."),
    BT::getter<[](const FilterStepResult& s) { return s.accepted; }>(
        "accepted", "``True`` when the innovation gate accepted this observation."),
    BT::getter<[](const FilterStepResult& s) { return s.reason; }>(
        "reason", "Why an update-stage numerical failure was skipped-and-flagged, or ``None``."),
};

using BR = Bind<FilterResult>;
// The steps entry must bind steps() and not the raw member, or the states would go out without the
// final state's tag; final_state is the source of that tag and needs no change. The length is read
// from the stored vector without copying a step. In the flat list, 3 steps with n = 7 give 21
// values, and step 2 occupies [14, 21).
const ClassItem kResultItems[] = {
    BR::getter<&steps>("steps", "Per-observation diagnostics, one entry per processed observation."),
    BR::getter<[](const FilterResult& r) { return r.final_state; }>("final_state",
                                                                   "Filter state after the last measurement update."),
    BR::len<[](const FilterResult& r) { return r.steps.size(); }>(),
    BR::method<&estimation::filter_result::epochs_days, "epochs_days($self)">(
        R"doc(Per-step post-fit epoch day-values [days], one per processed observation.

Each value is whole days plus nanoseconds / 86400e9 in the step's own time system. The list is aligned row for row with ``innovation_chi_squareds``, ``accepted`` and ``post_fit_states_flat``, in processing order, and is built in one pass without cloning steps, where a loop over ``steps[i]`` clones all steps on every index.)doc"),
    BR::method<&estimation::filter_result::innovation_chi_squareds, "innovation_chi_squareds($self)">(
        R"doc(Per-step normalized innovation squared, one per processed observation.

NaN marks a skipped step. The list is aligned row for row with ``epochs_days``, ``accepted`` and ``post_fit_states_flat``, in processing order, and is built in one pass without cloning steps, where a loop over ``steps[i]`` clones all steps on every index.)doc"),
    BR::method<&estimation::filter_result::accepted, "accepted($self)">(
        R"doc(Per-step acceptance flags, one per processed observation.

The list is aligned row for row with ``epochs_days``, ``innovation_chi_squareds`` and ``post_fit_states_flat``, in processing order, and is built in one pass without cloning steps, where a loop over ``steps[i]`` clones all steps on every index.)doc"),
    BR::method<&estimation::filter_result::post_fit_states_flat, "post_fit_states_flat($self)">(
        R"doc(Per-step post-fit state vectors, flattened row-major.

Row i is the slice [i * n, (i + 1) * n) with n = ``len(final_state.state_vector)``, aligned with ``epochs_days``, ``innovation_chi_squareds`` and ``accepted``, in processing order, and built in one pass without cloning steps, where a loop over ``steps[i]`` clones all steps on every index.)doc"),
};

}  // namespace estimation_filter_records_local
}  // namespace

// Defined outside the unnamed namespace because it is a member of the ClassInfo specialization
// declared in the shared header; the type and table are reached through the local namespace's
// names.
const ClassTypeSpec& ClassInfo<estimation_filter_records_local::FilterState>::spec() {
    // A function-local static is built on the first call, once even when threads race, and later
    // calls return the same object, so the reference stays valid after return.
    static const ClassTypeSpec spec = estimation_filter_records_local::BS::spec(
        R"doc(A sequential filter's state at an epoch with its covariance.

The coordinates depend on the producing filter: the extended and unscented Kalman filters keep equinoctial elements ``[a, af, ag, chi, psi, mean_longitude]`` (6 entries), followed by the drag coefficient and then the SRP coefficient when they are estimated (7 or 8 entries), with an ``Equinoctial`` covariance. Read ``covariance.covariance_type`` and convert with ``CovarianceMatrix.to_type`` when another basis is needed.)doc",
        estimation_filter_records_local::kStateItems);
    return spec;
}

const ClassTypeSpec& ClassInfo<estimation_filter_records_local::FilterStepResult>::spec() {
    // Same build-once pattern as for FilterState, with the step table. A new step property needs
    // an entry in that table and a mention in the attribute list of this text.
    static const ClassTypeSpec spec = estimation_filter_records_local::BT::spec(
        R"doc(The diagnostics of one predict/update cycle for one observation.

Attributes: ``observation_id``, ``pre_fit_state``, ``post_fit_state``, ``innovation``, ``innovation_covariance``, ``kalman_gain``, ``innovation_chi_squared``, ``accepted`` and ``reason``. ``reason`` tells a numerically failed step (``accepted`` False with a reason) from a statistically rejected one (``accepted`` False, ``reason`` None).)doc",
        estimation_filter_records_local::kStepItems);
    return spec;
}

const ClassTypeSpec& ClassInfo<estimation_filter_records_local::FilterResult>::spec() {
    static const ClassTypeSpec spec = estimation_filter_records_local::BR::spec(
        R"doc(Every step of a sequential filter run and the final state.

Returned by ``ExtendedKalmanFilter.solve`` and ``UnscentedKalmanFilter.solve``. The columnar methods read all steps in one pass; ``steps`` clones every step on each read.)doc",
        estimation_filter_records_local::kResultItems);
    return spec;
}

}  // namespace velunor::bindings
