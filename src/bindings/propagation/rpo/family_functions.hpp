// The family classes of `velunor.propagation` and the permission pruning functions.
#pragma once

#include <optional>
#include <vector>

#include "bindings/enums/relative_orbit_family.hpp"
#include "bindings/propagation/rpo/rpo_module.hpp"
#include "bindings/propagation/targeting_classes.hpp"
#include "planning/rpo/crossing_judgement.hpp"
#include "planning/rpo/family_insertion.hpp"

// Exposes the relative-orbit families and the permission checks on them to the bindings layer. The
// macro lines give six planning types the class names they are bound under. Two thin functions
// then take a whole constraint set, read its two crossing permissions and forward them to the
// planning functions of the same names. The text constants are the docstrings that go with those
// two functions.
VELUNOR_CLASS_INFO(velunor::propagation::rpo::FamilyRejection, "FamilyRejection");
VELUNOR_CLASS_INFO(velunor::propagation::rpo::FamilyInsertion, "FamilyInsertion");
VELUNOR_CLASS_INFO(velunor::propagation::rpo::NMCParameters, "NMCParameters");
VELUNOR_CLASS_INFO(velunor::propagation::rpo::PerchParameters, "PerchParameters");
VELUNOR_CLASS_INFO(velunor::propagation::rpo::DriftParameters, "DriftParameters");
VELUNOR_CLASS_INFO(velunor::propagation::rpo::FMCParameters, "FMCParameters");

namespace velunor::bindings::rpo_module {

// The planning call takes two bare permissions, v-bar first and r-bar second. Keep that order:
// swapped arguments would still compile, and a set that forbids only the r-bar would then answer
// with the drift instead of NMC and perch.
inline std::vector<propagation::rpo::RelativeOrbitFamily> reachable_families(
    const propagation::rpo::RPOConstraints& constraints) {
    return propagation::rpo::reachable_families(constraints.allow_v_bar_crossing, constraints.allow_r_bar_crossing);
}

// The result has two levels. The outer one carries a targeting failure, while the inner optional
// holds a rejection, and an empty optional means the insertion passed. Callers must test the outer
// level first, because "no rejection" is a successful answer and not an error.
inline Result<std::optional<propagation::rpo::FamilyRejection>, TargetingFailure> judge_insertion(
    const propagation::rpo::FamilyInsertion& insertion, const propagation::rpo::RPOConstraints& constraints,
    const time::TimeSpan& step) {
    // The lambda captures its arguments by reference, so it must not outlive this call.
    return run_targeting([&] {
        return propagation::rpo::judge_insertion(insertion, constraints.allow_v_bar_crossing,
                                                 constraints.allow_r_bar_crossing, step);
    });
}

inline constexpr const char* kReachableFamiliesDoc =
    R"doc(The families worth parameterizing under the set's two crossing permissions, in roster order.

All four with both crossings allowed, only the drift without the v-bar, NMC and perch without the r-bar, none without both.

Args:
    constraints (RPOConstraints): the gate set; only the two crossing permissions are read.)doc";

inline constexpr const char* kJudgeInsertionDoc =
    R"doc(The rejection of a solved insertion whose own geometry crosses or occupies a forbidden axis, or None.

Args:
    insertion (FamilyInsertion): the solved insertion.
    constraints (RPOConstraints): the gate set; only the two crossing permissions are read.
    step (TimeSpan): the sampling step; a degenerate one rejects on every forbidden axis.)doc";

}  // namespace velunor::bindings::rpo_module
