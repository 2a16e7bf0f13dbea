// The published gravity-field coefficients as compiled-in rows, before they are laid out in a
// GravityCoefficientTable. Internal to the table builder and its tests.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace velunor::bodies::gravity_data {

// One unnormalised coefficient pair C(n, m), S(n, m).
struct CoefficientEntry {
    std::uint8_t n;
    std::uint8_t m;
    double c;
    double s;
};

// Degrees 2..36, every order m <= n.
inline constexpr std::size_t kEntryCount = 700;

extern const std::array<CoefficientEntry, kEntryCount> kEgm96;
extern const std::array<CoefficientEntry, kEntryCount> kEgm2008;

// The WGS 72 rows the library carries (see gravity_tables_wgs72.cpp).
inline constexpr std::size_t kWgs72EntryCount = 3;
extern const std::array<CoefficientEntry, kWgs72EntryCount> kWgs72;

}  // namespace velunor::bodies::gravity_data
