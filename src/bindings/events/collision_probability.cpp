// The probability-of-collision classes (PcReport, MonteCarloPcSettings, MonteCarloPcResult,
// PcSensitivitySettings, PcSensitivity) and the Pc static methods of CloseApproachReport.
//
// The analytic Pc is short and runs under the interpreter lock; the Monte Carlo estimate and the
// sweep copy what they read out of the Python objects and release the lock while they run.
#include <optional>
#include <string>

#include "bindings/elements/elements_classes.hpp"
#include "bindings/enums/hbr_shape.hpp"
#include "bindings/enums/pc_sample_motion.hpp"
#include "bindings/estimation/covariance_classes.hpp"
#include "bindings/events/collision_probability_classes.hpp"
#include "bindings/glue/bind.hpp"
#include "bindings/glue/checked_values.hpp"
#include "bindings/glue/errors.hpp"
#include "bindings/time/time_classes.hpp"
#include "core/float_text.hpp"
#include "eop/epoch_numbers.hpp"
#include "events/collision_probability/foster.hpp"
#include "events/collision_probability/monte_carlo.hpp"
#include "events/collision_probability/sensitivity.hpp"

namespace velunor::bindings {

namespace collision_probability {

namespace native = events::probability_of_collision;

// Makes the same call as pc_report but keeps only the number, so a caller learns nothing about a
// raised eigenvalue; the flag is reachable only through the report. Nothing is copied here because
// the interpreter lock stays held for the whole call.
Result<double, std::string> probability(const CartesianState& state_a, const CartesianState& state_b,
                               const CovarianceMatrix& cov_a, const CovarianceMatrix& cov_b, double hbr_a,
                               double hbr_b) {
    // The radii go in separately and in metres, unlike the Monte Carlo call below, which takes one
    // combined radius in kilometres. Fixing the shape to Circle is what makes this result equal to
    // pc_with_shape called with Circle.
    auto report = native::encounter_pc(state_a, state_b, cov_a, cov_b, hbr_a, hbr_b, events::HBRShape::Circle);
    // The check has to come before the arrow access below, since a failed result holds no report.
    // The message is moved out rather than copied, which is fine because report is not read again
    // on this path.
    if (!report.ok()) return Err{std::move(report).error()};
    return report->probability;
}

// Hands the native result through untouched, error or value, so both the probability and the
// remediated flag reach the caller. Its arguments must stay the same as those in probability, or
// the two would disagree for the same encounter.
Result<events::PcReport, std::string> pc_report(const CartesianState& state_a, const CartesianState& state_b,
                                                const CovarianceMatrix& cov_a, const CovarianceMatrix& cov_b,
                                                double hbr_a, double hbr_b) {
    return native::encounter_pc(state_a, state_b, cov_a, cov_b, hbr_a, hbr_b, events::HBRShape::Circle);
}

// The only one of the three analytic entry points that lets the caller pick the region. The
// returned value is a bare number, so neither the shape used nor the remediated flag can be
// recovered from it.
Result<double, std::string> pc_with_shape(const CartesianState& state_a, const CartesianState& state_b,
                                          const CovarianceMatrix& cov_a, const CovarianceMatrix& cov_b,
                                          double hbr_a, double hbr_b, events::HBRShape shape) {
    auto report = native::encounter_pc(state_a, state_b, cov_a, cov_b, hbr_a, hbr_b, shape);
    if (!report.ok()) return Err{std::move(report).error()};
    return report->probability;
}

// Works in a fixed order: copy every input, release the lock, validate the copies, then sample.
// Below the release nothing may read the reference parameters, because another Python thread may
// be changing the objects behind them by then; the two radii are passed by value and stay usable.
Result<events::MonteCarloPcResult, std::string> monte_carlo_pc(const CartesianState& state_a,
                                                               const CartesianState& state_b,
                                                               const CovarianceMatrix& cov_a,
                                                               const CovarianceMatrix& cov_b, double hbr_a,
                                                               double hbr_b,
                                                               const events::MonteCarloPcSettings& settings) {
    // Everything the estimate reads, copied while the interpreter lock is held.
    const CartesianState a = state_a;
    const CartesianState b = state_b;
    // Only the dimension, the type and the leading 6x6 block are taken from each matrix, not the
    // matrix itself. Validation needs the first two and the estimate the third, so a larger
    // covariance costs no more to copy than a 6x6 one.
    const std::size_t n_a = cov_a.dimension();
    const std::size_t n_b = cov_b.dimension();
    const auto type_a = cov_a.covariance_type;
    const auto type_b = cov_b.covariance_type;
    // The size test guards the block read, which needs at least six rows. A 3x3 covariance gets a
    // value-initialised placeholder instead, and its true size of 3 still goes to
    // validate_encounter_inputs, which runs before the placeholder could reach the estimate.
    const native::Mat6 block_a = n_a >= 6 ? native::leading_block6(cov_a) : native::Mat6{};
    const native::Mat6 block_b = n_b >= 6 ? native::leading_block6(cov_b) : native::Mat6{};
    // The settings object has Python setters, so a run that kept the reference could see samples
    // or seed change halfway through. The copy fixes them for the whole run.
    const events::MonteCarloPcSettings copied = settings;

    // Scoped to the function: the lock is released from here until return, on the error path as
    // well as on success. Code added below must not create, read or release Python objects; errors
    // therefore travel as plain strings in the Result.
    AllowThreads released;
    // Has to run before the estimate, which receives neither the dimensions and types nor the
    // separate radii and so could not check them itself. A sum alone would hide a bad radius: -5 m
    // and 20 m add up to a plausible 15 m.
    auto valid = native::validate_encounter_inputs(a, b, n_a, type_a, n_b, type_b, hbr_a, hbr_b);
    if (!valid.ok()) return Err{std::move(valid).error()};
    // Sums the radii and converts metres to kilometres, the unit of the states and covariances: 10
    // m and 5 m become 15 / 1000.0 = 0.015 km. The divisor belongs to this call only; the other
    // native calls in this file take the radii in metres.
    return native::monte_carlo_probability_of_collision(a, b, block_a, block_b, (hbr_a + hbr_b) / 1000.0, copied);
}

// Same copy-then-release order as monte_carlo_pc, but there is no separate validation step:
// whatever sensitivity_sweep refuses comes back through the Result it returns.
Result<events::PcSensitivity, std::string> pc_sensitivity(const CartesianState& state_a,
                                                          const CartesianState& state_b,
                                                          const CovarianceMatrix& cov_a,
                                                          const CovarianceMatrix& cov_b, double hbr_a, double hbr_b,
                                                          const events::PcSensitivitySettings& settings) {
    // A fine grid takes seconds: the sweep runs on copies, without the interpreter lock.
    const CartesianState a = state_a;
    const CartesianState b = state_b;
    // Whole matrices are copied here, not leading blocks, because the sweep takes CovarianceMatrix
    // arguments. Both copies must be finished before the lock is released below.
    const CovarianceMatrix copied_a = cov_a;
    const CovarianceMatrix copied_b = cov_b;
    const events::PcSensitivitySettings copied = settings;
    AllowThreads released;
    // The radii are passed on unconverted, in metres and one per body. Dividing by 1000 here, as
    // the Monte Carlo path does, would shrink the combined radius a thousandfold.
    return native::sensitivity_sweep(a, b, copied_a, copied_b, hbr_a, hbr_b, copied);
}

// The tolerances quoted in this text are typed by hand and not taken from the native code, so a
// change to the integrator or its checks has to be repeated here. For scale, the floor of 1e-30
// km^2 is a sigma of 1e-15 km, or 1e-12 m, far below any hard-body radius.
const char* const kPcDoc = R"doc(Returns the encounter-plane probability of collision of two bodies at their time of closest approach.

Foster's linear-encounter method: the summed position covariances are projected onto the plane normal to the relative velocity and the Gaussian of the miss vector is integrated over the disc of the combined hard-body radius (adaptive Gauss-Kronrod quadrature over the disc's chords, split where the Gaussian's mass lies, to a tolerance of 1e-8 relative to the probability itself, so that very small probabilities keep their digits). Each position block must be a covariance: a negative variance, a correlation beyond +-1 (by more than 1e-6) or a negative eigenvalue beyond rounding (1e-6 of the block's trace) is refused naming cov_a or cov_b. What is not refused is a singular encounter plane: where the summed blocks give the plane a zero variance along an axis (a position block with zero variance there, or rounding just below zero), that eigenvalue is raised to 1e-30 km^2 before the integral, so the miss counts as exactly known along it; get_probability_of_collision_report reports when that happened. This is the bulk screening path; the Monte Carlo estimate is the cross-check for events above the screening threshold.

The two hard-body radii are summed into the combined radius, and each must be positive: a radius of 0 is refused. A CDM that gives one combined radius for the pair must have it split between the bodies (half each gives the same Pc).

Args:
    state_a (CartesianState): first body at TCA, with velocity.
    state_b (CartesianState): second body, same frame, epoch within 1 ms.
    cov_a (CovarianceMatrix): Inertial covariance of at least 6x6 of the first body [km, km/s].
    cov_b (CovarianceMatrix): the same for the second body.
    hbr_a (float): hard-body radius of the first body [m], > 0; summed with hbr_b.
    hbr_b (float): hard-body radius of the second body [m], > 0.

Raises:
    ValueError: on inconsistent inputs (frames, epochs, covariance sizes or types, radii, missing velocity, zero relative velocity, non-finite values), or a position block that is no covariance: a negative variance, a correlation beyond +-1 (by more than 1e-6, the rounding of seven-digit values) or a negative eigenvalue ("cov_a is not a covariance: its position block has a negative eigenvalue (-8e-4 km^2)") is refused naming cov_a or cov_b rather than integrated into a meaningless probability.)doc";

