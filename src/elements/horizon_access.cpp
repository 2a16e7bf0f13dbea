/*
 * Finds the windows in which a target stands at or above an elevation threshold over a site. The
 * grid supplies only epochs; at each one the target's state is fetched from the source and reduced
 * to an up or down answer by a light elevation test in ITRF. Where two neighbouring samples
 * disagree, the interval is bisected with the same test, and a full horizon snapshot is then built
 * through TEME at the edge found. Snapshots are recorded but never decide whether the target is
 * up. A separate sorted table stores states by epoch for quick lookup.
 */
#include "elements/horizon_access.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <utility>

#include "core/float_text.hpp"
#include "core/interrupt.hpp"
#include "core/value_checks.hpp"
#include "elements/horizon_state/local_horizon.hpp"
#include "eop/epoch_numbers.hpp"
#include "eop/finals_1980.hpp"
#include "eop/time_conversions.hpp"
#include "frames/frame_messages.hpp"
#include "frames/teme.hpp"
#include "math/root_refinement.hpp"

namespace velunor::elements {

using time::ModifiedJulianDate;

// Day 60000 with 43,200,000,000,000 ns gives 60000.5. Near that day neighbouring doubles lie about
// 0.6 µs apart, so epochs closer than this can share a key.
double epoch_key(const ModifiedJulianDate& epoch) noexcept {
    return static_cast<double>(epoch.days) + static_cast<double>(epoch.nanoseconds) / 86'400'000'000'000.0;
}

// Keys are finite day counts and never -0 (a whole-day count converts to +0), so two keys are equal
// as doubles exactly when their bit patterns are: the double order serves the bit-pattern lookup.
void PrecomputedStates::insert(const ModifiedJulianDate& epoch, const CartesianState& state) {
    const double key = epoch_key(epoch);
    // Insertion in time order ends here, without a search or any shifting of entries.
    if (keys_.empty() || keys_.back() < key) {
        keys_.push_back(key);
        states_.push_back(state);
        return;
    }
    const auto it = std::lower_bound(keys_.begin(), keys_.end(), key);
    // Taken as a number because the insertion into keys_ below invalidates the iterator, while
    // states_ still needs the same place. The two arrays must stay parallel, as find uses a
    // position in one to read the other.
    const auto index = it - keys_.begin();
    if (it != keys_.end() && std::bit_cast<std::uint64_t>(*it) == std::bit_cast<std::uint64_t>(key)) {
        states_[static_cast<std::size_t>(index)] = state;
        return;
    }
    keys_.insert(it, key);
    states_.insert(states_.begin() + index, state);
}

// The pointer refers into states_, so a later insert may leave it dangling.
const CartesianState* PrecomputedStates::find(const ModifiedJulianDate& epoch) const noexcept {
    const double key = epoch_key(epoch);
    const auto it = std::lower_bound(keys_.begin(), keys_.end(), key);
    if (it == keys_.end() || std::bit_cast<std::uint64_t>(*it) != std::bit_cast<std::uint64_t>(key)) return nullptr;
    return &states_[static_cast<std::size_t>(it - keys_.begin())];
}

namespace horizon_state {

// Only the observer is carried into TEME. The target's position is subtracted as it stands, so the
// caller must pass a TEME state, and one that belongs to `epoch`, since only the observer's epoch
// is compared.
Result<HorizonState, std::string> from_teme_states(const CartesianState& target, const CartesianState& observer,
                                                   const ModifiedJulianDate& epoch) {
    if (epoch != observer.epoch) return Err{std::string("topocentric epoch must match origin_state epoch")};
    CartesianState origin = observer;
    if (origin.reference_frame != core::ReferenceFrame::TEME) {
        auto teme = to_reference_frame(observer, core::ReferenceFrame::TEME, frames::PerformancePriority::Balanced);
        if (!teme) return Err{std::move(teme).error()};
        origin = std::move(*teme);
    }
    const CartesianVector d = target.position - origin.position;
    TopocentricElements look;
    // For a difference of (0, 1000, 1000) km the right ascension is pi/2, the declination pi/4 and
    // the range about 1414 km. Using atan2 for both angles avoids a division by zero when the
    // difference lies along the z axis.
    look.right_ascension = std::atan2(d.y(), d.x());
    look.declination = std::atan2(d.z(), std::sqrt(d.x() * d.x() + d.y() * d.y()));
    look.range = magnitude(d);
    return from_topocentric_state(TopocentricState{epoch, look, core::ReferenceFrame::TEME, std::move(origin)});
}

}  // namespace horizon_state

namespace geodetic {

Result<HorizonState, std::string> horizon_state_of_target(const GeodeticPosition& site, const CartesianState& target,
                                                          const ModifiedJulianDate& epoch) {
    // Placing the site at `epoch` itself is what meets the epoch comparison in from_teme_states.
    auto observer = state_at_epoch(site, epoch, core::ReferenceFrame::TEME);
    if (!observer) return Err{std::move(observer).error()};
    return horizon_state::from_teme_states(target, *observer, epoch);
}

}  // namespace geodetic

namespace horizon_access {
namespace {

// The elevation of TEME targets over one fixed site, taken in ITRF: the target is rotated with the
// Earth-orientation values of its epoch, read through the sweep's own stencil cache, and measured
// in the site's east-north-up axes (the axes of the horizon snapshots). Allocation-free unless a
// conversion fails.
class ElevationProbe {
public:
    explicit ElevationProbe(const GeodeticPosition& site)
        : site_(geodetic::geodetic_to_earth_fixed(site)), axes_(local_horizon_at(site_)) {}

