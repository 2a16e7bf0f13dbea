// `_velunor_testing`: classes and functions that exercise the binding layer from Python. It is
// built with the tests only and never ships.
#include <cmath>
#include <cstdint>
#include <new>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <vector>

#include "bindings/glue/bind.hpp"
#include "bindings/glue/dict_readers.hpp"
#include "bindings/glue/held_copies.hpp"
#include "bindings/glue/log_bridge.hpp"
#include "bindings/glue/module_ops.hpp"
#include "bindings/propagation/propagation_errors.hpp"
#include "core/log.hpp"

namespace velunor::testing {

// The mutable record of the module. The constructor leaves values empty; add_values and item
// assignment fill it afterwards.
struct Probe {
    double a = 0.0;
    double b = 0.0;
    std::int64_t count = 0;
    std::string label;
    std::vector<double> values;
};

// Bound as immutable: the item table has no setters, and the arithmetic functions return new
// points instead of changing an operand.
struct FrozenPoint {
    double x = 0.0;
    double y = 0.0;
};

// Its item table has no constructor entry, so Python gets one from the probe's opaque method,
// which puts the probe's count in tag.
struct Opaque {
    int tag = 0;
};

// Kept out of build's list of classes because its class attribute raises; register_broken
// registers it on request, so the failure surfaces there and not while the module is imported.
struct Broken {
    int unused = 0;
};

// A record whose fields are described once: getters and the doc's attribute list follow.
struct Sample {
    double mass = 0.0;
    // An empty count means unknown and is distinct from a count of 0.
    std::optional<std::int64_t> count;
    std::vector<double> values;
};

}  // namespace velunor::testing

// This specialisation has to be declared before anything instantiates RecordFields for Sample.
// kSampleItems lists no getter for mass, count or values, so this is where those three are
// described.
template <>
struct velunor::core::RecordFields<velunor::testing::Sample> {
    using R = velunor::testing::Sample;
    static constexpr std::string_view name = "Sample";
    static constexpr std::tuple fields{
        field("mass", &R::mass, "Mass [kg]."),
        field("count", &R::count, "How many, when known."),
        field("values", &R::values, "The samples.\n\nIn the order taken."),
    };
};

namespace velunor::bindings {

// The ClassInfo specialisations are declared ahead of the item tables because Bind is instantiated
// there. Each spec() is defined near the end of the file, since its body in turn needs the
// finished table.
template <>
struct ClassInfo<testing::Probe> {
    static constexpr bool bound = true;
    static constexpr const char* name = "Probe";
    static constexpr const char* module_text = "velunor.testing";
    // Probe is the one class here marked mutable. The functions that take a non-const Probe&
    // (add_values, set_count, set_value, delete_value, call_with_exclusive) and the setters belong
    // with this flag.
    static constexpr bool is_mutable = true;
    static const ClassTypeSpec& spec();
};
template <>
struct ClassInfo<testing::FrozenPoint> {
    static constexpr bool bound = true;
    static constexpr const char* name = "FrozenPoint";
    static constexpr const char* module_text = "velunor.testing";
    static constexpr bool is_mutable = false;
    static const ClassTypeSpec& spec();
};
template <>
struct ClassInfo<testing::Opaque> {
    static constexpr bool bound = true;
    static constexpr const char* name = "Opaque";
    static constexpr const char* module_text = "velunor.testing";
    static constexpr bool is_mutable = false;
    static const ClassTypeSpec& spec();
};
template <>
struct ClassInfo<testing::Broken> {
    static constexpr bool bound = true;
    static constexpr const char* name = "Broken";
    static constexpr const char* module_text = "velunor.testing";
    static constexpr bool is_mutable = false;
    static const ClassTypeSpec& spec();
};

template <>
struct ClassInfo<testing::Sample> {
    static constexpr bool bound = true;
    static constexpr const char* name = "Sample";
    static constexpr const char* module_text = "velunor.testing";
    static constexpr bool is_mutable = false;
    static const ClassTypeSpec& spec();
};

}  // namespace velunor::bindings

