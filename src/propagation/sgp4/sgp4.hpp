// SGP4: the propagator object of a two-line element set. It is built once from a `TLE` and then
// asked for TEME states as often as the caller likes.
//
// The element set's ephemeris type chooses the theory once, at construction:
//   0       SGP4 (sgp4_theory.hpp), the mean motion read as Kozai's and converted to Brouwer's;
//   2       SGP4 with the mean motion taken as Brouwer's;
//   3       refused: UnsupportedTLEEphemerisType(3) (PPT3 element sets have their own propagator);
//   6       refused: InvalidSGP4State, osculating elements belong to the numerical integrator;
//   others  SGP4-XP (propagation/xp/state.hpp): mean equinoctial elements integrated numerically
//           and kept in a windowed cache; any construction failure is InvalidXPState
//           "failed to initialize".
//
// Usage:
//     auto sgp4 = SGP4::create(tle);                       // Result<SGP4, CoreError>
//     if (!sgp4) return Err{std::move(sgp4).error()};      // display() is the user's message
//     auto state = sgp4->get_state_at_epoch(epoch);        // Result<CartesianState, CoreError>
//
// Every query updates the object (the resonance integrator of deep-space sets continues from
// the last query), so one object serves one thread at a time; copies are independent except
// for the shared, immutable element set. A failed query leaves the object usable.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "core/core_error.hpp"
#include "core/result.hpp"
#include "elements/cartesian.hpp"
#include "elements/tle/tle.hpp"
#include "eop/time_conversions.hpp"
#include "propagation/sgp4/satrec.hpp"
#include "propagation/sgp4/sgp4_theory.hpp"
#include "propagation/xp/state.hpp"
#include "time/modified_julian_date.hpp"

namespace velunor::propagation {

// The SGP4 branch of the object: the initialised record and the element-set epoch in UTC, from
// which the minutes of every query are counted.
struct Sgp4Theory {
    Satrec satrec;
    time::ModifiedJulianDate epoch_utc;
};

// The theory an object runs: SGP4, or the SGP4-XP state with its integration cache.
using SGP4TheoryState = std::variant<Sgp4Theory, xp::XpState>;

// A failure of the batch entry: the index of the first time that failed and its error; the
// outputs before that index are written.
struct SGP4BatchFailure {
    std::size_t index = 0;
    CoreError error;
};

class SGP4 {
public:
    // Builds the propagator: checks the ephemeris type, converts the element-set epoch to UTC
    // ("failed to convert the epoch to UTC" when the tables cannot), fills and initialises the
    // record and propagates it to 0 minutes, whose failure (e.g. SatelliteDecayed "produced a
    // decayed state with radius below one Earth radius") is the result. `tables` is where the
    // epoch conversions take their leap-second and Earth-orientation data (process-wide by default).
    [[nodiscard]] static Result<SGP4, CoreError> create(elements::TLE tle, const time::ConversionTables& tables = {});
    [[nodiscard]] static Result<SGP4, CoreError> create(std::shared_ptr<const elements::TLE> tle,
                                                        const time::ConversionTables& tables = {});

    // The element set given at construction, shared with every copy of the object.
    [[nodiscard]] const elements::TLE& tle() const noexcept { return *tle_; }
    [[nodiscard]] const std::shared_ptr<const elements::TLE>& shared_tle() const noexcept { return tle_; }

    // The SGP4 record and the UTC epoch; null for an SGP4-XP object.
    [[nodiscard]] const Satrec* satrec() const noexcept;
    [[nodiscard]] const time::ModifiedJulianDate* epoch_utc() const noexcept;
    [[nodiscard]] const SGP4TheoryState& theory() const noexcept { return theory_; }
    // Whether the SGP4 record integrates a one-day or half-day resonance (its irez is not 0), so
    // that queries change it; false for SGP4-XP. Fixed at construction and kept beside the record
    // rather than read from it: a caller that shares one object between threads and writes a
    // resonant record back after each query (under its own lock) asks this first without the lock.
    [[nodiscard]] bool resonant() const noexcept { return resonant_; }

    // The TEME state (km, km/s, no acceleration) at `epoch`, in any time system: the epoch is
    // converted to UTC ("failed to convert the target epoch to UTC" when the tables cannot), the
    // minutes since the element-set epoch are (days·86400 + ns/1e9)/60 of the canonical
    // difference, and the theory runs. The state carries `epoch` exactly as given.
    [[nodiscard]] Result<elements::CartesianState, CoreError> get_state_at_epoch(
        const time::ModifiedJulianDate& epoch, const time::ConversionTables& tables = {});

    // The states at many epochs, in order: bit for bit the states of one get_state_at_epoch per
    // epoch, the first error that loop would meet, and the record (resonance integrator) as that
    // loop leaves it. One pass over the epochs into one array, allocation-free per epoch.
    [[nodiscard]] Result<std::vector<elements::CartesianState>, CoreError> get_states_at_epochs(
        std::span<const time::ModifiedJulianDate> epochs, const time::ConversionTables& tables = {});

    // The minutes since the element-set epoch of `epoch` (any time system) that get_state_at_epoch
    // propagates to; fails only when the epoch cannot be converted to UTC.
    [[nodiscard]] Result<double, CoreError> minutes_since_epoch(const time::ModifiedJulianDate& epoch,
                                                                const time::ConversionTables& tables = {}) const;

    // The TEME state at `minutes` since the element-set epoch (signed), by the theory of the object.
    [[nodiscard]] Result<TemeState, CoreError> propagate_minutes(double minutes);

    // The SGP4-XP entry: the state at `minutes`, extending the integration cache as needed. An
    // SGP4 object fails with InvalidSGP4State "is not an SGP4-XP propagator".
    [[nodiscard]] Result<TemeState, CoreError> xp_state_at_minutes(double minutes);

    // The states at many times in one call, in order, into `out`. Allocation-free unless a time
    // fails; the first failure ends the call. An `out` shorter than `minutes` fails at once with
    // Generic "propagate_minutes needs one output state per time" at index 0, nothing written.
    [[nodiscard]] Result<Unit, SGP4BatchFailure> propagate_minutes(std::span<const double> minutes,
                                                                   std::span<TemeState> out);

private:
    SGP4(std::shared_ptr<const elements::TLE> tle, SGP4TheoryState theory)
        : tle_(std::move(tle)), theory_(std::move(theory)) {}

    std::shared_ptr<const elements::TLE> tle_;
    SGP4TheoryState theory_;
    bool resonant_ = false;
};

// The record inputs of an element set of ephemeris type 0 or 2 whose epoch is `epoch_utc`:
// epoch in days since 1949 December 31 0h UTC, the mean motion in rad/min, ndot and nddot from
// the line-1 fields. Exposed for batch propagation, which builds records without the object.
[[nodiscard]] Sgp4Elements sgp4_elements(const elements::TLE& tle, const time::ModifiedJulianDate& epoch_utc) noexcept;

// Minutes from `from` to `to`, both in one time system: the canonical difference (whole days
// and nanoseconds in [0, 86400e9)) as (days·86400 saturated to 64 bits + ns/1e9)/60.
[[nodiscard]] double minutes_between(const time::ModifiedJulianDate& from, const time::ModifiedJulianDate& to);

}  // namespace velunor::propagation
