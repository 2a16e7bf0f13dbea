// The classes of `velunor.enums`, registered in their fixed order.
#include "bindings/enums/enums.hpp"
#include "bindings/glue/module_ops.hpp"
#include "bindings/registrars.hpp"

namespace velunor::bindings {
namespace {

template <class... E>
bool register_all(PyObject* module) {
    return (register_class<E>(module) && ...);
}

}  // namespace

bool fill_enums_module(PyObject* module) {
    using namespace velunor::estimation;
    using namespace velunor::estimation::uct;
    using namespace velunor::events;
    using namespace velunor::events::launch;
    using namespace velunor::events::sensor_schedule;
    using namespace velunor::propagation;
    using namespace velunor::propagation::targeting;
    // SensorPlatform stands between SensorTaskProvenance and SensorSlotSelectionHeuristic once the
    // ground-station and satellite records it carries exist.
    return register_all<AdmissibleRegionSampling, AssociationConfidence, BLSTerminationReason, BurnExecutionMode,
                        schemas::CDMCovarianceMethod, schemas::CDMManeuverable, bodies::CelestialBody,
                        TamroObservationType, core::Classification, CorrectionStage, CorrectorForm, CoverageMetric,
                        CovarianceType, CreditKind, data::DataRefreshMode, gpu::DevicePreference, bodies::DragModel,
                        bodies::EarthGravityModel, bodies::EphemerisSource, EstimationFilterMode, HBRShape,
                        IntegratorType, InterceptEndgame, schemas::InterpolationMethod, elements::KeplerianType,
                        LaunchInterceptMode, LaunchScenarioKind, ManeuverObjective, schemas::MeanElementTheory,
                        frames::NutationModel, schemas::OEMFormat, OrbitDeterminationQuality, elements::OrbitRegime,
                        PcSampleMotion, frames::PerformancePriority, core::ReferenceFrame, RelativeEvent,
                        rpo::RelativeOrbitFamily, frames::RelativeFrame, ResamplingStrategy, SDAMissionEffect,
                        SensorDowntimeStrategy, SensorOptimizer, SensorTaskProvenance, SensorSlotSelectionHeuristic,
                        TargetDirection, SensorTaskType, time::TimeSystem, TrackletFormation, TrackletModality,
                        TrackletOrphanReason, UCTExpansionMethod, UCTIODMethod, UCTPairBlocking, UCTPairScoring,
                        UCTSpanAssembly, UCTObservability, UCTRefinementMethod, UCTValidity>(module);
}

}  // namespace velunor::bindings
