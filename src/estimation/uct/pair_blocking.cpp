/*
 * Builds the two parameterised blocking scopes from raw settings and words the error when a
 * setting is out of its domain. Each builder tests its settings one after another and returns at
 * the first failure, with the setting's tag and the offending number in a PairBlockingDomainError.
 * display later turns that tag and number into a sentence, so a new setting needs both a check and
 * a message here.
 */
#include "estimation/uct/pair_blocking.hpp"

#include <cmath>
#include <string_view>

#include "core/float_text.hpp"
#include "estimation/strategy_text.hpp"

namespace velunor::estimation::uct {
namespace {

// Indexed by the variant index of UCTPairBlocking::scope, so the order and number of names must
// follow its alternatives.
constexpr std::string_view kNames[] = {"None", "SameSensor", "SkyRateTime", "SkyRateTimeOrOrbitPole"};

// NaN and infinity fail the isfinite test, so a caller needs no separate check for them.
bool finite_positive(double x) { return std::isfinite(x) && x > 0.0; }
// -0.0 passes: it is not below zero.
bool finite_non_negative(double x) { return std::isfinite(x) && x >= 0.0; }

}  // namespace

std::string PairBlockingDomainError::display() const {
    using S = Setting;
    struct Text {
        std::string_view before;
        std::string_view unit;
    };
    // Handled first because this message ends in a scope name, not in a number with a unit.
    if (setting == S::SkyStage) {
        return "the short-gap stage must be a SkyRateTime scope; got " + std::string(kNames[sky_index]);
    }
    auto text = [&]() -> Text {
        switch (setting) {
            case S::MaxGap: return {"max_gap must be finite and positive; got ", " s"};
            case S::CrossNightTolerance: return {"cross_night_tolerance must be finite and non-negative; got ", " s"};
            case S::ReachFactor: return {"reach_factor must be finite and at least 1; got ", ""};
            case S::AngularSlack: return {"angular_slack must be finite and non-negative; got ", " rad"};
            case S::MinRange: return {"min_range must be finite and positive; got ", " km"};
            case S::LongGap: return {"long_gap must be finite and positive; got ", " s"};
            case S::PoleSlack: return {"pole_slack must be finite and non-negative; got ", " rad"};
            case S::PoleDriftRate: return {"pole_drift_rate must be finite and non-negative; got ", " rad/s"};
            case S::SkyStage: break;
        }
        // Reached for SkyStage, which has returned above, or for a value outside the enumerators.
        return {"", ""};
    }();
    std::string out(text.before);
    core::append_float_display(out, value);
    out += text.unit;
    return out;
}

Result<UCTPairBlocking, PairBlockingDomainError> checked_sky_rate_time(const time::TimeSpan& max_gap,
                                                                       const time::TimeSpan& cross_night_tolerance,
                                                                       double reach_factor, double angular_slack,
                                                                       double min_range) {
    using S = PairBlockingDomainError::Setting;
    // Spans are tested as seconds, which is also the unit the error reports, but the scope stores
    // the original spans, so the conversion loses no precision there.
    const double gap = span_seconds(max_gap);
    if (!finite_positive(gap)) return Err(PairBlockingDomainError{S::MaxGap, gap});
    const double tolerance = span_seconds(cross_night_tolerance);
    if (!finite_non_negative(tolerance)) return Err(PairBlockingDomainError{S::CrossNightTolerance, tolerance});
    // Exactly 1 passes and 0.99 does not; a NaN fails as well.
    if (!(std::isfinite(reach_factor) && reach_factor >= 1.0)) {
        return Err(PairBlockingDomainError{S::ReachFactor, reach_factor});
    }
    if (!finite_non_negative(angular_slack)) return Err(PairBlockingDomainError{S::AngularSlack, angular_slack});
    if (!finite_positive(min_range)) return Err(PairBlockingDomainError{S::MinRange, min_range});
    return UCTPairBlocking{
        UCTPairBlocking::SkyRateTime{max_gap, cross_night_tolerance, reach_factor, angular_slack, min_range}};
}

Result<UCTPairBlocking, PairBlockingDomainError> checked_sky_rate_time_or_orbit_pole(const UCTPairBlocking& sky,
                                                                                     const time::TimeSpan& long_gap,
                                                                                     double pole_slack,
                                                                                     double pole_drift_rate) {
    using S = PairBlockingDomainError::Setting;
    // Matches the plain sky scope alone. A scope that already has an orbit-pole stage is refused
    // too, with sky_index 3, so two-stage scopes cannot be nested.
    const auto* stage = std::get_if<UCTPairBlocking::SkyRateTime>(&sky.scope);
    if (stage == nullptr) return Err(PairBlockingDomainError{S::SkyStage, 0.0, sky.index()});
    const double gap = span_seconds(long_gap);
    if (!finite_positive(gap)) return Err(PairBlockingDomainError{S::LongGap, gap});
    if (!finite_non_negative(pole_slack)) return Err(PairBlockingDomainError{S::PoleSlack, pole_slack});
    if (!finite_non_negative(pole_drift_rate)) return Err(PairBlockingDomainError{S::PoleDriftRate, pole_drift_rate});
    // The sky stage is copied, so the result does not depend on the lifetime of sky.
    return UCTPairBlocking{UCTPairBlocking::SkyRateTimeOrOrbitPole{*stage, long_gap, pole_slack, pole_drift_rate}};
}

std::string variant_name(const UCTPairBlocking& blocking) { return std::string(kNames[blocking.index()]); }

}  // namespace velunor::estimation::uct
