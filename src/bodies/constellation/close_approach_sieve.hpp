// The time sieve of the catalog screen: the members whose window arrays share one uniform grid are
// screened together, step by step, instead of pair by pair. Within each grid step every member's
// Hermite path is cut into a few pieces, each held by a ball (the hull of its Bézier control
// points); per piece the balls go into a hash grid whose cells are as wide as two ordinary balls
// and the threshold, so the pairs whose pieces may come within the threshold are found among the
// neighbouring cells. Only those pairs have that step screened, and each step is screened exactly
// as the two-satellite grid screening screens it; the answers equal grid_close_approach's for
// every pair of the group.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "bodies/constellation/screens_pairs.hpp"
#include "events/close_approach.hpp"

namespace velunor::bodies::constellation::detail {

// The members (indices into the views, ascending) whose window arrays lie on one grid: the grid of
// the first member with arrays, with exactly its step, first epoch and sample count, at least two
// samples, and every sample finite. Fewer than two members leave it empty.
struct GridGroup {
    std::vector<std::uint32_t> members;
    std::vector<bool> in_group;  // by view index
};
[[nodiscard]] GridGroup grid_group(std::span<const MemberView> views);

// What each stage of the sieve left: pair-steps whose piece balls met (the time and path filter),
// pair-steps that the hull bounds passed to the minimisation, and pairs with an approach.
struct SieveCounts {
    std::uint64_t steps_met = 0;
    std::uint64_t steps_minimised = 0;
    std::uint64_t approaches = 0;
};

struct SieveApproach {
    std::uint32_t primary = 0;  // view index, below `partner`
    std::uint32_t partner = 0;
    events::CloseApproach approach;
};

struct SieveResult {
    std::vector<SieveApproach> approaches;  // by primary, then partner
    SieveCounts counts;
};

// The approaches within the threshold of every pair of the group whose radius bounds may meet,
// with the lower view index as primary; the same for any number of workers.
[[nodiscard]] SieveResult sieve_close_approaches(std::span<const MemberView> views, const GridGroup& group,
                                                 std::span<const RadiusBound> bounds, double threshold);

}  // namespace velunor::bodies::constellation::detail
