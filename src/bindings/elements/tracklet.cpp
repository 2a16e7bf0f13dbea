// Tracklet: an ordered run of one sensor's observations with a content-derived identifier. The
// constructor deep-copies the observations and checks nothing about them; every getter returns
// new objects.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bindings/bodies/constellation/constellation_class.hpp"
#include "bindings/bodies/satellite/satellite_class.hpp"
#include "bindings/elements/tracklet_classes.hpp"
#include "bindings/enums/tracklet_modality.hpp"
#include "bindings/estimation/observation_class.hpp"
#include "bindings/estimation/tracklet_association_classes.hpp"
#include "bindings/estimation/tracklet_formation_classes.hpp"
#include "bindings/estimation/uct_grouping_config_classes.hpp"
#include "bindings/estimation/uct_grouping_report_classes.hpp"
#include "bindings/glue/bind.hpp"
#include "bindings/time/time_classes.hpp"
#include "elements/iod_common.hpp"
#include "estimation/tracklet_fitting.hpp"
#include "estimation/tracklet_formation_driver.hpp"
#include "estimation/uct/grouping_pass.hpp"
#include "objects/constellation/constellation.hpp"

namespace velunor::bindings {
namespace {
namespace elements_tracklet_local {

using estimation::Tracklet;

// Lets Python work with tracklets: small free functions take converted arguments, call the
// estimation library and sort its failures, and the kItems table ties each function to a Python
// name. A failure leaves by one of two routes, internal_fault for a broken promise or invariant
// and a Result with a text for what the caller's input can cause; visibility alone turns it into
// False. Long computations release the interpreter lock through a scoped AllowThreads, and the
// functions that may call internal_fault do so after that scope has closed. The spec function at
// the end joins the table with the class documentation.
Tracklet make(std::string sensor_id, std::vector<estimation::Observation> observations,
              estimation::TrackletModality modality) {
    return estimation::tracklet::make(std::move(sensor_id), std::move(observations), modality);
}

// Epochs of different time systems that cannot be converted break the caller's promise to load
// the tables: the internal-failure exception, as epoch subtraction raises it.
std::optional<time::TimeSpan> duration(const Tracklet& tracklet) {
    // The result has two levels: the outer one tells whether the epochs could be subtracted, the
    // inner one is empty for a tracklet without observations and reaches Python as None.
    auto span = estimation::tracklet::duration(tracklet);
    // The next line reads the value without a second test, so it relies on internal_fault not
    // returning.
    if (!span) internal_fault(std::move(span).error());
    return *span;
}

// A failed epoch conversion breaks the same promise as in `duration` and ends the call the same
// way; any other formation failure is a hand-built prior that segmentation cannot read, raised
// as ValueError with its text.
std::optional<estimation::TrackletFit> fit(const Tracklet& tracklet) {
    // The lambda limits the lifetime of AllowThreads. The interpreter lock is held again once it
    // returns, so the fault below is raised, and the fit handed back, under the lock. Moving the
    // error test inside the lambda would raise the fault while the lock is still released.
    auto result = [&] {
        AllowThreads released;
        return estimation::tracklet_fitting::fit(tracklet);
    }();
    // Only the outer level is tested here. A tracklet that merely cannot be fitted, for example
    // one with a single observation, is a success holding an empty optional, and Python sees None
    // rather than an exception.
    if (!result) internal_fault(std::move(result).error());
    return std::move(*result);
}

// Fits the whole list under one release of the interpreter lock instead of one per tracklet. The
// vector is a by-value parameter, so the loop reads this call's own list and not the Python
// sequence, which other threads may change meanwhile. An empty input gives an empty list.
std::vector<estimation::TrackletFit> fit_list(std::vector<Tracklet> tracklets) {
    // The return type is spelled out because the body returns both an Err and a plain vector, from
    // which no single type could be deduced.
    auto result = [&]() -> Result<std::vector<estimation::TrackletFit>, std::string> {
        AllowThreads released;
        std::vector<estimation::TrackletFit> fits;
        // Room for the case that every tracklet gives a fit; the final size may be smaller.
        fits.reserve(tracklets.size());
        for (const Tracklet& tracklet : tracklets) {
            auto one = estimation::tracklet_fitting::fit(tracklet);
            // A hard failure ends the call at once and drops the fits gathered so far, while an
            // empty fit only skips its own tracklet.
            if (!one) return Err{std::move(one).error()};
            // The first dereference opens the Result, the second the optional inside it. Skipped
            // tracklets leave no gap, so positions in the two lists need not match: for inputs A,
            // B, C where B gives no fit, the output holds A at index 0 and C at index 1.
            if (*one) fits.push_back(std::move(**one));
        }
        return fits;
    }();
    // Raised out here because the lock is held again only after the lambda has returned.
    if (!result) internal_fault(std::move(result).error());
    return std::move(*result);
}

// Runs one formation step and splits its failures by their text. A failed epoch difference goes to
// internal_fault, as in the fitting functions; any other text is returned as an error, so that an
// unreadable prior tracklet reaches Python as a ValueError. The configuration is only borrowed and
// is read while the lock is released, so it must stay unchanged for the whole call.
Result<estimation::TrackletFormationReport, std::string> get_formation_report(
    std::vector<estimation::Observation> observations, std::optional<std::vector<Tracklet>> prior_tracklets,
    const estimation::TrackletFormationConfig& config) {
    auto report = [&] {
        AllowThreads released;
        // A missing prior list and an empty one mean the same: the step starts from the new
        // observations alone. Both arguments are moved out here, so neither may be read after this
        // line.
        return estimation::tracklet_formation::form_tracklets(
            std::move(observations), prior_tracklets ? std::move(*prior_tracklets) : std::vector<Tracklet>{}, config);
    }();
    if (!report) {
        std::string text = std::move(report).error();
        // The match is on the exact text. The formation code has to hand this constant on
        // unchanged; with a prefix or suffix added, the same failure would turn into a ValueError.
        if (text == estimation::iod::kEpochDifferenceFailure) internal_fault(std::move(text));
        return Err{std::move(text)};
    }
    return std::move(*report);
}

// Grouping fails only on an epoch difference across time systems without the tables, or on a
// broken invariant: both end the call as the internal-failure exception with their text.
estimation::uct::UCTCandidateGroupingReport candidate_grouping_report(
    std::vector<Tracklet> tracklets, const estimation::uct::UCTCandidateGroupingConfig& config) {
    // The pass reads the tracklets by reference. They belong to this function's parameter, which
    // outlives the lambda, so no copy is needed while the lock is released.
    auto result = [&] {
        AllowThreads released;
        return estimation::uct::grouping::run_grouping_pass(tracklets, config);
    }();
    // The error of this pass is a record and not a plain string as in the functions above; its
    // message is the part that is passed on.
    if (!result) internal_fault(std::move(result).error().message);
    return std::move(result->report);
}

// Looks at the same vector as size, so is_empty() is True exactly when len() is 0.
bool is_empty(const Tracklet& tracklet) { return tracklet.observations.empty(); }
std::size_t size(const Tracklet& tracklet) { return tracklet.observations.size(); }
// The class attribute is bound through a function, and this one reads the constant from Tracklet
// so that the number is written down in one place.
double minimum_coverage_half_angle() { return Tracklet::kMinimumCoverageHalfAngle; }

// The lock can stay released for the whole body because a failure is returned as a value. The
// ValueError is made from the text by the binding, after this function has returned and
// AllowThreads has been destroyed.
Result<std::vector<estimation::TrackCoverageFrame>, std::string> coverage_frames(const Tracklet& tracklet) {
    AllowThreads allow;
    return estimation::tracklet_coverage::build_coverage_frames(tracklet);
}

// The satellite is read in place while other Python threads run. This depends on the binding
// keeping it borrowed for the length of the call, which is also why a satellite being changed
// elsewhere is refused with the documented RuntimeError.
Result<estimation::TrackCoverageReport, std::string> coverage_report(const Tracklet& tracklet,
                                                                     const bodies::Satellite& satellite) {
    AllowThreads allow;
    return estimation::tracklet_coverage::build_coverage_report(tracklet, satellite);
}

// A tracklet without a covered volume saw nothing.
bool visibility(const Tracklet& tracklet, const bodies::Satellite& satellite) {
    AllowThreads allow;
    // Builds the complete report for the sake of one flag, so a call costs as much as
    // get_coverage_report with the same arguments.
    auto report = estimation::tracklet_coverage::build_coverage_report(tracklet, satellite);
    // A report that could not be built counts as not covered. An empty tracklet therefore gives
    // False here, while get_coverage_report raises ValueError for it; a caller who must tell the
    // two cases apart needs the report.
    return report && report->covered;
}

// The members whose whole-arc residuals pass every gate, best first. The constellation and the
// configuration stay borrowed (unchangeable) while the lock is released. Observations that cannot
// be brought into TEME fail the call with the conversion's text rather than reading as no match.
Result<std::vector<estimation::TrackletAssociation>, std::string> associations(
    const Tracklet& tracklet, const bodies::Constellation& constellation,
    const estimation::TrackletAssociationConfig* config) {
    // A null pointer stands for None or an omitted argument and gives a default-constructed
    // configuration. The settings are copied before the lock is released and then belong to this
    // call.
    const estimation::TrackletAssociationConfig settings =
        config != nullptr ? *config : estimation::TrackletAssociationConfig{};
    AllowThreads allow;
    std::vector<estimation::SatelliteEntry> entries;
    entries.reserve(constellation.satellites.size());
    // Each entry holds the addresses of a key and a satellite inside the constellation, so nothing
    // is copied. The loop variable has to be a reference: with a plain auto the pointers would
    // refer to a copy that dies at the end of each turn. The entries also take over the
    // constellation's order, which decides ties in the result.
    for (const auto& [key, member] : constellation.satellites) entries.push_back({&key, &member});
    return estimation::tracklet_association::associate_tracklet(tracklet, entries, settings);
}

using B = Bind<Tracklet>;
// The signature strings fix the argument names, defaults and keyword-only marks that Python sees,
// and their order has to follow the parameters of the bound function. A default of None needs a
// parameter that can be absent, such as the optional prior list of get_formation_report or the
// configuration pointer of associations.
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
    satellite (Satellite): the candidate.

Raises:
    RuntimeError: "Already mutably borrowed" when another thread is changing a Satellite passed here at that moment (this call reads it); give each thread its own Satellite, or guard a shared one with a lock.)doc"),
    B::method<&visibility, "get_visibility($self, satellite)">(
        R"doc(Returns whether the satellite passed through the tracklet's covered volume; False when the tracklet defines none.

Args:
    satellite (Satellite): the candidate.

Raises:
    RuntimeError: "Already mutably borrowed" when another thread is changing a Satellite passed here at that moment (this call reads it); give each thread its own Satellite, or guard a shared one with a lock.)doc"),
    B::method<&associations, "get_associations($self, constellation, config=None)">(
        R"doc(Returns the members of a constellation that the tracklet may be, best first.

The observations are brought into TEME and ordered by epoch; each member is predicted at their epochs and its residuals are reduced to whole-arc statistics (per measured quantity the mean and the slope against time), gated against the configuration's three cutoffs per family. A member that cannot be predicted or fails a low cutoff is left out. The associations come in ascending order of their largest offset relative to its low cutoff (ties in the constellation's order). The constellation is not changed; the interpreter lock is released meanwhile.

Args:
    constellation (Constellation): the candidates.
    config (TrackletAssociationConfig | None): the gates; None for the defaults.

Raises:
    ValueError: with the conversion's text if an observation cannot be brought into TEME, or the subtraction's text if the epochs are in time systems that cannot be related.
    RuntimeError: "Already mutably borrowed" when another thread is changing a Constellation passed here at that moment (this call reads it); give each thread its own Constellation, or guard a shared one with a lock.)doc"),
    B::len<&size>(),
    B::class_attribute<&minimum_coverage_half_angle>("MINIMUM_COVERAGE_HALF_ANGLE"),
    B::method<&fit, "fit($self)">(
        R"doc(Fits the tracklet to its mid-epoch summary.

Right ascension (unwrapped across ±π) and declination are fitted by weighted quadratics in normalised time (a straight line when the quadratic is degenerate), weighted by the sensor's angular noise (one arcsecond when it has none). Measured angle rates, when every observation carries them, replace the fitted rates; radar and bistatic tracklets whose every observation carries a range also get range and range rate. Covariances and angular accelerations come with spare degrees of freedom, the observer's acceleration from three or more observers in one frame.

Returns:
    TrackletFit | None: the fit, or None for fewer than two observations, a missing angle, coincident first and last epochs, or a failed regression.)doc"),
    B::static_method<&fit_list, "fit_list(tracklets)">(
        R"doc(Fits every tracklet of a list, in order, and keeps the successes.

Args:
    tracklets (Sequence[Tracklet]): the tracklets.

Returns:
    list[TrackletFit]: the fits in input order, without the tracklets that give none.)doc"),
    B::static_method<&get_formation_report, "get_formation_report(observations, prior_tracklets=None, *, config)">(
        R"doc(Groups observations into tracklets, one-shot or as one step of a real-time loop.

Repeated deliveries of one id collapse; when they disagree every copy becomes a ConflictingDelivery orphan. Observations with no usable measurement axis become UnsupportedMeasurement orphans. Prior tracklets that no new observation, neighbour or self-check touches come back unchanged; the others are dissolved and segmented again with the new observations, a grown tracklet keeping its prior's id. Every distinct observation id ends up exactly once, in a tracklet or among the orphans.

Args:
    observations (Sequence[Observation]): the new observations, any order.
    prior_tracklets (Sequence[Tracklet] | None): the previous call's tracklets.
    config (TrackletFormationConfig): the strategy and limits (keyword only).

Returns:
    TrackletFormationReport: tracklets, orphans with reasons, superseded prior ids.

Raises:
    ValueError: when a hand-built prior tracklet holds observations without the measurement its axis needs.)doc"),
    B::static_method<&candidate_grouping_report, "get_candidate_grouping_report(tracklets, config)">(
        R"doc(Groups tracklets into candidate spans of one uncorrelated object each.

Per-tracklet evidence is derived once, the pairs the configured blocking scope admits are scored by the configured strategy, and the verdicts are assembled into disjoint spans by the configured assembly, with its merge checks and leftover recovery. The result does not depend on the order of the input or on the number of threads. Tracklets that cannot be fitted, and every occurrence of a repeated id, are ungrouped.

Args:
    tracklets (Sequence[Tracklet]): the tracklets, any order.
    config (UCTCandidateGroupingConfig): the grouping policy.

Returns:
    UCTCandidateGroupingReport: spans, ungrouped ids, pair-verdict counts, verification tally and stage times.

Raises:
    InternalError: when epochs of different time systems must be subtracted without the leap-second and Earth-orientation tables.)doc"),
};

}  // namespace elements_tracklet_local
}  // namespace

// Builds the specification on the first call and returns the same object afterwards; C++ runs the
// initialiser of a local static once even if several threads arrive together. The item table lives
// in an unnamed namespace, so other source files reach it through this function.
const ClassTypeSpec& ClassInfo<elements_tracklet_local::Tracklet>::spec() {
    static const ClassTypeSpec spec = Bind<elements_tracklet_local::Tracklet>::spec(
        R"doc(An ordered run of observations of one sensor over a short arc, hypothesised to come from one object.

The identifier is the 64-bit FNV-1a hash of the sensor id followed, per observation in list order, by the byte 0x1F and the observation's id, as 16 lower-case hexadecimal digits: the same observations in another order give another id. The observations are deep-copied and kept in the order given; nothing is checked (their order, sensor and modality, or that there are any).

Args:
    sensor_id (str): identifier of the sensor.
    observations (Sequence[Observation]): the observations, meant to be ascending by epoch.
    modality (TrackletModality): the measurement modality.)doc",
        elements_tracklet_local::kItems);
    return spec;
}

}  // namespace velunor::bindings
