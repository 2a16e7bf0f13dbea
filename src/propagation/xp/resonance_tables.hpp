// The tesseral resonance table of SGP4-XP: Kaula's inclination functions F(l,m,p)(i) with dF/di
// and eccentricity functions G(l,p,q)(e) with dG/de, evaluated for one resonance class at the
// inclination and eccentricity the table is built from. Layout (1681 f64, zero elsewhere):
//   0                       the class, as a u32 in the element's low four bytes
//   139 + l + 5m + 35p      F(l,m,p)
//   559 + l + 5m + 35p      dF(l,m,p)/di
//   979 + l + 5p + 35q      G(l,p,q)       (q from −4 to 7)
//   1399 + l + 5p + 35q     dG(l,p,q)/de
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace velunor::propagation::xp {

inline constexpr std::size_t kTesseralTableLength = 1681;

[[nodiscard]] constexpr std::size_t inclination_position(int l, int m, int p) noexcept {
    return static_cast<std::size_t>(139 + l + 5 * m + 35 * p);
}
[[nodiscard]] constexpr std::size_t inclination_derivative_position(int l, int m, int p) noexcept {
    return static_cast<std::size_t>(559 + l + 5 * m + 35 * p);
}
[[nodiscard]] constexpr std::size_t eccentricity_position(int l, int p, int q) noexcept {
    return static_cast<std::size_t>(979 + l + 5 * p + 35 * q);
}
[[nodiscard]] constexpr std::size_t eccentricity_derivative_position(int l, int p, int q) noexcept {
    return static_cast<std::size_t>(1399 + l + 5 * p + 35 * q);
}

// Allocates the 1681 zeroed elements, stores the class in element 0 and, for classes 1 to 4,
// evaluates the class's G and dG/de series at e. Other classes leave the rest zero.
[[nodiscard]] std::vector<double> resonance_ecc_table(double e, std::uint32_t resonance_class);

// Fills F and dF/di of the class stored in element 0 at the inclination i (rad). An empty table
// is left alone; an element is written only when its index is inside the table.
void resonance_inc_table(double i, std::span<double> table);

// The class stored in element 0 of a table (0 for an empty table).
[[nodiscard]] std::uint32_t resonance_table_class(std::span<const double> table) noexcept;

namespace resonance_data {

// One monomial coef·sin^sin_power(i)·cos^cos_power(i) of an inclination function.
struct IncTerm {
    double coef;
    std::uint8_t sin_power;
    std::uint8_t cos_power;
};
// An inclination function (or its derivative) stored at `position`: terms[first, first + count).
struct IncFunction {
    std::uint16_t position;
    std::uint16_t first;
    std::uint16_t count;
};
// An eccentricity function (or its derivative) stored at `position`: Σ coef[j]·e^j, j = 0..27.
struct EccFunction {
    std::uint16_t position;
    double coef[28];
};
struct ClassTables {
    std::span<const IncFunction> inclination;
    std::span<const IncTerm> terms;
    std::span<const EccFunction> eccentricity;
};

// The generated tables of resonance classes 1 to 4 (index class − 1).
[[nodiscard]] const ClassTables& class_tables(std::uint32_t resonance_class) noexcept;

}  // namespace resonance_data

}  // namespace velunor::propagation::xp
