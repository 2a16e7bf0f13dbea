/*
 * Turns optical, radar, time-difference and passive RF records into observations. Each builder
 * takes the same path: record_fault refuses an impossible value, common parses the epoch and
 * carries the site into TEME, degrees become radians, the noises go into a Sensor, and assemble
 * moves it all into one Observation. The first failure ends the build and its text is returned.
 * The builders call neither row_fault nor non_finite_noise; those are for callers, the first on a
 * raw radar row, the second on a finished observation. The functions share no state.
 */
#include "elements/topocentric_state/tamro_observation.hpp"

#include <cmath>
#include <limits>
#include <optional>
#include <utility>

#include "core/float_text.hpp"
#include "core/value_checks.hpp"
#include "elements/geodetic.hpp"
#include "eop/calendar.hpp"

namespace velunor::elements::topocentric_state {
namespace {

using core::ReferenceFrame;

// The pieces every form shares: the parsed epoch and the observer site in TEME.
struct Common {
    // Kept beside the observer because both belong to one instant: the builders with a second site
    // convert it at this epoch too, and assemble stamps the state with it.
    time::ModifiedJulianDate epoch;
    CartesianState observer;
};

// A site at rest on the ground (degrees, km) carried from ITRF into TEME at `epoch`.
Result<CartesianState, std::string> site_in_teme(const time::ModifiedJulianDate& epoch, double latitude_deg,
                                                 double longitude_deg, double altitude_km) {
    // The velocity is an explicit zero, not an absent one: a site at rest in ITRF moves in TEME
    // with the Earth's rotation, about 0.465 km/s at the equator, and the conversion needs a
    // velocity to turn into that. Only the acceleration is left out.
    const CartesianState fixed{epoch,
                               geodetic::geodetic_to_earth_fixed(latitude_deg * DEG_TO_RAD, longitude_deg * DEG_TO_RAD, altitude_km),
                               CartesianVector{}, std::nullopt, ReferenceFrame::ITRF};
    return to_reference_frame(fixed, ReferenceFrame::TEME, frames::PerformancePriority::Balanced);
}

Result<Common, std::string> common(const std::string& epoch_text, double latitude_deg, double longitude_deg,
                                   double altitude_km) {
    // The epoch has to parse first, because the turn from Earth-fixed axes into TEME depends on
    // the instant.
    auto epoch = time::from_iso(epoch_text);
    if (!epoch) return Err{epoch.error().display()};
    auto observer = site_in_teme(*epoch, latitude_deg, longitude_deg, altitude_km);
    if (!observer) return Err{std::move(observer).error()};
    return Common{*epoch, std::move(observer).value()};
}

// Tests presence, not value: a reported 0.0 stays reported and an absent value stays absent. Rates
// in deg/s go through it as well, since the factor is the same.
std::optional<double> degrees(const std::optional<double>& value) {
    return value ? std::optional<double>(*value * DEG_TO_RAD) : std::nullopt;
}

// A reported noise wins (0.0 included); else the default when the measurement is reported.
std::optional<double> noise_or_default(const std::optional<double>& noise, bool measured, double fallback) {
    if (noise) return noise;
    // The fallback is returned as it is, so it must be in the unit of the noise. A range without
    // range_noise gets 0.1 km, a range_noise of 0.0 stays 0.0, and with neither the noise stays
    // unset.
    return measured ? std::optional<double>(fallback) : std::nullopt;
}

// Leaves the other sensor fields at their defaults; each builder then fills in just the noises its
// record form carries.
bodies::Sensor sensor_with_id(std::string id) {
    bodies::Sensor sensor;
    sensor.id = std::move(id);
    return sensor;
}

estimation::Observation assemble(std::string id, bodies::Sensor sensor, Common site,
                                 const TopocentricElements& elements, std::optional<std::string> satellite_id,
                                 std::optional<estimation::SignalMeasurement> signal) {
    estimation::Observation observation;
    observation.id = std::move(id);
    observation.sensor = std::move(sensor);
    // The observer is already in TEME at the parsed epoch, so the record is built directly.
    observation.topocentric_state = TopocentricState{site.epoch, elements, ReferenceFrame::TEME, std::move(site.observer)};
    // Holds for all four record forms, since every builder ends in this function.
    observation.light_time_correction = true;
    observation.signal_measurement = std::move(signal);
    observation.observed_satellite_id = std::move(satellite_id);
    return observation;
}

// The first refused value of a record, in field order; later checks are skipped once one fails.
class TamroFirstFault {
public:
    // Stores a failure only while none is held. The argument is evaluated before the call, so a
    // later check still runs and just its result is dropped. Returning the object allows chains,
    // which run left to right, so the written order decides which fault is reported.
    TamroFirstFault& operator()(Status<std::string> checked) {
        if (!fault_ && !checked) fault_ = std::move(checked).error();
        return *this;
    }
    // Calls the check as check(name, value, args...), where the extra arguments carry the unit: a
    // range_noise of -1 becomes tamro_noise("range_noise", -1, " km"). An absent value counts as
    // no fault.
    template <class Check, class... Args>
    TamroFirstFault& optional(const std::optional<double>& value, Check check, std::string_view name, Args... args) {
        if (value) (*this)(check(name, *value, args...));
        return *this;
    }
    // Moves the text out but leaves the optional engaged, so call it once, after the last check.
    [[nodiscard]] std::optional<std::string> take() { return std::move(fault_); }

private:
    std::optional<std::string> fault_;
};

Status<std::string> tamro_declination(std::string_view name, double degrees) {
    return core::check_within(name, degrees, -90.0, 90.0, "-90", "90", " deg");
}
Status<std::string> tamro_latitude(std::string_view name, double degrees) {
    return core::check_within(name, degrees, -90.0, 90.0, "-90", "90", " deg");
}
Status<std::string> tamro_finite(std::string_view name, double value) { return core::check_finite(name, value); }
// A noise is a standard deviation: never negative. NaN and +inf pass here, since a batch's noise
// limits may clamp them; whatever is still not finite after that is refused by `non_finite_noise`.
Status<std::string> tamro_noise(std::string_view name, double value, std::string_view unit) {
    // Negative infinity is not let through here; it goes on to the non-negative check like any
    // other negative value.
    if (std::isnan(value) || value == std::numeric_limits<double>::infinity()) return Unit{};
    return core::check_non_negative(name, value, unit);
}

// The field names are arguments because the two-antenna record has two sites, and a fault has to
// name the record's own field. Latitude is tested first, then longitude, then altitude.
void tamro_site(TamroFirstFault& f, std::string_view latitude_name, double latitude, std::string_view longitude_name,
                double longitude, std::string_view altitude_name, double altitude) {
    f(tamro_latitude(latitude_name, latitude))(core::check_longitude_degrees(longitude_name, longitude))(
        core::check_site_altitude(altitude_name, altitude));
}

}  // namespace

std::optional<std::string> record_fault(const schemas::TamroOpticalObservation& r) {
    TamroFirstFault f;
    // Right ascension only has to be finite, since it is periodic and 370 deg is still a
    // direction; declination has real limits at the poles.
    f(tamro_finite("right_ascension", r.right_ascension))(tamro_declination("declination", r.declination));
    f.optional(r.right_ascension_rate, tamro_finite, "right_ascension_rate");
    f.optional(r.declination_rate, tamro_finite, "declination_rate");
    // This noise is not optional in the optical form, so it is checked in every record; the
    // record's default of 0.0 is not negative and passes.
    f(tamro_noise("angular_noise", r.angular_noise, " deg"));
    f.optional(r.angular_rate_noise, tamro_noise, "angular_rate_noise", " deg/s");
    tamro_site(f, "sensor_latitude", r.sensor_latitude, "sensor_longitude", r.sensor_longitude, "sensor_altitude",
               r.sensor_altitude);
    return f.take();
}

std::optional<std::string> record_fault(const schemas::TamroRadarObservation& r) {
    TamroFirstFault f;
    // Range is a length and may not be negative, while range rate below is signed, negative for an
    // approaching target, and is only tested for being finite.
    f.optional(r.range, core::check_non_negative, "range", " km");
    f.optional(r.range_rate, tamro_finite, "range_rate");
    f.optional(r.range_noise, tamro_noise, "range_noise", " km");
    f.optional(r.range_rate_noise, tamro_noise, "range_rate_noise", " km/s");
    f.optional(r.right_ascension, tamro_finite, "right_ascension");
    f.optional(r.declination, tamro_declination, "declination");
    f.optional(r.right_ascension_rate, tamro_finite, "right_ascension_rate");
    f.optional(r.declination_rate, tamro_finite, "declination_rate");
    f.optional(r.angular_noise, tamro_noise, "angular_noise", " deg");
    f.optional(r.angular_rate_noise, tamro_noise, "angular_rate_noise", " deg/s");
    tamro_site(f, "sensor_latitude", r.sensor_latitude, "sensor_longitude", r.sensor_longitude, "sensor_altitude",
               r.sensor_altitude);
    // Each coordinate of the second site is checked by itself, so a bad one is refused even when
    // the other two are absent and no second site would be built.
    f.optional(r.secondary_sensor_latitude, tamro_latitude, "secondary_sensor_latitude");
    f.optional(r.secondary_sensor_longitude, core::check_longitude_degrees, "secondary_sensor_longitude");
    f.optional(r.secondary_sensor_altitude, core::check_site_altitude, "secondary_sensor_altitude");
    return f.take();
}

std::optional<std::string> record_fault(const schemas::TamroDoaObservation& r) {
    TamroFirstFault f;
    // The time difference is signed, as the signal may reach either antenna first, so only its
    // noise is held to zero or more. The same goes for the frequency difference and its noise.
    f(tamro_finite("tdoa", r.tdoa))(tamro_noise("tdoa_noise", r.tdoa_noise, " s"));
    f.optional(r.fdoa, tamro_finite, "fdoa");
    f.optional(r.fdoa_noise, tamro_noise, "fdoa_noise", " Hz");
    f.optional(r.frequency, core::check_non_negative, "frequency", " Hz");
    tamro_site(f, "primary_sensor_latitude", r.primary_sensor_latitude, "primary_sensor_longitude",
               r.primary_sensor_longitude, "primary_sensor_altitude", r.primary_sensor_altitude);
    tamro_site(f, "secondary_sensor_latitude", r.secondary_sensor_latitude, "secondary_sensor_longitude",
               r.secondary_sensor_longitude, "secondary_sensor_altitude", r.secondary_sensor_altitude);
    return f.take();
}

std::optional<std::string> record_fault(const schemas::TamroRfObservation& r) {
    TamroFirstFault f;
    f.optional(r.range_rate, tamro_finite, "range_rate");
    f.optional(r.range_rate_noise, tamro_noise, "range_rate_noise", " km/s");
    tamro_site(f, "sensor_latitude", r.sensor_latitude, "sensor_longitude", r.sensor_longitude, "sensor_altitude",
               r.sensor_altitude);
    return f.take();
}

std::optional<std::string> row_fault(const schemas::TamroRadarObservation& r) {
    // Either angle rate alone also counts as a measurement, though the text names only four
    // fields. Noises do not count: a row with just range_noise is refused.
    if (!r.range && !r.range_rate && !r.right_ascension && !r.declination && !r.right_ascension_rate &&
        !r.declination_rate) {
        return "no measurement: range, range_rate, right_ascension and declination are all absent";
    }
    // Compares presence only, so both angles or neither passes. A row with range alone is
    // accepted, and one with range and right_ascension gives "right_ascension without
    // declination".
    if (r.right_ascension.has_value() != r.declination.has_value()) {
        return r.right_ascension ? "right_ascension without declination" : "declination without right_ascension";
    }
    return std::nullopt;
}

Result<estimation::Observation, std::string> from_tamro_optical_observation(schemas::TamroOpticalObservation record) {
    // Runs before the epoch is parsed, so a record with both a bad latitude and a bad epoch
    // reports the latitude. It also keeps impossible coordinates out of the site conversion.
    if (auto fault = record_fault(record)) return Err{std::move(*fault)};
    auto site = common(record.epoch, record.sensor_latitude, record.sensor_longitude, record.sensor_altitude);
    if (!site) return Err{std::move(site).error()};
    // The record is the builder's own copy, so its texts can be moved out. Each is moved once, and
    // the epoch text has already been read by then.
    bodies::Sensor sensor = sensor_with_id(std::move(record.telescope_id));
    sensor.angular_noise = record.angular_noise * DEG_TO_RAD;
    sensor.angular_rate_noise = degrees(record.angular_rate_noise);
    TopocentricElements elements;
    elements.right_ascension = record.right_ascension * DEG_TO_RAD;
    elements.declination = record.declination * DEG_TO_RAD;
    elements.right_ascension_rate = degrees(record.right_ascension_rate);
    elements.declination_rate = degrees(record.declination_rate);
    return assemble(std::move(record.id), std::move(sensor), std::move(site).value(), elements,
                    std::move(record.satellite_id), std::nullopt);
}

Result<estimation::Observation, std::string> from_tamro_radar_observation(schemas::TamroRadarObservation record) {
    if (auto fault = record_fault(record)) return Err{std::move(*fault)};
    auto site = common(record.epoch, record.sensor_latitude, record.sensor_longitude, record.sensor_altitude);
    if (!site) return Err{std::move(site).error()};
    std::optional<estimation::SignalMeasurement> signal;
    // A second site exists only with all three coordinates; if one is absent, signal stays empty
    // and the observation is built from the first site alone.
    if (record.secondary_sensor_latitude && record.secondary_sensor_longitude && record.secondary_sensor_altitude) {
        // Uses the first site's parsed epoch, so both observers are in TEME at the same instant
        // and their positions can be compared.
        auto second = site_in_teme(site->epoch, *record.secondary_sensor_latitude, *record.secondary_sensor_longitude,
                                   *record.secondary_sensor_altitude);
        if (!second) return Err{std::move(second).error()};
        // Carries just the second observer. The three empty values are the time difference,
        // frequency difference and frequency that the two-antenna builder fills in.
        signal = estimation::SignalMeasurement{std::move(second).value(), std::nullopt, std::nullopt, std::nullopt};
    }

    bodies::Sensor sensor = sensor_with_id(std::move(record.antenna_id));
    // One angle is enough to call for an angular noise. noise_or_default does not fit here because
    // the units differ: a reported noise is in degrees and needs converting, while the default is
    // already in radians, 0.0005 deg being about 8.73e-6 rad.
    if (record.angular_noise || record.right_ascension || record.declination) {
        sensor.angular_noise =
            record.angular_noise ? *record.angular_noise * DEG_TO_RAD : DEFAULT_ANGULAR_NOISE_RAD;
    }
    // No default here, unlike the other noises of this form: angle rates reported without a noise
    // leave it unset.
    sensor.angular_rate_noise = degrees(record.angular_rate_noise);
    sensor.range_noise = noise_or_default(record.range_noise, record.range.has_value(), DEFAULT_RANGE_NOISE_KM);
    sensor.range_rate_noise =
        noise_or_default(record.range_rate_noise, record.range_rate.has_value(), DEFAULT_RANGE_RATE_NOISE_KM_PER_S);

    TopocentricElements elements;
    elements.range = record.range;  // the bistatic path length when a second site is given
    elements.range_rate = record.range_rate;
    elements.right_ascension = degrees(record.right_ascension);
    elements.declination = degrees(record.declination);
    elements.right_ascension_rate = degrees(record.right_ascension_rate);
    elements.declination_rate = degrees(record.declination_rate);
    return assemble(std::move(record.id), std::move(sensor), std::move(site).value(), elements,
                    std::move(record.satellite_id), std::move(signal));
}

Result<estimation::Observation, std::string> from_tamro_doa_observation(schemas::TamroDoaObservation record) {
    if (auto fault = record_fault(record)) return Err{std::move(*fault)};
    auto site = common(record.epoch, record.primary_sensor_latitude, record.primary_sensor_longitude,
                       record.primary_sensor_altitude);
    if (!site) return Err{std::move(site).error()};
    // Here the second site is a required part of the record, so it is converted unconditionally
    // and a failure refuses the whole record.
    auto second = site_in_teme(site->epoch, record.secondary_sensor_latitude, record.secondary_sensor_longitude,
                               record.secondary_sensor_altitude);
    if (!second) return Err{std::move(second).error()};

    bodies::Sensor sensor = sensor_with_id(std::move(record.primary_antenna_id));
    // Seconds and Hz are passed on unconverted. No default is filled in, so fdoa_noise stays unset
    // when the record lacks it, even if fdoa is present.
    sensor.tdoa_noise = record.tdoa_noise;
    sensor.fdoa_noise = record.fdoa_noise;
    estimation::SignalMeasurement signal{std::move(second).value(), record.tdoa, record.fdoa, record.frequency};
    // The elements are empty because this form measures no range or angle; its measurement travels
    // entirely in signal. The state still gives the primary antenna's place and epoch.
    return assemble(std::move(record.id), std::move(sensor), std::move(site).value(), TopocentricElements{},
                    std::move(record.satellite_id), std::move(signal));
}

Result<estimation::Observation, std::string> from_tamro_rf_observation(schemas::TamroRfObservation record) {
    if (auto fault = record_fault(record)) return Err{std::move(*fault)};
    auto site = common(record.epoch, record.sensor_latitude, record.sensor_longitude, record.sensor_altitude);
    if (!site) return Err{std::move(site).error()};
    bodies::Sensor sensor = sensor_with_id(std::move(record.antenna_id));
    // The default of 0.001 km/s applies only when a range rate is reported. A record without one
    // is still accepted and gives an observation with empty elements.
    sensor.range_rate_noise =
        noise_or_default(record.range_rate_noise, record.range_rate.has_value(), DEFAULT_RANGE_RATE_NOISE_KM_PER_S);
    TopocentricElements elements;
    elements.range_rate = record.range_rate;
    return assemble(std::move(record.id), std::move(sensor), std::move(site).value(), elements,
                    std::move(record.satellite_id), std::nullopt);
}

std::optional<std::string> non_finite_noise(const estimation::Observation& observation) {
    const bodies::Sensor& s = observation.sensor;
    // Holds pointers to the sensor's own optionals, valid as long as the observation. The order of
    // the table decides which noise is named when several are not finite.
    const std::pair<const char*, const std::optional<double>*> noises[] = {
        {"angular_noise", &s.angular_noise}, {"angular_rate_noise", &s.angular_rate_noise},
        {"range_noise", &s.range_noise},     {"range_rate_noise", &s.range_rate_noise},
        {"tdoa_noise", &s.tdoa_noise},       {"fdoa_noise", &s.fdoa_noise},
    };
    for (const auto& [name, noise] : noises) {
        // The first star reaches the optional and the second its value. An absent noise is skipped
        // before the value is read, so it is never a fault.
        if (!*noise || std::isfinite(**noise)) continue;
        std::string out = "observation " + observation.id + ": " + name + " must be finite; got ";
        core::append_float_display(out, **noise);
        return out;
    }
    return std::nullopt;
}

}  // namespace velunor::elements::topocentric_state
