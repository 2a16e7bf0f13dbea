// The conversions between an OMM and a two-line element set.
#include <bit>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "core/float_text.hpp"
#include "core/text_parse.hpp"
#include "elements/keplerian.hpp"
#include "elements/tle/mean_motion.hpp"
#include "elements/tle/tle_format.hpp"
#include "elements/tle/tle_parser.hpp"
#include "elements/tle/tle_ranges.hpp"
#include "eop/calendar.hpp"
#include "schemas/ccsds/ndm_epoch.hpp"
#include "schemas/ccsds/omm.hpp"

namespace velunor::schemas::ccsds {
using omm::fail;

namespace {

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

constexpr double kRangeDegreesPerRadian = 57.29577951308232;

// The first value of the message that a two-line element set cannot hold, as the OMM keyword that
// carries it, its value in the message's units and the field's requirement.
std::optional<InvalidValue> tle_range_failure(const OMMMeanElements& elements, const OMMTLEParameters& parameters,
                                              bool xp_theory) {
    using elements::TLEField;
    struct Check {
        std::string_view keyword;
        std::string_view field;
        TLEField kind;
        double value;
    };
    const Check checks[] = {
        {"MEAN_MOTION", "mean motion", TLEField::MeanMotion, *elements.mean_motion},
        {"ECCENTRICITY", "eccentricity", TLEField::Eccentricity, elements.eccentricity},
        {"INCLINATION", "inclination", TLEField::Inclination, elements.inclination * kRangeDegreesPerRadian},
        {"RA_OF_ASC_NODE", "ascending node", TLEField::AscendingNode, elements.ascending_node * kRangeDegreesPerRadian},
        {"ARG_OF_PERICENTER", "argument of periapsis", TLEField::ArgumentOfPeriapsis,
         elements.argument_of_periapsis * kRangeDegreesPerRadian},
        {"MEAN_ANOMALY", "mean anomaly", TLEField::MeanAnomaly, elements.mean_anomaly * kRangeDegreesPerRadian},
        {"MEAN_MOTION_DOT", "mean motion dot", TLEField::MeanMotionDot, parameters.mean_motion_dot},
        // Only the terms of the message's theory go into the element set.
        {xp_theory ? "BTERM" : "BSTAR", "b term", TLEField::ExponentTerm,
         (xp_theory ? parameters.bterm : parameters.bstar).value_or(0.0)},
        {xp_theory ? "AGOM" : "MEAN_MOTION_DDOT", xp_theory ? "agom" : "mean motion dot dot", TLEField::ExponentTerm,
         (xp_theory ? parameters.agom : parameters.mean_motion_ddot).value_or(0.0)},
    };
    for (const Check& check : checks) {
        if (const auto requirement = elements::tle_range_violation(check.kind, check.value)) {
            // Twelve digits: the angles pass through radians and back, which can add a last-bit tail.
            return InvalidValue{std::string(check.keyword), fmt::format("{:.12g}", check.value),
                                "TLE " + std::string(check.field) + " must be " + std::string(*requirement)};
        }
    }
    return std::nullopt;
}

// The first of the epoch, catalogue number and designator that line 1 cannot carry: the epoch's
// two year digits name 1957 to 2056 only (2090 would read back as 1990), the five number columns
// 1 to 339999, and the designator columns ASCII (a character cut at column 17 is no text).
std::optional<InvalidValue> tle_identity_failure(const time::ModifiedJulianDate& epoch, std::uint32_t norad_cat_id,
                                                 std::string_view object_id) {
    const std::int64_t year = time::to_calendar_components(epoch).year;
    if (year < elements::kFirstTleEpochYear || year > elements::kLastTleEpochYear) {
        return InvalidValue{"EPOCH", ndm::format_epoch(epoch),
                            fmt::format("a TLE epoch must be within {} to {}", elements::kFirstTleEpochYear,
                                        elements::kLastTleEpochYear)};
    }
    if (norad_cat_id == 0 || norad_cat_id > 339'999) {
        return InvalidValue{"NORAD_CAT_ID", std::to_string(norad_cat_id),
                            "a TLE catalogue number must be within 1 to 339999"};
    }
    for (const char c : object_id) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            return InvalidValue{"OBJECT_ID", std::string(object_id), "a TLE international designator must be ASCII"};
        }
    }
    return std::nullopt;
}

bool is_earth(std::string_view name) {
    constexpr std::string_view kEarth = "earth";
    if (name.size() != kEarth.size()) return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        char c = name[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != kEarth[i]) return false;
    }
    return true;
}

bool same_bits(double a, double b) { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); }

// The mean motion an element set holds, in the digits its line 2 writes (8 decimals) when those
// read back to its semi-major axis: the set keeps the axis, and the mean motion recomputed from
// it carries a last-bit tail (14.983414309999999 for "14.98341431").
double mean_motion_digits(const elements::KeplerianState& state) {
    const double computed = elements::mean_motion(state);
    const auto written = core::parse_f64(fmt::format("{:.8f}", computed));
    if (!written) return computed;
    const auto axis = elements::semi_major_axis_from_mean_motion(*written, state.mu);
    return axis && same_bits(*axis, state.keplerian_elements.semi_major_axis) ? *written : computed;
}

