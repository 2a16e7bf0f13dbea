/*
 * Prunes relative-orbit families by the axis crossings a gate set permits. reachable_families
 * answers from the two permissions alone, while judge_insertion looks at the motion of one solved
 * insertion. With a single axis forbidden it relies on crosses_axis; with both forbidden,
 * watch_both samples the trajectory once and feeds a SignWatch for each component. The outcome is
 * a FamilyRejection, whose display text becomes part of the reason given to the user.
 */
#include "planning/rpo/crossing_judgement.hpp"

#include <cmath>
#include <cstdint>

#include "planning/rpo/axis_crossings.hpp"
#include "planning/rpo/scan_epochs.hpp"

namespace velunor::propagation::rpo {

using time::ModifiedJulianDate;

namespace {

// One component's sign rule: clean while every value is finite, non-zero and of the first
// value's sign; once unclean it stays so.
struct SignWatch {
    bool clean = true;
    bool has_sign = false;
    bool negative = false;

    void see(double value) noexcept {
        if (!clean) return;
        // An exact zero means the sample lies on the axis, which counts as a violation just like a
        // change of sign.
        if (!std::isfinite(value) || value == 0.0) {
            clean = false;
            return;
        }
        const bool sign = std::signbit(value);
        if (!has_sign) {
            has_sign = true;
            negative = sign;
        } else if (sign != negative) {
            clean = false;
        }
    }
};

// Both components in one pass, stopping as soon as both are lost. False when the pass could not
// be made (degenerate step or trajectory, a missing state): every prohibited axis then fails.
bool watch_both(const ClosedFormTrajectory& trajectory, const time::TimeSpan& step, SignWatch& radial,
                SignWatch& in_track) {
    const double h = windows::step_seconds(step);
    const auto bounds = trajectory.segment_boundaries();
    // Callers must not read the two watches after a false return: they may still look clean
    // because nothing was sampled.
    if (windows::is_degenerate_step(h) || bounds.size() < 2) return false;
    for (std::size_t w = 0; w + 1 < bounds.size(); ++w) {
        // The segment start, then its scan epochs (the end last).
        auto epochs = windows::scan_epochs(bounds[w], bounds[w + 1], h);
        // Index 0 is the segment start and index j is epochs[j - 1], so three scan epochs give
        // four samples. The exit test sits at the bottom so that the start is sampled even when
        // the list is empty.
        for (std::uint64_t j = 0;; ++j) {
            const ModifiedJulianDate epoch = j == 0 ? bounds[w] : epochs[j - 1];
            const auto state = trajectory.relative_state_at(w, epoch);
            if (!state) return false;
            radial.see(state->position.inner[0]);
            in_track.see(state->position.inner[1]);
            // True here says that the pass gave an answer, not that the axes are clear; the caller
            // reads that from the watches.
            if (!radial.clean && !in_track.clean) return true;
            if (j == epochs.size()) break;
        }
    }
    return true;
}

}  // namespace

std::string FamilyRejection::display() const {
    std::string out(name(family));
    out += " rejected: it ";
    if (violates_v_bar && violates_r_bar) {
        out += "crosses or occupies both the v-bar and the r-bar";
    } else if (violates_v_bar) {
        out += "crosses or occupies the v-bar";
    } else if (violates_r_bar) {
        out += "crosses or occupies the r-bar";
    } else {
        out += "was excluded without a crossing violation";
    }
    return out;
}

std::vector<RelativeOrbitFamily> reachable_families(bool allow_v_bar_crossing, bool allow_r_bar_crossing) {
    using enum RelativeOrbitFamily;
    if (allow_v_bar_crossing && allow_r_bar_crossing) return {NMC, FMC, Perch, Drift};
    // Here the v-bar is the forbidden axis; the next line is the reverse case.
    if (allow_r_bar_crossing) return {Drift};
    if (allow_v_bar_crossing) return {NMC, Perch};
    return {};
}

std::optional<FamilyRejection> judge_insertion(const FamilyInsertion& insertion, bool allow_v_bar_crossing,
                                               bool allow_r_bar_crossing, const time::TimeSpan& step) {
    if (allow_v_bar_crossing && allow_r_bar_crossing) return std::nullopt;
    const ClosedFormTrajectory& trajectory = insertion.trajectory;
    if (allow_v_bar_crossing) {
        // Component 1 is the in-track one, whose zero is the r-bar; component 0, the radial one,
        // belongs to the v-bar. The permitted axis is not tested, so its flag stays false whatever
        // the motion does.
        if (!windows::crosses_axis(trajectory, 1, step)) return std::nullopt;
        return FamilyRejection{false, true, insertion.family};
    }
    if (allow_r_bar_crossing) {
        if (!windows::crosses_axis(trajectory, 0, step)) return std::nullopt;
        return FamilyRejection{true, false, insertion.family};
    }
    SignWatch radial;
    SignWatch in_track;
    if (!watch_both(trajectory, step, radial, in_track)) return FamilyRejection{true, true, insertion.family};
    if (radial.clean && in_track.clean) return std::nullopt;
    return FamilyRejection{!radial.clean, !in_track.clean, insertion.family};
}

}  // namespace velunor::propagation::rpo
