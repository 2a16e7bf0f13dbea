// Coefficient tables of the IAU 2006/2000A CIO chain: the X, Y series, the s + XY/2 series and the
// IAU 2000A / 2000B nutation series. Read-only data, rows in the published order.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace velunor::frames::cio::tables {

// ---- X, Y series (IERS Conventions 2010 tables 5.2a, 5.2b) ----
// Frequencies are luni-solar (multipliers of l, l', F, D, Ω) or planetary (l, l', F, D, Ω, the
// longitudes of Mercury to Neptune, pA). Each frequency owns the amplitudes from its pointer up to
// the next frequency's pointer (the last planetary frequency up to kXyAmplitudeCount). Pointers
// list the luni-solar frequencies first, then the planetary ones. Amplitudes are in µas.
inline constexpr std::size_t kXyLuniSolarCount = 653;
inline constexpr std::size_t kXyPlanetaryCount = 656;
inline constexpr std::size_t kXyAmplitudeCount = 4755;
inline constexpr std::size_t kXyUsageCount = 20;

// How amplitude j of a frequency is used: component (0 = X, 1 = Y), function (0 = sin, 1 = cos),
// power of t (0 to 4).
struct XyUsage {
    std::uint8_t component, function, power;
};

extern const std::array<std::array<std::int8_t, 5>, kXyLuniSolarCount> kXyLuniSolarMultipliers;
extern const std::array<std::array<std::int8_t, 14>, kXyPlanetaryCount> kXyPlanetaryMultipliers;
extern const std::array<std::uint16_t, kXyLuniSolarCount + kXyPlanetaryCount> kXyAmplitudePointers;
extern const std::array<double, kXyAmplitudeCount> kXyAmplitudes;
extern const std::array<XyUsage, kXyUsageCount> kXyUsage;

// ---- s + XY/2 series (IERS Conventions 2010 table 5.2d) ----
// Multipliers of l, l', F, D, Ω, the longitudes of Venus and Earth, and pA; sine and cosine
// coefficients in arcseconds (the published µas times 1e-6). One table per power of t.
struct S06Term {
    std::array<std::int8_t, 8> multipliers;
    double sin, cos;
};

extern const std::array<double, 6> kS06Polynomial;  // arcseconds, t⁰ to t⁵
extern const std::array<S06Term, 33> kS06T0;
extern const std::array<S06Term, 3> kS06T1;
extern const std::array<S06Term, 25> kS06T2;
extern const std::array<S06Term, 4> kS06T3;
extern const std::array<S06Term, 1> kS06T4;

// ---- nutation series, in 0.1 µas (rates in 0.1 µas per Julian century) ----
struct LuniSolarTerm {
    std::array<std::int8_t, 5> multipliers;  // l, l', F, D, Ω
    double psi_sin, psi_sin_rate, psi_cos;
    double eps_cos, eps_cos_rate, eps_sin;
};

struct PlanetaryTerm {
    std::array<std::int8_t, 13> multipliers;  // l, F, D, Ω, Me, Ve, E, Ma, Ju, Sa, Ur, Ne, pA
    std::int16_t psi_sin, psi_cos, eps_sin, eps_cos;
};

inline constexpr std::size_t kNutation2000ALuniSolarCount = 678;
inline constexpr std::size_t kNutation2000APlanetaryCount = 687;
inline constexpr std::size_t kNutation2000BLuniSolarCount = 77;

extern const std::array<LuniSolarTerm, kNutation2000ALuniSolarCount> kNutation2000ALuniSolar;
extern const std::array<PlanetaryTerm, kNutation2000APlanetaryCount> kNutation2000APlanetary;
extern const std::array<LuniSolarTerm, kNutation2000BLuniSolarCount> kNutation2000BLuniSolar;

}  // namespace velunor::frames::cio::tables