// A term of an implied-decimal exponent field (" 34312-3") as the nearest double to its digits.
// The element-set reader builds it as mantissa x 1e-5 x 10^e, which lands off that double
// (3.4312000000000004E-4); a value that is exactly what the reader makes of its own field is
// replaced by the decimal of the same digits, any other value is kept as it is.
double exponent_field_digits(double held) {
    const std::string field = elements::format_tle_exponent_field(held);
    const auto as_read = elements::parse_tle_exponent_field(field, 1, field.size(), "term");
    if (!as_read || !same_bits(*as_read, held)) return held;
    std::string digits = field[0] == '-' ? "-0." : "0.";
    digits += field.substr(1, 5);
    digits += 'e';
    digits += field.substr(6);
    const auto decimal = core::parse_f64(digits);
    return decimal ? *decimal : held;
}

// The eccentricity of line 2 ("0006991", digits x 1e-7) as the nearest double to its decimal
// 0.0006991. The element-set reader multiplies the digits by 1e-7, which lands off that double
// (0.0006990999999999999); a value that is exactly what the reader makes of its own digits, and
// whose decimal writes the same digits back, is replaced by that decimal, any other is kept.
double eccentricity_digits(double held) {
    constexpr double kDigitsPerUnit = 10'000'000.0;
    const double digits = std::round(held * kDigitsPerUnit);
    if (!(digits >= 0.0 && digits < kDigitsPerUnit) || !same_bits(digits * 1e-7, held)) return held;
    // Both operands are exact, so the quotient is the correctly rounded decimal.
    const double decimal = digits / kDigitsPerUnit;
    return std::round(decimal * kDigitsPerUnit) == digits ? decimal : held;
}

}  // namespace

namespace omm {

std::string tle_international_designator(std::string_view object_id) {
    const auto dash = object_id.find('-');
    if (dash == 4 && is_ascii_digit(object_id[0]) && is_ascii_digit(object_id[1]) && is_ascii_digit(object_id[2]) &&
        is_ascii_digit(object_id[3])) {
        std::string designator(object_id.substr(2, 2));
        designator += object_id.substr(5);
        return designator;
    }
    return std::string(core::trim_whitespace(object_id));
}

std::string cospar_designator(std::string_view international_designator) {
    const std::string_view trimmed = core::trim_whitespace(international_designator);
    if (trimmed.size() >= 3 && is_ascii_digit(trimmed[0]) && is_ascii_digit(trimmed[1])) {
        const int yy = (trimmed[0] - '0') * 10 + (trimmed[1] - '0');
        const int year = yy < 57 ? 2000 + yy : 1900 + yy;
        std::string designator = std::to_string(year);
        designator += '-';
        designator += trimmed.substr(2);
        return designator;
    }
    return std::string(trimmed);
}

}  // namespace omm

OMM OMM::from_tle(const elements::TLE& tle, const NDMHeader& header) {
    const bool xp = tle.ephemeris_type == 4;
    const elements::KeplerianElements& elements = tle.keplerian_state.keplerian_elements;

    OMM omm;
    omm.header = header;
    omm.metadata.object_name = tle.name ? *tle.name : std::to_string(tle.satellite_number);
    omm.metadata.object_id = omm::cospar_designator(tle.international_designator);
    omm.metadata.center_name = "EARTH";
    omm.metadata.reference_frame = core::ReferenceFrame::TEME;
    omm.metadata.time_system = time::TimeSystem::UTC;
    omm.metadata.mean_element_theory = xp ? MeanElementTheory::SGP4XP : MeanElementTheory::SGP4;

    omm.mean_elements.epoch = tle.keplerian_state.epoch;
    omm.mean_elements.mean_motion = mean_motion_digits(tle.keplerian_state);
    omm.mean_elements.eccentricity = eccentricity_digits(elements.eccentricity);
    omm.mean_elements.inclination = elements.inclination;
    omm.mean_elements.ascending_node = elements.ascending_node;
    omm.mean_elements.argument_of_periapsis = elements.argument_of_periapsis;
    omm.mean_elements.mean_anomaly = elements.mean_anomaly;

    OMMTLEParameters& parameters = omm.tle_parameters.emplace();
    parameters.ephemeris_type = tle.ephemeris_type;
    parameters.classification = tle.classification;
    parameters.norad_cat_id = tle.satellite_number;
    parameters.element_set_no = tle.element_set_number;
    parameters.rev_at_epoch = tle.revolution_number;
    parameters.mean_motion_dot = tle.force_terms.mean_motion_dot;
    if (xp) {
        parameters.bterm = exponent_field_digits(tle.force_terms.b_term);
        if (tle.force_terms.agom) parameters.agom = exponent_field_digits(*tle.force_terms.agom);
    } else {
        parameters.bstar = exponent_field_digits(tle.force_terms.b_term);
        parameters.mean_motion_ddot = exponent_field_digits(tle.force_terms.mean_motion_dot_dot);
    }
    return omm;
}

