// ProcessNoise: the Python face of the filters' process-noise model. A spectral density or an
// acceleration sigma is a variance rate or a sigma: each must be finite and >= 0 where it enters,
// named by its list position.
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "bindings/elements/elements_classes.hpp"
#include "bindings/estimation/filter_settings_classes.hpp"
#include "bindings/glue/bind.hpp"
#include "bindings/glue/checked_values.hpp"
#include "bindings/time/time_classes.hpp"

namespace velunor::bindings {
namespace {
namespace estimation_process_noise_local {

using estimation::ProcessNoise;

// The first density of a list that is not finite and >= 0, named `name[i]`.
Status<std::string> check_densities(std::string_view name, std::span<const double> values) {
    // An empty list runs no iteration and passes. The scan stops at the first bad entry, so later
    // ones go unreported: {1e-15, -1.0, NaN} under the name extra_psd fails as extra_psd[1], and
    // index 2 is never looked at.
    for (std::size_t i = 0; i < values.size(); ++i) {
        // The position is part of the name handed to the check, because the check sees one number
        // at a time and could not tell the caller which list entry failed.
        const std::string indexed = std::string(name) + "[" + std::to_string(i) + "]";
        // The failing status is returned as it is. Callers wrap its error in their own Result
        // type, so the text written here is what they pass on.
        if (auto ok = check_value<ValueRule::NonNegative>(indexed, values[i]); !ok) return ok;
    }
    return Unit{};
}

// Backs the Python constructor. The list arrives by value and is moved into the model, so the
// check has to come first: after the move the vector no longer holds the values to be tested.
Result<ProcessNoise, std::string> make(std::vector<double> spectral_densities) {
    if (auto ok = check_densities("spectral_densities", spectral_densities); !ok) return Err{std::move(ok).error()};
    return ProcessNoise::diagonal(std::move(spectral_densities));
}

// Both lists are checked before either is moved, and the acceleration list goes first, so when
// both hold a bad entry the error names acceleration_psd. Three acceleration densities and one
// extra give three positions, three velocities and one parameter axis, seven in all.
Result<ProcessNoise, std::string> cartesian(std::vector<double> acceleration_psd, std::vector<double> extra_psd) {
    if (auto ok = check_densities("acceleration_psd", acceleration_psd); !ok) return Err{std::move(ok).error()};
    if (auto ok = check_densities("extra_psd", extra_psd); !ok) return Err{std::move(ok).error()};
    return ProcessNoise::cartesian(std::move(acceleration_psd), std::move(extra_psd));
}

// A single sigma has no list position, so it is checked under its plain name. The correlation time
// is passed on as given, and its sign does not matter to q: a sigma of 1e-9 km/s² with 100 s or
// -100 s gives 1e-18 · 100 = 1e-16 km²/s³ per axis.
Result<ProcessNoise, std::string> from_unmodeled_acceleration(double acceleration_sigma,
                                                             const time::TimeSpan& correlation_time) {
    if (auto ok = check_value<ValueRule::NonNegative>("acceleration_sigma", acceleration_sigma); !ok) {
        return Err{std::move(ok).error()};
    }
    return ProcessNoise::from_unmodeled_acceleration(acceleration_sigma, correlation_time);
}

// Turns the flat row-by-row storage of the matrix into nested lists, the shape Python callers
// index as q[i][j].
std::vector<std::vector<double>> discrete_q(const ProcessNoise& noise, double dt_seconds) {
    // The matrix is held in a local for the whole loop, since the row slices below are iterators
    // into its values.
    const estimation::DenseMatrix q = noise.get_discrete_q(dt_seconds);
    // The rows start out empty and get their length from the assign below. A matrix of zero rows
    // gives an empty outer list.
    std::vector<std::vector<double>> rows(q.rows);
    for (std::size_t i = 0; i < q.rows; ++i) {
        // Row i is the half-open slice from i · columns to (i + 1) · columns, so with six columns
        // row 2 copies entries 12 to 17. This relies on values holding rows · columns numbers
        // without padding. The casts are there because iterator offsets are signed while the sizes
        // are not.
        rows[i].assign(q.values.begin() + static_cast<std::ptrdiff_t>(i * q.columns),
                       q.values.begin() + static_cast<std::ptrdiff_t>((i + 1) * q.columns));
    }
    return rows;
}

// Unlike the factories above, this one reports a CoreError, the error type of the core call it
// ends in. A failed list check is text and must be wrapped to fit.
Result<ProcessNoise, CoreError> from_acceleration_psd(double acceleration_psd,
                                                      const elements::CartesianState& reference_state,
                                                      std::optional<std::vector<double>> extra_psd) {
    // An absent list skips the check and is passed on as absent. A list that is present but empty
    // passes the check, as there is nothing in it to refuse.
    if (extra_psd) {
        if (auto ok = check_densities("extra_psd", *extra_psd); !ok) {
            return Err{CoreError::generic(std::move(ok).error())};
        }
    }
    // The state is copied before the AllowThreads object exists, so the long computation reads a
    // local value and not the caller's object, which other Python threads may reach in the
    // meantime.
    const elements::CartesianState reference = reference_state;
    // Stays in force until the function returns, so the core call in the return statement runs
    // under it. Nothing after this line may touch a Python object; the list check and its error
    // are therefore dealt with above.
    AllowThreads released;
    return estimation::equinoctial_from_acceleration_psd(acceleration_psd, reference, extra_psd);
}

using B = Bind<ProcessNoise>;
// The parameter names in these signature strings are the ones the checks above put into their
// messages, so a renamed argument has to change in both places. The Python name comes from the
// string and not from the function: from_acceleration_psd appears as
// equinoctial_from_acceleration_psd.
const ClassItem kItems[] = {
    B::constructor<&make, "(spectral_densities)">(),
    B::static_method<&ProcessNoise::default_cartesian, "default_cartesian()">(
        "Returns the coupled Cartesian model with 1e-15 km²/s³ on each axis (dimension 6)."),
    B::static_method<&ProcessNoise::default_cartesian_with_drag, "default_cartesian_with_drag()">(
        "Returns the default Cartesian model followed by a drag axis of 1e-8 (dimension 7)."),
    B::static_method<&ProcessNoise::default_cartesian_with_drag_srp, "default_cartesian_with_drag_srp()">(
        "Returns the default Cartesian model followed by drag and radiation-pressure axes of 1e-8 (dimension 8)."),
    B::static_method<&ProcessNoise::default_equinoctial, "default_equinoctial()">(
        R"doc(Returns the diagonal equinoctial model [a, af, ag, chi, psi, L] (dimension 6).

Its values are the element-space image of 1e-15 km²/s³ at a low Earth orbit (a = 6815 km, e = 1e-3, i = 51.6°) over a 60 s step.)doc"),
    B::static_method<&ProcessNoise::default_equinoctial_with_drag, "default_equinoctial_with_drag()">(
        "Returns the default equinoctial model followed by a drag axis of 1e-8 (dimension 7)."),
    B::static_method<&ProcessNoise::default_equinoctial_with_drag_srp, "default_equinoctial_with_drag_srp()">(
        "Returns the default equinoctial model followed by drag and radiation-pressure axes of 1e-8 (dimension 8)."),
    B::static_method<&cartesian, "cartesian(acceleration_psd, extra_psd)">(
        R"doc(Returns a coupled Cartesian model.

Args:
    acceleration_psd (list[float]): acceleration spectral density per axis [km²/s³]; k axes give positions 0..k-1 and velocities k..2k-1.
    extra_psd (list[float]): spectral densities of uncoupled parameter axes appended after them [unit²/s].

Raises:
    ValueError: naming the first density (as acceleration_psd[i] or extra_psd[i]) that is not finite and >= 0.)doc"),
    B::static_method<&from_unmodeled_acceleration,
                     "from_unmodeled_acceleration(acceleration_sigma, correlation_time)">(
        R"doc(Returns the coupled Cartesian model of an unmodelled acceleration.

Each of the three axes gets q = acceleration_sigma² · |correlation_time| [km²/s³].

Args:
    acceleration_sigma (float): one-sigma acceleration [km/s²], finite and >= 0.
    correlation_time (TimeSpan): its correlation time.

Raises:
    ValueError: if acceleration_sigma is not finite and >= 0.)doc"),
    B::static_method<&from_acceleration_psd,
                     "equinoctial_from_acceleration_psd(acceleration_psd, reference_state, extra_psd=None)">(
        R"doc(Returns the diagonal equinoctial model of an acceleration spectral density at an orbit.

The 1 s coupled Cartesian Q of the density on three axes is converted to equinoctial elements at 32 points evenly spread in mean anomaly over the osculating orbit of the reference state and averaged; the (af, ag) and (chi, psi) pairs each get half their summed mean.

Args:
    acceleration_psd (float): acceleration spectral density [km²/s³], finite and not negative.
    reference_state (CartesianState): the orbit, with velocity, in TEME, J2000 or GCRS.
    extra_psd (list[float] | None): densities appended after the six elements, each finite and >= 0.

Raises:
    ValueError: if a density is negative or not finite (an extra one named extra_psd[i]), the orbit is not elliptic, or the covariance has no equinoctial image there.)doc"),
    B::getter<[](const ProcessNoise& n) { return static_cast<std::uint64_t>(n.dimension()); }>(
        "dimension", "The state dimension of Q (int)."),
    B::method<&discrete_q, "get_discrete_q($self, dt_seconds)">(
        R"doc(Returns the discrete process-noise matrix Q of a step.

Forward and backward steps give the same Q; a NaN step gives NaN in every entry the step scales.

Args:
    dt_seconds (float): the step [s].

Returns:
    list[list[float]]: Q, row by row.)doc"),
};

}  // namespace estimation_process_noise_local
}  // namespace

// The description is a function-local static: it is built on the first call, under the language's
// guarantee of a single initialization even with several threads, and later calls return the same
// object.
const ClassTypeSpec& ClassInfo<estimation::ProcessNoise>::spec() {
    static const ClassTypeSpec spec = Bind<estimation::ProcessNoise>::spec(
        R"doc(The process-noise model a sequential filter adds to its predicted covariance at each step.

Built from a list of spectral densities it is diagonal, one density per state element (unit²/s). The cartesian constructors build the coupled form instead, where each axis's acceleration density drives its position and velocity as a piecewise-constant acceleration.

Args:
    spectral_densities (list[float]): one spectral density per state element, each finite and >= 0.

Raises:
    ValueError: naming the first density (as spectral_densities[i]) that is not finite and >= 0.)doc",
        estimation_process_noise_local::kItems);
    // Returning a reference is sound because the static lives until the program ends.
    return spec;
}

}  // namespace velunor::bindings
