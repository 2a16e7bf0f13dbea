// The proximity-operations classes of `velunor.propagation`, for the bindings that take or return
// them, and the shared text helpers of their reprs.
#pragma once

#include <string>

#include "bindings/class_info.hpp"
#include "core/float_text.hpp"
#include "planning/rpo/condition_windows.hpp"
#include "planning/rpo/illumination.hpp"
#include "planning/rpo/phase_classifier.hpp"
#include "planning/rpo/relative_trajectory.hpp"
#include "planning/rpo/success_model.hpp"
#include "planning/rpo/success_records.hpp"
#include "time/modified_julian_date.hpp"
#include "eop/time_conversions.hpp"

VELUNOR_CLASS_INFO(velunor::propagation::rpo::RPOConstraints, "RPOConstraints");
VELUNOR_CLASS_INFO(velunor::propagation::rpo::RPOIllumination, "RPOIllumination");
VELUNOR_CLASS_INFO(velunor::propagation::rpo::RPOWindow, "RPOWindow");
VELUNOR_CLASS_INFO(velunor::propagation::rpo::ClosedFormTrajectory, "ClosedFormTrajectory");
VELUNOR_CLASS_INFO(velunor::propagation::rpo::RPOStay, "RPOStay");
VELUNOR_CLASS_INFO(velunor::propagation::rpo::RPOPhaseClassifier, "RPOPhaseClassifier");
VELUNOR_CLASS_INFO(velunor::propagation::rpo::RPONavigationSigmas, "RPONavigationSigmas");
VELUNOR_CLASS_INFO(velunor::propagation::rpo::RPODispersion, "RPODispersion");
VELUNOR_CLASS_INFO(velunor::propagation::rpo::RPOGateMargin, "RPOGateMargin");
VELUNOR_CLASS_INFO(velunor::propagation::rpo::RPORequirement, "RPORequirement");
VELUNOR_CLASS_INFO(velunor::propagation::rpo::RPOSuccess, "RPOSuccess");
VELUNOR_CLASS_INFO(velunor::propagation::rpo::RPOSuccessModel, "RPOSuccessModel");
VELUNOR_CLASS_INFO(velunor::propagation::rpo::RPOEffectVerdict, "RPOEffectVerdict");

namespace velunor::bindings::rpo_text {

// "True" or "False", as Python writes a bool.
inline const char* boolean(bool value) { return value ? "True" : "False"; }

// A span as seconds: days x 86400 plus nanoseconds x 1e-9 (the day term saturates in double).
inline double span_seconds(const time::TimeSpan& span) {
    return static_cast<double>(span.days) * 86400.0 + static_cast<double>(span.nanoseconds) * 1e-9;
}

// end - start by the epoch subtraction (the start brought into the end's time system); across
// time systems whose tables are not loaded, the subtraction's own text.
inline Result<time::TimeSpan, std::string> epoch_span(const time::ModifiedJulianDate& end,
                                                      const time::ModifiedJulianDate& start) {
    try {
        return time::subtract(end, start);
    } catch (const time::EpochSubtractionError& error) {
        return Err{std::string(error.what())};
    }
}

}  // namespace velunor::bindings::rpo_text
