/*
 * Answers queries against a table of time-stamped knots, for a whole state or a position, and cuts
 * uniform windows and flat columns out of it. A query runs in two stages: plan_lookup turns the
 * epoch into knot indices and a fraction, then state_of or position_at_epoch reads a knot or
 * blends two. The planner relies on the uniform grid that finalize_uniform_grid measures, and on a
 * continuous timeline when one is attached. Growing the table drops the timeline and the radius
 * bounds, and finalize_uniform_grid refills the bounds. Knots must be in ascending epoch order,
 * because the end checks and the binary search compare epochs directly.
 */
#include "elements/ephemeris/ephemeris.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "eop/epoch_numbers.hpp"
#include "eop/time_conversions.hpp"
#include "math/interpolation.hpp"
#include "math/root_refinement.hpp"

namespace velunor::elements {
namespace {

// A double as a signed 64-bit integer the way a saturating cast does it: NaN gives 0, values
// beyond the range give its ends.
std::int64_t saturating_i64(double value) noexcept {
    // NaN fails both range comparisons below and would reach the cast, which is undefined for it.
    if (std::isnan(value)) return 0;
    // The literal rounds to 2^63 as a double, one above the largest int64, so >= is needed: 2^63
    // itself does not fit, while the next double below it casts exactly.
    if (value >= 9.223372036854775807e18) return std::numeric_limits<std::int64_t>::max();
    if (value <= -9.223372036854775808e18) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(value);
}

// The same for an unsigned 64-bit integer: NaN and negative values give 0.
std::uint64_t grid_index_u64(double value) noexcept {
    // Written as a negated comparison so that NaN takes this branch together with zero and
    // negative values.
    if (!(value > 0.0)) return 0;
    if (value >= 1.8446744073709551615e19) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(value);
}

double squared_radius(const CartesianVector& p) noexcept {
    return p.inner[0] * p.inner[0] + p.inner[1] * p.inner[1] + p.inner[2] * p.inner[2];
}

// An answer taken from one knot: both indices name it, and the zero interval is not divided by,
// since the Knot kind is handled before any interpolation.
EphemerisLookup knot_plan(std::size_t index) { return {EphemerisLookup::Kind::Knot, index, index, 0.0, 0.0}; }
EphemerisLookup between_plan(std::size_t lower, double interval, double fraction) {
    return {EphemerisLookup::Kind::Interpolate, lower, lower + 1, interval, fraction};
}

// Knots l and l + 1 at t: the interval and fraction measured from their epochs.
EphemerisLookup pair_plan(const std::vector<CartesianState>& states, std::size_t l, const time::ModifiedJulianDate& t) {
    // Measured from the two knots' own epochs, not the nominal grid step, so spacing that differs
    // from the step within the tolerance does not distort the fraction.
    const double interval = ephemeris::seconds_between(states[l].epoch, states[l + 1].epoch);
    // Nearly coincident knots would make the division below blow up, so the lower one answers
    // alone.
    if (std::abs(interval) < kDegenerateInterval) return knot_plan(l);
    // With knots 60 s apart and t 15 s after the lower one, the fraction is 15 / 60 = 0.25.
    return between_plan(l, interval, ephemeris::seconds_between(states[l].epoch, t) / interval);
}

// The one lookup rule behind get_state_at_epoch and position_at_epoch: the timeline, the ends,
// the uniform grid, then binary search, the first that applies answering.
EphemerisLookup plan_lookup(const Ephemeris& e, const time::ModifiedJulianDate& t) {
    const std::vector<CartesianState>& states = e.states;
    const std::size_t n = states.size();
    // usable_for demands one tag per knot and at least one knot, so n - 1 below cannot wrap and
    // the bracket's indices fit the states.
    if (e.continuous_timeline && e.continuous_timeline->usable_for(n)) {
        // An epoch that cannot be brought to UTC gives no bracket, and control falls through to
        // the plain epoch comparisons below.
        if (const auto bracket = find_timeline_bracket(*e.continuous_timeline, t)) {
            switch (bracket->place) {
                case TimelineBracket::Place::BeforeFirst: return knot_plan(0);
                case TimelineBracket::Place::AfterLast: return knot_plan(n - 1);
                case TimelineBracket::Place::Inside: break;
            }
            if (std::abs(bracket->interval) < kDegenerateInterval) return knot_plan(bracket->lower);
            // The fraction is passed on as the timeline measured it, in elapsed TAI seconds;
            // recomputing it from the UTC labels would bring leap seconds back in.
            return between_plan(bracket->lower, bracket->interval, bracket->fraction);
        }
    }
    // Must precede the next lines, which read front() and back() and use n - 1.
    if (n == 0) return {};
    // Queries outside the table are clamped to the end knots, not extrapolated.
    if (n == 1 || t <= states.front().epoch) return knot_plan(0);
    if (t >= states.back().epoch) return knot_plan(n - 1);

    if (e.grid_usable()) {
        const double offset = ephemeris::seconds_between(e.uniform_grid.start_epoch, t);
        // With a 60 s step and t 150 s after the start, 150 / 60 = 2.5 floors to 2, so knots 2 and
        // 3 are blended at fraction 0.5. Saturation keeps an enormous quotient from overflowing
        // the cast.
        const std::int64_t k = saturating_i64(std::floor(offset / *e.uniform_grid.step_seconds));
        // Has to come before the unsigned conversion, where -1 would turn into a huge index.
        if (k < 0) return knot_plan(0);
        const auto index = static_cast<std::uint64_t>(k);
        // Even a saturated index cannot overflow here, because the largest int64 plus one still
        // fits in 64 unsigned bits.
        if (index + 1 < n) return pair_plan(states, static_cast<std::size_t>(index), t);
        return knot_plan(n - 1);
    }

    // The first knot later than t lies in [1, n - 1]: t is after knot 0 and before the last.
    const auto later = std::upper_bound(states.begin(), states.end(), t,
                                        [](const time::ModifiedJulianDate& epoch, const CartesianState& knot) {
                                            return epoch < knot.epoch;
                                        });
    // For knots at 0, 60 and 150 s and t = 100 s, the first later knot is 2, so l = 1 and the
    // fraction is 40 / 90, about 0.44. Among knots of equal epoch the last one is chosen.
    const auto l = static_cast<std::size_t>(later - states.begin()) - 1;
    // An exact hit returns the stored knot untouched, including fields that interpolation would
    // not carry over.
    if (states[l].epoch == t) return knot_plan(l);
    return pair_plan(states, l, t);
}

// Dereferences velocity and acceleration without a check; callers first make sure that both knots
// have both.
math::HermiteEndpoint endpoint(const CartesianState& knot) noexcept {
    return {knot.position.inner, knot.velocity->inner, knot.acceleration->inner};
}

// The [lo, hi] knot indices of a uniform window, when there is one.
std::optional<std::pair<std::size_t, std::size_t>> window_range(const Ephemeris& e,
                                                                const time::ModifiedJulianDate& start,
                                                                const time::ModifiedJulianDate& end) {
    if (!e.grid_usable()) return std::nullopt;
    // A window reaching past either end of the table is refused, not trimmed, so a returned window
    // covers the whole request.
    if (start < e.states.front().epoch || end > e.states.back().epoch) return std::nullopt;
    const double step = *e.uniform_grid.step_seconds;
    // The start is rounded down and the end up so that the knots enclose the request: with a 60 s
    // step, 90 s to 200 s gives floor(1.5) = 1 and ceil(3.33) = 4, which is knots 1 to 4.
    const std::uint64_t lo =
        grid_index_u64(std::floor(ephemeris::seconds_between(e.uniform_grid.start_epoch, start) / step));
    std::uint64_t hi = grid_index_u64(std::ceil(ephemeris::seconds_between(e.uniform_grid.start_epoch, end) / step));
    // Rounding up can land one past the last knot when the measured offset slightly exceeds a
    // whole number of steps.
    hi = std::min<std::uint64_t>(hi, e.states.size() - 1);
    // At least two knots are required, so a zero-length request falling exactly on a knot yields
    // no window.
    if (lo >= hi) return std::nullopt;
    return std::pair{static_cast<std::size_t>(lo), static_cast<std::size_t>(hi)};
}

}  // namespace

// ---- construction and growth -------------------------------------------------------------------

Ephemeris Ephemeris::create(std::string satellite_id, std::optional<std::int32_t> norad_id, CartesianState first,
                            std::size_t reserve) {
    Ephemeris e;
    e.satellite_id = std::move(satellite_id);
    e.norad_id = norad_id.value_or(kDefaultNoradId);
    e.states.reserve(std::max<std::size_t>(reserve, 1));
    // The radius and the grid's start epoch are taken from `first` before it is moved into the
    // list.
    const double r = std::sqrt(squared_radius(first.position));
    // With no step yet, grid_usable is false and lookups use the binary search until
    // finalize_uniform_grid has measured one.
    e.uniform_grid = UniformGrid{first.epoch, std::nullopt, true};
    e.cached_radius_bounds = std::pair{r, r};
    e.states.push_back(std::move(first));
    return e;
}

std::optional<Ephemeris> Ephemeris::from_states(std::string satellite_id, std::vector<CartesianState> states) {
    if (states.empty()) return std::nullopt;
    Ephemeris e;
    e.satellite_id = std::move(satellite_id);
    // Reads the first epoch while `states` still holds the knots; the next statement moves them
    // away.
    e.uniform_grid = UniformGrid{states.front().epoch, std::nullopt, true};
    e.states = std::move(states);
    e.finalize_uniform_grid();
    return e;
}

void Ephemeris::add_state(CartesianState state) {
    states.push_back(std::move(state));
    // Both cached values describe the list before this knot. finalize_uniform_grid recomputes the
    // bounds but does not rebuild the timeline, so lookups then go by the epochs.
    cached_radius_bounds.reset();
    continuous_timeline.reset();
}

std::optional<std::pair<double, double>> Ephemeris::compute_radius_bounds() const noexcept {
    if (states.empty()) return std::nullopt;
    // Starting from infinity and zero lets the first finite radius replace both. A NaN radius
    // loses both comparisons and is passed over. The bounds cover the knots, not the curve
    // interpolated between them.
    double lowest = std::numeric_limits<double>::infinity();
    double highest = 0.0;
    for (const CartesianState& knot : states) {
        const double r2 = squared_radius(knot.position);
        lowest = std::min(lowest, r2);
        highest = std::max(highest, r2);
    }
    // The loop compares squared radii, which keeps the same order, so two square roots serve the
    // whole table.
    return std::pair{std::sqrt(lowest), std::sqrt(highest)};
}

void Ephemeris::finalize_uniform_grid() {
    const std::size_t n = states.size();
    if (n == 0) {
        cached_radius_bounds.reset();
        uniform_grid.step_seconds.reset();
        uniform_grid.is_uniform = true;
        return;
    }
    cached_radius_bounds = compute_radius_bounds();
    if (n == 1) {
        uniform_grid.step_seconds.reset();
        uniform_grid.is_uniform = true;
        return;
    }
    uniform_grid.start_epoch = states[0].epoch;
    const double d = ephemeris::seconds_between(states[0].epoch, states[1].epoch);
    // Catches a repeated or descending second epoch and also NaN; a step of zero would otherwise
    // end up as a divisor in the lookup.
    if (!(d > 0.0)) {
        uniform_grid.is_uniform = false;
        return;
    }
    uniform_grid.step_seconds = d;
    uniform_grid.is_uniform = true;
    // Each later interval is compared with the first one, not with its neighbour, so a spacing
    // that creeps slowly is still detected. With two knots the loop does not run and the grid
    // counts as uniform.
    for (std::size_t k = 1; k + 1 < n; ++k) {
        if (std::abs(ephemeris::seconds_between(states[k].epoch, states[k + 1].epoch) - d) > kUniformStepTolerance) {
            // The measured step stays set here, so a present step alone does not mean a uniform
            // grid; grid_usable tests the flag as well.
            uniform_grid.is_uniform = false;
            return;
        }
    }
}

// Guards the places that dereference step_seconds and divide by it: plan_lookup and the window
// methods through window_range.
bool Ephemeris::grid_usable() const noexcept {
    return uniform_grid.is_uniform && uniform_grid.step_seconds && *uniform_grid.step_seconds > 0.0 &&
           states.size() >= 2;
}

// ---- lookup ------------------------------------------------------------------------------------

std::optional<CartesianState> Ephemeris::get_state_at_epoch(const time::ModifiedJulianDate& t) const {
    return state_of(plan_lookup(*this, t), t);
}

// A plan holds indices and numbers but no state data, so one computed here can be passed to
// state_of of another ephemeris for which same_lookups holds, saving the second search.
EphemerisLookup Ephemeris::lookup(const time::ModifiedJulianDate& t) const { return plan_lookup(*this, t); }

bool Ephemeris::same_lookups(const Ephemeris& other) const {
    // plan_lookup reads the knot count, the knots' epochs, the grid and the timeline, nothing else.
    if (states.size() != other.states.size() || !(uniform_grid == other.uniform_grid) ||
        !(continuous_timeline == other.continuous_timeline)) {
        return false;
    }
    // The walk over all epochs comes last, after the cheaper count and grid comparisons have had a
    // chance to settle the answer.
    for (std::size_t i = 0; i < states.size(); ++i) {
        if (!(states[i].epoch == other.states[i].epoch)) return false;
    }
    return true;
}

std::optional<CartesianState> Ephemeris::state_of(const EphemerisLookup& plan, const time::ModifiedJulianDate& t) const {
    switch (plan.kind) {
        case EphemerisLookup::Kind::Empty: return std::nullopt;
        // The knot comes back with its own epoch, not t, so a clamped query shows the epoch of the
        // end knot. The index is not checked; the plan must fit this table.
        case EphemerisLookup::Kind::Knot: return states[plan.lower];
        case EphemerisLookup::Kind::Interpolate: break;
    }
    return ephemeris::interpolate_states(states[plan.lower], states[plan.upper], plan.interval, plan.fraction, t);
}

std::optional<CartesianVector> Ephemeris::position_at_epoch(const time::ModifiedJulianDate& t) const {
    const EphemerisLookup plan = plan_lookup(*this, t);
    switch (plan.kind) {
        case EphemerisLookup::Kind::Empty: return std::nullopt;
        case EphemerisLookup::Kind::Knot: return states[plan.lower].position;
        case EphemerisLookup::Kind::Interpolate: break;
    }
    // Uses the same plan as get_state_at_epoch but skips the velocity, which saves work when a
    // caller needs just the position.
    return ephemeris::interpolate_position(states[plan.lower], states[plan.upper], plan.interval, plan.fraction);
}

// ---- uniform windows ---------------------------------------------------------------------------

std::optional<UniformWindow> Ephemeris::uniform_window(const time::ModifiedJulianDate& start,
                                                       const time::ModifiedJulianDate& end) const {
    const auto range = window_range(*this, start, end);
    if (!range) return std::nullopt;
    // Both ends are included: knots 1 to 4 make a count of 4.
    const std::size_t count = range->second - range->first + 1;
    // The span points into `states` and copies nothing, so it dangles once the list is
    // reallocated, as add_state may do, or the ephemeris is destroyed.
    return UniformWindow{std::span<const CartesianState>(states).subspan(range->first, count),
                         *uniform_grid.step_seconds};
}

std::optional<UniformWindowArrays> Ephemeris::uniform_window_arrays(const time::ModifiedJulianDate& start,
                                                                    const time::ModifiedJulianDate& end) const {
    const auto range = window_range(*this, start, end);
    if (!range) return std::nullopt;
    // One missing velocity rejects the whole window, which is what allows the copy loop below to
    // dereference each one unchecked.
    for (std::size_t i = range->first; i <= range->second; ++i) {
        if (!states[i].velocity) return std::nullopt;
    }
    UniformWindowArrays window;
    const std::size_t count = range->second - range->first + 1;
    window.positions.reserve(count);
    window.velocities.reserve(count);
    for (std::size_t i = range->first; i <= range->second; ++i) {
        window.positions.push_back(states[i].position.inner);
        window.velocities.push_back(states[i].velocity->inner);
    }
    // This is the epoch of the first knot, which may lie up to a step before the requested start;
    // times within the window count from here.
    window.first_epoch = states[range->first].epoch;
    window.step_seconds = *uniform_grid.step_seconds;
    return window;
}

std::optional<UniformWindowF32> Ephemeris::uniform_window_f32(const time::ModifiedJulianDate& start,
                                                              const time::ModifiedJulianDate& end) const {
    const auto range = window_range(*this, start, end);
    if (!range) return std::nullopt;
    const std::size_t count = range->second - range->first + 1;
    // The knot count travels as 32 bits; a longer window cannot be described.
    if (count > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    for (std::size_t i = range->first; i <= range->second; ++i) {
        if (!states[i].velocity) return std::nullopt;
    }
    UniformWindowF32 window;
    // Six floats per knot, position then velocity, so knot i of the window starts at element 6 *
    // i.
    window.buffer.reserve(count * 6);
    for (std::size_t i = range->first; i <= range->second; ++i) {
        // Narrowing keeps about seven significant digits: near 7000, neighbouring floats are
        // roughly 0.0005 apart.
        for (double value : states[i].position.inner) window.buffer.push_back(static_cast<float>(value));
        for (double value : states[i].velocity->inner) window.buffer.push_back(static_cast<float>(value));
    }
    window.step_seconds = *uniform_grid.step_seconds;
    window.knot_count = static_cast<std::uint32_t>(count);
    window.first_epoch = states[range->first].epoch;
    return window;
}

// ---- columns -----------------------------------------------------------------------------------

std::vector<double> Ephemeris::positions_flat() const {
    std::vector<double> out;
    out.reserve(states.size() * 3);
    for (const CartesianState& knot : states) {
        out.insert(out.end(), knot.position.inner.begin(), knot.position.inner.end());
    }
    return out;
}

std::vector<double> Ephemeris::velocities_flat() const {
    std::vector<double> out;
    out.reserve(states.size() * 3);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (const CartesianState& knot : states) {
        if (knot.velocity) {
            out.insert(out.end(), knot.velocity->inner.begin(), knot.velocity->inner.end());
        } else {
            // A NaN row stands in for a missing velocity so that row i still belongs to knot i and
            // lines up with positions_flat.
            out.insert(out.end(), {nan, nan, nan});
        }
    }
    return out;
}

// ---- interpolation -----------------------------------------------------------------------------

namespace ephemeris {

// Takes the earlier epoch first and returns `to` minus `from`, while the helpers it calls take the
// later one first; swapping arguments flips the sign of every fraction.
double seconds_between(const time::ModifiedJulianDate& from, const time::ModifiedJulianDate& to) {
    // Every lookup measures two or three differences, nearly always of epochs in one time system.
    if (time::canonical_pair(to, from)) return time::in_seconds(time::canonical_difference(to, from));
    return math::seconds_between(to, from);
}

CartesianState interpolate_states(const CartesianState& lower, const CartesianState& upper, double h, double s,
                                  const time::ModifiedJulianDate& t) {
    CartesianState out;
    out.epoch = t;
    // The frame is copied from the lower knot without comparing the two, so both must already be
    // in the same frame.
    out.reference_frame = lower.reference_frame;
    // The data on both knots picks the method: quintic with velocity and acceleration, cubic with
    // velocity alone, otherwise a straight line whose result has no velocity. A value on just one
    // of the knots is not used.
    if (lower.velocity && upper.velocity) {
        const math::PositionVelocity pv =
            lower.acceleration && upper.acceleration
                ? math::quintic_hermite(endpoint(lower), endpoint(upper), h, s)
                : math::cubic_hermite(lower.position.inner, lower.velocity->inner, upper.position.inner,
                                      upper.velocity->inner, h, s);
        out.position = CartesianVector{pv.first};
        out.velocity = CartesianVector{pv.second};
        return out;
    }
    out.position = interpolate_position(lower, upper, h, s);
    return out;
}

CartesianVector interpolate_position(const CartesianState& lower, const CartesianState& upper, double h,
                                     double s) noexcept {
    // Repeats the choice made in interpolate_states; the two must stay in step, or a position
    // lookup and a state lookup would disagree at the same epoch.
    if (lower.velocity && upper.velocity) {
        if (lower.acceleration && upper.acceleration) {
            return CartesianVector{math::quintic_hermite_position(endpoint(lower), endpoint(upper), h, s)};
        }
        return CartesianVector{math::cubic_hermite_position(lower.position.inner, lower.velocity->inner,
                                                            upper.position.inner, upper.velocity->inner, h, s)};
    }
    const auto& p0 = lower.position.inner;
    const auto& p1 = upper.position.inner;
    // At s = 0.25, components 100 and 200 give 100 + 0.25 * 100 = 125.
    return CartesianVector{{p0[0] + s * (p1[0] - p0[0]), p0[1] + s * (p1[1] - p0[1]), p0[2] + s * (p1[2] - p0[2])}};
}

CartesianState interpolate_pair(const CartesianState& lower, const CartesianState& upper,
                                const time::ModifiedJulianDate& t) {
    const double interval = seconds_between(lower.epoch, upper.epoch);
    if (std::abs(interval) < kDegenerateInterval) return lower;
    // Nothing checks that t lies between the knots; outside them the fraction leaves 0 to 1 and
    // the result is an extrapolation.
    return interpolate_states(lower, upper, interval, seconds_between(lower.epoch, t) / interval, t);
}

std::vector<frames::Vector3> rotate_vectors_by_pair(std::span<const frames::Vector3> vectors,
                                                    const frames::Matrix3& m1, const frames::Matrix3& m2) {
    std::vector<frames::Vector3> out;
    out.reserve(vectors.size());
    // m1 acts first and m2 on its result; rotations do not commute in general, so exchanging the
    // matrices changes the answer.
    for (const frames::Vector3& v : vectors) out.push_back(frames::multiply(m2, frames::multiply(m1, v)));
    return out;
}

}  // namespace ephemeris
}  // namespace velunor::elements
