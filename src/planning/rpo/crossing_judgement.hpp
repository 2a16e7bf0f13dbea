// Pruning relative-orbit families against the v-bar and r-bar crossing permissions of a gate
// set: a coarse table from the permissions alone, and the judgement of one solved insertion by
// its own sampled geometry (an NMC slid clear of the r-bar survives an r-bar prohibition).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "planning/rpo/family_insertion.hpp"
#include "planning/rpo/relative_orbit_family.hpp"
#include "time/modified_julian_date.hpp"

namespace velunor::propagation::rpo {

// Why an insertion was excluded: the prohibited axes its geometry crosses or occupies.
struct FamilyRejection {
    bool violates_v_bar = false;
    bool violates_r_bar = false;
    RelativeOrbitFamily family = RelativeOrbitFamily::NMC;

    // "<family> rejected: it crosses or occupies the v-bar" and its siblings.
    [[nodiscard]] std::string display() const;
    bool operator==(const FamilyRejection&) const = default;
};

// The families worth parameterizing under the two permissions, in roster order: all four with
// both granted, only DRIFT without the v-bar, NMC and PERCH without the r-bar, none without both.
[[nodiscard]] std::vector<RelativeOrbitFamily> reachable_families(bool allow_v_bar_crossing, bool allow_r_bar_crossing);

// The insertion's trajectory sampled at `step` on every segment (start, scan epochs, end): the
// radial component must keep one strict finite sign when the v-bar is prohibited, the in-track
// one when the r-bar is. Fails closed: a degenerate step or trajectory, or a missing state,
// flags every prohibited axis. With both crossings allowed nothing is evaluated. Epoch
// differences across time systems without tables throw time::EpochSubtractionError.
[[nodiscard]] std::optional<FamilyRejection> judge_insertion(const FamilyInsertion& insertion,
                                                             bool allow_v_bar_crossing, bool allow_r_bar_crossing,
                                                             const time::TimeSpan& step);

}  // namespace velunor::propagation::rpo
