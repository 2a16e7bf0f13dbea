// Gauss-Jackson 8: start-up, the predictor-corrector step with its rebuilds, dense output and the
// drivers over one target epoch and over an ephemeris span.
#include "propagation/integrator/gauss_jackson.hpp"

#include <algorithm>
#include <cmath>

#include "math/interpolation.hpp"

namespace velunor::propagation::integrator {
namespace {

using time::ModifiedJulianDate;

// Relative to the corrected position's length: at 7000 km from the centre, predictor and corrector
// may differ by 7e-4 km before the spacing is cut.
constexpr double kCorrectorTolerance = 1e-7;
// A step counts as quiet when the predictor-corrector difference is at most this fraction of the
// tolerance. Only an unbroken run of quiet steps lets the spacing grow.
constexpr double kQuietRatio = 7.5886e-4;
constexpr int kQuietStepsBeforeDoubling = 4;
// In seconds, and absolute: one unit of the epochs' nanosecond field, so a target that rounding
// puts just past a window edge still counts as inside.
constexpr double kEpochTolerance = 1e-9;
constexpr double kWarmStartTolerance = 1e-9;

[[nodiscard]] double history_norm(const Vector3& v) noexcept { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

[[nodiscard]] double distance(const Vector3& a, const Vector3& b) noexcept {
    return history_norm(Vector3{a[0] - b[0], a[1] - b[1], a[2] - b[2]});
}

// a − b in seconds for two epochs of one time system (the history's), which never fails.
[[nodiscard]] double seconds(const ModifiedJulianDate& a, const ModifiedJulianDate& b) noexcept {
    // Days and nanoseconds are subtracted before the conversion to double, so the size of the day
    // number costs no precision. A difference of 1 day and -43200e9 ns gives 43200 s.
    return static_cast<double>(a.days - b.days) * 86400.0 + static_cast<double>(a.nanoseconds - b.nanoseconds) / 1e9;
}

// Whether an epoch lies in the history's window, for travel in the direction of `spacing`.
[[nodiscard]] bool in_window(const GaussJackson8History& history, const ModifiedJulianDate& epoch) noexcept {
    const double from_newest = seconds(epoch, history.newest().epoch);
    const double from_oldest = seconds(epoch, history.oldest().epoch);
    if (history.spacing > 0.0) return from_oldest >= -kEpochTolerance && from_newest <= kEpochTolerance;
    // Travelling backward, the newest node has the earliest epoch, so the bounds swap. With nodes
    // from 0 down to -480 s, an epoch at -100 s is 380 s after the newest and 100 s before the
    // oldest, hence inside.
    return from_newest >= -kEpochTolerance && from_oldest <= kEpochTolerance;
}

// The predicted acceleration pushed into the history as the node's (Pec) or the corrected one (Pece).
[[nodiscard]] Result<GaussJackson8Node, CoreError> predict_correct(const ForceContext& context, CorrectorForm form,
                                                                   const GaussJackson8History& history, double h,
                                                                   StepReport& report) {
    // The coefficient tables assume equally spaced nodes, so h must be the signed spacing of the
    // whole history. A change of spacing therefore needs a rebuilt or restarted history, not just
    // another h.
    const GaussJackson8Node& newest = history.newest();
    const GaussJackson8Node& previous = history.back(1);
    const ModifiedJulianDate epoch = add_seconds(newest.epoch, h);
    const double h2 = h * h;

    Vector3 rp{};
    Vector3 vp{};
    for (int i = 0; i < 3; ++i) {
        double sum_r = 0.0;
        for (int j = 0; j < 9; ++j) sum_r += kStormerPredictor[j] * history.back(j).acceleration[i];
        double sum_v = 0.0;
        for (int j = 0; j < 8; ++j) sum_v += kAdamsBashforth8[j] * history.back(j).acceleration[i];
        // Position comes from a second-difference formula over the last two positions and nine
        // accelerations, without using velocity. h2 is positive in both directions of travel; the
        // sign of h enters only through the epoch and the velocity sum.
        rp[i] = 2.0 * newest.position[i] - previous.position[i] + h2 * sum_r;
        vp[i] = newest.velocity[i] + h * sum_v;
    }
    auto predicted = acceleration_at(context, epoch, rp, vp);
    if (!predicted) return Err{std::move(predicted).error()};

    Vector3 rc{};
    Vector3 vc{};
    for (int i = 0; i < 3; ++i) {
        // Index 0 weights the acceleration at the new epoch, which is known only at the predicted
        // state. The history therefore shifts by one: coefficient j goes with back(j - 1), and the
        // oldest node, back(8), drops out.
        double sum_r = kCowellCorrector[0] * (*predicted)[i];
        double sum_v = kAdamsMoultonCorrector[0] * (*predicted)[i];
        for (int j = 1; j < 9; ++j) {
            sum_r += kCowellCorrector[j] * history.back(j - 1).acceleration[i];
            sum_v += kAdamsMoultonCorrector[j] * history.back(j - 1).acceleration[i];
        }
        rc[i] = 2.0 * newest.position[i] - previous.position[i] + h2 * sum_r;
        vc[i] = newest.velocity[i] + h * sum_v;
    }
    // Pec costs one force evaluation per step and stores the acceleration of the predicted state
    // beside the corrected position and velocity. Pece pays for a second evaluation, so that the
    // stored acceleration belongs to the stored state.
    Vector3 acceleration = *predicted;
    if (form == CorrectorForm::Pece) {
        auto corrected = acceleration_at(context, epoch, rc, vc);
        if (!corrected) return Err{std::move(corrected).error()};
        acceleration = *corrected;
    }
    // Only the position difference steers the spacing; the velocity difference is not tested.
    report.difference = distance(rc, rp);
    report.tolerance = kCorrectorTolerance * history_norm(rc);
    return GaussJackson8Node{epoch, rc, vc, acceleration};
}

// The cached history, when the call may start from it: same direction and time system, the start
// epoch inside its window, the same spacecraft, and the history's state at the start epoch equal to
// the start state (to 1e-9 of |r| and |v|). A history integrated from another state or for other
// properties would hand back the old trajectory.
[[nodiscard]] bool warm_start_allowed(const GaussJackson8Cache& cache, const IntegrationState& start, double sign,
                                      const PhysicalProperties& properties) {
    const GaussJackson8History& history = cache.history;
    // This test must come first, because the epoch differences below are meaningful only within
    // one time system.
    if (history.newest().epoch.time_system != start.epoch.time_system) return false;
    if ((history.spacing > 0.0 ? 1.0 : -1.0) != sign || history.spacing == 0.0) return false;
    // The window test has to precede the interpolation, which answers an epoch outside the window
    // with the newest node's state instead of an error.
    if (!in_window(history, start.epoch)) return false;
    if (!(cache.properties == properties)) return false;
    const auto [position, velocity] = gauss_jackson8_interpolate(history, start.epoch);
    // Both limits are relative: at 7000 km the positions must agree to 7e-6 km. A NaN on either
    // side makes the comparison false, which leads to a cold start.
    return distance(position, start.position) <= kWarmStartTolerance * history_norm(start.position) &&
           distance(velocity, start.velocity) <= kWarmStartTolerance * history_norm(start.velocity);
}

}  // namespace

// Builds the nine nodes a multistep step needs by integrating eight intervals of h from the start.
// With h = 60 s the history then covers 0 to 480 s, so it can fail on ground met well after the
// epoch the caller wants. propagate_to handles that case through close_from.
Result<GaussJackson8History, CoreError> gauss_jackson8_startup(const ForceContext& context,
                                                               const IntegrationState& start, double h) {
    if (auto decayed = decayed_start(start, context.workspace)) return Err{std::move(*decayed)};
    GaussJackson8History history;
    history.spacing = h;
    // The nodes are filled in order of travel, the start at index 0 and the newest at index 8, and
    // head names the newest.
    history.head = 8;
    auto first = state_derivative(context, start);
    if (!first) return Err{std::move(first).error()};
    history.nodes[0] = {start.epoch, start.position, start.velocity, first->acceleration};
    // The start-up runs at a hundredth of the configured tolerances, since later steps build on
    // the errors of these nodes: a setting of 1e-10 becomes 1e-12 here.
    const double atol = 0.01 * context.settings.absolute_tolerance;
    const double rtol = 0.01 * context.settings.relative_tolerance;
    IntegrationState y = start;
    Derivative carried = *first;
    for (int k = 1; k <= 8; ++k) {
        auto next = dormand_prince_interval(context, y, h, atol, rtol, &carried);
        if (!next) return Err{std::move(next).error()};
        // The node epoch is counted from the start, so rounding does not accumulate.
        y = next->state;
        y.epoch = add_seconds(start.epoch, static_cast<double>(k) * h);
        // The derivative at the end of one interval is handed to the next as its starting
        // derivative, and also supplies the node's acceleration.
        carried = next->derivative;
        history.nodes[static_cast<std::size_t>(k)] = {y.epoch, y.position, y.velocity, carried.acceleration};
    }
    return history;
}

// Integrates once from a given state over a signed number of seconds, at the start-up's
// tolerances, without building a history. No derivative is carried in, because the caller has only
// a state.
Result<IntervalResult, CoreError> gauss_jackson8_close(const ForceContext& context, const IntegrationState& from,
                                                      double seconds) {
    return dormand_prince_interval(context, from, seconds, 0.01 * context.settings.absolute_tolerance,
                                   0.01 * context.settings.relative_tolerance, nullptr);
}

std::pair<Vector3, Vector3> gauss_jackson8_interpolate(const GaussJackson8History& history,
                                                       const ModifiedJulianDate& epoch) {
    // Searches the eight intervals from the newest to the oldest; a is the node reached earlier in
    // the direction of travel, b the one after it.
    for (int i = 0; i < 8; ++i) {
        const GaussJackson8Node& b = history.back(i);
        const GaussJackson8Node& a = history.back(i + 1);
        const double length = seconds(b.epoch, a.epoch);
        // Going backward, both differences are negative and u still runs from 0 to 1: with a at
        // -60 s, b at -120 s and the epoch at -90 s, u is -30 / -60 = 0.5.
        const double u = seconds(epoch, a.epoch) / length;
        // The slack takes in epochs that rounding places just outside an interval, and the clamp
        // then keeps the evaluation from extrapolating.
        if (u >= -1e-9 && u <= 1.000000001) {
            return math::quintic_hermite({a.position, a.velocity, a.acceleration},
                                         {b.position, b.velocity, b.acceleration}, length, std::clamp(u, 0.0, 1.0));
        }
    }
    // Reached when no interval contains the epoch. The result does not show this, so callers must
    // make sure beforehand that the epoch is in the window.
    return {history.newest().position, history.newest().velocity};
}

// Either accepts one node or replaces the history at a smaller spacing, in which case h changes
// and the caller must step again. On an error both history and h are left as they were, so the
// newest node is still a usable state to continue from.
Result<StepReport, CoreError> gauss_jackson8_step(const ForceContext& context, CorrectorForm form,
                                                  GaussJackson8History& history, double& h, double minimum_spacing) {
    StepReport report;
    auto node = predict_correct(context, form, history, h, report);
    if (!node) return Err{std::move(node).error()};
    if (report.difference <= report.tolerance || std::fabs(h) <= minimum_spacing) {
        // Written as a negation so that a NaN difference or tolerance also lands here, rather than
        // being accepted as a corrected node.
        if (!(report.difference <= report.tolerance)) {
            // At the smallest spacing the corrector still disagrees with the predictor: the
            // multistep formulas have left their region of stability (in the dense atmosphere of a
            // re-entry the drag grows by orders of magnitude within a few nodes), and the corrected
            // state would be the first of a diverging sequence, fast enough to throw the orbit
            // out through the atmosphere. The node is taken over this spacing by the error-controlled
            // start-up stepper instead, whose own steps stop at the surface.
            const GaussJackson8Node& newest = history.newest();
            auto stepped = dormand_prince_interval(context, {newest.epoch, newest.position, newest.velocity}, h,
                                                   0.01 * context.settings.absolute_tolerance,
                                                   0.01 * context.settings.relative_tolerance, nullptr);
            if (!stepped) return Err{std::move(stepped).error()};
            *node = GaussJackson8Node{node->epoch, stepped->state.position, stepped->state.velocity,
                                      stepped->derivative.acceleration};
        }
        const IntegrationState reached{node->epoch, node->position, node->velocity};
        if (below_surface(reached, context.workspace)) {
            // The node meets the surface: the crossing between it and the newest node, on the
            // quintic Hermite arc through the two that the output interpolation uses.
            const GaussJackson8Node& newest = history.newest();
            const GaussJackson8Node& met = *node;
            // The lambda maps seconds from the newest node to a state on the arc; length and h
            // have the same sign, so length / h is the fraction of the interval covered.
            return Err{surface_crossing(context.workspace, reached, h,
                                        [&](double length) -> Result<IntegrationState, CoreError> {
                                            const auto [position, velocity] = math::quintic_hermite(
                                                {newest.position, newest.velocity, newest.acceleration},
                                                {met.position, met.velocity, met.acceleration}, h, length / h);
                                            return IntegrationState{add_seconds(newest.epoch, length), position,
                                                                    velocity};
                                        })};
        }
        // The push comes only after the surface test, so the history never takes in a node that
        // failed it.
        history.push(*node);
        report.outcome = StepOutcome::Accepted;
        return report;
    }
    const double sign = h < 0.0 ? -1.0 : 1.0;
    const double half = std::fabs(h) / 2.0;
    // Halves the spacing but not below the minimum, keeping the direction: -100 s becomes -50 s,
    // while 1.5 s with a minimum of 1 s becomes 1 s. The latter is no true halving and takes the
    // restart branch below.
    const double next = sign * (std::isnan(half) ? minimum_spacing : std::max(minimum_spacing, half));
    const GaussJackson8Node newest = history.newest();
    if (std::fabs(next - h / 2.0) <= 1e-12 * std::fabs(h)) {
        // A true halving: the new nodes are read off the old history, their accelerations
        // evaluated anew.
        GaussJackson8History rebuilt;
        rebuilt.spacing = next;
        rebuilt.head = 8;
        rebuilt.nodes[8] = newest;
        for (int k = 1; k <= 8; ++k) {
            // Eight half spacings reach back four old ones, so each epoch lies inside the old
            // window. The minus sign steps against the travel: with next = -30 s, the first epoch
            // is 30 s later than the newest.
            const ModifiedJulianDate epoch = add_seconds(newest.epoch, -static_cast<double>(k) * next);
            const auto [position, velocity] = gauss_jackson8_interpolate(history, epoch);
            auto acceleration = acceleration_at(context, epoch, position, velocity);
            if (!acceleration) return Err{std::move(acceleration).error()};
            rebuilt.nodes[static_cast<std::size_t>(8 - k)] = {epoch, position, velocity, *acceleration};
        }
        // The newest node stays the same in this branch, so the halving makes no progress in time.
        history = rebuilt;
    } else {
        // Too little was cut for a halving, so a new history is integrated onward from the newest
        // node. That node becomes the oldest, and the window now ends eight new spacings further
        // on.
        auto restarted = gauss_jackson8_startup(context, {newest.epoch, newest.position, newest.velocity}, next);
        if (!restarted) return Err{std::move(restarted).error()};
        history = *restarted;
    }
    // h has to follow the history's spacing, since the next step applies it to these nodes.
    h = next;
    report.outcome = StepOutcome::Restart;
    return report;
}

Result<IntegrationState, CoreError> gauss_jackson8_propagate(Integrator& integrator, const ForceContext& context,
                                                             const IntegrationState& start, double dt) {
    IntegrationState out{};
    auto marched = gauss_jackson8_propagate_to(integrator, context, start, std::span<const double>(&dt, 1),
                                               std::span<IntegrationState>(&out, 1));
    if (!marched) return Err{std::move(marched).error()};
    return out;
}

// Fills out[i] with the state at start plus offsets[i]. The offsets must be ordered in the
// direction of travel, because the window only moves onward, and out must be at least as long as
// offsets.
Status<CoreError> gauss_jackson8_propagate_to(Integrator& integrator, const ForceContext& context,
                                              const IntegrationState& start, std::span<const double> offsets,
                                              std::span<IntegrationState> out) {
    if (offsets.empty()) return Unit{};
    // The last offset sets the direction for the whole call; a zero offset counts as forward.
    const double sign = offsets.back() < 0.0 ? -1.0 : 1.0;
    const double step = std::fabs(integrator.settings.step_size);
    const double class_step = cap_step_for_orbit(start.position, start.velocity, step);
    // The smallest spacing is 1/64 of the configured step, but at least 1 s: a step of 300 s gives
    // 4.6875 s, one of 60 s gives 1 s.
    const double minimum_spacing = std::max(step / 64.0, 1.0);

    GaussJackson8History history;
    double h = 0.0;
    // Index of the first target not yet written. close_from shares it by reference and so resumes
    // exactly where the main loop stopped.
    std::size_t next = 0;
    // A lattice step (or start-up) that meets the surface past the next target: the remaining
    // targets are closed from `from`, the last state the lattice reached above the ground, and
    // the decay is reported only when the ground comes before one of them.
    const auto close_from = [&](const IntegrationState& from, CoreError decayed) -> Status<CoreError> {
        if (decayed.kind() != CoreErrorKind::SatelliteDecayed) return Err{std::move(decayed)};
        IntegrationState reached = from;
        for (; next < offsets.size(); ++next) {
            const ModifiedJulianDate epoch = add_seconds(start.epoch, offsets[next]);
            auto closed = gauss_jackson8_close(context, reached, seconds(epoch, reached.epoch));
            // Whatever stops the closing integration, the caller gets the original decay error.
            // Targets written before that point stay in out.
            if (!closed) return Err{std::move(decayed)};
            reached = closed->state;
            reached.epoch = epoch;
            out[next] = reached;
        }
        return Unit{};
    };
    std::optional<GaussJackson8Cache> cache = std::move(integrator.gj8_cache);
    // The cache is emptied before any work and refilled only once the lattice has served the last
    // target, so an error or a finish through close_from leaves the next call to start cold.
    integrator.gj8_cache.reset();
    if (cache && warm_start_allowed(*cache, start, sign, context.properties)) {
        history = cache->history;
        // A warm start keeps the spacing the cached run ended with, read from its last two nodes,
        // instead of going back to class_step.
        h = seconds(history.newest().epoch, history.back(1).epoch);
    } else {
        h = sign * class_step;
        auto started = gauss_jackson8_startup(context, start, h);
        if (!started) return close_from(start, std::move(started).error());
        history = *started;
    }

    ModifiedJulianDate target = add_seconds(start.epoch, offsets[0]);
    int quiet = 0;
    for (;;) {
        // One window can serve several targets, so it is tested again after each output before
        // another step is taken.
        if (in_window(history, target)) {
            const auto [position, velocity] = gauss_jackson8_interpolate(history, target);
            out[next] = IntegrationState{target, position, velocity};
            if (++next == offsets.size()) {
                integrator.gj8_cache = GaussJackson8Cache{history, context.properties};
                return Unit{};
            }
            target = add_seconds(start.epoch, offsets[next]);
            continue;
        }
        auto report = gauss_jackson8_step(context, integrator.corrector_form, history, h, minimum_spacing);
        if (!report) {
            const GaussJackson8Node& newest = history.newest();
            return close_from({newest.epoch, newest.position, newest.velocity}, std::move(report).error());
        }
        // A restart may have carried the window past the target, so the loop goes back to the
        // window test before stepping again.
        if (report->outcome == StepOutcome::Restart) {
            quiet = 0;
            continue;
        }
        // The target must be read out before any doubling: the doubled history starts at the
        // newest node, and a target behind that node would fall out of the window for good.
        if (in_window(history, target)) continue;
        // The floor, the smallest normal double, keeps a zero tolerance from causing a division by
        // zero.
        const double ratio = report->difference / std::max(report->tolerance, 2.2250738585072014e-308);
        quiet = ratio <= kQuietRatio ? quiet + 1 : 0;
        // The doubled spacing may not exceed class_step. With class_step = 60 s, 15 s grows to 30
        // s and later to 60 s, whereas 40 s stays, since 80 s would be too long. The min below
        // removes what the 1e-9 slack lets through.
        if (quiet >= kQuietStepsBeforeDoubling && 2.0 * std::fabs(h) <= class_step + 1e-9) {
            h = sign * std::min(class_step, 2.0 * std::fabs(h));
            const GaussJackson8Node& newest = history.newest();
            auto restarted = gauss_jackson8_startup(context, {newest.epoch, newest.position, newest.velocity}, h);
            // newest refers into history, so the fallback state is taken before the assignment
            // below replaces the nodes.
            if (!restarted) return close_from({newest.epoch, newest.position, newest.velocity},
                                              std::move(restarted).error());
            history = *restarted;
            quiet = 0;
        }
    }
}

// Appends the nodes themselves, without interpolating to requested epochs. The spacing can shrink
// but is never doubled again, so the output stays denser after a cut. On an error, the states
// appended so far remain in output.
Status<CoreError> walk_ephemeris(const Integrator& integrator, const EphemerisSpan& span,
                                 const PhysicalProperties& properties, IntegrationWorkspace& workspace,
                                 std::vector<elements::CartesianState>& output) {
    const ForceContext context{integrator.settings, properties, workspace, nullptr};
    double h = span.backward ? -span.step : span.step;
    auto started = gauss_jackson8_startup(context, span.start, h);
    if (!started) return Err{std::move(started).error()};
    GaussJackson8History history = *started;
    const double minimum_spacing = std::max(std::fabs(integrator.settings.step_size) / 64.0, 1.0);
    auto end = seconds_between(span.end, span.start.epoch);
    if (!end) return Err{std::move(end).error()};
    // The end is re-expressed as an offset from the start epoch, because seconds() in the loop
    // needs both epochs in one time system.
    const ModifiedJulianDate end_epoch = add_seconds(span.start.epoch, *end);
    for (;;) {
        const double remaining = seconds(end_epoch, history.newest().epoch);
        // Stops once the newest node has reached or passed the end, so the last state may lie
        // beyond it: with 60 s spacing and an end at 1000 s, the nodes at 960 s and 1020 s are
        // both written.
        if (span.backward ? remaining >= -kEpochTolerance : remaining <= kEpochTolerance) return Unit{};
        auto report = gauss_jackson8_step(context, integrator.corrector_form, history, h, minimum_spacing);
        if (!report) return Err{std::move(report).error()};
        if (report->outcome == StepOutcome::Restart) continue;
        const GaussJackson8Node& node = history.newest();
        elements::CartesianState state;
        state.epoch = node.epoch;
        state.position = {node.position};
        state.velocity = elements::CartesianVector{node.velocity};
        // This is the acceleration stored in the node, so under Pec it was evaluated at the
        // predicted state, not at the position written beside it.
        state.acceleration = elements::CartesianVector{node.acceleration};
        state.reference_frame = core::ReferenceFrame::TEME;
        output.push_back(state);
    }
}

}  // namespace velunor::propagation::integrator
