/*
 * Turns a flat element-set record into a satellite, with the record's theory text deciding which
 * kind of orbit source is built. An osculating record becomes a Cartesian state in TEME, while
 * each SGP4 or SGP4-XP record becomes an element set whose drag terms and gravitational parameter
 * suit its theory. The satellite builder runs that conversion first, so a record that fails it
 * yields the error text and no satellite. It then moves the resulting source into a satellite with
 * unit areas and masses.
 */
#include "objects/satellite/tamro_elset.hpp"

#include <utility>

#include "core/uuid.hpp"
#include "elements/keplerian.hpp"
#include "propagation/b_star.hpp"
#include "eop/calendar.hpp"

namespace velunor::bodies {
namespace {

constexpr double kDegreesToRadians = 0.017453292519943295;
constexpr double kEgm96Mu = 398600.4415;  // osculating sets and SGP4-XP
constexpr double kWgs72Mu = 398600.8;     // the SGP4 theories
constexpr std::uint32_t kSyntheticSatelliteNumber = 99999;

}  // namespace

TamroElsetTheory classify_tamro_elset_type(std::string_view type) noexcept {
    if (type == kTamroSgp4Kozai) return TamroElsetTheory::SGP4Kozai;
    if (type == kTamroSgp4Brouwer) return TamroElsetTheory::SGP4Brouwer;
    if (type == kTamroSgp4XpBrouwer) return TamroElsetTheory::SGP4XPBrouwer;
    return TamroElsetTheory::Osculating;
}

Result<TamroElsetOrbit, std::string> tamro_elset_orbit(const TamroElsetRecord& record) {
    auto epoch = time::from_iso(record.epoch);
    if (!epoch) return Err{epoch.error().display()};

    // The initializer is positional, so its order must follow KeplerianElements and not the
    // record, which lists eccentricity after the inclination and the node. Angles turn into
    // radians here, once for both paths: 90 degrees becomes about 1.5708.
    const elements::KeplerianElements elements{
        record.semi_major_axis,
        record.eccentricity,
        record.inclination * kDegreesToRadians,
        record.raan * kDegreesToRadians,
        record.argument_of_perigee * kDegreesToRadians,
        record.mean_anomaly * kDegreesToRadians,
    };

    const TamroElsetTheory theory = classify_tamro_elset_type(record.type);
    if (theory == TamroElsetTheory::Osculating) {
        // On this path the drag coefficient is the record's ballistic coefficient; its B* and
        // mean-motion derivatives are not used.
        auto state = elements::to_cartesian(elements, *epoch, core::ReferenceFrame::TEME, kEgm96Mu);
        if (!state) return Err{std::move(state).error()};
        return TamroElsetOrbit{std::move(*state), record.ballistic_coefficient};
    }

    elements::TLE tle;
    tle.id = core::random_uuid();
    tle.name = record.satellite_name;
    tle.satellite_number = kSyntheticSatelliteNumber;
    tle.classification = core::Classification::Unclassified;
    tle.element_set_number = 0;
    tle.revolution_number = 0;
    tle.force_terms.mean_motion_dot = record.mean_motion_dot;
    tle.force_terms.mean_motion_dot_dot = record.mean_motion_dot_dot;

    // These starting values are the Kozai case; the Brouwer case changes only the kind, and the XP
    // case replaces all three.
    elements::KeplerianType kind = elements::KeplerianType::MeanKozaiGP;
    double mu = kWgs72Mu;
    double drag_coefficient = propagation::b_star_to_drag_coefficient(record.b_star);
    switch (theory) {
        case TamroElsetTheory::SGP4Kozai:
            tle.ephemeris_type = 0;
            tle.force_terms.b_term = record.b_star;
            break;
        case TamroElsetTheory::SGP4Brouwer:
            kind = elements::KeplerianType::MeanBrouwerGP;
            tle.ephemeris_type = 2;
            tle.force_terms.b_term = record.b_star;
            break;
        // SGP4-XP takes the ballistic coefficient as its drag term, so the value derived from B*
        // above is overwritten and the record's B* has no effect.
        case TamroElsetTheory::SGP4XPBrouwer:
            kind = elements::KeplerianType::MeanBrouwerXP;
            mu = kEgm96Mu;
            tle.ephemeris_type = 4;
            tle.force_terms.b_term = record.ballistic_coefficient;
            tle.force_terms.agom = record.srp_coefficient;
            drag_coefficient = record.ballistic_coefficient;
            break;
        // Osculating records have returned above; the case only completes the switch.
        case TamroElsetTheory::Osculating: break;
    }
    // The element set keeps the semi-major axis; its mean motion follows from a and the theory's mu.
    tle.keplerian_state = elements::KeplerianState{*epoch, elements, mu, kind};
    return TamroElsetOrbit{std::move(tle), drag_coefficient};
}

Result<Satellite, std::string> satellite_from_tamro_elset(const TamroElsetRecord& record) {
    auto orbit = tamro_elset_orbit(record);
    if (!orbit) return Err{std::move(orbit).error()};
    Satellite satellite;
    satellite.id = record.satellite_id;
    satellite.name = record.satellite_name;
    satellite.norad_id.reset();
    // With unit area and mass, coefficient * area / mass equals the coefficient itself: 0.02 * 1 /
    // 1 = 0.02.
    satellite.drag_area = 1.0;
    satellite.srp_area = 1.0;
    satellite.mass = 1.0;
    satellite.dry_mass = 1.0;
    satellite.drag_coefficient = orbit->drag_coefficient;
    satellite.srp_coefficient = record.srp_coefficient;
    // A null pointer here means the variant holds the Cartesian state, so the std::get in the
    // other branch cannot throw.
    if (auto* tle = std::get_if<elements::TLE>(&orbit->source)) {
        satellite.set_tle(std::move(*tle));
    } else {
        satellite.set_cartesian_state(std::move(std::get<elements::CartesianState>(orbit->source)));
    }
    return satellite;
}

}  // namespace velunor::bodies
