/*
 * Evaluates foster_pc for one encounter while a single factor scales the summed position
 * covariance, then looks for the factor that gives the largest probability. Inputs and settings
 * are checked first, and the relative state, summed covariance and radius are formed once and stay
 * fixed. A log-spaced grid, with one point moved onto 1.0, supplies the curve, and the neighbours
 * of its highest point bracket a golden-section search. A failed evaluation on the grid ends the
 * sweep with that error, while one in the search only scores 0.
 */
#include "events/collision_probability/sensitivity.hpp"

#include <cmath>
#include <utility>

#include "core/float_text.hpp"
#include "core/interrupt.hpp"
#include "events/collision_probability/foster.hpp"

namespace velunor::events::probability_of_collision {

namespace {

// Nearest integer with halves away from zero, as an unsigned count saturating at both ends (a
// negative value or NaN gives 0).
std::uint64_t round_count(double value) noexcept {
    // The constant is the largest double below 0.5. Adding a plain 0.5 would turn an input of
    // 0.49999999999999994 into 1.0 and round it up; with this constant it gives 0, while 0.5 still
    // gives 1 and 2.5 gives 3.
    const double rounded = std::trunc(value + std::copysign(0.49999999999999994, value));
    if (!(rounded > 0.0)) return 0;
    // The literal is 2^64. Converting a double that large to uint64_t is undefined, so the count
    // saturates before the cast.
    if (rounded >= 18446744073709551616.0) return UINT64_MAX;
    return static_cast<std::uint64_t>(rounded);
}

}  // namespace

Result<PcSensitivity, std::string> sensitivity_sweep(const elements::CartesianState& state_a,
                                                     const elements::CartesianState& state_b,
                                                     const estimation::CovarianceMatrix& cov_a,
                                                     const estimation::CovarianceMatrix& cov_b, double hbr_a,
                                                     double hbr_b, const PcSensitivitySettings& settings) {
    auto valid = validate_encounter_inputs(state_a, state_b, cov_a.dimension(), cov_a.covariance_type,
                                           cov_b.dimension(), cov_b.covariance_type, hbr_a, hbr_b);
    if (!valid.ok()) return Err{std::move(valid).error()};
    const Mat3 pa = position_block(cov_a);
    const Mat3 pb = position_block(cov_b);
    // Each block is checked before the two are added, because a sum can hide a bad input:
    // variances of -1 and 4 add up to a plausible 3.
    for (const auto& [block, name] : {std::pair{&pa, "cov_a"}, std::pair{&pb, "cov_b"}}) {
        if (auto used = check_used_block(block->data(), 3, 3, name); !used) return Err{std::move(used).error()};
        if (auto used = check_position_semidefinite(block->data(), 3, name); !used) {
            return Err{std::move(used).error()};
        }
    }
    if (!state_a.velocity) return Err{std::string("state_a must have a velocity")};
    if (!state_b.velocity) return Err{std::string("state_b must have a velocity")};
    Mat3 c{};
    // For independent position errors, the covariance of the difference is the sum of the two.
    for (std::size_t i = 0; i < 9; ++i) c[i] = pa[i] + pb[i];
    Vec3 r{};
    Vec3 v{};
    for (std::size_t i = 0; i < 3; ++i) {
        r[i] = state_b.position.inner[i] - state_a.position.inner[i];
        v[i] = state_b.velocity->inner[i] - state_a.velocity->inner[i];
    }
    // Metres to kilometres: radii of 5 and 15 give 0.02.
    const double radius = (hbr_a + hbr_b) / 1000.0;

    const double lo = settings.scale_min;
    const double hi = settings.scale_max;
    using core::float_display;
    // Written as a negated comparison so that NaN is refused too; the next two range checks do the
    // same.
    if (!(lo > 0.0)) return Err{"scale_min must be positive; got " + float_display(lo)};
    if (!(hi > lo)) {
        return Err{"scale_max (" + float_display(hi) + ") must exceed scale_min (" + float_display(lo) + ")"};
    }
    if (settings.samples_per_decade < 4) {
        return Err{"samples_per_decade must be at least 4; got " + std::to_string(settings.samples_per_decade)};
    }
    if (!(lo <= 1.0 && 1.0 <= hi)) {
        return Err{"scale range [" + float_display(lo) + ", " + float_display(hi) +
                   "] must include 1.0 (the dilution flag is defined relative to nominal)"};
    }

    const double first = std::log10(lo);
    const double decades = std::log10(hi / lo);
    // An infinite scale_max passes the range checks, but its count saturates here and the limit
    // below refuses it.
    const std::uint64_t intervals = round_count(decades * static_cast<double>(settings.samples_per_decade));
    // n = N + 1 points; refusing N >= the limit first also keeps N + 1 from wrapping to 0.
    if (intervals >= kMaxSensitivityPoints) {
        // The size is worked out again in floating point because a saturated integer count would
        // misstate it and adding 1 would wrap.
        const double wanted = std::trunc(decades * static_cast<double>(settings.samples_per_decade) + 0.5) + 1.0;
        return Err{"scale grid of " + float_display(wanted) + " points exceeds the limit of " +
                   std::to_string(kMaxSensitivityPoints) + " (lower samples_per_decade or narrow the scale range)"};
    }
    // A very narrow range can round to 0 intervals, for example 1.0 to 1.01 at 4 per decade; two
    // points keep the division by n - 1 valid.
    const std::uint64_t n = intervals + 1 < 2 ? 2 : intervals + 1;
    const double step = decades / static_cast<double>(n - 1);

    PcSensitivity out;
    out.scales.resize(n);
    std::uint64_t nominal = 0;
    double nearest = INFINITY;
    for (std::uint64_t i = 0; i < n; ++i) {
        out.scales[i] = std::pow(10.0, first + step * static_cast<double>(i));
        // Distance is measured in the logarithm because the grid is spaced by ratio. From 0.3 to
        // 10 at 4 per decade, the third point is about 0.965 and becomes the nominal one.
        const double distance = std::fabs(std::log(out.scales[i]));
        if (distance < nearest) {
            nearest = distance;
            nominal = i;
        }
    }
    // Overwriting the nearest point, rather than inserting one, keeps n and the ascending order,
    // and makes the nominal Pc use the covariance unscaled.
    out.scales[nominal] = 1.0;

    const auto pc_at = [&](double k) {
        Mat3 scaled = c;
        for (double& value : scaled) value *= k;
        return foster_pc(r, v, scaled, radius, HBRShape::Circle);
    };
    out.probabilities.resize(n);
    // An evaluation takes microseconds (up to about a millisecond for a disc far wider than the
    // covariance), and a grid may hold a million of them.
    core::InterruptPoll poll(64);
    for (std::uint64_t i = 0; i < n; ++i) {
        poll();
        auto pc = pc_at(out.scales[i]);
        if (!pc.ok()) return Err{std::move(pc).error()};
        out.probabilities[i] = pc->probability;
    }
    out.nominal_probability = out.probabilities[nominal];

    std::uint64_t peak = 0;
    for (std::uint64_t i = 1; i < n; ++i) {
        if (out.probabilities[i] >= out.probabilities[peak]) peak = i;  // the later index wins ties
    }

    // Golden-section maximisation in k around the grid peak; a failed evaluation counts as 0.
    constexpr double kPhi = 0.6180339887498948;
    const auto f = [&](double k) {
        auto pc = pc_at(k);
        return pc.ok() ? pc->probability : 0.0;
    };
    // At either end of the grid the bracket has just one neighbour, so the peak itself serves as
    // the other limit.
    double a = out.scales[peak == 0 ? 0 : peak - 1];
    double b = out.scales[peak + 1 < n ? peak + 1 : n - 1];
    double x1 = b - kPhi * (b - a);
    double x2 = a + kPhi * (b - a);
    double f1 = f(x1);
    double f2 = f(x2);
    // Sixty cuts shrink the bracket by 0.618^60, to about 3e-13 of its first width.
    for (int i = 0; i < 60; ++i) {
        // A higher left probe discards everything above x2; otherwise, ties included, everything
        // below x1 goes, which leans towards larger scales as the grid scan does.
        if (f1 > f2) {
            b = x2;
            x2 = x1;
            f2 = f1;
            x1 = b - kPhi * (b - a);
            f1 = f(x1);
        } else {
            a = x1;
            x1 = x2;
            f1 = f2;
            x2 = a + kPhi * (b - a);
            f2 = f(x2);
        }
    }
    const bool lower = f1 >= f2;
    const double refined = lower ? f1 : f2;
    const double refined_scale = lower ? x1 : x2;
    // The grid peak is the fallback, so the reported maximum is never below a value on the curve,
    // even when evaluations in the search fail.
    if (refined >= out.probabilities[peak]) {
        out.max_probability = refined;
        out.max_probability_scale = refined_scale;
    } else {
        out.max_probability = out.probabilities[peak];
        out.max_probability_scale = out.scales[peak];
    }
    out.dilution = out.max_probability_scale < 1.0;
    return out;
}

}  // namespace velunor::events::probability_of_collision
