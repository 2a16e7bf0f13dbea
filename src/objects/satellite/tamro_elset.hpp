// Element-set records of the maker's data service: flat records that name their mean-element
// theory in words and give the elements in degrees, and the orbit source a satellite is built on.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "objects/satellite/satellite.hpp"
#include "core/result.hpp"
#include "elements/cartesian.hpp"
#include "elements/tle/tle.hpp"

namespace velunor::bodies {

// One element-set record, field for field as the data service delivers it (angles in degrees).
struct TamroElsetRecord {
    std::string id;  // element-set identifier; required by the reader, unused by the satellite
    std::string satellite_id;
    std::optional<std::string> satellite_name;
    std::string epoch;  // ISO text, read by time::from_iso
    std::string type;   // the mean-element theory in words
    double semi_major_axis = 0.0;  // km
    double inclination = 0.0;      // deg
    double raan = 0.0;             // deg
    double eccentricity = 0.0;
    double argument_of_perigee = 0.0;  // deg
    double mean_anomaly = 0.0;         // deg
    double mean_motion_dot = 0.0;
    double mean_motion_dot_dot = 0.0;
    double b_star = 0.0;  // 1/Earth radii
    double ballistic_coefficient = 0.0;
    double srp_coefficient = 0.0;
};

// The theories a record can name; any text but the three exact theory names is an osculating set.
enum class TamroElsetTheory { SGP4Kozai, SGP4Brouwer, SGP4XPBrouwer, Osculating };

inline constexpr std::string_view kTamroSgp4Kozai = "SGP4 with Kozai mean motion";
inline constexpr std::string_view kTamroSgp4Brouwer = "SGP4 with Brouwer mean motion";
inline constexpr std::string_view kTamroSgp4XpBrouwer = "SGP4-XP with Brouwer mean motion";

// Byte-for-byte comparison: case, blanks and everything else count.
[[nodiscard]] TamroElsetTheory classify_tamro_elset_type(std::string_view type) noexcept;

// What a record turns into: an element set for SGP4 or SGP4-XP, or an osculating TEME state, and
// the drag coefficient the satellite carries with it.
struct TamroElsetOrbit {
    std::variant<elements::TLE, elements::CartesianState> source;
    double drag_coefficient = 0.0;
};

// The orbit source of a record. Failures are texts: the epoch reader's display text, or for an
// osculating set "semi-major axis must be positive" / "eccentricity must be in [0,1)". The
// element set gets a fresh random identifier on every call, catalog number 99999 and the theory's
// ephemeris type, drag term, radiation term and gravitational parameter.
[[nodiscard]] Result<TamroElsetOrbit, std::string> tamro_elset_orbit(const TamroElsetRecord& record);

// The satellite of a record: the defaults of a new satellite with the record's identifier and
// name, no catalog override, unit drag and radiation areas, unit mass and dry mass, the theory's
// drag coefficient and the record's radiation coefficient; then the element set (set up for SGP4
// or SGP4-XP; a set-up failure leaves the set without a propagator) or the osculating state.
// Failures are those of tamro_elset_orbit.
[[nodiscard]] Result<Satellite, std::string> satellite_from_tamro_elset(const TamroElsetRecord& record);

}  // namespace velunor::bodies
