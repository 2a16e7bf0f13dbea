// The two-line element set as a plain record: what the reader produces and the writer consumes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/classification.hpp"
#include "core/error_family.hpp"
#include "core/result.hpp"
#include "elements/keplerian.hpp"
#include "environment/keplerian_type.hpp"
#include "time/modified_julian_date.hpp"

namespace velunor::elements {

// The force terms of line 1; their meaning depends on the ephemeris type (4 and 6 carry their
// own theories' terms, every other type the SGP4 ones).
struct TLEForceTerms {
    std::optional<double> agom;       // m^2/kg, types 4 and 6 only
    double mean_motion_dot = 0.0;     // rev/day^2 as written; 0 for type 6
    double mean_motion_dot_dot = 0.0; // rev/day^3; 0 for type 4; the outgassing term for type 6
    double b_term = 0.0;              // B* (1/earth radii), or the b term of types 4 and 6

    friend bool operator==(const TLEForceTerms&, const TLEForceTerms&) = default;
};

// A failure of reading or writing a two-line element set; the display text is the message.
struct InvalidTle {
    static constexpr std::string_view kind_name = "InvalidTle";
    std::string message;
    // The line of the set that holds the fault (1 or 2), so that a file reader can name it; 0 when
    // the fault lies in neither line alone (two lines that disagree) or outside the reader.
    std::uint8_t line = 0;
    void append_display(std::string& out) const { out += message; }
    void debug_fields(core::DebugTuple& fields) const { fields.field(message); }
    bool operator==(const InvalidTle&) const = default;
};
enum class TLEErrorKind : std::uint8_t { InvalidTle };
class TLEError : public core::ErrorFamily<TLEErrorKind, InvalidTle> {
public:
    using ErrorFamily::ErrorFamily;
};

// The epoch years the two year columns of line 1 name.
inline constexpr std::int32_t kFirstTleEpochYear = 1957;
inline constexpr std::int32_t kLastTleEpochYear = 2056;

struct TLE {
    std::string id;
    std::optional<std::string> name;
    std::uint32_t satellite_number = 0;
    core::Classification classification = core::Classification::Unclassified;
    std::string international_designator;
    std::uint8_t ephemeris_type = 0;
    std::uint32_t element_set_number = 0;
    std::uint32_t revolution_number = 0;
    // Epoch (UTC), the mean elements (km, rad; a from the mean motion), the gravitational
    // parameter of the set's theory and the theory itself. The mean motion is not stored:
    // `mean_motion(keplerian_state)` recomputes it.
    KeplerianState keplerian_state{};
    TLEForceTerms force_terms{};

    // Reads two lines of 68 or 69 columns (trailing blanks ignored, checksum unread) into a record with a fresh id,
    // refusing non-blank separators, values outside their fields (tle_ranges.hpp) with the field's message,
    // catalogue number 0 and two lines that carry different catalogue numbers.
    [[nodiscard]] static Result<TLE, TLEError> from_lines(std::string_view line1, std::string_view line2,
                                                         std::optional<std::string> name = std::nullopt);
    // The two 69-character lines with their checksums; fails for a satellite number outside the
    // five-column range (1..339999) and, line 1, for an epoch outside 1957 to 2056.
    [[nodiscard]] Result<std::string, TLEError> line1() const;
    [[nodiscard]] Result<std::string, TLEError> line2() const;

    friend bool operator==(const TLE&, const TLE&) = default;
};

// The kind of theory an ephemeris-type code selects: 0, 2, 3, 4 and 6 name their own kinds, every
// other code reads as MeanKozaiGP.
[[nodiscard]] constexpr KeplerianType keplerian_type_from_ephemeris_type(std::uint8_t code) noexcept {
    switch (code) {
        case 2: return KeplerianType::MeanBrouwerGP;
        case 3: return KeplerianType::MeanKozaiPPT3;
        case 4: return KeplerianType::MeanBrouwerXP;
        case 6: return KeplerianType::Osculating;
        default: return KeplerianType::MeanKozaiGP;
    }
}

// The Earth gravitational parameter (km^3/s^2) of the constant set a theory uses: WGS-72 for the
// GP and PPT3 kinds, EGM-96 for the XP theory and osculating elements.
[[nodiscard]] constexpr double theory_gravity_parameter(KeplerianType type) noexcept {
    switch (type) {
        case KeplerianType::MeanBrouwerXP:
        case KeplerianType::Osculating: return 398600.4415;
        default: return 398600.8;
    }
}

}  // namespace velunor::elements
