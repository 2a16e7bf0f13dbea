// NDMHeader: the header shared by OEM and OMM messages, built by Python code to supply a header to
// the message builders and read back from parsed messages.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bindings/glue/bind.hpp"
#include "bindings/schemas/schemas_classes.hpp"
#include "bindings/time/time_classes.hpp"

namespace velunor::bindings {
namespace {
namespace schemas_ndm_header_local {

using schemas::ccsds::NDMHeader;
using time::ModifiedJulianDate;

// Takes every field as given; the message readers and writers apply their own rules.
NDMHeader make(std::string message_version, std::optional<ModifiedJulianDate> creation_date, std::string originator,
               Omittable<std::vector<std::string>> comments, std::optional<std::string> message_id,
               std::optional<std::string> classification) {
    // The braced values follow the order of NDMHeader's members, which puts comments first, while
    // the parameters follow the Python signature, which puts message_version first. message_id and
    // classification have the same type, so swapping them would still compile and would silently
    // exchange the two fields. Omitted comments become an empty list: a call with only a version,
    // a creation date and an originator gives no comments and leaves the last two fields empty.
    // Moving comments.value before value_or takes over the given list instead of copying it.
    return NDMHeader{std::move(comments.value).value_or(std::vector<std::string>{}),
                     std::move(message_version),
                     creation_date,
                     std::move(originator),
                     std::move(message_id),
                     std::move(classification)};
}

// The getter and the setter of a field share one of these texts, so both halves of a Python
// property carry the same description.
constexpr const char* kCommentsDoc = "``COMMENT`` lines at the top of the message.";
constexpr const char* kVersionDoc = "``CCSDS_<MSG>_VERS`` value, verbatim.";
constexpr const char* kCreationDateDoc = "``CREATION_DATE`` [UTC], or ``None`` when the message leaves it empty.";
constexpr const char* kOriginatorDoc = "``ORIGINATOR``.";
constexpr const char* kMessageIdDoc = "``MESSAGE_ID`` (ODM v3), or ``None``.";
constexpr const char* kClassificationDoc = "``CLASSIFICATION`` (ODM v3), or ``None``.";

using B = Bind<NDMHeader>;
// Each of the six fields has both a getter and a setter, so a header can change after it is built.
// The setters bind straight to the members, with no function in between to check a value. Code
// that reads a header without the interpreter lock therefore needs its own copy, as from_ephemeris
// in oem.cpp takes.
const ClassItem kItems[] = {
    B::constructor<&make,
                   "(message_version, creation_date, originator, comments=..., message_id=None, classification=None)">(),
    B::getter<&NDMHeader::comments>("comments", kCommentsDoc),
    B::setter<&NDMHeader::comments>("comments", kCommentsDoc),
    B::getter<&NDMHeader::message_version>("message_version", kVersionDoc),
    B::setter<&NDMHeader::message_version>("message_version", kVersionDoc),
    B::getter<&NDMHeader::creation_date>("creation_date", kCreationDateDoc),
    B::setter<&NDMHeader::creation_date>("creation_date", kCreationDateDoc),
    B::getter<&NDMHeader::originator>("originator", kOriginatorDoc),
    B::setter<&NDMHeader::originator>("originator", kOriginatorDoc),
    B::getter<&NDMHeader::message_id>("message_id", kMessageIdDoc),
    B::setter<&NDMHeader::message_id>("message_id", kMessageIdDoc),
    B::getter<&NDMHeader::classification>("classification", kClassificationDoc),
    B::setter<&NDMHeader::classification>("classification", kClassificationDoc),
};

}  // namespace schemas_ndm_header_local
}  // namespace

const ClassTypeSpec& ClassInfo<schemas_ndm_header_local::NDMHeader>::spec() {
    // Built on the first call and kept for the rest of the run, so later calls return a reference
    // to the same spec. C++ guarantees that the initialisation happens once even when threads
    // arrive together.
    static const ClassTypeSpec spec = Bind<schemas_ndm_header_local::NDMHeader>::spec(
        R"doc(Common ODM header block shared by OEM and OMM messages.

CDM carries its own header; this is the OEM/OMM header. Construct one to
supply to `OMM.from_tle` / `OEM.from_ephemeris`. The ODM v3 optional fields
(``message_id``, ``classification``) are ``None`` for v1/v2 messages.

Attributes:
    comments (list[str]): ``COMMENT`` lines at the top of the message.
    message_version (str): ``CCSDS_<MSG>_VERS`` value, verbatim (e.g.
        ``"2.0"``).
    creation_date (ModifiedJulianDate | None): ``CREATION_DATE`` [UTC];
        ``None`` when the message leaves it empty (CelesTrak's OMMs do), and
        then written back empty.
    originator (str): ``ORIGINATOR``.
    message_id (str | None): ``MESSAGE_ID`` (ODM v3); setting it implies a
        v3 message.
    classification (str | None): ``CLASSIFICATION`` (ODM v3).)doc",
        schemas_ndm_header_local::kItems);
    return spec;
}

}  // namespace velunor::bindings
