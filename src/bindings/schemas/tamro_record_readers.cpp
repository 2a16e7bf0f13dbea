/*
 * Turns Python dicts of observations and element sets into typed C++ records, one reader per
 * record kind, with list readers built on top. Each record reader fills a local value key by key
 * through thin wrappers over the dict helpers, stops at the first key that fails, and assigns the
 * output only once all keys were read. Observation records come out in two halves: the payload
 * that is later converted, and an echo that repeats the id and epoch beside the review status. A
 * false result stands for a pending Python error, which callers inspect or pass on. Everything
 * here touches Python objects, so the interpreter lock must be held.
 */
#include "bindings/schemas/tamro_record_readers.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "bindings/bodies/satellite/tamro_elset_reader.hpp"
#include "bindings/glue/dict_readers.hpp"
#include "bindings/glue/errors.hpp"

namespace velunor::bindings {
namespace {
namespace schemas_tamro_record_readers_local {

using estimation::TamroObservationType;

// A required text: the key must exist and hold a str (None included is a cast error).
bool text(PyObject* dict, std::string_view key, std::string& out) {
    return get_required_string_attribute(dict, key, out);
}
// Optional here concerns the key's absence, not its content: a false result still fails the whole
// record, just as for a required key.
bool optional_text(PyObject* dict, std::string_view key, std::optional<std::string>& out) {
    return get_optional_string_attribute(dict, key, out);
}
// The plain double has no state for "absent", so a field read this way must be present in every
// record; a field that may be missing needs optional_number and an optional member.
bool number(PyObject* dict, std::string_view key, double& out) { return get_required_f64_attribute(dict, key, out); }
bool optional_number(PyObject* dict, std::string_view key, std::optional<double>& out) {
    return get_optional_f64_attribute(dict, key, out);
}

// Takes id and epoch by const reference and copies them, because the payload they come from still
// needs its own. The review status is passed by value since the echo is its only destination and
// it can be moved in.
schemas::TamroObservationEcho echo_of(const std::string& id, const std::string& epoch,
                                      std::optional<std::string> review_status,
                                      std::optional<double> visual_magnitude, TamroObservationType type) {
    // The values are positional and in another order than the parameters, with visual_magnitude
    // first. The id and epoch are neighbours of the same type, so swapping them would still
    // compile.
    return schemas::TamroObservationEcho{visual_magnitude, id, epoch, std::move(review_status), type};
}

}  // namespace schemas_tamro_record_readers_local
}  // namespace

// Only sets the Python error. The caller must still return its own failure afterwards, or the
// error stays pending behind an apparent success.
void raise_dict_cast_error(PyObject* object) noexcept { raise_cast_error(object, "dict"); }
void raise_list_cast_error(PyObject* object) noexcept { raise_cast_error(object, "list"); }

// The numbers are stored as read: bounds and units are not looked at here but left to the later
// conversion. Both angles, the angular noise and the sensor site are required, while the angular
// rates and their noise may be absent.
bool read_tamro_optical_record(PyObject* record, schemas::TamroOpticalRecord& out) {
    schemas::TamroOpticalObservation p;
    // These two have no place in the payload; they are held apart and go into the echo alone.
    std::optional<std::string> review_status;
    std::optional<double> visual_magnitude;
    // The chain short-circuits, so no further key is read while an error is pending, and its order
    // decides which fault is reported: a record lacking both epoch and declination is refused for
    // epoch.
    const bool ok =
        schemas_tamro_record_readers_local::text(record, "id", p.id) &&
        schemas_tamro_record_readers_local::text(record, "epoch", p.epoch) &&
        schemas_tamro_record_readers_local::optional_text(record, "review_status", review_status) &&
        schemas_tamro_record_readers_local::optional_number(record, "visual_magnitude", visual_magnitude) &&
        schemas_tamro_record_readers_local::optional_text(record, "satellite_id", p.satellite_id) &&
        schemas_tamro_record_readers_local::text(record, "telescope_id", p.telescope_id) &&
        schemas_tamro_record_readers_local::optional_text(record, "creation_epoch", p.creation_epoch) &&
        schemas_tamro_record_readers_local::number(record, "right_ascension", p.right_ascension) &&
        schemas_tamro_record_readers_local::number(record, "declination", p.declination) &&
        schemas_tamro_record_readers_local::optional_number(record, "right_ascension_rate", p.right_ascension_rate) &&
        schemas_tamro_record_readers_local::optional_number(record, "declination_rate", p.declination_rate) &&
        schemas_tamro_record_readers_local::number(record, "sensor_latitude", p.sensor_latitude) &&
        schemas_tamro_record_readers_local::number(record, "sensor_longitude", p.sensor_longitude) &&
        schemas_tamro_record_readers_local::number(record, "sensor_altitude", p.sensor_altitude) &&
        schemas_tamro_record_readers_local::number(record, "angular_noise", p.angular_noise) &&
        schemas_tamro_record_readers_local::optional_number(record, "angular_rate_noise", p.angular_rate_noise);
    if (!ok) return false;
    // The echo has to be built before the payload is moved, or it would copy emptied strings. Its
    // own copy of the id matters later too: tamro_data_to_observations keys its duplicate check by
    // views of echo.id while the payload is moved into the conversion.
    schemas::TamroObservationEcho echo =
        schemas_tamro_record_readers_local::echo_of(p.id, p.epoch, std::move(review_status), visual_magnitude,
                                                    schemas_tamro_record_readers_local::TamroObservationType::Optical);
    out = schemas::TamroOpticalRecord{std::move(p), std::move(echo)};
    return true;
}

// Every measurement and noise is optional because a radar record may hold range, range rate,
// angles or a mix. As a result a record with no measurement at all, or with a right ascension and
// no declination, still reads successfully; tamro_data_to_observations passes each radar payload
// to row_fault before building an observation from it.
bool read_tamro_radar_record(PyObject* record, schemas::TamroRadarRecord& out) {
    schemas::TamroRadarObservation p;
    std::optional<std::string> review_status;
    // The three secondary site keys are read independently, so a true result does not mean that
    // the secondary site is complete.
    const bool ok =
        schemas_tamro_record_readers_local::text(record, "id", p.id) &&
        schemas_tamro_record_readers_local::text(record, "epoch", p.epoch) &&
        schemas_tamro_record_readers_local::optional_text(record, "review_status", review_status) &&
        schemas_tamro_record_readers_local::optional_text(record, "satellite_id", p.satellite_id) &&
        schemas_tamro_record_readers_local::text(record, "antenna_id", p.antenna_id) &&
        schemas_tamro_record_readers_local::optional_text(record, "creation_epoch", p.creation_epoch) &&
        schemas_tamro_record_readers_local::optional_number(record, "range", p.range) &&
        schemas_tamro_record_readers_local::optional_number(record, "range_rate", p.range_rate) &&
        schemas_tamro_record_readers_local::optional_number(record, "range_noise", p.range_noise) &&
        schemas_tamro_record_readers_local::optional_number(record, "range_rate_noise", p.range_rate_noise) &&
        schemas_tamro_record_readers_local::optional_number(record, "right_ascension", p.right_ascension) &&
        schemas_tamro_record_readers_local::optional_number(record, "declination", p.declination) &&
        schemas_tamro_record_readers_local::optional_number(record, "right_ascension_rate", p.right_ascension_rate) &&
        schemas_tamro_record_readers_local::optional_number(record, "declination_rate", p.declination_rate) &&
        schemas_tamro_record_readers_local::optional_number(record, "angular_noise", p.angular_noise) &&
        schemas_tamro_record_readers_local::optional_number(record, "angular_rate_noise", p.angular_rate_noise) &&
        schemas_tamro_record_readers_local::number(record, "sensor_latitude", p.sensor_latitude) &&
        schemas_tamro_record_readers_local::number(record, "sensor_longitude", p.sensor_longitude) &&
        schemas_tamro_record_readers_local::number(record, "sensor_altitude", p.sensor_altitude) &&
        schemas_tamro_record_readers_local::optional_number(record, "secondary_sensor_latitude",
                                                            p.secondary_sensor_latitude) &&
        schemas_tamro_record_readers_local::optional_number(record, "secondary_sensor_longitude",
                                                            p.secondary_sensor_longitude) &&
        schemas_tamro_record_readers_local::optional_number(record, "secondary_sensor_altitude",
                                                            p.secondary_sensor_altitude);
    if (!ok) return false;
    // The visual magnitude is passed as nullopt since that key is not read for radar; a record
    // that carries one loses it without an error.
    schemas::TamroObservationEcho echo =
        schemas_tamro_record_readers_local::echo_of(p.id, p.epoch, std::move(review_status), std::nullopt,
                                                    schemas_tamro_record_readers_local::TamroObservationType::Radar);
    out = schemas::TamroRadarRecord{std::move(p), std::move(echo)};
    return true;
}

// A DOA record names two antennas and needs the site of both, in contrast to the radar reader,
// where the second site may be missing. The time difference and its noise are required; the
// frequency difference, its noise, the frequency and the snr may each be absent on their own.
bool read_tamro_doa_record(PyObject* record, schemas::TamroDoaRecord& out) {
    schemas::TamroDoaObservation p;
    std::optional<std::string> review_status;
    // The first site uses the prefix primary_sensor_ here, not the bare sensor_ of the other two
    // kinds, so a record with only sensor_latitude is refused.
    const bool ok =
        schemas_tamro_record_readers_local::text(record, "id", p.id) &&
        schemas_tamro_record_readers_local::text(record, "epoch", p.epoch) &&
        schemas_tamro_record_readers_local::optional_text(record, "review_status", review_status) &&
        schemas_tamro_record_readers_local::optional_text(record, "satellite_id", p.satellite_id) &&
        schemas_tamro_record_readers_local::text(record, "primary_antenna_id", p.primary_antenna_id) &&
        schemas_tamro_record_readers_local::text(record, "secondary_antenna_id", p.secondary_antenna_id) &&
        schemas_tamro_record_readers_local::optional_text(record, "creation_epoch", p.creation_epoch) &&
        schemas_tamro_record_readers_local::number(record, "tdoa", p.tdoa) &&
        schemas_tamro_record_readers_local::number(record, "tdoa_noise", p.tdoa_noise) &&
        schemas_tamro_record_readers_local::optional_number(record, "fdoa", p.fdoa) &&
        schemas_tamro_record_readers_local::optional_number(record, "fdoa_noise", p.fdoa_noise) &&
        schemas_tamro_record_readers_local::optional_number(record, "frequency", p.frequency) &&
        schemas_tamro_record_readers_local::optional_number(record, "snr", p.snr) &&
        schemas_tamro_record_readers_local::number(record, "primary_sensor_latitude", p.primary_sensor_latitude) &&
        schemas_tamro_record_readers_local::number(record, "primary_sensor_longitude", p.primary_sensor_longitude) &&
        schemas_tamro_record_readers_local::number(record, "primary_sensor_altitude", p.primary_sensor_altitude) &&
        schemas_tamro_record_readers_local::number(record, "secondary_sensor_latitude", p.secondary_sensor_latitude) &&
        schemas_tamro_record_readers_local::number(record, "secondary_sensor_longitude",
                                                   p.secondary_sensor_longitude) &&
        schemas_tamro_record_readers_local::number(record, "secondary_sensor_altitude", p.secondary_sensor_altitude);
    if (!ok) return false;
    schemas::TamroObservationEcho echo =
        schemas_tamro_record_readers_local::echo_of(p.id, p.epoch, std::move(review_status), std::nullopt,
                                                    schemas_tamro_record_readers_local::TamroObservationType::Doa);
    out = schemas::TamroDoaRecord{std::move(p), std::move(echo)};
    return true;
}

// Takes the whole envelope and picks its own key, unlike read_tamro_elset_list, which is given the
// list itself. The record reader is passed as a function pointer, so its signature must stay in
// step with the record type of the vector.
bool read_tamro_optical_list(PyObject* envelope, std::vector<schemas::TamroOpticalRecord>& out) {
    return read_envelope_list(envelope, "optical", out, &read_tamro_optical_record);
}
bool read_tamro_radar_list(PyObject* envelope, std::vector<schemas::TamroRadarRecord>& out) {
    return read_envelope_list(envelope, "radar", out, &read_tamro_radar_record);
}
bool read_tamro_doa_list(PyObject* envelope, std::vector<schemas::TamroDoaRecord>& out) {
    return read_envelope_list(envelope, "doa", out, &read_tamro_doa_record);
}

// The user and group ids are added around an element set read by another overload of the same
// name.
bool read_tamro_elset_record(PyObject* record, schemas::TamroElsetRecord& out) {
    schemas::TamroElsetRecord r;
    // The type of r.elset selects the other overload. Passing r instead would make this function
    // call itself without end.
    const bool ok = read_tamro_elset_record(record, r.elset) &&
                    schemas_tamro_record_readers_local::optional_text(record, "user_id", r.user_id) &&
                    schemas_tamro_record_readers_local::optional_text(record, "user_group_id", r.user_group_id);
    if (!ok) return false;
    // Assigned in one step at the end, so a bad user_id after a good element set leaves no
    // half-filled record in the output.
    out = std::move(r);
    return true;
}

bool read_tamro_elset_list(PyObject* elsets, std::vector<schemas::TamroElsetRecord>& out) {
    // The lambda's parameter types settle which overload is meant; the bare function name stands
    // for several functions and has no single type to deduce.
    return read_dict_list(elsets, out, [](PyObject* record, schemas::TamroElsetRecord& r) {
        return read_tamro_elset_record(record, r);
    });
}

}  // namespace velunor::bindings
