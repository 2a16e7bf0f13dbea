// Passive (bistatic) radar detection: ground transmitters used as illuminators of opportunity
// and the receiving side of the bistatic radar equation. Paired, they bound the product of the
// transmitter-to-target and target-to-receiver ranges at which a target is still detectable
// (Rt·Rr <= (Rt·Rr)max, an oval of Cassini). Gains, losses and signal-to-noise ratios are linear
// power ratios. No field is validated: the equation yields whatever IEEE arithmetic gives.
#pragma once

#include <span>

#include "core/record_fields.hpp"
#include "elements/ephemeris/access_windows.hpp"
#include "elements/geodetic.hpp"

namespace velunor::bodies {

// The exact speed of light [m/s].
inline constexpr double kSpeedOfLightMetresPerSecond = 299792458.0;

// (4π)³·k with Boltzmann's constant k = 1.380649e-23 J/K [J/K].
inline constexpr double kFourPiCubedBoltzmann = 2.739762233112273e-20;

// A fixed ground transmitter; the site's optional name is the transmitter's name.
struct Transmitter {
    elements::GeodeticPosition position;
    double eirp = 0.0;               // effective isotropic radiated power [W]
    double carrier_frequency = 0.0;  // [Hz]
    double minimum_elevation = 0.0;  // local horizon mask for illumination [rad]

    // 299792458 / carrier_frequency [m]; infinite for a zero frequency.
    [[nodiscard]] double wavelength() const noexcept { return kSpeedOfLightMetresPerSecond / carrier_frequency; }
};

// The receive side of the bistatic radar equation, the detection threshold and one global target
// radar cross-section.
struct BistaticLinkBudget {
    double receive_gain = 0.0;              // linear ratio
    double system_noise_temperature = 0.0;  // K
    double noise_bandwidth = 0.0;           // Hz
    double system_losses = 0.0;             // linear ratio
    double minimum_snr = 0.0;               // linear ratio
    double target_rcs = 0.0;                // m²

    // A generic VHF/UHF passive-radar receiver: gain 1000, 290 K, 1 MHz, losses 2, SNR 10, 1 m².
    [[nodiscard]] static BistaticLinkBudget illustrative() noexcept;

    // (Rt·Rr)max² [km⁴] for `transmitter`: the bistatic radar equation solved at the detection
    // threshold, σ·G_r·EIRP·λ² / (SNR_min·(4π)³·k·T·B·L), converted from m⁴ to km⁴. The products
    // are formed in one fixed grouping so that every user of the value gets the same bits.
    [[nodiscard]] double max_range_product_squared(const Transmitter& transmitter) const noexcept;
};

// The illumination gate of the access sweeps: per transmitter, in input order, its Earth-fixed
// site [km], its elevation mask [rad] and (Rt·Rr)max = √max_range_product_squared [km²] under
// `budget`.
[[nodiscard]] elements::AccessTransmitters access_transmitters(std::span<const Transmitter> transmitters,
                                                               const BistaticLinkBudget& budget);

}  // namespace velunor::bodies

template <>
struct velunor::core::RecordFields<velunor::bodies::Transmitter> {
    using R = velunor::bodies::Transmitter;
    static constexpr std::string_view name = "Transmitter";
    static constexpr std::tuple fields{
        field("position", &R::position, "Transmitter site; its name is the transmitter's name."),
        field("eirp", &R::eirp, "Effective isotropic radiated power [W]."),
        field("carrier_frequency", &R::carrier_frequency, "Transmit carrier frequency [Hz]."),
        field("minimum_elevation", &R::minimum_elevation, "Horizon mask a target must rise above [rad]."),
    };
};

template <>
struct velunor::core::RecordFields<velunor::bodies::BistaticLinkBudget> {
    using R = velunor::bodies::BistaticLinkBudget;
    static constexpr std::string_view name = "BistaticLinkBudget";
    static constexpr std::tuple fields{
        field("receive_gain", &R::receive_gain, "Receive-antenna gain toward the target (linear)."),
        field("system_noise_temperature", &R::system_noise_temperature, "Receiver system noise temperature [K]."),
        field("noise_bandwidth", &R::noise_bandwidth, "Receiver noise (matched-filter) bandwidth [Hz]."),
        field("system_losses", &R::system_losses, "Aggregate system loss factor (linear)."),
        field("minimum_snr", &R::minimum_snr, "Detection threshold signal-to-noise ratio (linear)."),
        field("target_rcs", &R::target_rcs, "Target radar cross-section [m²]."),
    };
};
