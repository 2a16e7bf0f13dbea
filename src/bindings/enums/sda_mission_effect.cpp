// The Python class `SDAMissionEffect` of velunor.enums.
#include <string>

#include "bindings/enums/enum_class.hpp"
#include "bindings/enums/sda_mission_effect.hpp"
#include "bindings/time/time_classes.hpp"
#include "events/sensor_schedule/sda_effect_request.hpp"

namespace velunor::bindings {

using events::sensor_schedule::SDAMissionEffect;

// Exposes a tagged union of mission intents, where most variants carry a goal, as one Python
// class. The one variant without a goal is a ready-made class attribute; the others are built by
// static factory functions that wrap their arguments in the matching alternative. Factories taking
// plain numbers pass the new value through checked(), which either returns it or turns the failed
// check into an error text, while factories taking time spans store them as given. The accessors
// are member functions of the C++ type, bound directly, so this code keeps no second copy of the
// goal logic.
template <>
struct EnumInfo<SDAMissionEffect> {
    using E = SDAMissionEffect;
    static constexpr const char* name = "SDAMissionEffect";
    static constexpr const char* doc =
        R"doc(A space-domain-awareness mission intent with the goal that defines when it is achieved.

Variants (a distance or delta-v goal outside its domain, NaN included, is refused here with
ValueError naming it; the spans are stored as given and checked when a request is built):
    Identification: confirm which catalogued object a track is; no goal; a single correlation look.
    Custody(max_position_error, maneuver_delta_v_bound): keep the position error under
        max_position_error [km], also against a maneuver of up to maneuver_delta_v_bound [km/s].
    Characterization(required_arc): dwells summing to required_arc.
    ThreatAssessment(revisit_interval, dwell_duration): a sustained dwell plus confirmation looks.
    OutcomeAssessment(window, duration): a search of +- window, then a dwell of duration.
    Discrimination(minimum_separation): resolve two objects minimum_separation [km] apart.
    ChangeDetection(revisit_interval): repeated looks every revisit_interval.)doc";
    // Identification is the only variant that needs no argument, so it alone can be a constant.
    // The other six need goal values and are reached through the static methods in spec(), so this
    // list is not the full set of variants.
    static constexpr std::array<EnumAttribute<E>, 1> attributes{{{"Identification", E{E::Identification{}}}}};
    // The docstring gives no numeric codes for the variants, in line with this setting.
    static constexpr EnumCode code = EnumCode::None;
    static constexpr EnumComparison comparison = EnumComparison::Standard;
    static constexpr EnumHash hash = EnumHash::None;
    // `label` names the effect instead.
    static constexpr bool has_get_name = false;
};

namespace {
namespace enums_sda_mission_effect_local {

using E = SDAMissionEffect;
using time::TimeSpan;

// The distance and delta-v goals are refused as a request with them would be, with the same texts.
Result<E, std::string> checked(E effect) {
    // The check runs on the finished effect rather than on loose arguments, so one call covers
    // Custody and Discrimination alike. The error text is moved out of the temporary result, which
    // ends with this if statement.
    if (auto valid = events::sensor_schedule::check_distance_goals(effect); !valid) {
        return Err{std::move(valid).error()};
    }
    // The effect comes back unchanged; values are refused or kept, never clamped to the domain.
    return effect;
}

// Both goals are plain doubles, so swapping them would still compile; their order must match the
// signature text in spec() and the member order of E::Custody. By the documented domains, (5.0,
// 0.0) is accepted as a cadence from covariance growth alone, while (0.0, 0.0) is refused because
// the position error must be above zero.
Result<E, std::string> custody(double max_position_error, double maneuver_delta_v_bound) {
    return checked(E{E::Custody{max_position_error, maneuver_delta_v_bound}});
}
// Returns a plain E and not a Result, because a span is not judged here: a negative arc is stored
// and only meets its check when a request is built.
E characterization(TimeSpan required_arc) { return {E::Characterization{required_arc}}; }
// Two spans of the same type follow each other, so a swapped pair compiles and gives a wrong
// cadence without an error. The revisit interval comes first, here and in the signature text.
E threat_assessment(TimeSpan revisit_interval, TimeSpan dwell_duration) {
    return {E::ThreatAssessment{revisit_interval, dwell_duration}};
}
// The window is a half-width: 60 s asks for a search from 60 s before to 60 s after the predicted
// pass, 120 s in total, before the follow-on dwell.
E outcome_assessment(TimeSpan window, TimeSpan duration) { return {E::OutcomeAssessment{window, duration}}; }
// Shares checked() with custody(), so a NaN or non-positive separation is refused when the value
// is created and not later in scheduling.
Result<E, std::string> discrimination(double minimum_separation) {
    return checked(E{E::Discrimination{minimum_separation}});
}
// Stores the same kind of setting as the first argument of threat_assessment(), which is why one
// accessor, get_revisit_interval, serves both variants.
E change_detection(TimeSpan revisit_interval) { return {E::ChangeDetection{revisit_interval}}; }

}  // namespace enums_sda_mission_effect_local
}  // namespace

