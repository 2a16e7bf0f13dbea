// The conjunction data message classes: CDM and its five blocks. Every object owns its record; a
// read returns a new object holding a copy and a write copies the value in, so a block read from
// a message changes the message only when it is assigned back.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bindings/elements/elements_classes.hpp"
#include "bindings/enums/cdm_covariance_method.hpp"
#include "bindings/enums/cdm_maneuverable.hpp"
#include "bindings/enums/reference_frame.hpp"
#include "bindings/estimation/covariance_classes.hpp"
#include "bindings/glue/bind.hpp"
#include "bindings/glue/checked_values.hpp"
#include "bindings/schemas/cdm_classes.hpp"
#include "bindings/time/time_classes.hpp"
#include "schemas/ccsds/message_file.hpp"

namespace velunor::bindings {
namespace {
namespace schemas_cdm_local {

using schemas::ccsds::CcsdsError;
using schemas::ccsds::CDM;
using schemas::ccsds::CDMAdditionalParameters;
using schemas::ccsds::CDMHeader;
using schemas::ccsds::CDMObjectData;
using schemas::ccsds::CDMODParameters;
using schemas::ccsds::CDMRelativeMetadata;
using schemas::ccsds::FrameTransform;
using time::ModifiedJulianDate;

// ---- CDMHeader -------------------------------------------------------------------------------

CDMHeader make_header(std::string message_version, const ModifiedJulianDate& creation_date, std::string originator,
                      std::string message_id, Omittable<std::vector<std::string>> comments,
                      std::optional<std::string> message_for) {
    // The braces fill the record by member position, which differs from the parameter order:
    // comments come first and message_for stands before message_id. Version, originator and id are
    // all strings, so exchanging two of them would still compile and put text under the wrong
    // keyword. Omitted comments become an empty list, and the moves hand over the caller's strings
    // without a second copy.
    return CDMHeader{std::move(comments.value).value_or(std::vector<std::string>{}),
                     std::move(message_version),
                     creation_date,
                     std::move(originator),
                     std::move(message_for),
                     std::move(message_id)};
}

// Shared by the header, relative metadata and object tables; the OD and additional blocks have no
// comments attribute.
constexpr const char* kCommentsDoc = "``COMMENT`` lines.";

using H = Bind<CDMHeader>;
// message_version and creation_date have getters but no setters, so Python can choose them only
// through the constructor. The signature text is written by hand and must follow the parameters of
// make_header in name and order; its "comments=..." marks an argument that may be left out, which
// is why make_header takes it as Omittable.
const ClassItem kHeaderItems[] = {
    H::constructor<&make_header,
                   "(message_version, creation_date, originator, message_id, comments=..., message_for=None)">(),
    H::getter<&CDMHeader::comments>("comments", kCommentsDoc),
    H::setter<&CDMHeader::comments, "comments">("comments"),
    H::getter<&CDMHeader::message_version>("message_version",
                                           "``CCSDS_CDM_VERS`` value, verbatim (e.g. ``\"1.0\"``)."),
    H::getter<&CDMHeader::creation_date>("creation_date", "``CREATION_DATE`` [UTC]."),
    H::getter<&CDMHeader::originator>("originator", "``ORIGINATOR``."),
    H::setter<&CDMHeader::originator, "originator">("originator"),
    H::getter<&CDMHeader::message_for>("message_for", "``MESSAGE_FOR``, or ``None``."),
    H::setter<&CDMHeader::message_for, "message_for">("message_for"),
    H::getter<&CDMHeader::message_id>("message_id", "``MESSAGE_ID``."),
    H::setter<&CDMHeader::message_id, "message_id">("message_id"),
};

// ---- CDMRelativeMetadata ---------------------------------------------------------------------

using R = Bind<CDMRelativeMetadata>;
// There is no constructor here, so Python gets such a block by reading it from a message. The
// geometry has getters only, since it was computed or parsed together with the states. The
// probability goes through a Fraction check: 0, 1 and 1e-4 are accepted, 1.5 and NaN are refused.
// Its method is a separate plain field, so changing the probability leaves the old method name in
// place until that is set too.
const ClassItem kRelativeItems[] = {
    R::getter<&CDMRelativeMetadata::comments>("comments", kCommentsDoc),
    R::setter<&CDMRelativeMetadata::comments, "comments">("comments"),
    R::getter<&CDMRelativeMetadata::tca>("tca", "``TCA`` [UTC]."),
    R::getter<&CDMRelativeMetadata::miss_distance>("miss_distance", "``MISS_DISTANCE`` [km]."),
    R::getter<&CDMRelativeMetadata::relative_speed>("relative_speed", "``RELATIVE_SPEED`` [km/s], or ``None``."),
    R::getter<&CDMRelativeMetadata::collision_probability>(
        "collision_probability", "``COLLISION_PROBABILITY`` [dimensionless; 0..1], or ``None``."),
    R::setter<&checked_set<&CDMRelativeMetadata::collision_probability, "collision_probability", ValueRule::Fraction>>(
        "collision_probability"),
    R::getter<&CDMRelativeMetadata::collision_probability_method>(
        "collision_probability_method", "``COLLISION_PROBABILITY_METHOD``, or ``None``."),
    R::setter<&CDMRelativeMetadata::collision_probability_method>("collision_probability_method"),
};

// ---- CDMObjectData ---------------------------------------------------------------------------

using O = Bind<CDMObjectData>;
// State, covariance and reference frame are read-only because they belong together: the covariance
// is expressed in the RTN axes of this very state. The nested blocks are copies as well, so
// changing one takes two assignments back: read o from cdm.object1 and od from o.od_parameters,
// set od.obs_used, then assign od to o.od_parameters and o to cdm.object1. If the block is None,
// start from a new CDMODParameters(). Required texts left empty are refused only when the message
// is written.
const ClassItem kObjectItems[] = {
    O::getter<&CDMObjectData::comments>("comments", kCommentsDoc),
    O::setter<&CDMObjectData::comments>("comments"),
    O::getter<&CDMObjectData::object_designator>("object_designator", "``OBJECT_DESIGNATOR``."),
    O::setter<&CDMObjectData::object_designator>("object_designator"),
    O::getter<&CDMObjectData::catalog_name>("catalog_name", "``CATALOG_NAME``."),
    O::setter<&CDMObjectData::catalog_name>("catalog_name"),
    O::getter<&CDMObjectData::object_name>("object_name", "``OBJECT_NAME``."),
    O::setter<&CDMObjectData::object_name>("object_name"),
    O::getter<&CDMObjectData::international_designator>("international_designator",
                                                        "``INTERNATIONAL_DESIGNATOR``."),
    O::setter<&CDMObjectData::international_designator>("international_designator"),
    O::getter<&CDMObjectData::object_type>("object_type", "``OBJECT_TYPE``, or ``None``."),
    O::setter<&CDMObjectData::object_type>("object_type"),
    O::getter<&CDMObjectData::operator_organization>("operator_organization",
                                                     "``OPERATOR_ORGANIZATION``, or ``None``."),
    O::setter<&CDMObjectData::operator_organization>("operator_organization"),
    O::getter<&CDMObjectData::ephemeris_name>("ephemeris_name", "``EPHEMERIS_NAME``."),
    O::setter<&CDMObjectData::ephemeris_name>("ephemeris_name"),
    O::getter<&CDMObjectData::covariance_method>(
        "covariance_method", "``COVARIANCE_METHOD`` as a\n[`CDMCovarianceMethod`][velunor.enums.CDMCovarianceMethod]."),
    O::setter<&CDMObjectData::covariance_method>("covariance_method"),
    O::getter<&CDMObjectData::maneuverable>(
        "maneuverable", "``MANEUVERABLE`` as a [`CDMManeuverable`][velunor.enums.CDMManeuverable]."),
    O::setter<&CDMObjectData::maneuverable>("maneuverable"),
    O::getter<&CDMObjectData::reference_frame>(
        "reference_frame", "``REF_FRAME`` of the state as a\n[`ReferenceFrame`][velunor.enums.ReferenceFrame]."),
    O::getter<&CDMObjectData::od_parameters>("od_parameters", "OD-parameters block, or ``None``."),
    O::setter<&CDMObjectData::od_parameters>("od_parameters"),
    O::getter<&CDMObjectData::additional_parameters>("additional_parameters",
                                                     "Additional-parameters block, or ``None``."),
    O::setter<&CDMObjectData::additional_parameters>("additional_parameters"),
    O::getter<&CDMObjectData::state>("state", "State at TCA [km, km/s]."),
    O::getter<&CDMObjectData::covariance>("covariance", "RTN (Relative) covariance [km²]."),
};

// ---- CDMODParameters -------------------------------------------------------------------------

CDMODParameters make_od_parameters() { return CDMODParameters{}; }

using D = Bind<CDMODParameters>;

// A numeric parameter's setter: None clears it, a value outside its meaning is refused naming it.
// NaN is the message's own "unknown" where the readers keep it (RECOMMENDED_OD_SPAN,
// RESIDUALS_ACCEPTED and the additional parameters), so a block read from a file sets back; a fit's
// span and weighted RMS, whose NaN the readers take as absent, refuse it.
template <std::optional<double> CDMODParameters::*Field, FixedString Name, ValueRule Rule>
ClassItem od_setter() {
    // One Name serves both as the Python attribute and as the name in the refusal message, so the
    // two cannot drift apart. Name is a template argument with static storage, so the pointer
    // taken from it stays valid after this function returns.
    return D::setter<&checked_set<Field, Name, Rule>>(Name.c_str());
}
// The rule differs by field to match what the readers store. For recommended_od_span, 0 and NaN
// are accepted and -1 is refused; for actual_od_span, NaN is refused as well. residuals_accepted
// is a percentage, not a fraction: 98.5 means 98.5 %, 100 is the largest value allowed and 101 is
// refused. Times and counts use the plain setter without a ValueRule. The getter and setter of a
// field must carry the same name for Python to see one attribute.
const ClassItem kOdItems[] = {
    D::constructor<&make_od_parameters, "()">(),
    D::getter<&CDMODParameters::time_lastob_start>("time_lastob_start", "``TIME_LASTOB_START`` [UTC], or ``None``."),
    D::setter<&CDMODParameters::time_lastob_start>("time_lastob_start"),
    D::getter<&CDMODParameters::time_lastob_end>("time_lastob_end", "``TIME_LASTOB_END`` [UTC], or ``None``."),
    D::setter<&CDMODParameters::time_lastob_end>("time_lastob_end"),
    D::getter<&CDMODParameters::recommended_od_span>("recommended_od_span",
                                                     "``RECOMMENDED_OD_SPAN`` [days], or ``None``."),
    od_setter<&CDMODParameters::recommended_od_span, "recommended_od_span", ValueRule::NonNegativeOrNaN>(),
    D::getter<&CDMODParameters::actual_od_span>("actual_od_span", "``ACTUAL_OD_SPAN`` [days], or ``None``."),
    od_setter<&CDMODParameters::actual_od_span, "actual_od_span", ValueRule::NonNegative>(),
    D::getter<&CDMODParameters::obs_available>("obs_available", "``OBS_AVAILABLE``, or ``None``."),
    D::setter<&CDMODParameters::obs_available>("obs_available"),
    D::getter<&CDMODParameters::obs_used>("obs_used", "``OBS_USED``, or ``None``."),
    D::setter<&CDMODParameters::obs_used>("obs_used"),
    D::getter<&CDMODParameters::tracks_available>("tracks_available", "``TRACKS_AVAILABLE``, or ``None``."),
    D::setter<&CDMODParameters::tracks_available>("tracks_available"),
    D::getter<&CDMODParameters::tracks_used>("tracks_used", "``TRACKS_USED``, or ``None``."),
    D::setter<&CDMODParameters::tracks_used>("tracks_used"),
    D::getter<&CDMODParameters::residuals_accepted>("residuals_accepted",
                                                    "``RESIDUALS_ACCEPTED`` [%; 0..100], or ``None``."),
    od_setter<&CDMODParameters::residuals_accepted, "residuals_accepted", ValueRule::PercentOrNaN>(),
    D::getter<&CDMODParameters::weighted_rms>("weighted_rms", "``WEIGHTED_RMS`` [dimensionless], or ``None``."),
    od_setter<&CDMODParameters::weighted_rms, "weighted_rms", ValueRule::NonNegative>(),
};

// ---- CDMAdditionalParameters -----------------------------------------------------------------

CDMAdditionalParameters make_additional_parameters() { return CDMAdditionalParameters{}; }

using A = Bind<CDMAdditionalParameters>;

// Repeats od_setter for the other block, because the member pointer type and the Bind alias both
// depend on the record. That type also guards the tables: a field of CDMODParameters passed here
// does not compile.
template <std::optional<double> CDMAdditionalParameters::*Field, FixedString Name, ValueRule Rule>
ClassItem additional_setter() {
    // Field, name and rule are all template arguments, so each entry gets its own checked function
    // and no rule has to be looked up at run time.
    return A::setter<&checked_set<Field, Name, Rule>>(Name.c_str());
}
// All five values share one rule: 0 and NaN are accepted, -0.1 and infinity are refused. NaN and
// None stay different, NaN being a value the message gave as unknown and None a parameter that is
// absent. These quantities are based on metres while states are in km, so an area of 10 m² is 1e-5
// km² when the two are combined.
const ClassItem kAdditionalItems[] = {
    A::constructor<&make_additional_parameters, "()">(),
    A::getter<&CDMAdditionalParameters::area_pc>("area_pc", "``AREA_PC`` [m²], or ``None``."),
    additional_setter<&CDMAdditionalParameters::area_pc, "area_pc", ValueRule::NonNegativeOrNaN>(),
    A::getter<&CDMAdditionalParameters::cd_area_over_mass>("cd_area_over_mass",
                                                           "``CD_AREA_OVER_MASS`` [m²/kg], or ``None``."),
    additional_setter<&CDMAdditionalParameters::cd_area_over_mass, "cd_area_over_mass", ValueRule::NonNegativeOrNaN>(),
    A::getter<&CDMAdditionalParameters::cr_area_over_mass>("cr_area_over_mass",
                                                           "``CR_AREA_OVER_MASS`` [m²/kg], or ``None``."),
    additional_setter<&CDMAdditionalParameters::cr_area_over_mass, "cr_area_over_mass", ValueRule::NonNegativeOrNaN>(),
    A::getter<&CDMAdditionalParameters::thrust_acceleration>("thrust_acceleration",
                                                             "``THRUST_ACCELERATION`` [m/s²], or ``None``."),
    additional_setter<&CDMAdditionalParameters::thrust_acceleration, "thrust_acceleration", ValueRule::NonNegativeOrNaN>(),
    A::getter<&CDMAdditionalParameters::sedr>("sedr", "``SEDR`` [W/kg], or ``None``."),
    additional_setter<&CDMAdditionalParameters::sedr, "sedr", ValueRule::NonNegativeOrNaN>(),
};

// ---- CDM -------------------------------------------------------------------------------------

// The whole file as UTF-8 text; a file that cannot be read fails with the system's message.
Result<CDM, CcsdsError> cdm_from_file(std::string_view path) {
    // Reads the whole text before any parsing, so a read failure and a parse failure stay separate
    // steps.
    auto text = schemas::ccsds::read_text_file(std::filesystem::path(std::string(path)));
    // Must come before text is dereferenced, since a failed read holds no text. The error is
    // passed on as it is, so the caller sees the system's reason and not a parse error about an
    // empty document.
    if (!text) return Err{std::move(text).error()};
    // The content decides the reader, not the file name: from_str_any tells XML from KVN, so a
    // path to either encoding works. Parse errors leave through the same CcsdsError type as read
    // errors.
    return CDM::from_str_any(*text);
}

// A state 0.5 ms from TCA passes and one 2 ms away is refused. A relative position of (0.3, 0.4,
// 0) km gives a miss distance of 0.5 km in any inertial frame, because a rotation keeps lengths;
// that is why converting TEME states does not alter the geometry. The relative vectors use the RTN
// axes of object 1, while each covariance uses those of its own object, so the two covariances
// must be rotated to common axes before they are added.
constexpr const char* kFromConjunctionDoc = R"doc(Builds a CDM from a computed conjunction (the emit path).

Both states must be at TCA (within 1 ms) in the same inertial frame. The
miss distance, relative speed, and object-1-RTN relative position/velocity
are computed; each covariance is converted to RTN against its own object's
state.
Object metadata is filled with neutral defaults for the caller to set;
``object_designator`` (the catalogue number), ``object_name`` and
``international_designator`` start empty, since states carry no identity,
and must be set before `to_kvn` / `to_xml`, which refuse an empty required
value and a designator of 0.

CDM 1.0 names EME2000, GCRF and ITRF only: TEME states (SGP4's) are
converted to EME2000 (``REF_FRAME = EME2000``); the relative geometry and
the RTN covariances do not depend on that choice.

Args:
    header (CDMHeader): The CDM header.
    tca (ModifiedJulianDate): Time of closest approach [UTC].
    state1 (CartesianState): Object 1 state at TCA [inertial; km, km/s].
    state2 (CartesianState): Object 2 state at TCA [same frame].
    covariance1 (CovarianceMatrix): Object 1 covariance.
    covariance2 (CovarianceMatrix): Object 2 covariance.
    collision_probability (float | None): Optional Pc to record.

Returns:
    CDM: A message ready for `to_kvn`.

Raises:
    ValueError: If the states are not in the same frame, a state lacks a
        velocity, a covariance cannot be rotated to RTN, or the frame has
        no CDM label; if a state or covariance value is not finite, a
        state's epoch is more than 1 ms from TCA, or the probability is not
        a number in [0, 1].)doc";

// A wrong unit label never scales the number: MISS_DISTANCE is defined in metres, so "715 [km]" is
// read as 715 m, shows up as 0.715 in miss_distance and leaves a warning. Callers who care about
// such producers have to watch the log, since no exception is raised. A comment can also change
// block on a round trip if it is moved by hand: one placed just after MESSAGE_ID belongs to the
// relative metadata, not to the header.
constexpr const char* kFromKvnDoc = R"doc(Parses a CDM from its KVN text encoding.

Comments go where CCSDS 508.0 places them: those before the last header
keyword (``MESSAGE_ID``) to ``header.comments``; those after it, between
``MESSAGE_ID`` and ``TCA`` included, and those after ``TCA`` to
``relative_metadata.comments``; those right before an ``OBJECT`` line and
those inside its block to that object's ``comments``.

Each number has the one unit CCSDS 508.0 gives its keyword: a label naming
another unit, or a bracket left open, is read in the keyword's unit and
named with its line in one WARNING per message (logger
``velunor.schemas.ccsds``). NaN, which some producers write for unknown OD
and additional values, is kept as NaN, or leaves the fit's span and
weighted RMS and the counts None.

Args:
    text (str): The CDM KVN document.

Returns:
    CDM: The parsed message.

Raises:
    ValueError: On any syntax error, missing required keyword, bad epoch,
        unsupported frame, or inconsistent covariance.)doc";

// Malformed XML and a well-formed document with bad contents both raise ValueError, so callers
// need one handler for this reader and the KVN one.
constexpr const char* kFromXmlDoc = R"doc(Parses a CDM from its XML (NDM/XML) encoding.

Args:
    text (str): The CDM XML document.

Returns:
    CDM: The parsed message.

Raises:
    ValueError: On malformed XML or any parse-contract violation.)doc";

// The entry point for text of unknown origin format; cdm_from_file relies on it too, so a change
// to the detection also affects reading from files.
constexpr const char* kFromStrAnyDoc = R"doc(Parses a CDM from either encoding, sniffing XML versus KVN.

Args:
    text (str): A CDM in XML or KVN.

Returns:
    CDM: The parsed message.

Raises:
    ValueError: On any parse failure.)doc";

