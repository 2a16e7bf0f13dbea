/*
 * Evaluates stored polynomial series into one flat table, in two steps that must run in order. The
 * eccentricity step allocates the table and records the class in element 0; the inclination step
 * reads the class back from there to choose its series.
 */
#include "propagation/xp/resonance_tables.hpp"

#include <bit>
#include <cmath>
#include <cstring>

namespace velunor::propagation::xp {

std::vector<double> resonance_ecc_table(double e, std::uint32_t resonance_class) {
    std::vector<double> table(kTesseralTableLength, 0.0);
    // The class lives in the low four bytes of element 0, the high four bytes zero.
    const std::uint64_t bits = resonance_class;
    // The bits are stored unconverted, so class 2 reads as a tiny subnormal double; arithmetic on
    // this element could destroy it.
    table[0] = std::bit_cast<double>(bits);
    if (resonance_class < 1 || resonance_class > 4) return table;

    double powers[28];
    powers[0] = 1.0;
    for (int j = 1; j < 28; ++j) powers[j] = powers[j - 1] * e;
    for (const auto& f : resonance_data::class_tables(resonance_class).eccentricity) {
        double sum = 0.0;
        for (int j = 0; j < 28; ++j) sum += f.coef[j] * powers[j];
        table[f.position] = sum;
    }
    return table;
}

std::uint32_t resonance_table_class(std::span<const double> table) noexcept {
    if (table.empty()) return 0;
    return static_cast<std::uint32_t>(std::bit_cast<std::uint64_t>(table[0]) & 0xffffffffu);
}

void resonance_inc_table(double i, std::span<double> table) {
    if (table.empty()) return;
    const std::uint32_t resonance_class = resonance_table_class(table);
    if (resonance_class < 1 || resonance_class > 4) return;
    const auto& tables = resonance_data::class_tables(resonance_class);
    double sp[16];
    double cp[16];
    // The zeroth powers are 1, so at i = 0 the terms without a sine factor still contribute.
    sp[0] = cp[0] = 1.0;
    const double s = std::sin(i);
    const double c = std::cos(i);
    for (int k = 1; k < 16; ++k) {
        sp[k] = sp[k - 1] * s;
        cp[k] = cp[k - 1] * c;
    }
    for (const auto& f : tables.inclination) {
        double sum = 0.0;
        for (std::uint16_t k = 0; k < f.count; ++k) {
            const auto& t = tables.terms[f.first + k];
            sum += t.coef * sp[t.sin_power] * cp[t.cos_power];
        }
        // The span comes from the caller and may be shorter than the full table.
        if (f.position < table.size()) table[f.position] = sum;
    }
}

}  // namespace velunor::propagation::xp
