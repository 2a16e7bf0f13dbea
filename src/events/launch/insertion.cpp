/*
 * Takes a satellite from its injection state onto a target orbit and returns it with one
 * continuous ephemeris of the whole flight. insert_onto_orbit validates both orbits and chooses
 * between a single trim burn and a staged transfer of coast, departure burn, transfer arc and
 * arrival burn. The staged path designs the transfer with two-body formulas, corrects it against
 * the numerical propagation and, for finite burns, refines each delta-v on copies before the
 * satellite itself flies it. Arcs are joined in time order, with the state shared at each joint
 * dropped from the earlier piece.
 */
#include "events/launch/insertion.hpp"

#include <Eigen/Dense>

#include <array>
#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <numbers>
#include <utility>

#include "core/float_text.hpp"
#include "elements/ephemeris/ephemeris.hpp"
#include "estimation/iod/lambert.hpp"
#include "events/launch/interceptor_satellite.hpp"
#include "events/launch/scenario_propulsion.hpp"

namespace velunor::events::launch {

void IllFormedElements::append_display(std::string& out) const {
    out += "ill-formed injection or target elements: ";
    out += reason;
}
void StagedCorrectionNotConverged::append_display(std::string& out) const {
    out += "the staged transfer differential correction did not converge";
}
void PerigeeBelowSafeMinimum::append_display(std::string& out) const {
    out += "the corrected staged transfer's osculating perigee (";
    // The radius printed is the osculating perigee of the transfer being refused, or of the last
    // one corrected.
    core::append_float_display(out, perigee_radius_km);
    out += " km) is below the safe minimum (";
    core::append_float_display(out, minimum_km);
    out += " km); the departure geometry has no physical arc";
    // What the caller can change: the target orbit, or the injection (for a new launch, the vehicle
    // that delivers it).
    switch (cause) {
        case UnsafeTransferCause::TargetPointBelow:
            out += "; the target orbit's point lies below the safe minimum, so no transfer reaches it safely: raise "
                   "the target orbit's perigee";
            break;
        case UnsafeTransferCause::DeparturePointBelow:
            out += "; the departure point lies below the safe minimum, so no transfer leaves it safely: raise the "
                   "injection (for a new launch, a vehicle whose injection orbit clears the minimum)";
            break;
        case UnsafeTransferCause::NoSafeFlightTime:
            out += "; no flight time from the departure point to the target orbit's point gives a transfer that "
                   "clears it: raise the injection (for a new launch, a vehicle whose injection orbit clears the "
                   "minimum) or the target orbit's perigee";
            break;
    }
}
std::string_view unsafe_transfer_cause_name(UnsafeTransferCause cause) noexcept {
    switch (cause) {
        case UnsafeTransferCause::TargetPointBelow: return "TargetPointBelow";
        case UnsafeTransferCause::DeparturePointBelow: return "DeparturePointBelow";
        case UnsafeTransferCause::NoSafeFlightTime: return "NoSafeFlightTime";
    }
    // Reached only by a value that is none of the enumerators; it takes the name of the general
    // cause.
    return "NoSafeFlightTime";
}
void InsertionPropagationFailed::append_display(std::string& out) const {
    out += "insertion propagation failed: ";
    out += reason;
}

namespace {

using elements::CartesianState;
using elements::CartesianVector;
using time::ModifiedJulianDate;
using time::TimeSpan;

// Earth's gravitational parameter in km^3/s^2, so lengths here are in km and speeds in km/s. The
// two-body design and the element conversions share it.
constexpr double kMu = 398600.4418;
// A trim burn changes velocity and not position, so a larger gap than this calls for a staged
// transfer.
constexpr double kStagingPositionGapKm = 1.0;
// The settle point is placed this far ahead of the object at departure, so the transfer spans a
// little less than half a revolution and avoids the degenerate 180° geometry.
constexpr double kDeparturePhase = 2.791592653589793;
// A coast no longer than this is treated as none: no arc is built and the departure is at the
// injection epoch.
constexpr double kShortestCoastS = 0.001;
constexpr int kPhasingRefinements = 2;
constexpr int kImpulsiveUpdates = 24;
constexpr double kImpulsiveStep = 1e-4;        // km/s
constexpr double kImpulsiveToleranceKm = 1e-6;
constexpr int kImpulsiveLineSearchTrials = 24;
// A smaller burn is skipped altogether, which callers see as an empty result and not as an error.
constexpr double kNegligibleBurn = 1e-12;  // km/s
constexpr int kFiniteUpdates = 40;
constexpr double kFiniteStep = 1e-5;  // km/s
constexpr double kPositionToleranceKm = 0.001;
constexpr double kPositionStepCap = 1.0;  // km/s
// Fractions of the Newton step, tried from the full step down; the first that reduces the miss is
// taken.
constexpr std::array<double, 6> kPositionLineSearch{1.0, 0.5, 0.25, 0.1, 0.05, 0.01};
// The iterations aim for the tight value; once they run out, the looser one below still accepts
// the last delta-v.
constexpr double kVelocityTolerance = 1e-9;       // km/s, per iteration
constexpr double kVelocityFinalTolerance = 1e-6;  // km/s, after the last iteration
constexpr double kVelocityStepCap = 0.5;          // km/s
constexpr std::string_view kInsertedId = "interceptor";
// Transfer timing when the nominal flight time's two-body arc dips under the safe perigee: flight
// times sampled over one period of the nominal transfer ellipse, the cheapest safe sample refined
// between its neighbours. The numerically corrected arc (J2 and beyond) moves the osculating
// perigee by a few kilometres from the two-body design, so the design keeps a margin, widened
// once when the corrected arc still falls short.
constexpr int kFlightTimeSamples = 720;
// Divides each side of the best coarse sample into this many parts.
constexpr int kFlightTimeRefinements = 40;
// Tried in order. The margin applies to the two-body design only; the corrected arc is checked
// against the bare minimum.
constexpr std::array<double, 2> kDesignMarginsKm{10.0, 50.0};

InsertionError propagation_failed(std::string reason) { return InsertionPropagationFailed{std::move(reason)}; }

CartesianVector scaled(const CartesianVector& a, double s) noexcept {
    return {{a.inner[0] * s, a.inner[1] * s, a.inner[2] * s}};
}
CartesianVector cross_vector(const CartesianVector& a, const CartesianVector& b) noexcept {
    return {{a.inner[1] * b.inner[2] - a.inner[2] * b.inner[1], a.inner[2] * b.inner[0] - a.inner[0] * b.inner[2],
             a.inner[0] * b.inner[1] - a.inner[1] * b.inner[0]}};
}
CartesianVector unit_axis(int axis) noexcept {
    CartesianVector e{};
    e.inner[static_cast<std::size_t>(axis)] = 1.0;
    return e;
}

TimeSpan span_of(double seconds) noexcept { return TimeSpan::from_seconds(seconds); }

// The two-body perigee radius of (r, v); none when the conic is unbound.
std::optional<double> bound_perigee(const CartesianVector& r, const CartesianVector& v) noexcept {
    const double rn = elements::magnitude(r);
    const double v2 = dot(v, v);
    const double energy = 0.5 * v2 - kMu / rn;
    // Written as a negated comparison so that a NaN energy is refused together with parabolic and
    // hyperbolic orbits.
    if (!(energy < 0.0)) return std::nullopt;
    const double a = -kMu / (2.0 * energy);
    // The eccentricity vector, ((v² - μ/r) r - (r·v) v) / μ, whose length is the eccentricity. On
    // a circular orbit it vanishes and the perigee equals the semi-major axis.
    const CartesianVector e_vec = scaled(scaled(r, v2 - kMu / rn) - scaled(v, dot(r, v)), 1.0 / kMu);
    return a * (1.0 - elements::magnitude(e_vec));
}

// How long the object may coast from (r, v) on its two-body orbit before it first falls under
// the safe perigee radius: unbounded when the whole orbit clears it, zero when it is under already.
double safe_coast_limit(const CartesianVector& r, const CartesianVector& v) noexcept {
    const double rn = elements::magnitude(r);
    const double energy = 0.5 * dot(v, v) - kMu / rn;
    // An unbound orbit sets no limit here, although its path may still pass low.
    if (!(energy < 0.0)) return std::numeric_limits<double>::infinity();
    const double a = -kMu / (2.0 * energy);
    const std::optional<double> perigee = bound_perigee(r, v);
    if (!perigee || *perigee >= kInsertionMinimumPerigeeKm) return std::numeric_limits<double>::infinity();
    if (rn < kInsertionMinimumPerigeeKm) return 0.0;
    // Above zero at this point: the perigee is under the minimum while the present radius is not,
    // so the orbit cannot be circular. The division by e below relies on that.
    const double e = 1.0 - *perigee / a;
    // Eccentric anomalies: now, and where the radius meets the minimum (under it for |E| < E_min).
    const double now = elements::wrap_two_pi(std::atan2(dot(r, v) / std::sqrt(kMu * a), 1.0 - rn / a));
    // Solves r = a(1 - e cos E) for the minimum radius. The clamp keeps rounding from pushing the
    // argument outside the domain of acos.
    const double at_minimum = std::acos(std::clamp((1.0 - kInsertionMinimumPerigeeKm / a) / e, -1.0, 1.0));
    // The radius falls through the minimum on the inbound half of the orbit, which is the mirror
    // angle of the outbound crossing.
    const double entry = elements::kTwoPi - at_minimum;
    if (now >= entry || now <= at_minimum) return 0.0;
    const double mean_motion = std::sqrt(kMu / (a * a * a));
    // Kepler's equation turns each eccentric anomaly into a mean anomaly, E - e sin E, and the
    // difference divided by the mean motion is the time left. At apogee `now` is π, so the result
    // is the fall from apogee to the minimum radius.
    return ((entry - e * std::sin(entry)) - (now - e * std::sin(now))) / mean_motion;
}

// The single-revolution two-body transfer from r_d to p in `seconds` that turns the way the
// departure orbit does (angular momentum along h_d); none when neither branch solves.
std::optional<estimation::LambertSolution> lambert_transfer(const ModifiedJulianDate& departure,
                                                            const CartesianVector& r_d, const CartesianVector& p,
                                                            const CartesianVector& h_d, double seconds) {
    estimation::LambertIOD problem;
    problem.state_1 = CartesianState{departure, r_d, std::nullopt, std::nullopt, core::ReferenceFrame::TEME};
    problem.state_2 =
        CartesianState{departure + span_of(seconds), p, std::nullopt, std::nullopt, core::ReferenceFrame::TEME};
    problem.mu = kMu;
    // Both branches are tried because the flag alone does not tell which one turns with the
    // departure orbit; the angular momentum test below decides. A branch that fails to solve is
    // passed over.
    for (const bool prograde : {true, false}) {
        problem.prograde = prograde;
        auto solved = estimation::iod::lambert_universal_variable(problem);
        if (solved && dot(cross_vector(r_d, solved->v1), h_d) > 0.0) return *solved;
    }
    return std::nullopt;
}

// A flight time whose two-body transfer from (r_d, v_d) to the settle point (p, v_t) keeps its
// perigee at least `margin` above the safe minimum, with the departure velocity it asks for: the
// nominal time when its arc is safe, else the safe time of least total delta-v. None when no
// sampled time is safe.
struct TransferTiming {
    double seconds;
    CartesianVector departure_velocity;
};
std::optional<TransferTiming> safe_flight_time(const ModifiedJulianDate& departure, const CartesianVector& r_d,
                                               const CartesianVector& v_d, const CartesianVector& p,
                                               const CartesianVector& v_t, double nominal, double period,
                                               double margin) {
    // Fixes the sense of motion that each sampled transfer has to share.
    const CartesianVector h_d = cross_vector(r_d, v_d);
    const double floor = kInsertionMinimumPerigeeKm + margin;
    struct Sample {
        double seconds;
        double cost;
        CartesianVector v1;
    };
    auto sample = [&](double seconds) -> std::optional<Sample> {
        // Refuses zero, negative and NaN times before they reach the Lambert solver.
        if (!(seconds > 0.0)) return std::nullopt;
        const std::optional<estimation::LambertSolution> arc = lambert_transfer(departure, r_d, p, h_d, seconds);
        if (!arc) return std::nullopt;
        const std::optional<double> perigee = bound_perigee(r_d, arc->v1);
        // An unbound transfer has no perigee here and is refused like one that is too low.
        if (!perigee || *perigee < floor) return std::nullopt;
        // The cost is the departure burn plus the arrival burn, both taken as impulsive velocity
        // changes.
        return Sample{seconds, elements::magnitude(arc->v1 - v_d) + elements::magnitude(v_t - arc->v2), arc->v1};
    };
    // The nominal time wins outright when it clears the floor, even if another time would be
    // cheaper. Its value is returned unchanged, since staged_insertion compares it for equality.
    if (const std::optional<Sample> at_nominal = sample(nominal)) return TransferTiming{nominal, at_nominal->v1};
    std::optional<Sample> best;
    const double step = period / kFlightTimeSamples;
    for (int k = 1; k <= kFlightTimeSamples; ++k) {
        const std::optional<Sample> s = sample(step * k);
        // The strict comparison keeps the shorter flight time among samples of equal cost.
        if (s && (!best || s->cost < best->cost)) best = s;
    }
    if (!best) return std::nullopt;
    // The cheapest safe time usually sits on the safe perigee's edge: refine between neighbours.
    const double from = best->seconds - step;
    // Covers the open interval between the two neighbouring samples. With a period of 7200 s the
    // coarse step is 10 s, and the refinement tests 79 times spaced 0.25 s apart. `from` stays
    // fixed although `best` may move within the loop.
    for (int k = 1; k < 2 * kFlightTimeRefinements; ++k) {
        const std::optional<Sample> s = sample(from + step * k / kFlightTimeRefinements);
        if (s && s->cost < best->cost) best = s;
    }
    return TransferTiming{best->seconds, best->v1};
}

// The angle in [0, 2π) from r to the settle point's projection on the plane of (r, v), measured
// in the direction of motion.
double phase_angle(const CartesianVector& r, const CartesianVector& v, const CartesianVector& p) noexcept {
    // The angular momentum gives the plane and the sense of rotation. With r along +x, v along +y
    // and the point along -y, the atan2 gives -π/2, which wraps to 3π/2: the point lies three
    // quarters of a turn ahead.
    const CartesianVector h_raw = cross_vector(r, v);
    const CartesianVector h = scaled(h_raw, 1.0 / elements::magnitude(h_raw));
    const CartesianVector p_plane = p - scaled(h, dot(p, h));
    return elements::wrap_two_pi(std::atan2(dot(h, cross_vector(r, p_plane)), dot(r, p_plane)));
}

// Solves J x = b by LU with partial pivoting; none when a pivot is exactly zero.
std::optional<CartesianVector> solve3(const std::array<CartesianVector, 3>& columns, const CartesianVector& b) {
    Eigen::Matrix3d j;
    for (int c = 0; c < 3; ++c) {
        // Column c holds the change of the result per unit of delta-v along axis c, so each probe
        // burn of the callers fills one column.
        for (int r = 0; r < 3; ++r) j(r, c) = columns[static_cast<std::size_t>(c)].inner[static_cast<std::size_t>(r)];
    }
    const Eigen::PartialPivLU<Eigen::Matrix3d> lu(j);
    for (int i = 0; i < 3; ++i) {
        // Only an exactly zero pivot is refused. A nearly singular matrix still gives a step,
        // possibly a very long one, which the callers cap or shorten by line search.
        if (lu.matrixLU()(i, i) == 0.0) return std::nullopt;
    }
    const Eigen::Vector3d x = lu.solve(Eigen::Vector3d(b.inner[0], b.inner[1], b.inner[2]));
    return CartesianVector{{x(0), x(1), x(2)}};
}

propagation::Maneuver burn_of(const ModifiedJulianDate& epoch, const CartesianVector& delta_v) {
    // The delta-v goes in unnormalised as the direction, with its length given separately as the
    // magnitude.
    return propagation::Maneuver{epoch, delta_v, core::ReferenceFrame::TEME, elements::magnitude(delta_v)};
}

// A mission burn on the satellite itself: none when negligible, else the execution's result.
Result<std::optional<propagation::ManeuverResult>, InsertionError> execute_mission_burn(
    bodies::Satellite& satellite, const ModifiedJulianDate& epoch, const CartesianVector& delta_v,
    const InsertionConfig& config, bool ends_at_epoch) {
    // An empty optional means success without a burn; callers then carry on from the planned
    // epoch.
    if (elements::magnitude(delta_v) <= kNegligibleBurn) return std::optional<propagation::ManeuverResult>{};
    // The configured dispersion enters here. The correctors fly nominal burns, so the errors act
    // on the refined delta-v and are not corrected away beforehand.
    auto result =
        execute_scenario_burn(burn_of(epoch, delta_v), satellite, config.burn_mode, config.dispersion, ends_at_epoch);
    if (!result) return Err(propagation_failed(result.error().display()));
    return std::optional<propagation::ManeuverResult>(std::move(*result));
}

Result<std::optional<propagation::ManeuverResult>, InsertionError> execute_departure_burn(
    bodies::Satellite& satellite, const ModifiedJulianDate& epoch, const CartesianVector& delta_v,
    const InsertionConfig& config) {
    // The final flag makes a finite burn start at the epoch, which keeps the coast before it
    // untouched.
    return execute_mission_burn(satellite, epoch, delta_v, config, false);
}

Result<std::optional<propagation::ManeuverResult>, InsertionError> execute_arrival_burn(
    bodies::Satellite& satellite, const ModifiedJulianDate& epoch, const CartesianVector& delta_v,
    const InsertionConfig& config) {
    // Here a finite burn ends at the epoch, so it begins before it and overlaps the end of the
    // transfer arc.
    return execute_mission_burn(satellite, epoch, delta_v, config, true);
}

// The state of a copy of the satellite at the epoch in TEME.
Result<CartesianState, InsertionError> state_at(const bodies::Satellite& satellite, const ModifiedJulianDate& epoch) {
    // Reading a state needs a non-const satellite, so a clone is asked and the caller's object
    // keeps its own state and cache.
    bodies::Satellite copy = satellite.clone();
    auto state = copy.get_state_at_epoch(epoch, core::ReferenceFrame::TEME);
    if (!state) return Err(propagation_failed(state.error().display()));
    return std::move(*state);
}

// Builds the arc [start, end] as the satellite's cached ephemeris; `missing` names a build that
// leaves no cache behind.
Result<std::shared_ptr<const elements::Ephemeris>, InsertionError> build_arc(bodies::Satellite& satellite,
                                                                             const ModifiedJulianDate& start,
                                                                             const ModifiedJulianDate& end,
                                                                             const InsertionConfig& config,
                                                                             std::string_view missing) {
    auto built = satellite.build_ephemeris(start, end, config.ephemeris_step, core::ReferenceFrame::TEME);
    if (!built) return Err(propagation_failed(built.error().display()));
    // Callers read the states through the cached handle, so a successful build that leaves it null
    // is reported under the name of the missing arc.
    if (!satellite.ephemeris) return Err(propagation_failed(std::string(missing)));
    return satellite.ephemeris;
}

void replace_truth_arc(bodies::Satellite& satellite, elements::Ephemeris ephemeris) {
    // Belongs at the end of an insertion: the arc built last covers just the settled tail, and
    // this puts the joined history in its place.
    satellite.ephemeris = std::make_shared<const elements::Ephemeris>(std::move(ephemeris));
}

// ---- Finite-burn correctors ------------------------------------------------------------------
// Every evaluation resets a working copy from a reference copy carrying the scenario propulsion,
// so each trial burn starts from the same orbit, mass and tanks; the satellite itself is untouched.
class BurnTrials {
public:
    // The propulsion is set up before the working copy is cloned, so both copies carry it.
    explicit BurnTrials(const bodies::Satellite& satellite) : reference_(satellite.clone()) {
        configure_scenario_propulsion(reference_);
        working_ = reference_.clone();
    }