// Shown for cdm_from_file, which combines reading and parsing; its ValueError can therefore mean
// either a bad path or a bad message, and only the text tells which.
constexpr const char* kFromFileDoc = R"doc(Reads a CDM from a KVN file.

Args:
    path (str): Path to a KVN CDM file.

Returns:
    CDM: The parsed message.

Raises:
    ValueError: If the file cannot be read or fails to parse.)doc";

// KVN ends a value at the end of its line, so an object name holding a line break followed by "TCA
// = ..." would read back as a second keyword; hence the refusal. The 6×6 minimum covers position
// and velocity, whose lower triangle has 21 distinct elements. Epochs are written with a
// four-digit year, which sets the limit of 9999. These checks run at writing time, so a block can
// be incomplete while it is being filled in.
constexpr const char* kToKvnDoc = R"doc(Serializes this CDM to its KVN text encoding.

Returns:
    str: The CDM as a KVN string (trailing newline).

Raises:
    ValueError: If an object's state frame has no CCSDS emit label or is
        not one CDM 1.0 allows (EME2000, GCRF, ITRF; a TEME state must be
        converted first), a required text (``ORIGINATOR``, ``MESSAGE_ID``,
        an object's designator, catalog, name, international designator or
        ephemeris name) is empty, a covariance is not at least 6×6, a text
        or comment holds a line break (it would start a keyword line of
        its own), or an epoch's year is not one of 0000 to 9999.)doc";

