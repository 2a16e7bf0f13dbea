// The Python class `UCTPairBlocking` of velunor.enums.
#include "bindings/enums/enum_class.hpp"
#include "bindings/enums/uct_pair_blocking.hpp"
#include "bindings/time/time_classes.hpp"

namespace velunor::bindings {

using estimation::uct::UCTPairBlocking;

// Exposes the pair scope to Python in two ways: variants without settings are ready-made
// attributes, and those with settings come from class methods. The calibrated scopes take no
// arguments, while the _with forms route the caller's settings through checking functions of the
// estimation namespace. A sky scope made by either route can then be fed into
// sky_rate_time_or_orbit_pole_with as its short-gap stage.
template <>
struct EnumInfo<UCTPairBlocking> {
    using E = UCTPairBlocking;
    static constexpr const char* name = "UCTPairBlocking";
    static constexpr const char* doc =
        R"doc(Conservative pair-space scope applied before candidate-span pair scoring.

A pair outside the scope is withheld before scoring, and the grouping configuration counts it
as cannot-judge.

Variants:
    none ("None"): every tracklet pair is eligible; the default.
    same_sensor ("SameSensor"): only pairs of the same sensor are eligible.
    SkyRateTime: sky_rate_time() or sky_rate_time_with(...); a pair is eligible only when its sky
        separation, apparent-rate band and epoch separation are jointly reachable.
    SkyRateTimeOrOrbitPole: sky_rate_time_or_orbit_pole() or ..._with(...); the sky stage for
        short gaps plus an orbit-pole stage up to long_gap.)doc";
    // Only the two variants without settings can be listed, because an attribute is one fixed
    // value. The table is constexpr, so none() and same_sensor() must remain usable in constant
    // expressions.
    static constexpr std::array<EnumAttribute<E>, 2> attributes{
        {{"none", E::none()}, {"same_sensor", E::same_sensor()}}};
    // A code could not convey the settings of the sky and pole variants, so none is offered.
    static constexpr EnumCode code = EnumCode::None;
    static constexpr EnumComparison comparison = EnumComparison::Standard;
    static constexpr EnumHash hash = EnumHash::None;
    // The default withholds nothing, so leaving the scope unset never removes a pair before
    // scoring.
    static constexpr E default_value() { return E::none(); }
    static constexpr const char* default_doc = "Returns UCTPairBlocking.none: every pair is eligible.";
};

const ClassTypeSpec& ClassInfo<UCTPairBlocking>::spec() {
    using E = UCTPairBlocking;
    using B = Bind<E>;
    // The calibrated figures in the docstrings are copies of what the argument-free factories set,
    // so both must change together. At the full long_gap of 3 days, or 259200 s, a drift of 2e-06
    // rad/s contributes about 0.52 rad, far more than the 0.02 rad slack. The parallax allowance
    // grows as min_range shrinks: observers 10000 km apart with a 20000 km range give
    // 2*asin(0.25), about 0.51 rad. The order of checks is documented behaviour, since it decides
    // which of several bad settings the ValueError names.
    return enum_spec<E>({
        B::class_method<&E::sky_rate_time, "sky_rate_time($cls)">(
            R"doc(The calibrated sky scope: max_gap 1800 s, cross_night_tolerance 1800 s, reach_factor 2.0,
angular_slack 0.003 rad, min_range 20000.0 km. Cross-sensor and cross-night pairs stay
eligible whenever they are physically reachable.)doc"),
        B::class_method<&E::sky_rate_time_or_orbit_pole, "sky_rate_time_or_orbit_pole($cls)">(
            R"doc(The calibrated sky scope plus the orbit-pole stage: long_gap 3 days, pole_slack 0.02 rad,
pole_drift_rate 2e-06 rad/s. Makes the grouping build admissible-region hypothesis clouds.)doc"),
        B::class_method<&estimation::uct::checked_sky_rate_time,
                        "sky_rate_time_with($cls, max_gap, cross_night_tolerance, reach_factor, angular_slack, "
                        "min_range)">(
            R"doc(A sky scope with its own settings, checked in this order; the first out-of-domain one raises
ValueError.

Args:
    max_gap (TimeSpan): largest direct epoch separation an eligible pair may span [s, > 0].
    cross_night_tolerance (TimeSpan): residual tolerance after folding by whole sidereal days
        [s, >= 0]; zero disables cross-night eligibility.
    reach_factor (float): multiple of the envelope-rate great-circle reach admitted as the sky
        window [>= 1].
    angular_slack (float): absolute angular slack added to the sky window [rad, >= 0].
    min_range (float): minimum target range from which the parallax allowance is sized: observers
        d apart see a target at range r up to 2*asin(d / 2r) apart on the sky [km, > 0].)doc"),
        B::class_method<&estimation::uct::checked_sky_rate_time_or_orbit_pole,
                        "sky_rate_time_or_orbit_pole_with($cls, sky, long_gap, pole_slack, pole_drift_rate)">(
            R"doc(A two-stage scope built from an existing sky scope, whose settings are taken unchanged; the
pole settings are checked in this order and the first out-of-domain one raises ValueError.

Args:
    sky (UCTPairBlocking): a SkyRateTime scope supplying the short-gap stage.
    long_gap (TimeSpan): largest epoch separation the pole stage admits [s, > 0].
    pole_slack (float): absolute angular slack on the pole allowance, covering the granularity
        of the admissible-region sampling [rad, >= 0].
    pole_drift_rate (float): nodal-precession allowance added per second of gap [rad/s, >= 0].)doc"),
    });
}

}  // namespace velunor::bindings
