/*
 * Turns a satellite's orbit into an element set of a requested theory. A set already carried in
 * that theory is copied out; otherwise a source state is looked up and either converted directly
 * to osculating elements or used as the end of a seven-day arc, whose samples become synthetic
 * geocentric observations for a batch least squares fit. The arc is built before it is sampled.
 * The bundle function sends two mean theories down the same path and joins the results to the
 * source state.
 */
#include "estimation/satellite/element_set_fit.hpp"

#include <cmath>
#include <optional>
#include <utility>
#include <vector>

#include "core/float_text.hpp"
#include "core/log.hpp"
#include "core/uuid.hpp"
#include "elements/keplerian.hpp"
#include "elements/topocentric_state/topocentric_state.hpp"
#include "estimation/batch_least_squares.hpp"
#include "elements/observation.hpp"

namespace velunor::bodies::satellite {
namespace {

constexpr const char* kTarget = "velunor::bodies::satellite";
constexpr std::uint32_t kUnknownCatalogNumber = 99999;

using elements::CartesianState;
using elements::KeplerianType;
using elements::TLE;
using time::ModifiedJulianDate;
using time::TimeSpan;

// The sensor of the synthetic observations: noise figures that weight range, angles and range
// rate sensibly against each other, and constraints that exclude nothing.
Sensor fit_sensor() {
    Sensor sensor;
    sensor.id = "tle-fit-sensor";
    sensor.angular_noise = 8.726646259971648e-06;
    sensor.range_noise = 0.1;
    sensor.range_rate_noise = 0.001;
    return sensor;
}

// The satellite's Cartesian state, or its element set's state at the set's own epoch; none
// without either.
Result<std::optional<CartesianState>, std::string> source_state(Satellite& satellite) {
    // The Cartesian state wins when both are present, so a fit can end at a different epoch from
    // that of the carried element set.
    if (satellite.cartesian_state) return std::optional<CartesianState>(*satellite.cartesian_state);
    if (!satellite.tle) return std::optional<CartesianState>{};
    auto state = satellite.get_state_at_epoch(satellite.tle->keplerian_state.epoch, core::ReferenceFrame::TEME);
    if (!state) return Err{state.error().display()};
    return std::optional<CartesianState>(std::move(state).value());
}

Result<TLE, std::string> osculating_set(const Satellite& satellite, const CartesianState& state) {
    auto elements = elements::to_keplerian(state, elements::theory_gravity_parameter(KeplerianType::Osculating));
    if (!elements) return Err{std::move(elements).error()};
    TLE set;
    set.id = core::random_uuid();
    set.name = satellite.name;
    // The satellite's own catalogue number comes first, then that of its carried set, then 99999.
    set.satellite_number = satellite.norad_id ? *satellite.norad_id
                           : satellite.tle    ? satellite.tle->satellite_number
                                              : kUnknownCatalogNumber;
    if (satellite.tle) {
        set.classification = satellite.tle->classification;
        set.international_designator = satellite.tle->international_designator;
        set.revolution_number = satellite.tle->revolution_number;
    }
    set.element_set_number = 0;
    set.ephemeris_type = 6;
    // The gravity parameter stored here has to be the one given to to_keplerian above: the
    // elements reproduce the state's velocity only with the same value.
    set.keplerian_state = {state.epoch, *elements, elements::theory_gravity_parameter(KeplerianType::Osculating),
                           KeplerianType::Osculating};
    // A zero or negative mass skips the division, and both terms keep their default values. With a
    // drag coefficient of 2.2, an area of 4 and a mass of 100 the drag term is 2.2 * 4 / 100 =
    // 0.088.
    if (satellite.mass > 0.0) {
        set.force_terms.b_term = satellite.drag_coefficient * satellite.drag_area / satellite.mass;
        set.force_terms.agom = satellite.srp_coefficient * satellite.srp_area / satellite.mass;
    }
    return set;
}

// The physical properties a computed set reads: the osculating set's drag and radiation-pressure
// terms always; a fit reads them when the satellite has no analytic propagator, for then its arc
// is integrated under them (and without an element set the solver's a-priori drag and
// radiation-pressure terms come from them too). They are stored unchecked, so a value that is not
// finite is refused here, before it can turn the arc or the propagators of the fit into NaN.
std::optional<std::string> non_finite_property(const Satellite& satellite) {
    const std::pair<const char*, double> properties[] = {
        {"mass", satellite.mass},
        {"drag_area", satellite.drag_area},
        {"drag_coefficient", satellite.drag_coefficient},
        {"srp_area", satellite.srp_area},
        {"srp_coefficient", satellite.srp_coefficient},
    };
    for (const auto& [name, value] : properties) {
        if (!std::isfinite(value)) {
            return std::string("satellite ") + name + " must be finite to compute a TLE, got " +
                   core::float_display(value);
        }
    }
    return std::nullopt;
}

// A look at the satellite from the Earth's centre in TEME.
Result<estimation::Observation, std::string> geocentric_observation(const Sensor& sensor,
                                                                    const CartesianState& state) {
    const elements::CartesianVector& r = state.position;
    const double range = elements::magnitude(r);
    // The negated comparison makes a NaN range fail too; a zero range would divide by zero in the
    // range rate below.
    if (!(range > 0.0) || !std::isfinite(range)) return Err{std::string("invalid range for synthetic observation")};
    elements::TopocentricElements look;
    look.range = range;
    look.right_ascension = std::atan2(r.y(), r.x());
    // hypot keeps the angle accurate up to the poles: r = (0, 0, 7000) gives atan2(7000, 0), a
    // declination of π/2, with a right ascension of atan2(0, 0) = 0.
    look.declination = std::atan2(r.z(), std::hypot(r.x(), r.y()));
    // The range rate is the velocity's component along the line of sight: r = (7000, 0, 0) with v
    // = (1, 7.5, 0) gives 7000 / 7000 = 1.
    if (state.velocity) look.range_rate = elements::dot(r, *state.velocity) / range;
    const CartesianState centre{state.epoch, {}, elements::CartesianVector{}, std::nullopt, core::ReferenceFrame::TEME};
    auto topocentric = elements::topocentric_state::make(state.epoch, look, core::ReferenceFrame::TEME, centre);
    if (!topocentric) return Err{topocentric.error().display()};
    return estimation::observation::make(sensor, std::move(topocentric).value());
}

}  // namespace

// The lookups and the arc go through the satellite's mutable methods, so a caller that needs it
// unchanged must pass a copy. A failure after the arc is built can leave that arc cached although
// no set is returned.
Result<TLE, std::string> to_tle(Satellite& satellite, KeplerianType type) {
    if (satellite.tle && satellite.tle->keplerian_state.keplerian_type == type) {
        VELUNOR_LOG(log::Level::Debug, kTarget, "TLE fast path: satellite {} already has {}", satellite.id,
                    elements::name(type));
        // Edited as a copy, so the catalogue number override does not reach the satellite's stored
        // set. The epoch stays that of the stored set, even if the Cartesian state has another
        // one.
        TLE set = *satellite.tle;
        if (satellite.norad_id) set.satellite_number = *satellite.norad_id;
        return set;
    }
    VELUNOR_LOG(log::Level::Debug, kTarget, "Fitting {} TLE for satellite {}", elements::name(type), satellite.id);
    auto source = source_state(satellite);
    if (!source) return Err{std::move(source).error()};
    if (!*source) return Err{std::string("satellite has no state to fit TLE from")};
    if (type == KeplerianType::Osculating || (!satellite.sgp4_propagator && !satellite.ppt3_propagator)) {
        if (auto refused = non_finite_property(satellite)) return Err{std::move(*refused)};
    }
    const CartesianState& state = **source;
    if (type == KeplerianType::Osculating) return osculating_set(satellite, state);

    const ModifiedJulianDate end = state.epoch;
    const ModifiedJulianDate start = end - TimeSpan{7, 0};
    const TimeSpan step{0, kFitStepSeconds * 1'000'000'000};
    // Building the arc first lets the sampling loop below draw on one cached trajectory. Only
    // success is checked here; the returned value is not used.
    auto arc = satellite.build_ephemeris(start, end, step, core::ReferenceFrame::TEME);
    if (!arc) return Err{arc.error().display()};

    const Sensor sensor = fit_sensor();
    std::vector<estimation::Observation> observations;
    observations.reserve(kFitSamples);
    for (int k = 0; k < kFitSamples; ++k) {
        // k = 0 gives -604800 s, the start of the arc, and k = 360 gives 1680 * 360 - 604800 = 0,
        // the source epoch itself. Sample count, step, this constant and the 7 days above must
        // change together, or the samples no longer match the built arc.
        const double offset = static_cast<double>(kFitStepSeconds * k - 604800);
        const ModifiedJulianDate epoch = end + TimeSpan::from_seconds(offset);
        auto sample = satellite.get_state_at_epoch(epoch, core::ReferenceFrame::TEME);
        if (!sample) return Err{sample.error().display()};
        auto observation = geocentric_observation(sensor, *sample);
        if (!observation) return Err{std::move(observation).error()};
        observations.push_back(std::move(observation).value());
    }

    estimation::BatchLeastSquares fit = estimation::BatchLeastSquares::create(
        estimation::BatchLeastSquares::share(std::move(observations)), satellite);
    // Drag is solved for in each fit, radiation pressure only for MeanBrouwerXP. A reset() follows
    // each change of these settings, before solve() runs.
    fit.output_type = type;
    fit.reset();
    fit.estimate_drag = true;
    fit.reset();
    if (type == KeplerianType::MeanBrouwerXP) {
        fit.estimate_srp = true;
        fit.reset();
    }
    fit.max_iterations = 35;
    if (auto solved = fit.solve(false); !solved) return Err{std::move(solved).error()};
    // A successful solve is not taken as proof of an element set, because the dereference below
    // needs one.
    if (!fit.current_estimate.tle) return Err{std::string("BLS did not produce a fitted TLE")};
    VELUNOR_LOG(log::Level::Debug, kTarget, "TLE fit complete for satellite {}", satellite.id);
    return *fit.current_estimate.tle;
}

Result<elements::AdvancedStateBundle, std::string> to_advanced_state_bundle(Satellite& satellite) {
    auto source = source_state(satellite);
    if (!source) return Err{std::move(source).error()};
    if (!*source) return Err{std::string("satellite has no state to build advanced state bundle from")};
    // This local state is fixed before the to_tle calls touch the satellite's caches, so the
    // bundle's epoch, Cartesian state and osculating elements agree with each other.
    const CartesianState state = std::move(**source);
    const double mu = elements::theory_gravity_parameter(KeplerianType::Osculating);
    auto osculating = elements::to_keplerian(state, mu);
    if (!osculating) return Err{std::move(osculating).error()};
    // A satellite that already carries a set of one of these two theories gets it back through the
    // fast path, with an epoch that may differ from the bundle's; only the other set is then
    // fitted.
    auto kozai = to_tle(satellite, KeplerianType::MeanKozaiGP);
    if (!kozai) return Err{std::move(kozai).error()};
    auto brouwer_xp = to_tle(satellite, KeplerianType::MeanBrouwerXP);
    if (!brouwer_xp) return Err{std::move(brouwer_xp).error()};
    elements::AdvancedStateBundle bundle;
    bundle.epoch = state.epoch;
    bundle.reference_frame = state.reference_frame;
    bundle.cartesian_state = state;
    bundle.osculating_keplerian = {state.epoch, *osculating, mu, KeplerianType::Osculating};
    bundle.mean_kozai_gp = std::move(kozai).value();
    bundle.mean_brouwer_xp = std::move(brouwer_xp).value();
    bundle.drag_coefficient = satellite.drag_coefficient;
    bundle.srp_coefficient = satellite.srp_coefficient;
    return bundle;
}

}  // namespace velunor::bodies::satellite
