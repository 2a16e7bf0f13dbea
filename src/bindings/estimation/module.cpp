// The contents of `velunor.estimation`, in order.
#include "bindings/estimation/adaptive_orbit_estimator_class.hpp"
#include "bindings/estimation/batch_least_squares_class.hpp"
#include "bindings/estimation/covariance_classes.hpp"
#include "bindings/estimation/ensemble_kalman_filter_class.hpp"
#include "bindings/estimation/extended_kalman_filter_class.hpp"
#include "bindings/estimation/filter_record_classes.hpp"
#include "bindings/estimation/filter_settings_classes.hpp"
#include "bindings/estimation/iod/iod_classes.hpp"
#include "bindings/estimation/observation_association_class.hpp"
#include "bindings/estimation/observation_class.hpp"
#include "bindings/estimation/observation_collection_class.hpp"
#include "bindings/estimation/observation_residual_class.hpp"
#include "bindings/estimation/orbit_determination_report_class.hpp"
#include "bindings/estimation/particle_filter_class.hpp"
#include "bindings/estimation/tracklet_association_classes.hpp"
#include "bindings/estimation/tracklet_formation_classes.hpp"
#include "bindings/estimation/uct_candidate_generator_class.hpp"
#include "bindings/estimation/uct_grouping_config_classes.hpp"
#include "bindings/estimation/uct_grouping_report_classes.hpp"
#include "bindings/estimation/uct_pipeline_classes.hpp"
#include "bindings/estimation/uct_tracklet_grouper_classes.hpp"
#include "bindings/estimation/unscented_filter_classes.hpp"
#include "bindings/glue/module_items.hpp"
#include "bindings/submodules.hpp"

namespace velunor::bindings {
namespace {
namespace estimation_module_local {

// An entry compiles only if the class has a ClassInfo, which is why the header that registers it
// has to be included above. Adding a class takes three steps: register it in its header, define
// its spec(), and add a line here; without the last one the type is absent from this list even if
// another binding returns it. Result types such as LambertSolution are listed for that reason,
// although Python cannot construct them. The table is constexpr, so module_class must be usable in
// a constant expression and no code runs at start-up to fill it.
constexpr ModuleItem kItems[] = {
    module_class<estimation::AssociationConfig>(),
    module_class<estimation::BatchLeastSquares>(),
    module_class<estimation::CollectionAssociationReport>(),
    module_class<estimation::Covariance>(),
    module_class<estimation::CovarianceMatrix>(),
    module_class<estimation::EnsembleKalmanFilterCore>(),
    module_class<estimation::ExtendedKalmanFilter>(),
    module_class<estimation::FilterState>(),
    module_class<estimation::FilterStepResult>(),
    module_class<estimation::FilterResult>(),
    module_class<estimation::Observation>(),
    module_class<estimation::SignalMeasurement>(),
    module_class<estimation::ObservationAssociation>(),
    module_class<estimation::ObservationCollection>(),
    module_class<estimation::ObservationResidual>(),
    module_class<estimation::OrbitDeterminationReport>(),
    module_class<estimation::ParticleFilterCore>(),
    module_class<estimation::ProcessNoise>(),
    module_class<estimation::TrackCoverageFrame>(),
    module_class<estimation::TrackCoverageReport>(),
    module_class<estimation::TrackletAssociation>(),
    module_class<estimation::TrackletAssociationConfig>(),
    module_class<estimation::TrackletCorrelation>(),
    module_class<estimation::TrackletCorrelationReport>(),
    module_class<estimation::TrackletFormationConfig>(),
    module_class<estimation::TrackletFormationReport>(),
    module_class<estimation::TrackletResidual>(),
    module_class<estimation::DoubleRIOD>(),
    module_class<estimation::GaussIOD>(),
    module_class<estimation::GoodingIOD>(),
    module_class<estimation::HerrickGibbsIOD>(),
    module_class<estimation::KarimiMortariIOD>(),
    module_class<estimation::LambertIOD>(),
    module_class<estimation::LambertSolution>(),
    module_class<estimation::LaplaceIOD>(),
    module_class<estimation::MultiRevGaussIOD>(),
    module_class<estimation::AdaptiveOrbitEstimator>(),
    module_class<estimation::SigmaPointParameters>(),
    module_class<estimation::InnovationGateEscalation>(),
    module_class<estimation::uct::UCTCandidate>(),
    module_class<estimation::uct::UCTGeneratorSettings>(),
    module_class<estimation::uct::UCTCandidateReport>(),
    module_class<estimation::uct::UCTGenerationDiagnostics>(),
    module_class<estimation::uct::UCTCandidateGroupingConfig>(),
    module_class<estimation::uct::UCTCandidateGroupingReport>(),
    module_class<estimation::uct::UCTGroupingStageDurations>(),
    module_class<estimation::uct::UCTLeftoverRecovery>(),
    module_class<estimation::uct::UCTRefinementConfig>(),
    module_class<estimation::uct::UCTTrackletGrouper>(),
    module_class<estimation::uct::UCTVerificationTally>(),
    module_class<estimation::uct::UCTScreeningReport>(),
    module_class<estimation::UnscentedKalmanFilter>(),
};

}  // namespace estimation_module_local
}  // namespace

// Returns a view, not a copy. The array has static storage, so the span stays valid for the whole
// program and the caller has nothing to free; its elements are const and cannot be changed through
// it. The length is taken from the array type, so adding or removing an entry needs no edit here.
// The table itself has internal linkage, which makes this function the way for other sources to
// reach it. It stands outside the unnamed namespace for that reason and names the table through
// estimation_module_local.
std::span<const ModuleItem> estimation_module_items() { return estimation_module_local::kItems; }

}  // namespace velunor::bindings
