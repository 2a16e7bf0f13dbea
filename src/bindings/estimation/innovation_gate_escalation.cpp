// InnovationGateEscalation: the Python face of the gate-escalation settings.
#include <cstdint>
#include <initializer_list>
#include <string>

#include "bindings/estimation/filter_settings_classes.hpp"
#include "bindings/glue/bind.hpp"
#include "bindings/glue/checked_values.hpp"

namespace velunor::bindings {
namespace {
namespace estimation_innovation_gate_escalation_local {

using estimation::InnovationGateEscalation;

// Values outside the fields' domains are stored as given and clamped when a filter takes them (NaN
// included: the default trigger fraction, no inflation). An infinity has no clamp that makes sense
// of it (an infinite inflation would blow the covariance up), so it is refused here.
Result<InnovationGateEscalation, std::string> make(Omittable<std::uint64_t> window, Omittable<double> trigger_fraction,
                                                   Omittable<double> inflation_factor,
                                                   Omittable<std::uint64_t> maximum_rungs) {
    // Both checks run while the list is built, before the first pass of the loop, and the failure
    // reported is the first in argument order: with both values infinite, the error names
    // trigger_fraction. The loop takes a copy because list elements are const and the error is
    // moved out of it.
    for (auto ok : {check_value<ValueRule::FiniteOrNaN>("trigger_fraction", trigger_fraction.value),
                    check_value<ValueRule::FiniteOrNaN>("inflation_factor", inflation_factor.value)}) {
        if (!ok) return Err{std::move(ok).error()};
    }
    // Starts from the struct's own defaults, so an omitted argument keeps its field's default. The
    // constructor's signature text repeats those numbers, so a default changed in one place must
    // be changed in the other.
    InnovationGateEscalation settings;
    // These tests ask whether an argument was given, not whether it is nonzero: an explicit
    // window=0 is stored and reads back as 0 until a filter clamps its own settings.
    if (window.value) settings.window = *window.value;
    if (trigger_fraction.value) settings.trigger_fraction = *trigger_fraction.value;
    if (inflation_factor.value) settings.inflation_factor = *inflation_factor.value;
    if (maximum_rungs.value) settings.maximum_rungs = *maximum_rungs.value;
    return settings;
}

using B = Bind<InnovationGateEscalation>;
// Fields have getters but no setters, so different settings mean a new object assigned to the
// filter, and that assignment is where clamping happens. For for_short_arc, 80 observations give a
// window of 20, 8 give 4 instead of 2, and 400 give 40 instead of 100.
const ClassItem kItems[] = {
    B::constructor<&make, "(window=40, trigger_fraction=0.8, inflation_factor=16.0, maximum_rungs=4)">(),
    B::class_method<&InnovationGateEscalation::for_short_arc, "for_short_arc($cls, n_observations)">(
        R"doc(Returns the settings sized for a short arc.

The window is a quarter of the arc, never below MIN_USEFUL_WINDOW (4) nor above the default 40; the other fields keep their defaults.

Args:
    n_observations (int): the number of observations of the arc.)doc"),
    B::class_attribute<[] { return InnovationGateEscalation::kMinUsefulWindow; }>("MIN_USEFUL_WINDOW"),
    B::getter<&InnovationGateEscalation::window>(
        "window", "Trailing processed-observation window the rejection fraction is measured over (int)."),
    B::getter<&InnovationGateEscalation::trigger_fraction>(
        "trigger_fraction", "Rejected fraction of a full window that fires one rung."),
    B::getter<&InnovationGateEscalation::inflation_factor>("inflation_factor",
                                                           "Covariance multiplier per rung."),
    B::getter<&InnovationGateEscalation::maximum_rungs>("maximum_rungs", "Maximum rungs per episode (int)."),
    B::repr<&estimation::repr>(),
};

}  // namespace estimation_innovation_gate_escalation_local
}  // namespace

const ClassTypeSpec& ClassInfo<estimation::InnovationGateEscalation>::spec() {
    // Built once on the first call and returned by reference afterwards. The text states the
    // defaults and the clamping rules in words, so it has to follow any change to the struct, to
    // make() or to the filter's clamps.
    static const ClassTypeSpec spec = Bind<estimation::InnovationGateEscalation>::spec(
        R"doc(Settings of the bounded self-recovery of a chi-square-gated sequential filter.

When more than trigger_fraction of the trailing window of processed observations were rejected by the innovation gate, the filter multiplies its covariance by inflation_factor (one rung) and clears its evidence window, firing at most maximum_rungs rungs per episode.

Args:
    window (int): trailing observation window, default 40.
    trigger_fraction (float): rejected fraction that fires a rung, default 0.8.
    inflation_factor (float): covariance multiplier per rung, default 16.0.
    maximum_rungs (int): rungs per episode, default 4.

Values outside their domains are stored as given and clamped when a filter takes the settings (window and rungs at least 1, a trigger fraction above 1 to 1 and a non-positive or NaN one to 0.8, an inflation factor below 1 or NaN to 1). An infinite trigger_fraction or inflation_factor is refused with a ValueError naming it.)doc",
        estimation_innovation_gate_escalation_local::kItems);
    return spec;
}

}  // namespace velunor::bindings
