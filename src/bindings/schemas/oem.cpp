// OEM, OEMSegment, OEMMetadata, OEMCovarianceRecord: result classes of `velunor.schemas` whose
// attributes are read-only copies of their records. The methods of OEM other than
// covariance_at_epoch run their native work without the interpreter lock, once their inputs are
// copied or borrowed (the records never change from Python, so a shared borrow is as good as a
// copy).
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bindings/elements/elements_classes.hpp"
#include "bindings/elements/ephemeris_object.hpp"
#include "bindings/enums/interpolation_method.hpp"
#include "bindings/enums/reference_frame.hpp"
#include "bindings/enums/time_system.hpp"
#include "bindings/estimation/covariance_classes.hpp"
#include "bindings/glue/bind.hpp"
#include "bindings/schemas/schemas_classes.hpp"
#include "bindings/schemas/oem_classes.hpp"
#include "bindings/time/time_classes.hpp"
#include "schemas/ccsds/oem_conversion.hpp"
#include "schemas/ccsds/message_file.hpp"

namespace velunor::bindings {
namespace {
namespace schemas_oem_local {

using schemas::ccsds::CcsdsError;
using schemas::ccsds::NDMHeader;
using schemas::ccsds::OEM;
using schemas::ccsds::OEMCovarianceRecord;
using schemas::ccsds::OEMMetadata;
using schemas::ccsds::OEMSegment;

// ---- OEM ---------------------------------------------------------------------------------------

Result<OEM, CcsdsError> from_kvn(std::string text) {
    // The lock is released for the lifetime of this object, so it has to be declared before the
    // parse. The text is a std::string owned by this call, which means the parser reads no Python
    // memory. The result is built before the object is destroyed, so the function gives its result
    // back with the lock held again.
    AllowThreads allow;
    return OEM::from_kvn(text);
}

// Goes straight to the XML parser without looking at the text first. A caller that does not know
// the encoding uses from_str_any.
Result<OEM, CcsdsError> from_xml(std::string text) {
    AllowThreads allow;
    return OEM::from_xml(text);
}

// The first non-blank character decides the parser: text that starts with "<" after some spaces is
// read as XML, and text that starts with CCSDS_OEM_VERS is read as KVN.
Result<OEM, CcsdsError> from_str_any(std::string text) {
    AllowThreads allow;
    return OEM::from_str_any(text);
}

// Reads the whole file into memory, then parses it as from_str_any does, so the content and not
// the file extension selects the encoding.
Result<OEM, CcsdsError> from_file(std::string path) {
    // Released before the read as well as the parse, so a slow disk does not hold up other Python
    // threads.
    AllowThreads allow;
    auto text = schemas::ccsds::read_text_file(std::filesystem::path(path));
    // A failed read comes back as the same CcsdsError type as a failed parse, so Python callers
    // handle both through one exception.
    if (!text) return Err{std::move(text).error()};
    return OEM::from_str_any(*text);
}

// Everything that comes from a Python object is shared, copied or passed by value before the lock
// is released; the build then works on those alone. Keep that order when adding a parameter.
Result<OEM, CcsdsError> from_ephemeris(const EphemerisObject& ephemeris, core::ReferenceFrame frame,
                                       time::TimeSystem time_system, const NDMHeader& header,
                                       std::string object_id) {
    // A share of the ephemeris record: it is never written while shared (copy-on-write).
    const std::shared_ptr<const elements::Ephemeris> record = ephemeris.shared();
    // NDMHeader has setters in Python, so another thread could change the caller's header once the
    // lock is released. The copy has to be made before AllowThreads is declared.
    NDMHeader header_copy = header;
    AllowThreads allow;
    // The local shared pointer keeps the ephemeris alive until the build returns. The header copy
    // and the object id are moved because nothing here uses them again.
    return OEM::from_ephemeris(*record, frame, time_system, std::move(header_copy), std::move(object_id));
}

// Reads self by reference without the lock. This relies on the OEM items below having getters and
// no setters; adding a setter would let another thread change the message while it is being
// written.
Result<std::string, CcsdsError> to_kvn(const OEM& self) {
    AllowThreads allow;
    return self.to_kvn();
}

// Depends on the same read-only rule as to_kvn.
Result<std::string, CcsdsError> to_xml(const OEM& self) {
    AllowThreads allow;
    return self.to_xml();
}

// The result is either the full list or an error, so one segment that cannot be converted fails
// the whole call and no partial list reaches Python.
Result<std::vector<elements::Ephemeris>, CcsdsError> to_ephemerides(const OEM& self) {
    AllowThreads allow;
    return self.to_ephemerides();
}

Result<std::optional<OEMCovarianceRecord>, std::string> covariance_at_epoch(const OEM& self,
                                                                             const time::ModifiedJulianDate& epoch) {
    return schemas::ccsds::oem::covariance_at_epoch(self, epoch);
}

using BO = Bind<OEM>;
// The two getter lambdas return by value, so each access copies the header or the whole segment
// list. Changing a field of the header obtained this way leaves the message as it was. In a loop,
// Python code should fetch segments once and keep the list, since a long ephemeris makes every
// access costly. The static methods have no $self in their signatures because they create a
// message, while the others work on an existing one.
const ClassItem kOemItems[] = {
    BO::getter<[](const OEM& m) { return m.header; }>("header", "Common ODM header."),
    BO::getter<[](const OEM& m) { return m.segments; }>("segments", "One or more ephemeris segments."),
    BO::static_method<&from_kvn, "from_kvn(text)">(R"doc(Parses an OEM from its KVN text encoding.

Args:
    text (str): The OEM KVN document.

Returns:
    OEM: The parsed message.

Raises:
    ValueError: On any syntax error, missing required keyword, bad epoch
        or state row, or unsupported frame / time system.)doc"),
    BO::static_method<&from_xml, "from_xml(text)">(R"doc(Parses an OEM from its XML (NDM/XML) encoding.

Args:
    text (str): The OEM XML document.

Returns:
    OEM: The parsed message.

Raises:
    ValueError: On malformed XML or any parse-contract violation.)doc"),
    BO::static_method<&from_str_any, "from_str_any(text)">(
        R"doc(Parses an OEM from either encoding, sniffing XML versus KVN.

Args:
    text (str): An OEM in XML or KVN.

Returns:
    OEM: The parsed message.

Raises:
    ValueError: On any parse failure.)doc"),
    BO::static_method<&from_file, "from_file(path)">(R"doc(Reads an OEM from a KVN file.

An XML (NDM/XML) file is read as well: the form is told from the text, as from_str_any does, so a file whose first non-blank character is "<" is read as XML and any other as KVN.

Args:
    path (str): Path to a KVN OEM file (or an XML one).

Returns:
    OEM: The parsed message.

Raises:
    ValueError: If the file cannot be read or fails to parse.)doc"),
    BO::static_method<&from_ephemeris, "from_ephemeris(ephemeris, frame, time_system, header, object_id)">(
        R"doc(Builds a single-segment OEM from an Ephemeris.

States are emitted verbatim, each converted from the ephemeris's native
TEME to ``frame`` (ITRF EOP-guarded). Acceleration columns are emitted
iff every state carries acceleration.

Args:
    ephemeris (Ephemeris): The source ephemeris (TEME).
    frame (ReferenceFrame): Frame to express the emitted states in.
    time_system (TimeSystem): Time system to tag the emitted epochs with.
    header (NDMHeader): The ODM header to attach.
    object_id (str): The international designator for ``OBJECT_ID``.

Returns:
    OEM: A single-segment message.

Raises:
    ValueError: If the ephemeris has no states, ``frame`` has no CCSDS
        label, or a state cannot be converted to ``frame``.)doc"),
    BO::method<&to_kvn, "to_kvn($self)">(R"doc(Serializes this OEM to its KVN text encoding.

Returns:
    str: The OEM as a KVN string (trailing newline).

Raises:
    ValueError: If a segment or covariance frame has no CCSDS emit label,
        a text or comment holds a line break (it would start a keyword line
        of its own), or an epoch's year is not one of 0000 to 9999.)doc"),
    BO::method<&to_xml, "to_xml($self)">(R"doc(Serializes this OEM to its XML (NDM/XML) encoding.

Returns:
    str: The OEM as an XML string (with prolog, trailing newline).

Raises:
    ValueError: If a segment or covariance frame has no CCSDS emit label, or
        an epoch's year is not one of 0000 to 9999.)doc"),
    BO::method<&to_ephemerides, "to_ephemerides($self)">(
        R"doc(Maps each segment to an Ephemeris (states converted to TEME).

Returns:
    list[Ephemeris]: One ephemeris per segment, in order.

Raises:
    ValueError: If a segment's center is not EARTH, a state cannot be
        converted to TEME (including ITRF epochs outside EOP coverage),
        or a segment has no states.)doc"),
    BO::method<&covariance_at_epoch, "covariance_at_epoch($self, epoch)">(
        R"doc(Returns the covariance record nearest at-or-before ``epoch``.

Args:
    epoch (ModifiedJulianDate): The query epoch.

Returns:
    OEMCovarianceRecord | None: The nearest record at-or-before
        ``epoch``, or ``None`` if every record is after it.)doc"),
};

// ---- OEMSegment, OEMMetadata, OEMCovarianceRecord ------------------------------------------------

using BS = Bind<OEMSegment>;
// As with OEM, the lambdas return copies, so appending to the states list in Python does not alter
// the segment. States are given in the segment's own frame and time system, which are found in
// metadata; the conversion to TEME happens in to_ephemerides.
const ClassItem kSegmentItems[] = {
    BS::getter<[](const OEMSegment& s) { return s.metadata; }>("metadata", "Segment metadata."),
    BS::getter<[](const OEMSegment& s) { return s.states; }>(
        "states", "Tabulated states in the segment's frame and time system."),
    BS::getter<[](const OEMSegment& s) { return s.covariance_records; }>("covariance_records",
                                                                        "Covariance records for this segment."),
};

using BM = Bind<OEMMetadata>;
// These getters bind directly to members, and there are no setters. The interpolation method and
// its degree form one optional value, so Python gets both as a tuple or None, never one without
// the other.
const ClassItem kMetadataItems[] = {
    BM::getter<&OEMMetadata::comments>("comments", "``COMMENT`` lines in the segment."),
    BM::getter<&OEMMetadata::object_name>("object_name", "``OBJECT_NAME``."),
    BM::getter<&OEMMetadata::object_id>("object_id", "``OBJECT_ID``."),
    BM::getter<&OEMMetadata::center_name>("center_name", "``CENTER_NAME``."),
    BM::getter<&OEMMetadata::reference_frame>("reference_frame", "``REF_FRAME`` of the tabulated states."),
    BM::getter<&OEMMetadata::ref_frame_epoch>("ref_frame_epoch", "``REF_FRAME_EPOCH``, or ``None``."),
    BM::getter<&OEMMetadata::time_system>("time_system", "``TIME_SYSTEM``."),
    BM::getter<&OEMMetadata::start_time>("start_time", "``START_TIME``."),
    BM::getter<&OEMMetadata::useable_start_time>("useable_start_time", "``USEABLE_START_TIME``, or ``None``."),
    BM::getter<&OEMMetadata::useable_stop_time>("useable_stop_time", "``USEABLE_STOP_TIME``, or ``None``."),
    BM::getter<&OEMMetadata::stop_time>("stop_time", "``STOP_TIME``."),
    BM::getter<&OEMMetadata::interpolation>("interpolation",
                                             "``(INTERPOLATION, INTERPOLATION_DEGREE)``, or ``None``."),
};

using BC = Bind<OEMCovarianceRecord>;
// The epoch is exposed next to the matrix because covariance_at_epoch may return a record older
// than the query; comparing the two epochs tells a caller how old the covariance is.
const ClassItem kCovarianceRecordItems[] = {
    BC::getter<&OEMCovarianceRecord::epoch>("epoch", "The epoch the covariance applies at."),
    BC::getter<&OEMCovarianceRecord::covariance>("covariance", "The 6×6 covariance."),
};

}  // namespace schemas_oem_local
}  // namespace

// Defined outside the unnamed namespace because a member of a ClassInfo specialization must be
// defined in a namespace that encloses it. That is why the names from schemas_oem_local are
// qualified here.
const ClassTypeSpec& ClassInfo<schemas_oem_local::OEM>::spec() {
    // Created once, on the first call, from the class doc and kOemItems. The attribute list in the
    // doc is separate text from the getters, so a new getter needs a matching entry here.
    static const ClassTypeSpec spec = Bind<schemas_oem_local::OEM>::spec(R"doc(A CCSDS Orbit Ephemeris Message.

One or more segments, each a tabulated trajectory. Parse with `from_kvn` /
`from_file`, build from an [`Ephemeris`][velunor.elements.Ephemeris] with
`from_ephemeris`, and map each segment back to an `Ephemeris` with
`to_ephemerides`.

Attributes:
    header (NDMHeader): Common ODM header.
    segments (list[OEMSegment]): One or more ephemeris segments.)doc",
                                                                         schemas_oem_local::kOemItems);
    return spec;
}

const ClassTypeSpec& ClassInfo<schemas_oem_local::OEMSegment>::spec() {
    // Pairs the segment doc with kSegmentItems. The items hold no constructor, so in this table a
    // segment is something Python reads from a message and does not build.
    static const ClassTypeSpec spec = Bind<schemas_oem_local::OEMSegment>::spec(
        R"doc(One OEM segment: metadata, tabulated states, and optional covariance records.

Attributes:
    metadata (OEMMetadata): Segment metadata.
    states (list[CartesianState]): Tabulated states in the segment's frame.
    covariance_records (list[OEMCovarianceRecord]): Covariance records.)doc",
        schemas_oem_local::kSegmentItems);
    return spec;
}

const ClassTypeSpec& ClassInfo<schemas_oem_local::OEMMetadata>::spec() {
    // Of the attributes listed, the four marked None are optional in the record: the frame epoch,
    // the two useable times and the interpolation pair. Python code has to test them before use.
    static const ClassTypeSpec spec = Bind<schemas_oem_local::OEMMetadata>::spec(R"doc(OEM segment metadata block.

Attributes:
    comments (list[str]): ``COMMENT`` lines in the segment.
    object_name (str): ``OBJECT_NAME``.
    object_id (str): ``OBJECT_ID``.
    center_name (str): ``CENTER_NAME``; only ``EARTH`` maps to an Ephemeris.
    reference_frame (ReferenceFrame): ``REF_FRAME`` of the states.
    ref_frame_epoch (ModifiedJulianDate | None): ``REF_FRAME_EPOCH``.
    time_system (TimeSystem): ``TIME_SYSTEM``.
    start_time (ModifiedJulianDate): ``START_TIME``.
    useable_start_time (ModifiedJulianDate | None): ``USEABLE_START_TIME``.
    useable_stop_time (ModifiedJulianDate | None): ``USEABLE_STOP_TIME``.
    stop_time (ModifiedJulianDate): ``STOP_TIME``.
    interpolation (tuple[InterpolationMethod, int] | None): ``INTERPOLATION``
        method and ``INTERPOLATION_DEGREE``.)doc",
                                                                                 schemas_oem_local::kMetadataItems);
    return spec;
}

const ClassTypeSpec& ClassInfo<schemas_oem_local::OEMCovarianceRecord>::spec() {
    // The same record type is reached in two ways, through a segment's covariance_records and
    // through covariance_at_epoch, and this one spec describes both.
    static const ClassTypeSpec spec = Bind<schemas_oem_local::OEMCovarianceRecord>::spec(
        R"doc(One OEM covariance record: a 6×6 covariance at an epoch.

Attributes:
    epoch (ModifiedJulianDate): The epoch the covariance applies at.
    covariance (CovarianceMatrix): The 6×6 covariance [km-based units].)doc",
        schemas_oem_local::kCovarianceRecordItems);
    return spec;
}

}  // namespace velunor::bindings
