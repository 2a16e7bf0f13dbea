// Motion models of one object across one sensor's sky over a short arc: a great circle through the
// observed directions and the along-track angle as a linear or quadratic polynomial of time. The
// fit is closed-form (at most a 3 × 3 normal matrix), robust in its scatter estimate, and carries
// what a gate needs to judge a further observation or another arc: prediction, leverage, scatter
// along and across the track, and the arc's extent. The RegimeCascade tracker refits and gates
// with it, and the UCT candidate grouping compares tracklets with it.
//
// Degenerate input gives no fit, residual or model; only building the samples fails (a missing
// angle, or an epoch difference across time systems without the tables).
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "elements/observation.hpp"
#include "estimation/tracklet_fit.hpp"

namespace velunor::estimation {

using MotionVector = std::array<double, 3>;

// Per-observation inputs of the fits, indexed by position.
struct MotionSamples {
    std::vector<double> times;             // seconds from a common time origin
    std::vector<MotionVector> directions;  // unit lines of sight (cos δ cos α, cos δ sin α, sin δ)
    std::vector<double> noise;             // angular 1σ of the sensor, one arcsecond when not usable [rad]

    [[nodiscard]] std::size_t size() const noexcept { return times.size(); }
};

struct GreatCircleMotionFit {
    MotionVector pole{};             // unit normal of the fitted great circle
    MotionVector reference_axis{};   // in the circle's plane, towards the last fitted observation
    MotionVector quadrature_axis{};  // pole × reference_axis
    double reference_time = 0.0;     // time of the last fitted observation [s]
    std::size_t observation_count = 0;
    std::size_t coefficient_count = 0;  // 2 (linear) or 3 (quadratic)
    // Lower-triangular factor of the normal matrix of (1, τ, τ²): L11; L21, L22; L31, L32, L33
    // (the last three zero when linear).
    std::array<double, 6> cholesky{};
    // θ(τ) = c0 + c1 τ + c2 τ², τ in minutes from reference_time: rad, rad/min, rad/min².
    std::array<double, 3> coefficients{};
    double reference_angle = 0.0;  // unwrapped along-track angle of the last fitted observation [rad]
    double along_scatter = 0.0;    // robust along-track scatter [rad]
    double cross_scatter = 0.0;    // robust cross-track scatter [rad]
    double arc_extent = 0.0;       // largest |θ_k − reference_angle| [rad]

    bool operator==(const GreatCircleMotionFit&) const = default;
};

// A tracklet's motion fit tied to its tracklet fit (same time origin: the first observation).
struct TrackletMotionModel : GreatCircleMotionFit {
    double fit_time = 0.0;           // the tracklet fit's epoch [s]
    MotionVector fit_direction{};    // unit vector of the tracklet fit's angles
    double fit_rate = 0.0;           // |along-track rate| at fit_time [rad/s]
    double fit_rate_variance = 0.0;  // along_scatter² × rate leverage at fit_time [rad²/s²]

    bool operator==(const TrackletMotionModel&) const = default;
};

// How well one model, extrapolated to another arc's fit epoch, continues that arc's direction.
struct MotionContinuityEvidence {
    double along_residual = 0.0;  // rad
    double cross_residual = 0.0;  // rad
    double rate_a = 0.0;          // rad/s
    double rate_b = 0.0;          // rad/s
    double along_variance = 0.0;  // rad²
    double cross_variance = 0.0;  // rad²
    double rate_variance = 0.0;   // rad²/s²

