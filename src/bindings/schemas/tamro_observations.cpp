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

// The text of a record's read failure (a missing key, a value of the wrong type, a number that
// does not convert), taken from the pending Python error, which is cleared. Other errors (an
// interrupt, memory) stay pending and give nullopt: they end the call as they are.
std::optional<std::string> take_record_fault() {
    if (PyErr_ExceptionMatches(PyExc_UnicodeError) ||
        !(PyErr_ExceptionMatches(PyExc_KeyError) || PyErr_ExceptionMatches(PyExc_TypeError) ||
          PyErr_ExceptionMatches(PyExc_ValueError) || PyErr_ExceptionMatches(PyExc_OverflowError))) {
        return std::nullopt;
    }
    const bool missing = PyErr_ExceptionMatches(PyExc_KeyError) != 0;
    PyObject *type = nullptr, *value = nullptr, *traceback = nullptr;
    PyErr_Fetch(&type, &value, &traceback);
    PyErr_NormalizeException(&type, &value, &traceback);
    PyRef held_type = PyRef::steal(type), held_value = PyRef::steal(value), held_traceback = PyRef::steal(traceback);
    std::string text;
    if (missing) {
        // KeyError's str is the key's repr: "'id'".
        std::string key;
        if (held_value && object_str(held_value.get(), key)) text = "missing required key " + key;
    } else if (held_value) {
        static_cast<void>(object_str(held_value.get(), text));
    }
    PyErr_Clear();
    if (text.empty()) text = "record cannot be read";
    return text;
}

// The record's "id" when it holds a str, for naming its row; "?" otherwise.
std::string id_of(PyObject* record) {
    std::string id = "?";
    if (!PyDict_Check(record)) return id;
    PyObject* value = PyDict_GetItemString(record, "id");  // borrowed; no error is raised
    std::string text;
    if (value != nullptr && PyUnicode_Check(value) && str_to_utf8(value, text)) return text;
    PyErr_Clear();
    return id;
}

// The rows of one kind that were read, each with its row number in the list.
template <class Record>
struct ReadRows {
    std::vector<Record> records;
    std::vector<std::size_t> rows;
};

// The list under `key` of the envelope (missing or None: empty; anything but a list: the cast
// TypeError), read row by row: a row that is no dict, lacks a required key or holds a value of the
// wrong type is a bad row, named by kind, row and id, instead of ending the call. False only with
// a Python error pending that is not a row's fault.
template <class Record, class Read>
bool read_rows(PyObject* envelope, const char* key, std::string_view kind, Read read, ReadRows<Record>& out,
               BadRows& bad) {
    PyObject* list = PyDict_GetItemString(envelope, key);  // borrowed
    if (list == nullptr || list == Py_None) return PyErr_Occurred() == nullptr;
    PyRef held_list = PyRef::borrow(list);
    if (!PyList_Check(list)) {
        raise_cast_error(list, "list");
        return false;
    }
    const Py_ssize_t start_length = PyList_Size(list);
    for (Py_ssize_t i = 0; i < start_length && i < PyList_Size(list); ++i) {
        PyObject* element = PyList_GetItem(list, i);  // borrowed
        if (element == nullptr) return false;
        PyRef held = PyRef::borrow(element);  // the element may leave the list while it is read
        const std::size_t row = static_cast<std::size_t>(i);
        if (!PyDict_Check(element)) {
            bad.add(row_name(kind, row, "?") + ": expected a dict, got '" + type_qualname(element) + "'");
            continue;
        }
        Record record;
        if (read(element, record)) {
            out.records.push_back(std::move(record));
            out.rows.push_back(row);
            continue;
        }
        std::optional<std::string> fault = take_record_fault();
        if (!fault) return false;
        bad.add(row_name(kind, row, id_of(element)) + ": " + *fault);
    }
    return true;
}

