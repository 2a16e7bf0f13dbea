/*
 * Turns a geometry's parameters into a starting position and rotating-frame velocity in
 * Clohessy-Wiltshire motion, then hands them to one shared final step that builds the trajectory.
 * Positions are radial, in-track, cross-track in km, and n is in rad/s. Three geometries take
 * their start state straight from formulas and fly without impulses; the forced one solves a
 * two-point problem per leg and passes on the velocity jumps between legs. Bad durations and
 * unreachable vertices come back as errors, not exceptions. The closest-approach search of the
 * drift is separate and must describe the same motion as its insertion.
 */
#include "planning/rpo/family_insertion.hpp"

#include <Eigen/Dense>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "eop/epoch_numbers.hpp"
#include "eop/time_conversions.hpp"

namespace velunor::propagation::rpo {

using elements::CartesianState;
using elements::CartesianVector;
using targeting::ArrivalNotAfterInitial;
using targeting::TargetingError;
using targeting::UnreachableDirections;
using time::ModifiedJulianDate;
using time::TimeSpan;

namespace {

constexpr double kInsertionTwoPi = 6.283185307179586;
constexpr double kPi = 3.141592653589793;
// A phase window of about 210,000 radians (33,000 revolutions) at the 0.05 rad spacing.
constexpr std::uint64_t kMaximumClosestApproachSamples = std::uint64_t{1} << 22;

CartesianVector cartesian(const Eigen::Vector3d& v) { return {{v[0], v[1], v[2]}}; }

}  // namespace

namespace families {

Result<FamilyInsertion, TargetingError> insert_family(RelativeOrbitFamily family, double n,
                                                      const ModifiedJulianDate& epoch, const CartesianVector& position,
                                                      const CartesianVector& rotating_velocity, const TimeSpan& span,
                                                      std::span<const RelativeBurn> impulses) {
    const auto& r = position.inner;
    const auto& v = rotating_velocity.inner;
    // Adding the frame's rotation, n about cross-track crossed with the position, gives (-n y, n
    // x, 0). A perch at y = 1 km with n = 0.001 rad/s is at rest in the rotating frame, yet its
    // stored velocity is (-0.001, 0, 0) km/s. Callers must therefore pass rotating-frame
    // velocities, or the term is counted twice.
    const CartesianState state{epoch, position, CartesianVector{{v[0] - n * r[1], v[1] + n * r[0], v[2]}}, std::nullopt,
                               core::ReferenceFrame::RIC};
    auto trajectory = ClosedFormTrajectory::polygonal(state, n, impulses, time::add_span(epoch, span));
    if (!trajectory) return Err{std::move(trajectory).error()};
    return FamilyInsertion{family, std::move(trajectory).value()};
}

}  // namespace families

TimeSpan FMCParameters::natural_duration(double n) const noexcept { return TimeSpan::from_seconds(arc_span / n); }

TimeSpan FMCParameters::resolved_duration(double n) const noexcept {
    return duration ? *duration : natural_duration(n);
}

Result<FamilyInsertion, TargetingError> FMCParameters::insert(double n, const ModifiedJulianDate& epoch) const {
    const TimeSpan total = resolved_duration(n);
    const double total_s = time::in_seconds(total);
    const double legs = static_cast<double>(leg_count);
    const double leg_s = total_s / legs;
    // The negated test also catches NaN. A leg count of zero makes the quotient infinite or NaN
    // and stops here, before leg_count - 1 could wrap around in the reserve below.
    if (!(leg_s > 0.0) || !std::isfinite(leg_s)) return Err{TargetingError(ArrivalNotAfterInitial{total_s})};

    const double cos_a = std::cos(plane_angle);
    const double sin_a = std::sin(plane_angle);
    const auto vertex = [&](std::uint64_t j) {
        // With 8 legs over a full circle the vertices sit pi/4 apart. The plane angle only splits
        // the sine part between in-track and cross-track, so the distance stays at range.
        const double theta = (arc_span * static_cast<double>(j)) / legs;
        return Eigen::Vector3d(range * std::cos(theta), range * std::sin(theta) * cos_a,
                               range * std::sin(theta) * sin_a);
    };

    // One leg's transition blocks: every leg lasts the same time.
    const double tau = n * leg_s;
    // With the natural duration tau is arc_span / legs whatever n is. The four blocks map start
    // position and velocity to end position and velocity, with velocities in the rotating frame.
    const double s = std::sin(tau);
    const double c = std::cos(tau);
    Eigen::Matrix3d rr, rv, vr, vv;
    rr << 4.0 - 3.0 * c, 0.0, 0.0, 6.0 * (s - tau), 1.0, 0.0, 0.0, 0.0, c;
    rv << s, 2.0 * (1.0 - c), 0.0, -2.0 * (1.0 - c), 4.0 * s - 3.0 * tau, 0.0, 0.0, 0.0, s;
    rv /= n;
    vr << 3.0 * s, 0.0, 0.0, -6.0 * (1.0 - c), 0.0, 0.0, 0.0, 0.0, -s;
    vr *= n;
    vv << c, 2.0 * s, 0.0, -2.0 * s, 4.0 * c - 3.0, 0.0, 0.0, 0.0, c;

    const Eigen::JacobiSVD<Eigen::Matrix3d> svd(rv, Eigen::ComputeFullU | Eigen::ComputeFullV);
    const Eigen::Vector3d sigma = svd.singularValues();
    const TargetingError unreachable(UnreachableDirections{});
    if (!sigma.allFinite()) return Err{unreachable};
    // The minimum-norm least-squares inverse: directions below 1e-12 of the largest singular
    // value carry no control and are dropped rather than amplified.
    const double cutoff = 1e-12 * sigma[0];
    // One leg over a full natural circle shows why directions are dropped: at tau = 2 pi only the
    // in-track entry of rv, -6 pi / n, survives. From (R, 0, 0) back to itself q is (0, 12 pi R,
    // 0), so the departure is (0, -2 n R, 0), the drift-free velocity.
    Eigen::Vector3d w;
    for (int i = 0; i < 3; ++i) w[i] = sigma[i] > cutoff ? 1.0 / sigma[i] : 0.0;
    const Eigen::Matrix3d pseudo_inverse = svd.matrixV() * w.asDiagonal() * svd.matrixU().transpose();

    std::vector<RelativeBurn> impulses;
    impulses.reserve(leg_count - 1);
    const Eigen::Vector3d first = vertex(0);
    Eigen::Vector3d start = first;
    Eigen::Vector3d first_velocity = Eigen::Vector3d::Zero();
    Eigen::Vector3d arrival = Eigen::Vector3d::Zero();
    for (std::uint64_t k = 0; k < leg_count; ++k) {
        const Eigen::Vector3d end = vertex(k + 1);
        const Eigen::Vector3d q = end - rr * start;
        const Eigen::Vector3d departure = pseudo_inverse * q;
        // The pseudo-inverse returns an answer even when a dropped direction was needed, so the
        // leg is checked against its target. A NaN residual fails too.
        if (!((rv * departure - q).norm() <= 1e-9 * range)) return Err{unreachable};
        if (k == 0) {
            first_velocity = departure;
        } else {
            // Both velocities belong to the same vertex, so the rotation term cancels and the
            // difference is the same in either velocity convention. The first departure is the
            // insertion velocity itself, which leaves leg_count - 1 impulses.
            impulses.push_back(
                RelativeBurn{time::add_span(epoch, TimeSpan::from_seconds(static_cast<double>(k) * leg_s)),
                             cartesian(departure - arrival)});
        }
        arrival = vr * start + vv * departure;
        start = end;
    }
    return families::insert_family(RelativeOrbitFamily::FMC, n, epoch, cartesian(first), cartesian(first_velocity),
                                   total, impulses);
}

Result<FamilyInsertion, TargetingError> NMCParameters::insert(double n, const ModifiedJulianDate& epoch) const {
    const double a = in_track_semi_major_axis;
    const double phi = in_plane_phase;
    const double b = cross_track_amplitude;
    const double psi = cross_track_phase;
    const CartesianVector position{
        {(a * 0.5) * std::cos(phi), in_track_center_offset - a * std::sin(phi), b * std::cos(psi)}};
    // This is the time derivative of the position at the epoch. Its in-track part equals -2 n
    // times the radial position, the condition for no drift, so the two must change together.
    const CartesianVector velocity{{std::sin(phi) * (n * (a * -0.5)), -n * a * std::cos(phi), -n * b * std::sin(psi)}};
    const TimeSpan span = TimeSpan::from_seconds(revolutions * kInsertionTwoPi / n);
    return families::insert_family(RelativeOrbitFamily::NMC, n, epoch, position, velocity, span, {});
}

double DriftParameters::time_to_closest_approach(double n) const noexcept {
    return insertion_lead / std::abs(drift_rate(n));
}

Result<FamilyInsertion, TargetingError> DriftParameters::insert(double n, const ModifiedJulianDate& epoch) const {
    const double rate = drift_rate(n);
    const double t_ca = insertion_lead / std::abs(rate);
    // A zero radial offset gives a zero rate and an infinite or NaN time, and is refused here.
    if (!(t_ca > 0.0) || !std::isfinite(t_ca)) return Err{TargetingError(ArrivalNotAfterInitial{t_ca})};
    const double x0 = radial_offset;
    const double amplitude = radial_oscillation;
    const double b = cross_track_amplitude;
    // The phase is wound back so that at t_ca it reaches pi for a positive offset and 0 for a
    // negative one. With x0 = 2, A = 0.5 and L = 6, n t_ca is 2 rad; there x = 2 - 0.5 = 1.5 and y
    // = 6 - 3 * 2 = 0.
    const double theta0 = (x0 > 0.0 ? kPi : 0.0) - t_ca * n;
    // A positive offset drifts backwards, so it starts ahead of the target; a negative one starts
    // behind.
    const double y0 = x0 > 0.0 ? insertion_lead : -insertion_lead;
    const CartesianVector position{{x0 + amplitude * std::cos(theta0), y0 - (2.0 * amplitude) * std::sin(theta0),
                                    b * std::cos(theta0 + kPi / 2.0)}};
    const CartesianVector velocity{{std::sin(theta0) * (n * (-amplitude)),
                                    rate - std::cos(theta0) * (amplitude * 2.0 * n),
                                    (n * (-b)) * std::sin(theta0 + kPi / 2.0)}};
    return families::insert_family(RelativeOrbitFamily::Drift, n, epoch, position, velocity,
                                   TimeSpan::from_seconds(2.0 * t_ca), {});
}

double DriftParameters::cpa_range() const noexcept {
    const double x0 = radial_offset;
    const double a0 = std::abs(x0);
    const double amplitude = radial_oscillation;
    const double b = cross_track_amplitude;
    const double lead = insertion_lead;
    // The radial distance never falls below this difference, and at t_ca it is reached with the
    // other two axes at zero.
    if (a0 > amplitude) return a0 - amplitude;

    // The oscillation reaches the v-bar: search the pass in the phase u = n t, where n cancels.
    const double phase_ca = lead / (1.5 * a0);
    // The centre line moves 1.5 a0 per radian, so outside this window it is over 4A + 2 a0 away
    // in-track and the chaser over 2A + 2 a0. The pass already comes within A + a0 at phase_ca, so
    // the minimum cannot lie outside. With a0 = 0.5, A = 1 and L = 3, phase_ca is 4, the half
    // window 6.67, and clipping to the flown pass leaves 0 to 8.
    const double half_window = (4.0 * amplitude + 2.0 * a0) / (1.5 * a0);
    const double lo = std::max(phase_ca - half_window, 0.0);
    const double upper_edge = phase_ca + half_window;
    const double hi = std::isnan(upper_edge) ? 2.0 * phase_ca : std::min(2.0 * phase_ca, upper_edge);
    const double theta0 = (x0 > 0.0 ? kPi : 0.0) - phase_ca;
    const double y0 = x0 > 0.0 ? lead : -lead;
    const auto squared = [&](double u) {
        const double x = amplitude * std::cos(theta0 + u) + x0;
        const double y = y0 - u * 1.5 * x0 - 2.0 * amplitude * std::sin(theta0 + u);
        // The insertion's cross-track position has the opposite sign, which squaring removes.
        const double z = b * std::sin(theta0 + u);
        return x * x + y * y + z * z;
    };

    const double quotient = std::ceil((hi - lo) / 0.05);
    std::uint64_t count = 0;
    // Converting a double of 2^64 or more to the integer is undefined, so it saturates first. A
    // NaN fails both tests and leaves zero, which the clamp raises to one.
    if (quotient >= 18446744073709551616.0) {
        count = std::numeric_limits<std::uint64_t>::max();
    } else if (quotient > 0.0) {
        count = static_cast<std::uint64_t>(quotient);
    }
    // A pass is a few revolutions for any drift worth flying; an oscillation millions of times
    // its offset would ask for ever more samples, so the scan stops growing (it then spaces its
    // samples wider) rather than running without bound.
    count = std::clamp<std::uint64_t>(count, 1, kMaximumClosestApproachSamples);
    const double samples = static_cast<double>(count);
    std::uint64_t best = 0;
    double best_value = squared(lo);
    for (std::uint64_t i = 1; i <= count; ++i) {
        const double value = squared(lo + (hi - lo) * static_cast<double>(i) / samples);
        if (value < best_value) {
            best_value = value;
            best = i;
        }
    }
    const double h = (hi - lo) / samples;
    // The bracket covers one sample spacing on either side of the best sample, cut to the scanned
    // range at its ends.
    double lower = best == 0 ? lo : lo + h * (static_cast<double>(best) - 1.0);
    const double upper_sum = lo + h * (static_cast<double>(best) + 1.0);
    double upper = std::isnan(upper_sum) ? hi : std::min(hi, upper_sum);
    // Each step keeps two thirds of the bracket, so 120 steps shrink it by about 1e-21, beyond
    // double precision.
    for (int iteration = 0; iteration < 120; ++iteration) {
        const double third = (upper - lower) / 3.0;
        const double m1 = lower + third;
        const double m2 = upper - third;
        if (squared(m1) < squared(m2)) {
            upper = m2;
        } else {
            lower = m1;
        }
    }
    return std::sqrt(squared((lower + upper) * 0.5));
}

Result<FamilyInsertion, TargetingError> PerchParameters::insert(double n, const ModifiedJulianDate& epoch) const {
    return families::insert_family(RelativeOrbitFamily::Perch, n, epoch, CartesianVector{{0.0, in_track_offset, 0.0}},
                                   CartesianVector{}, hold_duration, {});
}

}  // namespace velunor::propagation::rpo