namespace velunor::testing {
namespace {

using namespace velunor::bindings;

// The reason is a clause without a capital or full stop, because display puts it after "because":
// "probe failed because a is NaN".
struct ProbeError {
    std::string reason;
};
std::string display(const ProbeError& error) { return "probe failed because " + error.reason; }

// ---- Probe -------------------------------------------------------------------------------------

Result<Probe, ProbeError> make_probe(double a, double b, std::optional<std::int64_t> count,
                                     std::optional<std::string> label) {
    // The constructor reports failure through its Result. Omitted arguments arrive as empty
    // optionals, so make_probe(1, 2) has count 0 and the label "probe".
    if (std::isnan(a)) return Err{ProbeError{"a is NaN"}};
    return Probe{a, b, count.value_or(0), label.value_or("probe"), {}};
}
double total(const Probe& p) { return p.a + p.b; }
// The offset is added after scaling: a = 1, b = 2, factor 2 and offset 0.5 give 6.5, and without
// an offset 6.
double scaled(const Probe& p, double factor, std::optional<double> offset) {
    return (p.a + p.b) * factor + offset.value_or(0.0);
}
double sum3(const Probe& p, double x, double y, double z) { return p.a + x + y + z; }
// The values come in as a separate vector, so a probe given its own values does not insert from
// the storage that the insertion may reallocate.
void add_values(Probe& p, std::vector<double> values) {
    p.values.insert(p.values.end(), values.begin(), values.end());
}
// The values of both operands are left behind: the result starts with an empty list, while the
// labels "x" and "y" join to "x+y".
Probe combine(const Probe& p, const Probe& other) {
    return Probe{p.a + other.a, p.b + other.b, p.count + other.count, p.label + "+" + other.label, {}};
}
// With prefix "p:", label "probe" and count 3 this gives "p:probe (3)" when verbose and "p:probe"
// otherwise. The binding's signature makes verbose keyword-only and gives it no default.
std::string describe(const Probe& p, std::string prefix, bool verbose) {
    return prefix + p.label + (verbose ? " (" + std::to_string(p.count) + ")" : "");
}
// Runs a Python callback while the receiver is borrowed, to observe borrow conflicts.
PyObject* call_with_shared(const Probe&, PyObject* callback) { return PyObject_CallObject(callback, nullptr); }
// The body matches call_with_shared; the non-const reference is the whole difference, so the
// unused parameter must keep its type. The callback is called without arguments, and a null result
// passes its exception on.
PyObject* call_with_exclusive(Probe&, PyObject* callback) { return PyObject_CallObject(callback, nullptr); }
// Takes the raw object instead of a Probe reference, so the call needs no borrowed receiver that
// could show up in the count it reads.
std::int64_t borrow_counter_of(PyObject* object) { return borrow_count<Probe>(object); }
double fail_native(const Probe&) { throw std::runtime_error("deliberate native failure"); }
Opaque opaque(const Probe& p) { return Opaque{static_cast<int>(p.count)}; }
// Zero, negative and NaN values of a all fail the comparison and give the empty optional.
std::optional<FrozenPoint> point_if_positive(const Probe& p) {
    if (p.a > 0) return FrozenPoint{p.a, p.b};
    return std::nullopt;
}
// Mixes a float, a string and a list in one return value: a count of 4 gives the list [4, 5].
std::tuple<double, std::string, std::vector<std::int64_t>> parts(const Probe& p) {
    return {p.a, p.label, {p.count, p.count + 1}};
}
Probe unit() { return Probe{1.0, 1.0, 1, "unit", {}}; }
Probe from_pair(double a, double b) { return Probe{a, b, 0, "pair", {}}; }
// origin and scale produce class attributes, one of them an instance of the class being registered
// and the other a plain float.
Probe origin() { return Probe{0.0, 0.0, 0, "origin", {}}; }
double scale() { return 2.5; }
// std::to_string writes six decimals, so a = 1 reads "Probe(a=1.000000, label=probe)".
std::string probe_repr(const Probe& p) { return "Probe(a=" + std::to_string(p.a) + ", label=" + p.label + ")"; }
// count and values take no part in equality, so probes that differ only there compare equal.
bool probe_equal(const Probe& x, const Probe& y) { return x.a == y.a && x.b == y.b && x.label == y.label; }
// Hashes a subset of the fields that probe_equal compares, so equal probes have equal hashes;
// probes that differ only in b merely collide. A field may join the hash only if equality compares
// it too.
std::uint64_t probe_hash(const Probe& p) { return std::hash<double>{}(p.a) ^ std::hash<std::string>{}(p.label); }
double get_norm(const Probe& p) { return std::hypot(p.a, p.b); }
Result<Unit, ProbeError> set_count(Probe& p, std::int64_t count) {
    // The check comes before the write, so a refused assignment leaves the old count in place.
    if (count < 0) return Err{ProbeError{"count is negative"}};
    p.count = count;
    return Unit{};
}
// Item assignment and deletion over the values, by index: the integer-slot entry and its borrows.
void set_value(Probe& p, std::int64_t index, double value) {
    if (index >= 0 && static_cast<std::size_t>(index) < p.values.size()) {
        p.values[static_cast<std::size_t>(index)] = value;
    } else {
        // An index outside the list, negative ones included, appends instead of failing: assigning
        // 9 at index 5 of [1, 2] gives [1, 2, 9].
        p.values.push_back(value);
    }
}
Status<KeyNotFound> delete_value(Probe& p, std::int64_t index) {
    // Unlike assignment, deletion refuses an index outside the list, and the error carries that
    // index as text. The check also protects erase, which must not be given a position at or past
    // the end. After a deletion the later values move down by one.
    if (index < 0 || static_cast<std::size_t>(index) >= p.values.size()) return Err{KeyNotFound{std::to_string(index)}};
    p.values.erase(p.values.begin() + index);
    return Unit{};
}

using BP = Bind<Probe>;
// The entries pair each native function with its Python signature text, so a changed parameter
// list has to be changed in both. Arguments shown as =None are std::optional parameters. b, norm
// and values have a getter but no setter, and count is set through set_count because that
// assignment can fail.
const ClassItem kProbeItems[] = {
    BP::constructor<&make_probe, "(a, b, count=None, label=None)">(),
    BP::getter<&Probe::a>("a", "First value."),
    BP::getter<&Probe::b>("b", "Second value."),
    BP::getter<&Probe::count>("count"),
    BP::getter<&Probe::label>("label"),
    BP::getter<&Probe::values>("values"),
    BP::getter<&get_norm>("norm"),
    BP::setter<&Probe::a>("a"),
    BP::setter<&Probe::label>("label"),
    BP::setter<&set_count>("count"),
    BP::method<&total, "total($self)">("Sum of a and b."),
    BP::method<&scaled, "scaled($self, factor, offset=None)">("Scaled sum."),
    BP::method<&sum3, "sum3($self, x, y, z)">("a plus three floats."),
    BP::method<&add_values, "add_values($self, values)">("Appends values."),
    BP::method<&combine, "combine($self, other)">("Field-wise sum."),
    BP::method<&describe, "describe($self, prefix, *, verbose)">("Label with a prefix."),
    BP::method<&call_with_shared, "call_with_shared($self, callback)">("Calls back under a shared borrow."),
    BP::method<&call_with_exclusive, "call_with_exclusive($self, callback)">("Calls back under an exclusive borrow."),
    BP::method<&fail_native, "fail_native($self)">("Throws natively."),
    BP::method<&opaque, "opaque($self)">("An object Python cannot construct."),
    BP::method<&point_if_positive, "point_if_positive($self)">("A point, or None."),
    BP::method<&parts, "parts($self)">("A tuple of parts."),
    BP::static_method<&unit, "unit()">("The unit probe."),
    BP::static_method<&borrow_counter_of, "borrow_counter_of(probe)">("The probe's borrow counter."),
    BP::class_method<&from_pair, "from_pair($cls, a, b)">("A probe from two values."),
    BP::class_attribute<&origin>("ORIGIN"),
    BP::class_attribute<&scale>("SCALE"),
    BP::repr<&probe_repr>(),
    BP::richcompare<&probe_equal>(),
    BP::hash<&probe_hash>(),
    BP::setitem<&set_value, &delete_value, "index", "value">(),
};

// ---- FrozenPoint -------------------------------------------------------------------------------

FrozenPoint make_point(double x, double y) { return FrozenPoint{x, y}; }
std::string point_repr(const FrozenPoint& p) {
    return "FrozenPoint(" + std::to_string(p.x) + ", " + std::to_string(p.y) + ")";
}
// Orders by x and then y, so (1, 5) comes before (2, 0). The ordering is partial because the
// coordinates are doubles.
std::partial_ordering point_order(const FrozenPoint& p, const FrozenPoint& q) {
    // An unordered result also differs from 0, so a NaN in x makes the points unordered without y
    // being looked at.
    if (auto c = p.x <=> q.x; c != 0) return c;
    return p.y <=> q.y;
}
FrozenPoint point_add(const FrozenPoint& p, const FrozenPoint& q) { return FrozenPoint{p.x + q.x, p.y + q.y}; }
FrozenPoint point_sub(const FrozenPoint& p, const FrozenPoint& q) { return FrozenPoint{p.x - q.x, p.y - q.y}; }
FrozenPoint point_neg(const FrozenPoint& p) { return FrozenPoint{-p.x, -p.y}; }
// float() of a point is its x alone: (3, 4) gives 3.0.
double point_float(const FrozenPoint& p) { return p.x; }
// Must agree with the indices point_item accepts, 0 and 1 or -2 and -1.
std::size_t point_len(const FrozenPoint&) { return 2; }
// PythonError carries no details of its own: the failure is the exception pending in the
// interpreter, so one has to be set before it is returned. The key arrives as a raw object and is
// converted here.
Result<double, PythonError> point_item(const FrozenPoint& p, PyObject* key) {
    std::int64_t index = 0;
    if (!FromPython<std::int64_t>::extract(key, index)) return Err{PythonError{}};
    if (index == 0 || index == -2) return p.x;
    if (index == 1 || index == -1) return p.y;
    PyErr_SetString(PyExc_IndexError, "index out of range");
    return Err{PythonError{}};
}

using BF = Bind<FrozenPoint>;
// richcompare gets a function that returns an ordering here, where Probe's table passes one that
// returns a bool.
const ClassItem kPointItems[] = {
    BF::constructor<&make_point, "(x, y)">(),
    BF::getter<&FrozenPoint::x>("x"),
    BF::getter<&FrozenPoint::y>("y"),
    BF::repr<&point_repr>(),
    BF::richcompare<&point_order>(),
    BF::add<&point_add>(),
    BF::subtract<&point_sub>(),
    BF::negative<&point_neg>(),
    BF::to_float<&point_float>(),
    BF::len<&point_len>(),
    BF::getitem<&point_item>(),
};

// ---- Opaque and Broken --------------------------------------------------------------------------

int opaque_tag(const Opaque& o) { return o.tag; }
// A constructor entry is left out on purpose of the class: opaque_tag is all that Python can
// reach.
const ClassItem kOpaqueItems[] = {
    Bind<Opaque>::getter<&opaque_tag>("tag"),
};

Result<double, PythonError> broken_attribute() {
    // The exception is set first, since the PythonError returned next only points to it.
    PyErr_SetString(PyExc_ZeroDivisionError, "attribute producer failed");
    return Err{PythonError{}};
}
const ClassItem kBrokenItems[] = {
    Bind<Broken>::class_attribute<&broken_attribute>("VALUE"),
};

// ---- Sample --------------------------------------------------------------------------------------

using BS = Bind<Sample>;
// The functions are captureless lambdas given as template arguments, which a lambda with captures
// could not be. The constructor's signature has no defaults, so count must be passed even when it
// is None.
const ClassItem kSampleItems[] = {
    BS::constructor<[](double mass, std::optional<std::int64_t> count, std::vector<double> values) {
        // The vector is the lambda's own parameter, so moving it hands over its storage without
        // another copy.
        return Sample{mass, count, std::move(values)};
    }, "(mass, count, values)">(),
    BS::attribute<[](const Sample& s) {
        // A mass of 1 with the values [2, 3] gives 6; without values the total is the mass.
        double total = s.mass;
        for (double v : s.values) total += v;
        return total;
    }>("total", "Mass plus the samples' sum."),
    BS::method<[](const Sample& s, double factor) { return s.mass * factor; }, "scaled($self, factor)">(
        "Mass times a factor."),
    BS::fresh_class_attribute<[] { return Sample{1.0, std::nullopt, {}}; }>("UNIT"),
};

// ---- module functions ---------------------------------------------------------------------------

Broken make_broken() { return Broken{}; }

Status<ProbeError> emit_log(std::string level, std::string target, std::string message) {
    // Names are matched exactly, in lower case. An unknown name falls through the loop to the
    // error, and no record is emitted.
    static constexpr std::pair<const char*, log::Level> kLevels[] = {
        {"error", log::Level::Error}, {"warn", log::Level::Warn},   {"info", log::Level::Info},
        {"debug", log::Level::Debug}, {"trace", log::Level::Trace},
    };
    for (const auto& [name, value] : kLevels) {
        if (level == name) {
            // The source file and line are fixed values, so the record's site does not change when
            // this code moves.
            log::emit(value, target, message, "native_site.cpp", 42);
            return Unit{};
        }
    }
    return Err{ProbeError{"the level is unknown"}};
}

Status<ProbeError> set_log_level(std::string level) {
    // A separate table from emit_log's because a threshold can be "off", while a record needs a
    // level of its own. An unknown name leaves the threshold as it was.
    static constexpr std::pair<const char*, log::MaxLevel> kLevels[] = {
        {"off", log::MaxLevel::Off},   {"error", log::MaxLevel::Error}, {"warn", log::MaxLevel::Warn},
        {"info", log::MaxLevel::Info}, {"debug", log::MaxLevel::Debug}, {"trace", log::MaxLevel::Trace},
    };
    for (const auto& [name, value] : kLevels) {
        if (level == name) {
            log::set_max_level(value);
            return Unit{};
        }
    }
    return Err{ProbeError{"the level is unknown"}};
}

// Emits from a native thread that does not hold the interpreter lock.
Status<ProbeError> emit_log_from_thread(std::string level, std::string target, std::string message) {
    // Declared outside the block so that it outlives both the worker and the released lock.
    Status<ProbeError> outcome = Unit{};
    {
        // The lock has to be free while this thread waits: if it were held across join, a worker
        // that needs it to deliver the record would never finish.
        AllowThreads released;
        std::thread worker([&] { outcome = emit_log(level, target, message); });
        // Joining inside the block keeps the variables captured by reference alive for the worker,
        // and makes its write to outcome visible before the return reads it.
        worker.join();
    }
    return outcome;
}

// Emits a record the way a call that releases the interpreter lock does: from the calling thread,
// without the lock.
Status<ProbeError> emit_log_released(std::string level, std::string target, std::string message) {
    // The arguments are already native strings, so nothing here touches a Python object without
    // the lock. The result is built before released goes out of scope.
    AllowThreads released;
    return emit_log(level, target, message);
}

// Emits a record, then fails.
Status<ProbeError> emit_log_then_fail(std::string level, std::string target, std::string message) {
    // An unknown level returns emit_log's own error; after a successful record the function still
    // fails, so it has no successful outcome.
    if (auto emitted = emit_log(level, target, message); !emitted) return emitted;
    return Err{ProbeError{"it failed after logging"}};
}

// Fails the way native code does when memory runs out: "throw" throws std::bad_alloc, "reserve"
// asks a vector for as much as it could ever hold (operator new fails at once), "beyond" for more
// than that (std::length_error).
double allocation_failure(std::string how) {
    std::vector<double> values;
    if (how == "throw") throw std::bad_alloc();
    if (how == "reserve") values.reserve(values.max_size());
    if (how == "beyond") values.reserve(values.max_size() + 1);
    // Any other word reaches this line without a reservation and returns the empty vector's
    // capacity, 0.
    return static_cast<double>(values.capacity());
}

// The dict readers of the record readers.
Result<PyObject*, PythonError> dict_required(PyObject* dict, std::string key) {
    // The reference is owned by value until release passes it to the caller, so the error path
    // needs no clean-up. The four dict functions share one shape: the reader fills a local
    // variable, and a false return becomes a PythonError.
    PyRef value;
    if (!get_required_attribute(dict, key, value)) return Err{PythonError{}};
    return value.release();
}
Result<std::optional<double>, PythonError> dict_optional_f64(PyObject* dict, std::string key) {
    // An empty optional is a successful answer here, separate from the error that a false return
    // reports.
    std::optional<double> value;
    if (!get_optional_f64_attribute(dict, key, value)) return Err{PythonError{}};
    return value;
}
Result<double, PythonError> dict_required_f64(PyObject* dict, std::string key) {
    double value = 0.0;
    if (!get_required_f64_attribute(dict, key, value)) return Err{PythonError{}};
    return value;
}
Result<std::optional<std::string>, PythonError> dict_optional_str(PyObject* dict, std::string key) {
    std::optional<std::string> value;
    if (!get_optional_string_attribute(dict, key, value)) return Err{PythonError{}};
    return value;
}

// The two conversions of a CoreError: the library-wide one and the propagators' own.
Result<double, core::CoreError> core_failure(std::string kind) {
    // Both paths are errors, so the double in the return type is never produced. Any kind other
    // than "velocity" selects the decayed satellite.
    if (kind == "velocity") return Err{core::CoreError::velocity_required()};
    return Err{core::CoreError::satellite_decayed("Satellite has decayed")};
}
// Raises the same two errors as core_failure, wrapped in PropagationFailure so that the other
// conversion applies. The messages and the choice by kind should stay equal in both for the
// results to be comparable.
Result<double, PropagationFailure> propagation_failure(std::string kind) {
    if (kind == "velocity") return Err{PropagationFailure{core::CoreError::velocity_required()}};
    return Err{PropagationFailure{core::CoreError::satellite_decayed("Satellite has decayed")}};
}

// An omitted k_sigma counts as 3, so a width of 2 gives 6. The same default is written in the
// signature text in build and must change with it.
double gate(double width, Omittable<double> k_sigma) { return width * k_sigma.value.value_or(3.0); }

// This and the other functions that return their argument do no work of their own: the conversions
// into and out of the parameter type are what a call exercises.
std::vector<double> floats(std::vector<double> values) { return values; }
// The size counts bytes and not characters, so "é" in UTF-8 counts 2. The text is copied because
// the view does not own it.
std::pair<std::size_t, std::string> utf8_view(std::string_view text) { return {text.size(), std::string(text)}; }
// The span refers to storage it does not own and is read only during the call. An empty one sums
// to 0.
double span_sum(std::span<const double> values) {
    double total = 0.0;
    for (double v : values) total += v;
    return total;
}
std::vector<std::string> texts(std::vector<std::string> values) { return values; }
std::array<double, 3> triple(std::array<double, 3> values) { return values; }
std::int64_t int64_of(std::int64_t v) { return v; }
std::int32_t int32_of(std::int32_t v) { return v; }
std::uint32_t uint32_of(std::uint32_t v) { return v; }
bool bool_of(bool v) { return v; }
std::vector<FrozenPoint> points(std::vector<FrozenPoint> values) { return values; }
// The vector holds Probe values of its own, so the totals, a + b for each, are computed on copies.
std::vector<double> probe_totals(std::vector<Probe> probes) {
    std::vector<double> out;
    for (const Probe& p : probes) out.push_back(total(p));
    return out;
}
// The copies' totals, after calling back while the source probes are still held.
Result<std::vector<double>, PythonError> probe_totals_held(const HeldCopies<Probe>& probes,
                                                                    PyObject* callback) {
    // The callback runs before any total is computed, but the totals come from probes.values, so
    // changes it makes to the Python objects do not reach them.
    PyObject* answer = PyObject_CallObject(callback, nullptr);
    if (answer == nullptr) return Err{PythonError{}};
    // The answer matters only as a sign of success; its reference is owned here and would leak if
    // it were not dropped.
    Py_DecRef(answer);
    std::vector<double> out;
    for (const Probe& p : probes.values) out.push_back(total(p));
    return out;
}
double point_x(FrozenPoint p) { return p.x; }

// Plain CPython functions: the yardstick the bindings' call overhead is measured against.
PyObject* plain_noargs(PyObject*, PyObject*) {
    // The caller receives a reference of its own, so None is counted up before it is returned.
    Py_IncRef(Py_None);
    return Py_None;
}
PyObject* plain_three(PyObject*, PyObject* args) {
    double x, y, z;
    // The format requires exactly three numbers. On failure the exception is already set and x, y
    // and z may be unset, so they must not be read.
    if (!PyArg_ParseTuple(args, "ddd", &x, &y, &z)) return nullptr;
    return PyFloat_FromDouble(x + y + z);
}
// CPython keeps pointers to these definitions, so they need static storage. build adds them one by
// one, which is why the array has no null entry at its end.
PyMethodDef g_plain_defs[] = {
    {"plain_noargs", &plain_noargs, METH_NOARGS, "A plain C function without arguments."},
    {"plain_three", &plain_three, METH_VARARGS, "A plain C function of three floats."},
};

PyObject* register_broken(PyObject*, PyObject* module) {
    // A C++ exception must not travel through CPython's C frames, so the body runs inside guarded,
    // with nullptr as the failure value. METH_O passes the module as the second argument.
    return guarded<PyObject*>(nullptr, [&]() -> PyObject* {
        if (!register_class<Broken>(module)) return nullptr;
        Py_IncRef(Py_None);
        return Py_None;
    });
}
PyMethodDef g_register_broken_def = {"register_broken", &register_broken, METH_O,
                                      "Registers the class whose attribute fails into a module."};

// The method table is null because build adds the functions itself, and the size 0 means the
// module keeps no per-module state.
PyModuleDef g_module_def = {PyModuleDef_HEAD_INIT, "_velunor_testing", "", 0, nullptr,
                            nullptr, nullptr, nullptr, nullptr};

// Fills the new module and returns false at the first step that fails. The lock hooks and the log
// bridge are put in place before any class or function is registered.
bool build(PyObject* module) {
    bool installed = false;
    install_interpreter_lock_hooks();
    if (!install_python_log_bridge(installed)) return false;
    // The shutdown hook is registered only if this call reports the bridge as installed; otherwise
    // the step is skipped without an error.
    if (installed && !register_log_shutdown_hook(module)) return false;
    // The && chain stops at the first failed registration, leaving the rest undone. A new class or
    // function has to join this chain to be visible from Python.
    return register_class<Probe>(module) && register_class<FrozenPoint>(module) && register_class<Opaque>(module) &&
           register_class<Sample>(module) &&
           add_method_def(module, function_def<&utf8_view, "utf8_view(text)">("")) &&
           add_method_def(module, function_def<&span_sum, "span_sum(values)">("")) &&
           add_method_def(module, function_def<&make_broken, "make_broken()">("")) &&
           add_method_def(module, function_def<&emit_log, "emit_log(level, target, message)">("")) &&
           add_method_def(module, function_def<&emit_log_from_thread, "emit_log_from_thread(level, target, message)">("")) &&
           add_method_def(module, function_def<&emit_log_released, "emit_log_released(level, target, message)">("")) &&
           add_method_def(module, function_def<&emit_log_then_fail, "emit_log_then_fail(level, target, message)">("")) &&
           add_method_def(module, function_def<&allocation_failure, "allocation_failure(how)">("")) &&
           add_method_def(module, function_def<&set_log_level, "set_log_level(level)">("")) &&
           add_method_def(module, function_def<&dict_required, "dict_required(dict, key)">("")) &&
           add_method_def(module, function_def<&dict_optional_f64, "dict_optional_f64(dict, key)">("")) &&
           add_method_def(module, function_def<&dict_required_f64, "dict_required_f64(dict, key)">("")) &&
           add_method_def(module, function_def<&dict_optional_str, "dict_optional_str(dict, key)">("")) &&
           add_method_def(module, function_def<&core_failure, "core_failure(kind)">("")) &&
           add_method_def(module, function_def<&propagation_failure, "propagation_failure(kind)">("")) &&
           add_method_def(module, function_def<&gate, "gate(width, k_sigma=3.0)">("")) &&
           add_method_def(module, function_def<&floats, "floats(values)">("")) &&
           add_method_def(module, function_def<&texts, "texts(values)">("")) &&
           add_method_def(module, function_def<&triple, "triple(values)">("")) &&
           add_method_def(module, function_def<&int64_of, "int64_of(value)">("")) &&
           add_method_def(module, function_def<&int32_of, "int32_of(value)">("")) &&
           add_method_def(module, function_def<&uint32_of, "uint32_of(value)">("")) &&
           add_method_def(module, function_def<&bool_of, "bool_of(value)">("")) &&
           add_method_def(module, function_def<&points, "points(values)">("")) &&
           add_method_def(module, function_def<&probe_totals, "probe_totals(probes)">("")) &&
           add_method_def(module, function_def<&probe_totals_held, "probe_totals_held(probes, callback)">("")) &&
           add_method_def(module, function_def<&point_x, "point_x(point)">("")) &&
           add_method_def(module, &g_plain_defs[0]) && add_method_def(module, &g_plain_defs[1]) &&
           add_method_def(module, &g_register_broken_def);
}

}  // namespace
}  // namespace velunor::testing

