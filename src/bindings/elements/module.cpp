// The contents of `velunor.elements`, in order.
#include "bindings/elements/ascent_classes.hpp"
#include "bindings/elements/compressed_ephemeris_class.hpp"
#include "bindings/elements/elements_classes.hpp"
#include "bindings/elements/ephemeris_object.hpp"
#include "bindings/elements/geodetic_classes.hpp"
#include "bindings/elements/injection_classes.hpp"
#include "bindings/elements/launch_reachable_set_classes.hpp"
#include "bindings/elements/mean_motion_docs.hpp"
#include "bindings/elements/observation_elements_class.hpp"
#include "bindings/elements/observation_states_class.hpp"
#include "bindings/elements/orbit_plot_classes.hpp"
#include "bindings/elements/tracklet_classes.hpp"
#include "bindings/elements/truth_object_classes.hpp"
#include "bindings/elements/uct_classes.hpp"
#include "bindings/elements/waypoint_classes.hpp"
#include "bindings/glue/module_items.hpp"
#include "bindings/submodules.hpp"
#include "elements/land_mask.hpp"
#include "elements/tle/mean_motion.hpp"

namespace velunor::bindings {
namespace {
namespace elements_module_local {

// Lists what the Python module `velunor.elements` contains: its classes, then its free functions,
// then its float constants. A class row names only the C++ type, and its Python name and contents
// come from that type's class information, so a class has to be described in its own header before
// it can be listed here. A function row fixes the function and its signature text as template
// arguments and takes the doc string as an ordinary argument. The table is constexpr, so every row
// has to be computable at compile time, and elements_module_items hands it out unchanged.
constexpr ModuleItem kItems[] = {
    module_class<estimation::uct::ARBounds>(),
    module_class<estimation::uct::AdmissibleRegion>(),
    module_class<elements::AdvancedStateBundle>(),
    module_class<elements::KickTrigger>(),
    module_class<elements::GravityTurnSteering>(),
    module_class<elements::AscentProfile>(),
    module_class<elements::BoreToBodyAngles>(),
    module_class<elements::CartesianState>(),
    module_class<elements::CartesianVector>(),
    module_class<elements::CompressedEphemeris>(),
    module_class<EphemerisObject>(),
    module_class<elements::EquinoctialElements>(),
    module_class<elements::EquinoctialState>(),
    module_class<elements::GeodeticGrid>(),
    module_class<elements::GeodeticPosition>(),
    module_class<elements::HorizonElements>(),
    module_class<elements::HorizonState>(),
    module_class<estimation::uct::Hypothesis>(),
    module_class<estimation::uct::HypothesisCloud>(),
    module_class<elements::InjectionEnvelopeConfig>(),
    module_class<elements::InjectionSample>(),
    module_class<elements::InjectionEnvelope>(),
    module_class<elements::InjectionTarget>(),
    module_class<elements::KeplerianElements>(),
    module_class<elements::KeplerianState>(),
    module_class<elements::DivertConfig>(),
    module_class<elements::DivertSample>(),
    module_class<elements::LaunchReachableSet>(),
    module_class<elements::OrbitPlotState>(),
    module_class<elements::OrbitPlotData>(),
    module_class<elements::RelativeVelocityConstraint>(),
    module_class<elements::RelativeWaypointTarget>(),
    module_class<elements::SphericalVector>(),
    module_class<elements::TLEForceTerms>(),
    module_class<elements::TLE>(),
    module_class<elements::TopocentricElements>(),
    module_class<elements::TopocentricState>(),
    module_class<estimation::Tracklet>(),
    module_class<estimation::TrackletFit>(),
    module_class<elements::TruthObject>(),
    module_class<elements::ScenarioArtifact>(),
    module_class<estimation::uct::UCTCandidateSpan>(),
    module_function<&geodetic_functions::is_land, "is_land(latitude, longitude)">(geodetic_docs::kIsLandDoc),
    module_function<&elements::mean_motion_from_semi_major_axis, "mean_motion_from_semi_major_axis(sma_km, mu)">(
        mean_motion_docs::kMeanMotionFromAxisDoc),
    module_function<&elements::semi_major_axis_from_mean_motion,
                    "semi_major_axis_from_mean_motion(mean_motion_rev_day, mu)">(
        mean_motion_docs::kAxisFromMeanMotionDoc),
    module_function<&elements::kozai_to_brouwer, "kozai_to_brouwer(eccentricity, inclination, mean_motion_kozai)">(
        mean_motion_docs::kKozaiToBrouwerDoc),
    module_function<&elements::brouwer_to_kozai, "brouwer_to_kozai(eccentricity, inclination, mean_motion_brouwer)">(
        mean_motion_docs::kBrouwerToKozaiDoc),
    float_constant("DEFAULT_WAYPOINT_POSITION_TOLERANCE", elements::kDefaultWaypointPositionTolerance),
    float_constant("DEFAULT_WAYPOINT_VELOCITY_TOLERANCE", elements::kDefaultWaypointVelocityTolerance),
};

}  // namespace elements_module_local
}  // namespace

// Returns a view, not a copy. The array has static storage, so the span stays valid for the whole
// run and a caller may keep it. The length is taken from the array type, so a new row needs no
// count changed here. The local namespace keeps the short name kItems from meeting a table of the
// same name in another source, which leaves this function as the way to reach the rows.
std::span<const ModuleItem> elements_module_items() { return elements_module_local::kItems; }

}  // namespace velunor::bindings