// Line breaks are not among the refusals here, unlike in the KVN text, because an XML value ends
// at its closing tag and not at the end of the line.
constexpr const char* kToXmlDoc = R"doc(Serializes this CDM to its XML (NDM/XML) encoding.

Returns:
    str: The CDM as an XML string (with prolog, trailing newline).

Raises:
    ValueError: If an object's state frame has no CCSDS emit label or is
        not one CDM 1.0 allows (EME2000, GCRF, ITRF), a required text is
        empty (as for `to_kvn`), a covariance is not at least 6×6, or an
        epoch's year is not one of 0000 to 9999.)doc";

using C = Bind<CDM>;
// No constructor is listed: a message comes from a conjunction or from parsing. The header has a
// getter only, so editing the copy it returns cannot reach the message, and the header must be
// complete before it goes to from_conjunction. The setters replace one block and recompute
// nothing: exchanging object1 and object2 leaves the relative vectors in the axes of the former
// object 1. Build a new message when the geometry changes.
const ClassItem kCdmItems[] = {
    C::static_method<&CDM::from_conjunction,
                     "from_conjunction(header, tca, state1, state2, covariance1, covariance2, "
                     "collision_probability=None)">(kFromConjunctionDoc),
    C::static_method<&CDM::from_kvn, "from_kvn(text)">(kFromKvnDoc),
    C::static_method<&CDM::from_xml, "from_xml(text)">(kFromXmlDoc),
    C::static_method<&CDM::from_str_any, "from_str_any(text)">(kFromStrAnyDoc),
    C::static_method<&cdm_from_file, "from_file(path)">(kFromFileDoc),
    C::method<&CDM::to_kvn, "to_kvn($self)">(kToKvnDoc),
    C::method<&CDM::to_xml, "to_xml($self)">(kToXmlDoc),
    C::getter<&CDM::header>("header", "CDM header."),
    C::getter<&CDM::relative_metadata>("relative_metadata", "Conjunction geometry and Pc."),
    C::setter<&CDM::relative_metadata>("relative_metadata"),
    C::getter<&CDM::object1>("object1", "Object 1 data."),
    C::setter<&CDM::object1>("object1"),
    C::getter<&CDM::object2>("object2", "Object 2 data."),
    C::setter<&CDM::object2>("object2"),
};

}  // namespace schemas_cdm_local
}  // namespace

