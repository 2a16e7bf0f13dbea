// The reduced observation every angles-only initial-orbit core takes: the TEME direction of the
// line of sight, the TEME observer position and the epoch. The cores never see anything else of
// an observation, so the UCT dispatcher can fill these records from its own data.
#pragma once

#include <optional>
#include <string>

#include "core/result.hpp"
#include "elements/observation.hpp"
#include "estimation/iod/vec3.hpp"
#include "time/modified_julian_date.hpp"

namespace velunor::estimation {

struct AnglesOnlyObservation {
    double right_ascension = 0.0;    // rad, TEME
    double declination = 0.0;        // rad, TEME
    frames::Vector3 observer_position{};  // km, TEME
    time::ModifiedJulianDate epoch{};
    // rad: the sensor's 1-sigma angular noise where it states a positive finite one; the fit to
    // the sightings accepts a state that meets every sighting within the largest of them.
    std::optional<double> angular_noise{};

    bool operator==(const AnglesOnlyObservation&) const = default;

    // The observation's topocentric state re-expressed in TEME (a TEME state as it is), then its
    // angles, observer position and the sensor's angular noise (absent unless positive and
    // finite). Texts: the conversion's own; "angles-only IOD requires right_ascension on every
    // observation"; "angles-only IOD requires declination on every observation" (right ascension
    // is tested first).
    [[nodiscard]] static Result<AnglesOnlyObservation, std::string> from_observation(const Observation& observation);
};

namespace iod {

// The unit line of sight (cos δ cos α, cos δ sin α, sin δ).
[[nodiscard]] Vector3 line_of_sight(const AnglesOnlyObservation& observation) noexcept;

// The lines of sight, observer positions and the offsets τ1 = t1 − t2, τ3 = t3 − t2 [s] of three
// records in the caller's order, or the epoch difference's failure text.
struct AnglesOnlyGeometry {
    Vector3 l[3];
    Vector3 r[3];
    double tau1 = 0.0;
    double tau3 = 0.0;
};
[[nodiscard]] Result<AnglesOnlyGeometry, std::string> angles_only_geometry(const AnglesOnlyObservation& obs1,
                                                                           const AnglesOnlyObservation& obs2,
                                                                           const AnglesOnlyObservation& obs3);

// The TEME state at `epoch` without acceleration, the result form of every IOD core.
[[nodiscard]] elements::CartesianState teme_state(const time::ModifiedJulianDate& epoch, const Vector3& position,
                                                  const Vector3& velocity);

}  // namespace iod
}  // namespace velunor::estimation
