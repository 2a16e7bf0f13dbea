// The sensor audits: arguments and maker records read under the interpreter lock, the audit core
// run without it, the per-sensor summaries written back as dicts.
#include <string>
#include <utility>
#include <vector>

#include "bindings/glue/convert.hpp"
#include "bindings/glue/dict_readers.hpp"
#include "bindings/glue/errors.hpp"
#include "bindings/schemas/audit_functions.hpp"
#include "bindings/schemas/tamro_record_readers.hpp"
#include "bindings/time/time_classes.hpp"
#include "core/log.hpp"
#include "core/quoted_text.hpp"
#include "schemas/audits/audit_sample.hpp"
#include "eop/calendar.hpp"

namespace velunor::bindings::schemas_audit {
namespace {
namespace schemas_audit_local {

namespace core_audit = schemas::audit_sample;
using core_audit::AuditSample;
using core_audit::AuditSummary;
using core_audit::ExpectedLimits;

constexpr std::string_view kTarget = "velunor::bindings::schemas::audit";

// Carries no details of its own: the Python exception must already be pending when this is
// returned.
Err<PythonError> python_error() { return Err{PythonError{}}; }

// ---- arguments --------------------------------------------------------------------------------

bool check_list_argument(PyObject* value, std::string_view name) {
    // Subclasses of list pass too, while tuples and other sequences are refused.
    if (PyList_Check(value)) return true;
    raise_cast_error(value, "list");
    // The order matters: the cast error has to be pending before the argument's name can be added
    // to it.
    name_argument_error(name);
    return false;
}

bool check_dict_argument(PyObject* value, std::string_view name) {
    if (PyDict_Check(value)) return true;
    raise_cast_error(value, "dict");
    name_argument_error(name);
    return false;
}

bool read_span_argument(PyObject* value, std::string_view name, time::TimeSpan& out) {
    // A failed extraction leaves its own exception pending, and only the argument's name is added
    // to that.
    if (FromPython<time::TimeSpan>::extract(value, out)) return true;
    name_argument_error(name);
    return false;
}

// `expected_limits`: absent or None, else a list.
bool check_limits_argument(PyObject* value) {
    // A null pointer stands for an argument that was left out. The entries themselves are examined
    // later, by read_expected_limits.
    return value == nullptr || value == Py_None || check_list_argument(value, "expected_limits");
}

// The `__qualname__` of a value's type, "<unknown>" when it cannot be had as text.
std::string qualname_or_unknown(PyObject* value) {
    // The name is looked up on the type rather than on the value, so an instance attribute called
    // __qualname__ cannot stand in for it.
    PyRef name = PyRef::steal(PyObject_GetAttrString(reinterpret_cast<PyObject*>(Py_TYPE(value)), "__qualname__"));
    std::string out;
    if (!name || !PyUnicode_Check(name.get()) || !str_to_utf8(name.get(), out)) {
        // The lookup may have left an exception behind. It is cleared because this text goes into
        // another error message, whose exception the caller has yet to raise.
        PyErr_Clear();
        return "<unknown>";
    }
    return out;
}

bool ends_with(std::string_view text, std::string_view suffix) {
    // The length test must come first. The sizes are unsigned, so for a two-character text and the
    // suffix "_bias" the subtraction 2 - 5 would wrap to a huge offset and substr would throw.
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// One limit dict: its sensor id and every non-None "<field>_bias" / "<field>_noise" value.
bool read_limit_entry(PyObject* entry, std::size_t index, ExpectedLimits& out) {
    if (!PyDict_Check(entry)) {
        raise(PyExc_TypeError, fmt::format("expected_limits[{}] must be a dict with a `sensor_id` and optional "
                                           "`<field>_bias` / `<field>_noise` keys",
                                           index));
        return false;
    }
    PyRef key = PyRef::steal(PyUnicode_FromString("sensor_id"));
    if (!key) return false;
    // This lookup returns null both for an absent key and for a failed comparison, and only the
    // second leaves an exception pending. The check below keeps the two apart, so a KeyError is
    // raised just for the absent key.
    PyObject* id_value = PyDict_GetItemWithError(entry, key.get());  // borrowed
    if (id_value == nullptr) {
        if (PyErr_Occurred() != nullptr) return false;
        raise(PyExc_KeyError, fmt::format("expected_limits[{}] is missing required `sensor_id` field", index));
        return false;
    }
    // The dict owns the id. Holding a reference keeps the object alive even if the dict lets go of
    // it.
    PyRef held_id = PyRef::borrow(id_value);
    std::string sensor_id;
    if (!PyUnicode_Check(id_value)) {
        raise(PyExc_TypeError, fmt::format("expected_limits[{}][\"sensor_id\"] must be a string", index));
        return false;
    }
    if (!str_to_utf8(id_value, sensor_id)) return false;

    std::unordered_map<std::string, double> limits;
    // The starting size is kept so that the walk below can notice an entry being added or removed
    // by Python code that runs during it.
    const Py_ssize_t size = PyDict_Size(entry);
    Py_ssize_t position = 0;
    PyObject* item_key = nullptr;
    PyObject* item_value = nullptr;
    while (PyDict_Next(entry, &position, &item_key, &item_value)) {
        // PyDict_Next lends its key and value. Both are held because the float conversion below
        // can run Python code that removes them from the dict, and the error path still needs the
        // value for its type name.
        PyRef held_key = PyRef::borrow(item_key);
        PyRef held_value = PyRef::borrow(item_value);
        // Key types are checked before the None test, so a key that is not text is an error even
        // when its value is None.
        if (!PyUnicode_Check(item_key)) {
            raise_cast_error(item_key, "str");
            return false;
        }
        // None means that no limit is given: the key is left out of the map rather than stored as
        // a number.
        if (item_value == Py_None) continue;
        std::string name;
        if (!str_to_utf8(item_key, name)) return false;
        // Other keys are skipped without an error, and sensor_id itself leaves the loop here. A
        // misspelt suffix such as "range_biass" is therefore ignored silently.
        if (!ends_with(name, "_bias") && !ends_with(name, "_noise")) continue;
        const double value = PyFloat_AsDouble(item_value);
        // PyFloat_AsDouble signals failure with -1.0, which is also a legal value, so a pending
        // exception is what decides. Whatever the conversion raised is replaced by a TypeError
        // that names the entry, the key and the type.
        if (value == -1.0 && PyErr_Occurred() != nullptr) {
            PyErr_Clear();
            raise(PyExc_TypeError, fmt::format("expected_limits[{}][{}] must be a real number, got {}", index,
                                               core::quoted(name), qualname_or_unknown(item_value)));
            return false;
        }
        // A value's own float conversion may have changed the dict under the walk.
        if (PyDict_Size(entry) != size) {
            raise(PyExc_RuntimeError, "dictionary changed size during iteration");
            return false;
        }
        limits.insert_or_assign(std::move(name), value);
    }
    // A second entry for the same sensor replaces the first one's whole map; nothing is merged. If
    // one entry gives "range_bias" and a later one for that sensor gives "range_noise", only
    // "range_noise" remains.
    out.insert_or_assign(std::move(sensor_id), std::move(limits));
    return true;
}

bool read_expected_limits(PyObject* expected_limits, ExpectedLimits& out) {
    // The output is emptied first and filled only at the end from a local map, so after a failure
    // it holds no limits rather than those of the entries read so far.
    out.clear();
    if (expected_limits == nullptr || expected_limits == Py_None) return true;
    ExpectedLimits limits;
    const Py_ssize_t start_length = PyList_Size(expected_limits);
    if (start_length < 0) return false;
    // The length is asked for again on each turn because reading an entry can run Python code that
    // shortens the list. The starting length still bounds the loop, so entries appended meanwhile
    // are not read.
    for (Py_ssize_t i = 0; i < start_length && i < PyList_Size(expected_limits); ++i) {
        PyObject* entry = PyList_GetItem(expected_limits, i);  // borrowed
        if (entry == nullptr) return false;
        // Holds the entry while it is read, since the list could drop it during a value's
        // conversion.
        PyRef held = PyRef::borrow(entry);
        if (!read_limit_entry(entry, static_cast<std::size_t>(i), limits)) return false;
    }
    out = std::move(limits);
    return true;
}

// The "id" texts of the catalog list under `key` ("telescopes" or "antennas").
bool read_sensor_ids(PyObject* sensors, const char* key, std::vector<std::string>& out) {
    // The list walk is left to read_envelope_list; the lambda handles one entry. Its id is read as
    // an attribute and must be text, so a numeric id gives a cast error instead of being
    // converted.
    return read_envelope_list(sensors, key, out, [](PyObject* entry, std::string& id) {
        PyRef value;
        if (!get_required_attribute(entry, "id", value)) return false;
        if (!PyUnicode_Check(value.get())) {
            raise_cast_error(value.get(), "str");
            return false;
        }
        return str_to_utf8(value.get(), id);
    });
}

// Takes the records by value and moves each elset out, so callers hand over their vector with
// std::move. Order and count are kept.
std::vector<bodies::TamroElsetRecord> elsets_only(std::vector<schemas::TamroElsetRecord> records) {
    std::vector<bodies::TamroElsetRecord> out;
    out.reserve(records.size());
    for (auto& r : records) out.push_back(std::move(r.elset));
    return out;
}

// The counterpart of elsets_only for observations: one template serves the optical, radar and doa
// records because each keeps its payload under the same member name.
template <class Payload>
std::vector<Payload> payloads_only(std::vector<schemas::TamroRecord<Payload>> records) {
    std::vector<Payload> out;
    out.reserve(records.size());
    for (auto& r : records) out.push_back(std::move(r.payload));
    return out;
}

// ---- result -----------------------------------------------------------------------------------

bool set_item(PyObject* dict, const char* key, PyObject* value) {
    // A null value means that creating the object failed, with its exception pending. Callers can
    // therefore nest the creation directly in the argument without a check of their own.
    if (value == nullptr) return false;
    const int status = PyDict_SetItemString(dict, key, value);
    // PyDict_SetItemString takes its own reference, so the one passed in is given up here whether
    // or not the insertion worked. Callers must pass a new reference, not a borrowed one.
    Py_DecRef(value);
    return status == 0;
}

// The length is passed explicitly, so the view needs no terminating zero. The bytes are decoded as
// UTF-8, and invalid ones give null with an exception pending.
PyObject* text_object(std::string_view text) {
    return PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size()));
}

// Returns a new reference in both cases, None included, because set_item gives up one reference to
// whatever it receives.
PyObject* optional_float(const std::optional<double>& value) {
    if (!value) {
        Py_IncRef(Py_None);
        return Py_None;
    }
    return PyFloat_FromDouble(*value);
}

// Returns a new reference, or null with an exception pending. The chained conditions stop at the
// first failure, so no further object is created that nobody would release, and no Python call is
// made on top of a pending exception.
PyObject* summary_dict(const AuditSummary& s) {
    PyRef dict = PyRef::steal(PyDict_New());
    if (!dict) return nullptr;
    PyObject* d = dict.get();
    const auto nominal = [](bool degraded) { return degraded ? "degraded" : "nominal"; };
    bool ok = set_item(d, "id", text_object(s.id)) && set_item(d, "sensor_id", text_object(s.sensor_id)) &&
              set_item(d, "sensor_type", text_object(s.sensor_type)) &&
              set_item(d, "audit_type", text_object(s.trend ? "trend" : "baseline")) &&
              set_item(d, "uncorrelated_observation_count",
                       PyLong_FromUnsignedLongLong(s.uncorrelated_observation_count)) &&
              set_item(d, "correlated_observation_count", PyLong_FromUnsignedLongLong(s.correlated_observation_count)) &&
              set_item(d, "observed_satellite_count", PyLong_FromUnsignedLongLong(s.observed_satellite_count));
    if (ok) {
        // The first epoch may be absent and is then written as None, so the key is present in
        // every dict. The last epoch is always there.
        PyObject* first = nullptr;
        if (s.first_epoch) {
            first = text_object(time::to_iso(*s.first_epoch));
        } else {
            Py_IncRef(Py_None);
            first = Py_None;
        }
        // Storing the first epoch comes first in the chain, so the reference held in the local
        // variable is consumed even if the last epoch then fails.
        ok = set_item(d, "first_epoch", first) && set_item(d, "last_epoch", text_object(time::to_iso(s.last_epoch)));
    }
    // One buffer is reused for the field keys. A field called "range" gives "range_bias" and
    // "range_noise", and "range_status" when it has a verdict.
    std::string key;
    for (const auto& field : s.fields) {
        if (!ok) break;
        key.assign(field.field).append("_bias");
        ok = set_item(d, key.c_str(), optional_float(field.bias));
        key.assign(field.field).append("_noise");
        ok = ok && set_item(d, key.c_str(), optional_float(field.noise));
        // Without a verdict the status key is left out altogether, whereas a missing bias or noise
        // is written as None. Readers of the dict must allow for the absent key.
        if (ok && field.degraded) {
            key.assign(field.field).append("_status");
            ok = set_item(d, key.c_str(), text_object(nominal(*field.degraded)));
        }
    }
    // The overall status comes from the summary's own flag; it is not worked out from the field
    // verdicts written above.
    ok = ok && set_item(d, "status", text_object(nominal(s.degraded)));
    if (!ok) return nullptr;
    return dict.release();
}

// Appends one dict per summary to `list`.
bool append_summaries(PyObject* list, const std::vector<AuditSummary>& summaries) {
    for (const AuditSummary& s : summaries) {
        PyRef dict = PyRef::steal(summary_dict(s));
        // The list takes its own reference and PyRef releases the local one. A failure part way
        // leaves earlier dicts in the list, which is harmless because the callers then drop the
        // list.
        if (!dict || PyList_Append(list, dict.get()) != 0) return false;
    }
    return true;
}

using Summaries = Result<std::vector<AuditSummary>, std::string>;

// The built summaries appended to `list`; a failed build raises ValueError with its text.
bool append_built(PyObject* list, const Summaries& summaries) {
    // Building happens without the interpreter lock, where no exception can be raised, so its
    // error is carried as text and becomes a ValueError here.
    if (!summaries) {
        raise(PyExc_ValueError, summaries.error());
        return false;
    }
    return append_summaries(list, *summaries);
}

// ---- the audits by kind -----------------------------------------------------------------------

struct OpticalKind {
    using Payload = schemas::TamroOpticalObservation;
    static constexpr std::string_view word = "optical";
    static constexpr std::string_view function = "audit_tamro_optical";
    static constexpr std::string_view sensor_type = "telescope";
    static constexpr auto read = &read_tamro_optical_record;
    static constexpr auto audit = &core_audit::audit_optical;
    static constexpr core_audit::StatisticsFunction statistics = &core_audit::optical_statistics;
};
// Shares the sensor type "antenna" with DoaKind, but has its own reader, audit and statistics. The
// three must belong to the same payload type, or audit_by_kind does not compile.
struct RadarKind {
    using Payload = schemas::TamroRadarObservation;
    static constexpr std::string_view word = "radar";
    static constexpr std::string_view function = "audit_tamro_radar";
    static constexpr std::string_view sensor_type = "antenna";
    static constexpr auto read = &read_tamro_radar_record;
    static constexpr auto audit = &core_audit::audit_radar;
    static constexpr core_audit::StatisticsFunction statistics = &core_audit::radar_statistics;
};
struct DoaKind {
    using Payload = schemas::TamroDoaObservation;
    static constexpr std::string_view word = "doa";
    static constexpr std::string_view function = "audit_tamro_doa";
    static constexpr std::string_view sensor_type = "antenna";
    static constexpr auto read = &read_tamro_doa_record;
    static constexpr auto audit = &core_audit::audit_doa;
    static constexpr core_audit::StatisticsFunction statistics = &core_audit::doa_statistics;
};

// Runs one audit in three stages: Python input is copied into C++ values, the core works on those
// without the interpreter lock, and the summaries are turned into dicts with the lock held again.
// On success the caller owns the returned list.
template <class Kind>
Result<PyObject*, PythonError> audit_by_kind(PyObject* tamro_elsets, PyObject* tamro_observations,
                                             PyObject* latest_span, PyObject* full_span, PyObject* expected_limits) {
    time::TimeSpan latest;
    time::TimeSpan full;
    // The checks run from left to right and stop at the first failure, so with several bad
    // arguments the earliest one is reported. No list is walked until every argument has passed
    // its outer type check.
    if (!check_list_argument(tamro_elsets, "tamro_elsets") ||
        !check_list_argument(tamro_observations, "tamro_observations") ||
        !read_span_argument(latest_span, "latest_span", latest) || !read_span_argument(full_span, "full_span", full) ||
        !check_limits_argument(expected_limits)) {
        return python_error();
    }
    std::vector<schemas::TamroElsetRecord> elset_records;
    if (!read_tamro_elset_list(tamro_elsets, elset_records)) return python_error();
    std::vector<schemas::TamroRecord<typename Kind::Payload>> records;
    // Observations are read before the limits here, so when both contain a bad entry the
    // observation's error is the one raised.
    if (!read_dict_list(tamro_observations, records, Kind::read)) return python_error();
    ExpectedLimits limits;
    if (!read_expected_limits(expected_limits, limits)) return python_error();

    std::vector<bodies::TamroElsetRecord> elsets = elsets_only(std::move(elset_records));
    std::vector<typename Kind::Payload> payloads = payloads_only(std::move(records));
    VELUNOR_LOG(log::Level::Info, kTarget, "auditing {} {} observations against {} elsets", payloads.size(),
                Kind::word, elsets.size());

    // The audit and the statistics run without the interpreter lock; only the dicts need it.
    std::optional<Result<std::vector<AuditSample>, std::string>> outcome;
    std::optional<Summaries> summaries;
    {
        // The lock is given up until the end of this block. Nothing inside may touch a Python
        // object or raise a Python exception; it works on the C++ copies made above.
        AllowThreads released;
        outcome.emplace(Kind::audit(std::move(elsets), std::move(payloads)));
        // The dereference yields the Result, and its truth value tells whether the audit
        // succeeded. Summaries are built only then, so the second optional stays empty after a
        // failed audit.
        if (*outcome) {
            summaries.emplace(core_audit::build_summaries(outcome->value(), {}, Kind::sensor_type, latest, full,
                                                          limits, Kind::statistics));
        }
    }
    // This return must come before the summaries are dereferenced below, since they are not set
    // when the audit failed.
    if (!*outcome) {
        // A record that cannot become an observation is logged; an ingest delay that cannot be
        // taken across time systems only raises.
        if (outcome->error() != core_audit::kMixedSystemSubtractionText) {
            VELUNOR_LOG(log::Level::Error, kTarget, "{} failed: {}", Kind::function, outcome->error());
        }
        raise(PyExc_ValueError, outcome->error());
        return python_error();
    }
    const std::vector<AuditSample>& samples = outcome->value();
    VELUNOR_LOG(log::Level::Info, kTarget, "{}: collected {} samples", Kind::function, samples.size());

    PyRef list = PyRef::steal(PyList_New(0));
    if (!list) return python_error();
    if (!append_built(list.get(), *summaries)) return python_error();
    // Hands the list's reference to the caller; on the earlier returns PyRef releases it instead.
    return list.release();
}

}  // namespace schemas_audit_local
}  // namespace

