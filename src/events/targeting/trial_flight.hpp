// Trial burns and trial flights: one burn of a candidate sequence (its epoch, its delta-v in TEME
// components and, for a finite burn, the thruster it is flown on) and what flying a whole sequence
// on a scratch copy of a satellite produced. Planners compare candidate plans through these, each
// flight starting from the same untouched satellite.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "elements/cartesian.hpp"
#include "propagation/maneuver.hpp"
#include "time/modified_julian_date.hpp"

namespace velunor::propagation::targeting {

struct TrialBurn {
    std::optional<std::string> thruster;  // absent: an impulsive burn
    time::ModifiedJulianDate epoch{};     // centre of the burn
    elements::CartesianVector delta_v{};  // km/s, TEME components

    [[nodiscard]] static TrialBurn impulsive(const time::ModifiedJulianDate& epoch,
                                             const elements::CartesianVector& delta_v);
    [[nodiscard]] static TrialBurn finite(const time::ModifiedJulianDate& epoch,
                                          const elements::CartesianVector& delta_v, std::string thruster);

    // |delta_v|, km/s.
    [[nodiscard]] double magnitude() const noexcept;

    // The maneuver the satellite flies: the epoch, the unit delta-v as a TEME direction (so it is
    // never re-resolved against the flying satellite's own triad) and |delta_v|. A zero delta-v
    // gives the zero direction and magnitude 0, which maneuver execution refuses.
    [[nodiscard]] Maneuver get_maneuver() const noexcept;

    // Epochs identical (days, nanoseconds, time system), components equal as floats, thrusters
    // both absent or the same text.
    bool operator==(const TrialBurn&) const = default;
};

// SipHash-1-3 over the epoch's days and nanoseconds, the three components, then the thruster.
[[nodiscard]] std::int64_t hash(const TrialBurn& burn) noexcept;
// TrialBurn(epoch='2024-01-01T00:00:00.000000000', magnitude=0.005, thruster=Some("main"))
[[nodiscard]] std::string repr(const TrialBurn& burn);

struct TrialFlight {
    elements::CartesianState arrival_state{};               // at the arrival epoch, in the requested frame
    std::vector<std::optional<ManeuverResult>> burn_results;  // index-aligned with the burns as supplied
    std::vector<double> burn_durations;                      // s, 0 for a burn not flown or impulsive
    double fuel_consumed = 0.0;                              // kg, over the flown burns

    // The largest duration, starting from 0.0; NaN entries are passed over.
    [[nodiscard]] double longest_burn_duration() const noexcept;
};

// TrialFlight(burns=2, fuel_consumed=0.037)
[[nodiscard]] std::string repr(const TrialFlight& flight);

}  // namespace velunor::propagation::targeting
