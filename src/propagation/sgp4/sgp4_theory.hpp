// The SGP4 theory on its element record: initialisation, propagation to a time in minutes since
// the epoch, and the Kepler solver, as the revised SGP4 of Vallado, Crawford, Hujsak and Kelso
// (2006) defines them with the WGS-72 constants in the AFSPC-compatible operation mode 'a'.
//
// These functions know nothing of element-set records or epochs: `SGP4` (sgp4.hpp) builds the
// inputs from a `TLE` and converts the times; batch propagation calls them directly.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/core_error.hpp"
#include "core/result.hpp"
#include "propagation/sgp4/satrec.hpp"

namespace velunor::propagation {

// The mean elements an SGP4 record starts from, in the theory's units.
struct Sgp4Elements {
    double epoch = 0.0;     // days since 1949 December 31 0h UTC
    double bstar = 0.0;     // 1 / Earth radii
    double ndot = 0.0;      // rad/min² (kept in the record only)
    double nddot = 0.0;     // rad/min³ (kept in the record only)
    double ecco = 0.0;
    double argpo = 0.0;     // rad
    double inclo = 0.0;     // rad
    double mo = 0.0;        // rad
    double no = 0.0;        // mean motion, rad/min
    double nodeo = 0.0;     // rad
    // true: `no` is already Brouwer's mean motion (ephemeris type 2); false: it is Kozai's
    // (type 0) and is converted.
    bool brouwer_mean_motion = false;
};

// Position (km) and velocity (km/s) in TEME.
struct TemeState {
    std::array<double, 3> position{};
    std::array<double, 3> velocity{};
};

// The outcome of one propagation. The numbers of the first five are the error codes the record
// keeps; a non-finite state records no code.
enum class Sgp4Status : std::uint8_t {
    Ok = 0,
    InvalidEccentricity = 1,      // mean eccentricity ≥ 1 or < −0.001
    InvalidMeanMotion = 2,        // mean motion ≤ 0 (near Earth: also NaN)
    PerturbedEccentricity = 3,    // deep space: eccentricity after the lunar-solar terms outside [0, 1]
    NegativeSemilatusRectum = 4,  // a(1 − e²) of the long-period elements < 0
    Decayed = 6,                  // radius below one Earth radius
    NonFiniteState = 7,           // a component of position or velocity not finite
};

// The message of a failed status ("produced an invalid eccentricity", ...); empty for Ok.
[[nodiscard]] std::string_view sgp4_status_message(Sgp4Status status) noexcept;
// The message of the code a batch lane leaves (the numbers of Sgp4Status), in the words of the
// single-object path; "failed with SGP4 error code {code}" for a number no status has.
[[nodiscard]] std::string sgp4_code_message(std::int32_t code);
// The CoreError of a failed status: SatelliteDecayed for Decayed, InvalidSGP4State otherwise.
// Must not be called with Ok.
[[nodiscard]] CoreError sgp4_error(Sgp4Status status);

struct Sgp4Outcome {
    TemeState state{};  // meaningful only when status is Ok
    Sgp4Status status = Sgp4Status::Ok;
};

// Builds and checks a record: the published initialisation (Kozai to Brouwer mean motion unless
// the elements are Brouwer's, GSTO by the AFSPC formula, the near-Earth and, for periods of 225
// minutes and more, the deep-space coefficients), then a propagation to 0 minutes, whose failure
// is the result. The coefficients are left zero when 1 − e² < 0 or the mean motion is negative or
// NaN; the check propagation then fails.
[[nodiscard]] Result<Satrec, CoreError> sgp4_init(const Sgp4Elements& elements);

// The TEME state at `minutes` since the epoch (any sign). Records the time and clears the error
// code first; on failure the record keeps the code of the failed test. Allocation-free.
[[nodiscard]] Sgp4Outcome sgp4_propagate(Satrec& satrec, double minutes) noexcept;

// sgp4_propagate with the failure as the CoreError of its status.
[[nodiscard]] Result<TemeState, CoreError> propagate_minutes(Satrec& satrec, double minutes);

// Kepler's equation in the long-period variables of SGP4: E − axnl·sin E + aynl·cos E = u for
// the eccentric longitude E, by at most ten Newton corrections each clamped to ±0.95 rad; stops
// once a correction is below 1e-12 and then carries sin E and cos E to the corrected E to first
// order. A problem that does not converge returns its tenth iterate.
struct KeplerSolution {
    double eccentric_longitude = 0.0;
    double sin_e = 0.0;
    double cos_e = 0.0;
};
[[nodiscard]] KeplerSolution sgp4_solve_kepler(double u, double axnl, double aynl) noexcept;

}  // namespace velunor::propagation