// The three single-kind entry points differ only in the traits type they pass on, so a change to
// argument handling or error reporting belongs in audit_by_kind.
Result<PyObject*, PythonError> audit_tamro_optical(PyObject* tamro_elsets, PyObject* tamro_observations,
                                                   PyObject* latest_span, PyObject* full_span,
                                                   PyObject* expected_limits) {
    return schemas_audit_local::audit_by_kind<schemas_audit_local::OpticalKind>(
        tamro_elsets, tamro_observations, latest_span, full_span, expected_limits);
}

Result<PyObject*, PythonError> audit_tamro_radar(PyObject* tamro_elsets, PyObject* tamro_observations,
                                                 PyObject* latest_span, PyObject* full_span,
                                                 PyObject* expected_limits) {
    return schemas_audit_local::audit_by_kind<schemas_audit_local::RadarKind>(tamro_elsets, tamro_observations,
                                                                              latest_span, full_span, expected_limits);
}

Result<PyObject*, PythonError> audit_tamro_doa(PyObject* tamro_elsets, PyObject* tamro_observations,
                                               PyObject* latest_span, PyObject* full_span, PyObject* expected_limits) {
    return schemas_audit_local::audit_by_kind<schemas_audit_local::DoaKind>(tamro_elsets, tamro_observations,
                                                                            latest_span, full_span, expected_limits);
}