    [[nodiscard]] Result<double, std::string> elevation(const ModifiedJulianDate& epoch, const CartesianState& target) {
        CartesianVector fixed;
        if (target.reference_frame == core::ReferenceFrame::TEME) {
            // The rotation is looked up by UTC day count, so an epoch in another time system has
            // to be converted first.
            auto utc = time::to_system(epoch, time::TimeSystem::UTC);
            if (!utc) return Err{frames::with_error("UTC conversion failed: ", utc.error())};
            auto itrf = frames::teme::teme_to_itrf_cached(time::day_count(*utc), target.position.inner, std::nullopt,
                                                          cache_);
            if (!itrf) return Err{itrf.error().display()};
            fixed = CartesianVector{itrf->position};
        } else {
            // `epoch` plays no part in this branch: the conversion has only the state to go by, so
            // the state must carry the right epoch itself.
            auto itrf = to_reference_frame(target, core::ReferenceFrame::ITRF, frames::PerformancePriority::Balanced);
            if (!itrf) return Err{std::move(itrf).error()};
            fixed = itrf->position;
        }
        // The up component over the distance is the sine of the elevation: (3, 0, 4) km has length
        // 5, so the elevation is asin(0.8), about 0.927 rad.
        const CartesianVector enu = axes_.to_enu(fixed - site_);
        const double rho = magnitude(enu);
        // Catches a NaN distance as well as a target exactly at the site. The NaN returned then
        // counts as down in Sweep::up.
        if (!(rho > 0.0)) return std::numeric_limits<double>::quiet_NaN();
        // Rounding can push the ratio just past 1 for a target overhead; asin would then give NaN
        // and the target would read as down at its highest point.
        return std::asin(std::clamp(enu.z() / rho, -1.0, 1.0));
    }

private:
    // Must stay declared before axes_, whose initialiser reads it, because members are initialised
    // in declaration order.
    CartesianVector site_;
    LocalHorizon axes_;
    eop::FinalsStencilCache cache_;
};

enum class Crossing { Rise, Set };

class Sweep {
public:
    Sweep(const GeodeticPosition& site, TemeStateSource target, double threshold)
        : site_(site), target_(target), probe_(site), threshold_(threshold) {}

    [[nodiscard]] Result<CartesianState, std::string> state(const ModifiedJulianDate& epoch) { return target_(epoch); }

    // Whether the target at `epoch` (state given) is at or above the threshold; NaN is not.
    [[nodiscard]] Result<bool, std::string> up(const ModifiedJulianDate& epoch, const CartesianState& state) {
        auto el = probe_.elevation(epoch, state);
        if (!el) return Err{std::move(el).error()};
        return *el >= threshold_;
    }

    // The crossing between two samples that disagree: at most kHorizonCrossingHalvings halvings,
    // then the midpoint of the last bracket.
    [[nodiscard]] Result<ModifiedJulianDate, std::string> refine(ModifiedJulianDate lo, ModifiedJulianDate hi,
                                                                 Crossing direction) {
        for (int i = 0; i < kHorizonCrossingHalvings; ++i) {
            const ModifiedJulianDate m = math::midpoint(lo, hi);
            // Stops once no representable epoch lies strictly between the ends, where further
            // halving could not shrink the bracket.
            if (m <= lo || m >= hi) break;
            auto s = state(m);
            if (!s) return Err{std::move(s).error()};
            auto is_up = up(m, *s);
            if (!is_up) return Err{std::move(is_up).error()};
            const bool below = !*is_up;
            // True when m still looks like the earlier sample: down during a rise, or up during a
            // set.
            if ((direction == Crossing::Rise) == below) {
                lo = m;
            } else {
                hi = m;
            }
        }
        // This last midpoint is not tested itself, so it may fall slightly on either side of the
        // threshold.
        return math::midpoint(lo, hi);
    }