// Repeats the argument list of kPcDoc but leaves the refusal rules to it by naming the other
// method. A change to what is accepted therefore belongs in kPcDoc, while a change to units or
// frames must be made in both.
const char* const kPcReportDoc = R"doc(Returns the encounter-plane probability of collision with its remediation flag, as a PcReport.

The same computation as get_probability_of_collision; `remediated` tells whether a projected eigenvalue was not positive and was raised to 1e-30 km^2.

Args:
    state_a (CartesianState): first body at TCA, with velocity.
    state_b (CartesianState): second body, same frame, epoch within 1 ms.
    cov_a (CovarianceMatrix): Inertial covariance of at least 6x6 of the first body.
    cov_b (CovarianceMatrix): the same for the second body.
    hbr_a (float): hard-body radius of the first body [m], > 0; summed with hbr_b.
    hbr_b (float): hard-body radius of the second body [m], > 0.)doc";

// The two squares differ in size. For a combined radius of 15 m, Square has a side of 30 m and an
// area of 900 m^2; the disc covers about 707 m^2, so SquareEquivalentArea has a half-side of 15 *
// sqrt(pi) / 2, about 13.3 m. Square contains the disc, so over the same Gaussian it cannot give a
// smaller probability than Circle.
const char* const kPcWithShapeDoc = R"doc(Returns the encounter-plane probability of collision over a chosen hard-body region.