    // The working copy after a nominal finite burn of `delta_v` starting or ending at `epoch`.
    Result<propagation::ManeuverResult, CoreError> fly(const ModifiedJulianDate& epoch, const CartesianVector& delta_v,
                                                       bool ends_at_epoch) {
        // Without this reset each trial would start from the orbit and mass left by the previous
        // one, and the finite differences would compare unlike burns.
        working_.assign_orbit_from(reference_);
        // No dispersion is passed, so the response to a delta-v carries no random error and its
        // differences can serve as derivatives.
        return execute_scenario_burn(burn_of(epoch, delta_v), working_, BurnExecutionMode::Finite, std::nullopt,
                                     ends_at_epoch);
    }

    // After fly succeeds this copy stands just after the burn, ready to be propagated further.
    [[nodiscard]] bodies::Satellite& working() noexcept { return working_; }

private:
    bodies::Satellite reference_;
    bodies::Satellite working_;
};

// Newton on a burn's delta-v so that the velocity right after it equals `target`.
std::optional<CartesianVector> match_velocity_after_burn(const bodies::Satellite& satellite,
                                                         const ModifiedJulianDate& epoch, bool ends_at_epoch,
                                                         const CartesianVector& target, CartesianVector delta_v) {
    // Trials run on copies of `satellite`, so the caller can afterwards fly the delta-v found from
    // the same starting state.
    BurnTrials trials(satellite);
    auto post_velocity = [&](const CartesianVector& dv) -> std::optional<CartesianVector> {
        auto result = trials.fly(epoch, dv, ends_at_epoch);
        if (!result || !result->state.velocity) return std::nullopt;
        return *result->state.velocity;
    };
    // Each pass that does not return flies four burns: one at the current delta-v and one probe
    // along each axis.
    for (int iteration = 0; iteration < kFiniteUpdates; ++iteration) {
        const std::optional<CartesianVector> velocity = post_velocity(delta_v);
        if (!velocity) return std::nullopt;
        const CartesianVector residual = *velocity - target;
        // Returns the delta-v that produced this velocity, before a further step is applied to it.
        if (elements::magnitude(residual) < kVelocityTolerance) return delta_v;
        std::array<CartesianVector, 3> columns{};
        for (int axis = 0; axis < 3; ++axis) {
            const std::optional<CartesianVector> stepped = post_velocity(delta_v + scaled(unit_axis(axis), kFiniteStep));
            if (!stepped) return std::nullopt;
            // Forward difference: the change of the final velocity divided by the probe of 1e-5
            // km/s.
            columns[static_cast<std::size_t>(axis)] = scaled(*stepped - *velocity, 1.0 / kFiniteStep);
        }
        std::optional<CartesianVector> step = solve3(columns, -residual);
        if (!step) return std::nullopt;
        const double length = elements::magnitude(*step);
        // Shortens the step but keeps its direction: a step of 2 km/s becomes one of 0.5 km/s.
        if (length > kVelocityStepCap) step = scaled(*step, kVelocityStepCap / length);
        delta_v = delta_v + *step;
    }
    // The last update in the loop has not been flown yet, so it is evaluated once more before it
    // is accepted or refused.
    const std::optional<CartesianVector> velocity = post_velocity(delta_v);
    if (!velocity || elements::magnitude(*velocity - target) >= kVelocityFinalTolerance) return std::nullopt;
    return delta_v;
}

// Newton on the departure delta-v so that `evaluate` (the position the sequence reaches) hits `p`.
template <class Evaluate>
std::optional<CartesianVector> hit_point(CartesianVector delta_v, const CartesianVector& p, Evaluate&& evaluate) {
    // The first guess has to be flyable, because there is no earlier result to fall back on.
    std::optional<CartesianVector> reached = evaluate(delta_v);
    if (!reached) return std::nullopt;
    CartesianVector miss = *reached - p;
    // Has no bound of its own; it ends by convergence, by the update limit or by a step that
    // cannot be taken.
    for (int update = 0;; ++update) {
        const double distance = elements::magnitude(miss);
        if (distance < kPositionToleranceKm) return delta_v;
        // After the last update its own evaluation (the accepted trial) has decided.
        if (update == kFiniteUpdates) return std::nullopt;
        std::array<CartesianVector, 3> columns{};
        for (int axis = 0; axis < 3; ++axis) {
            const std::optional<CartesianVector> stepped = evaluate(delta_v + scaled(unit_axis(axis), kFiniteStep));
            if (!stepped) return std::nullopt;
            // The base of the difference is the point reached by the last accepted trial, so no
            // extra flight at the current delta-v is needed.
            columns[static_cast<std::size_t>(axis)] = scaled(*stepped - *reached, 1.0 / kFiniteStep);
        }
        std::optional<CartesianVector> step = solve3(columns, -miss);
        if (!step) return std::nullopt;
        const double length = elements::magnitude(*step);
        // The cap comes before the line search, so its fractions refer to the capped step: at most
        // 1 km/s, then 0.5, 0.25 and so on.
        if (length > kPositionStepCap) step = scaled(*step, kPositionStepCap / length);
        bool accepted = false;
        for (const double s : kPositionLineSearch) {
            const CartesianVector trial = delta_v + scaled(*step, s);
            const std::optional<CartesianVector> trial_reached = evaluate(trial);
            // A trial that cannot be flown does not end the search; a shorter step may still work.
            if (!trial_reached) continue;
            const CartesianVector trial_miss = *trial_reached - p;
            if (elements::magnitude(trial_miss) < distance) {
                // The delta-v, the point reached and the miss move together, because the next pass
                // builds its derivatives and its step from all three.
                delta_v = trial;
                reached = trial_reached;
                miss = trial_miss;
                accepted = true;
                break;
            }
        }
        // No fraction brought the point closer, so another pass would start from the same delta-v
        // and compute the same step.
        if (!accepted) return std::nullopt;
    }
}

// The fixed aim of the correctors: both epochs and the settle state are set before refinement, and
// only the delta-v varies.
struct StagedGeometry {
    ModifiedJulianDate departure;
    ModifiedJulianDate arrival;
    CartesianVector settle_position;
    CartesianVector settle_velocity;
};

std::optional<CartesianVector> hit_point_with_departure_burn(const bodies::Satellite& satellite,
                                                             const StagedGeometry& geometry,
                                                             const CartesianVector& delta_v) {
    BurnTrials trials(satellite);
    return hit_point(delta_v, geometry.settle_position,
                     [&](const CartesianVector& dv) -> std::optional<CartesianVector> {
                         // The burn has to be flown first: the state asked for below is then the
                         // post-burn orbit carried to the arrival epoch.
                         if (!trials.fly(geometry.departure, dv, false)) return std::nullopt;
                         auto state = trials.working().get_state_at_epoch(geometry.arrival, core::ReferenceFrame::TEME);
                         if (!state) return std::nullopt;
                         // The arrival burn is left out here, which makes this a cheaper first
                         // pass whose result starts the full sequence.
                         return state->position;
                     });
}

std::optional<CartesianVector> hit_point_with_full_sequence(const bodies::Satellite& satellite,
                                                            const StagedGeometry& geometry,
                                                            const CartesianVector& delta_v) {
    BurnTrials trials(satellite);
    return hit_point(delta_v, geometry.settle_position,
                     [&](const CartesianVector& dv) -> std::optional<CartesianVector> {
                         bodies::Satellite& working = trials.working();
                         if (!trials.fly(geometry.departure, dv, false)) return std::nullopt;
                         auto state = working.get_state_at_epoch(geometry.arrival, core::ReferenceFrame::TEME);
                         if (!state || !state->velocity) return std::nullopt;
                         // A nested Newton iteration: for each trial departure, the arrival burn
                         // that matches the settle velocity is solved anew. It works on clones of
                         // `working`, which therefore still stands before the arrival burn
                         // afterwards.
                         const std::optional<CartesianVector> arrival_dv =
                             match_velocity_after_burn(working, geometry.arrival, true, geometry.settle_velocity,
                                                       geometry.settle_velocity - *state->velocity);
                         if (!arrival_dv) return std::nullopt;
                         // Flies the solved arrival burn on the working copy itself. Its end
                         // position is what the outer iteration compares with the settle point, so
                         // displacement during the burn is corrected as well.
                         auto arrival = execute_scenario_burn(burn_of(geometry.arrival, *arrival_dv), working,
                                                              BurnExecutionMode::Finite, std::nullopt, true);
                         if (!arrival) return std::nullopt;
                         return arrival->state.position;
                     });
}

// ---- Impulsive differential correction ----------------------------------------------------------
// Newton with a halving line search on the post-departure velocity so that the numerically flown
// transfer reaches the settle point at the arrival epoch.
std::optional<CartesianVector> correct_impulsive_transfer(const CartesianState& departure,
                                                          const StagedGeometry& geometry, CartesianVector w) {
    // Starts the satellite with the velocity already changed, so the departure burn is an
    // instantaneous jump from the incoming velocity to w.
    const bodies::Satellite reference = new_interceptor_satellite(
        CartesianState{departure.epoch, departure.position, w, std::nullopt, core::ReferenceFrame::TEME});
    bodies::Satellite working = reference.clone();
    auto position_at_arrival = [&](const CartesianVector& u) -> std::optional<CartesianVector> {
        // Each evaluation returns to the reference before setting the trial velocity, so nothing
        // from the previous propagation carries over.
        working.assign_orbit_from(reference);
        working.set_cartesian_state(
            CartesianState{departure.epoch, departure.position, u, std::nullopt, core::ReferenceFrame::TEME});
        auto state = working.get_state_at_epoch(geometry.arrival, core::ReferenceFrame::TEME);
        if (!state) return std::nullopt;
        return state->position;
    };

    // The first guess must propagate; without a starting miss there is nothing to improve.
    std::optional<CartesianVector> reached = position_at_arrival(w);
    if (!reached) return std::nullopt;
    CartesianVector miss = *reached - geometry.settle_position;
    double distance = elements::magnitude(miss);
    // The tolerance is tested before each update, so a guess that is already close enough is
    // returned unchanged.
    for (int updates = 0; updates < kImpulsiveUpdates && !(distance < kImpulsiveToleranceKm); ++updates) {
        std::array<CartesianVector, 3> columns{};
        for (int axis = 0; axis < 3; ++axis) {
            const std::optional<CartesianVector> stepped =
                position_at_arrival(w + scaled(unit_axis(axis), kImpulsiveStep));
            if (!stepped) return std::nullopt;
            // A probe of 1e-4 km/s at departure gives the shift of the arrival position per km/s
            // along this axis.
            columns[static_cast<std::size_t>(axis)] = scaled(*stepped - *reached, 1.0 / kImpulsiveStep);
        }
        const std::optional<CartesianVector> step = solve3(columns, -miss);
        if (!step) return std::nullopt;
        bool accepted = false;
        double s = 1.0;
        // Tries the full Newton step, then halves it: 1, 0.5, 0.25 and so on, down to 2^-23. There
        // is no cap on the step, so this search alone holds back an overlong one.
        for (int trial = 0; trial < kImpulsiveLineSearchTrials; ++trial, s *= 0.5) {
            const CartesianVector candidate = w + scaled(*step, s);
            const std::optional<CartesianVector> candidate_reached = position_at_arrival(candidate);
            if (!candidate_reached) continue;
            const CartesianVector candidate_miss = *candidate_reached - geometry.settle_position;
            const double candidate_distance = elements::magnitude(candidate_miss);
            if (candidate_distance < distance) {
                w = candidate;
                reached = candidate_reached;
                miss = candidate_miss;
                distance = candidate_distance;
                accepted = true;
                break;
            }
        }
        // A stalled search leaves the loop with the miss still above the tolerance, and the check
        // below turns it into a failure.
        if (!accepted) break;
    }
    if (!(distance < kImpulsiveToleranceKm)) return std::nullopt;
    return w;
}

// ---- The two modes ----------------------------------------------------------------------------

Result<LaunchInsertion, InsertionError> direct_trim(const CartesianState& injection, const CartesianState& settle,
                                                    const InsertionConfig& config) {
    bodies::Satellite satellite = new_interceptor_satellite(injection);
    // Both velocities can be dereferenced because insert_onto_orbit has checked them. The settle
    // state was taken at the injection epoch, so their difference is the impulsive trim.
    auto burn = execute_departure_burn(satellite, injection.epoch, *settle.velocity - *injection.velocity, config);
    if (!burn) return Err(std::move(burn).error());
    const std::optional<propagation::ManeuverResult>& trim = *burn;
    // A finite burn ends later than it starts, so the settled arc begins at the state the burn
    // reports; a skipped burn leaves the injection epoch.
    const ModifiedJulianDate settle_epoch = trim ? trim->state.epoch : injection.epoch;

    auto settled = build_arc(satellite, settle_epoch, settle_epoch + config.settled_tail, config, "no ephemeris cached");
    if (!settled) return Err(std::move(settled).error());

    LaunchInsertion insertion;
    if (trim) {
        std::vector<CartesianState> states(trim->burn_states.begin(), trim->burn_states.end());
        // The final burn state and the first settled state are the same moment; keeping both would
        // put one epoch into the ephemeris twice.
        if (!states.empty()) states.pop_back();
        states.insert(states.end(), (*settled)->states.begin(), (*settled)->states.end());
        std::optional<elements::Ephemeris> arc = elements::Ephemeris::from_states(std::string(kInsertedId), std::move(states));
        if (!arc) return Err(propagation_failed("could not assemble direct insertion ephemeris"));
        // Done after the settled states have been copied out, because this replaces the cache they
        // were read from.
        replace_truth_arc(satellite, std::move(*arc));
        insertion.burn_durations.push_back(trim->duration);
        insertion.propellant_consumed = trim->fuel_consumed;
    }
    insertion.injection_epoch = injection.epoch;
    insertion.settle_epoch = settle_epoch;
    insertion.is_staged = false;
    insertion.satellite = std::move(satellite);
    return insertion;
}

Result<LaunchInsertion, InsertionError> staged_insertion(const CartesianState& injection, double injection_sma,
                                                         const CartesianState& settle, const InsertionConfig& config) {
    bodies::Satellite satellite = new_interceptor_satellite(injection);
    const CartesianVector& p = settle.position;
    const CartesianVector& settle_velocity = *settle.velocity;
    // The mean rate of the injection orbit, used to turn phase angles into coast times. It is
    // exact for a circular orbit and a first estimate otherwise.
    const double mean_motion = std::sqrt(kMu / (injection_sma * injection_sma * injection_sma));

    // Phasing coast: long enough that the settle point leads the object by the departure phase. An
    // injection orbit that dips under the safe perigee (a launcher's injection at the apogee of a
    // suborbital ellipse) is coasted only while it stays above it: a coast that would carry the
    // object lower is not flown, and the transfer departs from the injection itself.
    const double coast_limit = safe_coast_limit(injection.position, *injection.velocity);
    // A settle point 3.5 rad ahead needs about 0.708 rad of closing, or roughly 644 s at 0.0011
    // rad/s. When the point is less than the departure phase ahead, the wrap makes the object wait
    // for most of a revolution.
    double coast = elements::wrap_two_pi(phase_angle(injection.position, *injection.velocity, p) - kDeparturePhase) /
                   mean_motion;
    if (coast > coast_limit) coast = 0.0;
    for (int refinement = 0; refinement < kPhasingRefinements && coast > kShortestCoastS; ++refinement) {
        // Measures the phase on the propagated orbit, which corrects the estimate for eccentricity
        // and perturbations.
        auto state = state_at(satellite, injection.epoch + span_of(coast));
        if (!state) return Err(std::move(state).error());
        if (!state->velocity) return Err(propagation_failed("coast state has no velocity"));
        double delta = elements::wrap_two_pi(phase_angle(state->position, *state->velocity, p) - kDeparturePhase);
        // Makes the correction signed, so a small overshoot moves the coast back: 6.2 rad becomes
        // about -0.083 rad and not almost a full extra turn.
        if (delta > std::numbers::pi) delta -= elements::kTwoPi;
        coast = std::max(coast + delta / mean_motion, 0.0);
    }
    // A refinement can lengthen the coast past the limit that the first estimate respected, so it
    // is applied again.
    coast = std::min(coast, coast_limit);

    std::vector<CartesianState> truth;
    ModifiedJulianDate departure_epoch = injection.epoch;
    if (coast > kShortestCoastS) {
        departure_epoch = injection.epoch + span_of(coast);
        auto arc = build_arc(satellite, injection.epoch, departure_epoch, config, "no coast ephemeris");
        if (!arc) return Err(std::move(arc).error());
        for (const CartesianState& state : (*arc)->states) {
            // The departure state is left out because the burn or the transfer arc that follows
            // starts at that epoch.
            if (state.epoch < departure_epoch) truth.push_back(state);
        }
    }

    // Read from the propagated satellite, so the design below starts from where the object really
    // is after the coast.
    auto departure = state_at(satellite, departure_epoch);
    if (!departure) return Err(std::move(departure).error());
    if (!departure->velocity) return Err(propagation_failed("departure state has no velocity"));
    const CartesianVector& r_d = departure->position;
    const CartesianVector& v_d = *departure->velocity;

    // Transfer design: a Hohmann-like ellipse through both radii, flown for the phase it must cover.
    const double r_d_norm = elements::magnitude(r_d);
    const double p_norm = elements::magnitude(p);
    // Measured again after the coast, since the phase achieved can differ from the one aimed for,
    // above all when the coast was cut to zero.
    const double transfer_angle = phase_angle(r_d, v_d, p);
    const double transfer_sma = (r_d_norm + p_norm) / 2.0;
    const double transfer_time_unit = std::sqrt(transfer_sma * transfer_sma * transfer_sma / kMu);
    // Angle times sqrt(a³/μ), which for π is half the ellipse's period. Radii of 7000 and 8000 km
    // give a = 7500 km, about 1029 s per radian, and about 2872 s for 2.79 rad.
    const double nominal_flight = transfer_angle * transfer_time_unit;
    // The vis-viva speed at the departure radius on that ellipse, pointed along the present
    // velocity; a first guess for the corrector.
    const CartesianVector nominal_w = scaled(v_d, std::sqrt(kMu * (2.0 / r_d_norm - 1.0 / transfer_sma)) /
                                                      elements::magnitude(v_d));

    // When the nominal time's arc would dip under the safe perigee (a settle point out of the
    // departure plane lies along a shorter arc than the phase in that plane; a steep climb from a
    // low departure turns its perigee below it), the flight time is chosen from the actual
    // geometry: the cheapest two-body transfer whose perigee clears the minimum, then corrected
    // numerically like the nominal one.
    auto unsafe = [&](double perigee) {
        UnsafeTransferCause cause = UnsafeTransferCause::NoSafeFlightTime;
        // The target is tested first, so when both points lie too low the error names the target
        // orbit.
        if (p_norm < kInsertionMinimumPerigeeKm) {
            cause = UnsafeTransferCause::TargetPointBelow;
        } else if (r_d_norm < kInsertionMinimumPerigeeKm) {
            cause = UnsafeTransferCause::DeparturePointBelow;
        }
        return InsertionError(PerigeeBelowSafeMinimum{perigee, kInsertionMinimumPerigeeKm, cause});
    };
    std::optional<StagedGeometry> chosen;
    std::optional<CartesianVector> w;
    // Each pass sets `chosen`, returns an error or moves on to the wider margin, and the last pass
    // cannot move on. `chosen` is therefore set when the loop ends.
    for (std::size_t attempt = 0; attempt < kDesignMarginsKm.size() && !chosen; ++attempt) {
        const std::optional<TransferTiming> timing =
            safe_flight_time(departure_epoch, r_d, v_d, p, settle_velocity, nominal_flight,
                             elements::kTwoPi * transfer_time_unit, kDesignMarginsKm[attempt]);
        const bool nominal = !timing || timing->seconds == nominal_flight;
        // No safe time at all: the nominal transfer is corrected and its perigee reported.
        const StagedGeometry geometry{departure_epoch,
                                      departure_epoch + span_of(timing ? timing->seconds : nominal_flight), p,
                                      settle_velocity};
        // The first guess has to belong to the chosen flight time: the ellipse's velocity for the
        // nominal one, the Lambert velocity for a sampled one.
        w = correct_impulsive_transfer(*departure, geometry, nominal ? nominal_w : timing->departure_velocity);
        if (!w) return Err(InsertionError(StagedCorrectionNotConverged{}));

        // Uses the corrected velocity at departure, so the perigee tested is that of the arc to be
        // flown and not that of the two-body design.
        auto transfer_elements = elements::to_keplerian(
            CartesianState{departure_epoch, r_d, *w, std::nullopt, core::ReferenceFrame::TEME}, kMu);
        if (!transfer_elements) return Err(InsertionError(IllFormedElements{std::move(transfer_elements).error()}));
        const double perigee = transfer_elements->semi_major_axis * (1.0 - transfer_elements->eccentricity);
        if (perigee >= kInsertionMinimumPerigeeKm) {
            chosen = geometry;
        } else if (!timing || attempt + 1 == kDesignMarginsKm.size()) {
            // Without any timing this happens on the first pass: a wider margin only raises the
            // floor, so it could not find a time either, and the same nominal arc would be
            // corrected again.
            return Err(unsafe(perigee));
        }
    }
    const StagedGeometry& geometry = *chosen;

    // The impulsive burn: from the velocity at the end of the coast to the corrected transfer
    // velocity.
    CartesianVector departure_dv = *w - v_d;
    if (config.burn_mode == BurnExecutionMode::Finite) {
        // Set on the satellite itself before the refinement clones it, so the trials and the real
        // burn use the same propulsion.
        configure_scenario_propulsion(satellite);
        // Three stages, each starting from the result of the one before: match the post-burn
        // velocity, then hit the settle point with the departure burn, then hit it with the
        // arrival burn included. A failed stage skips the rest and is reported as no convergence.
        std::optional<CartesianVector> refined =
            match_velocity_after_burn(satellite, departure_epoch, false, *w, departure_dv);
        if (refined) refined = hit_point_with_departure_burn(satellite, geometry, *refined);
        if (refined) refined = hit_point_with_full_sequence(satellite, geometry, *refined);
        if (!refined) return Err(InsertionError(StagedCorrectionNotConverged{}));
        departure_dv = *refined;
    }

    LaunchInsertion insertion;
    auto departure_burn = execute_departure_burn(satellite, departure_epoch, departure_dv, config);
    if (!departure_burn) return Err(std::move(departure_burn).error());
    // The transfer begins where the burn ended, which for a finite burn is after the departure
    // epoch.
    const ModifiedJulianDate transfer_start = *departure_burn ? (*departure_burn)->state.epoch : departure_epoch;
    auto transfer_built =
        satellite.build_ephemeris(transfer_start, geometry.arrival, config.ephemeris_step, core::ReferenceFrame::TEME);
    if (!transfer_built) return Err(propagation_failed(transfer_built.error().display()));
    if (*departure_burn) {
        const propagation::ManeuverResult& burn = **departure_burn;
        truth.insert(truth.end(), burn.burn_states.begin(), burn.burn_states.end());
        // The last burn state is also the first state of the transfer arc, which supplies it
        // again.
        if (!truth.empty()) truth.pop_back();
        insertion.burn_durations.push_back(burn.duration);
        insertion.propellant_consumed += burn.fuel_consumed;
    }
    if (!satellite.ephemeris) return Err(propagation_failed("no transfer ephemeris"));
    for (const CartesianState& state : satellite.ephemeris->states) {
        // Stops short of the arrival epoch, which the arrival burn or the settled arc provides.
        if (state.epoch < geometry.arrival) truth.push_back(state);
    }

    // Must come before the arrival burn is worked out: this is the state after the departure burn
    // as flown, including its dispersion.
    auto arrival = satellite.get_state_at_epoch(geometry.arrival, core::ReferenceFrame::TEME);
    if (!arrival) return Err(propagation_failed(arrival.error().display()));
    if (!arrival->velocity) return Err(propagation_failed("arrival state has no velocity"));
    // Measured from the velocity really reached, so the arrival burn absorbs velocity errors of
    // the departure; a position error remains.
    CartesianVector arrival_dv = settle_velocity - *arrival->velocity;
    if (config.burn_mode == BurnExecutionMode::Finite) {
        // Solves for velocity alone, since position was the business of the departure burn. The
        // trials use clones, so the satellite still awaits its arrival burn.
        const std::optional<CartesianVector> refined =
            match_velocity_after_burn(satellite, geometry.arrival, true, settle_velocity, arrival_dv);
        if (!refined) return Err(InsertionError(StagedCorrectionNotConverged{}));
        arrival_dv = *refined;
    }
    auto arrival_burn = execute_arrival_burn(satellite, geometry.arrival, arrival_dv, config);
    if (!arrival_burn) return Err(std::move(arrival_burn).error());

    // Without an arrival burn the settled arc starts at the planned arrival.
    const ModifiedJulianDate settle_start = *arrival_burn ? (*arrival_burn)->state.epoch : geometry.arrival;
    auto settled_built = satellite.build_ephemeris(settle_start, settle_start + config.settled_tail,
                                                   config.ephemeris_step, core::ReferenceFrame::TEME);
    if (!settled_built) return Err(propagation_failed(settled_built.error().display()));
    if (*arrival_burn) {
        const propagation::ManeuverResult& burn = **arrival_burn;
        // A finite arrival burn ends at the arrival epoch, so the transfer states it overlaps go.
        const ModifiedJulianDate burn_start = burn.burn_states.empty() ? geometry.arrival : burn.burn_states.front().epoch;
        while (!truth.empty() && !(truth.back().epoch < burn_start)) truth.pop_back();
        // Appended after the overlapping transfer states are gone, so epochs keep rising from the
        // transfer into the burn.
        truth.insert(truth.end(), burn.burn_states.begin(), burn.burn_states.end());
        if (!truth.empty()) truth.pop_back();
        insertion.burn_durations.push_back(burn.duration);
        insertion.propellant_consumed += burn.fuel_consumed;
    }
    if (!satellite.ephemeris) return Err(propagation_failed("no settled ephemeris"));
    // Read from the cache before it is replaced below; at this point it holds the settled tail.
    truth.insert(truth.end(), satellite.ephemeris->states.begin(), satellite.ephemeris->states.end());

    // Takes the pieces in flight order: coast, departure burn, transfer, arrival burn, settled
    // tail.
    std::optional<elements::Ephemeris> arc = elements::Ephemeris::from_states(std::string(kInsertedId), std::move(truth));
    if (!arc) return Err(propagation_failed("could not assemble the continuous ephemeris"));
    replace_truth_arc(satellite, std::move(*arc));

    // Holds the epoch at which the departure burn starts, also when the coast was skipped and it
    // equals the injection epoch.
    insertion.transfer_burn_epochs.push_back(departure_epoch);
    insertion.injection_epoch = injection.epoch;
    insertion.settle_epoch = geometry.arrival;
    insertion.is_staged = true;
    insertion.satellite = std::move(satellite);
    return insertion;
}

}  // namespace

std::optional<std::string> perigee_below_surface(const elements::KeplerianElements& orbit, std::string_view name) {
    constexpr double kEquatorialRadiusKm = 6378.137;
    // Elements that are no closed orbit (or hold NaN) are refused by the conversion, with its text.
    if (!(orbit.semi_major_axis > 0.0 && orbit.eccentricity >= 0.0 && orbit.eccentricity < 1.0)) return std::nullopt;
    const double perigee = orbit.semi_major_axis * (1.0 - orbit.eccentricity);
    if (!(perigee < kEquatorialRadiusKm)) return std::nullopt;
    std::string text(name);
    text += "'s perigee radius ";
    core::append_float_display(text, perigee);
    text += " km (semi_major_axis ";
    core::append_float_display(text, orbit.semi_major_axis);
    text += " km, eccentricity ";
    core::append_float_display(text, orbit.eccentricity);
    text += ") lies below the Earth's surface (";
    core::append_float_display(text, kEquatorialRadiusKm);
    text += " km)";
    return text;
}

// Validates before it flies anything: the injection elements and velocity, then the target's
// conversion and velocity, then its perigee. The first failure is the one reported. Both insertion
// modes dereference the velocities without checking and so depend on this order.
Result<LaunchInsertion, InsertionError> insert_onto_orbit(const CartesianState& injection,
                                                          const elements::KeplerianElements& target,
                                                          const InsertionConfig& config) {
    auto injection_elements = elements::to_keplerian(injection, kMu);
    if (!injection_elements) return Err(InsertionError(IllFormedElements{std::move(injection_elements).error()}));
    if (!injection.velocity) return Err(InsertionError(IllFormedElements{"injection state has no velocity"}));
    // The target is placed at the injection epoch, so its position can be compared directly with
    // the injection position.
    auto settle = elements::to_cartesian(target, injection.epoch, core::ReferenceFrame::TEME, kMu);
    if (!settle) return Err(InsertionError(IllFormedElements{std::move(settle).error()}));
    if (!settle->velocity) return Err(InsertionError(IllFormedElements{"target state has no velocity"}));
    // Comes after the conversion, so elements that form no closed orbit have already had the
    // chance to fail with the conversion's own text.
    if (auto below = perigee_below_surface(target, "target")) return Err(InsertionError(IllFormedElements{*below}));

    const double injection_sma = injection_elements->semi_major_axis;
    // Either test is enough. Semi-major axes of 7000 and 7070 km differ by a fraction of 0.01,
    // compared with the configured limit; equal orbits still go the staged way when the two
    // positions lie more than 1 km apart.
    const bool staged = std::abs(target.semi_major_axis - injection_sma) / injection_sma >
                            config.staged_energy_gap_fraction ||
                        elements::distance(settle->position, injection.position) > kStagingPositionGapKm;
    if (staged) return staged_insertion(injection, injection_sma, *settle, config);
    return direct_trim(injection, *settle, config);
}

}  // namespace velunor::events::launch
