// The Conjunction Data Message: one header, the relative metadata of one conjunction and exactly
// two object blocks, read from and written to KVN and NDM/XML, or built from two states.
//
//   auto cdm = CDM::from_str_any(text);     // KVN or XML, recognised by the first character
//   std::string kvn = cdm->to_kvn().value();
//
// The records hold the library's units (km, km/s, km², km²/s, km²/s²). The message carries metres
// for the relative geometry, the screening volume and the covariance: the readers divide by 1000
// (10⁶ for covariance entries) and the writers multiply back. The OD and additional parameter
// blocks keep the message units. Every epoch the readers produce is in UTC.
//
// Units written in brackets (or in an XML `units` attribute) are checked against the message unit
// of their keyword, ignoring ASCII case; a missing unit passes. The writers emit every present
// field in the keyword order of CCSDS 508.0-B-1, states in fixed form (6 decimals of km, 9 of
// km/s) and everything else in the seven-digit exponent form.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/reference_frame.hpp"
#include "core/result.hpp"
#include "elements/cartesian.hpp"
#include "elements/covariance_matrix.hpp"
#include "schemas/ccsds/ccsds_error.hpp"
#include "schemas/ccsds/kvn.hpp"
#include "schemas/ccsds/xml.hpp"
#include "schemas/ccsds_tokens.hpp"
#include "time/modified_julian_date.hpp"

namespace velunor::schemas::ccsds {

using RtnTriple = std::array<double, 3>;  // radial, transverse, normal

struct CDMHeader {
    std::vector<std::string> comments;
    std::string message_version;              // CCSDS_CDM_VERS; the readers accept "1.0" only
    time::ModifiedJulianDate creation_date;   // CREATION_DATE
    std::string originator;                   // ORIGINATOR
    std::optional<std::string> message_for;   // MESSAGE_FOR
    std::string message_id;                   // MESSAGE_ID

    bool operator==(const CDMHeader&) const = default;
};

// The conjunction geometry. Relative vectors are in object 1's RTN axes. The screening fields are
// written between the relative vectors and the probability, as CCSDS 508.0 orders them.
struct CDMRelativeMetadata {
    std::vector<std::string> comments;
    time::ModifiedJulianDate tca;
    double miss_distance = 0.0;                      // km
    std::optional<double> relative_speed;            // km/s
    std::optional<RtnTriple> relative_position;      // km
    std::optional<RtnTriple> relative_velocity;      // km/s
    std::optional<time::ModifiedJulianDate> start_screen_period;
    std::optional<time::ModifiedJulianDate> stop_screen_period;
    std::optional<std::string> screen_volume_frame;
    std::optional<std::string> screen_volume_shape;
    std::optional<double> screen_volume_x;           // km
    std::optional<double> screen_volume_y;           // km
    std::optional<double> screen_volume_z;           // km
    std::optional<time::ModifiedJulianDate> screen_entry_time;
    std::optional<time::ModifiedJulianDate> screen_exit_time;
    std::optional<double> collision_probability;     // no range enforced
    std::optional<std::string> collision_probability_method;

    bool operator==(const CDMRelativeMetadata&) const = default;
};

// Orbit-determination parameters of one object, in message units (days, percent). Published
// messages fill unknown values with NaN: a count read so is absent, a number keeps its NaN and is
// written back as NaN.
struct CDMODParameters {
    std::optional<time::ModifiedJulianDate> time_lastob_start;
    std::optional<time::ModifiedJulianDate> time_lastob_end;
    std::optional<double> recommended_od_span;
    std::optional<double> actual_od_span;
    std::optional<std::uint32_t> obs_available;
    std::optional<std::uint32_t> obs_used;
    std::optional<std::uint32_t> tracks_available;
    std::optional<std::uint32_t> tracks_used;
    std::optional<double> residuals_accepted;
    std::optional<double> weighted_rms;

    bool operator==(const CDMODParameters&) const = default;
};

// Object properties in metre-based message units.
struct CDMAdditionalParameters {
    std::optional<double> area_pc;
    std::optional<double> area_drg;  // m², kept from the message and written back
    std::optional<double> area_srp;  // m², likewise
    std::optional<double> mass;      // kg, likewise
    std::optional<double> cd_area_over_mass;
    std::optional<double> cr_area_over_mass;
    std::optional<double> thrust_acceleration;
    std::optional<double> sedr;

    bool operator==(const CDMAdditionalParameters&) const = default;
};

// The covariance rows past the 6x6 state block: the drag, solar-pressure and thrust parameters,
// each row over R, T, N, RDOT, TDOT, NDOT and the parameters before it (CDRG_R .. CDRG_DRG,
// CSRP_R .. CSRP_SRP, CTHR_R .. CTHR_THR), in message units as read, nothing converted. A row is
// present when the message gave it, with all its entries.
struct CDMCovarianceRows {
    std::optional<std::array<double, 7>> drag;
    std::optional<std::array<double, 8>> srp;
    std::optional<std::array<double, 9>> thrust;

