// Observation and SignalMeasurement: one sensor measurement of a space object and its optional
// second-site payload. Getters return copies; `with_` methods return modified copies that keep the
// identifier. The visual magnitude and radar cross section must be finite where they enter, as in
// a stored observation row; a signal payload's differences of arrival finite and its carrier
// frequency >= 0, as in a direction-of-arrival record. The four readers of the maker's payload mappings read every key while holding the
// interpreter lock, then build the observation without it.
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bindings/bodies/constellation/constellation_class.hpp"
#include "bindings/bodies/satellite/satellite_class.hpp"
#include "bindings/bodies/sensor_class.hpp"
#include "bindings/elements/elements_classes.hpp"
#include "bindings/elements/observation_states_class.hpp"
#include "bindings/estimation/observation_association_class.hpp"
#include "bindings/estimation/observation_class.hpp"
#include "bindings/estimation/observation_residual_class.hpp"
#include "bindings/glue/checked_values.hpp"
#include "bindings/glue/dict_readers.hpp"
#include "bindings/time/time_classes.hpp"
#include "elements/topocentric_state/solar_phase_angle.hpp"
#include "elements/topocentric_state/tamro_observation.hpp"
#include "estimation/observation_association.hpp"
#include "estimation/observation_residual.hpp"
#include "objects/constellation/constellation.hpp"

