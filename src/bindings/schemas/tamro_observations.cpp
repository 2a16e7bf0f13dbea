// tamro_data_to_observations: the maker's observation envelope read under the interpreter lock,
// then converted, calibrated and clamped without it.
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "bindings/bodies/sensor_calibration_limits_class.hpp"
#include "bindings/estimation/observation_class.hpp"
#include "bindings/glue/convert.hpp"
#include "bindings/glue/dict_readers.hpp"
#include "bindings/glue/errors.hpp"
#include "bindings/schemas/schemas_functions.hpp"
#include "bindings/schemas/tamro_record_readers.hpp"
#include "elements/topocentric_state/tamro_observation.hpp"

namespace velunor::bindings::schemas_functions {
namespace {
namespace schemas_tamro_observations_local {

using estimation::Observation;

// One calibration mapping: the sensor it applies to and the noises it sets (angular ones in
// degrees, as given).
struct SensorNoiseCalibration {
    std::string sensor_id;
    std::optional<double> angular_noise;       // deg
    std::optional<double> range_noise;         // km
    std::optional<double> range_rate_noise;    // km/s
    std::optional<double> angular_rate_noise;  // deg/s
    std::optional<double> tdoa_noise;          // s
    std::optional<double> fdoa_noise;          // Hz
};

bool read_calibration(PyObject* dict, SensorNoiseCalibration& out) {
    PyRef id;
    if (!get_required_attribute(dict, "sensor_id", id)) return false;
    if (!PyUnicode_Check(id.get())) {
        raise_cast_error(id.get(), "str");
        return false;
    }
    return str_to_utf8(id.get(), out.sensor_id) && get_optional_f64_attribute(dict, "angular_noise", out.angular_noise) &&
           get_optional_f64_attribute(dict, "range_noise", out.range_noise) &&
           get_optional_f64_attribute(dict, "range_rate_noise", out.range_rate_noise) &&
           get_optional_f64_attribute(dict, "angular_rate_noise", out.angular_rate_noise) &&
           get_optional_f64_attribute(dict, "tdoa_noise", out.tdoa_noise) &&
           get_optional_f64_attribute(dict, "fdoa_noise", out.fdoa_noise);
}

using CalibrationIndex = std::unordered_map<std::string, const SensorNoiseCalibration*>;

void apply_calibration(const CalibrationIndex& index, Observation& observation) {
    if (index.empty()) return;
    const auto found = index.find(observation.sensor.id);
    if (found == index.end()) return;
    const SensorNoiseCalibration& c = *found->second;
    bodies::Sensor& s = observation.sensor;
    if (c.angular_noise) s.angular_noise = *c.angular_noise * elements::DEG_TO_RAD;
    if (c.range_noise) s.range_noise = c.range_noise;
    if (c.range_rate_noise) s.range_rate_noise = c.range_rate_noise;
    if (c.angular_rate_noise) s.angular_rate_noise = *c.angular_rate_noise * elements::DEG_TO_RAD;
    if (c.tdoa_noise) s.tdoa_noise = c.tdoa_noise;
    if (c.fdoa_noise) s.fdoa_noise = c.fdoa_noise;
}

}  // namespace schemas_tamro_observations_local
}  // namespace

Result<PyObject*, PythonError> tamro_data_to_observations(PyObject* tamro_observations, PyObject* calibrations,
                                                          std::optional<bodies::SensorCalibrationLimits> telescope_limits,
                                                          std::optional<bodies::SensorCalibrationLimits> antenna_limits) {
    if (!PyDict_Check(tamro_observations)) {
        raise_cast_error(tamro_observations, "dict");
        name_argument_error("tamro_observations");
        return Err{PythonError{}};
    }
    const bool has_calibrations = calibrations != nullptr && calibrations != Py_None;
    if (has_calibrations && !PyList_Check(calibrations)) {
        raise_cast_error(calibrations, "list");
        name_argument_error("calibrations");
        return Err{PythonError{}};
    }
    std::vector<schemas::TamroOpticalRecord> optical;
    std::vector<schemas::TamroRadarRecord> radar;
    std::vector<schemas::TamroDoaRecord> doa;
    if (!read_tamro_optical_list(tamro_observations, optical) || !read_tamro_radar_list(tamro_observations, radar) ||
        !read_tamro_doa_list(tamro_observations, doa)) {
        return Err{PythonError{}};
    }
    std::vector<schemas_tamro_observations_local::SensorNoiseCalibration> calibration_list;
    if (has_calibrations &&
        !read_dict_list(calibrations, calibration_list, &schemas_tamro_observations_local::read_calibration)) {
        return Err{PythonError{}};
    }

    Result<std::vector<schemas_tamro_observations_local::Observation>, std::string> converted =
        [&]() -> Result<std::vector<schemas_tamro_observations_local::Observation>, std::string> {
        AllowThreads allow;
        schemas_tamro_observations_local::CalibrationIndex index;
        index.reserve(calibration_list.size());
        for (const schemas_tamro_observations_local::SensorNoiseCalibration& c : calibration_list)
            index.insert_or_assign(c.sensor_id, &c);

        std::vector<schemas_tamro_observations_local::Observation> out;
        out.reserve(optical.size() + radar.size() + doa.size());
        // Calibrated, then clamped; a noise still NaN or infinite after both (no limits, or none
        // that bound it) is refused rather than handed to an estimator.
        auto finish = [&](schemas_tamro_observations_local::Observation observation,
                          const std::optional<bodies::SensorCalibrationLimits>& limits) -> std::optional<std::string> {
            schemas_tamro_observations_local::apply_calibration(index, observation);
            if (limits) limits->clamp(observation.sensor);
            if (auto refused = elements::topocentric_state::non_finite_noise(observation)) return refused;
            out.push_back(std::move(observation));
            return std::nullopt;
        };
        for (schemas::TamroOpticalRecord& r : optical) {
            auto built = elements::topocentric_state::from_tamro_optical_observation(std::move(r.payload));
            if (!built) return Err{std::move(built).error()};
            if (auto refused = finish(std::move(built).value(), telescope_limits)) return Err{std::move(*refused)};
        }
        for (schemas::TamroRadarRecord& r : radar) {
            auto built = elements::topocentric_state::from_tamro_radar_observation(std::move(r.payload));
            if (!built) return Err{std::move(built).error()};
            if (auto refused = finish(std::move(built).value(), antenna_limits)) return Err{std::move(*refused)};
        }
        for (schemas::TamroDoaRecord& r : doa) {
            auto built = elements::topocentric_state::from_tamro_doa_observation(std::move(r.payload));
            if (!built) return Err{std::move(built).error()};
            if (auto refused = finish(std::move(built).value(), antenna_limits)) return Err{std::move(*refused)};
        }
        return out;
    }();
    if (!converted) {
        raise(PyExc_ValueError, converted.error());
        return Err{PythonError{}};
    }
    PyObject* list =
        IntoPython<std::vector<schemas_tamro_observations_local::Observation>>::convert(std::move(converted).value());
    if (list == nullptr) return Err{PythonError{}};
    return list;
}

}  // namespace velunor::bindings::schemas_functions
