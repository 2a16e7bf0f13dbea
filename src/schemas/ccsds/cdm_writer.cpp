// CDM writing. Both encodings carry the same fields in the same order (CCSDS 508.0-B-1), so one
// walk over the record feeds either a KVN line sink or an XML tree sink; the sinks differ only in
// how a field, a comment and a section look.
#include <charconv>
#include <utility>
#include <vector>

#include "core/text_parse.hpp"
#include "schemas/ccsds/cdm.hpp"
#include "schemas/ccsds/cdm_keywords.hpp"
#include "schemas/ccsds/kvn_writer.hpp"
#include "schemas/ccsds/ndm_codes.hpp"
#include "schemas/ccsds/ndm_epoch.hpp"

namespace velunor::schemas::ccsds {
namespace {

using cdm::kKm2PerM2;
using cdm::kKmPerM;
using time::ModifiedJulianDate;
using UnitText = std::optional<std::string_view>;

// KVN: one line per field; sections are not marked, an empty line opens each object.
class KvnSink {
public:
    // In KVN the version is an ordinary line, the first one write_message emits; the XML sink
    // turns the same call into an attribute of the root.
    void version(std::string_view text) { writer_.write_text("CCSDS_CDM_VERS", text); }
    // Sections leave no trace in KVN. These two exist so that the shared walk compiles against
    // both sinks, and the fields written between them land flat, in call order.
    void open(std::string_view /*section*/) {}
    void close() {}
    void object_break() { writer_.raw("\n"); }
    void comment(std::string_view text) { writer_.write_comment(text); }
    void text(std::string_view keyword, std::string_view value) { writer_.write_text(keyword, value); }
    // Takes a value that is already in message units. One that needs a conversion is formatted by
    // metres() first and goes through number_text, so that its digits are not chosen a second time
    // here.
    void number(std::string_view keyword, double value, UnitText unit) {
        if (unit) {
            writer_.write_exp_with_unit(keyword, value, *unit);
        } else {
            writer_.write_exp(keyword, value);
        }
    }
    // The text is a finished number and is passed on untouched; without a unit it is laid out like
    // any text field.
    void number_text(std::string_view keyword, std::string_view text, UnitText unit) {
        if (unit) {
            writer_.write_number_with_unit(keyword, text, *unit);
        } else {
            writer_.write_text(keyword, text);
        }
    }
    void fixed(std::string_view keyword, double value, int decimals, std::string_view unit) {
        writer_.write_fixed_with_unit(keyword, value, decimals, unit);
    }

    // Consumes the sink, so it is called once and last, on a moved sink. The result can be an
    // error from the line writer, unlike XmlSink::finish, which gives a plain string.
    [[nodiscard]] Result<std::string, CcsdsError> finish() && {
        writer_.raw("\n");
        return std::move(writer_).finish();
    }

private:
    KvnWriter writer_;
};

// NDM/XML: a tree under <cdm>, one leaf per field, `units` attributes for the units.
class XmlSink {
public:
    // The root sits on the stack from the start, so version, leaf and the first close find an
    // element to work on. Its `id` is placed here, hence before the `version` attribute added
    // later.
    XmlSink() { open_.push_back(XmlElement{"cdm", {{"id", "CCSDS_CDM_VERS"}}, {}, {}}); }

    void version(std::string_view text) { open_.front().attributes.emplace_back("version", std::string(text)); }
    // The new element is not yet part of the tree: it lives only on the stack until close() hands
    // it to its parent.
    void open(std::string_view section) { open_.push_back(XmlElement{std::string(section), {}, {}, {}}); }
    // With cdm, body and segment on the stack, this moves segment into the children of body. The
    // element has to be moved out before pop_back destroys it, and only after the pop is back()
    // the parent. Each close needs its own open before it: closing the root would leave the stack
    // empty and back() undefined.
    void close() {
        XmlElement done = std::move(open_.back());
        open_.pop_back();
        open_.back().children.push_back(std::move(done));
    }
    // The segment elements already keep the objects apart, so nothing is added.
    void object_break() {}
    void comment(std::string_view text) { leaf(XmlElement::leaf("COMMENT", text)); }
    void text(std::string_view keyword, std::string_view value) { leaf(XmlElement::leaf(keyword, value)); }
    void number(std::string_view keyword, double value, UnitText unit) {
        leaf(XmlElement::leaf(keyword, format_exp(value), unit));
    }
    void number_text(std::string_view keyword, std::string_view text, UnitText unit) {
        leaf(XmlElement::leaf(keyword, text, unit));
    }
    void fixed(std::string_view keyword, double value, int decimals, std::string_view unit) {
        leaf(XmlElement::leaf(keyword, format_fixed(value, decimals), unit));
    }

