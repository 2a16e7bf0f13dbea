// Ephemeris: the Python face of the ephemeris record, a shared record with copy-on-write.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bindings/elements/elements_classes.hpp"
#include "bindings/elements/ephemeris_access.hpp"
#include "bindings/elements/ephemeris_object.hpp"
#include "bindings/glue/bind.hpp"
#include "bindings/glue/file_values.hpp"
#include "bindings/enums/oem_format.hpp"
#include "bindings/enums/reference_frame.hpp"
#include "bindings/enums/time_system.hpp"
#include "bindings/schemas/schemas_classes.hpp"
#include "bindings/schemas/oem_classes.hpp"
#include "bindings/time/time_classes.hpp"
#include "elements/ephemeris/ephemeris.hpp"
#include "elements/ephemeris/sp3_writer.hpp"
#include "schemas/ccsds/oem.hpp"
#include "schemas/ccsds/message_file.hpp"
#include "time/modified_julian_date.hpp"

namespace velunor::bindings {

// A failure to write the SP3 file is an OSError; the failures of the text itself are bad values.
template <>
struct ErrorConversion<elements::Sp3Error> {
    // The kind picks the Python class: Io becomes OSError and every other Sp3ErrorKind becomes
    // ValueError, so a kind added to the enum later is reported as a bad value unless it is
    // handled here. This is the conversion for the error type that to_sp3_string, to_sp3_bytes and
    // to_sp3_file return.
    static void raise_error(const elements::Sp3Error& error) {
        const bool io = error.kind() == elements::Sp3ErrorKind::Io;
        raise(io ? PyExc_OSError : PyExc_ValueError, error.display());
    }
};

// ---- the shared record -------------------------------------------------------------------------

namespace {
namespace elements_ephemeris_local {
// The ephemeris with no states, shared by every default-constructed object (and by objects made
// from a null pointer); it is never written, since make_own copies a record it did not allocate.
const std::shared_ptr<const elements::Ephemeris>& empty_record() {
    // Built on the first call, once even when several threads arrive together, and kept until the
    // program ends. The static holds a reference of its own, so an object that uses this record
    // sees a count of at least two and make_own copies it.
    static const std::shared_ptr<const elements::Ephemeris> record = std::make_shared<const elements::Ephemeris>();
    return record;
}
}  // namespace elements_ephemeris_local
}  // namespace

// Allocates no record: the object takes one more reference to the shared empty one and gets a
// table of its own at its first change.
EphemerisObject::EphemerisObject() : record_(elements_ephemeris_local::empty_record()) {}

// The record is moved into a fresh non-const allocation that belongs to this object alone. That is
// what permits writable_ to be true, and it lets make_own write in place until the record is
// shared.
EphemerisObject::EphemerisObject(elements::Ephemeris record)
    : record_(std::make_shared<elements::Ephemeris>(std::move(record))), writable_(true) {}

// The record may have been allocated as a const object, or be held elsewhere, so writable_ is not
// set here and the first change goes through a copy. A null pointer is replaced by the empty
// record, which lets the other methods dereference record_ without a check.
EphemerisObject::EphemerisObject(std::shared_ptr<const elements::Ephemeris> record)
    : record_(record ? std::move(record) : elements_ephemeris_local::empty_record()) {}

// Each method here that changes the record must go through this function, and must call it before
// taking references into the states: when a copy is made, earlier references still point into the
// old record. Readers use get() instead, which leaves the sharing as it is.
elements::Ephemeris& EphemerisObject::make_own() {
    // Under the object's exclusive borrow no new holder can appear through this object, so a
    // count of one means no one else can see the change.
    if (!writable_ || record_.use_count() != 1) {
        // Both conditions matter. A sole holder of a record that came in as const still has to
        // copy, because writing to an object created const is undefined behavior; a writable
        // record with a second holder has to copy so that the other holder keeps its states.
        record_ = std::make_shared<elements::Ephemeris>(*record_);
        // Set only after the new allocation is in place, so if the copy throws, the object still
        // holds its old record and the old flag.
        writable_ = true;
    }
    // Allocated here as a writable object (see writable_), so the write is to a non-const object.
    return const_cast<elements::Ephemeris&>(*record_);
}

// For a record the caller gives up: it is moved in, not copied, and the Python object can change
// it in place.
PyObject* ephemeris_into_python(elements::Ephemeris record) {
    return into_python(EphemerisObject(std::move(record)));
}

// For a record that C++ code goes on holding: no states are copied here, and a later change from
// Python is made on a copy, so the C++ holder does not see it.
PyObject* ephemeris_into_python(std::shared_ptr<const elements::Ephemeris> record) {
    return into_python(EphemerisObject(std::move(record)));
}

namespace {
namespace elements_ephemeris_local {

using elements::CartesianState;
using elements::Ephemeris;
using time::ModifiedJulianDate;

// The state in TEME; a state whose conversion fails is kept in its own frame.
CartesianState in_teme(const CartesianState& state) {
    // The conversion reports failure in its result, and the fallback below returns a copy of the
    // input. Code that reads the states therefore cannot assume TEME; it has to look at the frame
    // of the state itself.
    auto converted = elements::to_reference_frame(state, core::ReferenceFrame::TEME,
                                                  frames::PerformancePriority::Precision);
    return converted ? std::move(converted).value() : state;
}

// Unlike from_teme_states, this path converts the state with in_teme. The optional catalog number
// is passed on as it is, so the choice of a default for None is left to Ephemeris::create.
EphemerisObject construct(std::string satellite_id, const CartesianState& state, std::optional<std::int32_t> norad_id) {
    return EphemerisObject(Ephemeris::create(std::move(satellite_id), norad_id, in_teme(state), 1));
}

// The list and the identifier are taken by value and moved into the record, so the states are not
// copied a second time here.
Result<EphemerisObject, std::string> from_teme_states(std::string satellite_id, std::vector<CartesianState> states,
                                                      std::optional<std::int32_t> norad_id) {
    // An empty list is the case that yields no record; it is turned into an error text instead of
    // an object without states.
    auto record = Ephemeris::from_states(std::move(satellite_id), std::move(states));
    if (!record) return Err{std::string("cannot build an ephemeris from an empty state list")};
    // from_states takes no catalog number, so it is written afterwards, and None overwrites the
    // field with kDefaultNoradId.
    record->norad_id = norad_id.value_or(elements::kDefaultNoradId);
    return EphemerisObject(std::move(*record));
}

// Distance from the frame's origin, in the unit of the position: (3, 4, 0) gives 5. A NaN
// component gives a NaN radius, which the bounds update in add_state has to cope with.
double radius(const CartesianState& state) {
    const auto& p = state.position.inner;
    return std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
}

// Sorted insertion by the stored epoch order; an equal epoch (all three fields) is replaced. The
// grid stays current by checking the two gaps around the written state, while it is uniform.
void add_state(EphemerisObject& self, const CartesianState& state) {
    // The interpreter lock stays released until the function returns, so nothing below may touch a
    // Python object or raise a Python error.
    AllowThreads allow;
    // Converted before make_own, so the record is neither copied nor changed until the new state
    // is ready. The search below also needs the epoch that will really be stored.
    CartesianState converted = in_teme(state);
    Ephemeris& e = self.make_own();
    std::vector<CartesianState>& states = e.states;
    // The binary search finds the first knot not earlier than the new epoch, which is right only
    // if the states are already in order. from_teme_states and push_teme_state store what they are
    // given without checking, so that order is up to their callers.
    const auto place = std::lower_bound(states.begin(), states.end(), converted.epoch,
                                        [](const CartesianState& knot, const ModifiedJulianDate& key) {
                                            return knot.epoch < key;
                                        });
    // Kept as an index because insert may reallocate the vector and invalidate the iterator. The
    // index names the written state in both cases, replacement and insertion.
    const auto i = static_cast<std::size_t>(place - states.begin());
    // Taken now because converted is moved from below.
    const double r = radius(converted);
    if (place != states.end() && place->epoch == converted.epoch) {
        *place = std::move(converted);
    } else {
        states.insert(place, std::move(converted));
    }
    // Counted after the write: a replacement leaves the number as it was, an insertion raises it
    // by one.
    const std::size_t n = states.size();

    elements::UniformGrid& grid = e.uniform_grid;
    // A grid already marked as not uniform is left alone, since looking at two gaps cannot show
    // that all the others are equal. Only a full pass such as finalize_uniform_grid can restore
    // the mark.
    if (grid.is_uniform) {
        // The new state may have gone in before all the others, so the start is read again from
        // the front.
        grid.start_epoch = states[0].epoch;
        if (n == 1) {
            // One state has no gap, so no step may remain; the next insertion then derives it from
            // the first two states.
            grid.step_seconds.reset();
        } else {
            double step = 0.0;
            if (grid.step_seconds) {
                step = *grid.step_seconds;
            } else {
                // With no step stored yet, the first gap defines it: epochs at 0 s and 60 s give
                // 60. A gap that is zero, negative or NaN is not stored and ends the uniform grid
                // in the test below.
                step = elements::ephemeris::seconds_between(states[0].epoch, states[1].epoch);
                if (step > 0.0) grid.step_seconds = step;
            }
            // Tests the gap between state k and the one after it, so k + 1 must be a valid index;
            // the conditions at the call make sure of that.
            auto off_step = [&](std::size_t k) {
                const double gap = elements::ephemeris::seconds_between(states[k].epoch, states[k + 1].epoch);
                return std::abs(gap - step) > elements::kUniformStepTolerance;
            };
            // Only the gaps next to state i can have changed, and the others matched the step
            // before. With a step of 60 and states at 0, 60 and 120 s, inserting 90 gives i = 2
            // and n = 4: the gaps 1 and 2 are both 30 s, which is 30 off the step, and the mark is
            // cleared if that exceeds kUniformStepTolerance. Appending 180 instead gives i = 3,
            // and only gap 2 is tested. Writing !(step > 0.0) also catches NaN, which step <= 0.0
            // would let through.
            if (!(step > 0.0) || (i > 0 && off_step(i - 1)) || (i + 1 < n && off_step(i))) grid.is_uniform = false;
        }
    }

    // Existing bounds are extended by the new radius without a scan of the table. With bounds
    // (6800, 7000), a radius of 7100 gives (6800, 7100).
    if (e.cached_radius_bounds) {
        auto& [low, high] = *e.cached_radius_bounds;
        // The argument order matters: std::min and std::max return their first argument when the
        // comparison with NaN is false, so a NaN radius leaves a valid bound as it was. The isnan
        // test covers the opposite case, a NaN bound that would otherwise never be replaced.
        low = std::isnan(low) ? r : std::min(low, r);
        high = std::isnan(high) ? r : std::max(high, r);
    } else if (n == 1) {
        // With a single state its radius is both bounds. When there are more states and no cached
        // bounds, the cache stays empty, because r alone says nothing about the others;
        // radius_bounds then computes them.
        e.cached_radius_bounds = std::pair{r, r};
    }
    // Dropped on every change, as it would otherwise still belong to the states before this one
    // was written.
    e.continuous_timeline.reset();
}

// Calls the record's own add_state, not the function above, so neither in_teme nor the sorted
// search is involved. The caller has to supply TEME states in epoch order and call
// finalize_uniform_grid after the last one.
void push_teme_state(EphemerisObject& self, const CartesianState& state) {
    AllowThreads allow;
    self.make_own().add_state(state);
}

// Changes only derived data, yet still goes through make_own: a record shared with a copy is
// duplicated first, and the other holder keeps its own grid and bounds.
void finalize_uniform_grid(EphemerisObject& self) {
    AllowThreads allow;
    self.make_own().finalize_uniform_grid();
}

std::optional<CartesianState> get_state_at_epoch(const EphemerisObject& self, const ModifiedJulianDate& epoch) {
    return self.get().get_state_at_epoch(epoch);
}

// Returned by value, so a change to the list in Python does not reach the record. Each call copies
// the whole table; number_of_states gives the size without that.
std::vector<CartesianState> get_states(const EphemerisObject& self) { return self.get().states; }

// Takes the first and last stored states instead of searching for the extremes, so the answer
// depends on the states being in order. A single state gives the same epoch twice.
std::optional<std::pair<ModifiedJulianDate, ModifiedJulianDate>> get_epoch_range(const EphemerisObject& self) {
    const auto& states = self.get().states;
    if (states.empty()) return std::nullopt;
    return std::pair{states.front().epoch, states.back().epoch};
}

// Written with the less-than operator alone: not before the first and not after the last, which
// makes both ends count as covered. The empty test must come first, because front and back of an
// empty vector are undefined.
bool covers_epoch(const EphemerisObject& self, const ModifiedJulianDate& epoch) {
    const auto& states = self.get().states;
    return !states.empty() && !(epoch < states.front().epoch) && !(states.back().epoch < epoch);
}

// Start is compared only with the first state and end only with the last, never with each other.
// For states from day 10 to day 20, a range from 12 to 20 is covered and one from 12 to 21 is not.
bool covers_range(const EphemerisObject& self, const ModifiedJulianDate& start, const ModifiedJulianDate& end) {
    const auto& states = self.get().states;
    return !states.empty() && !(start < states.front().epoch) && !(states.back().epoch < end);
}

// Bounds computed here are not put in the cache: the object is const and its record may be shared.
// Until a change fills the cache, each call scans again.
std::optional<std::pair<double, double>> radius_bounds(const EphemerisObject& self) {
    const Ephemeris& e = self.get();
    if (e.cached_radius_bounds) return e.cached_radius_bounds;
    return e.compute_radius_bounds();
}

std::vector<ModifiedJulianDate> epochs(const EphemerisObject& self) {
    std::vector<ModifiedJulianDate> out;
    out.reserve(self.get().states.size());
    for (const CartesianState& knot : self.get().states) out.push_back(knot.epoch);
    return out;
}

// The time system is not part of the number, so values from states in different systems are not
// comparable as they stand. Day 60000 with 43,200e9 nanoseconds gives 60000.5.
std::vector<double> epochs_days(const EphemerisObject& self) {
    std::vector<double> out;
    out.reserve(self.get().states.size());
    for (const CartesianState& knot : self.get().states) out.push_back(time::day_count(knot.epoch));
    return out;
}

// Both arcs are only read, and make_own is not called, so neither this object nor the other is
// changed; the joined arc is a new record.
Result<Ephemeris, elements::EphemerisReadError> stitch(const EphemerisObject& self, const Ephemeris& other) {
    AllowThreads allow;
    return Ephemeris::stitch(self.get(), other);
}

// The SP3 methods read the shared record with the interpreter lock released.
Result<std::string, elements::Sp3Error> to_sp3_string(const EphemerisObject& self, std::string sat_id) {
    AllowThreads allow;
    return elements::to_sp3_string(self.get().states, sat_id);
}

// Builds the same text as to_sp3_string and moves it into Bytes, the type that marks it for Python
// as bytes instead of str. A failure passes through with its kind, so both methods raise the same
// exceptions.
Result<Bytes, elements::Sp3Error> to_sp3_bytes(const EphemerisObject& self, std::string sat_id) {
    AllowThreads allow;
    auto text = elements::to_sp3_string(self.get().states, sat_id);
    if (!text) return Err{std::move(text).error()};
    return Bytes{std::move(text).value()};
}

// The path and the identifier are taken by value, so the write, which runs without the interpreter
// lock, uses no storage of the caller. A failed write comes back as the Io kind and so becomes an
// OSError.
Status<elements::Sp3Error> to_sp3_file(const EphemerisObject& self, std::filesystem::path path, std::string sat_id) {
    AllowThreads allow;
    return elements::write_sp3_file(path, self.get().states, sat_id);
}

// The OEM methods: the conversions, writers and reader of the OEM message, run without the
// interpreter lock on the shared record.
using schemas::ccsds::CcsdsError;
using schemas::ccsds::NDMHeader;
using schemas::ccsds::OEM;

Result<OEM, CcsdsError> to_oem(const EphemerisObject& self, core::ReferenceFrame frame, time::TimeSystem time_system,
                               const NDMHeader& header, std::string object_id) {
    // Copied while the interpreter lock is still held, ahead of AllowThreads. The copy can then be
    // moved into the message, and the caller's header stays as it was.
    NDMHeader header_copy = header;
    AllowThreads allow;
    return OEM::from_ephemeris(self.get(), frame, time_system, std::move(header_copy), std::move(object_id));
}

// The encoding named by an OEMFormat or by the text "kvn" or "xml" in any letter case; none with
// the Python error set otherwise.
std::optional<schemas::OEMFormat> oem_format_of(PyObject* format) {
    // The enum is tried before the text. Every path that returns no value has a Python error set,
    // which the caller relies on when it answers with an empty PythonError.
    schemas::OEMFormat value{};
    if (is_instance<schemas::OEMFormat>(format)) {
        if (!FromPython<schemas::OEMFormat>::extract(format, value)) return std::nullopt;
        return value;
    }
    // The null test has to come first, since PyUnicode_Check reads the type of the object it is
    // given.
    if (format == nullptr || !PyUnicode_Check(format)) {
        raise(PyExc_TypeError, R"(OEM format must be an OEMFormat or one of the strings "kvn" / "xml")");
        return std::nullopt;
    }
    std::string text;
    if (!FromPython<std::string>::extract(format, text)) return std::nullopt;
    for (char& c : text) {
        // Lowers only the ASCII letters and does not depend on the locale: "KvN" becomes "kvn".
        // Other characters stay, so text with a space around it matches neither name.
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    if (text == "kvn") return schemas::OEMFormat::KVN;
    if (text == "xml") return schemas::OEMFormat::XML;
    // The message quotes the lowered text, so an argument of "JSON" is shown as "json".
    raise(PyExc_ValueError, "unknown OEM format \"" + text + R"("; expected "kvn" or "xml")");
    return std::nullopt;
}

Status<PythonError> to_oem_file(const EphemerisObject& self, std::filesystem::path path, core::ReferenceFrame frame,
                                time::TimeSystem time_system, const NDMHeader& header, std::string object_id,
                                PyObject* format) {
    // Settled first, while the interpreter lock is held, because it reads a Python object and may
    // raise. A bad format thus ends the call before any state is converted or the file is touched.
    const std::optional<schemas::OEMFormat> encoding = oem_format_of(format);
    if (!encoding) return Err{PythonError{}};
    NDMHeader header_copy = header;
    // Carries the error out of the block below: raising needs the interpreter lock, which is back
    // only once allow has been destroyed.
    std::optional<CcsdsError> failure;
    {
        AllowThreads allow;
        // The lambda gives the three steps, building the message, encoding it and writing it, one
        // common exit with the first failure. The text is complete before write_text_file is
        // called, so a failed conversion or encoding leaves an existing file untouched.
        auto written = [&]() -> Status<CcsdsError> {
            auto message = OEM::from_ephemeris(self.get(), frame, time_system, std::move(header_copy),
                                               std::move(object_id));
            if (!message) return Err{std::move(message).error()};
            auto text = *encoding == schemas::OEMFormat::KVN ? message->to_kvn() : message->to_xml();
            if (!text) return Err{std::move(text).error()};
            return schemas::ccsds::write_text_file(path, *text);
        }();
        if (!written) failure.emplace(std::move(written).error());
    }
    if (failure) {
        // Every CcsdsError becomes a ValueError here, a failed write included, whereas to_sp3_file
        // reports that case as an OSError. Code that catches exceptions around both writers has to
        // allow for the difference.
        raise(PyExc_ValueError, failure->display());
        return Err{PythonError{}};
    }
    return Unit{};
}

// Segments are mapped all together or not at all: the result is either the full list or one error.
Result<std::vector<Ephemeris>, CcsdsError> from_oem(const OEM& oem) {
    AllowThreads allow;
    return oem.to_ephemerides();
}

// Reading, parsing and mapping run in turn without the interpreter lock, and the first failure
// ends the call. from_str_any recognizes the encoding itself, so unlike to_oem_file there is no
// format argument.
Result<std::vector<Ephemeris>, CcsdsError> from_oem_file(std::filesystem::path path) {
    AllowThreads allow;
    auto text = schemas::ccsds::read_text_file(path);
    if (!text) return Err{std::move(text).error()};
    auto message = OEM::from_str_any(*text);
    if (!message) return Err{std::move(message).error()};
    return message->to_ephemerides();
}

// Costs one more reference to the record, whatever the number of states. The higher count is what
// makes make_own copy before the next change to either object.
EphemerisObject copy(const EphemerisObject& self) { return self.share(); }
// The copy module passes its memo to __deepcopy__, so the parameter has to exist even though it is
// not used.
EphemerisObject deep_copy(const EphemerisObject& self, PyObject*) { return self.deep_copy(); }

using B = Bind<EphemerisObject>;
// The table that defines what Python sees. Each signature text has to agree with the C++ function
// beside it in the order and number of arguments, and norad_id=None goes with a std::optional
// parameter. The attribute getters all return values, not references into the record, so what
// Python receives cannot alter the stored states.
const ClassItem kItems[] = {
    B::constructor<&construct, "(satellite_id, state, norad_id=None)">(),
    B::static_method<&from_teme_states, "from_teme_states(satellite_id, states, norad_id=None)">(
        R"doc(Builds an ephemeris directly from a vector of TEME states.

The states are stored unchanged and in list order: no frame conversion, no sorting and no check of order. The uniform grid and the radius bounds are computed once from all of them.

Args:
    satellite_id (str): the application identifier of the object.
    states (list[CartesianState]): the states, in chronological order.
    norad_id (int | None): the NORAD catalog number; None for 99999.

Raises:
    ValueError: if the list is empty.)doc"),
    B::attribute<[](const EphemerisObject& o) { return o.get().satellite_id; }>("satellite_id",
                                                                              "Identifier of the satellite."),
    B::attribute<[](const EphemerisObject& o) { return o.get().norad_id; }>(
        "norad_id", "NORAD catalog number (defaults to 99 999 when not set)."),
    B::attribute<[](const EphemerisObject& o) { return o.get().states.size(); }>(
        "number_of_states", "Number of states stored in this ephemeris."),
    B::attribute<&epochs>("epochs", R"doc(Knot epochs in chronological order [one per stored state].

Each epoch is in its own time system, as stored.)doc"),
    B::attribute<&epochs_days>("epochs_days", R"doc(Knot epoch day-values [days], one per stored state.

Whole days plus nanoseconds / 86,400e9, in each state's own time system.)doc"),
    B::attribute<[](const EphemerisObject& o) { return o.get().positions_flat(); }>(
        "positions", "Flattened knot positions [km; TEME], row-major with stride 3."),
    B::attribute<[](const EphemerisObject& o) { return o.get().velocities_flat(); }>(
        "velocities", R"doc(Flattened knot velocities [km/s; TEME], row-major with stride 3.

A state without velocity contributes three NaN values.)doc"),
    B::method<&add_state, "add_state($self, state)">(R"doc(Appends a state to the ephemeris.

The state is converted to TEME (kept in its own frame when the conversion fails) and inserted in epoch order; a stored state with the same epoch (days, nanoseconds and time system) is replaced. While the grid is uniform it is kept current by checking the gaps on both sides of the new state.

Args:
    state (CartesianState): the state to add.)doc"),
    B::method<&push_teme_state, "push_teme_state($self, state)">(R"doc(Appends a state without validation.

The state is stored after the last one as it is: no frame conversion and no order check. The radius bounds are recomputed on demand; the grid keeps describing the earlier states until finalize_uniform_grid runs.

Args:
    state (CartesianState): the TEME state to append.)doc"),
    B::method<&finalize_uniform_grid, "finalize_uniform_grid($self)">(
        R"doc(Recomputes the uniform-step grid metadata.

Also recomputes the radius bounds. Call it once after a series of push_teme_state calls.)doc"),
    B::method<&get_state_at_epoch, "get_state_at_epoch($self, epoch)">(
        R"doc(Interpolates the state at the given epoch.

Between the states the result is a Hermite interpolation (quintic with accelerations, cubic with velocities, linear otherwise) carrying the given epoch; at or beyond either end it is the first or last stored state as stored.

Args:
    epoch (ModifiedJulianDate): the epoch, in the time system of the states.

Returns:
    CartesianState | None: the state, or None when there are no states.)doc"),
    B::method<&get_states, "get_states($self)">(R"doc(Returns the tabulated states in chronological order.

Returns:
    list[CartesianState]: copies of the stored states, in stored order.)doc"),
    B::method<&get_epoch_range, "get_epoch_range($self)">(R"doc(Returns the epoch range covered by this ephemeris.

Returns:
    tuple[ModifiedJulianDate, ModifiedJulianDate] | None: the first and last stored epochs, or None when there are no states.)doc"),
    B::method<&covers_epoch, "covers_epoch($self, epoch)">(
        R"doc(Returns whether `epoch` falls within the coverage, both ends included.

Epochs are compared by their stored days, nanoseconds and time-system code, without conversion.

Args:
    epoch (ModifiedJulianDate): the epoch to test.)doc"),
    B::method<&covers_range, "covers_range($self, start, end)">(
        R"doc(Returns whether the coverage includes the closed range from `start` to `end`.

True when `start` is not before the first stored epoch and `end` not after the last; `start` after `end` is accepted.

Args:
    start (ModifiedJulianDate): the start of the range.
    end (ModifiedJulianDate): the end of the range.)doc"),
    B::method<&radius_bounds, "radius_bounds($self)">(
        R"doc(Returns the minimum and maximum geocentric radius across all stored
states.

Returns:
    tuple[float, float] | None: (r_min, r_max) in km, or None when there are no states.)doc"),
    B::method<&stitch, "stitch($self, other)">(R"doc(Joins this arc with another at their minimum-separation crossover.

The crossover is the epoch, among the start and end of the overlap and every knot epoch of either arc inside it, where the two interpolated positions come closest (the earliest such epoch on a tie). The result holds the knots of the arc that starts first up to the crossover and those of the other arc after it, unchanged: the seam keeps the position jump of the minimum separation. The identifiers come from the arc that starts first (this one when both start together).

Args:
    other (Ephemeris): the other arc, overlapping this one in time.

Returns:
    Ephemeris: the joined ephemeris.

Raises:
    ValueError: if either arc is empty or the arcs do not overlap in time.)doc"),
    B::method<&ephemeris_access::get_target_sensor_access,
              "get_target_sensor_access($self, primary_target, secondary_target, constraints)">(
        ephemeris_access::kTargetDoc),
    B::method<&ephemeris_access::get_horizon_sensor_access, "get_horizon_sensor_access($self, bore, target, constraints)">(
        ephemeris_access::kHorizonDoc),
    B::method<&ephemeris_access::get_inertial_sensor_access,
              "get_inertial_sensor_access($self, bore, target, constraints)">(ephemeris_access::kInertialDoc),
    B::method<&copy, "__copy__($self)">(R"doc(Returns a shallow copy that shares this ephemeris's state table.

The table is copied only when one of the objects is changed.)doc"),
    B::method<&deep_copy, "__deepcopy__($self, _memo)">(R"doc(Returns an independent deep copy of this ephemeris.

Args:
    _memo (dict): the copy module's memo, ignored.)doc"),
    B::method<&to_sp3_string, "to_sp3_string($self, sat_id)">(
        R"doc(Serializes this ephemeris to an SP3-c orbit-file string.

One satellite, every stored state in order (no resampling): TEME states are rotated to ITRF at their own epochs with the finals-1980 Earth-orientation table, ITRF states are written as they are; epochs are written in GPS time, positions in km, velocities in dm/s, clocks as the bad-value sentinel 999999.999999.

Args:
    sat_id (str): the SP3 satellite identifier, exactly 3 characters (such as "L01").

Returns:
    str: the SP3-c document, ending with the line "EOF".

Raises:
    ValueError: if the identifier is not 3 characters, there are no states, an epoch cannot be relabelled to GPS time, or a state cannot be rotated to ITRF (a frame other than TEME or ITRF, or no Earth-orientation data for its epoch).)doc"),
    B::method<&to_sp3_bytes, "to_sp3_bytes($self, sat_id)">(
        R"doc(Serializes this ephemeris to SP3-c and returns the UTF-8 bytes.

The bytes are exactly the UTF-8 encoding of what to_sp3_string returns.

Args:
    sat_id (str): the SP3 satellite identifier, exactly 3 characters.

Raises:
    ValueError: as to_sp3_string.)doc"),
    B::method<&to_sp3_file, "to_sp3_file($self, path, sat_id)">(
        R"doc(Writes this ephemeris to `path` as an SP3-c orbit file.

The document of to_sp3_string goes to a temporary file beside `path`, which then replaces `path` in one rename: a failed write leaves an existing file as it was, and nothing is written when the document cannot be built.

Args:
    path (str | os.PathLike): the destination file.
    sat_id (str): the SP3 satellite identifier, exactly 3 characters.

Raises:
    ValueError: as to_sp3_string.
    OSError: if the file cannot be written.)doc"),
    B::method<&to_oem, "to_oem($self, frame, time_system, header, object_id)">(
        R"doc(Builds a single-segment CCSDS Orbit Ephemeris Message from this ephemeris.

Every stored state is converted from TEME to `frame` (ITRF guarded by the Earth-orientation coverage) and its epoch re-expressed in `time_system`; no resampling.

Args:
    frame (ReferenceFrame): the frame of the written states (TEME, ITRF, J2000 or GCRS).
    time_system (TimeSystem): the time system of the written epochs.
    header (NDMHeader): the message header (copied).
    object_id (str): the international designator written as OBJECT_ID.

Returns:
    OEM: the single-segment message.

Raises:
    ValueError: if there are no states, the frame has no CCSDS name, or a state cannot be converted.)doc"),
    B::method<&to_oem_file, "to_oem_file($self, path, frame, time_system, header, object_id, format)">(
        R"doc(Writes this ephemeris to `path` as a CCSDS Orbit Ephemeris Message file.

The message of to_oem is written in KVN or XML; the file is created or truncated and written directly, without a temporary file.

Args:
    path (str | os.PathLike): the destination file.
    frame (ReferenceFrame): the frame of the written states.
    time_system (TimeSystem): the time system of the written epochs.
    header (NDMHeader): the message header (copied).
    object_id (str): the international designator written as OBJECT_ID.
    format (OEMFormat | str): the encoding, or the text "kvn" or "xml" in any letter case.

Raises:
    TypeError: if `format` is neither an OEMFormat nor a str.
    ValueError: for an unknown format text, a failed conversion, or a file that cannot be written.)doc"),
    B::static_method<&from_oem, "from_oem(oem)">(
        R"doc(Maps every segment of a CCSDS Orbit Ephemeris Message to an Ephemeris.

The states are converted to TEME and keep the epochs of their segment's time system.

Args:
    oem (OEM): the message.

Returns:
    list[Ephemeris]: one ephemeris per segment, in segment order.

Raises:
    ValueError: if a segment's center is not EARTH, has no states, or a state cannot be converted to TEME.)doc"),
    B::static_method<&from_oem_file, "from_oem_file(path)">(
        R"doc(Reads an OEM file (KVN or XML, chosen by its content) and maps every segment to an Ephemeris.

Args:
    path (str | os.PathLike): the OEM file.

Returns:
    list[Ephemeris]: one ephemeris per segment, in segment order.

Raises:
    ValueError: if the file cannot be read as UTF-8 text, fails to parse, or a segment cannot be mapped.)doc"),
};

}  // namespace elements_ephemeris_local
}  // namespace

// The specification is built on the first call and the same object is returned afterwards. The
// text describes both the class and its constructor arguments, so it has to change along with
// construct and its signature in kItems.
const ClassTypeSpec& ClassInfo<EphemerisObject>::spec() {
    static const ClassTypeSpec spec = Bind<EphemerisObject>::spec(
        R"doc(A time-ordered collection of Cartesian states for a single object.

The state is converted to TEME (kept in its own frame when the conversion fails) and becomes the first state. Copies share the state table until one of them is changed.

Args:
    satellite_id (str): the application identifier of the object.
    state (CartesianState): the first state.
    norad_id (int | None): the NORAD catalog number; None for 99999.)doc",
        elements_ephemeris_local::kItems);
    return spec;
}

}  // namespace velunor::bindings