Circle integrates over the disc (the result of get_probability_of_collision); Square over the square of half-side equal to the combined radius, SquareEquivalentArea over the square of the disc's area, both with sides along the principal axes of the projected covariance and in closed form.

Args:
    state_a (CartesianState): first body at TCA, with velocity.
    state_b (CartesianState): second body, same frame, epoch within 1 ms.
    cov_a (CovarianceMatrix): Inertial covariance of at least 6x6 of the first body.
    cov_b (CovarianceMatrix): the same for the second body.
    hbr_a (float): hard-body radius of the first body [m], > 0; summed with hbr_b.
    hbr_b (float): hard-body radius of the second body [m], > 0.
    shape (HBRShape): the hard-body region.)doc";

// The worked figures in this text hang together and should be recalculated together. A million
// samples at Pc = 1e-4 give 100 expected hits, and 1 / sqrt(100) is the 10% error; 500 hits at
// that Pc need 5,000,000 samples. The offset example is (3 * 16)^2 / (2 * 7000) = 2304 / 14000,
// about 0.16 km.
const char* const kMonteCarloPcDoc = R"doc(Returns the Monte Carlo probability of collision with its Wilson confidence interval.

LinearRelative samples the relative position from the summed position covariances and scores each sample by the minimum distance of its straight line; TwoBody samples both full states from their 6x6 covariances and propagates them by two-body motion across +-half_window around TCA. The estimate depends only on the inputs and the seed, not on the number of threads, and the interpreter lock is released while it runs. Choose samples near 500 / Pc for about 500 expected hits; the default 1,000,000 resolves about 100 hits at Pc = 1e-4 (10% relative standard error).