// Defined outside the unnamed namespace because it specializes a member of ClassInfo, which other
// files of the bindings can link to. The using declarations above make
// schemas_cdm_local::CDMHeader the same type as the record in schemas::ccsds, so the
// specialization is for the real record and not a local copy.
const ClassTypeSpec& ClassInfo<schemas_cdm_local::CDMHeader>::spec() {
    // Built on the first call and kept until the program ends; the language guarantees that
    // concurrent first calls build it once. A change to the table or the text is therefore seen
    // only by a new process.
    static const ClassTypeSpec spec =
        Bind<schemas_cdm_local::CDMHeader>::spec(R"doc(CDM header block (all CDM epochs are UTC).

Attributes:
    comments (list[str]): ``COMMENT`` lines.
    message_version (str): ``CCSDS_CDM_VERS`` (e.g. ``"1.0"``).
    creation_date (ModifiedJulianDate): ``CREATION_DATE`` [UTC].
    originator (str): ``ORIGINATOR``.
    message_for (str | None): ``MESSAGE_FOR``.
    message_id (str): ``MESSAGE_ID``.)doc",
                                                 schemas_cdm_local::kHeaderItems);
    // Returns the same object on each call, so callers may keep the reference or compare its
    // address.
    return spec;
}

// The attribute list in the text is written by hand beside kRelativeItems, so a field added to the
// table has to be added there too. The example assigns the block back because reading
// cdm.relative_metadata gives a separate object; setting a field directly on that expression would
// change a temporary that is then thrown away.
const ClassTypeSpec& ClassInfo<schemas_cdm_local::CDMRelativeMetadata>::spec() {
    static const ClassTypeSpec spec = Bind<schemas_cdm_local::CDMRelativeMetadata>::spec(
        R"doc(CDM relative metadata: the conjunction geometry and Pc.

The geometry fields (``tca``, ``miss_distance``, relative position/velocity)
are computed by `CDM.from_conjunction`; the screening and Pc-method fields
are settable for tamrocore to fill.

The ``collision_probability`` setter refuses a value that is not finite or
outside [0, 1] with a ValueError naming it; None clears it.

``cdm.relative_metadata`` returns a copy: an assignment to one of its
fields changes the copy only. Set fields on the copy and assign it back::

    rel = cdm.relative_metadata
    rel.collision_probability_method = "FOSTER-1992"
    cdm.relative_metadata = rel

Attributes:
    comments (list[str]): ``COMMENT`` lines.
    tca (ModifiedJulianDate): ``TCA`` [UTC].
    miss_distance (float): ``MISS_DISTANCE`` [km].
    relative_speed (float | None): ``RELATIVE_SPEED`` [km/s].
    collision_probability (float | None): ``COLLISION_PROBABILITY``.
    collision_probability_method (str | None):
        ``COLLISION_PROBABILITY_METHOD``.)doc",
        schemas_cdm_local::kRelativeItems);
    return spec;
}