namespace velunor::bindings {
namespace {
namespace estimation_observation_local {

using estimation::Observation;
using estimation::SignalMeasurement;

Observation make(bodies::Sensor sensor, elements::TopocentricState topocentric_state) {
    return estimation::observation::make(std::move(sensor), std::move(topocentric_state));
}

std::optional<double> tdoa(const Observation& o) {
    return o.signal_measurement ? o.signal_measurement->tdoa : std::nullopt;
}
std::optional<double> fdoa(const Observation& o) {
    return o.signal_measurement ? o.signal_measurement->fdoa : std::nullopt;
}
std::optional<double> phase_angle(const Observation& o) {
    return elements::topocentric_state::solar_phase_angle(o.topocentric_state);
}

Result<Observation, std::string> with_visual_magnitude(const Observation& o, std::optional<double> vismag) {
    if (auto ok = check_value<ValueRule::Finite>("vismag", vismag); !ok) return Err{std::move(ok).error()};
    Observation copy = o;
    copy.visual_magnitude = vismag;
    return copy;
}
Observation with_signal_measurement(const Observation& o, std::optional<SignalMeasurement> signal_measurement) {
    Observation copy = o;
    copy.signal_measurement = std::move(signal_measurement);
    return copy;
}
Observation with_light_time_correction(const Observation& o, bool enabled) {
    Observation copy = o;
    copy.light_time_correction = enabled;
    return copy;
}

// The satellite stays borrowed (unchangeable) while the lock is released.
Result<estimation::ObservationResidual, std::string> get_residual(const Observation& o, const bodies::Satellite& sat) {
    Observation copy = o;
    AllowThreads allow;
    return estimation::observation_residual::against_satellite(copy, sat);
}

// Every member whose residual grades, best first; the constellation stays borrowed (unchangeable)
// while the lock is released.
Result<std::vector<estimation::ObservationAssociation>, std::string> get_associations(
    const Observation& o, const bodies::Constellation& sats) {
    AllowThreads allow;
    std::vector<std::pair<std::string, const bodies::Satellite*>> entries;
    entries.reserve(sats.satellites.size());
    for (const auto& [key, member] : sats.satellites) entries.emplace_back(key, &member);
    return estimation::association::associate_observation(o, entries);
}

// ---- the maker's payload mappings ----------------------------------------------------------------

// Each reader returns false with the Python error pending.
bool read_text(PyObject* dict, std::string_view key, std::string& out) {
    return get_required_string_attribute(dict, key, out);
}
bool read_optional_text(PyObject* dict, std::string_view key, std::optional<std::string>& out) {
    return get_optional_string_attribute(dict, key, out);
}
bool read_number(PyObject* dict, std::string_view key, double& out) {
    return get_required_f64_attribute(dict, key, out);
}
bool read_optional_number(PyObject* dict, std::string_view key, std::optional<double>& out) {
    return get_optional_f64_attribute(dict, key, out);
}

bool check_payload(PyObject* payload) {
    if (payload != nullptr && PyDict_Check(payload)) return true;
    raise_cast_error(payload == nullptr ? Py_None : payload, "PyDict");
    name_argument_error("payload");
    return false;
}

// Runs a builder on the values read, without the interpreter lock; a build failure is ValueError.
template <class Record, class Builder>
Result<Observation, PythonError> build(Record record, Builder builder) {
    Result<Observation, std::string> built = [&] {
        AllowThreads allow;
        return builder(std::move(record));
    }();
    if (!built) {
        raise(PyExc_ValueError, built.error());
        return Err{PythonError{}};
    }
    // One record has no noise limits to clamp a NaN or infinite noise with: it is refused.
    if (auto refused = elements::topocentric_state::non_finite_noise(*built)) {
        raise(PyExc_ValueError, *refused);
        return Err{PythonError{}};
    }
    return std::move(built).value();
}

Result<Observation, PythonError> from_rf(PyObject* payload) {
    if (!check_payload(payload)) return Err{PythonError{}};
    schemas::TamroRfObservation r;
    std::optional<std::string> creation_epoch;
    const bool ok = read_text(payload, "id", r.id) && read_optional_text(payload, "satellite_id", r.satellite_id) &&
                    read_text(payload, "antenna_id", r.antenna_id) && read_text(payload, "epoch", r.epoch) &&
                    read_optional_text(payload, "creation_epoch", creation_epoch) &&
                    read_optional_number(payload, "range_rate", r.range_rate) &&
                    read_optional_number(payload, "range_rate_noise", r.range_rate_noise) &&
                    read_optional_number(payload, "frequency", r.frequency) &&
                    read_optional_number(payload, "bandwidth", r.bandwidth) &&
                    read_optional_number(payload, "frequency_shift", r.frequency_shift) &&
                    read_optional_number(payload, "snr", r.snr) &&
                    read_number(payload, "sensor_latitude", r.sensor_latitude) &&
                    read_number(payload, "sensor_longitude", r.sensor_longitude) &&
                    read_number(payload, "sensor_altitude", r.sensor_altitude);
    if (!ok) return Err{PythonError{}};
    return build(std::move(r), &elements::topocentric_state::from_tamro_rf_observation);
}

Result<Observation, PythonError> from_doa(PyObject* payload) {
    if (!check_payload(payload)) return Err{PythonError{}};
    schemas::TamroDoaObservation r;
    const bool ok = read_text(payload, "id", r.id) && read_optional_text(payload, "satellite_id", r.satellite_id) &&
                    read_text(payload, "primary_antenna_id", r.primary_antenna_id) &&
                    read_text(payload, "secondary_antenna_id", r.secondary_antenna_id) &&
                    read_text(payload, "epoch", r.epoch) &&
                    read_optional_text(payload, "creation_epoch", r.creation_epoch) &&
                    read_number(payload, "tdoa", r.tdoa) && read_number(payload, "tdoa_noise", r.tdoa_noise) &&
                    read_optional_number(payload, "fdoa", r.fdoa) &&
                    read_optional_number(payload, "fdoa_noise", r.fdoa_noise) &&
                    read_optional_number(payload, "frequency", r.frequency) &&
                    read_optional_number(payload, "snr", r.snr) &&
                    read_number(payload, "primary_sensor_latitude", r.primary_sensor_latitude) &&
                    read_number(payload, "primary_sensor_longitude", r.primary_sensor_longitude) &&
                    read_number(payload, "primary_sensor_altitude", r.primary_sensor_altitude) &&
                    read_number(payload, "secondary_sensor_latitude", r.secondary_sensor_latitude) &&
                    read_number(payload, "secondary_sensor_longitude", r.secondary_sensor_longitude) &&
                    read_number(payload, "secondary_sensor_altitude", r.secondary_sensor_altitude);
    if (!ok) return Err{PythonError{}};
    return build(std::move(r), &elements::topocentric_state::from_tamro_doa_observation);
}

Result<Observation, PythonError> from_radar(PyObject* payload) {
    if (!check_payload(payload)) return Err{PythonError{}};
    schemas::TamroRadarObservation r;
    const bool ok = read_text(payload, "id", r.id) && read_optional_text(payload, "satellite_id", r.satellite_id) &&
                    read_text(payload, "antenna_id", r.antenna_id) && read_text(payload, "epoch", r.epoch) &&
                    read_optional_text(payload, "creation_epoch", r.creation_epoch) &&
                    read_optional_number(payload, "range", r.range) &&
                    read_optional_number(payload, "range_rate", r.range_rate) &&
                    read_optional_number(payload, "range_noise", r.range_noise) &&
                    read_optional_number(payload, "range_rate_noise", r.range_rate_noise) &&
                    read_optional_number(payload, "right_ascension", r.right_ascension) &&
                    read_optional_number(payload, "declination", r.declination) &&
                    read_optional_number(payload, "right_ascension_rate", r.right_ascension_rate) &&
                    read_optional_number(payload, "declination_rate", r.declination_rate) &&
                    read_optional_number(payload, "angular_noise", r.angular_noise) &&
                    read_optional_number(payload, "angular_rate_noise", r.angular_rate_noise) &&
                    read_number(payload, "sensor_latitude", r.sensor_latitude) &&
                    read_number(payload, "sensor_longitude", r.sensor_longitude) &&
                    read_number(payload, "sensor_altitude", r.sensor_altitude) &&
                    read_optional_number(payload, "secondary_sensor_latitude", r.secondary_sensor_latitude) &&
                    read_optional_number(payload, "secondary_sensor_longitude", r.secondary_sensor_longitude) &&
                    read_optional_number(payload, "secondary_sensor_altitude", r.secondary_sensor_altitude);
    if (!ok) return Err{PythonError{}};
    return build(std::move(r), &elements::topocentric_state::from_tamro_radar_observation);
}

Result<Observation, PythonError> from_optical(PyObject* payload) {
    if (!check_payload(payload)) return Err{PythonError{}};
    schemas::TamroOpticalObservation r;
    const bool ok = read_text(payload, "id", r.id) && read_optional_text(payload, "satellite_id", r.satellite_id) &&
                    read_text(payload, "telescope_id", r.telescope_id) && read_text(payload, "epoch", r.epoch) &&
                    read_optional_text(payload, "creation_epoch", r.creation_epoch) &&
                    read_number(payload, "right_ascension", r.right_ascension) &&
                    read_number(payload, "declination", r.declination) &&
                    read_optional_number(payload, "right_ascension_rate", r.right_ascension_rate) &&
                    read_optional_number(payload, "declination_rate", r.declination_rate) &&
                    read_number(payload, "sensor_latitude", r.sensor_latitude) &&
                    read_number(payload, "sensor_longitude", r.sensor_longitude) &&
                    read_number(payload, "sensor_altitude", r.sensor_altitude) &&
                    read_number(payload, "angular_noise", r.angular_noise) &&
                    read_optional_number(payload, "angular_rate_noise", r.angular_rate_noise);
    if (!ok) return Err{PythonError{}};
    return build(std::move(r), &elements::topocentric_state::from_tamro_optical_observation);
}

using O = Bind<Observation>;
const ClassItem kObservationItems[] = {
    O::constructor<&make, "(sensor, topocentric_state)">(),
    O::attribute<[](const Observation& o) { return o.topocentric_state.epoch; }>("epoch",
                                                                                  "Epoch of the observation."),
    O::attribute<&Observation::topocentric_state>("topocentric_state", "The measured geometry (a copy)."),
    O::attribute<&Observation::light_time_correction>(
        "light_time_correction", "Whether the angle predictions are retarded by the one-way light time."),
    O::setter<&Observation::light_time_correction>("light_time_correction",
                                                   "Sets whether the angle predictions are light-time retarded."),
    O::attribute<&Observation::sensor>("sensor", "The sensor that made the observation (a copy)."),
    O::attribute<&Observation::id>("id", "Observation identifier."),
    O::setter<&Observation::id>("id", "Sets the identifier."),
    O::attribute<&Observation::observed_satellite_id>("observed_satellite_id",
                                                      "Satellite the observation was attributed to."),
    O::setter<&Observation::observed_satellite_id>("observed_satellite_id",
                                                   "Sets the attributed satellite; None clears it."),
    O::attribute<&Observation::expected_satellite_id>("expected_satellite_id",
                                                      "Satellite the observation was expected to see."),
    O::setter<&Observation::expected_satellite_id>("expected_satellite_id",
                                                   "Sets the expected satellite; None clears it."),
    O::attribute<&Observation::signal_measurement>("signal_measurement", "Second-site payload (a copy), if any."),
    O::attribute<&tdoa>("tdoa", "Measured time difference of arrival [s], if any."),
    O::attribute<&fdoa>("fdoa", "Measured frequency difference of arrival [Hz], if any."),
    O::attribute<&Observation::visual_magnitude>("visual_magnitude", "Visual magnitude [mag], if any."),
    O::setter<&checked_set<&Observation::visual_magnitude, "visual_magnitude", ValueRule::Finite>>(
        "visual_magnitude", "Sets the visual magnitude (finite); None clears it."),
    O::attribute<&Observation::radar_cross_section>("radar_cross_section", "Radar cross section [m²], if any."),
    O::setter<&checked_set<&Observation::radar_cross_section, "radar_cross_section", ValueRule::Finite>>(
        "radar_cross_section", "Sets the radar cross section (finite); None clears it."),
    O::attribute<&phase_angle>("phase_angle",
                               "Signed solar phase angle [rad]; None without both angles or a Sun position."),
    O::method<&with_visual_magnitude, "with_visual_magnitude($self, vismag)">(
        R"doc(Returns a copy with another visual magnitude; the identifier is kept.

Args:
    vismag (float | None): the visual magnitude [mag], finite; None clears it.

Raises:
    ValueError: if vismag is NaN or infinite.)doc"),
    O::method<&with_signal_measurement, "with_signal_measurement($self, signal_measurement)">(
        R"doc(Returns a copy with another second-site payload; the identifier is kept.

Args:
    signal_measurement (SignalMeasurement | None): the payload (copied); None clears it.)doc"),
    O::method<&with_light_time_correction, "with_light_time_correction($self, enabled)">(
        R"doc(Returns a copy with light-time correction switched on or off; the identifier is kept.

Args:
    enabled (bool): whether the angle predictions are light-time retarded.)doc"),
    O::method<&get_associations, "get_associations($self, sats)">(
        R"doc(Returns the associations of this observation with every member of a constellation, best first.

Each member is predicted at the observation epoch in TEME (a member that cannot be predicted is skipped and logged) and every member whose residual grades under the association thresholds is returned, whatever its confidence, in ascending score (equal scores keep the constellation's order). There is no field-of-view screen and no one-to-one rule. The constellation is not changed; the interpreter lock is released meanwhile.

Args:
    sats (Constellation): the constellation.

Raises:
    ValueError: if the observation cannot be carried into TEME.
    RuntimeError: "Already mutably borrowed" when another thread is changing a Constellation passed here at that moment (this call reads it); give each thread its own Constellation, or guard a shared one with a lock.)doc"),
    O::method<&get_residual, "get_residual($self, sat)">(
        R"doc(Returns the residual of this observation against a satellite's predicted state.

The observation is taken in TEME; a copy of the satellite is propagated to the observation epoch in TEME (the satellite itself is unchanged). The interpreter lock is released meanwhile.

Args:
    sat (Satellite): the satellite.

Raises:
    ValueError: if the observation cannot be carried into TEME, the satellite cannot be propagated, or the residual cannot be formed (for example a degenerate geometry).
    RuntimeError: "Already mutably borrowed" when another thread is changing a Satellite passed here at that moment (this call reads it); give each thread its own Satellite, or guard a shared one with a lock.)doc"),
    O::static_method<&from_rf, "from_tamro_rf_observation(payload)">(
        R"doc(Returns the observation of a single-antenna passive RF record, in TEME.

The record's range rate (km/s) is the one measured channel; the sensor is named by antenna_id, its range-rate noise defaulting to 0.001 km/s when a range rate comes without one.

Args:
    payload (dict): the record.

Raises:
    TypeError: if payload is not a dict, or a value is of the wrong kind (a required key holding None included).
    KeyError: if a required key is missing (the first in reading order).
    ValueError: for the first value out of its range, in field order, naming it: range_rate not finite ("range_rate must be finite; got inf"), range_rate_noise negative ("range_rate_noise must be finite and >= 0 km/s; got -1"), the site (sensor_latitude within [-90, 90] deg, sensor_longitude within [-360, 360] deg, sensor_altitude within [-12, 1.5e6] km); then if the epoch does not parse or the site cannot be carried into TEME; then a range_rate_noise that is NaN or infinite ("observation <id>: range_rate_noise must be finite; got NaN").)doc"),
    O::static_method<&from_doa, "from_tamro_doa_observation(payload)">(
        R"doc(Returns the observation of a direction-of-arrival record between two antennas, in TEME.

The observation has no topocentric channel; its signal payload carries the second site, the TDOA (s), the FDOA (Hz) and the carrier frequency (Hz) as given.

Args:
    payload (dict): the record.

Raises:
    TypeError: if payload is not a dict, or a value is of the wrong kind (a required key holding None included).
    KeyError: if a required key is missing (the first in reading order).
    ValueError: for the first value out of its range, in field order, naming it: tdoa or fdoa not finite ("tdoa must be finite; got NaN"), tdoa_noise or fdoa_noise negative ("tdoa_noise must be finite and >= 0 s; got -1", fdoa_noise in Hz), frequency negative or not finite ("frequency must be finite and >= 0 Hz; got -5"), each site (primary_sensor_latitude and secondary_sensor_latitude within [-90, 90] deg, the longitudes within [-360, 360] deg, the altitudes within [-12, 1.5e6] km); then if the epoch does not parse or a site cannot be carried into TEME; then a noise that is NaN or infinite ("observation <id>: tdoa_noise must be finite; got inf").)doc"),
    O::static_method<&from_radar, "from_tamro_radar_observation(payload)">(
        R"doc(Returns the observation of a mono- or bistatic radar record, in TEME.

Range (km), range rate (km/s) and angles (degrees, stored in radians) as given; default noises 0.1 km, 0.001 km/s and 0.0005 degrees where a channel comes without its noise. With all three secondary site coordinates the observation is bistatic (range is the path length).

Args:
    payload (dict): the record.

Raises:
    TypeError: if payload is not a dict, or a value is of the wrong kind (a required key holding None included).
    KeyError: if a required key is missing (the first in reading order).
    ValueError: for the first value out of its range, in field order, naming it: range negative or not finite ("range must be finite and >= 0 km; got -1"), range_rate, right_ascension or an angle rate not finite, a noise negative (range_noise in km, range_rate_noise in km/s, angular_noise in deg, angular_rate_noise in deg/s: "range_noise must be finite and >= 0 km; got -0.1"), declination outside [-90, 90] deg ("declination must be finite and within [-90, 90] deg; got 95"), the site (sensor_latitude within [-90, 90] deg, sensor_longitude within [-360, 360] deg, sensor_altitude within [-12, 1.5e6] km), and each secondary site coordinate given, with the same bounds; then if the epoch does not parse or a site cannot be carried into TEME; then a noise that is NaN or infinite ("observation <id>: range_noise must be finite; got NaN"). A record without any measurement, or with one angle of the pair, is not refused here (velunor.schemas.tamro_data_to_observations refuses such rows).)doc"),
    O::static_method<&from_optical, "from_tamro_optical_observation(payload)">(
        R"doc(Returns the observation of an optical angles record, in TEME.

Angles and their rates in degrees (per second) are stored in radians; the sensor is named by telescope_id.

Args:
    payload (dict): the record.

Raises:
    TypeError: if payload is not a dict, or a value is of the wrong kind (a required key holding None included).
    KeyError: if a required key is missing (the first in reading order).
    ValueError: for the first value out of its range, in field order, naming it: right_ascension or an angle rate not finite ("right_ascension must be finite; got inf"), declination outside [-90, 90] deg ("declination must be finite and within [-90, 90] deg; got 95"), angular_noise or angular_rate_noise negative ("angular_noise must be finite and >= 0 deg; got -1", the rate's in deg/s), the site (sensor_latitude within [-90, 90] deg, sensor_longitude within [-360, 360] deg, sensor_altitude within [-12, 1.5e6] km); then if the epoch does not parse or the site cannot be carried into TEME; then a noise that is NaN or infinite ("observation <id>: angular_noise must be finite; got inf").)doc"),
};

using M = Bind<SignalMeasurement>;
const ClassItem kSignalItems[] = {
    M::constructor<[](elements::CartesianState second_origin_state, std::optional<double> tdoa,
                      std::optional<double> fdoa,
                      std::optional<double> transmission_frequency) -> Result<SignalMeasurement, std::string> {
        for (auto ok : {check_value<ValueRule::Finite>("tdoa", tdoa), check_value<ValueRule::Finite>("fdoa", fdoa),
                        check_value<ValueRule::NonNegative>("transmission_frequency", transmission_frequency)}) {
            if (!ok) return Err{std::move(ok).error()};
        }
        return SignalMeasurement{std::move(second_origin_state), tdoa, fdoa, transmission_frequency};
    },
                   "(second_origin_state, tdoa=None, fdoa=None, transmission_frequency=None)">(),
};

}  // namespace estimation_observation_local
}  // namespace

const ClassTypeSpec& ClassInfo<estimation_observation_local::Observation>::spec() {
    static const std::string doc = std::string(R"doc(One sensor measurement of a space object.

The measured channels are the elements present in topocentric_state (right ascension, declination, range, range rate and the angle rates); a signal measurement adds a second site and its time and frequency differences of arrival. A new observation gets a random version-4 UUID, light-time correction on and no optional field. Getters return copies.

Args:
    sensor (Sensor): the sensor that made the observation (copied).
    topocentric_state (TopocentricState): the measured geometry (copied).)doc");
    static const ClassTypeSpec spec = Bind<estimation_observation_local::Observation>::spec(
        doc.c_str(), estimation_observation_local::kObservationItems);
    return spec;
}

const ClassTypeSpec& ClassInfo<estimation_observation_local::SignalMeasurement>::spec() {
    static const ClassTypeSpec spec = Bind<estimation_observation_local::SignalMeasurement>::spec(
        R"doc(The second-site payload of a bistatic, TDOA or FDOA observation.

Args:
    second_origin_state (CartesianState): state of the second site (copied, in its own frame).
    tdoa (float | None): time difference of arrival, path 2 minus path 1 [s].
    fdoa (float | None): frequency difference of arrival [Hz].
    transmission_frequency (float | None): carrier frequency of the emitter [Hz], >= 0.

Raises:
    ValueError: naming the first of tdoa, fdoa that is NaN or infinite, or a transmission_frequency that is not finite and >= 0.)doc",
        estimation_observation_local::kSignalItems);
    return spec;
}

}  // namespace velunor::bindings
