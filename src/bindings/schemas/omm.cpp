// OMM, OMMMetadata, OMMMeanElements and OMMTLEParameters: the Python faces of the Orbit
// Mean-Elements Message. The records are read only; every method keeps the interpreter lock (a
// message is small, and its conversions take microseconds).
#include <filesystem>
#include <string>
#include <string_view>

#include "bindings/elements/elements_classes.hpp"
#include "bindings/enums/classification.hpp"
#include "bindings/enums/mean_element_theory.hpp"
#include "bindings/enums/reference_frame.hpp"
#include "bindings/enums/time_system.hpp"
#include "bindings/estimation/covariance_classes.hpp"
#include "bindings/glue/bind.hpp"
#include "bindings/schemas/schemas_classes.hpp"
#include "bindings/schemas/omm_classes.hpp"
#include "bindings/time/time_classes.hpp"
#include "schemas/ccsds/message_file.hpp"

namespace velunor::bindings {
namespace {
namespace schemas_omm_local {

using schemas::ccsds::CcsdsError;
using schemas::ccsds::NDMHeader;
using schemas::ccsds::OMM;

// Gives Python the parsing, conversion and serialization of OMM messages. Text or a file goes in
// through the static functions, a TLE through from_tle, and a message leaves again as KVN, XML or
// a TLE. The small wrappers here forward to the message type and keep no state; failures travel
// back as a CcsdsError inside the Result. kItems ties the wrappers to their Python signatures and
// help text, and the four spec functions at the end describe the classes to the binding layer,
// with OMM the one that carries methods.
Result<OMM, CcsdsError> from_kvn(std::string_view text) { return OMM::from_kvn(text); }
Result<OMM, CcsdsError> from_xml(std::string_view text) { return OMM::from_xml(text); }
Result<OMM, CcsdsError> from_str_any(std::string_view text) { return OMM::from_str_any(text); }

// Adds the file read in front of the same parser that from_str_any uses. The path is taken by
// value as a string and turned into a filesystem path here, so the Python side deals in plain str.
Result<OMM, CcsdsError> from_file(std::string path) {
    auto text = schemas::ccsds::read_text_file(std::filesystem::path(path));
    // A failed read returns before any parsing, with the reader's own error moved out. That keeps
    // "cannot read the file" and "cannot parse the text" as separate messages, though both have
    // the type CcsdsError.
    if (!text) return Err{std::move(text).error()};
    // The encoding is chosen from the content and not from the file name: a file whose text starts
    // with "<?xml" is parsed as XML even when it is called something.kvn.
    return OMM::from_str_any(*text);
}

// The one constructor here without a Result: there is no error path to report. Both arguments are
// const references, so the caller's TLE and header stay as they were.
OMM from_tle(const elements::TLE& tle, const NDMHeader& header) { return OMM::from_tle(tle, header); }

Result<std::string, CcsdsError> to_kvn(const OMM& omm) { return omm.to_kvn(); }

Result<std::string, CcsdsError> to_xml(const OMM& omm) { return omm.to_xml_text(); }

// Unlike from_tle this can fail, because a parsed message may describe things a TLE has no room
// for, such as another frame or time system, or may lack the TLE parameters altogether.
Result<elements::TLE, CcsdsError> to_tle(const OMM& omm) { return omm.to_tle(); }

using B = Bind<OMM>;
// Each entry takes a wrapper as a template argument, then the text signature, then the doc string.
// When a wrapper gains or loses a parameter, change its signature text and Args section in the
// same edit, since they are what Python users read. The static_method entries take no instance; in
// the method entries the wrapper's const OMM& is $self.
const ClassItem kItems[] = {
    B::static_method<&from_kvn, "from_kvn(text)">(R"doc(Parses an OMM from its KVN text encoding.

Args:
    text (str): the whole KVN message.

Returns:
    OMM: the message.

Raises:
    ValueError: if a line, keyword, unit or value of the message is not accepted.
    TypeError: if ``text`` is not a str.)doc"),
    B::static_method<&from_xml, "from_xml(text)">(R"doc(Parses an OMM from its XML (NDM/XML) encoding.

Args:
    text (str): the whole XML document.

Returns:
    OMM: the message.

Raises:
    ValueError: if the XML is malformed, lacks the message structure, or a value is not accepted.
    TypeError: if ``text`` is not a str.)doc"),
    B::static_method<&from_str_any, "from_str_any(text)">(
        R"doc(Parses an OMM from either encoding, sniffing XML versus KVN.

The text is XML when its first character after any byte-order marks and white space is "<", KVN
otherwise.

Args:
    text (str): the whole message.

Returns:
    OMM: the message.

Raises:
    ValueError: as ``from_kvn`` or ``from_xml``.
    TypeError: if ``text`` is not a str.)doc"),
    B::static_method<&from_file, "from_file(path)">(R"doc(Reads an OMM from a KVN file.

The file is read whole as UTF-8 text and parsed as ``from_str_any`` does, so an XML file is
accepted as well.

Args:
    path (str): the file path.

Returns:
    OMM: the message.

Raises:
    ValueError: if the file cannot be read or is not UTF-8 ("frame transform failed: " and the
        system's text), or as ``from_str_any``.
    TypeError: if ``path`` is not a str.)doc"),
    B::static_method<&from_tle, "from_tle(tle, header)">(R"doc(Builds an OMM from a NORAD TLE.

The message is Earth-centred, in TEME and UTC, with the element set's catalog and drag terms as
TLE parameters (BTERM and AGOM for ephemeris type 4, BSTAR and MEAN_MOTION_DDOT otherwise), and
no covariance or user-defined parameters. The mean motion, eccentricity and exponent-field terms
are the decimals the set's lines write (ECCENTRICITY 0.0006991 for "0006991", where the set holds
the digits x 1e-7, 0.0006990999999999999).

Args:
    tle (TLE): the element set.
    header (NDMHeader): the header, copied.

Returns:
    OMM: the message.

Raises:
    TypeError: if an argument is not of its class.)doc"),
    B::method<&to_kvn, "to_kvn($self)">(R"doc(Serializes this OMM to its KVN text encoding.

Returns:
    str: the KVN text, ending in a line feed.

Raises:
    ValueError: if the metadata or covariance frame has no CCSDS emit label, the covariance is
        smaller than 6x6, or an epoch's year is not one of 0000 to 9999.)doc"),
    B::method<&to_xml, "to_xml($self)">(R"doc(Serializes this OMM to its XML (NDM/XML) encoding.

Returns:
    str: the XML prolog line and the document, ending in a line feed.

Raises:
    ValueError: if the metadata or covariance frame has no CCSDS emit label, the covariance is
        smaller than 6x6, or an epoch's year is not one of 0000 to 9999.)doc"),
    B::method<&to_tle, "to_tle($self)">(R"doc(Converts this OMM to a NORAD TLE.

Returns:
    TLE: the element set at the message epoch, in TEME.

Raises:
    ValueError: if the message has no TLE parameters, is not centred on EARTH, not in TEME, not in
        UTC, has no MEAN_MOTION, or its ephemeris type is not 0, 2 or 4, or does not match its
        MEAN_ELEMENT_THEORY (0 or 2 for SGP4, 4 for SGP4-XP).)doc"),
};

}  // namespace schemas_omm_local
}  // namespace

// Member of the ClassInfo specialization that omm_classes.hpp sets up for OMM.
const ClassTypeSpec& ClassInfo<schemas::ccsds::OMM>::spec() {
    // A function-local static is built on the first call and shared by later ones, and its
    // initialization is thread-safe. The returned reference therefore stays valid after the call,
    // and building the spec does not depend on the order in which other source files initialize
    // their statics.
    static const ClassTypeSpec spec = Bind<schemas::ccsds::OMM>::spec(
        R"doc(A CCSDS Orbit Mean-Elements Message.

One set of SGP4 or SGP4-XP mean elements with the metadata that names the object, and optionally
the element set's catalog and force-model parameters, a covariance and user-defined parameters.
Instances come from the readers and from ``OMM.from_tle``; every attribute is read only and
returns a copy.)doc",
        schemas_omm_local::kItems);
    return spec;
}

const ClassTypeSpec& ClassInfo<schemas::ccsds::OMMMetadata>::spec() {
    // The empty item list binds no methods on this class: parsing and serializing stay on OMM,
    // which owns the metadata.
    static const ClassTypeSpec spec = Bind<schemas::ccsds::OMMMetadata>::spec(
        R"doc(OMM metadata block: object identity, frame, time system, theory.

Instances come from ``OMM.metadata``, as copies; every attribute is read only.)doc",
        {});
    return spec;
}

const ClassTypeSpec& ClassInfo<schemas::ccsds::OMMMeanElements>::spec() {
    // Code that reads these records has to allow for either size term being absent. A message that
    // gives SEMI_MAJOR_AXIS has no mean motion, so to_tle rejects it. For the angles, 180 in the
    // message text is held as about 3.14159.
    static const ClassTypeSpec spec = Bind<schemas::ccsds::OMMMeanElements>::spec(
        R"doc(OMM mean orbital elements at epoch.

Angles are held in radians although the message text carries degrees. Exactly one of
``mean_motion`` and ``semi_major_axis`` is set. Instances come from ``OMM.mean_elements``, as
copies; every attribute is read only.)doc",
        {});
    return spec;
}

const ClassTypeSpec& ClassInfo<schemas::ccsds::OMMTLEParameters>::spec() {
    // The block is optional in a message, and to_tle needs it. As terms of both theories can
    // appear together, the presence of BSTAR alone does not show that a message is SGP4.
    static const ClassTypeSpec spec = Bind<schemas::ccsds::OMMTLEParameters>::spec(
        R"doc(OMM optional SGP4/SGP4-XP catalog and force-model parameters.

BSTAR and MEAN_MOTION_DDOT belong to SGP4, BTERM and AGOM to SGP4-XP; nothing requires that only
the terms of the message's theory are present. Instances come from ``OMM.tle_parameters``, as
copies; every attribute is read only.)doc",
        {});
    return spec;
}

}  // namespace velunor::bindings
