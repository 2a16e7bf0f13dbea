/*
 * Estimates how likely a relative trajectory is to keep its gates under navigation and burn
 * execution errors. For each requirement, evaluation samples the gate margins, places the required
 * duration where the worst margin is largest, and turns margins there into z-scores with the
 * propagated covariance. The records of all requirements are then merged where strongly correlated
 * and composed into one probability. Placement queries share the sampling and placing steps but
 * stop before scoring. An epoch subtraction exception from these steps is caught at the model's
 * methods and returned as an error value.
 */
#include "planning/rpo/success_model.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "planning/targeting/epoch_seconds.hpp"
#include "eop/epoch_numbers.hpp"
#include "eop/time_conversions.hpp"

namespace velunor::propagation::rpo {

using elements::CartesianState;
using elements::CartesianVector;
using elements::Ephemeris;
using targeting::seconds_between;
using time::ModifiedJulianDate;

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
// As a margin, NaN means the gate could not be judged, and sampling gives up on the whole
// requirement when it meets one.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Records of a gate beyond this z-score after its binding one say nothing the binding one does
// not: Phi(5) misses 1 by 3e-7.
constexpr double kNearBindingZ = 5.0;
// Margins correlated above this count once in the composition.
constexpr double kMergeCorrelation = 0.9;

// Both ends count as covered. The test looks only at the first and last state, so it relies on the
// states being in ascending epoch order.
bool covers(const Ephemeris& chief, const ModifiedJulianDate& t) noexcept {
    return !chief.states.empty() && !(t < chief.states.front().epoch) && !(chief.states.back().epoch < t);
}

double norm(const std::array<double, 3>& a) noexcept { return std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]); }

}  // namespace

// ---------------------------------------------------------------------------------------------
// The model

RPOSuccessModel RPOSuccessModel::with_burns(std::vector<RelativeBurn> replacement) const {
    // The replacement takes the place of the whole burn list and is not appended to it; this model
    // stays unchanged.
    RPOSuccessModel copy = *this;
    copy.burns = std::move(replacement);
    return copy;
}

Result<Matrix6, SuccessError> RPOSuccessModel::get_covariance_at(const ModifiedJulianDate& epoch) const {
    try {
        const success::CovarianceWalk walk(dispersion, burns, reference_epoch, mean_motion);
        // Passing the same epoch twice asks for the ordinary covariance of one state, which takes
        // the mirrored, exactly symmetric path.
        return walk.covariance_at(epoch, epoch);
    } catch (const time::EpochSubtractionError& e) {
        return Err(SuccessError(EpochSubtraction{e.what()}));
    }
}

Result<RPOSuccess, SuccessError> RPOSuccessModel::evaluate(const RelativeTrajectory& trajectory,
                                                           const RPOConstraints& constraints,
                                                           std::span<const RPORequirement> requirements) const {
    // An empty ephemeris stands in for an absent chief, so later code needs no null test: it
    // covers no epoch, and any lighting gate then ends in a failed requirement.
    static const Ephemeris kNoChief{};
    const Ephemeris& arc = chief ? *chief : kNoChief;
    try {
        const success::CovarianceWalk walk(dispersion, burns, reference_epoch, mean_motion);
        std::vector<success::GateMarginRecord> records;
        for (const RPORequirement& requirement : requirements) {
            const success::GateList gates = success::enabled_gates(constraints, requirement.waypoint.has_value());
            // A requirement with no enabled gate adds no record, so it neither raises nor lowers
            // the result.
            if (gates.empty()) continue;
            auto samples = success::sample_requirement(step, arc, trajectory, constraints, requirement, gates);
            // Only an excessive sample count is an error here. A requirement that cannot be
            // sampled comes back as an empty optional, is passed on as a null list and is scored
            // as a failure.
            if (!samples) return Err(std::move(samples).error());
            const std::vector<success::RequirementSample>* list = samples->has_value() ? &**samples : nullptr;
            auto kept = success::score_requirement(walk, arc, requirement, gates, list);
            records.insert(records.end(), std::make_move_iterator(kept.begin()), std::make_move_iterator(kept.end()));
        }
        return success::compose_success(walk, std::move(records));
    } catch (const time::EpochSubtractionError& e) {
        return Err(SuccessError(EpochSubtraction{e.what()}));
    }
}

