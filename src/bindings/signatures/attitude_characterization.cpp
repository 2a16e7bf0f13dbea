// AttitudeCharacterization: the result of a light-curve stability characterisation, and the
// `signatures` submodule that holds it.
#include <optional>

#include "bindings/glue/bind.hpp"
#include "bindings/glue/module_ops.hpp"
#include "bindings/registrars.hpp"
#include "bindings/signatures/attitude_characterization.hpp"
#include "bindings/time/time_classes.hpp"

namespace velunor::bindings {
namespace {

using signatures::AttitudeCharacterization;

// The period is reported as a span, rounded to the nearest nanosecond.
std::optional<time::TimeSpan> period(const AttitudeCharacterization& a) {
    if (!a.period) return std::nullopt;
    return time::TimeSpan::from_seconds(*a.period);
}

using B = Bind<AttitudeCharacterization>;
const ClassItem kItems[] = {
    B::getter<&AttitudeCharacterization::is_stable>(
        "is_stable", "True when no rotation period was detected (rotationally stable), False when tumbling."),
    B::getter<&period>("period", "The detected rotation period as a TimeSpan, or None when none was detected."),
    B::getter<&AttitudeCharacterization::log_odds>(
        "log_odds",
        "Log Bayes factor [nats] of the best period against no periodicity; None for the string-length method."),
};

bool fill_signatures_module(PyObject* module) { return register_class<AttitudeCharacterization>(module); }

}  // namespace

const ClassTypeSpec& ClassInfo<AttitudeCharacterization>::spec() {
    static const ClassTypeSpec spec = Bind<AttitudeCharacterization>::spec(
        "Result of a satellite-stability characterization run.\n\n"
        "Attributes:\n"
        "    is_stable (bool): True when no rotation period was detected (rotationally stable), False when a "
        "period was detected (tumbling).\n"
        "    period (TimeSpan | None): the detected rotation period, None when none was detected.\n"
        "    log_odds (float | None): log Bayes factor [nats] of the best period against the no-periodicity "
        "baseline; None for the string-length method, present for the two Bayesian methods.",
        kItems);
    return spec;
}

bool register_signatures_module(PyObject* root) {
    return register_submodule(root, "signatures", fill_signatures_module);
}

}  // namespace velunor::bindings