TwoBody applies while the Cartesian draws at TCA stay on their orbits: a position drawn 3 sigma along the tangent lies (3 sigma)**2 / (2 r) off the curved orbit (r the orbit radius), and while that offset stays within the combined hard-body radius for both objects the draws stand for the orbit's own spread. With km-scale along-track sigmas (a 16 km sigma at r = 7,000 km is 0.16 km off against a 15 m radius) the sampled encounters miss by the offset and the estimate is biased low, often to 0 hits where the encounter-plane Pc is 1e-4; the run then logs a warning naming the object, its sigma, radius and offset. Use LinearRelative or the encounter-plane Pc there.

A run is bounded to a few minutes: LinearRelative accepts at most 2**31 (2,147,483,648) samples, TwoBody, whose samples cost over a hundred times more, at most 2**24 (16,777,216). Ctrl-C stops a run within a fraction of a second with KeyboardInterrupt.

Each covariance must be one in the block the model samples (the position block, or the whole 6x6 for TwoBody): a correlation beyond +-1 there, as some producers' messages carry between position and velocity, is refused naming cov_a or cov_b. A combined covariance that is indefinite by rounding alone (eigenvalues within 1e-10 of the largest below zero) is clipped to that floor, with one warning logged per covariance.

Args:
    state_a (CartesianState): first body at TCA, with velocity.
    state_b (CartesianState): second body, same frame, epoch within 1 ms.
    cov_a (CovarianceMatrix): Inertial covariance of at least 6x6 of the first body.
    cov_b (CovarianceMatrix): the same for the second body.
    hbr_a (float): hard-body radius of the first body [m], > 0; summed with hbr_b.
    hbr_b (float): hard-body radius of the second body [m], > 0.
    settings (MonteCarloPcSettings): samples, seed, motion model, half-window and confidence level.

Raises:
    ValueError: on inconsistent inputs (frames, epochs, covariance sizes or types, radii, missing velocity, non-finite values, a correlation beyond +-1, a covariance that is not positive-definite) or settings out of range (samples outside [1000, the model's bound]).
    KeyboardInterrupt: on Ctrl-C while the estimate runs on the main thread.)doc";

// The factor k scales variances, so standard deviations grow with its square root: k = 4 doubles
// each sigma and k = 0.25 halves it. Keeping k = 1 on the grid means the nominal probability is
// one of the swept points and not an interpolated value.
const char* const kPcSensitivityDoc = R"doc(Returns the analytic Pc swept over a scale factor of the combined position covariance.

The covariance is multiplied by k on a log-spaced grid over [scale_min, scale_max] holding k = 1 exactly; the maximum is refined by golden-section search, and `dilution` tells whether it lies below the nominal covariance, where a better-tracked solution could report a larger Pc.

Args:
    state_a (CartesianState): first body at TCA, with velocity.
    state_b (CartesianState): second body, same frame, epoch within 1 ms.
    cov_a (CovarianceMatrix): Inertial covariance of at least 6x6 of the first body.
    cov_b (CovarianceMatrix): the same for the second body.
    hbr_a (float): hard-body radius of the first body [m], > 0; summed with hbr_b.
    hbr_b (float): hard-body radius of the second body [m], > 0.
    settings (PcSensitivitySettings): the scale range and grid density.)doc";

}  // namespace collision_probability

