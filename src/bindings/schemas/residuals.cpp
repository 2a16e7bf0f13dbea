// get_tamro_residuals: one maker element set and a maker observation envelope (RF records
// included) read under the interpreter lock, the observations and their residuals computed
// without it, one residual dict per record written back.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bindings/glue/dict_readers.hpp"
#include "bindings/glue/errors.hpp"
#include "bindings/schemas/residual_functions.hpp"
#include "bindings/schemas/tamro_record_readers.hpp"
#include "estimation/satellite/residuals.hpp"
#include "core/log.hpp"
#include "schemas/audits/audit_sample.hpp"

namespace velunor::bindings::schemas_residuals {
namespace {
namespace schemas_residuals_local {

using estimation::Observation;
using estimation::ObservationResidual;
using schemas::TamroObservationEcho;

// Turns one element set and a batch of observations into a list of residual dicts. Python input is
// first copied into plain C++ records, compute then works on those alone, and residual_dict builds
// the output from its result. Identifiers that the residual computation does not carry travel
// beside it as echoes, matched to residuals purely by index, so every step must keep the order
// optical, radar, doa, rf. Readers and dict builders signal failure with a Python exception
// already pending, while compute returns a string that becomes a ValueError once the lock is held
// again.
constexpr std::string_view kTarget = "velunor::bindings::schemas::residuals";
// Degrees per radian, 180 divided by pi. It is applied only while the dicts are written;
// everything before that stays in radians.
constexpr double kRadToDeg = 57.29577951308232;
// Grid step that compute hands to build_ephemeris; unused when the batch covers a single instant.
constexpr time::TimeSpan kCacheStep{0, 60'000'000'000};

using TamroRfRecord = schemas::TamroRecord<schemas::TamroRfObservation>;

// Fetches a key that must be present and must be a str. Nothing is converted: an id given as the
// integer 42 raises a cast error, and so does None.
bool required_text(PyObject* dict, std::string_view key, std::string& out) {
    PyRef value;
    if (!get_required_attribute(dict, key, value)) return false;
    if (!PyUnicode_Check(value.get())) {
        raise_cast_error(value.get(), "str");
        return false;
    }
    return str_to_utf8(value.get(), out);
}

// One RF dict, keys in record order; the first failure ends the read.
bool read_tamro_rf_record(PyObject* record, TamroRfRecord& out) {
    // Filled locally and moved to the caller at the end, so a record that fails halfway leaves out
    // untouched.
    TamroRfRecord r;
    schemas::TamroRfObservation& p = r.payload;
    // The && chain stops at the first reader that fails, so no further reader runs while an
    // exception is pending. It also fixes which error is reported: a record lacking both id and
    // sensor_latitude complains about id.
    const bool ok = required_text(record, "id", p.id) && required_text(record, "epoch", p.epoch) &&
                    get_optional_string_attribute(record, "review_status", r.echo.review_status) &&
                    get_optional_string_attribute(record, "satellite_id", p.satellite_id) &&
                    required_text(record, "antenna_id", p.antenna_id) &&
                    get_optional_string_attribute(record, "creation_epoch", p.creation_epoch) &&
                    get_optional_f64_attribute(record, "range_rate", p.range_rate) &&
                    get_optional_f64_attribute(record, "range_rate_noise", p.range_rate_noise) &&
                    get_optional_f64_attribute(record, "frequency", p.frequency) &&
                    get_optional_f64_attribute(record, "bandwidth", p.bandwidth) &&
                    get_optional_f64_attribute(record, "frequency_shift", p.frequency_shift) &&
                    get_optional_f64_attribute(record, "snr", p.snr) &&
                    get_required_f64_attribute(record, "sensor_latitude", p.sensor_latitude) &&
                    get_required_f64_attribute(record, "sensor_longitude", p.sensor_longitude) &&
                    get_required_f64_attribute(record, "sensor_altitude", p.sensor_altitude);
    if (!ok) return false;
    // Copied and not moved, because the payload still needs its id and epoch for the conversion.
    // The echoed epoch is thus the caller's own text, not a reformatted time.
    r.echo.id = p.id;
    r.echo.epoch = p.epoch;
    r.echo.type = estimation::TamroObservationType::Rf;
    out = std::move(r);
    return true;
}

bool read_tamro_rf_list(PyObject* envelope, std::vector<TamroRfRecord>& out) {
    return read_envelope_list(envelope, "rf", out, &read_tamro_rf_record);
}

// Payloads to one kind's observations, their echoes appended in the same order.
template <class Payload>
Result<std::vector<Observation>, std::string> convert_kind(std::vector<schemas::TamroRecord<Payload>>& records,
                                                           std::vector<TamroObservationEcho>& echoes) {
    std::vector<Payload> payloads;
    payloads.reserve(records.size());
    for (auto& r : records) {
        // Payload and echo part ways here: the payload goes on to become an observation, the echo
        // waits for the output. Both are moved, so the records must not be read afterwards. Echoes
        // are appended before the conversion can fail, so after an error the shared echo vector
        // holds entries with no observation, and the caller has to discard it.
        payloads.push_back(std::move(r.payload));
        echoes.push_back(std::move(r.echo));
    }
    return schemas::audit_sample::observations_from(std::move(payloads));
}

// The input of one call, grouped by kind. compute takes it by value because the conversion empties
// the records.
struct Batch {
    std::vector<schemas::TamroOpticalRecord> optical;
    std::vector<schemas::TamroRadarRecord> radar;
    std::vector<schemas::TamroDoaRecord> doa;
    std::vector<TamroRfRecord> rf;
};

// Parallel vectors: echoes[i] names the observation that residuals[i] belongs to. With two optical
// records and one rf record, indices 0 and 1 are optical and 2 is rf.
struct Computed {
    std::vector<TamroObservationEcho> echoes;
    std::vector<ObservationResidual> residuals;
};

// Everything between reading and writing; touches no Python object.
Result<Computed, std::string> compute(const bodies::TamroElsetRecord& elset, Batch batch) {
    const std::size_t n = batch.optical.size() + batch.radar.size() + batch.doa.size() + batch.rf.size();
    Computed out;
    out.echoes.reserve(n);
    std::vector<Observation> observations;
    observations.reserve(n);
    // Returns the error text on failure and nullopt on success, so in the lines below a true
    // condition means that the conversion failed.
    const auto append = [&](Result<std::vector<Observation>, std::string> converted) -> std::optional<std::string> {
        if (!converted) return std::move(converted.error());
        for (Observation& o : *converted) observations.push_back(std::move(o));
        return std::nullopt;
    };
    // These four calls set the output order, since each one appends to echoes and observations
    // together. Swapping them would change the order promised to Python callers.
    if (auto failed = append(convert_kind(batch.optical, out.echoes))) return Err{std::move(*failed)};
    if (auto failed = append(convert_kind(batch.radar, out.echoes))) return Err{std::move(*failed)};
    if (auto failed = append(convert_kind(batch.doa, out.echoes))) return Err{std::move(*failed)};
    if (auto failed = append(convert_kind(batch.rf, out.echoes))) return Err{std::move(*failed)};

    auto satellite = bodies::satellite_from_tamro_elset(elset);
    if (!satellite) return Err{std::move(satellite.error())};
    schemas::audit_sample::ObservationSpan span;
    span.include(observations);
    // An ephemeris needs a window of some length. An empty batch has no earliest time, and a
    // single observation, or several at the same epoch, has earliest equal to latest; in those
    // cases the step is skipped and get_residuals works without it.
    if (span.earliest && *span.earliest < *span.latest) {
        auto cached = satellite->build_ephemeris(*span.earliest, *span.latest, kCacheStep, core::ReferenceFrame::TEME);
        // Only failure is of interest here; the returned value is not used further, and the
        // satellite itself goes on to get_residuals.
        if (!cached) return Err{cached.error().display()};
    }
    auto residuals = bodies::satellite::get_residuals(*satellite, observations);
    if (!residuals) return Err{std::move(residuals.error())};
    out.residuals = std::move(*residuals);
    return out;
}

// ---- result dicts -----------------------------------------------------------------------------

bool set_item(PyObject* dict, const char* key, PyObject* value) {
    // Takes over the caller's reference to value, which lets the calls below create a value in the
    // argument list. A null value means its creation failed with the exception pending, so it is
    // passed on as a plain false.
    if (value == nullptr) return false;
    const int status = PyDict_SetItemString(dict, key, value);
    // The dict holds its own reference after a successful insert, so this one is dropped whether
    // or not the insert worked.
    Py_DecRef(value);
    return status == 0;
}

PyObject* text(std::string_view t) { return PyUnicode_FromStringAndSize(t.data(), static_cast<Py_ssize_t>(t.size())); }

// Returns a new reference like the other value makers, because set_item releases one for each
// value it is given.
PyObject* none() {
    Py_IncRef(Py_None);
    return Py_None;
}

PyObject* optional_text(const std::optional<std::string>& t) { return t ? text(*t) : none(); }

// An absent value becomes None and never 0.0, so a missing measurement cannot be mistaken for a
// perfect fit. With kRadToDeg as scale, 0.001 rad is written as about 0.0573.
PyObject* optional_float(const std::optional<double>& v, double scale = 1.0) {
    return v ? PyFloat_FromDouble(*v * scale) : none();
}

PyObject* residual_dict(const schemas::TamroElsetRecord& elset, const TamroObservationEcho& echo,
                        const ObservationResidual& r) {
    PyRef dict = PyRef::steal(PyDict_New());
    if (!dict) return nullptr;
    PyObject* d = dict.get();
    // Values are created one at a time as the chain advances, so a failure leaves none without an
    // owner, and the PyRef frees the partly filled dict. Only the four angular fields are scaled;
    // the others pass through in the units they were computed in.
    const bool ok = set_item(d, "satellite_id", text(elset.elset.satellite_id)) &&
                    set_item(d, "observation_id", text(echo.id)) && set_item(d, "elset_id", text(elset.elset.id)) &&
                    set_item(d, "elset_username", optional_text(elset.user_id)) &&
                    set_item(d, "elset_user_group_name", optional_text(elset.user_group_id)) &&
                    set_item(d, "epoch", text(echo.epoch)) &&
                    set_item(d, "total_error", optional_float(r.cross_line_of_sight)) &&
                    set_item(d, "visual_magnitude", optional_float(echo.visual_magnitude)) &&
                    set_item(d, "review_status", optional_text(echo.review_status)) &&
                    set_item(d, "type", text(estimation::payload_text(echo.type))) &&
                    set_item(d, "range", optional_float(r.range)) &&
                    set_item(d, "range_rate", optional_float(r.range_rate)) &&
                    set_item(d, "right_ascension", optional_float(r.right_ascension, kRadToDeg)) &&
                    set_item(d, "declination", optional_float(r.declination, kRadToDeg)) &&
                    set_item(d, "right_ascension_rate", optional_float(r.right_ascension_rate, kRadToDeg)) &&
                    set_item(d, "declination_rate", optional_float(r.declination_rate, kRadToDeg)) &&
                    set_item(d, "tdoa", optional_float(r.tdoa)) && set_item(d, "fdoa", optional_float(r.fdoa));
    if (!ok) return nullptr;
    return dict.release();
}

}  // namespace schemas_residuals_local
}  // namespace

Result<PyObject*, PythonError> get_tamro_residuals(PyObject* tamro_elset, PyObject* tamro_observations) {
    // Checked in this order, so if both arguments are wrong the error names tamro_elset.
    for (auto [value, name] : {std::pair{tamro_elset, "tamro_elset"}, std::pair{tamro_observations, "tamro_observations"}}) {
        if (!PyDict_Check(value)) {
            raise_cast_error(value, "dict");
            name_argument_error(name);
            return Err{PythonError{}};
        }
    }
    schemas::TamroElsetRecord elset;
    schemas_residuals_local::Batch batch;
    if (!read_tamro_elset_record(tamro_elset, elset) || !read_tamro_optical_list(tamro_observations, batch.optical) ||
        !read_tamro_radar_list(tamro_observations, batch.radar) ||
        !read_tamro_doa_list(tamro_observations, batch.doa) ||
        !schemas_residuals_local::read_tamro_rf_list(tamro_observations, batch.rf)) {
        return Err{PythonError{}};
    }
    // Counted now because batch is moved into compute, while both the success and failure paths
    // still log afterwards.
    const std::size_t n_optical = batch.optical.size();
    const std::size_t n_radar = batch.radar.size();
    const std::size_t n_doa = batch.doa.size();
    const std::size_t n_rf = batch.rf.size();
    const std::size_t total = n_optical + n_radar + n_doa + n_rf;
    const std::string& satellite_id = elset.elset.satellite_id;
    VELUNOR_LOG(log::Level::Info, schemas_residuals_local::kTarget,
                "calculating {} residuals for satellite {} ({} optical / {} radar / {} doa / {} rf)", total,
                satellite_id, n_optical, n_radar, n_doa, n_rf);

    // The optional lets the result be created inside the block and outlive it, so it is read only
    // after the lock has been taken back.
    std::optional<Result<schemas_residuals_local::Computed, std::string>> outcome;
    {
        // Other Python threads can run until this guard leaves its scope. Nothing within the block
        // may touch a Python object, including raising an error, which is why compute reports by
        // string.
        AllowThreads released;
        outcome.emplace(schemas_residuals_local::compute(elset.elset, std::move(batch)));
    }
    // The star unwraps the optional, which is always filled by now; the test itself is on the
    // Result inside.
    if (!*outcome) {
        VELUNOR_LOG(log::Level::Error, schemas_residuals_local::kTarget,
                    "failed to calculate {} residuals for satellite {} ({} optical / {} radar / {} doa / {} rf): {}",
                    total, satellite_id, n_optical, n_radar, n_doa, n_rf, outcome->error());
        raise(PyExc_ValueError, outcome->error());
        return Err{PythonError{}};
    }
    const schemas_residuals_local::Computed& computed = outcome->value();
    VELUNOR_LOG(log::Level::Info, schemas_residuals_local::kTarget,
                "successfully calculated {} residuals for satellite {}", computed.residuals.size(), satellite_id);

    // The new list has empty slots until the loop fills them. Returning early is fine, as the
    // PyRef then releases the list along with the dicts already stored.
    PyRef list = PyRef::steal(PyList_New(static_cast<Py_ssize_t>(computed.residuals.size())));
    if (!list) return Err{PythonError{}};
    for (std::size_t i = 0; i < computed.residuals.size(); ++i) {
        PyObject* dict = schemas_residuals_local::residual_dict(elset, computed.echoes[i], computed.residuals[i]);
        if (dict == nullptr) return Err{PythonError{}};
        PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), dict);  // steals
    }
    return list.release();
}

}  // namespace velunor::bindings::schemas_residuals
