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

#include "objects/constellation/screens_pairs.hpp"
#include "objects/close_approach.hpp"

namespace velunor::bodies::constellation::detail {

// The members (indices into the views, ascending) whose window arrays lie on one grid: the grid of
// the first member with arrays, with exactly its step, first epoch and sample count, at least two
// samples, and every sample finite. Fewer than two members leave it empty.
struct GridGroup {
    std::vector<std::uint32_t> members;
    std::vector<bool> in_group;  // by view index
};
[[nodiscard]] GridGroup grid_group(std::span<const MemberView> views);

// Whether the sieve costs less than bounding the steps of each pair one by one: it pays per member
// and piece of every step, the pair-by-pair screening per pair within the radius bands and step.
// Over one day at 300 s (measured 2026-12-16): 453 mixed-regime members with 60,000 such pairs
// took 0.05-0.09 s through the sieve and 0.04-0.06 s pair by pair; 3,725 catalog members with
// 2.8 M pairs 1.9 s of CPU through the sieve and 5.8 s pair by pair; 946 low-orbit members cached
// at 60 s with 181,000 pairs 1.2-1.35 s through the sieve and 0.7-0.8 s pair by pair.
[[nodiscard]] bool sieve_pays(std::uint64_t pairs_within_bands, std::size_t members) noexcept;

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
