// The result of a light-curve stability characterisation.
#pragma once

#include <optional>
#include <string_view>
#include <tuple>

#include "core/record_fields.hpp"
#include "time/modified_julian_date.hpp"

namespace velunor::signatures {

struct AttitudeCharacterization {
    bool is_stable = true;                   // no rotation period detected
    std::optional<time::TimeSpan> period;    // detected rotation period (TimeSpan::from_seconds)
    std::optional<double> log_odds;          // log Bayes factor [nats]; absent for the string-length method

    bool operator==(const AttitudeCharacterization&) const = default;
};

}  // namespace velunor::signatures

template <>
struct velunor::core::RecordFields<velunor::signatures::AttitudeCharacterization> {
    using R = velunor::signatures::AttitudeCharacterization;
    static constexpr std::string_view name = "AttitudeCharacterization";
    static constexpr std::tuple fields{
        field("is_stable", &R::is_stable,
              "True when no rotation period was detected (rotationally stable), False when tumbling."),
        field("period", &R::period, "The detected rotation period as a TimeSpan, or None when none was detected."),
        field("log_odds", &R::log_odds,
              "Log Bayes factor [nats] of the best period against no periodicity; None for the string-length "
              "method."),
    };
};