namespace {
namespace events_collision_probability_local {

using events::MonteCarloPcResult;
using events::MonteCarloPcSettings;
using events::PcReport;
using events::PcSensitivity;
using events::PcSensitivitySettings;
using events::PcSampleMotion;
using core::float_display;
using events::probability_of_collision::float_exponent;

// Shared by the two reprs that print a flag. It returns string literals, which live as long as the
// program, so the pointer can be appended to a std::string without any ownership concern.
const char* flag_text(bool value) { return value ? "true" : "false"; }

// Probabilities in these reprs go through float_exponent, while scales, seconds and levels use
// float_display. std::to_string would not do for them: it prints six decimals, so 1e-7 would show
// as 0.000000.
std::string pc_report_repr(const PcReport& report) {
    return "PcReport(probability=" + float_exponent(report.probability) + ", remediated=" +
           flag_text(report.remediated) + ")";
}

// Only confidence_level is checked at construction. A count such as samples=10 is stored without
// complaint and meets its lower bound of 1000 when the estimate runs, because the upper bound
// depends on the motion model, which can still be changed through its setter.
Result<MonteCarloPcSettings, std::string> make_monte_carlo_settings(Omittable<std::uint64_t> samples, Omittable<std::uint64_t> seed,
                                               std::optional<PcSampleMotion> motion,
                                               std::optional<time::TimeSpan> half_window,
                                               Omittable<double> confidence_level) {
    // Arguments left out keep the defaults of the struct itself, since each field below is
    // overwritten only when a value was given. The defaults written in the signature text and in
    // the class doc are copies of those and must be changed along with them.
    MonteCarloPcSettings settings;
    if (samples.value) settings.samples = *samples.value;
    if (seed.value) settings.seed = *seed.value;
    if (motion) settings.motion = *motion;
    if (half_window) settings.half_window = *half_window;
    if (confidence_level.value) {
        // The check comes before the store, and a refused value abandons the whole object, so no
        // half-configured settings reach Python. The interval is open at both ends: 0.95 passes,
        // while 0 and 1 are refused.
        if (auto ok = check_value<ValueRule::OpenFraction>("confidence_level", *confidence_level.value); !ok) {
            return Err{std::move(ok).error()};
        }
        settings.confidence_level = *confidence_level.value;
    }
    return settings;
}

// The window is printed as plain seconds under the key half_window_s, not under the constructor's
// half_window, which takes a TimeSpan. The text is therefore for reading and cannot be pasted back
// as a constructor call.
std::string monte_carlo_settings_repr(const MonteCarloPcSettings& s) {
    return "MonteCarloPcSettings(samples=" + std::to_string(s.samples) + ", seed=" + std::to_string(s.seed) +
           ", motion=" + std::string(variant_name(s.motion)) + ", half_window_s=" +
           float_display(time::in_seconds(s.half_window)) + ", confidence_level=" + float_display(s.confidence_level) +
           ")";
}

// Prints hits and samples next to the probability so that the weight of the estimate can be
// judged: 3 hits in 1,000,000 samples and 300 in 100,000,000 give the same 3e-6 with very
// different intervals.
std::string monte_carlo_result_repr(const MonteCarloPcResult& r) {
    return "MonteCarloPcResult(probability=" + float_exponent(r.probability) + ", hits=" + std::to_string(r.hits) +
           ", samples=" + std::to_string(r.samples) + ", confidence_interval=(" +
           float_exponent(r.confidence_interval.first) + ", " + float_exponent(r.confidence_interval.second) +
           "), motion=" + std::string(variant_name(r.motion)) + ")";
}

// Each scale is checked on its own, and how the two relate is left to the sweep. scale_min=2 with
// scale_max=5 is built here, yet the sweep refuses it because its range must contain 1;
// scale_min=0 already fails here.
Result<PcSensitivitySettings, std::string> make_sensitivity_settings(Omittable<double> scale_min,
                                                                    Omittable<double> scale_max,
                                                                    Omittable<std::uint64_t> samples_per_decade) {
    PcSensitivitySettings settings;
    if (scale_min.value) {
        // Checked ahead of scale_max, so when both are bad the message names scale_min alone.
        if (auto ok = check_value<ValueRule::Positive>("scale_min", *scale_min.value); !ok) {
            return Err{std::move(ok).error()};
        }
        settings.scale_min = *scale_min.value;
    }
    if (scale_max.value) {
        if (auto ok = check_value<ValueRule::Positive>("scale_max", *scale_max.value); !ok) {
            return Err{std::move(ok).error()};
        }
        settings.scale_max = *scale_max.value;
    }
    // Stored without a check: a value below the sweep's minimum of 4 points per decade is accepted
    // here and refused only when the sweep runs.
    if (samples_per_decade.value) settings.samples_per_decade = *samples_per_decade.value;
    return settings;
}

// The keys match the constructor's keywords one for one, unlike in monte_carlo_settings_repr, so
// renaming an argument means renaming it here too.
std::string sensitivity_settings_repr(const PcSensitivitySettings& s) {
    return "PcSensitivitySettings(scale_min=" + float_display(s.scale_min) + ", scale_max=" +
           float_display(s.scale_max) + ", samples_per_decade=" + std::to_string(s.samples_per_decade) + ")";
}

// Gives the summary only and leaves out the swept curve, which would run to about 80 points with
// the default two decades at 40 per decade. A maximum at a scale below 1, say 0.4, is the case
// that dilution marks.
std::string sensitivity_repr(const PcSensitivity& s) {
    return "PcSensitivity(nominal=" + float_exponent(s.nominal_probability) + ", max=" +
           float_exponent(s.max_probability) + " at scale=" + float_display(s.max_probability_scale) +
           ", dilution=" + flag_text(s.dilution) + ")";
}

using MS = Bind<MonteCarloPcSettings>;
// Confidence_level is checked on assignment by the same rule as in the constructor, and the two
// must be kept alike or a setter could let in what the constructor refuses. The other setters
// store directly. The keywords in the signature text follow the parameter order of
// make_monte_carlo_settings.
const ClassItem kMonteCarloSettingsItems[] = {
    MS::constructor<&make_monte_carlo_settings,
                    "(samples=..., seed=..., motion=None, half_window=None, confidence_level=0.95)">(),
    MS::setter<&MonteCarloPcSettings::samples>("samples"),
    MS::setter<&MonteCarloPcSettings::seed>("seed"),
    MS::setter<&MonteCarloPcSettings::motion>("motion"),
    MS::setter<&MonteCarloPcSettings::half_window>("half_window"),
    MS::setter<&checked_set<&MonteCarloPcSettings::confidence_level, "confidence_level", ValueRule::OpenFraction>>(
        "confidence_level"),
    MS::repr<&monte_carlo_settings_repr>(),
};

using MR = Bind<MonteCarloPcResult>;
// Lists no constructor and no setter: a result is produced by a run, and its hits, samples and
// interval are meaningful only together.
const ClassItem kMonteCarloResultItems[] = {
    MR::repr<&monte_carlo_result_repr>(),
};

using PR = Bind<PcReport>;
// As with the Monte Carlo result, only a repr is listed, so this table offers Python no way to
// build a report or alter its flag.
const ClassItem kPcReportItems[] = {
    PR::repr<&pc_report_repr>(),
};

using SS = Bind<PcSensitivitySettings>;
// Both scale setters repeat the constructor's Positive rule, but neither looks at the other scale.
// The range can therefore be moved in two assignments, in either order, even if it is briefly
// inconsistent in between.
const ClassItem kSensitivitySettingsItems[] = {
    SS::constructor<&make_sensitivity_settings, "(scale_min=0.1, scale_max=10.0, samples_per_decade=40)">(),
    SS::setter<&checked_set<&PcSensitivitySettings::scale_min, "scale_min", ValueRule::Positive>>("scale_min"),
    SS::setter<&checked_set<&PcSensitivitySettings::scale_max, "scale_max", ValueRule::Positive>>("scale_max"),
    SS::setter<&PcSensitivitySettings::samples_per_decade>("samples_per_decade"),
    SS::repr<&sensitivity_settings_repr>(),
};

using SR = Bind<PcSensitivity>;
// The dilution flag and the maximum are derived from the swept curve, so no setter is listed that
// could make them disagree with it.
const ClassItem kSensitivityItems[] = {
    SR::repr<&sensitivity_repr>(),
};

}  // namespace events_collision_probability_local
}  // namespace

