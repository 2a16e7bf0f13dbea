// The contents of `velunor.enums`, in order.
#include <array>

#include "bindings/enums/enums.hpp"
#include "bindings/glue/module_items.hpp"
#include "bindings/submodules.hpp"

namespace velunor::bindings {
namespace {

template <class... E>
constexpr std::array<ModuleItem, sizeof...(E)> classes() {
    return {module_class<E>()...};
}

}  // namespace

std::span<const ModuleItem> enums_module_items() {
    using namespace velunor::estimation;
    using namespace velunor::estimation::uct;
    using namespace velunor::events;
    using namespace velunor::events::launch;
    using namespace velunor::events::sensor_schedule;
    using namespace velunor::propagation;
    using namespace velunor::propagation::targeting;
    // SensorPlatform stands between SensorTaskProvenance and SensorSlotSelectionHeuristic once the
    // ground-station and satellite records it carries exist.
    static constexpr auto kItems = classes<AdmissibleRegionSampling, AssociationConfidence, BLSTerminationReason, BurnExecutionMode,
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
                        UCTSpanAssembly, UCTObservability, UCTRefinementMethod, UCTValidity>();
    return kItems;
}

}  // namespace velunor::bindings
