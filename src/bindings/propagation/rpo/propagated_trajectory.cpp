// PropagatedTrajectory: the chaser relative to the chief read off two numerically propagated
// arcs, in `velunor.propagation`.
#include <cstdint>
#include <string>
#include <vector>

#include "bindings/elements/elements_classes.hpp"
#include "bindings/propagation/rpo/trajectory_arg.hpp"
#include "bindings/time/time_classes.hpp"

namespace velunor::bindings {
namespace {
namespace propagation_rpo_propagated_trajectory_local {

using Record = PropagatedTrajectoryRecord;
using propagation::rpo::PropagatedTrajectory;

// The span check runs once here, on a view that is then dropped.
Result<Record, TargetingFailure> make(const EphemerisObject& chief, const EphemerisObject& chaser,
                                      const time::ModifiedJulianDate& start_epoch,
                                      const time::ModifiedJulianDate& end_epoch,
                                      std::optional<std::vector<time::ModifiedJulianDate>> burn_epochs) {
    // The braces follow the record's field order, with the burns before the two epochs, unlike the
    // parameter list. An omitted burn list becomes an empty one, so later code need not tell None
    // from an empty list.
    Record record{chief.share(), chaser.share(), burn_epochs.value_or(std::vector<time::ModifiedJulianDate>{}),
                  start_epoch, end_epoch};
    // Building the view is what detects a bad span. Checking here makes the constructor fail at
    // once, instead of leaving the error to the first property read.
    auto view = record.view();
    if (!view) return Err{std::move(view).error()};
    return record;
}

// Hands out shared ownership of a const arc, so the arc outlives the record if the caller still
// holds it, and it cannot be altered through this pointer.
std::shared_ptr<const elements::Ephemeris> chief(const Record& r) { return r.chief.shared(); }
std::shared_ptr<const elements::Ephemeris> chaser(const Record& r) { return r.chaser.shared(); }
time::ModifiedJulianDate start_epoch(const Record& r) { return r.start_epoch; }
time::ModifiedJulianDate end_epoch(const Record& r) { return r.end_epoch; }

// For a span from day 0 to day 10 with burns passed as 7, 3, 3 and 12, the result is 0, 3, 7, 10:
// the repeat and the burn outside the span are gone.
Result<std::vector<time::ModifiedJulianDate>, TargetingFailure> boundaries(const Record& r) {
    auto view = r.view();
    if (!view) return Err{std::move(view).error()};
    const auto span = view->segment_boundaries();
    // The view is a local that ends with this function, so the epochs are copied into a vector the
    // caller owns.
    return std::vector<time::ModifiedJulianDate>(span.begin(), span.end());
}

// Boundaries enclose the coasts, so the count is one more than the burns inside the span: burns at
// days 3 and 7 give three segments.
Result<std::uint64_t, TargetingFailure> segment_count(const Record& r) {
    auto view = r.view();
    if (!view) return Err{std::move(view).error()};
    return static_cast<std::uint64_t>(view->segment_count());
}

// Reads the view's cleaned list, not the one stored in the record. Burns passed as 7, 3, 3 and 12
// on a span from 0 to 10 read back as 3 and 7.
Result<std::vector<time::ModifiedJulianDate>, TargetingFailure> burn_epochs(const Record& r) {
    auto view = r.view();
    if (!view) return Err{std::move(view).error()};
    const auto span = view->impulse_epochs();
    return std::vector<time::ModifiedJulianDate>(span.begin(), span.end());
}

// The segment is converted (a negative one is refused) and ignored: truth has no segments.
Result<elements::CartesianState, std::string> relative_state(const Record& r, std::uint64_t /*segment*/,
                                                             const time::ModifiedJulianDate& epoch) {
    auto view = r.view();
    if (!view) {
        // This method reports plain text, so the structured failure is flattened: the nested
        // error's own message when there is one, otherwise the epoch text. The presence test must
        // precede the dereference.
        return Err{view.error().error ? view.error().error->display() : view.error().epoch_text};
    }
    // Segment 0 is passed whatever the caller gave, so a segment index past the last one is not an
    // error here.
    auto state = view->relative_state_at(0, epoch);
    // An empty result is turned into an error before the dereference below, which needs a value.
    if (!state) return Err{std::string("neither arc covers this epoch")};
    return std::move(*state);
}

Result<std::string, TargetingFailure> repr(const Record& r) {
    auto view = r.view();
    if (!view) return Err{std::move(view).error()};
    // The start and the end are boundaries but not burns, hence the two subtracted below: four
    // boundaries mean two burns. The count is unsigned, so without the guard for fewer than two
    // the subtraction would wrap to a huge number.
    const std::size_t count = view->segment_boundaries().size();
    return "PropagatedTrajectory(segments=" + std::to_string(view->segment_count()) +
           ", burns=" + std::to_string(count < 2 ? 0 : count - 2) + ")";
}

using B = Bind<Record>;
const ClassItem kItems[] = {
    B::constructor<&make, "(chief, chaser, start_epoch, end_epoch, burn_epochs=None)">(),
    B::getter<&chief>("chief", "The chief's arc [km, km/s; inertial]."),
    B::getter<&chaser>("chaser", "The chaser's arc, in the chief's frame."),
    B::getter<&start_epoch>("start_epoch", "The span's start as passed."),
    B::getter<&end_epoch>("end_epoch", "The span's end as passed."),
    B::getter<&boundaries>("segment_boundaries",
                           "The start, the burn epochs strictly inside the span (sorted, without repeats) and the end."),
    B::getter<&segment_count>("segment_count", "The number of coast segments."),
    B::getter<&burn_epochs>("burn_epochs", "The burn epochs strictly inside the span, sorted, without repeats."),
    B::method<&relative_state, "get_relative_state($self, segment, epoch)">(
        R"doc(The chaser relative to the chief at `epoch` [km, km/s; RIC, static convention].

Args:
    segment (int): non-negative; ignored (the arcs need no segments).
    epoch (ModifiedJulianDate): inside the coverage common to both arcs, ends included.

Raises:
    ValueError: neither arc covers the epoch, or a state cannot be interpolated there.)doc"),
    B::repr<&repr>(),
};

}  // namespace propagation_rpo_propagated_trajectory_local
}  // namespace

const ClassTypeSpec& ClassInfo<PropagatedTrajectoryRecord>::spec() {
    // Built once on first use and then shared by later calls, so the returned reference stays
    // valid after the function ends.
    static const ClassTypeSpec spec = Bind<PropagatedTrajectoryRecord>::spec(
        R"doc(The chaser relative to the chief read off two numerically propagated arcs, cut into coasts at burn epochs.

Args:
    chief (Ephemeris): the chief's arc [km, km/s; inertial], copied.
    chaser (Ephemeris): the chaser's arc in the same frame, copied.
    start_epoch (ModifiedJulianDate): the span's start.
    end_epoch (ModifiedJulianDate): the span's end, strictly after the start.
    burn_epochs (list of ModifiedJulianDate or None): burn epochs in any order; those outside the span are ignored.

Raises:
    ValueError: the span is not strictly positive.)doc",
        propagation_rpo_propagated_trajectory_local::kItems);
    return spec;
}

}  // namespace velunor::bindings
