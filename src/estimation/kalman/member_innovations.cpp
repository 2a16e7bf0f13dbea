/*
 * Computes measured minus predicted channels for many Cartesian state vectors in parallel, with a
 * failure text per member instead of one for the run. The detail function does the work in caller
 * buffers, and the overload without a thread count passes it the pool's. state_vector_residuals
 * calls that overload and turns the buffers into one result per member. A task writes only the
 * rows and texts of its own members, so the buffers need no lock.
 */
#include "estimation/kalman/member_innovations.hpp"

#include <algorithm>
#include <fmt/format.h>

#include "core/thread_pool.hpp"
#include "estimation/kalman/equinoctial_state.hpp"
#include "estimation/kalman/measurement_channels.hpp"
#include "estimation/measurement_partials.hpp"
#include "estimation/measurement_weights.hpp"

namespace velunor::estimation::kalman_common {
namespace detail {

void state_vector_residuals_into(std::span<const std::vector<double>> members, const time::ModifiedJulianDate& epoch,
                                 const Observation& observation, std::size_t m, std::string_view label,
                                 std::span<double> residuals, std::vector<std::string>& failures,
                                 std::size_t threads) {
    const std::size_t n = members.size();
    // Clears texts left from an earlier call: an empty text is what marks a member as successful.
    failures.assign(n, std::string());
    if (n == 0) return;
    const MeasurementWeights measured = observation::measurement_weights(observation);
    // The count is tested first because channels[0] means nothing for an observation without
    // channels. The answer is the same for the whole cloud, so it is found once, outside the
    // tasks.
    const bool wrap = measured.count > 0 && measured.channels[0] == MeasurementChannel::RightAscension;
    const std::size_t t = std::max<std::size_t>(threads, 1);
    // Rounded up so that the chunks cover the members: 10 members on 4 threads give chunks of 3,
    // 3, 3 and 1. Rounding can also leave fewer chunks than threads, as 5 members on 4 threads
    // make 3 chunks.
    const std::size_t chunk = std::max<std::size_t>((n + t - 1) / t, 1);
    const std::size_t chunks = (n + chunk - 1) / chunk;
    core::parallel_for(chunks, [&](std::size_t c) {
        const std::size_t end = std::min(n, (c + 1) * chunk);
        for (std::size_t i = c * chunk; i < end; ++i) {
            double* row = residuals.data() + i * m;
            // Zeroed before the checks, so each early continue leaves a zero row even when the
            // caller reuses a buffer.
            std::fill(row, row + m, 0.0);
            const auto& member = members[i];
            // Checked before the conversion, which needs position and velocity. A short member
            // fails alone, and the loop goes on with the next.
            if (member.size() < 6) {
                failures[i] = fmt::format("{} {}: cartesian state vector must have at least 6 elements", label, i);
                continue;
            }
            auto predicted = measurement_partials(
                observation, cartesian_state_from_vector(std::span<const double>(member), epoch), false);
            if (!predicted) {
                failures[i] = fmt::format("{} {}: {}", label, i, predicted.error());
                continue;
            }
            // Both counts must equal m, since the loop below reads m values from each side and
            // writes m entries into the row.
            if (predicted->count != m || measured.count != m) {
                failures[i] = fmt::format("{} {}: observation residual vector length mismatch", label, i);
                continue;
            }
            for (std::size_t j = 0; j < m; ++j) row[j] = measured.values[j] - predicted->values[j];
            // Wrapped after the subtraction, so a difference of 6.2 across the zero direction
            // becomes −0.083. Entry 0 exists here: wrap implies at least one measured channel, and
            // that count equals m.
            if (wrap) row[0] = wrap_angle(row[0]);
        }
    });
}

}  // namespace detail

void state_vector_residuals_into(std::span<const std::vector<double>> members, const time::ModifiedJulianDate& epoch,
                                 const Observation& observation, std::size_t m, std::string_view label,
                                 std::span<double> residuals, std::vector<std::string>& failures) {
    std::size_t threads = core::thread_count();
    if (threads == 0) threads = 1;
    detail::state_vector_residuals_into(members, epoch, observation, m, label, residuals, failures, threads);
}

std::vector<MemberInnovation> state_vector_residuals(std::span<const std::vector<double>> members,
                                                     const time::ModifiedJulianDate& epoch,
                                                     const Observation& observation, std::size_t m,
                                                     std::string_view label) {
    // Row-major, m entries per member, which is the layout the residual function indexes by i · m.
    std::vector<double> buffer(members.size() * m);
    std::vector<std::string> failures;
    state_vector_residuals_into(members, epoch, observation, m, label, buffer, failures);
    std::vector<MemberInnovation> out;
    out.reserve(members.size());
    for (std::size_t i = 0; i < members.size(); ++i) {
        // The text decides, not the row: a failed member's zeros would otherwise look like a
        // perfect fit.
        if (!failures[i].empty()) {
            out.emplace_back(Err{std::move(failures[i])});
        } else {
            // Copies the member's own slice out of the shared buffer: with m = 3, member 2 takes
            // entries 6 to 8.
            out.emplace_back(std::vector<double>(buffer.begin() + static_cast<std::ptrdiff_t>(i * m),
                                                 buffer.begin() + static_cast<std::ptrdiff_t>(i * m + m)));
        }
    }
    return out;
}

}  // namespace velunor::estimation::kalman_common