// The text documents all fourteen attributes, though state, covariance and reference_frame cannot
// be assigned. The designator is a string, so its check for 0 concerns the text "0", and it takes
// effect at writing, not when the field is set.
const ClassTypeSpec& ClassInfo<schemas_cdm_local::CDMObjectData>::spec() {
    static const ClassTypeSpec spec = Bind<schemas_cdm_local::CDMObjectData>::spec(
        R"doc(CDM per-object data: metadata, OD/additional parameters, state, covariance.

The state, covariance, and reference frame are set by `CDM.from_conjunction`;
the metadata fields are settable for tamrocore to fill from its catalog and
OD report.

``cdm.object1`` and ``cdm.object2`` return copies: an assignment to a field
of ``cdm.object1`` changes the copy only and the message keeps its old
value. Set fields on the copy and assign it back::

    o = cdm.object1
    o.object_designator = "25544"
    o.object_name = "ISS (ZARYA)"
    cdm.object1 = o

`CDM.to_kvn` and `CDM.to_xml` refuse a required value left empty, and an
``object_designator`` of 0, a catalogue number no object has.

Attributes:
    object_designator (str): ``OBJECT_DESIGNATOR``.
    catalog_name (str): ``CATALOG_NAME``.
    object_name (str): ``OBJECT_NAME``.
    international_designator (str): ``INTERNATIONAL_DESIGNATOR``.
    object_type (str | None): ``OBJECT_TYPE``.
    operator_organization (str | None): ``OPERATOR_ORGANIZATION``.
    ephemeris_name (str): ``EPHEMERIS_NAME``.
    covariance_method (CDMCovarianceMethod): ``COVARIANCE_METHOD``.
    maneuverable (CDMManeuverable): ``MANEUVERABLE``.
    reference_frame (ReferenceFrame): ``REF_FRAME`` of the state.
    od_parameters (CDMODParameters | None): OD-parameters block.
    additional_parameters (CDMAdditionalParameters | None): Additional block.
    state (CartesianState): State at TCA [km, km/s].
    covariance (CovarianceMatrix): RTN (Relative) covariance [km²].)doc",
        schemas_cdm_local::kObjectItems);
    return spec;
}

