/*
 * Turns satellites that carry a cached ephemeris into truth objects and back, and writes and reads
 * truth objects and whole scenario artefacts as JSON. The arrays of key names serve both the
 * writers and the readers, so the two sides agree on spelling. Writers append to one output string
 * that nested values share. Readers go through a generic record reader that calls back once the
 * field is identified by number, and afterwards check that the required keys were present.
 * Failures are returned as values, and the first one ends the operation.
 */
#include "objects/truth_object/truth_object.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "core/json_record.hpp"
#include "core/json_writer.hpp"
#include "elements/ephemeris/ephemeris_json.hpp"
#include "time/epoch_json.hpp"

namespace velunor::elements {
namespace {

using core::JsonReader;
using core::JsonResult;
using core::JsonStatus;

constexpr core::JsonRecordNames kTruthNames{"struct TruthObject", "struct TruthObject with 5 elements"};
enum TruthField : std::size_t { kVersion, kId, kProvenance, kEphemeris, kReplay };
// Indexed by TruthField when writing and matched against keys when reading, so names and
// enumerators must stay in the same order.
constexpr std::array<std::string_view, 5> kTruthFields = {"schema_version", "id", "provenance", "ephemeris",
                                                          "replay_properties"};

constexpr core::JsonRecordNames kProvenanceNames{"struct TruthProvenance", "struct TruthProvenance with 2 elements"};
enum ProvenanceField : std::size_t { kProvenanceParentId, kProvenanceSeparationEpoch };
constexpr std::array<std::string_view, 2> kProvenanceFields = {"parent_id", "separation_epoch"};

constexpr core::JsonRecordNames kReplayNames{"struct TruthReplayProperties",
                                             "struct TruthReplayProperties with 5 elements"};
// Paired by index with kReplayMembers: name 4, "mass", belongs to the pointer to
// TruthReplayProperties::mass. Changing the order of only one array would write and read values
// under the wrong keys without any error.
constexpr std::array<std::string_view, 5> kReplayFields = {"drag_area", "drag_coefficient", "srp_area",
                                                           "srp_coefficient", "mass"};

constexpr core::JsonRecordNames kArtifactNames{"struct ScenarioArtifact", "struct ScenarioArtifact with 3 elements"};
enum ArtifactField : std::size_t { kArtifactVersion, kTruthObjects, kEvents };
// Indexed by ArtifactField in the same way as the truth object's names.
constexpr std::array<std::string_view, 3> kArtifactFields = {"schema_version", "truth_objects", "events"};

// The document of a truth object holds about 300 characters per knot.
constexpr std::size_t kTextPerKnot = 320;

// The replay properties in field order.
constexpr std::array<double TruthReplayProperties::*, 5> kReplayMembers = {
    &TruthReplayProperties::drag_area, &TruthReplayProperties::drag_coefficient, &TruthReplayProperties::srp_area,
    &TruthReplayProperties::srp_coefficient, &TruthReplayProperties::mass};

void write_provenance(std::string& out, const TruthProvenance& provenance) {
    core::JsonCompound object = core::JsonCompound::object(out);
    core::write_json_string_field(object, kProvenanceFields[kProvenanceParentId], provenance.parent_id);
    core::write_json_key(object, kProvenanceFields[kProvenanceSeparationEpoch]);
    // The epoch goes directly into out as the value of the key just written, so the key call has
    // to come right before it.
    time::append_epoch_json(out, provenance.separation_epoch);
    object.end();
}

void write_replay(std::string& out, const TruthReplayProperties& p) {
    core::JsonCompound object = core::JsonCompound::object(out);
    // Walks the names and the member pointers together, so a property added to both arrays is
    // written without a change here.
    for (std::size_t field = 0; field < kReplayFields.size(); ++field) {
        core::write_json_f64_field(object, kReplayFields[field], p.*kReplayMembers[field]);
    }
    object.end();
}

JsonResult<TruthProvenance> read_provenance(JsonReader& reader) {
    TruthProvenance provenance;
    std::array<bool, kProvenanceFields.size()> seen{};
    auto read = core::read_json_record(reader, kProvenanceNames, kProvenanceFields, seen, kProvenanceFields.size(),
                                       [&](std::size_t field) -> JsonStatus {
                                           // The record has only two fields, so whatever is not
                                           // the parent's id is the separation epoch; a third
                                           // field would need its own test.
                                           if (field == kProvenanceParentId) {
                                               auto id = core::read_json_owned_string(reader);
                                               if (!id) return Err(std::move(id).error());
                                               provenance.parent_id = std::move(*id);
                                               return Unit{};
                                           }
                                           auto epoch = time::read_json_epoch(reader);
                                           if (!epoch) return Err(std::move(epoch).error());
                                           provenance.separation_epoch = *epoch;
                                           return Unit{};
                                       });
    if (!read) return Err(std::move(read).error());
    // Both keys are required, which keeps in text the rule from_satellite applies to its
    // arguments: a parent and a separation epoch come together or not at all.
    if (auto required = core::require_json_fields(reader, kProvenanceFields, seen,
                                                  {kProvenanceParentId, kProvenanceSeparationEpoch});
        !required) {
        return Err(std::move(required).error());
    }
    return provenance;
}

JsonResult<TruthReplayProperties> read_replay(JsonReader& reader) {
    TruthReplayProperties p;
    std::array<bool, kReplayFields.size()> seen{};
    auto read = core::read_json_record(reader, kReplayNames, kReplayFields, seen, kReplayFields.size(),
                                       [&](std::size_t field) -> JsonStatus {
                                           auto value = reader.read_f64();
                                           if (!value) return Err(std::move(value).error());
                                           // The field number selects the member through the same
                                           // table the writer uses, so 2 stores into srp_area.
                                           p.*kReplayMembers[field] = *value;
                                           return Unit{};
                                       });
    if (!read) return Err(std::move(read).error());
    // These are positions in kReplayFields. A property added to the arrays must be listed here
    // too, or its absence from a document would go unreported.
    if (auto required = core::require_json_fields(reader, kReplayFields, seen, {0, 1, 2, 3, 4}); !required) {
        return Err(std::move(required).error());
    }
    return p;
}

// A document of a later layout (or of none) cannot be read field by field as if it were this one.
std::optional<core::JsonError> truth_version_fault(const JsonReader& reader, std::uint32_t version) {
    // An empty result means the version is accepted. Version 0 is refused just like one above
    // kTruthSchemaVersion.
    if (version >= 1 && version <= kTruthSchemaVersion) return std::nullopt;
    return reader.error("schema_version " + std::to_string(version) + " is not supported (1 to " +
                        std::to_string(kTruthSchemaVersion) + " are)");
}

// Reads the value of one field into the truth object under construction. An error may leave the
// object partly filled, which does no harm because read_json_truth_object returns the error and
// drops it.
JsonStatus read_truth_field(JsonReader& reader, std::size_t field, TruthObject& truth) {
    switch (static_cast<TruthField>(field)) {
        case kVersion: {
            auto version = core::read_json_u32(reader);
            if (!version) return Err(std::move(version).error());
            // Checked as soon as the field is met. The writer puts the version first, so a
            // document of a later layout is normally refused before its other fields are
            // interpreted; if the key comes later, the fields before it have already been read.
            if (auto refused = truth_version_fault(reader, *version)) return Err(std::move(*refused));
            // The version read is kept and not raised to the current one, so writing the object
            // again gives the same number.
            truth.schema_version = *version;
            return Unit{};
        }
        case kId: {
            auto id = core::read_json_owned_string(reader);
            if (!id) return Err(std::move(id).error());
            truth.id = std::move(*id);
            return Unit{};
        }
        case kProvenance: {
            // Provenance may be null, and this has to be settled before read_provenance, which
            // expects a record.
            auto null = core::take_json_null(reader);
            if (!null) return Err(std::move(null).error());
            if (*null) {
                truth.provenance.reset();
                return Unit{};
            }
            auto provenance = read_provenance(reader);
            if (!provenance) return Err(std::move(provenance).error());
            truth.provenance = std::move(*provenance);
            return Unit{};
        }
        case kEphemeris: {
            auto ephemeris = read_json_ephemeris(reader);
            if (!ephemeris) return Err(std::move(ephemeris).error());
            truth.ephemeris = std::move(*ephemeris);
            return Unit{};
        }
        case kReplay: {
            auto replay = read_replay(reader);
            if (!replay) return Err(std::move(replay).error());
            truth.replay_properties = *replay;
            return Unit{};
        }
    }
    return Unit{};
}

// Appends to out and does not clear it; the caller does that. If an element fails, the ones before
// it stay in out, and the error goes up to the artefact reader, which discards them all.
JsonStatus read_truth_objects(JsonReader& reader, std::vector<TruthObject>& out) {
    if (auto entered = reader.enter_array("a sequence"); !entered) return entered;
    for (;;) {
        auto more = reader.next_element();
        if (!more) return Err(std::move(more).error());
        if (!*more) return Unit{};
        auto truth = read_json_truth_object(reader);
        if (!truth) return Err(std::move(truth).error());
        out.push_back(std::move(*truth));
    }
}

}  // namespace

// Like the other two messages, this one is appended, so text already in out is kept.
void TruthUnpairedProvenance::append_display(std::string& out) const {
    out += "parent_id and separation_epoch must be supplied together";
}

void TruthNoCachedEphemeris::append_display(std::string& out) const {
    out += "satellite '";
    out += satellite_id;
    out += "' has no cached ephemeris";
}

// Reported by to_satellite, which has no state to give the satellite when the ephemeris is empty.
void TruthEmptyEphemeris::append_display(std::string& out) const {
    out += "a serialized ephemeris always contains at least one state";
}

Result<TruthObject, TruthObjectError> TruthObject::from_satellite(
    const bodies::Satellite& satellite, std::optional<std::string> parent_id,
    std::optional<time::ModifiedJulianDate> separation_epoch) {
    // A parent without an epoch, or an epoch without a parent, is refused. This is tested before
    // the ephemeris, so a call that breaks both rules reports the unpaired provenance.
    if (parent_id.has_value() != separation_epoch.has_value()) return Err(TruthObjectError{TruthUnpairedProvenance{}});
    if (satellite.ephemeris == nullptr) return Err(TruthObjectError{TruthNoCachedEphemeris{satellite.id}});
    TruthObject truth;
    truth.schema_version = kTruthSchemaVersion;
    truth.id = satellite.id;
    // Testing parent_id alone is enough to dereference separation_epoch, since the check above
    // made sure both are present or both absent.
    if (parent_id) truth.provenance = TruthProvenance{std::move(*parent_id), *separation_epoch};
    // Copies the states out of the satellite's ephemeris, so the truth object does not depend on
    // the satellite afterwards. An ephemeris without states is accepted here and refused only by
    // to_satellite.
    truth.ephemeris = *satellite.ephemeris;
    truth.replay_properties = TruthReplayProperties{satellite.drag_area, satellite.drag_coefficient,
                                                    satellite.srp_area, satellite.srp_coefficient, satellite.mass};
    return truth;
}

// Rebuilds a satellite that replays the stored ephemeris. Only the id, the ephemeris and the five
// replay properties are carried over; provenance and schema version have no place in the result,
// and other satellite members keep their defaults.
Result<bodies::Satellite, TruthObjectError> TruthObject::to_satellite() const {
    // Must come before the call to back(), which is undefined on an empty vector.
    if (ephemeris.states.empty()) return Err(TruthObjectError{TruthEmptyEphemeris{}});
    bodies::Satellite satellite;
    satellite.id = id;
    // The satellite's current state is the last knot, not the first: with three states it is
    // states[2].
    satellite.set_cartesian_state(ephemeris.states.back());
    // After the state: giving a satellite a Cartesian state drops its cached ephemeris.
    satellite.ephemeris = std::make_shared<const Ephemeris>(ephemeris);
    satellite.drag_area = replay_properties.drag_area;
    satellite.drag_coefficient = replay_properties.drag_coefficient;
    satellite.srp_area = replay_properties.srp_area;
    satellite.srp_coefficient = replay_properties.srp_coefficient;
    satellite.mass = replay_properties.mass;
    return satellite;
}

// All or nothing: the first truth object that cannot become a satellite ends the call with its
// error. The satellites keep the order of the truth objects, and the artefact's events are not
// applied.
Result<std::vector<bodies::Satellite>, TruthObjectError> playback_satellites(const ScenarioArtifact& artifact) {
    std::vector<bodies::Satellite> satellites;
    satellites.reserve(artifact.truth_objects.size());
    for (const TruthObject& truth : artifact.truth_objects) {
        auto satellite = truth.to_satellite();
        if (!satellite) return Err(std::move(satellite).error());
        satellites.push_back(std::move(*satellite));
    }
    return satellites;
}

void write_json(std::string& out, const TruthObject& truth) {
    core::JsonCompound object = core::JsonCompound::object(out);
    core::write_json_u64_field(object, kTruthFields[kVersion], truth.schema_version);
    core::write_json_string_field(object, kTruthFields[kId], truth.id);
    // An absent provenance is handled by the optional-field writer. The reader accepts both a null
    // and a missing key as no provenance.
    core::write_json_optional_field(object, kTruthFields[kProvenance], truth.provenance, write_provenance);
    core::write_json_key(object, kTruthFields[kEphemeris]);
    write_json(out, truth.ephemeris);
    core::write_json_key(object, kTruthFields[kReplay]);
    write_replay(out, truth.replay_properties);
    object.end();
}

// Writes the three members in a fixed order. All the compounds append to the same string, so the
// truth objects' array must be ended before the events' array begins, and the outer object comes
// last.
void write_json(std::string& out, const ScenarioArtifact& artifact) {
    core::JsonCompound object = core::JsonCompound::object(out);
    core::write_json_u64_field(object, kArtifactFields[kArtifactVersion], artifact.schema_version);
    core::JsonCompound truths = core::begin_json_array_field(object, kArtifactFields[kTruthObjects]);
    for (const TruthObject& truth : artifact.truth_objects) {
        // Needed before each element because write_json appends to out directly, without the array
        // knowing that an element follows.
        truths.separate();
        write_json(out, truth);
    }
    truths.end();
    core::JsonCompound events = core::begin_json_array_field(object, kArtifactFields[kEvents]);
    for (const ScenarioEvent& event : artifact.events) {
        events.separate();
        write_json(out, event);
    }
    events.end();
    object.end();
}

std::string to_json(const TruthObject& truth) {
    std::string out;
    // A size estimate that avoids repeated regrowth, not a limit: 100 knots reserve 256 + 100 ·
    // 320 = 32256 characters.
    out.reserve(256 + truth.ephemeris.states.size() * kTextPerKnot);
    write_json(out, truth);
    return out;
}

std::string to_json(const ScenarioArtifact& artifact) {
    std::size_t knots = 0;
    // Knots are counted over all truth objects first so that one reservation covers the document.
    // Two objects of 100 knots with 3 events reserve 256 + 64000 + 1536 = 65792 characters.
    for (const TruthObject& truth : artifact.truth_objects) knots += truth.ephemeris.states.size();
    std::string out;
    out.reserve(256 + knots * kTextPerKnot + artifact.events.size() * 512);
    write_json(out, artifact);
    return out;
}

JsonResult<TruthObject> read_json_truth_object(JsonReader& reader) {
    TruthObject truth;
    std::array<bool, kTruthFields.size()> seen{};
    auto read = core::read_json_record(reader, kTruthNames, kTruthFields, seen, kTruthFields.size(),
                                       [&](std::size_t field) { return read_truth_field(reader, field, truth); });
    if (!read) return Err(std::move(read).error());
    // Provenance is left out of the required keys on purpose of the format: an object that was not
    // released by another has none, and its document may omit the key.
    if (auto required = core::require_json_fields(reader, kTruthFields, seen, {kVersion, kId, kEphemeris, kReplay});
        !required) {
        return Err(std::move(required).error());
    }
    return truth;
}

// Dispatches the three members by number, in whatever order the text has them. Truth objects and
// events are read by their own element readers, so an error in a single knot or event fails the
// whole artefact.
JsonResult<ScenarioArtifact> read_json_scenario_artifact(JsonReader& reader) {
    ScenarioArtifact artifact;
    std::array<bool, kArtifactFields.size()> seen{};
    auto read = core::read_json_record(
        reader, kArtifactNames, kArtifactFields, seen, kArtifactFields.size(), [&](std::size_t field) -> JsonStatus {
            switch (static_cast<ArtifactField>(field)) {
                case kArtifactVersion: {
                    auto version = core::read_json_u32(reader);
                    if (!version) return Err(std::move(version).error());
                    artifact.schema_version = *version;
                    return Unit{};
                }
                case kTruthObjects:
                    // read_truth_objects only appends, so the list is emptied first and holds just
                    // the elements of this array.
                    artifact.truth_objects.clear();
                    return read_truth_objects(reader, artifact.truth_objects);
                case kEvents: {
                    // The events keep the order of the text; sorting by epoch is done by
                    // make_scenario_artifact and not repeated on reading.
                    auto events = read_json_scenario_events(reader);
                    if (!events) return Err(std::move(events).error());
                    artifact.events = std::move(*events);
                    return Unit{};
                }
            }
            return Unit{};
        });
    if (!read) return Err(std::move(read).error());
    // All three keys must be present, even when a list has no elements: an artefact without events
    // still needs an empty events array.
    if (auto required =
            core::require_json_fields(reader, kArtifactFields, seen, {kArtifactVersion, kTruthObjects, kEvents});
        !required) {
        return Err(std::move(required).error());
    }
    return artifact;
}

// The entry point for a text holding a single truth object; read_json_document supplies the
// reader, and the callback reads the one top-level value.
JsonResult<TruthObject> truth_object_from_json_text(std::string_view text) {
    return core::read_json_document(text, [](JsonReader& reader) { return read_json_truth_object(reader); });
}

JsonResult<ScenarioArtifact> scenario_artifact_from_json_text(std::string_view text) {
    return core::read_json_document(text, [](JsonReader& reader) { return read_json_scenario_artifact(reader); });
}

// Takes both lists by value and moves them in, so a caller that moves its vectors avoids copying
// the ephemerides. The truth objects keep the order given; only the events are sorted.
ScenarioArtifact make_scenario_artifact(std::vector<TruthObject> truth_objects, std::vector<ScenarioEvent> events) {
    ScenarioArtifact artifact;
    artifact.truth_objects = std::move(truth_objects);
    artifact.events = std::move(events);
    // The sort is stable, so events at the same epoch stay in the order given: epochs 3, 1, 1
    // become the two at 1 in their original order, then 3. An unstable sort could swap the equal
    // ones and change the written document.
    std::stable_sort(artifact.events.begin(), artifact.events.end(),
                     [](const ScenarioEvent& a, const ScenarioEvent& b) { return a.epoch() < b.epoch(); });
    return artifact;
}

}  // namespace velunor::elements
