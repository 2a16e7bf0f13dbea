// LaunchDispersion, PcRefinementConfig and refine_launch_intercept_pc of `velunor.events`. The
// two records are plain values whose builders copy; the refinement runs with the interpreter lock
// released.
#include <array>
#include <optional>
#include <string>
#include <utility>

#include "bindings/events/collision_probability_classes.hpp"
#include "bindings/events/launch/launch_screen_classes.hpp"
#include "bindings/glue/bind.hpp"
#include "bindings/glue/checked_values.hpp"

namespace velunor::bindings {
namespace {
namespace events_launch_pc_refinement_local {

using events::MonteCarloPcSettings;
using events::launch::LaunchDispersion;
using events::launch::LaunchInterceptReport;
using events::launch::PcRefinementConfig;
using Triple = std::array<double, 3>;

// A one-sigma error is finite and >= 0 on every axis.
Result<LaunchDispersion, std::string> make_dispersion(Triple position_sigmas, Triple velocity_sigmas) {
    // The triple is checked as a whole and the error names the triple, not the axis. Zero is
    // allowed on an axis and means that no error is assumed there.
    if (auto ok = check_value<ValueRule::NonNegative>("position_sigmas", position_sigmas); !ok) {
        return Err{std::move(ok).error()};
    }
    // Reached only when the position triple is good, so if both are bad Python hears about
    // position_sigmas.
    if (auto ok = check_value<ValueRule::NonNegative>("velocity_sigmas", velocity_sigmas); !ok) {
        return Err{std::move(ok).error()};
    }
    // Both arguments have the same type, so swapping them would compile and quietly exchange km
    // with km/s. The order has to match the member order of LaunchDispersion.
    return LaunchDispersion{position_sigmas, velocity_sigmas};
}
// Checks the two scalars itself instead of passing full triples to make_dispersion, because the
// error then names position_sigma or velocity_sigma, the arguments the caller really wrote, and
// not the plural names of the constructor.
Result<LaunchDispersion, std::string> isotropic(double position_sigma, double velocity_sigma) {
    if (auto ok = check_value<ValueRule::NonNegative>("position_sigma", position_sigma); !ok) {
        return Err{std::move(ok).error()};
    }
    if (auto ok = check_value<ValueRule::NonNegative>("velocity_sigma", velocity_sigma); !ok) {
        return Err{std::move(ok).error()};
    }
    // isotropic(0.5, 0.01) gives position sigmas (0.5, 0.5, 0.5) and velocity sigmas (0.01, 0.01,
    // 0.01). Equal sigmas on three axes with no correlation look the same in any orientation.
    return LaunchDispersion{{position_sigma, position_sigma, position_sigma},
                            {velocity_sigma, velocity_sigma, velocity_sigma}};
}

using D = Bind<LaunchDispersion>;
// isotropic is bound as a static method, so it is called on the class and needs no existing
// dispersion. It and the constructor both refuse bad sigmas, so the two ways of making a
// dispersion that this table offers keep the same rule.
const ClassItem kDispersionItems[] = {
    D::constructor<&make_dispersion, "(position_sigmas, velocity_sigmas)">(),
    D::static_method<&isotropic, "isotropic(position_sigma, velocity_sigma)">(
        R"doc(The same sigma on all three axes of each triple.

Args:
    position_sigma (float): one-sigma position error on every TEME axis [km], finite and >= 0.
    velocity_sigma (float): one-sigma velocity error on every TEME axis [km/s], finite and >= 0.

Raises:
    ValueError: when a sigma is not finite or negative, naming it.)doc"),
    D::getter<&LaunchDispersion::position_sigmas>("position_sigmas",
                                                  "One-sigma position errors along TEME x, y, z [km]."),
    D::getter<&LaunchDispersion::velocity_sigmas>("velocity_sigmas",
                                                  "One-sigma velocity errors along TEME x, y, z [km/s]."),
};

// None arrives as an empty optional and leaves the dispersion that PcRefinementConfig starts with.
// The default sigmas therefore live in that type and not here; the class docstring repeats their
// values. Monte Carlo settings are not touched, so a new configuration uses the analytic model.
PcRefinementConfig make_config(std::optional<LaunchDispersion> dispersion) {
    PcRefinementConfig config;
    if (dispersion) config.dispersion = *dispersion;
    return config;
}
// Derived from whether settings are present and not from a flag of its own, so the answer cannot
// drift away from what the configuration holds.
bool uses_monte_carlo(const PcRefinementConfig& config) { return config.monte_carlo.has_value(); }
// Setting the member is what switches the estimator. The original configuration stays as it was,
// so it can still be used for an analytic run beside the sampled one. A second call replaces the
// settings of the first. There is no builder that takes them out again; a new PcRefinementConfig
// does that.
PcRefinementConfig with_monte_carlo(const PcRefinementConfig& config, MonteCarloPcSettings settings) {
    PcRefinementConfig copy = config;
    copy.monte_carlo = std::move(settings);
    return copy;
}

using P = Bind<PcRefinementConfig>;
// The signature text must keep the =None, as it tells Python users that the dispersion may be left
// out. uses_monte_carlo is a function bound as a getter, so Python reads it without parentheses.
const ClassItem kConfigItems[] = {
    P::constructor<&make_config, "(dispersion=None)">(),
    P::getter<&PcRefinementConfig::dispersion>("dispersion", "The interceptor's dispersion (a copy)."),
    P::getter<&uses_monte_carlo>("uses_monte_carlo",
                                 "True when Monte Carlo settings select the sampling estimator."),
    P::method<&with_monte_carlo, "with_monte_carlo($self, settings)">(
        R"doc(Returns a copy that estimates the Pc by Monte Carlo with these settings (copied in).

Args:
    settings (MonteCarloPcSettings): samples, seed, motion model and confidence level.)doc"),
};

}  // namespace events_launch_pc_refinement_local
}  // namespace

// Takes the report by const reference and returns another, so the screened report stays usable for
// comparison. The constellation should be the one the report was screened against, because entries
// are matched to it by target and a target that is missing is an error. The error type is plain
// C++ and needs no interpreter lock.
Result<events_launch_pc_refinement_local::LaunchInterceptReport, events::launch::PcRefinementError>
refine_launch_intercept_pc_entry(const events_launch_pc_refinement_local::LaunchInterceptReport& report,
                                 const bodies::Constellation& constellation,
                                 const events_launch_pc_refinement_local::PcRefinementConfig& config) {
    // Held until the function returns, so the new report is complete before the lock is taken
    // back.
    AllowThreads released;
    return events::launch::pc_refinement::refine_launch_intercept_pc(report, constellation, config);
}

// The reach tolerance used as the hard-body radius is the one stored in the report, not one from
// the configuration. To try another radius, a report with a different reach_tolerance has to be
// built.
extern const char kRefineLaunchInterceptPcDoc[] = R"doc(Fills the intercept probability of a launch screen's entries.

For every entry with an intercept velocity, the target's TEME state at the intercept epoch and its covariance (rotated to TEME about that state; zero without one) meet the interceptor, placed on the target with the entry's velocity and the dispersion's diagonal covariance, over a circular hard body of the report's reach tolerance: the analytic encounter-plane Pc by default, the Monte Carlo estimate with the configuration's settings. Entries without an intercept velocity are copied unchanged. The interpreter lock is released for the whole refinement.

Args:
    report (LaunchInterceptReport): the screened report; unchanged.
    constellation (Constellation): the catalog the report was screened against.
    config (PcRefinementConfig): the dispersion and the optional Monte Carlo settings.

Returns:
    LaunchInterceptReport: a new report, in the input's order, with pc filled.

Raises:
    ValueError: an invalid dispersion sigma, a target missing from the constellation, a target that cannot be propagated, a target covariance that cannot be rotated or is smaller than 6x6, or a failed Pc computation; the first failing entry wins.
    RuntimeError: "Already mutably borrowed" when another thread is changing a Constellation passed here at that moment (this call reads it); give each thread its own Constellation, or guard a shared one with a lock.)doc";

