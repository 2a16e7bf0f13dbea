// Truth objects and scenario artefacts: the persisted truth of the objects of a simulated scenario
// and the time-ordered events that shaped it, saved to and restored from JSON text.
//
//   {"schema_version":1,"id":"SAT-1","provenance":null|{"parent_id":"..","separation_epoch":<epoch>},
//    "ephemeris":<Ephemeris>,"replay_properties":{"drag_area":10.0,"drag_coefficient":2.2,
//    "srp_area":10.0,"srp_coefficient":1.2,"mass":1000.0}}
//   {"schema_version":1,"truth_objects":[<truth object>,...],"events":[<scenario event>,...]}
//
// Writing is compact and cannot fail; a non-finite float is written null and that text then does
// not read back. Reading takes every record as an object (members in any order, others skipped,
// a known member at most once) or as an array of its member values, and fails whole on the first
// fault: nothing partial is returned. Versions are carried, never tested.
//
// A truth object is taken from a satellite's cached ephemeris and flown again as a satellite that
// carries that ephemeris as its own cache, its last state as its orbit and the same five physical
// properties, so playback answers every epoch of the truth arc with the truth states themselves.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error_family.hpp"
#include "core/json_reader.hpp"
#include "core/result.hpp"
#include "elements/ephemeris/ephemeris.hpp"
#include "objects/satellite/satellite.hpp"
#include "objects/truth_object/scenario_event.hpp"
#include "time/modified_julian_date.hpp"

namespace velunor::elements {

// The version records built by the library carry.
inline constexpr std::uint32_t kTruthSchemaVersion = 1;

// Where an object released by a separation came from.
struct TruthProvenance {
    std::string parent_id;
    time::ModifiedJulianDate separation_epoch{};
    bool operator==(const TruthProvenance&) const = default;
};

// The physical properties used when the object is flown again (those of a Satellite).
struct TruthReplayProperties {
    double drag_area = 0.0;         // m²
    double drag_coefficient = 0.0;  // Cd
    double srp_area = 0.0;          // m²
    double srp_coefficient = 0.0;   // Cr
    double mass = 0.0;              // kg
    bool operator==(const TruthReplayProperties&) const = default;
};

// "parent_id and separation_epoch must be supplied together"
struct TruthUnpairedProvenance {
    static constexpr std::string_view kind_name = "UnpairedProvenance";
    void append_display(std::string& out) const;
    bool operator==(const TruthUnpairedProvenance&) const = default;
};

// "satellite '{id}' has no cached ephemeris"
struct TruthNoCachedEphemeris {
    static constexpr std::string_view kind_name = "NoCachedEphemeris";
    std::string satellite_id;
    void append_display(std::string& out) const;
    void debug_fields(core::DebugTuple& fields) const { fields.field(satellite_id); }
    bool operator==(const TruthNoCachedEphemeris&) const = default;
};

// "a serialized ephemeris always contains at least one state": playback of an empty truth arc
// (which the JSON reader accepts) has no state to give the satellite.
struct TruthEmptyEphemeris {
    static constexpr std::string_view kind_name = "EmptyEphemeris";
    void append_display(std::string& out) const;
    bool operator==(const TruthEmptyEphemeris&) const = default;
};

enum class TruthObjectErrorKind : std::uint8_t { UnpairedProvenance, NoCachedEphemeris, EmptyEphemeris };

// Why a truth object could not be taken from a satellite or flown again; shown as ValueError.
class TruthObjectError : public core::ErrorFamily<TruthObjectErrorKind, TruthUnpairedProvenance,
                                                  TruthNoCachedEphemeris, TruthEmptyEphemeris> {
public:
    using ErrorFamily::ErrorFamily;
};

struct TruthObject {
    std::uint32_t schema_version = kTruthSchemaVersion;
    std::string id;
    std::optional<TruthProvenance> provenance;  // only for a child released by a separation
    Ephemeris ephemeris;                        // the truth arc, owned
    TruthReplayProperties replay_properties;
    bool operator==(const TruthObject&) const = default;

    // The truth of a satellite: its identifier, its cached ephemeris copied as stored (no
    // resampling) and its drag and radiation-pressure properties and mass; the provenance when
    // both parent_id and separation_epoch are given (one without the other is refused, before the
    // cache is looked at). The satellite is not changed.
    [[nodiscard]] static Result<TruthObject, TruthObjectError> from_satellite(
        const bodies::Satellite& satellite, std::optional<std::string> parent_id,
        std::optional<time::ModifiedJulianDate> separation_epoch);

    // A new satellite (the defaults of a new one) with this identifier, the last truth state as
    // its Cartesian state, its own shared copy of the truth ephemeris as its cached ephemeris (set
    // after the state, which clears the cache) and the five replay properties.
    [[nodiscard]] Result<bodies::Satellite, TruthObjectError> to_satellite() const;
};

struct ScenarioArtifact {
    std::uint32_t schema_version = kTruthSchemaVersion;
    std::vector<TruthObject> truth_objects;
    std::vector<ScenarioEvent> events;  // built: by event epoch; read: in text order
    bool operator==(const ScenarioArtifact&) const = default;
};

// Appends the compact truth-object document.
void write_json(std::string& out, const TruthObject& truth);
// The compact artefact document.
void write_json(std::string& out, const ScenarioArtifact& artifact);
[[nodiscard]] std::string to_json(const TruthObject& truth);
[[nodiscard]] std::string to_json(const ScenarioArtifact& artifact);

// Records at the reader's position.
[[nodiscard]] core::JsonResult<TruthObject> read_json_truth_object(core::JsonReader& reader);
[[nodiscard]] core::JsonResult<ScenarioArtifact> read_json_scenario_artifact(core::JsonReader& reader);

// Whole documents: the value, then nothing but white space.
[[nodiscard]] core::JsonResult<TruthObject> truth_object_from_json_text(std::string_view text);
[[nodiscard]] core::JsonResult<ScenarioArtifact> scenario_artifact_from_json_text(std::string_view text);

// An artefact of the given objects and events, version 1, the events stably sorted by their event
// epoch in stored order (days, nanoseconds, time-system code; no conversion), so events at one
// epoch keep the order they were given in.
[[nodiscard]] ScenarioArtifact make_scenario_artifact(std::vector<TruthObject> truth_objects,
                                                      std::vector<ScenarioEvent> events);

// to_satellite of every truth object, in stored order; the first failure ends it with no list.
[[nodiscard]] Result<std::vector<bodies::Satellite>, TruthObjectError> playback_satellites(
    const ScenarioArtifact& artifact);

}  // namespace velunor::elements
