// The Python class `SensorSlotSelectionHeuristic` of velunor.enums.
#include "bindings/enums/enum_class.hpp"
#include "bindings/enums/sensor_slot_selection_heuristic.hpp"

namespace velunor::bindings {

// Offers Python the two rules for choosing among feasible slots, as a plain enum whose traits
// struct supplies names and switches and whose spec() adds no methods.
template <>
struct EnumInfo<events::sensor_schedule::SensorSlotSelectionHeuristic> {
    using E = events::sensor_schedule::SensorSlotSelectionHeuristic;
    static constexpr const char* name = "SensorSlotSelectionHeuristic";
    static constexpr const char* doc =
        R"doc(How the scheduler commits a task observable in several access windows to one slot.

Variants:
    EarliestFeasible: the earliest feasible slot (the default).
    MinimumSlew: the feasible slot adding the least repointing cost on its sensor.)doc";
    // The Python names are given as strings beside the enumerators, so a new rule needs an entry
    // here, a larger count and a line in the docstring; the compiler checks only that the list
    // does not exceed the count.
    static constexpr std::array<EnumAttribute<E>, 2> attributes{{
        {"EarliestFeasible", E::EarliestFeasible}, {"MinimumSlew", E::MinimumSlew},
    }};
    static constexpr EnumCode code = EnumCode::None;
    static constexpr EnumComparison comparison = EnumComparison::Standard;
    static constexpr EnumHash hash = EnumHash::None;
};

const ClassTypeSpec& ClassInfo<events::sensor_schedule::SensorSlotSelectionHeuristic>::spec() {
    return enum_spec<events::sensor_schedule::SensorSlotSelectionHeuristic>();
}

}  // namespace velunor::bindings