// The spec is a function-local static: it is built on the first call, once even if threads race,
// and later calls return the same object. The type named here is an alias from the
// using-declarations above, so this defines the member for the very class registered in the
// header.
const ClassTypeSpec& ClassInfo<events_collision_probability_local::MonteCarloPcSettings>::spec() {
    static const ClassTypeSpec spec = Bind<events_collision_probability_local::MonteCarloPcSettings>::spec(
        R"doc(Settings of the Monte Carlo probability of collision.

Nothing is validated here; CloseApproachReport.get_monte_carlo_probability_of_collision checks the values when it runs (at least 1000 samples and at most 2**31 for LinearRelative or 2**24 for TwoBody, a confidence level strictly between 0 and 1, a positive half-window for TwoBody).

Args:
    samples (int): number of sampled encounters, default 1000000.
    seed (int): seed of the random streams, default 0x5EEDCA5E0DDBA115.
    motion (PcSampleMotion): relative-motion model, default LinearRelative.
    half_window (TimeSpan): half-width of the TwoBody encounter window around TCA, default 900 s.
    confidence_level (float): level of the Wilson interval, in (0, 1), default 0.95; anything else raises ValueError.)doc",
        events_collision_probability_local::kMonteCarloSettingsItems);
    return spec;
}

// The Wilson interval stays useful without any hits, where a normal approximation would collapse
// to zero width. With 0 hits in 1,000,000 samples at the 95% level its upper end is about 3.84 /
// 1,000,000, or 3.8e-6, so a probability of 0 is not proof of no risk.
const ClassTypeSpec& ClassInfo<events_collision_probability_local::MonteCarloPcResult>::spec() {
    static const ClassTypeSpec spec = Bind<events_collision_probability_local::MonteCarloPcResult>::spec(
        R"doc(The Monte Carlo probability of collision: hits over samples with its Wilson score interval.

Instances come from CloseApproachReport.get_monte_carlo_probability_of_collision; the seed and motion model used are echoed for provenance.)doc",
        events_collision_probability_local::kMonteCarloResultItems);
    return spec;
}

