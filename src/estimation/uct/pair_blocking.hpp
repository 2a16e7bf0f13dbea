// The pair-space scope applied before UCT pair scoring: which tracklet pairs are scored at all.
// The two parameterised scopes are checked when built, since a scope that silently withholds
// pairs would read as missing evidence later.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>

#include "core/result.hpp"
#include "time/modified_julian_date.hpp"

namespace velunor::estimation::uct {

struct UCTPairBlocking {
    // Every pair is eligible.
    struct None {
        friend bool operator==(const None&, const None&) = default;
    };
    // Only pairs of one sensor are eligible.
    struct SameSensor {
        friend bool operator==(const SameSensor&, const SameSensor&) = default;
    };
    // A pair is eligible when its sky separation, apparent-rate band and epoch separation are
    // jointly reachable.
    struct SkyRateTime {
        time::TimeSpan max_gap;
        time::TimeSpan cross_night_tolerance;
        double reach_factor;   // multiple of the envelope-rate great-circle reach
        double angular_slack;  // rad
        double min_range;      // km, sizes the parallax allowance
        friend bool operator==(const SkyRateTime&, const SkyRateTime&) = default;
    };
    // The sky stage for short gaps, or orbit-pole caps within a nodal-precession allowance up to
    // `long_gap`.
    struct SkyRateTimeOrOrbitPole {
        SkyRateTime sky;
        time::TimeSpan long_gap;
        double pole_slack;       // rad
        double pole_drift_rate;  // rad/s
        friend bool operator==(const SkyRateTimeOrOrbitPole&, const SkyRateTimeOrOrbitPole&) = default;
    };

    std::variant<None, SameSensor, SkyRateTime, SkyRateTimeOrOrbitPole> scope;

    // The sky scope calibrated against the measurement-first scoring profile.
    static constexpr SkyRateTime kCalibratedSky{{0, 1'800'000'000'000}, {0, 1'800'000'000'000}, 2.0, 0.003, 20000.0};

    [[nodiscard]] static constexpr UCTPairBlocking none() noexcept { return {None{}}; }
    [[nodiscard]] static constexpr UCTPairBlocking same_sensor() noexcept { return {SameSensor{}}; }
    [[nodiscard]] static constexpr UCTPairBlocking sky_rate_time() noexcept { return {kCalibratedSky}; }
    [[nodiscard]] static constexpr UCTPairBlocking sky_rate_time_or_orbit_pole() noexcept {
        return {SkyRateTimeOrOrbitPole{kCalibratedSky, {3, 0}, 0.02, 2e-06}};
    }

    [[nodiscard]] constexpr std::size_t index() const noexcept { return scope.index(); }

    friend constexpr bool operator==(const UCTPairBlocking&, const UCTPairBlocking&) = default;
};

// The first out-of-domain setting of a checked scope.
struct PairBlockingDomainError {
    enum class Setting : std::uint8_t {
        MaxGap,
        CrossNightTolerance,
        ReachFactor,
        AngularSlack,
        MinRange,
        SkyStage,
        LongGap,
        PoleSlack,
        PoleDriftRate,
    };
    Setting setting;
    double value = 0.0;           // the offending number, spans in seconds
    std::size_t sky_index = 0;    // for SkyStage: the variant given as the short-gap stage
    [[nodiscard]] std::string display() const;
};

// A sky scope whose settings are checked in signature order; the first failure is reported.
[[nodiscard]] Result<UCTPairBlocking, PairBlockingDomainError> checked_sky_rate_time(
    const time::TimeSpan& max_gap, const time::TimeSpan& cross_night_tolerance, double reach_factor,
    double angular_slack, double min_range);

// A two-stage scope from an existing sky scope, whose own settings are taken unchanged.
[[nodiscard]] Result<UCTPairBlocking, PairBlockingDomainError> checked_sky_rate_time_or_orbit_pole(
    const UCTPairBlocking& sky, const time::TimeSpan& long_gap, double pole_slack, double pole_drift_rate);

// "None", "SameSensor", "SkyRateTime", "SkyRateTimeOrOrbitPole".
[[nodiscard]] std::string variant_name(const UCTPairBlocking& blocking);

}  // namespace velunor::estimation::uct
