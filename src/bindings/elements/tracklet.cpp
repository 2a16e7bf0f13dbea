// Tracklet: an ordered run of one sensor's observations with a content-derived identifier. The
// constructor deep-copies the observations and checks nothing about them; every getter returns
// new objects.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bindings/bodies/satellite/satellite_class.hpp"
#include "bindings/elements/tracklet_classes.hpp"
#include "bindings/enums/tracklet_modality.hpp"
#include "bindings/estimation/observation_class.hpp"
#include "bindings/estimation/tracklet_association_classes.hpp"
#include "bindings/glue/bind.hpp"
#include "bindings/time/time_classes.hpp"

namespace velunor::bindings {
namespace {

using estimation::Tracklet;

Tracklet make(std::string sensor_id, std::vector<estimation::Observation> observations,
              estimation::TrackletModality modality) {
    return estimation::tracklet::make(std::move(sensor_id), std::move(observations), modality);
}

// Epochs of different time systems that cannot be converted break the caller's promise to load
// the tables: the internal-failure exception, as epoch subtraction raises it.
std::optional<time::TimeSpan> duration(const Tracklet& tracklet) {
    auto span = estimation::tracklet::duration(tracklet);
    if (!span) internal_fault(std::move(span).error());
    return *span;
}

bool is_empty(const Tracklet& tracklet) { return tracklet.observations.empty(); }
std::size_t size(const Tracklet& tracklet) { return tracklet.observations.size(); }
double minimum_coverage_half_angle() { return Tracklet::kMinimumCoverageHalfAngle; }

Result<std::vector<estimation::TrackCoverageFrame>, std::string> coverage_frames(const Tracklet& tracklet) {
    AllowThreads allow;
    return estimation::tracklet_coverage::build_coverage_frames(tracklet);
}

Result<estimation::TrackCoverageReport, std::string> coverage_report(const Tracklet& tracklet,
                                                                     const bodies::Satellite& satellite) {
    AllowThreads allow;
    return estimation::tracklet_coverage::build_coverage_report(tracklet, satellite);
}

// A tracklet without a covered volume saw nothing.
bool visibility(const Tracklet& tracklet, const bodies::Satellite& satellite) {
    AllowThreads allow;
    auto report = estimation::tracklet_coverage::build_coverage_report(tracklet, satellite);
    return report && report->covered;
}

using B = Bind<Tracklet>;
const ClassItem kItems[] = {
    B::constructor<&make, "(sensor_id, observations, modality)">(),
    B::getter<&Tracklet::id>("id", "Content-derived identifier: 16 lower-case hexadecimal digits."),
    B::getter<&Tracklet::sensor_id>("sensor_id", "Identifier of the sensor that produced the observations."),
    B::getter<&Tracklet::satellite_id>(
        "satellite_id", "The observed satellite id shared by every observation that carries one, or None."),
    B::getter<&Tracklet::observations>("observations", "The observations in list order, as deep copies."),
    B::getter<&Tracklet::modality>("modality", "The measurement modality of the tracklet."),
    B::getter<&estimation::tracklet::start_epoch>("start_epoch",
                                                  "Epoch of the first observation of the list, or None when empty."),
    B::getter<&estimation::tracklet::end_epoch>("end_epoch",
                                                "Epoch of the last observation of the list, or None when empty."),
    B::getter<&duration>(
        "duration",
        "Last epoch minus first epoch of the list (the first converted into the last's time system), or None."),
    B::method<&is_empty, "is_empty($self)">("Returns True when the tracklet has no observations."),
    B::method<&coverage_frames, "get_coverage_frames($self)">(
        R"doc(Returns the coverage frames of the tracklet, one per distinct observation epoch, ascending.

Observations are brought into TEME; those without both angles contribute no pointing. Raises ValueError for an empty tracklet, for one with no pointing on any observation, or with the message of a failed TEME conversion.)doc"),
    B::method<&coverage_report, "get_coverage_report($self, satellite)">(
        R"doc(Returns what the tracklet saw of a satellite.

The satellite is tested at every frame epoch and, between consecutive frames, by a bisection of at most 512 states per interval gated by a bound on its apparent rate. States that cannot be read count as none. Raises ValueError as get_coverage_frames does.

Args:
    satellite (Satellite): the candidate.)doc"),
    B::method<&visibility, "get_visibility($self, satellite)">(
        R"doc(Returns whether the satellite passed through the tracklet's covered volume; False when the tracklet defines none.

Args:
    satellite (Satellite): the candidate.)doc"),
    B::len<&size>(),
    B::class_attribute<&minimum_coverage_half_angle>("MINIMUM_COVERAGE_HALF_ANGLE"),
};

}  // namespace

const ClassTypeSpec& ClassInfo<Tracklet>::spec() {
    static const ClassTypeSpec spec = Bind<Tracklet>::spec(
        R"doc(An ordered run of observations of one sensor over a short arc, hypothesised to come from one object.

The identifier is the 64-bit FNV-1a hash of the sensor id followed, per observation in list order, by the byte 0x1F and the observation's id, as 16 lower-case hexadecimal digits: the same observations in another order give another id. The observations are deep-copied and kept in the order given; nothing is checked (their order, sensor and modality, or that there are any).

Args:
    sensor_id (str): identifier of the sensor.
    observations (Sequence[Observation]): the observations, meant to be ascending by epoch.
    modality (TrackletModality): the measurement modality.)doc",
        kItems);
    return spec;
}

}  // namespace velunor::bindings
