// PPT3's constants and the building blocks its construction and propagation share. Internal to
// the PPT3 sources and their tests.
#pragma once

#include <cstdint>

#include "propagation/ppt3/ppt3.hpp"

namespace velunor::propagation::ppt3 {

// Canonical units: lengths in Earth radii (WGS-72), time in TU.
inline constexpr double kTimeUnit = 13.446893238333153;       // min
inline constexpr double kKe = 0.07436691613317341;            // √μ, Earth radii^1.5 per minute
inline constexpr double kMinutesPerRevolution = 229.1831180523293;     // 1440/2π
inline constexpr double kMeanMotionDotFactor = 330023.68999535416;     // 1440²/2π
inline constexpr double kEarthRadius = 6378.135;               // km
inline constexpr double kMu = 398600.8;                        // km³/s²

// Zonal constants.
inline constexpr double kK2 = 0.00054130789501014;  // J2/2
inline constexpr double kK4 = 6.2098875e-7;         // −3J4/8
inline constexpr double kA3 = 2.5388100430714e-6;   // −J3
inline constexpr double kA5 = 2.1848265806466e-7;   // −J5

// Earth rotation and the Greenwich angle θ(t) = ((t − offset)·ω⊕) mod 2π, t in TU since MJD 51544.5.
inline constexpr double kEarthRotation = 0.058833782030058124;  // rad/TU
inline constexpr double kGreenwichOffset = 23.59579281353903;   // TU
inline constexpr double kTuFrom1900 = 3911386.746944953;        // TU from MJD 15019.5 to MJD 51544.5
inline constexpr double kMjdJ2000 = 51544.5;

// Sun and Moon.
inline constexpr double kZns = 0.00016063372073655;  // rad/TU
inline constexpr double kZnl = 0.0021293402795682;
inline constexpr double kZes = 0.01675104;
inline constexpr double kZel = 0.054900489;
inline constexpr double kC1ss = 4.01584301841375e-05;
inline constexpr double kC1l = 6.4502007741675755e-06;
inline constexpr double kSunSinG = -0.98085996787682;
inline constexpr double kSunCosG = 0.1947144663775236;
inline constexpr double kSunSinI = 0.3979853620232832;
inline constexpr double kSunCosI = 0.917391765613359;
inline constexpr double kSin3Degrees = 0.052335956242943835;

// Resonance.
inline constexpr double kQ22 = 1.818300746347143e-6;
inline constexpr double kQ31 = 2.236814918073649e-6;
inline constexpr double kQ33 = 2.1938098659638017e-7;
inline constexpr double kRoot22 = 1.818300746347143e-6;
inline constexpr double kRoot32 = 3.8204850882029386e-7;
inline constexpr double kRoot44 = 7.836782531525846e-9;
inline constexpr double kRoot52 = 1.1737535818090083e-7;
inline constexpr double kRoot54 = 2.2281458787198477e-9;
inline constexpr double kFasx2 = 0.12930469307141476;
inline constexpr double kTwoFasx4 = 5.761573378155656;
inline constexpr double kThreeFasx6 = 1.1060571641274692;
inline constexpr double kG22 = 5.761573378155656;
inline constexpr double kG32 = 0.9553930944654105;
inline constexpr double kG44 = 2.1160060988356033;
inline constexpr double kG52 = 1.1173044403826413;
inline constexpr double kG54 = 4.5029518873797265;
inline constexpr double kResonanceStep = 53.543966419506546;        // TU (720 min)
inline constexpr double kResonanceHalfStepSquared = 1433.4781699666223;

// Mean-motion bounds (rad/TU) of the resonance classes.
inline constexpr double kSynchronousLow = 0.04693851223461522;
inline constexpr double kSynchronousHigh = 0.07040776835192282;
inline constexpr double kHalfDayLow = 0.11117016055566761;
inline constexpr double kHalfDayHigh = 0.12424900297398146;

// The resonance class of a mean motion (rad/TU) and eccentricity; NaN gives None.
[[nodiscard]] PPT3Resonance resonance_class(double n_tu, double e0) noexcept;

// Brouwer's 1/(1 − 5cos²i) with the critical-inclination smoothing: (1 − exp(−100x²))/x for
// x = 1 − 5cos²i, computed without dividing by x, so that it is 0 at x = 0 and smooth around it.
[[nodiscard]] double critical_inclination_factor(double x) noexcept;

// Eccentric anomaly of mean anomaly m and eccentricity e by fixed-point iteration with Aitken's
// extrapolation, tolerance 1e-8 rad, at most ten passes (the last iterate otherwise).
[[nodiscard]] double solve_kepler(double m, double e) noexcept;

// The Greenwich angle at t (TU since MJD 51544.5), in [0, 2π).
[[nodiscard]] double greenwich_angle(double t) noexcept;

// One body's SDP4 deep-space block: the s and z intermediates of a body of the given strength,
// orientation (sin and cos of its argument and inclination) and node direction relative to the
// satellite's node.
struct LunisolarBlock {
    double s1, s2, s3, s4, s5, s6, s7;
    double z1, z2, z3, z11, z12, z13, z21, z22, z23, z31, z32, z33;
};
struct LunisolarBody {
    double sin_g, cos_g, sin_i, cos_i;  // the body's argument and inclination
    double cos_h, sin_h;                // node direction
    double strength;                    // c1ss or c1l
};
[[nodiscard]] LunisolarBlock lunisolar_body_terms(const LunisolarBody& body, double e0, double cos_i0, double sin_i0,
                                                  double argp0, double n_tu) noexcept;

// The Moon's and the Sun's blocks at the epoch t0 (TU since MJD 51544.5).
struct LunisolarBlocks {
    LunisolarBlock moon, sun;
};
[[nodiscard]] LunisolarBlocks lunisolar_coefficients(double e0, double cos_i0, double sin_i0, double raan0,
                                                     double argp0, double t0, double n_tu) noexcept;

}  // namespace velunor::propagation::ppt3
