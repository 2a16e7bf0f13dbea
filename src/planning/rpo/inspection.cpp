/*
 * Prices tours of two-impulse hops between viewpoints and finds the stays on a trajectory that
 * count as visits. For pricing, hop_blocks checks the leg and forms the relative-motion matrices
 * once; tour_delta_v sums hops in a given order, plan_hop_order searches the orders, and HopSolver
 * exposes the velocities behind the same arithmetic. For visits, the spans from tolerance_spans go
 * to qualify_visits, which intersects them with condition windows, cuts them at impulses and drops
 * the short pieces. The span routines rely on ascending input and keep that order.
 */
#include "planning/rpo/inspection.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <optional>

#include "math/root_refinement.hpp"
#include "planning/rpo/scan_epochs.hpp"
#include "planning/targeting/epoch_seconds.hpp"
#include "eop/epoch_numbers.hpp"

namespace velunor::propagation::rpo {

using elements::CartesianState;
using elements::CartesianVector;
using targeting::ArrivalNotAfterInitial;
using targeting::TargetingError;
using targeting::UnreachableDirections;
using time::ModifiedJulianDate;
using time::TimeSpan;

namespace {

using Block = std::array<std::array<double, 3>, 3>;

std::array<double, 3> apply(const Block& m, const std::array<double, 3>& v) noexcept {
    return {m[0][0] * v[0] + m[0][1] * v[1] + m[0][2] * v[2], m[1][0] * v[0] + m[1][1] * v[1] + m[1][2] * v[2],
            m[2][0] * v[0] + m[2][1] * v[1] + m[2][2] * v[2]};
}

// Multiplied for a matrix and its inverse, this norm bounds the condition number from above.
double frobenius(const Block& m) noexcept {
    double sum = 0.0;
    for (const auto& row : m)
        for (double x : row) sum += x * x;
    return std::sqrt(sum);
}

double norm(const std::array<double, 3>& v) noexcept { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

// The transition blocks of one hop, formed once per tour: a rest-to-rest hop from p to q departs
// with rv_inverse (q - rr p) and arrives with vr p + vv v0.
struct HopBlocks {
    Block rr{};
    Block rv_inverse{};
    Block vr{};
    Block vv{};

    // The two impulse magnitudes of the hop from `from` to `to` [km/s].
    [[nodiscard]] double cost(const std::array<double, 3>& from, const std::array<double, 3>& to) const noexcept {
        // `reached` is where the chaser would drift if released at rest, so v0 has to make up only
        // the remaining gap. Starting at rest makes v0 the whole first burn, and stopping makes
        // the arrival velocity the whole second one. A hop back to its own start is therefore not
        // free in general; it is for a point on the in-track axis, which does not drift.
        const auto reached = apply(rr, from);
        const auto v0 = apply(rv_inverse, {to[0] - reached[0], to[1] - reached[1], to[2] - reached[2]});
        const auto a = apply(vr, from);
        const auto b = apply(vv, v0);
        return norm(v0) + norm({a[0] + b[0], a[1] + b[1], a[2] + b[2]});
    }
};

// The leg checks shared by every tour (duration, then singularity) and the blocks they leave.
Result<HopBlocks, TargetingError> hop_blocks(double n, double leg_s) {
    // Written as a negation so that a NaN leg is refused too.
    if (!(leg_s > 0.0)) return Err{TargetingError(ArrivalNotAfterInitial{leg_s})};
    const double theta = n * leg_s;
    const double s = std::sin(theta);
    const double c = std::cos(theta);
    HopBlocks blocks;
    // For a quarter period s = 1 and c = 0, so the first column holds 4 and 6 (1 - pi / 2) =
    // -3.42: a chaser released at rest 1 km radially out coasts to 4 km radial and -3.42 km
    // in-track.
    blocks.rr = {{{4.0 - 3.0 * c, 0.0, 0.0}, {6.0 * (s - theta), 1.0, 0.0}, {0.0, 0.0, c}}};
    const Block rv = {{{s / n, 2.0 * (1.0 - c) / n, 0.0},
                       {-2.0 * (1.0 - c) / n, (4.0 * s - 3.0 * theta) / n, 0.0},
                       {0.0, 0.0, s / n}}};
    blocks.vr = {{{3.0 * n * s, 0.0, 0.0}, {-6.0 * n * (1.0 - c), 0.0, 0.0}, {0.0, 0.0, -n * s}}};
    blocks.vv = {{{c, 2.0 * s, 0.0}, {-2.0 * s, 4.0 * c - 3.0, 0.0}, {0.0, 0.0, c}}};

    // The inverse by cofactors; a leg of whole half periods loses a direction of control.
    const auto& m = rv;
    const double c00 = m[1][1] * m[2][2] - m[1][2] * m[2][1];
    const double c01 = m[1][2] * m[2][0] - m[1][0] * m[2][2];
    const double c02 = m[1][0] * m[2][1] - m[1][1] * m[2][0];
    const double det = m[0][0] * c00 + m[0][1] * c01 + m[0][2] * c02;
    const TargetingError singular(UnreachableDirections{});
    if (det == 0.0) return Err{singular};
    const double inv = 1.0 / det;
    blocks.rv_inverse = {
        {{c00 * inv, (m[0][2] * m[2][1] - m[0][1] * m[2][2]) * inv, (m[0][1] * m[1][2] - m[0][2] * m[1][1]) * inv},
         {c01 * inv, (m[0][0] * m[2][2] - m[0][2] * m[2][0]) * inv, (m[0][2] * m[1][0] - m[0][0] * m[1][2]) * inv},
         {c02 * inv, (m[0][1] * m[2][0] - m[0][0] * m[2][1]) * inv, (m[0][0] * m[1][1] - m[0][1] * m[1][0]) * inv}}};
    // At half a period sin(theta) rounds to about 1e-16 rather than zero, so the determinant test
    // misses it, but the inverse grows huge and this product goes far past 1e8. The product has no
    // units because n cancels. The negated comparison also refuses NaN, as from n = 0.
    if (!(frobenius(rv) * frobenius(blocks.rv_inverse) <= 1e8)) return Err{singular};
    return blocks;
}

}  // namespace

void OrderOutOfRange::append_display(std::string& out) const {
    out += "the order (";
    out += std::to_string(entries);
    out += " entries) names a waypoint not below the ";
    out += std::to_string(waypoints);
    out += " given";
}

void TooManyWaypoints::append_display(std::string& out) const {
    out += "plan_hop_order accepts at most ";
    out += std::to_string(MAXIMUM_ORDERED_WAYPOINTS);
    out += " waypoints, got ";
    out += std::to_string(waypoints);
}

double InspectionWaypoint::range() const noexcept { return norm(viewpoint.inner); }

// With a tolerance of 0.05 and an offset of 0.03 the margin is 0.02; on the sphere itself it is
// zero.
double InspectionWaypoint::margin(const CartesianVector& relative_position) const noexcept {
    const auto& p = relative_position.inner;
    const auto& v = viewpoint.inner;
    return tolerance - norm({p[0] - v[0], p[1] - v[1], p[2] - v[2]});
}

// The velocity is the rotation rate crossed with the position, which is how rest in the rotating
// frame reads in the static convention. Rest holds only at the start: a viewpoint with a radial or
// cross-track offset drifts during the dwell, so staying inside the sphere has to be checked
// separately.
Result<ClosedFormTrajectory, TargetingError> dwell_coast(double n, const CartesianVector& viewpoint,
                                                         const ModifiedJulianDate& epoch, const TimeSpan& span) {
    const auto& r = viewpoint.inner;
    const CartesianState state{epoch, viewpoint, CartesianVector{{-n * r[1], n * r[0], 0.0}}, std::nullopt,
                               core::ReferenceFrame::RIC};
    return ClosedFormTrajectory::polygonal(state, n, {}, time::add_span(epoch, span));
}

Result<double, TourError> tour_delta_v(std::span<const InspectionWaypoint> waypoints,
                                       std::span<const std::size_t> order, double n,
                                       const CartesianVector& start_position, const TimeSpan& leg_duration) {
    const double leg_s = time::in_seconds(leg_duration);
    // hop_blocks repeats this test, but making it here lets a bad leg be reported ahead of a bad
    // index.
    if (!(leg_s > 0.0)) return Err{TourError(TargetingError(ArrivalNotAfterInitial{leg_s}))};
    for (const std::size_t index : order) {
        if (index >= waypoints.size()) return Err{TourError(OrderOutOfRange{order.size(), waypoints.size()})};
    }
    auto blocks = hop_blocks(n, leg_s);
    if (!blocks) return Err{TourError(std::move(blocks).error())};
    double total = 0.0;
    std::array<double, 3> previous = start_position.inner;
    for (const std::size_t index : order) {
        const auto& target = waypoints[index].viewpoint.inner;
        total += blocks->cost(previous, target);
        previous = target;
    }
    return total;
}

Result<VisitPlan, TourError> plan_hop_order(std::span<const InspectionWaypoint> waypoints, double n,
                                            const CartesianVector& start_position, const TimeSpan& leg_duration) {
    // This bound also keeps the fixed-size arrays below in range, so it must come before they are
    // filled.
    if (waypoints.size() > MAXIMUM_ORDERED_WAYPOINTS) return Err{TourError(TooManyWaypoints{waypoints.size()})};
    auto blocks = hop_blocks(n, time::in_seconds(leg_duration));
    if (!blocks) return Err{TourError(std::move(blocks).error())};

    // Every order prices the same legs, and a hop's cost depends only on its two ends: price the
    // start row and every waypoint pair once, then walk the orders in place in lexicographic
    // sequence (next_permutation from the sorted one) adding table entries. The sums are the
    // ones tour_delta_v forms, hop by hop in the same order, so the totals agree bit for bit.
    const std::size_t k = waypoints.size();
    const std::array<double, 3> start = start_position.inner;
    // Row 0 leaves from the start and row i + 1 from waypoint i: the order {2, 0} costs cost[0][2]
    // + cost[3][0].
    std::array<std::array<double, MAXIMUM_ORDERED_WAYPOINTS>, MAXIMUM_ORDERED_WAYPOINTS + 1> cost{};
    for (std::size_t j = 0; j < k; ++j) {
        cost[0][j] = blocks->cost(start, waypoints[j].viewpoint.inner);
        for (std::size_t i = 0; i < k; ++i)
            cost[i + 1][j] = blocks->cost(waypoints[i].viewpoint.inner, waypoints[j].viewpoint.inner);
    }
    std::array<std::size_t, MAXIMUM_ORDERED_WAYPOINTS> order{};
    std::iota(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(k), std::size_t{0});
    std::array<std::size_t, MAXIMUM_ORDERED_WAYPOINTS> best = order;
    std::optional<double> best_total;
    do {
        double total = 0.0;
        std::size_t row = 0;
        for (std::size_t i = 0; i < k; ++i) {
            total += cost[row][order[i]];
            row = order[i] + 1;
        }
        // The strict comparison keeps the earlier of two equal orders. A NaN total compares false
        // on either side, so a later one cannot displace the best, and one from the very first
        // order stays.
        if (!best_total || *best_total > total) {
            best_total = total;
            best = order;
        }
    } while (std::next_permutation(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(k)));

    VisitPlan plan;
    plan.order.assign(best.begin(), best.begin() + static_cast<std::ptrdiff_t>(k));
    plan.hop_costs.reserve(k);
    std::array<double, 3> previous = start;
    for (const std::size_t index : plan.order) {
        const auto& target = waypoints[index].viewpoint.inner;
        plan.hop_costs.push_back(blocks->cost(previous, target));
        previous = target;
    }
    // Set even for an empty set, since the loop body runs once with a total of zero.
    plan.total_delta_v = *best_total;
    return plan;
}

namespace inspection {

Result<HopSolver, TargetingError> HopSolver::create(double n, double leg_seconds) {
    auto blocks = hop_blocks(n, leg_seconds);
    if (!blocks) return Err{std::move(blocks).error()};
    HopSolver solver;
    solver.rr_ = blocks->rr;
    solver.rv_inverse_ = blocks->rv_inverse;
    solver.vr_ = blocks->vr;
    solver.vv_ = blocks->vv;
    return solver;
}

// Both velocities are relative to the rotating frame, so the burn that stops the chaser at `to` is
// the negative of the arrival velocity.
HopSolver::Hop HopSolver::solve(const std::array<double, 3>& from, const std::array<double, 3>& to) const noexcept {
    const auto reached = (apply)(rr_, from);
    Hop hop;
    hop.departure_velocity = (apply)(rv_inverse_, {to[0] - reached[0], to[1] - reached[1], to[2] - reached[2]});
    const auto a = (apply)(vr_, from);
    // The parentheses around apply turn off argument-dependent lookup. Without them std::apply
    // would be found through std::array and, for this non-const argument, would match better than
    // the local function.
    const auto b = (apply)(vv_, hop.departure_velocity);
    hop.arrival_velocity = {a[0] + b[0], a[1] + b[1], a[2] + b[2]};
    return hop;
}


// The whole list is held in memory and grows as k!: 24 orders for four waypoints, 40,320 for
// eight.
std::vector<std::vector<std::size_t>> visit_orders(std::size_t k) {
    std::vector<std::size_t> order(k);
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::vector<std::vector<std::size_t>> orders;
    do {
        orders.push_back(order);
    } while (std::next_permutation(order.begin(), order.end()));
    return orders;
}

std::vector<RPOWindow> tolerance_spans(const InspectionWaypoint& waypoint, const RelativeTrajectory& trajectory,
                                       const TimeSpan& step) {
    return windows::scan_margin_spans(trajectory, step, [&](std::size_t segment, const ModifiedJulianDate& epoch) {
        const auto state = trajectory.relative_state_at(segment, epoch);
        // Minus infinity is below any tolerance margin, so a failed evaluation counts as outside
        // the sphere.
        if (!state) return -std::numeric_limits<double>::infinity();
        return waypoint.margin(state->position);
    });
}

// Walks both lists together, moving past whichever span ends first, since nothing later in the
// other list can overlap it. With a = [0, 10] and b = [2, 4], [6, 12] the result is [2, 4], [6,
// 10]. Each list must be ascending without overlaps within itself.
std::vector<RPOWindow> intersect_spans(std::span<const RPOWindow> a, std::span<const RPOWindow> b) {
    std::vector<RPOWindow> out;
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < a.size() && j < b.size()) {
        const ModifiedJulianDate start = std::max(a[i].start_epoch, b[j].start_epoch);
        const ModifiedJulianDate end = std::min(a[i].end_epoch, b[j].end_epoch);
        if (start < end) out.push_back({start, end});
        if (a[i].end_epoch < b[j].end_epoch) {
            ++i;
        } else {
            ++j;
        }
    }
    return out;
}

std::vector<RPOWindow> split_at_impulses(const RPOWindow& span, std::span<const ModifiedJulianDate> impulses) {
    std::vector<RPOWindow> pieces;
    ModifiedJulianDate current = span.start_epoch;
    for (const ModifiedJulianDate& e : impulses) {
        // Impulses must be ascending. The strict tests skip repeats and those on the ends, so no
        // piece is empty: [0, 10] with impulses 0, 4, 4, 10 gives [0, 4] and [4, 10].
        if (current < e && e < span.end_epoch) {
            pieces.push_back({current, e});
            current = e;
        }
    }
    pieces.push_back({current, span.end_epoch});
    return pieces;
}

std::vector<WaypointVisit> qualify_visits(const InspectionWaypoint& waypoint, const RelativeTrajectory& trajectory,
                                          std::span<const RPOWindow> spans, std::span<const RPOWindow> windows) {
    std::vector<WaypointVisit> visits;
    const double dwell = time::in_seconds(waypoint.dwell);
    const auto impulses = trajectory.impulse_epochs();
    for (const RPOWindow& span : intersect_spans(spans, windows)) {
        for (const RPOWindow& piece : split_at_impulses(span, impulses)) {
            // The dwell is tested on each piece because it must be flown on one uninterrupted
            // coast: a 500 s overlap cut in the middle leaves two 250 s pieces, and neither meets
            // a 300 s dwell. A piece exactly as long as the dwell counts.
            if (targeting::seconds_between(piece.end_epoch, piece.start_epoch) >= dwell) {
                visits.push_back({waypoint, piece.start_epoch, piece.end_epoch});
            }
        }
    }
    return visits;
}

}  // namespace inspection
}  // namespace velunor::propagation::rpo