Result<std::optional<RPOWindow>, SuccessError> RPOSuccessModel::get_placement(const RelativeTrajectory& trajectory,
                                                                             const RPOConstraints& constraints,
                                                                             const RPORequirement& requirement) const {
    static const Ephemeris kNoChief{};
    const Ephemeris& arc = chief ? *chief : kNoChief;
    try {
        const success::GateList gates = success::enabled_gates(constraints, requirement.waypoint.has_value());
        auto samples = success::sample_requirement(step, arc, trajectory, constraints, requirement, gates);
        if (!samples) return Err(std::move(samples).error());
        // No samples means no placement, which is a valid answer and not an error.
        if (!samples->has_value() || (*samples)->empty()) return std::optional<RPOWindow>{};
        const auto& list = **samples;
        const auto [first, last] = success::place_requirement(list, requirement.required_duration);
        // The window starts and ends on sample epochs, so it can run longer than the required
        // duration by part of a sample spacing.
        return std::optional<RPOWindow>(RPOWindow{list[first].epoch, list[last].epoch});
    } catch (const time::EpochSubtractionError& e) {
        return Err(SuccessError(EpochSubtraction{e.what()}));
    }
}

namespace success {

// ---------------------------------------------------------------------------------------------
// Covariance

CovarianceWalk::CovarianceWalk(const RPODispersion& dispersion, std::span<const RelativeBurn> burns,
                               const ModifiedJulianDate& reference_epoch, double mean_motion)
    : fraction_(std::isfinite(dispersion.execution_fraction) ? std::abs(dispersion.execution_fraction) : 0.0),
      reference_(reference_epoch),
      n_(mean_motion) {
    // Squared here once, since the covariance sum needs variances. Without sigmas the optional
    // stays empty and the navigation term is left out.
    if (dispersion.navigation_sigmas) {
        const auto& s = *dispersion.navigation_sigmas;
        variances_ = std::array<double, 3>{s.radial * s.radial, s.in_track * s.in_track, s.cross_track * s.cross_track};
    }
    burns_.reserve(burns.size());
    // The direction of a burn is dropped because its execution error is spread equally over the
    // three axes.
    for (const RelativeBurn& b : burns) burns_.emplace_back(b.epoch, elements::magnitude(b.delta_v));
    // A fixed epoch order gives a fixed order of summation, so the rounding does not depend on how
    // the burns were listed, except among burns at one epoch.
    std::stable_sort(burns_.begin(), burns_.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
}

// Turns the Clohessy-Wiltshire transition matrix into one for velocities that include the frame's
// rotation term W r. With n = 0.001 and position (1, 0, 0), that term is (0, 0.001, 0). For zero
// elapsed time the two multiplications cancel and the identity comes back: psi[4][0] becomes n and
// then n - n = 0.
Matrix6 CovarianceWalk::transition(double elapsed) const noexcept {
    // Phi in blocks [[A, B], [C, D]]; with M = [[I, 0], [W, I]] and N = [[I, 0], [-W, I]],
    // M Phi N = [[A - B W, B], [W A + C - (W B + D) W, W B + D]], W = [[0, -n, 0], [n, 0, 0], 0].
    const targeting::ClohessyWiltshireModel model{n_};
    const Matrix6 phi = model.state_transition_matrix(elapsed);
    const double n = n_;
    // (X W) for a 3x3 block X at rows r0, cols c0 of phi: column 0 = n X[:,1], column 1 = -n X[:,0].
    Matrix6 psi{};
    for (int r = 0; r < 6; ++r) {
        for (int c = 0; c < 6; ++c) psi[r][c] = phi[r][c];
    }
    // Left multiplication by M: velocity rows += W * position rows.
    for (int c = 0; c < 6; ++c) {
        // Reads the position rows from phi; the same rows of psi are still equal to them at this
        // point.
        psi[3][c] += -n * phi[1][c];
        psi[4][c] += n * phi[0][c];
    }
    // Right multiplication by N: position columns -= (velocity columns) W.
    for (int r = 0; r < 6; ++r) {
        // These must come from psi, not phi: the lower rows already hold W B + D, and using D
        // alone would lose the W B W term. Columns 3 and 4 are not written in this loop, so the
        // order of rows does not matter.
        const double v0 = psi[r][3];
        const double v1 = psi[r][4];
        psi[r][0] -= n * v1;
        psi[r][1] -= -n * v0;
    }
    return psi;
}

// Sums Psi(a) D Psi(b)^T over the error sources, where D is the diagonal of a source's variances.
// Rows belong to epoch a and columns to epoch b, so for different epochs swapping the arguments
// transposes the result. Margins at two times are correlated through this matrix.
Matrix6 CovarianceWalk::covariance_at(const ModifiedJulianDate& a, const ModifiedJulianDate& b) const {
    Matrix6 c{};
    const bool same = a == b;
    // Only some columns of each transition meet a non-zero block: the position columns for the
    // navigation covariance, the velocity columns for an execution error.
    // With one epoch twice the result is symmetric by construction: the upper triangle is
    // formed and mirrored.
    const auto accumulate = [&c, same](const Matrix6& pa, const Matrix6& pb, int first_column, const double* weights) {
        for (int r = 0; r < 6; ++r) {
            for (int k = same ? r : 0; k < 6; ++k) {
                double sum = 0.0;
                for (int i = 0; i < 3; ++i) sum += pa[r][first_column + i] * weights[i] * pb[k][first_column + i];
                c[r][k] += sum;
            }
        }
    };
    if (variances_) {
        // Navigation errors are given at the reference epoch, so the elapsed time is negative for
        // an epoch before it.
        const Matrix6 pa = transition(seconds_between(a, reference_));
        const Matrix6 pb = same ? pa : transition(seconds_between(b, reference_));
        accumulate(pa, pb, 0, variances_->data());
    }
    for (const auto& [epoch, magnitude] : burns_) {
        // An execution error is shared by both states only if the burn happened at or before both
        // epochs. A burn exactly at an epoch counts.
        if (a < epoch || b < epoch) continue;
        const double sigma = magnitude * fraction_;
        // The total variance is divided equally among the axes: a burn of 0.003 km/s with fraction
        // 0.01 has sigma 3e-5, so each axis gets 9e-10 / 3 = 3e-10.
        const double q = sigma * sigma / 3.0;
        if (q == 0.0) continue;
        const double weights[3] = {q, q, q};
        const Matrix6 pa = transition(seconds_between(a, epoch));
        const Matrix6 pb = same ? pa : transition(seconds_between(b, epoch));
        accumulate(pa, pb, 3, weights);
    }
    if (same) {
        for (int r = 1; r < 6; ++r) {
            for (int k = 0; k < r; ++k) c[r][k] = c[k][r];
        }
    }
    return c;
}

// ---------------------------------------------------------------------------------------------
// Gates

GateList enabled_gates(const RPOConstraints& c, bool has_waypoint) noexcept {
    // The position of a gate in this list is also its index in every sample's margins, so sampling
    // and scoring must use the same list. The first entry also names the record of a requirement
    // that cannot be sampled.
    GateList list;
    const auto add = [&list](SuccessGate g) { list.codes[list.count++] = g; };
    // The negated comparisons keep a gate enabled when its limit is NaN. Its margin is then NaN
    // too, and the requirement fails instead of silently losing the gate. A minimum of 0 or an
    // infinite maximum switches the gate off.
    if (!(c.minimum_range <= 0.0)) add(SuccessGate::MinimumRange);
    if (!(c.maximum_range >= kInf)) add(SuccessGate::MaximumRange);
    if (!(c.maximum_range_rate >= kInf)) add(SuccessGate::MaximumRangeRate);
    if (!(c.minimum_sun_angle <= 0.0)) add(SuccessGate::MinimumSunAngle);
    if (!c.allow_target_eclipse) add(SuccessGate::TargetEclipse);
    if (!c.allow_sensor_eclipse) add(SuccessGate::SensorEclipse);
    if (has_waypoint) add(SuccessGate::VisitTolerance);
    return list;
}

// Zero or more means the gate is met, in the gate's own unit; NaN means it cannot be judged. With
// a minimum range of 0.2 and a separation of 0.5 the margin is 0.3.
double gate_margin(SuccessGate gate, const RPOConstraints& c, const InspectionWaypoint* waypoint,
                   const CartesianState& state, const std::optional<RPOIllumination>& light) noexcept {
    const auto& r = state.position.inner;
    switch (gate) {
        case SuccessGate::MinimumRange: return norm(r) - c.minimum_range;
        case SuccessGate::MaximumRange: return c.maximum_range - norm(r);
        case SuccessGate::MaximumRangeRate: {
            const double rho2 = r[0] * r[0] + r[1] * r[1] + r[2] * r[2];
            // The line of sight has no direction at zero separation, so the range rate is
            // undefined there.
            if (!state.velocity || rho2 == 0.0) return kNaN;
            const auto& v = state.velocity->inner;
            const double rho = std::sqrt(rho2);
            // The absolute value limits closing and opening alike. For r = (3, 4, 0) and v =
            // (0.01, 0, 0) the rate is 0.03 / 5 = 0.006, and a limit of 0.01 leaves 0.004.
            return c.maximum_range_rate - std::abs(r[0] * v[0] + r[1] * v[1] + r[2] * v[2]) / rho;
        }
        case SuccessGate::MinimumSunAngle: return light ? light->sun_angle - c.minimum_sun_angle : kNaN;
        case SuccessGate::TargetEclipse: return light ? light->target_eclipse_margin : kNaN;
        case SuccessGate::SensorEclipse: return light ? light->sensor_eclipse_margin : kNaN;
        case SuccessGate::VisitTolerance: {
            if (!waypoint) return kNaN;
            const auto& w = waypoint->viewpoint.inner;
            return waypoint->tolerance - norm({r[0] - w[0], r[1] - w[1], r[2] - w[2]});
        }
    }
    return kNaN;
}

// Partial derivatives of the gate margin by position (entries 0 to 2) and velocity (3 to 5). All
// zeros means the margin is treated as unaffected by state errors; score_margin then gets a sigma
// of 0 and decides by the margin's sign alone.
std::array<double, 6> margin_gradient(SuccessGate gate, const Ephemeris& chief, const InspectionWaypoint* waypoint,
                                      const CartesianState& state, const ModifiedJulianDate& epoch) {
    std::array<double, 6> g{};
    const auto& r = state.position.inner;
    const double rho2 = r[0] * r[0] + r[1] * r[1] + r[2] * r[2];
    switch (gate) {
        case SuccessGate::MinimumRange:
        case SuccessGate::MaximumRange: {
            if (!(rho2 > 0.0)) return g;
            // Moving outward raises the minimum-range margin and lowers the maximum-range margin.
            const double sign = gate == SuccessGate::MinimumRange ? 1.0 : -1.0;
            const double rho = std::sqrt(rho2);
            for (int i = 0; i < 3; ++i) g[i] = sign * r[i] / rho;
            return g;
        }
        case SuccessGate::MaximumRangeRate: {
            if (!(rho2 > 0.0) || !state.velocity) return g;
            const auto& v = state.velocity->inner;
            const double rho = std::sqrt(rho2);
            const double rate = (r[0] * v[0] + r[1] * v[1] + r[2] * v[2]) / rho;
            // The margin is the limit minus |rate|, so its slope by rate is +1 while closing and
            // -1 while opening. At a rate of exactly 0, where |rate| has a kink, -1 is used.
            const double w = rate < 0.0 ? 1.0 : -1.0;
            for (int i = 0; i < 3; ++i) {
                // The bracket is the velocity across the line of sight. For r = (3, 4, 0) and v =
                // (0.01, 0, 0) it is (0.0064, -0.0048, 0), so with w = -1 the position part is
                // (-0.00128, 0.00096, 0) and the velocity part (-0.6, -0.8, 0).
                g[i] = w * (v[i] - rate * r[i] / rho) / rho;
                g[3 + i] = w * r[i] / rho;
            }
            return g;
        }
        case SuccessGate::MinimumSunAngle:
        case SuccessGate::SensorEclipse: {
            if (!covers(chief, epoch)) return g;
            const auto chief_state = chief.get_state_at_epoch(epoch);
            if (!chief_state) return g;
            // The frame depends on the epoch and the chief, not on the chaser, so one frame serves
            // all six shifted positions below.
            const auto frame = LightingFrame::at_epoch(epoch, *chief_state);
            if (!frame) return g;
            // The step scales with the range, and the floor keeps it from vanishing near the
            // chief: a range of 0.5 gives 0.0005, while 0.0001 would give 1e-7 and is raised to
            // 1e-6.
            const double h = std::max(0.001 * std::sqrt(rho2), 1e-6);
            const auto f = [&](const CartesianVector& p) {
                const RPOIllumination light = RPOIllumination::from_lighting_frame(*frame, p);
                return gate == SuccessGate::MinimumSunAngle ? light.sun_angle : light.sensor_eclipse_margin;
            };
            for (int i = 0; i < 3; ++i) {
                CartesianVector plus = state.position;
                CartesianVector minus = state.position;
                plus.inner[i] += h;
                minus.inner[i] -= h;
                const double d = (f(plus) - f(minus)) / (2.0 * h);
                // A difference that is not finite is dropped to 0 so that it cannot spoil the
                // whole sigma. The velocity entries stay 0, since the lighting function takes only
                // a position.
                g[i] = std::isfinite(d) ? d : 0.0;
            }
            return g;
        }
        // This margin is taken as independent of the chaser's state, so the gate scores as either
        // certain or impossible.
        case SuccessGate::TargetEclipse: return g;
        case SuccessGate::VisitTolerance: {
            if (!waypoint) return g;
            const auto& w = waypoint->viewpoint.inner;
            const std::array<double, 3> d{r[0] - w[0], r[1] - w[1], r[2] - w[2]};
            const double d2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
            // Exactly at the viewpoint the distance has no direction, so the gradient is left at
            // zero.
            if (!(d2 > 0.0)) return g;
            const double length = std::sqrt(d2);
            // The unit vector points from the chaser to the viewpoint, because moving closer
            // raises the margin.
            for (int i = 0; i < 3; ++i) g[i] = -d[i] / length;
            return g;
        }
    }
    return g;
}

// ---------------------------------------------------------------------------------------------
// Distribution functions

double normal_cdf(double z) noexcept {
    const double x = z * 0.7071067811865476;
    double erf = 0.0;
    if (std::isnan(x)) return kNaN;
    if (x == 0.0) {
        erf = 0.0;
    } else if (std::abs(x) >= 6.0) {
        // Here erf differs from 1 by less than a double can show. Beyond |z| of about 8.49 the
        // result is therefore exactly 0 or 1, and compose_probability must be ready for an exact
        // 0.
        erf = x > 0.0 ? 1.0 : -1.0;
    } else {
        const double two_x2 = 2.0 * x * x;
        double term = two_x2 / 3.0;  // k = 1
        double sum = 1.0 + term;
        for (int k = 2; k <= 501 && term > 1e-18 * sum; ++k) {
            term *= two_x2 / (2.0 * k + 1.0);
            sum += term;
        }
        const double s = std::abs(x) * sum;
        // The series runs on |x|, so the sign is put back here, and the minimum stops rounding
        // from pushing erf above 1.
        erf = std::copysign(std::min(1.0, s * std::exp(-x * x) * 1.1283791670955126), x);
    }
    return (1.0 + erf) / 2.0;
}

// Probability that two standard normal values with correlation r stay at or below h and k. It adds
// to the independent product an integral over the angle from 0 to asin(r). For h = k = 0 and r =
// 0.5 the integrand is 1, so the result is 1/4 + (pi/6) / (2 pi) = 1/3.
double bivariate_normal_cdf(double h, double k, double r) noexcept {
    // Minus infinity is tested before plus infinity, so a certain failure paired with a certain
    // success gives 0. NaN also gives 0, the pessimistic answer.
    if (std::isnan(r) || std::isnan(h) || std::isnan(k) || h == -kInf || k == -kInf) return 0.0;
    if (h == kInf) return normal_cdf(k);
    if (k == kInf) return normal_cdf(h);
    // Near full correlation the cosine in the integrand goes to 0, so the limiting formulas are
    // used: the smaller bound decides for +1, and only the overlap of the two events remains for
    // -1.
    if (r >= 0.9999) return normal_cdf(std::min(h, k));
    if (r <= -0.9999) return std::max(0.0, normal_cdf(h) + normal_cdf(k) - 1.0);
    constexpr int kIntervals = 128;
    const double top = std::asin(r);
    const double width = top * 0.0078125;
    const double hk = h * k;
    const double sum2 = h * h + k * k;
    const auto f = [&](double theta) {
        const double cs = std::cos(theta);
        return std::exp(-(sum2 - 2.0 * hk * std::sin(theta)) / (2.0 * cs * cs));
    };
    // Simpson's rule with weights 1, 4, 2, ..., 4, 1, which needs an even number of intervals. The
    // width is 1/128 of the angle, so changing one constant means changing both. For negative r
    // the width is negative and the integral lowers the product.
    double integral = f(0.0) + f(top);
    for (int i = 1; i < kIntervals; ++i) integral += (i % 2 == 1 ? 4.0 : 2.0) * f(width * i);
    integral *= width / 3.0;
    const double p = normal_cdf(h) * normal_cdf(k) + integral / (2.0 * std::numbers::pi);
    return std::clamp(p, 0.0, 1.0);
}

// ---------------------------------------------------------------------------------------------
// One margin

RPOGateMargin GateMarginRecord::public_fields() const {
    return {requirement, epoch, std::string(gate_text(gate)), margin, sigma, z_score, probability};
}

// Linearises the margin around the sampled state: its variance is g^T P g, with P the covariance
// at the sample's epoch. The index must be the gate's position in the list used for sampling. A
// margin of 0.3 with sigma 0.1 gives z = 3 and a probability of about 0.9987.
GateMarginRecord score_margin(SuccessGate gate, std::size_t index, const Ephemeris& chief,
                              const RPORequirement& requirement, const RequirementSample& sample, const Matrix6& p) {
    GateMarginRecord record;
    record.requirement = requirement.label;
    record.epoch = sample.epoch;
    record.gate = gate;
    record.margin = sample.margins[index];
    const InspectionWaypoint* waypoint = requirement.waypoint ? &*requirement.waypoint : nullptr;
    record.gradient = margin_gradient(gate, chief, waypoint, sample.state, sample.epoch);
    const auto& g = record.gradient;
    double s2 = 0.0;
    for (int i = 0; i < 6; ++i) {
        double row = 0.0;
        for (int j = 0; j < 6; ++j) row += p[i][j] * g[j];
        s2 += g[i] * row;
    }
    // Rounding can leave a tiny negative variance; it is treated as no uncertainty, as is one that
    // is not finite.
    record.sigma = (s2 > 0.0 && std::isfinite(s2)) ? std::sqrt(s2) : 0.0;
    if (record.sigma > 0.0) {
        record.z_score = record.margin / record.sigma;
        record.probability = std::isnan(record.z_score) ? 0.0 : normal_cdf(record.z_score);
    } else if (record.margin >= 0.0) {
        record.z_score = kInf;
        record.probability = 1.0;
    } else {
        record.z_score = -kInf;
        record.probability = 0.0;
    }
    return record;
}

// Correlation of two margins, g_a^T C g_b / (sigma_a sigma_b), where C relates the states at the
// two epochs. A margin without uncertainty correlates with nothing, so independent_margins does
// not absorb it through its correlation.
double margin_correlation(const CovarianceWalk& walk, const GateMarginRecord& a, const GateMarginRecord& b) {
    if (!(a.sigma > 0.0) || !(b.sigma > 0.0)) return 0.0;
    const Matrix6 c = walk.covariance_at(a.epoch, b.epoch);
    double sum = 0.0;
    for (int i = 0; i < 6; ++i) {
        double row = 0.0;
        for (int j = 0; j < 6; ++j) row += c[i][j] * b.gradient[j];
        sum += a.gradient[i] * row;
    }
    const double r = sum / (a.sigma * b.sigma);
    if (!std::isfinite(r)) return 0.0;
    return std::clamp(r, -1.0, 1.0);
}

// Keeps a record only if no record kept before it is strongly correlated with it. The input should
// be ascending by z-score, so that the more critical record of a group represents it. Strong
// negative correlation does not merge, because such margins fail in opposite cases.
std::vector<const GateMarginRecord*> independent_margins(const CovarianceWalk& walk,
                                                         std::span<const GateMarginRecord> records) {
    std::vector<const GateMarginRecord*> kept;
    kept.reserve(records.size());
    for (const GateMarginRecord& record : records) {
        bool absorbed = false;
        for (const GateMarginRecord* earlier : kept) {
            if (margin_correlation(walk, *earlier, record) > kMergeCorrelation) {
                absorbed = true;
                break;
            }
        }
        if (!absorbed) kept.push_back(&record);
    }
    return kept;
}

// Multiplies the first probability by one factor per further record: the smallest P(k | j) over
// the earlier records j, from the bivariate distribution. Two uncorrelated records with 0.9 and
// 0.8 give 0.72 / 0.9 = 0.8 and a product of 0.72; positive correlation raises the factor.
double compose_probability(const CovarianceWalk& walk, std::span<const GateMarginRecord* const> reps) {
    if (reps.empty()) return 1.0;
    double p = reps[0]->probability;
    for (std::size_t k = 1; k < reps.size(); ++k) {
        double ck = 1.0;
        for (std::size_t j = 0; j < k; ++j) {
            // Guards the division below; one impossible margin makes the whole product 0 anyway.
            if (reps[j]->probability <= 0.0) return 0.0;
            const double rho = margin_correlation(walk, *reps[j], *reps[k]);
            const double ratio =
                std::clamp(bivariate_normal_cdf(reps[j]->z_score, reps[k]->z_score, rho) / reps[j]->probability, 0.0,
                           1.0);
            if (ratio < ck) ck = ratio;  // a NaN ratio never wins
        }
        p *= ck;
    }
    return std::clamp(p, 0.0, 1.0);
}

// ---------------------------------------------------------------------------------------------
// Requirements

Result<std::optional<std::vector<RequirementSample>>, SuccessError> sample_requirement(
    const time::TimeSpan& step, const Ephemeris& chief, const RelativeTrajectory& trajectory,
    const RPOConstraints& constraints, const RPORequirement& requirement, const GateList& gates) {
    using Samples = std::optional<std::vector<RequirementSample>>;
    const double span = seconds_between(requirement.end_epoch, requirement.start_epoch);
    const double h = time::in_seconds(step);
    // A negative or undefined span or an unusable step yields no samples, which is scored as a
    // failure. A span of 0 is allowed.
    if (!(span >= 0.0) || span == kInf || !(h > 0.0) || h == kInf) return Samples{};
    const double quotient = std::ceil(span / h);
    constexpr double kCountLimit = 18446744073709551616.0;  // 2^64
    // Converting a double at or above 2^64 to an integer is undefined, so the count saturates
    // first; the increment below avoids wrapping for the same reason.
    std::uint64_t count = quotient >= kCountLimit ? std::numeric_limits<std::uint64_t>::max()
                                                  : static_cast<std::uint64_t>(quotient);
    // A span of 0 still gets one interval, so both of its samples fall on the start epoch.
    count = std::max<std::uint64_t>(count, 1);
    const std::uint64_t total = count == std::numeric_limits<std::uint64_t>::max() ? count : count + 1;
    // Checked before the reservation below, so an oversized request costs no memory.
    if (total > kMaximumRequirementSamples) {
        return Err(SuccessError(TooManySamples{requirement.label, total, h}));
    }
    const auto bounds = trajectory.segment_boundaries();
    if (bounds.size() < 2) return Samples{};
    bool lighting = false;
    for (SuccessGate g : gates.view()) {
        lighting = lighting || g == SuccessGate::MinimumSunAngle || g == SuccessGate::TargetEclipse ||
                   g == SuccessGate::SensorEclipse;
    }
    const InspectionWaypoint* waypoint = requirement.waypoint ? &*requirement.waypoint : nullptr;
    std::vector<RequirementSample> samples;
    samples.reserve(static_cast<std::size_t>(total));
    for (std::uint64_t k = 0; k <= count; ++k) {
        // Samples divide the span evenly, so their spacing does not exceed the step apart from
        // rounding: 100 s at a 30 s step gives 4 intervals and 5 samples, 25 s apart.
        const double offset = span * static_cast<double>(k) / static_cast<double>(count);
        const ModifiedJulianDate t = time::add_span(requirement.start_epoch, time::TimeSpan::from_seconds(offset));
        // An epoch on an inner boundary belongs to the later segment, and one at or past the last
        // boundary is held in the last. With boundaries 0, 10 and 20, epoch 10 falls in segment 1,
        // and epoch 20 gives index 2, limited to 1.
        const auto after = std::upper_bound(bounds.begin() + 1, bounds.end(), t);
        const std::size_t segment = std::min<std::size_t>(static_cast<std::size_t>(after - (bounds.begin() + 1)),
                                                          bounds.size() - 2);
        auto state = trajectory.relative_state_at(segment, t);
        if (!state) return Samples{};
        std::optional<RPOIllumination> light;
        if (lighting && covers(chief, t)) {
            if (const auto chief_state = chief.get_state_at_epoch(t)) {
                light = RPOIllumination::at_epoch(t, *chief_state, state->position);
            }
        }
        // The state is moved away here, so the lighting has to be worked out before this and the
        // margins must read sample.state.
        RequirementSample sample{std::move(*state), t, {}, gates.count};
        for (std::size_t p = 0; p < gates.count; ++p) {
            const double m = gate_margin(gates.codes[p], constraints, waypoint, sample.state, light);
            // One margin that cannot be judged voids the whole requirement; skipping the sample
            // would hide a gap.
            if (std::isnan(m)) return Samples{};
            sample.margins[p] = m;
        }
        samples.push_back(std::move(sample));
    }
    return Samples{std::move(samples)};
}

// Finds the window of at least the required duration whose lowest margin over all gates is
// highest. Needs at least one sample, in ascending epoch order; both callers test for an empty
// list first.
std::pair<std::size_t, std::size_t> place_requirement(std::span<const RequirementSample> samples,
                                                      const time::TimeSpan& required_duration) {
    const std::size_t last = samples.size() - 1;
    double c = time::in_seconds(required_duration);
    // An unusable duration counts as 0, and each window is then a single sample.
    if (!(c > 0.0) || c == kInf) c = 0.0;
    if (c >= seconds_between(samples[last].epoch, samples[0].epoch)) return {0, last};

    std::vector<double> folded(samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i) {
        // Without gates the folded margin stays infinite everywhere, so the first window that is
        // long enough wins.
        double m = kInf;
        for (std::size_t p = 0; p < samples[i].count; ++p) {
            const double v = samples[i].margins[p];
            if (!std::isnan(v) && v < m) m = v;
        }
        folded[i] = m;
    }
    // Window minimum over a sliding range whose both ends only advance: a queue of indices whose
    // folded margins increase from front to back.
    std::vector<std::size_t> queue(samples.size());
    // The live queue is the part from head up to tail. Each index is pushed once, so an array as
    // long as the sample list cannot overflow.
    std::size_t head = 0;
    std::size_t tail = 0;
    std::size_t next = 0;
    std::pair<std::size_t, std::size_t> best{0, last};
    double best_worth = -kInf;
    std::size_t j = 0;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        j = std::max(j, i);
        while (j < last && seconds_between(samples[j].epoch, samples[i].epoch) < c) ++j;
        // If the samples left after i are too short, they are too short for each later start as
        // well.
        if (seconds_between(samples[j].epoch, samples[i].epoch) < c) break;
        // An earlier entry with an equal or larger margin is dropped, because the new index stays
        // in the window longer and is at least as low. The front is thus the window's minimum.
        for (; next <= j; ++next) {
            while (tail > head && folded[queue[tail - 1]] >= folded[next]) --tail;
            queue[tail++] = next;
        }
        while (head < tail && queue[head] < i) ++head;
        // The window always contains its own end, which is in the queue.
        const double worth = folded[queue[head]];
        // The strict test keeps the earliest of equally good windows. With folded margins 5, 2, 4,
        // 6, 3 at 10 s spacing and 10 s required, the window minima are 2, 2, 4 and 3, so samples
        // 2 to 3 win.
        if (worth > best_worth) {
            best_worth = worth;
            best = {i, j};
        }
    }
    return best;
}

// NaN has no place in the order and would break the sort's requirements, so each NaN stays put and
// only the runs between them are sorted: 3, 1, NaN, 2, 0 becomes 1, 3, NaN, 0, 2. Equal scores
// keep their order.
void sort_by_z_score(std::vector<GateMarginRecord>& records) {
    const auto by_z = [](const GateMarginRecord& a, const GateMarginRecord& b) { return a.z_score < b.z_score; };
    auto run = records.begin();
    while (run != records.end()) {
        const auto barrier = std::find_if(run, records.end(), [](const GateMarginRecord& r) { return std::isnan(r.z_score); });
        std::stable_sort(run, barrier, by_z);
        run = barrier == records.end() ? barrier : barrier + 1;
    }
}

std::vector<GateMarginRecord> score_requirement(const CovarianceWalk& walk, const Ephemeris& chief,
                                                const RPORequirement& requirement, const GateList& gates,
                                                const std::vector<RequirementSample>* samples) {
    std::vector<GateMarginRecord> kept;
    if (gates.empty()) return kept;
    if (!samples || samples->empty()) {
        // One record with probability 0 is enough to bring the composed result to 0. It is
        // binding, so it also shows up among the reported gates.
        GateMarginRecord failing;
        failing.requirement = requirement.label;
        failing.epoch = requirement.start_epoch;
        failing.gate = gates.codes[0];
        failing.margin = kNaN;
        failing.sigma = 0.0;
        failing.z_score = -kInf;
        failing.probability = 0.0;
        failing.binding = true;
        kept.push_back(std::move(failing));
        return kept;
    }
    const auto& list = *samples;
    const auto [i0, i1] = place_requirement(list, requirement.required_duration);
    const std::size_t delta = i1 - i0;

    std::vector<std::pair<std::size_t, Matrix6>> cache;
    // At most nine evenly spread indices are shared by all gates, plus one worst index per gate.
    // With this capacity the vector does not reallocate, and references handed out by the lambda
    // stay valid.
    cache.reserve(gates.count + 9);
    const auto covariance = [&](std::size_t index) -> const Matrix6& {
        for (const auto& entry : cache) {
            if (entry.first == index) return entry.second;
        }
        cache.emplace_back(index, walk.covariance_at(list[index].epoch, list[index].epoch));
        return cache.back().second;
    };

    std::vector<GateMarginRecord> gate_records;
    gate_records.reserve(10);
    for (std::size_t p = 0; p < gates.count; ++p) {
        std::size_t worst = i0;
        for (std::size_t i = i0 + 1; i <= i1; ++i) {
            // The strict comparison keeps the earliest of equally low margins.
            if (list[i].margins[p] < list[worst].margins[p]) worst = i;
        }
        std::array<std::size_t, 10> points{};
        // The lowest margin need not have the lowest z-score, because sigma changes along the
        // window, so nine spread points are scored too. From i0 = 4 with delta = 20 they are 4, 6,
        // 9, 11, 14, 16, 19, 21 and 24.
        for (std::size_t k = 0; k <= 8; ++k) points[k] = i0 + delta * k / 8;
        points[9] = worst;
        // Short windows repeat indices, and std::unique removes only neighbouring duplicates, so
        // the sort must come first.
        std::sort(points.begin(), points.end());
        const auto end = std::unique(points.begin(), points.end());
        gate_records.clear();
        for (auto it = points.begin(); it != end; ++it) {
            gate_records.push_back(score_margin(gates.codes[p], p, chief, requirement, list[*it], covariance(*it)));
        }
        sort_by_z_score(gate_records);
        // After the sort the front record stands for this gate; it must be marked before it is
        // moved out.
        gate_records.front().binding = true;
        kept.push_back(std::move(gate_records.front()));
        for (std::size_t k = 1; k < gate_records.size(); ++k) {
            // The scores ascend, so the remaining records can be skipped after the first one past
            // the limit.
            if (gate_records[k].z_score > kNearBindingZ) break;
            kept.push_back(std::move(gate_records[k]));
        }
    }
    return kept;
}

RPOSuccess compose_success(const CovarianceWalk& walk, std::vector<GateMarginRecord> records) {
    RPOSuccess result;
    if (records.empty()) return result;
    // Records arrive grouped by requirement and gate. Sorting them together puts the most critical
    // first, which the merging step below depends on.
    sort_by_z_score(records);
    // These are pointers into records, so the vector must not be sorted or resized while they are
    // in use.
    const auto representatives = independent_margins(walk, records);
    result.probability = compose_probability(walk, representatives);
    for (const GateMarginRecord& record : records) {
        // Near-binding records affect only the probability; the reported list holds the binding
        // ones, in the sorted order.
        if (record.binding) result.gates.push_back(record.public_fields());
    }
    return result;
}

}  // namespace success
}  // namespace velunor::propagation::rpo