// The text states the ranges that kOdItems enforces through its ValueRule arguments. The two are
// not linked by code, so a changed rule needs a changed sentence here.
const ClassTypeSpec& ClassInfo<schemas_cdm_local::CDMODParameters>::spec() {
    static const ClassTypeSpec spec = Bind<schemas_cdm_local::CDMODParameters>::spec(
        R"doc(CDM orbit-determination parameters block (all optional).

The setters refuse an infinite or negative span or weighted_rms, and a residuals_accepted outside [0, 100], with a ValueError naming the parameter; None clears a parameter. NaN, a message's "unknown", is kept for recommended_od_span and residuals_accepted (as the readers keep it) and refused for actual_od_span and weighted_rms, which the readers leave None for it, as they do the counts.

Attributes:
    time_lastob_start (ModifiedJulianDate | None): ``TIME_LASTOB_START``.
    time_lastob_end (ModifiedJulianDate | None): ``TIME_LASTOB_END``.
    recommended_od_span (float | None): ``RECOMMENDED_OD_SPAN`` [days].
    actual_od_span (float | None): ``ACTUAL_OD_SPAN`` [days].
    obs_available (int | None): ``OBS_AVAILABLE``.
    obs_used (int | None): ``OBS_USED``.
    tracks_available (int | None): ``TRACKS_AVAILABLE``.
    tracks_used (int | None): ``TRACKS_USED``.
    residuals_accepted (float | None): ``RESIDUALS_ACCEPTED`` [%].
    weighted_rms (float | None): ``WEIGHTED_RMS``.)doc",
        schemas_cdm_local::kOdItems);
    return spec;
}