    bool operator==(const MotionContinuityEvidence&) const = default;
};

namespace tracklet_formation {

// One arcsecond [rad]: the angular noise of a sensor that declares none usable.
inline constexpr double kDefaultAngularNoise = 4.848136811095359e-6;

inline constexpr std::string_view kMissingRightAscension =
    "tracklet formation requires right_ascension on every observation";
inline constexpr std::string_view kMissingDeclination = "tracklet formation requires declination on every observation";

// The sensor's angular noise when present, finite and positive, else one arcsecond.
[[nodiscard]] double angular_noise(const Observation& observation) noexcept;

// The unit line of sight of (α, δ).
[[nodiscard]] MotionVector direction_of(double right_ascension, double declination) noexcept;

// Samples of the observations in the listed order, times in seconds from `origin` (each
// observation's epoch minus the origin, the origin brought into the observation's time system).
// Texts: the two missing-angle texts above (the first observation lacking an angle decides), and
// the epoch subtraction's text across time systems without the tables.
[[nodiscard]] Result<MotionSamples, std::string> build_motion_samples(std::span<const Observation> observations,
                                                                      const time::ModifiedJulianDate& origin);
[[nodiscard]] Result<MotionSamples, std::string> build_motion_samples(
    std::span<const Observation* const> observations, const time::ModifiedJulianDate& origin);

// x wrapped into [−π, π).
[[nodiscard]] double wrap_pi(double x) noexcept;

// θ̂(τ) of a fit, τ in minutes from its reference time.
[[nodiscard]] double predicted_angle(const GreatCircleMotionFit& fit, double tau) noexcept;

// The variance factor of the fitted angle at τ.
[[nodiscard]] double leverage(const GreatCircleMotionFit& fit, double tau) noexcept;

// The variance factor of the fitted rate [per s²] at τ.
[[nodiscard]] double rate_leverage(const GreatCircleMotionFit& fit, double tau) noexcept;

// The along-track rate [rad/s] at τ: (c1 + 2 c2 τ)/60 when quadratic, c1/60 when linear.
[[nodiscard]] double angular_rate(const GreatCircleMotionFit& fit, double tau) noexcept;

// Along-track θ = atan2(u·quadrature, u·reference) and cross-track φ = asin(u·pole, clamped).
struct TrackCoordinates {
    double along = 0.0;
    double cross = 0.0;
};
[[nodiscard]] TrackCoordinates track_coordinates(const GreatCircleMotionFit& fit, const MotionVector& u) noexcept;

// min(|ω Δt|, 7.5 ω² Δt²) with ω the rate at the fit's last observation.
[[nodiscard]] double curvature_allowance(const GreatCircleMotionFit& fit, double dt) noexcept;

// The great-circle fit of the listed positions; the last listed one is the reference
// observation. None for fewer than two positions, directions on one line through the origin, a
// last direction along the pole, fewer than two distinct epochs, or failed factorizations.
[[nodiscard]] std::optional<GreatCircleMotionFit> fit_great_circle_motion(std::span<const std::size_t> positions,
                                                                          const MotionSamples& samples);

// The studentized residual of `candidate` against the fit of the last min(6, count) listed
// positions; none when that fit does not exist.
[[nodiscard]] std::optional<double> candidate_residual(std::span<const std::size_t> positions, std::size_t candidate,
                                                       const MotionSamples& samples);

// The squared residual of `candidate` against an existing fit, without leverage and with the
// curvature allowance always divided by 30 (its user compares it with 900).
[[nodiscard]] double loose_residual(const GreatCircleMotionFit& fit, std::size_t candidate,
                                    const MotionSamples& samples) noexcept;

// The motion model of a tracklet's observations (listed order, time origin the first
// observation's epoch) tied to its fit's epoch and direction. None without observations or
// without a great-circle fit; fails as build_motion_samples does, or when the fit's epoch cannot
// be differenced from the first observation's.
[[nodiscard]] Result<std::optional<TrackletMotionModel>, std::string> fit_motion_model(
    std::span<const Observation> observations, const TrackletFit& tracklet_fit);

// Model a, moved on by dt seconds from its fit time, against b's fitted direction. Not
// symmetric: callers evaluate (a, b, dt) and (b, a, −dt).
[[nodiscard]] MotionContinuityEvidence motion_continuity(const TrackletMotionModel& a, const TrackletMotionModel& b,
                                                         double dt) noexcept;

}  // namespace tracklet_formation
}  // namespace velunor::estimation
