// The Harris-Priester envelope table (harris_priester_tables.cpp, generated; which entries are
// published and which derived is stated there).
#pragma once

#include <array>
#include <cstddef>

namespace velunor::bodies::atmosphere::harris_priester_tables {

inline constexpr std::size_t kRowCount = 50;
inline constexpr std::size_t kFluxCount = 7;
// The flux levels of the columns, sfu.
inline constexpr std::array<double, kFluxCount> kFluxLevels = {75.0, 100.0, 125.0, 150.0, 175.0, 200.0, 225.0};

struct EnvelopeRow {
    double height_km;
    std::array<double, kFluxCount> minimum;  // kg/m³
    std::array<double, kFluxCount> maximum;  // kg/m³
};

// Heights 100, 120, 130, ..., 300 (every 10 km), 320, ..., 800 (every 20 km), 840, ..., 1000 km.
extern const std::array<EnvelopeRow, kRowCount> kRows;

}  // namespace velunor::bodies::atmosphere::harris_priester_tables