    bool operator==(const CDMCovarianceRows&) const = default;
};

struct CDMObjectData {
    std::vector<std::string> comments;
    std::string object_designator;
    std::string catalog_name;
    std::string object_name;
    std::string international_designator;
    std::optional<std::string> object_type;
    // The operator's contact, kept from the message and written back around OPERATOR_ORGANIZATION.
    std::optional<std::string> operator_contact_position;
    std::optional<std::string> operator_organization;
    std::optional<std::string> operator_phone;
    std::optional<std::string> operator_email;
    std::string ephemeris_name;
    CDMCovarianceMethod covariance_method = CDMCovarianceMethod::Calculated;
    CDMManeuverable maneuverable = CDMManeuverable::NotApplicable;
    core::ReferenceFrame reference_frame = core::ReferenceFrame::TEME;
    // REF_FRAME as read, written back while it still names reference_frame; empty when built in code.
    std::string reference_frame_name;
    // ORBIT_CENTER as read (written before REF_FRAME); absent when built in code.
    std::optional<std::string> orbit_center;
    // The force model of the object's orbit determination, written after REF_FRAME.
    std::optional<std::string> gravity_model;
    std::optional<std::string> atmospheric_model;
    std::optional<std::string> n_body_perturbations;
    std::optional<bool> solar_rad_pressure;
    std::optional<bool> earth_tides;
    std::optional<bool> intrack_thrust;
    // Written before the state, OD parameters first. A block present with every field absent
    // writes no line in KVN (and an empty element in XML), so it reads back absent.
    std::optional<CDMODParameters> od_parameters;
    std::optional<CDMAdditionalParameters> additional_parameters;
    elements::CartesianState state;           // at TCA, in reference_frame; km, km/s
    estimation::CovarianceMatrix covariance;  // 6x6 Relative (RTN); km², km²/s, km²/s²
    CDMCovarianceRows covariance_rows;        // written after the 6x6 block

    bool operator==(const CDMObjectData&) const = default;
};

struct CDM {
    CDMHeader header;
    CDMRelativeMetadata relative_metadata;
    CDMObjectData object1;
    CDMObjectData object2;

    // KVN text: the lines of kvn::tokenize, then cdm::message_from_lines.
    [[nodiscard]] static Result<CDM, CcsdsError> from_kvn(std::string_view text);
    // NDM/XML text, laid out as KVN lines for the same builder. The root is the message element
    // or an <ndm> around exactly one <cdm>; elements marked nil="true" are absent.
    [[nodiscard]] static Result<CDM, CcsdsError> from_xml(std::string_view text);
    // Either encoding: after byte-order marks and white space, `<` means XML, anything else KVN.
    [[nodiscard]] static Result<CDM, CcsdsError> from_str_any(std::string_view text);

    // A message for two states at TCA in one frame (TEME, ITRF, J2000 or GCRS), each with its
    // covariance brought into its own RTN axes; the object metadata gets neutral defaults.
    // Refused as InvalidValue: a non-finite state or covariance value ("value must be finite"), a
    // state epoch more than 1 ms from TCA, and a probability that is not finite or not in [0, 1].
    [[nodiscard]] static Result<CDM, CcsdsError> from_conjunction(
        const CDMHeader& header, const time::ModifiedJulianDate& tca, const elements::CartesianState& state1,
        const elements::CartesianState& state2, const estimation::CovarianceMatrix& covariance1,
        const estimation::CovarianceMatrix& covariance2, std::optional<double> collision_probability);

    // The message text, ending with a line feed. Fails for an object frame without a CCSDS label
    // (PEF, RIC) or a covariance smaller than 6x6.
    [[nodiscard]] Result<std::string, CcsdsError> to_kvn() const;
    [[nodiscard]] Result<std::string, CcsdsError> to_xml() const;

    bool operator==(const CDM&) const = default;
};

namespace cdm {

// The message builder over the lines of either encoding. Comments go where CCSDS 508.0 places
// them: those before the last header keyword (and before TCA) to the header, the others of the
// first section to the relative metadata, and comments that run up to an OBJECT line to that
// object.
[[nodiscard]] Result<CDM, CcsdsError> message_from_lines(std::span<const kvn::KvnLine> lines);

// One object block (its leading comments and the lines from its OBJECT line on); the TCA dates
// the state.
[[nodiscard]] Result<CDMObjectData, CcsdsError> read_object(std::span<const kvn::KvnLine> lines,
                                                            const time::ModifiedJulianDate& tca);

[[nodiscard]] Result<std::optional<CDMODParameters>, CcsdsError> read_od_parameters(const kvn::KvnKeywordMap& map);
[[nodiscard]] Result<std::optional<CDMAdditionalParameters>, CcsdsError> read_additional_parameters(
    const kvn::KvnKeywordMap& map);

// An object block with neutral metadata around a state and an RTN covariance; the designator,
// name and international designator are left empty for the caller to fill.
[[nodiscard]] CDMObjectData object_from_state(const elements::CartesianState& state,
                                              estimation::CovarianceMatrix covariance);

}  // namespace cdm
}  // namespace velunor::schemas::ccsds
