// The SGP4-XP predictor: the osculating state at a time between two integration records. The
// mean elements are interpolated (cubic Hermite on values and rates), the lunar-solar and
// radiation-pressure periodic terms and the J2 short-period terms are added, and the position
// and velocity follow from the corrected elements.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "propagation/xp/xp_types.hpp"

namespace velunor::propagation::xp {

inline constexpr std::string_view kPredictorTarget = "velunor::propagation::xp::predictor";

struct SandpredRequest {
    std::span<const double> left_companion;
    std::span<const double> right_companion;
    std::span<double> term_buffer_1;  // 7 values; interpolated drag-group terms (term flag only)
    std::span<double> term_buffer_2;  // 7 values; interpolated radiation-pressure-group terms
    std::span<const double> left;     // at least 13 values: elements, rates, time
    std::span<double> right;          // at least 13 values; values 20..26 refreshed at t = t_right
    double target = 0.0;              // minutes since the epoch
    double span = 0.0;                // time(right) − time(left), minutes
    double epoch_ds50 = 0.0;
    double rp_coeff = 0.0;
    std::int32_t ls_mode = 0;         // 3: no lunar-solar periodic terms
    bool term_flag = false;
};

struct SandpredResult {
    XpElements mean{};                   // interpolated mean elements
    Kep kep{};                           // their Keplerian elements, angles in [0, 2π)
    std::array<double, 3> position{};    // Earth radii, TEME
    std::array<double, 3> velocity{};    // Earth radii per canonical time unit (per minute / xke)
    std::int32_t status = 0;             // 0 ok; 4 e ≥ 1; 7 radius ≤ 0; 9 n ≤ 1e-12
    std::int32_t perigee_flag = 0;       // 2 when a(1 − e) < 1 Earth radius
};

[[nodiscard]] SandpredResult sandpred(const SandpredRequest& request) noexcept;

// J2 short-period terms: r, Δr, Δi, Δu, Δṙ, Δ(r·u̇), ΔΩ.
[[nodiscard]] std::array<double, 7> sandper(const Kep& kep, double sin_nu, double cos_nu, double eta) noexcept;

// Writes left + m·(right − left) of companion values 27..33 into `first` and 13..19 into
// `second`; nothing when a companion has fewer than 41 values or a buffer fewer than 7.
void interpolate_row_terms(double m, std::span<const double> left, std::span<const double> right,
                           std::span<double> first, std::span<double> second) noexcept;

}  // namespace velunor::propagation::xp