    // Serialises the root alone, so every section must have been closed before: one still on the
    // stack would not be attached and would be absent from the text.
    [[nodiscard]] std::string finish() && {
        std::string out(xml::kProlog);
        xml::write_element(out, open_.front(), 0);
        return out;
    }

private:
    // Appends to the innermost open section, so the order of calls in the walk is the order of the
    // children.
    void leaf(XmlElement element) { open_.back().children.push_back(std::move(element)); }

    std::vector<XmlElement> open_;  // the root, then the sections being filled
};

// A km or km² value in the metres or m² the reader divides back by `scale`, in the fewest digits
// that read back to it.
std::string metres(double value, double scale) {
    // A stored 0.5 km with a scale of 1000 is offered as 500, and the callback shows the formatter
    // what a reader would get from a candidate text: 500 / 1000 = 0.5. The check is needed because
    // multiplying and then dividing can each round, so the shortest text for the product alone
    // might not return the stored double.
    return format_exp_reading_back(value, value * scale, [scale](double text) { return text / scale; });
}

// There is no error path here: check_epochs must have accepted the value before the walk starts.
template <class Sink>
void epoch(Sink& out, std::string_view keyword, const ModifiedJulianDate& value) {
    out.text(keyword, ndm::format_epoch(value));
}

// An absent value writes no line and no element, rather than an empty field. The other optional
// helpers below keep the same rule.
template <class Sink>
void optional_epoch(Sink& out, std::string_view keyword, const std::optional<ModifiedJulianDate>& value) {
    if (value) epoch(out, keyword, *value);
}

template <class Sink>
void optional_text(Sink& out, std::string_view keyword, const std::optional<std::string>& value) {
    if (value) out.text(keyword, *value);
}

// The default scale of 1 is for values stored in message units already, such as days and per cent;
// lengths and speeds stored in km pass kKmPerM.
template <class Sink>
void optional_number(Sink& out, std::string_view keyword, const std::optional<double>& value, UnitText unit,
                     double scale = 1.0) {
    if (value) out.number_text(keyword, metres(*value, scale), unit);
}

template <class Sink>
void optional_yes_no(Sink& out, std::string_view keyword, const std::optional<bool>& value) {
    if (value) out.text(keyword, *value ? "YES" : "NO");
}

template <class Sink>
void optional_count(Sink& out, std::string_view keyword, const std::optional<std::uint32_t>& value) {
    if (!value) return;
    // The largest 32-bit value, 4294967295, has ten digits, so to_chars cannot run out of room and
    // its error code is not looked at. It writes no terminating zero, which is why the length is
    // taken from the returned pointer.
    char digits[16];
    const auto end = std::to_chars(digits, digits + sizeof digits, *value).ptr;
    out.text(keyword, std::string_view(digits, static_cast<std::size_t>(end - digits)));
}

// A covariance row past the state block, in the message units it was read in.
template <class Sink, std::size_t N>
void covariance_row(Sink& out, const std::optional<std::array<double, N>>& row,
                    const std::array<cdm::KeywordUnit, N>& keywords) {
    // A row is written whole or not at all. The shared N ties the values to a keyword table of the
    // same length, so a row cannot be paired with a shorter or longer table.
    if (!row) return;
    // No scale is applied here, unlike the state block, whose cells go through metres(). Adding
    // one would change the numbers a reader gets back.
    for (std::size_t i = 0; i < N; ++i) out.number(keywords[i].keyword, (*row)[i], keywords[i].unit);
}

// Writes the part that describes the encounter rather than either object. It returns no status
// because nothing in it is refused: its epochs were checked before the walk. The sequence of calls
// is the field sequence of both encodings, so moving a line moves the field in each.
template <class Sink>
void write_relative(Sink& out, const CDMRelativeMetadata& relative) {
    out.open("relativeMetadataData");
    for (const std::string& comment : relative.comments) out.comment(comment);
    epoch(out, "TCA", relative.tca);
    out.number_text("MISS_DISTANCE", metres(relative.miss_distance, kKmPerM), "m");
    // Speeds take the same factor as lengths, since the second stays as it is: 14.5 km/s becomes
    // 14500 m/s.
    optional_number(out, "RELATIVE_SPEED", relative.relative_speed, "m/s", kKmPerM);
    // The section opens when either half is present, so XML gets no empty relativeStateVector.
    // Each half is then written as its three components or left out.
    if (relative.relative_position || relative.relative_velocity) {
        out.open("relativeStateVector");
        if (const auto& p = relative.relative_position) {
            out.number_text("RELATIVE_POSITION_R", metres((*p)[0], kKmPerM), "m");
            out.number_text("RELATIVE_POSITION_T", metres((*p)[1], kKmPerM), "m");
            out.number_text("RELATIVE_POSITION_N", metres((*p)[2], kKmPerM), "m");
        }
        if (const auto& v = relative.relative_velocity) {
            out.number_text("RELATIVE_VELOCITY_R", metres((*v)[0], kKmPerM), "m/s");
            out.number_text("RELATIVE_VELOCITY_T", metres((*v)[1], kKmPerM), "m/s");
            out.number_text("RELATIVE_VELOCITY_N", metres((*v)[2], kKmPerM), "m/s");
        }
        out.close();
    }
    optional_epoch(out, "START_SCREEN_PERIOD", relative.start_screen_period);
    optional_epoch(out, "STOP_SCREEN_PERIOD", relative.stop_screen_period);
    optional_text(out, "SCREEN_VOLUME_FRAME", relative.screen_volume_frame);
    optional_text(out, "SCREEN_VOLUME_SHAPE", relative.screen_volume_shape);
    optional_number(out, "SCREEN_VOLUME_X", relative.screen_volume_x, "m", kKmPerM);
    optional_number(out, "SCREEN_VOLUME_Y", relative.screen_volume_y, "m", kKmPerM);
    optional_number(out, "SCREEN_VOLUME_Z", relative.screen_volume_z, "m", kKmPerM);
    optional_epoch(out, "SCREEN_ENTRY_TIME", relative.screen_entry_time);
    optional_epoch(out, "SCREEN_EXIT_TIME", relative.screen_exit_time);
    // A probability has no dimension, so it carries no unit and keeps the default scale.
    optional_number(out, "COLLISION_PROBABILITY", relative.collision_probability, std::nullopt);
    optional_text(out, "COLLISION_PROBABILITY_METHOD", relative.collision_probability_method);
    out.close();
}

// A required text field must carry a value: an empty one writes a message its readers refuse. The
// record getters return copies, so an assignment to a field of `cdm.object1` changes nothing; the
// reason names the working form.
CcsdsError refused_value(std::string_view keyword, std::string_view value, std::string_view block,
                         std::string_view why) {
    std::string reason = std::string(why) + " (in " + std::string(block) + ")";
    // The hint is only for the object blocks, labelled OBJECT1 and OBJECT2. An error in the header
    // block ends after the reason itself.
    if (block.starts_with("OBJECT")) {
        std::string field(keyword);
        // The field name is the keyword in lower case: CATALOG_NAME in OBJECT1 gives "o =
        // cdm.object1; o.catalog_name = ...; cdm.object1 = o". This holds for the keywords passed
        // today; one whose field is named otherwise would produce a hint that does not work.
        for (char& c : field) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        std::string object(block);
        for (char& c : object) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        reason += "; set it on a copy and assign the copy back: o = cdm." + object + "; o." + field +
                  " = ...; cdm." + object + " = o";
    }
    return CcsdsError(
        InvalidValue{.keyword = std::string(keyword), .value = std::string(value), .reason = std::move(reason)});
}

// Succeeds at the first character that is neither a blank nor a tab, so an empty text and one of
// blanks alone both reach the error. A value with blanks around it passes and is not trimmed.
Status<CcsdsError> required_text(std::string_view keyword, std::string_view value, std::string_view block) {
    for (const char c : value) {
        if (c != ' ' && c != '\t') return Unit{};
    }
    return Err{refused_value(keyword, value, block, "a required value must not be empty")};
}

// The designator is the object's catalogue number, and no object has number 0: the element-set
// readers and writers refuse it, so a message naming it would name no object.
Status<CcsdsError> designator_names_an_object(std::string_view value, std::string_view block) {
    const std::string_view digits = core::trim_whitespace(value);
    // "0" and "00000" are refused while "00005" passes, as does a designator with letters, since
    // the text is not required to be numeric. An empty text passes here because required_text has
    // already dealt with it.
    if (digits.empty() || digits.find_first_not_of('0') != std::string_view::npos) return Unit{};
    return Err{refused_value("OBJECT_DESIGNATOR", value, block, "catalogue number 0 names no object")};
}

// Works in two phases: all that can fail is computed or checked, then the segment is written. A
// new check belongs in the first phase, before object_break.
template <class Sink>
Status<CcsdsError> write_object(Sink& out, std::string_view label, const CDMObjectData& object) {
    // Checked first, so that a failing object writes nothing of itself. A frame read from a message
    // is written back by the name it was read with. Otherwise the CDM names the Earth-fixed frame
    // "ITRF" alone (its REF_FRAME values are EME2000, GCRF and ITRF): the realisation the other
    // messages write would be refused by a reader that checks the value.
    const std::string_view name_read = object.reference_frame == core::ReferenceFrame::ITRF &&
                                               object.reference_frame_name.empty()
                                           ? std::string_view("ITRF")
                                           : std::string_view(object.reference_frame_name);
    auto frame = ndm::frame_name_as_read(object.reference_frame, name_read);
    if (!frame) return Err{std::move(frame).error()};
    // CDM 1.0 (the version written) names EME2000, GCRF and ITRF only: a peer refuses any other
    // REF_FRAME, so a state in another frame (TEME) must be converted before it is written.
    if (object.reference_frame != core::ReferenceFrame::J2000 && object.reference_frame != core::ReferenceFrame::GCRS &&
        object.reference_frame != core::ReferenceFrame::ITRF) {
        // The error quotes the name that would have been written, and the label tells which of the
        // two objects has to be converted.
        return Err{CcsdsError(InvalidValue{
            .keyword = "REF_FRAME",
            .value = *frame,
            .reason = "CDM version 1.0 allows EME2000, GCRF and ITRF only (in " + std::string(label) +
                      "); convert the state to one of them first"})};
    }
    // Only the first pair spells out its type: the list's element type is deduced from it and the
    // braced entries convert to it. The pointers avoid copying the strings. The first blank field
    // in this order is the one reported.
    for (const auto& [keyword, value] : {std::pair<std::string_view, const std::string*>{"OBJECT_DESIGNATOR",
                                                                                        &object.object_designator},
                                         {"CATALOG_NAME", &object.catalog_name},
                                         {"OBJECT_NAME", &object.object_name},
                                         {"INTERNATIONAL_DESIGNATOR", &object.international_designator},
                                         {"EPHEMERIS_NAME", &object.ephemeris_name}}) {
        if (auto checked = required_text(keyword, *value, label); !checked) return checked;
    }
    // Runs after the loop above, so a blank designator is reported as empty rather than judged as
    // a number.
    if (auto checked = designator_names_an_object(object.object_designator, label); !checked) return checked;
    // Taken this early because it can fail, although its values are written only after the state
    // vector.
    auto triangle = ndm::covariance_lower_triangle(object.covariance);
    if (!triangle) return Err{std::move(triangle).error()};

    // From here on nothing returns early, so each open below reaches its close and the XML stack
    // is balanced when the function ends.
    out.object_break();
    out.open("segment");
    out.open("metadata");
    for (const std::string& comment : object.comments) out.comment(comment);
    // The label is both the value of this field and the block name in the error messages above.
    out.text("OBJECT", label);
    out.text("OBJECT_DESIGNATOR", object.object_designator);
    out.text("CATALOG_NAME", object.catalog_name);
    out.text("OBJECT_NAME", object.object_name);
    out.text("INTERNATIONAL_DESIGNATOR", object.international_designator);
    optional_text(out, "OBJECT_TYPE", object.object_type);
    optional_text(out, "OPERATOR_CONTACT_POSITION", object.operator_contact_position);
    optional_text(out, "OPERATOR_ORGANIZATION", object.operator_organization);
    optional_text(out, "OPERATOR_PHONE", object.operator_phone);
    optional_text(out, "OPERATOR_EMAIL", object.operator_email);
    out.text("EPHEMERIS_NAME", object.ephemeris_name);
    out.text("COVARIANCE_METHOD", name(object.covariance_method));
    out.text("MANEUVERABLE", name(object.maneuverable));
    optional_text(out, "ORBIT_CENTER", object.orbit_center);
    out.text("REF_FRAME", *frame);
    optional_text(out, "GRAVITY_MODEL", object.gravity_model);
    optional_text(out, "ATMOSPHERIC_MODEL", object.atmospheric_model);
    optional_text(out, "N_BODY_PERTURBATIONS", object.n_body_perturbations);
    optional_yes_no(out, "SOLAR_RAD_PRESSURE", object.solar_rad_pressure);
    optional_yes_no(out, "EARTH_TIDES", object.earth_tides);
    optional_yes_no(out, "INTRACK_THRUST", object.intrack_thrust);
    out.close();

    out.open("data");
    if (const auto& od = object.od_parameters) {
        out.open("odParameters");
        optional_epoch(out, "TIME_LASTOB_START", od->time_lastob_start);
        optional_epoch(out, "TIME_LASTOB_END", od->time_lastob_end);
        optional_number(out, "RECOMMENDED_OD_SPAN", od->recommended_od_span, "d");
        optional_number(out, "ACTUAL_OD_SPAN", od->actual_od_span, "d");
        optional_count(out, "OBS_AVAILABLE", od->obs_available);
        optional_count(out, "OBS_USED", od->obs_used);
        optional_count(out, "TRACKS_AVAILABLE", od->tracks_available);
        optional_count(out, "TRACKS_USED", od->tracks_used);
        optional_number(out, "RESIDUALS_ACCEPTED", od->residuals_accepted, "%");
        optional_number(out, "WEIGHTED_RMS", od->weighted_rms, std::nullopt);
        out.close();
    }
    if (const auto& extra = object.additional_parameters) {
        out.open("additionalParameters");
        // The pointers pair with kAdditionalKeywords by index alone, so swapping two of them would
        // put a value under another field's keyword without a compile error. The array takes its
        // size from the table: if the table grows without a new entry here, the last pointers are
        // null and the loop below dereferences them.
        const std::array<const std::optional<double>*, cdm::kAdditionalKeywords.size()> fields = {
            &extra->area_pc,           &extra->area_drg,          &extra->area_srp,
            &extra->mass,              &extra->cd_area_over_mass, &extra->cr_area_over_mass,
            &extra->thrust_acceleration, &extra->sedr};
        for (std::size_t i = 0; i < fields.size(); ++i) {
            optional_number(out, cdm::kAdditionalKeywords[i].keyword, *fields[i], cdm::kAdditionalKeywords[i].unit);
        }
        out.close();
    }

    out.open("stateVector");
    const auto& position = object.state.position.inner;
    const auto velocity = object.state.velocity.value_or(elements::CartesianVector{}).inner;
    // The state is written as stored, without the metre conversion of the relative state, and with
    // a fixed number of decimals: digits past kPositionDecimals are not kept.
    for (std::size_t i = 0; i < 3; ++i) {
        out.fixed(cdm::kStateKeywords[i].keyword, position[i], cdm::kPositionDecimals, cdm::kStateKeywords[i].unit);
    }
    // Position and velocity share one keyword table: entries 0 to 2 are the position and 3 to 5
    // the velocity, so i = 0 takes entry 3 here.
    for (std::size_t i = 0; i < 3; ++i) {
        out.fixed(cdm::kStateKeywords[i + 3].keyword, velocity[i], cdm::kVelocityDecimals,
                  cdm::kStateKeywords[i + 3].unit);
    }
    out.close();

    out.open("covarianceMatrix");
    // The triangle and the keyword table are matched by index, so their orders must agree. One
    // factor serves every cell, velocity cells included, because each is a product of two km-based
    // quantities and seconds do not change: 0.000004 km² becomes 4 m².
    for (std::size_t i = 0; i < triangle->size(); ++i) {
        out.number_text(cdm::kCovarianceKeywords[i].keyword, metres((*triangle)[i], kKm2PerM2),
                        cdm::kCovarianceKeywords[i].unit);
    }
    covariance_row(out, object.covariance_rows.drag, cdm::kDragRowKeywords);
    covariance_row(out, object.covariance_rows.srp, cdm::kSrpRowKeywords);
    covariance_row(out, object.covariance_rows.thrust, cdm::kThrustRowKeywords);
    out.close();
    out.close();  // data
    out.close();  // segment
    return Unit{};
}

// A failure can leave the sink half filled with sections still open, for instance with all of
// OBJECT1 written when OBJECT2 is refused. The caller must then drop the sink and not call finish
// on it.
template <class Sink>
Status<CcsdsError> write_message(Sink& out, const CDM& cdm) {
    out.version(cdm.header.message_version);
    out.open("header");
    for (const std::string& comment : cdm.header.comments) out.comment(comment);
    epoch(out, "CREATION_DATE", cdm.header.creation_date);
    out.text("ORIGINATOR", cdm.header.originator);
    optional_text(out, "MESSAGE_FOR", cdm.header.message_for);
    out.text("MESSAGE_ID", cdm.header.message_id);
    out.close();
    out.open("body");
    write_relative(out, cdm.relative_metadata);
    if (auto written = write_object(out, "OBJECT1", cdm.object1); !written) return written;
    if (auto written = write_object(out, "OBJECT2", cdm.object2); !written) return written;
    out.close();
    return Unit{};
}

// Every epoch the message writes, checked before anything is.
Status<CcsdsError> check_epochs(const CDM& cdm) {
    using Field = std::pair<const std::optional<ModifiedJulianDate>*, std::string_view>;
    const CDMRelativeMetadata& relative = cdm.relative_metadata;
    // The creation date and TCA are not optional, so they are checked directly and ahead of the
    // others; the first epoch that fails is the one reported.
    if (auto checked = ndm::check_writable(cdm.header.creation_date, "CREATION_DATE"); !checked) return checked;
    if (auto checked = ndm::check_writable(relative.tca, "TCA"); !checked) return checked;
    // Each optional epoch the walk writes needs an entry here, since epoch() cannot report a
    // failure. The pointers refer into `cdm`, which outlives this list.
    std::vector<Field> fields = {{&relative.start_screen_period, "START_SCREEN_PERIOD"},
                                 {&relative.stop_screen_period, "STOP_SCREEN_PERIOD"},
                                 {&relative.screen_entry_time, "SCREEN_ENTRY_TIME"},
                                 {&relative.screen_exit_time, "SCREEN_EXIT_TIME"}};
    for (const CDMObjectData* object : {&cdm.object1, &cdm.object2}) {
        if (const auto& od = object->od_parameters) {
            fields.emplace_back(&od->time_lastob_start, "TIME_LASTOB_START");
            fields.emplace_back(&od->time_lastob_end, "TIME_LASTOB_END");
        }
    }
    for (const auto& [epoch, keyword] : fields) {
        // The first star follows the pointer and the second looks into the optional, so absent
        // epochs are skipped.
        if (!*epoch) continue;
        if (auto checked = ndm::check_writable(**epoch, keyword); !checked) return checked;
    }
    return Unit{};
}

// Both texts are written whether or not they hold anything, so blank ones have to be stopped
// before the walk.
Status<CcsdsError> check_header(const CDMHeader& header) {
    if (auto checked = required_text("ORIGINATOR", header.originator, "header"); !checked) return checked;
    return required_text("MESSAGE_ID", header.message_id, "header");
}

}  // namespace

// Errors surface in a fixed order: epochs, then header texts, then OBJECT1 and OBJECT2 inside the
// walk, and last whatever the line writer reports on finishing.
Result<std::string, CcsdsError> CDM::to_kvn() const {
    if (auto checked = check_epochs(*this); !checked) return Err{std::move(checked).error()};
    if (auto checked = check_header(header); !checked) return Err{std::move(checked).error()};
    KvnSink sink;
    if (auto written = write_message(sink, *this); !written) return Err{std::move(written).error()};
    return std::move(sink).finish();
}

// Runs the same checks and the same walk as to_kvn, so a check added to one of the two should be
// added to the other. The finished string becomes a successful Result on return.
Result<std::string, CcsdsError> CDM::to_xml() const {
    if (auto checked = check_epochs(*this); !checked) return Err{std::move(checked).error()};
    if (auto checked = check_header(header); !checked) return Err{std::move(checked).error()};
    XmlSink sink;
    if (auto written = write_message(sink, *this); !written) return Err{std::move(written).error()};
    return std::move(sink).finish();
}

}  // namespace velunor::schemas::ccsds
