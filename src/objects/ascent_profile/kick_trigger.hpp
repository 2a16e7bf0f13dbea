// What fires the pitch-over of a gravity-turn ascent: a radial height gain above the pad, or a
// time after liftoff. The threshold is stored as given; the steering program that takes the
// trigger checks it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/variant_text.hpp"

namespace velunor::elements {

enum class KickTriggerKind : std::uint8_t { Altitude, Time };
VELUNOR_VARIANT_TEXTS(KickTriggerKind, "Altitude", "Time")

struct KickTrigger {
    KickTriggerKind kind = KickTriggerKind::Altitude;
    // Metres of radial height |r| − |r_liftoff| for Altitude, seconds after liftoff for Time.
    double threshold = 0.0;

    [[nodiscard]] static constexpr KickTrigger altitude(double meters) noexcept {
        return {KickTriggerKind::Altitude, meters};
    }
    [[nodiscard]] static constexpr KickTrigger time(double seconds) noexcept { return {KickTriggerKind::Time, seconds}; }

    bool operator==(const KickTrigger&) const = default;
};

// "KickTrigger.Altitude(2000)", "KickTrigger.Time(12.5)".
[[nodiscard]] std::string repr(const KickTrigger& trigger);

}  // namespace velunor::elements
