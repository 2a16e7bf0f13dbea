// Coefficients of the TDB-TT series (Fairhead & Bretagnon 1990, SOFA 787-term form).
#pragma once

#include <array>
#include <cstddef>

namespace velunor::time::tdb_series {

struct Term {
    double amplitude;  // seconds
    double frequency;  // radians per Julian millennium
    double phase;      // radians
};

inline constexpr std::size_t kTermCount = 787;

// Rows grouped by the power of T that multiplies them: [begin, end) per power 0..4.
inline constexpr std::array<std::size_t, 6> kGroupBounds = {0, 474, 679, 764, 784, 787};

extern const std::array<Term, kTermCount> kTerms;

}  // namespace velunor::time::tdb_series
