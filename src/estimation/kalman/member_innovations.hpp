// The innovations of every member of a particle cloud or ensemble for one observation: observed
// minus predicted per measured channel (the channel order of observation::measurement_weights),
// the right-ascension entry wrapped into [−π, π). Members are [x, y, z, vx, vy, vz, ...] (TEME,
// km, km/s); the first six entries are read. The members run on the worker pool in contiguous
// chunks of ⌈N / threads⌉ and come back in member order; nothing is random, so the result does not
// depend on the number of threads.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "elements/observation.hpp"
#include "time/modified_julian_date.hpp"

namespace velunor::estimation::kalman_common {

using MemberInnovation = Result<std::vector<double>, std::string>;

// One entry per member: the m innovations, or "{label} {index}: {message}" with the measurement
// model's message, or "{label} {index}: observation residual vector length mismatch" when the
// prediction does not have m channels. Never fails as a whole; an empty list gives an empty list.
[[nodiscard]] std::vector<MemberInnovation> state_vector_residuals(std::span<const std::vector<double>> members,
                                                                   const time::ModifiedJulianDate& epoch,
                                                                   const Observation& observation, std::size_t m,
                                                                   std::string_view label);

// The same into caller buffers: member i's innovations in residuals[i·m, i·m + m) (row-major, the
// buffer holds at least N·m entries) and its failure text in failures[i] (resized to N; empty for
// a member that succeeded; a failed member's residual row is zero).
void state_vector_residuals_into(std::span<const std::vector<double>> members, const time::ModifiedJulianDate& epoch,
                                 const Observation& observation, std::size_t m, std::string_view label,
                                 std::span<double> residuals, std::vector<std::string>& failures);

namespace detail {
// With the chunking of a pool of `threads` workers, so that tests can show the results do not
// depend on it.
void state_vector_residuals_into(std::span<const std::vector<double>> members, const time::ModifiedJulianDate& epoch,
                                 const Observation& observation, std::size_t m, std::string_view label,
                                 std::span<double> residuals, std::vector<std::string>& failures,
                                 std::size_t threads);
}  // namespace detail

}  // namespace velunor::estimation::kalman_common