// Pairs the class doc with kPcReportItems; the type of Bind and the items table have to name the
// same class, as they do in each spec function here.
const ClassTypeSpec& ClassInfo<events_collision_probability_local::PcReport>::spec() {
    static const ClassTypeSpec spec = Bind<events_collision_probability_local::PcReport>::spec(
        R"doc(The encounter-plane probability of collision with its remediation flag.

Instances come from CloseApproachReport.get_probability_of_collision_report.)doc",
        events_collision_probability_local::kPcReportItems);
    return spec;
}

// The default range of 0.1 to 10 in variance corresponds to sigmas from about 0.32 to 3.16 times
// the nominal ones. The relations between the settings listed in this doc are enforced by the
// sweep, not by the constructor or the setters.
const ClassTypeSpec& ClassInfo<events_collision_probability_local::PcSensitivitySettings>::spec() {
    static const ClassTypeSpec spec = Bind<events_collision_probability_local::PcSensitivitySettings>::spec(
        R"doc(Settings of the covariance-scale sweep of the probability of collision.

A scale that is not finite and > 0 is refused here (ValueError naming it); the sweep requires 0 < scale_min <= 1 <= scale_max, scale_max > scale_min and at least 4 points per decade.

Args:
    scale_min (float): smallest covariance scale factor, default 0.1.
    scale_max (float): largest covariance scale factor, default 10.0.
    samples_per_decade (int): grid points per decade of the scale factor, default 40.)doc",
        events_collision_probability_local::kSensitivitySettingsItems);
    return spec;
}

// Because each read builds a new list, changing a returned list leaves the result as it was. A
// loop should fetch scales and probabilities once beforehand: indexing the attribute inside the
// loop would rebuild the full list at every step.
const ClassTypeSpec& ClassInfo<events_collision_probability_local::PcSensitivity>::spec() {
    static const ClassTypeSpec spec = Bind<events_collision_probability_local::PcSensitivity>::spec(
        R"doc(The probability of collision as a function of the covariance scale factor.

Instances come from CloseApproachReport.get_probability_of_collision_sensitivity. scales and probabilities are index-aligned; each read builds a new list.)doc",
        events_collision_probability_local::kSensitivityItems);
    return spec;
}

}  // namespace velunor::bindings
