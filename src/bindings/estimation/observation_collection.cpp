// ObservationCollection: observations of one sensor at one epoch from one observer position, with
// their mean boresight and field of view. No setters; getters return copies.
#include <vector>

#include "bindings/elements/elements_classes.hpp"
#include "bindings/estimation/observation_class.hpp"
#include "bindings/estimation/observation_collection_class.hpp"
#include "bindings/glue/bind.hpp"
#include "bindings/time/time_classes.hpp"

namespace velunor::bindings {
namespace {

using estimation::ObservationCollection;
namespace collection = estimation::observation_collection;

using B = Bind<ObservationCollection>;
const ClassItem kItems[] = {
    B::constructor<&collection::make, "(observations)">(),
    B::static_method<&collection::get_list, "get_list(observations)">(
        R"doc(Groups observations into collections by epoch and sensor.

Groups are keyed by epoch (days, nanoseconds, then time system: the same instant in two time systems gives two groups) and sensor identifier, and returned in ascending key order; a group whose observations differ in observer position is dropped.

Args:
    observations (list[Observation]): the observations (copied).)doc"),
    B::attribute<&ObservationCollection::observations>("observations", "The observations (copies)."),
    B::attribute<&ObservationCollection::epoch>("epoch", "Common epoch of the observations."),
    B::attribute<&ObservationCollection::sensor_position>("sensor_position", "Common observer position [km]."),
    B::attribute<&ObservationCollection::sensor_direction>("sensor_direction", "Unit mean boresight."),
    B::attribute<&ObservationCollection::field_of_view>(
        "field_of_view", "Twice the largest angle between an observed line of sight and the boresight [rad]."),
};

}  // namespace

const ClassTypeSpec& ClassInfo<ObservationCollection>::spec() {
    static const ClassTypeSpec spec = Bind<ObservationCollection>::spec(
        R"doc(Observations taken by one sensor at one epoch from one observer position.

The boresight is the normalised mean of the observed lines of sight (observations without both angles contribute none; (1, 0, 0) when there is none); the field of view is twice the largest angle between a line of sight and the boresight.

Args:
    observations (list[Observation]): the observations (copied); at least one, all with the same epoch (time system included), sensor identifier and observer position.

Raises:
    ValueError: if the list is empty or the observations differ in epoch, sensor or observer position.)doc",
        kItems);
    return spec;
}

}  // namespace velunor::bindings
