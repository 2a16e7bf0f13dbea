// The Orbit Mean-Elements Message: one set of SGP4 or SGP4-XP mean elements with the catalog
// metadata that names the object, and optionally the element set's catalog and force-model terms,
// a covariance and user-defined parameters. The records hold radians for the angles although the
// message texts carry degrees; the readers and writers convert at the text boundary.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/classification.hpp"
#include "core/record_fields.hpp"
#include "core/reference_frame.hpp"
#include "core/result.hpp"
#include "elements/covariance_matrix.hpp"
#include "elements/tle/tle.hpp"
#include "schemas/ccsds/ccsds_error.hpp"
#include "schemas/ccsds/kvn.hpp"
#include "schemas/ccsds/ndm_header.hpp"
#include "schemas/ccsds/xml.hpp"
#include "schemas/ccsds_tokens.hpp"
#include "time/modified_julian_date.hpp"
#include "time/time_system.hpp"

namespace velunor::schemas::ccsds {

// Identity, frame, time system and theory of the element set.
struct OMMMetadata {
    std::vector<std::string> comments;  // every comment after the header, in order
    std::string object_name;
    std::string object_id;    // COSPAR designator as written ("1998-067A"); not checked
    std::string center_name;  // as written; only EARTH (any case) converts to a TLE
    core::ReferenceFrame reference_frame = core::ReferenceFrame::TEME;
    // REF_FRAME as read, written back while it still names reference_frame; empty when built in code.
    std::string reference_frame_name;
    time::TimeSystem time_system = time::TimeSystem::UTC;
    MeanElementTheory mean_element_theory = MeanElementTheory::SGP4;

    bool operator==(const OMMMetadata&) const = default;
};

// The mean elements at epoch. Exactly one of `mean_motion` and `semi_major_axis` is present in a
// message the readers accept.
struct OMMMeanElements {
    time::ModifiedJulianDate epoch{};      // in the metadata time system
    std::optional<double> mean_motion;     // rev/day
    std::optional<double> semi_major_axis; // km
    double eccentricity = 0.0;
    double inclination = 0.0;              // rad
    double ascending_node = 0.0;           // rad
    double argument_of_periapsis = 0.0;    // rad
    double mean_anomaly = 0.0;             // rad
    std::optional<double> gm;              // km^3/s^2

    bool operator==(const OMMMeanElements&) const = default;
};

// The catalog and force-model terms of the element set, in the units the message text carries.
struct OMMTLEParameters {
    // 0 or 2: SGP4; 4: SGP4-XP. Absent when the message has no EPHEMERIS_TYPE: it is then not
    // written, and to_tle takes the type of the theory (0 for SGP4, 4 for SGP4-XP).
    std::optional<std::uint8_t> ephemeris_type;
    core::Classification classification = core::Classification::Unclassified;
    std::uint32_t norad_cat_id = 0;
    std::uint32_t element_set_no = 0;
    std::uint32_t rev_at_epoch = 0;
    std::optional<double> bstar;            // 1/earth radii (SGP4)
    std::optional<double> bterm;            // m^2/kg (SGP4-XP)
    double mean_motion_dot = 0.0;           // rev/day^2, carried for round trips
    std::optional<double> mean_motion_ddot; // rev/day^3 (SGP4)
    std::optional<double> agom;             // m^2/kg (SGP4-XP)

    bool operator==(const OMMTLEParameters&) const = default;
};

struct OMM {
    NDMHeader header;
    OMMMetadata metadata;
    OMMMeanElements mean_elements;
    std::optional<OMMTLEParameters> tle_parameters;
    std::optional<estimation::CovarianceMatrix> covariance;  // 6x6 over [x, y, z, ẋ, ẏ, ż], km based
    std::string covariance_frame_name;  // COV_REF_FRAME as read, written back while it names the frame
    std::vector<std::pair<std::string, std::string>> user_defined;  // keyword with its prefix, value as read

