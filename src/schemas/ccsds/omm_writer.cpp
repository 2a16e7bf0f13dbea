// Writing an OMM as KVN text and as the element tree of its NDM/XML document.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "schemas/ccsds/kvn_writer.hpp"
#include "schemas/ccsds/ndm_codes.hpp"
#include "schemas/ccsds/ndm_epoch.hpp"
#include "schemas/ccsds/omm.hpp"
#include "schemas/ccsds/xml.hpp"

namespace velunor::schemas::ccsds {
namespace {

// Only proposes the degree value whose digits are tried. Whether those digits suffice is judged
// with the factor below, so the two constants need not be exact inverses in floating point.
constexpr double kDegreesPerRadian = 57.29577951308232;
// Has to stay the very double the reader multiplies by: angle_text accepts a digit count by
// testing this product, and with another factor it would accept text that reads back to different
// radians.
constexpr double kReadRadiansPerDegree = 0.017453292519943295;  // the OMM reader's factor

// An angle in the fewest degree digits (at least 8 decimals) that read back to its radians.
std::string angle_text(double radians) {
    // The lambda repeats the reader's conversion, so candidates are compared in radians, the
    // stored unit, and not in degrees.
    return format_fixed_reading_back(radians, radians * kDegreesPerRadian, 8,
                                     [](double degrees) { return degrees * kReadRadiansPerDegree; });
}


std::string_view classification_letter(core::Classification classification) {
    switch (classification) {
        case core::Classification::Confidential: return "C";
        case core::Classification::Secret: return "S";
        // Leaves the switch for the shared return, so a value outside the enumerators also gives
        // "U" and no path ends without a result.
        case core::Classification::Unclassified: break;
    }
    return "U";
}

// Stripped by to_xml alone, where the element name already says it; to_kvn writes the keyword
// whole.
constexpr std::string_view kUserDefinedPrefix = "USER_DEFINED_";

constexpr std::int64_t kNanosecondsPerMicrosecond = 1000;

// An OMM epoch as NDM text to the microsecond, rounded to the nearest one (a half rounds up, and a
// day's last half-microsecond carries into the next day). An element set's epoch has no finer
// digit, and readers of OMMs such as python-sgp4's take at most six fraction digits.
time::ModifiedJulianDate to_microsecond(const time::ModifiedJulianDate& epoch) {
    // Canonical first, so the nanoseconds of the day are never negative.
    const auto canonical = time::ModifiedJulianDate::from_parts(epoch.days, epoch.nanoseconds, epoch.time_system);
    // Adding half a microsecond before the truncating division rounds to nearest: 1,499 ns gives
    // 1,999 / 1,000 = 1 and 1,500 ns gives 2. This holds only for non-negative input, because
    // division truncates toward zero: -1,400 ns would give -900 / 1,000 = 0 instead of -1.
    const std::int64_t microseconds =
        (canonical.nanoseconds + kNanosecondsPerMicrosecond / 2) / kNanosecondsPerMicrosecond;
    // A second pass through from_parts is needed because rounding can fill the day:
    // 86,399,999,999,500 ns becomes 86,400,000,000 microseconds, a whole day, which must become
    // day + 1 with zero nanoseconds.
    return time::ModifiedJulianDate::from_parts(canonical.days, microseconds * kNanosecondsPerMicrosecond,
                                                canonical.time_system);
}

// Applies the same rounding as check_epochs, so the value that passed the check is the value that
// gets formatted.
std::string format_epoch_to_microsecond(const time::ModifiedJulianDate& epoch) {
    return ndm::format_epoch(to_microsecond(epoch));
}

// The two epochs as they will be written, checked before anything is.
Status<CcsdsError> check_epochs(const NDMHeader& header, const OMMMeanElements& mean_elements) {
    if (header.creation_date) {
        // The rounded epoch is checked, not the stored one, since the carry can move it into the
        // next day and that is the day written. The keyword is passed along to name the epoch
        // concerned.
        if (auto checked = ndm::check_writable(to_microsecond(*header.creation_date), "CREATION_DATE"); !checked) {
            return checked;
        }
    }
    return ndm::check_writable(to_microsecond(mean_elements.epoch), "EPOCH");
}

// CREATION_DATE as read: empty when the message left it empty.
std::string creation_date_text(const NDMHeader& header) {
    // An absent date gives empty text, not a missing entry: both writers emit CREATION_DATE
    // unconditionally, and in XML text it ends up as `<CREATION_DATE/>`.
    return header.creation_date ? format_epoch_to_microsecond(*header.creation_date) : std::string();
}

// An element that holds only children.
XmlElement container(std::string_view name) {
    XmlElement element;
    element.name = name;
    return element;
}

}  // namespace

// Writes top to bottom into one local KvnWriter. Each step that can fail returns at once, and the
// text built so far goes with the writer, so a caller gets either the whole message or an error.
Result<std::string, CcsdsError> OMM::to_kvn() const {
    // Has to come before any epoch is formatted: format_epoch_to_microsecond returns a plain
    // string and has no way to report a failure.
    if (auto checked = check_epochs(header, mean_elements); !checked) return Err{std::move(checked).error()};
    KvnWriter out;
    out.write_text("CCSDS_OMM_VERS", header.message_version);
    for (const std::string& comment : header.comments) out.write_comment(comment);
    out.write_text("CREATION_DATE", creation_date_text(header));
    out.write_text("ORIGINATOR", header.originator);
    if (header.message_id) out.write_text("MESSAGE_ID", *header.message_id);
    if (header.classification) out.write_text("CLASSIFICATION", *header.classification);

    out.raw("\nMETA_START");
    for (const std::string& comment : metadata.comments) out.write_comment(comment);
    out.write_text("OBJECT_NAME", metadata.object_name);
    out.write_text("OBJECT_ID", metadata.object_id);
    out.write_text("CENTER_NAME", metadata.center_name);
    // Takes both the frame value and the name kept beside it, and can fail, so the result is
    // tested before it is dereferenced for REF_FRAME.
    auto frame = ndm::frame_name_as_read(metadata.reference_frame, metadata.reference_frame_name);
    if (!frame) return Err{std::move(frame).error()};
    out.write_text("REF_FRAME", *frame);
    out.write_text("TIME_SYSTEM", time::name(metadata.time_system));
    out.write_text("MEAN_ELEMENT_THEORY", schemas::name(metadata.mean_element_theory));
    out.raw("\nMETA_STOP");

    out.write_text("EPOCH", format_epoch_to_microsecond(mean_elements.epoch));
    // Semi-major axis and mean motion are tested separately: a message holding both keeps both,
    // and an absent one leaves no keyword behind. The decimals requested here, 6 and 8, are
    // repeated in to_xml; change them together or the two forms will carry different digits.
    if (mean_elements.semi_major_axis) {
        out.write_fixed_with_unit("SEMI_MAJOR_AXIS", *mean_elements.semi_major_axis, 6, "km");
    }
    if (mean_elements.mean_motion) out.write_fixed_with_unit("MEAN_MOTION", *mean_elements.mean_motion, 8, "rev/day");
    // Limited to eight decimals with no read-back test, unlike the angles below: 0.0006703 becomes
    // 0.00067030, and digits past the eighth are lost.
    out.write_text("ECCENTRICITY", format_fixed(mean_elements.eccentricity, 8));
    // The angles are held in radians and written in degrees. angle_text has already chosen the
    // digits, so the finished text is handed over instead of a number and a precision.
    out.write_number_with_unit("INCLINATION", angle_text(mean_elements.inclination), "deg");
    out.write_number_with_unit("RA_OF_ASC_NODE", angle_text(mean_elements.ascending_node), "deg");
    out.write_number_with_unit("ARG_OF_PERICENTER", angle_text(mean_elements.argument_of_periapsis), "deg");
    out.write_number_with_unit("MEAN_ANOMALY", angle_text(mean_elements.mean_anomaly), "deg");
    if (mean_elements.gm) out.write_fixed_with_unit("GM", *mean_elements.gm, 8, "km**3/s**2");

    // The whole group depends on one optional. Inside it, the fields with their own test are left
    // out when absent, while the others are written even when they are zero.
    if (tle_parameters) {
        const OMMTLEParameters& p = *tle_parameters;
        if (p.ephemeris_type) out.write_text("EPHEMERIS_TYPE", std::to_string(*p.ephemeris_type));
        out.write_text("CLASSIFICATION_TYPE", classification_letter(p.classification));
        out.write_text("NORAD_CAT_ID", std::to_string(p.norad_cat_id));
        out.write_text("ELEMENT_SET_NO", std::to_string(p.element_set_no));
        out.write_text("REV_AT_EPOCH", std::to_string(p.rev_at_epoch));
        if (p.bstar) out.write_exp_with_unit("BSTAR", *p.bstar, "1/ER");
        if (p.bterm) out.write_exp_with_unit("BTERM", *p.bterm, "m**2/kg");
        out.write_exp_with_unit("MEAN_MOTION_DOT", p.mean_motion_dot, "rev/day**2");
        if (p.mean_motion_ddot) out.write_exp_with_unit("MEAN_MOTION_DDOT", *p.mean_motion_ddot, "rev/day**3");
        if (p.agom) out.write_exp_with_unit("AGOM", *p.agom, "m**2/kg");
    }

    if (covariance) {
        auto frame_label = ndm::covariance_frame_name_as_read(covariance->covariance_type, covariance_frame_name);
        if (!frame_label) return Err{std::move(frame_label).error()};
        // Fetched and tested before the first covariance line. The loop below pairs keywords and
        // values purely by index, so the triangle must hold a value for each keyword, in the order
        // of kCovarianceKeywords.
        auto values = ndm::covariance_lower_triangle(*covariance);
        if (!values) return Err{std::move(values).error()};
        out.write_text("COV_REF_FRAME", *frame_label);
        for (std::size_t k = 0; k < std::size(omm::kCovarianceKeywords); ++k) {
            out.write_exp(omm::kCovarianceKeywords[k], (*values)[k]);
        }
    }

    // Keywords go out exactly as stored, in the container's own order, with nothing added or
    // removed.
    for (const auto& [keyword, value] : user_defined) out.write_text(keyword, value);
    out.raw("\n");
    // The writer is given up here, so nothing may be written to it afterwards.
    return std::move(out).finish();
}

// Builds the same content as to_kvn, but as separate subtrees that are moved into their parents
// once filled. Texts are stored unescaped, because escaping happens when the tree is written. A
// field added to one of the two methods normally needs its counterpart in the other.
Result<XmlElement, CcsdsError> OMM::to_xml() const {
    if (auto checked = check_epochs(header, mean_elements); !checked) return Err{std::move(checked).error()};
    XmlElement header_element = container("header");
    // Refers into header_element, so it may be used only until that element is moved into the root
    // at the end. The references to the other groups' children have the same limit.
    auto& head = header_element.children;
    // The schema's order: a schema-validating reader refuses CLASSIFICATION anywhere but before
    // CREATION_DATE (KVN readers take the keywords in any order).
    for (const std::string& comment : header.comments) head.push_back(XmlElement::leaf("COMMENT", comment));
    if (header.classification) head.push_back(XmlElement::leaf("CLASSIFICATION", *header.classification));
    head.push_back(XmlElement::leaf("CREATION_DATE", creation_date_text(header)));
    head.push_back(XmlElement::leaf("ORIGINATOR", header.originator));
    if (header.message_id) head.push_back(XmlElement::leaf("MESSAGE_ID", *header.message_id));

    XmlElement metadata_element = container("metadata");
    auto& meta = metadata_element.children;
    for (const std::string& comment : metadata.comments) meta.push_back(XmlElement::leaf("COMMENT", comment));
    meta.push_back(XmlElement::leaf("OBJECT_NAME", metadata.object_name));
    meta.push_back(XmlElement::leaf("OBJECT_ID", metadata.object_id));
    meta.push_back(XmlElement::leaf("CENTER_NAME", metadata.center_name));
    auto frame = ndm::frame_name_as_read(metadata.reference_frame, metadata.reference_frame_name);
    if (!frame) return Err{std::move(frame).error()};
    meta.push_back(XmlElement::leaf("REF_FRAME", *frame));
    meta.push_back(XmlElement::leaf("TIME_SYSTEM", time::name(metadata.time_system)));
    meta.push_back(XmlElement::leaf("MEAN_ELEMENT_THEORY", schemas::name(metadata.mean_element_theory)));

    // Collects up to four groups in a fixed order: mean elements, TLE parameters, covariance and
    // user-defined parameters. Only the first is unconditional.
    XmlElement data_element = container("data");
    XmlElement elements_element = container("meanElements");
    auto& el = elements_element.children;
    el.push_back(XmlElement::leaf("EPOCH", format_epoch_to_microsecond(mean_elements.epoch)));
    if (mean_elements.semi_major_axis) {
        el.push_back(XmlElement::leaf("SEMI_MAJOR_AXIS", format_fixed(*mean_elements.semi_major_axis, 6), "km"));
    }
    if (mean_elements.mean_motion) {
        el.push_back(XmlElement::leaf("MEAN_MOTION", format_fixed(*mean_elements.mean_motion, 8), "rev/day"));
    }
    el.push_back(XmlElement::leaf("ECCENTRICITY", format_fixed(mean_elements.eccentricity, 8)));
    const auto angle = [](double radians) { return angle_text(radians); };
    el.push_back(XmlElement::leaf("INCLINATION", angle(mean_elements.inclination), "deg"));
    el.push_back(XmlElement::leaf("RA_OF_ASC_NODE", angle(mean_elements.ascending_node), "deg"));
    el.push_back(XmlElement::leaf("ARG_OF_PERICENTER", angle(mean_elements.argument_of_periapsis), "deg"));
    el.push_back(XmlElement::leaf("MEAN_ANOMALY", angle(mean_elements.mean_anomaly), "deg"));
    if (mean_elements.gm) el.push_back(XmlElement::leaf("GM", format_fixed(*mean_elements.gm, 8), "km**3/s**2"));
    // From here on the reference to its children must not be used, since the element has been
    // moved away.
    data_element.children.push_back(std::move(elements_element));

    if (tle_parameters) {
        const OMMTLEParameters& p = *tle_parameters;
        XmlElement tle_element = container("tleParameters");
        auto& t = tle_element.children;
        if (p.ephemeris_type) t.push_back(XmlElement::leaf("EPHEMERIS_TYPE", std::to_string(*p.ephemeris_type)));
        t.push_back(XmlElement::leaf("CLASSIFICATION_TYPE", classification_letter(p.classification)));
        t.push_back(XmlElement::leaf("NORAD_CAT_ID", std::to_string(p.norad_cat_id)));
        t.push_back(XmlElement::leaf("ELEMENT_SET_NO", std::to_string(p.element_set_no)));
        t.push_back(XmlElement::leaf("REV_AT_EPOCH", std::to_string(p.rev_at_epoch)));
        if (p.bstar) t.push_back(XmlElement::leaf("BSTAR", format_exp(*p.bstar), "1/ER"));
        if (p.bterm) t.push_back(XmlElement::leaf("BTERM", format_exp(*p.bterm), "m**2/kg"));
        t.push_back(XmlElement::leaf("MEAN_MOTION_DOT", format_exp(p.mean_motion_dot), "rev/day**2"));
        if (p.mean_motion_ddot) {
            t.push_back(XmlElement::leaf("MEAN_MOTION_DDOT", format_exp(*p.mean_motion_ddot), "rev/day**3"));
        }
        if (p.agom) t.push_back(XmlElement::leaf("AGOM", format_exp(*p.agom), "m**2/kg"));
        data_element.children.push_back(std::move(tle_element));
    }

    if (covariance) {
        auto frame_label = ndm::covariance_frame_name_as_read(covariance->covariance_type, covariance_frame_name);
        if (!frame_label) return Err{std::move(frame_label).error()};
        auto values = ndm::covariance_lower_triangle(*covariance);
        if (!values) return Err{std::move(values).error()};
        XmlElement covariance_element = container("covarianceMatrix");
        covariance_element.children.push_back(XmlElement::leaf("COV_REF_FRAME", *frame_label));
        for (std::size_t k = 0; k < std::size(omm::kCovarianceKeywords); ++k) {
            // Paired by index as in to_kvn, and written without a units attribute, just as the KVN
            // lines carry no unit.
            covariance_element.children.push_back(
                XmlElement::leaf(omm::kCovarianceKeywords[k], format_exp((*values)[k])));
        }
        data_element.children.push_back(std::move(covariance_element));
    }

    // Without this test a message with no such parameters would gain an empty group element.
    if (!user_defined.empty()) {
        XmlElement user_element = container("userDefinedParameters");
        for (const auto& [keyword, value] : user_defined) {
            std::string_view parameter = keyword;
            // USER_DEFINED_OWNER becomes the parameter OWNER; a keyword without the prefix is kept
            // whole. Only the view is shortened, so the stored keyword stays untouched.
            if (parameter.starts_with(kUserDefinedPrefix)) parameter.remove_prefix(kUserDefinedPrefix.size());
            XmlElement parameter_element = XmlElement::leaf("USER_DEFINED", value);
            parameter_element.attributes.emplace_back("parameter", std::string(parameter));
            user_element.children.push_back(std::move(parameter_element));
        }
        data_element.children.push_back(std::move(user_element));
    }

    // Assembled from the inside out, because each push moves a finished element: a child added to
    // segment after its move into body would not reach the tree.
    XmlElement segment = container("segment");
    segment.children.push_back(std::move(metadata_element));
    segment.children.push_back(std::move(data_element));
    XmlElement body = container("body");
    body.children.push_back(std::move(segment));
    XmlElement root = container("omm");
    // The keyword that opens the KVN form becomes the id here, and its value becomes the version
    // attribute.
    root.attributes.emplace_back("id", "CCSDS_OMM_VERS");
    root.attributes.emplace_back("version", header.message_version);
    root.children.push_back(std::move(header_element));
    root.children.push_back(std::move(body));
    return root;
}

Result<std::string, CcsdsError> OMM::to_xml_text() const {
    auto root = to_xml();
    if (!root) return Err{std::move(root).error()};
    std::string text(xml::kProlog);
    // Depth 0 puts the root at the left margin; the prolog already ends in a line feed, so the
    // root starts on its own line.
    xml::write_element(text, *root, 0);
    return text;
}

}  // namespace velunor::schemas::ccsds