Result<elements::TLE, CcsdsError> OMM::to_tle() const {
    if (!tle_parameters) return fail(MissingField{"NORAD_CAT_ID", "omm tle parameters"});
    if (!is_earth(metadata.center_name)) return fail(UnsupportedCenter{metadata.center_name});
    if (metadata.reference_frame != core::ReferenceFrame::TEME) {
        return fail(UnsupportedReferenceFrame{std::string(core::variant_name(metadata.reference_frame))});
    }
    if (metadata.time_system != time::TimeSystem::UTC) {
        return fail(UnsupportedTimeSystem{time::variant_name(metadata.time_system)});
    }
    if (!mean_elements.mean_motion) {
        return fail(InvalidValue{"MEAN_MOTION", "<absent>",
                                       "to_tle requires MEAN_MOTION; semi-major-axis-only OMM is unsupported"});
    }
    const OMMTLEParameters& parameters = *tle_parameters;
    const bool xp_theory = metadata.mean_element_theory == MeanElementTheory::SGP4XP;
    // A message without EPHEMERIS_TYPE has the type of its theory.
    const std::uint8_t ephemeris_type = parameters.ephemeris_type.value_or(xp_theory ? 4 : 0);
    elements::KeplerianType kind{};
    switch (ephemeris_type) {
        case 0: kind = elements::KeplerianType::MeanKozaiGP; break;
        case 2: kind = elements::KeplerianType::MeanBrouwerGP; break;
        case 4: kind = elements::KeplerianType::MeanBrouwerXP; break;
        default:
            return fail(InvalidValue{"EPHEMERIS_TYPE", std::to_string(ephemeris_type),
                                           "to_tle supports ephemeris types 0, 2, and 4"});
    }
    const double mu = elements::theory_gravity_parameter(kind);
    const double mean_motion = *mean_elements.mean_motion;
    auto semi_major_axis = elements::semi_major_axis_from_mean_motion(mean_motion, mu);
    if (!semi_major_axis) {
        return fail(
            InvalidValue{"MEAN_MOTION", core::float_display(mean_motion), std::move(semi_major_axis).error()});
    }
    // The theory picks the force terms below and the ephemeris type the propagator that reads
    // them, so they must name the same one: SGP4-XP with type 0 would hand BTERM to SGP4 as B*.
    // Checked after every other refusal, so a message refused before keeps its error.
    if (xp_theory != (ephemeris_type == 4)) {
        return fail(InvalidValue{"EPHEMERIS_TYPE", std::to_string(ephemeris_type),
                                 "ephemeris type " + std::to_string(ephemeris_type) +
                                     " does not match MEAN_ELEMENT_THEORY " +
                                     std::string(schemas::name(metadata.mean_element_theory))});
    }

    // Last of all: a value the element set's lines cannot carry (an inclination past 180 degrees,
    // a non-finite term) would be written into them as something else.
    if (auto failure = tle_range_failure(mean_elements, parameters, xp_theory)) return fail(std::move(*failure));
    if (auto failure = tle_identity_failure(mean_elements.epoch, parameters.norad_cat_id, metadata.object_id)) {
        return fail(std::move(*failure));
    }

    elements::TLE tle;
    tle.id = std::to_string(parameters.norad_cat_id);
    tle.name = metadata.object_name;
    tle.satellite_number = parameters.norad_cat_id;
    tle.classification = parameters.classification;
    tle.international_designator = omm::tle_international_designator(metadata.object_id);
    tle.ephemeris_type = ephemeris_type;
    tle.element_set_number = parameters.element_set_no;
    tle.revolution_number = parameters.rev_at_epoch;

    elements::KeplerianState& state = tle.keplerian_state;
    state.epoch = mean_elements.epoch;
    state.mu = mu;
    state.keplerian_type = kind;
    state.keplerian_elements.semi_major_axis = *semi_major_axis;
    state.keplerian_elements.eccentricity = mean_elements.eccentricity;
    state.keplerian_elements.inclination = mean_elements.inclination;
    state.keplerian_elements.ascending_node = mean_elements.ascending_node;
    state.keplerian_elements.argument_of_periapsis = mean_elements.argument_of_periapsis;
    state.keplerian_elements.mean_anomaly = mean_elements.mean_anomaly;

    tle.force_terms.mean_motion_dot = parameters.mean_motion_dot;
    if (xp_theory) {
        tle.force_terms.b_term = parameters.bterm.value_or(0.0);
        tle.force_terms.mean_motion_dot_dot = 0.0;
        tle.force_terms.agom = parameters.agom.value_or(0.0);
    } else {
        tle.force_terms.b_term = parameters.bstar.value_or(0.0);
        tle.force_terms.mean_motion_dot_dot = parameters.mean_motion_ddot.value_or(0.0);
        tle.force_terms.agom = std::nullopt;
    }
    return tle;
}

}  // namespace velunor::schemas::ccsds