    // Reading: the KVN text, the NDM/XML text, or either (XML when the first character after any
    // byte-order marks and white space is '<').
    [[nodiscard]] static Result<OMM, CcsdsError> from_kvn(std::string_view text);
    [[nodiscard]] static Result<OMM, CcsdsError> from_xml(std::string_view text);
    [[nodiscard]] static Result<OMM, CcsdsError> from_str_any(std::string_view text);

    // The message of an element set: Earth-centred, TEME, UTC, with the set's catalog and drag
    // terms. It cannot fail.
    [[nodiscard]] static OMM from_tle(const elements::TLE& tle, const NDMHeader& header);

    // Writing: the KVN text ending in a line feed; the root element of the XML document, and the
    // document's text (the prolog line, then the tree from depth 0).
    [[nodiscard]] Result<std::string, CcsdsError> to_kvn() const;
    [[nodiscard]] Result<XmlElement, CcsdsError> to_xml() const;
    [[nodiscard]] Result<std::string, CcsdsError> to_xml_text() const;

    // The element set at the message epoch, for Earth-centred TEME/UTC messages with TLE parameters
    // and a mean motion, of ephemeris type 0 or 2 with theory SGP4, or 4 with SGP4-XP.
    [[nodiscard]] Result<elements::TLE, CcsdsError> to_tle() const;

    bool operator==(const OMM&) const = default;
};

namespace omm {

// A failure of one of the error kinds, as the error of any result.
template <class Kind>
[[nodiscard]] Err<CcsdsError> fail(Kind kind) {
    return Err{CcsdsError(std::move(kind))};
}

// The keywords of the covariance's 21 values: its lower triangle, row by row, over
// [x, y, z, x_dot, y_dot, z_dot].
inline constexpr std::string_view kCovarianceKeywords[21] = {
    "CX_X",         "CY_X",         "CY_Y",         "CZ_X",         "CZ_Y",         "CZ_Z",     "CX_DOT_X",
    "CX_DOT_Y",     "CX_DOT_Z",     "CX_DOT_X_DOT", "CY_DOT_X",     "CY_DOT_Y",     "CY_DOT_Z", "CY_DOT_X_DOT",
    "CY_DOT_Y_DOT", "CZ_DOT_X",     "CZ_DOT_Y",     "CZ_DOT_Z",     "CZ_DOT_X_DOT", "CZ_DOT_Y_DOT", "CZ_DOT_Z_DOT"};

// The message of a list of lines, from the KVN tokenizer or laid out from an XML document.
[[nodiscard]] Result<OMM, CcsdsError> read_tokens(std::span<const kvn::KvnLine> lines);

// The covariance block, absent when the map has no COV_REF_FRAME.
[[nodiscard]] Result<std::optional<estimation::CovarianceMatrix>, CcsdsError> read_covariance(
    const kvn::KvnKeywordMap& map);

// SGP4 ("SGP4", "SGP/SGP4") or SGP4-XP ("SGP4-XP", "SGP4XP"), ignoring surrounding white space and
// letter case.
[[nodiscard]] Result<MeanElementTheory, CcsdsError> parse_mean_element_theory(std::string_view text);

// The two-line element form of a COSPAR designator: 1998-067A gives 98067A; any other text is
// trimmed and kept.
[[nodiscard]] std::string tle_international_designator(std::string_view object_id);

// The COSPAR form of a two-line element designator: 98067A gives 1998-067A (years below 57 are in
// the 2000s); any other text is trimmed and kept.
[[nodiscard]] std::string cospar_designator(std::string_view international_designator);

}  // namespace omm

}  // namespace velunor::schemas::ccsds

template <>
struct velunor::core::RecordFields<velunor::schemas::ccsds::OMMMetadata> {
    using R = velunor::schemas::ccsds::OMMMetadata;
    static constexpr std::string_view name = "OMMMetadata";
    static constexpr std::tuple fields{
        field("comments", &R::comments, "``COMMENT`` lines of the metadata block."),
        field("object_name", &R::object_name, "``OBJECT_NAME``, the spacecraft name."),
        field("object_id", &R::object_id, "``OBJECT_ID``, the international designator (e.g. \"1998-067A\")."),
        field("center_name", &R::center_name, "``CENTER_NAME``; only EARTH converts to a TLE."),
        field("reference_frame", &R::reference_frame, "``REF_FRAME``; TEME for SGP4 elements."),
        field("time_system", &R::time_system, "``TIME_SYSTEM`` of the epoch."),
        field("mean_element_theory", &R::mean_element_theory, "``MEAN_ELEMENT_THEORY``: SGP4 or SGP4-XP."),
    };
};