    // The snapshot at a refined crossing: the target's state there, seen from the site.
    [[nodiscard]] Result<HorizonState, std::string> snapshot(const ModifiedJulianDate& epoch) {
        auto s = state(epoch);
        if (!s) return Err{std::move(s).error()};
        return geodetic::horizon_state_of_target(site_, *s, epoch);
    }

private:
    // Held by reference, so the site must outlive the Sweep.
    const GeodeticPosition& site_;
    TemeStateSource target_;
    ElevationProbe probe_;
    double threshold_;
};

}  // namespace

// A minimum duration of zero passes and admits windows of any length, even a single instant.
Status<std::string> check_thresholds(double min_elevation, const time::TimeSpan& min_duration) {
    if (auto checked = core::check_half_pi("min_elevation", min_elevation); !checked) return checked;
    const double seconds = time::in_seconds(min_duration);
    if (seconds < 0.0) return Err{"min_duration must be >= 0 s; got " + core::float_display(seconds) + " s"};
    return Unit{};
}

Result<events::HorizonAccessReport, std::string> sweep(const GeodeticPosition& site, const std::string& target_id,
                                                       const std::optional<std::string>& target_name,
                                                       std::span<const CartesianState> grid, TemeStateSource target,
                                                       events::HorizonAccessReport report) {
    // Returns the report as it came, before the source is called; grid.front() below relies on at
    // least one sample.
    if (grid.empty()) return report;
    const double minimum_seconds = time::in_seconds(report.duration_threshold);
    // Both thresholds are read from the report, so the caller has to set them before the sweep.
    Sweep run(site, target, report.elevation_threshold);
    std::vector<events::HorizonAccess> found;

    // Closes the open window at `egress`, keeping it when it lasts long enough.
    std::optional<HorizonState> ingress;
    // Must be called only while ingress holds a value. The limit is inclusive: with a 300 s
    // minimum, a window of exactly 300 s is kept. A window that is too short is dropped but still
    // cleared, so the next rise starts afresh.
    auto close = [&](HorizonState egress) -> Result<Unit, std::string> {
        auto span = time::difference(egress.epoch, ingress->epoch);
        if (!span) return Err{span.error().display()};
        if (time::in_seconds(*span) >= minimum_seconds) {
            found.push_back(events::HorizonAccess{target_id, target_name, site.id, site.name, std::move(*ingress),
                                                  std::move(egress)});
        }
        ingress.reset();
        return Unit{};
    };

    // Epoch halving can stop on epochs of two time systems without the tables that relate them.
    try {
        ModifiedJulianDate previous_epoch = grid.front().epoch;
        auto previous_state = run.state(previous_epoch);
        if (!previous_state) return Err{std::move(previous_state).error()};
        auto previous_up = run.up(previous_epoch, *previous_state);
        if (!previous_up) return Err{std::move(previous_up).error()};
        // A target already up has no earlier sample to bracket its rise, so the window begins at
        // the first epoch unrefined.
        if (*previous_up) {
            auto first = geodetic::horizon_state_of_target(site, *previous_state, previous_epoch);
            if (!first) return Err{std::move(first).error()};
            ingress = std::move(*first);
        }

        for (std::size_t k = 1; k < grid.size(); ++k) {
            core::poll_interrupt();
            const ModifiedJulianDate epoch = grid[k].epoch;
            auto now_state = run.state(epoch);
            if (!now_state) return Err{std::move(now_state).error()};
            auto now_up = run.up(epoch, *now_state);
            if (!now_up) return Err{std::move(now_up).error()};

            // ingress holds a value exactly while previous_up is true, so a set always has a
            // window to close. Two changes within one interval leave the samples in agreement, so
            // a pass that fits between two samples is not seen.
            if (*previous_up != *now_up) {
                const Crossing direction = *now_up ? Crossing::Rise : Crossing::Set;
                auto crossing = run.refine(previous_epoch, epoch, direction);
                if (!crossing) return Err{std::move(crossing).error()};
                auto edge = run.snapshot(*crossing);
                if (!edge) return Err{std::move(edge).error()};
                if (direction == Crossing::Rise) {
                    ingress = std::move(*edge);
                } else {
                    auto closed = close(std::move(*edge));
                    if (!closed) return Err{std::move(closed).error()};
                }
            }
            // Epoch, answer and state must advance together: the next refinement starts its
            // bracket here, and the closing step after the loop takes them as the last sample.
            previous_epoch = epoch;
            *previous_up = *now_up;
            *previous_state = std::move(*now_state);
        }

        // The target is still up at the last sample. With a one-sample grid, ingress and egress
        // share an epoch, so the window lasts 0 s and is kept only if the minimum duration allows
        // that.
        if (ingress) {
            auto last = geodetic::horizon_state_of_target(site, *previous_state, previous_epoch);
            if (!last) return Err{std::move(last).error()};
            auto closed = close(std::move(*last));
            if (!closed) return Err{std::move(closed).error()};
        }
    } catch (const time::EpochSubtractionError& error) {
        // Only this exception type becomes an error text; others pass on to the caller.
        return Err{std::string(error.what())};
    }

    // Windows already in the report stay in front, so one report can be handed through several
    // sweeps and collect them all.
    report.accesses.reserve(report.accesses.size() + found.size());
    std::move(found.begin(), found.end(), std::back_inserter(report.accesses));
    return report;
}

}  // namespace horizon_access
}  // namespace velunor::elements
