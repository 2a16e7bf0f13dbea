/*
 * Answers a state request from stored records where they bracket the time and integrates where
 * they do not. xp_state_at_minutes asks predict_from_cache first; on a miss window_advance calls
 * integrate_to in chunks, which steps with xp_step_mode1 and packs the rows back into the tables
 * of the direction. XpState::create must run before that, since it fills the force context and the
 * epoch rows from which both directions start. Records and companions of a direction are parallel
 * tables: row k of one belongs to row k of the other, so they are seeded, extended, packed and
 * rewound together.
 */
#include "propagation/xp/state.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "config/xp_cache_budget.hpp"
#include "elements/keplerian.hpp"
#include "propagation/xp/drag.hpp"
#include "propagation/xp/predictor.hpp"
#include "propagation/xp/resonance_tables.hpp"
#include "propagation/xp/rp.hpp"
#include "propagation/xp/sun_moon_series.hpp"
#include "propagation/xp/xp_constants.hpp"

namespace velunor::propagation::xp {

using core::CoreError;

namespace {

// Slots in XpState::tables. The companion slot of a direction lies two above its record slot, and
// both are picked with the same direction flag; mixing directions would pair records with
// companions of other times.
constexpr std::size_t kForwardRecords = 0;
constexpr std::size_t kBackwardRecords = 1;
constexpr std::size_t kForwardCompanions = 2;
constexpr std::size_t kBackwardCompanions = 3;
constexpr std::uint64_t kBytesPerStep = 1312;  // four rows of 41 f64
// Reported here when a table cannot be seeded, a row cannot be read or a new row cannot be saved.
constexpr std::int32_t kStorageFailure = 96;
constexpr std::int64_t kAdvanceIterations = 10000001;

CoreError init_failure() { return CoreError::invalid_xp_state("failed to initialize"); }

// A table holding one row (row 1) with the first 41 values of `values`.
std::shared_ptr<XpIntegData> single_row_table(std::span<const double> values) {
    // Zero-filling a full row first means that a span shorter than kRowWidth leaves zeros at the
    // end, while a longer one is cut. Rows count from 1 but the values start at index 0, hence the
    // offset of -1.
    auto t = std::make_shared<XpIntegData>();
    t->values.assign(kRowWidth, 0.0);
    std::copy_n(values.begin(), std::min(values.size(), kRowWidth), t->values.begin());
    t->lo = 1;
    t->hi = 1;
    t->rows = 1;
    t->offset = -1;
    return t;
}

// Copies `element`'s rates into the EqRates order with the mapping Derivs uses for drag.
EqRates drag_contribution(const DragRates& d, const Kep& kep) noexcept {
    const auto& D = d.rates;
    const double e = kep[1];
    // The derivative of tan(i/2) is f = 1 / (1 + cos i), and f * s equals tan(i/2) itself. At i =
    // 90 degrees both are 1. f grows without bound as i nears 180 degrees.
    const double f = 1.0 / (1.0 + std::cos(kep[2]));
    const double s = std::sin(kep[2]);
    const double cO = std::cos(kep[4]), sO = std::sin(kep[4]);
    const double varpi = kep[4] + kep[5];
    const double cw = std::cos(varpi), sw = std::sin(varpi);
    // Stands for e times the rate of varpi, so the rates of e cos varpi and e sin varpi need no
    // division by e, which would fail for a circular orbit.
    const double q = D[3] + e * D[4];
    return {D[4] + D[5],
            D[0],
            f * (sO * D[2] + cO * s * D[4]),
            f * (cO * D[2] - sO * s * D[4]),
            D[1] * cw - sw * q,
            D[1] * sw + cw * q,
            D[1]};
}

// Zero and NaN count as forward, so a direction is defined for any input.
bool forward(double t) noexcept { return t >= 0.0 || std::isnan(t); }

// Value 12 of a row is its time in minutes since the epoch, negative in backward tables. An absent
// row reads as time 0, so a caller that must tell the two apart tests the row pointer.
double record_time(const XpIntegData& table, std::int64_t row) noexcept {
    const double* p = integdata_row(row, table);
    return p ? p[12] : 0.0;
}

// The rows L and M that bracket |t| among rows 1..count of a table whose times grow in magnitude.
std::pair<std::int64_t, std::int64_t> bracket(const XpIntegData& table, std::int64_t count, double t) noexcept {
    if (is_zero_or_subnormal(t)) return {1, 1};
    const double at = std::fabs(t);
    // Binary search for the first row whose |time| is at least |t|; it becomes M and the row
    // before it L. With times 0, 100, 200, 300 and t = 150, mid is 2, then 3, and the result is
    // rows 2 and 3. A t of exactly 200 gives the same pair, so an exact hit is the right record.
    // If no row is far enough the search ends on the last one, so callers check the range
    // beforehand.
    std::int64_t lo = 1, hi = count;
    while (lo < hi) {
        const std::int64_t mid = lo + (hi - lo) / 2;
        if (std::fabs(record_time(table, mid)) >= at) {
            hi = mid;
        } else {
            lo = mid + 1;
        }
    }
    return {lo == 1 ? 1 : lo - 1, lo};
}

// The predictor between two stored records, or the Mode 2 evaluation of a run (the same
// computation). The right record is a copy: refreshing its radiation-pressure values changes
// nothing stored.
SandpredResult evaluate(XpState& s, const double* left, const double* right_row, const double* left_c,
                        const double* right_c, double t) {
    XpRow right;
    std::copy_n(right_row, kRowWidth, right.begin());
    SandpredRequest q;
    q.left_companion = std::span<const double>(left_c, kRowWidth);
    q.right_companion = std::span<const double>(right_c, kRowWidth);
    q.term_buffer_1 = s.term_buffer_1;
    q.term_buffer_2 = s.term_buffer_2;
    q.left = std::span<const double>(left, kRowWidth);
    q.right = right;
    q.target = t;
    // Signed: negative between backward records, and zero when both sides are row 1.
    q.span = right[12] - left[12];
    q.epoch_ds50 = s.force_context.epoch_ds50;
    q.rp_coeff = s.force_context.rp_coeff;
    q.ls_mode = s.force_context.ls_mode;
    q.term_flag = s.term_flag;
    return sandpred(q);
}

XpKmState to_km(const SandpredResult& r) noexcept {
    XpKmState out;
    for (int k = 0; k < 3; ++k) {
        out.position[k] = r.position[k] * kEarthRadiusKm;
        out.velocity[k] = r.velocity[k] * kVelocityToKmPerSecond;
    }
    return out;
}

// An empty result means that the window does not reach t, a row is absent or the predictor
// reported a status. xp_state_at_minutes takes it as the signal to integrate, not as an error.
std::optional<XpKmState> predict_from_cache(XpState& s, double t) {
    const bool fwd = forward(t);
    const XpIntegData& records = *s.tables[fwd ? kForwardRecords : kBackwardRecords];
    const XpIntegData& companions = *s.tables[fwd ? kForwardCompanions : kBackwardCompanions];
    if (records.empty()) return std::nullopt;
    const std::int64_t count = records.hi - records.lo + 1;
    const double at = std::fabs(t);
    // Comparing magnitudes lets one test serve both directions, since the last row is the farthest
    // from the epoch in either.
    if (at > std::fabs(record_time(records, records.hi))) return std::nullopt;
    // After packing, row 1 may lie well past the epoch, and a time before it has no left record.
    if (integdata_row(1, records) && at < std::fabs(record_time(records, 1))) return std::nullopt;
    const auto [L, M] = bracket(records, count, t);
    const double* left = integdata_row(L, records);
    const double* right = integdata_row(M, records);
    const double* left_c = integdata_row(L, companions);
    const double* right_c = integdata_row(M, companions);
    if (!left || !right || !left_c || !right_c) return std::nullopt;
    // The records' true span always serves the interpolation, also when the mean perigee lies
    // inside the Earth: a shorter nominal span would extrapolate the cubic far outside its data.
    const SandpredResult r = evaluate(s, left, right, left_c, right_c, t);
    if (r.status != 0) return std::nullopt;
    return to_km(r);
}

// New tables replace the pointers instead of overwriting the contents, so another copy of the
// state that shares the old tables keeps its window.
void rewind_direction(XpState& s, bool fwd) {
    s.tables[fwd ? kForwardRecords : kBackwardRecords] = single_row_table(s.epoch_record);
    s.tables[fwd ? kForwardCompanions : kBackwardCompanions] =
        single_row_table(std::span<const double>(s.epoch_companion.data(), kRowWidth));
}

// The derivative context of a run.
struct DerivContext {
    XpForceContext* ctx;
    EqRates drag{};
    EqRates rp{};
    // Stays set through the later stages of a step until the caller clears it.
    bool failed = false;
    std::string message;
};

// On failure the rates returned are zeros, so the numbers of a step mean nothing until the caller
// has tested dc.failed. Clearing drag and rp first keeps a failed call from leaving the parts of
// an earlier stage behind.
XpElements derivs_callback(double t, const XpElements& y, DerivContext& dc) {
    dc.drag = {};
    dc.rp = {};
    auto out = Derivs(t, y, *dc.ctx, xp_force_routines());
    if (!out) {
        dc.failed = true;
        dc.message = std::move(out).error();
        return XpElements{};
    }
    dc.drag = out->drag;
    dc.rp = out->rp;
    return out->rates;
}

// The code depends on words in the Derivs message, so rewording those messages changes the codes.
// The hyperbolic test comes first and wins if both phrases occur.
std::int32_t failure_code(const std::string& message) noexcept {
    if (message.find("hyperbolic") != std::string::npos) return 4;
    if (message.find("mean-motion negative") != std::string::npos) return 9;
    return 97;
}

// A run without error has a state: integrate_to turns a missing one into an error, and
// xp_state_at_minutes relies on that when it dereferences the state.
struct RunOutcome {
    std::optional<XpKmState> state;
    std::int32_t perigee_flag = 0;
    std::optional<CoreError> error;
};

CoreError code_error(std::int32_t code) {
    return CoreError::invalid_xp_state(fmt::format("integration failed with error code {}", code));
}

CoreError non_finite_step() {
    return CoreError::invalid_xp_state(
        "integration produced a non-finite step (degenerate mean motion); orbit may be decayed");
}

// Makes the propagator's table in `slot` its own before a change.
XpIntegData& own_table(XpState& s, std::size_t slot) {
    // Copy on write. References taken to the old table do not follow the slot to the clone, so
    // they must be fetched again after this call.
    if (s.tables[slot].use_count() > 1) s.tables[slot] = std::make_shared<XpIntegData>(*s.tables[slot]);
    return *s.tables[slot];
}

// Steps until the last record reaches t, then evaluates the state between the two bracketing rows;
// if t already lies within the rows, no step is taken. The run extends the tables that
// seedintegdata returns, and the slots receive the result in one place near the end.
RunOutcome integrate_to(XpState& s, double t) {
    RunOutcome out;
    const std::uint64_t budget = config::xp_cache_budget_bytes();
    // At least one row is allowed even when the budget is smaller than one step. A budget of
    // 1,048,576 bytes gives 1,048,576 / 1312 = 799 rows. A row_limit, when set, replaces the
    // budget.
    const std::uint64_t cap = s.row_limit ? *s.row_limit : std::max<std::uint64_t>(1, budget / kBytesPerStep);
    const bool fwd = forward(t);
    const std::size_t rec_slot = fwd ? kForwardRecords : kBackwardRecords;
    const std::size_t comp_slot = fwd ? kForwardCompanions : kBackwardCompanions;

    auto records = seedintegdata(*s.tables[rec_slot], s.epoch_record);
    auto companions =
        seedintegdata(*s.tables[comp_slot], std::span<const double>(s.epoch_companion.data(), kRowWidth));
    if (!records || !companions) {
        out.error = code_error(kStorageFailure);
        return out;
    }
    std::int64_t count = records->count;
    std::int64_t comp_count = companions->count;
    std::int32_t code = 0;
    std::int64_t L = 0, M = 0;
    bool bracketed = false;

    if (std::fabs(t) <= std::fabs(record_time(records->table, count))) {
        std::tie(L, M) = bracket(records->table, count, t);
        bracketed = true;
    } else {
        while (true) {
            // Tested before the step, so a run does not grow past the cap; with a cap of 1 it
            // fails as soon as it needs a step.
            if (static_cast<std::uint64_t>(count) >= cap) {
                out.error = CoreError::invalid_xp_state(fmt::format(
                    "integration cache hit the {}-byte memory budget (~{} rows) reaching {:.0f} min from epoch; the "
                    "epoch gap is too large for the budget. Use a fresher elset, or raise "
                    "VELUNOR_XP_CACHE_BUDGET_BYTES / configs.toml `xp_cache_budget_bytes`",
                    budget, cap, t));
                break;
            }
            const double* last = integdata_row(count, records->table);
            const double* last_c = integdata_row(comp_count, companions->table);
            if (!last || !last_c) {
                code = kStorageFailure;
                break;
            }
            // Two revolutions at the current mean motion, in minutes: n = 0.06 rad/min gives 4π /
            // 0.06 = 209.4.
            const double step = s.force_context.ls_mode == 3 ? 95.0 : 4.0 * kPi / last[0];
            // The negated comparison makes NaN fail too; a zero mean motion gives infinity and is
            // caught by the second test.
            if (!(step > 0.0) || !std::isfinite(step)) {
                out.error = non_finite_step();
                break;
            }
            const double h = fwd ? step : -step;
            const XpStepResult r = xp_step_mode1(s, last, last_c, h);
            if (r.code != 0) {
                code = r.code;
                break;
            }
            // Read from the record instead of adding h here, because xp_step_mode1 may have
            // shortened the step to 90 minutes.
            const double new_time = r.record[12];
            if (!std::isfinite(new_time)) {
                out.error = non_finite_step();
                break;
            }
            // The counters move after both rows are stored. If the companion cannot be saved, the
            // extra record row lies beyond the count handed to the packing.
            if (!saveintegdata(r.record, count + 1, records->table) ||
                !saveintegdata(r.companion, comp_count + 1, companions->table)) {
                code = kStorageFailure;
                break;
            }
            ++count;
            ++comp_count;
            // The newest row is the first to reach t, so it and its predecessor form the bracket
            // without a search.
            if (std::fabs(t) <= std::fabs(new_time)) {
                L = count - 1;
                M = count;
                bracketed = true;
                break;
            }
        }
    }

    if (bracketed && !out.error && code == 0) {
        const double* left = integdata_row(L, records->table);
        const double* right = integdata_row(M, records->table);
        const double* left_c = integdata_row(std::min(L, comp_count), companions->table);
        const double* right_c = integdata_row(std::min(M, comp_count), companions->table);
        if (!left || !right || !left_c || !right_c) {
            code = kStorageFailure;
        } else {
            // Mode 2 with the records' true span (see predict_from_cache).
            const SandpredResult r = evaluate(s, left, right, left_c, right_c, t);
            if (r.status != 0) {
                code = r.status;
            } else {
                out.state = to_km(r);
                out.perigee_flag = r.perigee_flag;
            }
        }
    }

    // Keep the newest rows of both tables of the direction.
    packintegdata_slot(s.window_limit, own_table(s, rec_slot), count, records->table);
    packintegdata_slot(s.window_limit, own_table(s, comp_slot), comp_count, companions->table);

    // Errors leave the function after the packing, so rows computed before a failure stay
    // available to later requests.
    if (out.error) return out;
    if (code != 0) {
        out.error = code_error(code);
        out.state.reset();
        return out;
    }
    if (!out.state) out.error = CoreError::invalid_xp_state("integration did not produce a Mode 2 state");
    return out;
}

// Covered tells the caller to read the cache, State carries the answer and Error the reason.
enum class Advance { Covered, State, Error };

struct AdvanceOutcome {
    Advance kind = Advance::Covered;
    XpKmState state;
    std::optional<CoreError> error;
};

// Moves the window of one direction out to t. Packing after each run trims the tables, so a
// distant t takes many runs of roughly 256 new rows instead of one table long enough to meet the
// row cap.
AdvanceOutcome window_advance(XpState& s, double t) {
    const bool fwd = forward(t);
    {
        const XpIntegData& records = *s.tables[fwd ? kForwardRecords : kBackwardRecords];
        // Integration runs away from the epoch, so a window that starts beyond t cannot be
        // extended back to it. The enclosing braces end the life of this reference, which the
        // rewind may leave dangling.
        if (integdata_row(1, records) && !records.empty() && std::fabs(record_time(records, 1)) > std::fabs(t)) {
            rewind_direction(s, fwd);
        }
    }
    double previous = -std::numeric_limits<double>::infinity();
    for (std::int64_t it = 0; it < kAdvanceIterations; ++it) {
        const XpIntegData& records = *s.tables[fwd ? kForwardRecords : kBackwardRecords];
        const double tau = records.empty() ? 0.0 : std::fabs(record_time(records, records.hi));
        const double at = std::fabs(t);
        if (at <= tau) return {};
        // Progress test. The first pass compares with minus infinity; a later pass that did not
        // push the last record further, or a NaN time, ends here instead of looping.
        if (!(tau > previous)) {
            return {Advance::Error, {},
                    CoreError::invalid_xp_state(fmt::format(
                        "XP integration stalled at {:.3f} min while advancing toward {:.3f} min (degenerate step size; "
                        "orbit may be decayed)",
                        tau, at))};
        }
        previous = tau;
        const double n = records.empty() ? 0.0 : integdata_row(records.hi, records)[0];
        double chunk;
        if (s.force_context.ls_mode == 3 || !(n > 0.0) || !std::isfinite(n)) {
            // 256 steps of 95 minutes.
            chunk = 24320.0;
        } else {
            // 256 steps of two revolutions: about 53,617 minutes at n = 0.06 rad/min. For t =
            // 100,000 the first target is then near 53,617 and the second is t itself. The floor
            // keeps the chunk from vanishing for a huge n.
            chunk = 256.0 * std::max(std::fabs(4.0 * kPi / n), 1e-9);
        }
        double target = tau + chunk;
        target = std::isnan(target) ? at : std::min(at, target);
        // The sums above use magnitudes. Restoring the sign makes the final target equal t
        // exactly, which the comparison after the run needs.
        target = fwd ? target : -target;
        RunOutcome run = integrate_to(s, target);
        if (run.error) return {Advance::Error, {}, std::move(run.error)};
        // A state with a raised perigee flag is not returned here. The next pass finds t covered,
        // and the caller then reads it through predict_from_cache.
        if (target == t && run.perigee_flag == 0 && run.state) return {Advance::State, *run.state, std::nullopt};
    }
    return {Advance::Error, {}, CoreError::invalid_xp_state("windowed cache advance exceeded the iteration cap")};
}

}  // namespace

// In revolutions per day the bounds are about 0.80, 1.20, 1.60, 2.41 and 3.61. One revolution per
// day, n = 0.00436, gives class 1 and two, n = 0.00873, give class 2. The classes do not rise with
// n: 4 lies between 1 and 2. NaN fails every test and yields 0.
std::uint32_t resonance_class(double n) noexcept {
    if (n <= 0.0035003818) return 0;
    if (n < 0.0052505727) return 1;
    if (n < 0.0070007636) return 4;
    if (n <= 0.0105011454) return 2;
    if (n <= 0.015751718) return 3;
    return 0;
}

// The order matters: the force context is completed before Derivs computes the epoch rates, and
// the epoch rows exist before the four tables are filled from them.
Result<XpState, CoreError> XpState::create(const elements::TLE& tle, const time::ConversionTables& tables) {
    auto epoch_utc = time::to_system(tle.keplerian_state.epoch, time::TimeSystem::UTC, tables);
    if (!epoch_utc) return Err{init_failure()};
    const double n_tle = elements::mean_motion(tle.keplerian_state);
    if (!(n_tle > 0.0)) return Err{init_failure()};
    // The inner factor turns revolutions per day into rad/min: 15 become 0.06545. A mean motion so
    // small that a overflows is caught by the finiteness test below.
    const double a = std::pow(kXke / (n_tle * kTwoPi / kMinutesPerDay), 2.0 / 3.0);
    if (!(a > 0.0) || !std::isfinite(a)) return Err{init_failure()};
    // A drag or radiation-pressure term that is not finite turns every rate into infinity or NaN
    // from the first step on, so no state away from the epoch could be finite: such a set is
    // refused here, where the terms enter the theory, instead of being integrated.
    if (!std::isfinite(tle.force_terms.b_term) || !std::isfinite(tle.force_terms.agom.value_or(0.0))) {
        return Err{init_failure()};
    }

    const elements::KeplerianElements& k = tle.keplerian_state.keplerian_elements;
    XpState s;
    s.epoch = *epoch_utc;
    XpElements y;
    // Node and perigee enter as sine and cosine pairs scaled by tan(i/2) and e, so the elements
    // stay defined for equatorial and circular orbits, where the angles themselves are not.
    // tan(i/2) has its pole at i = 180 degrees.
    const double ti = std::tan(k.inclination / 2.0);
    y[0] = kXke / std::pow(a, 1.5);
    y[1] = ti * std::sin(k.ascending_node);
    y[2] = ti * std::cos(k.ascending_node);
    y[3] = k.eccentricity * std::cos(k.argument_of_periapsis + k.ascending_node);
    y[4] = k.eccentricity * std::sin(k.argument_of_periapsis + k.ascending_node);
    y[5] = wrap_two_pi(k.mean_anomaly + k.argument_of_periapsis + k.ascending_node);
    const double n = y[0];
    const double e = std::sqrt(y[3] * y[3] + y[4] * y[4]);
    const double inc = 2.0 * std::atan(std::sqrt(y[1] * y[1] + y[2] * y[2]));

    XpForceContext& ctx = s.force_context;
    ctx.resonance_type = resonance_class(n);
    ctx.resonance_on = ctx.resonance_type != 0;
    if (ctx.resonance_on) {
        // The eccentricity table must be built first, because the inclination call works on it.
        ctx.tesseral_table = resonance_ecc_table(e, ctx.resonance_type);
        resonance_inc_table(inc, ctx.tesseral_table);
    }
    // The test is on the period in minutes at the epoch: a one-day orbit (1440) gets mode 3 and
    // its fixed step, a half-day orbit (720) does not.
    ctx.ls_mode = kTwoPi / n >= 1100.0 ? 3 : 0;
    ctx.drag_coeff = tle.force_terms.b_term;
    ctx.rp_coeff = tle.force_terms.agom.value_or(0.0);
    ctx.drag_on = !is_zero_or_subnormal(ctx.drag_coeff);
    ctx.rp_on = !is_zero_or_subnormal(ctx.rp_coeff);
    ctx.epoch_ds50 = time::day_count(*epoch_utc) - kMjdOfDs50Origin;
    ctx.theta_base = thetag_ds50(ctx.epoch_ds50);

    // Keplerian elements at the epoch.
    Kep kep;
    kep[0] = std::pow(kXke / n, 2.0 / 3.0);
    kep[1] = e;
    kep[2] = inc;
    // Components this close to zero carry no usable direction, so the angle is set to 0.
    const double node = is_zero_or_subnormal(y[1]) && is_zero_or_subnormal(y[2]) ? 0.0 : std::atan2(y[1], y[2]);
    double varpi = is_zero_or_subnormal(y[4]) && is_zero_or_subnormal(y[3]) ? 0.0 : std::atan2(y[4], y[3]);
    double varpi_m = varpi;
    if (e >= 1.0 && std::fabs(varpi) > kPi) varpi_m = varpi > 0 ? varpi - kPi : varpi + kPi;
    // Not wrapped: a mean longitude of 0.5 with varpi = 2.0 gives a mean anomaly of -1.5.
    kep[3] = y[5] - varpi_m;
    kep[4] = node;
    kep[5] = varpi - node;

    const LsData ls = sun_moon_series(ctx.epoch_ds50, kEarthRadiusKm);
    // Companion: elements 0..5; EqRates-ordered elements and e at 13..19 and 27..33; radiation
    // pressure at 22..28; drag at 36..42.
    auto& c = s.epoch_companion;
    for (int j = 0; j < 6; ++j) c[j] = y[j];
    const double eq[7] = {y[5], y[0], y[1], y[2], y[3], y[4], e};
    for (int j = 0; j < 7; ++j) {
        c[13 + j] = eq[j];
        c[27 + j] = eq[j];
    }
    if (ctx.rp_on) {
        const EqRates rp = rpdotz(kep, ctx.rp_coeff, ls);
        for (int j = 0; j < 7; ++j) c[22 + j] = rp[j];
    }
    if (ctx.drag_on) {
        const DragRates d = sdrag(kep, n, ctx.drag_coeff, ctx.epoch_ds50, 0.0, {ls[5], ls[6], ls[7]});
        if (d.code != 0) return Err{init_failure()};
        const EqRates dc = drag_contribution(d, kep);
        for (int j = 0; j < 7; ++j) c[36 + j] = dc[j];
    }

    // These rates become values 6 to 11 of the epoch record, where xp_step_mode1 reads the
    // starting derivative of the first step in either direction.
    auto rates = Derivs(0.0, y, ctx, xp_force_routines());
    if (!rates) return Err{init_failure()};
    for (int j = 0; j < 6; ++j) {
        s.epoch_record[j] = y[j];
        s.epoch_record[6 + j] = rates->rates[j];
    }
    s.epoch_record[12] = 0.0;

    // Both directions start from the same row but in separate tables, so they grow independently.
    s.tables[kForwardRecords] = single_row_table(s.epoch_record);
    s.tables[kBackwardRecords] = single_row_table(s.epoch_record);
    s.tables[kForwardCompanions] = single_row_table(std::span<const double>(c.data(), kRowWidth));
    s.tables[kBackwardCompanions] = single_row_table(std::span<const double>(c.data(), kRowWidth));
    return s;
}

// Evaluates the rates again at the end point, so the new record can start the next step. When code
// is not 0 the record is a copy of the left one and must not be stored as a new row.
XpStepResult xp_step_mode1(XpState& s, const double* left, const double* left_c, double h) {
    XpStepResult out;
    DerivContext dc{&s.force_context, {}, {}, false, {}};
    XpElements y, ydot;
    for (int k = 0; k < 6; ++k) {
        y[k] = left[k];
        ydot[k] = left[6 + k];
    }
    const double t0 = left[12];
    auto f = [&](double t, const XpElements& e) { return derivs_callback(t, e, dc); };
    XpElements y1 = xp_rk_step(h, y, ydot, t0, f);
    if (dc.failed) {
        // The retry starts from the same y and ydot, and copysign keeps a backward step backward:
        // h = -209.4 becomes -90. The flag is cleared first because the callback sets it but does
        // not reset it. The shortened h also determines the end time below.
        if (std::fabs(h) > 90.0) {
            dc.failed = false;
            dc.message.clear();
            h = std::copysign(90.0, h);
            y1 = xp_rk_step(h, y, ydot, t0, f);
        }
        if (dc.failed) {
            out.code = failure_code(dc.message);
            std::copy_n(left, kRowWidth, out.record.begin());
            return out;
        }
    }
    std::copy_n(left_c, kRowWidth, out.companion.begin());
    if (s.term_flag) {
        // Accumulated term groups (trapezoid on L, rectangle on the others).
        for (int base : {13, 27}) {
            // Saved before the loop overwrites it, since the average below needs the old and the
            // new value.
            const double before = out.companion[base + 1];
            for (int k = 1; k < 7; ++k) out.companion[base + k] += h * out.companion[base + 7 + k];
            out.companion[base] += (h / 2.0) * (2.0 * out.companion[base + 7] + before + out.companion[base + 1]);
        }
    }
    const double t1 = t0 + h;
    // Must be the last derivative call of the step: dc keeps the drag and radiation-pressure parts
    // of the latest call, and they are stored below as those of t1.
    const XpElements r1 = derivs_callback(t1, y1, dc);
    if (dc.failed) {
        out.code = failure_code(dc.message);
        std::copy_n(left, kRowWidth, out.record.begin());
        return out;
    }
    for (int k = 0; k < 6; ++k) {
        out.record[k] = y1[k];
        out.record[6 + k] = r1[k];
    }
    out.record[12] = t1;
    for (int k = 13; k < 20; ++k) out.record[k] = left[k];
    for (int k = 27; k < 34; ++k) out.record[k] = left[k];
    for (int k = 0; k < 7; ++k) {
        out.record[20 + k] = dc.rp[k];
        out.record[34 + k] = dc.drag[k];
    }
    return out;
}

// Tries the stored rows, then an advance of the window, then the same from the epoch row, and last
// one unchunked run. The second round serves the case where the window covers t but the predictor
// refused its records. An integration error ends the request without a further try.
Result<XpKmState, CoreError> xp_state_at_minutes(XpState& s, double t) {
    if (auto p = predict_from_cache(s, t)) return *p;
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (attempt == 1) rewind_direction(s, forward(t));
        AdvanceOutcome adv = window_advance(s, t);
        if (adv.kind == Advance::Error) return Err{std::move(*adv.error)};
        if (adv.kind == Advance::State) return adv.state;
        if (auto p = predict_from_cache(s, t)) return *p;
    }
    RunOutcome run = integrate_to(s, t);
    if (run.error) return Err{std::move(*run.error)};
    return *run.state;
}

}  // namespace velunor::propagation::xp
