// Coefficients of the IAU 1980 nutation series, as data.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace velunor::frames::rotations::tables {

struct Nutation1980Term {
    std::array<std::int8_t, 5> multipliers;  // l, l′, F, D, Ω
    double psi_sin;                          // Δψ: sin(arg) coefficient [0.1 mas]
    double psi_sin_rate;                     // per Julian century
    double eps_cos;                          // Δε: cos(arg) coefficient [0.1 mas]
    double eps_cos_rate;                     // per Julian century
};

inline constexpr std::size_t kNutation1980TermCount = 106;
extern const std::array<Nutation1980Term, kNutation1980TermCount> kNutation1980Terms;

}  // namespace velunor::frames::rotations::tables
