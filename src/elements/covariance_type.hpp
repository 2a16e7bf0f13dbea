// The coordinate basis of a state covariance matrix.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "core/reference_frame.hpp"
#include "core/result.hpp"

namespace velunor::estimation {

// One byte: codes 0 to 5 are Inertial in the frame of that index, 6 Relative (RIC of the
// reference state, km and km/s), 7 Equinoctial ([a, h, k, p, q, L]). Inertial names the Cartesian
// axes of the matrix: an inertial frame (TEME, J2000, GCRS) or the Earth-fixed ITRF, whose
// conversions carry the Earth's rotation; PEF and RIC are never held.
struct CovarianceType {
    static constexpr std::uint8_t kRelativeCode = 6;
    static constexpr std::uint8_t kEquinoctialCode = 7;

    std::uint8_t code = kRelativeCode;

    [[nodiscard]] static constexpr CovarianceType relative() noexcept { return {kRelativeCode}; }
    [[nodiscard]] static constexpr CovarianceType equinoctial() noexcept { return {kEquinoctialCode}; }

    [[nodiscard]] constexpr bool is_inertial() const noexcept { return code < kRelativeCode; }
    [[nodiscard]] constexpr std::optional<core::ReferenceFrame> inertial_frame() const noexcept {
        if (!is_inertial()) return std::nullopt;
        return static_cast<core::ReferenceFrame>(code);
    }
    // 0 Inertial, 1 Relative, 2 Equinoctial: the variant, without the frame.
    [[nodiscard]] constexpr std::size_t index() const noexcept { return is_inertial() ? 0 : code - 5u; }

    friend constexpr bool operator==(const CovarianceType&, const CovarianceType&) = default;
};

// Refusal of a non-inertial frame for an Inertial covariance.
struct NonInertialCovarianceFrame {
    core::ReferenceFrame frame;
    [[nodiscard]] std::string display() const;
};

// The Inertial covariance type of an inertial frame (TEME, J2000, GCRS), for work whose dynamics
// need inertial axes; ITRF is refused here.
[[nodiscard]] Result<CovarianceType, NonInertialCovarianceFrame> inertial_covariance_type(core::ReferenceFrame frame);

// The Inertial covariance type of any frame a covariance record can hold: TEME, J2000, GCRS or
// ITRF. PEF and RIC are refused.
[[nodiscard]] Result<CovarianceType, NonInertialCovarianceFrame> cartesian_covariance_type(core::ReferenceFrame frame);

// TEME, ITRF, J2000 and GCRS: the frames of an Inertial covariance type.
[[nodiscard]] constexpr bool is_covariance_frame(core::ReferenceFrame frame) noexcept {
    return frame != core::ReferenceFrame::PEF && frame != core::ReferenceFrame::RIC;
}

// "Inertial(TEME)", "Relative", "Equinoctial".
[[nodiscard]] std::string variant_name(const CovarianceType& type);

}  // namespace velunor::estimation
