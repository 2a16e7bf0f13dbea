// OrbitDeterminationReport: the graded summary of a batch least-squares fit. Its getters come from
// the record's field list; `quality` grades the values on each read. Reports are made by
// `BatchLeastSquares.report`, or from given values by the constructor, which checks each where it
// enters: the coverage within [0, 1], the R-squared, sigmas and RMS values >= 0, the geometry within [0, 90]
// deg, and the periods >= 0 or NaN (the NaN a report carries when its estimate has no mean motion).
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>

#include "bindings/enums/orbit_determination_quality.hpp"
#include "bindings/estimation/orbit_determination_report_class.hpp"
#include "bindings/glue/bind.hpp"
#include "bindings/glue/checked_values.hpp"

namespace velunor::bindings {
namespace {
namespace estimation_orbit_determination_report_local {

using estimation::OrbitDeterminationReport;

Result<OrbitDeterminationReport, std::string> make(double coverage, double periods, std::uint64_t number_of_sensors,
                                                   std::uint64_t number_of_phenomenologies, double position_sigma,
                                                   double velocity_sigma, double geometry, std::optional<double> rms,
                                                   std::optional<double> weighted_rms, bool converged,
                                                   double residual_trend_r_squared) {
    // Argument order: the first refused value names itself.
    for (auto ok : {check_value<ValueRule::Fraction>("coverage", coverage),
                    check_value<ValueRule::NonNegativeOrNaN>("periods", periods),
                    check_value<ValueRule::NonNegative>("position_sigma", position_sigma),
                    check_value<ValueRule::NonNegative>("velocity_sigma", velocity_sigma),
                    core::check_within("geometry", geometry, 0.0, 90.0, "0", "90", " deg"),
                    check_value<ValueRule::NonNegative>("rms", rms),
                    check_value<ValueRule::NonNegative>("weighted_rms", weighted_rms),
                    // An R-squared is a fraction, but the fit's own rounding can lift a perfect trend a few ulps
                    // above 1, and such a report must still be rebuilt from its values.
                    check_value<ValueRule::NonNegative>("residual_trend_r_squared", residual_trend_r_squared)}) {
        if (!ok) return Err{std::move(ok).error()};
    }
    return OrbitDeterminationReport{coverage,       periods,  number_of_sensors, number_of_phenomenologies,
                                    position_sigma, velocity_sigma, geometry, rms, weighted_rms, converged,
                                    residual_trend_r_squared};
}

using B = Bind<OrbitDeterminationReport>;
const ClassItem kItems[] = {
    B::constructor<&make,
                   "(coverage, periods, number_of_sensors, number_of_phenomenologies, position_sigma, "
                   "velocity_sigma, geometry, rms, weighted_rms, converged, residual_trend_r_squared)">(),
    B::getter<&OrbitDeterminationReport::quality>(
        "quality", "The grade of the fit (OrbitDeterminationQuality), computed from the values on each read."),
};

}  // namespace estimation_orbit_determination_report_local
}  // namespace

const ClassTypeSpec& ClassInfo<estimation_orbit_determination_report_local::OrbitDeterminationReport>::spec() {
    static const ClassTypeSpec spec = Bind<estimation_orbit_determination_report_local::OrbitDeterminationReport>::spec(
        R"doc(The graded quality summary of a batch least-squares orbit fit.

The grade is Low when the RMS exceeds 1 km or the residuals trend in time (R-squared above 0.1); High when the RMS is at most 0.5 km and the fit is strong (more than 3 periods, more than half the orbit covered, more than 45 deg of line-of-sight diversity, or three measurement kinds); Medium when it is strong or moderately so (more than 1 period, a quarter of the orbit, 30 deg, or two kinds); Low otherwise. Without an RMS a report is at best Medium.

Args:
    coverage (float): fraction of the 24 mean-anomaly bins hit by the observations, within [0, 1].
    periods (float): span of the fit window in orbital periods, >= 0; NaN when the estimate has no mean motion (not a bound orbit).
    number_of_sensors (int): distinct sensors among the observations.
    number_of_phenomenologies (int): distinct measurement kinds among the observations.
    position_sigma (float): post-fit position sigma [km], >= 0.
    velocity_sigma (float): post-fit velocity sigma [km/s], >= 0.
    geometry (float): line-of-sight diversity [deg], within [0, 90].
    rms (float | None): RMS of the dominant residual component [km], >= 0.
    weighted_rms (float | None): the estimator's weighted RMS, >= 0.
    converged (bool): whether the fit converged.
    residual_trend_r_squared (float): R-squared of the residual trend, >= 0 (at most 1 up to rounding; 0 when it is undefined: fewer than two residuals or no spread).

Raises:
    ValueError: naming the first value outside its range above (NaN or an infinity included; only periods may be NaN).)doc",
        estimation_orbit_determination_report_local::kItems);
    return spec;
}

}  // namespace velunor::bindings
