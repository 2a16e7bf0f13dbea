/*
 * Screens catalog members for close approaches, proximity and maneuver events by preparing the
 * members' caches and handing key-ordered member lists to the GPU or CPU screens. The calls that
 * take a mutable constellation check their limits first, then hold the old caches, then refresh
 * them over the window, and that order matters because the hold must see the caches as they were.
 * The calls against one external satellite take the constellation as const: they refresh none of
 * its caches and pass a warning id along when the cached window lies outside TEME. Close-approach
 * reports are sorted by epoch before they leave; proximity and maneuver reports are returned as
 * the screens built them.
 */
#include "objects/constellation/screens_constellation.hpp"
#include "objects/constellation/working_cache.hpp"

#include <utility>
#include <vector>

#include "core/log.hpp"
#include "objects/satellite/pair_separation.hpp"
#include "objects/screen_constellation.hpp"

namespace velunor::bodies::constellation {
namespace {

using log::Level;
using time::ModifiedJulianDate;

// The members a screen reads after the cache refresh. When this call refreshed the cache, a member
// left without an arc covering the window in TEME failed its propagation (the refresh named it with
// its failure): it stays a member but is left out here and counted.
struct ScreenList {
    // Stays sorted by key, because it is filled in key order with gaps only where a member was
    // dropped; the binary search in get_maneuver_events relies on this.
    std::vector<ScreenMember> members;
    // Handed on with the list so that the screens can add these members to what they skip
    // themselves.
    std::size_t left_out = 0;
};

// The window cache a screen builds is its own working cache: coarse (300 s), it serves the screen's
// pair search and refinement, while a member's point query after the screen must be as exact as
// before it (SGP4 between 300 s knots is off by up to ~130 m in LEO). Taken before the refresh,
// the members' previous arcs and the cache description go back when the screen ends, however it ends.
class WorkingCacheScope {
public:
    // A null constellation makes the scope a no-op, which is how callers express "no second
    // catalog" or "same catalog as the first". If the cache already covers the window nothing is
    // held, and nothing is restored later. Construct it before refreshed_members: after the
    // refresh this same test could find the window covered and hold nothing.
    WorkingCacheScope(Constellation* constellation, const ModifiedJulianDate& start, const ModifiedJulianDate& end)
        : constellation_(constellation) {
        if (constellation_ != nullptr && !constellation_->teme_cache_covers(start, end)) {
            held_ = hold_cache(*constellation_);
        }
    }
    // A copy would carry the same held arcs and restore the same constellation a second time.
    WorkingCacheScope(const WorkingCacheScope&) = delete;
    WorkingCacheScope& operator=(const WorkingCacheScope&) = delete;
    // Runs on early returns and during exception unwinding alike; restore_cache is noexcept, so it
    // cannot throw out of this destructor.
    ~WorkingCacheScope() {
        // Dereferencing the pointer is valid here because held_ is set only after the constructor
        // found it non-null.
        if (held_) restore_cache(*constellation_, std::move(*held_));
    }

private:
    // Not owned; the constellation must outlive the scope.
    Constellation* constellation_;
    // Empty means there is nothing to give back.
    std::optional<HeldCache> held_;
};

// Refreshes the window cache and lists the members that can be screened. The returned entries
// point at satellites inside the constellation, so the list is usable only while those members
// stay in place.
ScreenList refreshed_members(Constellation& constellation, const ModifiedJulianDate& start,
                             const ModifiedJulianDate& end, gpu::DevicePreference device) {
    // Must be read before ensure_teme_cache. Read afterwards, it could report the window as
    // covered, and members whose refresh failed would slip into the screen.
    const bool refresh = !constellation.teme_cache_covers(start, end);
    constellation.ensure_teme_cache(start, end, device);
    ScreenList list;
    for (const ScreenMember& member : members_in_key_order(constellation)) {
        const elements::Ephemeris* arc = member.satellite->ephemeris.get();
        // The test applies only when this call refreshed the cache. With a cache that already
        // covered the window, each member is kept, even one without a covering arc. The frame is
        // taken from the first state and is looked at only once coverage holds.
        if (refresh && !(ephemeris_covers(arc, start, end) &&
                         arc->states.front().reference_frame == core::ReferenceFrame::TEME)) {
            ++list.left_out;
            VELUNOR_LOG(Level::Debug, kScreenLogTarget,
                        "Left satellite {} out of the screen: its cache refresh over the window failed", member.key);
            continue;
        }
        list.members.push_back(member);
    }
    return list;
}

// Gives the constellation's id when the vs-one screens should warn, or nothing. The view points
// into constellation.id, so it must not outlive the constellation or a change of its id.
std::optional<std::string_view> teme_warning(const Constellation& constellation, const ModifiedJulianDate& start,
                                             const ModifiedJulianDate& end) {
    if (!cache_outside_teme_for_window(constellation, start, end)) return std::nullopt;
    return std::string_view(constellation.id);
}

// The screens append their approaches member by member (the GPU screen in no set order); the
// report goes out in the epoch order it promises.
Result<events::CloseApproachReport, CoreError> in_epoch_order(Result<events::CloseApproachReport, CoreError> found) {
    // A failed result holds no report to sort and passes through with its error unchanged.
    if (found) events::order_by_epoch(*found);
    return found;
}

}  // namespace

// Collects pointers to the satellites held in the constellation's map, then sorts by key so that
// the result does not depend on the map's iteration order. The list is invalid once a listed
// member is removed or the constellation is gone.
std::vector<ScreenMember> members_in_key_order(const Constellation& constellation) {
    std::vector<ScreenMember> members;
    members.reserve(constellation.satellites.size());
    for (const auto& [key, satellite] : constellation.satellites) members.push_back({key, &satellite});
    sort_by_key(members);
    return members;
}

bool cache_outside_teme_for_window(const Constellation& constellation, const ModifiedJulianDate& start,
                                   const ModifiedJulianDate& end) {
    // A recorded frame settles the answer alone, and the members' own arcs are not consulted. If
    // the start or end is missing, the answer is false.
    if (constellation.ephemeris_cache_frame) {
        // Both ends are inclusive. For a cache over days 60000 to 60001 in another frame, a window
        // of exactly those days gives true, while one ending at 60001.5 gives false because the
        // cache does not reach its end.
        return constellation.ephemeris_cache_start && constellation.ephemeris_cache_end &&
               !(start < *constellation.ephemeris_cache_start) && !(*constellation.ephemeris_cache_end < end) &&
               *constellation.ephemeris_cache_frame != core::ReferenceFrame::TEME;
    }
    // Without a recorded frame a single covering arc outside TEME is enough; an empty
    // constellation gives false.
    for (const auto& [key, member] : constellation.satellites) {
        const elements::Ephemeris* arc = member.ephemeris.get();
        if (ephemeris_covers(arc, start, end) && arc->states.front().reference_frame != core::ReferenceFrame::TEME) {
            return true;
        }
    }
    return false;
}

// Tries the GPU first and falls through to the CPU when any condition fails. A failed prologue
// returns no error from this branch: the same arguments go on to close_approaches_vs_one. The
// constellation is const, so its members are screened with the arcs they already have.
Result<events::CloseApproachReport, CoreError> get_ca_report_vs_one(const Constellation& constellation,
                                                                    Satellite& external, const ModifiedJulianDate& start,
                                                                    const ModifiedJulianDate& end,
                                                                    double distance_threshold,
                                                                    gpu::DevicePreference device) {
    // The GPU answers when the device preference, the work and the caches allow it; otherwise (and
    // whenever the device fails) the CPU screen answers, from its first step.
    if (device != gpu::DevicePreference::CPU && satellite::search_prologue(distance_threshold, start, end) &&
        ensure_teme_window_arc(external, start, end)) {
        const std::vector<ScreenMember> members = members_in_key_order(constellation);
        // An empty result means that the GPU gave no answer, not that it found no approaches; an
        // answer without approaches still enters this branch and returns an empty report.
        if (auto found = gpu::screen::try_screen_vs_one(members, external, start, end, distance_threshold, device)) {
            VELUNOR_LOG(Level::Info, kScreenLogTarget,
                        "Screening {} satellites against satellite {} for close approaches", members.size(),
                        external.id);
            // The GPU result carries only approaches and a skip count, so the window and threshold
            // are filled in here.
            events::CloseApproachReport report;
            report.close_approaches = std::move(found->close_approaches);
            report.start = start;
            report.end = end;
            report.distance_threshold = distance_threshold;
            if (found->skipped != 0) {
                VELUNOR_LOG(Level::Info, kScreenLogTarget, "Skipped {} satellites in close approach screening",
                            found->skipped);
            }
            events::order_by_epoch(report);
            return report;
        }
    }
    // Starts again from a fresh member list, with nothing carried over from a GPU attempt. The
    // TEME warning is worked out only on this path.
    return in_epoch_order(close_approaches_vs_one(members_in_key_order(constellation), external, start, end,
                                                  distance_threshold, teme_warning(constellation, start, end)));
}

// A null `other` screens the members pairwise; otherwise the members are screened against those of
// `other`.
Result<events::CloseApproachReport, CoreError> get_ca_report_vs_many(Constellation& constellation,
                                                                     Constellation* other,
                                                                     const ModifiedJulianDate& start,
                                                                     const ModifiedJulianDate& end,
                                                                     double distance_threshold,
                                                                     gpu::DevicePreference device) {
    // Checked before the scopes and the refresh, so a bad threshold or window returns its error
    // with the caches untouched and no propagation spent.
    if (auto checked = satellite::search_prologue(distance_threshold, start, end); !checked) {
        return Err{std::move(checked).error()};
    }
    // Both scopes live until the function returns. The returned report is built before their
    // destructors run, so the screens still work on the window arcs.
    const WorkingCacheScope self_scope(&constellation, start, end);
    // When both arguments name the same constellation, the first scope already holds its cache; a
    // second would hold and restore it twice.
    const WorkingCacheScope other_scope(other == &constellation ? nullptr : other, start, end);
    ScreenList self = refreshed_members(constellation, start, end, device);
    if (other == nullptr) {
        VELUNOR_LOG(Level::Info, kScreenLogTarget, "Screening {} satellites for close approaches",
                    constellation.satellites.size());
        // Only the pairwise case is offered to the GPU here. In the cross case below, the device
        // preference affects just the cache refreshes.
        if (auto found = gpu::screen::try_screen_intra(self.members, start, end, distance_threshold, device)) {
            events::CloseApproachReport report;
            report.close_approaches = std::move(found->close_approaches);
            report.start = start;
            report.end = end;
            report.distance_threshold = distance_threshold;
            VELUNOR_LOG(Level::Info, kScreenLogTarget, "{} close approaches found", report.close_approaches.size());
            if (const std::size_t skipped = found->skipped + self.left_out; skipped != 0) {
                VELUNOR_LOG(Level::Info, kScreenLogTarget, "Skipped {} pairs in close approach screening", skipped);
            }
            events::order_by_epoch(report);
            return report;
        }
        return in_epoch_order(intra_close_approaches(self.members, start, end, distance_threshold, self.left_out));
    }
    ScreenList partners = refreshed_members(*other, start, end, device);
    VELUNOR_LOG(Level::Info, kScreenLogTarget, "Screening {} satellites against {} satellites for close approaches",
                constellation.satellites.size(), other->satellites.size());
    // Members dropped on either side are added up: 2 here and 1 among the partners pass 3 to the
    // screen.
    return in_epoch_order(cross_close_approaches(self.members, partners.members, start, end, distance_threshold,
                                                 self.left_out + partners.left_out));
}

// Has no device choice: the CPU screen gets the members with their existing arcs, and the
// threshold and window go to it as given.
Result<events::ProximityReport, CoreError> get_proximity_report_vs_one(const Constellation& constellation,
                                                                       Satellite& external,
                                                                       const ModifiedJulianDate& start,
                                                                       const ModifiedJulianDate& end,
                                                                       double distance_threshold) {
    return proximity_vs_one(members_in_key_order(constellation), external, start, end, distance_threshold,
                            teme_warning(constellation, start, end));
}

Result<events::ProximityReport, CoreError> get_proximity_report_vs_many(Constellation& constellation,
                                                                        Constellation* other,
                                                                        const ModifiedJulianDate& start,
                                                                        const ModifiedJulianDate& end,
                                                                        double distance_threshold,
                                                                        gpu::DevicePreference device) {
    // As in the close-approach screen, the limits are checked before any cache is held or
    // refreshed.
    if (auto checked = satellite::search_prologue(distance_threshold, start, end); !checked) {
        return Err{std::move(checked).error()};
    }
    const WorkingCacheScope self_scope(&constellation, start, end);
    const WorkingCacheScope other_scope(other == &constellation ? nullptr : other, start, end);
    ScreenList self = refreshed_members(constellation, start, end, device);
    if (other == nullptr) {
        VELUNOR_LOG(Level::Info, kScreenLogTarget, "Screening {} satellites for pairwise proximity events",
                    constellation.satellites.size());
        // The report keeps the order in which the screen built it; no epoch sort follows, unlike
        // for close approaches.
        return pairwise_proximity(self.members, start, end, distance_threshold, self.left_out);
    }
    VELUNOR_LOG(Level::Info, kScreenLogTarget, "Screening {} satellites against {} satellites for proximity events",
                constellation.satellites.size(), other->satellites.size());
    ScreenList partners = refreshed_members(*other, start, end, device);
    return cross_proximity(self.members, partners.members, start, end, distance_threshold,
                           self.left_out + partners.left_out);
}

// Refreshes both catalogs over the window, pairs their members by key and compares each pair
// against the distance and velocity thresholds.
Result<events::ManeuverReport, CoreError> get_maneuver_events(Constellation& current, Constellation& future,
                                                             const ModifiedJulianDate& start,
                                                             const ModifiedJulianDate& end, double distance_threshold,
                                                             double velocity_threshold, gpu::DevicePreference device) {
    if (auto checked = satellite::search_prologue(distance_threshold, start, end); !checked) {
        return Err{std::move(checked).error()};
    }
    // Both thresholds are checked before the first scope, so a rejected call leaves both caches as
    // they were.
    if (auto checked = satellite::check_velocity_threshold(velocity_threshold); !checked) {
        return Err{std::move(checked).error()};
    }
    VELUNOR_LOG(Level::Info, kScreenLogTarget,
                "Screening {} current satellites against {} future satellites for maneuver events",
                current.satellites.size(), future.satellites.size());
    const WorkingCacheScope current_scope(&current, start, end);
    const WorkingCacheScope future_scope(&future == &current ? nullptr : &future, start, end);
    ScreenList now = refreshed_members(current, start, end, device);
    ScreenList later = refreshed_members(future, start, end, device);
    // A member left out on either side takes no part in the matching; it is counted once.
    std::size_t left_out = now.left_out;
    for (const ScreenMember& member : members_in_key_order(future)) {
        // Valid only because later.members is sorted by key with the same comparison; an unsorted
        // list could report a kept member as missing.
        const bool kept = std::binary_search(later.members.begin(), later.members.end(), member,
                                             [](const ScreenMember& a, const ScreenMember& b) { return a.key < b.key; });
        if (!kept && current.find(member.key) != nullptr) ++left_out;
    }
    // Pairs the filtered lists, not the constellations, so a member without a usable window arc on
    // either side cannot form a pair.
    const auto pairs = pair_by_key(now.members, later.members);
    return maneuver_events(pairs, start, end, distance_threshold, velocity_threshold, left_out);
}

}  // namespace velunor::bodies::constellation