// The function-local static is initialised once, on first use, and lives until the program ends,
// so callers may keep the reference.
const ClassTypeSpec& ClassInfo<events_launch_pc_refinement_local::LaunchDispersion>::spec() {
    static const ClassTypeSpec spec = events_launch_pc_refinement_local::D::spec(
        R"doc(One-sigma interceptor position and velocity errors along TEME x, y, z.

Args:
    position_sigmas (tuple[float, float, float]): one-sigma position errors along TEME x, y, z [km], each finite and >= 0.
    velocity_sigmas (tuple[float, float, float]): one-sigma velocity errors along TEME x, y, z [km/s], each finite and >= 0.

Raises:
    ValueError: when a sigma is not finite or negative, naming its triple.)doc",
        events_launch_pc_refinement_local::kDispersionItems);
    return spec;
}

// The 1 km and 0.01 km/s in the text repeat the defaults of the configuration type; make_config
// does not set them, so the two places have to be changed together.
const ClassTypeSpec& ClassInfo<events_launch_pc_refinement_local::PcRefinementConfig>::spec() {
    static const ClassTypeSpec spec =
        events_launch_pc_refinement_local::P::spec(R"doc(Settings of the launch-intercept Pc refinement.

Without a dispersion the interceptor has 1 km and 0.01 km/s sigmas on every axis; without Monte Carlo settings the analytic encounter-plane model is used.

Args:
    dispersion (LaunchDispersion | None): the interceptor's dispersion; None for the default.)doc",
                                                   events_launch_pc_refinement_local::kConfigItems);
    return spec;
}

}  // namespace velunor::bindings
