// The WGS-72 constants of SGP4 and the fixed numbers of its algorithm, in the units the theory
// works in: Earth radii and minutes.
#pragma once

namespace velunor::propagation::sgp4_constants {

inline constexpr double kPi = 3.141592653589793;
inline constexpr double kTwoPi = 6.283185307179586;
inline constexpr double kTwoThirds = 2.0 / 3.0;

// WGS-72 (Hoots and Roehrich's Spacetrack Report #3 set, as the revised SGP4 uses it).
inline constexpr double kMu = 398600.8;                        // km^3/s^2
inline constexpr double kEarthRadius = 6378.135;               // km
inline constexpr double kXke = 0.07436691613317342;            // 60 / sqrt(R^3 / mu), er^1.5 / min
inline constexpr double kTuMin = 13.446839696959309;           // 1 / xke, minutes per time unit
inline constexpr double kJ2 = 0.001082616;
inline constexpr double kJ3 = -0.00000253881;
inline constexpr double kJ4 = -0.00000165597;
inline constexpr double kJ3OverJ2 = -0.002345069720011528;
// Earth radii per time unit in km/s.
inline constexpr double kVelocityKmPerSec = kEarthRadius * kXke / 60.0;

// Revolutions per day to radians per minute: 1440 / 2π.
inline constexpr double kXpdotp = 229.1831180523293;
// The line-1 derivative fields (rev/day², rev/day³) to rad/min² and rad/min³.
inline constexpr double kNdotDivisor = 330023.68999535416;
inline constexpr double kNddotDivisor = 475234113.59331;

// Days from 1949 December 31 0h back to MJD 0: the theory's epoch is MJD − 33281.
inline constexpr double kMjdOf1950Epoch = 33281.0;

// Deep space starts at a period of 225 minutes.
inline constexpr double kDeepSpacePeriodMinutes = 225.0;
// Earth's rotation rate, rad/min.
inline constexpr double kEarthRotationRate = 0.0043752690880113;

// Divisor standing in for 1 + cos i at inclinations within 1.5e-12 of 180°.
inline constexpr double kSmallDivisor = 1.5e-12;

}  // namespace velunor::propagation::sgp4_constants