template <>
struct velunor::core::RecordFields<velunor::schemas::ccsds::OMMMeanElements> {
    using R = velunor::schemas::ccsds::OMMMeanElements;
    static constexpr std::string_view name = "OMMMeanElements";
    static constexpr std::tuple fields{
        field("epoch", &R::epoch, "``EPOCH``, in the metadata time system."),
        field("mean_motion", &R::mean_motion, "``MEAN_MOTION`` [rev/day], or None."),
        field("semi_major_axis", &R::semi_major_axis, "``SEMI_MAJOR_AXIS`` [km], or None."),
        field("eccentricity", &R::eccentricity, "``ECCENTRICITY``, in [0, 1)."),
        field("inclination", &R::inclination, "``INCLINATION`` [rad]."),
        field("ascending_node", &R::ascending_node, "``RA_OF_ASC_NODE`` [rad]."),
        field("argument_of_periapsis", &R::argument_of_periapsis, "``ARG_OF_PERICENTER`` [rad]."),
        field("mean_anomaly", &R::mean_anomaly, "``MEAN_ANOMALY`` [rad]."),
        field("gm", &R::gm, "``GM`` [km³/s²], or None."),
    };
};

template <>
struct velunor::core::RecordFields<velunor::schemas::ccsds::OMMTLEParameters> {
    using R = velunor::schemas::ccsds::OMMTLEParameters;
    static constexpr std::string_view name = "OMMTLEParameters";
    static constexpr std::tuple fields{
        field("ephemeris_type", &R::ephemeris_type, "``EPHEMERIS_TYPE``: 0 or 2 for SGP4, 4 for SGP4-XP; None when the message has none."),
        field("classification", &R::classification, "``CLASSIFICATION_TYPE`` (U, C or S)."),
        field("norad_cat_id", &R::norad_cat_id, "``NORAD_CAT_ID``."),
        field("element_set_no", &R::element_set_no, "``ELEMENT_SET_NO``."),
        field("rev_at_epoch", &R::rev_at_epoch, "``REV_AT_EPOCH``."),
        field("bstar", &R::bstar, "``BSTAR`` [1/earth radii], the SGP4 drag term, or None."),
        field("bterm", &R::bterm, "``BTERM`` [m²/kg], the SGP4-XP drag term, or None."),
        field("mean_motion_dot", &R::mean_motion_dot,
              "``MEAN_MOTION_DOT`` [rev/day²]; carried for round trips, propagation does not read it."),
        field("mean_motion_ddot", &R::mean_motion_ddot, "``MEAN_MOTION_DDOT`` [rev/day³] (SGP4), or None."),
        field("agom", &R::agom, "``AGOM`` [m²/kg] (SGP4-XP), or None."),
    };
};

template <>
struct velunor::core::RecordFields<velunor::schemas::ccsds::OMM> {
    using R = velunor::schemas::ccsds::OMM;
    static constexpr std::string_view name = "OMM";
    static constexpr std::tuple fields{
        field("header", &R::header, "The common ODM header."),
        field("metadata", &R::metadata, "Object identity, frame, time system and theory."),
        field("mean_elements", &R::mean_elements, "The mean elements at epoch."),
        field("tle_parameters", &R::tle_parameters, "SGP4/SGP4-XP catalog and force-model parameters, or None."),
        field("covariance", &R::covariance, "The 6x6 covariance [km, km/s], or None."),
        field("user_defined", &R::user_defined,
              "``USER_DEFINED_*`` keywords with their values, in order; each keyword keeps its prefix."),
    };
};