// The calibration mappings of the list `calibrations`; the first that is no dict, lacks sensor_id or
// holds a value of the wrong type is refused with ValueError naming its index
// ("calibrations[1]: missing required key 'sensor_id'"). False with a Python error pending.
bool read_calibrations(PyObject* calibrations, std::vector<SensorNoiseCalibration>& out) {
    const Py_ssize_t start_length = PyList_Size(calibrations);
    for (Py_ssize_t i = 0; i < start_length && i < PyList_Size(calibrations); ++i) {
        PyObject* element = PyList_GetItem(calibrations, i);  // borrowed
        if (element == nullptr) return false;
        PyRef held = PyRef::borrow(element);  // the element may leave the list while it is read
        const std::string where = "calibrations[" + std::to_string(i) + "]: ";
        if (!PyDict_Check(element)) {
            raise(PyExc_ValueError, where + "expected a dict, got '" + type_qualname(element) + "'");
            return false;
        }
        SensorNoiseCalibration calibration;
        if (!read_calibration(element, calibration)) {
            std::optional<std::string> fault = take_record_fault();
            if (fault) raise(PyExc_ValueError, where + *fault);
            return false;
        }
        out.push_back(std::move(calibration));
    }
    return true;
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
    // The calibrations first: a bad one is refused alone, before any record is read.
    std::vector<schemas_tamro_observations_local::SensorNoiseCalibration> calibration_list;
    if (has_calibrations &&
        !schemas_tamro_observations_local::read_calibrations(calibrations, calibration_list)) {
        return Err{PythonError{}};
    }
    // Rows that cannot be read are counted with those refused below, so one call names them all.
    schemas_tamro_observations_local::BadRows bad;
    schemas_tamro_observations_local::ReadRows<schemas::TamroOpticalRecord> optical;
    schemas_tamro_observations_local::ReadRows<schemas::TamroRadarRecord> radar;
    schemas_tamro_observations_local::ReadRows<schemas::TamroDoaRecord> doa;
    if (!schemas_tamro_observations_local::read_rows(tamro_observations, "optical", "optical",
                                                    &read_tamro_optical_record, optical, bad) ||
        !schemas_tamro_observations_local::read_rows(tamro_observations, "radar", "radar", &read_tamro_radar_record,
                                                    radar, bad) ||
        !schemas_tamro_observations_local::read_rows(tamro_observations, "doa", "doa", &read_tamro_doa_record, doa,
                                                    bad)) {
        return Err{PythonError{}};
    }

    Result<std::vector<schemas_tamro_observations_local::Observation>, std::string> converted =
        [&]() -> Result<std::vector<schemas_tamro_observations_local::Observation>, std::string> {
        AllowThreads allow;
        schemas_tamro_observations_local::CalibrationIndex index;
        index.reserve(calibration_list.size());
        for (const schemas_tamro_observations_local::SensorNoiseCalibration& c : calibration_list)
            index.insert_or_assign(c.sensor_id, &c);

        const std::size_t total = optical.records.size() + radar.records.size() + doa.records.size();
        std::vector<schemas_tamro_observations_local::Observation> out;
        out.reserve(total);
        std::unordered_map<std::string_view, std::string> first_of_id;  // id -> the row that gave it first
        first_of_id.reserve(total);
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
        for (std::size_t k = 0; k < optical.records.size(); ++k) {
            auto& record = optical.records[k];
            take("optical", optical.rows[k], record.echo.id, record.payload,
                 elements::topocentric_state::from_tamro_optical_observation, telescope_limits, std::nullopt);
        }
        for (std::size_t k = 0; k < radar.records.size(); ++k) {
            auto& record = radar.records[k];
            take("radar", radar.rows[k], record.echo.id, record.payload,
                 elements::topocentric_state::from_tamro_radar_observation, antenna_limits,
                 elements::topocentric_state::row_fault(record.payload));
        }
        for (std::size_t k = 0; k < doa.records.size(); ++k) {
            auto& record = doa.records[k];
            take("doa", doa.rows[k], record.echo.id, record.payload,
                 elements::topocentric_state::from_tamro_doa_observation, antenna_limits, std::nullopt);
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
