// The light-curve stability methods of `Satellite`. The satellite itself contributes nothing to
// the result: it stays borrowed for reading while the observations, copied first, are scored
// without the interpreter lock.
#include <string>
#include <utility>
#include <vector>

#include "bindings/bodies/satellite/satellite_items.hpp"
#include "bindings/estimation/observation_class.hpp"
#include "bindings/signatures/signatures_classes.hpp"
#include "core/value_checks.hpp"
#include "elements/photometry/periodicity/gregory_loredo.hpp"
#include "elements/photometry/periodicity/quasi_periodic_gp.hpp"
#include "elements/photometry/periodicity/string_length.hpp"

namespace velunor::bindings::satellite_items {
namespace {
namespace bodies_satellite_satellite_stability_local {

using estimation::Observation;
using signatures::AttitudeCharacterization;

// A string literal cannot be a template argument of type const char*, but an array with static
// storage can, so the two threshold names are arrays. The text goes into the error message and has
// to match the keyword in the method's signature string.
constexpr char kOddsRatioName[] = "threshold_odds_ratio";
// Shared by the two Bayesian methods, whose thresholds are logarithms; the string-length method
// compares a plain ratio and so has its own name above.
constexpr char kLogOddsName[] = "log_odds_threshold";

// One entry for the three methods: the method's core, its two defaults and the name of its
// threshold. The period bounds, the resolution and the threshold must be finite: a NaN among them
// would end the search at once as "stable", and an infinite longest period never ends the
// Gregory-Loredo grid.
template <auto Characterize, double kDefaultFractionalError, double kDefaultThreshold, const char* ThresholdName>
Result<AttitudeCharacterization, std::string> stability_entry(const bodies::Satellite&,
                                                              std::vector<Observation> observations,
                                                              double min_period, double max_period,
                                                              Omittable<double> max_fractional_error,
                                                              Omittable<double> threshold) {
    // An omitted argument takes the default compiled into this instantiation:
    // characterize_stability without max_fractional_error runs with 0.001, the quasi-periodic
    // method with 0.01. Resolving it before the checks means that one finite test covers both a
    // given value and a default.
    const double resolution = max_fractional_error.value.value_or(kDefaultFractionalError);
    // The scale of this number depends on the instantiation: a length ratio for string length,
    // natural-log odds for the other two. It is handed on unconverted, so a value tuned for one
    // method means something else in another.
    const double gate = threshold.value.value_or(kDefaultThreshold);
    // The checks run in argument order and the first failure returns, so a call with a NaN
    // min_period and an infinite threshold reports min_period alone. They test finiteness only;
    // the sign and the order of the two bounds reach the core as given.
    if (auto ok = core::check_finite("min_period", min_period); !ok) return Err{std::move(ok).error()};
    if (auto ok = core::check_finite("max_period", max_period); !ok) return Err{std::move(ok).error()};
    if (auto ok = core::check_finite("max_fractional_error", resolution); !ok) return Err{std::move(ok).error()};
    // The name comes from the template argument, so the message speaks of threshold_odds_ratio or
    // log_odds_threshold, whichever the Python caller typed.
    if (auto ok = core::check_finite(ThresholdName, gate); !ok) return Err{std::move(ok).error()};
    // The guard lasts to the end of the function, so nothing after it may touch a Python object.
    // The search reads only the by-value observations and four doubles, which belong to this call,
    // so other Python threads can run and change their own lists meanwhile.
    AllowThreads released;
    // The arguments are positional and four of them are doubles: swapping resolution and gate
    // would still compile. A core used with this template has to take them in the order shortest
    // period, longest period, resolution, threshold.
    return Characterize(observations, min_period, max_period, resolution, gate);
}

// The threshold is a ratio of lengths: with 2.0 and a shuffled baseline of length 30, the best
// folded string has to come in below 15 for a period to be reported.
constexpr auto string_length_entry =
    &stability_entry<&bodies::periodicity::string_length::characterize, 0.001, 2.0, kOddsRatioName>;
// The threshold is in nats, so 5.0 asks for odds of about e^5, or 148 to 1, in favour of the
// periodic model.
constexpr auto gregory_loredo_entry =
    &stability_entry<&bodies::periodicity::gregory_loredo::characterize, 0.005, 5.0, kLogOddsName>;
// Same threshold scale as the Gregory-Loredo entry, but the 0.01 here is the step of the
// refinement around the strongest peaks, not the spacing of a full grid.
constexpr auto quasi_periodic_entry =
    &stability_entry<&bodies::periodicity::quasi_periodic_gp::characterize, 0.01, 5.0, kLogOddsName>;

}  // namespace bodies_satellite_satellite_stability_local
}  // namespace

// The defaults in the signature string are only text for Python's help; the values used are the
// template arguments of the entry above. The two have to be changed together, along with the
// parameter names, or the help describes a call that behaves differently.
ClassItem characterize_stability() {
    return B::method<bodies_satellite_satellite_stability_local::string_length_entry,
                     "characterize_stability($self, observations, min_period, max_period, "
                     "max_fractional_error=0.001, threshold_odds_ratio=2.0)">(
        R"doc(Characterize stability via phase-folding string length.

The light curve (observations with a visual magnitude, in epoch order, normalised to 1000 km and, where the solar phase angle is known, to 90 degrees) is folded at every period of the grid and the length of the polyline through the folded points in phase order is measured. The shortest string is compared with the string of the same magnitudes in a fixed shuffled order: a period is reported only when the best string is shorter than that baseline by the factor threshold_odds_ratio. The satellite itself is not used.

Args:
    observations (list[Observation]): photometric observations; only their epoch, range, solar phase angle and visual magnitude are read.
    min_period (float): shortest candidate period [s].
    max_period (float): longest candidate period [s].
    max_fractional_error (float): fractional period resolution of the grid.
    threshold_odds_ratio (float): factor by which the best string must beat the shuffled baseline.

Returns:
    AttitudeCharacterization: is_stable, the detected period, and log_odds None.

Raises:
    ValueError: min_period, max_period, max_fractional_error or threshold_odds_ratio is not finite, or an epoch difference across time systems cannot be formed.
    RuntimeError: "Already mutably borrowed" when another thread is changing the same satellite at that moment (this call reads it); give each thread its own Satellite, or guard a shared one with a lock.)doc");
}

// The result's log odds are filled in here, unlike in the string-length method, which has no such
// figure and returns None for it. Callers that switch between the methods have to allow for both.
ClassItem characterize_stability_gregory_loredo() {
    return B::method<bodies_satellite_satellite_stability_local::gregory_loredo_entry,
                     "characterize_stability_gregory_loredo($self, observations, min_period, max_period, "
                     "max_fractional_error=0.005, log_odds_threshold=5.0)">(
        R"doc(Characterize stability with the Gregory-Loredo Bayesian binned-phase periodogram.

At each period of the grid the folded light curve is cut into 2 to 12 equal phase bins, each with its own mean brightness and one common noise level, both integrated out; the eleven bin models are averaged so the data choose the complexity, and weighed against a constant light curve. At least 14 observations with a visual magnitude are needed. The satellite itself is not used.

Args:
    observations (list[Observation]): photometric observations; only their epoch, range, solar phase angle and visual magnitude are read.
    min_period (float): shortest candidate period [s].
    max_period (float): longest candidate period [s].
    max_fractional_error (float): fractional period resolution of the grid.
    log_odds_threshold (float): log Bayes factor [nats] the best period must exceed.

Returns:
    AttitudeCharacterization: is_stable, the detected period, and the best log odds.

Raises:
    ValueError: min_period, max_period, max_fractional_error or log_odds_threshold is not finite, or an epoch difference across time systems cannot be formed.
    RuntimeError: "Already mutably borrowed" when another thread is changing the same satellite at that moment (this call reads it); give each thread its own Satellite, or guard a shared one with a lock.)doc");
}

// The keywords are those of the Gregory-Loredo method, so a caller can swap the two by name alone,
// but the default resolution is twice as coarse, 0.01 against 0.005. Pass max_fractional_error
// explicitly when comparing their results.
ClassItem characterize_stability_quasi_periodic_gp() {
    return B::method<bodies_satellite_satellite_stability_local::quasi_periodic_entry,
                     "characterize_stability_quasi_periodic_gp($self, observations, min_period, max_period, "
                     "max_fractional_error=0.01, log_odds_threshold=5.0)">(
        R"doc(Characterize stability with a quasi-periodic Gaussian-process periodogram.

The mean-subtracted light curve is modelled with the kernel k(tau) = sf2 exp(-tau^2 / (2 L^2)) exp(-2 sin^2(pi tau / P) / lambda^2), whose decaying envelope tolerates a drifting spin rate, and its log marginal likelihood is compared with white noise on 200 logarithmically spaced periods refined around the strongest peaks. The hyperparameters come from the data; none is fitted. At least 10 valid observations are needed (at most 600 are used). The satellite itself is not used.

Args:
    observations (list[Observation]): photometric observations; only their epoch, range, solar phase angle and visual magnitude are read.
    min_period (float): shortest candidate period [s].
    max_period (float): longest candidate period [s].
    max_fractional_error (float): fractional period step of the refinement.
    log_odds_threshold (float): log odds [nats] the best period must exceed.

Returns:
    AttitudeCharacterization: is_stable, the detected period, and the best log odds.

Raises:
    ValueError: min_period, max_period, max_fractional_error or log_odds_threshold is not finite, or an epoch difference across time systems cannot be formed.
    RuntimeError: "Already mutably borrowed" when another thread is changing the same satellite at that moment (this call reads it); give each thread its own Satellite, or guard a shared one with a lock.)doc");
}

}  // namespace velunor::bindings::satellite_items
