/*
 * Finds the cheapest two-impulse transfer by solving every departure and flight-time pair of a
 * fixed-step grid whose arcs supply the needed states. The sweep turns the horizon into whole
 * nanoseconds, subtracts the drift coast, and refuses an oversized grid by counting its pairs in
 * closed form before the loops run. Each pair then takes a chaser state at departure and a target
 * state at arrival, turns the latter into a drift-orbit aim, and goes to the Lambert solver. A
 * pair that fails at any step is skipped, so an error appears only when the inputs are refused or
 * no pair yields a leg.
 */
#include "planning/rpo/lambert_sweep.hpp"

#include <cmath>
#include <limits>
#include <optional>

#include "estimation/iod/lambert.hpp"
#include "frames/model_fidelity.hpp"
#include "eop/epoch_numbers.hpp"
#include "eop/time_conversions.hpp"

namespace velunor::propagation::rpo {
namespace {

using elements::CartesianState;
using elements::CartesianVector;
using elements::Ephemeris;
using time::ModifiedJulianDate;
using time::TimeSpan;
using Wide = unsigned __int128;

constexpr __int128 kNanosPerDay = 86'400'000'000'000;

// Widened before multiplying, because a signed 64-bit count of nanoseconds runs out after about
// 106,751 days.
__int128 nanoseconds_of(const TimeSpan& span) noexcept {
    return static_cast<__int128>(span.days) * kNanosPerDay + span.nanoseconds;
}

// A whole number of nanoseconds as a span, saturating as TimeSpan::from_seconds does.
TimeSpan span_of(__int128 nanoseconds) noexcept {
    __int128 days = nanoseconds / kNanosPerDay;
    __int128 rest = nanoseconds % kNanosPerDay;
    // Integer division truncates toward zero, so a negative input leaves a negative rest.
    // Borrowing a day keeps the nanoseconds within 0 to one day: -1 ns becomes day -1 with
    // 86,399,999,999,999 ns.
    if (rest < 0) {
        rest += kNanosPerDay;
        --days;
    }
    // Clamping comes before the casts below, so the day count is already bounded when it is
    // narrowed.
    if (days > time::kMaxDays) return {time::kMaxDays, time::kNanosPerDay - 1};
    if (days < -time::kMaxDays) return {-time::kMaxDays, 0};
    return {static_cast<std::int64_t>(days), static_cast<std::int64_t>(rest)};
}

// Both ends count as covered. The empty test must come first, since front() and back() are
// undefined on an empty vector.
bool covers(const Ephemeris& arc, const ModifiedJulianDate& epoch) noexcept {
    return !arc.states.empty() && arc.states.front().epoch <= epoch && epoch <= arc.states.back().epoch;
}

// The arc's state at `epoch` in TEME, or none when the lookup, its epoch conversion or the
// rotation fails.
std::optional<CartesianState> teme_state(const Ephemeris& arc, const ModifiedJulianDate& epoch) noexcept {
    try {
        auto state = arc.get_state_at_epoch(epoch);
        // A failed lookup and a state already in TEME both leave here unchanged; other frames go
        // on to the rotation.
        if (!state || state->reference_frame == core::ReferenceFrame::TEME) return state;
        auto rotated =
            elements::to_reference_frame(*state, core::ReferenceFrame::TEME, frames::PerformancePriority::Precision);
        if (!rotated) return std::nullopt;
        return *std::move(rotated);
    } catch (const std::exception&) {
        // Epochs of two time systems without the tables relating them: no state.
        return std::nullopt;
    }
}

// On overflow the builtin still stores the wrapped value, so the total is meaningless once this
// returns false.
bool add(Wide& total, Wide value) noexcept { return !__builtin_add_overflow(total, value, &total); }
bool multiply(Wide a, Wide b, Wide& product) noexcept { return !__builtin_mul_overflow(a, b, &product); }

// sum_{i < n} floor((a i + b) / m) for m > 0, or none when a step overflows 128 bits.
std::optional<Wide> floor_sum(Wide n, Wide m, Wide a, Wide b) noexcept {
    Wide total = 0;
    while (true) {
        if (a >= m) {
            // The sum of i from 0 to n - 1. The even factor is halved first, so the division is
            // exact and the product stays smaller.
            const Wide pairs = n % 2 == 0 ? (n / 2) * (n == 0 ? 0 : n - 1) : n * ((n - 1) / 2);
            Wide term = 0;
            if (!multiply(pairs, a / m, term) || !add(total, term)) return std::nullopt;
            a %= m;
        }
        if (b >= m) {
            Wide term = 0;
            if (!multiply(n, b / m, term) || !add(total, term)) return std::nullopt;
            b %= m;
        }
        Wide y_max = 0;
        if (!multiply(a, n, y_max) || !add(y_max, b)) return std::nullopt;
        // With a and b both below m, this is the numerator at i = n. If it is still below m, every
        // remaining term is zero.
        if (y_max < m) return total;
        // Counts the same lattice points by rows instead of columns, which exchanges a and m.
        // Reaching this point means a is not zero, so the new m stays positive.
        n = y_max / m;
        b = y_max % m;
        const Wide swap = m;
        m = a;
        a = swap;
    }
}

}  // namespace

TimeSpan LambertLeg::time_of_flight() const { return time::subtract(arrival_epoch, departure_epoch); }

double LambertLeg::total_delta_v() const noexcept {
    return elements::magnitude(departure_delta_v) + elements::magnitude(arrival_delta_v);
}

std::array<targeting::TrialBurn, 2> LambertLeg::trial_burns() const {
    return {targeting::TrialBurn::impulsive(departure_epoch, departure_delta_v),
            targeting::TrialBurn::impulsive(arrival_epoch, arrival_delta_v)};
}

std::uint64_t lambert_sweep::grid_candidates(__int128 remaining, __int128 departure_step,
                                             __int128 flight_step) noexcept {
    constexpr std::uint64_t kSaturated = std::numeric_limits<std::uint64_t>::max();
    if (remaining < flight_step || departure_step <= 0 || flight_step <= 0) return 0;
    // Departure i has floor((remaining - i d) / t) flights; the last with any is I. Counted from
    // that one backwards the flights are floor((a + k d) / t), k = 0 .. I, with a = remaining - I d.
    const __int128 last = (remaining - flight_step) / departure_step;
    // At least one flight step, hence positive and fit for the unsigned cast. With remaining 10,
    // departure step 3 and flight step 2, last is 2 and this is 4, giving flights 2 + 3 + 5 = 10.
    const __int128 first_offset = remaining - last * departure_step;
    const auto sum = floor_sum(static_cast<Wide>(last) + 1, static_cast<Wide>(flight_step),
                               static_cast<Wide>(departure_step), static_cast<Wide>(first_offset));
    if (!sum || *sum > kSaturated) return kSaturated;
    return static_cast<std::uint64_t>(*sum);
}

Result<LambertLeg, FarFieldError> sweep_lambert_legs(const Ephemeris& chaser, const Ephemeris& target,
                                                     const DriftOrbit& drift,
                                                     const ModifiedJulianDate& earliest_departure,
                                                     const ModifiedJulianDate& deadline, const TimeSpan& departure_step,
                                                     const TimeSpan& time_of_flight_step, double mean_motion,
                                                     double mu) {
    TimeSpan horizon_span{};
    try {
        horizon_span = time::subtract(deadline, earliest_departure);
    } catch (const time::EpochSubtractionError& error) {
        return Err{FarFieldError(far_field::EpochDifference{error.what()})};
    }
    const double horizon = time::in_seconds(horizon_span);
    // Written as a negated comparison so that NaN is refused too; the same form guards the closure
    // below.
    if (!(horizon > 0.0)) return Err{FarFieldError(targeting::ArrivalNotAfterInitial{horizon})};

    const __int128 departure_ns = nanoseconds_of(departure_step);
    const __int128 flight_ns = nanoseconds_of(time_of_flight_step);
    // Zero or negative steps must stop here: the loops advance by one and divide by the other.
    if (departure_ns <= 0 || flight_ns <= 0) return Err{FarFieldError(targeting::EmptyBurnSchedule{})};

    const double rate = drift.drift_rate(mean_motion);
    if (rate == 0.0 || !std::isfinite(rate)) return Err{FarFieldError(targeting::ArrivalNotAfterInitial{0.0})};
    // Seconds until the drift removes the gap. A gap of -100 with a rate of 0.01 closes in 10,000
    // s; a gap of +100 gives -10,000 s, meaning the drift widens it. A zero gap is refused as
    // well.
    const double closure = -drift.in_track_gap / rate;
    if (!(closure > 0.0)) {
        return Err{FarFieldError(far_field::DriftRecedes{drift.semi_major_axis_offset, drift.in_track_gap})};
    }
    // The coast is reserved in whole nanoseconds, as the span it will be flown for.
    const TimeSpan coast_span = TimeSpan::from_seconds(closure);
    const __int128 remaining = nanoseconds_of(horizon_span) - nanoseconds_of(coast_span);
    if (remaining <= 0) {
        return Err{FarFieldError(far_field::CoastBeyondDeadline{time::in_seconds(coast_span), horizon})};
    }
    const std::uint64_t grid = lambert_sweep::grid_candidates(remaining, departure_ns, flight_ns);
    if (grid > kMaximumSweepCandidates) return Err{FarFieldError(far_field::SweepGridTooLarge{grid})};

    std::uint64_t examined = 0;
    std::uint64_t reached = 0;
    std::optional<LambertLeg> best;
    double best_total = 0.0;
    estimation::LambertIOD problem;
    problem.mu = mu;
    problem.prograde = true;
    problem.max_iterations = 100;
    // Departures past `remaining - flight_ns` have no flight that fits; the grid ends there.
    for (__int128 offset = 0; offset <= remaining - flight_ns; offset += departure_ns) {
        const ModifiedJulianDate departure = time::add_span(earliest_departure, span_of(offset));
        // At least 1, by the loop's bound.
        const __int128 flights = (remaining - offset) / flight_ns;
        // Counted before the coverage tests, so after the full sweep this equals the grid size,
        // including pairs the arcs could not serve.
        examined += static_cast<std::uint64_t>(flights);
        if (!covers(chaser, departure)) continue;
        // The chaser's state is the same for every flight of this departure.
        const std::optional<CartesianState> start = teme_state(chaser, departure);
        if (!start) continue;
        for (__int128 j = 1; j <= flights; ++j) {
            // Multiplied out from the departure in whole nanoseconds, so no rounding builds up
            // along the row.
            const ModifiedJulianDate arrival = time::add_span(departure, span_of(j * flight_ns));
            if (!covers(target, arrival)) continue;
            const std::optional<CartesianState> aim = teme_state(target, arrival);
            if (!aim || !aim->velocity) continue;
            CartesianVector aim_position{}, aim_velocity{};
            double radius = 0.0;
            if (drift_orbit::arrival_vectors(aim->position, *aim->velocity, drift, mu, aim_position, aim_velocity,
                                             radius) != drift_orbit::ArrivalStatus::Built) {
                continue;
            }
            // Counts arrivals whose aim was built, before the chaser's velocity is checked or the
            // solver runs. The final error can thus tell arrivals that were out of reach from ones
            // that gave no solution.
            ++reached;
            if (!start->velocity) continue;
            // The problem object is reused across candidates; both end states are overwritten
            // before each solve, while the settings above stay fixed.
            problem.state_1 = *start;
            problem.state_2 =
                CartesianState{aim->epoch, aim_position, aim_velocity, std::nullopt, core::ReferenceFrame::TEME};
            const auto solution = estimation::iod::lambert_universal_variable(problem);
            if (!solution) continue;
            const CartesianVector departure_dv = solution->v1 - *start->velocity;
            const CartesianVector arrival_dv = aim_velocity - solution->v2;
            const double total = elements::magnitude(departure_dv) + elements::magnitude(arrival_dv);
            // Strictly smaller replaces, so ties keep the earlier candidate; NaN never wins
            // over a number.
            const bool better = !best || total < best_total || (std::isnan(best_total) && !std::isnan(total));
            if (!better) continue;
            best_total = total;
            best = LambertLeg{departure_dv, arrival_dv, aim_position, aim_velocity, start->epoch, aim->epoch};
        }
    }
    if (!best) return Err{FarFieldError(far_field::NoLegFits{reached, examined})};
    return *best;
}

}  // namespace velunor::propagation::rpo
