// UCTValidityReport: the evidence and the two verdicts of the catalog check of one
// uncorrelated-track candidate. A passive carrier: no setters, no text form of its own; every
// getter rebuilds a new list (of new objects) from the stored record.
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "bindings/enums/uct_observability.hpp"
#include "bindings/enums/uct_validity.hpp"
#include "bindings/estimation/observation_association_class.hpp"
#include "bindings/events/events_classes.hpp"
#include "bindings/events/uct_validity_report_class.hpp"
#include "bindings/glue/bind.hpp"
#include "bindings/time/time_classes.hpp"

namespace velunor::bindings {
namespace {
namespace events_uct_validity_report_local {

using estimation::ObservationAssociation;
using estimation::uct::UCTObservability;
using estimation::uct::UCTValidity;
using events::CloseApproach;
using events::ProximityEvent;
using events::UCTValidityReport;

// The arguments arrive converted (each list a vector of copies, in sequence order) and are stored
// as they are: the record checks nothing.
UCTValidityReport make_report(std::string satellite_id, std::vector<ObservationAssociation> associations,
                              std::vector<ProximityEvent> possible_cross_tags,
                              std::vector<CloseApproach> possible_origins, UCTObservability observability,
                              UCTValidity validity) {
    // The record starts from its defaults and is filled by field name, so this function does not
    // depend on the order in which the fields are declared.
    UCTValidityReport report;
    // The string and the three lists were passed by value, so moving them hands over their storage
    // without a second copy of each element.
    report.satellite_id = std::move(satellite_id);
    report.associations = std::move(associations);
    report.possible_cross_tags = std::move(possible_cross_tags);
    report.possible_origins = std::move(possible_origins);
    // The verdicts are stored as passed and not compared with the evidence: a report with three
    // empty lists may carry any observability and validity.
    report.observability = observability;
    report.validity = validity;
    return report;
}

// One field of every record of one of the report's lists, in stored order.
template <auto List, auto Field>
auto column(const UCTValidityReport& report) {
    using Record = typename std::remove_cvref_t<decltype(report.*List)>::value_type;
    using V = std::remove_cvref_t<decltype(std::declval<const Record&>().*Field)>;
    // V is the field's plain type. The member access yields a const reference, which a vector
    // cannot hold as an element, so the reference and const are stripped first.
    std::vector<V> out;
    // The final size is known, so one allocation is enough and no element is moved while the
    // column grows. An empty list gives an empty column.
    out.reserve((report.*List).size());
    // Each record adds exactly one element, with no filtering or sorting, which is what keeps the
    // columns aligned with their list. With possible origins at distances 1.5 and 4.0 the result
    // is [1.5, 4.0], and index 1 in any origin column belongs to possible_origins[1].
    for (const Record& record : report.*List) out.push_back(record.*Field);
    // The column is a new vector of copies; changing the Python list made from it does not reach
    // the report.
    return out;
}

// Pointers to members, constexpr so that they can serve as template arguments. Each is used twice
// over: alone, to expose the list itself, and as the first argument of column, to pick the list a
// field is taken from.
constexpr auto kOrigins = &UCTValidityReport::possible_origins;
// A column must pair this list with a field of ProximityEvent and kOrigins with a field of
// CloseApproach; a field from an unrelated class does not compile.
constexpr auto kCrossTags = &UCTValidityReport::possible_cross_tags;

// Provides len() for the Python object. Python falls back on the length when a class defines no
// truth value, and kItems lists none, so a report without evidence can count as false; test for
// None explicitly when that is what is meant.
std::size_t evidence_count(const UCTValidityReport& report) {
    // Entries are counted, not distinct objects: 2 associations, 1 cross-tag and 3 origins give 6,
    // and a catalogued object listed both as a cross-tag and as an origin counts twice.
    return report.associations.size() + report.possible_cross_tags.size() + report.possible_origins.size();
}

using R = Bind<UCTValidityReport>;
// Each column is computed from the stored list on every read, at a cost that grows with the list.
// A loop that indexes a column should read the attribute once and keep the result. Because there
// are no setters, the lists and the columns derived from them cannot drift apart. A new column
// needs only another line here with its list and field; the string names are what Python sees and
// are not tied to the C++ names by the compiler.
const ClassItem kItems[] = {
    R::constructor<&make_report,
                   "(satellite_id, associations, possible_cross_tags, possible_origins, observability, validity)">(),
    R::attribute<&UCTValidityReport::satellite_id>("satellite_id", "Identifier of the candidate."),
    R::attribute<&UCTValidityReport::associations>(
        "associations", "The observation associations considered during the assessment."),
    R::attribute<kCrossTags>("possible_cross_tags",
                             "Proximity events with catalogued objects, flagged as possible cross-tag sources."),
    R::attribute<kOrigins>("possible_origins",
                           "Close approaches with catalogued objects, flagged as possible origin events."),
    R::attribute<&UCTValidityReport::observability>("observability", "Aggregate observability verdict."),
    R::attribute<&UCTValidityReport::validity>("validity", "Aggregate validity verdict."),
    R::attribute<&column<kOrigins, &CloseApproach::epoch>>("possible_origin_epochs",
                                                           "epoch of each possible origin, in order."),
    R::attribute<&column<kOrigins, &CloseApproach::distance>>("possible_origin_distances",
                                                              "distance of each possible origin, in order [km]."),
    R::attribute<&column<kOrigins, &CloseApproach::primary_id>>("possible_origin_primary_ids",
                                                                "primary_id of each possible origin, in order."),
    R::attribute<&column<kOrigins, &CloseApproach::secondary_id>>("possible_origin_secondary_ids",
                                                                  "secondary_id of each possible origin, in order."),
    R::attribute<&column<kCrossTags, &ProximityEvent::start_epoch>>("cross_tag_start_epochs",
                                                                    "start_epoch of each possible cross-tag, in order."),
    R::attribute<&column<kCrossTags, &ProximityEvent::end_epoch>>("cross_tag_end_epochs",
                                                                  "end_epoch of each possible cross-tag, in order."),
    R::attribute<&column<kCrossTags, &ProximityEvent::minimum_distance>>(
        "cross_tag_minimum_distances", "minimum_distance of each possible cross-tag, in order [km]."),
    R::attribute<&column<kCrossTags, &ProximityEvent::maximum_distance>>(
        "cross_tag_maximum_distances", "maximum_distance of each possible cross-tag, in order [km]."),
    R::attribute<&column<kCrossTags, &ProximityEvent::primary_id>>("cross_tag_primary_ids",
                                                                   "primary_id of each possible cross-tag, in order."),
    R::attribute<&column<kCrossTags, &ProximityEvent::secondary_id>>(
        "cross_tag_secondary_ids", "secondary_id of each possible cross-tag, in order."),
    R::len<&evidence_count>(),
};

}  // namespace events_uct_validity_report_local
}  // namespace

// Gives the binding layer the docstring and item table for this class.
const ClassTypeSpec& ClassInfo<events_uct_validity_report_local::UCTValidityReport>::spec() {
    // Constructed on the first call and kept, so repeated calls return the same description. The
    // argument names in the docstring follow the constructor signature in kItems and should change
    // together with it.
    static const ClassTypeSpec spec = Bind<events_uct_validity_report_local::UCTValidityReport>::spec(
        R"doc(Validity assessment for an Uncorrelated Track (UCT) candidate.

The evidence gathered against a catalog: the orphan observations the candidate's orbit explains (associations), the catalogued objects that stay close to it for a while (possible_cross_tags: observations of one may have been attributed to the other) and those it has a close approach with (possible_origins, for example the parent of a breakup), with the two aggregate verdicts observability and validity. The columns whose names begin with possible_origin_ are index-aligned with possible_origins, those beginning with cross_tag_ with possible_cross_tags. len() is the evidence count: associations plus cross-tags plus origins. Reports with evidence come from Constellation.get_uct_validity and Constellation.get_uct_validity_from_tracklets; a report built from Python stores its arguments as given (copies), checking nothing.

Args:
    satellite_id (str): identifier of the candidate.
    associations (Sequence[ObservationAssociation]): the observation associations.
    possible_cross_tags (Sequence[ProximityEvent]): the possible cross-tag sources.
    possible_origins (Sequence[CloseApproach]): the possible origin events.
    observability (UCTObservability): the observability verdict.
    validity (UCTValidity): the validity verdict.)doc",
        events_uct_validity_report_local::kItems);
    // The caller receives a reference to the static object and does not own it.
    return spec;
}

}  // namespace velunor::bindings