// Unlike the OD block, no field here refuses NaN, so a block parsed from a file can be copied
// field by field without special cases.
const ClassTypeSpec& ClassInfo<schemas_cdm_local::CDMAdditionalParameters>::spec() {
    static const ClassTypeSpec spec = Bind<schemas_cdm_local::CDMAdditionalParameters>::spec(
        R"doc(CDM additional object-property parameters block (all optional; m-based).

The setters refuse an infinite or negative value with a ValueError naming the parameter; None clears a parameter. NaN, a message's "unknown", is kept as the readers keep it.

Attributes:
    area_pc (float | None): ``AREA_PC`` [m²].
    cd_area_over_mass (float | None): ``CD_AREA_OVER_MASS`` [m²/kg].
    cr_area_over_mass (float | None): ``CR_AREA_OVER_MASS`` [m²/kg].
    thrust_acceleration (float | None): ``THRUST_ACCELERATION`` [m/s²].
    sedr (float | None): ``SEDR`` [W/kg].)doc",
        schemas_cdm_local::kAdditionalItems);
    return spec;
}

// Joins the other five classes: its getters hand out their records, so their specs describe the
// types Python receives from header, relative_metadata, object1 and object2.
const ClassTypeSpec& ClassInfo<schemas_cdm_local::CDM>::spec() {
    static const ClassTypeSpec spec = Bind<schemas_cdm_local::CDM>::spec(R"doc(A CCSDS Conjunction Data Message.

Build the emit path with `from_conjunction`, customize the object metadata,
then `to_kvn`. Parse external CDMs with `from_kvn` / `from_file`.

The getters return copies of the records: change a record by assigning a
changed copy back (``o = cdm.object1; o.object_name = "X"; cdm.object1 = o``).

Attributes:
    header (CDMHeader): CDM header.
    relative_metadata (CDMRelativeMetadata): Conjunction geometry and Pc.
    object1 (CDMObjectData): Object 1 data.
    object2 (CDMObjectData): Object 2 data.)doc",
                                                                         schemas_cdm_local::kCdmItems);
    return spec;
}

}  // namespace velunor::bindings
