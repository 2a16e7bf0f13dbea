// The probability-of-collision classes of `velunor.events`, and the static methods of
// CloseApproachReport that compute the Pc (defined beside the classes).
#pragma once

#include "bindings/class_info.hpp"
#include "bindings/elements/elements_classes.hpp"
#include "bindings/estimation/covariance_classes.hpp"
#include "bindings/glue/error_conversion.hpp"
#include "core/result.hpp"
#include "elements/cartesian.hpp"
#include "elements/covariance_matrix.hpp"
#include "events/collision_probability/pc_records.hpp"

// These registrations stand outside any namespace block and so spell their types in full. Each one
// needs a matching ClassInfo spec definition, which collision_probability.cpp supplies; the string
// is the class name given to Python. Code that binds one of these classes has to include this
// header first.
VELUNOR_CLASS_INFO(velunor::events::MonteCarloPcSettings, "MonteCarloPcSettings");
VELUNOR_CLASS_INFO(velunor::events::MonteCarloPcResult, "MonteCarloPcResult");
VELUNOR_CLASS_INFO(velunor::events::PcReport, "PcReport");
VELUNOR_CLASS_INFO(velunor::events::PcSensitivitySettings, "PcSensitivitySettings");
VELUNOR_CLASS_INFO(velunor::events::PcSensitivity, "PcSensitivity");

namespace velunor::bindings::collision_probability {

using elements::CartesianState;
using estimation::CovarianceMatrix;

// For all five functions a refusal is a message inside the Result, and both radii are in metres.
Result<double, std::string> probability(const CartesianState& state_a, const CartesianState& state_b,
                               const CovarianceMatrix& cov_a, const CovarianceMatrix& cov_b, double hbr_a,
                               double hbr_b);
Result<events::PcReport, std::string> pc_report(const CartesianState& state_a, const CartesianState& state_b,
                                                const CovarianceMatrix& cov_a, const CovarianceMatrix& cov_b,
                                                double hbr_a, double hbr_b);
// The shape has no default here, so the caller must supply it.
Result<double, std::string> pc_with_shape(const CartesianState& state_a, const CartesianState& state_b,
                                          const CovarianceMatrix& cov_a, const CovarianceMatrix& cov_b,
                                          double hbr_a, double hbr_b, events::HBRShape shape);
// Call with the interpreter lock held: the definition copies its arguments under the lock and then
// releases it itself. The references need to stay valid only until those copies are made.
Result<events::MonteCarloPcResult, std::string> monte_carlo_pc(const CartesianState& state_a,
                                                               const CartesianState& state_b,
                                                               const CovarianceMatrix& cov_a,
                                                               const CovarianceMatrix& cov_b, double hbr_a,
                                                               double hbr_b,
                                                               const events::MonteCarloPcSettings& settings);
// Same locking contract as monte_carlo_pc.
Result<events::PcSensitivity, std::string> pc_sensitivity(const CartesianState& state_a,
                                                          const CartesianState& state_b,
                                                          const CovarianceMatrix& cov_a,
                                                          const CovarianceMatrix& cov_b, double hbr_a, double hbr_b,
                                                          const events::PcSensitivitySettings& settings);

// The extern is required, since a const pointer at namespace scope otherwise has internal linkage.
// The defining file includes this header, and that earlier declaration is what makes its
// definitions visible to other files; without it the users of these texts would fail to link.
extern const char* const kPcDoc;
extern const char* const kPcReportDoc;
extern const char* const kPcWithShapeDoc;
extern const char* const kMonteCarloPcDoc;
extern const char* const kPcSensitivityDoc;

}  // namespace velunor::bindings::collision_probability