// ---- the fleet audit --------------------------------------------------------------------------

Result<PyObject*, PythonError> audit_tamro_sensors(PyObject* tamro_elsets, PyObject* sensors, PyObject* observations,
                                                   PyObject* latest_span, PyObject* full_span,
                                                   PyObject* expected_limits) {
    time::TimeSpan latest;
    time::TimeSpan full;
    // The sensors and observations are dicts here, not lists. Only their outer type is checked at
    // this point; the lists inside them are looked up by the readers below.
    if (!schemas_audit_local::check_list_argument(tamro_elsets, "tamro_elsets") ||
        !schemas_audit_local::check_dict_argument(sensors, "sensors") ||
        !schemas_audit_local::check_dict_argument(observations, "observations") ||
        !schemas_audit_local::read_span_argument(latest_span, "latest_span", latest) ||
        !schemas_audit_local::read_span_argument(full_span, "full_span", full) ||
        !schemas_audit_local::check_limits_argument(expected_limits)) {
        return schemas_audit_local::python_error();
    }
    std::vector<schemas::TamroElsetRecord> elset_records;
    std::vector<std::string> telescopes;
    std::vector<std::string> antennas;
    schemas_audit_local::ExpectedLimits limits;
    std::vector<schemas::TamroOpticalRecord> optical_records;
    std::vector<schemas::TamroRadarRecord> radar_records;
    std::vector<schemas::TamroDoaRecord> doa_records;
    // The order of the readers decides which error is raised when several inputs are bad. The
    // limits come before the observations, the reverse of audit_by_kind.
    if (!read_tamro_elset_list(tamro_elsets, elset_records) ||
        !schemas_audit_local::read_sensor_ids(sensors, "telescopes", telescopes) ||
        !schemas_audit_local::read_sensor_ids(sensors, "antennas", antennas) ||
        !schemas_audit_local::read_expected_limits(expected_limits, limits) ||
        !read_tamro_optical_list(observations, optical_records) ||
        !read_tamro_radar_list(observations, radar_records) || !read_tamro_doa_list(observations, doa_records)) {
        return schemas_audit_local::python_error();
    }
    std::vector<bodies::TamroElsetRecord> elsets = schemas_audit_local::elsets_only(std::move(elset_records));
    auto optical = schemas_audit_local::payloads_only(std::move(optical_records));
    auto radar = schemas_audit_local::payloads_only(std::move(radar_records));
    auto doa = schemas_audit_local::payloads_only(std::move(doa_records));
    // Logged before the vectors are moved into the core, while their sizes still describe the
    // input.
    VELUNOR_LOG(log::Level::Info, schemas_audit_local::kTarget,
                "auditing sensors: {} telescopes / {} antennas; {} optical / {} radar / {} doa observations against "
                "{} elsets",
                telescopes.size(), antennas.size(), optical.size(), radar.size(), doa.size(), elsets.size());

    std::optional<Result<schemas_audit_local::core_audit::FleetSamples, std::string>> outcome;
    std::optional<schemas_audit_local::Summaries> telescope_summaries;
    std::optional<schemas_audit_local::Summaries> antenna_summaries;
    {
        AllowThreads released;
        // One call sorts all three kinds of observation into telescope and antenna samples, so a
        // failure in any of them ends the whole audit and no partial list is returned.
        outcome.emplace(schemas_audit_local::core_audit::collect_fleet_samples(std::move(optical), std::move(radar),
                                                                               std::move(doa), std::move(elsets)));
        if (*outcome) {
            // Unlike the single-kind audits, the sensor ids read from the catalog are passed
            // along. Telescope samples use the optical statistics, antenna samples a function
            // separate from the radar and doa ones.
            telescope_summaries.emplace(schemas_audit_local::core_audit::build_summaries(
                outcome->value().telescope, telescopes, "telescope", latest, full, limits,
                &schemas_audit_local::core_audit::optical_statistics));
            antenna_summaries.emplace(schemas_audit_local::core_audit::build_summaries(
                outcome->value().antenna, antennas, "antenna", latest, full, limits,
                &schemas_audit_local::core_audit::antenna_statistics));
        }
    }
    // As in the single-kind audits, a failed collection returns here, before either set of
    // summaries is dereferenced.
    if (!*outcome) {
        if (outcome->error() != schemas_audit_local::core_audit::kMixedSystemSubtractionText) {
            VELUNOR_LOG(log::Level::Error, schemas_audit_local::kTarget, "audit_tamro_sensors failed: {}",
                        outcome->error());
        }
        raise(PyExc_ValueError, outcome->error());
        return schemas_audit_local::python_error();
    }
    const schemas_audit_local::core_audit::FleetSamples& samples = outcome->value();
    VELUNOR_LOG(log::Level::Info, schemas_audit_local::kTarget,
                "audit_tamro_sensors: collected {} telescope samples, {} antenna samples", samples.telescope.size(),
                samples.antenna.size());

    PyRef list = PyRef::steal(PyList_New(0));
    if (!list) return schemas_audit_local::python_error();
    // Telescope dicts come first in the list, then the antenna ones. Both sets were already built,
    // but if both failed only the telescope error is raised.
    if (!schemas_audit_local::append_built(list.get(), *telescope_summaries) ||
        !schemas_audit_local::append_built(list.get(), *antenna_summaries)) {
        return schemas_audit_local::python_error();
    }
    return list.release();
}

}  // namespace velunor::bindings::schemas_audit
