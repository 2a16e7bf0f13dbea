// TrackletCorrelation and TrackletCorrelationReport: the outcome of one arc in a batch
// correlation, and the batch's report. Read-only; every accessor hands out copies.
#include <string>

#include "bindings/estimation/tracklet_association_classes.hpp"
#include "bindings/glue/bind.hpp"

namespace velunor::bindings {
namespace {
namespace estimation_tracklet_correlation_local {

using estimation::TrackletCorrelation;
using estimation::TrackletCorrelationReport;
namespace tc = estimation::tracklet_correlation;

// Tests only whether a best association is present. An arc whose candidates are all held by other
// arcs counts as uncorrelated just like one that nothing fits.
bool is_uncorrelated(const TrackletCorrelation& c) { return !c.best; }
std::size_t candidate_count(const TrackletCorrelation& c) { return tc::candidate_count(c); }

// Ids need not be unique in a batch, and the search gives one match, so the other arcs of a
// repeated id have to be read from correlations. An empty optional reaches Python as None.
std::optional<TrackletCorrelation> correlation(const TrackletCorrelationReport& r, std::string tracklet_id) {
    return tc::find_correlation(r, tracklet_id);
}
// Counts arcs and not distinct tracklet ids: two arcs with the same id that both keep the
// satellite count twice.
std::size_t arc_count(const TrackletCorrelationReport& r, std::string satellite_id) {
    return tc::arc_count(r, satellite_id);
}
// The size of a list of distinct ids, so it can be smaller than the number of arcs without an
// association. Two arcs that share one id and both keep nothing add 1 here, while is_uncorrelated
// is true for each of them.
std::size_t uncorrelated_count(const TrackletCorrelationReport& r) { return r.uncorrelated_tracklet_ids.size(); }

using C = Bind<TrackletCorrelation>;
// Fields are plain getters, while values worked out from them are methods. With a best association
// and two alternates the candidate count is 3; excluded satellites are not among the alternates
// and so do not add to it.
const ClassItem kCorrelationItems[] = {
    C::getter<&TrackletCorrelation::tracklet_id>("tracklet_id", "The arc's tracklet id."),
    C::getter<&TrackletCorrelation::sensor_id>("sensor_id", "The arc's sensor id."),
    C::getter<&TrackletCorrelation::best>("best", "The association the arc keeps, or None."),
    C::getter<&TrackletCorrelation::alternates>(
        "alternates", "The arc's other gate-passing associations, best first, without excluded satellites."),
    C::getter<&TrackletCorrelation::covered_satellite_ids>(
        "covered_satellite_ids", "Satellites that passed through the arc's covered volume, ascending."),
    C::getter<&TrackletCorrelation::excluded_satellite_ids>(
        "excluded_satellite_ids",
        "Satellites the arc passed the gates against but cannot have: a same-sensor arc over an overlapping span "
        "holds them. Ascending."),
    C::method<&is_uncorrelated, "is_uncorrelated($self)">("Returns True when the arc keeps no association."),
    C::method<&candidate_count, "get_candidate_count($self)">(
        "Returns the number of alternates, plus one when a best association is kept."),
    C::repr<&tc::correlation_repr>(),
};

using R = Bind<TrackletCorrelationReport>;
// Displaced and uncorrelated are different groups: an arc that lost its first choice to another
// arc may still keep the next one, and is then displaced but not uncorrelated. The two lists also
// treat repeats differently, since the uncorrelated ids are distinct and the displaced ones are
// not.
const ClassItem kReportItems[] = {
    R::getter<&TrackletCorrelationReport::correlations>("correlations", "One correlation per arc, in input order."),
    R::getter<&TrackletCorrelationReport::unique_satellite_ids>(
        "unique_satellite_ids", "The distinct satellites kept as best by some arc, ascending."),
    R::getter<&TrackletCorrelationReport::uncorrelated_tracklet_ids>(
        "uncorrelated_tracklet_ids", "The distinct tracklet ids of the arcs that keep nothing, ascending."),
    R::method<&correlation, "get_correlation($self, tracklet_id)">(
        R"doc(Returns the first correlation of that tracklet id, or None.

Args:
    tracklet_id (str): the tracklet id, compared byte for byte.)doc"),
    R::method<&arc_count, "get_arc_count($self, satellite_id)">(
        R"doc(Returns the number of arcs whose best association is that satellite.

Args:
    satellite_id (str): the satellite id, compared byte for byte.)doc"),
    R::method<&tc::displaced_tracklet_ids, "get_displaced_tracklet_ids($self)">(
        "Returns the tracklet ids of the arcs with excluded satellites, ascending (an id on two such arcs is "
        "listed twice)."),
    R::method<&uncorrelated_count, "get_uncorrelated_count($self)">(
        "Returns the number of uncorrelated tracklet ids."),
    R::repr<&tc::report_repr>(),
};

}  // namespace estimation_tracklet_correlation_local
}  // namespace

// Built on the first call and shared afterwards, so the reference can be kept for the life of the
// program.
const ClassTypeSpec& ClassInfo<estimation_tracklet_correlation_local::TrackletCorrelation>::spec() {
    static const ClassTypeSpec spec = Bind<estimation_tracklet_correlation_local::TrackletCorrelation>::spec(
        R"doc(The outcome of one arc in a batch correlation against a catalog.

An arc keeps the best candidate that no same-sensor arc over an overlapping span holds; without one it is uncorrelated, either because nothing fits it or because everything that fits is held by such an arc (its excluded satellites).)doc",
        estimation_tracklet_correlation_local::kCorrelationItems);
    return spec;
}

// The unique satellites and uncorrelated ids in this class summarise its correlations, which stay
// the full record with one entry per input arc.
const ClassTypeSpec& ClassInfo<estimation_tracklet_correlation_local::TrackletCorrelationReport>::spec() {
    static const ClassTypeSpec spec = Bind<estimation_tracklet_correlation_local::TrackletCorrelationReport>::spec(
        "The correlations of a batch of arcs with the catalog objects they observed and the arcs that matched "
        "nothing.",
        estimation_tracklet_correlation_local::kReportItems);
    return spec;
}

}  // namespace velunor::bindings
