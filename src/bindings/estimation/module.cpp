// The contents of `velunor.estimation`, in order.
#include "bindings/estimation/batch_least_squares_class.hpp"
#include "bindings/estimation/covariance_classes.hpp"
#include "bindings/estimation/filter_settings_classes.hpp"
#include "bindings/estimation/iod/iod_classes.hpp"
#include "bindings/estimation/observation_association_class.hpp"
#include "bindings/estimation/observation_class.hpp"
#include "bindings/estimation/observation_collection_class.hpp"
#include "bindings/estimation/observation_residual_class.hpp"
#include "bindings/estimation/orbit_determination_report_class.hpp"
#include "bindings/glue/module_items.hpp"
#include "bindings/submodules.hpp"

namespace velunor::bindings {
namespace {

constexpr ModuleItem kItems[] = {
    module_class<estimation::AssociationConfig>(),
    module_class<estimation::BatchLeastSquares>(),
    module_class<estimation::CollectionAssociationReport>(),
    module_class<estimation::Covariance>(),
    module_class<estimation::CovarianceMatrix>(),
    module_class<estimation::Observation>(),
    module_class<estimation::SignalMeasurement>(),
    module_class<estimation::ObservationAssociation>(),
    module_class<estimation::ObservationCollection>(),
    module_class<estimation::ObservationResidual>(),
    module_class<estimation::OrbitDeterminationReport>(),
    module_class<estimation::ProcessNoise>(),
    module_class<estimation::DoubleRIOD>(),
    module_class<estimation::GaussIOD>(),
    module_class<estimation::GoodingIOD>(),
    module_class<estimation::HerrickGibbsIOD>(),
    module_class<estimation::KarimiMortariIOD>(),
    module_class<estimation::LambertIOD>(),
    module_class<estimation::LambertSolution>(),
    module_class<estimation::LaplaceIOD>(),
    module_class<estimation::MultiRevGaussIOD>(),
    module_class<estimation::InnovationGateEscalation>(),
};

}  // namespace

std::span<const ModuleItem> estimation_module_items() { return kItems; }

}  // namespace velunor::bindings