const ClassTypeSpec& ClassInfo<SDAMissionEffect>::spec() {
    using B = Bind<enums_sda_mission_effect_local::E>;
    // Each signature text lists its parameters in the order of the C++ function bound beside it,
    // so the two must be changed together. The generic name getter is bound here under the Python
    // name label, which goes with has_get_name being false above. Accessors give None when the
    // effect is of another variant, so a caller can query any effect without first testing its
    // kind.
    return enum_spec<enums_sda_mission_effect_local::E>({
        B::static_method<&enums_sda_mission_effect_local::custody,
                         "Custody(max_position_error, maneuver_delta_v_bound)">(
            R"doc(Hold custody: re-observe before the propagated position error exceeds max_position_error
[km, > 0] or an object able to spend maneuver_delta_v_bound [km/s, >= 0] along-track could
leave the reacquisition volume; 0.0 keeps only the covariance-growth cadence.

Args:
    max_position_error (float): the position error that calls for a look [km].
    maneuver_delta_v_bound (float): the along-track delta-v an object may spend [km/s].)doc"),
        B::static_method<&enums_sda_mission_effect_local::characterization, "Characterization(required_arc)">(
            R"doc(Collect a measurement arc long enough to characterize the object's signature: one or more
dwells whose durations sum to required_arc (TimeSpan, non-negative).

Args:
    required_arc (TimeSpan): the total dwell wanted.)doc"),
        B::static_method<&enums_sda_mission_effect_local::threat_assessment,
                         "ThreatAssessment(revisit_interval, dwell_duration)">(
            R"doc(Assess whether an object poses a threat: a sustained dwell of dwell_duration plus repeated
confirmation looks every revisit_interval over the horizon (both TimeSpan, > 0).

Args:
    revisit_interval (TimeSpan): the spacing of the confirmation looks.
    dwell_duration (TimeSpan): the sustained dwell.)doc"),
        B::static_method<&enums_sda_mission_effect_local::outcome_assessment, "OutcomeAssessment(window, duration)">(
            R"doc(Assess the outcome of an event: a search of +- window around the predicted pass, then a
follow-on dwell of duration (both TimeSpan, > 0).

Args:
    window (TimeSpan): the half-width of the search.
    duration (TimeSpan): the follow-on dwell.)doc"),
        B::static_method<&enums_sda_mission_effect_local::discrimination, "Discrimination(minimum_separation)">(
            R"doc(Angularly separate two closely spaced objects minimum_separation [km, > 0] apart, lowered
into a Resolve task.

Args:
    minimum_separation (float): the separation of the two objects [km].)doc"),
        B::static_method<&enums_sda_mission_effect_local::change_detection, "ChangeDetection(revisit_interval)">(
            R"doc(Detect a change of the object's state: repeated looks every revisit_interval (TimeSpan, > 0)
over the horizon.

Args:
    revisit_interval (TimeSpan): the spacing of the looks.)doc"),
        B::method<&enum_detail::get_name<enums_sda_mission_effect_local::E>, "label($self)">(
            "Returns the name of the effect; the goal does not enter it."),
        B::method<&enums_sda_mission_effect_local::E::max_position_error, "get_max_position_error($self)">(
            "Returns max_position_error [km] of a Custody effect, else None."),
        B::method<&enums_sda_mission_effect_local::E::maneuver_delta_v_bound, "get_maneuver_delta_v_bound($self)">(
            "Returns maneuver_delta_v_bound [km/s] of a Custody effect, else None."),
        B::method<&enums_sda_mission_effect_local::E::required_arc, "get_required_arc($self)">(
            "Returns required_arc of a Characterization effect as a new TimeSpan, else None."),
        B::method<&enums_sda_mission_effect_local::E::revisit_interval, "get_revisit_interval($self)">(
            R"doc(Returns revisit_interval of a ThreatAssessment or ChangeDetection effect as a new TimeSpan,
else None.)doc"),
        B::method<&enums_sda_mission_effect_local::E::dwell_duration, "get_dwell_duration($self)">(
            "Returns dwell_duration of a ThreatAssessment effect as a new TimeSpan, else None."),
        B::method<&enums_sda_mission_effect_local::E::window, "get_window($self)">(
            "Returns window of an OutcomeAssessment effect as a new TimeSpan, else None."),
        B::method<&enums_sda_mission_effect_local::E::duration, "get_duration($self)">(
            "Returns duration of an OutcomeAssessment effect as a new TimeSpan, else None."),
        B::method<&enums_sda_mission_effect_local::E::minimum_separation, "get_minimum_separation($self)">(
            "Returns minimum_separation [km] of a Discrimination effect, else None."),
    });
}

}  // namespace velunor::bindings
