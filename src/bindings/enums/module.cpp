// The contents of `velunor.enums`, in order.
#include <array>

#include "bindings/enums/admissible_region_sampling.hpp"
#include "bindings/enums/association_confidence.hpp"
#include "bindings/enums/bls_termination_reason.hpp"
#include "bindings/enums/burn_execution_mode.hpp"
#include "bindings/enums/cdm_covariance_method.hpp"
#include "bindings/enums/cdm_maneuverable.hpp"
#include "bindings/enums/celestial_body.hpp"
#include "bindings/enums/classification.hpp"
#include "bindings/enums/correction_stage.hpp"
#include "bindings/enums/corrector_form.hpp"
#include "bindings/enums/covariance_type.hpp"
#include "bindings/enums/coverage_metric.hpp"
#include "bindings/enums/credit_kind.hpp"
#include "bindings/enums/data_refresh_mode.hpp"
#include "bindings/enums/device_preference.hpp"
#include "bindings/enums/drag_model.hpp"
#include "bindings/enums/earth_gravity_model.hpp"
#include "bindings/enums/ephemeris_source.hpp"
#include "bindings/enums/estimation_filter_mode.hpp"
#include "bindings/enums/hbr_shape.hpp"
#include "bindings/enums/integrator_type.hpp"
#include "bindings/enums/intercept_endgame.hpp"
#include "bindings/enums/interpolation_method.hpp"
#include "bindings/enums/keplerian_type.hpp"
#include "bindings/enums/launch_intercept_mode.hpp"
#include "bindings/enums/launch_scenario_kind.hpp"
#include "bindings/enums/maneuver_objective.hpp"
#include "bindings/enums/mean_element_theory.hpp"
#include "bindings/enums/nutation_model.hpp"
#include "bindings/enums/oem_format.hpp"
#include "bindings/enums/orbit_determination_quality.hpp"
#include "bindings/enums/orbit_regime.hpp"
#include "bindings/enums/pc_sample_motion.hpp"
#include "bindings/enums/performance_priority.hpp"
#include "bindings/enums/reference_frame.hpp"
#include "bindings/enums/relative_event.hpp"
#include "bindings/enums/relative_frame.hpp"
#include "bindings/enums/relative_orbit_family.hpp"
#include "bindings/enums/resampling_strategy.hpp"
#include "bindings/enums/sda_mission_effect.hpp"
#include "bindings/enums/sensor_downtime_strategy.hpp"
#include "bindings/enums/sensor_optimizer.hpp"
#include "bindings/enums/sensor_platform.hpp"
#include "bindings/enums/sensor_slot_selection_heuristic.hpp"
#include "bindings/enums/sensor_task_provenance.hpp"
#include "bindings/enums/sensor_task_type.hpp"
#include "bindings/enums/tamro_observation_type.hpp"
#include "bindings/enums/target_direction.hpp"
#include "bindings/enums/time_system.hpp"
#include "bindings/enums/tracklet_formation.hpp"
#include "bindings/enums/tracklet_modality.hpp"
#include "bindings/enums/tracklet_orphan_reason.hpp"
#include "bindings/enums/uct_expansion_method.hpp"
#include "bindings/enums/uct_iod_method.hpp"
#include "bindings/enums/uct_observability.hpp"
#include "bindings/enums/uct_pair_blocking.hpp"
#include "bindings/enums/uct_pair_scoring.hpp"
#include "bindings/enums/uct_refinement_method.hpp"
#include "bindings/enums/uct_span_assembly.hpp"
#include "bindings/enums/uct_validity.hpp"
#include "bindings/glue/module_items.hpp"
#include "bindings/submodules.hpp"

namespace velunor::bindings {
namespace {
namespace enums_module_local {

// Builds the table of classes that make up the Python enums module and hands it out as a read-only
// view. The type list in enums_module_items() is the single source: classes() expands it into one
// ModuleItem per type, at compile time and in the order written. The table has static storage, so
// callers may keep the span. To add an enum, include its header above and put its type in the
// list.
template <class... E>
constexpr std::array<ModuleItem, sizeof...(E)> classes() {
    // The pack expands left to right, so classes<A, B>() gives {module_class<A>(),
    // module_class<B>()}. The array size comes from sizeof...(E), so no count has to be kept up by
    // hand. Repeating a type gives two entries, as nothing here removes duplicates.
    return {module_class<E>()...};
}

}  // namespace enums_module_local
}  // namespace

// The using directives are local to the function, so the short names do not leak into
// velunor::bindings. Should two of these namespaces ever declare the same name, using it
// unqualified in the list becomes ambiguous and fails to compile; qualify it, as is done for
// schemas:: or core:: types.
std::span<const ModuleItem> enums_module_items() {
    using namespace velunor::estimation;
    using namespace velunor::estimation::uct;
    using namespace velunor::events;
    using namespace velunor::events::launch;
    using namespace velunor::events::sensor_schedule;
    using namespace velunor::propagation;
    using namespace velunor::propagation::targeting;
    // static keeps the array alive after the return, and constexpr has it filled before any code
    // runs, which also means module_class<E>() must be usable in a constant expression for each
    // type listed. The order is not strictly alphabetical: CoverageMetric stands before
    // CovarianceType, and RelativeOrbitFamily before RelativeFrame. Sorting the list would
    // therefore change the order of the module's contents.
    static constexpr auto kItems = enums_module_local::classes<
        AdmissibleRegionSampling, AssociationConfidence, BLSTerminationReason, BurnExecutionMode,
        schemas::CDMCovarianceMethod, schemas::CDMManeuverable, bodies::CelestialBody, TamroObservationType,
        core::Classification, CorrectionStage, CorrectorForm, CoverageMetric, CovarianceType, CreditKind,
        data::DataRefreshMode, gpu::DevicePreference, bodies::DragModel, bodies::EarthGravityModel,
        bodies::EphemerisSource, EstimationFilterMode, HBRShape, IntegratorType, InterceptEndgame,
        schemas::InterpolationMethod, elements::KeplerianType, LaunchInterceptMode, LaunchScenarioKind,
        ManeuverObjective, schemas::MeanElementTheory, frames::NutationModel, schemas::OEMFormat,
        OrbitDeterminationQuality, elements::OrbitRegime, PcSampleMotion, frames::PerformancePriority,
        core::ReferenceFrame, RelativeEvent, rpo::RelativeOrbitFamily, frames::RelativeFrame, ResamplingStrategy,
        SDAMissionEffect, SensorDowntimeStrategy, SensorOptimizer, SensorTaskProvenance, bodies::SensorPlatform,
        SensorSlotSelectionHeuristic, TargetDirection, SensorTaskType, time::TimeSystem, TrackletFormation,
        TrackletModality, TrackletOrphanReason, UCTExpansionMethod, UCTIODMethod, UCTPairBlocking, UCTPairScoring,
        UCTSpanAssembly, UCTObservability, UCTRefinementMethod, UCTValidity>();
    // Converts to a span over the array without copying the items. With a plain local array this
    // would dangle.
    return kItems;
}

}  // namespace velunor::bindings
