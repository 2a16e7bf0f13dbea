/*
 * Turns known states into observations and decides whether a sensor could have made them.
 * synthetic_observation reads its values straight from a geocentric state, while
 * simulated_observation computes the true geometry, passes it through light_time::correct_angles,
 * then adds noise group by group. The noise comes from one stream variable that
 * simulation_stream_seed initialises and each draw advances, so the order of the draws is part of
 * the result. passes_sensor_constraints is a separate check that simulated_observation does not
 * call itself.
 */
#include "elements/topocentric_state/simulated_observation.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

#include "core/fnv1a.hpp"
#include "elements/ephemeris/access_margin.hpp"
#include "elements/ephemeris/exclusion_bodies.hpp"
#include "elements/sun_moon.hpp"
#include "elements/topocentric_state/light_time.hpp"
#include "elements/topocentric_state/topocentric_state.hpp"
#include "math/random.hpp"

namespace velunor::elements::topocentric_state {
namespace {

using core::fnv1a;
using core::fnv1a_word;
using core::kFnv1aOffsetBasis;
using core::ReferenceFrame;
using frames::PerformancePriority;

// Changing this value changes the stream, and so the noise, that a given set of inputs produces.
constexpr std::uint64_t kSeedHashStart = 0x52192d002e96eaf1ull;
// Compared both with squared lengths in km² and with a length in km, below which an angle rate is
// left absent.
constexpr double kDegenerate = 1e-9;
// Floor for the cosine that divides the right ascension noise, so that the division stays finite
// at the poles.
constexpr double kSmallestCosine = 1e-6;

bool is_earth_fixed(ReferenceFrame frame) noexcept {
    return frame == ReferenceFrame::ITRF || frame == ReferenceFrame::PEF;
}

std::string missing_truth(std::string_view sensor_id, std::string_view channel) {
    std::string text = "sensor '";
    text.append(sensor_id).append("' declares noise for '").append(channel);
    text.append("', but the truth geometry has no ").append(channel);
    text.append(" (e.g. a rate against a velocity-free or pole-singular target state)");
    return text;
}

// A zero perturbation (σ = 0) leaves the truth bit for bit, negative zero included.
double perturbed(double truth, double noise) noexcept { return noise == 0.0 ? truth : truth + noise; }

}  // namespace

Result<estimation::Observation, std::string> synthetic_observation(const bodies::Sensor& sensor,
                                                                    const CartesianState& state) {
    const auto [x, y, z] = state.position.inner;
    const double r = magnitude(state.position);
    // Both the division by r and the direction angles need a usable length, so this check precedes
    // them.
    if (r == 0.0 || !std::isfinite(r)) return Err{std::string("invalid range for synthetic observation")};

    TopocentricElements elements;
    elements.range = r;
    elements.right_ascension = std::atan2(y, x);
    elements.declination = std::atan2(z, std::sqrt(x * x + y * y));
    if (state.velocity) elements.range_rate = dot(state.position, *state.velocity) / r;

    // The observer is the Earth's centre with zero velocity, which is why the range rate above
    // uses the state's own velocity with nothing subtracted.
    const CartesianState centre{state.epoch, CartesianVector{}, CartesianVector{}, std::nullopt, ReferenceFrame::TEME};
    return estimation::observation::make(sensor, TopocentricState{state.epoch, elements, ReferenceFrame::TEME, centre});
}

bool passes_sensor_constraints(const CartesianState& observer, const CartesianState& target,
                               const bodies::SensorConstraints& constraints) {
    // Looks the tables up on every call; loops over many epochs use the other overload with tables
    // fetched once.
    return passes_sensor_constraints(observer, target, constraints, ephemeris::exclusion_tables(constraints));
}

bool passes_sensor_constraints(const CartesianState& observer, const CartesianState& target,
                               const bodies::SensorConstraints& constraints, const ephemeris::ExclusionTables& tables) {
    if (observer.epoch != target.epoch) return false;

    // The Sun and Moon series have inertial axes: Earth-fixed states, or two states in different
    // frames, are compared in TEME.
    const CartesianState* o = &observer;
    const CartesianState* t = &target;
    std::optional<CartesianState> o_teme;
    std::optional<CartesianState> t_teme;
    // Testing the observer's frame alone is enough: when the second condition is reached, both
    // frames are equal.
    if (observer.reference_frame != target.reference_frame || is_earth_fixed(observer.reference_frame)) {
        auto oc = to_reference_frame(observer, ReferenceFrame::TEME, PerformancePriority::Balanced);
        auto tc = to_reference_frame(target, ReferenceFrame::TEME, PerformancePriority::Balanced);
        if (!oc || !tc) return false;
        o_teme = std::move(oc).value();
        t_teme = std::move(tc).value();
        o = &*o_teme;
        t = &*t_teme;
    }

    const CartesianVector rho = t->position - o->position;
    // Both bodies are required even when no Sun or Moon gate is declared, because the margin call
    // takes both positions.
    auto sun = bodies::Sun::get_position_at_epoch(observer.epoch, PerformancePriority::Speed);
    if (!sun) return false;
    auto moon = bodies::Moon::get_position_at_epoch(observer.epoch, PerformancePriority::Speed);
    if (!moon) return false;
    // A declared Sun or Moon gate is judged as sensor access judges it: against the table's body
    // where it covers the epoch, else a series whose error widens the gate, so a look the access
    // search keeps out is never simulated (the single-term Moon is up to 2.6 degrees off).
    bodies::SensorConstraints gates = constraints;
    // A gate of zero or below keeps the analytic position and never consults the table. For a
    // declared gate, position and angle are replaced together, since the widening belongs to that
    // particular source of the position.
    if (constraints.minimum_sun_angle > 0.0) {
        const auto body = ephemeris::exclusion_sun_at(observer.epoch, tables.sun);
        if (!body) return false;
        gates.minimum_sun_angle = ephemeris::widened_gate(constraints.minimum_sun_angle, *body, o->position);
        sun = body->position;
    }
    if (constraints.minimum_moon_angle > 0.0) {
        const auto body = ephemeris::exclusion_moon_at(observer.epoch, tables.moon);
        if (!body) return false;
        gates.minimum_moon_angle = ephemeris::widened_gate(constraints.minimum_moon_angle, *body, o->position);
        moon = body->position;
    }
    // Pointed at the target: the boresight is the line of sight, so the cone never binds.
    const double margin = sensor_access_margin(o->position, t->position, *sun, *moon, rho, gates, nullptr, std::nullopt);
    // A look exactly on a limit passes, and a NaN margin does not.
    return margin >= 0.0;
}

std::uint64_t simulation_stream_seed(std::uint64_t seed, const time::ModifiedJulianDate& epoch,
                                     std::string_view sensor_id, std::string_view target_id) noexcept {
    // Hashing each id on its own first gives a fixed-size word, so the pairs "ab", "c" and "a",
    // "bc" do not run together into the same bytes.
    const std::uint64_t sensor_hash = fnv1a(kFnv1aOffsetBasis, sensor_id);
    const std::uint64_t target_hash = fnv1a(kFnv1aOffsetBasis, target_id);
    std::uint64_t state = kSeedHashStart;
    // The order of these words is part of the result; swapping two of them gives other noise for
    // the same inputs.
    state = fnv1a_word(state, seed);
    state = fnv1a_word(state, static_cast<std::uint64_t>(epoch.days));
    state = fnv1a_word(state, static_cast<std::uint64_t>(epoch.nanoseconds));
    state = fnv1a_word(state, sensor_hash);
    return fnv1a_word(state, target_hash);
}

Result<estimation::Observation, std::string> simulated_observation(const bodies::Sensor& sensor,
                                                                    const CartesianState& observer,
                                                                    const CartesianState& target,
                                                                    const time::ModifiedJulianDate& epoch,
                                                                    ReferenceFrame reference_frame, std::uint64_t seed,
                                                                    std::string_view target_id) {
    // Truth at the reception epoch.
    const CartesianVector rho = target.position - observer.position;
    const auto [px, py, pz] = rho.inner;
    const double h = px * px + py * py;
    const double r2 = h + pz * pz;
    const double horizontal = std::sqrt(h);
    TopocentricElements truth;
    truth.right_ascension = std::atan2(py, px);
    truth.declination = std::atan2(pz, horizontal);
    truth.range = std::sqrt(r2);
    // Without a velocity on both sides the three rates stay absent, and a sensor that declares
    // noise for one of them is refused further down.
    if (observer.velocity && target.velocity) {
        const auto [wx, wy, wz] = (*target.velocity - *observer.velocity).inner;
        // Coincident positions make this 0/0, but correct_angles then returns an error before the
        // value is used.
        truth.range_rate = dot(rho, *target.velocity - *observer.velocity) / std::sqrt(r2);
        if (h > kDegenerate) truth.right_ascension_rate = (px * wy - py * wx) / h;
        if (r2 > kDegenerate && horizontal > kDegenerate) {
            truth.declination_rate = (h * wz - pz * (px * wx + py * wy)) / (horizontal * r2);
        }
    }

    // Runs before the noise, so the noise is centred on the retarded angles, and the cosine below
    // uses the retarded declination. Range and range rate pass through as computed above.
    auto corrected = light_time::correct_angles(truth, observer, target);
    if (!corrected) return Err{std::move(corrected).error()};
    const TopocentricElements& t = *corrected;

    if (sensor.tdoa_noise) {
        return Err{"sensor '" + sensor.id +
                   "' declares tdoa_noise, but TDOA synthesis is out of scope for simulated observations"};
    }
    if (sensor.fdoa_noise) {
        return Err{"sensor '" + sensor.id +
                   "' declares fdoa_noise, but FDOA synthesis is out of scope for simulated observations"};
    }

    // Local to the call and advanced by each draw, so no state is shared between observations.
    std::uint64_t stream = simulation_stream_seed(seed, epoch, sensor.id, target_id);
    // Right ascension circles shrink with cos δ, so dividing σ by it keeps the noise equal on the
    // sky in both directions. At a declination of 60° the cosine is 0.5 and the right ascension σ
    // doubles; at a pole the floor limits the factor to 1e6.
    const double cosine = t.declination ? std::max(std::abs(std::cos(*t.declination)), kSmallestCosine) : 1.0;

    // Every draw costs two stream steps whatever σ is, so a group's draws never shift another's.
    TopocentricElements measured;
    // The groups draw in a fixed order: angles, angle rates, range, range rate. Reordering them
    // would change the measurements of a given seed.
    if (sensor.angular_noise) {
        if (!t.right_ascension) return Err{missing_truth(sensor.id, "right_ascension")};
        if (!t.declination) return Err{missing_truth(sensor.id, "declination")};
        const double sigma = *sensor.angular_noise;
        // Separate statements fix which draw goes to which angle; inside one expression the order
        // of evaluation could be left to the compiler.
        const double z1 = math::standard_normal(stream);
        const double z2 = math::standard_normal(stream);
        measured.right_ascension = perturbed(*t.right_ascension, (sigma / cosine) * z1);
        measured.declination = perturbed(*t.declination, sigma * z2);
    }
    if (sensor.angular_rate_noise) {
        // A rate can be missing here although both velocities exist, because it is dropped when
        // the line of sight lies too near the pole.
        if (!t.right_ascension_rate) return Err{missing_truth(sensor.id, "right_ascension_rate")};
        if (!t.declination_rate) return Err{missing_truth(sensor.id, "declination_rate")};
        const double sigma = *sensor.angular_rate_noise;
        const double z1 = math::standard_normal(stream);
        const double z2 = math::standard_normal(stream);
        measured.right_ascension_rate = perturbed(*t.right_ascension_rate, (sigma / cosine) * z1);
        measured.declination_rate = perturbed(*t.declination_rate, sigma * z2);
    }
    if (sensor.range_noise) {
        if (!t.range) return Err{missing_truth(sensor.id, "range")};
        measured.range = perturbed(*t.range, *sensor.range_noise * math::standard_normal(stream));
    }
    if (sensor.range_rate_noise) {
        if (!t.range_rate) return Err{missing_truth(sensor.id, "range_rate")};
        measured.range_rate = perturbed(*t.range_rate, *sensor.range_rate_noise * math::standard_normal(stream));
    }

    // Checked after the noise, so an input that also fails an earlier test reports that earlier
    // error.
    if (observer.epoch != epoch) {
        return Err{std::string("observer state epoch must match the observation epoch")};
    }
    // Only the observer is converted; the measured angles are labelled with reference_frame as
    // they stand, so both input states must already be expressed in it.
    auto origin = to_reference_frame(observer, reference_frame, PerformancePriority::Balanced);
    if (!origin) return Err{std::move(origin).error()};
    return estimation::observation::make(
        sensor, TopocentricState{epoch, measured, reference_frame, std::move(origin).value()});
}

}  // namespace velunor::elements::topocentric_state
