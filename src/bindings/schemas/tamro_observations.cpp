// tamro_data_to_observations: the maker's observation envelope read under the interpreter lock,
// then converted, calibrated and clamped without it.
#include <optional>
#include <string>
#include <string_view>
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

// "optical row 3 (id opt-7)": where a record sits in the envelope.
std::string row_name(std::string_view kind, std::size_t row, std::string_view id) {
    std::string out(kind);
    out += " row ";
    out += std::to_string(row);
    out += " (id ";
    out += id;
    out += ')';
    return out;
}

// The refusals of a batch: the first few kept whole, the rest counted.
class BadRows {
public:
    void add(std::string text) {
        if (shown_.size() < kShown) shown_.push_back(std::move(text));
        ++count_;
    }
    // One refusal as it is; several as "{count} bad rows, the first {shown}: {a}; {b}; ...".
    [[nodiscard]] std::optional<std::string> text() const {
        if (count_ == 0) return std::nullopt;
        if (count_ == 1) return shown_.front();
        std::string out = std::to_string(count_) + " bad rows, the first " + std::to_string(shown_.size()) + ": ";
        for (std::size_t k = 0; k < shown_.size(); ++k) {
            if (k > 0) out += "; ";
            out += shown_[k];
        }
        return out;
    }

private:
    static constexpr std::size_t kShown = 5;
    std::vector<std::string> shown_;
    std::size_t count_ = 0;
};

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
        schemas_tamro_observations_local::BadRows bad;
        std::unordered_map<std::string_view, std::string> first_of_id;  // id -> the row that gave it first
        first_of_id.reserve(optical.size() + radar.size() + doa.size());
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
        // Every row is looked at, so that one call names every bad row (the first few, with a
        // count) rather than only the lowest.
        auto take = [&](std::string_view kind, std::size_t row, const std::string& id, auto& payload, auto build,
                        const std::optional<bodies::SensorCalibrationLimits>& limits,
                        std::optional<std::string> fault) {
            const std::string where = schemas_tamro_observations_local::row_name(kind, row, id);
            if (!fault) {
                auto [at, inserted] = first_of_id.try_emplace(id, where);
                if (!inserted) fault = "id repeats " + at->second;
            }
            if (!fault) {
                auto built = build(std::move(payload));
                if (!built) fault = std::move(built).error();
                else fault = finish(std::move(built).value(), limits);
            }
            if (fault) bad.add(where + ": " + *fault);
        };
        for (std::size_t k = 0; k < optical.size(); ++k) {
            take("optical", k, optical[k].echo.id, optical[k].payload,
                 elements::topocentric_state::from_tamro_optical_observation, telescope_limits, std::nullopt);
        }
        for (std::size_t k = 0; k < radar.size(); ++k) {
            take("radar", k, radar[k].echo.id, radar[k].payload,
                 elements::topocentric_state::from_tamro_radar_observation, antenna_limits,
                 elements::topocentric_state::row_fault(radar[k].payload));
        }
        for (std::size_t k = 0; k < doa.size(); ++k) {
            take("doa", k, doa[k].echo.id, doa[k].payload, elements::topocentric_state::from_tamro_doa_observation,
                 antenna_limits, std::nullopt);
        }
        if (auto refused = bad.text()) return Err{std::move(*refused)};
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
