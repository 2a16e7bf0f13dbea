// The filter's state-vector conversions (kalman_common) in the fixed-capacity vectors of the
// unscented filter, always with μ = 398600.4415 km³/s² and TEME Cartesian states.
#pragma once

#include <string>

#include "core/result.hpp"
#include "elements/cartesian.hpp"
#include "estimation/kalman/sigma_points.hpp"
#include "time/modified_julian_date.hpp"

namespace velunor::bodies {
// A forward declaration is enough for the references and return types below; a caller of
// satellite_from_vector needs the full definition.
struct Satellite;
}

namespace velunor::estimation::unscented_kalman_filter {

// Fails with the element conversion's text, or when the converted state carries no velocity.
[[nodiscard]] Result<StateVector, std::string> equinoctial_to_cartesian(const StateVector& x,
                                                                        const time::ModifiedJulianDate& epoch);
// The mean longitude comes back reduced by whole turns, so L = -0.5 returns from a round trip as
// about 5.783.
[[nodiscard]] Result<StateVector, std::string> cartesian_to_equinoctial(const StateVector& x,
                                                                        const time::ModifiedJulianDate& epoch);
// Reads position, then velocity, from the first six entries; `cartesian` must hold at least that
// many.
[[nodiscard]] elements::CartesianState cartesian_state_of(const StateVector& cartesian,
                                                          const time::ModifiedJulianDate& epoch);
// Works on a clone and leaves `a_priori` as it was. A coefficient asked for but absent from the
// vector is not an error.
[[nodiscard]] Result<bodies::Satellite, std::string> satellite_from_vector(const StateVector& cartesian,
                                                                            const time::ModifiedJulianDate& epoch,
                                                                            const bodies::Satellite& a_priori,
                                                                            bool estimate_drag, bool estimate_srp);
// The flags alone decide the length of the result, and must match those used to read the vector
// back.
[[nodiscard]] Result<StateVector, std::string> satellite_vector_at(bodies::Satellite& satellite,
                                                                   const time::ModifiedJulianDate& epoch,
                                                                   bool estimate_drag, bool estimate_srp);

}  // namespace velunor::estimation::unscented_kalman_filter
