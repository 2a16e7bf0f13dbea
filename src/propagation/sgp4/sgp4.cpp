#include "propagation/sgp4/sgp4.hpp"

#include <cassert>
#include <cmath>
#include <optional>

#include "elements/keplerian.hpp"
#include "eop/epoch_numbers.hpp"
#include "propagation/sgp4/sgp4_constants.hpp"
#include "propagation/xp/xp_constants.hpp"

namespace velunor::propagation {

namespace {

using namespace sgp4_constants;

constexpr std::uint8_t kPpt3EphemerisType = 3;
constexpr std::uint8_t kOsculatingEphemerisType = 6;

// The state a query returns: the requested epoch as given, TEME, no acceleration.
// Built in place field by field: zero-filling a default state first and then overwriting it
// costs more than the propagation's own bookkeeping.
elements::CartesianState teme_cartesian_state(const time::ModifiedJulianDate& epoch, const TemeState& teme) noexcept {
    return {.epoch = epoch,
            .position = {teme.position},
            .velocity = elements::CartesianVector{teme.velocity},
            .acceleration = std::nullopt,
            .reference_frame = core::ReferenceFrame::TEME};
}

}  // namespace

Sgp4Elements sgp4_elements(const elements::TLE& tle, const time::ModifiedJulianDate& epoch_utc) noexcept {
    const elements::KeplerianElements& k = tle.keplerian_state.keplerian_elements;
    Sgp4Elements e;
    e.epoch = time::day_count(epoch_utc) - kMjdOf1950Epoch;
    e.bstar = tle.force_terms.b_term;
    e.ndot = tle.force_terms.mean_motion_dot / kNdotDivisor;
    e.nddot = tle.force_terms.mean_motion_dot_dot / kNddotDivisor;
    e.ecco = k.eccentricity;
    e.argpo = k.argument_of_periapsis;
    e.inclo = k.inclination;
    e.mo = k.mean_anomaly;
    e.no = elements::mean_motion(tle.keplerian_state) / kXpdotp;
    e.nodeo = k.ascending_node;
    e.brouwer_mean_motion = tle.ephemeris_type == 2;
    return e;
}

double minutes_between(const time::ModifiedJulianDate& from, const time::ModifiedJulianDate& to) {
    // Canonical epochs, the propagators' everyday case, take the one-carry difference.
    if (time::canonical_pair(to, from)) return time::in_minutes(time::canonical_difference(to, from));
    // Epochs of one time system: the difference never consults a table and cannot fail.
    const auto span = time::difference(to, from);
    assert(span.ok());
    return span.ok() ? time::in_minutes(*span) : 0.0;
}

Result<SGP4, CoreError> SGP4::create(elements::TLE tle, const time::ConversionTables& tables) {
    return create(std::make_shared<const elements::TLE>(std::move(tle)), tables);
}

Result<SGP4, CoreError> SGP4::create(std::shared_ptr<const elements::TLE> tle, const time::ConversionTables& tables) {
    const std::uint8_t type = tle->ephemeris_type;
    if (type == kPpt3EphemerisType) return Err{CoreError::unsupported_tle_ephemeris_type(type)};
    if (type == kOsculatingEphemerisType) {
        return Err{CoreError::invalid_sgp4_state(
            "ephemeris type 6 (osculating) is not propagated by SGP4; use the numerical integrator")};
    }
    if (type != 0 && type != 2) {
        auto xp_state = xp::XpState::create(*tle, tables);
        if (!xp_state) return Err{std::move(xp_state).error()};
        // A set whose mean perigee lies inside the Earth has decayed: its integration would run
        // through the surface and fail later with an integration error, so it fails here as SGP4
        // fails a decayed set. The state at the epoch is checked as SGP4 checks it at construction.
        const elements::KeplerianElements& k = tle->keplerian_state.keplerian_elements;
        if (k.semi_major_axis * (1.0 - k.eccentricity) < xp::kEarthRadiusKm) {
            return Err{sgp4_error(Sgp4Status::Decayed)};
        }
        SGP4 built(std::move(tle), std::move(*xp_state));
        auto at_epoch = built.xp_state_at_minutes(0.0);
        if (!at_epoch) return Err{std::move(at_epoch).error()};
        return built;
    }

    auto epoch_utc = time::to_system(tle->keplerian_state.epoch, time::TimeSystem::UTC, tables);
    if (!epoch_utc) return Err{CoreError::invalid_sgp4_state("failed to convert the epoch to UTC")};

    auto satrec = sgp4_init(sgp4_elements(*tle, *epoch_utc));
    if (!satrec) return Err{std::move(satrec).error()};
    const bool resonant = satrec->irez != 0;
    SGP4 built(std::move(tle), Sgp4Theory{std::move(satrec).value(), *epoch_utc});
    built.resonant_ = resonant;
    return built;
}

const Satrec* SGP4::satrec() const noexcept {
    const auto* gp = std::get_if<Sgp4Theory>(&theory_);
    return gp ? &gp->satrec : nullptr;
}

const time::ModifiedJulianDate* SGP4::epoch_utc() const noexcept {
    const auto* gp = std::get_if<Sgp4Theory>(&theory_);
    return gp ? &gp->epoch_utc : nullptr;
}

Result<double, CoreError> SGP4::minutes_since_epoch(const time::ModifiedJulianDate& epoch,
                                                    const time::ConversionTables& tables) const {
    const auto* xp_state = std::get_if<xp::XpState>(&theory_);
    const time::ModifiedJulianDate& epoch_utc =
        xp_state != nullptr ? xp_state->epoch : std::get<Sgp4Theory>(theory_).epoch_utc;
    // A UTC epoch is its own UTC form (to_system returns it unchanged): no conversion call.
    if (epoch.time_system == time::TimeSystem::UTC) return minutes_between(epoch_utc, epoch);
    auto target_utc = time::to_system(epoch, time::TimeSystem::UTC, tables);
    if (!target_utc) {
        return Err{xp_state != nullptr ? CoreError::invalid_xp_state("failed to convert the target epoch to UTC")
                                        : CoreError::invalid_sgp4_state("failed to convert the target epoch to UTC")};
    }
    return minutes_between(epoch_utc, *target_utc);
}

Result<elements::CartesianState, CoreError> SGP4::get_state_at_epoch(const time::ModifiedJulianDate& epoch,
                                                                     const time::ConversionTables& tables) {
    const auto minutes = minutes_since_epoch(epoch, tables);
    if (!minutes) return Err{minutes.error()};
    if (std::holds_alternative<xp::XpState>(theory_)) {
        auto xp_teme = xp_state_at_minutes(*minutes);
        if (!xp_teme) return Err{std::move(xp_teme).error()};
        return teme_cartesian_state(epoch, *xp_teme);
    }
    const Sgp4Outcome outcome = sgp4_propagate(std::get<Sgp4Theory>(theory_).satrec, *minutes);
    if (outcome.status != Sgp4Status::Ok) return Err{sgp4_error(outcome.status)};
    return teme_cartesian_state(epoch, outcome.state);
}

Result<std::vector<elements::CartesianState>, CoreError> SGP4::get_states_at_epochs(
    std::span<const time::ModifiedJulianDate> epochs, const time::ConversionTables& tables) {
    std::vector<elements::CartesianState> states;
    states.reserve(epochs.size());
    if (std::holds_alternative<xp::XpState>(theory_)) {
        // SGP4-XP answers from its integration cache epoch by epoch, as the per-epoch loop does.
        for (const time::ModifiedJulianDate& epoch : epochs) {
            auto state = get_state_at_epoch(epoch, tables);
            if (!state) return Err{std::move(state).error()};
            states.push_back(std::move(*state));
        }
        return states;
    }
    // get_state_at_epoch's steps for one epoch after the other, into one array: no result
    // wrapper per state and no arrays of minutes or TEME states between the steps (at a day of
    // one-minute epochs those would double the memory the sweep touches).
    Satrec& satrec = std::get<Sgp4Theory>(theory_).satrec;
    for (const time::ModifiedJulianDate& epoch : epochs) {
        const auto minutes = minutes_since_epoch(epoch, tables);
        if (!minutes) return Err{minutes.error()};
        const Sgp4Outcome outcome = sgp4_propagate(satrec, *minutes);
        if (outcome.status != Sgp4Status::Ok) return Err{sgp4_error(outcome.status)};
        states.push_back(teme_cartesian_state(epoch, outcome.state));
    }
    return states;
}

Result<TemeState, CoreError> SGP4::propagate_minutes(double minutes) {
    if (std::holds_alternative<xp::XpState>(theory_)) return xp_state_at_minutes(minutes);
    return velunor::propagation::propagate_minutes(std::get<Sgp4Theory>(theory_).satrec, minutes);
}

Result<TemeState, CoreError> SGP4::xp_state_at_minutes(double minutes) {
    auto* xp_state = std::get_if<xp::XpState>(&theory_);
    if (!xp_state) return Err{CoreError::invalid_sgp4_state("is not an SGP4-XP propagator")};
    auto km = xp::xp_state_at_minutes(*xp_state, minutes);
    if (!km) return Err{std::move(km).error()};
    for (int k = 0; k < 3; ++k) {
        if (!std::isfinite(km->position[k]) || !std::isfinite(km->velocity[k])) {
            return Err{CoreError::invalid_xp_state("produced a non-finite state")};
        }
    }
    // SGP4's decay test in the theory's own length unit: a state inside one Earth radius is no
    // state of an orbiting object.
    const double r2 = km->position[0] * km->position[0] + km->position[1] * km->position[1] +
                      km->position[2] * km->position[2];
    if (r2 < xp::kEarthRadiusKm * xp::kEarthRadiusKm) return Err{sgp4_error(Sgp4Status::Decayed)};
    return TemeState{km->position, km->velocity};
}

Result<Unit, SGP4BatchFailure> SGP4::propagate_minutes(std::span<const double> minutes, std::span<TemeState> out) {
    if (out.size() < minutes.size()) {
        return Err{SGP4BatchFailure{0, CoreError::generic("propagate_minutes needs one output state per time")}};
    }
    if (std::holds_alternative<xp::XpState>(theory_)) {
        for (std::size_t i = 0; i < minutes.size(); ++i) {
            auto state = xp_state_at_minutes(minutes[i]);
            if (!state) return Err{SGP4BatchFailure{i, std::move(state).error()}};
            out[i] = *state;
        }
        return Unit{};
    }
    Satrec& satrec = std::get<Sgp4Theory>(theory_).satrec;
    for (std::size_t i = 0; i < minutes.size(); ++i) {
        const Sgp4Outcome outcome = sgp4_propagate(satrec, minutes[i]);
        if (outcome.status != Sgp4Status::Ok) return Err{SGP4BatchFailure{i, sgp4_error(outcome.status)}};
        out[i] = outcome.state;
    }
    return Unit{};
}

}  // namespace velunor::propagation
