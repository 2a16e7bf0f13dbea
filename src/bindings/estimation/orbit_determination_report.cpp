// OrbitDeterminationReport: the graded summary of a batch least-squares fit. Its getters come from
// the record's field list; `quality` grades the values on each read. Reports are made by
// `BatchLeastSquares.report`, or from given values by the constructor, which stores them as given.
#include <cstdint>
#include <optional>

#include "bindings/enums/orbit_determination_quality.hpp"
#include "bindings/estimation/orbit_determination_report_class.hpp"
#include "bindings/glue/bind.hpp"

namespace velunor::bindings {
namespace {
namespace estimation_orbit_determination_report_local {

using estimation::OrbitDeterminationReport;

OrbitDeterminationReport make(double coverage, double periods, std::uint64_t number_of_sensors,
                              std::uint64_t number_of_phenomenologies, double position_sigma, double velocity_sigma,
                              double geometry, std::optional<double> rms, std::optional<double> weighted_rms,
                              bool converged, double residual_trend_r_squared) {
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
    coverage (float): fraction of the 24 mean-anomaly bins hit by the observations.
    periods (float): span of the fit window in orbital periods.
    number_of_sensors (int): distinct sensors among the observations.
    number_of_phenomenologies (int): distinct measurement kinds among the observations.
    position_sigma (float): post-fit position sigma [km].
    velocity_sigma (float): post-fit velocity sigma [km/s].
    geometry (float): line-of-sight diversity [deg].
    rms (float | None): RMS of the dominant residual component [km].
    weighted_rms (float | None): the estimator's weighted RMS.
    converged (bool): whether the fit converged.
    residual_trend_r_squared (float): R-squared of the residual trend.)doc",
        estimation_orbit_determination_report_local::kItems);
    return spec;
}

}  // namespace velunor::bindings
