// TrackletFit: a tracklet summarised at its mid epoch. Python code builds one from angles, rates,
// an optional range and the observer's state; the five fields that only fitting fills are then
// absent. Values are checked where they enter.
#include <array>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bindings/elements/elements_classes.hpp"
#include "bindings/elements/tracklet_classes.hpp"
#include "bindings/enums/tracklet_modality.hpp"
#include "bindings/glue/bind.hpp"
#include "bindings/glue/checked_values.hpp"
#include "bindings/time/time_classes.hpp"
#include "core/float_text.hpp"

namespace velunor::bindings {
namespace {
namespace elements_tracklet_fit_local {

using estimation::AngleCovariance;
using estimation::TrackletFit;
using Pair = std::array<double, 2>;

// The angles are a right ascension (finite) and a declination (within [-pi/2, pi/2]); the rates
// and the range rate any finite value; the range a length (>= 0).
Result<TrackletFit, std::string> make(estimation::TrackletModality modality, const time::ModifiedJulianDate& epoch,
                                      Pair angles, Pair angle_rates, std::optional<Pair> range,
                                      const elements::CartesianState& observer_state) {
    // The checks run in argument order and stop at the first failure, before a TrackletFit exists,
    // so an error names one value and no half-filled record is returned. Right ascension only has
    // to be finite: 7.0 rad, more than a full turn, is accepted and stored without wrapping.
    if (auto ok = check_value<ValueRule::Finite>("right_ascension", angles[0]); !ok) return Err{std::move(ok).error()};
    // Declination is bounded, and both ends pass. As pi/2 is about 1.5708, a value of 1.57 is
    // accepted and 1.58 is refused.
    if (auto ok = check_value<ValueRule::HalfPi>("declination", angles[1]); !ok) return Err{std::move(ok).error()};
    // The check takes the pair as a whole, so a bad rate of either angle is reported under the one
    // name angle_rates.
    if (auto ok = check_value<ValueRule::Finite>("angle_rates", angle_rates); !ok) return Err{std::move(ok).error()};
    // Without a range both checks are skipped and the fit is angles-only. With one, the two
    // numbers follow different rules, since a range rate is negative while the distance shrinks:
    // (0.0, -3.5) passes, (-1.0, 0.0) is refused as range.
    if (range) {
        if (auto ok = check_value<ValueRule::NonNegative>("range", (*range)[0]); !ok) {
            return Err{std::move(ok).error()};
        }
        if (auto ok = check_value<ValueRule::Finite>("range rate", (*range)[1]); !ok) {
            return Err{std::move(ok).error()};
        }
    }
    // Starts from a default-constructed record, and what is not assigned below keeps its default.
    // The accelerations and covariances depend on that to read as None. A member added to
    // TrackletFit would also stay at its default here until it gets a line of its own.
    TrackletFit fit;
    fit.modality = modality;
    fit.epoch = epoch;
    // Index 0 is right ascension and index 1 declination, in the angles as in the rates. All four
    // values are doubles, so swapped indices would compile without a word.
    fit.right_ascension = angles[0];
    fit.declination = angles[1];
    fit.right_ascension_rate = angle_rates[0];
    fit.declination_rate = angle_rates[1];
    // Turns the checked array into the pair that the record stores, range first and range rate
    // second.
    if (range) fit.range = std::make_pair((*range)[0], (*range)[1]);
    fit.observer_state = observer_state;
    return fit;
}

// Row by row, as a new list of lists on every read.
std::optional<std::vector<std::vector<double>>> rows(const std::optional<AngleCovariance>& covariance) {
    // A missing covariance becomes None and not an empty list, so Python code can test for it
    // before indexing.
    if (!covariance) return std::nullopt;
    std::vector<std::vector<double>> out;
    // Three rows, for the angle, its rate and its acceleration.
    out.reserve(3);
    // Each row is copied into a vector of its own, so a change to the list in Python does not
    // reach the fit. Rows and columns share one order: out[0][1] is the covariance of the angle
    // with its rate, out[2][2] the variance of the acceleration.
    for (const auto& row : *covariance) out.emplace_back(row.begin(), row.end());
    return out;
}

// Both covariance getters go through rows, so that Python receives nested lists in place of the
// C++ matrix type.
auto right_ascension_covariance(const TrackletFit& fit) { return rows(fit.right_ascension_covariance); }
auto declination_covariance(const TrackletFit& fit) { return rows(fit.declination_covariance); }

// Shows the modality, the epoch and the two angles in radians. Rates, range, observer state and
// covariances are left out, and the angles are cut to a fixed precision, so two different fits can
// print the same text.
std::string repr(const TrackletFit& fit) {
    std::string out = "TrackletFit(modality=";
    out += estimation::name(fit.modality);
    out += ", epoch=";
    out += time::debug_text(fit.epoch);
    out += ", ra=";
    core::append_float_debug_fixed(out, fit.right_ascension, 6);
    out += ", dec=";
    core::append_float_debug_fixed(out, fit.declination, 6);
    out += ')';
    return out;
}

using B = Bind<TrackletFit>;
// The constructor's signature has no defaults, so an angles-only fit is built by passing None for
// range explicitly. The covariances are bound through the functions above, the other values
// straight from the data members.
const ClassItem kItems[] = {
    B::constructor<&make, "(modality, epoch, angles, angle_rates, range, observer_state)">(),
    B::getter<&TrackletFit::modality>("modality", "Modality of the source tracklet."),
    B::getter<&TrackletFit::epoch>("epoch", "The mid epoch at which every other value holds."),
    B::getter<&TrackletFit::right_ascension>("right_ascension", "Fitted right ascension [rad]."),
    B::getter<&TrackletFit::declination>("declination", "Fitted declination [rad]."),
    B::getter<&TrackletFit::right_ascension_rate>("right_ascension_rate",
                                                  "dα/dt, without a cos(declination) factor [rad/s]."),
    B::getter<&TrackletFit::declination_rate>("declination_rate", "dδ/dt [rad/s]."),
    B::getter<&TrackletFit::range>("range", "(range [km], range rate [km/s]), or None for an angles-only fit."),
    B::getter<&TrackletFit::observer_state>("observer_state", "Inertial state of the observer at the epoch."),
    B::getter<&TrackletFit::right_ascension_acceleration>("right_ascension_acceleration",
                                                          "d²α/dt² [rad/s²], when the fit supports it."),
    B::getter<&TrackletFit::declination_acceleration>("declination_acceleration",
                                                      "d²δ/dt² [rad/s²], when the fit supports it."),
    B::getter<&right_ascension_covariance>(
        "right_ascension_covariance",
        "Covariance of (α, dα/dt, d²α/dt²) as three rows of three floats, or None; a new list on every read."),
    B::getter<&declination_covariance>(
        "declination_covariance",
        "Covariance of (δ, dδ/dt, d²δ/dt²) as three rows of three floats, or None; a new list on every read."),
    B::getter<&TrackletFit::observer_acceleration>("observer_acceleration",
                                                   "Inertial acceleration of the observer [km/s²], or None."),
    B::repr<&repr>(),
};

}  // namespace elements_tracklet_fit_local
}  // namespace

// The specification is created on the first call and shared by later ones. Its text lists the
// values that the constructor refuses, so it has to change together with the checks in make.
const ClassTypeSpec& ClassInfo<elements_tracklet_fit_local::TrackletFit>::spec() {
    static const ClassTypeSpec spec = Bind<elements_tracklet_fit_local::TrackletFit>::spec(
        R"doc(One tracklet summarised at its mid epoch: fitted angles and rates, optionally range, and the observer's state.

Fitting also fills the angular accelerations, their covariances and the observer's acceleration when the tracklet has the degrees of freedom for them; a fit built from Python values has them all None. The constructor refuses (ValueError naming the value) a right ascension, angle rate or range rate that is not finite, a declination outside [-pi/2, pi/2] and a range that is not finite and >= 0.

Args:
    modality (TrackletModality): modality of the source tracklet.
    epoch (ModifiedJulianDate): the mid epoch.
    angles (tuple[float, float]): right ascension and declination [rad].
    angle_rates (tuple[float, float]): their rates [rad/s].
    range (tuple[float, float] | None): range [km] and range rate [km/s].
    observer_state (CartesianState): inertial state of the observer at the epoch.)doc",
        elements_tracklet_fit_local::kItems);
    return spec;
}

}  // namespace velunor::bindings