namespace velunor::bindings {
using namespace velunor::testing;
const ClassTypeSpec& ClassInfo<Probe>::spec() {
    // A function-local static is built on the first call, once even with several threads, and
    // lives until the process ends, so the returned reference stays valid. The other spec()
    // functions work the same way.
    static const ClassTypeSpec spec = Bind<Probe>::spec("A mutable record for exercising the bindings.", kProbeItems);
    return spec;
}
const ClassTypeSpec& ClassInfo<FrozenPoint>::spec() {
    static const ClassTypeSpec spec = Bind<FrozenPoint>::spec("A frozen point.", kPointItems);
    return spec;
}
const ClassTypeSpec& ClassInfo<Opaque>::spec() {
    static const ClassTypeSpec spec = Bind<Opaque>::spec("Made by the library only.", kOpaqueItems);
    return spec;
}
const ClassTypeSpec& ClassInfo<Sample>::spec() {
    static const ClassTypeSpec spec = Bind<Sample>::spec("A described record.", kSampleItems);
    return spec;
}
const ClassTypeSpec& ClassInfo<Broken>::spec() {
    static const ClassTypeSpec spec = Bind<Broken>::spec("Its class attribute cannot be produced.", kBrokenItems);
    return spec;
}
}  // namespace velunor::bindings

// The import system looks the function up by name: PyInit_ followed by the module name, whose own
// leading underscore gives the double one. C linkage and default visibility keep that name
// findable in the built library.
extern "C" __attribute__((visibility("default"))) PyObject* PyInit__velunor_testing() {
    using namespace velunor::bindings;
    return guarded<PyObject*>(nullptr, []() -> PyObject* {
        // PyRef owns the module from here on, so the early returns drop the unfinished module.
        PyRef module = PyRef::steal(PyModule_Create2(&velunor::testing::g_module_def, PYTHON_ABI_VERSION));
        if (!module) return nullptr;
        if (!velunor::testing::build(module.get())) {
            // A null return without a pending exception would reach the importer as a SystemError,
            // so one is made sure of first.
            ensure_error_set();
            return nullptr;
        }
        // Ownership passes to the interpreter; without release the module would be dropped on
        // return.
        return module.release();
    });
}
