// ClosedFormTrajectory: Clohessy-Wiltshire coasts joined by impulses, relative to a chief, in
// `velunor.propagation`.
#include <cstdint>
#include <string>
#include <vector>

#include "bindings/elements/elements_classes.hpp"
#include "bindings/glue/bind.hpp"
#include "bindings/propagation/rpo/rpo_classes.hpp"
#include "bindings/propagation/targeting_classes.hpp"
#include "bindings/time/time_classes.hpp"

namespace velunor::bindings {
namespace {
namespace propagation_rpo_trajectory_local {

using propagation::rpo::ClosedFormTrajectory;
using propagation::rpo::RelativeBurn;
using propagation::targeting::ClohessyWiltshireModel;

// The failures of a trajectory call: a targeting error or an epoch subtraction (as
// TargetingFailure), or a text of this binding.
struct TrajectoryFailure {
    // When set, this member decides the exception and `text` is ignored. Failures are built by
    // position as {targeting, text}, so the order of the two members matters to each initialiser
    // below.
    std::optional<TargetingFailure> targeting;
    std::string text;
};

}  // namespace propagation_rpo_trajectory_local
}  // namespace

// The specialisation has to sit in velunor::bindings itself, next to the primary template, so the
// anonymous namespace is closed above and reopened below. It also has to come before the bindings
// that use it, since a specialisation declared after its first implicit use is ill-formed.
template <>
struct ErrorConversion<propagation_rpo_trajectory_local::TrajectoryFailure> {
    static void raise_error(const propagation_rpo_trajectory_local::TrajectoryFailure& failure) {
        // A targeting failure goes to the converter that already exists for it, so it raises the
        // same Python exception here as in other bindings that return TargetingFailure. Only this
        // binding's own texts become a plain ValueError.
        if (failure.targeting) {
            ErrorConversion<TargetingFailure>::raise_error(*failure.targeting);
        } else {
            raise(PyExc_ValueError, failure.text);
        }
    }
};

namespace {
namespace propagation_rpo_trajectory_local {

// Widens the error type of a run_targeting result to TrajectoryFailure and leaves a success value
// as it is, so core failures and this binding's own texts can leave a function through one return
// type.
template <class T>
Result<T, TrajectoryFailure> lift(Result<T, TargetingFailure> result) {
    // The text stays empty because the engaged `targeting` member is what raise_error looks at
    // first.
    if (!result) return Err{TrajectoryFailure{std::move(result).error(), {}}};
    return std::move(result).value();
}

// Common end of `coast` and `polygonal`: both build through this one core call, so a coast meets
// the same checks on the state and the span as a trajectory with burns.
Result<ClosedFormTrajectory, TrajectoryFailure> build(const ClohessyWiltshireModel& model,
                                                      const elements::CartesianState& initial_state,
                                                      const std::vector<RelativeBurn>& burns,
                                                      const time::ModifiedJulianDate& end_epoch) {
    // Only the model's mean motion goes into the trajectory. The core call is made inside the
    // lambda so that run_targeting can turn an epoch subtraction that fails there into a
    // TargetingFailure instead of letting it escape.
    return lift(run_targeting(
        [&] { return ClosedFormTrajectory::polygonal(initial_state, model.mean_motion, burns, end_epoch); }));
}

Result<ClosedFormTrajectory, TrajectoryFailure> coast(const ClohessyWiltshireModel& model,
                                                      const elements::CartesianState& initial_state,
                                                      const time::ModifiedJulianDate& end_epoch) {
    // The empty burn list leaves the start and the end as the only boundaries, hence one segment.
    return build(model, initial_state, {}, end_epoch);
}

Result<ClosedFormTrajectory, TrajectoryFailure> polygonal(const ClohessyWiltshireModel& model,
                                                          const elements::CartesianState& initial_state,
                                                          const std::vector<time::ModifiedJulianDate>& burn_epochs,
                                                          const std::vector<elements::CartesianVector>& delta_vs,
                                                          const time::ModifiedJulianDate& end_epoch) {
    // This has to precede the pairing loop, which indexes delta_vs by the length of burn_epochs.
    // Three epochs with two impulses are refused with a text that gives both counts, 3 and 2; two
    // empty lists pass and give a plain coast.
    if (burn_epochs.size() != delta_vs.size()) {
        return Err{TrajectoryFailure{std::nullopt, "burn_epochs has " + std::to_string(burn_epochs.size()) +
                                                       " entries and delta_vs has " + std::to_string(delta_vs.size()) +
                                                       "; a burn with no impulse (or an impulse with no epoch) is "
                                                       "ill-formed"}};
    }
    std::vector<RelativeBurn> burns;
    burns.reserve(burn_epochs.size());
    // Burns are paired by index and kept in the caller's order. Nothing is sorted or merged here;
    // epochs in any order and several burns at one epoch are left to the core.
    for (std::size_t i = 0; i < burn_epochs.size(); ++i) burns.push_back(RelativeBurn{burn_epochs[i], delta_vs[i]});
    return build(model, initial_state, burns, end_epoch);
}

std::string missing_segment(std::uint64_t segment) {
    return "coast segment " + std::to_string(segment) + " does not exist";
}

// Rebuilt from the mean motion on each access, as that number is all `build` took from the
// caller's model.
ClohessyWiltshireModel model(const ClosedFormTrajectory& t) { return ClohessyWiltshireModel{t.mean_motion()}; }
std::vector<time::ModifiedJulianDate> boundaries(const ClosedFormTrajectory& t) {
    // The span only views the trajectory's storage, so its entries are copied into a vector that
    // stays valid on its own after the call.
    const auto span = t.segment_boundaries();
    return {span.begin(), span.end()};
}
std::uint64_t segment_count(const ClosedFormTrajectory& t) { return t.segment_count(); }
std::vector<time::ModifiedJulianDate> burn_epochs(const ClosedFormTrajectory& t) {
    const auto span = t.impulse_epochs();
    return {span.begin(), span.end()};
}
// Built trajectories always hold two boundaries; the text guards the contract.
Result<time::ModifiedJulianDate, std::string> start_epoch(const ClosedFormTrajectory& t) {
    // The optional is tested before it is read, so an absent epoch becomes an error text, not a
    // read of an empty optional.
    if (auto epoch = t.start_epoch()) return *epoch;
    return Err{std::string("the trajectory describes no span")};
}
Result<time::ModifiedJulianDate, std::string> end_epoch(const ClosedFormTrajectory& t) {
    if (auto epoch = t.end_epoch()) return *epoch;
    return Err{std::string("the trajectory describes no span")};
}

Result<elements::CartesianState, std::string> segment_state(const ClosedFormTrajectory& t, std::uint64_t segment) {
    const auto& states = t.segment_states();
    // Segments count from zero and the index is unsigned, so one comparison covers the whole
    // range: with 3 states, 0 to 2 pass and 3 is refused.
    if (segment >= states.size()) return Err{missing_segment(segment)};
    return states[segment];
}

// Three things can go wrong here and share one error type: an index out of range, a targeting or
// epoch failure inside the core, and a core answer that holds no state.
Result<elements::CartesianState, TrajectoryFailure> relative_state(const ClosedFormTrajectory& t,
                                                                   std::uint64_t segment,
                                                                   const time::ModifiedJulianDate& epoch) {
    // Checked before the core call, so a bad index is reported as a missing segment whatever the
    // epoch is.
    if (segment >= t.segment_count()) return Err{TrajectoryFailure{std::nullopt, missing_segment(segment)}};
    auto state = lift(run_targeting([&] { return t.relative_state_at(segment, epoch); }));
    if (!state) return Err{std::move(state).error()};
    // The Result is known to hold a value here, but that value is itself an optional. An empty one
    // gets the same text as the bounds check above.
    if (!*state) return Err{TrajectoryFailure{std::nullopt, missing_segment(segment)}};
    // The first star opens the Result and the second the optional, which is why both tests have to
    // come first.
    return std::move(**state);
}

std::string repr(const ClosedFormTrajectory& t) {
    const std::size_t count = t.segment_boundaries().size();
    // The boundaries are the start, the inner burn epochs and the end, so burns are the boundaries
    // less two: 4 boundaries give 3 segments and 2 burns. The count is unsigned, and without the
    // test for fewer than two the subtraction would wrap to a huge number.
    return "ClosedFormTrajectory(segments=" + std::to_string(t.segment_count()) +
           ", burns=" + std::to_string(count < 2 ? 0 : count - 2) + ")";
}

using B = Bind<ClosedFormTrajectory>;
// The table has no constructor entry; from Python a trajectory is made by the two static methods.
// Each entry names its function as a template argument, so the functions have to be declared above
// it.
const ClassItem kItems[] = {
    B::static_method<&coast, "coast(model, initial_state, end_epoch)">(
        R"doc(A trajectory of one coast segment and no burns.

Args:
    model (ClohessyWiltshireModel): the chief's relative dynamics.
    initial_state (CartesianState): the chaser relative to the chief, tagged RIC, with velocity [km, km/s; static convention].
    end_epoch (ModifiedJulianDate): the end of the span, strictly after the initial epoch.

Raises:
    ValueError: the state is not tagged RIC or has no velocity, or the span is not positive.)doc"),
    B::static_method<&polygonal, "polygonal(model, initial_state, burn_epochs, delta_vs, end_epoch)">(
        R"doc(A trajectory of coasts joined by impulses.

Burns at one epoch are summed; one at the initial epoch kicks the first segment and one at the end epoch changes nothing in the span.

Args:
    model (ClohessyWiltshireModel): the chief's relative dynamics.
    initial_state (CartesianState): the chaser relative to the chief, tagged RIC, with velocity [km, km/s; static convention].
    burn_epochs (list of ModifiedJulianDate): the impulse epochs, any order.
    delta_vs (list of CartesianVector): the impulses [km/s, RIC], index-aligned with burn_epochs.
    end_epoch (ModifiedJulianDate): the end of the span.

Raises:
    ValueError: the lists differ in length, the state is not tagged RIC or has no velocity, the span is not positive, or a burn falls outside it.)doc"),
    B::getter<&model>("model", "The Clohessy-Wiltshire model of the trajectory's mean motion."),
    B::getter<&boundaries>("segment_boundaries", "The start, the burn epochs and the end, ascending."),
    B::getter<&segment_count>("segment_count", "The number of coast segments."),
    B::getter<&burn_epochs>("burn_epochs", "The boundaries strictly inside the span."),
    B::getter<&start_epoch>("start_epoch", "The first boundary."),
    B::getter<&end_epoch>("end_epoch", "The last boundary."),
    B::method<&segment_state, "get_segment_state($self, segment)">(
        R"doc(The state at the start of a segment, after the burn that opens it [km, km/s; RIC, static convention].

Args:
    segment (int): the segment index.

Raises:
    ValueError: no such segment.)doc"),
    B::method<&relative_state, "get_relative_state($self, segment, epoch)">(
        R"doc(The chaser relative to the chief at `epoch`, carried from the start of `segment` [km, km/s; RIC, static convention].

An epoch outside the segment is extrapolated: at a burn epoch the segment that starts there gives the post-burn state and the one that ends there the pre-burn state.

Args:
    segment (int): the segment index.
    epoch (ModifiedJulianDate): the evaluation epoch.

Raises:
    ValueError: no such segment, or the epoch cannot be related to the segment's start.)doc"),
    B::repr<&repr>(),
};

}  // namespace propagation_rpo_trajectory_local
}  // namespace

const ClassTypeSpec& ClassInfo<propagation_rpo_trajectory_local::ClosedFormTrajectory>::spec() {
    // A function-local static is built once, on the first call, and C++ makes that initialisation
    // thread-safe. Later calls return a reference to the same object, which lives until the
    // program ends.
    static const ClassTypeSpec spec = Bind<propagation_rpo_trajectory_local::ClosedFormTrajectory>::spec(
        R"doc(The chaser's motion relative to a chief in closed form: Clohessy-Wiltshire coasts joined by exact impulses.

Made by `coast` or `polygonal`, and returned by the library; it cannot be built directly. States are in the chief's RIC axes, velocity in the static convention.)doc",
        propagation_rpo_trajectory_local::kItems);
    return spec;
}

}  // namespace velunor::bindings
