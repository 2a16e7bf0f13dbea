// Gauss-Jackson 8: a fixed-spacing Störmer-Cowell predictor-corrector for the second-order
// equations of motion, started by Dormand-Prince 5(4), with halving of the spacing when predictor
// and corrector disagree, doubling after quiet steps, quintic Hermite output between nodes, and a
// history kept in the integrator so that later calls from the same state start warm.
#pragma once

#include <span>
#include <vector>

#include "elements/cartesian.hpp"
#include "propagation/integrator/integrator.hpp"
#include "propagation/integrator/stepper.hpp"

namespace velunor::propagation::integrator {

// The ordinate coefficients (gauss_jackson_tables.cpp).
extern const double kStormerPredictor[9];      // a_n .. a_{n-8}
extern const double kAdamsBashforth8[8];       // a_n .. a_{n-7}
extern const double kCowellCorrector[9];       // a*, a_n .. a_{n-7}
extern const double kAdamsMoultonCorrector[9];  // a*, a_n .. a_{n-7}

// The state `dt` seconds after `start`, reading and refilling the integrator's history.
[[nodiscard]] Result<IntegrationState, CoreError> gauss_jackson8_propagate(Integrator& integrator,
                                                                           const ForceContext& context,
                                                                           const IntegrationState& start, double dt);

// The same to several offsets (seconds from `start`, all of one sign, growing in magnitude) in one
// march: the node sequence from `start` does not depend on the target, so each offset is
// interpolated as soon as the history's window holds it, just as its own propagation would stop
// there. `out` has one slot per offset.
[[nodiscard]] Status<CoreError> gauss_jackson8_propagate_to(Integrator& integrator, const ForceContext& context,
                                                            const IntegrationState& start,
                                                            std::span<const double> offsets,
                                                            std::span<IntegrationState> out);

enum class StepOutcome { Accepted, Restart };
struct StepReport {
    StepOutcome outcome = StepOutcome::Accepted;
    double difference = 0.0;  // ‖r_c − r_p‖, km
    double tolerance = 0.0;   // 1e-7·‖r_c‖, km
};

// One predictor-corrector step of spacing h; a step whose corrector disagrees rebuilds the history
// at half the spacing (or by a start-up at the minimum spacing) and changes h.
[[nodiscard]] Result<StepReport, CoreError> gauss_jackson8_step(const ForceContext& context, CorrectorForm form,
                                                                GaussJackson8History& history, double& h,
                                                                double minimum_spacing);

// Nine nodes from `start` at spacing h by Dormand-Prince 5(4) at 1 % of the tolerances.
[[nodiscard]] Result<GaussJackson8History, CoreError> gauss_jackson8_startup(const ForceContext& context,
                                                                             const IntegrationState& start, double h);

// The lattice overshoots the epoch it is walked to by up to one spacing, and a node (or a start-up
// node) past that epoch may lie below the surface when the trajectory meets the ground shortly
// after it: the integration asked for then ends above the ground and must still be answered. This
// closes it from `from` (a node above the surface) to exactly `seconds` after it by Dormand-Prince
// 5(4) at the start-up's tolerances, whose steps end on the requested epoch, so only a surface
// crossing before that epoch ends it as decayed. The state there and the derivative at it.
[[nodiscard]] Result<IntervalResult, CoreError> gauss_jackson8_close(const ForceContext& context,
                                                                    const IntegrationState& from, double seconds);

// Position and velocity at an epoch of the history's time system, by quintic Hermite interpolation
// on the first interval (newest first) that holds it; the newest node when none does.
[[nodiscard]] std::pair<Vector3, Vector3> gauss_jackson8_interpolate(const GaussJackson8History& history,
                                                                     const time::ModifiedJulianDate& epoch);

// A march over a span for an ephemeris: every accepted node after the start-up is appended (TEME,
// with its acceleration) until the newest node reaches `end`; no doubling.
struct EphemerisSpan {
    time::ModifiedJulianDate end{};
    IntegrationState start{};
    double step = 0.0;  // s, positive
    bool backward = false;
};
[[nodiscard]] Status<CoreError> walk_ephemeris(const Integrator& integrator, const EphemerisSpan& span,
                                               const PhysicalProperties& properties, IntegrationWorkspace& workspace,
                                               std::vector<elements::CartesianState>& output);

}  // namespace velunor::propagation::integrator
